// The per-line routines in a form that appends to a caller's buffer, so that
// the conversion run can stream without a new string for every line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace poiwerk::detail {

// What the repair did to a line, for a report.
struct RepairSteps {
  int blanks_removed = 0;             // 0 to 2
  bool coordinates_repaired = false;  // commas made points, four or five pieces
};

// Appends RepairCoordinates(line) to out; tells `steps`, when given, what it did.
void AppendRepairedCoordinates(std::string_view line, std::string& out, RepairSteps* steps = nullptr);

// When SplitForNuvi660(line) differs from line, appends it to out and
// returns true; otherwise leaves out alone and returns false.
bool AppendSplitIfTooWide(std::string_view line, std::string& out);

// The same in place: when SplitForNuvi660 changes the line that fills
// buffer from `start` to its end, replaces it there and returns true. Needs
// no copy of the line beyond the text it measures.
bool SplitInPlaceIfTooWide(std::string& buffer, std::size_t start);

// Counters are signed 32-bit like the window's; past 2^31-1 they wrap as
// two's complement instead of overflowing into undefined behaviour, which
// keeps ZeilenIn == ZeilenOut + ZeilenKommentar in 32-bit arithmetic.
inline void CountUp(std::int32_t& counter, std::uint32_t by = 1) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + by);
}

}  // namespace poiwerk::detail
