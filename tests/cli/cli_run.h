// Runs poiwerk-cli in process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "files/file_system.h"

namespace poiwerk::testing {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

inline CliRun RunTool(const std::vector<std::string>& args, FileSystem& fs = RealFileSystem()) {
  std::ostringstream out, err;
  const int status = RunCli(args, out, err, fs);
  return {status, out.str(), err.str()};
}

}  // namespace poiwerk::testing
