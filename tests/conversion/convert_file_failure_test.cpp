// A run whose file operations fail, one at a time, at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "reference_model.h"
#include "test_files.h"
#include "text/message_text.h"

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
    if (r.Status == ConversionStatus::StatusCompleted) {
      // Only the clean-up of the scratch file behind the parts fails nothing.
      EXPECT_TRUE(steps[step - 1].path.ends_with(".txt")) << where;
      for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(ReadBytes(parts[k]), fresh[k]) << where;
      continue;
    }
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

// Every file a run leaves in another's place, or as all that is left of
// one, is on the disk before the rename that makes it count: each new
// output, each part and the copy of the old list (*.alt) is synced after
// its last write and before the first rename; the scratch copy, which
// replaces nothing, is not synced at all. Whatever order the code takes,
// a crash right after a rename finds complete files.
TEST(ConvertFileFailures, EveryFileThatTakesAPlaceIsOnTheDiskBeforeTheRename) {
  const std::string with_end_mark = LargeList() + "\x1a;Rest hinter dem Ende\n";
  const struct {
    const char* name;
    ConversionMode mode;
    std::string list;
    std::uint32_t parts;               // points per part; 0: one output
    std::vector<std::string> durable;  // the files that must be synced
  } cases[] = {
      {"csv", ConversionMode::ModeCsv, LargeList(), 0, {"liste.csv.poiwerk.tmp"}},
      {"asc over the list, its old form kept",
       ConversionMode::ModeAsc,
       with_end_mark,
       0,
       {"liste.asc.poiwerk.tmp", "liste.asc.alt"}},
      {"gpi, its size written last", ConversionMode::ModeGpi, LargeList(), 0, {"liste.gpi.poiwerk.tmp"}},
      {"gpx in parts",
       ConversionMode::ModeGpx,
       LargeList(),
       20000,
       {"liste-1.gpx.poiwerk.tmp", "liste-2.gpx.poiwerk.tmp", "liste-3.gpx.poiwerk.tmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FaultyFileSystem fs;
    std::uint8_t delete_scratch = 0;
    const std::string input = dir.Write("liste.asc", c.list);
    const ConversionResult r = c.parts != 0 ? ConvertFileInParts(input, c.mode, c.parts, delete_scratch, fs)
                                            : ConvertFile(input, c.mode, delete_scratch, fs);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    std::vector<std::string> durable = c.durable;
    for (const std::string& part : r.PartPaths) {
      durable.push_back(std::filesystem::path(part).filename().string() + ".poiwerk.tmp");
    }
    if (c.parts != 0) {
      ASSERT_GE(durable.size(), 3U);
    }
    const std::vector<FaultyFileSystem::Call>& steps = fs.calls();
    const auto end = static_cast<std::ptrdiff_t>(steps.size());
    const auto first = [&](Op op, const std::string& path) {
      return std::find_if(steps.begin(), steps.end(),
                          [&](const auto& s) { return s.op == op && s.path == path; }) -
             steps.begin();
    };
    const auto last_write = [&](const std::string& path) {
      std::ptrdiff_t last = -1;
      for (std::ptrdiff_t k = 0; k < end; ++k) {
        const auto& s = steps[static_cast<std::size_t>(k)];
        if ((s.op == Op::Write || s.op == Op::WriteAt) && s.path == path) last = k;
      }
      return last;
    };
    const auto first_rename =
        std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.op == Op::Replace; }) -
        steps.begin();
    ASSERT_LT(first_rename, end);
    for (const std::string& name : durable) {
      SCOPED_TRACE(name);
      const std::string path = dir.File(name);
      const auto written = last_write(path);
      const auto synced = first(Op::Sync, path);
      ASSERT_GE(written, 0);
      EXPECT_LT(written, synced) << "synced before its last write, or not at all";
      EXPECT_LT(synced, first_rename) << "renamed before it was on the disk";
      if (name.ends_with(".poiwerk.tmp")) {
        const std::string target = path.substr(0, path.size() - std::string_view(".poiwerk.tmp").size());
        EXPECT_LT(synced, first(Op::Replace, target));
        EXPECT_LT(first(Op::Replace, target), end) << "never renamed over " << target;
      }
    }
    EXPECT_EQ(first(Op::Sync, dir.File("liste.txt")), end) << "the scratch copy synced";
    EXPECT_LT(last_write(dir.File("liste.txt")), first_rename);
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
      // The order that makes the replacement safe, whatever the code's own
      // order: the new file is on the disk before it is renamed over the
      // output, and the scratch file goes (its folder synced with it) after.
      const auto at = [&](Op op, const std::string& ending) {
        return std::find_if(steps.begin(), steps.end(),
                            [&](const auto& c) { return c.op == op && c.path.ends_with(ending); }) -
               steps.begin();
      };
      const auto end = static_cast<std::ptrdiff_t>(steps.size());
      ASSERT_LT(at(Op::Sync, ".poiwerk.tmp"), at(Op::Replace, ""));
      ASSERT_LT(at(Op::Replace, ""), end);
      ASSERT_LT(at(Op::Replace, ""), at(Op::Delete, "liste.txt"));
      ASSERT_LT(at(Op::Delete, "liste.txt"), end);
      ASSERT_EQ(steps.front().op, Op::OpenRead);
      ASSERT_EQ(steps.back().op, Op::Delete);
      // A new list is locked before it takes the list's name, where a lock
      // allows that, so that no other run starts on it before this one is
      // done.
      if (mode == ConversionMode::ModeAsc && !fs.LocksBlockReplace()) {
        ASSERT_LT(at(Op::Sync, ".poiwerk.tmp"), at(Op::Lock, ".poiwerk.tmp"));
        ASSERT_LT(at(Op::Lock, ".poiwerk.tmp"), at(Op::Replace, ""));
      }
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

      if (op == Op::Lock && steps[step - 1].path.ends_with(".poiwerk.tmp")) {
        // The complete new list, locked so that its lock moves with the
        // name: without that lock the run goes on as where there are none.
        EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted) << where;
        EXPECT_TRUE(ReadBytes(input) == model.output) << where;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << where;
        continue;
      }
      if (step == 1 || op == Op::Lock) {
        // The input cannot be opened, or another run holds it: nothing is touched.
        EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened) << where;
        EXPECT_EQ(r.ErrorText, kInputNotOpenedText) << where;
        EXPECT_EQ(r.ErrorKind == SystemErrorKind::InUseByAnotherRun, op == Op::Lock) << where;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << where;
        EXPECT_TRUE(ReadBytes(input) == input_bytes) << where;
        continue;
      }
      const std::string scratch = dir.File("liste.txt");
      const std::string output = dir.File(mode == ConversionMode::ModeAsc ? "liste.asc" : "liste.csv");
      const auto replace_step = static_cast<std::size_t>(
          std::find_if(steps.begin(), steps.end(), [](const auto& c) { return c.op == Op::Replace; }) -
          steps.begin() + 1);
      if (step > replace_step && op == Op::Identify) {
        // The scratch file's name cannot be checked to name the file the
        // run made: it stays, and the run says why.
        EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted) << where;
        EXPECT_NE(r.ScratchNote, "") << where;
        EXPECT_TRUE(ReadBytes(scratch) == model.scratch) << where;
        continue;
      }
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
          step <= scratch_made_at ||
          ((op == Op::Read || op == Op::Write || op == Op::Close || op == Op::Identify) && !on_new_file &&
           step <= scratch_closed);
      const bool scratch_whole = step > scratch_closed || !on_copy_side;
      EXPECT_TRUE(ReadBytes(input) == input_bytes) << where << ": the list stays as it was";
      // A partial scratch file goes; a complete one stays.
      EXPECT_EQ(dir.Names(), scratch_whole ? (std::vector<std::string>{"liste.asc", "liste.txt"})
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

// The device fails when the run asks an open file what it is (fstat): the
// list just opened, or a file the run has just made. The run says so with
// the device's own reason, and the file it made is gone again: no empty
// file stays, only a complete scratch copy.
TEST(ConvertFileFailures, ADeviceErrorWhenAFileIsIdentifiedIsToldAndLeavesNoEmptyFile) {
  constexpr int kEio = 5;
  for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeGpx}) {
    std::vector<FaultyFileSystem::Call> steps;
    {
      TempDir dir;
      FaultyFileSystem fs;
      std::uint8_t delete_scratch = 1;
      ASSERT_EQ(ConvertFile(dir.Write("liste.asc", "8,1,47,2,\"A\"\n"), mode, delete_scratch, fs).Status,
                ConversionStatus::StatusCompleted);
      steps = fs.calls();
    }
    int looked_at = 0;
    for (std::size_t step = 2; step <= steps.size(); ++step) {
      const Op before = steps[step - 2].op;
      // An open file identified: right after it was made, or the list
      // right after it was opened and locked.
      if (steps[step - 1].op != Op::Identify ||
          (before != Op::OpenRead && before != Op::Lock && before != Op::CreateNew)) {
        continue;
      }
      ++looked_at;
      const std::string where = "Identify at step " + std::to_string(step) + " on " + steps[step - 1].path;
      TempDir dir;
      const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
      FaultyFileSystem fs;
      fs.InjectAs(SystemErrorKind::DeviceError, kEio);
      fs.FailAtStep(static_cast<int>(step));
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch, fs);
      EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << where;
      EXPECT_EQ(r.ErrorKind, SystemErrorKind::DeviceError) << where;
      EXPECT_EQ(r.SystemErrorCode, kEio) << where;
      EXPECT_EQ(ReasonText(r.ErrorKind, r.SystemErrorCode), "Lese- oder Schreibfehler des Ger\xC3\xA4ts")
          << where;
      EXPECT_EQ(fs.open_files(), 0) << where;
      for (const std::string& name : dir.Names()) {
        if (name == "liste.asc") continue;
        EXPECT_EQ(dir.File(name), r.ScratchPath) << where << ": " << name << " left";
        EXPECT_NE(ReadBytes(dir.File(name)), "") << where << ": " << name << " left empty";
      }
    }
    EXPECT_GE(looked_at, 3) << static_cast<int>(mode);  // the list, the scratch copy, the new output
  }
}

