// A reader of Garmin GPI files for the tests, written from the record
// layout as GPSBabel's format notes describe it: records of a 32-bit type
// and a 32-bit size of what follows; types of the form 0x8xxxx carry a
// second size, that of their own fields, in front of the records they hold
// (the first size then counts from behind that field). It reads the points
// of the file's categories (one, or one a list of several), their alerts
// (type 3) and references to the category's bitmap (type 4), and the
// bitmap (type 5) behind the blocks, and says where a size or a field of
// them does not add up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace poiwerk::testing {

struct GpiPoint {
  std::int32_t lat = 0;  // semicircles
  std::int32_t lon = 0;
  std::string name;  // in the file's code page
  std::string description;
  // Its alert (type 3), when it has one: the distance in metres, the speed
  // in hundredths of a metre per second, and the whole record (type, size,
  // fields) for comparisons.
  bool alert = false;
  std::uint16_t proximity = 0;
  std::uint16_t speed = 0;
  std::string alert_record;
  bool refers_to_bitmap = false;  // a record of type 4
};

struct GpiBlock {
  std::int32_t north = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::int32_t west = 0;
  std::size_t points = 0;
  bool alerts = false;  // its flag that some of its points have an alert
};

// A category and its points, which stand in GpiFile::points from `first`.
struct GpiCategory {
  std::string name;
  std::size_t first = 0;
  std::size_t points = 0;
  bool has_bitmap = false;
  std::string bitmap;  // its bitmap record's content
};

struct GpiFile {
  std::uint16_t code_page = 0;
  std::uint32_t created = 0;            // seconds from 1989-12-31 00:00 UTC
  std::string category;                 // the first category's name
  std::vector<GpiCategory> categories;  // in file order
  std::vector<GpiPoint> points;         // in file order, of every category
  std::vector<GpiBlock> blocks;
  // The first category's bitmap record (type 5), its content only, when it
  // has one; the size fields of the last bitmap read.
  bool has_bitmap = false;
  std::string bitmap;
  std::uint16_t bitmap_width = 0;
  std::uint16_t bitmap_height = 0;
  std::uint16_t bitmap_bits = 0;
  std::string error;  // empty when every size adds up
};

namespace gpi_detail {

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && bytes_.size() - at >= n; }
  std::uint32_t U32(std::size_t at) const { return U(at, 4); }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(U(at, 2)); }
  std::uint8_t U8(std::size_t at) const { return static_cast<std::uint8_t>(U(at, 1)); }
  std::string Bytes(std::size_t at, std::size_t n) const { return std::string(bytes_.substr(at, n)); }

  // A text at `at` inside [at, end): 32-bit size, language code, 16-bit
  // length, bytes. Its end, or 0 when it breaks the layout.
  std::size_t Text(std::size_t at, std::size_t end, std::string& text, std::string& why) const {
    if (end < at || end - at < 8 || !Has(at, 8)) {
      why = "a text cut off at " + std::to_string(at);
      return 0;
    }
    const std::uint32_t size = U32(at);
    const std::uint16_t length = U16(at + 6);
    if (size != std::uint32_t{length} + 4u || end - at < 8u + length) {
      why = "a text whose two lengths do not agree or run past its record at " + std::to_string(at);
      return 0;
    }
    text.assign(bytes_.substr(at + 8, length));
    return at + 8 + length;
  }

 private:
  std::uint32_t U(std::size_t at, int n) const {
    std::uint32_t value = 0;
    for (int k = 0; k < n; ++k)
      value |=
          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(k)]))
          << (8 * k);
    return value;
  }
  std::string_view bytes_;
};

