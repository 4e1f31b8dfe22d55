// The run of an input of another format (run/reader_pass.h).
#include "run/reader_pass.h"

#include <memory>
#include <optional>
#include <string>

#include "pass/drop_sources.h"
#include "pass/line_feed.h"
#include "pass/point_sink.h"
#include "pass/text_sink.h"
#include "run/block_sizes.h"
#include "run/point_lines.h"
#include "run/worker_thread.h"

namespace poiwerk::detail {
namespace {

using readers::InputKind;

// Lines made of points hold no TAB and no NUL: a report learns of none.
class NoDrops final : public DropSource {
 public:
  std::uint64_t TakeUpTo(std::uint64_t /*end*/) override { return 0; }
};

}  // namespace

void ReaderPass::Convert(InputKind kind) {
  const std::string& path = list_.path();
  // The text modes write every line in one encoding, which the points'
  // texts decide as a whole: a first reading for that alone.
  TextEncoding encoding = TextEncoding::Utf8;
  std::unique_ptr<File> again;
  File* input = &list_.input();
  if (format_ == nullptr) {
    {
      const std::unique_ptr<readers::PointReader> first = MakePointReader(kind, list_.input());
      encoding = TextEncodingOfPoints(*first, path);
    }
    again = list_.OpenOnceMore();
    input = again.get();
  }
  std::unique_ptr<readers::PointReader> reader = MakePointReader(kind, *input);
  output_.Create();
  if (format_ != nullptr) {
    PoiWriter writer(*format_, TextEncoding::Utf8, ListNameOf(path), gpi_);
    if (points_per_part_ != 0) writer.NameParts();
    PassLinesTo<PointSink>(writer, *reader, encoding);
  } else {
    PassLinesTo<TextSink>(mode_, *reader, encoding);
  }
  NoteLeftOut(reader->notes(), result_.ReaderLeftOut);
  reader.reset();
  if (again != nullptr) CloseFile(again);
  list_.CloseInput();
  result_.ListChangedWhileRead = list_.ChangedMeanwhile();
}

// The line pass as a list's, on the worker where the run has one: the
// lines of whole points in blocks, two by turns, as a block handed over
// stays as it is until the next one is.
template <template <bool> class SinkFor, class First>
void ReaderPass::PassLinesTo(First& first, readers::PointReader& reader, TextEncoding encoding) {
  WorkerThread worker;
  const bool threaded = use_worker_ &&
                        (observer_ == nullptr || (format_ == nullptr && observer_->TakesLinesOnAWorker())) &&
                        worker.Launch();
  WorkerThread* const on = threaded ? &worker : nullptr;
  const std::size_t block_size = threaded ? kWorkerBlockSize : kBlockSize;
  OutputSideFiles files(output_);
  const AfterEndMark after_end;  // no byte 26 in lines made of points
  NoDrops no_drops;
  const auto pass = [&](auto& sink) {
    if constexpr (std::remove_reference_t<decltype(sink)>::kPoints) {
      if (points_per_part_ != 0) sink.SplitInto(points_per_part_);
    }
    LineSplitter splitter(sink);
    {
      std::string blocks[2];
      LineFeed line_feed(splitter, sink, files, on, result_);
      PointsAsLines lines(reader, encoding);
      for (int turn = 0; lines.Fill(blocks[turn], block_size); turn = 1 - turn) {
        line_feed.Feed(blocks[turn], false, encoding);
      }
      if (reader.failed()) throw ReaderFailed(list_.path(), reader);
      line_feed.Finish();
    }
    sink.End();
    sink.Flush();
  };
  if (observer_ == nullptr) {
    SinkFor<false> sink(first, result_, files, nullptr, after_end, nullptr);
    pass(sink);
  } else {
    SinkFor<true> sink(first, result_, files, &no_drops, after_end, observer_);
    pass(sink);
    observer_->LinesDone();
  }
}

}  // namespace poiwerk::detail
