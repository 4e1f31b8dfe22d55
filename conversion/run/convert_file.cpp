// The conversion run and the check. A run copies the list into a scratch
// file, normalising its line ends, and passes the lines to the output's new
// file block by block as the copy makes them (GPX, KML, OV2 and GPI hold
// some back while the list's encoding is open); the lines are converted on
// a worker thread of the run's own while the caller's thread copies and
// writes. The new file then replaces the output. The check reads a list
// through the same copy and line pass in memory, writing nothing.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "conversion.h"
#include "device/device_files.h"
#include "device/garmin_device.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/poi_formats.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "run/block_sizes.h"
#include "run/run_threads.h"
#include "run/worker_thread.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace {

using detail::AfterEndMark;
using detail::Check;
using detail::CloseFile;
using detail::DroppedBytes;
using detail::FailedRun;
using detail::kBlockSize;
using detail::kEncodingHoldBack;
using detail::kLineSlack;
using detail::kMadeBlockSize;
using detail::kPlainRoom;
using detail::kWorkerBlockSize;
using detail::kWorkerOutputSize;
using detail::LetGoIfLarge;
using detail::LinePlace;
using detail::LineSplitter;
using detail::NewFile;

// Copies a file to its end, block by block.
void CopyFile(File& from, File& to) {
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (;;) {
    std::size_t got = 0;
    Check(from.Read(block.get(), kBlockSize, got));
    if (got == 0) return;
    Check(to.Write(block.get(), got));
  }
}

// Opens the input; false (with the reason in `result`) when it cannot be.
template <class Result>
bool OpenInput(FileSystem& fs, const std::string& path, std::unique_ptr<File>& input, Result& result) {
  if (path.empty()) {
    result.ErrorKind = SystemErrorKind::EmptyPath;
    return false;
  }
  const FsResult opened = fs.OpenRead(path, input);
  if (opened.ok()) return true;
  result.ErrorKind = opened.kind;
  result.SystemErrorCode = opened.system_code;
  return false;
}

template <class Result>
void Fail(Result& result, const FailedRun& failure) {
  result.Status = ConversionStatus::StatusIoFailed;
  result.ErrorText = failure.error;
  result.ErrorKind = failure.kind;
  result.SystemErrorCode = failure.system_code;
}

// The buffers of the normalising copy: the block read and the block made of
// it. With a worker thread the copy makes its blocks in two buffers by
// turns, so that the line pass reads one while the copy fills the other.
// Left uninitialised: a small file touches only the pages it uses.
class CopyBuffers {
 public:
  CopyBuffers(std::size_t block_size, int turns)
      : block_size_(block_size),
        turns_(turns),
        in_{std::make_unique_for_overwrite<char[]>(block_size),
            turns > 1 ? std::make_unique_for_overwrite<char[]>(block_size) : nullptr},
        out_{std::make_unique_for_overwrite<char[]>(2 * block_size + 16),  // all LF: twice the size
             turns > 1 ? std::make_unique_for_overwrite<char[]>(2 * block_size + 16) : nullptr} {}

  std::size_t block_size() const { return block_size_; }
  // The buffer a block is read into; by turns, where the worker makes the
  // normalised blocks as well (csv and asc).
  char* in() { return in_[0].get(); }
  char* NextIn() {
    char* const in = in_[next_in_].get();
    next_in_ = (next_in_ + 1) % turns_;
    return in;
  }
  // The buffer for the next block made, which holds at least twice a
  // block and 16 bytes.
  char* NextOut() {
    char* const out = out_[next_].get();
    next_ = (next_ + 1) % turns_;
    return out;
  }

 private:
  std::size_t block_size_;
  int turns_;
  std::unique_ptr<char[]> in_[2];
  std::unique_ptr<char[]> out_[2];
  int next_ = 0;
  int next_in_ = 0;
};

// Normalises the input block by block and hands each block to `take`: a CR
// in front of every LF; TAB and NUL left out (noted in `dropped` for a
// report); every other byte, CR and byte 26 included, as it is. Notes in
// `after` what stands behind the first byte 26.
template <class Take>
void Normalise(File& input, CopyBuffers& buffers, AfterEndMark& after, DroppedBytes* dropped, Take&& take) {
  std::uint64_t position = 0;  // of a block's first byte in the normalised bytes
  for (;;) {
    std::size_t got = 0;
    char* const in = buffers.in();
    Check(input.Read(in, buffers.block_size(), got));
    if (got == 0) return;
    after.Take(std::string_view(in, got));
    char* const out = buffers.NextOut();
    char* dst = nullptr;
    if (dropped == nullptr) {
      dst = detail::CopyNormalisedBytes(in, in + got, out);
    } else {
      dst = detail::CopyNormalisedBytes(in, in + got, out, [&](const char* at) {
        dropped->Note(position + static_cast<std::uint64_t>(at - out));
      });
    }
    const auto size = static_cast<std::size_t>(dst - out);
    take(std::string_view(out, size));
    position += size;
  }
}

// Tells the observer what the run did to one line, when it did anything.
// Returns whether it did.
bool NoteChange(LineObserver& observer, const LinePlace& place, const AfterEndMark& after_end,
                std::uint64_t dropped, std::string_view before, std::string_view after,
                const detail::RepairSteps& steps, bool split) {
  const bool content_ends = place.ends_content && after_end.has_content;
  if (dropped == 0 && steps.blanks_removed == 0 && !steps.coordinates_repaired && !split && !content_ends) {
    return false;
  }
  LineChange change;
  change.Line = place.number;
  change.TabNulRemoved = dropped;
  change.BlanksRemoved = steps.blanks_removed;
  change.CoordinatesRepaired = steps.coordinates_repaired;
  change.SplitForNuvi = split;
  change.Vanished = before.empty() && dropped > 0;
  change.ContentEndsHere = content_ends;
  change.BytesLeftOut = content_ends ? after_end.bytes : 0;
  change.Before = before;
  change.After = after;
  observer.LineChanged(change);
  return true;
}

// For a run's report: the TAB and NUL bytes that the normalising copy left
// out, by their positions in the normalised bytes, as the line pass counts
// them.
class DropSource {
 public:
  virtual ~DropSource() = default;
  // The number of bytes left out at positions up to `end` and not yet taken.
  virtual std::uint64_t TakeUpTo(std::uint64_t end) = 0;
};

