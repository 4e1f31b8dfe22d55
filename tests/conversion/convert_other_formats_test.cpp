// Every mode from an input of another format (GPX, KML, KMZ, OV2, GPI): the
// reader's points taken as a list's lines. The fixtures are made from a
// list by our own writers (the KMZ zipped by minizip), so that each mode's
// output from a fixture can be held against its output from the list.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion.h"
#include "files/file_system.h"
#include "pass/line_report.h"
#include "readers/gpx_reader.h"
#include "readers/point_reader.h"
#include "run_program.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

constexpr ConversionMode kAllModes[] = {
    ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeAsc, ConversionMode::ModeGpx,
    ConversionMode::ModeKml, ConversionMode::ModeOv2,  ConversionMode::ModeGpi};

// A list of Windows-1252 (every name has its bytes there), coordinates of
// five decimals at most, which OV2 and GPI keep exactly.
const std::string kList1252 =
    "8.5,47.37,\"Z\xFCrich See\"\r\n"
    "-0.12345,51.5,\"London\"\r\n"
    "13.40495,52.52001,\"Berlin \x80 Mitte\"\r\n";
// A list of UTF-8 with a character Windows-1252 lacks (L with stroke).
const std::string kListUtf8 =
    "8.5,47.37,\"Z\xC3\xBCrich See\"\r\n"
    "19.45598,51.75925,\"\xC5\x81\xC3\xB3"
    "d\xC5\xBA\"\r\n";

enum class Kind { Gpx, Kml, Kmz, Ov2, Gpi };
struct KindRow {
  Kind kind;
  const char* extension;
  ConversionMode made_by;  // the mode that writes the fixture from the list
  bool keeps_utf8;         // the format keeps every character (XML)
};
constexpr KindRow kKinds[] = {
    {Kind::Gpx, ".gpx", ConversionMode::ModeGpx, true},  {Kind::Kml, ".kml", ConversionMode::ModeKml, true},
    {Kind::Kmz, ".kmz", ConversionMode::ModeKml, true},  {Kind::Ov2, ".ov2", ConversionMode::ModeOv2, false},
    {Kind::Gpi, ".gpi", ConversionMode::ModeGpi, false},
};

// The same format: gpx from a GPX and so on (KMZ to kml is another file).
bool SameFormat(Kind kind, ConversionMode mode) {
  return (kind == Kind::Gpx && mode == ConversionMode::ModeGpx) ||
         (kind == Kind::Kml && mode == ConversionMode::ModeKml) ||
         (kind == Kind::Ov2 && mode == ConversionMode::ModeOv2) ||
         (kind == Kind::Gpi && mode == ConversionMode::ModeGpi);
}

std::string Zip(const std::string& name, const std::string& content) {
  const TempDir dir;
  const std::string path = dir.File("z.kmz");
  const zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  zip_fileinfo info{};
  EXPECT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9),
            ZIP_OK);
  EXPECT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
  EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return ReadBytes(path);
}

// The fixture of `row` made from `list`, as liste.EXT in `dir` (the list's
// base name, so that the names the formats take from it agree).
std::string MakeFixture(const TempDir& dir, const KindRow& row, const std::string& list) {
  const TempDir maker;
  std::uint8_t delete_scratch = 1;
  const ConversionResult made = ConvertFile(maker.Write("liste.asc", list), row.made_by, delete_scratch);
  EXPECT_EQ(made.Status, ConversionStatus::StatusCompleted) << made.ErrorText;
  std::string bytes = ReadBytes(made.OutputPath);
  if (row.kind == Kind::Kmz) bytes = Zip("doc.kml", bytes);
  return dir.Write(std::string("liste") + row.extension, bytes);
}

// The output of `mode` from a list, as the reference.
std::string FromList(const std::string& list, ConversionMode mode, std::uint32_t parts = 0) {
  const TempDir dir;
  std::uint8_t delete_scratch = 1;
  const std::string input = dir.Write("liste.asc", list);
  const ConversionResult r = ConvertFileInParts(input, mode, parts, delete_scratch, RealFileSystem());
  EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  std::string all;
  if (parts == 0) return ReadBytes(r.OutputPath);
  for (const std::string& part : r.PartPaths) all += ReadBytes(part) + "\n--\n";
  return all;
}

