// The hand-over of the line pass's blocks to the run's worker thread, and
// the steps it made back to the caller's thread, which writes them; in
// GPX, KML, OV2 and GPI the caller's thread cuts the POI lines for the
// worker first (pass/point_line_cut.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion.h"
#include "formats/poi_formats.h"
#include "pass/drop_sources.h"
#include "pass/line_pass.h"
#include "pass/pass_output.h"
#include "pass/point_line_cut.h"
#include "run/block_sizes.h"
#include "run/worker_thread.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

// Hands the line pass its blocks. With a worker thread the pass of a block
// runs there while the caller's thread goes on copying; the steps the pass
// made for one block (the bytes it wrote, a part begun) are taken by the
// caller's thread when it hands over the next one, and written while the
// worker converts that. So the caller reads, copies and writes, the worker
// converts, and the file operations come in the same order in every run of
// the same list. In GPX, KML, OV2 and GPI, whose lines cost the worker
// most, the caller's thread also cuts the block into lines and counts them
// (PointLines), and the worker takes the POI lines from there. A block
// handed over must stay as it is until the next Feed or Finish has
// returned. Without a worker the pass runs at once.
template <class Sink>
class LineFeed {
 public:
  LineFeed(LineSplitter<Sink>& splitter, Sink& sink, PassOutput& files, detail::PoiWriter* writer,
           detail::WorkerThread* worker, ConversionResult& result)
      : splitter_(splitter),
        sink_(sink),
        files_(files),
        writer_(writer),
        worker_(worker),
        queue_(sink.Room()),
        point_lines_(sink, result),
        cut_(point_lines_) {
    if (worker_ != nullptr) sink_.SetOutput(queue_, kWorkerOutputSize);
  }
  LineFeed(const LineFeed&) = delete;
  LineFeed& operator=(const LineFeed&) = delete;

  // A run that ends by an exception still lets the job under way end
  // before the sink and the blocks go.
  ~LineFeed() {
    if (worker_ != nullptr) worker_->WaitQuietly();
  }

  // Takes the next normalised block, and the encoding the lines are read in
  // from here on where it is known. False once a byte 26 has ended the
  // lines (with a worker in the text modes: known from the job before),
  // after which nothing more is taken.
  bool Feed(std::string_view lines, bool end_mark_seen, std::optional<detail::TextEncoding> encoding) {
    ++fed_;
    if (worker_ == nullptr) {
      if (encoding) writer_->SetEncoding(*encoding);
      return splitter_.Feed(lines, end_mark_seen);
    }
    if constexpr (!Sink::kObserved) {
      if (writer_ != nullptr) return FeedPointLines(lines, end_mark_seen, encoding);
    }
    if (!TakeJobDone()) {
      WriteOut();
      return false;
    }
    worker_->Start([this, lines, end_mark_seen, encoding] {
      if (encoding) writer_->SetEncoding(*encoding);
      lines_go_on_ = splitter_.Feed(lines, end_mark_seen);
    });
    WriteOut();
    return true;
  }

  // How many blocks were handed over so far.
  std::uint64_t Fed() const { return fed_; }

  // Waits for the job under way, where there is one (its steps are taken
  // at the next Feed): for a block of the copy that was not handed over,
  // since the copy fills the buffer of the block before it next.
  void Settle() {
    if (worker_ != nullptr) worker_->Wait();
  }

  // csv and asc: the job makes the normalised block of `raw` in `out` as
  // well, and passes its lines on where `pass` (none once the output has
  // failed, or a byte 26 has ended the lines). The job before must have
  // been taken (TakeMadeBlock).
  void StartMaking(std::string_view raw, char* out, bool end_mark_seen, bool pass) {
    worker_->Start([this, raw, out, end_mark_seen, pass] {
      char* end = nullptr;
      if (drops_ == nullptr) {
        end = detail::CopyNormalisedBytes(raw.data(), raw.data() + raw.size(), out);
      } else {
        end = detail::CopyNormalisedBytes(raw.data(), raw.data() + raw.size(), out, [&](const char* at) {
          drops_->notes().Note(made_bytes_ + static_cast<std::uint64_t>(at - out));
        });
      }
      made_ = std::string_view(out, static_cast<std::size_t>(end - out));
      made_bytes_ += made_.size();
      if (pass) lines_go_on_ = splitter_.Feed(made_, end_mark_seen);
    });
  }
  // Where a report's lines learn the bytes the worker's copy leaves out.
  void NoteDropsIn(DropsOfTheCopy& drops) { drops_ = &drops; }
  // Waits for the job under way and takes its steps; the normalised block
  // it made, which stays as it is until the next job but one.
  std::string_view TakeMadeBlock() {
    TakeJobDone();
    return std::exchange(made_, std::string_view());
  }
  // Whether the lines went on behind the jobs taken (no byte 26 yet).
  bool LinesGoOn() const { return lines_go_on_; }
  // The steps taken: written, or, once the output has failed, dropped.
  void WriteSteps() { WriteOut(); }
  void DropSteps() { steps_.clear(); }

