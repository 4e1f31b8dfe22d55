// Division of a long POI text into two quoted fields, for the nuvi 660 that
// shows a POI on two display lines.
#include <cstddef>

#include "conversion.h"
#include "line_routines.h"

namespace poiwerk {
namespace {

constexpr double kThreshold = 170.0;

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
// b), or 0 when the text is not split.
//
// Words are measured in order and each width is added to the running sum, as
// the rule says. Once the sum has passed the threshold the break is decided:
// the words behind it would still be measured, but no later addition can
// change b, so they are not. That is the only shortcut taken.
std::size_t FindBreak(std::string_view prepared) {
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
