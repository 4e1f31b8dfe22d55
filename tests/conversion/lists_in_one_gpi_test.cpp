// Several lists into one GPI: a category per list, read back by our own
// record reader, by the program's GPI reader and by GPSBabel; refusals
// before anything is written; a failure at any step leaves every file as
// it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion.h"
#include "device/garmin_device.h"
#include "faulty_file_system.h"
#include "files/file_system.h"
#include "formats/poi_formats.h"
#include "gpi_reader.h"
#include "readers/gpi_reader.h"
#include "readers/point_reader.h"
#include "run_program.h"
#include "test_files.h"
#include "unicsv.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::ReadBytes;
using testing::TempDir;

struct ListFile {
  const char* name;
  const char* bytes;
};

struct SetCase {
  const char* what;
  std::vector<ListFile> lists;
  // Each category's name and its points' names, in file order.
  std::vector<std::pair<std::string, std::vector<std::string>>> categories;
  std::int32_t points_left_out = 0;
};

std::vector<SetCase> SetCases() {
  return {
      {"two lists",
       {{"Parken.asc", "8.1,47.1,\"Parken A\"\r\n8.2,47.2,\"Parken B\",\"am See\"\r\n"},
        {"Wasser.asc", "9.5,48.5,\"Brunnen\"\r\n"}},
       {{"Parken", {"Parken A", "Parken B"}}, {"Wasser", {"Brunnen"}}}},
      {"a list without points between two, its header line no point",
       {{"Eins.asc", "1,2,\"E\"\n"}, {"Leer.csv", "Laenge,Breite,Name\n"}, {"Drei.asc", "3,4,\"D\"\n"}},
       {{"Eins", {"E"}}, {"Leer", {}}, {"Drei", {"D"}}},
       1},
      {"the speed of a list's name is no part of its category; comments and repairs as in one list",
       {{"FR_Radar@50.asc", "; Kommentar\n2,48,\"Radar 1\"\n2.5,48.5,\"Radar 2\"\n"},
        {"Stellplatz.asc", "7,5,47,5,\"Komma\"\n"}},
       {{"FR_Radar", {"Radar 1", "Radar 2"}}, {"Stellplatz", {"Komma"}}}},
      {"a GPX among the lists",
       {{"Liste.asc", "8,47,\"L\"\n"},
        {"Weg.gpx",
         "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">"
         "<wpt lat=\"50.5\" lon=\"6.5\"><name>G</name></wpt></gpx>"}},
       {{"Liste", {"L"}}, {"Weg", {"G"}}}},
  };
}

std::vector<std::string> WriteLists(const TempDir& dir, const std::vector<ListFile>& lists) {
  std::vector<std::string> paths;
  for (const ListFile& list : lists) paths.push_back(dir.Write(list.name, list.bytes));
  return paths;
}

