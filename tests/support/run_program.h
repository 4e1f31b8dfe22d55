// Starts one of the project's programs as a separate process, as a user's
// shell would, with its output into files.
#pragma once

#include <string>
#include <vector>

namespace poiwerk::testing {

// The path of a program built beside the running test (the name without
// ".exe").
std::string ProgramBesideTest(const std::string& name);

// Runs program with args (byte strings as the program's own file layer
// takes them, UTF-8 on Windows) and waits for it. Standard output and error
// go to the files out and err. Gives the exit status, or -1 when the program
// did not exit by itself (killed by a signal).
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& out,
               const std::string& err);

// What the program writes for "\n" on its standard output.
extern const char* const kProgramNewline;

}  // namespace poiwerk::testing
