// poiwerk-cli keeps the user's files: calls that would replace the wrong
// file are refused, a second run on a list stops at once, a run that throws
// fails alone, and the user learns where content and lists went.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "conversion.h"
#include "faulty_file_system.h"
#include "file_system.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::TempDir;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun RunTool(const std::vector<std::string>& args, FileSystem& fs = RealFileSystem()) {
  std::ostringstream out, err;
  const int status = RunCli(args, out, err, fs);
  return {status, out.str(), err.str()};
}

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
      {"asc on capitals, where case counts",
       {"LISTE.ASC"},
       {"asc", "LISTE.ASC"},
       {"LISTE.ASC: abgelehnt: asc würde LISTE.asc ersetzen, nicht die Eingabe selbst (nichts umgewandelt)"}},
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

// A full disk for real, on a small tmpfs (where this machine lets us mount
// one): the scratch file fits, the output does not; the input is gone, and
// the error names the scratch file, which holds the whole list.
TEST(CliProgram, FullDiskInAscNamesTheScratchFile) {
  TempDir dir;
  const std::string mount_point = dir.File("klein");
  std::filesystem::create_directory(mount_point);
  // 200 000 lines of 17 bytes: 3.4 MB, 3.6 MB as scratch file and as
  // output. Input and scratch file fit, scratch file and output do not.
  std::string list;
  for (int i = 0; i < 200000; ++i) list += "8,1,47,2,\"Platz\"\n";
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=7000k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{mount_point};
  const std::string input = mount_point + "/liste.asc";
  testing::WriteBytes(input, list);
  const std::string command = "'" + std::string(POIWERK_CLI_PATH) + "' --yes asc '" + input + "' 2>'" +
                              dir.File("err.log") + "' >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = ReadBytes(dir.File("err.log"));
  EXPECT_NE(err.find("(kein Platz mehr auf dem Datenträger); die vollständige Liste steht in " + mount_point +
                     "/liste.txt\n"),
            std::string::npos)
      << err;
  std::string scratch;
  for (char c : list) {
    if (c == '\n') scratch += '\r';
    scratch += c;
  }
  EXPECT_TRUE(ReadBytes(mount_point + "/liste.txt") == scratch);
}

