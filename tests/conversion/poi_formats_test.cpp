// The GPX, KML, OV2 and GPI outputs: the pieces of the writers by tables, and
// whole files read back by a real client, GPSBabel, against the repaired list.
#include "formats/poi_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "gpi_reader.h"
#include "output_checks.h"
#include "ov2_reader.h"
#include "pass/line_report.h"
#include "point_file.h"
#include "run_program.h"
#include "test_files.h"
#include "unicsv.h"

namespace poiwerk {
namespace {

using detail::TextEncoding;
using testing::ReadBytes;
using testing::ReadUnicsv;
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

// GPI's semicircles from the digits: the nearest unit (180 / 2^31 degrees),
// as exact fractions give it.
TEST(PoiFormats, GpiCoordinateIsTheNearestSemicircle) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t semicircles;
    const char* name;
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {"8.123456", true, 96916605, "96916605.14 rounds down"},
      {"47.123456", true, 562204729, "562204728.87 rounds up"},
      {"-47.123456", true, -562204729, "negative: away from zero as positive"},
      {"90", true, 1073741824, "a quarter turn"},
      {"-90.000", true, -1073741824, "trailing zeros"},
      {"45", true, 536870912, "whole"},
      {"0.000000042", true, 1, "0.501 of a unit rounds up"},
      {"-0.000000042", true, -1, "negative too"},
      {"0.0000000419095158", true, 0, "0.4999999993 of a unit rounds down"},
      {"12.3456789012345678", true, 147289686, "decimals behind the 16th are not read"},
      {"12.34567890123456", true, 147289686, "the same in 16 decimals"},
      {"180", true, kMin, "180 is the meridian of -180"},
      {"179.99999999", true, kMin, "rounding up to 180 too"},
      {"-180", true, kMin, "-180 fits"},
      {"+51.5", true, 614418933, "plus sign"},
      {".5", true, 5965232, "no digit in front of the point"},
      {"8.", true, 95443718, "no digit behind the point"},
      {"180.0000000000000001", false, 0, "beyond 180, though only behind the 16th decimal"},
      {"181", false, 0, "beyond 180"},
      {"", false, 0, "empty"},
      {"-", false, 0, "sign only"},
      {"8,5", false, 0, "decimal comma"},
      {"1e3", false, 0, "exponent"},
  };
  for (const Case& c : cases) {
    std::int32_t semicircles = 0;
    EXPECT_EQ(detail::GpiCoordinate(c.text, semicircles), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(semicircles, c.semicircles) << c.name;
    }
  }
}

