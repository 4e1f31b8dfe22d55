// poiwerk-cli keeps the user's files: calls that would replace the wrong
// file are refused, a second run on a list stops at once, a run that throws
// fails alone, and the user learns where content and lists went.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "conversion.h"
#include "faulty_file_system.h"
#include "file_system.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::CliRun;
using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;

// Every file in a folder with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Names()) files[name] = ReadBytes(dir.File(name));
  return files;
}

const std::string kList = ";K\n8,1,47,2,\"A\"\n";

// A call that would replace a file it did not mean to is refused as a
// whole: one line for each refused file, exit 2, every file as it was.
TEST(CliRefusals, CallsThatWouldReplaceOtherFilesConvertNothing) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // in the call, after the mode
    std::vector<std::string> args;   // mode and files, names inside the folder
    std::vector<std::string> refused;
  } cases[] = {
      {"asc on a name without .asc replaces another list",
       {"liste.asc", "liste.bak"},
       {"asc", "liste.bak"},
       {"liste.bak: abgelehnt: asc würde liste.asc ersetzen, nicht die Eingabe selbst (nichts umgewandelt)"}},
      {"asc on a name without extension",
       {"l.asc", "liste"},
       {"asc", "liste"},
       {"liste: abgelehnt: asc würde l.asc ersetzen, nicht die Eingabe selbst (nichts umgewandelt)"}},
#ifndef _WIN32
      // (On Windows both names are the one file: asc replaces the input itself.)
      {"asc on capitals, where case counts",
       {"LISTE.ASC"},
       {"asc", "LISTE.ASC"},
       {"LISTE.ASC: abgelehnt: asc würde LISTE.asc ersetzen, nicht die Eingabe selbst (nichts umgewandelt)"}},
#endif
      {"an output that is a later input",
       {"liste.asc", "liste.csv"},
       {"csv", "liste.asc", "liste.csv"},
       {"liste.asc: abgelehnt: die Ausgabe liste.csv ist zugleich die Eingabe liste.csv (nichts umgewandelt)",
        "liste.csv: abgelehnt: die Ausgabe liste.csv ist schon die Ausgabe von liste.asc (nichts "
        "umgewandelt)"}},
      {"the same list twice",
       {"liste.asc"},
       {"nuvi", "liste.asc", "liste.asc"},
       {"liste.asc: abgelehnt: die Ausgabe liste.csv ist schon die Ausgabe von liste.asc (nichts "
        "umgewandelt)"}},
      {"two lists with one output",
       {"a.asc", "a.txt"},
       {"csv", "a.asc", "b.asc", "a.txt"},
       {"a.txt: abgelehnt: die Ausgabe a.csv ist schon die Ausgabe von a.asc (nichts umgewandelt)"}},
      {"asc on a list given twice",
       {"liste.asc"},
       {"asc", "liste.asc", "./liste.asc"},
       {"./liste.asc: abgelehnt: die Ausgabe ./liste.asc ist schon die Ausgabe von liste.asc (nichts "
        "umgewandelt)"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const std::string& file : c.files) dir.Write(file, kList + file + "\n");
    if (std::find(c.args.begin(), c.args.end(), "b.asc") != c.args.end()) dir.Write("b.asc", kList);
    const auto before = Snapshot(dir);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::vector<std::string> args{"--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = RunTool(args);
    std::filesystem::current_path(previous);

    std::string expected;
    for (const std::string& line : c.refused) expected += "poiwerk-cli: " + line + "\n";
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, expected) << c.name;
    EXPECT_EQ(Snapshot(dir), before) << c.name;
  }
}

// What stays allowed: asc on its own ".asc" list, csv on a list named like
// its output (it replaces itself), and several lists with their own outputs.
TEST(CliRefusals, OrdinaryCallsGoAhead) {
  TempDir dir;
  const std::string a = dir.Write("a.asc", kList);
  const std::string b = dir.Write("b.csv", kList);
  EXPECT_EQ(RunTool({"csv", a, b}).status, 0);
  EXPECT_EQ(ReadBytes(dir.File("b.csv")), ";K\r\n8.1,47.2,\"A\"\r\n");
  const CliRun asc = RunTool({"--yes", "asc", a, dir.File("c.asc")});
  EXPECT_EQ(asc.status, 1) << "a missing list fails in the run, not in the refusal";
  EXPECT_EQ(ReadBytes(a), ";K\r\n8.1,47.2,\"A\"\r\n");
}

