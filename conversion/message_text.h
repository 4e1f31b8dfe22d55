// Text from a list or a file name, made fit for a message on a terminal or
// in a window. The files themselves are never touched: this is for showing.
#pragma once

#include <string>
#include <string_view>

namespace poiwerk {

// Decodes `bytes` by the rule for lists, valid UTF-8 as UTF-8 and anything
// else as Windows-1252, and returns the text as UTF-8 with every control
// character (C0 but TAB, DEL and C1) written as \x followed by two lower-case
// hex digits, so that the text stays on one line and nothing of it reaches a
// terminal as a command. Each piece (a line, a field, a name) is decided on
// its own.
std::string MessageText(std::string_view bytes);

// Whether `bytes` are valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace poiwerk
