// An input of another format (GPX, KML, KMZ, OV2, GPI) read as a list: its
// reader's points made into the lines of a list, which every mode then
// takes as it takes a list's. A point becomes
//   lon,lat,"name"                  without a description,
//   lon,lat,"name","description"    with one,
// each line ending in CR LF, the coordinates as the reader gives them. A
// list has no escape, so a double quote inside a text becomes ' and every
// control character (CR, LF, TAB, the others below U+0020, U+007F and
// U+0080 to U+009F) a blank; no line can then hold a byte 26 or a comment's
// ';' at its start, and every line is one POI line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/list_encoding.h"
#include "readers/input_kind.h"
#include "readers/point_reader.h"

namespace poiwerk::detail {

// The reader of an input of `kind` (any but List) over `file`, which must
// stay open while it is used.
std::unique_ptr<readers::PointReader> MakePointReader(readers::InputKind kind, File& file);

// The name of a kind in the run's messages: "GPX", "KML", ...
std::string_view KindName(readers::InputKind kind);

// The kind of the open input at `path`: InputKindOf on its first bytes.
// A name ending in ".asc" is a list whatever it holds, and is not read for
// it: a list's run does what it did before there were readers, file
// operation for file operation.
readers::InputKind KindOfInput(const std::string& path, File& file);

// The kind of the input at `path` (KindOfInput); List
// where it cannot be opened or read, as the run then fails as for a list.
readers::InputKind InputKindOfFile(const std::string& path, FileSystem& fs);

// Why a run is refused whose output would be its own input again (gpx from
// a GPX, kml from a KML, ov2 from an OV2, gpi from a GPI); empty where it
// may go on. KMZ to kml is another file.
std::string SameFormatRefusal(readers::InputKind kind, ConversionMode mode);

// The failure of a reader, for the run: "<path>: <reason>" (a failure of
// the file itself names its path already).
FailedRun ReaderFailed(const std::string& path, const readers::PointReader& reader);

// The line of `point`, with its line end, appended to `out`: its texts in
// `encoding` (UTF-8 as the reader gives them, or Windows-1252, where every
// character of them must have a byte: TextEncodingOfPoints).
void AppendPointLine(const readers::ReadPoint& point, TextEncoding encoding, std::string& out);

// The encoding of a text output's lines (csv, nuvi, asc): Windows-1252 when
// every character of every point's texts has a byte there, UTF-8 for the
// whole file else, or where the lines in Windows-1252 would read as UTF-8
// (as a list's readers take it: ListEncoding). Reads `reader` to its end,
// or to the first character that decides it; a failure of the reader is
// thrown (ReaderFailed).
TextEncoding TextEncodingOfPoints(readers::PointReader& reader, const std::string& path);

// The reader's points as lines, in blocks.
class PointsAsLines {
 public:
  PointsAsLines(readers::PointReader& reader, TextEncoding encoding) : reader_(reader), encoding_(encoding) {}

  // `block` (emptied first) filled with the lines of whole points until it
  // holds at least `size` bytes or the points end. False when it holds
  // none: the points have ended, or the reader failed (reader.failed()).
  bool Fill(std::string& block, std::size_t size);

 private:
  readers::PointReader& reader_;
  const TextEncoding encoding_;
  readers::ReadPoint point_;
};

// What the reader left out, into the run's result.
void NoteLeftOut(const readers::ReaderNotes& notes, LeftOutByReader& left_out);

// The first kInputKindBytes of `file` (fewer where it is shorter), read at
// offset 0: where Read goes on stays where it was.
std::string FirstBytes(File& file);

}  // namespace poiwerk::detail
