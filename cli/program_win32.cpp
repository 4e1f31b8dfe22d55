// poiwerk-cli's arguments on Windows. The arguments come from the wide command
// line as UTF-8: argv holds them in the ANSI code page, where a name such as
// "Łódź.asc" has already become the different file "Lodz.asc".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string>

#include "files/utf16_names.h"
#include "program.h"

namespace poiwerk {

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) {
    const std::wstring arg(wide[i]);
    args.push_back(detail::Utf8FromUtf16(std::u16string(arg.begin(), arg.end())));
  }
  ::LocalFree(wide);
  return args;
}

}  // namespace poiwerk
