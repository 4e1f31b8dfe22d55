// The hints about a list's points: which lines are named, and why, on
// small lists whose places are worked out here; and what check and a run
// tell an observer of the points and hints of a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "conversion.h"
#include "files/file_system.h"
#include "hints/list_hints.h"
#include "pass/line_report.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::TempDir;

// Degrees of latitude for a distance along a meridian (the radius the
// hints use: 6371008.8 m).
double DegreesFor(double metres) { return metres / 6371008.8 / (std::numbers::pi / 180); }

struct Place {
  double lon;
  double lat;
};

// A hint as a short text: "3 near 1 12.3", "2 same 1", "4 swapped", "5 zero".
std::string Short(const ListHint& hint) {
  switch (hint.Kind) {
    case HintKind::SamePlace:
      return std::to_string(hint.Line) + " same " + std::to_string(hint.OtherLine);
    case HintKind::Near: {
      char metres[32];
      std::snprintf(metres, sizeof metres, "%.1f", hint.Metres);
      return std::to_string(hint.Line) + " near " + std::to_string(hint.OtherLine) + " " + metres;
    }
    case HintKind::Swapped:
      return std::to_string(hint.Line) + " swapped";
    case HintKind::AtZero:
      return std::to_string(hint.Line) + " zero";
  }
  return {};
}

// The hints about `places`, the first on line 1, the next on line 2, ...
std::vector<std::string> HintsOf(const std::vector<Place>& places, double near_metres = 50) {
  ListHints hints(HintOptions{near_metres});
  std::uint64_t line = 0;
  for (const Place& place : places) hints.Add(++line, place.lon, place.lat);
  std::vector<std::string> found;
  const std::uint64_t count = hints.Find([&](const ListHint& hint) { found.push_back(Short(hint)); });
  EXPECT_EQ(count, found.size());
  return found;
}

// Twenty places spread over Germany, none within 50 m of another: the
// middle 90 % of a German list.
std::vector<Place> Germany() {
  std::vector<Place> places;
  for (int k = 0; k < 20; ++k) places.push_back({6.5 + 0.4 * k, 47.5 + 0.35 * ((k * 7) % 20)});
  return places;
}

std::vector<Place> With(std::vector<Place> places, std::initializer_list<Place> more) {
  places.insert(places.end(), more);
  return places;
}

struct HintCase {
  const char* name;
  std::vector<Place> places;
  double near_metres;
  std::vector<std::string> expected;
};