std::string Gpsbabel() {
  const std::string path = POIWERK_GPSBABEL;
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

TEST(ListsInOneGpi, EachListIsACategoryThatEveryReaderReads) {
  const std::string gpsbabel = Gpsbabel();
  if (gpsbabel.empty()) std::cerr << "gpsbabel not found: the files are not read back by it\n";
  for (const SetCase& c : SetCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<std::string> lists = WriteLists(dir, c.lists);
    const std::string output = dir.File("Alle.gpi");
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFilesIntoOneGpi(lists, output, delete_scratch, RealFileSystem());
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    EXPECT_EQ(r.OutputPath, output);
    EXPECT_EQ(r.PointsLeftOut, c.points_left_out);
    for (const auto& [name, points] : c.categories) {
      EXPECT_NE(r.CompletionText.find(name), std::string::npos) << r.CompletionText;
    }

    // Our record reader: every size adds up, the categories in list order.
    const testing::GpiFile gpi = testing::ReadGpi(ReadBytes(output));
    ASSERT_EQ(gpi.error, "");
    ASSERT_EQ(gpi.categories.size(), c.categories.size());
    std::size_t all_points = 0;
    for (std::size_t k = 0; k < c.categories.size(); ++k) {
      EXPECT_EQ(gpi.categories[k].name, c.categories[k].first);
      std::vector<std::string> names;
      for (std::size_t p = 0; p < gpi.categories[k].points; ++p) {
        names.push_back(gpi.points[gpi.categories[k].first + p].name);
      }
      EXPECT_EQ(names, c.categories[k].second) << c.categories[k].first;
      all_points += c.categories[k].second.size();
    }

    // The program's own reader: each point in its list's category.
    {
      std::unique_ptr<File> file;
      ASSERT_TRUE(RealFileSystem().OpenRead(output, file).ok());
      const auto reader = readers::MakeGpiReader(*file);
      std::vector<std::pair<std::string, std::string>> read;
      readers::ReadPoint point;
      while (reader->Next(point)) read.emplace_back(point.group, point.name);
      EXPECT_FALSE(reader->failed()) << reader->error().error;
      // The speed of a list's name comes back behind each point's name.
      std::vector<std::pair<std::string, std::string>> expected;
      for (std::size_t k = 0; k < c.categories.size(); ++k) {
        const std::string& name = c.categories[k].first;
        const std::string speed = detail::ListNameOf(c.lists[k].name).substr(name.size());
        for (const std::string& p : c.categories[k].second) expected.emplace_back(name, p + speed);
      }
      EXPECT_EQ(read, expected);
    }

    // GPSBabel reads every point of every category.
    if (!gpsbabel.empty()) {
      const std::string csv = dir.File("gpsbabel.csv");
      ASSERT_EQ(testing::RunProgram(gpsbabel, {"-i", "garmin_gpi", "-f", output, "-o", "unicsv", "-F", csv},
                                    dir.File("gpsbabel.out"), dir.File("gpsbabel.err")),
                0)
          << ReadBytes(dir.File("gpsbabel.err"));
      const auto rows = testing::ReadUnicsv(ReadBytes(csv));
      EXPECT_EQ(rows.empty() ? 0 : rows.size() - 1, all_points) << ReadBytes(csv);
    }
  }
}

// One list through the run of several gives the very file a run of that
// list alone gives: the header, its category, the end record.
TEST(ListsInOneGpi, OneListGivesTheFileOfARunOfItAlone) {
  TempDir dir;
  const std::string list = dir.Write("Parken.asc", "8.1,47.1,\"A\"\n8.2,47.2,\"B\",\"Text\"\n");
  std::uint8_t delete_scratch = 1;
  ASSERT_EQ(ConvertFile(list, ConversionMode::ModeGpi, delete_scratch).Status,
            ConversionStatus::StatusCompleted);
  const std::string alone = ReadBytes(dir.File("Parken.gpi"));
  const ConversionResult r =
      ConvertFilesIntoOneGpi({list}, dir.File("Set.gpi"), delete_scratch, RealFileSystem());
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_TRUE(ReadBytes(dir.File("Set.gpi")) == alone);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Parken.asc", "Parken.gpi", "Set.gpi"}));
}

// Refused before anything is opened or written: two lists of the same
// category name (in two folders, or the same but for a speed), and no
// list at all; an output that is one of the lists is refused before the
// new file is made.
TEST(ListsInOneGpi, RefusesWhatWouldNotGiveOneCategoryPerList) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a");
  std::filesystem::create_directory(dir.path() / "b");
  const std::string old_output = "alte Datei";
  const std::string output = dir.Write("Alle.gpi", old_output);
  struct Refusal {
    std::vector<std::string> lists;
    const char* said;
  };
  const std::vector<Refusal> refusals = {
      {{dir.Write("a/Park.asc", "1,2,\"A\"\n"), dir.Write("b/Park.asc", "3,4,\"B\"\n")},
       "demselben Namen Park"},
      {{dir.Write("Radar@30.asc", "1,2,\"R\"\n"), dir.Write("Radar.asc", "3,4,\"S\"\n")},
       "demselben Namen Radar"},
      {{}, ""},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.said);
    FaultyFileSystem fs;
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFilesIntoOneGpi(refusal.lists, output, delete_scratch, fs);
    EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened);
    EXPECT_NE(r.ErrorText.find(refusal.said), std::string::npos) << r.ErrorText;
    EXPECT_EQ(fs.calls().size(), 0u) << "a file touched";
    EXPECT_EQ(ReadBytes(output), old_output);
  }

  const std::string list = dir.Write("Liste.asc", "1,2,\"A\"\n");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r =
      ConvertFilesIntoOneGpi({dir.File("Radar.asc"), list}, list, delete_scratch, RealFileSystem());
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_NE(r.ErrorText.find("ist eine der Listen selbst"), std::string::npos) << r.ErrorText;
  EXPECT_EQ(ReadBytes(list), "1,2,\"A\"\n");
}