// Another program changes a file while a run holds it: writes it anew
// (`rewrite`), or saves it as editors do, writing beside it and renaming
// over it. False where the system refuses it: Windows keeps a file that a
// run holds open from being written or replaced, so there the change
// cannot happen at all.
bool ChangeFile(const std::filesystem::path& path, std::string_view bytes, bool rewrite) {
  const std::filesystem::path written = rewrite ? path : std::filesystem::path(path).concat(".editor");
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return false;
  }
  if (rewrite) return true;
  std::error_code error;
  std::filesystem::rename(written, path, error);
  if (!error) return true;
  // The editor's own file goes again; the refusal is what counts.
  std::error_code ignored;
  std::filesystem::remove(written, ignored);
  return false;
}

// An editor saves the list as editors do (writes beside it, renames over
// it) just before each step of an asc run that replaces it. The save is
// never lost: it stays in the list, and the run's result is kept under a
// name of its own or the run is refused; or the save comes after the run's
// rename. A list with content behind a byte 26, whose old form the run
// keeps as *.alt, and one without.
TEST(ConvertFileFailures, AnEditorsSaveAtAnyStepIsNeverLost) {
  const std::string editor_bytes = "8,5,47,5,\"vom Editor\"\n";
  for (const std::string& list_bytes :
       {std::string("8,1,47,2,\"A\"\n\x1a;Rest\n"), std::string("8,1,47,2,\"A\"\n")}) {
    const auto model = testing::ModelConversion(list_bytes, ConversionMode::ModeAsc);
    std::vector<FaultyFileSystem::Call> steps;
    std::size_t last_look = 0;  // the step of the run's last look at the list
    {
      TempDir dir;
      FaultyFileSystem fs;
      std::uint8_t delete_scratch = 1;
      ASSERT_EQ(
          ConvertFile(dir.Write("liste.asc", list_bytes), ConversionMode::ModeAsc, delete_scratch, fs).Status,
          ConversionStatus::StatusCompleted);
      steps = fs.calls();
      // The old list is on the disk before the list is replaced, and the
      // list is looked at last before that.
      const auto at = [&](Op op, const std::string& ending) {
        return std::find_if(steps.begin(), steps.end(),
                            [&](const auto& c) { return c.op == op && c.path.ends_with(ending); }) -
               steps.begin();
      };
      const auto replace = at(Op::Replace, "");
      ASSERT_LT(replace, static_cast<std::ptrdiff_t>(steps.size()));
      if (list_bytes.find('\x1a') != std::string::npos) {
        ASSERT_LT(at(Op::Sync, "liste.asc.alt"), replace);
      }
      ASSERT_EQ(steps[static_cast<std::size_t>(replace - 1)].op, Op::Identify);
      ASSERT_TRUE(steps[static_cast<std::size_t>(replace - 1)].path.ends_with("liste.asc"));
      last_look = static_cast<std::size_t>(replace);
    }
    for (std::size_t step = 1; step <= steps.size(); ++step) {
      const Op op = steps[step - 1].op;
      const std::string where = std::string("save before ") + testing::OpName(op) + " at step " +
                                std::to_string(step) + " on " + steps[step - 1].path;
      TempDir dir;
      const std::string input = dir.Write("liste.asc", list_bytes);
      FaultyFileSystem fs;
      bool saved = false;
      fs.DoAtStep(static_cast<int>(step),
                  [&] { saved = ChangeFile(dir.path() / "liste.asc", editor_bytes, false); });
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch, fs);
      // By its last look the run holds nothing that keeps a save off (on
      // Windows an open file cannot be saved over): the look sees every
      // save up to that moment.
      if (step == last_look) {
        EXPECT_TRUE(saved) << where;
        EXPECT_EQ(r.ErrorKind, SystemErrorKind::ChangedMeanwhile) << where;
      }
      if (!saved) {
        // Refused by the system while the run holds the list (Windows): the
        // editor says so, and nothing is lost either.
        EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted) << where;
        continue;
      }
      if (op == Op::Replace) {
        // Between the run's last look at the list and its rename no check
        // can see a save: the one moment left, as short as two system calls.
        continue;
      }
      if (step == 1) {
        // Saved before the run opened the list: the run converts the save.
        ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << where;
        EXPECT_TRUE(ReadBytes(input) ==
                    testing::ModelConversion(editor_bytes, ConversionMode::ModeAsc).output);
        continue;
      }
      if (r.Status == ConversionStatus::StatusCompleted) {
        // Only a save after the rename: it replaced the run's result.
        EXPECT_GT(step,
                  static_cast<std::size_t>(std::find_if(steps.begin(), steps.end(),
                                                        [](const auto& c) { return c.op == Op::Replace; }) -
                                           steps.begin()))
            << where;
        EXPECT_EQ(ReadBytes(input), editor_bytes) << where;
        continue;
      }
      EXPECT_EQ(ReadBytes(input), editor_bytes) << where << ": the save stays in the list";
      EXPECT_FALSE(std::filesystem::exists(dir.File("liste.asc.alt"))) << where;
      if (r.ErrorKind == SystemErrorKind::ChangedMeanwhile) {
        EXPECT_EQ(r.KeptPath, dir.File("liste.asc.neu")) << where;
        EXPECT_TRUE(ReadBytes(r.KeptPath) == model.output) << where;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.asc.neu"})) << where;
      } else {
        EXPECT_EQ(r.ErrorKind, SystemErrorKind::InUseByAnotherRun) << where;
        EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened) << where;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc"})) << where;
      }
    }
  }
}