TEST(ListHints, NamesTheLinesOfEachKind) {
  const double d49 = DegreesFor(49.9);
  const double d51 = DegreesFor(50.1);
  const std::vector<HintCase> cases = {
      {"no points", {}, 50, {}},
      {"one point", {{8.1, 47.5}}, 50, {}},
      {"one point at 0,0", {{0, 0}}, 50, {"1 zero"}},
      {"two points far apart", {{8.1, 47.5}, {9.1, 48.5}}, 50, {}},
      {"the same coordinates", {{8.1, 47.5}, {9.1, 48.5}, {8.1, 47.5}}, 50, {"3 same 1"}},
      {"minus zero is zero", {{-0.0, 0.0}, {0.0, -0.0}}, 50, {"1 zero", "2 same 1", "2 zero"}},
      {"just within the radius", {{8.1, 47.5}, {8.1, 47.5 + d49}}, 50, {"2 near 1 49.9"}},
      {"just beyond it", {{8.1, 47.5}, {8.1, 47.5 + d51}}, 50, {}},
      {"a chosen radius", {{8.1, 47.5}, {8.1, 47.5 + DegreesFor(9.9)}, {8.1, 47.6}}, 10, {"2 near 1 9.9"}},
      {"radius 0: the same coordinates only",
       {{8.1, 47.5}, {8.1, 47.5 + DegreesFor(1)}, {8.1, 47.5}},
       0,
       {"3 same 1"}},
      // Five points at one place: four hints, each naming the first line,
      // not ten pairs.
      {"many at one place",
       {{8.1, 47.5}, {8.1, 47.5}, {8.1, 47.5}, {8.1, 47.5}, {8.1, 47.5}},
       50,
       {"2 same 1", "3 same 1", "4 same 1", "5 same 1"}},
      // The first earlier line within the radius: line 3 is 60 m from line 1
      // but 30 m from line 2.
      {"the first earlier partner",
       {{8.1, 47.5}, {8.1, 47.5 + DegreesFor(30)}, {8.1, 47.5 + DegreesFor(60)}},
       50,
       {"2 near 1 30.0", "3 near 2 30.0"}},
      // An earlier line at the same place goes before one that is near.
      {"the same place before a near one",
       {{8.1, 47.5 + DegreesFor(10)}, {8.1, 47.5}, {8.1, 47.5}},
       50,
       {"2 near 1 10.0", "3 same 2"}},
      // 0.0002 degrees of longitude at 10 degrees north: 21.9 m across 180.
      {"across the date line", {{179.9999, 10}, {-179.9999, 10}}, 50, {"2 near 1 21.9"}},
      {"180 and -180 are one meridian", {{180, 10}, {-180, 10}}, 50, {"2 near 1 0.0"}},
      // At the pole every longitude is the same place; near it a degree of
      // longitude is a few metres.
      {"at the pole", {{0, 90}, {120, 90}, {45, 89.9999}}, 50, {"2 near 1 0.0", "3 near 1 11.1"}},
      {"near the south pole", {{10, -89.9999}, {100, -89.9999}}, 50, {"2 near 1 15.7"}},
      // 0.0025 degrees of longitude at 80 degrees: 48.3 m; 0.0027: 52.1 m.
      {"far north", {{10, 80}, {10.0025, 80}, {20, 80}, {20.0027, 80}}, 50, {"2 near 1 48.3"}},
      {"a swapped pair in a German list", With(Germany(), {{47.5, 8.1}}), 50, {"21 swapped"}},
      // Three points: the box lies between the extremes (8.1 to 43.65, 12.35
      // to 47.9), so the odd one out is still seen.
      {"three points, one swapped", {{8, 47}, {9, 48}, {47.5, 8.5}}, 50, {"3 swapped"}},
      {"two points, neither swapped", {{8, 47}, {47.5, 8.5}}, 50, {}},
      // Somalia swapped is the Atlantic, nowhere near the list.
      {"far off but not swapped", With(Germany(), {{45.0, 2.0}}), 50, {}},
      {"0,0 is not swapped", With(Germany(), {{0, 0}}), 50, {"21 zero"}},
      // The list of the report: a duplicate, a point 1.4 m off, a swapped
      // pair and 0,0 among six lines.
      {"six lines",
       {{8.1, 47.5}, {8.1, 47.5}, {8.1, 47.5 + DegreesFor(1.4)}, {47.6, 8.3}, {0, 0}, {10.2, 50.1}},
       50,
       {"2 same 1", "3 near 1 1.4", "4 swapped", "5 zero"}},
  };
  for (const HintCase& c : cases) {
    EXPECT_EQ(HintsOf(c.places, c.near_metres), c.expected) << c.name;
  }
}

// A large crowd at one place with another crowd around it: one hint per
// point, each naming an earlier line, found without comparing every pair.
TEST(ListHints, CrowdsGiveOneHintPerPoint) {
  ListHints hints;
  constexpr int kCrowd = 20000;
  for (int k = 1; k <= kCrowd; ++k) hints.Add(static_cast<std::uint64_t>(k), 8.1, 47.5);
  for (int k = 1; k <= kCrowd; ++k) {
    hints.Add(static_cast<std::uint64_t>(kCrowd + k), 8.1 + 1e-9 * k, 47.5 + 1e-9 * (k % 7));
  }
  std::uint64_t same = 0;
  std::uint64_t near = 0;
  bool earlier = true;
  const std::uint64_t count = hints.Find([&](const ListHint& hint) {
    (hint.Kind == HintKind::SamePlace ? same : near) += 1;
    earlier = earlier && hint.OtherLine == 1;
  });
  EXPECT_EQ(same, kCrowd - 1u);
  EXPECT_EQ(near, std::uint64_t{kCrowd}) << "every point around is 1 m at most from line 1";
  EXPECT_EQ(count, same + near);
  EXPECT_TRUE(earlier) << "the first line of the place is every point's partner";
}

