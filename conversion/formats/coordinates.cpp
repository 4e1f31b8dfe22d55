// Coordinates in the formats' units, worked out in integers from the digits.
#include "formats/coordinates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>

#include "text/loader_text.h"

namespace poiwerk::detail {

bool ScaledCoordinate(std::string_view decimal, std::int32_t& scaled) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
  constexpr std::size_t kDecimals = 5;
  Decimal parts;
  if (!ReadDecimal<kDecimals>(decimal, parts)) return false;
  if (parts.whole_value > kLimit) return false;
  std::uint64_t value = parts.whole_value;
  for (std::size_t k = 0; k < kDecimals; ++k) value *= 10;
  std::uint64_t fraction = parts.kept_value;
  for (std::size_t decimals = parts.kept; decimals < kDecimals; ++decimals) fraction *= 10;
  value += fraction;
  // Only the first digit behind decides a half (added without a branch:
  // which way it goes is as good as random).
  value += static_cast<std::uint64_t>(parts.after_kept >= 5);
  if (value > kLimit) return false;
  scaled = parts.Negative() ? -static_cast<std::int32_t>(value) : static_cast<std::int32_t>(value);
  return true;
}

bool GpiCoordinate(std::string_view decimal, std::int32_t& semicircles) {
  // The value is N / 10^k degrees, N its digits and k its decimals read;
  // in units, N * 2^31 / (180 * 10^k), worked out by long division: the
  // whole part first, then one bit at a time. 180 * 10^16 < 2^61, so the
  // remainder doubled still fits 64 bits.
  constexpr std::size_t kDecimalsRead = 16;
  constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, kDecimalsRead + 1> powers{};
    powers[0] = 1;
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = 10 * powers[k - 1];
    return powers;
  }();
  Decimal parts;
  if (!ReadDecimal(decimal, parts)) return false;
  const std::uint64_t whole = parts.whole_value;
  if (whole > 180) return false;
  std::uint64_t fraction = 0;                                               // the decimals read, as a number
  const std::size_t read = std::min(parts.fraction.size(), kDecimalsRead);  // how many: k
  for (const char c : parts.fraction.substr(0, read)) fraction = fraction * 10 + DigitValue(c);
  const std::uint64_t scale = kPowersOfTen[read];  // 10^k
  if (whole == 180 && fraction != 0) return false;
  const std::uint64_t denominator = 180 * scale;
  const std::uint64_t numerator = whole * scale + fraction;  // at most 180 * 10^16
  std::uint64_t units = 0;
  std::uint64_t remainder = 0;
  if (numerator < std::uint64_t{1} << 32) {
    // N * 2^31 fits 64 bits (up to seven decimals always): one division.
    const std::uint64_t shifted = numerator << 31;
    units = shifted / denominator;
    remainder = shifted % denominator;
  } else {
    units = numerator / denominator;
    remainder = numerator % denominator;
    // As many bits at a time as the remainder, shifted, keeps within 64 bits.
    const int room = std::countl_zero(denominator) - 1;  // remainder << room < 2^63
    for (int left = 31; left > 0;) {
      const int step = std::min(left, room);
      remainder <<= step;
      units = (units << step) + remainder / denominator;
      remainder %= denominator;
      left -= step;
    }
  }
  if (2 * remainder >= denominator) ++units;  // never exactly half: to the nearest
  constexpr std::uint64_t kHalfTurn = std::uint64_t{1} << 31;
  if (units >= kHalfTurn) {
    // Only 180 degrees (or a hair below it) comes this far: the meridian of -180.
    semicircles = std::numeric_limits<std::int32_t>::min();
    return true;
  }
  semicircles = parts.Negative() ? -static_cast<std::int32_t>(units) : static_cast<std::int32_t>(units);
  return true;
}

bool IsEastEnd(std::string_view lon) {
  if (!lon.empty() && lon.front() == '+') lon.remove_prefix(1);
  while (lon.size() > 1 && lon.front() == '0' && lon[1] != '.') lon.remove_prefix(1);
  if (lon.substr(0, 3) != "180" || (lon.size() > 3 && lon[3] != '.')) return false;
  return lon.size() <= 4 || lon.find_first_not_of('0', 4) == std::string_view::npos;
}

}  // namespace poiwerk::detail