TEST(ConvertOtherFormats, EveryModeFromEveryKindWritesWhatTheListWrites) {
  for (const std::string* const each : {&kList1252, &kListUtf8}) {
    const std::string& list = *each;
    const bool utf8 = each == &kListUtf8;
    for (const KindRow& row : kKinds) {
      // A format of Windows-1252 cannot keep the UTF-8 list's letters.
      if (utf8 && !row.keeps_utf8) continue;
      for (const ConversionMode mode : kAllModes) {
        if (SameFormat(row.kind, mode)) continue;
        for (const std::uint32_t parts : {0u, 2u}) {
          if (parts != 0 && (mode == ConversionMode::ModeCsv || mode == ConversionMode::ModeNuvi ||
                             mode == ConversionMode::ModeAsc)) {
            continue;
          }
          const TempDir dir;
          const std::string input = MakeFixture(dir, row, list);
          const std::string where = input + " mode " + std::to_string(static_cast<int>(mode)) + " parts " +
                                    std::to_string(parts) + (utf8 ? " utf8" : " 1252");
          std::uint8_t delete_scratch = 0;  // --keep-scratch: no scratch all the same
          const ConversionResult r = ConvertFileInParts(input, mode, parts, delete_scratch, RealFileSystem());
          ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << where << ": " << r.ErrorText;
          const std::int32_t points = utf8 ? 2 : 3;
          EXPECT_EQ(r.ZeilenIn, points) << where;
          EXPECT_EQ(r.ZeilenOut, points) << where;
          EXPECT_EQ(r.ZeilenKommentar, 0) << where;
          EXPECT_EQ(r.PointsLeftOut, 0) << where;
          EXPECT_TRUE(r.ScratchPath.empty()) << where;
          EXPECT_EQ(delete_scratch, 0) << where;
          // Nothing beside the input and the outputs: no scratch file.
          std::vector<std::string> expected_names = {std::string("liste") + row.extension};
          if (parts == 0) {
            expected_names.push_back(std::filesystem::path(OutputPathFor(input, mode)).filename().string());
          } else {
            for (std::uint32_t k = 1; k <= r.PartPaths.size(); ++k)
              expected_names.push_back(
                  std::filesystem::path(PartPathFor(input, mode, k)).filename().string());
          }
          std::sort(expected_names.begin(), expected_names.end());
          EXPECT_EQ(dir.Names(), expected_names) << where;
          std::string got;
          if (parts == 0) {
            got = ReadBytes(r.OutputPath);
          } else {
            for (const std::string& part : r.PartPaths) got += ReadBytes(part) + "\n--\n";
          }
          EXPECT_EQ(got, FromList(list, mode, parts)) << where;
        }
      }
    }
  }
}

// The text outputs: Windows-1252 where every character has its byte there,
// else UTF-8 for the whole file (the first point's u-umlaut as well).
TEST(ConvertOtherFormats, TextOutputsAreWindows1252OrWhollyUtf8) {
  struct Case {
    const char* name;
    std::string gpx_names;
    std::string csv;
  } cases[] = {
      {"1252", "<wpt lat=\"1\" lon=\"2\"><name>Gr\xC3\xBCn \"A\"</name><desc>x\ny\tz</desc></wpt>",
       "2,1,\"Gr\xFCn 'A'\",\"x y z\"\r\n"},
      {"utf8",
       "<wpt lat=\"1\" lon=\"2\"><name>Gr\xC3\xBCn</name></wpt><wpt lat=\"3\" "
       "lon=\"4\"><name>\xE2\x98\x83</name></wpt>",
       "2,1,\"Gr\xC3\xBCn\"\r\n4,3,\"\xE2\x98\x83\"\r\n"},
      // In Windows-1252 these bytes would read as UTF-8 (A-tilde, quarter).
      {"1252 that reads as utf8", "<wpt lat=\"1\" lon=\"2\"><name>\xC3\x83\xC2\xBC</name></wpt>",
       "2,1,\"\xC3\x83\xC2\xBC\"\r\n"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const std::string input =
        dir.Write("p.gpx", "<?xml version=\"1.0\"?><gpx version=\"1.1\">" + c.gpx_names + "</gpx>");
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << c.name << ": " << r.ErrorText;
    EXPECT_EQ(ReadBytes(r.OutputPath), c.csv) << c.name;
    // The point formats read those lines as a list's: the letters stay.
    const ConversionResult kml = ConvertFile(input, ConversionMode::ModeKml, delete_scratch);
    ASSERT_EQ(kml.Status, ConversionStatus::StatusCompleted) << c.name;
    const std::string kml_bytes = ReadBytes(kml.OutputPath);
    if (std::string(c.name) == "1252 that reads as utf8") {
      EXPECT_NE(kml_bytes.find("<name>\xC3\x83\xC2\xBC</name>"), std::string::npos) << kml_bytes;
    } else {
      EXPECT_NE(kml_bytes.find("<name>Gr\xC3\xBCn"), std::string::npos) << c.name << kml_bytes;
    }
    if (std::string(c.name) == "utf8") {
      EXPECT_NE(kml_bytes.find("\xE2\x98\x83"), std::string::npos);
    }
  }
}

TEST(ConvertOtherFormats, AnOutputThatWouldBeItsInputIsRefusedBeforeAnythingIsMade) {
  for (const KindRow& row : kKinds) {
    for (const ConversionMode mode : kAllModes) {
      if (!SameFormat(row.kind, mode)) continue;
      const TempDir dir;
      const std::string input = MakeFixture(dir, row, kList1252);
      const std::string before = ReadBytes(input);
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFileInParts(input, mode, 0, delete_scratch, RealFileSystem());
      EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << input;
      EXPECT_EQ(r.ErrorText.rfind(input + ": ist schon eine ", 0), 0u) << r.ErrorText;
      EXPECT_EQ(ReadBytes(input), before) << input;
      EXPECT_EQ(dir.Names().size(), 1u) << input;
    }
  }
}

TEST(ConvertOtherFormats, AscFromAnotherFormatWritesTheListBesideIt) {
  const TempDir dir;
  const std::string input = MakeFixture(dir, kKinds[0], kList1252);
  // A list of that name is replaced.
  dir.Write("liste.asc", "1,2,\"alt\"\r\n");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_EQ(r.OutputPath, dir.File("liste.asc"));
  EXPECT_EQ(ReadBytes(dir.File("liste.asc")), FromList(kList1252, ConversionMode::ModeAsc));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.gpx"}));
}

TEST(ConvertOtherFormats, ABrokenInputFailsWithItsReason) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut.gpx", "<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><wpt lat="},
      {"cut.kml", "<kml><Document><Placemark><name>A</name><Point><coordinates>1,2</coord"},
      {"cut.kmz", std::string("PK\x03\x04", 4) + "not a zip at all"},
      {"cut.gpi", std::string("\0\0\0\0\x10\0\0\0GRMREC00\0\0", 18)},
  };
  for (const auto& c : cases) {
    for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeOv2}) {
      const TempDir dir;
      const std::string input = dir.Write(c.name, c.bytes);
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << c.name;
      EXPECT_EQ(r.ErrorText.rfind(input + ": ", 0), 0u) << c.name << ": " << r.ErrorText;
      EXPECT_GT(r.ErrorText.size(), input.size() + 2) << c.name;
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{c.name})) << c.name;
    }
  }
}