// A list changed while the run wrote its result, where the user already has
// a file named like the kept result: that file stays as it is, and the
// result takes the next free name.
TEST(ConvertFileFailures, AChangedListKeepsTheResultBesideTheUsersOwnNeuFile) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
  dir.Write("liste.asc.neu", "meine eigene Datei\n");
  // The list is written anew just before the run's last look at it, when
  // the run holds nothing that keeps it from being written (Windows would).
  std::size_t last_look = 0;
  {
    TempDir dry;
    FaultyFileSystem fs;
    std::uint8_t delete_scratch = 1;
    ASSERT_EQ(
        ConvertFile(dry.Write("liste.asc", "8,1,47,2,\"A\"\n"), ConversionMode::ModeAsc, delete_scratch, fs)
            .Status,
        ConversionStatus::StatusCompleted);
    const auto& calls = fs.calls();
    last_look = static_cast<std::size_t>(
        std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == Op::Replace; }) -
        calls.begin());
    ASSERT_EQ(calls[last_look - 1].op, Op::Identify);
  }
  FaultyFileSystem fs;
  bool changed = false;
  fs.DoAtStep(static_cast<int>(last_look), [&] {
    changed = ChangeFile(dir.path() / "liste.asc", "8,1,47,2,\"A\"\n8,3,47,4,\"B\"\n", true);
  });
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch, fs);
  ASSERT_TRUE(changed);
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(r.ErrorKind, SystemErrorKind::ChangedMeanwhile);
  EXPECT_EQ(r.KeptPath, dir.File("liste.asc~1.neu"));
  EXPECT_EQ(ReadBytes(r.KeptPath), "8.1,47.2,\"A\"\r\n");
  EXPECT_EQ(ReadBytes(dir.File("liste.asc.neu")), "meine eigene Datei\n");
  EXPECT_EQ(ReadBytes(input), "8,1,47,2,\"A\"\n8,3,47,4,\"B\"\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.asc.neu", "liste.asc~1.neu"}));
}