inline bool ReadPoint(const Reader& r, std::size_t at, std::size_t end, GpiFile& file) {
  // at: behind the type and the first size; [at, end) is the rest.
  const std::uint32_t own = r.U32(at);
  if (own < 19 || own > end - at - 4) {
    file.error = "a point's own size past its record at " + std::to_string(at);
    return false;
  }
  GpiPoint point;
  point.lat = static_cast<std::int32_t>(r.U32(at + 4));
  point.lon = static_cast<std::int32_t>(r.U32(at + 8));
  const std::size_t own_end = at + 4 + own;
  const std::size_t name_end = r.Text(at + 15, own_end, point.name, file.error);
  if (name_end == 0) return false;
  if (name_end != own_end) {
    file.error = "a point's own size is not its fields' at " + std::to_string(at);
    return false;
  }
  // The records behind the name, each at most once, in this order: the
  // alert, the bitmap's reference, the description.
  const std::uint8_t alert_flag = r.U8(at + 4 + 8 + 2);
  int order = 0;
  const auto in_order = [&](int rank, std::size_t k) {
    if (rank <= order) {
      file.error = "a point's records out of order or twice at " + std::to_string(k);
      return false;
    }
    order = rank;
    return true;
  };
  for (std::size_t k = own_end; k < end;) {
    if (end - k < 8) {
      file.error = "a record in a point cut off at " + std::to_string(k);
      return false;
    }
    const std::uint32_t type = r.U32(k);
    const std::uint32_t size = r.U32(k + 4);
    if (size > end - k - 8) {
      file.error = "a record in a point runs past it at " + std::to_string(k);
      return false;
    }
    if (type == 3) {
      if (!in_order(1, k)) return false;
      // The distance, the speed, 0x100100, 1, 1, the kind (4 a distance
      // alone, 5 with a speed), 0x10.
      point.alert = true;
      point.proximity = r.U16(k + 8);
      point.speed = r.U16(k + 10);
      const std::uint8_t kind = point.speed != 0 ? 5 : 4;
      if (size != 12 || (point.proximity == 0 && point.speed == 0) || r.U32(k + 12) != 0x100100 ||
          r.U8(k + 16) != 1 || r.U8(k + 17) != 1 || r.U8(k + 18) != kind || r.U8(k + 19) != 0x10) {
        file.error = "an alert's fields are not an alert's at " + std::to_string(k);
        return false;
      }
      point.alert_record = r.Bytes(k, 8 + size);
    } else if (type == 4) {
      if (!in_order(2, k)) return false;
      if (size != 2 || r.U16(k + 8) != 0) {
        file.error = "a bitmap's reference is not to bitmap 0 at " + std::to_string(k);
        return false;
      }
      point.refers_to_bitmap = true;
    } else if (type == 0xA) {
      if (!in_order(3, k)) return false;
      if (r.Text(k + 8, k + 8 + size, point.description, file.error) != k + 8 + size) {
        if (file.error.empty()) file.error = "a description's size is not its text's at " + std::to_string(k);
        return false;
      }
    } else {
      file.error =
          "a record of another type than an alert, a bitmap's reference or a description in a point at " +
          std::to_string(k);
      return false;
    }
    k += 8 + size;
  }
  if (alert_flag != (point.alert ? 1 : 0)) {
    file.error = "a point's flag of an alert is not whether it has one at " + std::to_string(at);
    return false;
  }
  file.points.push_back(std::move(point));
  return true;
}

inline bool ReadBlock(const Reader& r, std::size_t at, std::size_t end, GpiFile& file) {
  // at: behind the type and the first size.
  if (end - at < 4 + 23 || r.U32(at) != 23) {
    file.error = "a block's own fields are not 23 bytes at " + std::to_string(at);
    return false;
  }
  GpiBlock block{static_cast<std::int32_t>(r.U32(at + 4)),
                 static_cast<std::int32_t>(r.U32(at + 8)),
                 static_cast<std::int32_t>(r.U32(at + 12)),
                 static_cast<std::int32_t>(r.U32(at + 16)),
                 0,
                 false};
  const std::uint8_t flag = r.U8(at + 4 + 22);
  if (r.U32(at + 20) != 0 || r.U16(at + 24) != 1 || flag > 1) {
    file.error = "a block's fields behind its box are not 0, 1 and a flag at " + std::to_string(at);
    return false;
  }
  block.alerts = flag == 1;
  bool any_alert = false;
  for (std::size_t k = at + 4 + 23; k < end;) {
    if (end - k < 12 || r.U32(k) != 0x80002) {
      file.error = "a block holds something else than a point at " + std::to_string(k);
      return false;
    }
    const std::uint32_t size = r.U32(k + 4);
    if (size < 4 || size > end - k - 12) {
      file.error = "a point runs past its block at " + std::to_string(k);
      return false;
    }
    if (!ReadPoint(r, k + 8, k + 12 + size, file)) return false;
    const GpiPoint& point = file.points.back();
    if (point.lat > block.north || point.lat < block.south || point.lon > block.east ||
        point.lon < block.west) {
      file.error = "a point outside the box of its block at " + std::to_string(k);
      return false;
    }
    ++block.points;
    any_alert = any_alert || point.alert;
    k += 12 + size;
  }
  if (block.alerts != any_alert) {
    file.error = "a block's flag of alerts is not whether its points have any at " + std::to_string(at);
    return false;
  }
  file.blocks.push_back(block);
  return true;
}

