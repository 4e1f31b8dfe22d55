// Stop requests on a POSIX system: SIGINT, SIGTERM, SIGHUP.
#include <unistd.h>

#include <csignal>

#include "interrupt.h"

namespace poiwerk {
namespace {

// A write can block for good (a report into a pipe whose reader is alive
// but reads no more). After a stop request an alarm each second interrupts
// such a write, so that it fails and the run ends.
extern "C" void OnStopSignal(int signal_number) {
  RequestInterrupt(signal_number);
  ::alarm(1);
}

extern "C" void OnAlarm(int) { ::alarm(1); }

}  // namespace

void InstallInterruptHandlers() {
  // A reader that quits early (| head, | less) makes writes fail with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a write that blocks on a full pipe returns, so that the
  // run sees the request.
  action.sa_flags = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = OnAlarm;
  sigaction(SIGALRM, &action, nullptr);
}

void InterruptsHandled() {}

const char* InterruptName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "Signal";
  }
}

}  // namespace poiwerk