// The user saves a file under the scratch file's name while the run goes
// on (an editor writes beside it and renames over it): the run deletes
// only the file it made, so the user's stays, and the run says why. At the
// end of a completed run, and where a list changed meanwhile makes the run
// clean up.
TEST(ConvertFileFailures, AFileTheUserSavesUnderTheScratchNameStays) {
  for (const bool list_changes : {false, true}) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
    FaultyFileSystem fs;
    bool changed = true;
    fs.DoAt(Op::Sync, dir.File("liste.asc.poiwerk.tmp"), [&] {
      changed = ChangeFile(dir.path() / "liste.txt", "meine Notizen\n", false);
      if (list_changes) {
        changed = changed && ChangeFile(dir.path() / "liste.asc", "8,1,47,2,\"A\"\n8,3,47,4,\"B\"\n", true);
      }
    });
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch, fs);
    if (!changed) continue;  // refused by the system while the run holds the list (Windows)
    EXPECT_EQ(ReadBytes(dir.File("liste.txt")), "meine Notizen\n") << list_changes;
    EXPECT_EQ(delete_scratch, 1) << list_changes;
    if (list_changes) {
      EXPECT_EQ(r.ErrorKind, SystemErrorKind::ChangedMeanwhile);
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.asc.neu", "liste.txt"}));
    } else {
      ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
      EXPECT_NE(r.ScratchNote.find("andere Datei"), std::string::npos) << r.ScratchNote;
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.txt"}));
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
