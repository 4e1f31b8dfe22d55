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
#include "files/file_system.h"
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
// its output (it replaces itself, once confirmed as in asc), and several
// lists with their own outputs.
TEST(CliRefusals, OrdinaryCallsGoAhead) {
  TempDir dir;
  const std::string a = dir.Write("a.asc", kList);
  const std::string b = dir.Write("b.csv", kList);
  for (const char* mode : {"csv", "nuvi"}) {
    const CliRun unconfirmed = RunTool({mode, a, b});
    EXPECT_EQ(unconfirmed.status, 2) << mode;
    EXPECT_EQ(unconfirmed.err, "poiwerk-cli: " + std::string(mode) + " würde die Eingabe " + b +
                                   " ersetzen; nichts umgewandelt, bitte mit --yes bestätigen (Hilfe: "
                                   "poiwerk-cli --help)\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.asc", "b.csv"})) << mode << ": nothing is written";
  }
  EXPECT_EQ(RunTool({"--yes", "csv", a, b}).status, 0);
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
  EXPECT_EQ(r.err, "poiwerk-cli: " + held + ": " + std::string(kInputNotOpenedText) + " (" +
                       std::string(kInUseByAnotherRunText) + ")\n");
  EXPECT_EQ(r.out, free + ": 1 POIs, 1 Kommentarzeilen\n");
  EXPECT_EQ(ReadBytes(held), kList);
}

// A run that throws (out of memory, say) fails for its file alone; its files
// are closed and its lock let go, and the next file is converted.
TEST(CliThrowingRun, FailsForItsFileAndTheNextGoesOn) {
  for (const Op op : {Op::OpenRead, Op::Read, Op::Write, Op::Sync, Op::Replace, Op::Lock}) {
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
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.asc", "b.asc", "b.csv"}))
        << OpName(op) << ": nothing of the failed run is left";
  }
}

// Content behind a byte 26: one line on standard error in every mode. A run
// that replaces the list keeps the list as it was, byte for byte, and names
// that copy; the scratch file goes as always.
TEST(CliEndMark, ContentBehindAByte26IsReportedAndKept) {
  const std::string list = kList + "\x1A" + "9,1,\t48,2,\"B\"\n";
  const struct {
    const char* mode;
    const char* file;
    const char* output;
    const char* kept;  // the copy of the list, or nothing when the list stays
  } cases[] = {
      {"csv", "liste.asc", "liste.csv", nullptr},          {"nuvi", "liste.asc", "liste.csv", nullptr},
      {"asc", "liste.asc", "liste.asc", "liste.asc.alt"},  {"csv", "liste.csv", "liste.csv", "liste.csv.alt"},
      {"nuvi", "liste.csv", "liste.csv", "liste.csv.alt"},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.mode) + " " + c.file;
    TempDir dir;
    const std::string input = dir.Write(c.file, list);
    const CliRun r = RunTool({"--yes", c.mode, input});
    EXPECT_EQ(r.status, 0) << where;
    EXPECT_EQ(r.out, dir.File(c.output) + ": 1 POIs, 1 Kommentarzeilen\n") << where;
    const std::string tail = c.kept != nullptr ? "die vollständige Liste steht in " + dir.File(c.kept)
                                               : std::string("sie stehen weiter in der Eingabe");
    EXPECT_EQ(r.err, "poiwerk-cli: " + input +
                         ": 14 Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt; " + tail +
                         "\n")
        << where;
    EXPECT_FALSE(std::filesystem::exists(dir.File("liste.txt"))) << where;
    EXPECT_EQ(ReadBytes(dir.File(c.kept != nullptr ? c.kept : c.file)), list) << where;
  }
  // No such line without content behind the byte 26, and nothing kept.
  TempDir dir;
  const CliRun r = RunTool({"--yes", "asc", dir.Write("liste.asc", kList + "\x1A\x1A")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"});
}

// A failed asc run leaves the list as it was, wherever it fails, and leaves
// nothing behind but the scratch file, which is not needed to recover it.
TEST(CliFailedAsc, LeavesTheListAsItWas) {
  const struct {
    Op op;
    int nth;
  } cases[] = {
      {Op::Write, 1},      // the copy into the scratch file
      {Op::CreateNew, 2},  // the new list beside the old one
      {Op::Write, 2},      // the new list
      {Op::Sync, 1},       // putting it on the disk
      {Op::Close, 3},      // closing it
      {Op::Replace, 1},    // putting it in the old one's place
  };
  for (const auto& c : cases) {
    const std::string where = std::string(OpName(c.op)) + " " + std::to_string(c.nth);
    TempDir dir;
    const std::string input = dir.Write("liste.asc", kList);
    FaultyFileSystem fs;
    fs.FailAt(c.op, c.nth);
    const CliRun r = RunTool({"--yes", "asc", input}, fs);
    EXPECT_EQ(r.status, 1) << where;
    EXPECT_EQ(ReadBytes(input), kList) << where;
    for (const std::string& name : dir.Names()) {
      EXPECT_TRUE(name == "liste.asc" || name == "liste.txt") << where << ": " << name;
    }
    EXPECT_EQ(r.err.find("vollständige Liste"), std::string::npos) << where << ": " << r.err;
  }
}

}  // namespace
}  // namespace poiwerk
