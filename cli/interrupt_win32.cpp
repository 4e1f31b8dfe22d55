// Stop requests on Windows: the console's Ctrl-C and Ctrl-Break, and the
// closing of the console window, logoff and shutdown. The handler runs on a
// thread of its own; for the closing events the system ends the process as
// soon as the handler returns, so it waits (briefly) for the tool to clean up.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <csignal>

#include "interrupt.h"

namespace poiwerk {
namespace {

// Windows has no SIGHUP; the closing events count as one.
constexpr int kHangUp = 1;
HANDLE handled = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RequestInterrupt(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestInterrupt(kHangUp);
      // The system allows a closing handler about five seconds.
      if (handled != nullptr) ::WaitForSingleObject(handled, 4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallInterruptHandlers() {
  handled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void InterruptsHandled() {
  if (handled != nullptr) ::SetEvent(handled);
}

const char* InterruptName(int signal_number) {
  return signal_number == SIGINT ? "Strg+C" : "Schließen der Konsole";
}

}  // namespace poiwerk
