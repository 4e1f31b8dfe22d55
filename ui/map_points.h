// The points of a list as the map window holds them, and the grid that finds
// the point under the mouse among millions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// 24 bytes: millions of them stay within a few tens of megabytes.
struct MapPoint {
  float lon = 0;  // degrees
  float lat = 0;
  std::uint32_t nameAt = 0;  // into the names of MapPoints
  std::uint32_t nameSize = 0;
  std::uint64_t line : 63;   // of the list, from 1
  std::uint64_t marked : 1;  // refused or hinted: drawn in red
  MapPoint() : line(0), marked(0) {}
};
static_assert(sizeof(MapPoint) == 24);

using MapPointList = std::vector<MapPoint>;

class MapPoints {
 public:
  // In the order of the list's lines.
  void Add(double lon, double lat, std::uint64_t line, std::string_view name);
  // The point of `line`, or -1 when the line is no point.
  std::int64_t IndexOfLine(std::uint64_t line) const;
  // Marks the point of `line`, when it is one.
  void Mark(std::uint64_t line);
  const MapPointList& Points() const { return points_; }
  // The name as the list holds it (bytes of the list), its first
  // kNameKept bytes of a longer one.
  std::string_view Name(const MapPoint& point) const;
  static constexpr std::size_t kNameKept = 1024;

 private:
  MapPointList points_;
  // The names, in blocks of kBlock bytes that no name runs across.
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // of the last block
};

// A grid of cells over the points' box, each cell the indexes of its points,
// all in one array (cell by cell), so that a lookup reads only the cells
// near the place asked for.
class PointGrid {
 public:
  explicit PointGrid(const MapPointList& points);
  // The point nearest to (lon, lat) within `radius` pixels, measured as the
  // map draws them: `xScale` and `yScale` pixels per degree of longitude and
  // of latitude. Of points at the same distance, the one of the first line.
  // -1 when none is that near.
  std::int64_t Nearest(double lon, double lat, double xScale, double yScale, double radius) const;
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  int CellColumn(double lon) const;
  int CellRow(double lat) const;

  const MapPointList& points_;
  double west_ = 0, south_ = 0;
  double cellWidth_ = 1, cellHeight_ = 1;  // degrees
  int columns_ = 1, rows_ = 1;
  std::vector<std::uint32_t> cellStart_;  // columns_ * rows_ + 1 offsets into order_
  std::vector<std::uint32_t> order_;      // point indexes, cell by cell
};
