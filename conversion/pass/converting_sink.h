// The line pass of a conversion: every line of the list into its output
// form, in the text modes and in the point formats; observed, it reports
// every line it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversion.h"
#include "formats/poi_formats.h"
#include "pass/drop_sources.h"
#include "pass/line_change.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "pass/pass_output.h"
#include "run/block_sizes.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

// The line pass of the conversion: turns every non-empty line into its
// output form. Observed, it also reports every line it changed.
template <bool kObservedRun>
class ConvertingSink {
 public:
  static constexpr bool kObserved = kObservedRun;

  ConvertingSink(ConversionMode mode, ConversionResult& result, PassOutput& output, DropSource* dropped,
                 const AfterEndMark& after_end, LineObserver* observer, detail::PoiWriter* writer)
      : mode_(mode),
        result_(result),
        output_(&output),
        dropped_(dropped),
        after_end_(after_end),
        observer_(observer),
        writer_(writer) {
    pending_.reserve(Room());
    if (writer_ != nullptr) writer_->AppendHeader(pending_);
  }

  // `holder` holds the line when it ran across block ends; it may be let go
  // of as soon as the line is no longer needed.
  void Line(std::string_view line, const LinePlace& place, std::string& holder) {
    std::uint64_t dropped = 0;
    if constexpr (kObserved) dropped = dropped_->TakeUpTo(place.end);
    // GPX, KML, OV2 read a list as characters: a byte-order mark in front
    // of its first line only tells that it is UTF-8 (the text modes keep
    // every byte). The sink knows its first line itself: without an
    // observer the places are not counted.
    if (writer_ != nullptr && first_line_) line = detail::WithoutEncodingMark(line);
    first_line_ = false;
    if (line.empty()) {
      if constexpr (kObserved) NoteChange(*observer_, place, after_end_, dropped, line, line, {}, false);
      return;
    }
    detail::CountUp(result_.ZeilenIn);
    if constexpr (!kObserved) {
      // GPX, KML, OV2 and GPI: the POI line goes on as on the worker thread.
      if (writer_ != nullptr && line.front() != ';') {
        detail::CountUp(result_.ZeilenOut);
        PointLine(line, holder);
        return;
      }
    }
    // Room for the line and its line end, so that a long line is not
    // copied again while the buffer grows.
    pending_.reserve(pending_.size() + line.size() + kLineSlack);
    const std::size_t start = pending_.size();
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
      if (!comment && writer_ == nullptr) JudgeWritten(after, place);
      NoteChange(*observer_, place, after_end_, dropped, line, after, steps, split);
    }
    if (writer_ != nullptr) {
      WriteInFormat(start, comment, place);
    } else {
      pending_.append("\r\n", 2);
    }
    if (pending_.size() >= flush_at_) Flush();
  }

  // After the last line.
  void End() {
    if (writer_ != nullptr) EndFormat();
  }

  // GPX, KML, OV2 in parts: at most `points` points go to one file; the
  // output then goes on to the next part, which is made only when another
  // point follows.
  void SplitInto(std::uint32_t points) { part_points_ = points; }

  // Where the bytes go from now on, and how many are gathered before they go.
  void SetOutput(PassOutput& output, std::size_t flush_at) {
    output_ = &output;
    flush_at_ = flush_at;
  }

  // A POI line of GPX, KML, OV2 or GPI, counted already (on the worker
  // thread, by the caller's thread's cut): from the repair on, by the short
  // way where it is the usual kind.
  void PointLine(std::string_view line, std::string& holder) requires(!kObserved) {
    if (TakePlainPoint(line)) return;
    pending_.reserve(pending_.size() + line.size() + kLineSlack);
    const std::size_t start = pending_.size();
    Convert(line, holder, nullptr);
    WriteInFormat(start, false, LinePlace{});
    if (pending_.size() >= flush_at_) Flush();
  }

  // The fast path beside Line(), for the text modes: takes the lines at the
  // front of `data` for as long as the coordinate repair leaves them as they
  // are, and writes their output form; in ModeNuvi every POI line among
  // them then goes through the split. Returns the bytes taken; the line
  // behind them goes through Line().
  std::size_t TakePlainLines(std::string_view data) requires(!kObserved) {
    if (writer_ != nullptr) return 0;  // GPX, KML, OV2: each line becomes a record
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
    if (pending_.size() >= flush_at_) Flush();
    return done.taken;
  }

  // The room of pending_: a block, and what a format's writer adds at once
  // (the OV2 or GPI records held back, in their blocks), so that it never
  // grows past it.
  std::size_t Room() const {
    return kBlockSize + 4096 + (writer_ != nullptr ? detail::kMostRecordsAtOnce : 0);
  }

  void Flush() {
    if (pending_.empty()) return;
    output_->Write(pending_);
    if (pending_.capacity() > detail::kLargeLine) {
      std::string fresh;
      fresh.reserve(Room());
      pending_.swap(fresh);
    }
  }

 private:
  // Writes the line's output form to pending_; true when the nuvi split
  // divided it. A long line and its converted form are the most the run
  // holds at once: without a report the line is let go as soon as it is
  // repaired, and the split works on pending_ in place (as does the
  // writer of GPX, KML and OV2).
  bool Convert(std::string_view line, std::string& holder, detail::RepairSteps* steps) {
    const std::size_t start = pending_.size();
    detail::AppendRepairedCoordinates(line, pending_, steps);
    if (mode_ != ConversionMode::ModeNuvi && writer_ == nullptr) return false;
    if (!kObserved && line.data() == holder.data()) {
      holder.clear();
      LetGoIfLarge(holder);
    }
    return writer_ == nullptr && detail::SplitInPlaceIfTooWide(pending_, start);
  }

  // The usual POI line goes to its record straight from the list
  // (PoiWriter::AppendPlainPoint); false for any other, and for the first
  // point of a part, which starts the part.
  bool TakePlainPoint(std::string_view line) {
    if ((part_points_ != 0 && in_part_ == part_points_) || !writer_->AppendPlainPoint(line, pending_)) {
      return false;
    }
    ++in_part_;
    if (pending_.size() >= flush_at_) Flush();
    return true;
  }

  // GPX, KML, OV2: the line as the other modes would write it, from `start`
  // on in pending_, becomes its record; a POI line that is no point is
  // counted and reported instead.
  void WriteInFormat(std::size_t start, bool comment, const LinePlace& place) {
    if (part_points_ != 0 && !comment && in_part_ == part_points_ &&
        detail::IsPointLine(std::string_view(pending_).substr(start))) {
      StartNextPart(start);
    }
    LineRefusal refusal;
    if (writer_->ReplaceLine(pending_, start, comment, refusal)) {
      if (!comment) ++in_part_;
      return;
    }
    detail::CountUp(result_.PointsLeftOut);
    if constexpr (kObserved) {
      refusal.Line = place.number;
      observer_->LineRefused(refusal);
    }
  }

  // The format's footer, written with all before it; then what the format
  // knows only now goes over its place in the file (GPI's category size).
  void EndFormat() {
    writer_->AppendFooter(pending_);
    Flush();
    std::uint64_t offset = 0;
    std::string late;
    if (writer_->LateBytes(offset, late)) output_->WriteAt(offset, std::move(late));
  }

  // The current part is full and the line at `start` is a point: the part
  // is completed and written, and the line becomes the first of the next.
  void StartNextPart(std::size_t& start) {
    std::string line(pending_, start);
    pending_.resize(start);
    EndFormat();
    output_->NextPart();
    writer_->AppendHeader(pending_);
    start = pending_.size();
    pending_.append(line);
    in_part_ = 0;
  }

  // A POI line as the text modes write it, judged by the loader's rules:
  // the observer hears of it when a loader would refuse it.
  void JudgeWritten(std::string_view written, const LinePlace& place) {
    LineRefusal refusal;
    if (JudgeLoaderLine(written, refusal) == 0) return;
    refusal.Line = place.number;
    observer_->WrittenLineRefused(refusal);
  }

  ConversionMode mode_;
  ConversionResult& result_;
  PassOutput* output_;
  std::size_t flush_at_ = kBlockSize;  // pending_ goes out once it holds as much
  DropSource* dropped_;
  const AfterEndMark& after_end_;
  LineObserver* observer_;
  detail::PoiWriter* writer_;      // the format's writer; none for the text modes
  std::uint32_t part_points_ = 0;  // the most points of a part; 0: no parts
  std::uint32_t in_part_ = 0;      // points in the current part
  std::string pending_;            // converted lines not yet written
  std::unique_ptr<char[]> plain_;  // where the fast path writes its lines, made at its first use
  bool first_line_ = true;         // no line taken yet
};

}  // namespace poiwerk::detail
