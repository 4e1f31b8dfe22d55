/*
 * Judges an output file without a reference copy and returns complaints as text, where an empty
 * string means that nothing was found. XmlProblem goes through the bytes once, keeping a stack of
 * open element names, and stops at the first fault; its byte-level helpers return a size to
 * advance by, or 0 for no match. SchemaProblem leaves the verdict to xmllint, run as a separate
 * program. PointsIn picks the XML check or a record reader by mode and counts points on the way.
 */
#include "output_checks.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "gpi_reader.h"
#include "ov2_reader.h"
#include "run_program.h"
#include "test_files.h"

namespace poiwerk::testing {
namespace {

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The size of the UTF-8 sequence at `i` that is an XML character, or 0.
std::size_t Utf8Character(std::string_view s, std::size_t i) {
  // Reads 0 past the end, which is no continuation byte, so a sequence cut off by the end fails
  // below without a bounds check of its own.
  const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned lead = byte(i);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\r' || lead == '\n' ? 1 : 0;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0) return 0;
  // Keeps the lead byte's payload bits: for length 2 the mask is 0x1F, so C3 A4 starts with 3 and
  // ends as (3 << 6) | 0x24 = 0xE4.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest code that needs so many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
      code == 0xFFFF)
    return 0;
  return length;
}

// The size of the entity or character reference at `i` (at its '&'), or 0.
std::size_t Reference(std::string_view s, std::size_t i) {
  for (const std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (s.substr(i, entity.size()) == entity) return entity.size();
  }
  if (s.substr(i, 2) != "&#") return 0;
  std::size_t k = i + 2;
  const bool hex = k < s.size() && s[k] == 'x';
  if (hex) ++k;
  const std::size_t digits = k;
  while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) ||
                          (hex && std::isxdigit(static_cast<unsigned char>(s[k])))))
    ++k;
  // Needs at least one digit and the ';', and counts both ends: "&#38;" gives 5, "&#;" gives 0.
  return k > digits && k < s.size() && s[k] == ';' ? k + 1 - i : 0;
}

}  // namespace

