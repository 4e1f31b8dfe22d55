// The console on POSIX systems: terminals take the bytes as they come.
#include "console.h"

namespace poiwerk {

void PrepareConsole() {}

}  // namespace poiwerk
