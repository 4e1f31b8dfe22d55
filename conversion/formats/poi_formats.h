// The point formats for other devices: GPX for phone apps, KML for Google's
// maps, OV2 for TomTom, GPI for Garmin. Each turns one repaired POI line into
// one record; the conversion run does the rest, as for the CSV.
//
// A new point format takes a file of its own (formats/NAME.h and .cpp, as
// gpx, kml, ov2 and gpi are, the .cpp in conversion/CMakeLists.txt), a mode
// (ConversionMode in conversion.h, its case in ModeCount), a PoiFormat and
// a row in the table of modes (mode_table.h: name, extension, whether parts
// are allowed), its writer class in PoiWriter::Formats and its case in
// PoiWriter::MakeFormat, and a text in each array of the tool's help lines
// and the window's menu. The build names each one missed: the compiler
// (switches without default, static_asserts against the table), the linker
// the CMake line. Its writer class provides:
//   - static constexpr PoiFormat kFormat: its row's PoiFormat;
//   - a constructor from the list's name (the file name without its folder
//     and extension, ListNameOf);
//   - AppendHeader(out) and AppendFooter(out): what the file begins and ends
//     with;
//   - LateBytes(offset, bytes): what is written over the file once its
//     footer is written (GPI's category size), or false;
//   - its records in one of two ways, told by static constexpr bool
//     kHeldBack:
//       false, each record written as its line is read: AppendRecord(out,
//       point, encoding), `out` a std::string or a RecordInRoom, and
//       RecordRoom(line_size), the most it writes for a line;
//       true, the points held back (spatial_blocks.h) and written in
//       blocks: Hold(point, encoding), false for coordinates it cannot
//       take; HeldEnough(), whether kHeldBackBytes are held; AppendHeld(out).
// A writer is picked once per file; each line goes to its format's code by
// std::visit, no virtual call per point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "conversion.h"
#include "formats/binary_records.h"
#include "formats/coordinates.h"
#include "formats/gpi.h"
#include "formats/gpx.h"
#include "formats/kml.h"
#include "formats/list_encoding.h"
#include "formats/mode_table.h"
#include "formats/ov2.h"
#include "formats/point_fields.h"
#include "formats/spatial_blocks.h"
#include "formats/windows1252.h"
#include "formats/xml_text.h"
#include "pass/line_report.h"

namespace poiwerk::detail {

// The format a mode writes; false for the modes that write lines of text.
bool PoiFormatOf(ConversionMode mode, PoiFormat& format);

// The output file's extension of a mode, with its dot.
std::string_view ExtensionOf(ConversionMode mode);

// What the window shows when a run of these formats has completed (ASCII
// apart from the output paths and a GPI's symbol's name, as every
// completion text, so umlauts are written out): the output file (or the
// parts) and how many points it holds, for a GPI with a symbol ", mit
// Symbol " and the BMP's name (SymbolNameOf), and how many POI lines were
// no points. `after_count` stands right behind the count (and the
// symbol): what the points are of, where a file holds several lists. A KML
// of more points than Google My Maps takes in one layer, not in parts,
// also says so and how to split it.
std::string PointsCompletionText(const ConversionResult& result, PoiFormat format,
                                 std::uint32_t points_per_part, std::string_view after_count = {});

// A Garmin's folder of POI files, with the system's separator, as the
// paths beside it in a text are written.
#ifdef _WIN32
#define POIWERK_GARMIN_POI_FOLDER "Garmin\\POI"
#else
#define POIWERK_GARMIN_POI_FOLDER "Garmin/POI"
#endif

// The last line of a GPI's completion text: where the file must go. A run
// onto the device itself says instead that it is there (kOnDeviceText).
inline constexpr std::string_view kGpiCopyHint =
    "\r\nAuf das Garmin-Geraet: die Datei in den Ordner " POIWERK_GARMIN_POI_FOLDER
    " auf seinem Speicher kopieren";
inline constexpr std::string_view kOnDeviceText =
    "\r\nund steht auf dem Garmin-Geraet im Ordner " POIWERK_GARMIN_POI_FOLDER
    "; vor dem Abziehen das Geraet auswerfen";
// The same for a GPI in more parts than one.
inline constexpr std::string_view kGpiCopyHintForParts =
    "\r\nAuf das Garmin-Geraet: die Dateien in den Ordner " POIWERK_GARMIN_POI_FOLDER
    " auf seinem Speicher kopieren";

// Whether a line, as the line pass leaves it, is a point: the check takes
// its coordinates.
bool IsPointLine(std::string_view line);

// The name of a GPI's symbol as the completion text has it: the BMP's file
// name without its folder.
std::string SymbolNameOf(std::string_view symbol_path);

// The name a KML document and its folder bear, and the type of every GPX
// waypoint: the list's file name without its folder and without its last
// four characters, as the run's base name drops them.
std::string ListNameOf(std::string_view input_path);

// Writes the records of one output file in one format.
class PoiWriter {
 public:
  // `gpi`: what a GPI holds besides its points (the other formats do not
  // look at it).
  PoiWriter(PoiFormat format, TextEncoding encoding, std::string_view list_name, const GpiSetup& gpi = {});