// A failure at any step of the run (and another run holding any of the
// lists) leaves the output as it was, every list as it was and nothing of
// the run's behind, and names the list it could not take.
TEST(ListsInOneGpi, AFailureAtAnyStepLeavesEveryFileAsItWas) {
  const std::vector<ListFile> files = {{"Eins.asc", "1,2,\"E\"\n"},
                                       {"Zwei.gpx",
                                        "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                                        "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"5\" "
                                        "lon=\"6\"><name>Z</name></wpt></gpx>"},
                                       {"Drei.asc", "3,4,\"D\"\n"}};
  std::size_t steps = 0;
  std::string complete;
  {
    TempDir dir;
    const std::vector<std::string> lists = WriteLists(dir, files);
    FaultyFileSystem fs;
    std::uint8_t delete_scratch = 1;
    ASSERT_EQ(ConvertFilesIntoOneGpi(lists, dir.File("Alle.gpi"), delete_scratch, fs).Status,
              ConversionStatus::StatusCompleted);
    steps = fs.calls().size();
    complete = ReadBytes(dir.File("Alle.gpi"));
  }
  for (std::size_t step = 1; step <= steps; ++step) {
    TempDir dir;
    const std::vector<std::string> lists = WriteLists(dir, files);
    const std::string output = dir.Write("Alle.gpi", "alt");
    FaultyFileSystem fs;
    fs.FailAtStep(static_cast<int>(step));
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFilesIntoOneGpi(lists, output, delete_scratch, fs);
    const testing::FaultyFileSystem::Call& call = fs.calls()[step - 1];
    const std::string where =
        std::string(testing::OpName(call.op)) + " at step " + std::to_string(step) + " on " + call.path;
    EXPECT_EQ(fs.open_files(), 0) << where;
    for (std::size_t k = 0; k < files.size(); ++k) EXPECT_EQ(ReadBytes(lists[k]), files[k].bytes) << where;
    const std::string now = ReadBytes(output);
    if (r.Status == ConversionStatus::StatusCompleted) {
      // The lock of the complete new file, and the clean-up of a scratch
      // file behind it, fail nothing.
      EXPECT_TRUE(now == complete) << where;
      continue;
    }
    EXPECT_EQ(now, "alt") << where;
    for (const std::string& name : dir.Names()) {
      EXPECT_FALSE(name.ends_with(".tmp")) << where << ": " << name << " left";
    }
    if (call.op == testing::Op::Lock || call.op == testing::Op::OpenRead) {
      if (r.Status == ConversionStatus::StatusInputNotOpened && r.ErrorText.find(": ") != std::string::npos) {
        EXPECT_EQ(r.ErrorText.rfind(call.path, 0), 0u) << where << ": " << r.ErrorText;
      }
    }
  }
}

// A BMP of 2 x 2 pixels, 24 bits, bottom-up, of `colour` (blue, green, red).
std::string SmallBmp(std::uint32_t colour) {
  const auto put32 = [](std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  std::string pixels;
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 2; ++x) {
      for (int k = 0; k < 3; ++k) pixels += static_cast<char>((colour >> (8 * k)) & 0xFF);
    }
    pixels.append(2, '\0');  // rows of 4 bytes each
  }
  std::string out = "BM";
  put32(out, static_cast<std::uint32_t>(54 + pixels.size()));
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, 2);
  put32(out, 2);
  out += std::string("\1\0\x18\0", 4);  // one plane, 24 bits
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(pixels.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  return out + pixels;
}

// What follows a GPI's header records: its categories and its end record.
std::string BehindHeader(const std::string& gpi) {
  const std::size_t header = 8 + std::size_t{static_cast<unsigned char>(gpi[4])} +
                             256 * std::size_t{static_cast<unsigned char>(gpi[5])};
  return gpi.substr(header + 20);
}

