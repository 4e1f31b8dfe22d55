// File names between the program's byte strings and the UTF-16 names that
// Windows keeps. On Windows every path the program handles is UTF-8; these
// two conversions are exact in both directions, so that a name is never
// replaced by a look-alike (as the ANSI code page's best-fit mapping would
// turn "Łódź" into "Lodz").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace poiwerk::detail {

// Strict UTF-8 to UTF-16: no overlong forms, no encoded surrogates, nothing
// past U+10FFFF, no cut-off sequence. Anything else gives no result.
std::optional<std::u16string> Utf16FromUtf8(std::string_view bytes);

// UTF-16 to UTF-8. Windows allows names with an unpaired surrogate; such a
// unit is written in the three-byte form of its code point, which is not
// UTF-8, so Utf16FromUtf8 refuses it instead of finding some other file.
std::string Utf8FromUtf16(std::u16string_view text);

// One code point appended to `out` as UTF-8 (a surrogate as the three bytes
// of its code point, as Utf8FromUtf16 writes it).
void AppendUtf8(char32_t code, std::string& out);

}  // namespace poiwerk::detail
