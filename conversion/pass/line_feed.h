// The hand-over of the line pass's blocks to the run's worker thread, and
// of the steps it made back to the caller's thread, which writes them. In
// the point formats the caller's thread cuts the POI lines for the worker
// first (pass/point_line_cut.h); in csv and asc the worker may make the
// normalised blocks as well (pass/made_blocks.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "conversion.h"
#include "formats/poi_formats.h"
#include "pass/line_pass.h"
#include "pass/pass_output.h"
#include "pass/point_line_cut.h"
#include "run/block_sizes.h"
#include "run/worker_thread.h"

namespace poiwerk::detail {

// Hands the line pass its blocks. With a worker thread the pass of a block
// runs there while the caller's thread goes on copying; the steps the pass
// made for one block (the bytes it wrote, a part begun) are taken by the
// caller's thread when it hands over the next one, and written while the
// worker converts that. So the caller reads, copies and writes, the worker
// converts, and the file operations come in the same order in every run of
// the same list. In the point formats, whose lines cost the worker most,
// the caller's thread also cuts the block into lines and counts them
// (PointLineCut), and the worker takes the POI lines from there. A block
// handed over must stay as it is until the next Feed or Finish has
// returned. Without a worker the pass runs at once.
template <class Sink>
class LineFeed {
  // The cut is the caller's thread's only where the worker passes the
  // point lines: unobserved runs of a point format.
  static constexpr bool kCutsPointLines = Sink::kPoints && !Sink::kObserved;
  struct NoCut {
    NoCut(Sink& /*sink*/, ConversionResult& /*result*/) {}
  };

 public:
  LineFeed(LineSplitter<Sink>& splitter, Sink& sink, PassOutput& files, detail::WorkerThread* worker,
           ConversionResult& result)
      : splitter_(splitter),
        sink_(sink),
        files_(files),
        worker_(worker),
        queue_(sink.Room()),
        cut_(sink, result) {
    if (worker_ != nullptr) sink_.SetOutput(queue_, kWorkerOutputSize);
  }
  LineFeed(const LineFeed&) = delete;
  LineFeed& operator=(const LineFeed&) = delete;

  // A run that ends by an exception still lets the job under way end
  // before the sink and the blocks go.
  ~LineFeed() { LetJobEnd(); }

  // Waits for the job under way, whatever its outcome: for what a job uses
  // and goes before the feed does (MadeBlocks).
  void LetJobEnd() {
    if (worker_ != nullptr) worker_->WaitQuietly();
  }

  // Takes the next normalised block, and the encoding the lines are read in
  // from here on where it is known. False once a byte 26 has ended the
  // lines (with a worker in the text modes: known from the job before),
  // after which nothing more is taken.
  bool Feed(std::string_view lines, bool end_mark_seen, std::optional<detail::TextEncoding> encoding) {
    ++fed_;
    if (worker_ == nullptr) {
      SetEncoding(encoding);
      return splitter_.Feed(lines, end_mark_seen);
    }
    if constexpr (kCutsPointLines) {
      return FeedPointLines(lines, end_mark_seen, encoding);
    } else {
      if (!TakeJobDone()) {
        WriteOut();
        return false;
      }
      worker_->Start([this, lines, end_mark_seen, encoding] {
        SetEncoding(encoding);
        PassOnWorker(lines, end_mark_seen);
      });
      WriteOut();
      return true;
    }
  }

  // How many blocks were handed over so far.
  std::uint64_t Fed() const { return fed_; }

  // Waits for the job under way, where there is one (its steps are taken
  // at the next Feed): for a block of the copy that was not handed over,
  // since the copy fills the buffer of the block before it next.
  void Settle() {
    if (worker_ != nullptr) worker_->Wait();
  }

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
    if constexpr (kCutsPointLines) {
      cut_.Finish();
    } else {
      splitter_.Finish();
    }
  }

  // For a job of its own on the worker (MadeBlocks): started once the job
  // before has been taken; its lines go on with PassOnWorker.
  template <class Job>
  void StartJob(Job&& job) {
    worker_->Start(std::forward<Job>(job));
  }
  // On the worker: passes the lines of a block.
  void PassOnWorker(std::string_view lines, bool end_mark_seen) {
    lines_go_on_ = splitter_.Feed(lines, end_mark_seen);
  }
  // Waits for the job under way and takes its steps; whether the lines go on.
  bool TakeJobDone() {
    worker_->Wait();
    queue_.Handover(steps_, written_);
    return lines_go_on_;
  }
  // Whether the lines went on behind the jobs taken (no byte 26 yet).
  bool LinesGoOn() const { return lines_go_on_; }
  // The steps taken: written, or, once the output has failed, dropped.
  void WriteSteps() { WriteOut(); }
  void DropSteps() { steps_.clear(); }

 private:
  void SetEncoding(std::optional<detail::TextEncoding> encoding) {
    if constexpr (Sink::kPoints) {
      if (encoding) sink_.SetEncoding(*encoding);
    }
  }

  // The point formats: the block is cut here, and its POI lines go to the
  // worker.
  bool FeedPointLines(std::string_view lines, bool end_mark_seen,
                      std::optional<detail::TextEncoding> encoding) requires(kCutsPointLines) {
    bool go_on = true;
    CutLines& cut = cut_.Cut(lines, end_mark_seen, encoding, go_on);
    TakeJobDone();
    worker_->Start([this, &cut] { PointLineCut<Sink>::Pass(sink_, cut); });
    WriteOut();
    return go_on;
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
  detail::WorkerThread* worker_;  // none: the pass runs on the caller's thread
  QueuedOutput queue_;
  std::vector<QueuedOutput::Step> steps_;    // taken from the last job, to write
  std::vector<QueuedOutput::Step> written_;  // written; their buffers go back at the next handover
  bool lines_go_on_ = true;                  // the worker's, read between jobs
  std::uint64_t fed_ = 0;
  [[no_unique_address]] std::conditional_t<kCutsPointLines, PointLineCut<Sink>, NoCut> cut_;
};

}  // namespace poiwerk::detail
