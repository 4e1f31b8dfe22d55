// The numbers of the binary formats' records (OV2, GPI): little-endian, and
// a size field of 32 bits that a file must not outgrow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace poiwerk::detail {

// Writes `value` at `at`, little-endian; returns the place behind it.
inline char* PutLittleEndian32(std::uint32_t value, char* at) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
  return at + 4;
}

inline void AppendLittleEndian32(std::uint32_t value, std::string& out) {
  char bytes[4];
  PutLittleEndian32(value, bytes);
  out.append(bytes, sizeof bytes);
}

inline void AppendLittleEndian16(std::uint16_t value, std::string& out) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// Writes `value` over the `bytes` bytes at `at`, little-endian.
inline void SetLittleEndian(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k)
    out[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Why a file is refused whose size field of 32 bits would have to hold
// more: its readers would read a wrong size, and the file would look whole.
inline constexpr std::string_view kSizeFieldFullText =
    "mehr Punkte, als eine Datei dieses Formats fasst (ihr Größenfeld hat 32 Bit, höchstens 4 GiB); "
    "die Liste in Teilen umwandeln";

// Whether `size` fits a size field of 32 bits.
constexpr bool FitsSizeField(std::uint64_t size) { return size <= UINT32_MAX; }

// Throws the run's failure (kSizeFieldFullText, FileTooLarge) when `size`
// does not fit a size field of 32 bits, before a wrong one is written.
void CheckSizeField(std::uint64_t size);

}  // namespace poiwerk::detail
