// The GPX, KML and OV2 outputs: the pieces of the writers by tables, and
// whole files read back by a real client, GPSBabel, against the repaired list.
#include "poi_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "conversion.h"
#include "file_system.h"
#include "line_report.h"
#include "run_program.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using detail::TextEncoding;
using testing::ReadBytes;
using testing::TempDir;

TEST(PoiFormats, ScaledCoordinateRoundsTheDigitsExactly) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t scaled;
    const char* name;
  };
  const Case cases[] = {
      {"8.123456", true, 812346, "sixth decimal 6 rounds up"},
      {"8.123455", true, 812346, "a half rounds away from zero"},
      {"-8.123455", true, -812346, "a negative half too"},
      {"8.1234549999", true, 812345, "just below a half rounds down"},
      {"47.12345", true, 4712345, "five decimals exactly"},
      {"180", true, 18000000, "whole degrees"},
      {"-90.000", true, -9000000, "trailing zeros"},
      {"179.999995", true, 18000000, "rounding reaches the border"},
      {"+8.5", true, 850000, "plus sign"},
      {".5", true, 50000, "no digit in front of the point"},
      {"8.", true, 800000, "no digit behind the point"},
      {"008.25", true, 825000, "leading zeros"},
      {"-0.000004", true, 0, "rounds to zero"},
      {"21474.83647", true, 2147483647, "the largest value that fits"},
      {"21474.83648", false, 0, "one more does not fit"},
      {"", false, 0, "empty"},
      {"-", false, 0, "sign only"},
      {".", false, 0, "point only"},
      {"8,5", false, 0, "decimal comma"},
      {"8.5 ", false, 0, "blank behind"},
      {"1e3", false, 0, "exponent"},
  };
  for (const Case& c : cases) {
    std::int32_t scaled = 0;
    EXPECT_EQ(detail::ScaledCoordinate(c.text, scaled), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(scaled, c.scaled) << c.name;
    }
  }
}

TEST(PoiFormats, XmlTextIsEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string text;
    TextEncoding encoding;
    std::string xml;
    const char* name;
  };
  const Case cases[] = {
      {"A & B <C> \"D\" 'E'", TextEncoding::Utf8, "A &amp; B &lt;C&gt; &quot;D&quot; 'E'", "markup"},
      {"]]>", TextEncoding::Utf8, "]]&gt;", "end of a CDATA section"},
      {"Z\xC3\xBCrich \xE2\x82\xAC", TextEncoding::Utf8, "Z\xC3\xBCrich \xE2\x82\xAC", "UTF-8 unchanged"},
      {"Z\xFCrich", TextEncoding::Windows1252, "Z\xC3\xBCrich", "Windows-1252 u umlaut"},
      {"\x80\x84\x93\x9F\xA0\xFF", TextEncoding::Windows1252,
       "\xE2\x82\xAC\xE2\x80\x9E\xE2\x80\x9C\xC5\xB8\xC2\xA0\xC3\xBF", "Windows-1252 high bytes"},
      {"\x81\x8D\x8F\x90\x9D", TextEncoding::Windows1252, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
       "bytes Windows-1252 leaves free: C1 characters"},
      {std::string("a\x01"
                   "b\x1F"
                   "c\x7F",
                   6),
       TextEncoding::Utf8,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\x7F",
       "control bytes replaced, DEL allowed"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", TextEncoding::Utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "U+FFFE and U+FFFF are no XML characters"},
      {"\xED\xA0\x80", TextEncoding::Utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "a surrogate is no UTF-8"},
      {"\xC3", TextEncoding::Utf8, "\xEF\xBF\xBD", "a sequence cut off"},
      {"\xF0\x9F\x9A\x90", TextEncoding::Utf8, "\xF0\x9F\x9A\x90", "outside the BMP"},
      {"\xC0\xAF", TextEncoding::Utf8, "\xEF\xBF\xBD\xEF\xBF\xBD", "overlong"},
  };
  for (const Case& c : cases) {
    std::string out;
    detail::AppendXmlText(c.text, c.encoding, out);
    EXPECT_EQ(out, c.xml) << c.name;
  }
}

