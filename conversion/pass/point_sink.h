// The line pass of the point formats (GPX, KML, OV2, GPI): every POI line
// of the list becomes a record of the format's writer, whole or in parts;
// observed, every line it changed or left out is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "conversion.h"
#include "formats/poi_formats.h"
#include "pass/line_change.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "pass/sink_common.h"
#include "run/block_sizes.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

template <bool kObservedRun>
class PointSink : public SinkCommon {
 public:
  static constexpr bool kObserved = kObservedRun;
  static constexpr bool kPoints = true;

  // The room holds what the writer adds at once besides a block: the
  // records held back, in their blocks.
  PointSink(detail::PoiWriter& writer, ConversionResult& result, PassOutput& output, DropSource* dropped,
            const AfterEndMark& after_end, LineObserver* observer)
      : SinkCommon(result, output, dropped, after_end, observer,
                   kBlockSize + 4096 + detail::kMostRecordsAtOnce),
        writer_(writer) {
    writer_.AppendHeader(pending_);
  }

  // `holder` holds the line when it ran across block ends; it may be let go
  // of as soon as the line is no longer needed.
  void Line(std::string_view line, const LinePlace& place, std::string& holder) {
    std::uint64_t dropped = 0;
    if constexpr (kObserved) dropped = dropped_->TakeUpTo(place.end);
    // The point formats read a list as characters: a byte-order mark in
    // front of its first line only tells that it is UTF-8 (the text modes
    // keep every byte). The sink knows its first line itself: without an
    // observer the places are not counted.
    if (first_line_) line = detail::WithoutEncodingMark(line);
    first_line_ = false;
    if (line.empty()) {
      if constexpr (kObserved) NoteChange(*observer_, place, after_end_, dropped, line, line, {}, false);
      return;
    }
    detail::CountUp(result_.ZeilenIn);
    if constexpr (!kObserved) {
      // The POI line goes on as on the worker thread.
      if (line.front() != ';') {
        detail::CountUp(result_.ZeilenOut);
        PointLine(line, holder);
        return;
      }
    }
    const std::size_t start = StartLine(line.size());
    detail::RepairSteps steps;
    // Known before the repair, which may let go of the line.
    const bool comment = line.front() == ';';
    if (comment) {
      pending_.append(line);
      detail::CountUp(result_.ZeilenKommentar);
    } else {
      Repair(line, holder, kObserved ? &steps : nullptr);
      detail::CountUp(result_.ZeilenOut);
    }
    if constexpr (kObserved) {
      const std::string_view after(pending_.data() + start, pending_.size() - start);
      NoteChange(*observer_, place, after_end_, dropped, line, after, steps, false);
    }
    WriteInFormat(start, comment, place);
    FlushIfFull();
  }

  // After the last line.
  void End() { EndFormat(); }

  // In parts: at most `points` points go to one file; the output then goes
  // on to the next part, which is made only when another point follows.
  void SplitInto(std::uint32_t points) { part_points_ = points; }

  // The encoding the list's lines are read in from here on.
  void SetEncoding(detail::TextEncoding encoding) { writer_.SetEncoding(encoding); }

  // A POI line, counted already (on the worker thread, by the caller's
  // thread's cut): from the repair on, by the short way where it is the
  // usual kind.
  void PointLine(std::string_view line, std::string& holder) requires(!kObserved) {
    if (TakePlainPoint(line)) return;
    const std::size_t start = StartLine(line.size());
    Repair(line, holder, nullptr);
    WriteInFormat(start, false, LinePlace{});
    FlushIfFull();
  }

 private:
  // Writes the line as the text modes would to pending_. Without a report
  // the line is let go as soon as it is repaired, and the writer works on
  // pending_ in place: a long line and its record are the most the run
  // holds at once.
  void Repair(std::string_view line, std::string& holder, detail::RepairSteps* steps) {
    detail::AppendRepairedCoordinates(line, pending_, steps);
    if (!kObserved && line.data() == holder.data()) {
      holder.clear();
      LetGoIfLarge(holder);
    }
  }

  // The usual POI line goes to its record straight from the list
  // (PoiWriter::AppendPlainPoint); false for any other, and for the first
  // point of a part, which starts the part.
  bool TakePlainPoint(std::string_view line) {
    if ((part_points_ != 0 && in_part_ == part_points_) || !writer_.AppendPlainPoint(line, pending_)) {
      return false;
    }
    ++in_part_;
    FlushIfFull();
    return true;
  }

  // The line as the text modes would write it, from `start` on in
  // pending_, becomes its record; a POI line that is no point is counted
  // and reported instead.
  void WriteInFormat(std::size_t start, bool comment, const LinePlace& place) {
    if (part_points_ != 0 && !comment && in_part_ == part_points_ &&
        detail::IsPointLine(std::string_view(pending_).substr(start))) {
      StartNextPart(start);
    }
    if constexpr (kObserved) {
      if (!comment) ReadPoint(std::string_view(pending_).substr(start), place);
    }
    LineRefusal refusal;
    if (writer_.ReplaceLine(pending_, start, comment, refusal)) {
      if (!comment) {
        ++in_part_;
        if constexpr (kObserved) {
          if (point_.Line != 0) {
            point_.Name = point_name_;
            observer_->PointRead(point_);
          }
        }
      }
      return;
    }
    detail::CountUp(result_.PointsLeftOut);
    if constexpr (kObserved) {
      refusal.Line = place.number;
      observer_->LineRefused(refusal);
    }
  }

  // For an observer that takes points: the point of a line with
  // coordinates, read before the line becomes a record, its name kept for
  // as long as the observer is told of it; Line 0 for none.
  void ReadPoint(std::string_view line, const LinePlace& place) {
    point_.Line = 0;
    if (!takes_points_) return;
    LoaderFields fields;
    if (!ReadPlainPoint(line, fields)) {
      fields = ReadLoaderFields(line);
      if ((JudgeLoaderFields(fields) & kCoordinateProblems) != 0) return;
    }
    ReadPointOf(fields, point_);
    point_name_.assign(point_.Name);
    point_.Line = place.number;
  }

  // The format's footer, written with all before it; then what the format
  // knows only now goes over its place in the file (GPI's category size).
  void EndFormat() {
    writer_.AppendFooter(pending_);
    Flush();
    std::uint64_t offset = 0;
    std::string late;
    if (writer_.LateBytes(offset, late)) output_->WriteAt(offset, std::move(late));
  }

  // The current part is full and the line at `start` is a point: the part
  // is completed and written, and the line becomes the first of the next.
  void StartNextPart(std::size_t& start) {
    std::string line(pending_, start);
    pending_.resize(start);
    EndFormat();
    output_->NextPart();
    writer_.AppendHeader(pending_);
    start = pending_.size();
    pending_.append(line);
    in_part_ = 0;
  }

  detail::PoiWriter& writer_;
  std::uint32_t part_points_ = 0;  // the most points of a part; 0: no parts
  std::uint32_t in_part_ = 0;      // points in the current part
  bool first_line_ = true;         // no line taken yet
  const bool takes_points_ = kObserved && observer_->TakesPoints();
  ListPoint point_;         // observed: the point of the line being written, Line 0 for none
  std::string point_name_;  // its name, kept while the line becomes a record
};

}  // namespace poiwerk::detail