// A list held by another run: the tool says so, and converts the rest.
TEST(CliLock, AListHeldByAnotherRunIsReportedAndTheNextGoesOn) {
  TempDir dir;
  const std::string held = dir.Write("a.asc", kList);
  const std::string free = dir.Write("b.asc", kList);
  std::unique_ptr<FileLock> other_run;
  ASSERT_TRUE(RealFileSystem().Lock(held, other_run).ok());
  const CliRun r = RunTool({"--yes", "asc", held, free});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "poiwerk-cli: " + held + ": Datei-E/A-Fehler (wird gerade von einem anderen Lauf bearbeitet)\n");
  EXPECT_EQ(r.out, free + ": 1 POIs, 1 Kommentarzeilen\n");
  EXPECT_EQ(ReadBytes(held), kList);
}

// A run that throws (out of memory, say) fails for its file alone; its files
// are closed and its lock let go, and the next file is converted.
TEST(CliThrowingRun, FailsForItsFileAndTheNextGoesOn) {
  for (const Op op : {Op::OpenRead, Op::Read, Op::Write, Op::CreateReplacing, Op::Lock}) {
    TempDir dir;
    const std::string a = dir.Write("a.asc", kList);
    const std::string b = dir.Write("b.asc", kList);
    FaultyFileSystem fs;
    fs.ThrowAt(op, 1);
    const CliRun r = RunTool({"csv", a, b}, fs);
    EXPECT_EQ(r.status, 1) << OpName(op);
    EXPECT_EQ(r.err, "poiwerk-cli: " + a + ": nicht genug Arbeitsspeicher\n") << OpName(op);
    EXPECT_EQ(r.out, dir.File("b.csv") + ": 1 POIs, 1 Kommentarzeilen\n") << OpName(op);
    EXPECT_EQ(fs.open_files(), 0) << OpName(op);
    std::unique_ptr<FileLock> lock;
    EXPECT_TRUE(RealFileSystem().Lock(a, lock).ok()) << OpName(op) << ": the lock is let go";
  }
}

// Content behind a byte 26: one line on standard error in every mode; in
// asc it names the scratch file, which keeps it.
TEST(CliEndMark, ContentBehindAByte26IsReported) {
  for (const char* mode : {"csv", "nuvi", "asc"}) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", kList + "\x1A" + "9,1,48,2,\"B\"\n");
    const CliRun r = RunTool({"--yes", mode, input});
    const bool asc = std::string(mode) == "asc";
    EXPECT_EQ(r.status, 0) << mode;
    EXPECT_EQ(r.out, dir.File(asc ? "liste.asc" : "liste.csv") + ": 1 POIs, 1 Kommentarzeilen\n") << mode;
    const std::string where = asc ? "die vollständige Liste steht in " + dir.File("liste.txt")
                                  : std::string("sie stehen weiter in der Eingabe");
    EXPECT_EQ(r.err, "poiwerk-cli: " + input +
                         ": 13 Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt; " + where +
                         "\n")
        << mode;
    EXPECT_EQ(std::filesystem::exists(dir.File("liste.txt")), asc) << mode;
  }
  // No such line without content behind the byte 26.
  TempDir dir;
  const CliRun r = RunTool({"csv", dir.Write("liste.asc", kList + "\x1A\x1A")});
  EXPECT_EQ(r.err, "");
}

// A failed asc run whose input is already replaced says where the whole
// list is; one that failed before the copy was complete does not.
TEST(CliFailedAsc, NamesTheScratchFileThatHoldsTheList) {
  const struct {
    Op op;
    int nth;
    bool names_scratch;
  } cases[] = {
      {Op::Write, 1, false},           // the copy into the scratch file
      {Op::CreateReplacing, 1, true},  // the input stays, the scratch file is complete
      {Op::Write, 2, true},            // the output, with the input truncated
      {Op::Close, 3, true},            // closing the output
  };
  for (const auto& c : cases) {
    const std::string where = std::string(OpName(c.op)) + " " + std::to_string(c.nth);
    TempDir dir;
    const std::string input = dir.Write("liste.asc", kList);
    FaultyFileSystem fs;
    fs.FailAt(c.op, c.nth);
    const CliRun r = RunTool({"--yes", "asc", input}, fs);
    EXPECT_EQ(r.status, 1) << where;
    const std::string tail = "; die vollständige Liste steht in " + dir.File("liste.txt") + "\n";
    const bool named = r.err.size() > tail.size() && r.err.substr(r.err.size() - tail.size()) == tail;
    EXPECT_EQ(named, c.names_scratch) << where << ": " << r.err;
    if (c.names_scratch) {
      EXPECT_EQ(ReadBytes(dir.File("liste.txt")), ";K\r\n8,1,47,2,\"A\"\r\n") << where;
    }
  }
}

}  // namespace
}  // namespace poiwerk
