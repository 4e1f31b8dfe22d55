// Points of another format as a list's lines (run/point_lines.h).
#include "run/point_lines.h"

#include <algorithm>

#include "formats/mode_table.h"
#include "formats/windows1252.h"
#include "readers/gpi_reader.h"
#include "readers/gpx_reader.h"
#include "readers/kml_reader.h"
#include "readers/kmz_reader.h"
#include "readers/ov2_reader.h"

namespace poiwerk::detail {
namespace {

using readers::InputKind;

// The characters a list line cannot hold as they are: a blank instead.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// The one byte of `c` in Windows-1252, -1 where it has none.
int ExactWindows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<int>(c);
  for (std::size_t k = 0; k < kWindows1252High.size(); ++k) {
    if (kWindows1252High[k] == c && c != kNoCharacter) return static_cast<int>(0x80 + k);
  }
  return -1;
}

// The character of the UTF-8 `text` at `i` into `c` and its `bytes`; `i`
// goes past it. A byte that is no UTF-8 (the readers give none) counts as
// U+FFFD.
void TakeCharacter(std::string_view text, std::size_t& i, char32_t& c, std::string_view& bytes) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    c = byte;
    bytes = text.substr(i, 1);
    ++i;
    return;
  }
  bool allowed = false;
  const std::size_t length = Utf8Sequence(text, i, allowed);
  if (length == 0) {
    c = 0xFFFD;
    bytes = std::string_view("\xEF\xBF\xBD");
    ++i;
    return;
  }
  c = DecodeUtf8(text.data() + i, length);
  bytes = text.substr(i, length);
  i += length;
}

// Calls `each(c, bytes)` for every character of the UTF-8 `text`
// (TakeCharacter).
template <class Each>
void ForEachCharacter(std::string_view text, Each&& each) {
  char32_t c = 0;
  std::string_view bytes;
  for (std::size_t i = 0; i < text.size();) {
    TakeCharacter(text, i, c, bytes);
    each(c, bytes);
  }
}

// Whether every character of `text` has a byte in Windows-1252 (a control
// character becomes a blank, which has one).
bool FitsWindows1252(std::string_view text) {
  bool fits = true;
  ForEachCharacter(text, [&](char32_t c, std::string_view) {
    if (!IsControl(c) && ExactWindows1252Byte(c) < 0) fits = false;
  });
  return fits;
}

// A byte that stands for itself between a list line's double quotes: a
// printable ASCII character other than the double quote.
bool IsPlainByte(char c) { return c >= 0x20 && c < 0x7F && c != '"'; }

// The character `c` (of UTF-8 `bytes`) between a list line's double quotes.
void AppendCharacter(char32_t c, std::string_view bytes, TextEncoding encoding, std::string& out) {
  if (c == '"') {
    out += '\'';
  } else if (IsControl(c)) {
    out += ' ';
  } else if (c < 0x80 || encoding == TextEncoding::Utf8) {
    out.append(bytes);
  } else {
    const int byte = ExactWindows1252Byte(c);
    out += static_cast<char>(byte < 0 ? '?' : byte);
  }
}

// A text between a list line's double quotes: runs of plain bytes copied as
// they stand, each other character as AppendCharacter makes it.
void AppendText(std::string_view text, TextEncoding encoding, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t plain = i;
    while (i < text.size() && IsPlainByte(text[i])) ++i;
    out.append(text.substr(plain, i - plain));
    if (i == text.size()) return;
    char32_t c = 0;
    std::string_view bytes;
    TakeCharacter(text, i, c, bytes);
    AppendCharacter(c, bytes, encoding, out);
  }
}

// The format a kind of input is written in, where a mode writes it too.
bool WrittenAs(InputKind kind, PoiFormat& format) {
  switch (kind) {
    case InputKind::Gpx:
      format = PoiFormat::Gpx;
      return true;
    case InputKind::Kml:
      format = PoiFormat::Kml;
      return true;
    case InputKind::Ov2:
      format = PoiFormat::Ov2;
      return true;
    case InputKind::Gpi:
      format = PoiFormat::Gpi;
      return true;
    case InputKind::Kmz:  // kml writes another file
    case InputKind::List:
      break;
  }
  return false;
}

