// What a run tells of the files around it: parts of an earlier run above
// its count, what a killed run left (the copy of an old list too), a list
// with a second name, a list changed while it was read, a run in parts
// stopped among its renames; and that the scratch file is gone on the disk
// before a run says it is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::TempDir;

constexpr auto kCompleted = ConversionStatus::StatusCompleted;

// Five points: two parts of three, three parts of two.
const std::string kFivePoints =
    "8.0,47.5,\"P0\"\r\n8.1,47.5,\"P1\"\r\n8.2,47.5,\"P2\"\r\n8.3,47.5,\"P3\"\r\n8.4,47.5,\"P4\"\r\n";

// Every file named like a part above the run's count is named, by its
// number, gaps and all; names that are no part's (a leading zero, no
// number, another extension) and the parts the run writes are not. None of
// them is touched.
TEST(ConvertFileRuns, NamesThePartsOfAnEarlierRunAboveItsCount) {
  const struct {
    const char* name;
    std::uint32_t per_part;
    std::vector<std::string> there;
    std::vector<std::string> named;
  } cases[] = {
      {"one more", 3, {"liste-1.kml", "liste-2.kml", "liste-3.kml"}, {"liste-3.kml"}},
      {"after a gap",
       3,
       {"liste-4.kml", "liste-12.kml", "liste-10.kml"},
       {"liste-4.kml", "liste-10.kml", "liste-12.kml"}},
      {"none above", 2, {"liste-1.kml", "liste-3.kml"}, {}},
      {"no part's names",
       3,
       {"liste-03.kml", "liste-.kml", "liste-3a.kml", "liste-3.gpx", "liste-3.kml.poiwerk.tmp",
        "listen-3.kml"},
       {}},
      {"a run of one part", 10, {"liste-2.kml"}, {"liste-2.kml"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", kFivePoints);
    for (const std::string& name : c.there) dir.Write(name, "alt " + name);
    std::uint8_t delete_scratch = 1;
    FaultyFileSystem fs;
    const ConversionResult r =
        ConvertFileInParts(input, ConversionMode::ModeKml, c.per_part, delete_scratch, fs);
    ASSERT_EQ(r.Status, kCompleted) << c.name;
    std::vector<std::string> named;
    for (const std::string& name : c.named) named.push_back(dir.File(name));
    EXPECT_EQ(r.EarlierParts, named) << c.name;
    for (const std::string& name : c.there) {
      const bool written =
          std::find(r.PartPaths.begin(), r.PartPaths.end(), dir.File(name)) != r.PartPaths.end();
      if (!written) {
        EXPECT_EQ(ReadBytes(dir.File(name)), "alt " + name) << c.name;
      }
    }
  }
}

// A run in parts that fails or is stopped among its renames names the
// parts it replaced and those that stay as they were; before the first
// rename, neither (nothing replaced).
TEST(ConvertFileRuns, APartsRunThatFailsAmongItsRenamesNamesWhatItReplaced) {
  const struct {
    const char* name;
    int failing_rename;  // 1: the first part's
    SystemErrorKind kind;
    std::vector<std::string> replaced, unchanged;
  } cases[] = {
      {"second rename fails",
       2,
       SystemErrorKind::DeviceError,
       {"liste-1.gpx"},
       {"liste-2.gpx", "liste-3.gpx"}},
      {"third rename stopped",
       3,
       SystemErrorKind::Interrupted,
       {"liste-1.gpx", "liste-2.gpx"},
       {"liste-3.gpx"}},
      {"first rename fails", 1, SystemErrorKind::DeviceError, {}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", kFivePoints);
    for (int k = 1; k <= 3; ++k) dir.Write("liste-" + std::to_string(k) + ".gpx", "alt");
    FaultyFileSystem fs;
    fs.FailAt(Op::Replace, c.failing_rename);
    fs.InjectAs(c.kind, 0);
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFileInParts(input, ConversionMode::ModeGpx, 2, delete_scratch, fs);
    ASSERT_EQ(r.Status, ConversionStatus::StatusIoFailed) << c.name;
    EXPECT_EQ(r.ErrorKind, c.kind) << c.name;
    std::vector<std::string> replaced, unchanged;
    for (const std::string& name : c.replaced) {
      replaced.push_back(dir.File(name));
      EXPECT_NE(ReadBytes(dir.File(name)), "alt") << c.name << ": " << name;
    }
    for (const std::string& name : c.unchanged) {
      unchanged.push_back(dir.File(name));
      EXPECT_EQ(ReadBytes(dir.File(name)), "alt") << c.name << ": " << name;
    }
    EXPECT_EQ(r.PartsReplaced, replaced) << c.name;
    EXPECT_EQ(r.PartsUnchanged, unchanged) << c.name;
  }
}

// What a killed asc run left of its copy of a list with content behind a
// byte 26 (a partial *.alt) is named with the other leftovers and stays as
// it is; the new copy takes the next free name.
TEST(ConvertFileRuns, NamesThePartialCopyOfAnOldListThatAKilledRunLeft) {
  TempDir dir;
  const std::string list = "8,1,47,2,\"A\"\r\n\x1a;dahinter\r\n";
  const std::string input = dir.Write("liste.asc", list);
  dir.Write("liste.txt", "8,1,47,2,\"A\"\r\n");
  dir.Write("liste.asc.poiwerk.tmp", "8.1,47.2,\"A\"\r\n");
  dir.Write("liste.asc.alt", "8,1,47");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
  EXPECT_EQ(r.FoundLeftOver,
            (std::vector<std::string>{dir.File("liste.txt"), dir.File("liste.asc.poiwerk.tmp"),
                                      dir.File("liste.asc.alt")}));
  EXPECT_EQ(r.BackupPath, dir.File("liste.asc~1.alt"));
  EXPECT_EQ(ReadBytes(r.BackupPath), list);
  EXPECT_EQ(ReadBytes(dir.File("liste.asc.alt")), "8,1,47");
}

// A list replaced in asc that has a second name (a hard link): the run
// replaces the list's name, the other name keeps the old list, and the
// result says so; a list of one name says nothing.
TEST(ConvertFileRuns, TellsThatASecondNameKeepsTheOldList) {
  for (const bool linked : {false, true}) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
    if (linked) std::filesystem::create_hard_link(input, dir.File("andere.asc"));
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch);
    ASSERT_EQ(r.Status, kCompleted) << linked;
    EXPECT_EQ(r.ListHadSecondName, linked);
    EXPECT_EQ(ReadBytes(input), "8.1,47.2,\"A\"\r\n");
    if (linked) {
      EXPECT_EQ(ReadBytes(dir.File("andere.asc")), "8,1,47,2,\"A\"\n");
    }
  }
}

// An editor saves the list (a new file renamed over it) while the run reads
// it: every mode that writes another file completes with the output of the
// list as it was read, and says so; asc keeps its result beside the list,
// as before. Without a save no mode says anything.
TEST(ConvertFileRuns, AListSavedWhileItIsReadGetsANote) {
  const std::string old_list = "8,1,47,2,\"A\"\r\n8,3,47,4,\"B\"\r\n";
  const std::string new_list = "9,1,48,2,\"Neu\"\r\n";
  for (const ConversionMode mode :
       {ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeGpx, ConversionMode::ModeKml,
        ConversionMode::ModeOv2, ConversionMode::ModeGpi, ConversionMode::ModeAsc}) {
    const std::string where = std::string(OutputPathFor("x.asc", mode));
    // The output of the old list, from a run of its own.
    std::string expected;
    {
      TempDir dir;
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(dir.Write("liste.asc", old_list), mode, delete_scratch);
      ASSERT_EQ(r.Status, kCompleted) << where;
      EXPECT_FALSE(r.ListChangedWhileRead) << where;
      expected = ReadBytes(mode == ConversionMode::ModeAsc ? dir.File("liste.asc") : r.OutputPath);
    }
    TempDir dir;
    const std::string input = dir.Write("liste.asc", old_list);
    FaultyFileSystem fs;
    // Saved after the run's first read of the list, before its end.
    // On Windows the list the run holds open cannot be saved over: then
    // nothing changed, and the run says nothing of it.
    std::error_code refused;
    fs.DoAt(Op::Read, input, [&] {
      dir.Write("liste.asc.save", new_list);
      std::filesystem::rename(dir.File("liste.asc.save"), input, refused);
    });
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, mode, delete_scratch, fs);
    if (refused) {
      EXPECT_EQ(r.Status, kCompleted) << where << ": " << r.ErrorText;
      EXPECT_FALSE(r.ListChangedWhileRead) << where;
      EXPECT_EQ(ReadBytes(input), mode == ConversionMode::ModeAsc ? expected : old_list) << where;
      continue;
    }
    EXPECT_TRUE(r.ListChangedWhileRead) << where;
    EXPECT_EQ(ReadBytes(input), new_list) << where;
    if (mode == ConversionMode::ModeAsc) {
      EXPECT_EQ(r.ErrorKind, SystemErrorKind::ChangedMeanwhile) << where;
      EXPECT_EQ(ReadBytes(r.KeptPath), expected) << where;
      continue;
    }
    ASSERT_EQ(r.Status, kCompleted) << where << ": " << r.ErrorText;
    EXPECT_TRUE(ReadBytes(r.OutputPath) == expected) << where;
  }
}

