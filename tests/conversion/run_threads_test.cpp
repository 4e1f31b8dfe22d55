// A run whose line pass goes on its worker thread against the same run on
// the caller's thread alone: the same files, the same counters, the same
// file operations in the same order, and files that hold by themselves
// (which a fault both ways share would not pass); and the worker thread
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "output_checks.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "reference_model.h"
#include "run/block_sizes.h"
#include "run/run_threads.h"
#include "run/worker_thread.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using detail::RunThreads;
using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::TempDir;

constexpr ConversionMode kEveryMode[] = {
    ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeAsc, ConversionMode::ModeGpx,
    ConversionMode::ModeKml, ConversionMode::ModeOv2,  ConversionMode::ModeGpi};

// Lines of every kind, cut at no particular place, up to `bytes` bytes.
std::string MixedLines(std::size_t bytes, const std::string& text) {
  const char* pieces[] = {"8,123456,47,5,\"", "8.1,47.2,\"Platz  am  See ", ";Kommentar ",      "\t", "",
                          "x-y z ",           "9.5,48.5,\"Ufer\",\"Strom ", " ;kein Kommentar "};
  const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\n"};
  std::string lines;
  for (unsigned i = 0; lines.size() < bytes; ++i) {
    lines += pieces[(i * 7) % std::size(pieces)];
    lines += text + std::to_string(i) + "\"";
    lines += ends[(i * 3) % std::size(ends)];
  }
  return lines;
}

struct Outcome {
  ConversionResult result;
  std::vector<std::pair<std::string, std::string>> files;  // every file left, name and bytes
};

bool IsPointMode(ConversionMode mode) {
  return mode != ConversionMode::ModeCsv && mode != ConversionMode::ModeNuvi &&
         mode != ConversionMode::ModeAsc;
}

// What the files of a run must be by themselves, whichever way made them:
// the scratch copy the normalised list; the lines of csv, nuvi and asc the
// plain model's; GPX and KML well-formed (and valid by the schema with
// `schema`), OV2 and GPI records that add up; every point written in one
// of the outputs.
void ExpectFilesHoldThemselves(const std::string& list, ConversionMode mode, const ConversionResult& result,
                               const TempDir& dir, bool schema) {
  const testing::ModelResult model = testing::ModelConversion(list, mode);
  EXPECT_TRUE(ReadBytes(dir.File("liste.txt")) == model.scratch) << "the scratch copy";
  EXPECT_EQ(result.ZeilenIn, model.ZeilenIn);
  EXPECT_EQ(result.ZeilenKommentar, model.ZeilenKommentar);
  if (!IsPointMode(mode)) {
    EXPECT_TRUE(ReadBytes(result.OutputPath) == model.output) << "the output's lines";
    return;
  }
  const std::vector<std::string> outputs =
      result.PartPaths.empty() ? std::vector<std::string>{result.OutputPath} : result.PartPaths;
  std::size_t points = 0;
  for (const std::string& output : outputs) {
    std::string problem;
    points += testing::PointsIn(ReadBytes(output), mode, problem);
    EXPECT_EQ(problem, "") << output;
    if (schema && (mode == ConversionMode::ModeGpx || mode == ConversionMode::ModeKml)) {
      EXPECT_EQ(testing::SchemaProblem(output, mode), "") << output;
    }
  }
  EXPECT_EQ(points, static_cast<std::size_t>(result.ZeilenOut - result.PointsLeftOut));
}

// With `schema`, the GPX and KML files are also checked by xmllint.
Outcome RunOn(RunThreads threads, const std::string& list, ConversionMode mode, std::uint32_t parts,
              bool schema) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", list);
  std::uint8_t delete_scratch = 0;  // the scratch copy is compared too
  FaultyFileSystem fs;
  Outcome outcome;
  outcome.result = detail::ConvertFileOn(threads, input, mode, delete_scratch, fs, nullptr, parts);
  if (outcome.result.Status == ConversionStatus::StatusCompleted) {
    ExpectFilesHoldThemselves(list, mode, outcome.result, dir, schema);
  }
  for (const std::string& name : dir.Names()) outcome.files.emplace_back(name, ReadBytes(dir.File(name)));
  return outcome;
}

