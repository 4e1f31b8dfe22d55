// Starting a program on a POSIX system: fork and exec, no shell in between.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <stdexcept>

#include "run_program.h"

namespace poiwerk::testing {

const char* const kProgramNewline = "\n";

std::string ProgramBesideTest(const std::string& name) {
  // Follows the link that Linux keeps to the running executable, so the result does not depend on
  // the current folder.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& out,
               const std::string& err) {
  // The pointers borrow from program and args, which outlive the call; execv needs the null at the
  // end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit keeps the child from flushing its copy of the parent's output buffers. A program that
    // cannot be started thus shows as status 127, not as an exception.
    if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR only means waiting again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace poiwerk::testing
