// Stopping a run on request: Ctrl-C, a closed terminal, a shutdown. The
// request only sets a flag; the run sees it at its next file operation, ends
// with every file of the user's as it was and removes what it made.
#pragma once

#include <memory>

#include "files/file_system.h"

namespace poiwerk {

// Catches SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C,
// Ctrl-Break and close events) and ignores SIGPIPE, so that a reader that
// stops early makes a write fail instead of killing the tool.
void InstallInterruptHandlers();

// Called as the tool ends: on Windows a close event waits for this before the
// system ends the process.
void InterruptsHandled();

// The signal that asked the tool to stop (SIGINT 2, SIGTERM 15, SIGHUP 1;
// Windows events count as SIGINT or SIGHUP), 0 while none has.
int InterruptSignal();

// Asks to stop as a signal would (for tests and the handlers).
void RequestInterrupt(int signal_number);

// The signal's name for a message ("SIGINT", "Strg+C", ...).
const char* InterruptName(int signal_number);

// `fs`, except that once a stop was asked for, every operation that would
// read, write or create fails with kind Interrupted. Closing and deleting go
// on, so that the run can clean up.
std::unique_ptr<FileSystem> InterruptibleFileSystem(FileSystem& fs);

}  // namespace poiwerk