TEST(ConvertOtherFormats, WhatTheReaderLeftOutIsTold) {
  const TempDir dir;
  const std::string gpx = dir.Write(
      "r.gpx",
      "<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>"
      "<rte><rtept lat=\"1\" lon=\"2\"/></rte><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" "
      "lon=\"2\"/></trkseg></trk></gpx>");
  const std::string kml = dir.Write("r.kml",
                                    "<kml><Document><Placemark><name>Haus</name><address>Hauptstr. "
                                    "1</address></Placemark><Placemark><name>P</name><Point><coordinates>"
                                    "2,1</coordinates></Point></Placemark></Document></kml>");
  std::uint8_t delete_scratch = 1;
  const ConversionResult from_gpx = ConvertFile(gpx, ConversionMode::ModeGpi, delete_scratch);
  ASSERT_EQ(from_gpx.Status, ConversionStatus::StatusCompleted) << from_gpx.ErrorText;
  EXPECT_EQ(from_gpx.ZeilenOut, 1);
  EXPECT_EQ(from_gpx.ReaderLeftOut.RoutePoints, 3u);
  const ConversionResult from_kml = ConvertFile(kml, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(from_kml.Status, ConversionStatus::StatusCompleted) << from_kml.ErrorText;
  EXPECT_EQ(from_kml.ZeilenOut, 1);
  EXPECT_EQ(from_kml.ReaderLeftOut.WithoutCoordinates, 1u);
  EXPECT_EQ(from_kml.ReaderLeftOut.NamedWithoutCoordinates, std::vector<std::string>{"Haus"});
  // The check reads the same points and names the same.
  class Quiet final : public LineObserver {
    void LineChanged(const LineChange&) override {}
    void LineRefused(const LineRefusal&) override {}
  } quiet;
  const CheckResult check = CheckFile(gpx, RealFileSystem(), quiet);
  ASSERT_EQ(check.Status, ConversionStatus::StatusCompleted) << check.ErrorText;
  EXPECT_EQ(check.ZeilenOut, 1);
  EXPECT_EQ(check.Refused, 0u);
  EXPECT_EQ(check.ReaderLeftOut.RoutePoints, 3u);
}

std::string Gpsbabel() {
  const std::string path = POIWERK_GPSBABEL;
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

// Our readers' points of a file.
std::vector<readers::ReadPoint> GpxPoints(const std::string& path) {
  std::unique_ptr<File> file;
  EXPECT_TRUE(RealFileSystem().OpenRead(path, file).ok());
  const std::unique_ptr<readers::PointReader> reader = readers::MakeGpxReader(*file);
  std::vector<readers::ReadPoint> points;
  readers::ReadPoint point;
  while (reader->Next(point)) points.push_back(point);
  EXPECT_FALSE(reader->failed()) << reader->error().error;
  return points;
}

// Every real list through GPX, KML, OV2, GPI and back to GPX with our tool
// keeps its points: the coordinates to OV2's 1e-5 degrees, the names as the
// first GPX has them (those of Windows-1252 alone: OV2 and GPI have no other).
TEST(ConvertOtherFormats, RealListsGoRoundThroughEveryFormat) {
  const std::vector<std::filesystem::path> lists = testing::RealDataFiles();
  if (lists.empty()) GTEST_SKIP() << "no real lists";
  int with_points = 0;
  for (const std::filesystem::path& real : lists) {
    SCOPED_TRACE(real.string());
    const TempDir dir;
    const std::string list = dir.Write("liste.asc", ReadBytes(testing::PathText(real)));
    std::uint8_t delete_scratch = 1;
    std::string path = list;
    std::string first_gpx;
    for (const ConversionMode mode :
         {ConversionMode::ModeGpx, ConversionMode::ModeKml, ConversionMode::ModeOv2, ConversionMode::ModeGpi,
          ConversionMode::ModeGpx}) {
      const ConversionResult r = ConvertFile(path, mode, delete_scratch);
      ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << path << ": " << r.ErrorText;
      // Each step to a file of its own name, so that the last GPX is no input.
      const std::string next = dir.File("step" + std::to_string(dir.Names().size()) +
                                        std::filesystem::path(r.OutputPath).extension().string());
      std::filesystem::rename(r.OutputPath, next);
      if (first_gpx.empty()) first_gpx = next;
      path = next;
    }
    // OV2 keeps one text: the name with the description behind " - ";
    // the line pass makes two blanks one, as for any list.
    const auto text = [](const readers::ReadPoint& point) {
      std::string all = point.description.empty() ? point.name : point.name + " - " + point.description;
      for (std::size_t at; (at = all.find("  ")) != std::string::npos;) all.erase(at, 1);
      return all;
    };
    // OV2 and GPI put nearby points together: the order is theirs.
    const auto by_name = [&](const readers::ReadPoint& a, const readers::ReadPoint& b) {
      const std::string a_text = text(a);
      const std::string b_text = text(b);
      if (a_text != b_text) return a_text < b_text;
      return std::strtod(a.lat.c_str(), nullptr) < std::strtod(b.lat.c_str(), nullptr);
    };
    std::vector<readers::ReadPoint> before = GpxPoints(first_gpx);
    std::vector<readers::ReadPoint> after = GpxPoints(path);
    std::sort(before.begin(), before.end(), by_name);
    std::sort(after.begin(), after.end(), by_name);
    ASSERT_EQ(before.size(), after.size());
    if (!before.empty()) ++with_points;
    for (std::size_t k = 0; k < before.size(); ++k) {
      EXPECT_NEAR(std::strtod(before[k].lat.c_str(), nullptr), std::strtod(after[k].lat.c_str(), nullptr),
                  0.5e-5 + 1e-9)
          << k;
      EXPECT_NEAR(std::strtod(before[k].lon.c_str(), nullptr), std::strtod(after[k].lon.c_str(), nullptr),
                  0.5e-5 + 1e-9)
          << k;
      bool ascii_or_latin1 = true;
      for (const char c : before[k].name) {
        if (static_cast<unsigned char>(c) >= 0xC4) ascii_or_latin1 = false;
      }
      if (ascii_or_latin1) {
        EXPECT_EQ(text(before[k]), text(after[k])) << k;
      }
    }
  }
  EXPECT_GT(with_points, 0);
}

// GPSBabel's garmin_poi reader takes our csv from another format: the
// points, and the names of a UTF-8 file (it reads them as UTF-8 only).
TEST(ConvertOtherFormats, GpsbabelReadsTheCsvBack) {
  const std::string gpsbabel = Gpsbabel();
  if (gpsbabel.empty()) GTEST_SKIP() << "gpsbabel not found (Debian: gpsbabel)";
  const TempDir dir;
  const std::string input = MakeFixture(dir, kKinds[0], kListUtf8);
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  const std::string back = dir.File("back.csv");
  ASSERT_EQ(
      testing::RunProgram(gpsbabel, {"-i", "garmin_poi", "-f", r.OutputPath, "-o", "unicsv", "-F", back},
                          dir.File("out.txt"), dir.File("err.txt")),
      0)
      << ReadBytes(dir.File("err.txt"));
  const std::string text = ReadBytes(back);
  EXPECT_NE(text.find("47.370000,8.500000"), std::string::npos) << text;
  EXPECT_NE(text.find("51.759250,19.455980"), std::string::npos) << text;
  EXPECT_NE(text.find("Z\xC3\xBCrich See"), std::string::npos) << text;
  EXPECT_NE(text.find("\xC5\x81\xC3\xB3"
                      "d\xC5\xBA"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace poiwerk
