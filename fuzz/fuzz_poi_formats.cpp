// Fuzz target for the GPX, KML, OV2 and GPI writers: any bytes as a list, its
// lines written in each format as the run writes them. Checked: an XML file
// is well-formed (and valid UTF-8) whatever the bytes; OV2 records are whole,
// their lengths add up to the file, each text ends in its only zero byte,
// every point stands in a block whose skipper record's box holds it; a
// GPI's nested record sizes add up (the tests' record reader), one point a
// point line;
// a line is a point exactly when the check takes its coordinates; the usual
// line's short way to its record gives the same file as the long way; the
// encoding of a list does not depend on where its blocks are cut.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "format_checks.h"
#include "formats/poi_formats.h"
#include "gpi_reader.h"
#include "pass/line_report.h"
#include "point_file.h"
#include "printable.h"

namespace {

using poiwerk::detail::PoiFormat;
using poiwerk::detail::PoiWriter;
using poiwerk::detail::TextEncoding;

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view output) {
  std::fprintf(stderr, "\npoi formats: %s\n  input:  \"%s\"\n  output: \"%s\"\n", what,
               poiwerk::fuzz::Printable(input).c_str(), poiwerk::fuzz::Printable(output).c_str());
  std::abort();
}

// The lines of the bytes as the line pass gives them: cut at CR and LF,
// TAB and NUL left out, nothing after a byte 26, empty lines dropped.
std::vector<std::string> LinesOf(std::string_view bytes) {
  std::vector<std::string> lines(1);
  for (const char c : bytes) {
    if (c == 26) break;
    if (c == '\r' || c == '\n') {
      if (!lines.back().empty()) lines.emplace_back();
    } else if (c != '\t' && c != '\0') {
      lines.back() += c;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

void CheckFormat(PoiFormat format, std::string_view input, const std::vector<std::string>& lines,
                 TextEncoding encoding) {
  PoiWriter writer(format, encoding, input.substr(0, 40));
  std::string out;
  writer.AppendHeader(out);
  std::size_t points = 0;
  std::string before_line;
  for (const std::string& line : lines) {
    const bool comment = line.front() == ';';
    // The line stands behind what is written so far, as in the line pass.
    const std::size_t start = out.size();
    out += line;
    poiwerk::LineRefusal refusal;
    const bool written = writer.ReplaceLine(out, start, comment, refusal);
    poiwerk::LineRefusal judged;
    const bool point =
        !comment && (poiwerk::JudgeLoaderLine(line, judged) & poiwerk::kCoordinateProblems) == 0;
    if (written != (comment || point))
      Fail("a point where the check sees none, or none where it sees one", line, out);
    if (!written && refusal.Text != line) Fail("a refusal that names another line", line, refusal.Text);
    if (out.size() > start && !point) Fail("a record for a line that is no point", line, out.substr(start));
    if (point) ++points;
  }
  writer.AppendFooter(out);
  // What the writer knows only at the end goes over its place, as the run
  // writes it into the finished file.
  std::uint64_t late_at = 0;
  std::string late;
  if (writer.LateBytes(late_at, late)) {
    if (late_at + late.size() > out.size()) Fail("late bytes past the file's end", input, out);
    out.replace(static_cast<std::size_t>(late_at), late.size(), late);
  }
  std::string why;
  if (format == PoiFormat::Gpi) {
    const poiwerk::testing::GpiFile gpi = poiwerk::testing::ReadGpi(out);
    if (!gpi.error.empty()) Fail(gpi.error.c_str(), input, out);
    if (gpi.points.size() != points) Fail("GPI points and points differ in number", input, out);
    if (gpi.code_page != 1252) Fail("GPI code page", input, out);
    return;
  }
  if (format == PoiFormat::Ov2) {
    std::size_t records = 0;
    if (!poiwerk::fuzz::WholeOv2Records(out, records, why)) Fail(why.c_str(), input, out);
    if (records != points) Fail("OV2 records and points differ in number", input, out);
    return;
  }
  if (!poiwerk::fuzz::WellFormedXml(out, why)) Fail(why.c_str(), input, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The encoding does not depend on where the blocks are cut.
  poiwerk::detail::ListEncoding whole;
  whole.Take(input);
  poiwerk::detail::ListEncoding cut;
  const std::size_t at = size == 0 ? 0 : data[0] % (size + 1);
  cut.Take(input.substr(0, at));
  cut.Take(input.substr(at));
  if (whole.Result() != cut.Result()) Fail("the encoding depends on the blocks", input, {});

  const std::vector<std::string> lines = LinesOf(input);
  for (const PoiFormat format : {PoiFormat::Gpx, PoiFormat::Kml, PoiFormat::Ov2, PoiFormat::Gpi}) {
    // Both encodings: a list taken for UTF-8 that is none must still give XML.
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Windows1252}) {
      CheckFormat(format, input, lines, encoding);
      // The usual line's short way to its record writes what the long way writes.
      if (poiwerk::testing::PointFile(format, encoding, lines, true) !=
          poiwerk::testing::PointFile(format, encoding, lines, false))
        Fail("the short way of a line writes another record", input, {});
    }
  }
  return 0;
}
