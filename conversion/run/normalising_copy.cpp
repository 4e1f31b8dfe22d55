// The normalising copy and the line pass behind it (run/normalising_copy.h).
// The sinks, the hand-over and the blocks made on the worker are templates
// instantiated here, so that their line loops are inlined into the pass.
#include "run/normalising_copy.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

#include "pass/drop_sources.h"
#include "pass/line_feed.h"
#include "pass/made_blocks.h"
#include "pass/pass_output.h"
#include "pass/point_sink.h"
#include "pass/text_sink.h"
#include "run/block_sizes.h"
#include "run/left_over.h"
#include "run/lines_in_encoding.h"
#include "scan/byte_scan.h"

namespace poiwerk::detail {

NormalisingCopy::NormalisingCopy(FileSystem& fs, ListSide& list, OutputSide& output, ConversionMode mode,
                                 const PoiFormat* format, const GpiSetup& gpi, LineObserver* observer,
                                 std::uint32_t points_per_part, bool may_delete_scratch, RunThreads threads,
                                 ConversionResult& result)
    : fs_(fs),
      list_(list),
      output_(output),
      mode_(mode),
      format_(format),
      gpi_(gpi),
      observer_(observer),
      points_per_part_(points_per_part),
      may_delete_scratch_(may_delete_scratch),
      use_worker_(threads == RunThreads::WithWorker),
      result_(result),
      scratch_(fs, may_delete_scratch ? NewFile::Abandoned::Delete : NewFile::Abandoned::Leave) {}

// The usual name is the base name with ".txt"; when anything stands at
// that path (a file of the user's, the input itself, a directory, a
// dangling link) it is left alone and a numbered name beside it is taken.
// All names end in ".txt", so none is the output path. The base name drops
// the last four characters, whatever they are (on purpose:
// docs/DEVELOPING.md).
void NormalisingCopy::CreateScratch() {
  const std::string& path = list_.path();
  const std::string base = path.size() > 4 ? path.substr(0, path.size() - 4) : "";
  scratch_.Create(base, ".txt", "die Arbeitsdatei", list_.NewFileLike(), NewFile::Model::Like);
  NoteLeftOver(result_, scratch_);
}

// One of three ways: the copy alone where the output's new file could not
// be made, the blocks made on the worker (csv and asc), or made here and
// passed on.
void NormalisingCopy::CopyAndConvert() {
  // The line pass may run on the worker thread, but not for an observer
  // that wants its lines on the caller's (a report), nor for any observer
  // of the point formats, whose lines may be read back long after the copy.
  WorkerThread worker;
  const bool threaded = use_worker_ &&
                        (observer_ == nullptr || (format_ == nullptr && observer_->TakesLinesOnAWorker())) &&
                        worker.Launch();
  // The worker makes the normalised blocks too in csv and asc, and in nuvi
  // with an observer, whose lines cost the worker more than the copy.
  const bool made_on_worker =
      threaded && format_ == nullptr && (mode_ != ConversionMode::ModeNuvi || observer_ != nullptr);
  CopyBuffers buffers(made_on_worker ? kMadeBlockSize
                      : threaded     ? kWorkerBlockSize
                                     : kBlockSize,
                      threaded ? 2 : 1);
  OnOutputSide([&] { output_.Create(); });
  if (output_failed_) {
    CopyAlone(buffers);
  } else if (made_on_worker) {
    CopyMadeOnWorker(worker, buffers);
  } else {
    CopyAndPassOn(threaded ? &worker : nullptr, buffers);
  }
}

// The first way: the output side failed before the first block; the
// scratch copy is made alone, and the failure reported at its end.
void NormalisingCopy::CopyAlone(CopyBuffers& buffers) {
  Copy(buffers, [](std::string_view) {});
}

// The second way, csv and asc on the worker thread, where the line pass
// costs little beside the copy: the worker makes the normalised block of
// each block read as well, and the caller's thread writes it to the
// scratch file while the worker makes the next one, then the new file's
// bytes of its lines. So the caller's thread only reads and writes.
void NormalisingCopy::CopyMadeOnWorker(WorkerThread& worker, CopyBuffers& buffers) {
  PassLinesTo<TextSink>(&worker, mode_, [&](auto& line_feed, DropsOfTheCopy* drops) {
    MadeBlocks made_blocks(line_feed, drops);
    std::string_view made;  // the block of the job taken, for the scratch file
    bool job_under_way = false;
    const auto write_made = [&] {
      ToScratch(made);
      if (output_failed_) {
        line_feed.DropSteps();
      } else {
        OnOutputSide([&] { line_feed.WriteSteps(); });
      }
    };
    for (;;) {
      char* const in = buffers.NextIn();
      std::size_t got = 0;
      Check(list_.input().Read(in, buffers.block_size(), got));
      if (got == 0) break;
      const std::string_view raw(in, got);
      after_end_.Take(raw);
      if (job_under_way) made = made_blocks.TakeMadeBlock();
      made_blocks.StartMaking(raw, buffers.NextOut(), after_end_.seen,
                              line_feed.LinesGoOn() && !output_failed_);
      if (job_under_way) write_made();
      job_under_way = true;
    }
    if (job_under_way) {
      made = made_blocks.TakeMadeBlock();
      write_made();
    }
    CopyDone();
    if (output_failed_) throw *output_failed_;
  });
}

// The third way, every other run: the caller's thread makes the normalised
// blocks, and each goes on to the line pass (on the worker where there is
// one) as it is made, so that no byte is read twice (in the point formats,
// but for what LinesInEncoding cannot hold back).
void NormalisingCopy::CopyAndPassOn(WorkerThread* worker, CopyBuffers& buffers) {
  // The encoding is set once the list has told it.
  std::optional<PoiWriter> writer;
  if (format_ != nullptr) {
    writer.emplace(*format_, TextEncoding::Utf8, ListNameOf(list_.path()), gpi_);
    if (points_per_part_ != 0) writer->NameParts();
  }
  PoiWriter* const format_writer = writer ? &*writer : nullptr;
  LinesInEncoding in_encoding(format_writer);
  PassLines(format_writer, worker, [&](auto& line_feed, DropsOfTheCopy* /*drops*/) {
    bool lines_go_on = true;  // until a byte 26 ends them
    const auto feed = [&](std::string_view lines, std::optional<TextEncoding> encoding) {
      if (lines_go_on) lines_go_on = line_feed.Feed(lines, after_end_.seen, encoding);
      return lines_go_on;
    };
    Copy(buffers, [&](std::string_view block) {
      const std::uint64_t fed = line_feed.Fed();
      if (lines_go_on) OnOutputSide([&] { in_encoding.Take(block, feed); });
      // A block held back, or with no line pass left: the copy's next block
      // goes into the buffer that the job under way may still read.
      if (line_feed.Fed() == fed) line_feed.Settle();
    });
    if (in_encoding.End(feed)) ReadBack(in_encoding.Passed(), buffers, feed);
  });
}

// When the output side fails, its new file goes at once (it may have
// filled the disk) and the copy still runs to its end; the failure is
// reported then, so that the scratch file is as complete as in any run that
// got that far. Only a stop request ends the copy at once.
template <class Step>
void NormalisingCopy::OnOutputSide(Step&& step) {
  if (output_failed_) return;
  try {
    step();
  } catch (const FailedRun& failure) {
    if (failure.kind == SystemErrorKind::Interrupted) throw;
    output_failed_ = failure;
    output_.DropNewFile();
  }
}

// The copy on the caller's thread: each block into the scratch file and to
// `also`; the copy done, and a failure of the output side reported.
template <class Also>
void NormalisingCopy::Copy(CopyBuffers& buffers, Also&& also) {
  Normalise(list_.input(), buffers, after_end_, nullptr, [&](std::string_view block) {
    ToScratch(block);
    also(block);
  });
  CopyDone();
  if (output_failed_) throw *output_failed_;
}

// A normalised block into the scratch file.
void NormalisingCopy::ToScratch(std::string_view block) {
  FsResult written = scratch_.file().Write(block.data(), block.size());
  if (!written.ok() && output_failed_) throw *output_failed_;  // the first failure counts
  if (!written.ok() && written.kind == SystemErrorKind::DiskFull) written = OutputGivesWay(block, written);
  Check(written);
  copied_ += block.size();
}

// The disk is full while the scratch copy and the new output grow side by
// side: the output gives way, as when its own write finds the disk full
// first (its new file goes, the copy runs on to its end), so that what a
// failed run leaves does not depend on which of the two files took the
// last free block. The rest of the block is written again, from where the
// scratch file ends. Returns the outcome of that write, or the failure as
// it was where the output has no new file to give.
FsResult NormalisingCopy::OutputGivesWay(std::string_view block, const FsResult& failure) {
  NewFile* const output = output_.OpenNewOutput();
  if (output == nullptr) return failure;
  FileIdentity now;
  if (!scratch_.file().Identify(now).ok() || now.size < copied_ || now.size - copied_ > block.size()) {
    return failure;
  }
  std::string reason = failure.error;
  if (reason.rfind(scratch_.path(), 0) == 0) reason.erase(0, scratch_.path().size());
  output_failed_ = FailedRun{output->path() + reason, failure.kind, failure.system_code};
  output_.DropNewFile();
  const auto written = static_cast<std::size_t>(now.size - copied_);
  return scratch_.file().Write(block.data() + written, block.size() - written);
}

// The lines that LinesInEncoding could not hold back: read from the
// complete scratch file, from `from` bytes on, until a byte 26 ends them;
// into the copy's buffers, by turns as the copy used them.
template <class Feed>
void NormalisingCopy::ReadBack(std::uint64_t from, CopyBuffers& buffers, Feed&& feed) {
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

// The copy is complete: the scratch file holds the whole list.
void NormalisingCopy::CopyDone() {
  list_.CloseInput();
  scratch_.Finish(NewFile::Durability::Scratch);
  result_.ScratchPath = scratch_.path();
  if (after_end_.has_content) result_.BytesLeftOut = after_end_.bytes;
  // Written to or saved over while it was read: the output is still of the
  // bytes read, but the user hears of it.
  result_.ListChangedWhileRead = list_.ChangedMeanwhile();
}

// The line pass with the sink the run needs: the point sink with the
// format's writer, the text sink without.
template <class Feed>
void NormalisingCopy::PassLines(PoiWriter* writer, WorkerThread* worker, Feed&& feed) {
  if (writer != nullptr) {
    PassLinesTo<PointSink>(worker, *writer, feed);
  } else {
    PassLinesTo<TextSink>(worker, mode_, feed);
  }
}

// The line pass into SinkFor<observed> (made with `first` in front of the
// arguments the sinks share), on `worker` where there is one; `feed` hands
// its LineFeed the normalised bytes, and, with a report on the worker,
// where the bytes the worker's copy leaves out go. What comes after the
// last block (the last line, the format's footer) is written on the
// caller's thread.
template <template <bool> class SinkFor, class First, class Feed>
void NormalisingCopy::PassLinesTo(WorkerThread* worker, First& first, Feed&& feed) {
  OutputSideFiles files(output_);
  const auto pass = [&](auto& sink, WorkerThread* on, DropsOfTheCopy* drops) {
    if constexpr (std::remove_reference_t<decltype(sink)>::kPoints) {
      if (points_per_part_ != 0) sink.SplitInto(points_per_part_);
    }
    LineSplitter splitter(sink);
    {
      LineFeed line_feed(splitter, sink, files, on, result_);
      feed(line_feed, drops);
      line_feed.Finish();
    }
    sink.End();
    sink.Flush();
  };
  if (observer_ == nullptr) {
    SinkFor<false> sink(first, result_, files, nullptr, after_end_, nullptr);
    pass(sink, worker, nullptr);
  } else if (worker != nullptr) {
    DropsOfTheCopy dropped;
    SinkFor<true> sink(first, result_, files, &dropped, after_end_, observer_);
    pass(sink, worker, &dropped);
    observer_->LinesDone();
  } else {
    std::unique_ptr<File> again;
    Check(fs_.OpenRead(list_.path(), again));
    DropsFromInput dropped(std::move(again));
    SinkFor<true> sink(first, result_, files, &dropped, after_end_, observer_);
    pass(sink, nullptr, nullptr);
    observer_->LinesDone();
  }
}

// A complete scratch file stays on disk for the user to look at, unless
// the run was stopped on purpose or its result is kept under a name of its
// own: then it leaves nothing else behind. A partial one goes.
void NormalisingCopy::AfterFailure(const FailedRun& failure) {
  if (scratch_.state() == NewFile::State::Open) {
    // A part of a copy is of no use to anyone (and may fill the disk).
    scratch_.Drop();
  } else if (failure.kind != SystemErrorKind::Interrupted &&
             failure.kind != SystemErrorKind::ChangedMeanwhile) {
    scratch_.LeaveOnDisk();
  } else if (scratch_.state() == NewFile::State::Finished && may_delete_scratch_) {
    result_.ScratchPath.clear();  // it goes with the run
  }
}

// A scratch file that cannot be deleted fails nothing, but from now on no
// run tries again.
void NormalisingCopy::AfterCompletion(std::uint8_t& delete_scratch) {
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
}

}  // namespace poiwerk::detail
