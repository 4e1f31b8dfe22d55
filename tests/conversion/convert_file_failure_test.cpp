// A run whose file operations fail, one at a time, at every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "reference_model.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::TempDir;

// More than two blocks of 1 MiB, so that reads and writes happen several times.
std::string LargeList() {
  std::string bytes;
  int i = 0;
  while (bytes.size() < 2'500'000) {
    bytes += (i % 50 == 0)
                 ? ";Kommentar\n"
                 : "8,123456,47.1234" + std::to_string(i % 10) + ",\"Platz " + std::to_string(i) + "\"\n";
    ++i;
  }
  return bytes;
}

// A run in parts: a failure at any step before the parts replace their
// files leaves every old part as it was and no new file behind; the parts
// replace their files in list order, so a failure there leaves the parts
// before it new and the others old. Never a part cut short.
TEST(ConvertFileFailures, EveryOperationFailingInPartsLeavesWholeParts) {
  std::string list;
  for (int k = 0; k < 5; ++k) list += "8." + std::to_string(k) + ",47.5,\"P" + std::to_string(k) + "\"\r\n";
  std::vector<std::string> fresh;  // the parts of a run without faults
  std::vector<FaultyFileSystem::Call> steps;
  {
    TempDir dir;
    FaultyFileSystem fs;
    std::uint8_t delete_scratch = 1;
    const ConversionResult r =
        ConvertFileInParts(dir.Write("liste.asc", list), ConversionMode::ModeGpx, 2, delete_scratch, fs);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted);
    ASSERT_EQ(r.PartPaths.size(), 3u);
    for (const std::string& part : r.PartPaths) fresh.push_back(ReadBytes(part));
    steps = fs.calls();
  }
  for (std::size_t step = 2; step <= steps.size(); ++step) {
    const Op op = steps[step - 1].op;
    if (op == Op::Lock || op == Op::Delete) continue;  // as for one output (the test above)
    const std::string where =
        std::string(testing::OpName(op)) + " at step " + std::to_string(step) + " on " + steps[step - 1].path;
    TempDir dir;
    const std::string input = dir.Write("liste.asc", list);
    // Parts of an earlier run.
    const std::vector<std::string> parts = {dir.Write("liste-1.gpx", "alt 1"),
                                            dir.Write("liste-2.gpx", "alt 2"),
                                            dir.Write("liste-3.gpx", "alt 3")};
    FaultyFileSystem fs;
    fs.FailAtStep(static_cast<int>(step));
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFileInParts(input, ConversionMode::ModeGpx, 2, delete_scratch, fs);
    EXPECT_EQ(fs.open_files(), 0) << where;
    EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << where;
    bool replaced_before = true;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string now = ReadBytes(parts[k]);
      const bool is_new = now == fresh[k];
      EXPECT_TRUE(is_new || now == "alt " + std::to_string(k + 1)) << where << ": " << parts[k];
      EXPECT_TRUE(!is_new || replaced_before) << where << ": parts replaced out of order";
      replaced_before = is_new;
      if (is_new) {
        EXPECT_EQ(op, Op::Replace) << where << ": a part replaced before every part was made";
      }
    }
    for (const std::string& name : dir.Names()) {
      EXPECT_FALSE(name.ends_with(".tmp")) << where << ": " << name << " left";
    }
  }
}

