// The real poiwerk-cli interrupted for real: signals at many points of a
// large run, a reader that stops early, a memory limit, another program that
// writes to the list meanwhile, two runs with one output. Whatever happens,
// every file of the user's is either as it was or completely replaced, and
// nothing is left behind but what the message names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "conversion.h"
#include "faulty_file_system.h"
#include "interrupt.h"
#include "large_list.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::Converted;
using testing::LargeList;
using testing::ReadBytes;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Starts poiwerk-cli with standard output into the file `out` ("" for
// /dev/null) and standard error into the file `err`, or into the descriptor
// `err_fd` where that is given; `memory_limit` (bytes) limits its address
// space where it is not 0.
pid_t Start(const std::vector<std::string>& args, const std::string& out, const std::string& err,
            int err_fd = -1, rlim_t memory_limit = 0) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int out_fd = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err_fd < 0) err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  if (memory_limit != 0) {
    const rlimit limit{memory_limit, memory_limit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv{const_cast<char*>("poiwerk-cli")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(POIWERK_CLI_PATH, argv.data());
  ::_exit(127);
}

int Wait(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return status;
}

// The names in `dir` other than the logs of the test itself.
std::vector<std::string> UserFiles(const TempDir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : dir.Names()) {
    if (!name.ends_with(".log")) names.push_back(name);
  }
  return names;
}

// Signals at many points of an asc run on a large list: before the copy,
// during the copy, the line pass, the sync and the rename, and after it.
TEST(CliInterrupted, SignalsAtManyPointsLeaveTheListWholeOrReplaced) {
  const std::string list = LargeList(400000);
  const std::string replaced = Converted(list, ConversionMode::ModeAsc);

  // How long a whole run takes here, so that the signals spread over it.
  Clock::duration whole{};
  {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", list);
    const auto start = Clock::now();
    const int status = Wait(Start({"--yes", "asc", input}, "", dir.File("err.log")));
    whole = Clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(ReadBytes(input) == replaced);
  }

  constexpr int kPoints = 12;
  std::map<std::string, int> outcomes;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (int point = 0; point <= kPoints; ++point) {
      const std::string where = std::string(InterruptName(signal_number)) + " at " + std::to_string(point) +
                                "/" + std::to_string(kPoints);
      TempDir dir;
      const std::string input = dir.Write("liste.asc", list);
      const pid_t child = Start({"--yes", "asc", input}, "", dir.File("err.log"));
      std::this_thread::sleep_for(whole * point / kPoints);
      ::kill(child, signal_number);
      const int status = Wait(child);

      const std::string now = ReadBytes(input);
      const bool old = now == list;
      EXPECT_TRUE(old || now == replaced) << where << ": the list is neither the old nor the new one";
      // A child killed before it came to open its log has none.
      const std::string err =
          std::filesystem::exists(dir.File("err.log")) ? ReadBytes(dir.File("err.log")) : std::string();
      std::vector<std::string> expected_files{"liste.asc"};
      const std::string name = InterruptName(signal_number);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // The run came to its end: before the signal, or before it saw it.
        EXPECT_FALSE(old) << where;
        if (!err.empty()) {
          EXPECT_EQ(err, "poiwerk-cli: abgebrochen nach dem Ende (" + name + "), alle Dateien fertig\n")
              << where;
        }
        ++outcomes[err.empty() ? "completed before the signal" : "completed, then stopped"];
      } else if (WIFEXITED(status)) {
        // Caught: the run ends cleanly, with one line, and removes what it
        // made; a stop told as such never comes after a replacement.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number) << where;
        EXPECT_TRUE(old) << where << ": replaced, but the exit status says stopped";
        EXPECT_EQ(err, "poiwerk-cli: " + input + ": abgebrochen (" + name + "), nichts ersetzt\n") << where;
        ++outcomes["stopped, list kept"];
      } else {
        // Killed (SIGKILL, or a signal before the handlers were set): nothing
        // could be removed, but nothing of the user's is harmed, and what is
        // left bears the run's own names.
        ASSERT_TRUE(WIFSIGNALED(status)) << where;
        for (const std::string& left : UserFiles(dir)) {
          EXPECT_TRUE(left == "liste.asc" || left == "liste.txt" || left == "liste.asc.poiwerk.tmp")
              << where << ": " << left;
        }
        ++outcomes[old ? "killed, list kept" : "killed after the replacement"];
        continue;
      }
      EXPECT_EQ(UserFiles(dir), expected_files) << where;
    }
  }
  for (const auto& [outcome, count] : outcomes) std::cout << outcome << ": " << count << "\n";
}