// A whole GPI of a small list, read by our own record reader: the header's
// code page, the category named after the list, each point's place, name
// and description in Windows-1252, the lines that are no points left out.
TEST(PoiFormats, GpiHoldsTheListsPointsInOneCategory) {
  TempDir dir;
  const std::string list =
      "; Kommentar\r\n"
      "8.123456,47.123456,\"Stellplatz am See\",\"Gebühr 5 €\",\"\",\"Strom, Wasser\"\r\n"
      "9.5,48.25,\"Zwei\"\r\n"
      "8.3,91,\"keiner\"\r\n"
      "-180,-0.000000042,\"" +
      std::string(300, 'x') + "\"\r\n";
  const std::string input = dir.Write("Mein Urlaub.asc", list);
  std::uint8_t delete_scratch = 1;
  const ConversionResult result = ConvertFile(input, ConversionMode::ModeGpi, delete_scratch);
  ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
  EXPECT_EQ(result.OutputPath, dir.File("Mein Urlaub.gpi"));
  EXPECT_EQ(result.ZeilenOut, 4);
  EXPECT_EQ(result.PointsLeftOut, 1);
  const testing::GpiFile gpi = testing::ReadGpi(ReadBytes(result.OutputPath));
  ASSERT_EQ(gpi.error, "");
  EXPECT_EQ(gpi.code_page, 1252);
  EXPECT_EQ(gpi.category, "Mein Urlaub");
  ASSERT_EQ(gpi.points.size(), 3u);
  ASSERT_EQ(gpi.blocks.size(), 1u);
  EXPECT_EQ(gpi.points[0].lat, 562204729);
  EXPECT_EQ(gpi.points[0].lon, 96916605);
  EXPECT_EQ(gpi.points[0].name, "Stellplatz am See");
  EXPECT_EQ(gpi.points[0].description, "Geb\xFChr 5 \x80, Strom, Wasser");
  EXPECT_EQ(gpi.points[1].name, "Zwei");
  EXPECT_EQ(gpi.points[1].description, "");
  EXPECT_EQ(gpi.points[2].lat, -1);
  EXPECT_EQ(gpi.points[2].lon, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(gpi.points[2].name, std::string(detail::kGpiTextBytes, 'x'));
  const testing::GpiBlock& block = gpi.blocks[0];
  EXPECT_EQ(block.points, 3u);
  EXPECT_EQ(block.north, 575644922);  // 48.25 degrees
  EXPECT_EQ(block.south, -1);
  EXPECT_EQ(block.west, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(block.east, 113339415);  // 9.5 degrees
  // With the system's separator, as the path beside it.
  EXPECT_NE(result.CompletionText.find(POIWERK_GARMIN_POI_FOLDER), std::string::npos)
      << result.CompletionText;
}

// A GPI's category gives its size in 32 bits: a category that would hold
// more is refused before its size is written, with the reason, and one
// that fills the field to its last byte is written with the exact size.
TEST(PoiFormats, AGpiPastItsSizeFieldIsRefused) {
  EXPECT_NO_THROW(detail::CheckSizeField(0xFFFFFFFFu));
  try {
    detail::CheckSizeField(std::uint64_t{1} << 32);
    ADD_FAILURE() << "a size of 4 GiB passed";
  } catch (const detail::FailedRun& failure) {
    EXPECT_EQ(failure.error, detail::kSizeFieldFullText);
    EXPECT_EQ(failure.kind, SystemErrorKind::FileTooLarge);
  }

  // One point of a known size: the category's size with it, as if points
  // of `before` bytes stood in front of it.
  const auto category_with_one_point = [](std::uint64_t before, std::string& out) {
    detail::GpiFormat gpi("Liste", before);
    gpi.AppendHeader(out);
    LoaderFields fields;
    fields.Longitude = "8.5";
    fields.Latitude = "47.5";
    fields.Name = "\"A\"";
    const detail::PointFields point{fields, false};
    EXPECT_TRUE(gpi.Hold(point, TextEncoding::Utf8));
    gpi.AppendFooter(out);
    return gpi.CategorySize();
  };
  std::string out;
  const std::uint64_t small = category_with_one_point(0, out);
  const std::uint64_t fits = 0xFFFFFFFFu - small;  // the field full to its last byte
  out.clear();
  ASSERT_EQ(category_with_one_point(fits, out), 0xFFFFFFFFu);
  std::uint64_t offset = 0;
  std::string late;
  detail::GpiFormat filled("Liste", fits);
  out.clear();
  filled.AppendHeader(out);
  ASSERT_TRUE(filled.LateBytes(offset, late));
  // From the creation time to the category's sizes (behind the header's
  // two records of 31 and 20 bytes and the category's type), both sizes
  // the same without a bitmap.
  EXPECT_EQ(offset, 16u);
  ASSERT_EQ(offset + late.size(), 31u + 20u + 12u);
  EXPECT_EQ(late.substr(late.size() - 8, 4), late.substr(late.size() - 4));
  out.clear();
  try {
    category_with_one_point(fits + 1, out);
    ADD_FAILURE() << "a category one byte past its size field was written";
  } catch (const detail::FailedRun& failure) {
    EXPECT_EQ(failure.error, detail::kSizeFieldFullText);
    EXPECT_EQ(failure.kind, SystemErrorKind::FileTooLarge);
  }
}

// The completion text of the point formats: one file, one part ("die
// Datei", "enthaelt") or more ("die Dateien", "enthalten"), a GPI's hint
// where its file or files go, and KML parts' hint that each is a layer.
TEST(PoiFormats, TheCompletionTextNamesOneFileOrTheParts) {
  ConversionResult one;
  one.OutputPath = "/l/a.gpi";
  one.ZeilenOut = 3;
  one.PointsLeftOut = 1;
  ConversionResult one_part = one;
  one_part.PartPaths = {"/l/a-1.gpi"};
  ConversionResult two_parts = one;
  two_parts.PartPaths = {"/l/a-1.gpi", "/l/a-2.gpi"};
  struct Case {
    const ConversionResult* result;
    detail::PoiFormat format;
    std::uint32_t per_part;
    std::string text;
  };
  const std::string left_out = "2 Punkte; 1 Zeile ist kein Punkt (Kopfzeile oder falsche Koordinaten)";
  const Case cases[] = {
      {&one, detail::PoiFormat::Gpi, 0,
       "Fertig: Die Datei: \r\n/l/a.gpi\r\nenthaelt " + left_out + std::string(detail::kGpiCopyHint)},
      {&one_part, detail::PoiFormat::Gpi, 5,
       "Fertig: Die Datei (hoechstens 5 Punkte): \r\n/l/a-1.gpi\r\nenthaelt " + left_out +
           std::string(detail::kGpiCopyHint)},
      {&two_parts, detail::PoiFormat::Gpi, 1,
       "Fertig: Die 2 Dateien (je hoechstens 1 Punkte): \r\n/l/a-1.gpi, /l/a-2.gpi\r\nenthalten " + left_out +
           std::string(detail::kGpiCopyHintForParts)},
      {&two_parts, detail::PoiFormat::Ov2, 1,
       "Fertig: Die 2 Dateien (je hoechstens 1 Punkte): \r\n/l/a-1.gpi, /l/a-2.gpi\r\nenthalten " + left_out},
      {&one_part, detail::PoiFormat::Kml, 5,
       "Fertig: Die Datei (hoechstens 5 Punkte): \r\n/l/a-1.gpi\r\nenthaelt " + left_out +
           "\r\nIn Google My Maps die Datei als eigene Ebene importieren"},
      {&two_parts, detail::PoiFormat::Kml, 1,
       "Fertig: Die 2 Dateien (je hoechstens 1 Punkte): \r\n/l/a-1.gpi, /l/a-2.gpi\r\nenthalten " + left_out +
           "\r\nIn Google My Maps jede Datei als eigene Ebene importieren"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::PointsCompletionText(*c.result, c.format, c.per_part), c.text);
  }
}

// Many points: blocks of at most 128 nearby points, every size adding up,
// none lost; a list without points gives a category without blocks. More
// points than the writer holds back at once (30000 of about 50 bytes) are
// written in turns, and the category's size, written last, counts them all.
TEST(PoiFormats, GpiPointsStandInBlocksOfNearbyPoints) {
  for (const std::size_t points :
       {std::size_t{0}, std::size_t{1}, std::size_t{129}, std::size_t{3000}, std::size_t{30000}}) {
    SCOPED_TRACE(points);
    TempDir dir;
    std::mt19937 random(static_cast<std::uint32_t>(points));
    std::string list = ";Kopf\r\n";
    for (std::size_t k = 0; k < points; ++k) {
      list += std::to_string(static_cast<int>(random() % 359) - 179) + "." +
              std::to_string(random() % 1000000) + "," +
              std::to_string(static_cast<int>(random() % 179) - 89) + ".5,\"P" + std::to_string(k) +
              "\",\"d\"\r\n";
    }
    const std::string input = dir.Write("viele.asc", list);
    std::uint8_t delete_scratch = 1;
    const ConversionResult result = ConvertFile(input, ConversionMode::ModeGpi, delete_scratch);
    ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
    EXPECT_EQ(result.PointsLeftOut, 0);
    const testing::GpiFile gpi = testing::ReadGpi(ReadBytes(result.OutputPath));
    ASSERT_EQ(gpi.error, "");
    EXPECT_EQ(gpi.category, "viele");
    EXPECT_EQ(gpi.points.size(), points);
    std::vector<std::string> names;
    for (const testing::GpiPoint& point : gpi.points) names.push_back(point.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    for (const testing::GpiBlock& block : gpi.blocks) EXPECT_LE(block.points, 128u);
    EXPECT_EQ(gpi.blocks.empty(), points == 0);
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
      {"\x81\x8D\x8F\x90\x9D", TextEncoding::Windows1252,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "bytes Windows-1252 leaves free: no characters"},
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

// The tests' own XML check (output_checks.h) finds what breaks a document.
TEST(PoiFormats, TheXmlCheckFindsWhatBreaksADocument) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  const struct {
    std::string xml;
    bool well_formed;
    const char* name;
  } cases[] = {
      {head + "<gpx a=\"1\" b=\"&amp;\">\r\n  <wpt><name>A &amp; &lt;B&gt; &#38; &#x26; 'q' "
              "\xC3\xBC</name></wpt>\r\n</gpx>\r\n",
       true, "a document"},
      {"<a><b/></a>", true, "an empty element, no declaration"},
      {head + "<a>A & B</a>", false, "a bare &"},
      {head + "<a>A &amp B</a>", false, "an entity without its ;"},
      {head + "<a>A &nbsp; B</a>", false, "an entity XML does not know"},
      {head + "<a>A < B</a>", false, "< in text"},
      {head + "<a>]]></a>", false, "]]> in text"},
      {head + "<a x=\"<\"></a>", false, "< in an attribute"},
      {head + "<a x=1></a>", false, "an attribute without quotes"},
      {head + "<a><b></a></b>", false, "crossed elements"},
      {head + "<a><b></b>", false, "an element left open"},
      {head + "<a></a><a></a>", false, "two roots"},
      {head + "<a></a>x", false, "text behind the root"},
      {head + "<a>\x01</a>", false, "a control byte"},
      {head + "<a>\xFC</a>", false, "no UTF-8"},
      {head + "<a>\xED\xA0\x80</a>", false, "a surrogate"},
      {head + "<a>\xEF\xBF\xBF</a>", false, "U+FFFF"},
      {head, false, "no root"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::XmlProblem(c.xml).empty(), c.well_formed)
        << c.name << ": " << testing::XmlProblem(c.xml);
  }
}

// The short way of the usual line gives the records of the long way, byte
// for byte, and leaves every other line to it: lines made of the pieces
// that decide between the two (signs, numbers at and past their ranges,
// decimal commas, blanks, quotes and commas in and behind the name, bytes
// XML and OV2 escape or replace), in both encodings.
TEST(PoiFormats, TheUsualLineTakesTheShortWayToTheSameRecord) {
  const std::vector<std::string> numbers = {"8.123456", "-8.5",      "180",   "180.0", "-180", "179.999",
                                            "+8.1",     "08.1",      "8,123", "47,5",  "90",   "89.99999",
                                            "-0",       "12.",       ".5",    "1234",  "8.1 ", " 8.1",
                                            "0.000005", "-0.000005", "abc",   "",      "1e5",  "8.1.2"};
  const std::vector<std::string> texts = {"Stellplatz",
                                          " am See",
                                          "M\xC3\xBCnchen",
                                          "K\xF6ln",
                                          "&",
                                          "<b>",
                                          "\"",
                                          "  ",
                                          "a, b",
                                          ",",
                                          " ",
                                          "x\x01y",
                                          "\x7F",
                                          "\x80\x9D",
                                          "\xE2\x82\xAC",
                                          "\xEF\xBF\xBE",
                                          "\xE2\x80\x93",
                                          ";",
                                          std::string(300, 'n')};
  std::mt19937 random(20270103);
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  const auto text = [&] {
    std::string made;
    for (auto n = random() % 5; n > 0; --n) made += pick(texts);
    return made;
  };
  std::vector<std::string> lines;
  for (int k = 0; k < 6000; ++k) {
    if (k % 40 == 0) {
      lines.push_back(";" + text());
      continue;
    }
    // Mostly numbers that read as coordinates, so that most lines are points.
    const auto number = [&] {
      return random() % 3 != 0 ? pick({"8.123456", "-47.5", "12", "0.5"}) : pick(numbers);
    };
    std::string line = number() + "," + number() + ",\"" + text() + "\"";
    switch (random() % 8) {
      case 0:
        line += "," + text();
        break;
      case 1:
        line += ",\"" + text() + "\"";
        break;
      case 2:
        line += ",";
        break;
      case 3:
        line += " ";
        break;
      case 4:
        line = "8,5,47,25,\"" + text() + "\"";  // decimal commas the repair mends
        break;
      default:
        break;
    }
    if (random() % 20 == 0) line = "  " + line;
    if (!line.empty()) lines.push_back(line);
  }
  lines.push_back("9,5,48.25,\"" + std::string(detail::PoiWriter::kPlainPointBytes, 'x') +
                  "\"");  // too long for it

  for (const ConversionMode mode :
       {ConversionMode::ModeGpx, ConversionMode::ModeKml, ConversionMode::ModeOv2, ConversionMode::ModeGpi}) {
    detail::PoiFormat format{};
    ASSERT_TRUE(detail::PoiFormatOf(mode, format));
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Windows1252}) {
      SCOPED_TRACE(::testing::Message()
                   << "format " << static_cast<int>(format) << ", encoding " << static_cast<int>(encoding));
      std::size_t taken = 0;
      const std::string long_way = testing::PointFile(format, encoding, lines, false);
      const std::string short_way = testing::PointFile(format, encoding, lines, true, &taken);
      ASSERT_EQ(short_way.size(), long_way.size());
      EXPECT_TRUE(short_way == long_way);
      // And the file holds by itself, which a fault of both ways would not.
      std::string problem;
      const std::size_t points = testing::PointsIn(short_way, mode, problem);
      EXPECT_EQ(problem, "");
      EXPECT_GT(points, lines.size() / 2);
      if (format == detail::PoiFormat::Gpx || format == detail::PoiFormat::Kml) {
        TempDir dir;
        EXPECT_EQ(
            testing::SchemaProblem(
                dir.Write(std::string("liste.") + std::string(detail::ExtensionOf(mode)), short_way), mode),
            "");
      }
      // Both ways are taken often.
      EXPECT_GT(taken, lines.size() / 5);
      EXPECT_LT(taken, lines.size() * 4 / 5);
    }
  }
}

// Which lines the short way takes: the usual ones as they stand, and those
// the repair mends into the usual kind.
TEST(PoiFormats, TheShortWayTakesTheUsualLinesAlone) {
  struct Case {
    std::string line;
    bool taken;
  };
  const Case cases[] = {
      {"8.123456,47.123456,\"Stellplatz am See\"", true},
      {"-8.5,-47,\"a, b\",Kommentar", true},
      {"8.5,47.25,\"\"", true},
      {"8.5,47.25,\"Name\",", true},
      {"8,123456,47.123456,\"Dezimalkomma\"", true},  // mended
      {"8.5,47.25,\"zwei  Blanks\"", true},           // mended
      {"8.5,47.25,\"vier  Blanks  hier  \"", true},   // as far as the repair mends it
      {"+8.5,47.25,\"Plus\"", false},
      {"180,47.25,\"Ostende\"", false},
      {"8.5,90,\"Pol\"", false},
      {"8.5 ,47.25,\"Blank\"", false},
      {"8.5,47.25,\"Name\",\"Kommentar\"", false},
      {"8.5,47.25,\"Name\",a,b", false},
      {"8.5,47.25,\"offen", false},
      {"8.5,47.25,Name", false},
      {"8.5,100,\"weit\"", false},
  };
  for (const Case& c : cases) {
    detail::PoiWriter writer(detail::PoiFormat::Kml, TextEncoding::Utf8, "Liste");
    std::string out;
    EXPECT_EQ(writer.AppendPlainPoint(c.line, out), c.taken) << c.line;
    if (!c.taken) {
      EXPECT_EQ(out, "") << c.line;
    }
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
      {{"\xEF\xBB\xBF;K\r\n8.1,47.2,\"Z\xFCrich\"\r\n"}, TextEncoding::Utf8, "a byte-order mark says UTF-8"},
      {{"\xEF", "\xBB", "\xBF\xFC"}, TextEncoding::Utf8, "a byte-order mark across blocks"},
      {{"\xEF\xBB", "\xFC"}, TextEncoding::Windows1252, "the start of a mark only"},
      {{"a\xEF\xBB\xBF\xFC"}, TextEncoding::Windows1252, "a mark behind the start is no mark"},
  };
  for (const Case& c : cases) {
    detail::ListEncoding encoding;
    for (const std::string& block : c.blocks) encoding.Take(block);
    EXPECT_EQ(encoding.Result(), c.encoding) << c.name;
  }
}

// The encoding that the whole list decides holds for its first lines too,
// however far behind them the deciding byte comes: the run passes lines of
// ASCII on at once, holds back those beyond while the encoding is open and
// reads back from its scratch file what it cannot hold. Long stretches of
// ASCII lines put the first letter beyond ASCII and the deciding byte
// several blocks of the run apart, or close together.
TEST(PoiFormats, TheWholeListDecidesTheEncodingOfEveryLine) {
  const auto filler = [](std::size_t bytes) {
    std::string lines;
    while (lines.size() < bytes) lines += "9.5,48.5,\"B\"\r\n";
    return lines;
  };
  const std::string umlaut_line =
      "8.1,47.2,\"M\xC3\xBCnchen\"\r\n";  // UTF-8, or three letters of Windows-1252
  struct Case {
    std::size_t before;   // ASCII bytes in front of the first line beyond ASCII
    std::size_t between;  // and behind it
    std::string last;     // the last line
    bool utf8;            // the list is UTF-8
    const char* name;
  };
  const Case cases[] = {
      {0, 1000, "", true, "short UTF-8 list"},
      {0, 1000, "9.5,48.5,\"Z\xFCrich\"\r\n", false, "short list, a late byte decides"},
      {3u << 20, 5u << 20, "", true, "long UTF-8 list"},
      {3u << 20, 5u << 20, "9.5,48.5,\"Z\xFCrich\"\r\n", false, "long list, a late byte decides"},
      {0, 5u << 20, std::string("9.5,48.5,\"C\"\r\n\x1A\xFC", 16), true, "behind a byte 26 is no part of it"},
  };
  TempDir dir;
  std::uint8_t delete_scratch = 1;
  for (const Case& c : cases) {
    const std::string list = filler(c.before) + umlaut_line + filler(c.between) + c.last;
    const std::string input = dir.Write("liste.asc", list);
    const ConversionResult result = ConvertFile(input, ConversionMode::ModeGpx, delete_scratch);
    ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted) << c.name;
    // Every line once: none read twice, none lost.
    const std::string content = list.substr(0, list.find('\x1A'));
    EXPECT_EQ(result.ZeilenOut, std::count(content.begin(), content.end(), '\n')) << c.name;
    const std::string output = ReadBytes(result.OutputPath);
    const std::string first = c.utf8 ? "<name>M\xC3\xBCnchen</name>" : "<name>M\xC3\x83\xC2\xBCnchen</name>";
    EXPECT_NE(output.find(first), std::string::npos) << c.name;
    EXPECT_EQ(output.find(c.utf8 ? "M\xC3\x83" : "M\xC3\xBCn"), std::string::npos) << c.name;
    if (!c.utf8) {
      EXPECT_NE(output.find("<name>Z\xC3\xBCrich</name>"), std::string::npos) << c.name;
    }
    // The last point, in front of a byte 26.
    if (c.last.find('\x1A') != std::string::npos) {
      EXPECT_NE(output.find("<name>C</name>"), std::string::npos) << c.name;
    }
  }
}

TEST(PoiFormats, Ov2TextIsWindows1252OfAtMostItsRoom) {
  struct Case {
    std::string text;
    TextEncoding encoding;
    std::size_t room;
    std::string ov2;
    const char* name;
  };
  const Case cases[] = {
      {"M\xC3\xBChle \xE2\x82\xAC \xE2\x80\x93 \xC5\x93", TextEncoding::Utf8, 255, "M\xFChle \x80 \x96 \x9C",
       "UTF-8 with Windows-1252 characters"},
      {"M\xFChle \x80", TextEncoding::Windows1252, 255, "M\xFChle \x80", "Windows-1252 as it is"},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xC5\x90 \xC4\x8D \xC5\x9F",
       TextEncoding::Utf8, 255,
       "L\xF3"
       "dz O c s",
       "Latin letters without their marks"},
      {"u\xCC\x88 a\xE2\x80\x90"
       "b\xE2\x88\x92",
       TextEncoding::Utf8, 255, "u a-b-", "combining mark left out, dashes"},
      {"\xE6\x97\xA5\xF0\x9F\x9A\x90\xD0\x96", TextEncoding::Utf8, 255, "???",
       "one ? for each other character"},
      {std::string("a\x01\x1F\x7F\xC2\x85", 6), TextEncoding::Utf8, 255, "a????", "control characters"},
      {std::string("a\x01\x7F\x81\x8D\x8F\x90\x9D", 8), TextEncoding::Windows1252, 255, "a???????",
       "control bytes and the bytes Windows-1252 leaves free"},
      {"\xC3\x28\xFF", TextEncoding::Utf8, 255, "?(?", "bytes that are no UTF-8"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", TextEncoding::Utf8, 2, "\xE4\xF6", "cut between two characters"},
      {"\xE4\xF6\xFC", TextEncoding::Windows1252, 0, "", "no room"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    std::size_t room = c.room;
    detail::AppendWindows1252Text(c.text, c.encoding, out, room);
    EXPECT_EQ(out, "x" + c.ov2) << c.name;
    EXPECT_EQ(room, c.room - c.ov2.size()) << c.name;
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
      // One block of two points; the long name cut to OV2's 255 bytes.
      const testing::Ov2File ov2 = testing::ReadOv2(output);
      ASSERT_EQ(ov2.error, "");
      ASSERT_EQ(ov2.points.size(), 2u);
      EXPECT_EQ(ov2.points[0].x, 810000);
      EXPECT_EQ(ov2.points[0].y, 4720000);
      EXPECT_EQ(ov2.points[0].text, name.substr(0, 255));
      EXPECT_EQ(ov2.points[1].text, "B");
      ASSERT_EQ(ov2.blocks.size(), 1u);
      EXPECT_EQ(ov2.blocks[0].west, 810000);
      EXPECT_EQ(ov2.blocks[0].east, 950000);
      EXPECT_EQ(ov2.blocks[0].south, 4720000);
      EXPECT_EQ(ov2.blocks[0].north, 4850000);
    } else {
      const std::string point =
          mode == ConversionMode::ModeGpx
              ? "  <wpt lat=\"47.2\" lon=\"8.1\"><name>" + name + "</name><type>liste</type></wpt>\r\n"
              : "<Placemark><name>" + name +
                    "</name><Point><coordinates>8.1,47.2</coordinates></Point></Placemark>\r\n";
      EXPECT_NE(output.find(point), std::string::npos);
      EXPECT_NE(output.find("B</name>"), std::string::npos);
    }
  }
}

// OV2 points stand in blocks of nearby points: a list whose points lie in
// two far regions, taken in turns, gives blocks that each hold points of one
// region only, at most 32, inside their boxes; every point is there once.
// A list larger than what the writer holds back at a time (long names) is
// written in several such trees, one behind the other.
TEST(PoiFormats, Ov2PointsStandInBlocksOfNearbyPoints) {
  struct Case {
    std::size_t points;
    std::size_t name_length;
    const char* name;
  };
  const Case cases[] = {
      {1, 1, "one point"},
      {33, 5, "just over one block"},
      {3000, 10, "many blocks, held back at once"},
      {6000, 250, "more than is held back at once"},
  };
  std::mt19937 random(22);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string list;
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> points;
    for (std::size_t k = 0; k < c.points; ++k) {
      // Germany and Canada in turns, at distinct places.
      const bool west = k % 2 == 1;
      const std::int32_t x = (west ? -7500000 : 800000) + static_cast<std::int32_t>(random() % 500000);
      const std::int32_t y = (west ? 4500000 : 4800000) + static_cast<std::int32_t>(random() % 300000);
      if (!points.emplace(std::pair(x, y), std::string()).second) continue;
      std::string text = std::to_string(k);
      text += std::string(c.name_length > text.size() ? c.name_length - text.size() : 0, 'n');
      points[{x, y}] = text;
      const auto decimal = [](std::int32_t v) {
        const std::string sign = v < 0 ? "-" : "";
        const std::int32_t a = v < 0 ? -v : v;
        std::string fraction = std::to_string(a % 100000);
        return sign + std::to_string(a / 100000) + "." + std::string(5 - fraction.size(), '0') + fraction;
      };
      list += decimal(x) + "," + decimal(y) + ",\"" + text + "\"\r\n";
    }
    const std::string input = dir.Write("liste.asc", list);
    std::uint8_t delete_scratch = 1;
    const ConversionResult result = ConvertFile(input, ConversionMode::ModeOv2, delete_scratch);
    ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
    const testing::Ov2File ov2 = testing::ReadOv2(ReadBytes(result.OutputPath));
    ASSERT_EQ(ov2.error, "");
    EXPECT_EQ(ov2.top_level_points, 0u);
    EXPECT_LE(ov2.most_points_in_a_block, 32u);
    EXPECT_GE(ov2.blocks.size(), (points.size() + 31) / 32);
    ASSERT_EQ(ov2.points.size(), points.size());
    for (const testing::Ov2Point& point : ov2.points) {
      const auto found = points.find({point.x, point.y});
      ASSERT_NE(found, points.end());
      EXPECT_EQ(point.text, found->second);
      points.erase(found);
    }
    // No block but the outermost ones holds both regions.
    std::size_t spanning = 0;
    for (const testing::Ov2Box& box : ov2.blocks) {
      if (box.west < 0 && box.east > 0) ++spanning;
    }
    // (the outermost block of each group held back at once)
    EXPECT_LE(spanning, c.points * (14 + c.name_length) / detail::kHeldBackBytes + 1);
  }
}