TEST(ConvertFileFailures, EveryOperationFailingLeavesTheFilesAsPromised) {
  const std::string input_bytes = LargeList();
  for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeAsc}) {
    const auto model = testing::ModelConversion(input_bytes, mode);

    // A run without faults tells the steps in their order.
    std::vector<FaultyFileSystem::Call> steps;
    {
      TempDir dir;
      FaultyFileSystem fs;
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(dir.Write("liste.asc", input_bytes), mode, delete_scratch, fs);
      ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted);
      steps = fs.calls();
      ASSERT_GT(fs.CountOf(Op::Write), 4);
      ASSERT_EQ(steps.front().op, Op::OpenRead);
      ASSERT_EQ(steps.back().op, Op::Delete);
    }

    for (std::size_t step = 1; step <= steps.size(); ++step) {
      const Op op = steps[step - 1].op;
      const std::string where = std::string(testing::OpName(op)) + " at step " + std::to_string(step) +
                                " on " + steps[step - 1].path;
      TempDir dir;
      const std::string input = dir.Write("liste.asc", input_bytes);
      FaultyFileSystem fs;
      fs.FailAtStep(static_cast<int>(step));
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch, fs);
      EXPECT_EQ(fs.open_files(), 0) << where;

      if (step == 1 || op == Op::Lock) {
        // The input cannot be opened, or another run holds it: nothing is touched.
        EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened) << where;
        EXPECT_EQ(r.ErrorText, "Datei-E/A-Fehler") << where;
        EXPECT_EQ(r.ErrorKind == SystemErrorKind::InUseByAnotherRun, op == Op::Lock) << where;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << where;
        EXPECT_TRUE(ReadBytes(input) == input_bytes) << where;
        continue;
      }
      const std::string scratch = dir.File("liste.txt");
      const std::string output = dir.File(mode == ConversionMode::ModeAsc ? "liste.asc" : "liste.csv");
      if (op == Op::Delete) {
        // A scratch file that will not go fails nothing, and is not tried again.
        EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted) << where;
        EXPECT_EQ(delete_scratch, 0) << where;
        EXPECT_TRUE(ReadBytes(output) == model.output) << where;
        EXPECT_TRUE(ReadBytes(scratch) == model.scratch) << where;
        continue;
      }

      EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << where;
      // A failure on the new file beside the output is told as one of the output.
      const std::string failed_path = steps[step - 1].path;
      const bool on_new_file = failed_path.ends_with(".tmp");
      const std::string failed_file = std::filesystem::path(failed_path).filename().string();
      EXPECT_EQ(r.ErrorText,
                (on_new_file ? output : dir.File(failed_file)) + ": " + FaultyFileSystem::kInjectedError)
          << where;
      EXPECT_EQ(r.OutputPath, output) << where;
      EXPECT_EQ(r.CompletionText, "") << where;
      EXPECT_EQ(delete_scratch, 1) << where;
      for (const auto& call : fs.calls()) {
        EXPECT_FALSE(call.op == Op::Delete && call.path == scratch) << where << ": the scratch file stays";
      }
      EXPECT_LE(r.ZeilenIn, model.ZeilenIn) << where;
      EXPECT_EQ(r.ZeilenIn, r.ZeilenOut + r.ZeilenKommentar) << where;

      // Nothing of the user's is touched: the list is as it was, no output
      // appears, and the new file is gone again. Only the scratch file can be
      // left, complete once the run has closed it. The copy into it runs to
      // its end unless the input or the scratch file itself fails: a failure
      // on the output side (its Identify, its new file) is told after it.
      std::size_t scratch_made_at = 0;
      std::size_t scratch_closed = 0;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool on_scratch = std::filesystem::path(steps[i].path).filename() == "liste.txt";
        if (steps[i].op == Op::CreateNew && on_scratch && scratch_made_at == 0) scratch_made_at = i + 1;
        if (steps[i].op == Op::Close && on_scratch && scratch_closed == 0) scratch_closed = i + 1;
      }
      const bool on_copy_side =
          step <= scratch_made_at || ((op == Op::Read || op == Op::Write || op == Op::Close) && !on_new_file);
      const bool scratch_whole = step > scratch_closed || !on_copy_side;
      EXPECT_TRUE(ReadBytes(input) == input_bytes) << where << ": the list stays as it was";
      const bool scratch_created = std::filesystem::exists(scratch);
      EXPECT_EQ(dir.Names(), scratch_created ? (std::vector<std::string>{"liste.asc", "liste.txt"})
                                             : std::vector<std::string>{"liste.asc"})
          << where;
      if (scratch_whole) {
        EXPECT_TRUE(ReadBytes(scratch) == model.scratch) << where << ": the scratch file is complete";
      }
      // The result names the scratch file exactly when it holds the whole list.
      EXPECT_EQ(r.ScratchPath, scratch_whole ? scratch : "") << where;
    }
  }
}

TEST(ConvertFileFailures, FailedDeletionKeepsEveryLaterScratchFile) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.FailAt(Op::Delete, 1);
  std::uint8_t delete_scratch = 1;
  ASSERT_EQ(
      ConvertFile(dir.Write("a.asc", "1,2,\"a\"\n"), ConversionMode::ModeCsv, delete_scratch, fs).Status,
      ConversionStatus::StatusCompleted);
  EXPECT_EQ(delete_scratch, 0);
  // Deleting would work now, but the flag stays off for good.
  ASSERT_EQ(
      ConvertFile(dir.Write("b.asc", "3,4,\"b\"\n"), ConversionMode::ModeCsv, delete_scratch, fs).Status,
      ConversionStatus::StatusCompleted);
  EXPECT_EQ(delete_scratch, 0);
  EXPECT_EQ(fs.CountOf(Op::Delete), 1);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.asc", "a.csv", "a.txt", "b.asc", "b.csv", "b.txt"}));
}

}  // namespace
}  // namespace poiwerk
