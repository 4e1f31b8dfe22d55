// The per-line routines in a form that appends to a caller's buffer, so that
// the conversion run can stream without a new string for every line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace poiwerk::detail {

// Appends RepairCoordinates(line) to out.
void AppendRepairedCoordinates(std::string_view line, std::string& out);

// Appends SplitForNuvi660(line) to out.
void AppendSplitForNuvi660(std::string_view line, std::string& out);

// Counters are signed 32-bit like the window's; past 2^31-1 they wrap as
// two's complement instead of overflowing into undefined behaviour, which
// keeps ZeilenIn == ZeilenOut + ZeilenKommentar in 32-bit arithmetic.
inline void CountUp(std::int32_t& counter) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

}  // namespace poiwerk::detail
