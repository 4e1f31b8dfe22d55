// Starting a program on Windows: CreateProcessW with the wide command line,
// so that the program sees every name exactly as given.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace poiwerk::testing {
namespace {

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character is known, because they are special only in
  // front of a quote.
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Each held backslash is doubled and one more escapes the quote: one backslash before a quote
    // becomes three. Before other characters the run stays as it is.
    if (c == L'"') backslashes = 2 * backslashes + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

// UTF-8 to UTF-16 that lets a surrogate's three-byte form through as that
// unit, so that a test can hand the program a name with an unpaired one.
std::wstring WideFromBytes(const std::string& bytes) {
  std::wstring wide;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. ED A0 80 thus gives 0xD, then 0x360, then 0xD800, a lone surrogate kept as one
    // unit.
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    // The bound on i + k keeps a sequence cut off at the end from reading past the string; it
    // gives the value of the bytes present.
    for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
    }
    // Beyond 16 bits a pair is needed: U+1F690 less 0x10000 is 0xF690, whose upper part 0x3D gives
    // 0xD83D and whose lower ten bits 0x290 give 0xDE90.
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

HANDLE OpenForChild(const std::string& path) {
  // TRUE makes the handle inheritable, without which the child could not write to it. The caller
  // closes it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = ::CreateFileW(PathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  return handle;
}

}  // namespace

const char* const kProgramNewline = "\r\n";

std::string ProgramBesideTest(const std::string& name) {
  std::wstring self(32768, L'\0');
  // The call returns the length without the terminating null, and the resize cuts the buffer to
  // it; left uncut, the nulls would become part of the path.
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return PathText(std::filesystem::path(self).parent_path() / (name + ".exe"));
}

namespace {

// Starts program with args, its standard output and error into the given
// handles (inherited by it), with the creation flags given; false when it
// cannot be started.
bool Start(const std::string& program, const std::vector<std::string>& args, HANDLE out, HANDLE err,
           DWORD flags, PROCESS_INFORMATION& process) {
  // The program comes first because CreateProcessW is given no separate application name and takes
  // it from the command line; the quotes keep a path with spaces in one piece.
  std::wstring command = Quoted(WideFromBytes(program));
  for (const std::string& arg : args) command += L" " + Quoted(WideFromBytes(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. Inheritance must be TRUE for the standard handles to reach the child.
  return ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                          &process) != 0;
}

DWORD WaitForExit(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  // Read only after the wait, as a process still running would report STILL_ACTIVE instead of its
  // status.
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  return status;
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& out,
               const std::string& err) {
  const HANDLE out_handle = OpenForChild(out);
  const HANDLE err_handle = OpenForChild(err);
  PROCESS_INFORMATION process{};
  // The child has its own inherited copies, so ours are closed at once, before the check, and a
  // failed start does not leave them open.
  const bool started = Start(program, args, out_handle, err_handle, 0, process);
  ::CloseHandle(out_handle);
  ::CloseHandle(err_handle);
  if (!started) throw std::runtime_error("cannot start " + program);
  const DWORD status = WaitForExit(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Statuses above 0x7FFFFFFF come out negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(status);
}

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION process{};
  const bool started = Start(program, args, nowhere, nowhere, DETACHED_PROCESS, process);
  ::CloseHandle(nowhere);
  if (!started) throw std::runtime_error("cannot start " + program);
  // Keeping the process handle open lets Wait read the exit status even after the program has
  // ended.
  process_ = process.hProcess;
  thread_ = process.hThread;
}

// Closing the handles neither ends the program nor waits for it; a test that needs it gone calls
// Terminate or Wait first.
BackgroundProgram::~BackgroundProgram() {
  ::CloseHandle(thread_);
  ::CloseHandle(process_);
}

// Termination may still be under way when this returns, so call Wait before relying on it. Wait
// then gives 99, unless the program had already ended by itself.
void BackgroundProgram::Terminate() { ::TerminateProcess(process_, 99); }

unsigned long BackgroundProgram::Wait() { return WaitForExit(process_); }

}  // namespace poiwerk::testing
