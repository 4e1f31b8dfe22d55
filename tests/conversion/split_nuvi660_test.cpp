// Two-line split for the nuvi 660.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "reference_model.h"

namespace poiwerk {
namespace {

struct SplitCase {
  const char* name;
  std::string in;
  std::string out;
};

// The text behind the second comma is measured word by word, each word with its trailing blank,
// and the word that takes the sum over 170 opens the second field. In the worked example that is
// Strom, so the separator goes in front of it and the blank after "und" stays in the first field.
// Added quotes, the dropped leading blank and the blank behind the hyphen appear only in lines
// that are split. A first word that passes alone leaves nothing for the first field, so that line
// comes back unchanged.
TEST(SplitForNuvi660, SplitsWhereTheRunningWidthFirstPasses170) {
  const std::string head = "8.123456,47.123456,";
  const SplitCase cases[] = {
      {"text fits", head + R"("Stellplatz am See")", head + R"("Stellplatz am See")"},
      {"worked example", head + R"("Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom")",
       head + R"("Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und ","Strom")"},
      {"unquoted text gets quotes when split",
       head + "Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom",
       head + R"("Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und ","Strom")"},
      {"short unquoted text stays unquoted", head + "Stellplatz am See", head + "Stellplatz am See"},
      {"leading blank dropped when split",
       head + R"( "Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom")",
       head + R"("Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und ","Strom")"},
      {"leading blank kept when not split", head + R"( "Stellplatz am See")",
       head + R"( "Stellplatz am See")"},
      {"blank after the first hyphen only",
       head + R"("Parkplatz Bad-Zurzach beim Thermalbad am Rhein, Ver- und Entsorgung")",
       head + R"("Parkplatz Bad- Zurzach beim Thermalbad am Rhein, Ver- und ","Entsorgung")"},
      {"hyphen already followed by a blank",
       head + R"("Parkplatz beim Thermalbad am Rhein, Ver- und Entsorgung, Strom")",
       head + R"("Parkplatz beim Thermalbad am Rhein, Ver-  und Entsorgung, ","Strom")"},
      {"first word alone passes",
       head + R"("Stellplatz/Parkplatz/Wohnmobilhafen/Seeufer/Nordseite/Zufahrt beim See")",
       head + R"("Stellplatz/Parkplatz/Wohnmobilhafen/Seeufer/Nordseite/Zufahrt beim See")"},
      {"b is 1", head + R"("Stellplatz_beim_Strandbad_am_Ufer_des_Sees_mit_Entsorgung und Strom")",
       head + R"("Stellplatz_beim_Strandbad_am_Ufer_des_Sees_mit_Entsorgung ","und Strom")"},
      {"two quoted fields are one text",
       head + R"("Stellplatz Seeblick","Entsorgung, Strom, Wasser und Duschen im Campingplatz nebenan")",
       head + R"("Stellplatz Seeblick","Entsorgung, Strom, Wasser und Duschen ","im Campingplatz nebenan")"},
      {"semicolon text gets no quotes",
       head + ";Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom",
       head + ";Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und \",\"Strom"},
      {"empty text rest", head, head},
      {"no comma at all", "Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom im Sommer",
       R"("Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und ","Strom im Sommer")"},
      {"one comma only: head ends there",
       "8.1,Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom",
       R"(8.1,"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und ","Strom")"},
      {"more than twenty words",
       head + R"("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n")",
       head + R"("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l ","m n")"},
      {"empty string", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitForNuvi660(c.in), c.out) << c.name;
}

TEST(SplitForNuvi660, EqualsTheLiteralInOrderComputationNearTheThreshold) {
  // Words from characters whose widths add up in thirtieths to sums near
  // 170, where the last bits of the doubles decide: "r" is 2.0 exactly,
  // "i" and "l" 1.4, ";" 1.666..., "C" 3.333..., blanks 1.6.
  const std::string alphabet = "rrrrillC;;,.-\"\xFC\xC4 m@W";
  // The standard fixes the output of mt19937 for a given seed, and the remainders are taken from
  // it directly, so every platform tests the same lines.
  std::mt19937 random(20261215);
  int split = 0;
  for (int i = 0; i < 20000; ++i) {
    // About one line in eight has no coordinates, so commas drawn from the alphabet decide where
    // its head ends.
    std::string line = random() % 8 == 0 ? "" : "8.1,47.2,";
    // Gives 20 to 109 characters; in "r" alone that is a width of 40 to 218, on either side of
    // 170.
    const auto length = 20 + random() % 90;
    for (std::size_t j = 0; j < length; ++j) line += alphabet[random() % alphabet.size()];
    const std::string expected = testing::LiteralSplitForNuvi660(line);
    ASSERT_EQ(SplitForNuvi660(line), expected) << line;
    // A split adds three characters and takes away at most one leading blank, so a split line
    // always differs from its input and this counts the splits.
    if (expected != line) ++split;
  }
  EXPECT_GT(split, 1000);  // the generator does reach both sides of the threshold
}

TEST(SplitForNuvi660, AtExactly170ThirtiethsTheDoublesDecide) {
  // 5100 thirtieths after word 2, but the double sum is 170.00000000000003:
  // it passes, so word 2 starts the second field.
  const std::string word1 = "\"" + std::string(19, 'C') + " ";
  const std::string word2 = std::string(19, 'W') + " ";
  // Adds up from 0.0 word by word, as LiteralSplitForNuvi660 does; another order of additions
  // could round differently in the last bit.
  double sum = 0.0;
  sum += TextWidth(word1);
  sum += TextWidth(word2);
  // Checks the premise first: if a character width changed, the test would stop here rather than
  // blame the split.
  ASSERT_GT(sum, 170.0);
  EXPECT_EQ(SplitForNuvi660("8.1,47.2," + word1 + word2 + "x\""),
            "8.1,47.2," + word1 + "\",\"" + word2 + "x\"");
}

TEST(SplitForNuvi660, ASumOfExactly170DoesNotPass) {
  // Word 1 (a double quote, 76 "r" and a blank) and word 2 ("ssss ") bring
  // the running sum to 170.0 exactly, as doubles; only word 3 passes.
  const std::string word1 = "\"" + std::string(76, 'r') + " ";
  // 76 "r" make 152 and the two blanks 3.2, which leaves 14.8 for the quote and the four "s".
  const std::string word2 = "ssss ";
  double sum = 0.0;
  sum += TextWidth(word1);
  sum += TextWidth(word2);
  // Exact equality is meant, not a tolerance: one bit more and word 2 would already open the
  // second field, as in the test above.
  ASSERT_EQ(sum, 170.0);
  // The limit is compared with >, so words 1 and 2 stay together and b is 2; with >= the separator
  // would come before "ssss ".
  EXPECT_EQ(SplitForNuvi660("8.1,47.2," + word1 + word2 + "W\""), "8.1,47.2," + word1 + word2 + "\",\"W\"");
}

}  // namespace
}  // namespace poiwerk