// Where the worker makes the normalised blocks (csv, nuvi and asc with an
// observer that takes lines there), it notes the bytes it leaves out as it
// goes; the lines of a block take them before the next block is made.
class DropsOfTheCopy final : public DropSource {
 public:
  std::uint64_t TakeUpTo(std::uint64_t end) override { return notes_.TakeUpTo(end); }
  detail::DroppedBytes& notes() { return notes_; }

 private:
  detail::DroppedBytes notes_;
};

// Found by reading the input a second time alongside the line pass (which
// may come long after the copy, where lines are read back). Memory stays one
// block, however many such bytes the file holds.
class DropsFromInput final : public DropSource {
 public:
  explicit DropsFromInput(std::unique_ptr<File> input)
      : input_(std::move(input)), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

  std::uint64_t TakeUpTo(std::uint64_t end) override {
    std::uint64_t taken = 0;
    for (;;) {
      if (next_ == size_ && !Refill()) return taken;
      // Ordinary bytes, one normalised byte each, up to `end`.
      const char* const from = block_.get() + next_;
      const std::uint64_t room = end > position_ ? end - position_ : 0;
      const char* const stop = from + std::min<std::uint64_t>(room, size_ - next_);
      const char* at = from;
      while (at != stop && *at != '\t' && *at != '\0' && *at != '\n') ++at;
      position_ += static_cast<std::uint64_t>(at - from);
      next_ += static_cast<std::size_t>(at - from);
      if (next_ == size_) continue;
      const char byte = block_[next_];
      if (byte == '\t' || byte == '\0') {
        if (position_ > end) return taken;
        ++taken;
      } else {
        // Bytes left out behind this one stand after its normalised form.
        const std::uint64_t length = byte == '\n' ? 2 : 1;
        if (position_ + length > end) return taken;
        position_ += length;
      }
      ++next_;
    }
  }

 private:
  bool Refill() {
    Check(input_->Read(block_.get(), kBlockSize, size_));
    next_ = 0;
    return size_ > 0;
  }

  std::unique_ptr<File> input_;
  std::unique_ptr<char[]> block_;
  std::size_t size_ = 0;
  std::size_t next_ = 0;
  std::uint64_t position_ = 0;  // of block_[next_] in the normalised bytes
};

// Where the line pass's bytes go: into the output file, or, while the pass
// runs on the worker thread, into a queue that the caller's thread writes
// out. So every file operation of a run is the caller's, in an order that
// the list alone decides, whichever thread converts.
class PassOutput {
 public:
  virtual ~PassOutput() = default;
  // Takes every byte of `bytes` and leaves it empty.
  virtual void Write(std::string& bytes) = 0;
  // Puts `bytes` over those written before at `offset` (GPI's category size).
  virtual void WriteAt(std::uint64_t offset, std::string bytes) = 0;
  // The current part is complete; what follows goes to the next part.
  virtual void NextPart() = 0;
};

// The steps of a line pass on the worker thread, in order, for the caller's
// thread. The buffers of written bytes come back to the pass, so that the
// pass does not allocate block after block.
class QueuedOutput final : public PassOutput {
 public:
  struct Step {
    enum class Kind { Write, WriteAt, NextPart };
    Kind kind = Kind::Write;
    std::uint64_t offset = 0;
    std::string bytes;
  };

  // `room`: what a fresh buffer reserves.
  explicit QueuedOutput(std::size_t room) : room_(room) {}

  void Write(std::string& bytes) override {
    Step step;
    step.bytes.swap(bytes);
    steps_.push_back(std::move(step));
    if (!spare_.empty()) {
      bytes.swap(spare_.back());
      spare_.pop_back();
    } else {
      bytes.reserve(room_);
    }
  }
  void WriteAt(std::uint64_t offset, std::string bytes) override {
    steps_.push_back({Step::Kind::WriteAt, offset, std::move(bytes)});
  }
  void NextPart() override { steps_.push_back({Step::Kind::NextPart, 0, {}}); }

  // Between two jobs, on the caller's thread: hands over the steps made so
  // far (in `steps`, which was empty) and takes back the buffers of the
  // steps written before (`written`, left empty). A buffer that grew for a
  // long line is let go of.
  void Handover(std::vector<Step>& steps, std::vector<Step>& written) {
    for (Step& step : written) {
      if (step.kind != Step::Kind::Write || step.bytes.capacity() > detail::kLargeLine) continue;
      step.bytes.clear();
      spare_.push_back(std::move(step.bytes));
    }
    written.clear();
    steps.swap(steps_);
  }

 private:
  std::size_t room_;
  std::vector<Step> steps_;
  std::vector<std::string> spare_;
};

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
        point_lines_(*this, result),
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
  struct PointLines {
    static constexpr bool kObserved = false;
    PointLines(LineFeed& feed, ConversionResult& result) : feed_(feed), result_(result) {}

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
          feed_.sink_.PointLine(line, holder);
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
      typename CutLines::Owned& owned = cut->owned.emplace_back();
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
    LineFeed& feed_;
    ConversionResult& result_;
    bool first_line_ = true;
  };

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
        const typename CutLines::Line& line = cut.lines[k];
        if (line.size != CutLines::kOwned) {
          sink_.PointLine(std::string_view(cut.block + line.at, line.size), no_holder);
        } else {
          typename CutLines::Owned& owned = cut.owned[line.at];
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
  PointLines point_lines_;
  LineSplitter<PointLines> cut_;  // the caller's thread's, for GPX, KML, OV2 and GPI
  CutLines cuts_[2];              // by turns: one for the worker, one being cut
  int turn_ = 0;
};

// GPX, KML, OV2 and GPI read a list's text in its encoding, which the
// whole list decides (ListEncoding). Lines of ASCII alone read the same in
// either, so the copy's blocks go on to the line pass while the list has
// shown nothing else, and again once its encoding is known (in a list of
// Windows-1252 mostly at its first letter beyond ASCII). In between they
// are held back, up to kEncodingHoldBack bytes; those of a longer list whose
// encoding stays open to its end (UTF-8 without the mark) are read back
// from the scratch file once the copy is complete. The text modes take
// every block as it comes. `feed(lines, encoding)` takes the lines with the
// encoding to read them in from there on, where it is known.
class LinesInEncoding {
 public:
  explicit LinesInEncoding(detail::PoiWriter* writer) : writer_(writer) {}

