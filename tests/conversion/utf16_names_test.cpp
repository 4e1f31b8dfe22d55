// File names between UTF-8 and UTF-16: exact both ways, nothing guessed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "files/utf16_names.h"

namespace poiwerk::detail {
namespace {

TEST(Utf16Names, ValidNamesGoBothWaysUnchanged) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII with separators", "C:\\Daten/liste.asc", u"C:\\Daten/liste.asc"},
      {"outside the ANSI code page", "\xC5\x81\xC3\xB3\x64\xC5\xBA.asc", u"\u0141\u00F3d\u017A.asc"},
      {"largest of one, two, three bytes", "\x7F\xDF\xBF\xEF\xBF\xBF", u"\u007F\u07FF\uFFFF"},
      {"smallest of two, three bytes", "\xC2\x80\xE0\xA0\x80", u"\u0080\u0800"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
      {"outside the basic plane", "\xF0\x9F\x9A\x90\xF4\x8F\xBF\xBF", u"\U0001F690\U0010FFFF"},
      {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), std::optional<std::u16string>(c.utf16)) << c.name;
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.name;
  }
}

TEST(Utf16Names, BytesThatAreNoUtf8GiveNoName) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Windows-1252 umlaut", "M\xFCnchen.asc"},
      {"lone continuation byte", "\x80"},
      {"sequence cut off at the end", "ab\xC5"},
      {"sequence cut off by ASCII", "\xE2\x82x"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"overlong four bytes", "\xF0\x80\x80\xAF"},
      {"encoded high surrogate", "\xED\xA0\x80"},
      {"encoded low surrogate", "\xED\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80"},
      {"lead byte FF", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16FromUtf8(c.bytes), std::nullopt) << c.name;
}

// Windows lets a name hold a surrogate without its partner. It comes out in
// a form that no valid name has, and that the way back refuses, so it can
// neither open the file with U+FFFD in its place nor any other.
TEST(Utf16Names, UnpairedSurrogatesComeOutAsBytesThatNoNameHas) {
  const struct {
    const char* name;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"high alone",
       u"a\xD800"
       "b",
       "a\xED\xA0\x80"
       "b"},
      {"low alone", std::u16string(u"\xDC00"), "\xED\xB0\x80"},
      {"high at the end", std::u16string(u"x\xDBFF"), "x\xED\xAF\xBF"},
      {"low before high", std::u16string(u"\xDC00\xD800"), "\xED\xB0\x80\xED\xA0\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8FromUtf16(c.text), c.bytes) << c.name;
    EXPECT_EQ(Utf16FromUtf8(c.bytes), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace poiwerk::detail
