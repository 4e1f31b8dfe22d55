// The fast path of the line pass (CopyPlainLinesEach) against its plain
// version and against the whole-run model, in ModeCsv and, with each POI
// line through the nuvi split as the run does it, in ModeNuvi: the same
// lines taken, the same bytes written, the same counts, wherever a line's
// features fall relative to the 16-byte steps of the searches.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pass/line_pass.h"
#include "reference_model.h"

namespace poiwerk {
namespace {

using detail::PlainLines;

struct Copied {
  PlainLines done;
  std::string out;
  std::string heard;  // the lines each_line heard of, each with CR LF behind it
  std::uint32_t comments_heard = 0;
};

// Data and output in buffers of exactly their size, so that the sanitizer
// builds catch a read or write past either. Each line heard of is taken as
// it stands in the output at that moment.
template <class Copy>
Copied CopyWith(Copy copy, std::string_view data) {
  const auto in = std::make_unique<char[]>(data.size());
  data.copy(in.get(), data.size());
  const std::size_t room = 2 * data.size() + 32;
  const auto out = std::make_unique<char[]>(room);
  Copied copied;
  copied.done = copy(std::string_view(in.get(), data.size()), out.get(),
                     [&](const char* line, std::size_t length, bool comment) {
                       EXPECT_GE(line, out.get());
                       EXPECT_LE(line + length + 2, out.get() + room);
                       copied.heard.append(line, length + 2);
                       if (comment) ++copied.comments_heard;
                     });
  copied.out.assign(out.get(), copied.done.written);
  return copied;
}

// Both versions agree with each other, and what they took converts, by the
// model, to what they wrote, in ModeCsv and in ModeNuvi; each line written
// was heard of, in order.
// Returns the fast path's result.
Copied ExpectSameAsPlainRules(std::string_view data) {
  const auto fast_copy = [](std::string_view in, char* out, auto&& each) {
    return detail::CopyPlainLinesEach(in, out, each);
  };
  const auto plain_copy = [](std::string_view in, char* out, auto&& each) {
    return detail::CopyPlainLinesPlainlyEach(in, out, each);
  };
  const Copied fast = CopyWith(fast_copy, data);
  const Copied plain = CopyWith(plain_copy, data);
  EXPECT_EQ(fast.done.taken, plain.done.taken);
  EXPECT_EQ(fast.done.comment_lines, plain.done.comment_lines);
  EXPECT_EQ(fast.done.poi_lines, plain.done.poi_lines);
  EXPECT_EQ(fast.out, plain.out);
  for (const Copied* copied : {&fast, &plain}) {
    EXPECT_EQ(copied->heard, copied->out);
    EXPECT_EQ(copied->comments_heard, copied->done.comment_lines);
  }
  const testing::ModelResult model =
      testing::ModelConversion(data.substr(0, fast.done.taken), ConversionMode::ModeCsv);
  EXPECT_EQ(fast.out, model.output);
  EXPECT_EQ(fast.done.comment_lines, static_cast<std::uint32_t>(model.ZeilenKommentar));
  EXPECT_EQ(fast.done.poi_lines, static_cast<std::uint32_t>(model.ZeilenOut));
  // ModeNuvi: the same lines, their POI lines through the split.
  std::string nuvi;
  const auto nuvi_room = std::make_unique<char[]>(2 * data.size() + 32);
  detail::CopyPlainLinesEach(data, nuvi_room.get(), detail::NuviLinesTo{nuvi});
  EXPECT_EQ(nuvi, testing::ModelConversion(data.substr(0, fast.done.taken), ConversionMode::ModeNuvi).output);
  return fast;
}

struct Feature {
  const char* name;
  std::string bytes;   // put into a line at every offset
  bool repair_leaves;  // whether the line stays a plain line with it
};

// Every feature at every offset from 0 to 40 in a line of 60 bytes or more,
// with further lines around it: each byte position of the 16-byte steps and
// of the step behind.
TEST(CopyPlainLines, SameAsThePlainRulesWhereverAFeatureFalls) {
  const Feature features[] = {
      {"a pair of blanks", "  ", false},
      {"a lone blank", " x", true},
      {"three commas in front of the quote", ",,,\"", false},
      {"two commas in front of the quote", ",,\"", true},
      {"three commas behind the quote", "\",,,", true},
      {"a line end", "\r", true},
      {"a CR LF", "\r\n", true},
      {"an empty line", "\r\r\n", true},
      {"a comment line behind", "\r\n;  ,,,\"\r\n", true},
  };
  for (const Feature& feature : features) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(std::string(feature.name) + " at " + std::to_string(at));
      std::string line(60, 'x');
      line.replace(at, 0, feature.bytes);
      const std::string data = "8.1,47.2,\"Platz am See\"\r\n" + line + "\r\n8.1,47.2,\"Ende\"\r\n";
      const Copied copied = ExpectSameAsPlainRules(data);
      if (feature.repair_leaves) {
        EXPECT_EQ(copied.done.taken, data.size());
      } else {
        EXPECT_EQ(copied.done.poi_lines, 1u);  // the line in front only
      }
    }
  }
}

// The last line, and lines near the end of the data, where the 16-byte
// steps run out: the end of every length of data is tried.
TEST(CopyPlainLines, SameAsThePlainRulesAtTheEndOfTheData) {
  const std::string lists[] = {
      "8.1,47.2,\"Stellplatz am See\"\r\r\n; Region 1 - Stellplaetze\r\r\n9,5,48.1,\"Zufahrt  links\"\r\r\n",
      "8.123456,47.123456,\"Wohnmobilpark Konstanz, Nr. 12\"\r\n\r\n\r8.2,47.3,\"x\"\r",
      "x\ry\r\nz\r\r\r;\r\n \r\n\"\r\n,,,\"\r\n  \r\n",
  };
  for (const std::string& list : lists) {
    for (std::size_t size = 0; size <= list.size(); ++size) {
      SCOPED_TRACE(std::to_string(size) + " bytes of " + list);
      ExpectSameAsPlainRules(std::string_view(list).substr(0, size));
    }
  }
}

TEST(CopyPlainLines, StopsInFrontOfALineWhoseEndIsOpen) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t taken;
  };
  const Case cases[] = {
      {"no line end", "8.1,47.2,\"Platz am See mit Entsorgung\"", 0},
      {"a CR as the last byte: an LF may follow", "8.1,47.2,\"Platz am See mit Entsorgung\"\r", 0},
      {"a CR and an LF", "8.1,47.2,\"Platz am See mit Entsorgung\"\r\n", 40},
      {"a CR and another line", "8.1,47.2,\"Platz am See mit Entsorgung\"\rx", 39},
      {"empty lines in front of the open line", "\r\n\r\n8.1,47.2,\"Platz am See mit Entsorgung\"", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectSameAsPlainRules(c.data).done.taken, c.taken);
  }
}

}  // namespace
}  // namespace poiwerk