// Each signal, caught at a known step: in a child process of the test
// (the stop request lasts for the process), the signal arrives as the new
// file is synced, and as the scratch file is deleted after the rename. A
// stop before the rename replaces nothing and says so, with 128 + the
// signal; one after it leaves the list replaced and exits 0.
TEST(CliInterrupted, EachSignalStopsTheRunAtAKnownStep) {
  const std::string list = "8,1,47,2,\"A\"\n";
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool after_rename : {false, true}) {
      const std::string name = InterruptName(signal_number);
      const std::string where = name + (after_rename ? " after the rename" : " before the rename");
      TempDir dir;
      const std::string input = dir.Write("liste.asc", list);
      const std::string err_path = dir.File("err.log");
      const pid_t child = ::fork();
      if (child == 0) {
        InstallInterruptHandlers();
        testing::FaultyFileSystem fs;
        const auto stop = [signal_number] { ::raise(signal_number); };
        if (after_rename) {
          fs.DoAt(testing::Op::Delete, dir.File("liste.txt"), stop);
        } else {
          fs.DoAt(testing::Op::Sync, dir.File("liste.asc.poiwerk.tmp"), stop);
        }
        std::ostringstream out;
        std::ofstream err(err_path, std::ios::binary);
        const int code = RunCli({"--yes", "asc", input}, out, err, fs);
        err.close();
        ::_exit(code);
      }
      const int status = Wait(child);
      ASSERT_TRUE(WIFEXITED(status)) << where;
      const std::string err = ReadBytes(err_path);
      if (after_rename) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << where;
        EXPECT_EQ(ReadBytes(input), Converted(list, ConversionMode::ModeAsc)) << where;
        EXPECT_EQ(err, "poiwerk-cli: abgebrochen nach dem Ende (" + name + "), alle Dateien fertig\n")
            << where;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number) << where;
        EXPECT_EQ(ReadBytes(input), list) << where;
        EXPECT_EQ(err, "poiwerk-cli: " + input + ": abgebrochen (" + name + "), nichts ersetzt\n") << where;
      }
      EXPECT_EQ(UserFiles(dir), std::vector<std::string>{"liste.asc"}) << where;
    }
  }
}

// A reader that stops early (| head, | less quit at once): the report cannot
// be written, so the run ends before it replaces anything, and the tool is
// not killed by SIGPIPE.
TEST(CliInterrupted, ReportIntoAClosedPipeReplacesNothing) {
  const std::string list = LargeList(20000);
  for (const char* mode : {"asc", "csv"}) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", list);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);  // the child keeps only its standard error
    const pid_t child = Start({"--report", "--yes", mode, input}, "", "", pipe_fds[1]);
    ::close(pipe_fds[1]);
    char first[64];
    EXPECT_GT(::read(pipe_fds[0], first, sizeof first), 0) << mode;  // the reader takes a little, then stops
    ::close(pipe_fds[0]);
    const int status = Wait(child);
    ASSERT_TRUE(WIFEXITED(status)) << mode << ": killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << mode;
    EXPECT_TRUE(ReadBytes(input) == list) << mode;
    EXPECT_EQ(UserFiles(dir), std::vector<std::string>{"liste.asc"}) << mode;
  }
}

// A reader that stays but reads no more: the report's write blocks, and a
// stop signal still ends the run, with nothing replaced.
TEST(CliInterrupted, StopWhileTheReportWaitsOnAFullPipe) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds a signal back while a write blocks";
#endif
  const std::string list = LargeList(20000);
  TempDir dir;
  const std::string input = dir.Write("liste.asc", list);
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t child = Start({"--report", "--yes", "asc", input}, "", "", pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe is full by now
  ::kill(child, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Clock::now() >= deadline) {
    ::kill(child, SIGKILL);
    Wait(child);
    FAIL() << "SIGTERM did not end the run";
  }
  ::close(pipe_fds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE(ReadBytes(input) == list);
  EXPECT_EQ(UserFiles(dir), std::vector<std::string>{"liste.asc"});
}

// Out of memory on a giant line: the list stays, nothing is left.
TEST(CliInterrupted, OutOfMemoryLeavesTheListWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs more address space than the limit allows";
#endif
  TempDir dir;
  std::string list = "8,1,47,2,\"kurz\"\n8,1,47,2,\"";
  list.append(std::size_t{96} << 20, 'x');
  list += "\"\n";
  const std::string input = dir.Write("liste.asc", list);
  const int status =
      Wait(Start({"--yes", "asc", input}, dir.File("out.log"), dir.File("err.log"), -1, rlim_t{160} << 20));
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadBytes(dir.File("err.log")), "poiwerk-cli: " + input + ": nicht genug Arbeitsspeicher\n");
  EXPECT_TRUE(ReadBytes(input) == list);
  EXPECT_EQ(UserFiles(dir), std::vector<std::string>{"liste.asc"});
}

