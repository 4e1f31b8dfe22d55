// Coordinate repair, case by case.
#include <gtest/gtest.h>

#include <string>

#include "conversion.h"

namespace poiwerk {
namespace {

struct RepairCase {
  const char* name;
  std::string in;
  std::string out;
};

// The text in front of the first double quote is cut at its commas, and the number of pieces picks
// the repair. Three pieces need none. Five are joined as 1.2 and 3.4; four as 1.2 if piece 1 has
// no point, otherwise as 2.3; the last piece is dropped in both. So 8,1,47,2"Platz" has the pieces
// 8, 1, 47 and 2 and comes out as 8.1,47,"Platz", losing the 2. Six or more bring the line back
// with even its doubled blanks.
TEST(RepairCoordinates, RepairsByTheNumberOfPieces) {
  const RepairCase cases[] = {
      {"well-formed", R"(8.123456,47.123456,"Stellplatz am See")",
       R"(8.123456,47.123456,"Stellplatz am See")"},
      {"longitude had the comma", R"(8,123456,47.123456,"Stellplatz")", R"(8.123456,47.123456,"Stellplatz")"},
      {"latitude had the comma", R"(8.123456,47,123456,"Stellplatz")", R"(8.123456,47.123456,"Stellplatz")"},
      {"both had commas", R"(8,123456,47,123456,"Stellplatz")", R"(8.123456,47.123456,"Stellplatz")"},
      {"three pairs of blanks", R"(8.1,47.2,"Platz  am  See  links")", R"(8.1,47.2,"Platz am See  links")"},
      {"four blanks become two", R"(8.1,47.2,"Platz    am See")", R"(8.1,47.2,"Platz  am See")"},
      {"three blanks become one", "8.1,47.2,\"a   b\"", "8.1,47.2,\"a b\""},
      {"blanks in the coordinate part", R"(8.123,  47.456,"Platz")", R"(8.123, 47.456,"Platz")"},
      {"no double quote", "8,5,47,2", "8,5,47,2"},
      {"no double quote, blanks reduced", "8,5,  47,2", "8,5, 47,2"},
      {"begins with the double quote", R"("Platz, Ufer")", R"("Platz, Ufer")"},
      {"blank after the third comma dropped", R"(8,123456,47.123456, "Stellplatz")",
       R"(8.123456,47.123456,"Stellplatz")"},
      {"last of four pieces dropped", R"(8,1,47,2"Platz")", R"(8.1,47,"Platz")"},
      {"blank in piece 4 of five stays", R"(8,123456,47,123456 ,"Stellplatz")",
       R"(8.123456,47.123456 ,"Stellplatz")"},
      {"third value taken for a decimal comma", R"(8.1,47.2,500,"Platz")", R"(8.1,47.2.500,"Platz")"},
      {"point in piece 1 repairs piece 2 even with its own point", R"(8.1,4.7,2,"P")", R"(8.1,4.7.2,"P")"},
      {"six pieces come back as passed in", R"(8,1,47,2,0,"Platz  A")", R"(8,1,47,2,0,"Platz  A")"},
      {"many commas, blanks not reduced", R"(,,,,,,,,  "x")", R"(,,,,,,,,  "x")"},
      {"five pieces, last piece dropped", R"(8,1,47,2,junk"P")", R"(8.1,47.2,"P")"},
      {"empty", "", ""},
      {"single blank", "   ", " "},
      {"lone double quote", "\"", "\""},
      {"blank pair meets quote", "8,1,47.2,  \"A\"", "8.1,47.2,\"A\""},
      {"high bytes untouched", "8,1,47,2,\"Z\xFCrich\xA0\xFF\"", "8.1,47.2,\"Z\xFCrich\xA0\xFF\""},
  };
  for (const auto& c : cases) EXPECT_EQ(RepairCoordinates(c.in), c.out) << c.name;
}

TEST(RepairCoordinates, RepairedLineIsStableWhenRepairedAgain) {
  // A well-formed result has three pieces, so a second repair changes nothing
  // but doubled blanks that the first left standing.
  const std::string lines[] = {R"(8,123456,47,123456,"Stellplatz")", R"(8.1,47,2,"A")", R"(8,5,47.5,"B")"};
  // No line here holds doubled blanks, so full equality can be asked. The first has both commas to
  // mend, the second only the latitude's, the third only the longitude's.
  for (const auto& line : lines) {
    const std::string once = RepairCoordinates(line);
    EXPECT_EQ(RepairCoordinates(once), once) << line;
  }
}

}  // namespace
}  // namespace poiwerk

namespace poiwerk {
namespace {

// Blank reduction as the rule reads: twice, delete the first blank of the
// first pair of blanks.
std::string ReduceBlanksLiterally(std::string line) {
  // Each pass searches from the start again, so one run can shrink twice: three blanks end as one,
  // four as two, and a third separate pair stays.
  for (int pass = 0; pass < 2; ++pass) {
    const auto pair = line.find("  ");
    if (pair != std::string::npos) line.erase(pair, 1);
  }
  return line;
}

TEST(RepairCoordinates, FindsPairsOfBlanksAtEveryPositionAndLength) {
  // Lines without a double quote come back blank-reduced only. Every length
  // and every place of one, two or three pairs, near block ends included.
  for (std::size_t length = 0; length <= 48; ++length) {
    for (std::size_t a = 0; a + 1 < length || (a == 0 && length < 2); ++a) {
      for (std::size_t b = a; b + 1 < length; b += 3) {
        std::string line(length, 'x');
        // Blanks at 0, 4, 8 and so on can touch a pair and make a longer run. Length 8 with a = b
        // = 1 gives three blanks and "x xyy", which the two passes reduce to one blank and "x
        // xyy".
        for (std::size_t i = 0; i < length; i += 4) line[i] = ' ';  // single blanks
        if (a + 1 < length) line[a] = line[a + 1] = ' ';
        line[b] = line[b + 1] = ' ';
        // Overwrites the end of the line, whatever the pairs put there: even b ends it in two
        // blanks, odd b in "yy".
        if (length > 2) line[length - 2] = line[length - 1] = (b % 2 == 0) ? ' ' : 'y';
        ASSERT_EQ(RepairCoordinates(line), ReduceBlanksLiterally(line)) << '[' << line << ']';
      }
    }
  }
}

TEST(RepairCoordinates, CountsCommasOnlyInFrontOfTheFirstQuoteAtAnyLength) {
  // The digits lengthen piece 1 without adding a point or comma, so quote and commas move along
  // while the piece count stays.
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string head(pad, '9');
    // Four commas before the quote make five pieces. The two inside the text must not count, since
    // seven pieces would leave the line unrepaired.
    EXPECT_EQ(RepairCoordinates(head + "8,1,47,2,\"a,b,c\""), head + "8.1,47.2,\"a,b,c\"") << pad;
    EXPECT_EQ(RepairCoordinates(head + "8.1,47,2,\"x\""), head + "8.1,47.2,\"x\"") << pad;
    EXPECT_EQ(RepairCoordinates(head + "8.1,47.2,\"x,,,,,\""), head + "8.1,47.2,\"x,,,,,\"") << pad;
    // Five commas make six pieces; the surviving doubled blank shows that the line comes back as
    // passed in, not blank-reduced.
    EXPECT_EQ(RepairCoordinates(head + ",,,,,\"x  y\""), head + ",,,,,\"x  y\"") << pad;
  }
}

}  // namespace
}  // namespace poiwerk