// Each list's category in the file of several is byte for byte the one of
// a run of that list alone: its symbol (the BMP beside it, or the one
// named for all), its points' speed alerts (from the list's name or a
// point's), the distance of the call. Only the creation time is the
// file's own: of all its lists, the same for the same lists in the same
// order, another for another order.
TEST(ListsInOneGpi, EachCategoryIsTheOneOfItsListAloneWithItsSymbolAndAlerts) {
  TempDir dir;
  const std::vector<std::string> lists =
      WriteLists(dir, {{"Parken.asc", "8.1,47.1,\"Parken A\"\n8.2,47.2,\"Blitzer vor Ort@30\"\n"},
                       {"Radar@50.asc", "9,48,\"Radar 1\"\n9.1,48.1,\"Radar 2\"\n"},
                       {"Wasser.asc", "7,46,\"Brunnen\",\"Trinkwasser\"\n"}});
  dir.Write("Parken.bmp", SmallBmp(0x0000FF));
  dir.Write("Wasser.BMP", SmallBmp(0x00FF00));
  const std::string other = dir.Write("Anders.bmp", SmallBmp(0xFF0000));
  struct Options {
    const char* what;
    GpiOptions options;
    std::vector<bool> with_bitmap;
  };
  const std::vector<Options> cases = {
      {"each list's own symbol", {}, {true, false, true}},
      {"one symbol for all, a distance", {other, 200}, {true, true, true}},
  };
  for (const Options& c : cases) {
    SCOPED_TRACE(c.what);
    std::string alone_categories;
    std::vector<std::string> alone_files;
    for (const std::string& list : lists) {
      std::uint8_t delete_scratch = 1;
      const ConversionResult alone =
          ConvertFile(list, ConversionMode::ModeGpi, delete_scratch, RealFileSystem(), c.options);
      ASSERT_EQ(alone.Status, ConversionStatus::StatusCompleted) << alone.ErrorText;
      alone_files.push_back(ReadBytes(alone.OutputPath));
      const std::string behind = BehindHeader(alone_files.back());
      alone_categories += behind.substr(0, behind.size() - 8);
    }
    std::uint8_t delete_scratch = 1;
    const std::string output = dir.File("Alle.gpi");
    const ConversionResult r =
        ConvertFilesIntoOneGpi(lists, output, delete_scratch, RealFileSystem(), c.options);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    const std::string set = ReadBytes(output);
    EXPECT_TRUE(BehindHeader(set) == alone_categories + std::string("\xFF\xFF\0\0\0\0\0\0", 8));
    // The header is the first list's but for the time.
    const std::string header = set.substr(0, set.size() - BehindHeader(set).size());
    std::string first_header = alone_files.front().substr(0, header.size());
    first_header.replace(16, 4, header.substr(16, 4));
    EXPECT_TRUE(header == first_header);

    const testing::GpiFile gpi = testing::ReadGpi(set);
    ASSERT_EQ(gpi.error, "");
    ASSERT_EQ(gpi.categories.size(), 3u);
    EXPECT_EQ(gpi.categories[1].name, "Radar");
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(gpi.categories[k].has_bitmap, c.with_bitmap[k]) << k;
    EXPECT_EQ(gpi.points[1].name, "Blitzer vor Ort");
    EXPECT_EQ(gpi.points[1].speed, 30 * 250 / 9);
    EXPECT_EQ(gpi.points[2].speed, 50 * 250 / 9);
    EXPECT_EQ(gpi.points[4].speed, 0);
    EXPECT_EQ(gpi.points[4].proximity, c.options.ProximityMetres);
    std::vector<std::string> symbols = r.GpiSymbolPaths;
    EXPECT_EQ(symbols.size(), 3u);
    EXPECT_EQ(symbols[1].empty(), !c.with_bitmap[1]);
    EXPECT_NE(
        r.CompletionText.find(c.options.SymbolPath.empty()
                                  ? "Parken mit Symbol Parken.bmp, Radar und Wasser mit Symbol Wasser.BMP"
                                  : "Parken mit Symbol Anders.bmp"),
        std::string::npos)
        << r.CompletionText;

    // The time: not any list's own; the same for the same lists, another
    // for them in another order.
    for (const std::string& alone : alone_files) EXPECT_NE(testing::ReadGpi(alone).created, gpi.created);
    ASSERT_EQ(ConvertFilesIntoOneGpi(lists, output, delete_scratch, RealFileSystem(), c.options).Status,
              ConversionStatus::StatusCompleted);
    EXPECT_TRUE(ReadBytes(output) == set);
    const std::vector<std::string> reversed(lists.rbegin(), lists.rend());
    ASSERT_EQ(ConvertFilesIntoOneGpi(reversed, output, delete_scratch, RealFileSystem(), c.options).Status,
              ConversionStatus::StatusCompleted);
    EXPECT_NE(testing::ReadGpi(ReadBytes(output)).created, gpi.created);
  }
}