// Another program appends to the list while the run reads it: the list keeps
// the new lines, and the run's work stays under the name it gives.
TEST(CliInterrupted, ListChangedDuringTheRunIsKept) {
  const std::string list = LargeList(600000);
  const std::string replaced = Converted(list, ConversionMode::ModeAsc);
  TempDir dir;
  const std::string input = dir.Write("liste.asc", list);
  const pid_t child = Start({"--yes", "asc", input}, dir.File("out.log"), dir.File("err.log"));
  // As soon as the run has begun its copy, a line is appended.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir.File("liste.txt")) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const std::string appended = "9,5,48.5,\"Neu\"\n";
  {
    std::ofstream append(input, std::ios::binary | std::ios::app);
    append << appended;
  }
  const int status = Wait(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadBytes(dir.File("err.log")),
            "poiwerk-cli: " + input +
                ": während des Laufs von einem anderen Programm geändert; die Liste bleibt, wie sie ist, das "
                "Ergebnis steht in " +
                dir.File("liste.asc.neu") + "\n");
  EXPECT_TRUE(ReadBytes(input) == list + appended);
  // The run's result is the list as it read it, with or without the line.
  const std::string kept = ReadBytes(dir.File("liste.asc.neu"));
  EXPECT_TRUE(kept == replaced || kept == Converted(list + appended, ConversionMode::ModeAsc));
  EXPECT_EQ(UserFiles(dir), (std::vector<std::string>{"liste.asc", "liste.asc.neu"}));
}

// Two runs on different inputs with one output, at the same moment: the
// output is the whole result of one of them, never a mix.
TEST(CliInterrupted, TwoRunsWithOneOutputNeverMix) {
  const std::string first_list = LargeList(60000);
  const std::string second_list = ";andere Liste\n" + LargeList(50000);
  const struct {
    const char* first;
    const char* second;
    const char* output;
  } cases[] = {
      {"liste.asc", "liste.ASC", "liste.csv"},
      {"liste", "l.asc", "l.csv"},
  };
  const std::string results[2] = {Converted(first_list, ConversionMode::ModeCsv),
                                  Converted(second_list, ConversionMode::ModeCsv)};
  for (const auto& c : cases) {
    for (int round = 0; round < 3; ++round) {
      const std::string where = std::string(c.first) + " + " + c.second + ", round " + std::to_string(round);
      TempDir dir;
      const std::string inputs[2] = {dir.Write(c.first, first_list), dir.Write(c.second, second_list)};
      pid_t children[2];
      for (int k = 0; k < 2; ++k) {
        children[k] = Start({"csv", inputs[k]}, "", dir.File("err" + std::to_string(k) + ".log"));
      }
      for (int k = 0; k < 2; ++k) {
        const int status = Wait(children[k]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
      }
      const std::string output = ReadBytes(dir.File(c.output));
      EXPECT_TRUE(output == results[0] || output == results[1]) << where << ": a mix of both runs";
      EXPECT_EQ(UserFiles(dir).size(), 3u) << where;
    }
  }
}

// Where strace is at hand: the new list is on the disk before it takes the
// old one's place, and before the scratch file goes; the folder is synced
// after the rename.
TEST(CliInterrupted, NewContentIsSyncedBeforeItReplacesTheOld) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  const std::string input = dir.Write("liste.asc", LargeList(1000));
  const std::string trace = dir.File("trace.log");
  const std::string command =
      "strace -f -qq -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,unlink,"
      "unlinkat -o '" +
      trace + "' '" + POIWERK_CLI_PATH + "' --yes asc '" + input + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "strace cannot trace here";

  // The calls in order, with the descriptor each openat gave.
  std::ifstream lines(trace);
  std::string line;
  std::map<std::string, std::string> fd_of;  // path -> descriptor
  int index = 0, new_file_synced = -1, renamed = -1, scratch_deleted = -1, folder_synced = -1;
  std::string folder_fd;
  while (std::getline(lines, line)) {
    ++index;
    const std::size_t result = line.rfind(" = ");
    if (result == std::string::npos) continue;
    const std::string value = line.substr(result + 3, line.find(' ', result + 3) - result - 3);
    if (line.find("openat(") != std::string::npos) {
      const std::size_t open_quote = line.find('"');
      const std::string path = line.substr(open_quote + 1, line.find('"', open_quote + 1) - open_quote - 1);
      fd_of[path] = value;
      if (line.find("O_DIRECTORY") != std::string::npos && renamed >= 0) folder_fd = value;
    } else if (line.find("fsync(") != std::string::npos) {
      const std::string fd = line.substr(line.find("fsync(") + 6, line.find(')') - line.find("fsync(") - 6);
      if (fd == fd_of[input + ".poiwerk.tmp"] && renamed < 0) new_file_synced = index;
      if (!folder_fd.empty() && fd == folder_fd) folder_synced = index;
    } else if (line.find("rename") != std::string::npos && line.find(".poiwerk.tmp") != std::string::npos) {
      renamed = index;
    } else if (line.find("unlink") != std::string::npos && line.find("liste.txt") != std::string::npos) {
      scratch_deleted = index;
    }
  }
  ASSERT_GT(new_file_synced, 0) << ReadBytes(trace);
  EXPECT_LT(new_file_synced, renamed) << ReadBytes(trace);
  EXPECT_LT(new_file_synced, scratch_deleted) << ReadBytes(trace);
  EXPECT_GT(folder_synced, renamed) << ReadBytes(trace);
}

