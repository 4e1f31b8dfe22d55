// Hints about a list's points that a loader would take but a list keeper
// should look at: the same place twice, latitude and longitude swapped, a
// point at 0,0. Found over all the points at once, after the last line.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace poiwerk {

// A POI line that reads as a point after the repair, as the check reads it.
struct ListPoint {
  std::uint64_t Line = 0;
  double Longitude = 0;
  double Latitude = 0;
  std::string_view Name;  // the name field as a loader shows it, quotes removed
};

enum class HintKind {
  SamePlace,  // the same coordinates as numbers as an earlier line
  Near,       // within HintOptions::NearMetres of an earlier line
  Swapped,    // latitude and longitude swapped, by the rest of the list
  AtZero,     // exactly 0,0
};

struct ListHint {
  HintKind Kind = HintKind::SamePlace;
  std::uint64_t Line = 0;
  std::uint64_t OtherLine = 0;  // the earlier line of a pair, 0 if none
  double Metres = 0;            // Near: the distance to OtherLine
};

struct HintOptions {
  // Points within this distance of an earlier one are named; below
  // kLeastNearMetres (0, say) only the same coordinates are. At most
  // kMostNearMetres.
  double NearMetres = 50;
};

namespace detail {
// A point as ListHints holds it: 24 bytes. `cell` is its place in its row
// of the search's grid; the row follows from `lat`, and the earlier lines
// found are kept apart, for the few points that have one.
struct HintPoint {
  double lon = 0;
  double lat = 0;
  std::uint32_t line = 0;
  std::uint32_t cell = 0;
};
static_assert(sizeof(HintPoint) == 24, "a point takes 24 bytes");
}  // namespace detail

// The largest NearMetres: the search for near points looks at the points
// within that distance of each, which a larger radius makes many.
inline constexpr double kMostNearMetres = 1000;
// The smallest: the search's grid has cells of about that size, which
// fit 32-bit numbers from here on.
inline constexpr double kLeastNearMetres = 0.1;

// The points of one list, in line order, and the hints about them.
//
// Which lines are named: a point with an earlier point at the same
// coordinates is named once, with the first such line; else a point with
// earlier points within NearMetres, with the first of those. The first
// point of a place is never named, so that n points at one place give n - 1
// hints, not n * n. Swapped: a point outside the box that holds the middle
// 90 % of the points (the 5th to the 95th percentile of the longitudes, and
// of the latitudes) whose swapped coordinates fall inside that box.
//
// Each point held takes 24 bytes, and each point named 8 more while Find
// runs. A list with more points (or points named) than memory holds with
// 16 MiB to spare for the rest of the program, or a line number beyond
// 2^32 - 1, gives no hints (Complete()).
class ListHints {
 public:
  explicit ListHints(HintOptions options = {});

  // A point of line `line` (from 1, rising from one call to the next).
  void Add(std::uint64_t line, double longitude, double latitude);
  void Add(const ListPoint& point) { Add(point.Line, point.Longitude, point.Latitude); }

  // Tells `found` every hint, in line order (for one line in the order of
  // HintKind); lets the points go. Returns how many there were; none when
  // memory runs short for the lines to name (Complete() is false then).
  std::uint64_t Find(const std::function<void(const ListHint&)>& found);

  // False when points were left out (memory, line numbers): no hints then.
  bool Complete() const { return complete_; }

 private:
  HintOptions options_;
  // In blocks: a list of millions of points grows it without moving them.
  std::deque<detail::HintPoint> points_;
  bool complete_ = true;
};

// The distance of two points on the earth as a sphere, in metres
// (haversine, the mean radius).
double DistanceMetres(double lon1, double lat1, double lon2, double lat2);

// The hint in German as `poiwerk-cli check` writes it behind "Hinweis: ".
std::string HintText(const ListHint& hint);

}  // namespace poiwerk
