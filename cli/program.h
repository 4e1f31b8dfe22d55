// poiwerk-cli's arguments as the operating system hands them over.
#pragma once

#include <string>
#include <vector>

namespace poiwerk {

// The program's arguments without its name, as the byte strings the file
// layer takes (UTF-8 on Windows).
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace poiwerk
