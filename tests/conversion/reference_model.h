// A plain, whole-file model of a conversion run: every rule of the run in the
// most direct form, with no blocks and no streaming. The streaming run must
// give the same bytes and counters on every input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion.h"

namespace poiwerk::testing {

struct ModelResult {
  std::string scratch;
  std::string output;
  std::int32_t ZeilenIn = 0;
  std::int32_t ZeilenOut = 0;
  std::int32_t ZeilenKommentar = 0;
};

ModelResult ModelConversion(std::string_view input, ConversionMode mode);

}  // namespace poiwerk::testing