// The blocks of OV2 and GPI as their rule reads, for the points of one
// batch held back: a block of more points than a leaf holds is halved along
// the longer side of its box, the half with the smaller coordinates there
// (ties broken by list order) first; a leaf's points stand in list order.
struct ReferencePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::size_t index = 0;  // in the list
};
struct ReferenceBlock {
  std::int32_t west, east, south, north;
  bool leaf;
};
void ReferenceBlocks(std::vector<ReferencePoint> points, std::size_t leaf_points,
                     std::vector<ReferenceBlock>& blocks, std::vector<std::size_t>& order) {
  ReferenceBlock block{points[0].x, points[0].x, points[0].y, points[0].y, points.size() <= leaf_points};
  for (const ReferencePoint& p : points) {
    block.west = std::min(block.west, p.x);
    block.east = std::max(block.east, p.x);
    block.south = std::min(block.south, p.y);
    block.north = std::max(block.north, p.y);
  }
  blocks.push_back(block);
  if (block.leaf) {
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    for (const ReferencePoint& p : points) order.push_back(p.index);
    return;
  }
  const bool by_latitude = std::int64_t{block.north} - block.south > std::int64_t{block.east} - block.west;
  std::sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
    return by_latitude ? std::pair(a.y, a.index) < std::pair(b.y, b.index)
                       : std::pair(a.x, a.index) < std::pair(b.x, b.index);
  });
  const auto middle = points.begin() + static_cast<std::ptrdiff_t>(points.size() / 2);
  ReferenceBlocks({points.begin(), middle}, leaf_points, blocks, order);
  ReferenceBlocks({middle, points.end()}, leaf_points, blocks, order);
}

