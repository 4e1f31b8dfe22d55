// The table of modes: one row per mode of a run, with its format's facts.
// Whatever lists modes takes them from here; the tool's help lines and the
// window's menu entries stand in arrays of their own that the compiler
// checks against this table, so that the library holds no text of either.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "conversion.h"

namespace poiwerk::detail {

// The point formats; each is a writer class of its own (poi_formats.h).
enum class PoiFormat { Gpx, Kml, Ov2, Gpi };

struct ModeRow {
  ConversionMode mode;
  std::string_view name;       // the mode's name on the command line
  std::string_view extension;  // the output file's, with its dot
  bool writes_points;          // by PoiWriter in `format`; else lines of text
  PoiFormat format;            // when writes_points
  bool parts;                  // may be written in parts of at most N points
};

// In the order of ConversionMode, each mode once.
inline constexpr std::array kModes = {
    ModeRow{ConversionMode::ModeCsv, "csv", ".csv", false, PoiFormat{}, false},
    ModeRow{ConversionMode::ModeNuvi, "nuvi", ".csv", false, PoiFormat{}, false},
    ModeRow{ConversionMode::ModeAsc, "asc", ".asc", false, PoiFormat{}, false},
    ModeRow{ConversionMode::ModeGpx, "gpx", ".gpx", true, PoiFormat::Gpx, true},
    ModeRow{ConversionMode::ModeKml, "kml", ".kml", true, PoiFormat::Kml, true},
    ModeRow{ConversionMode::ModeOv2, "ov2", ".ov2", true, PoiFormat::Ov2, true},
    ModeRow{ConversionMode::ModeGpi, "gpi", ".gpi", true, PoiFormat::Gpi, true},
};

// How many modes there are: ConversionMode's values from 0 on, as far as
// they are known here; a switch without default names a new one.
constexpr std::size_t ModeCount() {
  std::size_t count = 0;
  for (;; ++count) {
    switch (static_cast<ConversionMode>(count)) {
      case ConversionMode::ModeCsv:
      case ConversionMode::ModeNuvi:
      case ConversionMode::ModeAsc:
      case ConversionMode::ModeGpx:
      case ConversionMode::ModeKml:
      case ConversionMode::ModeOv2:
      case ConversionMode::ModeGpi:
        continue;
    }
    return count;
  }
}

// Every mode has its row, at the place of its value.
static_assert(kModes.size() == ModeCount(), "a row for each mode");
static_assert([] {
  for (std::size_t k = 0; k < kModes.size(); ++k) {
    if (kModes[k].mode != static_cast<ConversionMode>(k)) return false;
  }
  return true;
}());

constexpr const ModeRow& RowOf(ConversionMode mode) { return kModes[static_cast<std::size_t>(mode)]; }

// The row of a mode's name on the command line; none for another name.
constexpr const ModeRow* RowNamed(std::string_view name) {
  for (const ModeRow& row : kModes) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// How many rows write points: the point formats, each with one row.
inline constexpr std::size_t kPointModes = [] {
  std::size_t count = 0;
  for (const ModeRow& row : kModes) count += row.writes_points ? 1 : 0;
  return count;
}();

// Whether `entries` (of a type with a `mode`) name the rows `of_row`
// picks, one entry each, in the table's order: how the tool and the window
// check that their texts are complete.
template <class Entries, class OfRow>
constexpr bool CoversRows(const Entries& entries, OfRow of_row) {
  std::size_t k = 0;
  for (const ModeRow& row : kModes) {
    if (!of_row(row)) continue;
    if (k == std::size(entries) || entries[k].mode != row.mode) return false;
    ++k;
  }
  return k == std::size(entries);
}

}  // namespace poiwerk::detail
