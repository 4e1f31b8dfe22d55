// Entry point of poiwerk-cli.
#include <csignal>
#include <iostream>

#include "cli.h"
#include "console.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write should fail and be reported, not kill us.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  poiwerk::PrepareConsole();
  return poiwerk::RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