// Which points go to which block, and in what order, exactly as the rule
// says, also where many points share a coordinate (ties) or a place.
TEST(PoiFormats, BlocksOfOv2AndGpiFollowTheHalvingRule) {
  std::mt19937 random(41);
  std::string list;
  std::vector<ReferencePoint> points;
  for (std::size_t k = 0; k < 4000; ++k) {
    ReferencePoint p;
    p.index = k;
    if (k % 4 == 0) {  // on a few meridians and parallels
      p.x = 800000 + 10000 * static_cast<std::int32_t>(random() % 4);
      p.y = 4700000 + 10000 * static_cast<std::int32_t>(random() % 3);
    } else if (k % 4 == 1) {  // all at one place
      p.x = 1250000;
      p.y = 5050000;
    } else {  // anywhere, west and east of Greenwich
      p.x = static_cast<std::int32_t>(random() % 2000000) - 1000000;
      p.y = static_cast<std::int32_t>(random() % 1000000) + 4000000;
    }
    points.push_back(p);
    const auto decimal = [](std::int32_t v) {
      const std::int32_t a = v < 0 ? -v : v;
      const std::string fraction = std::to_string(a % 100000);
      return (v < 0 ? "-" : "") + std::to_string(a / 100000) + "." + std::string(5 - fraction.size(), '0') +
             fraction;
    };
    list += decimal(p.x) + "," + decimal(p.y) + ",\"P" + std::to_string(k) + "\"\r\n";
  }
  TempDir dir;
  const std::string input = dir.Write("liste.asc", list);
  std::uint8_t delete_scratch = 1;

  std::vector<ReferenceBlock> blocks;
  std::vector<std::size_t> order;
  ReferenceBlocks(points, 32, blocks, order);
  const ConversionResult ov2_run = ConvertFile(input, ConversionMode::ModeOv2, delete_scratch);
  ASSERT_EQ(ov2_run.Status, ConversionStatus::StatusCompleted);
  const testing::Ov2File ov2 = testing::ReadOv2(ReadBytes(ov2_run.OutputPath));
  ASSERT_EQ(ov2.error, "");
  ASSERT_EQ(ov2.blocks.size(), blocks.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(ov2.blocks[k].west, blocks[k].west) << "block " << k;
    EXPECT_EQ(ov2.blocks[k].east, blocks[k].east) << "block " << k;
    EXPECT_EQ(ov2.blocks[k].south, blocks[k].south) << "block " << k;
    EXPECT_EQ(ov2.blocks[k].north, blocks[k].north) << "block " << k;
  }
  ASSERT_EQ(ov2.points.size(), order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(ov2.points[k].text, "P" + std::to_string(order[k])) << "point " << k;
  }

  // GPI: leaves of up to 128 points, only they are written, as semicircles.
  blocks.clear();
  order.clear();
  ReferenceBlocks(points, 128, blocks, order);
  const ConversionResult gpi_run = ConvertFile(input, ConversionMode::ModeGpi, delete_scratch);
  ASSERT_EQ(gpi_run.Status, ConversionStatus::StatusCompleted);
  const testing::GpiFile gpi = testing::ReadGpi(ReadBytes(gpi_run.OutputPath));
  ASSERT_EQ(gpi.error, "");
  std::size_t leaves = 0;
  for (const ReferenceBlock& block : blocks) leaves += block.leaf ? 1 : 0;
  ASSERT_EQ(gpi.blocks.size(), leaves);
  ASSERT_EQ(gpi.points.size(), order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(gpi.points[k].name, "P" + std::to_string(order[k])) << "point " << k;
  }
}