// A stop asked for while a run in parts replaces its parts' files, one
// after the other: the message names the parts already replaced and those
// left as they were (exit status as for any stop); a stop before the first
// rename still says that nothing was replaced. In a child process of its
// own, where the stop stays.
TEST(CliInterrupted, AStopAmongThePartsRenamesNamesThePartsReplaced) {
  const struct {
    int stop_before;  // the rename of this part asks for the stop (0: the sync of part 3's new file)
    std::vector<std::string> replaced, unchanged;
  } cases[] = {
      {1, {"liste-1.kml"}, {"liste-2.kml", "liste-3.kml"}},
      {2, {"liste-1.kml", "liste-2.kml"}, {"liste-3.kml"}},
      {0, {}, {"liste-1.kml", "liste-2.kml", "liste-3.kml"}},
  };
  for (const auto& c : cases) {
    const std::string where = "stop before " + std::to_string(c.stop_before);
    TempDir dir;
    std::string list;
    for (int k = 0; k < 5; ++k) list += "8." + std::to_string(k) + ",47.5,\"P" + std::to_string(k) + "\"\r\n";
    const std::string input = dir.Write("liste.asc", list);
    for (int k = 1; k <= 3; ++k) dir.Write("liste-" + std::to_string(k) + ".kml", "alt");
    const std::string err_log = dir.File("err.log");
    const pid_t child = ::fork();
    if (child == 0) {
      testing::FaultyFileSystem fs;
      const auto stop = [] { RequestInterrupt(SIGTERM); };
      if (c.stop_before == 0) {
        fs.DoAt(testing::Op::Sync, dir.File("liste-3.kml.poiwerk.tmp"), stop);
      } else {
        fs.DoAt(testing::Op::Replace, dir.File("liste-" + std::to_string(c.stop_before) + ".kml"), stop);
      }
      std::ostringstream out, err;
      const int status = RunCli({"--teilen", "2", "kml", input}, out, err, fs);
      testing::WriteBytes(err_log, err.str());
      ::_exit(status);
    }
    const int status = Wait(child);
    ASSERT_TRUE(WIFEXITED(status)) << where;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << where;
    std::string expected = "poiwerk-cli: " + input + ": abgebrochen (SIGTERM)";
    if (c.replaced.empty()) {
      expected += ", nichts ersetzt";
    } else {
      const auto names = [&](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + dir.File(part);
        return text;
      };
      expected += "; ersetzt: " + names(c.replaced) + "; nicht ersetzt, wie sie waren: " + names(c.unchanged);
    }
    EXPECT_EQ(ReadBytes(err_log), expected + "\n") << where;
    for (const std::string& part : c.replaced) EXPECT_NE(ReadBytes(dir.File(part)), "alt") << where << part;
    for (const std::string& part : c.unchanged) EXPECT_EQ(ReadBytes(dir.File(part)), "alt") << where << part;
    EXPECT_EQ(UserFiles(dir),
              (std::vector<std::string>{"liste-1.kml", "liste-2.kml", "liste-3.kml", "liste.asc"}))
        << where;
  }
}

}  // namespace
}  // namespace poiwerk
