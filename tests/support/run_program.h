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

#ifdef _WIN32
// A program started in the background with its output thrown away and no
// console of its own: a console host started for it could outlive a run
// ended from outside and hold the test's output open. Its handles are
// closed when the object goes.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Ends it from outside, as the task manager does.
  void Terminate();
  // Waits for it to end; gives its exit status.
  unsigned long Wait();

 private:
  void* process_ = nullptr;
  void* thread_ = nullptr;
};
#endif

}  // namespace poiwerk::testing