  // After the last block: its steps are written, and the pass goes on on
  // the caller's thread, straight into the files, with the last line.
  void Finish() {
    if (worker_ == nullptr) {
      splitter_.Finish();
      return;
    }
    TakeJobDone();
    WriteOut();
    sink_.SetOutput(files_, kBlockSize);
    if constexpr (!Sink::kObserved) {
      if (writer_ != nullptr) {
        point_lines_.straight = true;
        cut_.Finish();
        return;
      }
    }
    splitter_.Finish();
  }

 private:
  // GPX, KML, OV2, GPI: the block is cut here, and its POI lines go to the
  // worker.
  bool FeedPointLines(std::string_view lines, bool end_mark_seen,
                      std::optional<detail::TextEncoding> encoding) requires(!Sink::kObserved) {
    CutLines& cut = cuts_[turn_];  // the job before the last one used it
    turn_ ^= 1;
    cut.Clear();
    cut.encoding = encoding;
    cut.block = lines.data();
    point_lines_.cut = &cut;
    const bool go_on = cut_.Feed(lines, end_mark_seen);
    TakeJobDone();
    worker_->Start([this, &cut] {
      if (cut.encoding) writer_->SetEncoding(*cut.encoding);
      std::string no_holder;
      for (std::size_t k = 0; k < cut.count; ++k) {
        const CutLines::Line& line = cut.lines[k];
        if (line.size != CutLines::kOwned) {
          sink_.PointLine(std::string_view(cut.block + line.at, line.size), no_holder);
        } else {
          CutLines::Owned& owned = cut.owned[line.at];
          sink_.PointLine(std::string_view(owned.text).substr(owned.at), owned.text);
        }
      }
    });
    WriteOut();
    return go_on;
  }

  // Waits for the job under way and takes its steps; whether the lines go on.
  bool TakeJobDone() {
    worker_->Wait();
    queue_.Handover(steps_, written_);
    return lines_go_on_;
  }

  // Writes the steps taken, in order. A step that fails ends the pass: the
  // job under way is let end first, as it uses the sink.
  void WriteOut() {
    try {
      for (QueuedOutput::Step& step : steps_) {
        switch (step.kind) {
          case QueuedOutput::Step::Kind::Write:
            files_.Write(step.bytes);
            break;
          case QueuedOutput::Step::Kind::WriteAt:
            files_.WriteAt(step.offset, std::move(step.bytes));
            break;
          case QueuedOutput::Step::Kind::NextPart:
            files_.NextPart();
            break;
        }
      }
    } catch (...) {
      worker_->WaitQuietly();
      throw;
    }
    written_.swap(steps_);
  }

  LineSplitter<Sink>& splitter_;
  Sink& sink_;
  PassOutput& files_;
  detail::PoiWriter* writer_;
  detail::WorkerThread* worker_;  // none: the pass runs on the caller's thread
  QueuedOutput queue_;
  std::vector<QueuedOutput::Step> steps_;    // taken from the last job, to write
  std::vector<QueuedOutput::Step> written_;  // written; their buffers go back at the next handover
  bool lines_go_on_ = true;                  // the worker's, read between jobs
  std::string_view made_;                    // the worker's normalised block (csv, asc)
  std::uint64_t made_bytes_ = 0;             // normalised bytes it made so far
  DropsOfTheCopy* drops_ = nullptr;          // with a report: where it notes the bytes left out
  std::uint64_t fed_ = 0;
  PointLines<Sink> point_lines_;
  LineSplitter<PointLines<Sink>> cut_;  // the caller's thread's, for GPX, KML, OV2 and GPI
  CutLines cuts_[2];                    // by turns: one for the worker, one being cut
  int turn_ = 0;
};

}  // namespace poiwerk::detail
