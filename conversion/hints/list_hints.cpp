// The hints over a list's points: a sort by rows of latitude and by
// longitude within them finds the points near each one without comparing
// every pair; percentiles give the box of the list's usual places.
#include "hints/list_hints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <numbers>

namespace poiwerk {
namespace {

using detail::HintPoint;
using Points = std::deque<HintPoint>;
using Iterator = Points::iterator;

static_assert(sizeof(HintPoint) == 32, "a point takes 32 bytes");

constexpr double kEarthRadiusMetres = 6371008.8;  // the mean radius
constexpr double kDegree = std::numbers::pi / 180;
// What the bounds of the search add, against rounding at their edges.
constexpr double kMargin = 1.0 + 1e-6;

bool SamePlace(const HintPoint& a, const HintPoint& b) { return a.lon == b.lon && a.lat == b.lat; }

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

// The search for near points. Rows of latitude as high as the radius's
// angle: a point's neighbours lie in its own row and the two beside it;
// within a row the points are sorted by longitude, so that those within a
// stretch of longitudes are found by a binary search. The stretch widens
// towards the poles and goes round at the date line.
class NearSearch {
 public:
  NearSearch(Points& points, double metres)
      : points_(points),
        metres_(metres),
        angle_(metres / kEarthRadiusMetres),
        row_degrees_(metres > 0 ? angle_ / kDegree * kMargin : 0) {}

  // The order of the search: rows, longitude, latitude, line.
  void Sort() {
    std::sort(points_.begin(), points_.end(), [&](const HintPoint& a, const HintPoint& b) {
      const std::int64_t row_a = Row(a.lat);
      const std::int64_t row_b = Row(b.lat);
      if (row_a != row_b) return row_a < row_b;
      if (a.lon != b.lon) return a.lon < b.lon;
      if (a.lat != b.lat) return a.lat < b.lat;
      return a.line < b.line;
    });
  }

  // Points at one place follow each other, the first line first: the
  // others get it as their partner, the first their number.
  void MarkPlaces() {
    for (auto first = points_.begin(); first != points_.end();) {
      auto next = first + 1;
      while (next != points_.end() && SamePlace(*next, *first)) {
        next->partner = first->line;
        next->group = 0;
        ++next;
      }
      first->group = static_cast<std::uint32_t>(next - first);
      first = next;
    }
  }

  // The first place of each group gets the first earlier line within the
  // radius of another place; the groups are stepped over whole.
  void FindNear() {
    if (metres_ <= 0) return;
    for (auto point = points_.begin(); point != points_.end(); point += point->group) {
      HintPoint& first = *point;
      const std::int64_t row = Row(first.lat);
      const double lon_reach = LongitudeReach(first.lat);
      for (std::int64_t r = row - 1; r <= row + 1; ++r) {
        if (lon_reach >= 180) {
          Look(first, r, -180, 180);
        } else if (first.lon - lon_reach < -180) {
          Look(first, r, -180, first.lon + lon_reach);
          Look(first, r, first.lon - lon_reach + 360, 180);
        } else if (first.lon + lon_reach > 180) {
          Look(first, r, first.lon - lon_reach, 180);
          Look(first, r, -180, first.lon + lon_reach - 360);
        } else {
          Look(first, r, first.lon - lon_reach, first.lon + lon_reach);
        }
      }
    }
  }

 private:
  std::int64_t Row(double lat) const {
    if (row_degrees_ <= 0) return 0;
    return static_cast<std::int64_t>(std::floor((lat + 90) / row_degrees_));
  }

  // How far in longitude a point within the radius can lie: the haversine
  // of the longitudes is at most that of the distance over cos^2 of the
  // latitude farthest from the equator.
  double LongitudeReach(double lat) const {
    const double farthest = std::abs(lat) + row_degrees_;
    if (farthest >= 90) return 180;
    const double sine = std::sin(angle_ / 2) / std::cos(farthest * kDegree);
    if (sine >= 1) return 180;
    return 2 * std::asin(sine) / kDegree * kMargin;
  }

  // The places of row `row` from longitude `low` to `high`.
  void Look(HintPoint& first, std::int64_t row, double low, double high) {
    auto candidate =
        std::lower_bound(points_.begin(), points_.end(), std::pair{row, low},
                         [&](const HintPoint& p, const std::pair<std::int64_t, double>& key) {
                           const std::int64_t p_row = Row(p.lat);
                           return p_row < key.first || (p_row == key.first && p.lon < key.second);
                         });
    while (candidate != points_.end() && candidate->lon <= high && Row(candidate->lat) == row) {
      const HintPoint& other = *candidate;
      if (other.group == 0) {  // not the first line of its place
        ++candidate;
        continue;
      }
      if (other.line < first.line && (first.partner == 0 || other.line < first.partner) &&
          !SamePlace(other, first)) {
        const double metres = DistanceMetres(first.lon, first.lat, other.lon, other.lat);
        if (metres <= metres_) {
          first.partner = other.line;
          first.metres = static_cast<float>(metres);
        }
      }
      candidate += other.group;
    }
  }

  Points& points_;
  const double metres_;
  const double angle_;        // the radius as an angle, in radians
  const double row_degrees_;  // the height of a row; 0: one row
};

}  // namespace

ListHints::ListHints(HintOptions options) : options_(options) {
  options_.NearMetres = std::clamp(options_.NearMetres, 0.0, kMostNearMetres);
  if (!(options_.NearMetres >= 0)) options_.NearMetres = 0;
}

void ListHints::Add(std::uint64_t line, double longitude, double latitude) {
  if (!complete_) return;
  if (line == 0 || line > std::numeric_limits<std::uint32_t>::max()) {
    complete_ = false;
  } else {
    try {
      points_.push_back(HintPoint{longitude, latitude, static_cast<std::uint32_t>(line), 0, 1, 0});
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
  NearSearch search(points_, options_.NearMetres);
  search.Sort();
  search.MarkPlaces();
  search.FindNear();
  std::sort(points_.begin(), points_.end(),
            [](const HintPoint& a, const HintPoint& b) { return a.line < b.line; });
  std::uint64_t count = 0;
  const auto tell = [&](HintKind kind, const HintPoint& point, std::uint64_t other, double metres) {
    ++count;
    found(ListHint{kind, point.line, other, metres});
  };
  for (const HintPoint& point : points_) {
    if (point.partner != 0) {
      if (point.group == 0) {
        tell(HintKind::SamePlace, point, point.partner, 0);
      } else {
        tell(HintKind::Near, point, point.partner, point.metres);
      }
    }
    if (!box.Holds(point.lon, point.lat) && box.Holds(point.lat, point.lon)) {
      tell(HintKind::Swapped, point, 0, 0);
    }
    if (point.lon == 0 && point.lat == 0) tell(HintKind::AtZero, point, 0, 0);
  }
  Points().swap(points_);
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
