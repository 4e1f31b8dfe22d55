// A reader of Garmin GPI files for the tests, written from the record
// layout as GPSBabel's format notes describe it: records of a 32-bit type
// and a 32-bit size of what follows; types of the form 0x8xxxx carry a
// second size, that of their own fields, in front of the records they hold
// (the first size then counts from behind that field). It reads the points
// of the file's categories and says where a size does not add up.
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
};

struct GpiBlock {
  std::int32_t north = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::int32_t west = 0;
  std::size_t points = 0;
};

// A category and its points, which stand in GpiFile::points from `first`.
struct GpiCategory {
  std::string name;
  std::size_t first = 0;
  std::size_t points = 0;
};

struct GpiFile {
  std::uint16_t code_page = 0;
  std::string category;                 // the first category's name
  std::vector<GpiCategory> categories;  // in file order
  std::vector<GpiPoint> points;         // in file order, of every category
  std::vector<GpiBlock> blocks;
  std::string error;  // empty when every size adds up
};

namespace gpi_detail {

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && bytes_.size() - at >= n; }
  std::uint32_t U32(std::size_t at) const { return U(at, 4); }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(U(at, 2)); }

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
    if (type != 0xA) {
      file.error = "a record of another type than a description in a point at " + std::to_string(k);
      return false;
    }
    if (r.Text(k + 8, k + 8 + size, point.description, file.error) != k + 8 + size) {
      if (file.error.empty()) file.error = "a description's size is not its text's at " + std::to_string(k);
      return false;
    }
    k += 8 + size;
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
  GpiBlock block{static_cast<std::int32_t>(r.U32(at + 4)), static_cast<std::int32_t>(r.U32(at + 8)),
                 static_cast<std::int32_t>(r.U32(at + 12)), static_cast<std::int32_t>(r.U32(at + 16)), 0};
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
    k += 12 + size;
  }
  file.blocks.push_back(block);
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
  while (r.Has(at, 12) && r.U32(at) == 0x80009) {
    const std::uint32_t size = r.U32(at + 4);
    const std::uint32_t own = r.U32(at + 8);
    if (!r.Has(at + 12, size)) return fail("the category's size runs past the file");
    const std::size_t end = at + 12 + std::size_t{size};
    GpiCategory category;
    category.first = file.points.size();
    const std::size_t name_end = r.Text(at + 12, end, category.name, file.error);
    if (name_end == 0) return file;
    if (own != size) return fail("the category's own size is not its size (it has no picture)");
    for (std::size_t k = name_end; k < end;) {
      if (end - k < 12 || r.U32(k) != 0x80008) return fail("the category holds something else than a block");
      const std::uint32_t block_size = r.U32(k + 4);
      if (block_size > end - k - 12) return fail("a block runs past its category");
      if (!gpi_detail::ReadBlock(r, k + 8, k + 12 + block_size, file)) return file;
      k += 12 + block_size;
    }
    category.points = file.points.size() - category.first;
    file.categories.push_back(std::move(category));
    at = end;
  }
  file.category = file.categories.front().name;
  if (!r.Has(at, 8) || r.U32(at) != 0xFFFF || r.U32(at + 4) != 0 || bytes.size() != at + 8)
    return fail("no end record, or bytes behind it");
  return file;
}

}  // namespace poiwerk::testing
