// Texts of a list written in Windows-1252, one byte for each character.
#include "formats/windows1252.h"

#include <algorithm>

#include "pass/line_pass.h"

namespace poiwerk::detail {
namespace {

// The plain forms of U+0100 to U+017F (Latin Extended-A: the letters of
// Central and Eastern Europe, Turkish, Maltese ...): each letter without its
// mark. The ligature IJ has no one-letter form.
constexpr std::string_view kLatinExtendedAPlain =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTt"
    "UuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kLatinExtendedAPlain.size() == 0x80);

// The one byte of a character in Windows-1252: its own byte, its
// plain form, '?' for any other; kLeftOut for a combining mark.
constexpr int kLeftOut = -1;
int Windows1252ByteOf(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return '?';  // control characters
  if (c < 0x100) return static_cast<int>(c);
  for (std::size_t k = 0; k < kWindows1252High.size(); ++k) {
    if (kWindows1252High[k] == c && c != kNoCharacter) return static_cast<int>(0x80 + k);
  }
  if (c >= 0x100 && c < 0x180) return kLatinExtendedAPlain[c - 0x100];
  if (c >= 0x300 && c < 0x370) return kLeftOut;                 // combining marks
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) return '-';  // hyphens, dashes, minus
  return '?';
}

// Bytes that go into a Windows-1252 text as they are: printable ASCII, and in a
// Windows-1252 text every byte of a character but the control ones.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = true;
  return plain;
}();
constexpr std::array<bool, 256> kPlain1252 = [] {
  std::array<bool, 256> plain = kPlainAscii;
  for (int c = 0x80; c < 0x100; ++c) {
    plain[static_cast<std::size_t>(c)] =
        c >= 0xA0 || kWindows1252High[static_cast<std::size_t>(c - 0x80)] != kNoCharacter;
  }
  return plain;
}();

}  // namespace

void AppendWindows1252Text(std::string_view text, TextEncoding encoding, std::string& out,
                           std::size_t& room) {
  std::size_t i = 0;
  while (i < text.size() && room > 0) {
    // Bytes that stand for themselves go in runs: the usual text is all that.
    const std::array<bool, 256>& plain = encoding == TextEncoding::Windows1252 ? kPlain1252 : kPlainAscii;
    const std::size_t run_start = i;
    const std::size_t run_end = i + std::min(room, text.size() - i);
    const std::string_view run = text.substr(0, run_end);
    for (;;) {
      i = std::min(FindWindows1252Stop(run, i, encoding == TextEncoding::Windows1252), run_end);
      if (i == run_end || !plain[static_cast<unsigned char>(text[i])]) break;
      ++i;  // a character of Windows-1252 between 0x80 and 0x9F
    }
    out.append(text.substr(run_start, i - run_start));
    room -= i - run_start;
    if (i == text.size() || room == 0) break;
    int byte = '?';
    std::size_t length = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    if (encoding == TextEncoding::Windows1252) {
      const bool free_byte = c >= 0x80 && c < 0xA0 && kWindows1252High[c - 0x80] == kNoCharacter;
      byte = c < 0x20 || c == 0x7F || free_byte ? '?' : c;
    } else if (c < 0x80) {
      byte = Windows1252ByteOf(c);
    } else if (bool allowed = true; const std::size_t sequence = Utf8Sequence(text, i, allowed)) {
      length = sequence;
      byte = Windows1252ByteOf(DecodeUtf8(text.data() + i, length));
    }  // else a byte that is no UTF-8: '?'
    i += length;
    if (byte == kLeftOut) continue;
    out += static_cast<char>(byte);
    --room;
  }
}

}  // namespace poiwerk::detail
