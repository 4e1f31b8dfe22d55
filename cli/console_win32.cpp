// The console on Windows: it shows bytes in its own code page, so for the
// tool's UTF-8 messages it is switched to UTF-8 while the tool runs. Output
// into a file or a pipe is not touched, and list bytes are never transcoded.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

#include "console.h"

namespace poiwerk {
namespace {

UINT previous_code_page = 0;

void RestoreCodePage() { ::SetConsoleOutputCP(previous_code_page); }

}  // namespace

void PrepareConsole() {
  // 0 when the process has no console at all.
  const UINT current = ::GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;
  if (!::SetConsoleOutputCP(CP_UTF8)) return;
  previous_code_page = current;
  std::atexit(RestoreCodePage);
}

}  // namespace poiwerk
