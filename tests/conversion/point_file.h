// A file of one of the point formats made from lines as a run makes it, for
// the tests and the fuzz target: each POI line repaired, then replaced by
// its record; with `short_way`, a line that AppendPlainPoint takes goes to
// its record straight from the list, as in a run without a report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/poi_formats.h"
#include "pass/line_report.h"
#include "text/line_routines.h"

namespace poiwerk::testing {

// `taken`, where given, counts the lines that went the short way.
inline std::string PointFile(detail::PoiFormat format, detail::TextEncoding encoding,
                             const std::vector<std::string>& lines, bool short_way,
                             std::size_t* taken = nullptr) {
  detail::PoiWriter writer(format, encoding, "Liste");
  std::string out;
  writer.AppendHeader(out);
  for (const std::string& line : lines) {
    const bool comment = line.front() == ';';
    if (short_way && !comment && writer.AppendPlainPoint(line, out)) {
      if (taken != nullptr) ++*taken;
      continue;
    }
    const std::size_t start = out.size();
    if (comment) {
      out += line;
    } else {
      detail::AppendRepairedCoordinates(line, out);
    }
    LineRefusal refusal;
    writer.ReplaceLine(out, start, comment, refusal);
  }
  writer.AppendFooter(out);
  // What the writer knows only at the end goes over its place, as the run
  // writes it into the finished file.
  std::uint64_t at = 0;
  std::string late;
  if (writer.LateBytes(at, late)) out.replace(static_cast<std::size_t>(at), late.size(), late);
  return out;
}

}  // namespace poiwerk::testing
