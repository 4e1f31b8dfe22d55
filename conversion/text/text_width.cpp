// Width estimate of a text on the nuvi 660's display, from a table of
// per-character widths in thirtieths of a display unit.
#include <array>
#include <cstdint>

#include "conversion.h"
#include "text/width_table.h"

namespace poiwerk {
namespace {

// Each width is the double nearest to k/30, which is what the division in
// double precision gives (also at compile time).
constexpr std::array<double, 256> MakeWidthTable() {
  std::array<double, 256> table{};
  for (auto& width : table) width = detail::kDefaultThirtieths / 30.0;
  for (const auto& entry : detail::kWidthEntries) table[entry.byte] = entry.thirtieths / 30.0;
  return table;
}

constexpr std::array<double, 256> kWidths = MakeWidthTable();

}  // namespace

double TextWidth(std::string_view text) {
  // One rounded double addition per byte, in text order: the split compares
  // sums with 170 to the last bit, so no regrouping and no wider accumulator.
  double sum = 0.0;
  for (const char c : text) sum += kWidths[static_cast<unsigned char>(c)];
  return sum;
}

}  // namespace poiwerk
