// The points the binary formats (OV2, GPI) hold back and write in spatial
// blocks of nearby points, each block with the box that holds them in
// front, so that a device skips a block that lies off its screen.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace poiwerk::detail {

// The records a writer of OV2 or GPI holds back at most, in bytes (all the
// points of a usual list, 512 KiB), and what it writes of them at once at most with
// their skipper records: the room a buffer for the records of a line needs.
// Blocks of more than 32 points are halved, so a block that holds points
// holds at least 17 of them when there are more than 32; with the blocks
// that hold blocks, at most 2 skippers of 21 bytes come to every 17 points
// of at least 14 bytes each, less than a quarter of the records; an OV2
// record of at most 270 bytes may pass the limit. GPI's blocks hold up to
// 128 points (at least 65 of 31 bytes or more each, 35
// bytes in front of them), its records at most 553 bytes.
inline constexpr std::size_t kHeldBackBytes = std::size_t{1} << 19;
inline constexpr std::size_t kMostRecordsAtOnce = kHeldBackBytes + kHeldBackBytes / 4 + 1024;

// A point held back: its place (in the format's units), and its record in
// the records held back.
struct HeldPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// The records of the points held back, in list order, and their places.
struct HeldPoints {
  std::string records;
  std::vector<HeldPoint> points;

  // Room for all the records held back at once and one more of at most
  // `record` bytes, so that the buffer never grows past it.
  void MakeRoom(std::size_t record) {
    if (records.capacity() < kHeldBackBytes + record) records.reserve(kHeldBackBytes + record);
  }
  bool Full() const { return records.size() >= kHeldBackBytes; }
  void Clear() {
    records.clear();
    points.clear();
  }
};

// A block: its points, its box, and its size in bytes with its head of
// `head_bytes` and everything it holds.
struct SpatialBlock {
  std::size_t begin = 0;  // the block's points in the points held back
  std::size_t end = 0;
  std::int32_t west = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::int32_t north = 0;
  std::uint32_t bytes = 0;  // the head and everything it holds
  bool leaf = false;        // holds points, not blocks
};

namespace spatial {

// The indices of `count` points in the order of one coordinate, points of
// the same coordinate in list order (their index order): a stable radix
// sort, three passes of 11 bits over the coordinate as an unsigned number
// in the same order. Each point's key and index stand in one number, so
// that a pass reads them in a row; the counts of all passes are taken in
// one go, and a pass in which every point has the same digit is left out.
template <class Coordinate>
void SortIndicesBy(std::size_t count, Coordinate coordinate, std::vector<std::uint32_t>& order,
                   std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) {
  constexpr std::uint32_t kBits = 11;
  constexpr std::uint32_t kPasses = 3;
  constexpr std::uint32_t kDigits = std::uint32_t{1} << kBits;
  const auto digit = [](std::uint64_t key, std::uint32_t pass) {
    return static_cast<std::uint32_t>(key >> (32 + kBits * pass)) & (kDigits - 1);
  };
  order.resize(count);
  keys.resize(count);
  scratch.resize(count);
  std::array<std::uint32_t, kPasses * kDigits> starts{};
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t key =
        std::uint64_t{static_cast<std::uint32_t>(coordinate(k)) ^ 0x80000000u} << 32 | k;
    keys[k] = key;
    for (std::uint32_t pass = 0; pass < kPasses; ++pass) ++starts[pass * kDigits + digit(key, pass)];
  }
  std::array<bool, kPasses> needed{};
  std::uint32_t last = kPasses;
  for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
    needed[pass] = starts[pass * kDigits + digit(keys[0], pass)] != count;
    if (needed[pass]) last = pass;
  }
  for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
    if (!needed[pass]) continue;
    std::uint32_t* const start = starts.data() + pass * kDigits;
    std::uint32_t sum = 0;
    for (std::uint32_t d = 0; d < kDigits; ++d) sum += std::exchange(start[d], sum);
    if (pass == last) {
      for (const std::uint64_t key : keys) order[start[digit(key, pass)]++] = static_cast<std::uint32_t>(key);
      return;
    }
    for (const std::uint64_t key : keys) scratch[start[digit(key, pass)]++] = key;
    keys.swap(scratch);
  }
  for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<std::uint32_t>(k);  // one place for all
}

// Sorts the points held back into blocks, appending the blocks to `blocks`
// in the order they are written (a block before those it holds). A block
// of more than `leaf_points` points is halved along the longer side of its
// box: the half with the smaller coordinates there (the list order breaks
// ties, so that which points go to which half is the same in every build)
// is written first. The points of a block that holds points stand in list
// order; `points` is left in file order, each block's points at its
// [begin, end).
//
// The points are sorted once by each coordinate; a block's points stand
// at the same range of both orders, so that its box is the ends of its
// ranges, and the half of one order is what the other is split by.
template <class Point>
class Blocks {
 public:
  Blocks(std::vector<Point>& points, std::vector<SpatialBlock>& blocks, std::size_t leaf_points,
         std::size_t head_bytes)
      : points_(points), blocks_(blocks), leaf_points_(leaf_points), head_bytes_(head_bytes) {}

