// A reader of TomTom OV2 files for the tests, written from the published
// record description: records one behind the other, each a type byte and a
// little-endian length; type 2 a point (longitude and latitude in
// hundred-thousandths of a degree, a zero-terminated text), type 1 a skipper
// (the size of its block, itself included, and the box east, north, west,
// south that holds every point of the block). It reads what a device reads
// and says where a file breaks those rules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace poiwerk::testing {

struct Ov2Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string text;  // without its zero byte
};

struct Ov2Box {
  std::int32_t east = 0;
  std::int32_t north = 0;
  std::int32_t west = 0;
  std::int32_t south = 0;
};

struct Ov2File {
  std::vector<Ov2Point> points;            // in file order
  std::vector<Ov2Box> blocks;              // each skipper's box, in file order
  std::size_t most_points_in_a_block = 0;  // points that stand in one block itself
  std::size_t top_level_points = 0;        // points outside every block
  std::string error;                       // empty when the file keeps the rules
};

namespace ov2_detail {

inline std::uint32_t Little32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return value;
}

// Reads the records of [at, end) inside the boxes `around`; false on a break.
inline bool ReadRecords(std::string_view bytes, std::size_t at, std::size_t end, std::vector<Ov2Box>& around,
                        Ov2File& file) {
  std::size_t points_here = 0;
  while (at < end) {
    const auto type = static_cast<unsigned char>(bytes[at]);
    if (type == 1) {
      if (end - at < 21) {
        file.error = "a skipper record cut off at " + std::to_string(at);
        return false;
      }
      const std::uint32_t size = Little32(bytes, at + 1);
      if (size < 21 || size > end - at) {
        file.error = "a block size past its enclosing block at " + std::to_string(at);
        return false;
      }
      Ov2Box box;
      box.east = static_cast<std::int32_t>(Little32(bytes, at + 5));
      box.north = static_cast<std::int32_t>(Little32(bytes, at + 9));
      box.west = static_cast<std::int32_t>(Little32(bytes, at + 13));
      box.south = static_cast<std::int32_t>(Little32(bytes, at + 17));
      if (box.west > box.east || box.south > box.north) {
        file.error = "a box turned inside out at " + std::to_string(at);
        return false;
      }
      file.blocks.push_back(box);
      around.push_back(box);
      if (!ReadRecords(bytes, at + 21, at + size, around, file)) return false;
      around.pop_back();
      at += size;
    } else if (type == 2) {
      if (end - at < 14) {
        file.error = "a point record cut off at " + std::to_string(at);
        return false;
      }
      const std::uint32_t length = Little32(bytes, at + 1);
      if (length < 14 || length > end - at) {
        file.error = "a point record's length past its block at " + std::to_string(at);
        return false;
      }
      Ov2Point point;
      point.x = static_cast<std::int32_t>(Little32(bytes, at + 5));
      point.y = static_cast<std::int32_t>(Little32(bytes, at + 9));
      const std::string_view text = bytes.substr(at + 13, length - 13);
      if (text.find('\0') != text.size() - 1) {
        file.error = "a text without its one zero byte at the end at " + std::to_string(at);
        return false;
      }
      point.text = std::string(text.substr(0, text.size() - 1));
      for (const Ov2Box& box : around) {
        if (point.x < box.west || point.x > box.east || point.y < box.south || point.y > box.north) {
          file.error = "a point outside the box of its block at " + std::to_string(at);
          return false;
        }
      }
      file.points.push_back(point);
      ++points_here;
      at += length;
    } else {
      file.error = "a record of type " + std::to_string(type) + " at " + std::to_string(at);
      return false;
    }
  }
  if (around.empty()) {
    file.top_level_points += points_here;
  } else {
    file.most_points_in_a_block = std::max(file.most_points_in_a_block, points_here);
  }
  return true;
}

}  // namespace ov2_detail

inline Ov2File ReadOv2(std::string_view bytes) {
  Ov2File file;
  std::vector<Ov2Box> around;
  ov2_detail::ReadRecords(bytes, 0, bytes.size(), around, file);
  return file;
}

}  // namespace poiwerk::testing
