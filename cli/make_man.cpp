// Writes the manual page made from the help table to standard output; the
// build target poiwerk-man puts it into man/poiwerk-cli.1.
#include <iostream>

#include "help.h"

int main() {
  std::cout << poiwerk::ManPage();
  return std::cout.flush() ? 0 : 1;
}
