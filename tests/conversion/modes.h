// The three modes that write text lines (csv, nuvi, asc), for tests that run
// every one of them; GPX, KML, OV2 and GPI have tests of their own.
#pragma once

#include "conversion.h"

namespace poiwerk::testing {

inline constexpr ConversionMode kModes[] = {ConversionMode::ModeCsv, ConversionMode::ModeNuvi,
                                            ConversionMode::ModeAsc};

inline const char* NameOf(ConversionMode mode) {
  return mode == ConversionMode::ModeCsv ? "csv" : mode == ConversionMode::ModeNuvi ? "nuvi" : "asc";
}

}  // namespace poiwerk::testing
