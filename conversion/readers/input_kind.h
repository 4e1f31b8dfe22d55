// Which reader an input takes. A list (*.asc) stays a list whatever it
// holds, so that everything said of lists holds byte for byte; any other
// file is known by its content, and OV2, which has no signature, by its
// name and its first records.
#pragma once

#include <cstddef>
#include <string_view>

namespace poiwerk::readers {

enum class InputKind { List, Gpx, Kml, Kmz, Ov2, Gpi };

// How many bytes of a file's beginning InputKindOf looks at: the caller
// gives it this many, or the whole file when it is shorter (InputKindOf
// then takes them to be the whole file).
inline constexpr std::size_t kInputKindBytes = 4096;

// The kind of the file at `path` whose first bytes are `first_bytes`:
//   - a name ending in ".asc" (any case): List;
//   - "<gpx" or "<kml" as the first element, behind an optional UTF-8
//     byte-order mark, blanks, the XML declaration, processing
//     instructions, comments and a document type declaration: Gpx, Kml;
//   - a ZIP's signature "PK\3\4" at the start: Kmz;
//   - record 0 of a GPI, type 0 and "GRMREC" behind its size (bytes 8 to
//     13): Gpi;
//   - a name ending in ".ov2" (any case) whose first records add up
//     (Ov2RecordsAddUp): Ov2;
//   - anything else: List, as before there were readers.
InputKind InputKindOf(std::string_view path, std::string_view first_bytes);

}  // namespace poiwerk::readers
