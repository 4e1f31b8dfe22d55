// What poiwerk-cli says of the files around a run, one line each on
// standard error: parts of an earlier run, the parts a failed run in parts
// replaced, a list with a second name, a list saved while it was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli_run.h"
#include "faulty_file_system.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;

// Each test builds a list in its own TempDir, runs the tool through RunTool and compares the exit
// status, the standard error text and the bytes left on disk. The messages are matched word for
// word, so a changed wording or order of lines fails here. Where a run has to fail or be disturbed
// midway, a FaultyFileSystem is armed first and then passed to RunTool. Leftovers of earlier runs
// are plain files with telling contents such as "alt", which show afterwards whether they were
// touched.
const std::string kFivePoints =
    "8.0,47.5,\"P0\"\r\n8.1,47.5,\"P1\"\r\n8.2,47.5,\"P2\"\r\n8.3,47.5,\"P3\"\r\n8.4,47.5,\"P4\"\r\n";

TEST(CliRuns, NamesThePartsOfAnEarlierRunAndLeavesThem) {
  TempDir dir;
  const std::string input = dir.Write("LISTE.asc", kFivePoints);
  dir.Write("LISTE-3.kml", "alt 3");
  dir.Write("LISTE-5.kml", "alt 5");
  // Five points at three per part give LISTE-1.kml and LISTE-2.kml, so parts 3 and 5 are
  // leftovers. The gap at 4 checks that the search does not end at the first missing number.
  const testing::CliRun r = RunTool({"--teilen", "3", "kml", input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "poiwerk-cli: " + input + ": von einem früheren Lauf, nicht ersetzt: " +
                       dir.File("LISTE-3.kml") + ", " + dir.File("LISTE-5.kml") +
                       "\npoiwerk-cli: in Google My Maps jede Datei als eigene Ebene importieren\n");
  EXPECT_EQ(ReadBytes(dir.File("LISTE-3.kml")), "alt 3");
  EXPECT_EQ(ReadBytes(dir.File("LISTE-5.kml")), "alt 5");
}

// A failed rename of the second part: the failure, then which parts are
// new and which stay as they were.
TEST(CliRuns, AFailedRenameOfAPartNamesThePartsReplaced) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", kFivePoints);
  // Five points at two per part make three parts (2, 2 and 1), so each of these old files is one
  // the run would replace.
  for (int k = 1; k <= 3; ++k) dir.Write("liste-" + std::to_string(k) + ".kml", "alt");
  FaultyFileSystem fs;
  // The first replace has already put liste-1.kml in place when the second fails; liste-3.kml is
  // then not replaced either.
  fs.FailAt(Op::Replace, 2);
  fs.InjectAs(SystemErrorKind::DeviceError, 5);
  const testing::CliRun r = RunTool({"--teilen", "2", "kml", input}, fs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "poiwerk-cli: " + input + ": " + dir.File("liste-2.kml") + ": " +
                       FaultyFileSystem::kInjectedError + " (Lese- oder Schreibfehler des Geräts)\n" +
                       "poiwerk-cli: " + input + ": ersetzt: " + dir.File("liste-1.kml") +
                       "; nicht ersetzt, wie sie waren: " + dir.File("liste-2.kml") + ", " +
                       dir.File("liste-3.kml") + "\n" + "poiwerk-cli: " + input +
                       ": die Arbeitsdatei mit der ganzen Liste bleibt: " + dir.File("liste.txt") + "\n");
  EXPECT_NE(ReadBytes(dir.File("liste-1.kml")), "alt");
  EXPECT_EQ(ReadBytes(dir.File("liste-2.kml")), "alt");
  EXPECT_EQ(ReadBytes(dir.File("liste-3.kml")), "alt");
}

TEST(CliRuns, NamesTheCopyOfAnOldListThatAKilledRunLeft) {
  TempDir dir;
  // The content behind byte 26 makes asc keep a copy of the list, whose usual name LISTE.asc.alt
  // is already taken below.
  const std::string input = dir.Write("LISTE.asc", "8,1,47,2,\"A\"\r\n\x1a;dahinter\r\n");
  dir.Write("LISTE.txt", "8,1,47,2,\"A\"\r\n");
  dir.Write("LISTE.asc.alt", "8,1");
  const testing::CliRun r = RunTool({"--yes", "asc", input});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the first line is compared, as the run has more to say. Without a line break, npos + 1
  // wraps to 0 and the empty string fails the comparison.
  EXPECT_EQ(
      r.err.substr(0, r.err.find('\n') + 1),
      "poiwerk-cli: " + input +
          ": schon vorhanden, von einem abgebrochenen oder fehlgeschlagenen Lauf (nicht angetastet, darf "
          "gelöscht werden): " +
          dir.File("LISTE.txt") + " " + dir.File("LISTE.asc.alt") + "\n");
  EXPECT_EQ(ReadBytes(dir.File("LISTE.asc.alt")), "8,1");
}

TEST(CliRuns, SaysThatTheListsSecondNameKeepsTheOldList) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
  // The run puts a new file under the input's name, so this link still leads to the old bytes.
  std::filesystem::create_hard_link(input, dir.File("kopie.asc"));
  const testing::CliRun r = RunTool({"--yes", "asc", input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "poiwerk-cli: " + input + ": hat einen zweiten Namen (harter Link), der die alte Liste behält\n");
  EXPECT_EQ(ReadBytes(input), "8.1,47.2,\"A\"\r\n");
  EXPECT_EQ(ReadBytes(dir.File("kopie.asc")), "8,1,47,2,\"A\"\n");
}

TEST(CliRuns, SaysThatTheListChangedWhileItWasRead) {
  for (const char* mode : {"csv", "gpx"}) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
    FaultyFileSystem fs;
    // On Windows the list the run holds open cannot be saved over: nothing
    // changes, and nothing is said.
    std::error_code refused;
    // The rename puts another file under the name while the run is reading the old one. The lambda
    // captures by reference, so refused is meaningful only after RunTool returns.
    fs.DoAt(Op::Read, input, [&] {
      dir.Write("neu.asc", "9,1,48,2,\"B\"\n");
      std::filesystem::rename(dir.File("neu.asc"), input, refused);
    });
    const testing::CliRun r = RunTool({mode, input}, fs);
    EXPECT_EQ(r.status, 0) << mode << r.err;
    if (refused) {
      EXPECT_EQ(r.err, "") << mode;
      continue;
    }
    EXPECT_EQ(r.err, "poiwerk-cli: " + input +
                         ": hat sich während des Lesens geändert; die Ausgabe ist die Liste, wie sie gelesen "
                         "wurde\n")
        << mode;
  }
}

}  // namespace
}  // namespace poiwerk
