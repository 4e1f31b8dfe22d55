// Division of a long POI text into two quoted fields, for the nuvi 660 that
// shows a POI on two display lines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"
#include "text/width_table.h"

namespace poiwerk {
namespace {

// A text wider than this, in display units, is split.
constexpr int kThresholdUnits = 170;
constexpr double kThreshold = kThresholdUnits;
constexpr std::uint64_t kThresholdThirtieths = std::uint64_t{kThresholdUnits} * 30;
// Texts shorter than this keep the rounding error of the running double sum
// far below a thirtieth (see FindBreak).
constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 32;

// The text as the split measures it: quoted, with a blank behind the first
// hyphen, which stands at `hyphen` in rest (npos: none). It never reaches
// the output of a line that is not split.
void PrepareText(std::string_view rest, std::size_t hyphen, std::string& prepared) {
  prepared.clear();
  prepared.reserve(rest.size() + 3);  // two quotes and a blank at most: no second copy while growing
  const bool quoted = rest.empty() || rest.front() != ';';
  if (quoted && !rest.empty() && rest.front() == ' ') {
    rest.remove_prefix(1);
    if (hyphen != std::string_view::npos) --hyphen;
  }
  if (quoted && (rest.empty() || rest.front() != '"')) prepared.push_back('"');
  // The quotes are no hyphens: the first hyphen of the text is the first of
  // the rest.
  if (hyphen == std::string_view::npos) {
    prepared.append(rest);
  } else {
    prepared.append(rest.substr(0, hyphen + 1));
    prepared.push_back(' ');
    prepared.append(rest.substr(hyphen + 1));
  }
  if (quoted && prepared.back() != '"') prepared.push_back('"');
}

// The prepared text: `rest` itself where the preparation changes nothing (a
// text in double quotes without a hyphen, as most are), otherwise the text
// that PrepareText makes in `prepared`.
std::string_view Prepared(std::string_view rest, std::string& prepared) {
  const std::size_t hyphen = rest.find('-');
  const bool kept = !rest.empty() && (rest.front() == ';' || (rest.front() == '"' && rest.back() == '"')) &&
                    hyphen == std::string_view::npos;
  if (kept) return rest;
  PrepareText(rest, hyphen, prepared);
  return prepared;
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

// The width in thirtieths of two bytes side by side, looked up by the two
// bytes read as one 16-bit number. Either byte order gives the same sum.
const std::array<std::uint16_t, 65536>& PairThirtieths() {
  static const std::array<std::uint16_t, 65536> table = [] {
    std::array<std::uint16_t, 65536> pairs{};
    for (std::size_t both = 0; both < pairs.size(); ++both) {
      pairs[both] = static_cast<std::uint16_t>(detail::kWidthThirtieths[both & 0xFF] +
                                               detail::kWidthThirtieths[both >> 8]);
    }
    return pairs;
  }();
  return table;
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
// itself, where the last bits of D decide.
//
// K never falls and every byte adds at least 42, so the scan stops at the
// first byte p that brings K to 5100 or more. Every word ending before p has
// K <= 5099 and does not pass. The word holding p is the first that passes,
// unless p ends it with K == 5100 exactly: then the doubles decide.
std::size_t FindBreak(std::string_view prepared) {
  if (prepared.size() >= kExactLimit) return FindBreakInDoubles(prepared);
  const auto& thirtieths = detail::kWidthThirtieths;
  const auto* bytes = reinterpret_cast<const unsigned char*>(prepared.data());
  const std::size_t size = prepared.size();
  std::uint64_t exact = 0;
  std::size_t p = 0;
  // Eight bytes at a time, as four pairs, while the sum stays below the
  // threshold.
  const auto& pairs = PairThirtieths();
  const auto pair = [&](std::size_t at) -> std::uint64_t {
    std::uint16_t two = 0;
    std::memcpy(&two, bytes + at, 2);
    return pairs[two];
  };
  for (; p + 8 <= size; p += 8) {
    const std::uint64_t chunk = pair(p) + pair(p + 2) + pair(p + 4) + pair(p + 6);
    if (exact + chunk >= kThresholdThirtieths) break;
    exact += chunk;
  }
  if (p + 8 <= size) {
    // The eight bytes from p on reach the threshold. p moves on by the
    // number of running sums among them still below it, and the sum at p is
    // that of the bytes up to there: no branch per byte, whose outcome the
    // processor could not foresee.
    std::uint64_t running = exact;
    std::size_t below = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      running += thirtieths[bytes[p + k]];
      below += running < kThresholdThirtieths ? 1 : 0;
    }
    for (std::size_t k = 0; k <= 7; ++k) exact += k <= below ? std::uint64_t{thirtieths[bytes[p + k]]} : 0u;
    p += below;
  } else {
    for (; p < size; ++p) {
      exact += thirtieths[bytes[p]];
      if (exact >= kThresholdThirtieths) break;
    }
    if (p == size) return 0;  // the whole text stays below 170
  }
  const bool ends_word = bytes[p] == ' ' || p + 1 == size;
  if (exact == kThresholdThirtieths && ends_word) return FindBreakInDoubles(prepared);
  // The passing word starts behind the last blank in front of p; when it is
  // word 1, that is 0: no split.
  const std::size_t blank = detail::FindLastBlankBefore(prepared, p);
  return blank == std::string_view::npos ? 0 : blank + 1;
}

}  // namespace

namespace detail {

namespace {

// No text of this many bytes or fewer is split: prepared, it has at most
// three bytes more (two double quotes and a blank), and even if every byte
// were the widest character (kWidestThirtieths: 158, the '@') it would come to
// 32 * 158 = 5056 thirtieths, below 170 (see FindBreak for why the sum in
// doubles agrees). Most texts of real lists are that short.
constexpr std::size_t kNeverWideEnough = 29;
static_assert((kNeverWideEnough + 3) * kWidestThirtieths < kThresholdThirtieths);

// The measured text of the line being split. It keeps its memory from one
// line to the next, except after a very long line.
thread_local std::string prepared;

void LetGoOfLongText() {
  if (prepared.capacity() > (std::size_t{1} << 22)) std::string().swap(prepared);
}

// Where the split divides a line: the end of its coordinate head (behind the
// second comma, behind the only comma, or 0 without a comma), the prepared
// text behind it (empty when too short to measure), and where the first
// field ends in that text (0: the line is not divided).
struct Division {
  std::size_t head_end = 0;
  std::string_view text;
  std::size_t split_at = 0;
};

Division DivisionOf(std::string_view line) {
  Division division;
  division.head_end = BehindSecondComma(line);
  if (line.size() - division.head_end <= kNeverWideEnough) return division;
  division.text = Prepared(line.substr(division.head_end), prepared);
  division.split_at = FindBreak(division.text);
  return division;
}

}  // namespace

bool AppendSplitIfTooWide(std::string_view line, std::string& out) {
  const Division division = DivisionOf(line);
  const std::string_view text = division.text;
  if (division.split_at != 0) {
    out.append(line.substr(0, division.head_end));
    out.append(text.substr(0, division.split_at));
    out.append("\",\"");
    out.append(text.substr(division.split_at));
  }
  LetGoOfLongText();
  return division.split_at != 0;
}

bool SplitInPlaceIfTooWide(std::string& buffer, std::size_t start) {
  const Division division = DivisionOf(std::string_view(buffer.data() + start, buffer.size() - start));
  std::string_view text = division.text;
  if (division.split_at != 0) {
    // The head stays where it is; the text behind it is written anew, from
    // a copy when it is still the buffer's own.
    if (text.data() != prepared.data()) {
      prepared.assign(text);
      text = prepared;
    }
    buffer.resize(start + division.head_end);
    buffer.append(text.substr(0, division.split_at));
    buffer.append("\",\"");
    buffer.append(text.substr(division.split_at));
  }
  LetGoOfLongText();
  return division.split_at != 0;
}

}  // namespace detail

std::string SplitForNuvi660(std::string_view line) {
  std::string out;
  if (!detail::AppendSplitIfTooWide(line, out)) out.assign(line);
  return out;
}

}  // namespace poiwerk