// The rule itself, pair by pair: for each point the first earlier line at
// the same coordinates, else the first earlier line within the radius.
std::vector<std::string> NearByEveryPair(const std::vector<Place>& places, double metres) {
  std::vector<std::string> hints;
  for (std::size_t k = 0; k < places.size(); ++k) {
    std::size_t same = 0;
    std::size_t near = 0;
    for (std::size_t j = 0; j < k && same == 0; ++j) {
      if (places[j].lon == places[k].lon && places[j].lat == places[k].lat) {
        same = j + 1;
      } else if (near == 0 &&
                 DistanceMetres(places[k].lon, places[k].lat, places[j].lon, places[j].lat) <= metres) {
        near = j + 1;
      }
    }
    if (same != 0) {
      hints.push_back(std::to_string(k + 1) + " same " + std::to_string(same));
    } else if (near != 0) {
      const ListHint hint{
          HintKind::Near, k + 1, near,
          DistanceMetres(places[k].lon, places[k].lat, places[near - 1].lon, places[near - 1].lat)};
      hints.push_back(Short(hint));
    }
  }
  return hints;
}

// The grid against every pair, on crowds where cells, rows, the date line
// and the poles meet: the same lines named.
TEST(ListHints, TheGridFindsWhatEveryPairFinds) {
  struct Crowd {
    const char* name;
    double lon, lat;       // a corner
    double width, height;  // in degrees
    double metres;
  };
  const Crowd crowds[] = {
      {"Germany, 300 m", 8.1, 47.6, 0.004, 0.0027, 50},
      {"across the date line", 179.999, -16.5, 0.002, 0.0005, 50},
      {"round the north pole", -180, 89.9995, 360, 0.0005, 50},
      {"round the south pole", -180, -90, 360, 0.0004, 20},
      {"close to the pole, where the reach in longitude grows within a row", 10, 89.99, 0.8, 0.003, 50},
      {"a chosen radius of 7.5 m", 8.1, 47.6, 0.0008, 0.0005, 7.5},
      {"a radius of 1000 m", 8.1, 47.6, 0.05, 0.03, 1000},
  };
  std::uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (const Crowd& crowd : crowds) {
    std::vector<Place> places;
    for (int k = 0; k < 1500; ++k) {
      double lon = crowd.lon + crowd.width * next();
      if (lon > 180) lon -= 360;
      places.push_back({lon, std::min(90.0, crowd.lat + crowd.height * next())});
      // Now and then a point at an earlier one's place.
      if (k % 97 == 0)
        places.push_back(places[static_cast<std::size_t>(next() * static_cast<double>(places.size()))]);
    }
    std::vector<std::string> found;
    for (const std::string& hint : HintsOf(places, crowd.metres)) {
      if (hint.find("same") != std::string::npos || hint.find("near") != std::string::npos)
        found.push_back(hint);
    }
    const std::vector<std::string> expected = NearByEveryPair(places, crowd.metres);
    EXPECT_EQ(found, expected) << crowd.name;
    EXPECT_GT(expected.size(), 100u) << crowd.name << ": a crowd";
  }
}

TEST(ListHints, Distance) {
  // A degree along the equator, and a quarter of the earth.
  EXPECT_NEAR(DistanceMetres(0, 0, 1, 0), 111195.08, 0.01);
  EXPECT_NEAR(DistanceMetres(0, 0, 0, 90), 10007557.2, 0.1);
  EXPECT_NEAR(DistanceMetres(179.5, 0, -179.5, 0), 111195.08, 0.01);
  EXPECT_EQ(DistanceMetres(8.1, 47.5, 8.1, 47.5), 0.0);
}