std::string FileBytes(const std::string& path, FileSystem& fs = RealFileSystem()) {
  std::unique_ptr<File> file;
  EXPECT_TRUE(fs.OpenRead(path, file).ok()) << path;
  return file ? readers::GpiCategoryBitmap(*file) : std::string();
}

// Read back: a point's speed alert comes back behind its name as the
// loader writes it (so GPI to asc gives the list's convention, and GPI to
// GPI the alert again), a GPI's picture goes with its category into the
// new file where no other symbol is given; for our GPIs and GPSBabel's
// (alerts=1, bitmap=...), whose names keep their speed.
TEST(GpiReadBack, SpeedAlertsAndThePictureGoIntoTheNextFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "aus");
  const std::string list =
      dir.Write("Blitzer.asc",
                "8.1,47.1,\"Blitzer A@50\"\r\n8.2,47.2,\"Parkplatz\",\"Info\"\r\n9,48,\"Radar@130\"\r\n");
  dir.Write("Blitzer.bmp", SmallBmp(0x00FF00));
  std::uint8_t delete_scratch = 1;
  ASSERT_EQ(ConvertFile(list, ConversionMode::ModeGpi, delete_scratch).Status,
            ConversionStatus::StatusCompleted);
  const std::string ours = dir.Write("aus/Blitzer.gpi", ReadBytes(dir.File("Blitzer.gpi")));
  const testing::GpiFile ours_records = testing::ReadGpi(ReadBytes(ours));
  ASSERT_EQ(ours_records.error, "");
  ASSERT_TRUE(ours_records.has_bitmap);

  // GPI to asc: the list's names again.
  ASSERT_EQ(ConvertFile(ours, ConversionMode::ModeAsc, delete_scratch).Status,
            ConversionStatus::StatusCompleted);
  const std::string asc = ReadBytes(dir.File("aus/Blitzer.asc"));
  for (const char* name : {"\"Blitzer A@50\"", "\"Parkplatz\"", "\"Radar@130\""}) {
    EXPECT_NE(asc.find(name), std::string::npos) << name << " in " << asc;
  }

  // GPI to GPI: the alerts and the picture, without a BMP beside the GPI.
  EXPECT_EQ(FileBytes(ours), ours_records.bitmap);
  const std::string other = dir.Write("Wasser.asc", "7,46,\"Brunnen\"\r\n");
  const ConversionResult again =
      ConvertFilesIntoOneGpi({ours, other}, dir.File("Alle.gpi"), delete_scratch, RealFileSystem());
  ASSERT_EQ(again.Status, ConversionStatus::StatusCompleted) << again.ErrorText;
  EXPECT_EQ(again.GpiSymbolPaths, (std::vector<std::string>{ours, ""}));
  const testing::GpiFile both = testing::ReadGpi(ReadBytes(dir.File("Alle.gpi")));
  ASSERT_EQ(both.error, "");
  ASSERT_EQ(both.categories.size(), 2u);
  EXPECT_EQ(both.categories[0].bitmap, ours_records.bitmap);
  EXPECT_FALSE(both.categories[1].has_bitmap);
  for (std::size_t k = 0; k < ours_records.points.size(); ++k) {
    EXPECT_EQ(both.points[k].name, ours_records.points[k].name) << k;
    EXPECT_TRUE(both.points[k].alert_record == ours_records.points[k].alert_record) << k;
  }
  // A symbol given wins over the GPI's own.
  const std::string named = dir.Write("Anders.bmp", SmallBmp(0xFF0000));
  GpiOptions options;
  options.SymbolPath = named;
  ASSERT_EQ(
      ConvertFilesIntoOneGpi({ours, other}, dir.File("Alle.gpi"), delete_scratch, RealFileSystem(), options)
          .Status,
      ConversionStatus::StatusCompleted);
  EXPECT_NE(testing::ReadGpi(ReadBytes(dir.File("Alle.gpi"))).categories[0].bitmap, ours_records.bitmap);

  const std::string gpsbabel = Gpsbabel();
  if (gpsbabel.empty()) GTEST_SKIP() << "gpsbabel not found: no GPI of GPSBabel's read back";
  ASSERT_EQ(ConvertFile(list, ConversionMode::ModeGpx, delete_scratch).Status,
            ConversionStatus::StatusCompleted);
  const std::string theirs = dir.File("aus/gpsbabel.gpi");
  ASSERT_EQ(testing::RunProgram(gpsbabel,
                                {"-i", "gpx", "-f", dir.File("Blitzer.gpx"), "-o",
                                 "garmin_gpi,alerts=1,bitmap=" + dir.File("Blitzer.bmp"), "-F", theirs},
                                dir.File("gpsbabel.out"), dir.File("gpsbabel.err")),
            0)
      << ReadBytes(dir.File("gpsbabel.err"));
  const testing::GpiFile theirs_records = testing::ReadGpi(ReadBytes(theirs));
  ASSERT_TRUE(theirs_records.has_bitmap) << theirs_records.error;
  EXPECT_EQ(FileBytes(theirs), theirs_records.bitmap);
  ASSERT_EQ(ConvertFile(theirs, ConversionMode::ModeAsc, delete_scratch).Status,
            ConversionStatus::StatusCompleted);
  const std::string theirs_asc = ReadBytes(dir.File("aus/gpsbabel.asc"));
  for (const char* name : {"\"Blitzer A@50\"", "\"Parkplatz\"", "\"Radar@130\""}) {
    EXPECT_NE(theirs_asc.find(name), std::string::npos) << name << " in " << theirs_asc;
  }
  const ConversionResult from_theirs =
      ConvertFilesIntoOneGpi({theirs, other}, dir.File("Alle.gpi"), delete_scratch, RealFileSystem());
  ASSERT_EQ(from_theirs.Status, ConversionStatus::StatusCompleted) << from_theirs.ErrorText;
  const testing::GpiFile mine = testing::ReadGpi(ReadBytes(dir.File("Alle.gpi")));
  ASSERT_EQ(mine.error, "");
  EXPECT_EQ(mine.categories[0].bitmap, theirs_records.bitmap);
  // GPSBabel's order of points is its own; by name, each alert as GPSBabel wrote it.
  for (const testing::GpiPoint& point : theirs_records.points) {
    if (!point.alert) continue;
    bool found = false;
    for (const testing::GpiPoint& written : mine.points) {
      if (point.name.rfind(written.name, 0) != 0 || written.name.empty()) continue;
      found = true;
      EXPECT_EQ(written.speed, point.speed) << point.name;
    }
    EXPECT_TRUE(found) << point.name;
  }
}

