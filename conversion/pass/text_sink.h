// The line pass of the text modes (csv, nuvi, asc): every line of the list
// into its output form, line for line; observed, it reports every line it
// changed and every one a loader would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversion.h"
#include "pass/line_change.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "pass/sink_common.h"
#include "run/block_sizes.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

template <bool kObservedRun>
class TextSink : public SinkCommon {
 public:
  static constexpr bool kObserved = kObservedRun;
  static constexpr bool kPoints = false;

  TextSink(ConversionMode mode, ConversionResult& result, PassOutput& output, DropSource* dropped,
           const AfterEndMark& after_end, LineObserver* observer)
      : SinkCommon(result, output, dropped, after_end, observer, kBlockSize + 4096), mode_(mode) {}

  // `holder` holds the line when it ran across block ends; it may be let go
  // of as soon as the line is no longer needed.
  void Line(std::string_view line, const LinePlace& place, std::string& holder) {
    std::uint64_t dropped = 0;
    if constexpr (kObserved) dropped = dropped_->TakeUpTo(place.end);
    if (line.empty()) {
      if constexpr (kObserved) NoteChange(*observer_, place, after_end_, dropped, line, line, {}, false);
      return;
    }
    detail::CountUp(result_.ZeilenIn);
    const std::size_t start = StartLine(line.size());
    detail::RepairSteps steps;
    bool split = false;
    // Known before the conversion, which may let go of the line.
    const bool comment = line.front() == ';';
    if (comment) {
      pending_.append(line);
      detail::CountUp(result_.ZeilenKommentar);
    } else {
      split = Convert(line, holder, kObserved ? &steps : nullptr);
      detail::CountUp(result_.ZeilenOut);
    }
    if constexpr (kObserved) {
      const std::string_view after(pending_.data() + start, pending_.size() - start);
      if (!comment) JudgeWritten(after, place);
      NoteChange(*observer_, place, after_end_, dropped, line, after, steps, split);
    }
    pending_.append("\r\n", 2);
    FlushIfFull();
  }

  // After the last line: nothing to add.
  void End() {}

  // The fast path beside Line(): takes the lines at the front of `data` for
  // as long as the coordinate repair leaves them as they are, and writes
  // their output form; in ModeNuvi every POI line among them then goes
  // through the split. Returns the bytes taken; the line behind them goes
  // through Line().
  std::size_t TakePlainLines(std::string_view data) requires(!kObserved) {
    if (!plain_) plain_ = std::make_unique_for_overwrite<char[]>(kPlainRoom);
    // At most a block at a time, for the room of plain_.
    const std::string_view front = data.substr(0, kBlockSize);
    detail::PlainLines done;
    if (mode_ != ConversionMode::ModeNuvi) {
      done = detail::CopyPlainLines(front, plain_.get());
      pending_.append(plain_.get(), done.written);
    } else {
      // Every POI line goes through the split as it is copied.
      done = detail::CopyPlainLinesEach(front, plain_.get(), detail::NuviLinesTo{pending_});
    }
    detail::CountUp(result_.ZeilenIn, done.comment_lines + done.poi_lines);
    detail::CountUp(result_.ZeilenKommentar, done.comment_lines);
    detail::CountUp(result_.ZeilenOut, done.poi_lines);
    FlushIfFull();
    return done.taken;
  }

 private:
  // Writes the line's output form to pending_; true when the nuvi split
  // divided it. A long line and its converted form are the most the run
  // holds at once: without a report the line is let go as soon as it is
  // repaired, and the split works on pending_ in place.
  bool Convert(std::string_view line, std::string& holder, detail::RepairSteps* steps) {
    const std::size_t start = pending_.size();
    detail::AppendRepairedCoordinates(line, pending_, steps);
    if (mode_ != ConversionMode::ModeNuvi) return false;
    if (!kObserved && line.data() == holder.data()) {
      holder.clear();
      LetGoIfLarge(holder);
    }
    return detail::SplitInPlaceIfTooWide(pending_, start);
  }

  // A POI line as written, judged by the loader's rules: the observer hears
  // of it as a point, or as a line a loader would refuse.
  void JudgeWritten(std::string_view written, const LinePlace& place) {
    LineRefusal refusal;
    if (JudgeLoaderLine(written, refusal) == 0) {
      if (!takes_points_) return;
      ListPoint point;
      ReadListPoint(written, point);
      point.Line = place.number;
      observer_->PointRead(point);
      return;
    }
    refusal.Line = place.number;
    observer_->WrittenLineRefused(refusal);
  }

  ConversionMode mode_;
  const bool takes_points_ = kObserved && observer_->TakesPoints();
  std::unique_ptr<char[]> plain_;  // where the fast path writes its lines, made at its first use
};

}  // namespace poiwerk::detail
