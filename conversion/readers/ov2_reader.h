// TomTom OV2 (TomTom's own tools, GPSBabel up to 1.8, our writer): records
// one behind the other, each a type byte and a little-endian 32-bit size,
// that of the whole record, type byte included.
//   - type 2 (a point) and 3 (a point with more texts): longitude and
//     latitude in hundred-thousandths of a degree (signed 32 bits), then
//     the text up to its zero byte, which is the name, whole (nothing in it
//     is split off as a description; type 3's texts behind the first zero
//     byte are passed over). The coordinates as exact decimal text
//     ("8.12346", "-0.5"); the text as UTF-8 when it is valid UTF-8, else
//     as Windows-1252, each text on its own (OV2 declares no encoding);
//   - type 1 (a skipper: the size of its block and the box of its points)
//     and type 0 (a deleted record): passed over, counted in
//     ReaderNotes::records_passed_over; a skipper's block is walked like the
//     file, each record in it must end within it.
// Refused, with the record's offset: a record that runs past the file's end
// or past its skipper's block, one below the least size of its type (5, 21,
// 14 for 0, 1, 2 and 3), one of another type.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "files/file_system.h"
#include "readers/point_reader.h"

namespace poiwerk::readers {

// Behind "Datensatz bei Byte N ": a type byte other than 0 to 3.
inline constexpr std::string_view kOv2UnknownTypeText = "hat einen Typ, den OV2 nicht kennt: ";

// Reads the OV2 in `file`, which must stay open while the reader is used.
std::unique_ptr<PointReader> MakeOv2Reader(File& file);

// Whether `first_bytes` begin with OV2 records that add up by the rules
// above: at least one record, each of a known type and at least its
// least size, every size within its block. `whole` says that they are the
// whole file, so the records must end exactly at its end; otherwise a
// record may run on past them.
bool Ov2RecordsAddUp(std::string_view first_bytes, bool whole);

}  // namespace poiwerk::readers
