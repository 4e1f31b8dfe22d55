// GPX 1.0 and 1.1 (GPSBabel, OsmAnd's favourites, Garmin's and phone apps'
// exports): every waypoint, <wpt> in <gpx>, is a point.
//   - lon, lat: its attributes as the file writes them (blanks at the ends
//     dropped); a wpt whose attributes are no decimal numbers counts as one
//     without coordinates (ReaderNotes::without_coordinates, named);
//   - name: <name>;
//   - description: <cmt>, else <desc> (GPSBabel's rule: the comment is what
//     goes to a device, and a file with both keeps the longer note in desc);
//   - group: <type> (OsmAnd keeps a favourite's group there).
// Each text without the blanks and line ends at its ends. Route and track
// points (<rtept>, <trkpt>) are no POIs: counted in
// ReaderNotes::route_points. Everything else (elevation, time, symbol,
// links, extensions) is passed over. Limits and refusals: xml_reader_base.h.
#pragma once

#include <memory>

#include "files/file_system.h"
#include "readers/point_reader.h"

namespace poiwerk::readers {

// Reads the GPX in `file`, which must stay open while the reader is used.
std::unique_ptr<PointReader> MakeGpxReader(File& file);

}  // namespace poiwerk::readers
