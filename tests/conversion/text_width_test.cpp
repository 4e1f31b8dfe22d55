// Width estimate: exact doubles, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "conversion.h"

namespace poiwerk {
namespace {

struct WidthCase {
  const char* name;
  std::string text;
  double expected;
};

// Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal; here they would
// differ.
std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(TextWidth, GivesTheExactDoubleOfTheInOrderSum) {
  // The running sum is rounded after each addition, so ten i give 14.000000000000002 and not 14;
  // adding in another order can change the last bits and fail a case. "Stra\xDF" and "e" are
  // separate literals because a hex escape takes in every hex digit that follows, and e is one.
  const WidthCase cases[] = {
      {"empty", "", 0.0},
      {"Parkplatz", "Parkplatz", 23.533333333333335},
      {"Zuerich with byte FC", "Z\xFCrich", 15.9},
      {"sharp s has the default width",
       "Stra\xDF"
       "e",
       18.233333333333334},
      {"capital umlauts are three defaults", "\xC4\xD6\xDC", 14.0},
      {"small a", "a", 3.1},
      {"capital A", "A", 3.566666666666667},
      {"e acute has an entry", "\xE9", 3.1333333333333333},
      {"E acute has none", "\xC9", 4.666666666666667},
      {"word as the split passes it", "\"Parkplatz ", 29.800000000000004},
      {"ten i are not 14", std::string(10, 'i'), 14.000000000000002},
      {"51 C pass 170", std::string(51, 'C'), 170.00000000000006},
      {"85 r are exactly 170", std::string(85, 'r'), 170.0},
      {"102 semicolons stay below 170", std::string(102, ';'), 169.99999999999991},
      {"euro sign byte 80", "\x80", 96 / 30.0},
      {"widest entries", "@Wm", 0.0 + 158 / 30.0 + 156 / 30.0 + 141 / 30.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bits(TextWidth(c.text)), Bits(c.expected))
        << c.name << ": got " << std::hexfloat << TextWidth(c.text) << " want " << c.expected;
  }
}

TEST(TextWidth, EveryByteValueHasAWidthAndTheTableHas84Entries) {
  int entries = 0;
  for (int byte = 0; byte < 256; ++byte) {
    // Where char is signed, bytes from 0x80 up arrive as negative values, so this also covers how
    // TextWidth turns a char into a table index.
    const double width = TextWidth(std::string(1, static_cast<char>(byte)));
    EXPECT_GT(width, 0.0) << byte;
    // An entry equal to the default of 140 / 30 would not be counted, so 84 means 84 widths that
    // differ from it and 172 bytes that share it.
    if (Bits(width) != Bits(140 / 30.0)) ++entries;
  }
  EXPECT_EQ(entries, 84);
  // Embedded NUL bytes are text like any other byte.
  EXPECT_EQ(Bits(TextWidth(std::string(3, '\0'))), Bits(0.0 + 140 / 30.0 + 140 / 30.0 + 140 / 30.0));
}

}  // namespace
}  // namespace poiwerk