  // Takes the copy's next block and hands `feed` what may go on now.
  template <class Feed>
  void Take(std::string_view block, Feed&& feed) {
    std::optional<detail::TextEncoding> encoding;
    if (writer_ != nullptr) {
      // Lines held back were converted by the time the block after them
      // was taken.
      if (!fed_.empty()) std::string().swap(fed_);
      encoding_.Take(block);
      if (read_back_) return;
      if (!encoding_.Known() && !encoding_.AsciiSoFar()) {
        Hold(block);
        return;
      }
      if (encoding_.Known()) encoding = encoding_.Result();
      FeedHeld(feed, encoding);
    }
    feed(block, encoding);
    passed_ += block.size();
  }

  // After the copy's last block: hands `feed` the lines held back, with the
  // list's encoding. True when those behind the first Passed() bytes are
  // still to be read back.
  template <class Feed>
  bool End(Feed&& feed) {
    if (writer_ == nullptr) return false;
    const detail::TextEncoding encoding = encoding_.Result();
    if (held_.empty()) {
      feed(std::string_view(), encoding);  // for what is read back
    } else {
      FeedHeld(feed, encoding);
    }
    return read_back_;
  }

  std::uint64_t Passed() const { return passed_; }

 private:
  void Hold(std::string_view block) {
    if (held_.size() + block.size() > kEncodingHoldBack) {
      read_back_ = true;
      std::string().swap(held_);
      return;
    }
    if (held_.empty()) held_.reserve(kEncodingHoldBack);
    held_.append(block);
  }

  // The lines held back stay (in fed_) until they are converted; held_ has
  // its room reserved, so the swap leaves its bytes where they are.
  template <class Feed>
  void FeedHeld(Feed&& feed, std::optional<detail::TextEncoding> encoding) {
    if (held_.empty()) return;
    feed(std::string_view(held_), encoding);
    passed_ += held_.size();
    fed_.swap(held_);
    std::string().swap(held_);
  }

  detail::PoiWriter* writer_;  // none for the text modes
  detail::ListEncoding encoding_;
  std::string held_;
  std::string fed_;
  bool read_back_ = false;
  std::uint64_t passed_ = 0;  // bytes fed so far
};

std::string CompletionTextFor(ConversionMode mode, const std::string& output_path) {
  if (mode == ConversionMode::ModeAsc) return "Fertig";
  return "Fertig: Die Datei: \r\n" + output_path +
         "\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"";
}

// The message of a list that changed while the run read it.
std::string ChangedMeanwhileText(const std::string& input_path, const std::string& kept_path) {
  return input_path +
         ": waehrend des Laufs geaendert, die Liste bleibt, wie sie ist; das Ergebnis steht in " + kept_path;
}

// An output that this process may not replace, refused before anything is
// made, for the reason the system gave: a read-only medium (EROFS) or the
// permission bits.
FailedRun NotWritable(const std::string& path, const FileIdentity& file) {
  const SystemErrorKind kind =
      file.write_refusal == SystemErrorKind::None ? SystemErrorKind::AccessDenied : file.write_refusal;
  const int error = kind == SystemErrorKind::ReadOnly ? EROFS : EACCES;
  return FailedRun{path + ": " + std::generic_category().message(error), kind, file.write_refusal_code};
}

// Where a run writes when not beside the list: its output, and the
// folders to make for it first.
struct Destination {
  std::string output_path;
  std::vector<std::string> folders;
};

// One conversion run. Each step is one method; Convert below calls them in
// the order they run. The run's files: the input, read once (twice for a
// report); the scratch file, a normalised copy of it; the new output file,
// renamed over the output at the end; and, when the run replaces a list
// with content behind a byte 26, a copy of the list as it was.
class Run {
 public:
  Run(FileSystem& fs, std::string_view input_path, ConversionMode mode, LineObserver* observer,
      bool may_delete_scratch, std::uint32_t points_per_part, const Destination* destination,
      detail::RunThreads threads)
      : fs_(fs),
        mode_(mode),
        observer_(observer),
        input_path_(input_path),
        // The base name drops the last four characters, whatever they are
        // (on purpose: docs/DEVELOPING.md).
        base_(input_path_.size() > 4 ? input_path_.substr(0, input_path_.size() - 4) : ""),
        output_path_(destination != nullptr ? destination->output_path : OutputPathFor(input_path_, mode)),
        folders_(destination != nullptr ? destination->folders : std::vector<std::string>{}),
        on_device_(destination != nullptr),
        in_format_(detail::PoiFormatOf(mode, format_)),
        points_per_part_(in_format_ ? points_per_part : 0),
        may_delete_scratch_(may_delete_scratch),
        use_worker_(threads == detail::RunThreads::WithWorker),
        // A run that ends by an exception (out of memory, a report that
        // cannot be written) or is stopped on purpose leaves no scratch
        // file behind, where the caller lets it delete one.
        scratch_(fs, may_delete_scratch ? NewFile::Abandoned::Delete : NewFile::Abandoned::Leave) {
    result_.Status = ConversionStatus::StatusInputNotOpened;
    result_.ErrorText = kInputNotOpenedText;
  }

  const ConversionResult& result() const { return result_; }
  bool ReplacesList() const { return replaces_list_; }

  bool OpenInput() { return poiwerk::OpenInput(fs_, input_path_, input_, result_); }

  // No second run on the same list meanwhile: the input is locked, and in
  // ModeAsc the file that will be replaced, when that is another one. Where
  // the platform cannot lock at all, the run goes on without.
  bool LockFiles() {
    FsResult locked = fs_.Lock(input_path_, input_lock_);
    if (locked.ok() && mode_ == ConversionMode::ModeAsc && output_path_ != input_path_ &&
        !fs_.SameFile(input_path_, output_path_)) {
      locked = fs_.Lock(output_path_, output_lock_);
    }
    if (locked.kind == SystemErrorKind::InUseByAnotherRun) {
      result_.ErrorKind = locked.kind;
      result_.SystemErrorCode = locked.system_code;
      return false;
    }
    result_.OutputPath = output_path_;
    result_.ErrorText.clear();
    return true;
  }

  // New files are no more open to others than the list: its permission
  // bits (less the umask) and its group, but always writable by their
  // owner, so that the next run can replace its own output.
  void IdentifyList() {
    Check(input_->Identify(list_));
    // Another run may have put a new list in place between the opening
    // and the lock: then the file opened is no longer the list.
    ExpectListInPlace();
    new_file_ = list_;
    new_file_.permissions |= 0200;
  }

  // The folders the output goes into, made where missing.
  void MakeFolders() {
    for (const std::string& folder : folders_) Check(fs_.MakeFolder(folder));
  }