std::string XmlProblem(std::string_view xml) {
  const auto at = [](std::size_t i) { return " at byte " + std::to_string(i); };
  std::size_t i = 0;
  if (xml.substr(0, 6) == "<?xml ") {
    i = xml.find("?>");
    if (i == std::string_view::npos) return "a declaration that does not end";
    i += 2;
  }
  // Innermost element last. The names are views into `xml`, not copies.
  std::vector<std::string_view> open;
  // Stays true once the root is closed, when `open` is empty again; this tells a second root from
  // the first.
  bool root_seen = false;
  const auto name_at = [&](std::size_t from) {
    std::size_t end = from;
    while (end < xml.size() && IsNameByte(xml[end])) ++end;
    return xml.substr(from, end - from);
  };
  // Text of an element or of an attribute value, up to `stop` (excluded).
  const auto text_problem = [&](std::size_t& k, char stop) -> std::string {
    // Moves the caller's position. It ends at `stop` or at the end of the data, and the caller
    // decides whether the latter is a fault.
    while (k < xml.size() && xml[k] != stop) {
      const char c = xml[k];
      if (c == '<') return "'<' in text" + at(k);
      if (c == '&') {
        const std::size_t size = Reference(xml, k);
        if (size == 0) return "a bare '&'" + at(k);
        k += size;
        continue;
      }
      if (c == '>' && k >= 2 && xml.substr(k - 2, 3) == "]]>") return "\"]]>\" in text" + at(k - 2);
      // Only for element text: the root's own attribute values are read while `open` is still
      // empty.
      if (stop == '<' && open.empty() && !IsBlank(c)) return "text outside the root element" + at(k);
      const std::size_t size = Utf8Character(xml, k);
      if (size == 0) return "a byte that is no XML character" + at(k);
      k += size;
    }
    return "";
  };
  while (i < xml.size()) {
    if (xml[i] != '<') {
      if (std::string problem = text_problem(i, '<'); !problem.empty()) return problem;
      continue;
    }
    if (xml.substr(i, 2) == "</") {
      const std::string_view name = name_at(i + 2);
      std::size_t k = i + 2 + name.size();
      while (k < xml.size() && IsBlank(xml[k])) ++k;
      if (k == xml.size() || xml[k] != '>') return "an end tag that does not end" + at(i);
      if (open.empty() || open.back() != name)
        return "</" + std::string(name) + "> closes no open element" + at(i);
      open.pop_back();
      i = k + 1;
      continue;
    }
    const std::string_view name = name_at(i + 1);
    if (name.empty())
      return "'<' in text" + at(i);  // also a comment, CDATA or a declaration: the writers make none
    if (open.empty() && root_seen) return "a second root element" + at(i);
    root_seen = true;
    std::size_t k = i + 1 + name.size();
    for (;;) {
      // If no blank was skipped from here, k still equals `blanks`, so x="1"y="2" is refused at y.
      const std::size_t blanks = k;
      while (k < xml.size() && IsBlank(xml[k])) ++k;
      if (k == xml.size()) return "a start tag that does not end" + at(i);
      if (xml[k] == '>') {
        // Only '>' opens an element; "/>" leaves the stack alone, as no end tag will follow.
        open.push_back(name);
        ++k;
        break;
      }
      if (xml.substr(k, 2) == "/>") {
        k += 2;
        break;
      }
      const std::string_view attribute = name_at(k);
      if (attribute.empty() || k == blanks) return "a broken attribute" + at(k);
      k += attribute.size();
      if (xml.substr(k, 2) != "=\"") return "an attribute without a value in double quotes" + at(k);
      k += 2;
      if (std::string problem = text_problem(k, '"'); !problem.empty()) return problem;
      if (k == xml.size()) return "an attribute value that does not end" + at(i);
      ++k;
    }
    i = k;
  }
  if (!open.empty()) return "<" + std::string(open.back()) + "> does not end";
  if (!root_seen) return "no root element";
  return "";
}

std::string SchemaProblem(const std::string& path, ConversionMode mode) {
  const std::string xmllint = POIWERK_XMLLINT;
  if (xmllint.empty() || !std::filesystem::exists(PathOf(xmllint))) {
    // Static, so the notice appears once per process and not for each file checked.
    static bool told = false;
    if (!told) std::cerr << "xmllint not found: GPX and KML are checked as XML, not by their schemas\n";
    told = true;
    return "";
  }
  const char* const schema = mode == ConversionMode::ModeGpx ? "gpx11.xsd" : "ogckml22.xsd";
  const TempDir dir;
  const int status =
      RunProgram(xmllint, {"--noout", "--schema", PathText(PathOf(POIWERK_SCHEMA_DIR) / schema), path},
                 dir.File("lint.out"), dir.File("lint.err"));
  if (status == 0) return "";
  // Its first complaints: a broken file gives one for each place.
  return "xmllint: " + ReadBytes(dir.File("lint.err")).substr(0, 2000);
}

std::size_t PointsIn(std::string_view file, ConversionMode mode, std::string& problem) {
  if (mode == ConversionMode::ModeOv2) {
    // After a break, the count covers the points read before it, so callers must look at `problem`
    // too.
    const Ov2File ov2 = ReadOv2(file);
    problem = ov2.error;
    return ov2.points.size();
  }
  if (mode == ConversionMode::ModeGpi) {
    const GpiFile gpi = ReadGpi(file);
    problem = gpi.error;
    return gpi.points.size();
  }
  problem = XmlProblem(file);
  const std::string_view point = mode == ConversionMode::ModeGpx ? "<wpt " : "<Placemark>";
  std::size_t points = 0;
  // Searches the raw text, even when the XML check failed. A name cannot add to the count while
  // its '<' is escaped as &lt;.
  for (std::size_t at = file.find(point); at != std::string_view::npos; at = file.find(point, at + 1))
    ++points;
  return points;
}

}  // namespace poiwerk::testing