  void Make() {
    const std::size_t count = points_.size();
    if (count == 0) return;
    SortIndicesBy(
        count, [&](std::size_t k) { return points_[k].x; }, by_x_, keys_, key_scratch_);
    SortIndicesBy(
        count, [&](std::size_t k) { return points_[k].y; }, by_y_, keys_, key_scratch_);
    in_first_half_.resize(count);
    scratch_.resize(count + 1);
    second_half_.resize(count + 1);
    ordered_.resize(count);
    leaf_of_.resize(count);
    next_place_.resize(count);
    Block(0, count);
    // In list order, each point to the next place of its block.
    for (std::size_t k = 0; k < count; ++k) ordered_[next_place_[leaf_of_[k]]++] = points_[k];
    points_.swap(ordered_);
  }

 private:
  std::uint64_t Block(std::size_t begin, std::size_t end) {
    SpatialBlock block;
    block.begin = begin;
    block.end = end;
    block.west = points_[by_x_[begin]].x;
    block.east = points_[by_x_[end - 1]].x;
    block.south = points_[by_y_[begin]].y;
    block.north = points_[by_y_[end - 1]].y;
    const std::size_t index = blocks_.size();
    std::uint64_t bytes = head_bytes_;
    if (end - begin <= leaf_points_) {
      block.leaf = true;
      // Its points take their places in list order once every block is made.
      for (std::size_t k = begin; k < end; ++k) {
        leaf_of_[by_x_[k]] = static_cast<std::uint32_t>(begin);
        bytes += points_[by_x_[k]].size;
      }
      next_place_[begin] = static_cast<std::uint32_t>(begin);
      blocks_.push_back(block);
    } else {
      blocks_.push_back(block);
      const bool by_latitude =
          std::int64_t{block.north} - block.south > std::int64_t{block.east} - block.west;
      std::vector<std::uint32_t>& halved = by_latitude ? by_y_ : by_x_;
      std::vector<std::uint32_t>& other = by_latitude ? by_x_ : by_y_;
      const std::size_t middle = begin + (end - begin) / 2;
      for (std::size_t k = begin; k < middle; ++k) in_first_half_[halved[k]] = 1;
      for (std::size_t k = middle; k < end; ++k) in_first_half_[halved[k]] = 0;
      // The other order split by the same halves, each half in its order.
      // Each point goes to both halves' places, and only the place of its
      // own half moves on (no branch to guess wrong): the first half into
      // scratch_, the second into second_half_, which have a place to spare
      // behind the last.
      std::size_t first = begin;
      std::size_t second = middle;
      for (std::size_t k = begin; k < end; ++k) {
        const std::uint32_t point = other[k];
        const std::size_t in_first = in_first_half_[point];
        scratch_[first] = point;
        second_half_[second] = point;
        first += in_first;
        second += 1 - in_first;
      }
      const auto at = [](std::vector<std::uint32_t>& order, std::size_t k) {
        return order.begin() + static_cast<std::ptrdiff_t>(k);
      };
      std::copy(at(scratch_, begin), at(scratch_, middle), at(other, begin));
      std::copy(at(second_half_, middle), at(second_half_, end), at(other, middle));
      bytes += Block(begin, middle);
      bytes += Block(middle, end);
    }
    blocks_[index].bytes = static_cast<std::uint32_t>(bytes);
    return blocks_[index].bytes;
  }

  std::vector<Point>& points_;
  std::vector<SpatialBlock>& blocks_;
  std::size_t leaf_points_;
  std::size_t head_bytes_;
  std::vector<std::uint32_t> by_x_;  // the points' indices in the order of their longitude
  std::vector<std::uint32_t> by_y_;  // of their latitude
  std::vector<std::uint64_t> keys_;  // the sort's
  std::vector<std::uint64_t> key_scratch_;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint32_t> second_half_;
  std::vector<std::uint32_t> leaf_of_;     // by point: where its block's points begin
  std::vector<std::uint32_t> next_place_;  // by a block's beginning: the place of its next point
  std::vector<unsigned char> in_first_half_;
  std::vector<Point> ordered_;
};

}  // namespace spatial

// Sorts the points held back into blocks of at most `leaf_points` points,
// appending the blocks to `blocks` in the order they are written (a block
// before those it holds); leaves `points` in file order.
inline void MakeSpatialBlocks(std::vector<HeldPoint>& points, std::vector<SpatialBlock>& blocks,
                              std::size_t leaf_points, std::size_t head_bytes) {
  spatial::Blocks<HeldPoint>(points, blocks, leaf_points, head_bytes).Make();
}

}  // namespace poiwerk::detail