  // What the output replaces, and whether it may: refusals that need no
  // copy come before anything is made.
  void CheckOutput() {
    if (points_per_part_ != 0) {
      // In parts, each part's file is looked at as the part is made
      // (CreatePart); the one output is not written.
      ExpectListInPlace();
      return;
    }
    Check(fs_.WriteTarget(output_path_, target_));
    Check(fs_.Identify(target_, old_output_));
    if (old_output_.exists && !old_output_.writable) throw NotWritable(output_path_, old_output_);
    replaces_list_ =
        old_output_.exists && old_output_.device == list_.device && old_output_.inode == list_.inode;
    if (replaces_list_) {
      OpenListAgain();
    } else {
      // A list saved over meanwhile would look like another file here.
      ExpectListInPlace();
    }
  }

  // The usual name is the base name with ".txt"; when anything stands at
  // that path (a file of the user's, the input itself, a directory, a
  // dangling link) it is left alone and a numbered name beside it is
  // taken. All names end in ".txt", so none is the output path.
  void CreateScratch() {
    scratch_.Create(base_, ".txt", "die Arbeitsdatei", new_file_, NewFile::Model::Like);
    NoteLeftOver(scratch_);
  }

  // Each block of the copy goes on to the line pass as it is made, so that
  // no byte is read twice (in GPX, KML, OV2 and GPI, but for what
  // LinesInEncoding cannot hold back). When the output side fails, its new
  // file goes at once (it may have filled the disk) and the copy still runs
  // to its end; the failure is reported then, so that the scratch file is
  // as complete as in any run that got that far. Only a stop request ends
  // the copy at once.
  void ConvertWhileCopying() {
    std::optional<FailedRun> output_failed;
    const auto on_output_side = [&](auto&& step) {
      if (output_failed) return;
      try {
        step();
      } catch (const FailedRun& failure) {
        if (failure.kind == SystemErrorKind::Interrupted) throw;
        output_failed = failure;
        replacement_.Drop();
      }
    };
    // The line pass may run on the worker thread, but not for an observer
    // that wants its lines on the caller's (a report), nor for any observer
    // of GPX, KML, OV2 and GPI, whose lines may be read back long after the
    // copy.
    detail::WorkerThread worker;
    const bool threaded = use_worker_ &&
                          (observer_ == nullptr || (!in_format_ && observer_->TakesLinesOnAWorker())) &&
                          worker.Launch();
    // The worker makes the normalised blocks too in csv and asc, and in nuvi
    // with an observer, whose lines cost the worker more than the copy.
    const bool made_on_worker =
        threaded && !in_format_ && (mode_ != ConversionMode::ModeNuvi || observer_ != nullptr);
    CopyBuffers buffers(made_on_worker ? kMadeBlockSize
                        : threaded     ? kWorkerBlockSize
                                       : kBlockSize,
                        threaded ? 2 : 1);
    std::uint64_t copied = 0;  // bytes in the scratch file before the block under way
    const auto to_scratch = [&](std::string_view block) {
      FsResult written = scratch_.file().Write(block.data(), block.size());
      if (!written.ok() && output_failed) throw *output_failed;  // the first failure counts
      if (!written.ok() && written.kind == SystemErrorKind::DiskFull) {
        written = OutputGivesWay(block, copied, written, output_failed);
      }
      Check(written);
      copied += block.size();
    };
    const auto copy = [&](auto&& also) {
      Normalise(*input_, buffers, after_end_, nullptr, [&](std::string_view block) {
        to_scratch(block);
        also(block);
      });
      CopyDone();
      if (output_failed) throw *output_failed;
    };
    on_output_side([&] { CreateOutput(); });
    if (output_failed) {
      copy([](std::string_view) {});
      return;
    }
    if (made_on_worker) {
      PassLines(nullptr, &worker, [&](auto& line_feed) {
        CopyOnWorker(line_feed, buffers, to_scratch, on_output_side, output_failed);
        CopyDone();
        if (output_failed) throw *output_failed;
      });
      return;
    }
    // The encoding is set once the list has told it.
    std::optional<detail::PoiWriter> writer;
    if (in_format_) writer.emplace(format_, detail::TextEncoding::Utf8, detail::ListNameOf(input_path_));
    detail::PoiWriter* const format_writer = writer ? &*writer : nullptr;
    LinesInEncoding in_encoding(format_writer);
    PassLines(format_writer, threaded ? &worker : nullptr, [&](auto& line_feed) {
      bool lines_go_on = true;  // until a byte 26 ends them
      const auto feed = [&](std::string_view lines, std::optional<detail::TextEncoding> encoding) {
        if (lines_go_on) lines_go_on = line_feed.Feed(lines, after_end_.seen, encoding);
        return lines_go_on;
      };
      copy([&](std::string_view block) {
        const std::uint64_t fed = line_feed.Fed();
        if (lines_go_on) on_output_side([&] { in_encoding.Take(block, feed); });
        // A block held back, or with no line pass left: the copy's next
        // block goes into the buffer that the job under way may still read.
        if (line_feed.Fed() == fed) line_feed.Settle();
      });
      if (in_encoding.End(feed)) ReadBack(in_encoding.Passed(), buffers, feed);
    });
  }

  // csv and asc on the worker thread, where the line pass costs little
  // beside the copy: the worker makes the normalised block of each block
  // read as well, and the caller's thread writes it to the scratch file
  // while the worker makes the next one, then the new file's bytes of its
  // lines. So the caller's thread only reads and writes.
  template <class Feed, class ToScratch, class OnOutputSide>
  void CopyOnWorker(Feed& line_feed, CopyBuffers& buffers, ToScratch& to_scratch,
                    OnOutputSide& on_output_side, const std::optional<FailedRun>& output_failed) {
    std::string_view made;  // the block of the job taken, for the scratch file
    bool job_under_way = false;
    const auto write_made = [&] {
      to_scratch(made);
      if (output_failed) {
        line_feed.DropSteps();
      } else {
        on_output_side([&] { line_feed.WriteSteps(); });
      }
    };
    for (;;) {
      char* const in = buffers.NextIn();
      std::size_t got = 0;
      Check(input_->Read(in, buffers.block_size(), got));
      if (got == 0) break;
      const std::string_view raw(in, got);
      after_end_.Take(raw);
      if (job_under_way) made = line_feed.TakeMadeBlock();
      line_feed.StartMaking(raw, buffers.NextOut(), after_end_.seen, line_feed.LinesGoOn() && !output_failed);
      if (job_under_way) write_made();
      job_under_way = true;
    }
    if (!job_under_way) return;
    made = line_feed.TakeMadeBlock();
    write_made();
  }