// Two real poiwerk-cli processes on one list, released at the same moment,
// in every pair of modes, again and again: one waits for nothing and stops
// at once with its message, or they run one after the other; never do they
// interleave. Every file left is one that some order of whole runs gives.
TEST(CliProgram, TwoRunsOnOneListNeverInterleave) {
  const std::vector<std::string> modes = {"csv", "nuvi", "asc"};
  std::string list;
  for (int i = 0; i < 4000; ++i)
    list += "8,1,47,2,\"Stellplatz Nummer " + std::to_string(i) +
            " am See, mit Blick auf die Berge und den alten Wald\"\n";

  // What whole runs give, in any order: the list, the list after one and
  // after two asc runs, and the csv of each of those.
  std::set<std::string> lists{list};
  std::map<std::string, std::set<std::string>> csv_outputs;  // by mode
  {
    TempDir dir;
    std::string current = list;
    for (int round = 0; round < 3; ++round) {
      for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeNuvi}) {
        const std::string input = dir.Write("liste.asc", current);
        std::uint8_t delete_scratch = 1;
        ASSERT_EQ(ConvertFile(input, mode, delete_scratch).Status, ConversionStatus::StatusCompleted);
        csv_outputs[mode == ConversionMode::ModeCsv ? "csv" : "nuvi"].insert(
            ReadBytes(dir.File("liste.csv")));
      }
      const std::string input = dir.Write("liste.asc", current);
      std::uint8_t delete_scratch = 1;
      ASSERT_EQ(ConvertFile(input, ConversionMode::ModeAsc, delete_scratch).Status,
                ConversionStatus::StatusCompleted);
      current = ReadBytes(input);
      lists.insert(current);
    }
  }

  constexpr int kRounds = 3;
  int refused = 0, one_after_the_other = 0;
  for (const std::string& first : modes) {
    for (const std::string& second : modes) {
      for (int round = 0; round < kRounds; ++round) {
        const std::string where = first + " + " + second + ", round " + std::to_string(round);
        TempDir dir;
        const std::string input = dir.Write("liste.asc", list);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t children[2];
        const std::string run_modes[2] = {first, second};
        for (int k = 0; k < 2; ++k) {
          const std::string out = dir.File("out" + std::to_string(k) + ".log");
          const std::string err = dir.File("err" + std::to_string(k) + ".log");
          children[k] = ::fork();
          ASSERT_GE(children[k], 0);
          if (children[k] == 0) {
            // Waits for the parent to let both go at once.
            ::close(go[1]);
            char byte;
            while (::read(go[0], &byte, 1) < 0) {
            }
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out_fd, 1);
            ::dup2(err_fd, 2);
            ::execl(POIWERK_CLI_PATH, "poiwerk-cli", "--yes", run_modes[k].c_str(), input.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
          }
        }
        ::close(go[0]);
        ::close(go[1]);  // both children read end of file now

        int statuses[2];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int k = 0; k < 2; ++k) {
          for (;;) {
            const pid_t done = ::waitpid(children[k], &statuses[k], WNOHANG);
            if (done == children[k]) break;
            if (std::chrono::steady_clock::now() > deadline) {
              ::kill(children[k], SIGKILL);
              ::waitpid(children[k], &statuses[k], 0);
              ADD_FAILURE() << where << ": a run did not end";
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }

        int completed = 0;
        for (int k = 0; k < 2; ++k) {
          ASSERT_TRUE(WIFEXITED(statuses[k])) << where;
          const std::string out = ReadBytes(dir.File("out" + std::to_string(k) + ".log"));
          const std::string err = ReadBytes(dir.File("err" + std::to_string(k) + ".log"));
          if (WEXITSTATUS(statuses[k]) == 0) {
            ++completed;
            EXPECT_EQ(err, "") << where;
            EXPECT_EQ(out, OutputPathFor(input, run_modes[k] == "asc" ? ConversionMode::ModeAsc
                                                                      : ConversionMode::ModeCsv) +
                               ": 4000 POIs, 0 Kommentarzeilen\n")
                << where;
          } else {
            EXPECT_EQ(WEXITSTATUS(statuses[k]), 1) << where;
            EXPECT_EQ(err, "poiwerk-cli: " + input +
                               ": Datei-E/A-Fehler (wird gerade von einem anderen Lauf bearbeitet)\n")
                << where;
            EXPECT_EQ(out, "") << where;
          }
        }
        EXPECT_GE(completed, 1) << where;
        (completed == 2 ? one_after_the_other : refused) += 1;

        // Only whole results are left, and no scratch file.
        EXPECT_EQ(lists.count(ReadBytes(input)), 1u) << where;
        std::vector<std::string> expected_names{"err0.log", "err1.log", "liste.asc", "out0.log", "out1.log"};
        bool csv_completed = false;
        for (int k = 0; k < 2; ++k) {
          csv_completed |= run_modes[k] != "asc" && WEXITSTATUS(statuses[k]) == 0;
        }
        if (csv_completed) {
          expected_names.insert(expected_names.begin() + 3, "liste.csv");
          const std::string csv = ReadBytes(dir.File("liste.csv"));
          EXPECT_TRUE(csv_outputs["csv"].count(csv) + csv_outputs["nuvi"].count(csv) > 0) << where;
        }
        const std::vector<std::string> names = dir.Names();
        EXPECT_EQ(names, expected_names) << where;
      }
    }
  }
  std::cout << "two runs at once: " << refused << " times one was turned away, " << one_after_the_other
            << " times they ran one after the other\n";
}

}  // namespace
}  // namespace poiwerk
