// poiwerk-cli's arguments on a POSIX system: the file names' bytes as they are.
#include "program.h"

namespace poiwerk {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace poiwerk
