// Windows bitmaps (BMP) as a GPI's symbol takes them: uncompressed, of 8,
// 24 or 32 bits a pixel, at most 24 x 24 pixels, rows from the bottom up
// (a positive height) or from the top down (a negative one).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace poiwerk::detail {

// The largest symbol a GPI holds, in pixels each way.
inline constexpr std::uint32_t kMostSymbolPixels = 24;

// How many bytes of a symbol's file are read at most: a symbol of 24 x 24
// pixels of 32 bits with the largest header and palette takes less than
// 4 KiB; anything past this is no such file.
inline constexpr std::size_t kMostBmpBytes = 64 * 1024;

// A BMP's picture as read.
struct BmpImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits = 0;  // a pixel's: 8, 24 or 32
  // The rows from the top down, each as the file holds it (blue, green,
  // red for 24 and 32 bits, a palette index for 8), padded to 4 bytes.
  std::string rows;
  std::uint32_t row_bytes = 0;
  // 8 bits: the palette's colours as 0x00RRGGBB, those the file leaves out
  // black.
  std::array<std::uint32_t, 256> palette{};
};

// Reads the bytes of a BMP file into `image`; false with the reason in
// `refusal` (German, one short phrase) for anything else: not a BMP, cut
// short, compressed, too large, another depth.
bool ReadBmp(std::string_view bytes, BmpImage& image, std::string& refusal);

}  // namespace poiwerk::detail
