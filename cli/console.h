// The console poiwerk-cli writes to, prepared once at start.
#pragma once

namespace poiwerk {

// Makes a console show the tool's UTF-8 messages as they are meant; where
// output goes to a file or a pipe, nothing changes.
void PrepareConsole();

}  // namespace poiwerk
