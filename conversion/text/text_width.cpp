// Width estimate of a text on the nuvi 660's display, from a table of
// per-character widths in thirtieths of a display unit.
#include <array>
#include <cstdint>

#include "conversion.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace {

constexpr int kDefaultThirtieths = 140;

struct WidthEntry {
  unsigned char byte;
  int thirtieths;
};

// Bytes are Windows-1252: 0x80 is the euro sign, 0xE0.. the small accented letters.
constexpr WidthEntry kEntries[] = {
    {'A', 107}, {'B', 105}, {'C', 100}, {'D', 123}, {'E', 100}, {'F', 88},  {'G', 112}, {'H', 116},
    {'I', 49},  {'J', 49},  {'K', 100}, {'L', 88},  {'M', 135}, {'N', 117}, {'O', 117}, {'P', 94},
    {'Q', 118}, {'R', 106}, {'S', 94},  {'T', 96},  {'U', 106}, {'V', 107}, {'W', 156}, {'X', 106},
    {'Y', 95},  {'Z', 106}, {'a', 93},  {'b', 94},  {'c', 82},  {'d', 94},  {'e', 95},  {'f', 69},
    {'g', 93},  {'h', 93},  {'i', 42},  {'j', 48},  {'k', 88},  {'l', 42},  {'m', 141}, {'n', 93},
    {'o', 89},  {'p', 94},  {'q', 94},  {'r', 60},  {'s', 76},  {'t', 65},  {'u', 93},  {'v', 88},
    {'w', 124}, {'x', 88},  {'y', 88},  {'z', 77},  {'0', 100}, {'1', 93},  {'2', 100}, {'3', 94},
    {'4', 94},  {'5', 94},  {'6', 100}, {'7', 94},  {'8', 100}, {'9', 100}, {0xE4, 94}, {0xF6, 88},
    {0xFC, 94}, {'[', 60},  {']', 60},  {';', 50},  {'.', 49},  {'-', 55},  {'_', 83},  {'@', 158},
    {'#', 130}, {'&', 124}, {'!', 60},  {0xE0, 94}, {0xE9, 94}, {0xE8, 94}, {':', 48},  {0x80, 96},
    {'(', 60},  {')', 54},  {',', 48},  {' ', 48},
};
static_assert(std::size(kEntries) == 84);

// Each width is the double nearest to k/30, which is what the division in
// double precision gives (also at compile time).
constexpr std::array<double, 256> MakeWidthTable() {
  std::array<double, 256> table{};
  for (auto& width : table) width = kDefaultThirtieths / 30.0;
  for (const auto& entry : kEntries) table[entry.byte] = entry.thirtieths / 30.0;
  return table;
}

constexpr std::array<double, 256> kWidths = MakeWidthTable();

constexpr std::array<std::uint8_t, 256> MakeThirtiethsTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& k : table) k = kDefaultThirtieths;
  for (const auto& entry : kEntries) table[entry.byte] = static_cast<std::uint8_t>(entry.thirtieths);
  return table;
}

}  // namespace

namespace detail {
const std::array<std::uint8_t, 256> kWidthThirtieths = MakeThirtiethsTable();
}  // namespace detail

double TextWidth(std::string_view text) {
  // One rounded double addition per byte, in text order: the split compares
  // sums with 170 to the last bit, so no regrouping and no wider accumulator.
  double sum = 0.0;
  for (const char c : text) sum += kWidths[static_cast<unsigned char>(c)];
  return sum;
}

}  // namespace poiwerk