// Lists that cross the blocks of both ways of running in every way the
// line pass must join again: a CR at a block's end and its LF behind it, a
// line longer than two blocks, a byte 26 in a later block; lists whose
// encoding only a late byte decides (held back, or read back when longer
// than what is held back); a byte-order mark; lists in parts.
TEST(RunThreads, TheWorkerGivesTheSameFilesAsTheCallersThreadAlone) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // A CR at a block's end whichever way the run reads (kCommonBlockEnd).
  constexpr std::size_t kEnd = detail::kCommonBlockEnd;
  std::string cr_at_block_end = MixedLines(kEnd - 300, "A");
  cr_at_block_end.append(kEnd - 1 - cr_at_block_end.size(), 'a');
  cr_at_block_end += "\r\n" + MixedLines(kMiB, "B");
  std::string long_line = MixedLines(3 * kMiB, "C");
  long_line.insert(kMiB / 2, std::string(2 * detail::kBlockSize + 17, 'L'));
  // Longer than a buffer a run keeps (kLargeLine).
  std::string longer_than_kept = MixedLines(kMiB, "E");
  longer_than_kept.insert(kMiB / 3, "8,5,47,5,\"" + std::string(detail::kLargeLine + kMiB, 'K') + "\",\"" +
                                        std::string(kMiB, 'k') + "\"\n");
  std::string end_mark = MixedLines(3 * kMiB, "D");
  end_mark.insert(kMiB + 5000, "\x1A");
  // What GPX, KML, OV2 and GPI hold back while the encoding is open.
  constexpr std::size_t kHold = detail::kEncodingHoldBack;
  const struct {
    const char* name;
    std::string list;
    std::uint32_t parts;  // points per part; 0: one file
  } cases[] = {
      {"empty list", "", 0},
      {"one line without line end", "8,1,47,2,\"A\"", 0},
      {"CR at the end of a block", cr_at_block_end, 0},
      {"a line longer than two blocks", long_line, 0},
      {"a line longer than a buffer that is kept", longer_than_kept, 0},
      {"a byte 26 in a later block", end_mark, 0},
      {"Windows-1252 from its first umlaut", MixedLines(2 * kMiB, "M\xFCnchen "), 0},
      {"UTF-8 held back", MixedLines(kHold / 2, "A") + MixedLines(kHold / 2, "M\xC3\xBCnchen "), 0},
      {"UTF-8 read back", MixedLines(kMiB, "A") + MixedLines(3 * kHold, "M\xC3\xBCnchen "), 0},
      {"a late byte decides",
       MixedLines(kMiB, "A") + MixedLines(3 * kHold, "M\xC3\xBCnchen ") + "1,2,\"\xFC\"\n", 0},
      {"byte-order mark", "\xEF\xBB\xBF" + MixedLines(2 * kMiB, "\xC3\xA4"), 0},
      {"in parts", MixedLines(2 * kMiB, "P"), 3000},
  };
  for (const auto& c : cases) {
    for (const ConversionMode mode : kEveryMode) {
      const bool point_format = IsPointMode(mode);
      // Parts are for the point formats.
      if (c.parts != 0 && !point_format) continue;
      const std::string where = std::string(c.name) + ", mode " + std::to_string(static_cast<int>(mode));
      SCOPED_TRACE(where);
      const Outcome one = RunOn(RunThreads::CallerOnly, c.list, mode, c.parts, true);
      const Outcome two = RunOn(RunThreads::WithWorker, c.list, mode, c.parts, false);
      ASSERT_EQ(one.result.Status, ConversionStatus::StatusCompleted) << where;
      EXPECT_EQ(two.result.Status, ConversionStatus::StatusCompleted) << where;
      EXPECT_EQ(two.result.ZeilenIn, one.result.ZeilenIn) << where;
      EXPECT_EQ(two.result.ZeilenOut, one.result.ZeilenOut) << where;
      EXPECT_EQ(two.result.ZeilenKommentar, one.result.ZeilenKommentar) << where;
      EXPECT_EQ(two.result.PointsLeftOut, one.result.PointsLeftOut) << where;
      EXPECT_EQ(two.result.BytesLeftOut, one.result.BytesLeftOut) << where;
      EXPECT_EQ(two.result.PartPaths.size(), one.result.PartPaths.size()) << where;
      ASSERT_EQ(two.files.size(), one.files.size()) << where;
      for (std::size_t k = 0; k < one.files.size(); ++k) {
        EXPECT_EQ(two.files[k].first, one.files[k].first) << where;
        EXPECT_TRUE(two.files[k].second == one.files[k].second) << where << ": " << one.files[k].first;
      }
      if (c.parts != 0) {
        EXPECT_GT(one.result.PartPaths.size(), 2u) << where;
      }
    }
  }
}

