// The map's points and their grid.
#include "map_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Stores a list's points with their names in shared blocks, and finds the point nearest to a place
// through a grid. Add must be called with rising line numbers, because IndexOfLine and Mark use a
// binary search. PointGrid is built once the list is complete: it keeps a reference to the points
// and sorts their indexes by cell, so the list must outlive it and not change its places. Nearest
// then reads the cells around the place asked for and measures their points exactly.
void MapPoints::Add(double lon, double lat, std::uint64_t line, std::string_view name) {
  MapPoint point;
  point.lon = static_cast<float>(lon);
  point.lat = static_cast<float>(lat);
  point.line = line & (~std::uint64_t{0} >> 1);
  name = name.substr(0, kNameKept);
  // used_ starts at kBlock, so the first name opens the first block by the same test. With 576
  // bytes left, a name of 600 opens a new block and the 576 stay unused.
  if (!name.empty() && kBlock - used_ < name.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  // 4 GiB of names at most (a name as long as kNameKept for each of four
  // million points): the names beyond are left out.
  const std::size_t at = blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlock + used_;
  if (!name.empty() && at + name.size() <= std::numeric_limits<std::uint32_t>::max()) {
    std::copy(name.begin(), name.end(), blocks_.back().get() + used_);
    // Block and place in one number: 500 bytes into the third block is 2 * 1048576 + 500 =
    // 2097652, which Name splits again by division and remainder.
    point.nameAt = static_cast<std::uint32_t>(at);
    point.nameSize = static_cast<std::uint32_t>(name.size());
    used_ += name.size();
  }
  points_.push_back(point);
}

std::int64_t MapPoints::IndexOfLine(std::uint64_t line) const {
  const auto at = std::lower_bound(points_.begin(), points_.end(), line,
                                   [](const MapPoint& point, std::uint64_t l) { return point.line < l; });
  if (at == points_.end() || at->line != line) return -1;
  return at - points_.begin();
}

// The line's Add has to come first; a line without a point is passed over.
void MapPoints::Mark(std::uint64_t line) {
  const std::int64_t at = IndexOfLine(line);
  if (at >= 0) points_[static_cast<std::size_t>(at)].marked = 1;
}

std::string_view MapPoints::Name(const MapPoint& point) const {
  if (point.nameSize == 0) return {};
  return {blocks_[point.nameAt / kBlock].get() + point.nameAt % kBlock, point.nameSize};
}

namespace {
// About four points a cell, at most 4 million cells.
constexpr double kPointsPerCell = 4;
constexpr int kSideMax = 2048;
}  // namespace

PointGrid::PointGrid(const MapPointList& points) : points_(points) {
  if (points.empty()) {
    cellStart_.assign(2, 0);
    return;
  }
  double west = points[0].lon, east = west, south = points[0].lat, north = south;
  for (const MapPoint& p : points) {
    west = std::min<double>(west, p.lon);
    east = std::max<double>(east, p.lon);
    south = std::min<double>(south, p.lat);
    north = std::max<double>(north, p.lat);
  }
  // Square cells in degrees over the box; a box of no width or height (all
  // points on one line of longitude or latitude) gets one cell across.
  const double width = std::max(east - west, 1e-9);
  const double height = std::max(north - south, 1e-9);
  const double cells = std::max(1.0, static_cast<double>(points.size()) / kPointsPerCell);
  // For 1000 points in a box of 10 by 4 degrees: 250 cells, side sqrt(40 / 250) = 0.4, so 25
  // columns and 10 rows.
  double side = std::sqrt(width * height / cells);
  columns_ = std::clamp(static_cast<int>(std::ceil(width / side)), 1, kSideMax);
  rows_ = std::clamp(static_cast<int>(std::ceil(height / side)), 1, kSideMax);
  west_ = west;
  south_ = south;
  // Worked out again from the whole numbers of columns and rows, so that the cells cover the box.
  cellWidth_ = width / columns_;
  cellHeight_ = height / rows_;
  const std::size_t cellCount = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  cellStart_.assign(cellCount + 1, 0);
  std::vector<std::uint32_t> cellOf(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto cell =
        static_cast<std::uint32_t>(CellRow(points[i].lat) * columns_ + CellColumn(points[i].lon));
    cellOf[i] = cell;
    // Counted one slot ahead, so that the sums below turn counts into starts: cells of 2, 0 and 3
    // points give 0, 2, 2, 5.
    ++cellStart_[cell + 1];
  }
  for (std::size_t c = 0; c < cellCount; ++c) cellStart_[c + 1] += cellStart_[c];
  order_.resize(points.size());
  std::vector<std::uint32_t> next(cellStart_.begin(), cellStart_.end() - 1);
  // In the order of the points, so that each cell lists its points by line.
  for (std::size_t i = 0; i < points.size(); ++i) order_[next[cellOf[i]]++] = static_cast<std::uint32_t>(i);
}

int PointGrid::CellColumn(double lon) const {
  // A point on the east edge comes out as columns_ and is clamped into the last column.
  return std::clamp(static_cast<int>(std::floor((lon - west_) / cellWidth_)), 0, columns_ - 1);
}

int PointGrid::CellRow(double lat) const {
  return std::clamp(static_cast<int>(std::floor((lat - south_) / cellHeight_)), 0, rows_ - 1);
}

std::int64_t PointGrid::Nearest(double lon, double lat, double xScale, double yScale, double radius) const {
  // Written with ! so that a NaN is refused as well.
  if (points_.empty() || !(xScale > 0) || !(yScale > 0) || !(radius >= 0)) return -1;
  const double reachLon = radius / xScale;
  const double reachLat = radius / yScale;
  // Cells wholly outside the box hold nothing; those at its edge are clamped.
  if (lon + reachLon < west_ || lat + reachLat < south_ || lon - reachLon > west_ + cellWidth_ * columns_ ||
      lat - reachLat > south_ + cellHeight_ * rows_)
    return -1;
  const int c0 = CellColumn(lon - reachLon), c1 = CellColumn(lon + reachLon);
  const int r0 = CellRow(lat - reachLat), r1 = CellRow(lat + reachLat);
  std::int64_t best = -1;
  double bestDistance = radius * radius;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const std::size_t cell =
          static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
      for (std::uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
        const std::uint32_t i = order_[k];
        const double dx = (points_[i].lon - lon) * xScale;
        const double dy = (points_[i].lat - lat) * yScale;
        const double distance = dx * dx + dy * dy;
        // The equal case admits a point exactly at the radius and, since cells are not visited in
        // line order, lets the lower index win a tie.
        if (distance < bestDistance || (distance == bestDistance && (best < 0 || i < best))) {
          best = i;
          bestDistance = distance;
        }
      }
    }
  }
  return best;
}
