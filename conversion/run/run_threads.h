// A run on its caller's thread alone, beside the usual run with a worker
// thread: the same bytes either way, which the tests hold to.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion.h"
#include "files/file_system.h"
#include "pass/line_report.h"

namespace poiwerk::detail {

enum class RunThreads {
  CallerOnly,  // every step on the caller's thread
  WithWorker,  // the line pass on a worker thread of the run's own, where one can be had
};

// ConvertFile (and, with `points_per_part`, ConvertFileInParts) on the
// threads given. With an observer, the worker takes the lines only of csv,
// nuvi and asc, and only for an observer that says it may take them there
// (LineObserver::TakesLinesOnAWorker).
ConversionResult ConvertFileOn(RunThreads threads, std::string_view InputPath, ConversionMode Mode,
                               std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer = nullptr,
                               std::uint32_t points_per_part = 0, const GpiOptions& gpi = {});

}  // namespace poiwerk::detail
