// poiwerk-cli: converts POI lists in batch, exactly as the window's buttons do.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace poiwerk {

class FileSystem;

// Runs the tool on its arguments (without the program name) and returns the
// exit status: 0 every file completed, 1 any failed, 2 a usage error.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs);
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace poiwerk