TEST(PoiFormats, ListEncodingIsUtf8OnlyWhenTheWholeListIsValid) {
  struct Case {
    std::vector<std::string> blocks;
    TextEncoding encoding;
    const char* name;
  };
  const Case cases[] = {
      {{}, TextEncoding::Utf8, "empty list"},
      {{"8.1,47.2,\"A\"\r\n"}, TextEncoding::Utf8, "ASCII"},
      {{"8.1,47.2,\"Z\xC3\xBCrich\"\r\n"}, TextEncoding::Utf8, "UTF-8"},
      {{"8.1,47.2,\"Z\xC3", "\xBCrich\"\r\n"}, TextEncoding::Utf8, "a character across two blocks"},
      {{"8.1,47.2,\"Z\xFCrich\"\r\n"}, TextEncoding::Windows1252, "Windows-1252"},
      {{std::string(5000, 'a') + "\xC3\xBC", "\xFC"}, TextEncoding::Windows1252, "a late byte decides"},
      {{"ok\xC3"}, TextEncoding::Windows1252, "cut off at the end"},
      {{std::string("ok\x1A\xFC", 4)}, TextEncoding::Utf8, "behind a byte 26 is no part of the list"},
      {{"\xED\xBF\xBF"}, TextEncoding::Windows1252, "surrogate"},
      {{"\xF4\x90\x80\x80"}, TextEncoding::Windows1252, "past U+10FFFF"},
  };
  for (const Case& c : cases) {
    detail::ListEncoding encoding;
    for (const std::string& block : c.blocks) encoding.Take(block);
    EXPECT_EQ(encoding.Result(), c.encoding) << c.name;
  }
}

// A line longer than the run's blocks, between two short ones, in every
// format: its point whole, the next line's too. The run gives back the
// buffer of such a line as soon as it is repaired; at this size the memory
// goes back to the system, so a use of the line after that fails here even
// without a sanitizer.
TEST(PoiFormats, ALineAcrossBlockEndsIsOnePoint) {
  TempDir dir;
  const std::string name(40u << 20, 'x');
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"" + name + "\"\n;K\n9.5,48.5,\"B\"\n");
  std::uint8_t delete_scratch = 1;
  for (const ConversionMode mode :
       {ConversionMode::ModeGpx, ConversionMode::ModeKml, ConversionMode::ModeOv2}) {
    const ConversionResult result = ConvertFile(input, mode, delete_scratch);
    ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
    EXPECT_EQ(result.ZeilenOut, 2);
    EXPECT_EQ(result.ZeilenKommentar, 1);
    EXPECT_EQ(result.PointsLeftOut, 0);
    const std::string output = ReadBytes(result.OutputPath);
    if (mode == ConversionMode::ModeOv2) {
      std::string first("\x02", 1);
      const auto length = static_cast<std::uint32_t>(14 + name.size());
      for (int shift = 0; shift < 32; shift += 8) first += static_cast<char>((length >> shift) & 0xFF);
      first += std::string("\x10\x5C\x0C\x00\x80\x05\x48\x00", 8) + name + '\0';
      EXPECT_EQ(output.substr(0, first.size()), first);
      EXPECT_EQ(output.substr(first.size()),
                std::string("\x02\x0F\0\0\0\xF0\x7E\x0E\0\x50\x01\x4A\0B\0", 15));
    } else {
      const std::string point =
          mode == ConversionMode::ModeGpx
              ? "  <wpt lat=\"47.2\" lon=\"8.1\"><name>" + name + "</name></wpt>\r\n"
              : "<Placemark><name>" + name +
                    "</name><Point><coordinates>8.1,47.2</coordinates></Point></Placemark>\r\n";
      EXPECT_NE(output.find(point), std::string::npos);
      EXPECT_NE(output.find("B</name>"), std::string::npos);
    }
  }
}

