// Windows-1252, the code page of the binary formats' texts (OV2, GPI), and
// the characters of its bytes 0x80 to 0x9F, which XML text needs as well.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/list_encoding.h"

namespace poiwerk::detail {

// Windows-1252's characters for the bytes 0x80 to 0x9F. The five bytes it
// leaves free are no characters; they stand as U+FFFD.
inline constexpr char16_t kNoCharacter = 0xFFFD;
inline constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC,       kNoCharacter, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,
    0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kNoCharacter, 0x017D, kNoCharacter,
    kNoCharacter, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,
    0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, kNoCharacter, 0x017E, 0x0178};

// Appends `text` (a piece of a list, read in `encoding`) in Windows-1252,
// the one encoding OV2's readers know and the code page GPI files declare,
// while `room` bytes are left; each character takes one byte at most, so a cut falls between two
// characters of the list. A character that Windows-1252 lacks becomes its
// plain form where it has one (a Latin letter without its mark, a dash as
// "-"; a combining mark is left out), any other '?'; so do control
// characters, the five bytes Windows-1252 leaves free and bytes that are no
// UTF-8 in a UTF-8 text.
void AppendWindows1252Text(std::string_view text, TextEncoding encoding, std::string& out, std::size_t& room);

}  // namespace poiwerk::detail
