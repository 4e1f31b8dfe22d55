// Text of lists and names as messages show it: decoded by the rule for
// lists, control characters escaped.
#include <gtest/gtest.h>

#include <string>

#include "text/message_text.h"

namespace poiwerk {
namespace {

// Feeds MessageText a table of byte strings and compares each result exactly. The rows cover bytes
// kept as UTF-8, bytes that fall back to Windows-1252 as a whole, and control characters turned
// into \xNN.
TEST(MessageText, DecodesByTheRuleForListsAndEscapesControls) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    // A std::string rather than a char pointer, since the row that ends in NUL would lose that
    // byte.
    std::string bytes;
    // UTF-8 in every row, whatever the input: ED A0 80 is read as three Windows-1252 bytes and
    // gives C3 AD, C2 A0, E2 82 AC.
    std::string shown;
  } cases[] = {
      {"ASCII as it is", "8.1,47.2,\"A\" C:\\Listen\\a b.asc", "8.1,47.2,\"A\" C:\\Listen\\a b.asc"},
      {"UTF-8 as it is", "Stellpl\xC3\xA4tze \xE2\x82\xAC \xF0\x9F\x9A\x90",
       "Stellpl\xC3\xA4tze \xE2\x82\xAC \xF0\x9F\x9A\x90"},
      {"Windows-1252 decoded", "Stellpl\xE4tze \x80 \x96", "Stellpl\xC3\xA4tze \xE2\x82\xAC \xE2\x80\x93"},
      {"an escape sequence", "999\x1b[1A\x1b[2K", "999\\x1b[1A\\x1b[2K"},
      {"line ends and NUL stay on one line", "a\nb\rc"s + '\0', "a\\x0ab\\x0dc\\x00"},
      {"TAB stays, DEL goes", "a\tb\x7f", "a\tb\\x7f"},
      {"C1 in UTF-8",
       "a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a\\x85b\\x9bc"},
      {"a byte Windows-1252 leaves free is C1", "\x81\x8D\x8F\x90\x9D\xE4",
       "\\x81\\x8d\\x8f\\x90\\x9d\xC3\xA4"},
      {"a UTF-8 surrogate is no UTF-8", "a\xED\xA0\x80", "a\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"an overlong form is no UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"a cut sequence is no UTF-8", "\xC3", "\xC3\x83"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.bytes), c.shown) << c.name;
}

}  // namespace
}  // namespace poiwerk
