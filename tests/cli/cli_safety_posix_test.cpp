// poiwerk-cli's real processes where POSIX gives the fault for real: a full
// disk on a small tmpfs, and two runs on one list started by fork at once.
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
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "conversion.h"
#include "files/file_system.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::CliRun;
using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;

const std::string kList = ";K\n8,1,47,2,\"A\"\n";

// A link at a later file's output that points at an earlier file's output,
// even before that exists: the later file would overwrite the earlier
// output, so the call is refused before anything is written.
TEST(CliRefusals, ALinkToAnEarlierOutputIsRefused) {
  TempDir dir;
  dir.Write("a.asc", kList);
  dir.Write("b.asc", kList);
  std::filesystem::create_symlink("a.csv", dir.path() / "b.csv");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const CliRun r = RunTool({"csv", "a.asc", "b.asc"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "poiwerk-cli: b.asc: abgelehnt: die Ausgabe b.csv ist schon die Ausgabe von a.asc (nichts "
            "umgewandelt)\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.asc", "b.asc", "b.csv"}));
}

// A full disk for real, on a small tmpfs (where this machine lets us mount
// one): the scratch file fits, the new list does not. The list stays as it
// was, the new one is gone again, and the error says why.
TEST(CliProgram, FullDiskInAscLeavesTheListWhole) {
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
  EXPECT_TRUE(ReadBytes(input) == list);
  // The scratch file and the new list grow together, whichever of them
  // finds the disk full: the new list goes at once, and the scratch file is
  // then completed. It stays, and the tool names it; the error is the new
  // list's.
  std::string scratch;
  for (char c : list) {
    if (c == '\n') scratch += '\r';
    scratch += c;
  }
  const std::string scratch_path = mount_point + "/liste.txt";
  const std::string err = ReadBytes(dir.File("err.log"));
  const std::string disk_full = ": No space left on device (kein Platz mehr auf dem Datentr\xC3\xA4ger)\n";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mount_point)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(err, "poiwerk-cli: " + input + ": " + input + disk_full + "poiwerk-cli: " + input +
                     ": die Arbeitsdatei mit der ganzen Liste bleibt: " + scratch_path + "\n");
  EXPECT_TRUE(ReadBytes(scratch_path) == scratch);
  EXPECT_EQ(names, (std::vector<std::string>{"liste.asc", "liste.txt"}));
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
            // Nothing is said: in particular no file of the other run is
            // taken for one a killed run left.
            EXPECT_EQ(err, "") << where;
            EXPECT_EQ(out, OutputPathFor(input, run_modes[k] == "asc" ? ConversionMode::ModeAsc
                                                                      : ConversionMode::ModeCsv) +
                               ": 4000 POIs, 0 Kommentarzeilen\n")
                << where;
          } else {
            EXPECT_EQ(WEXITSTATUS(statuses[k]), 1) << where;
            EXPECT_EQ(err, "poiwerk-cli: " + input + ": " + std::string(kInputNotOpenedText) + " (" +
                               std::string(kInUseByAnotherRunText) + ")\n")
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
