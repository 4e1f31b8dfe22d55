// The file header (14 bytes: "BM", the file's size, two reserved fields,
// where the pixels begin), then the info header (40 bytes or one of its
// larger forms: its size, width, height, planes, bits a pixel,
// compression, the pixels' size, two resolutions, the colours used and
// the important ones), then for BI_BITFIELDS behind a 40-byte header the
// three colour masks, then the palette, then the pixels. All numbers
// little-endian.
#include "formats/bmp.h"

#include <cstdlib>

namespace poiwerk::detail {
namespace {

std::uint32_t Read32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  return value;
}

std::uint16_t Read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kRgb = 0;        // BI_RGB: uncompressed
constexpr std::uint32_t kBitFields = 3;  // BI_BITFIELDS: uncompressed, the colours by masks

}  // namespace

bool ReadBmp(std::string_view bytes, BmpImage& image, std::string& refusal) {
  image = BmpImage{};
  if (bytes.size() < 2 || bytes.substr(0, 2) != "BM") {
    refusal = "keine BMP-Datei";
    return false;
  }
  if (bytes.size() >= kFileHeader + 4 && Read32(bytes, 14) < kInfoHeader) {
    refusal = "BMP-Kopf alter Form (nur ab Windows 3)";
    return false;
  }
  if (bytes.size() < kFileHeader + kInfoHeader || Read32(bytes, 14) > bytes.size() - kFileHeader) {
    refusal = "BMP-Datei unvollständig";
    return false;
  }
  const std::uint32_t pixels_at = Read32(bytes, 10);
  const std::uint32_t header = Read32(bytes, 14);
  const auto width = static_cast<std::int32_t>(Read32(bytes, 18));
  const auto height = static_cast<std::int32_t>(Read32(bytes, 22));
  const std::uint16_t planes = Read16(bytes, 26);
  const std::uint16_t bits = Read16(bytes, 28);
  const std::uint32_t compression = Read32(bytes, 30);
  std::uint32_t colours = Read32(bytes, 46);
  if (planes != 1) {
    refusal = "BMP-Datei fehlerhaft (Ebenen nicht 1)";
    return false;
  }
  if (bits != 8 && bits != 24 && bits != 32) {
    refusal = std::to_string(bits) + " Bit je Pixel (nur 8, 24 oder 32)";
    return false;
  }
  std::size_t palette_at = kFileHeader + header;
  if (compression == kBitFields && bits == 32) {
    // The masks stand behind the 40-byte header, or in the larger ones at
    // the same place; only the usual layout (blue, green, red, a byte
    // each, from the lowest) is the uncompressed one a GPI holds.
    if (bytes.size() < kFileHeader + kInfoHeader + 12) {
      refusal = "BMP-Datei unvollständig";
      return false;
    }
    if (Read32(bytes, 54) != 0x00FF0000 || Read32(bytes, 58) != 0x0000FF00 ||
        Read32(bytes, 62) != 0x000000FF) {
      refusal = "Farbmasken anderer Art (nur 8 Bit je Farbe, Rot Grün Blau)";
      return false;
    }
    if (header == kInfoHeader) palette_at += 12;
  } else if (compression != kRgb) {
    refusal = "komprimiert (nur unkomprimierte BMP)";
    return false;
  }
  // A negative height: rows from the top down (INT32_MIN, too, is far too
  // many).
  const std::int64_t rows = std::llabs(std::int64_t{height});
  if (width <= 0 || height == 0) {
    refusal = "BMP-Datei ohne Pixel";
    return false;
  }
  if (width > static_cast<std::int32_t>(kMostSymbolPixels) || rows > kMostSymbolPixels) {
    refusal =
        "zu groß: " + std::to_string(width) + " × " + std::to_string(rows) + " Pixel (höchstens 24 × 24)";
    return false;
  }
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(rows);
  image.bits = bits;
  image.row_bytes = (image.width * bits + 31) / 32 * 4;
  if (bits == 8) {
    if (colours == 0) colours = 256;
    if (colours > 256 || palette_at + std::size_t{4} * colours > bytes.size()) {
      refusal = colours > 256 ? "BMP-Datei fehlerhaft (mehr als 256 Farben)" : "BMP-Datei unvollständig";
      return false;
    }
    for (std::uint32_t k = 0; k < colours; ++k)
      image.palette[k] = Read32(bytes, palette_at + 4 * k) & 0xFFFFFF;
  }
  const std::size_t size = std::size_t{image.row_bytes} * image.height;
  if (pixels_at < palette_at || pixels_at > bytes.size() || bytes.size() - pixels_at < size) {
    refusal = "BMP-Datei unvollständig";
    return false;
  }
  image.rows.reserve(size);
  const bool bottom_up = height > 0;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const std::uint32_t stored = bottom_up ? image.height - 1 - row : row;
    image.rows.append(bytes.substr(pixels_at + std::size_t{stored} * image.row_bytes, image.row_bytes));
  }
  return true;
}

}  // namespace poiwerk::detail
