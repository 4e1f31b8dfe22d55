// The one reading of lines that the conversion, its report and the check
// share: normalised bytes in, lines out. Whatever only a report needs is
// compiled in only for a sink that asks for it (Sink::kObserved).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

inline constexpr char kCR = 13;
inline constexpr char kLF = 10;
inline constexpr char kEndOfContent = 26;

// A buffer above this size held one long line; it is given back once the
// line is done, so that memory stays flat after it.
inline constexpr std::size_t kLargeLine = std::size_t{4} << 20;

inline void LetGoIfLarge(std::string& buffer) {
  if (buffer.capacity() > kLargeLine) std::string().swap(buffer);
}

// Where the normalising copy left out TAB and NUL bytes, as positions in the
// normalised bytes; bytes left out at one position are counted together.
class DroppedBytes {
 public:
  void Note(std::uint64_t at) {
    if (!runs_.empty() && runs_.back().at == at) {
      ++runs_.back().count;
    } else {
      runs_.push_back({at, 1});
    }
  }
  // The number of bytes left out at positions up to `end`, which are then
  // forgotten.
  std::uint64_t TakeUpTo(std::uint64_t end) {
    std::uint64_t taken = 0;
    while (!runs_.empty() && runs_.front().at <= end) {
      taken += runs_.front().count;
      runs_.pop_front();
    }
    return taken;
  }

 private:
  struct Run {
    std::uint64_t at;
    std::uint64_t count;
  };
  std::deque<Run> runs_;
};

// What the normalising copy saw behind the first byte 26 of the input,
// which no line pass reads.
struct AfterEndMark {
  bool seen = false;         // the input holds a byte 26
  std::uint64_t bytes = 0;   // bytes behind the first one
  bool has_content = false;  // any of them is not a byte 26

  // Takes the next block of the input.
  void Take(std::string_view block) {
    if (!seen) {
      const std::size_t mark = block.find(kEndOfContent);
      if (mark == std::string_view::npos) return;
      seen = true;
      block.remove_prefix(mark + 1);
    }
    bytes += block.size();
    if (!has_content) has_content = block.find_first_not_of(kEndOfContent) != std::string_view::npos;
  }
};

// Whether the coordinate repair gives `line` back as it is, as its rules
// read: it does when the line holds no two blanks side by side, and has no
// double quote or at most two commas in front of the first one.
inline bool RepairLeavesAsItIs(std::string_view line) {
  if (line.find("  ") != std::string_view::npos) return false;
  const std::size_t quote = line.find('"');
  return quote == std::string_view::npos || std::count(line.begin(), line.begin() + quote, ',') <= 2;
}

// What CopyPlainLines took and wrote.
struct PlainLines {
  std::size_t taken = 0;    // normalised bytes: whole lines with their line ends
  std::size_t written = 0;  // output bytes
  std::uint32_t comment_lines = 0;
  std::uint32_t poi_lines = 0;
};

// The fast path of the line pass: copies the lines at the front of `data`
// (normalised bytes, no byte 26, starting at a line's start) to `out` in
// their output form, for as long as that is the line itself: empty lines
// (left out), comment lines, and POI lines that the repair leaves as they
// are. Each line written ends in CR LF. Stops in front of the first other
// line, and in front of a line whose end is not yet known (no CR in data,
// or the CR is data's last byte and an LF may follow). `out` needs room for
// twice data's size plus 32 bytes.
//
// each_line(written, length, comment) hears of every line written, in order:
// where it starts in `out`, its length without the line end, and whether it
// is a comment line.
//
// This version follows the rules line by line; CopyPlainLines below gives
// the same result faster.
template <class EachLine>
inline PlainLines CopyPlainLinesPlainlyEach(std::string_view data, char* out, EachLine&& each_line) {
  PlainLines done;
  for (;;) {
    const std::string_view rest = data.substr(done.taken);
    const std::size_t cr = rest.find(kCR);
    if (cr == std::string_view::npos || cr + 1 == rest.size()) break;
    const std::string_view line = rest.substr(0, cr);
    if (!line.empty()) {
      if (line.front() == ';') {
        ++done.comment_lines;
      } else if (RepairLeavesAsItIs(line)) {
        ++done.poi_lines;
      } else {
        break;
      }
      char* const to = out + done.written;
      line.copy(to, line.size());
      to[line.size()] = kCR;
      to[line.size() + 1] = kLF;
      each_line(static_cast<const char*>(to), line.size(), line.front() == ';');
      done.written += line.size() + 2;
    }
    done.taken += cr + (rest[cr + 1] == kLF ? 2 : 1);
  }
  return done;
}