  // The disk is full while the scratch copy and the new output grow side
  // by side: the output gives way, as when its own write finds the disk
  // full first (its new file goes, the copy runs on to its end), so that
  // what a failed run leaves does not depend on which of the two files
  // took the last free block. The rest of the block is written again, from
  // where the scratch file ends. Returns the outcome of that write, or the
  // failure as it was where the output has no new file to give.
  FsResult OutputGivesWay(std::string_view block, std::uint64_t copied, const FsResult& failure,
                          std::optional<FailedRun>& output_failed) {
    if (points_per_part_ != 0 || replacement_.state() != NewFile::State::Open) return failure;
    FileIdentity now;
    if (!scratch_.file().Identify(now).ok() || now.size < copied || now.size - copied > block.size()) {
      return failure;
    }
    std::string reason = failure.error;
    if (reason.rfind(scratch_.path(), 0) == 0) reason.erase(0, scratch_.path().size());
    output_failed = FailedRun{replacement_.path() + reason, failure.kind, failure.system_code};
    replacement_.Drop();
    const auto written = static_cast<std::size_t>(now.size - copied);
    return scratch_.file().Write(block.data() + written, block.size() - written);
  }

  // The lines that LinesInEncoding could not hold back: read from the
  // complete scratch file, from `from` bytes on, until a byte 26 ends them;
  // into the copy's buffers, by turns as the copy used them.
  template <class Feed>
  void ReadBack(std::uint64_t from, CopyBuffers& buffers, Feed&& feed) {
    std::unique_ptr<File> copy;
    Check(fs_.OpenRead(scratch_.path(), copy));
    for (;;) {
      std::size_t got = 0;
      char* const block = buffers.NextOut();
      Check(copy->Read(block, buffers.block_size(), got));
      if (got == 0) break;
      std::string_view lines(block, got);
      const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(from, got));
      lines.remove_prefix(passed);
      from -= passed;
      if (!feed(lines, std::nullopt)) break;
    }
    CloseFile(copy);
  }

  void FinishOutput() {
    if (points_per_part_ != 0) {
      parts_.back().file->Finish(NewFile::Durability::Durable);
    } else {
      replacement_.Finish(NewFile::Durability::Durable);
    }
  }

  // What follows a byte 26 is not converted; a list that held such content
  // is kept as it was, byte for byte, before it is replaced: copied from
  // the file the run read, whatever stands at its path by now.
  void KeepOldList() {
    if (result_.BytesLeftOut > 0) {
      backup_.Create(target_, ".alt", "die alte Liste", list_, NewFile::Model::Replaced);
      NoteLeftOver(backup_);
      backup_.file().WriteBackEarly();
      CopyFile(*original_, backup_.file());
      backup_.Finish(NewFile::Durability::Durable);
    }
    CloseFile(original_);
  }

  // Another program may have written to the list meanwhile (appended
  // lines, saved it from an editor): then it stays, and so does the run's
  // work, under a name of its own. Checked last before the rename, so
  // that a save at any earlier moment is seen.
  void CheckListUnchanged() {
    FileIdentity now;
    Check(fs_.Identify(input_path_, now));
    if (now.Unchanged(list_)) return;
    result_.KeptPath = replacement_.KeepAs(target_, ".neu", "das Ergebnis");
    throw FailedRun{ChangedMeanwhileText(input_path_, result_.KeptPath), SystemErrorKind::ChangedMeanwhile};
  }

  // The run's lock on the file it replaces goes with the file's name. Where
  // a lock keeps a file from being replaced (Windows), the run lets go of it
  // now, before its last look at the list, so that no save can come between
  // that look and the release. Elsewhere the new file is locked as well: the
  // lock then moves with the name, and a run started right after the rename
  // waits for this one to be done, its scratch file deleted. A new file that
  // cannot be locked goes on without, like a run where the system has no
  // locks.
  void HandOverLock() {
    if (fs_.LocksBlockReplace()) {
      if (replaces_list_) input_lock_.reset();
      output_lock_.reset();
      replacement_lock_.reset();
      return;
    }
    if (points_per_part_ == 0 && !replacement_lock_ && (replaces_list_ || output_lock_)) {
      (void)fs_.Lock(replacement_.path(), replacement_lock_);
    }
  }

  void ReplaceOutput() {
    if (points_per_part_ != 0) {
      NoteEarlierParts();
      // In list order; a failure leaves the parts before it replaced.
      replacing_parts_ = true;
      for (Part& part : parts_) part.file->Commit(part.target);
      return;
    }
    replacement_.Commit(target_);
    // The list's other names still name the file the run read.
    result_.ListHadSecondName = replaces_list_ && list_.links > 1;
    if (backup_.state() == NewFile::State::Finished) {
      result_.BackupPath = backup_.path();
      backup_.LeaveOnDisk();
    }
  }

  // The run ends with `failure`. Files still open are closed. A complete
  // scratch file stays on disk for the user to look at, unless the run was
  // stopped on purpose or its result is kept under a name of its own: then
  // it leaves nothing else behind. A partial one goes.
  ConversionResult Failed(const FailedRun& failure) {
    Fail(result_, failure);
    // The new file is named after the file it was to replace.
    const auto name_output = [&](const std::string& new_output, const std::string& output) {
      if (!new_output.empty() && failure.error.rfind(new_output, 0) == 0) {
        result_.ErrorText = output + failure.error.substr(new_output.size());
      }
    };
    name_output(replacement_.path(), output_path_);
    for (const Part& part : parts_) name_output(part.file->path(), part.path);
    if (replacing_parts_ && !parts_.empty() && parts_.front().file->state() == NewFile::State::Committed) {
      for (const Part& part : parts_) {
        (part.file->state() == NewFile::State::Committed ? result_.PartsReplaced : result_.PartsUnchanged)
            .push_back(part.path);
      }
    }
    RemoveOrName(replacement_);
    for (Part& part : parts_) RemoveOrName(*part.file);
    if (failure.kind == SystemErrorKind::InUseByAnotherRun) {
      // As when the lock itself was refused: nothing was touched.
      result_.Status = ConversionStatus::StatusInputNotOpened;
      result_.OutputPath.clear();
    }
    if (scratch_.state() == NewFile::State::Open) {
      // A part of a copy is of no use to anyone (and may fill the disk).
      scratch_.Drop();
    } else if (failure.kind != SystemErrorKind::Interrupted &&
               failure.kind != SystemErrorKind::ChangedMeanwhile) {
      scratch_.LeaveOnDisk();
    } else if (scratch_.state() == NewFile::State::Finished && may_delete_scratch_) {
      result_.ScratchPath.clear();  // it goes with the run
    }
    return result_;
  }

  // A scratch file that cannot be deleted fails nothing, but from now on
  // no run tries again.
  ConversionResult Completed(std::uint8_t& delete_scratch) {
    if (delete_scratch == 1) {
      const bool gone = scratch_.Drop();
      if (scratch_.ReplacedMeanwhile()) {
        result_.ScratchNote =
            scratch_.path() + ": nicht geloescht, unter dem Namen steht inzwischen eine andere Datei";
      } else if (!gone) {
        delete_scratch = 0;
      }
    } else {
      scratch_.LeaveOnDisk();
    }
    result_.Status = ConversionStatus::StatusCompleted;
    result_.CompletionText = in_format_ ? detail::PointsCompletionText(result_, format_, points_per_part_)
                                        : CompletionTextFor(mode_, result_.OutputPath);
    return result_;
  }

 private:
  // Until the run has a hand on everything it needs, a list that is no
  // longer the file it opened ends it as if another run held it: nothing
  // is made or changed yet.
  void ExpectListInPlace() {
    FileIdentity at_path;
    Check(fs_.Identify(input_path_, at_path));
    if (!at_path.Unchanged(list_)) {
      throw FailedRun{std::string(kInputNotOpenedText), SystemErrorKind::InUseByAnotherRun};
    }
  }

  // A run that replaces the list keeps a second hand on the file it reads,
  // for the copy of the old list (KeepOldList): opened while the path
  // still names that file, checked to be it.
  void OpenListAgain() {
    Check(fs_.OpenRead(input_path_, original_));
    FileIdentity opened;
    Check(original_->Identify(opened));
    if (!opened.Unchanged(list_)) {
      throw FailedRun{std::string(kInputNotOpenedText), SystemErrorKind::InUseByAnotherRun};
    }
  }

  // The copy is complete: the scratch file holds the whole list.
  void CopyDone() {
    CloseFile(input_);
    scratch_.Finish(NewFile::Durability::Scratch);
    result_.ScratchPath = scratch_.path();
    if (after_end_.has_content) result_.BytesLeftOut = after_end_.bytes;
    // Written to or saved over while it was read: the output is still of
    // the bytes read, but the user hears of it.
    FileIdentity now;
    Check(fs_.Identify(input_path_, now));
    result_.ListChangedWhileRead = !now.Unchanged(list_);
  }

  // Files named like the parts above this run's count, which an earlier
  // run with more parts left: every BASE-N.EXT in the folder with N
  // greater, not only those that follow on without a gap. They stay as they
  // are; the result names them. A folder that cannot be read names none.
  void NoteEarlierParts() {
    const std::string first = PartPathFor(input_path_, mode_, 1);
    const std::string_view extension = detail::ExtensionOf(mode_);
    const std::string stem = first.substr(0, first.size() - extension.size() - 1);  // up to the "-"
    const std::string folder = detail::FolderPartOf(stem);
    const std::string name_stem = stem.substr(folder.size());
    std::vector<std::string> names;
    if (!fs_.FolderNames(folder.empty() ? std::string(".") : folder, names).ok()) return;
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const std::string& name : names) {
      if (name.size() <= name_stem.size() + extension.size() || !SameNamePart(name, 0, name_stem) ||
          !SameNamePart(name, name.size() - extension.size(), extension)) {
        continue;
      }
      const std::string_view digits =
          std::string_view(name).substr(name_stem.size(), name.size() - name_stem.size() - extension.size());
      // As PartPathFor writes a number: decimal digits without a leading zero.
      if (digits.size() > 19 || digits.front() == '0' ||
          digits.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      std::uint64_t number = 0;
      for (const char digit : digits) number = number * 10 + static_cast<std::uint64_t>(digit - '0');
      if (number > parts_.size()) found.emplace_back(number, folder + name);
    }
    std::sort(found.begin(), found.end());
    for (auto& [number, path] : found) result_.EarlierParts.push_back(std::move(path));
  }

  // Whether `name` holds `part` at `at`, as the file system compares names
  // (ignoring the case of ASCII letters on Windows and macOS).
  static bool SameNamePart(const std::string& name, std::size_t at, std::string_view part) {
    const std::string_view there = std::string_view(name).substr(at, part.size());
#if defined(_WIN32) || defined(__APPLE__)
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return there.size() == part.size() && std::equal(there.begin(), there.end(), part.begin(),
                                                     [&](char x, char y) { return lower(x) == lower(y); });
#else
    return there == part;
#endif
  }

  // The output goes to a new file beside the file it will replace (the end
  // of a symbolic link at the output path), and takes that file's place
  // only once it is complete and on the disk.
  void CreateOutput() {
    if (points_per_part_ != 0) {
      CreatePart();
      return;
    }
    if (on_device_) RemoveEarlierNewFiles();
    if (old_output_.exists) {
      replacement_.Create(target_ + ".poiwerk", ".tmp", "die neue Datei", old_output_,
                          NewFile::Model::Replaced);
    } else {
      replacement_.Create(target_ + ".poiwerk", ".tmp", "die neue Datei", new_file_, NewFile::Model::Like);
    }
    // On a device the new file is locked while it is written, so that a
    // later run can tell it from one that a pulled stick left behind.
    if (on_device_) (void)fs_.Lock(replacement_.path(), replacement_lock_);
    replacement_.file().WriteBackEarly();
    NoteLeftOver(replacement_);
  }

  // A stick pulled during a run keeps the run's new file; every later run
  // would take the next free name beside it, until the stick is full. So a
  // run onto a device removes the new files of earlier runs for the same
  // output (by the names a run gives them, in the order it takes them) that
  // no run holds locked, and says so.
  void RemoveEarlierNewFiles() {
    for (int attempt = 0; attempt <= detail::kFreeNameAttempts; ++attempt) {
      const std::string name =
          target_ + ".poiwerk" + (attempt == 0 ? "" : "~" + std::to_string(attempt)) + ".tmp";
      FileIdentity earlier;
      if (!fs_.Identify(name, earlier).ok() || !earlier.exists) return;
      std::unique_ptr<FileLock> held;
      if (!fs_.Lock(name, held).ok()) continue;  // a run under way writes it
      if (fs_.Delete(name).ok()) result_.RemovedLeftOver.push_back(name);
    }
  }

  // A new file of the run's that a failure leaves: removed where it still
  // can be, named where it cannot (the device gone).
  void RemoveOrName(NewFile& file) {
    if (file.state() != NewFile::State::Open && file.state() != NewFile::State::Finished) return;
    const std::string path = file.path();
    if (file.Drop()) return;
    FileIdentity now;
    const bool looked = fs_.Identify(path, now).ok();
    if (!looked || (now.exists && !file.ReplacedMeanwhile())) result_.NotRemoved.push_back(path);
  }

  void NoteLeftOver(const NewFile& made) {
    result_.FoundLeftOver.insert(result_.FoundLeftOver.end(), made.TakenNames().begin(),
                                 made.TakenNames().end());
  }

  // The next part of a run in parts: a new file beside its own output, as
  // for the one output of a run.
  void CreatePart() {
    Part part;
    part.path = PartPathFor(input_path_, mode_, static_cast<std::uint32_t>(parts_.size() + 1));
    Check(fs_.WriteTarget(part.path, part.target));
    FileIdentity old_output;
    Check(fs_.Identify(part.target, old_output));
    if (old_output.exists && !old_output.writable) throw NotWritable(part.path, old_output);
    part.file = std::make_unique<NewFile>(fs_);
    NewFile& file = *part.file;
    parts_.push_back(std::move(part));
    if (old_output.exists) {
      file.Create(parts_.back().target + ".poiwerk", ".tmp", "die neue Datei", old_output,
                  NewFile::Model::Replaced);
    } else {
      file.Create(parts_.back().target + ".poiwerk", ".tmp", "die neue Datei", new_file_,
                  NewFile::Model::Like);
    }
    file.file().WriteBackEarly();
    NoteLeftOver(file);
    result_.PartPaths.push_back(parts_.back().path);
    if (parts_.size() == 1) result_.OutputPath = parts_.back().path;
  }

  // A part is full: it is completed, and the next one made.
  void NextPart() {
    parts_.back().file->Finish(NewFile::Durability::Durable);
    CreatePart();
  }

  File& OutputFile() { return points_per_part_ != 0 ? parts_.back().file->file() : replacement_.file(); }

  // The line pass's bytes, straight into the current output file.
  class OutputFiles final : public PassOutput {
   public:
    explicit OutputFiles(Run& run) : run_(run) {}
    void Write(std::string& bytes) override {
      Check(run_.OutputFile().Write(bytes.data(), bytes.size()));
      bytes.clear();
    }
    void WriteAt(std::uint64_t offset, std::string bytes) override {
      Check(run_.OutputFile().WriteAt(offset, bytes.data(), bytes.size()));
    }
    void NextPart() override { run_.NextPart(); }

   private:
    Run& run_;
  };

  // Runs the line pass with the sink the run needs, on `worker` where there
  // is one; `feed` hands its LineFeed the normalised bytes. What comes after
  // the last block (the last line, the format's footer) is written on the
  // caller's thread.
  template <class Feed>
  void PassLines(detail::PoiWriter* writer, detail::WorkerThread* worker, Feed&& feed) {
    OutputFiles files(*this);
    const auto pass = [&](auto& sink, detail::WorkerThread* on, DropsOfTheCopy* drops) {
      if (points_per_part_ != 0) sink.SplitInto(points_per_part_);
      LineSplitter splitter(sink);
      {
        LineFeed line_feed(splitter, sink, files, writer, on, result_);
        if (drops != nullptr) line_feed.NoteDropsIn(*drops);
        feed(line_feed);
        line_feed.Finish();
      }
      sink.End();
      sink.Flush();
    };
    if (observer_ == nullptr) {
      ConvertingSink<false> sink(mode_, result_, files, nullptr, after_end_, nullptr, writer);
      pass(sink, worker, nullptr);
    } else if (worker != nullptr) {
      DropsOfTheCopy dropped;
      ConvertingSink<true> sink(mode_, result_, files, &dropped, after_end_, observer_, writer);
      pass(sink, worker, &dropped);
      observer_->LinesDone();
    } else {
      std::unique_ptr<File> again;
      Check(fs_.OpenRead(input_path_, again));
      DropsFromInput dropped(std::move(again));
      ConvertingSink<true> sink(mode_, result_, files, &dropped, after_end_, observer_, writer);
      pass(sink, nullptr, nullptr);
      observer_->LinesDone();
    }
  }

  FileSystem& fs_;
  const ConversionMode mode_;
  LineObserver* const observer_;
  const std::string input_path_;
  const std::string base_;
  const std::string output_path_;
  const std::vector<std::string> folders_;  // to make before the output, in order
  const bool on_device_;                    // the output goes onto a device's storage
  detail::PoiFormat format_{};
  const bool in_format_;
  const std::uint32_t points_per_part_;  // 0: one output file
  const bool may_delete_scratch_;
  const bool use_worker_;  // the line pass may run on a worker thread
  ConversionResult result_;

  FileIdentity list_;        // the list as the run opened it
  FileIdentity new_file_;    // what a new file of the run is like
  std::string target_;       // the file the output replaces (links followed)
  FileIdentity old_output_;  // that file as it was before the run
  bool replaces_list_ = false;
  bool replacing_parts_ = false;  // the parts' files are being replaced, one after the other
  AfterEndMark after_end_;

  // Declared in this order, so that the files are deleted before the locks
  // go, and the scratch file first.
  std::unique_ptr<File> input_;
  std::unique_ptr<File> original_;  // the list once more, when the run replaces it
  std::unique_ptr<FileLock> input_lock_;
  std::unique_ptr<FileLock> output_lock_;
  std::unique_ptr<FileLock> replacement_lock_;  // the new output's, once complete
  NewFile replacement_{fs_};
  // A run in parts: each part's path, the file it replaces and its new file.
  struct Part {
    std::string path;
    std::string target;
    std::unique_ptr<NewFile> file;
  };
  std::vector<Part> parts_;
  NewFile backup_{fs_};
  NewFile scratch_;
};

