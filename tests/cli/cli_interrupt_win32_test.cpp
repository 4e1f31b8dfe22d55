// The real poiwerk-cli.exe ended from outside on Windows, where a process is
// ended without a signal (TerminateProcess, as the task manager does), and
// two runs with one output at once. The list is always either as it was or
// completely replaced, and two runs never mix.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conversion.h"
#include "large_list.h"
#include "run_program.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::Converted;
using testing::LargeList;
using testing::ReadBytes;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// poiwerk-cli.exe in the background, its output thrown away.
class Started : public testing::BackgroundProgram {
 public:
  explicit Started(const std::vector<std::string>& args)
      : BackgroundProgram(testing::ProgramBesideTest("poiwerk-cli"), args) {}
};

TEST(CliKilled, AnEndedRunLeavesTheListWholeOrReplaced) {
  const std::string list = LargeList(200000, "\r\n");
  const std::string replaced = Converted(list, ConversionMode::ModeAsc);
  Clock::duration whole{};
  {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", list);
    const auto start = Clock::now();
    Started run({"--yes", "asc", input});
    ASSERT_EQ(run.Wait(), 0u);
    whole = Clock::now() - start;
    ASSERT_TRUE(ReadBytes(input) == replaced);
  }
  constexpr int kPoints = 10;
  std::map<std::string, int> outcomes;
  for (int point = 0; point <= kPoints; ++point) {
    const std::string where = "ended at " + std::to_string(point) + "/" + std::to_string(kPoints);
    TempDir dir;
    const std::string input = dir.Write("liste.asc", list);
    Started run({"--yes", "asc", input});
    std::this_thread::sleep_for(whole * point / kPoints);
    run.Terminate();
    const unsigned long status = run.Wait();
    const std::string now = ReadBytes(input);
    EXPECT_TRUE(now == list || now == replaced) << where << ": the list is neither the old nor the new one";
    for (const std::string& name : dir.Names()) {
      EXPECT_TRUE(name == "liste.asc" || name == "liste.txt" || name == "liste.asc.poiwerk.tmp")
          << where << ": " << name;
    }
    ++outcomes[status == 0 ? "completed" : now == list ? "ended, list kept" : "ended after the replacement"];
  }
  for (const auto& [outcome, count] : outcomes) std::cout << outcome << ": " << count << "\n";
}

// Two lists whose outputs are one file ("liste" and "l.asc" both give
// l.csv), converted at the same moment: the output is one whole result.
TEST(CliKilled, TwoRunsWithOneOutputNeverMix) {
  const std::string first_list = LargeList(40000, "\r\n");
  const std::string second_list = ";andere Liste\r\n" + LargeList(30000, "\r\n");
  const std::string results[2] = {Converted(first_list, ConversionMode::ModeCsv),
                                  Converted(second_list, ConversionMode::ModeCsv)};
  for (int round = 0; round < 3; ++round) {
    TempDir dir;
    Started first({"csv", dir.Write("liste", first_list)});
    Started second({"csv", dir.Write("l.asc", second_list)});
    EXPECT_EQ(first.Wait(), 0u) << round;
    EXPECT_EQ(second.Wait(), 0u) << round;
    const std::string output = ReadBytes(dir.File("l.csv"));
    EXPECT_TRUE(output == results[0] || output == results[1]) << round << ": a mix of both runs";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"l.asc", "l.csv", "liste"})) << round;
  }
}

}  // namespace
}  // namespace poiwerk
