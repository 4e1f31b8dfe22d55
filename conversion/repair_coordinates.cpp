// Repair of coordinates typed with a decimal comma, and of doubled blanks.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion.h"
#include "line_routines.h"

namespace poiwerk {
namespace {

// The position of the first of two blanks side by side, at or after `from`.
// Texts are full of single blanks, so this tests eight bytes at a time: a
// word's blanks become flags, and a flag whose right neighbour is flagged too
// marks a pair. Words overlap by one byte so that no pair falls between them.
std::size_t FindDoubleBlank(std::string_view text, std::size_t from) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
    constexpr std::uint64_t kFirstSeven = 0x00FFFFFFFFFFFFFFull;
    for (; i + 8 <= text.size(); i += 7) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      const std::uint64_t x = word ^ kBlanks;                             // a blank becomes 0
      const std::uint64_t blanks = ~(((x & kLow7) + kLow7) | x | kLow7);  // exactly 0x80 per blank
      const std::uint64_t pairs = blanks & (blanks >> 8) & kFirstSeven;
      if (pairs != 0) return i + static_cast<std::size_t>(std::countr_zero(pairs)) / 8;
    }
  }
  for (; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' && text[i + 1] == ' ') return i;
  }
  return std::string_view::npos;
}

}  // namespace

namespace detail {

void AppendRepairedCoordinates(std::string_view line, std::string& out) {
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
  const std::size_t quote = reduced.find('"');
  if (quote == std::string_view::npos) return;

  std::size_t commas[4] = {};  // positions of the first four commas
  std::size_t count = 0;
  for (std::size_t i = 0; i < quote; ++i) {
    if (reduced[i] != ',') continue;
    if (count == 4) {
      // A sixth piece: the line is not one the repair understands and goes
      // back exactly as it came, doubled blanks included.
      out.resize(start);
      out.append(line);
      return;
    }
    commas[count++] = i;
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
}

}  // namespace detail

std::string RepairCoordinates(std::string_view line) {
  std::string out;
  detail::AppendRepairedCoordinates(line, out);
  return out;
}

}  // namespace poiwerk