// Steps that fail throw FailedRun; the run's own clean-up is in the files'
// destructors, so that an exception of any kind leaves nothing of the run's
// behind.
ConversionResult Convert(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                         FileSystem& fs, LineObserver* observer, std::uint32_t points_per_part = 0,
                         const Destination* destination = nullptr,
                         detail::RunThreads threads = detail::RunThreads::WithWorker) {
  Run run(fs, InputPath, Mode, observer, DeleteScratch == 1, points_per_part, destination, threads);
  if (!run.OpenInput() || !run.LockFiles()) return run.result();
  try {
    run.IdentifyList();
    run.MakeFolders();
    run.CheckOutput();
    run.CreateScratch();
    run.ConvertWhileCopying();
    run.FinishOutput();
    if (run.ReplacesList()) run.KeepOldList();
    run.HandOverLock();
    if (run.ReplacesList()) run.CheckListUnchanged();
    run.ReplaceOutput();
  } catch (const FailedRun& failure) {
    return run.Failed(failure);
  }
  return run.Completed(DeleteScratch);
}

// A first line that starts with UTF-8's byte-order mark: the mark is what
// the loader would stumble over first, and the rest of the line is judged
// without it (a comment behind it is no fault of its own).
void NameTheEncodingMark(LineRefusal& refusal) {
  const std::string_view without = detail::WithoutEncodingMark(refusal.Text);
  if (without.size() == refusal.Text.size()) return;
  const std::string_view text = refusal.Text;
  if (!without.empty() && without.front() == ';') {
    refusal.Problems = 0;
  } else {
    JudgeLoaderLine(without, refusal);
  }
  refusal.Text = text;
  refusal.Problems |= kByteOrderMark;
}