// Every line an observer hears of, as text, in order; where the run may
// tell it on its worker (as the window's count of refused lines).
class Recorder final : public LineObserver {
 public:
  explicit Recorder(bool on_a_worker) : on_a_worker_(on_a_worker) {}
  void LineChanged(const LineChange& c) override {
    heard.push_back("changed " + std::to_string(c.Line) + " " + std::to_string(c.TabNulRemoved) + " " +
                    std::to_string(c.BlanksRemoved) + " " + std::to_string(c.CoordinatesRepaired) +
                    std::to_string(c.SplitForNuvi) + std::to_string(c.Vanished) +
                    std::to_string(c.ContentEndsHere) + " " + std::to_string(c.BytesLeftOut) + " " +
                    std::string(c.Before) + " -> " + std::string(c.After));
  }
  void LineRefused(const LineRefusal& r) override { heard.push_back("refused " + Refusal(r)); }
  void WrittenLineRefused(const LineRefusal& r) override { heard.push_back("written refused " + Refusal(r)); }
  void LinesDone() override { heard.push_back("done"); }
  bool TakesLinesOnAWorker() const override { return on_a_worker_; }

  std::vector<std::string> heard;

 private:
  static std::string Refusal(const LineRefusal& r) {
    return std::to_string(r.Line) + " " + std::to_string(r.Problems) + " " + std::to_string(r.Fields) + " " +
           std::string(r.Text);
  }
  bool on_a_worker_;
};

// An observer that may take the lines on the worker hears the same, in the
// same order, as one on the caller's thread alone, and the files are the
// same: TAB and NUL bytes left out across blocks, repairs, splits, lines a
// loader would refuse, content behind a byte 26.
TEST(RunThreads, AnObserverOnTheWorkerHearsWhatItHearsOnTheCallersThread) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string list = "Points\nCreated at: 2026\n" + MixedLines(3 * kMiB, "Rhein-Ufer am alten Hafen ");
  for (std::size_t at = 1000; at < list.size(); at += 70001)
    list.insert(at, at % 2 ? "\t" : std::string(2, '\0'));
  const std::string with_end_mark = list + "\x1A" + "9,5,48,5,\"hinten\"\n";
  for (const std::string* bytes : {&std::as_const(list), &with_end_mark}) {
    for (const ConversionMode mode :
         {ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeAsc}) {
      const std::string where = "mode " + std::to_string(static_cast<int>(mode));
      std::vector<std::string> outputs;
      std::vector<std::vector<std::string>> heard;
      for (const bool on_a_worker : {false, true}) {
        TempDir dir;
        const std::string input = dir.Write("liste.asc", *bytes);
        std::uint8_t delete_scratch = 1;
        FaultyFileSystem fs;
        Recorder recorder(on_a_worker);
        const ConversionResult r =
            detail::ConvertFileOn(on_a_worker ? RunThreads::WithWorker : RunThreads::CallerOnly, input, mode,
                                  delete_scratch, fs, &recorder);
        ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << where;
        outputs.push_back(ReadBytes(r.OutputPath));
        heard.push_back(recorder.heard);
        for (const auto& call : fs.calls()) EXPECT_EQ(call.thread, std::this_thread::get_id()) << where;
      }
      EXPECT_TRUE(outputs[0] == outputs[1]) << where;
      EXPECT_TRUE(outputs[0] == testing::ModelConversion(*bytes, mode).output) << where;
      ASSERT_GT(heard[0].size(), 100u) << where;
      ASSERT_EQ(heard[1].size(), heard[0].size()) << where;
      for (std::size_t k = 0; k < heard[0].size(); ++k) EXPECT_EQ(heard[1][k], heard[0][k]) << where;
    }
  }
}