std::string Tool(const char* configured) {
  const std::string path = configured;
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

// The names of the points of a GPX, KML, OV2 or GPI file, in file order.
std::vector<std::string> PointNames(const std::string& file, ConversionMode mode) {
  std::vector<std::string> names;
  if (mode == ConversionMode::ModeGpi) {
    const testing::GpiFile gpi = testing::ReadGpi(file);
    EXPECT_EQ(gpi.error, "");
    for (const testing::GpiPoint& point : gpi.points) names.push_back(point.name);
    return names;
  }
  if (mode == ConversionMode::ModeOv2) {
    const testing::Ov2File ov2 = testing::ReadOv2(file);
    EXPECT_EQ(ov2.error, "");
    for (const testing::Ov2Point& point : ov2.points) names.push_back(point.text);
    return names;
  }
  const std::string open = mode == ConversionMode::ModeGpx ? "<wpt " : "<Placemark>";
  for (std::size_t at = file.find(open); at != std::string::npos; at = file.find(open, at + 1)) {
    const std::size_t name = file.find("<name>", at) + 6;
    names.push_back(file.substr(name, file.find("</name>", name) - name));
  }
  return names;
}

// A run in parts: the points in list order, at most so many a part, each
// part a complete file (valid by the schema, read back by GPSBabel where it
// knows the format), no part without points but for a list without any,
// and nothing but the parts beside the list.
TEST(PoiFormats, PartsHoldThePointsInListOrderNoneLost) {
  const std::string xmllint = Tool(POIWERK_XMLLINT);
  const std::string gpsbabel = Tool(POIWERK_GPSBABEL);
  const std::string list =
      ";K\r\n8.1,47.1,\"P1\"\r\n8.2,47.2,\"P2\"\r\n8.3,91,\"keiner\"\r\n8.3,47.3,\"P3\"\r\n"
      "8,4,47,4,\"P4\"\r\nKopfzeile\r\n8.5,47.5,\"P5\"\r\n8.6,47.6,\"P6\"\r\n;Ende\r\n8.7,95,\"keiner\"\r\n";
  const std::vector<std::string> all = {"P1", "P2", "P3", "P4", "P5", "P6"};
  struct Case {
    std::string list;
    std::uint32_t per_part;
    std::vector<std::size_t> points;  // in each part
    const char* name;
  };
  const Case cases[] = {
      {list, 1, {1, 1, 1, 1, 1, 1}, "one point a part"},
      {list, 4, {4, 2}, "a part left over"},
      {list, 3, {3, 3}, "parts exactly full: none empty behind them"},
      {list, 6, {6}, "all in one part"},
      {list, 1000, {6}, "fewer points than a part takes"},
      {";nur Kommentar\r\n", 5, {0}, "no point: one part without points"},
  };
  struct PartFormat {
    ConversionMode mode;
    const char* schema;    // empty: none
    const char* gpsbabel;  // GPSBabel's name of the format; empty: not read back (it dropped tomtom)
  };
  const PartFormat formats[] = {{ConversionMode::ModeGpx, "gpx11.xsd", "gpx"},
                                {ConversionMode::ModeKml, "ogckml22.xsd", "kml"},
                                {ConversionMode::ModeOv2, "", ""},
                                {ConversionMode::ModeGpi, "", "garmin_gpi"}};
  for (const Case& c : cases) {
    for (const auto& [mode, schema, gpsbabel_format] : formats) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(detail::ExtensionOf(mode)));
      TempDir dir;
      const std::string input = dir.Write("liste.asc", c.list);
      std::uint8_t delete_scratch = 1;
      const ConversionResult result =
          ConvertFileInParts(input, mode, c.per_part, delete_scratch, RealFileSystem());
      ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
      ASSERT_EQ(result.PartPaths.size(), c.points.size());
      EXPECT_EQ(result.OutputPath, result.PartPaths.front());
      std::vector<std::string> names;
      std::vector<std::string> files = {"liste.asc"};
      for (std::size_t k = 0; k < c.points.size(); ++k) {
        const std::string part = PartPathFor(input, mode, static_cast<std::uint32_t>(k + 1));
        EXPECT_EQ(result.PartPaths[k], part);
        files.push_back(std::filesystem::path(part).filename().string());
        const std::vector<std::string> in_part = PointNames(ReadBytes(part), mode);
        EXPECT_EQ(in_part.size(), c.points[k]) << part;
        names.insert(names.end(), in_part.begin(), in_part.end());
        if (*schema != '\0' && !xmllint.empty()) {
          const std::string xsd = testing::PathText(testing::PathOf(POIWERK_SCHEMA_DIR) / schema);
          EXPECT_EQ(testing::RunProgram(xmllint, {"--noout", "--schema", xsd, part}, dir.File("lint.out"),
                                        dir.File("lint.err")),
                    0)
              << ReadBytes(dir.File("lint.err"));
          std::filesystem::remove(dir.File("lint.out"));
          std::filesystem::remove(dir.File("lint.err"));
        }
        if (*gpsbabel_format != '\0' && !gpsbabel.empty() && c.points[k] > 0) {
          const std::string read_back = dir.File("read-back.csv");
          ASSERT_EQ(testing::RunProgram(gpsbabel,
                                        {"-i", gpsbabel_format, "-f", part, "-o", "unicsv", "-F", read_back},
                                        dir.File("gpsbabel.out"), dir.File("gpsbabel.err")),
                    0)
              << ReadBytes(dir.File("gpsbabel.err"));
          const std::string rows = ReadBytes(read_back);
          EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')), 1 + c.points[k])
              << rows;  // the header and a row for each point
          for (const char* file : {"read-back.csv", "gpsbabel.out", "gpsbabel.err"}) {
            std::filesystem::remove(dir.File(file));
          }
        }
      }
      if (c.list == list) {
        EXPECT_EQ(names, all);
      }
      std::sort(files.begin(), files.end());
      EXPECT_EQ(dir.Names(), files);
      EXPECT_EQ(result.PointsLeftOut, c.list == list ? 3 : 0);
    }
  }
}