// The line pass of the check: repairs every POI line as ModeCsv does and
// asks whether a loader would read it; writes nothing.
class CheckingSink {
 public:
  static constexpr bool kObserved = true;

  CheckingSink(CheckResult& result, DroppedBytes& dropped, const AfterEndMark& after_end,
               LineObserver& observer)
      : result_(result), dropped_(dropped), after_end_(after_end), observer_(observer) {}

  void Line(std::string_view line, const LinePlace& place, std::string& /*holder*/) {
    const std::uint64_t dropped = dropped_.TakeUpTo(place.end);
    detail::RepairSteps steps;
    if (line.empty() || line.front() == ';') {
      if (!line.empty()) {
        detail::CountUp(result_.ZeilenIn);
        detail::CountUp(result_.ZeilenKommentar);
      }
      if (NoteChange(observer_, place, after_end_, dropped, line, line, steps, false)) ++result_.Changed;
      return;
    }
    detail::CountUp(result_.ZeilenIn);
    detail::CountUp(result_.ZeilenOut);
    repaired_.clear();
    LetGoIfLarge(repaired_);
    detail::AppendRepairedCoordinates(line, repaired_, &steps);
    LineRefusal refusal;
    if (JudgeLoaderLine(repaired_, refusal) != 0) {
      if (place.number == 1) NameTheEncodingMark(refusal);
      refusal.Line = place.number;
      ++result_.Refused;
      observer_.LineRefused(refusal);
    }
    if (NoteChange(observer_, place, after_end_, dropped, line, repaired_, steps, false)) ++result_.Changed;
  }