TEST(ListsInOneGpi, OntoADeviceInItsPoiFolder) {
  TempDir lists;
  TempDir device;
  const std::vector<std::string> paths =
      WriteLists(lists, {{"Parken.asc", "8,47,\"P\"\n"}, {"Wasser.asc", "9,48,\"W\"\n"}});
  FaultyFileSystem fs;
  fs.SetVolumes({device.File("")});
  std::uint8_t delete_scratch = 1;
  const ConversionResult r =
      ConvertFilesIntoOneGpiOntoDevice(paths, device.File(""), "Camping.gpi", delete_scratch, fs);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  const std::filesystem::path gpi = device.path() / "Garmin" / "POI" / "Camping.gpi";
  EXPECT_EQ(r.OutputPath, testing::PathText(gpi));
  const testing::GpiFile file = testing::ReadGpi(ReadBytes(testing::PathText(gpi)));
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.categories.size(), 2u);
  EXPECT_EQ(file.categories[1].name, "Wasser");
  EXPECT_NE(r.CompletionText.find("steht auf dem Garmin-Geraet"), std::string::npos) << r.CompletionText;
  EXPECT_EQ(std::filesystem::directory_iterator(device.path() / "Garmin" / "POI")->path(), gpi);
}

}  // namespace
}  // namespace poiwerk
