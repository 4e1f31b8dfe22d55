// The console on Windows: a console shows bytes in its own code page, which
// is rarely UTF-8, so text for a console goes out as UTF-16 through
// WriteConsoleW and reads right whatever the code page is. Output into a
// file or a pipe stays the UTF-8 bytes it is; the console's settings are
// never changed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>

#include "console.h"

namespace poiwerk {
namespace {

// A stream buffer that writes UTF-8 to a console as UTF-16. A character cut
// at the end of a piece waits for the rest of it.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { Write(true); }
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= 4096 && !Write(false)) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    if (pending_.size() >= 4096 && !Write(false)) return 0;
    return n;
  }
  int sync() override { return Write(false) ? 0 : -1; }

 private:
  // Writes what is complete; at the end also a cut character (as U+FFFD).
  bool Write(bool all) {
    std::size_t complete = pending_.size();
    if (!all) {
      // Back over at most three continuation bytes to a lead byte; keep a
      // sequence that is not complete yet.
      std::size_t start = complete;
      while (start > 0 && complete - start < 4 &&
             (static_cast<unsigned char>(pending_[start - 1]) & 0xC0) == 0x80) {
        --start;
      }
      if (start > 0) {
        const auto lead = static_cast<unsigned char>(pending_[start - 1]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > 1 && complete - (start - 1) < length) complete = start - 1;
      }
    }
    if (complete == 0) return true;
    const int bytes = static_cast<int>(complete);
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), bytes, wide.data(), units);
    pending_.erase(0, complete);
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!::WriteConsoleW(console_, wide.data() + done, chunk, &written, nullptr) || written == 0)
        return false;
      done += written;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void UseConsoleFor(std::ostream& stream, DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (!IsConsole(handle)) return;
  stream.flush();
  // Never deleted: the standard streams are flushed once more after every
  // static object is gone, and the buffer must still be there then.
  stream.rdbuf(new ConsoleBuffer(handle));
}

}  // namespace

void PrepareConsole() {
  UseConsoleFor(std::cout, STD_OUTPUT_HANDLE);
  UseConsoleFor(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace poiwerk