TEST(ListHints, Texts) {
  EXPECT_EQ(HintText({HintKind::SamePlace, 7, 3, 0}), "gleiche Koordinaten wie Zeile 3");
  EXPECT_EQ(HintText({HintKind::Near, 7, 3, 1.449}), "1,4 m von Zeile 3 entfernt");
  EXPECT_EQ(HintText({HintKind::Near, 7, 3, 49.96}), "50,0 m von Zeile 3 entfernt");
  EXPECT_EQ(HintText({HintKind::Swapped, 7, 0, 0}),
            "Länge und Breite vertauscht? (vertauscht läge der Punkt bei den übrigen)");
  EXPECT_EQ(HintText({HintKind::AtZero, 7, 0, 0}), "Koordinaten genau 0,0");
}

// A line number beyond what a point holds: no hints at all, rather than
// wrong ones.
TEST(ListHints, GivesUpRatherThanMisname) {
  ListHints hints;
  hints.Add(1, 8.1, 47.5);
  hints.Add(std::uint64_t{1} << 32, 8.1, 47.5);
  hints.Add((std::uint64_t{1} << 32) + 1, 0, 0);
  EXPECT_FALSE(hints.Complete());
  EXPECT_EQ(hints.Find([](const ListHint&) { ADD_FAILURE() << "a hint"; }), 0u);
}

// What an observer is told, as a text per call.
class PointsAndHints final : public LineObserver {
 public:
  explicit PointsAndHints(bool takes_points = true) : takes_points_(takes_points) {}
  void LineChanged(const LineChange&) override {}
  void LineRefused(const LineRefusal& refusal) override {
    events.push_back("refused " + std::to_string(refusal.Line));
  }
  void PointRead(const ListPoint& point) override {
    char text[128];
    std::snprintf(text, sizeof text, "point %llu %.6f %.6f ", static_cast<unsigned long long>(point.Line),
                  point.Longitude, point.Latitude);
    events.push_back(text + std::string(point.Name));
  }
  void HintFound(const ListHint& hint) override { events.push_back("hint " + Short(hint)); }
  bool TakesPoints() const override { return takes_points_; }
  std::vector<std::string> events;

 private:
  bool takes_points_;
};

// Check reads each point after the repair, leaves out comments and the
// lines a loader refuses (out of range is a refusal, not a hint), and tells
// the hints after the last line.
TEST(ListHints, CheckTellsPointsThenHints) {
  TempDir dir;
  const std::string list = dir.Write("liste.asc",
                                     ";Kommentar 0,0\r\n"
                                     "8,1,47,5,\"A \"\"B\"\"\"\r\n"
                                     "  8.10 , +47.50 ,\"andere\"\r\n"
                                     "47.5,95.0,\"zu weit\"\r\n"
                                     "-0.0,0,\"Null\",\"Kommentar\"\r\n"
                                     "8.1,47.5,ohne Anführungszeichen\r\n");
  PointsAndHints observer;
  const CheckResult result = CheckFile(list, RealFileSystem(), observer);
  ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "point 2 8.100000 47.500000 A \"\"B\"\"",
                                 "point 3 8.100000 47.500000 andere",
                                 "refused 4",
                                 "point 5 -0.000000 0.000000 Null",
                                 "refused 6",
                                 "hint 3 same 2",
                                 "hint 5 zero",
                             }));
  EXPECT_EQ(result.Hints, 2u);
  EXPECT_TRUE(result.HintsComplete);

  PointsAndHints only_same;
  EXPECT_EQ(CheckFile(list, RealFileSystem(), only_same, HintOptions{0}).Hints, 2u);
}

