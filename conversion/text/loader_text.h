// The pieces of a loader's line that the line rules and the formats read
// alike: a field without the blanks around it, and a decimal number. The
// one reader of decimal numbers: the check, the short way's points and the
// formats' coordinates all take their digits from ReadDecimal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace poiwerk::detail {

// A field without the blanks in front of it and behind it.
inline std::string_view WithoutBlanks(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

// A decimal number as a loader writes it: an optional sign, digits,
// optionally a point and more digits. Its parts, as they stand in the text.
struct Decimal {
  // What whole_value stops at: more than any coordinate's whole part, and
  // ten times it still fits 64 bits.
  static constexpr std::uint64_t kWholeCap = std::uint64_t{1} << 40;

  char sign = 0;                  // '-', '+', or 0 for none
  std::string_view whole;         // the digits in front of the point
  std::string_view fraction;      // the digits behind it
  std::uint64_t whole_value = 0;  // the whole digits' value, kWholeCap where it is more
  // The value of the first kKept digits of the fraction (the reader's
  // parameter, at most 19), and how many there were: what a coordinate in
  // a format's units is worked out from.
  std::uint64_t kept_value = 0;
  std::size_t kept = 0;
  unsigned after_kept = 0;  // the decimal behind those kept, 0 for none: what rounds them
  bool Negative() const { return sign == '-'; }
  bool AnyDigit() const { return !whole.empty() || !fraction.empty(); }
};

// The value of a decimal digit, 10 or more for any other byte.
inline unsigned DigitValue(char c) { return static_cast<unsigned char>(c - '0'); }

// Reads the decimal number that begins at `p` as far as it goes (no digit
// at all is an empty one); `p` is left behind it. Keeps the value of the
// first kKept decimals.
template <std::size_t kKept = 0>
inline Decimal ReadDecimalAt(const char*& p, const char* end) {
  static_assert(kKept <= 19, "the decimals kept fit 64 bits");
  Decimal decimal;
  if (p != end && (*p == '-' || *p == '+')) decimal.sign = *p++;
  const char* const whole = p;
  std::uint64_t whole_value = 0;
  for (unsigned digit = 0; p != end && (digit = DigitValue(*p)) < 10; ++p) {
    if (whole_value < Decimal::kWholeCap) whole_value = whole_value * 10 + digit;
  }
  decimal.whole_value = std::min(whole_value, Decimal::kWholeCap);
  decimal.whole = std::string_view(whole, static_cast<std::size_t>(p - whole));
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    if constexpr (kKept > 0) {
      const char* const stop = static_cast<std::size_t>(end - p) > kKept ? p + kKept : end;
      std::uint64_t value = 0;
      for (unsigned digit = 0; p != stop && (digit = DigitValue(*p)) < 10; ++p) value = value * 10 + digit;
      decimal.kept_value = value;
      decimal.kept = static_cast<std::size_t>(p - fraction);
      if (const unsigned digit = p != end ? DigitValue(*p) : 10; digit < 10) decimal.after_kept = digit;
    }
    while (p != end && DigitValue(*p) < 10) ++p;
    decimal.fraction = std::string_view(fraction, static_cast<std::size_t>(p - fraction));
  }
  return decimal;
}

// Whether `text` is one decimal number, with a digit at least; its parts
// in `decimal`, the value of its first kKept decimals among them.
template <std::size_t kKept = 0>
inline bool ReadDecimal(std::string_view text, Decimal& decimal) {
  const char* p = text.data();
  const char* const end = p + text.size();
  decimal = ReadDecimalAt<kKept>(p, end);
  return p == end && decimal.AnyDigit();
}

}  // namespace poiwerk::detail
