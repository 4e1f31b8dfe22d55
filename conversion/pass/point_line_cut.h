// The cut of point lines: in GPX, KML, OV2 and GPI the caller's thread
// cuts each block into lines and counts them, and hands the worker only
// the places of the POI lines, which cost it most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "formats/poi_formats.h"
#include "pass/line_pass.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

// The POI lines of one block, cut on the caller's thread for the worker:
// places in the block, or, for the line that ran across blocks into it,
// a string of its own. Each in cache lines of its own: the caller's
// thread writes one at every line, and a cache line that it shared with
// what the worker uses at every line would go back and forth between the
// two processors.
struct alignas(64) CutLines {
  // A line in the block: where it starts there and its size, 8 bytes, so
  // that the caller's thread writes few cache lines that the worker read.
  // A line of its own has kOwned as its size and owned[at] is its place.
  struct Line {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Owned {
    std::string text;
    std::size_t at = 0;  // where the line starts in it
  };
  static constexpr std::uint32_t kOwned = ~std::uint32_t{0};
  const char* block = nullptr;  // smaller than 4 GiB, as every buffer of the run
  std::vector<Line> lines;      // the first `count` of them; the others are room
  std::size_t count = 0;
  std::vector<Owned> owned;
  std::optional<detail::TextEncoding> encoding;
  void Add(Line line) {
    if (count == lines.size()) lines.resize(2 * lines.size() + 256);
    lines[count++] = line;
  }
  void Clear() {
    count = 0;
    owned.clear();
  }
};

// The sink of the caller's thread's cut: counts every line as Line() of
// the sink does and gathers the POI lines; the byte-order mark goes from
// the first line. Once `straight`, a POI line goes to the sink at once.
template <class Sink>
struct PointLines {
  static constexpr bool kObserved = false;
  PointLines(Sink& sink, ConversionResult& result) : sink_(sink), result_(result) {}

  void Line(std::string_view line, const LinePlace& /*place*/, std::string& holder) {
    if (first_line_) line = detail::WithoutEncodingMark(line);
    first_line_ = false;
    if (line.empty()) return;
    detail::CountUp(result_.ZeilenIn);
    if (line.front() == ';') {
      detail::CountUp(result_.ZeilenKommentar);  // no record of its own in these formats
      return;
    }
    detail::CountUp(result_.ZeilenOut);
    if constexpr (!Sink::kObserved) {
      if (straight) {
        sink_.PointLine(line, holder);
        return;
      }
    }
    const bool in_holder =
        !holder.empty() && line.data() >= holder.data() && line.data() <= holder.data() + holder.size();
    if (!in_holder) {
      cut->Add(
          {static_cast<std::uint32_t>(line.data() - cut->block), static_cast<std::uint32_t>(line.size())});
      return;
    }
    // The splitter empties its holder behind this call: a long line moves
    // out of it, a short one is copied.
    CutLines::Owned& owned = cut->owned.emplace_back();
    owned.at = static_cast<std::size_t>(line.data() - holder.data());
    if (holder.size() > detail::kLargeLine) {
      owned.text.swap(holder);
    } else {
      owned.text.assign(holder);
    }
    cut->Add({static_cast<std::uint32_t>(cut->owned.size() - 1), CutLines::kOwned});
  }

  CutLines* cut = nullptr;
  bool straight = false;

 private:
  Sink& sink_;
  ConversionResult& result_;
  bool first_line_ = true;
};

// The cut on the caller's thread and the pass of its POI lines on the
// worker: each block is cut into the CutLines the job before the last one
// used, so that the worker reads one while the next is cut.
template <class Sink>
class PointLineCut {
 public:
  PointLineCut(Sink& sink, ConversionResult& result) : point_lines_(sink, result), cut_(point_lines_) {}

  // Cuts the block `lines`; its POI lines, to pass on with Pass(). `go_on`:
  // false once a byte 26 has ended the lines.
  CutLines& Cut(std::string_view lines, bool end_mark_seen, std::optional<detail::TextEncoding> encoding,
                bool& go_on) {
    CutLines& cut = cuts_[turn_];
    turn_ ^= 1;
    cut.Clear();
    cut.encoding = encoding;
    cut.block = lines.data();
    point_lines_.cut = &cut;
    go_on = cut_.Feed(lines, end_mark_seen);
    return cut;
  }

  // On the worker: the POI lines of `cut` into the sink.
  static void Pass(Sink& sink, CutLines& cut) {
    if (cut.encoding) sink.SetEncoding(*cut.encoding);
    std::string no_holder;
    for (std::size_t k = 0; k < cut.count; ++k) {
      const CutLines::Line& line = cut.lines[k];
      if (line.size != CutLines::kOwned) {
        sink.PointLine(std::string_view(cut.block + line.at, line.size), no_holder);
      } else {
        CutLines::Owned& owned = cut.owned[line.at];
        sink.PointLine(std::string_view(owned.text).substr(owned.at), owned.text);
      }
    }
  }

  // After the last block, on the caller's thread: the last line goes to
  // the sink at once.
  void Finish() {
    point_lines_.straight = true;
    cut_.Finish();
  }

 private:
  PointLines<Sink> point_lines_;
  LineSplitter<PointLines<Sink>> cut_;
  CutLines cuts_[2];  // by turns: one for the worker, one being cut
  int turn_ = 0;
};

}  // namespace poiwerk::detail
