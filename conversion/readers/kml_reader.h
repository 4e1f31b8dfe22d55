// KML 2.2 (Google Earth, Google My Maps, Organic Maps, GPSBabel): every
// <Placemark> with a <Point>, at any depth of <Document> and <Folder>.
//   - lon, lat: the first two numbers of the Point's <coordinates>
//     ("lon,lat" or "lon,lat,alt"; of several tuples the first), as the
//     file writes them;
//   - name: the Placemark's <name>;
//   - description: its <description> as plain text: where it holds HTML
//     (a tag), the tags are dropped (a line break, a paragraph, a list item
//     or a table row become a blank), HTML's entities decoded and every run
//     of blanks and line ends made one blank; CDATA counts as text;
//   - group: the name of the innermost Folder that has one, as far as its
//     <name> stands before the Placemark (as every exporter writes it).
// A MultiGeometry with a Point gives the first Point (its other parts are
// passed over). A Placemark without a Point (only an <address>, a line, a
// polygon, a track) or whose coordinates are no numbers is counted in
// ReaderNotes::without_coordinates and named there. Styles, views,
// ExtendedData, network links and overlays are passed over. Limits and
// refusals: xml_reader_base.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "readers/point_reader.h"

namespace poiwerk::readers {

// Reads the KML in `file`, which must stay open while the reader is used.
std::unique_ptr<PointReader> MakeKmlReader(File& file);

namespace detail {
// A KML description as plain text (the rules above).
std::string PlainDescription(std::string_view text);
}  // namespace detail

}  // namespace poiwerk::readers
