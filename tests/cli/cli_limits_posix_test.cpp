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

// The real program under an address-space limit that the check itself fits
// in but not the points of a large list: the hints give way, the check
// comes to its end and says so, and its lines and exit status stay.
TEST(CliProgram, HintsGiveWayWhenMemoryRunsShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer needs more address space than the limit allows";
#endif
  TempDir dir;
  std::string bytes;
  // 1.5 million points 111 m apart and twice line 1: 36 MB of points.
  bytes += "9.5,47.5,\"A\"\n";
  for (int i = 0; i < 1500000; ++i) {
    bytes +=
        std::to_string(8 + (i % 1000) * 0.001) + "," + std::to_string(47 + (i / 1000) * 0.001) + ",\"P\"\n";
  }
  bytes += "9.5,47.5,\"A\"\n";
  const std::string input = dir.Write("liste.asc", bytes);
  const auto check = [&](const std::string& limit) {
    const std::string command = limit + "exec '" + std::string(POIWERK_CLI_PATH) + "' check '" + input +
                                "' >'" + dir.File("out.log") + "' 2>'" + dir.File("err.log") + "'";
    const int status = std::system(("sh -c \"" + command + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(status)) << "killed by a signal";
    return WEXITSTATUS(status);
  };
  const std::string summary = input + ": 1500002 POI-Zeilen geprüft, 0 würden abgelehnt, 0 würden geändert\n";
  EXPECT_EQ(check(""), 0);
  EXPECT_EQ(ReadBytes(dir.File("out.log")), input + ":1500002: Hinweis: gleiche Koordinaten wie Zeile 1\n" +
                                                input + ": 1 Hinweis (1 gleiche Koordinaten)\n" + summary);
  EXPECT_EQ(check("ulimit -v 49152 && "), 0);
  EXPECT_EQ(ReadBytes(dir.File("out.log")), summary);
  EXPECT_EQ(ReadBytes(dir.File("err.log")),
            "poiwerk-cli: " + input +
                ": zu viele Punkte für den Arbeitsspeicher, keine Hinweise auf gleiche "
                "Orte, vertauschte Koordinaten und 0,0\n");
}

}  // namespace
}  // namespace poiwerk