// The tests that fail one operation after another count on this: whichever
// thread converts, a run of the same list asks for the same operations in
// the same order, each on the caller's thread.
TEST(RunThreads, FileOperationsComeInTheSameOrderInEveryRun) {
  const std::string list = MixedLines(std::size_t{5} << 20, "M\xFCnchen ");
  for (const ConversionMode mode :
       {ConversionMode::ModeCsv, ConversionMode::ModeGpx, ConversionMode::ModeGpi}) {
    std::vector<std::vector<FaultyFileSystem::Call>> calls;
    for (int round = 0; round < 3; ++round) {
      TempDir dir;
      const std::string input = dir.Write("liste.asc", list);
      FaultyFileSystem fs;
      std::uint8_t delete_scratch = 1;
      const ConversionResult r =
          detail::ConvertFileOn(RunThreads::WithWorker, input, mode, delete_scratch, fs);
      ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted);
      for (const auto& call : fs.calls()) {
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << testing::OpName(call.op) << " on " << call.path;
      }
      calls.push_back(fs.calls());
    }
    // Blocks of both files written many times over (fewer, larger ones in a
    // build without the worker).
    ASSERT_GT(
        std::count_if(calls[0].begin(), calls[0].end(), [](const auto& c) { return c.op == Op::Write; }), 8);
    for (std::size_t round = 1; round < calls.size(); ++round) {
      ASSERT_EQ(calls[round].size(), calls[0].size()) << "mode " << static_cast<int>(mode);
      for (std::size_t k = 0; k < calls[0].size(); ++k) {
        EXPECT_EQ(calls[round][k].op, calls[0][k].op) << "step " << k + 1;
        // Each round has a folder of its own.
        EXPECT_EQ(std::filesystem::path(calls[round][k].path).filename(),
                  std::filesystem::path(calls[0][k].path).filename())
            << "step " << k + 1;
      }
    }
  }
}

// A run that ends by an exception on the caller's thread while the worker
// converts the next block (a write of the output that runs out of memory):
// the worker's job ends first, then the files go; nothing is left open and
// nothing of the run's behind.
TEST(RunThreads, AnExceptionWhileTheWorkerConvertsLeavesNothingBehind) {
  const std::string list = MixedLines(std::size_t{4} << 20, "A");
  for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeKml}) {
    for (const int nth : {1, 2, 5}) {
      TempDir dir;
      const std::string input = dir.Write("liste.asc", list);
      FaultyFileSystem fs;
      fs.ThrowAt(Op::Write, nth);
      std::uint8_t delete_scratch = 1;
      EXPECT_THROW(detail::ConvertFileOn(RunThreads::WithWorker, input, mode, delete_scratch, fs),
                   std::bad_alloc);
      EXPECT_EQ(fs.open_files(), 0) << nth;
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << nth;
      EXPECT_TRUE(ReadBytes(input) == list);
    }
  }
}

TEST(WorkerThread, RunsEachJobAndHandsBackWhatItThrew) {
  detail::WorkerThread worker;
  if (!worker.Launch()) GTEST_SKIP() << "this build has no worker thread";
  int done = 0;
  std::thread::id ran_on;
  worker.Start([&] {
    ++done;
    ran_on = std::this_thread::get_id();
  });
  worker.Wait();
  EXPECT_EQ(done, 1);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  worker.Start([] { throw std::runtime_error("job"); });
  EXPECT_THROW(worker.Wait(), std::runtime_error);
  worker.Start([&] { ++done; });  // the thread goes on after a job that threw
  worker.Wait();
  EXPECT_EQ(done, 2);
  worker.Start([] { throw std::runtime_error("dropped"); });
  worker.WaitQuietly();
  worker.Wait();  // nothing left to rethrow
}

TEST(WorkerThread, EndsOnlyOnceTheJobUnderWayIsDone) {
  std::atomic<bool> finished = false;
  {
    detail::WorkerThread worker;
    if (!worker.Launch()) GTEST_SKIP() << "this build has no worker thread";
    worker.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace poiwerk
