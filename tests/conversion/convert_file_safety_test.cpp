// What a run does so that nothing of the user's is lost or exposed: its
// lock against a second run, content behind a byte 26, the permissions of
// new files, a scratch name for a very long file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "files/file_system.h"
#include "modes.h"
#include "reference_model.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

using testing::kModes;
using testing::NameOf;

constexpr auto kAsc = ConversionMode::ModeAsc;
constexpr auto kCompleted = ConversionStatus::StatusCompleted;

// A list held by another run is not touched: no file appears, none changes,
// and the result says why, like an input that cannot be opened.
TEST(ConvertFileLock, ARunOnAListHeldByAnotherRunTouchesNothing) {
  const std::string list = ";K\n8,1,47,2,\"A\"\n";
  for (const ConversionMode mode : kModes) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", list);
    std::unique_ptr<FileLock> other_run;
    ASSERT_TRUE(RealFileSystem().Lock(input, other_run).ok());
    // Even a second lock from this very process is refused: flock() locks
    // belong to the open file, so two runs in one program exclude each other.
    std::unique_ptr<FileLock> second;
    EXPECT_EQ(RealFileSystem().Lock(input, second).kind, SystemErrorKind::InUseByAnotherRun);

    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, mode, delete_scratch);
    EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened) << NameOf(mode);
    EXPECT_EQ(r.ErrorText, kInputNotOpenedText) << NameOf(mode);
    EXPECT_EQ(r.ErrorKind, SystemErrorKind::InUseByAnotherRun) << NameOf(mode);
    EXPECT_EQ(r.OutputPath, "") << NameOf(mode);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << NameOf(mode);
    EXPECT_EQ(ReadBytes(input), list) << NameOf(mode);
    EXPECT_EQ(delete_scratch, 1) << NameOf(mode);

    other_run.reset();
    EXPECT_EQ(ConvertFile(input, mode, delete_scratch).Status, kCompleted) << NameOf(mode);
  }
}

// In ModeAsc the file that will be replaced is locked too, when it is not
// the input (the window converts "liste" into "l.asc").
TEST(ConvertFileLock, AscAlsoLocksTheFileItReplaces) {
  TempDir dir;
  const std::string input = dir.Write("liste", "8,1,47,2,\"A\"\n");
  const std::string replaced = dir.Write("l.asc", "anderer Lauf\n");
  std::unique_ptr<FileLock> other_run;
  ASSERT_TRUE(RealFileSystem().Lock(replaced, other_run).ok());
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, kAsc, delete_scratch);
  EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened);
  EXPECT_EQ(r.ErrorKind, SystemErrorKind::InUseByAnotherRun);
  EXPECT_EQ(ReadBytes(replaced), "anderer Lauf\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"l.asc", "liste"}));

  // The lock is held to the last step: while the run deletes its scratch
  // file, the input is still locked.
  other_run.reset();
  testing::FaultyFileSystem fs;
  ASSERT_EQ(ConvertFile(input, kAsc, delete_scratch, fs).Status, kCompleted);
  EXPECT_EQ(fs.calls().back().op, testing::Op::Delete);
  // The input and the file replaced; where a lock does not keep a file
  // from being replaced, also the new file before it takes that name.
  EXPECT_EQ(fs.CountOf(testing::Op::Lock), fs.LocksBlockReplace() ? 2 : 3);
  EXPECT_EQ(ReadBytes(replaced), "8.1,47.2,\"A\"\r\n");
}

struct AbandonedRunCase {
  const char* name;
  const char* list_name;
  std::string list;
  ConversionMode mode;
  const char* replaced;                      // another file that the output replaces, or none
  const char* failing_write;                 // the name's end of the file whose first write throws
  std::vector<std::string> deleted;          // the ends of the names, in the order they go
  std::vector<std::string> locks_let_go_of;  // the names locked, in the order they are let go of
};