// A run tells its observer the points it writes: in the text modes the
// lines a loader takes, in the point formats every line with coordinates.
TEST(ListHints, RunsTellThePointsWritten) {
  TempDir dir;
  const std::string list = dir.Write("liste.asc", "8.1,47.5,\"A\"\n8.2,47.6,ohne\n8.1,95,\"B\"\n");
  for (const ConversionMode mode :
       {ConversionMode::ModeCsv, ConversionMode::ModeGpx, ConversionMode::ModeGpi}) {
    PointsAndHints observer;
    std::uint8_t delete_scratch = 1;
    const ConversionResult result = ConvertFile(list, mode, delete_scratch, RealFileSystem(), observer);
    ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);
    std::vector<std::string> points;
    for (const std::string& event : observer.events) {
      if (event.rfind("point", 0) == 0) points.push_back(event);
    }
    std::vector<std::string> expected = {"point 1 8.100000 47.500000 A"};
    if (mode != ConversionMode::ModeCsv) expected.push_back("point 2 8.200000 47.600000 ohne");
    EXPECT_EQ(points, expected) << static_cast<int>(mode);

    // An observer that takes no points hears of none in a run, and of
    // every one in check.
    PointsAndHints no_points(false);
    ConvertFile(list, mode, delete_scratch, RealFileSystem(), no_points);
    for (const std::string& event : no_points.events)
      EXPECT_EQ(event.rfind("point", 0), std::string::npos) << event;
  }
  PointsAndHints no_points(false);
  CheckFile(list, RealFileSystem(), no_points);
  EXPECT_EQ(no_points.events,
            (std::vector<std::string>{"point 1 8.100000 47.500000 A", "refused 2", "refused 3"}));
}

// The real lists: the German list's exact duplicate and the site mapped
// twice 1.4 m apart are named, no real list has a swapped pair or 0,0;
// with one line's coordinates swapped and another's 0,0, exactly those two
// are named besides.
TEST(ListHints, RealLists) {
  const auto dir_path = testing::RealDataDir();
  if (dir_path.empty()) GTEST_SKIP() << "no real lists found (POIWERK_REALDATA)";
  for (const auto& file : testing::RealDataFiles()) {
    PointsAndHints observer;
    ASSERT_EQ(CheckFile(file.string(), RealFileSystem(), observer).Status, ConversionStatus::StatusCompleted);
    for (const std::string& event : observer.events) {
      EXPECT_EQ(event.find("swapped"), std::string::npos) << file << ": " << event;
      EXPECT_EQ(event.find("zero"), std::string::npos) << file << ": " << event;
    }
  }

  const std::string german = testing::ReadBytes((dir_path / "osm_germany_caravansites.asc").string());
  const auto hints_of = [](const std::string& path) {
    PointsAndHints observer;
    CheckFile(path, RealFileSystem(), observer);
    std::vector<std::string> hints;
    for (const std::string& event : observer.events) {
      if (event.rfind("hint ", 0) == 0) hints.push_back(event.substr(5));
    }
    return hints;
  };
  TempDir dir;
  const std::vector<std::string> hints = hints_of(dir.Write("de.asc", german));
  const auto has = [](const std::vector<std::string>& all, const std::string& hint) {
    return std::find(all.begin(), all.end(), hint) != all.end();
  };
  EXPECT_TRUE(has(hints, "1093 same 1092")) << "Golfplatz Bad Waldsee twice";
  EXPECT_TRUE(has(hints, "1165 near 1164 1.4")) << "a site and its unnamed twin";

  // Line 5 swapped, line 6 at 0,0 (both ordinary lines of the list).
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < german.size();) {
    const std::size_t end = german.find("\r\n", start);
    lines.push_back(german.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines[4].rfind("9.973920,52.157576,", 0), 0u);
  lines[4] = "52.157576,9.973920," + lines[4].substr(lines[4].find('"'));
  lines[5] = "0,0," + lines[5].substr(lines[5].find('"'));
  std::string changed;
  for (const std::string& line : lines) changed += line + "\r\n";
  std::vector<std::string> expected = hints;
  expected.insert(expected.begin(), {"5 swapped", "6 zero"});
  std::vector<std::string> got = hints_of(dir.Write("de-fehler.asc", changed));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace poiwerk
