// The normalising copy: the list into the scratch file, its line ends
// made CR LF, with the line pass behind it, in one of three ways (the copy
// alone, the blocks made on the worker, or made here and passed on). The
// scratch file is its own; the line pass writes through the output side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/poi_formats.h"
#include "pass/line_pass.h"
#include "run/copy_buffers.h"
#include "run/list_side.h"
#include "run/output_side.h"
#include "run/run_threads.h"
#include "run/worker_thread.h"

namespace poiwerk::detail {

class NormalisingCopy {
 public:
  // `format`: the point format's, none in the text modes; `gpi`: what a
  // GPI holds besides its points. `observer`: none without a report. A run that ends by an exception (out of
  // memory, a report that cannot be written) or is stopped on purpose leaves no scratch file behind, where
  // `may_delete_scratch`.
  NormalisingCopy(FileSystem& fs, ListSide& list, OutputSide& output, ConversionMode mode,
                  const PoiFormat* format, const GpiSetup& gpi, LineObserver* observer,
                  std::uint32_t points_per_part, bool may_delete_scratch, RunThreads threads,
                  ConversionResult& result);
  NormalisingCopy(const NormalisingCopy&) = delete;
  NormalisingCopy& operator=(const NormalisingCopy&) = delete;

  // The scratch file, made like the list's new files.
  void CreateScratch();
  // The copy and the line pass behind it; the output's new file is made
  // first, on the output side.
  void CopyAndConvert();

  // After `failure`: the scratch file left, dropped or let go with the run.
  void AfterFailure(const FailedRun& failure);
  // After a run that completed: the scratch file deleted where the caller
  // asks for it; `delete_scratch` is cleared where that failed.
  void AfterCompletion(std::uint8_t& delete_scratch);

 private:
  void CopyAlone(CopyBuffers& buffers);
  void CopyMadeOnWorker(WorkerThread& worker, CopyBuffers& buffers);
  void CopyAndPassOn(WorkerThread* worker, CopyBuffers& buffers);

  template <class Step>
  void OnOutputSide(Step&& step);
  template <class Also>
  void Copy(CopyBuffers& buffers, Also&& also);
  void ToScratch(std::string_view block);
  FsResult OutputGivesWay(std::string_view block, const FsResult& failure);
  template <class Feed>
  void ReadBack(std::uint64_t from, CopyBuffers& buffers, Feed&& feed);
  void CopyDone();

  template <class Feed>
  void PassLines(PoiWriter* writer, WorkerThread* worker, Feed&& feed);
  template <template <bool> class SinkFor, class First, class Feed>
  void PassLinesTo(WorkerThread* worker, First& first, Feed&& feed);

  FileSystem& fs_;
  ListSide& list_;
  OutputSide& output_;
  const ConversionMode mode_;
  const PoiFormat* const format_;  // none in the text modes
  const GpiSetup& gpi_;
  LineObserver* const observer_;
  const std::uint32_t points_per_part_;  // 0: one output file
  const bool may_delete_scratch_;
  const bool use_worker_;  // the line pass may run on a worker thread
  ConversionResult& result_;
  std::optional<FailedRun> output_failed_;  // the output side's first failure, reported after the copy
  std::uint64_t copied_ = 0;                // bytes in the scratch file before the block under way
  AfterEndMark after_end_;
  NewFile scratch_;
};

}  // namespace poiwerk::detail