// Whole runs on one list in the three formats.
struct FormatRun {
  ConversionMode mode;
  const char* extension;
  const char* gpsbabel_format;
  double precision;  // of the coordinates as the format holds them
};
constexpr FormatRun kFormats[] = {
    {ConversionMode::ModeGpx, "gpx", "gpx", 0.5e-6},
    {ConversionMode::ModeKml, "kml", "kml", 0.5e-6},
    {ConversionMode::ModeOv2, "ov2", "tomtom", 0.5e-5},
};

// A point as the repaired list gives it.
struct ListPoint {
  double lon = 0;
  double lat = 0;
  std::string name;         // UTF-8
  std::string description;  // UTF-8
  std::string ov2_text;     // the list's bytes
};

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

std::string Windows1252(std::string_view bytes) {
  static const char* const kHigh[32] = {"\u20AC", "\u0081", "\u201A", "\u0192", "\u201E", "\u2026", "\u2020",
                                        "\u2021", "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "\u008D",
                                        "\u017D", "\u008F", "\u0090", "\u2018", "\u2019", "\u201C", "\u201D",
                                        "\u2022", "\u2013", "\u2014", "\u02DC", "\u2122", "\u0161", "\u203A",
                                        "\u0153", "\u009D", "\u017E", "\u0178"};
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      out += kHigh[c - 0x80];
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The list's text as a reader of GPX or KML sees it: decoded, and a
// control character as U+FFFD.
std::string AsReaderSees(std::string_view text, bool utf8) {
  std::string out;
  for (const char c : utf8 ? std::string(text) : Windows1252(text)) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += "\uFFFD";
    } else {
      out += c;
    }
  }
  return out;
}

std::string WithoutQuotes(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  std::string out;
  for (const char c : field) {
    if (c != '"') out += c;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The points of a repaired list (a ModeCsv output): every POI line whose
// coordinates the check takes.
std::vector<ListPoint> PointsOf(const std::string& repaired) {
  const bool utf8 = IsValidUtf8(repaired);
  std::vector<ListPoint> points;
  for (const std::string& line : Lines(repaired)) {
    if (!line.empty() && line.front() == ';') continue;
    LineRefusal refusal;
    if ((JudgeLoaderLine(line, refusal) & kCoordinateProblems) != 0) continue;
    const LoaderFields fields = ReadLoaderFields(line);
    ListPoint point;
    point.lon = std::strtod(std::string(fields.Longitude).c_str(), nullptr);
    point.lat = std::strtod(std::string(fields.Latitude).c_str(), nullptr);
    const std::string name = WithoutQuotes(fields.Name);
    const std::string description = WithoutQuotes(fields.Rest);
    point.name = AsReaderSees(name, utf8);
    point.description = AsReaderSees(description, utf8);
    // GPSBabel reads the bytes of an OV2 as Windows-1252.
    point.ov2_text = description.empty() ? name : name + " - " + description;
    points.push_back(point);
  }
  return points;
}

// GPSBabel's unicsv: a header line, then quoted fields with "" for a quote.
std::vector<std::vector<std::string>> ReadUnicsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row(1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        row.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        row.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.emplace_back();
    } else if (c == '\n') {
      if (!row.back().empty() && row.back().back() == '\r') row.back().pop_back();
      rows.push_back(row);
      row.assign(1, {});
    } else {
      row.back() += c;
    }
  }
  return rows;
}

