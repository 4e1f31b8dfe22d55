// poiwerk-cli under a POSIX resource limit, which only that system has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "run_program.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// The real program under a file-size limit: the write fails, and the tool
// says so and exits 1 instead of being killed by the signal.
TEST(CliProgram, FileSizeLimitIsAReportedFailure) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "8,1,47,2,\"Platz " + std::to_string(i) + "\"\n";
  const std::string input = dir.Write("liste.asc", bytes);
  const std::string command = "ulimit -f 64 && exec '" + std::string(POIWERK_CLI_PATH) + "' csv '" + input +
                              "' >'" + dir.File("out.log") + "' 2>'" + dir.File("err.log") + "'";
  const int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = ReadBytes(dir.File("err.log"));
  EXPECT_EQ(
      err.rfind("poiwerk-cli: " + input + ": " + dir.File("liste.txt") + ": File too large (Datei zu groß)",
                0),
      0u)
      << err;
  EXPECT_EQ(ReadBytes(dir.File("out.log")), "");
}

}  // namespace
}  // namespace poiwerk
