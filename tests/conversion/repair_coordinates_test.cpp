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
  for (const auto& line : lines) {
    const std::string once = RepairCoordinates(line);
    EXPECT_EQ(RepairCoordinates(once), once) << line;
  }
}

}  // namespace
}  // namespace poiwerk
