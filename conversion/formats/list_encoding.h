// The list's encoding: how the bytes of a list are read as characters by
// the formats that write text as characters (XML, Windows-1252).
#pragma once

#include <cstddef>
#include <string_view>

namespace poiwerk::detail {

// How the bytes of a list are read as characters for XML: a list that is
// valid UTF-8 throughout is UTF-8 (a list of plain ASCII is both), any
// other is Windows-1252.
enum class TextEncoding { Utf8, Windows1252 };

// UTF-8's byte-order mark. At the start of a list it is no text of the
// first line but the mark of the list's encoding.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The first line of a list without the byte-order mark it may start with.
std::string_view WithoutEncodingMark(std::string_view first_line);

// Decides the encoding of a list from its normalised bytes, given block by
// block in order (the normalising copy's blocks), in constant memory. What
// stands behind the first byte 26 is no part of the list and not looked at.
// A list that starts with UTF-8's byte-order mark is UTF-8, whatever
// follows: its bytes that are no UTF-8 are then written as U+FFFD.
class ListEncoding {
 public:
  void Take(std::string_view block);
  TextEncoding Result() const;
  // Whether Result() stays as it is whatever blocks follow: the list
  // starts with the mark, has shown a byte that is no UTF-8, or has ended
  // at a byte 26.
  bool Known() const { return marked_ || !valid_ || ended_; }
  // Whether every byte taken so far is ASCII, which reads the same in both
  // encodings.
  bool AsciiSoFar() const { return ascii_; }

 private:
  std::size_t mark_seen_ = 0;  // bytes of the list's start that match the mark, up to its length
  bool marked_ = false;        // the list starts with the mark
  bool valid_ = true;
  bool ended_ = false;
  bool ascii_ = true;
  int continuation_ = 0;      // continuation bytes still due
  unsigned char low_ = 0x80;  // the range the next continuation byte must lie in
  unsigned char high_ = 0xBF;
};

// The encoding of a text of its own, such as the list's file name.
TextEncoding EncodingOfText(std::string_view text);

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// there; `allowed` tells whether XML allows its character.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, bool& allowed);

// The character of the valid UTF-8 sequence of `length` bytes at `at`.
char32_t DecodeUtf8(const char* at, std::size_t length);

}  // namespace poiwerk::detail