// Hears of no line.
struct NoLines {
  void operator()(const char*, std::size_t, bool) const {}
};

inline PlainLines CopyPlainLinesPlainly(std::string_view data, char* out) {
  return CopyPlainLinesPlainlyEach(data, out, NoLines{});
}

// The same, a line at a time and in steps of 16 or 32 bytes where SSE2 is there;
// what the steps cannot decide (the last bytes of data) is left to the plain
// version.
template <class EachLine>
inline PlainLines CopyPlainLinesEach(std::string_view data, char* out, EachLine&& each_line) {
#if POIWERK_HAVE_SSE2
  PlainLines done;
  const char* const end = data.data() + data.size();
  for (;;) {
    const char* const line = data.data() + done.taken;
    if (end - line < 2) break;
    if (*line == kCR) {  // an empty line
      done.taken += line[1] == kLF ? 2 : 1;
      continue;
    }
    char* const to = out + done.written;
    const bool comment = *line == ';';
    const std::size_t length =
        comment ? sse2::CopyCommentLine(line, end, to) : sse2::CopyUnrepairedLine(line, end, to);
    if (length == kRepairChanges) return done;
    if (length == kPlainRulesDecide || line + length + 1 == end) break;
    // The steps copied the line and maybe bytes behind it; the line end
    // goes over them.
    to[length] = kCR;
    to[length + 1] = kLF;
    each_line(static_cast<const char*>(to), length, comment);
    done.written += length + 2;
    done.taken += length + (line[length + 1] == kLF ? 2 : 1);
    ++(comment ? done.comment_lines : done.poi_lines);
  }
  const PlainLines tail = CopyPlainLinesPlainlyEach(data.substr(done.taken), out + done.written, each_line);
  done.taken += tail.taken;
  done.written += tail.written;
  done.comment_lines += tail.comment_lines;
  done.poi_lines += tail.poi_lines;
  return done;
#else
  return CopyPlainLinesPlainlyEach(data, out, each_line);
#endif
}

inline PlainLines CopyPlainLines(std::string_view data, char* out) {
  return CopyPlainLinesEach(data, out, NoLines{});
}

// A line hook for CopyPlainLinesEach in ModeNuvi: appends each line's
// output form to `out`, its POI lines through the split.
struct NuviLinesTo {
  std::string& out;
  void operator()(const char* line, std::size_t length, bool comment) const {
    if (!comment && AppendSplitIfTooWide(std::string_view(line, length), out)) {
      out.append("\r\n", 2);
    } else {
      out.append(line, length + 2);  // the line end is there already
    }
  }
};

// Where a line stood; kept up to date only for an observed sink.
struct LinePlace {
  std::uint64_t number = 1;   // input line, counted as an editor counts
  std::uint64_t end = 0;      // position of the byte that ended it
  bool ends_content = false;  // a byte 26 ended it
};

// Cuts normalised bytes into lines. A line ends at a CR, and an LF right
// behind that CR belongs to the line end; the first byte 26 ends the content.
// Every line, empty ones included, goes to Sink::Line(line, place, holder),
// where holder is the buffer that holds a line that ran across block ends;
// an unobserved sink, which must take an empty line but the first as
// nothing, is mostly spared the empty line of a CR CR LF (see below).
// An unobserved sink may offer TakePlainLines(data): it takes whole lines
// from the front of data, each with its line end, for as long as it likes,
// and returns how many bytes it took; the splitter goes on behind them.
//
// Numbering: in normalised bytes every LF follows a CR, so an input CR LF
// arrives as CR CR LF, a line end followed by an empty line. That empty line
// is not counted as a line of its own, so that numbers match the input's.
template <class Sink>
class LineSplitter {
 public:
  explicit LineSplitter(Sink& sink) : sink_(sink) {}

