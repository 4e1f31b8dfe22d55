// Entry point of poiwerk-cli.
#include <csignal>
#include <iostream>

#include "cli.h"
#include "console.h"
#include "interrupt.h"
#include "program.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write should fail and be reported, not kill us.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  poiwerk::InstallInterruptHandlers();
  poiwerk::PrepareConsole();
  const int status = poiwerk::RunCli(poiwerk::ProgramArguments(argc, argv), std::cout, std::cerr);
  poiwerk::InterruptsHandled();
  return status;
}
