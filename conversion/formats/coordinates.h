// Coordinates as the formats write them, from the decimal digits of a
// loader's line (ReadDecimal): OV2's hundred-thousandths, GPI's
// semicircles, GPX's east end.
#pragma once

#include <cstdint>
#include <string_view>

namespace poiwerk::detail {

// A coordinate of a loader's line (sign, digits, point, digits) times
// 100000 as an integer, from its decimal digits: the sixth decimal and
// those behind it round the fifth, halves away from zero. False when the
// text is no such number or its value does not fit.
bool ScaledCoordinate(std::string_view decimal, std::int32_t& scaled);

// A coordinate of a loader's line (sign, digits, point, digits) in GPI's
// units, semicircles (2^31 of them to 180 degrees), from its decimal
// digits: the nearest whole unit, worked out in integers from the first 16
// decimals (those behind, less than 1e-16 degrees, are not read; no value
// of 16 decimals lies halfway between two units). 180 degrees, one unit
// past the largest 32-bit number, is written as -180, the same meridian.
// False when the text is no such number or lies beyond 180 degrees.
bool GpiCoordinate(std::string_view decimal, std::int32_t& semicircles);

// Whether a longitude the check has taken is exactly 180: GPX ends its range
// just before it, at the same meridian as -180.
bool IsEastEnd(std::string_view lon);

}  // namespace poiwerk::detail
