// Repair of coordinates typed with a decimal comma, and of doubled blanks.
#include <cstddef>

#include "conversion.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace detail {

void AppendRepairedCoordinates(std::string_view line, std::string& out, RepairSteps* steps) {
  const std::size_t start = out.size();

  // Blank reduction: two passes, each deleting the first blank of the first
  // pair of blanks. The second pass cannot find a pair in front of the first
  // deletion, so it searches the original line behind it.
  const std::size_t first = FindDoubleBlank(line, 0);
  if (first == std::string_view::npos) {
    out.append(line);
  } else {
    const std::size_t second = FindDoubleBlank(line, first + 1);
    out.append(line.substr(0, first));
    if (second == std::string_view::npos) {
      out.append(line.substr(first + 1));
    } else {
      out.append(line.substr(first + 1, second - first - 1));
      out.append(line.substr(second + 1));
    }
  }

  // Coordinate part: everything in front of the first double quote; a line
  // without one has none. Only its commas count.
  const std::string_view reduced(out.data() + start, out.size() - start);
  std::size_t comma_count = 0;
  const std::size_t quote = FindQuoteCountingCommas(reduced, comma_count);
  if (steps != nullptr) steps->blanks_removed = static_cast<int>(line.size() - reduced.size());
  if (quote == std::string_view::npos || comma_count <= 2) return;  // three pieces or fewer
  if (comma_count >= 5) {
    // A sixth piece: the line is not one the repair understands and goes
    // back exactly as it came, doubled blanks included.
    out.resize(start);
    out.append(line);
    if (steps != nullptr) steps->blanks_removed = 0;
    return;
  }

  std::size_t commas[4] = {};  // positions of the three or four commas
  std::size_t count = 0;
  for (std::size_t i = 0; i < quote; ++i) {
    if (reduced[i] == ',') commas[count++] = i;
  }

  // Three pieces or fewer: nothing to repair. With four or five pieces the
  // commas that should have been points become points, and whatever stands
  // between the last comma and the double quote is dropped.
  char* const text = out.data() + start;
  std::size_t keep_until = 0;  // end of the kept coordinate text
  if (count == 3) {
    const std::string_view piece1 = reduced.substr(0, commas[0] + 1);
    if (piece1.find('.') != std::string_view::npos) {
      text[commas[1]] = '.';
    } else {
      text[commas[0]] = '.';
    }
    keep_until = commas[2] + 1;
  } else if (count == 4) {
    text[commas[0]] = '.';
    text[commas[2]] = '.';
    keep_until = commas[3] + 1;
  } else {
    return;
  }
  out.erase(start + keep_until, quote - keep_until);
  if (steps != nullptr) steps->coordinates_repaired = true;
}

}  // namespace detail

std::string RepairCoordinates(std::string_view line) {
  std::string out;
  detail::AppendRepairedCoordinates(line, out);
  return out;
}

}  // namespace poiwerk