// Each part of a run in parts is named for a viewer's list of layers: KML's
// document and folder, GPX's metadata, "LISTE (Teil k)", the list's name
// as XML text; from an *.asc list (the line pass's own copy) and from a
// GPX (the reader's pass). A single file keeps the list's name alone and
// GPX no metadata.
TEST(PoiFormats, EachPartNamesItself) {
  const std::string asc = "8.1,47.1,\"P1\"\r\n8.2,47.2,\"P2\"\r\n8.3,47.3,\"P3\"\r\n";
  const std::string gpx =
      "<?xml version=\"1.0\"?><gpx version=\"1.1\"><wpt lat=\"47.1\" lon=\"8.1\"><name>P1</name></wpt>"
      "<wpt lat=\"47.2\" lon=\"8.2\"><name>P2</name></wpt><wpt lat=\"47.3\" lon=\"8.3\"><name>P3</name></wpt>"
      "</gpx>";
  struct Input {
    const char* file;
    const std::string* bytes;
    const char* name;  // as the parts' XML names it
    std::vector<ConversionMode> modes;
  };
  const Input inputs[] = {{"A&B.asc", &asc, "A&amp;B", {ConversionMode::ModeKml, ConversionMode::ModeGpx}},
                          {"rhein.gpx", &gpx, "rhein", {ConversionMode::ModeKml}}};
  for (const Input& input : inputs) {
    for (const ConversionMode mode : input.modes) {
      SCOPED_TRACE(std::string(input.file) + " " + std::string(detail::ExtensionOf(mode)));
      TempDir dir;
      const std::string list = dir.Write(input.file, *input.bytes);
      std::uint8_t delete_scratch = 1;
      const ConversionResult parts = ConvertFileInParts(list, mode, 2, delete_scratch, RealFileSystem());
      ASSERT_EQ(parts.Status, ConversionStatus::StatusCompleted);
      ASSERT_EQ(parts.PartPaths.size(), 2u);
      for (std::size_t k = 0; k < 2; ++k) {
        const std::string file = ReadBytes(parts.PartPaths[k]);
        const std::string name =
            "<name>" + std::string(input.name) + " (Teil " + std::to_string(k + 1) + ")</name>";
        const std::string header =
            mode == ConversionMode::ModeKml
                ? "<Document>\r\n" + name + "\r\n<Folder>\r\n" + name + "\r\n<Placemark>"
                : "xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n  <metadata>" + name +
                      "</metadata>\r\n  <wpt ";
        EXPECT_NE(file.find(header), std::string::npos) << file;
      }
      if (std::string(input.file) != "rhein.gpx") {
        const ConversionResult whole = ConvertFile(list, mode, delete_scratch);
        ASSERT_EQ(whole.Status, ConversionStatus::StatusCompleted);
        const std::string file = ReadBytes(whole.OutputPath);
        EXPECT_EQ(file.find("Teil"), std::string::npos) << file;
        EXPECT_EQ(file.find("<metadata>"), std::string::npos) << file;
      }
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
    // unicsv's six decimals, and half of GPI's unit (180 / 2^31 degrees)
    {ConversionMode::ModeGpi, "gpi", "garmin_gpi", 0.5e-6 + 0.5e-7},
};

// A point as the repaired list gives it.
struct ListPoint {
  double lon = 0;
  double lat = 0;
  std::string name;         // UTF-8
  std::string description;  // UTF-8
  std::string ov2_text;     // the list's bytes
  std::string gpi_name;     // Windows-1252
  std::string gpi_description;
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
  static const char* const kHigh[32] = {"\u20AC", "\uFFFD", "\u201A", "\u0192", "\u201E", "\u2026", "\u2020",
                                        "\u2021", "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "\uFFFD",
                                        "\u017D", "\uFFFD", "\uFFFD", "\u2018", "\u2019", "\u201C", "\u201D",
                                        "\u2022", "\u2013", "\u2014", "\u02DC", "\u2122", "\u0161", "\u203A",
                                        "\u0153", "\uFFFD", "\u017E", "\u0178"};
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

// The comment fields behind the name (commas inside quotes are no
// separators), each without blanks and quotes, the empty ones left out,
// joined by ", ".
std::string CommentFields(std::string_view rest) {
  std::string joined;
  bool in_quotes = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] == '"') in_quotes = !in_quotes;
    if (i < rest.size() && (in_quotes || rest[i] != ',')) continue;
    const std::string field = WithoutQuotes(rest.substr(start, i - start));
    start = i + 1;
    if (field.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += field;
  }
  return joined;
}

// The text of an OV2 point as the writer must give it: Windows-1252, one
// byte a character, '?' for one it lacks (the lists hold none of the
// letters that have a plain form) and for control characters, 255 bytes
// at most.
std::string Ov2Text(std::string_view text, bool utf8) {
  std::string out;
  if (!utf8) {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      const bool free = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
      out += c < 0x20 || c == 0x7F || free ? '?' : ch;
    }
  } else {
    const std::string high =
        Windows1252(std::string("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92"
                                "\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"));
    const std::string high_bytes =
        "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97"
        "\x98\x99\x9A\x9B\x9C\x9E\x9F";
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const std::string_view character = text.substr(i, n);
      i += n;
      if (n == 1) {
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
      } else if (n == 2 && (c == 0xC2 || c == 0xC3)) {
        const auto code = static_cast<unsigned char>(((c & 0x1F) << 6) | (text[i - 1] & 0x3F));
        out += code < 0xA0 ? '?' : static_cast<char>(code);
      } else {
        // One of the 27 characters of 0x80 to 0x9F, each 3 bytes in UTF-8.
        const std::size_t at = high.find(character);
        out += at != std::string::npos && n == 3 ? high_bytes[at / 3] : '?';
      }
    }
  }
  return out.substr(0, 255);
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
    const std::string description = CommentFields(fields.Rest);
    point.name = AsReaderSees(name, utf8);
    point.description = AsReaderSees(description, utf8);
    // GPSBabel reads the bytes of an OV2 as Windows-1252.
    point.ov2_text = Ov2Text(description.empty() ? name : name + " - " + description, utf8);
    // A GPI's point holds its name without a speed at its end, which
    // GPSBabel reads back onto it as "@" and the km/h.
    std::string_view shown = name;
    std::uint16_t speed = 0;
    point.gpi_name = Ov2Text(name, utf8);
    if (detail::TakeSpeed(shown, speed)) {
      point.gpi_name = Ov2Text(
          std::string(shown) + "@" + std::to_string(std::stoi(name.substr(name.rfind('@') + 1))), utf8);
    }
    point.gpi_description = Ov2Text(description, utf8);
    points.push_back(point);
  }
  return points;
}