// A run that ends by an exception (out of memory) leaves nothing behind:
// its files are deleted, the scratch file first, and only then are the
// locks let go of, the list's last, so that no other run starts on the
// list or the file replaced while this one still has files beside them.
TEST(ConvertFileLock, AnAbandonedRunDeletesItsFilesBeforeItLetsGoOfTheLocks) {
  const std::vector<AbandonedRunCase> cases = {
      // clang-format off
      {"csv", "liste.asc", "8,1,47,2,\"A\"\n", ConversionMode::ModeCsv, nullptr, ".tmp",
       {".txt", ".tmp"}, {"liste.asc"}},
      {"asc onto another file", "liste", "8,1,47,2,\"A\"\n", kAsc, "l.asc", ".tmp",
       {".txt", ".tmp"}, {"l.asc", "liste"}},
      {"asc keeping the old list", "liste.asc", std::string("8,1,47,2,\"A\"\n\x1a" "Rest"), kAsc, nullptr, ".alt",
       {".txt", ".alt", ".tmp"}, {"liste.asc"}},
      // clang-format on
  };
  const auto ends_with = [](const std::string& path, const std::string& end) {
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  const auto name_of = [](const std::string& path) {
    return std::filesystem::path(path).filename().string();
  };
  for (const AbandonedRunCase& c : cases) {
    // Which write it is, over all files, from a run that completes.
    int nth = 0;
    {
      TempDir dir;
      const std::string input = dir.Write(c.list_name, c.list);
      if (c.replaced != nullptr) dir.Write(c.replaced, "alt\n");
      testing::FaultyFileSystem fs;
      std::uint8_t delete_scratch = 1;
      ASSERT_EQ(ConvertFile(input, c.mode, delete_scratch, fs).Status, kCompleted) << c.name;
      for (const auto& call : fs.calls()) {
        if (call.op != testing::Op::Write) continue;
        ++nth;
        if (ends_with(call.path, c.failing_write)) break;
      }
    }
    TempDir dir;
    const std::string input = dir.Write(c.list_name, c.list);
    std::vector<std::string> names{c.list_name};
    if (c.replaced != nullptr) {
      dir.Write(c.replaced, "alt\n");
      names = {c.replaced, c.list_name};
    }
    testing::FaultyFileSystem fs;
    fs.ThrowAt(testing::Op::Write, nth);
    std::uint8_t delete_scratch = 1;
    EXPECT_THROW(ConvertFile(input, c.mode, delete_scratch, fs), std::bad_alloc) << c.name;
    EXPECT_EQ(dir.Names(), names) << c.name;
    EXPECT_EQ(ReadBytes(input), c.list) << c.name;

    std::vector<std::string> deleted;
    std::size_t after_last_delete = 0;
    for (std::size_t k = 0; k < fs.calls().size(); ++k) {
      const auto& call = fs.calls()[k];
      if (call.op != testing::Op::Delete) continue;
      deleted.push_back(std::filesystem::path(call.path).extension().string());
      after_last_delete = k + 1;
    }
    EXPECT_EQ(deleted, c.deleted) << c.name;
    std::vector<std::string> let_go;
    for (const auto& release : fs.releases()) {
      let_go.push_back(name_of(release.path));
      EXPECT_GE(release.after_calls, after_last_delete) << c.name << ": " << release.path;
    }
    EXPECT_EQ(let_go, c.locks_let_go_of) << c.name;
  }
}

struct EndMarkCase {
  const char* name;
  std::string input;
  std::uint64_t left_out;
};

// The output still ends at the first byte 26. When anything but further
// byte 26s follows it, the result counts those bytes, and in ModeAsc the
// scratch file, which holds them, stays whatever DeleteScratch says.
TEST(ConvertFileEndMark, ContentBehindAByte26IsCountedAndTheListKeptInAsc) {
  const std::string head = "1,2,\"a\"\r\n3,4";
  const EndMarkCase cases[] = {
      {"no byte 26", head + "\r\n", 0},
      {"byte 26 at the end", head + "\x1A", 0},
      {"only byte 26s behind it", head + "\x1A\x1A\x1A", 0},
      {"lines behind it", head + "\x1A" + "5,6\r\n;x\n", 8},
      {"a TAB behind it", head + "\x1A\t", 1},
      {"byte 26s and a line behind it", head + "\x1A\x1A\x1Az\x1A", 4},
  };
  for (const auto& c : cases) {
    for (const ConversionMode mode : kModes) {
      const std::string where = std::string(c.name) + ", " + NameOf(mode);
      TempDir dir;
      const std::string input = dir.Write("liste.asc", c.input);
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      EXPECT_EQ(r.Status, kCompleted) << where;
      if (r.Status != kCompleted) continue;
      EXPECT_EQ(r.BytesLeftOut, c.left_out) << where;
      EXPECT_EQ(ReadBytes(r.OutputPath), "1,2,\"a\"\r\n3,4\r\n") << where;
      EXPECT_EQ(r.ZeilenIn, 2) << where;
      EXPECT_EQ(delete_scratch, 1) << where << ": the flag itself stays as it was";
      EXPECT_EQ(r.ScratchPath, dir.File("liste.txt")) << where;
      EXPECT_FALSE(std::filesystem::exists(r.ScratchPath)) << where;
      // A run that replaces the list keeps what it did not convert: the
      // list as it was, byte for byte, TABs and line ends included.
      const bool kept = mode == kAsc && c.left_out > 0;
      EXPECT_EQ(r.BackupPath, kept ? dir.File("liste.asc.alt") : "") << where;
      if (kept) {
        EXPECT_EQ(ReadBytes(r.BackupPath), c.input) << where;
      }
      EXPECT_EQ(dir.Names().size(), mode == kAsc ? 1u + kept : 2u) << where;
    }
  }
}

// Counting streams: megabytes behind the byte 26 are counted block by block.
TEST(ConvertFileEndMark, CountsAcrossBlocks) {
  TempDir dir;
  const std::string behind(3 * (std::size_t{1} << 20) + 7, 'x');
  const std::string input =
      dir.Write("liste.asc", std::string((std::size_t{1} << 20) - 1, 'a') + "\x1A" + behind);
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted);
  EXPECT_EQ(r.BytesLeftOut, behind.size());
}

}  // namespace
}  // namespace poiwerk
