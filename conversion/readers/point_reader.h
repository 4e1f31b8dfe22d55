// Lists that come in another format (GPX, KML, KMZ, OV2, GPI): each read
// point by point, streaming, with flat memory, into the same list lines a
// run takes from an *.asc list.
//
// What a reader of a new format must provide:
//   - a class derived from PointReader, made from an open File (the file
//     layer's seam: no reader opens a file itself),
//   - Next(), which hands out one point at a time and reads no more of the
//     file than it needs for it,
//   - its counts of what it left out (ReaderNotes), and a failure as a
//     FsResult with a German reason and, for a broken record, its offset,
//   - a row in InputKindOf's rules (input_kind.h) and a fuzz target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace poiwerk::readers {

// One point of another format, as that format gives it.
struct ReadPoint {
  // The coordinates as decimal text in degrees, as the file writes them
  // (XML) or as its fixed-point numbers give them exactly (OV2, GPI), with
  // a point and no blanks: "8.123456", "-0.5".
  std::string lon;
  std::string lat;
  // The texts, UTF-8 (converted from the file's encoding where it has
  // another); may hold any character, line breaks and quotes too.
  std::string name;
  std::string description;
  // The point's group where the format has one: GPX <type>, the KML
  // Folder it stands in, the GPI category. Empty where none.
  std::string group;
};

// What a reader passed over, for the run's result and its messages.
struct ReaderNotes {
  // GPX: route and track points (rtept, trkpt), which are no POIs.
  std::uint64_t route_points = 0;
  // KML: Placemarks without a Point (an address only, a line, a polygon):
  // how many, and the names of the first kMostNamedWithout of them.
  std::uint64_t without_coordinates = 0;
  std::vector<std::string> named_without;
  // OV2: records of other types passed over (skippers, deleted ones), and
  // of them the deleted ones, the only ones that held a point once.
  std::uint64_t records_passed_over = 0;
  std::uint64_t deleted_records = 0;
};

inline constexpr std::size_t kMostNamedWithout = 20;

class PointReader {
 public:
  virtual ~PointReader() = default;
  // The next point into `point`: true when there was one; false at the
  // end of the file (failed() false) or on a failure (failed() true,
  // error() says why).
  virtual bool Next(ReadPoint& point) = 0;
  virtual bool failed() const = 0;
  virtual const FsResult& error() const = 0;
  virtual const ReaderNotes& notes() const = 0;
};

}  // namespace poiwerk::readers