// The content of a bitmap record (type 5): a head of 36 bytes (the
// bitmap's number 0, height, width, a row's bytes, bits a pixel, 0, the
// pixels' size, 44, the palette's colours, the transparent colour
// 0xFF00FF, 1, the pixels' size and 44), the pixels, the palette.
inline bool ReadBitmap(const Reader& r, std::size_t at, std::uint32_t size, GpiFile& file) {
  const auto fail = [&](const char* why) {
    file.error = std::string("a bitmap ") + why + " at " + std::to_string(at);
    return false;
  };
  if (size < 36) return fail("shorter than its head");
  file.has_bitmap = true;
  file.bitmap_height = r.U16(at + 2);
  file.bitmap_width = r.U16(at + 4);
  file.bitmap_bits = r.U16(at + 8);
  const std::uint32_t row = r.U16(at + 6);
  const std::uint32_t pixels = r.U32(at + 12);
  const std::uint32_t colours = r.U32(at + 20);
  if (r.U16(at) != 0 || r.U16(at + 10) != 0) return fail("whose number or reserved field is not 0");
  if (file.bitmap_width == 0 || file.bitmap_width > 24 || file.bitmap_height == 0 || file.bitmap_height > 24)
    return fail("of another size than 1 to 24 pixels each way");
  if (file.bitmap_bits != 8 && file.bitmap_bits != 32) return fail("of other bits a pixel than 8 or 32");
  if (row != (std::uint32_t{file.bitmap_width} * file.bitmap_bits + 31) / 32 * 4 ||
      pixels != row * file.bitmap_height)
    return fail("whose rows' sizes do not add up");
  if (r.U32(at + 16) != 44 || colours != (file.bitmap_bits == 8 ? 256u : 0u) || r.U32(at + 24) != 0xFF00FF ||
      r.U32(at + 28) != 1 || r.U32(at + 32) != 44 + pixels)
    return fail("whose head's fields are not a GPI bitmap's");
  if (size != 36 + pixels + 4 * colours) return fail("whose size is not its head's, pixels' and palette's");
  file.bitmap = r.Bytes(at, size);
  return true;
}

}  // namespace gpi_detail

// Reads a whole GPI file as the program writes it: the header records 0
// and 1 (with the code page), one category (0x80009) of blocks (0x80008)
// of points (0x80002) or, for several lists, one category after the other,
// the end record 0xFFFF, nothing behind it.
inline GpiFile ReadGpi(std::string_view bytes) {
  using gpi_detail::Reader;
  GpiFile file;
  const Reader r(bytes);
  const auto fail = [&](std::string why) {
    file.error = std::move(why);
    return file;
  };
  if (!r.Has(0, 8) || r.U32(0) != 0) return fail("no header record");
  const std::uint32_t header = r.U32(4);
  if (!r.Has(8, header) || header < 16 || bytes.substr(8, 6) != "GRMREC") return fail("no GRMREC header");
  std::size_t at = 8 + header;
  if (!r.Has(at, 8 + 12) || r.U32(at) != 1 || r.U32(at + 4) != 12 || bytes.substr(at + 8, 3) != "POI")
    return fail("no POI record");
  file.code_page = r.U16(at + 16);
  at += 20;
  if (!r.Has(at, 12) || r.U32(at) != 0x80009) return fail("no category record");
  file.created = r.U32(16);
  while (r.Has(at, 12) && r.U32(at) == 0x80009) {
    const std::uint32_t size = r.U32(at + 4);
    const std::uint32_t own = r.U32(at + 8);
    if (!r.Has(at + 12, size)) return fail("the category's size runs past the file");
    const std::size_t end = at + 12 + std::size_t{size};
    GpiCategory category;
    category.first = file.points.size();
    const std::size_t name_end = r.Text(at + 12, end, category.name, file.error);
    if (name_end == 0) return file;
    if (own > size) return fail("the category's own size past its size");
    // Its own fields: the name and the blocks; behind them its bitmap, or
    // nothing.
    const std::size_t own_end = at + 12 + std::size_t{own};
    file.has_bitmap = false;
    if (own_end != end) {
      if (end - own_end < 8 || r.U32(own_end) != 5 || r.U32(own_end + 4) != end - own_end - 8)
        return fail("the category holds something else than its bitmap behind its own fields");
      if (!gpi_detail::ReadBitmap(r, own_end + 8, r.U32(own_end + 4), file)) return file;
      category.has_bitmap = true;
      category.bitmap = file.bitmap;
    }
    for (std::size_t k = name_end; k < own_end;) {
      if (own_end - k < 12 || r.U32(k) != 0x80008)
        return fail("the category holds something else than a block");
      const std::uint32_t block_size = r.U32(k + 4);
      if (block_size > own_end - k - 12) return fail("a block runs past its category");
      if (!gpi_detail::ReadBlock(r, k + 8, k + 12 + block_size, file)) return file;
      k += 12 + block_size;
    }
    category.points = file.points.size() - category.first;
    for (std::size_t p = category.first; p < file.points.size(); ++p) {
      if (file.points[p].refers_to_bitmap != category.has_bitmap)
        return fail("a point's reference to a bitmap its category has not, or none to the one it has");
    }
    file.categories.push_back(std::move(category));
    at = end;
  }
  file.category = file.categories.front().name;
  file.has_bitmap = file.categories.front().has_bitmap;
  file.bitmap = file.categories.front().bitmap;
  if (!r.Has(at, 8) || r.U32(at) != 0xFFFF || r.U32(at + 4) != 0 || bytes.size() != at + 8)
    return fail("no end record, or bytes behind it");
  return file;
}

}  // namespace poiwerk::testing
