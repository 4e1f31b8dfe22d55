// Special files on a POSIX system: a FIFO and endless devices; symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "conversion.h"
#include "special_files.h"

namespace poiwerk {
namespace testing {

const int kFolderAsFileCode = EISDIR;

InputsThatAreNoFiles::InputsThatAreNoFiles(const TempDir& dir) {
  std::filesystem::create_directory(dir.File("folder.asc"));
  const std::string fifo = dir.File("pipe.asc");
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + fifo);
  cases_ = {
      {dir.File("missing.asc"), SystemErrorKind::NotFound, ENOENT},
      {dir.File("folder.asc"), SystemErrorKind::IsAFolder, EISDIR},
      {fifo, SystemErrorKind::NotAFile, EINVAL},
      {"/dev/zero", SystemErrorKind::NotAFile, EINVAL},
      {"/dev/null", SystemErrorKind::NotAFile, EINVAL},
  };
}

InputsThatAreNoFiles::~InputsThatAreNoFiles() = default;

}  // namespace testing

namespace {

// A dangling link at the scratch file's usual name is passed by; its
// target must not come into being.
TEST(ConvertFile, ScratchFilePassesByADanglingLink) {
  testing::TempDir dir;
  const std::string input = dir.Write("liste.asc", "1,2,\"x\"\n");
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("liste.txt"));
  std::uint8_t delete_scratch = 0;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.csv", "liste.txt", "liste~1.txt"}));
  EXPECT_EQ(testing::ReadBytes(dir.File("liste~1.txt")), "1,2,\"x\"\r\n");
}

}  // namespace
}  // namespace poiwerk
