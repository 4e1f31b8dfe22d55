// The three conversion modes, for tests that run every one of them.
#pragma once

#include "conversion.h"

namespace poiwerk::testing {

inline constexpr ConversionMode kModes[] = {ConversionMode::ModeCsv, ConversionMode::ModeNuvi,
                                            ConversionMode::ModeAsc};

inline const char* NameOf(ConversionMode mode) {
  return mode == ConversionMode::ModeCsv ? "csv" : mode == ConversionMode::ModeNuvi ? "nuvi" : "asc";
}

}  // namespace poiwerk::testing
