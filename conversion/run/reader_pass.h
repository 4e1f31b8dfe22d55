// The run of an input of another format (GPX, KML, KMZ, OV2, GPI): its
// reader's points made into a list's lines (run/point_lines.h) and handed
// to the same line pass, sinks and output side as a list's normalised
// blocks; no scratch file, no normalising copy. The text modes read the
// input twice, first to learn their encoding (TextEncodingOfPoints); the
// point formats once, in UTF-8.
#pragma once

#include <cstdint>

#include "conversion.h"
#include "files/file_system.h"
#include "formats/poi_formats.h"
#include "pass/line_report.h"
#include "readers/input_kind.h"
#include "readers/point_reader.h"
#include "run/list_side.h"
#include "run/output_side.h"
#include "run/run_threads.h"

namespace poiwerk::detail {

class ReaderPass {
 public:
  // `format`: the point format's, none in the text modes; `gpi`: what a
  // GPI holds besides its points. `observer`: none without a report.
  ReaderPass(ListSide& list, OutputSide& output, ConversionMode mode, const PoiFormat* format,
             const GpiSetup& gpi, LineObserver* observer, std::uint32_t points_per_part, RunThreads threads,
             ConversionResult& result)
      : list_(list),
        output_(output),
        mode_(mode),
        format_(format),
        gpi_(gpi),
        observer_(observer),
        points_per_part_(points_per_part),
        use_worker_(threads == RunThreads::WithWorker),
        result_(result) {}
  ReaderPass(const ReaderPass&) = delete;
  ReaderPass& operator=(const ReaderPass&) = delete;

  // The points of the input of `kind` converted into the output's new
  // file, made here on the output side; the input closed at the end.
  void Convert(readers::InputKind kind);

 private:
  template <template <bool> class SinkFor, class First>
  void PassLinesTo(First& first, readers::PointReader& reader, TextEncoding encoding);

  ListSide& list_;
  OutputSide& output_;
  const ConversionMode mode_;
  const PoiFormat* const format_;  // none in the text modes
  const GpiSetup& gpi_;
  LineObserver* const observer_;
  const std::uint32_t points_per_part_;  // 0: one output file
  const bool use_worker_;
  ConversionResult& result_;
};

}  // namespace poiwerk::detail