 private:
  CheckResult& result_;
  DroppedBytes& dropped_;
  const AfterEndMark& after_end_;
  LineObserver& observer_;
  std::string repaired_;
};

}  // namespace

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs) {
  return Convert(InputPath, Mode, DeleteScratch, fs, nullptr);
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs, LineObserver& observer) {
  return Convert(InputPath, Mode, DeleteScratch, fs, &observer);
}

ConversionResult ConvertFileInParts(std::string_view InputPath, ConversionMode Mode,
                                    std::uint32_t PointsPerPart, std::uint8_t& DeleteScratch, FileSystem& fs,
                                    LineObserver* observer) {
  return Convert(InputPath, Mode, DeleteScratch, fs, observer, PointsPerPart);
}

namespace detail {

ConversionResult ConvertFileOn(RunThreads threads, std::string_view InputPath, ConversionMode Mode,
                               std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer,
                               std::uint32_t points_per_part) {
  return Convert(InputPath, Mode, DeleteScratch, fs, observer, points_per_part, nullptr, threads);
}

}  // namespace detail

std::string PartPathFor(std::string_view InputPath, ConversionMode Mode, std::uint32_t number) {
  const std::string_view base = InputPath.substr(0, InputPath.size() > 4 ? InputPath.size() - 4 : 0);
  return std::string(base).append("-").append(std::to_string(number)).append(detail::ExtensionOf(Mode));
}

std::string OutputPathFor(std::string_view InputPath, ConversionMode Mode) {
  const std::string_view base = InputPath.substr(0, InputPath.size() > 4 ? InputPath.size() - 4 : 0);
  return std::string(base).append(detail::ExtensionOf(Mode));
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch) {
  return ConvertFile(InputPath, Mode, DeleteScratch, RealFileSystem());
}

ConversionResult ConvertFileOntoDevice(std::string_view InputPath, std::string_view DeviceFolder,
                                       std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer) {
  Destination destination{DevicePoiPathFor(InputPath, DeviceFolder),
                          {detail::JoinPath(DeviceFolder, "Garmin"), DevicePoiFolderOf(DeviceFolder)}};
  // The device's folder is opened now, and everything on it reached from there.
  detail::DeviceFileSystem on_device(fs, std::string(DeviceFolder));
  ConversionResult result =
      Convert(InputPath, ConversionMode::ModeGpi, DeleteScratch, on_device, observer, 0, &destination);
  // The file is where the device reads it: no copying left to do.
  std::string& text = result.CompletionText;
  if (const std::size_t at = text.rfind(detail::kGpiCopyHint); at != std::string::npos) {
    text.replace(at, detail::kGpiCopyHint.size(), detail::kOnDeviceText);
  }
  return result;
}

CheckResult CheckFile(std::string_view InputPath, FileSystem& fs, LineObserver& observer) {
  CheckResult result;
  result.ErrorText = kInputNotOpenedText;
  const std::string input_path(InputPath);
  std::unique_ptr<File> input;
  if (!OpenInput(fs, input_path, input, result)) return result;
  result.ErrorText.clear();

  // The same normalising copy and line pass as a run, block by block in
  // memory instead of through a scratch file.
  try {
    DroppedBytes dropped;
    AfterEndMark after_end;
    CheckingSink sink(result, dropped, after_end, observer);
    LineSplitter<CheckingSink> splitter(sink);
    CopyBuffers buffers(kBlockSize, 1);
    Normalise(*input, buffers, after_end, &dropped,
              [&](std::string_view block) { splitter.Feed(block, after_end.seen); });
    splitter.Finish();
    CloseFile(input);
  } catch (const FailedRun& failure) {
    Fail(result, failure);
    return result;
  }
  result.Status = ConversionStatus::StatusCompleted;
  return result;
}

}  // namespace poiwerk
