// The nuvi 660's width of every byte value, in whole thirtieths of a display
// unit: the table that TextWidth sums (as k/30) and the split reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace poiwerk::detail {

inline constexpr int kDefaultThirtieths = 140;

struct WidthEntry {
  unsigned char byte;
  int thirtieths;
};

// Bytes are Windows-1252: 0x80 is the euro sign, 0xE0.. the small accented letters.
inline constexpr WidthEntry kWidthEntries[] = {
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
static_assert(std::size(kWidthEntries) == 84);

// The k of every byte value; TextWidth adds up these values divided by 30.
inline constexpr std::array<std::uint8_t, 256> kWidthThirtieths = [] {
  std::array<std::uint8_t, 256> table{};
  for (auto& k : table) k = kDefaultThirtieths;
  for (const auto& entry : kWidthEntries) table[entry.byte] = static_cast<std::uint8_t>(entry.thirtieths);
  return table;
}();

// The widest character's thirtieths.
inline constexpr int kWidestThirtieths = *std::max_element(kWidthThirtieths.begin(), kWidthThirtieths.end());

}  // namespace poiwerk::detail
