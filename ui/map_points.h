// The points of a list as the map window holds them, and the grid that finds
// the point under the mouse among millions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MapPoint {
  float lon = 0;  // degrees
  float lat = 0;
  std::uint64_t line = 0;    // of the list, from 1
  std::uint32_t nameAt = 0;  // into MapPoints::names
  std::uint32_t nameSize = 0;
  bool marked = false;  // refused or hinted: drawn in red
};

class MapPoints {
 public:
  // In the order of the list's lines.
  void Add(double lon, double lat, std::uint64_t line, std::string_view name);
  // The point of `line`, or -1 when the line is no point.
  std::int64_t IndexOfLine(std::uint64_t line) const;
  // Marks the point of `line`, when it is one.
  void Mark(std::uint64_t line);
  const std::vector<MapPoint>& Points() const { return points_; }
  // The name as the list holds it (bytes of the list).
  std::string_view Name(const MapPoint& point) const;

 private:
  std::vector<MapPoint> points_;
  std::string names_;
};

// A grid of cells over the points' box, each cell the indexes of its points,
// all in one array (cell by cell), so that a lookup reads only the cells
// near the place asked for.
class PointGrid {
 public:
  explicit PointGrid(const std::vector<MapPoint>& points);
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

  const std::vector<MapPoint>& points_;
  double west_ = 0, south_ = 0;
  double cellWidth_ = 1, cellHeight_ = 1;  // degrees
  int columns_ = 1, rows_ = 1;
  std::vector<std::uint32_t> cellStart_;  // columns_ * rows_ + 1 offsets into order_
  std::vector<std::uint32_t> order_;      // point indexes, cell by cell
};
