// XML text, as GPX and KML write it: a list's text as character data in
// UTF-8, and the name and description of a point in their elements.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "formats/list_encoding.h"
#include "formats/point_fields.h"
#include "formats/windows1252.h"
#include "scan/byte_scan.h"

namespace poiwerk::detail {

// Appends `text` as XML character data, UTF-8 encoded: read in `encoding`;
// &, <, > and " written as references; characters that XML 1.0 does not
// allow (control characters but TAB, LF and CR; U+FFFE, U+FFFF), bytes
// that are no UTF-8 in a UTF-8 text and the five bytes that Windows-1252
// leaves without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) each become
// U+FFFD, since no reference can stand for them.
void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out);

// Appends " (Teil 3)" for part 3 of a run in parts to `out`, which ends
// with a list's name behind its element's opening tag ("(Teil 3)" alone
// where the name is empty); nothing for part 0, a single file.
void AppendPartOfName(std::uint32_t part, std::string& out);

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-8 bytes of Windows-1252's characters 0x80 to 0xFF (U+FFFD for
// the five bytes it leaves free).
struct Utf8Bytes {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
};
inline constexpr std::array<Utf8Bytes, 128> kWindows1252Utf8 = [] {
  std::array<Utf8Bytes, 128> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const char32_t c = k < 0x20 ? kWindows1252High[k] : static_cast<char32_t>(0x80 + k);
    Utf8Bytes& utf8 = table[k];
    if (c < 0x800) {
      utf8.bytes = {static_cast<char>(0xC0u | (c >> 6)), static_cast<char>(0x80u | (c & 0x3Fu)), 0};
      utf8.size = 2;
    } else {
      utf8.bytes = {static_cast<char>(0xE0u | (c >> 12)), static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)),
                    static_cast<char>(0x80u | (c & 0x3Fu))};
      utf8.size = 3;
    }
  }
  return table;
}();

// A record made in room known to be enough, without the checks of a
// string's growth; it offers what the XML writers use of a string, and is
// appended to the output at once.
class RecordInRoom {
 public:
  explicit RecordInRoom(char* room) : begin_(room), end_(room) {}
  RecordInRoom& append(const char* bytes, std::size_t size) {
    std::memcpy(end_, bytes, size);
    end_ += size;
    return *this;
  }
  RecordInRoom& append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }
  RecordInRoom& operator+=(std::string_view bytes) { return append(bytes); }
  RecordInRoom& operator+=(char c) {
    *end_++ = c;
    return *this;
  }
  const char* data() const { return begin_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  void resize(std::size_t size) { end_ = begin_ + size; }  // back to an earlier size only
  void reserve(std::size_t /*size*/) {}

 private:
  char* begin_;
  char* end_;
};

template <class Out>
void AppendAsciiXml(char c, Out& out) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // Control bytes; TAB, LF and CR cannot stand in a line.
      if (static_cast<unsigned char>(c) < 0x20) {
        out += kReplacement;
      } else {
        out += c;
      }
  }
}

// What AppendXmlText writes for each byte at most: "&quot;".
inline constexpr std::size_t kXmlBytesPerByte = 6;

template <class Out>
void AppendXmlTextTo(std::string_view text, TextEncoding encoding, Out& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    // The bytes that go out as they are, in runs: the usual text is mostly that.
    const std::size_t special = std::min(FindXmlSpecial(text, i), text.size());
    out.append(text.data() + i, special - i);
    i = special;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendAsciiXml(text[i], out);
      ++i;
    } else if (encoding == TextEncoding::Windows1252) {
      const Utf8Bytes& utf8 = kWindows1252Utf8[c - 0x80];
      out.append(utf8.bytes.data(), utf8.size);
      ++i;
    } else if (bool allowed = true; const std::size_t length = Utf8Sequence(text, i, allowed)) {
      if (allowed) {
        out.append(text.substr(i, length));
      } else {
        out += kReplacement;
      }
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
}

// A point's name in its element, or nothing when the name is no more than
// quotes.
template <class Out>
[[gnu::always_inline]] inline void AppendXmlName(Out& out, const PointFields& point, TextEncoding encoding) {
  if (point.Name().find_first_not_of('"') == std::string_view::npos) return;  // no more than quotes
  out.append("<name>");
  point.ForEachPieceOfName([&](std::string_view text) { AppendXmlTextTo(text, encoding, out); });
  out.append("</name>");
}

// A point's description in its element, or nothing when none of its fields
// holds text (which leaves no text in XML either); returns where its text
// went in `out` and its size, 0 for none.
template <class Out>
[[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> AppendXmlDescription(
    Out& out, const PointFields& point, TextEncoding encoding, std::string_view open,
    std::string_view close) {
  const std::size_t element = out.size();
  out.append(open);
  const std::size_t text = out.size();
  point.ForEachPieceOfDescription([&](std::string_view piece) { AppendXmlTextTo(piece, encoding, out); });
  const std::size_t size = out.size() - text;
  if (size == 0) {
    out.resize(element);
  } else {
    out.append(close);
  }
  return std::pair{text, size};
}

// What a record of a line of `line_size` bytes takes at most: its
// coordinates, its text as XML twice (GPX's comment and description), the
// tags and `extra` bytes.
constexpr std::size_t XmlRecordRoom(std::size_t line_size, std::size_t extra) {
  return line_size * (1 + 2 * kXmlBytesPerByte) + extra + 256;
}

}  // namespace poiwerk::detail