// The scratch file is deleted (and its folder synced, FileSystem::Delete)
// as the run's last file operation, before it returns: a run that says it
// is done has nothing of its scratch file left on the disk, in every mode
// and in parts.
TEST(ConvertFileRuns, TheScratchFileGoesBeforeTheRunReturns) {
  const struct {
    ConversionMode mode;
    std::uint32_t per_part;
  } cases[] = {{ConversionMode::ModeCsv, 0}, {ConversionMode::ModeNuvi, 0}, {ConversionMode::ModeAsc, 0},
               {ConversionMode::ModeGpx, 0}, {ConversionMode::ModeGpi, 0},  {ConversionMode::ModeKml, 2},
               {ConversionMode::ModeOv2, 2}};
  for (const auto& c : cases) {
    const std::string where = OutputPathFor("x.asc", c.mode) + " " + std::to_string(c.per_part);
    TempDir dir;
    const std::string input = dir.Write("liste.asc", kFivePoints);
    FaultyFileSystem fs;
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFileInParts(input, c.mode, c.per_part, delete_scratch, fs);
    ASSERT_EQ(r.Status, kCompleted) << where;
    ASSERT_FALSE(fs.calls().empty());
    EXPECT_EQ(fs.calls().back().op, Op::Delete) << where;
    EXPECT_EQ(fs.calls().back().path, dir.File("liste.txt")) << where;
    EXPECT_FALSE(std::filesystem::exists(dir.File("liste.txt"))) << where;
  }
}

}  // namespace
}  // namespace poiwerk
