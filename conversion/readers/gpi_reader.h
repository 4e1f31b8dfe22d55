// Garmin GPI (Garmin's POI Loader, GPSBabel, our writer): records of a
// little-endian 32-bit type and a 32-bit size of what follows; a type of
// the form 0x8xxxx has a second size behind the first, that of its own
// fields, and the first counts from behind that second one. A record holds
// its own fields and then the records nested in it, which must end within
// it.
//   - the file begins with record 0 ("GRMREC" and a version); record 1
//     ("POI") gives the code page of every text: 1252 is read as
//     Windows-1252, 65001 as UTF-8 (a text that is no valid UTF-8 as
//     Windows-1252, the rule for lists); any other is refused;
//   - a category (0x80009, the older 9): its name, then its records; each
//     point in it takes the name as its group;
//   - a block of nearby points (0x80008): its box is passed over, its
//     records read;
//   - a point (0x80002, the older 2): latitude and longitude in
//     semicircles (2^31 to 180 degrees), the name, then its records: the
//     description (0xA), else the notes (0xE, as GPSBabel reads them); of a
//     text in several languages the first. The coordinates as decimal
//     text, SemicirclesText;
//   - the end record (0xFFFF): nothing behind it is read.
//   - a point's alert (3): its speed, where it has one, goes behind the
//     point's name as "@" and the km/h (rounded), as GPSBabel reads it and
//     the maker's loader takes a speed from a name, unless the name holds
//     an "@" already; its distance is passed over (a list's line has no
//     place for it);
// Every other record (pictures 5, category details 7, addresses, phone
// numbers, media) is passed over by its size; GpiCategoryBitmap finds the
// first category's picture. Refused, with the
// record's offset: a record that runs past the file's end or past the
// record it stands in, own fields that run past the record or are shorter
// than a point's, a text whose lengths run past its record, records nested
// deeper than kMostNestedRecords.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "readers/point_reader.h"

namespace poiwerk::readers {

// The refusals of a file that is no GPI or whose texts cannot be read.
inline constexpr std::string_view kGpiNoSignatureText = "keine GPI-Datei: sie beginnt nicht mit GRMREC";
inline constexpr std::string_view kGpiCodePageText =
    "GPI-Datei mit Texten in einer Codepage, die Poiwerk nicht liest (nur 1252 und 65001): ";
// Behind "Datensatz bei Byte N ".
inline constexpr std::string_view kGpiOwnFieldsText = "hat eigene Felder, die über ihn hinausreichen";
inline constexpr std::string_view kGpiTextPastRecordText = "hat einen Text, der über ihn hinausreicht";

// Reads the GPI in `file`, which must stay open while the reader is used.
std::unique_ptr<PointReader> MakeGpiReader(File& file);

// The content of the first category's bitmap record (type 5) in the GPI in
// `file`, read from its start, the records passed over by their sizes;
// empty when it has none, when its head's sizes do not add up to the
// record's (36 bytes, the pixels, 4 a colour of the palette) or when the
// file breaks its layout before it.
std::string GpiCategoryBitmap(File& file);

// A coordinate in semicircles as degrees in decimal text: the fewest
// decimals (up to 8) whose value has `semicircles` as its nearest
// semicircle, so that our writer, which takes the nearest, writes the same
// number again; a list's coordinate of up to 7 decimals that our writer
// wrote comes back as those digits (less the zeros at their end). Eight
// decimals always do (a semicircle is 8.4e-8 degrees, more than twice the
// 5e-9 that eight decimals may be off). INT32_MIN is -180.
std::string SemicirclesText(std::int32_t semicircles);

}  // namespace poiwerk::readers