  // The encoding the list's text is read in from now on. Lines of ASCII
  // alone read the same in both, so their records may come before the
  // whole list has told its encoding.
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

  // What the file begins and ends with (each format's AppendHeader and
  // AppendFooter). A format that holds its points back writes those not
  // yet written with its footer. A GPI whose category would outgrow its
  // size field of 32 bits is refused: AppendFooter and ReplaceLine throw
  // the run's failure (kSizeFieldFullText) before they write a wrong size.
  void AppendHeader(std::string& out);
  void AppendFooter(std::string& out);

  // For a run in parts, before the first header: each header from then on
  // begins the next part, and names it where the format has a name for
  // its file (KML's document and folder, GPX's metadata; not OV2), or
  // counts it (GPI's creation time is each part's own).
  void NameParts() { parts_named_ = true; }

  // What must be written over the file's bytes at `offset` (from the
  // file's start) once the footer is written: GPI's category size. False
  // for the formats that need nothing of the kind.
  bool LateBytes(std::uint64_t& offset, std::string& bytes) const;

  // Replaces the line that fills `buffer` from `start` to its end, as the
  // line pass left it there, by its record in the format: a POI line by
  // its point, a comment line by nothing. A POI line whose coordinates are
  // no numbers in range leaves nothing either; then false, with the reason
  // in `refusal` (the same rules as the check).
  bool ReplaceLine(std::string& buffer, std::size_t start, bool comment, LineRefusal& refusal);

  // A POI line as it comes from the list, of at most kPlainPointBytes,
  // that is the usual kind (ReadPlainPoint) as it stands, or once the
  // coordinate repair has mended it: appends to `out` what ReplaceLine
  // leaves of it behind the repair, in one short pass. False for any other
  // line, with nothing appended: it goes the long way.
  bool AppendPlainPoint(std::string_view line, std::string& out);
  static constexpr std::size_t kPlainPointBytes = 4096;

 private:
  template <class Format>
  bool ReplaceLineIn(Format& format, const PointFields& point, std::string& buffer, std::size_t start,
                     std::string_view line);
  template <class Format>
  bool AppendPlainPointIn(Format& format, const PointFields& point, std::string& out, std::size_t line_size);

  // The formats' writers, one of each point format in PoiFormat's order.
  using Formats = std::variant<GpxFormat, KmlFormat, Ov2Format, GpiFormat>;
  static Formats MakeFormat(PoiFormat format, std::string_view list_name, const GpiSetup& gpi);

  Formats format_;
  TextEncoding encoding_;
  bool parts_named_ = false;
  std::uint32_t part_ = 0;   // the part whose header was written last
  std::string line_;         // a refused line, for its refusal
  std::string repaired_;     // a line of AppendPlainPoint that the repair mended
  std::string record_room_;  // where AppendPlainPoint makes a text record
  std::string record_;       // the record being made
};

}  // namespace poiwerk::detail