std::string Tool(const char* configured) {
  const std::string path = configured;
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

// Converts the list into every format and has GPSBabel read each file back.
void CheckRoundTrip(const std::filesystem::path& list, const std::string& gpsbabel,
                    const std::string& xmllint) {
  SCOPED_TRACE(list.filename().string());
  TempDir dir;
  const std::string name = list.filename().string();
  const std::string bytes = ReadBytes(testing::PathText(list));
  std::uint8_t delete_scratch = 1;

  // The repaired list, from a copy of its own: a list named *.csv is its own
  // CSV output.
  std::filesystem::create_directory(dir.path() / "repaired");
  const std::string csv_input = dir.Write("repaired/" + name, bytes);
  const ConversionResult csv = ConvertFile(csv_input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(csv.Status, ConversionStatus::StatusCompleted);
  const std::vector<ListPoint> expected = PointsOf(ReadBytes(csv.OutputPath));

  const std::string input = dir.Write(name, bytes);
  for (const FormatRun& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const ConversionResult result = ConvertFile(input, format.mode, delete_scratch);
    ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
    EXPECT_EQ(result.ZeilenOut, csv.ZeilenOut);
    EXPECT_EQ(static_cast<std::size_t>(result.ZeilenOut - result.PointsLeftOut), expected.size());

    if (format.mode != ConversionMode::ModeOv2 && !xmllint.empty()) {
      EXPECT_EQ(testing::RunProgram(xmllint, {"--noout", result.OutputPath}, dir.File("lint.out"),
                                    dir.File("lint.err")),
                0)
          << ReadBytes(dir.File("lint.err"));
    }

    const std::string read_back = dir.File("read-back.csv");
    ASSERT_EQ(testing::RunProgram(
                  gpsbabel,
                  {"-i", format.gpsbabel_format, "-f", result.OutputPath, "-o", "unicsv", "-F", read_back},
                  dir.File("gpsbabel.out"), dir.File("gpsbabel.err")),
              0)
        << ReadBytes(dir.File("gpsbabel.err"));
    const auto rows = ReadUnicsv(ReadBytes(read_back));
    ASSERT_EQ(rows.empty() ? 0 : rows.size() - 1, expected.size());
    if (rows.empty()) continue;
    const std::vector<std::string>& header = rows[0];
    const auto column = [&](const char* title) {
      for (std::size_t k = 0; k < header.size(); ++k) {
        if (header[k] == title) return k;
      }
      return header.size();
    };
    const std::size_t lat = column("Latitude");
    const std::size_t lon = column("Longitude");
    const std::size_t name_column = column("Name");
    const std::size_t description_column = column("Description");
    ASSERT_LT(lat, header.size());
    ASSERT_LT(lon, header.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const ListPoint& want = expected[k];
      const std::vector<std::string>& row = rows[k + 1];
      ASSERT_EQ(row.size(), header.size()) << "point " << k + 1;
      const double tolerance = format.precision + 1e-9;
      EXPECT_NEAR(std::strtod(row[lat].c_str(), nullptr), want.lat, tolerance) << "point " << k + 1;
      EXPECT_NEAR(std::strtod(row[lon].c_str(), nullptr), want.lon, tolerance) << "point " << k + 1;
      // A point without a name gets one made up by the reader.
      const std::string want_name =
          format.mode == ConversionMode::ModeOv2 ? Windows1252(want.ov2_text) : want.name;
      if (!want_name.empty() && name_column < row.size()) {
        EXPECT_EQ(row[name_column], want_name) << "point " << k + 1;
      }
      // Without a description of its own the reader repeats the name.
      if (format.mode != ConversionMode::ModeOv2 && !want.description.empty()) {
        ASSERT_LT(description_column, row.size());
        EXPECT_EQ(row[description_column], want.description) << "point " << k + 1;
      }
    }
  }
}

TEST(PoiFormatsRoundTrip, GpsbabelReadsEveryListAsTheRepairedListHasIt) {
  const std::string gpsbabel = Tool(POIWERK_GPSBABEL);
  if (gpsbabel.empty())
    GTEST_SKIP() << "gpsbabel not found: the formats are not read back (Debian: gpsbabel)";
  const std::string xmllint = Tool(POIWERK_XMLLINT);
  if (xmllint.empty()) std::cerr << "xmllint not found: GPX and KML are not checked for well-formedness\n";
  std::vector<std::filesystem::path> lists = testing::RealDataFiles();
  if (lists.empty()) std::cerr << "no real lists found: only the golden lists are read back\n";
  for (const char* golden : {"stellplaetze.asc", "zeilenenden.asc", "sonderzeichen.asc"}) {
    lists.push_back(testing::PathOf(POIWERK_GOLDEN_DIR) / golden);
  }
  for (const std::filesystem::path& list : lists) CheckRoundTrip(list, gpsbabel, xmllint);
}

}  // namespace
}  // namespace poiwerk
