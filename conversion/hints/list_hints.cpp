// The hints over a list's points: sorts find the points at one place and,
// in a grid of cells about as large as the radius, the first earlier point
// near each one, without comparing every pair; percentiles give the box of
// the list's usual places.
#include "hints/list_hints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <utility>

namespace poiwerk {
namespace {

using detail::HintPoint;
using Points = std::deque<HintPoint>;

// The earlier line named for a point: (line, partner). Kept apart from the
// points, since few points of a usual list have one; in blocks too.
using Pair = std::pair<std::uint32_t, std::uint32_t>;
using Pairs = std::deque<Pair>;

constexpr double kEarthRadiusMetres = 6371008.8;  // the mean radius
constexpr double kDegree = std::numbers::pi / 180;
// What the bounds of the search add, against rounding at their edges.
constexpr double kMargin = 1.0 + 1e-6;

// How often the points look for room, and how much room they leave: the
// points are what grows, so they give way while the rest of a check or a
// run can still have what it asks for, rather than take the last of it.
constexpr std::size_t kPointsBetweenLooks = 16384;  // 384 KiB of points
constexpr std::size_t kRoomLeft = std::size_t{16} << 20;

// Whether the system would still give kRoomLeft bytes (address space
// under a limit, commit on Windows); kept in a volatile so that the
// allocation is not left out.
bool RoomLeft() {
  static char* volatile probe = nullptr;
  probe = static_cast<char*>(std::malloc(kRoomLeft));
  const bool room = probe != nullptr;
  std::free(probe);
  probe = nullptr;
  return room;
}

bool SamePlace(const HintPoint& a, const HintPoint& b) { return a.lon == b.lon && a.lat == b.lat; }

// A point's partner, given way as the points give way; false then.
bool Record(Pairs& pairs, std::uint32_t line, std::uint32_t partner) {
  if (pairs.size() % kPointsBetweenLooks == kPointsBetweenLooks - 1 && !RoomLeft()) return false;
  try {
    pairs.emplace_back(line, partner);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The value at fraction `q` of the sorted values (linear between the two
// nearest, as most statistics programs do), found by partial sorts.
template <class Member>
double Percentile(Points& points, Member member, double q) {
  const auto less = [&](const HintPoint& a, const HintPoint& b) { return a.*member < b.*member; };
  const double place = q * static_cast<double>(points.size() - 1);
  const auto index = static_cast<std::size_t>(place);
  const auto nth = points.begin() + static_cast<std::ptrdiff_t>(index);
  std::nth_element(points.begin(), nth, points.end(), less);
  const double low = (*nth).*member;
  if (index + 1 >= points.size()) return low;
  const double high = (*std::min_element(nth + 1, points.end(), less)).*member;
  return low + (place - static_cast<double>(index)) * (high - low);
}

// The box of the middle 90 % of the points, by longitude and by latitude.
struct Box {
  double lon_low, lon_high, lat_low, lat_high;
  bool Holds(double lon, double lat) const {
    return lon >= lon_low && lon <= lon_high && lat >= lat_low && lat <= lat_high;
  }
};

Box MiddleBox(Points& points) {
  Box box{};
  box.lon_low = Percentile(points, &HintPoint::lon, 0.05);
  box.lon_high = Percentile(points, &HintPoint::lon, 0.95);
  box.lat_low = Percentile(points, &HintPoint::lat, 0.05);
  box.lat_high = Percentile(points, &HintPoint::lat, 0.95);
  return box;
}

// Points at one place follow each other in this order, the first line
// first: the others get it as their partner. The first points of their
// places are moved to the front, up to `firsts_end`: the others are never
// the first earlier line near a point, since the first of their place is
// as near and earlier, so the search for near points leaves them out.
// False when memory ran short for the partners.
bool SetApartSamePlaces(Points& points, Pairs& pairs, Points::iterator& firsts_end) {
  std::sort(points.begin(), points.end(), [](const HintPoint& a, const HintPoint& b) {
    if (a.lon != b.lon) return a.lon < b.lon;
    if (a.lat != b.lat) return a.lat < b.lat;
    return a.line < b.line;
  });
  // Before `kept` the first points of the places so far, the last of them
  // the first of the place being read; behind it the others read.
  auto kept = points.begin() + 1;
  for (auto point = kept; point != points.end(); ++point) {
    const HintPoint& first = *(kept - 1);
    if (SamePlace(*point, first)) {
      if (!Record(pairs, point->line, first.line)) return false;
    } else {
      std::swap(*kept, *point);
      ++kept;
    }
  }
  firsts_end = kept;
  return true;
}

// The search for near points, in a grid: rows of latitude as high as the
// radius's angle, each cut into cells at least as wide as the radius at the
// row's edge nearer the pole. A point's neighbours lie in its row and the
// two beside it, in the cells its reach in longitude covers, which widens
// towards the poles and goes round at the date line. In each cell the
// points are in line order, so that the first within the radius is the
// first earlier one found. A point's row is not held but worked out from
// its latitude by Row(): once a point to sort them into rows, and to find
// where each row begins, after which a row's cells are searched by `cell`
// alone.
class NearSearch {
 public:
  NearSearch(Points::iterator first, Points::iterator last, double metres)
      : first_(first),
        last_(last),
        metres_(metres),
        angle_(metres / kEarthRadiusMetres),
        row_degrees_(angle_ / kDegree * kMargin),
        last_row_(static_cast<std::uint32_t>(std::floor(180 / row_degrees_))) {}

  // By row, cell and line: by latitude first, which puts each row's points
  // together as Row() never falls as the latitude rises, then each row's.
  void Sort() {
    for (auto point = first_; point != last_; ++point) {
      point->cell = Cell(point->lon, CellsIn(Row(point->lat)));
    }
    std::sort(first_, last_, [](const HintPoint& a, const HintPoint& b) { return a.lat < b.lat; });
    for (auto begin = first_; begin != last_;) {
      const std::uint32_t row = Row(begin->lat);
      auto end = begin + 1;
      while (end != last_ && Row(end->lat) == row) ++end;
      std::sort(begin, end, [](const HintPoint& a, const HintPoint& b) {
        if (a.cell != b.cell) return a.cell < b.cell;
        return a.line < b.line;
      });
      begin = end;
    }
  }

  // Each point gets the first earlier line within the radius, if any,
  // recorded in `pairs`. False when memory ran short for them.
  bool FindNear(Pairs& pairs) {
    // The points of the rows beside the point's and its own, found again
    // when the point's row changes, which the sort makes seldom.
    std::array<Range, 3> rows{};
    std::uint32_t rows_of = 0;
    bool have_rows = false;
    for (auto point = first_; point != last_; ++point) {
      Looking looking{*point, Row(point->lat)};
      const std::uint32_t first_row = looking.row == 0 ? 0 : looking.row - 1;
      const std::uint32_t end_row = std::min(looking.row + 1, last_row_);
      if (!have_rows || rows_of != looking.row) {
        for (std::uint32_t row = first_row; row <= end_row; ++row) rows[row - first_row] = RowRange(row);
        rows_of = looking.row;
        have_rows = true;
      }
      const double reach = LongitudeReach(point->lat);
      // The point's own cell first: its earliest lines are the likeliest
      // partners, and once one is found the other cells are looked at
      // only up to that line.
      LookInCells(looking, rows[looking.row - first_row], point->cell, point->cell);
      for (std::uint32_t row = first_row; row <= end_row; ++row) {
        LookInRow(looking, row, rows[row - first_row], reach);
      }
      if (looking.partner != 0 && !Record(pairs, point->line, looking.partner)) return false;
    }
    return true;
  }

 private:
  // The points of one row, in cell and line order.
  struct Range {
    Points::iterator begin;
    Points::iterator end;
  };

  // One point's search: its row, and the earliest line within the radius
  // found so far (0: none yet).
  struct Looking {
    const HintPoint& point;
    std::uint32_t row = 0;
    std::uint32_t partner = 0;
  };

  // The same number for a latitude wherever it is asked for: the sort and
  // the search for a row's points must agree on it.
  std::uint32_t Row(double lat) const {
    return std::min(static_cast<std::uint32_t>(std::floor((lat + 90) / row_degrees_)), last_row_);
  }

  Range RowRange(std::uint32_t row) const {
    const auto before = [this](const HintPoint& p, std::uint32_t r) { return Row(p.lat) < r; };
    const auto begin = std::lower_bound(first_, last_, row, before);
    return {begin, std::lower_bound(begin, last_, row + 1, before)};
  }

  // The cells of a row: as many as the radius fits round its edge nearer
  // the pole, at least one.
  std::uint32_t CellsIn(std::uint32_t row) const {
    const double low = row * row_degrees_ - 90;
    const double farthest = std::min(90.0, std::max(std::abs(low), std::abs(low + row_degrees_)));
    const double cells = std::floor(360 * std::cos(farthest * kDegree) / row_degrees_);
    return cells < 1 ? 1 : static_cast<std::uint32_t>(cells);
  }

  static std::int64_t CellAt(double lon, std::uint32_t cells) {
    return static_cast<std::int64_t>(std::floor((lon + 180) / 360 * cells));
  }
  static std::uint32_t Cell(double lon, std::uint32_t cells) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(CellAt(lon, cells), cells - 1));
  }

  // How far in longitude a point within the radius can lie: the haversine
  // of the longitudes is at most that of the distance over cos^2 of the
  // latitude farthest from the equator.
  double LongitudeReach(double lat) const {
    const double farthest = std::abs(lat) + row_degrees_;
    if (farthest >= 90) return 360;
    const double sine = std::sin(angle_ / 2) / std::cos(farthest * kDegree);
    if (sine >= 1) return 360;
    return 2 * std::asin(sine) / kDegree * kMargin + 1e-9;
  }

  // The cells of `row` within `reach` of the point's longitude, but for
  // its own cell, in runs of neighbouring cells.
  void LookInRow(Looking& looking, std::uint32_t row, const Range& points, double reach) {
    const HintPoint& point = looking.point;
    const std::uint32_t cells = CellsIn(row);
    std::int64_t low = CellAt(point.lon - reach, cells);
    std::int64_t high = CellAt(point.lon + reach, cells);
    if (high - low + 1 >= cells) {
      low = 0;
      high = cells - 1;
    }
    const auto look = [&](std::int64_t from, std::int64_t to) {
      // From here on within 0 .. cells - 1.
      if (row == looking.row && from <= point.cell && point.cell <= to) {
        if (from < point.cell) LookInCells(looking, points, static_cast<std::uint32_t>(from), point.cell - 1);
        if (point.cell < to) LookInCells(looking, points, point.cell + 1, static_cast<std::uint32_t>(to));
      } else {
        LookInCells(looking, points, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
      }
    };
    if (low < 0) {
      look(low + cells, cells - 1);
      look(0, high);
    } else if (high >= cells) {
      look(low, cells - 1);
      look(0, high - cells);
    } else {
      look(low, high);
    }
  }

  // The points of the cells `from` to `to` of a row, each cell's up to its
  // first line within the radius or the partner found so far; a cell's
  // later lines are stepped over by a binary search.
  void LookInCells(Looking& looking, const Range& points, std::uint32_t from, std::uint32_t to) {
    const HintPoint& point = looking.point;
    const auto before = [](const HintPoint& p, std::uint32_t cell) { return p.cell < cell; };
    auto other = std::lower_bound(points.begin, points.end, from, before);
    while (other != points.end && other->cell <= to) {
      const std::uint32_t bound = looking.partner != 0 ? looking.partner : point.line;
      if (other->line >= bound) {
        if (other->cell == to) return;
        other = std::lower_bound(other, points.end, other->cell + 1, before);
        continue;
      }
      if (DistanceMetres(point.lon, point.lat, other->lon, other->lat) <= metres_)
        looking.partner = other->line;
      ++other;
    }
  }

  const Points::iterator first_;
  const Points::iterator last_;
  const double metres_;
  const double angle_;        // the radius as an angle, in radians
  const double row_degrees_;  // the height of a row
  const std::uint32_t last_row_;
};

}  // namespace

ListHints::ListHints(HintOptions options) : options_(options) {
  if (!(options_.NearMetres >= kLeastNearMetres)) options_.NearMetres = 0;
  options_.NearMetres = std::min(options_.NearMetres, kMostNearMetres);
}

void ListHints::Add(std::uint64_t line, double longitude, double latitude) {
  if (!complete_) return;
  if (line == 0 || line > std::numeric_limits<std::uint32_t>::max()) {
    complete_ = false;
  } else if (points_.size() % kPointsBetweenLooks == kPointsBetweenLooks - 1 && !RoomLeft()) {
    complete_ = false;
  } else {
    try {
      points_.push_back(HintPoint{longitude, latitude, static_cast<std::uint32_t>(line), 0});
      return;
    } catch (const std::bad_alloc&) {
      complete_ = false;
    }
  }
  Points().swap(points_);
}

std::uint64_t ListHints::Find(const std::function<void(const ListHint&)>& found) {
  if (points_.empty()) return 0;
  const Box box = MiddleBox(points_);
  Pairs pairs;
  auto firsts_end = points_.end();
  bool room = SetApartSamePlaces(points_, pairs, firsts_end);
  if (room && options_.NearMetres > 0) {
    NearSearch search(points_.begin(), firsts_end, options_.NearMetres);
    search.Sort();
    room = search.FindNear(pairs);
  }
  if (!room) {
    complete_ = false;
    Points().swap(points_);
    return 0;
  }
  const auto by_line = [](const HintPoint& a, const HintPoint& b) { return a.line < b.line; };
  std::sort(points_.begin(), points_.end(), by_line);
  // A point has one partner at most: of its place, or else near it.
  std::sort(pairs.begin(), pairs.end());
  auto pair = pairs.begin();
  std::uint64_t count = 0;
  const auto tell = [&](HintKind kind, const HintPoint& point, std::uint64_t other, double metres) {
    ++count;
    found(ListHint{kind, point.line, other, metres});
  };
  for (const HintPoint& point : points_) {
    if (pair != pairs.end() && pair->first == point.line) {
      const std::uint32_t partner = pair->second;
      ++pair;
      HintPoint key;
      key.line = partner;
      const HintPoint& other = *std::lower_bound(points_.begin(), points_.end(), key, by_line);
      if (SamePlace(point, other)) {
        tell(HintKind::SamePlace, point, partner, 0);
      } else {
        tell(HintKind::Near, point, partner, DistanceMetres(point.lon, point.lat, other.lon, other.lat));
      }
    }
    if (!box.Holds(point.lon, point.lat) && box.Holds(point.lat, point.lon)) {
      tell(HintKind::Swapped, point, 0, 0);
    }
    if (point.lon == 0 && point.lat == 0) tell(HintKind::AtZero, point, 0, 0);
  }
  Points().swap(points_);
  Pairs().swap(pairs);
  return count;
}

double DistanceMetres(double lon1, double lat1, double lon2, double lat2) {
  const double sin_lat = std::sin((lat2 - lat1) * kDegree / 2);
  const double sin_lon = std::sin((lon2 - lon1) * kDegree / 2);
  const double a =
      sin_lat * sin_lat + std::cos(lat1 * kDegree) * std::cos(lat2 * kDegree) * sin_lon * sin_lon;
  return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

std::string HintText(const ListHint& hint) {
  switch (hint.Kind) {
    case HintKind::SamePlace:
      return "gleiche Koordinaten wie Zeile " + std::to_string(hint.OtherLine);
    case HintKind::Near: {
      const auto tenths = static_cast<std::uint64_t>(std::llround(hint.Metres * 10));
      return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " m von Zeile " +
             std::to_string(hint.OtherLine) + " entfernt";
    }
    case HintKind::Swapped:
      return "Länge und Breite vertauscht? (vertauscht läge der Punkt bei den übrigen)";
    case HintKind::AtZero:
      return "Koordinaten genau 0,0";
  }
  return {};
}

}  // namespace poiwerk
