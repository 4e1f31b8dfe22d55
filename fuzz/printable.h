// Bytes shown readably in a fuzz target's failure report.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace poiwerk::fuzz {

// Printable ASCII as it is, every other byte (and the backslash) as \xHH;
// at most `limit` bytes.
inline std::string Printable(std::string_view bytes, std::size_t limit = 400) {
  std::string text;
  for (const char c : bytes.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && byte != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

}  // namespace poiwerk::fuzz
