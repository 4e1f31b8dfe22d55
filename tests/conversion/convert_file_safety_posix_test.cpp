// What a run does where POSIX rules apply: the permission bits of the files
// it makes (modes and the umask), and its scratch name when a numbered one
// would pass the longest name a folder entry may have. (Windows limits the
// whole path instead, to 260 characters, which Wine does not show as
// Windows does.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "conversion.h"
#include "modes.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

using testing::kModes;
using testing::NameOf;

constexpr auto kAsc = ConversionMode::ModeAsc;
constexpr auto kCompleted = ConversionStatus::StatusCompleted;

// The scratch and output files are no more readable than the list: its
// permission bits less the umask, always writable by their owner.
TEST(ConvertFilePermissions, NewFilesTakeTheListsPermissions) {
  const struct {
    mode_t list, umask, created;
  } cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0664, 022, 0644}, {0644, 077, 0600}, {0444, 022, 0644},
  };
  for (const auto& c : cases) {
    for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeNuvi}) {
      TempDir dir;
      const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
      ASSERT_EQ(::chmod(input.c_str(), c.list), 0);
      const mode_t previous = ::umask(c.umask);
      std::uint8_t delete_scratch = 0;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      ::umask(previous);
      EXPECT_EQ(r.Status, kCompleted) << r.ErrorText;
      for (const std::string& made : {r.OutputPath, r.ScratchPath}) {
        struct stat info {};
        EXPECT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, c.created) << made << " from a list with mode 0" << std::oct << c.list;
      }
    }
  }
}

// A file that exists already keeps its own permissions when it is
// replaced, as it does with cp.
TEST(ConvertFilePermissions, AReplacedFileKeepsItsOwn) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
  ASSERT_EQ(::chmod(input.c_str(), 0600), 0);
  const std::string output = dir.Write("liste.csv", "alt\n");
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  std::uint8_t delete_scratch = 1;
  ASSERT_EQ(ConvertFile(input, ConversionMode::ModeCsv, delete_scratch).Status, kCompleted);
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(ConvertFile(input, kAsc, delete_scratch).Status, kCompleted);
  ASSERT_EQ(::stat(input.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// With a name of 255 bytes (the most a name may have here) whose ".txt"
// name is taken, a numbered name is too long: a short one in the same folder
// is taken instead, and the user's file stays as it was.
TEST(ConvertFileScratchName, ALongNameStillGetsAScratchFile) {
  TempDir dir;
  const std::string base(251, 'x');
  const std::string input = dir.Write(base + ".asc", "8,1,47,2,\"A\"\n");
  dir.Write(base + ".txt", "meins");
  for (const ConversionMode mode : kModes) {
    std::uint8_t delete_scratch = 0;
    const ConversionResult r = ConvertFile(input, mode, delete_scratch);
    ASSERT_EQ(r.Status, kCompleted) << NameOf(mode) << ": " << r.ErrorText;
    EXPECT_EQ(r.ScratchPath, dir.File("poiwerk~1.txt")) << NameOf(mode);
    EXPECT_EQ(ReadBytes(r.OutputPath), "8.1,47.2,\"A\"\r\n") << NameOf(mode);
    EXPECT_EQ(ReadBytes(dir.File(base + ".txt")), "meins");
    std::filesystem::remove(r.ScratchPath);
  }
  // When that short name is taken too, the next one.
  dir.Write("poiwerk~1.txt", "auch meins");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
  EXPECT_EQ(r.ScratchPath, dir.File("poiwerk~2.txt"));
  EXPECT_FALSE(std::filesystem::exists(r.ScratchPath));
  EXPECT_EQ(ReadBytes(dir.File("poiwerk~1.txt")), "auch meins");
}

}  // namespace
}  // namespace poiwerk
