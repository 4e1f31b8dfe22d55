// KMZ (Google Earth, My Maps, Organic Maps): a ZIP whose doc.kml, or
// without one its first *.kml entry, is read as KML (kml_reader.h), inflated
// while it is read. The other entries (images, models) are passed over. The
// names inside the ZIP are only compared, never used as paths.
//
// Refused with a German reason: a file that is no ZIP, a ZIP without a KML
// entry ("KMZ ohne KML-Datei"), an encrypted entry or one of a method
// other than stored or deflated, and an entry that would inflate past
// kMostInflatedBytes or kMostInflationRatio times its compressed size,
// whichever is smaller: by the sizes its directory gives before anything is
// inflated, and by counting while it inflates. A broken entry shows by
// zlib or by its CRC at its end.
#pragma once

#include <cstdint>
#include <memory>

#include "files/file_system.h"
#include "readers/point_reader.h"

namespace poiwerk::readers {

inline constexpr std::uint64_t kMostInflatedBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMostInflationRatio = 1000;

// Reads the KMZ in `file`, which must stay open while the reader is used;
// the ZIP is read at offsets (File::ReadAt).
std::unique_ptr<PointReader> MakeKmzReader(File& file);

}  // namespace poiwerk::readers
