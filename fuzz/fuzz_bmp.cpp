// Fuzz target for the reader of a GPI's symbol (formats/bmp.h): any bytes,
// as a BMP file beside a list may hold them.
//
// Every read ends with an answer: a refusal with its reason, or a picture
// of 1 to 24 pixels each way, of 8, 24 or 32 bits a pixel, whose rows are
// all there, padded to 4 bytes. The GPI's bitmap record made of it has the
// head, the pixels and the palette its fields name, and the same picture
// read again gives the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/bmp.h"
#include "formats/gpi.h"

namespace {

std::uint32_t Field(const std::string& record, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int k = 0; k < bytes; ++k) {
    value |= std::uint32_t{static_cast<unsigned char>(record[at + static_cast<std::size_t>(k)])} << (8 * k);
  }
  return value;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  poiwerk::detail::BmpImage image;
  std::string refusal;
  if (!poiwerk::detail::ReadBmp(bytes, image, refusal)) {
    Check(!refusal.empty());
    return 0;
  }
  Check(refusal.empty());
  Check(image.width >= 1 && image.width <= 24 && image.height >= 1 && image.height <= 24);
  Check(image.bits == 8 || image.bits == 24 || image.bits == 32);
  Check(image.row_bytes % 4 == 0 && image.row_bytes * 8 >= image.width * image.bits &&
        image.row_bytes * 8 < image.width * image.bits + 32);
  Check(image.rows.size() == std::size_t{image.row_bytes} * image.height);

  const std::string record = poiwerk::detail::GpiBitmapRecord(image);
  Check(record.size() >= 36);
  const std::uint32_t bits = Field(record, 8, 2);
  const std::uint32_t row = Field(record, 6, 2);
  const std::uint32_t pixels = Field(record, 12, 4);
  const std::uint32_t colours = Field(record, 20, 4);
  Check(Field(record, 2, 2) == image.height && Field(record, 4, 2) == image.width);
  Check(bits == (image.bits == 8 ? 8u : 32u) && colours == (bits == 8 ? 256u : 0u));
  Check(row == (image.width * bits + 31) / 32 * 4 && pixels == row * image.height);
  Check(Field(record, 16, 4) == 44 && Field(record, 24, 4) == 0xFF00FF &&
        Field(record, 32, 4) == 44 + pixels);
  Check(record.size() == 36 + pixels + 4 * colours);

  poiwerk::detail::BmpImage again;
  Check(poiwerk::detail::ReadBmp(bytes, again, refusal) && poiwerk::detail::GpiBitmapRecord(again) == record);
  return 0;
}
