// Division of a long POI text into two quoted fields, for the nuvi 660 that
// shows a POI on two display lines.
#include <cstddef>
#include <cstdint>

#include "conversion.h"
#include "line_routines.h"

namespace poiwerk {
namespace {

constexpr double kThreshold = 170.0;
constexpr std::uint64_t kThresholdThirtieths = 170 * 30;
// Texts shorter than this keep the rounding error of the running double sum
// far below a thirtieth (see FindBreak).
constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 32;

// The text as the split measures it: quoted, with a blank behind the first
// hyphen. It never reaches the output of a line that is not split.
void PrepareText(std::string_view rest, std::string& prepared) {
  prepared.clear();
  if (!rest.empty() && rest.front() == ';') {
    prepared.append(rest);
  } else {
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '"') prepared.push_back('"');
    prepared.append(rest);
    if (prepared.back() != '"') prepared.push_back('"');
  }
  const std::size_t hyphen = prepared.find('-');
  if (hyphen != std::string::npos) prepared.insert(hyphen + 1, 1, ' ');
}

// Returns where the first field ends in `prepared` (behind the blank of word
// b), or 0 when the text is not split: the rule itself, in doubles. Words are
// measured in order and each width is added to the running sum. Once the sum
// has passed the threshold b is decided; the words behind it would still be
// measured, but no later addition can change b, so they are not.
std::size_t FindBreakInDoubles(std::string_view prepared) {
  double sum = 0.0;
  std::size_t word_start = 0;
  for (;;) {
    const std::size_t blank = prepared.find(' ', word_start);
    const std::size_t word_end = blank == std::string_view::npos ? prepared.size() : blank + 1;
    sum += TextWidth(prepared.substr(word_start, word_end - word_start));
    if (sum > kThreshold) return word_start;  // 0 when word 1 alone passes
    if (blank == std::string_view::npos) return 0;
    word_start = word_end;
  }
}

// The same decision from exact integer sums of thirtieths, with the double
// computation only where the two could disagree.
//
// Why they agree: let K be the exact running sum in thirtieths at the end of
// a word and D the running double sum the rule computes there. Every width is
// k/30 rounded once, and D is built from N >= 1 such terms (N the bytes so
// far) by additions of positive numbers, each rounded once; the error of such
// a sum is at most gamma(N + 2) = (N + 2)u / (1 - (N + 2)u) of the exact sum
// K/30, with u = 2^-53. For N below 2^32 that is less than 2^-20. So K <= 5099
// gives D <= 5099/30 * (1 + 2^-20) < 170, and K >= 5101 gives D >= 5101/30 *
// (1 - 2^-20) > 170: D passes 170 exactly when K passes 5100, unless K is 5100
// itself, where the last bits of D decide. K never falls, so the first word
// whose K passes 5100 is the first whose D passes 170, as long as no word
// ends on K == 5100 before it; when one does, or the text is too long for the
// bound, the doubles decide.
std::size_t FindBreak(std::string_view prepared) {
  if (prepared.size() >= kExactLimit) return FindBreakInDoubles(prepared);
  const auto& thirtieths = detail::kWidthThirtieths;
  std::uint64_t exact = 0;
  for (std::size_t i = 0; i < prepared.size();) {
    const std::size_t word_start = i;
    unsigned char c;
    do {
      c = static_cast<unsigned char>(prepared[i++]);
      exact += thirtieths[c];
    } while (c != ' ' && i < prepared.size());
    if (exact == kThresholdThirtieths) return FindBreakInDoubles(prepared);
    if (exact > kThresholdThirtieths) return word_start;  // 0 when word 1 alone passes
  }
  return 0;
}

// The exact width in thirtieths of the text PrepareText makes of `rest`:
// its bytes, the double quotes it adds and the blank behind the first hyphen.
std::uint64_t ExactWidthOfPreparedText(std::string_view rest) {
  const auto& thirtieths = detail::kWidthThirtieths;
  std::uint64_t exact = 0;
  if (rest.empty() || rest.front() != ';') {
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '"') exact += thirtieths['"'];
    if (!rest.empty() && rest.back() != '"') exact += thirtieths['"'];
  }
  bool hyphen = false;
  for (const char c : rest) {
    exact += thirtieths[static_cast<unsigned char>(c)];
    hyphen |= c == '-';
  }
  if (hyphen) exact += thirtieths[' '];
  return exact;
}

}  // namespace

namespace detail {

void AppendSplitForNuvi660(std::string_view line, std::string& out) {
  std::size_t head_end = 0;
  const std::size_t comma1 = line.find(',');
  if (comma1 != std::string_view::npos) {
    head_end = comma1 + 1;
    const std::size_t comma2 = line.find(',', head_end);
    if (comma2 != std::string_view::npos) head_end = comma2 + 1;
  }
  const std::string_view head = line.substr(0, head_end);
  const std::string_view rest = line.substr(head_end);

  // Most texts are far too short to be split. The exact thirtieths of the
  // whole prepared text bound every running sum (no width is negative), so a
  // total of at most 5099 means no word passes 170, by the reasoning above;
  // the total is taken from the text rest without building the prepared text.
  if (rest.size() < kExactLimit && ExactWidthOfPreparedText(rest) < kThresholdThirtieths) {
    out.append(line);
    return;
  }

  thread_local std::string prepared;
  PrepareText(rest, prepared);
  const std::size_t split_at = FindBreak(prepared);
  if (split_at == 0) {
    out.append(line);
    return;
  }
  out.append(head);
  out.append(prepared, 0, split_at);
  out.append("\",\"");
  out.append(prepared, split_at);
}

}  // namespace detail

std::string SplitForNuvi660(std::string_view line) {
  std::string out;
  detail::AppendSplitForNuvi660(line, out);
  return out;
}

}  // namespace poiwerk