// A name ending in ".asc" (any case).
bool NamedAsList(const std::string& path) {
  constexpr std::string_view kList = ".asc";
  if (path.size() < kList.size()) return false;
  for (std::size_t k = 0; k < kList.size(); ++k) {
    char c = path[path.size() - kList.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kList[k]) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<readers::PointReader> MakePointReader(InputKind kind, File& file) {
  switch (kind) {
    case InputKind::Gpx:
      return readers::MakeGpxReader(file);
    case InputKind::Kml:
      return readers::MakeKmlReader(file);
    case InputKind::Kmz:
      return readers::MakeKmzReader(file);
    case InputKind::Ov2:
      return readers::MakeOv2Reader(file);
    case InputKind::Gpi:
      return readers::MakeGpiReader(file);
    case InputKind::List:
      break;
  }
  return nullptr;
}

std::string_view KindName(InputKind kind) {
  switch (kind) {
    case InputKind::Gpx:
      return "GPX";
    case InputKind::Kml:
      return "KML";
    case InputKind::Kmz:
      return "KMZ";
    case InputKind::Ov2:
      return "OV2";
    case InputKind::Gpi:
      return "GPI";
    case InputKind::List:
      break;
  }
  return "Liste";
}

readers::InputKind KindOfInput(const std::string& path, File& file) {
  if (NamedAsList(path)) return InputKind::List;
  return readers::InputKindOf(path, FirstBytes(file));
}

// Whatever keeps the file from being looked at here (it cannot be opened,
// read, or memory runs out) meets the run again, which then fails for it.
readers::InputKind InputKindOfFile(const std::string& path, FileSystem& fs) {
  if (path.empty() || NamedAsList(path)) return InputKind::List;
  try {
    std::unique_ptr<File> file;
    if (!fs.OpenRead(path, file).ok()) return InputKind::List;
    const InputKind kind = KindOfInput(path, *file);
    CloseFile(file);
    return kind;
  } catch (...) {
    return InputKind::List;
  }
}

std::string SameFormatRefusal(InputKind kind, ConversionMode mode) {
  PoiFormat input_format{};
  const ModeRow& row = RowOf(mode);
  if (!row.writes_points || !WrittenAs(kind, input_format) || input_format != row.format) return {};
  return "ist schon eine " + std::string(KindName(kind)) + "-Datei, " + std::string(row.name) +
         " schriebe sie nur neu";
}

FailedRun ReaderFailed(const std::string& path, const readers::PointReader& reader) {
  const FsResult& error = reader.error();
  // The file layer's own failures begin with the path; a reader's reasons
  // do not.
  if (error.kind != SystemErrorKind::None && error.error.rfind(path, 0) == 0) {
    return FailedRun{error.error, error.kind, error.system_code};
  }
  return FailedRun{path + ": " + error.error, error.kind, error.system_code};
}

void AppendPointLine(const readers::ReadPoint& point, TextEncoding encoding, std::string& out) {
  out.append(point.lon).append(",").append(point.lat).append(",\"");
  AppendText(point.name, encoding, out);
  out += '"';
  if (!point.description.empty()) {
    out.append(",\"");
    AppendText(point.description, encoding, out);
    out += '"';
  }
  out.append("\r\n");
}

TextEncoding TextEncodingOfPoints(readers::PointReader& reader, const std::string& path) {
  readers::ReadPoint point;
  ListEncoding as_list;
  std::string line;
  while (reader.Next(point)) {
    if (!FitsWindows1252(point.name) || !FitsWindows1252(point.description)) return TextEncoding::Utf8;
    line.clear();
    AppendPointLine(point, TextEncoding::Windows1252, line);
    as_list.Take(line);
  }
  if (reader.failed()) throw ReaderFailed(path, reader);
  // Bytes of Windows-1252 that happen to be UTF-8 would be read back as
  // UTF-8: then UTF-8 it is.
  if (!as_list.AsciiSoFar() && as_list.Result() == TextEncoding::Utf8) return TextEncoding::Utf8;
  return TextEncoding::Windows1252;
}

bool PointsAsLines::Fill(std::string& block, std::size_t size) {
  block.clear();
  while (block.size() < size && reader_.Next(point_)) AppendPointLine(point_, encoding_, block);
  return !block.empty() && !reader_.failed();
}

void NoteLeftOut(const readers::ReaderNotes& notes, LeftOutByReader& left_out) {
  left_out.RoutePoints = notes.route_points;
  left_out.WithoutCoordinates = notes.without_coordinates;
  left_out.NamedWithoutCoordinates = notes.named_without;
  // Skippers are the file's index, no points: only deleted records are told.
  left_out.RecordsPassedOver = notes.deleted_records;
}

std::string FirstBytes(File& file) {
  std::string bytes(readers::kInputKindBytes, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    std::size_t got = 0;
    Check(file.ReadAt(have, bytes.data() + have, bytes.size() - have, got));
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace poiwerk::detail