// GPSBabel has read OV2 as "tomtom" up to 1.8 and dropped it in 1.9: where
// it lacks the format, the tests' own reader reads OV2 back, and says so once.
bool GpsbabelReadsOv2(const std::string& gpsbabel) {
  static const bool reads = [&] {
    TempDir dir;
    const bool listed =
        testing::RunProgram(gpsbabel, {"-^2"}, dir.File("formats.out"), dir.File("formats.err")) == 0 &&
        ReadBytes(dir.File("formats.out")).find("\ttomtom\t") != std::string::npos;
    if (!listed) {
      std::cerr << "this gpsbabel has no tomtom format (GPSBabel 1.9 dropped it): "
                   "OV2 is read back with the tests' own reader\n";
    }
    return listed;
  }();
  return reads;
}

// The rows GPSBabel's unicsv gives for an OV2 file, from the tests' own reader.
std::vector<std::vector<std::string>> Ov2Rows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows = {{"Latitude", "Longitude", "Name"}};
  const testing::Ov2File ov2 = testing::ReadOv2(bytes);
  EXPECT_EQ(ov2.error, "");
  for (const testing::Ov2Point& point : ov2.points) {
    rows.push_back({std::to_string(point.y / 1e5), std::to_string(point.x / 1e5), Windows1252(point.text)});
  }
  return rows;
}

