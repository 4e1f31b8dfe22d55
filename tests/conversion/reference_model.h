// A plain, whole-file model of a conversion run: every rule of the run in the
// most direct form, with no blocks and no streaming. The streaming run must
// give the same bytes and counters on every input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The two-line split as its rule reads, without any shortcut.
struct SplitParts {
  std::string head;      // up to and including the second comma
  std::string prepared;  // the text rest, quoted, with the blank behind the first hyphen
};
SplitParts PrepareForSplit(std::string_view line);

// The whole word table, every word measured in order into one running sum,
// the first word that passes 170 decides. The routine under test may stop
// measuring early; it must give the same line on every input.
std::string LiteralSplitForNuvi660(std::string_view line);

}  // namespace poiwerk::testing
