// Exact conversions of file names between UTF-8 and UTF-16.
#include "files/utf16_names.h"

namespace poiwerk::detail {
namespace {

// Decoding reads one sequence at a time: the lead byte gives the length, the following bytes are
// checked and folded in, and the finished code point is tested before its one or two units are
// appended. One bad sequence drops the whole name. Encoding joins surrogate pairs and passes each
// code point to AppendUtf8, with no failure result.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

}  // namespace

// The caller keeps `code` within 0x10FFFF, as nothing here checks it. U+0141 gives 0xC5 0x81.
void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0u | (code >> 6));
    out += static_cast<char>(0x80u | (code & 0x3Fu));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0u | (code >> 12));
    out += static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
    out += static_cast<char>(0x80u | (code & 0x3Fu));
  } else {
    out += static_cast<char>(0xF0u | (code >> 18));
    out += static_cast<char>(0x80u | ((code >> 12) & 0x3Fu));
    out += static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
    out += static_cast<char>(0x80u | (code & 0x3Fu));
  }
}

std::optional<std::u16string> Utf16FromUtf8(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t code = 0;
    // The least code point that needs this length: C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    char32_t smallest = 0;
    if (lead < 0x80u) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0u) == 0xC0u) {
      length = 2;
      code = lead & 0x1Fu;
      smallest = 0x80;
    } else if ((lead & 0xF0u) == 0xE0u) {
      length = 3;
      code = lead & 0x0Fu;
      smallest = 0x800;
    } else if ((lead & 0xF8u) == 0xF0u) {
      length = 4;
      code = lead & 0x07u;
      smallest = 0x10000;
    } else {
      return std::nullopt;
    }
    // Keeps bytes[i + k] below within the view; i < size, so the subtraction cannot wrap.
    if (bytes.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (!IsContinuation(next)) return std::nullopt;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    if (code >= 0x10000) {
      // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, then D83D DE00.
      code -= 0x10000;
      text += static_cast<char16_t>(0xD800u + (code >> 10));
      text += static_cast<char16_t>(0xDC00u + (code & 0x3FFu));
    } else {
      text += static_cast<char16_t>(code);
    }
    i += length;
  }
  return text;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string bytes;
  // Three bytes a unit is the most: a pair takes four for two units.
  bytes.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00), bytes);
      // The low surrogate is already written with its high one.
      ++i;
    } else {
      AppendUtf8(unit, bytes);  // an unpaired surrogate too, as its three bytes
    }
  }
  return bytes;
}

}  // namespace poiwerk::detail
