// The byte searches in 16-byte steps against their plain loops: the same
// answer for every text, wherever the bytes they look for fall relative to
// the steps and to the end of the text. Where a build has no steps both
// sides are the plain loop.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/byte_scan.h"

namespace poiwerk {
namespace {

// Texts of every length up to `longest` made of 'x' and the bytes of
// `alphabet`, `rounds` of each length: some mostly plain, some dense with
// the bytes looked for, so that each turns up at every position of a step.
std::vector<std::string> RandomTexts(std::string_view alphabet, std::size_t longest, int rounds,
                                     std::uint32_t seed, unsigned density_step, unsigned out_of) {
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= longest; ++size) {
    for (int round = 0; round < rounds; ++round) {
      std::string text(size, 'x');
      const unsigned density = 1 + static_cast<unsigned>(round % 4) * density_step;
      for (char& c : text) {
        if (random() % out_of < density) c = alphabet[random() % alphabet.size()];
      }
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

// Texts of every length up to 80 from the bytes the searches care about and
// a few they must pass over. Held in buffers of exactly their size, so that
// the sanitizer builds catch a read past the end.
std::vector<std::string> Texts() {
  constexpr std::string_view kAlphabet("  \"\",,\r\n\t\0\x1a\x01\x0a\x0bxy\xe4\xff", 18);
  return RandomTexts(kAlphabet, 80, 40, 20261215, 3, 12);
}

// Longer texts of the bytes the searches of lines and texts look for: CRs
// at every distance from the steps of 64 bytes, the bytes XML escapes, and
// those around the ranges OV2's text stops at.
std::vector<std::string> LongTexts() {
  constexpr std::string_view kAlphabet("\r\r\n\"&<>\x1f\x20\x7e\x7f\x80\x9f\xa0\xff\x00 x", 18);
  return RandomTexts(kAlphabet, 200, 12, 20270103, 2, 24);
}

std::unique_ptr<char[]> ExactCopy(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + (text.empty() ? 1 : 0));
  text.copy(copy.get(), text.size());
  return copy;
}

TEST(ByteScan, StepsFindWhatThePlainLoopsFind) {
  for (const std::string& original : Texts()) {
    const auto held = ExactCopy(original);
    const std::string_view text(held.get(), original.size());
    SCOPED_TRACE(::testing::PrintToString(original));
    for (std::size_t from = 0; from <= text.size(); ++from) {
      ASSERT_EQ(detail::FindDoubleBlank<true>(text, from), detail::FindDoubleBlank<false>(text, from))
          << from;
      ASSERT_EQ(detail::FindQuoteOrComma<true>(text, from), detail::FindQuoteOrComma<false>(text, from))
          << from;
      ASSERT_EQ(detail::FindQuote<true>(text, from), detail::FindQuote<false>(text, from)) << from;
      ASSERT_EQ(detail::FindQuote<false>(text, from), text.find('"', from)) << from;
      ASSERT_EQ(detail::FindLastBlankBefore<true>(text, from), detail::FindLastBlankBefore<false>(text, from))
          << from;
      ASSERT_EQ(detail::FindLastBlankBefore<false>(text, from),
                from == 0 ? std::string_view::npos : text.rfind(' ', from - 1))
          << from;
    }
    std::size_t commas_steps = 0;
    std::size_t commas_plain = 0;
    ASSERT_EQ(detail::FindQuoteCountingCommas<true>(text, commas_steps),
              detail::FindQuoteCountingCommas<false>(text, commas_plain));
    ASSERT_EQ(commas_steps, commas_plain);
    ASSERT_EQ(detail::BehindSecondComma<true>(text), detail::BehindSecondComma<false>(text));
  }
}

TEST(ByteScan, TextStepsStopWhereThePlainLoopsStop) {
  for (const std::string& original : LongTexts()) {
    const auto held = ExactCopy(original);
    const std::string_view text(held.get(), original.size());
    SCOPED_TRACE(::testing::PrintToString(original));
    for (std::size_t from = 0; from <= text.size(); ++from) {
      ASSERT_EQ(detail::FindXmlSpecial<true>(text, from), detail::FindXmlSpecial<false>(text, from)) << from;
      for (const bool windows1252 : {false, true}) {
        ASSERT_EQ(detail::FindWindows1252Stop<true>(text, from, windows1252),
                  detail::FindWindows1252Stop<false>(text, from, windows1252))
            << from << " " << windows1252;
      }
    }
  }
}

// The CRs one by one, as the line cut asks for them: from behind the last
// one, or from further on when a sink took lines itself.
TEST(ByteScan, CrFinderFindsEveryCrInOrder) {
  std::mt19937 random(3);
  for (const std::string& original : LongTexts()) {
    const auto held = ExactCopy(original);
    const std::string_view text(held.get(), original.size());
    SCOPED_TRACE(::testing::PrintToString(original));
    detail::CrFinder<true> steps(text);
    detail::CrFinder<false> plain(text);
    std::size_t from = 0;
    for (;;) {
      const std::size_t expected = text.find('\r', from);
      ASSERT_EQ(steps.Next(from), expected) << from;
      ASSERT_EQ(plain.Next(from), expected) << from;
      if (expected == std::string_view::npos) break;
      from = expected + 1 + (random() % 4 == 0 ? random() % 70 : 0);
      if (from > text.size()) break;
    }
  }
}

struct Normalised {
  std::string bytes;
  std::vector<std::size_t> left_out;  // places in the output
};

template <bool kSteps>
Normalised Normalise(std::string_view text) {
  const auto held = ExactCopy(text);
  const std::size_t room = 2 * text.size() + 16;
  const auto out = std::make_unique<char[]>(room);
  Normalised result;
  const char* const end = detail::CopyNormalisedBytes<kSteps>(
      held.get(), held.get() + text.size(), out.get(),
      [&](const char* at) { result.left_out.push_back(static_cast<std::size_t>(at - out.get())); });
  result.bytes.assign(out.get(), static_cast<std::size_t>(end - out.get()));
  return result;
}

TEST(ByteScan, NormalisingInStepsMakesThePlainCopy) {
  for (const std::string& text : Texts()) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const Normalised steps = Normalise<true>(text);
    const Normalised plain = Normalise<false>(text);
    ASSERT_EQ(steps.bytes, plain.bytes);
    ASSERT_EQ(steps.left_out, plain.left_out);
  }
}

}  // namespace
}  // namespace poiwerk
