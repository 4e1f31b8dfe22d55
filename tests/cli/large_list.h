// Lists for the tests that interrupt the real program: large enough that a
// run takes a while, with a decimal comma to repair on every line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion.h"
#include "test_files.h"

namespace poiwerk::testing {

inline std::string LargeList(int lines, std::string_view line_end = "\n") {
  std::string list = ";Stellplatz-Liste" + std::string(line_end);
  for (int i = 0; i < lines; ++i) {
    list += "8," + std::to_string(100000 + i % 900000) + ",47.5" + std::to_string(i % 10) +
            ",\"Stellplatz Nummer " + std::to_string(i) + " am See\"" + std::string(line_end);
  }
  return list;
}

// What a run gives for `list` in `mode`, through the library.
inline std::string Converted(const std::string& list, ConversionMode mode) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", list);
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, mode, delete_scratch);
  EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted);
  return ReadBytes(r.OutputPath);
}

}  // namespace poiwerk::testing