// Converts the list into every format and has GPSBabel read each file back
// (OV2 with the tests' own reader where GPSBabel cannot).
void CheckRoundTrip(const std::filesystem::path& list, const std::string& gpsbabel,
                    const std::string& xmllint) {
  const std::filesystem::path schemas = testing::PathOf(POIWERK_SCHEMA_DIR);
  SCOPED_TRACE(list.filename().string());
  TempDir dir;
  const std::string name = list.filename().string();
  const std::string bytes = ReadBytes(testing::PathText(list));
  std::uint8_t delete_scratch = 1;

  // The repaired list, from a copy of its own: a list named *.csv is its own
  // CSV output. The point formats read a list that starts with UTF-8's
  // byte-order mark as the list behind the mark, which the CSV keeps.
  std::filesystem::create_directory(dir.path() / "repaired");
  const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
  const std::string csv_input = dir.Write("repaired/" + name, marked ? bytes.substr(3) : bytes);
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

    // Valid by the format's official schema.
    const bool xml = format.mode == ConversionMode::ModeGpx || format.mode == ConversionMode::ModeKml;
    if (xml && !xmllint.empty()) {
      const std::filesystem::path schema =
          schemas / (format.mode == ConversionMode::ModeGpx ? "gpx11.xsd" : "ogckml22.xsd");
      EXPECT_EQ(
          testing::RunProgram(xmllint, {"--noout", "--schema", testing::PathText(schema), result.OutputPath},
                              dir.File("lint.out"), dir.File("lint.err")),
          0)
          << ReadBytes(dir.File("lint.err"));
    }
    // GPI: every size adds up, the category is the list's name, the
    // points the repaired list's.
    if (format.mode == ConversionMode::ModeGpi) {
      const testing::GpiFile gpi = testing::ReadGpi(ReadBytes(result.OutputPath));
      EXPECT_EQ(gpi.error, "");
      EXPECT_EQ(gpi.code_page, 1252);
      EXPECT_EQ(gpi.category, Ov2Text(name.substr(0, name.size() - 4), IsValidUtf8(name)));
      EXPECT_EQ(gpi.points.size(), expected.size());
      for (const testing::GpiBlock& block : gpi.blocks) EXPECT_LE(block.points, 128u);
    }
    // OV2: the layout as a device reads it, every point in a block.
    if (format.mode == ConversionMode::ModeOv2) {
      const testing::Ov2File ov2 = testing::ReadOv2(ReadBytes(result.OutputPath));
      EXPECT_EQ(ov2.error, "");
      EXPECT_EQ(ov2.points.size(), expected.size());
      EXPECT_EQ(ov2.top_level_points, 0u);
      EXPECT_LE(ov2.most_points_in_a_block, 32u);
    }

    std::vector<std::vector<std::string>> rows;
    if (format.mode == ConversionMode::ModeOv2 && !GpsbabelReadsOv2(gpsbabel)) {
      rows = Ov2Rows(ReadBytes(result.OutputPath));
    } else {
      const std::string read_back = dir.File("read-back.csv");
      ASSERT_EQ(testing::RunProgram(
                    gpsbabel,
                    {"-i", format.gpsbabel_format, "-f", result.OutputPath, "-o", "unicsv", "-F", read_back},
                    dir.File("gpsbabel.out"), dir.File("gpsbabel.err")),
                0)
          << ReadBytes(dir.File("gpsbabel.err"));
      rows = ReadUnicsv(ReadBytes(read_back));
    }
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
    // OV2 and GPI hold their points in blocks of nearby ones, not in list
    // order: each row is matched with a point of the same text and place.
    std::vector<std::size_t> order(expected.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    const bool ov2 = format.mode == ConversionMode::ModeOv2;
    const bool gpi = format.mode == ConversionMode::ModeGpi;
    if (ov2 || gpi) {
      std::multimap<std::string, std::size_t> by_text;
      for (std::size_t k = 0; k < expected.size(); ++k)
        by_text.emplace(Windows1252(ov2 ? expected[k].ov2_text : expected[k].gpi_name), k);
      for (std::size_t r = 0; r < expected.size(); ++r) {
        const std::vector<std::string>& row = rows[r + 1];
        ASSERT_LT(name_column, row.size());
        auto [first, last] = by_text.equal_range(row[name_column]);
        const auto near = [&](const std::multimap<std::string, std::size_t>::value_type& entry) {
          const ListPoint& p = expected[entry.second];
          const double p_lon = gpi && p.lon == 180 ? -180 : p.lon;
          return std::fabs(std::strtod(row[lat].c_str(), nullptr) - p.lat) <= format.precision + 1e-9 &&
                 std::fabs(std::strtod(row[lon].c_str(), nullptr) - p_lon) <= format.precision + 1e-9;
        };
        const auto match = std::find_if(first, last, near);
        ASSERT_NE(match, last) << "row " << r + 1 << ": " << row[name_column];
        order[r] = match->second;
        by_text.erase(match);
      }
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const ListPoint& want = expected[order[k]];
      const std::vector<std::string>& row = rows[k + 1];
      ASSERT_EQ(row.size(), header.size()) << "point " << k + 1;
      const double tolerance = format.precision + 1e-9;
      EXPECT_NEAR(std::strtod(row[lat].c_str(), nullptr), want.lat, tolerance) << "point " << k + 1;
      // GPX and GPI have the meridian 180 as -180 only.
      const double want_lon =
          (format.mode == ConversionMode::ModeGpx || gpi) && want.lon == 180 ? -180 : want.lon;
      EXPECT_NEAR(std::strtod(row[lon].c_str(), nullptr), want_lon, tolerance) << "point " << k + 1;
      // A point without a name gets one made up by the reader.
      const std::string want_name = ov2   ? Windows1252(want.ov2_text)
                                    : gpi ? Windows1252(want.gpi_name)
                                          : want.name;
      if (!want_name.empty() && name_column < row.size()) {
        EXPECT_EQ(row[name_column], want_name) << "point " << k + 1;
      }
      // Without a description of its own the reader repeats the name.
      if (!ov2 && !want.description.empty()) {
        ASSERT_LT(description_column, row.size());
        EXPECT_EQ(row[description_column], gpi ? Windows1252(want.gpi_description) : want.description)
            << "point " << k + 1;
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
  for (const char* golden : {"stellplaetze.asc", "zeilenenden.asc", "sonderzeichen.asc", "bytemark.asc"}) {
    lists.push_back(testing::PathOf(POIWERK_GOLDEN_DIR) / golden);
  }
  for (const std::filesystem::path& list : lists) CheckRoundTrip(list, gpsbabel, xmllint);
  // More records than the OV2 and GPI writers hold back at once, written in
  // turns: the longest real list eight times over (about 32,000 points).
  std::filesystem::path longest;
  for (const std::filesystem::path& list : testing::RealDataFiles()) {
    if (longest.empty() || std::filesystem::file_size(list) > std::filesystem::file_size(longest))
      longest = list;
  }
  if (longest.empty()) return;
  TempDir dir;
  const std::string bytes = ReadBytes(testing::PathText(longest));
  ASSERT_GT(bytes.size() * 8, detail::kHeldBackBytes * 2);
  std::string eightfold;
  for (int k = 0; k < 8; ++k) eightfold += bytes;
  CheckRoundTrip(testing::PathOf(dir.Write("achtfach.asc", eightfold)), gpsbabel, xmllint);
}

}  // namespace
}  // namespace poiwerk