  // Takes the next block of normalised bytes; false once a byte 26 has ended
  // the content, after which nothing more is read. `end_mark_seen` says
  // whether the input has shown a byte 26 up to the end of this block (as
  // AfterEndMark tells): without one, the block is not searched for it.
  bool Feed(std::string_view data, bool end_mark_seen) {
    if (ended_) return false;
    if (data.empty()) return true;
    if (skip_lf_) {
      skip_lf_ = false;
      const bool lf = data.front() == kLF;
      if (lf) data.remove_prefix(1);
      if constexpr (Sink::kObserved) {
        position_ += lf ? 1 : 0;
        LineEndResolved(lf);
      }
    }

    // A byte 26 ends the content: its line is the last, nothing after it is read.
    const std::size_t mark = end_mark_seen ? data.find(kEndOfContent) : std::string_view::npos;
    if (mark != std::string_view::npos) {
      data = data.substr(0, mark);
      ended_ = true;
    }

    // The block's CRs, found in order as the lines go.
    CrFinder<> crs(data);
    const char* const block = data.data();
    for (;;) {
      // Lines the sink takes in one go; it keeps no places, so there are
      // none to count.
      if constexpr (!Sink::kObserved && requires { sink_.TakePlainLines(data); }) {
        if (partial_line_.empty()) data.remove_prefix(sink_.TakePlainLines(data));
      }
      const auto at = static_cast<std::size_t>(data.data() - block);
      const std::size_t next_cr = crs.Next(at);
      const std::size_t cr = next_cr == std::string_view::npos ? next_cr : next_cr - at;
      if (cr == std::string_view::npos) {
        partial_line_.append(data);
        if constexpr (Sink::kObserved) position_ += data.size();
        break;
      }
      if constexpr (Sink::kObserved) {
        position_ += cr;
        place_.end = position_;
        ++position_;
      }
      TakeLine(data.substr(0, cr));
      data.remove_prefix(cr + 1);
      if constexpr (!Sink::kObserved) {
        // A list's CR LF arrives as CR CR LF: behind the line's end an
        // empty line, which is nothing to an unobserved sink.
        if (data.size() >= 2 && data[0] == kCR && data[1] == kLF) {
          data.remove_prefix(2);
          if (data.empty()) break;  // the block ended with that LF
          continue;
        }
      }
      if (data.empty()) {
        skip_lf_ = true;
        break;
      }
      const bool lf = data.front() == kLF;
      if (lf) data.remove_prefix(1);
      if constexpr (Sink::kObserved) {
        position_ += lf ? 1 : 0;
        LineEndResolved(lf);
      }
    }
    return !ended_;
  }

  // The last line, when it has no line end.
  void Finish() {
    if constexpr (Sink::kObserved) {
      if (skip_lf_) LineEndResolved(false);
      place_.end = position_;
      place_.ends_content = ended_;
    }
    TakeLine({});
  }

 private:
  void TakeLine(std::string_view piece) {
    std::string_view line = piece;
    if (!partial_line_.empty()) {
      partial_line_.append(piece);
      line = partial_line_;
    }
    if constexpr (Sink::kObserved) line_empty_ = line.empty();
    sink_.Line(line, place_, partial_line_);
    partial_line_.clear();
    LetGoIfLarge(partial_line_);
  }

  // The line just taken ended at a CR, with or without an LF behind it.
  void LineEndResolved(bool with_lf) {
    const bool half_of_cr_lf = with_lf && last_end_lone_cr_ && line_empty_;
    if (!half_of_cr_lf) ++place_.number;
    last_end_lone_cr_ = !with_lf;
  }

  Sink& sink_;
  std::string partial_line_;  // a line that runs across block ends
  bool skip_lf_ = false;      // the last block ended in a CR
  bool ended_ = false;
  // Observed sinks only.
  LinePlace place_;
  std::uint64_t position_ = 0;
  bool last_end_lone_cr_ = false;
  bool line_empty_ = false;
};

}  // namespace poiwerk::detail
