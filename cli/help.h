// The help of poiwerk-cli, kept in one table from which both --help and the
// manual page are made, so that the two cannot tell different stories.
#pragma once

#include <string>

namespace poiwerk {

// The text of --help.
std::string HelpText();

// The manual page poiwerk-cli(1) in troff form, as man/poiwerk-cli.1 holds it.
std::string ManPage();

}  // namespace poiwerk
