// The point formats for other devices: GPX for phone apps, KML for Google's
// maps, OV2 for TomTom, GPI for Garmin. Each turns one repaired POI line into one record;
// the conversion run does the rest, as for the CSV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "pass/line_report.h"

namespace poiwerk::detail {

enum class PoiFormat { Gpx, Kml, Ov2, Gpi };

// The format a mode writes; false for the modes that write lines of text.
bool PoiFormatOf(ConversionMode mode, PoiFormat& format);

// The output file's extension of a mode, with its dot.
std::string_view ExtensionOf(ConversionMode mode);

// What the window shows when a run of these formats has completed (ASCII
// apart from the output paths, as every completion text, so umlauts are
// written out): the output file (or the parts) and how many points it
// holds, and how many POI lines were no points. A KML of more points than
// Google My Maps takes in one layer, not in parts, also says so and how to
// split it.
std::string PointsCompletionText(const ConversionResult& result, PoiFormat format,
                                 std::uint32_t points_per_part);

// The last line of a GPI's completion text: where the file must go. A run
// onto the device itself says instead that it is there (kOnDeviceText).
inline constexpr std::string_view kGpiCopyHint =
    "\r\nAuf das Garmin-Geraet: die Datei in den Ordner Garmin/POI auf seinem Speicher kopieren";
inline constexpr std::string_view kOnDeviceText =
    "\r\nund steht auf dem Garmin-Geraet im Ordner Garmin/POI; vor dem Abziehen das Geraet auswerfen";

// Whether a line, as the line pass leaves it, is a point: the check takes
// its coordinates.
bool IsPointLine(std::string_view line);

// How the bytes of a list are read as characters for XML: a list that is
// valid UTF-8 throughout is UTF-8 (a list of plain ASCII is both), any
// other is Windows-1252.
enum class TextEncoding { Utf8, Windows1252 };

// UTF-8's byte-order mark. At the start of a list it is no text of the
// first line but the mark of the list's encoding.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The first line of a list without the byte-order mark it may start with.
std::string_view WithoutEncodingMark(std::string_view first_line);

// Decides the encoding of a list from its normalised bytes, given block by
// block in order (the normalising copy's blocks), in constant memory. What
// stands behind the first byte 26 is no part of the list and not looked at.
// A list that starts with UTF-8's byte-order mark is UTF-8, whatever
// follows: its bytes that are no UTF-8 are then written as U+FFFD.
class ListEncoding {
 public:
  void Take(std::string_view block);
  TextEncoding Result() const;
  // Whether Result() stays as it is whatever blocks follow: the list
  // starts with the mark, has shown a byte that is no UTF-8, or has ended
  // at a byte 26.
  bool Known() const { return marked_ || !valid_ || ended_; }
  // Whether every byte taken so far is ASCII, which reads the same in both
  // encodings.
  bool AsciiSoFar() const { return ascii_; }

 private:
  std::size_t mark_seen_ = 0;  // bytes of the list's start that match the mark, up to its length
  bool marked_ = false;        // the list starts with the mark
  bool valid_ = true;
  bool ended_ = false;
  bool ascii_ = true;
  int continuation_ = 0;      // continuation bytes still due
  unsigned char low_ = 0x80;  // the range the next continuation byte must lie in
  unsigned char high_ = 0xBF;
};

// Appends `text` as XML character data, UTF-8 encoded: read in `encoding`;
// &, <, > and " written as references; characters that XML 1.0 does not
// allow (control characters but TAB, LF and CR; U+FFFE, U+FFFF), bytes
// that are no UTF-8 in a UTF-8 text and the five bytes that Windows-1252
// leaves without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) each become
// U+FFFD, since no reference can stand for them.
void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out);

// A coordinate of a loader's line (sign, digits, point, digits) times
// 100000 as an integer, from its decimal digits: the sixth decimal and
// those behind it round the fifth, halves away from zero. False when the
// text is no such number or its value does not fit.
bool ScaledCoordinate(std::string_view decimal, std::int32_t& scaled);

// A coordinate of a loader's line (sign, digits, point, digits) in GPI's
// units, semicircles (2^31 of them to 180 degrees), from its decimal
// digits: the nearest whole unit, worked out in integers from the first 16
// decimals (those behind, less than 1e-16 degrees, are not read; no value
// of 16 decimals lies halfway between two units). 180 degrees, one unit
// past the largest 32-bit number, is written as -180, the same meridian.
// False when the text is no such number or lies beyond 180 degrees.
bool GpiCoordinate(std::string_view decimal, std::int32_t& semicircles);

// The most text bytes of a GPI name or description.
inline constexpr std::size_t kGpiTextBytes = 255;

// The code page a GPI file declares in its header, and the one its texts
// are written in: Windows-1252.
inline constexpr std::uint16_t kGpiCodePage = 1252;

// The name a KML document and its folder bear, and the type of every GPX
// waypoint: the list's file name without its folder and without its last
// four characters, as the run's base name drops them.
std::string ListNameOf(std::string_view input_path);

// Appends `text` (a piece of a list, read in `encoding`) as OV2 text in
// Windows-1252, the one encoding OV2's readers know (and the code page of
// the GPI files, whose texts it writes as well), while `room` bytes are
// left; each character takes one byte at most, so a cut falls between two
// characters of the list. A character that Windows-1252 lacks becomes its
// plain form where it has one (a Latin letter without its mark, a dash as
// "-"; a combining mark is left out), any other '?'; so do control
// characters, the five bytes Windows-1252 leaves free and bytes that are no
// UTF-8 in a UTF-8 text.
void AppendOv2Text(std::string_view text, TextEncoding encoding, std::string& out, std::size_t& room);

// The most text bytes of an OV2 point (its zero byte not counted), as
// OV2's readers take them.
inline constexpr std::size_t kOv2TextBytes = 255;

// The OV2 records a writer holds back at most, in bytes (all the points of
// a usual list, 512 KiB), and what it writes of them at once at most with
// their skipper records: the room a buffer for the records of a line needs.
// Blocks of more than 32 points are halved, so a block that holds points
// holds at least 17 of them when there are more than 32; with the blocks
// that hold blocks, at most 2 skippers of 21 bytes come to every 17 points
// of at least 14 bytes each, less than a quarter of the records; a record
// of at most 270 bytes may pass the limit. GPI's writer holds back as much,
// in blocks of up to 128 points (at least 65 of 31 bytes or more each, 35
// bytes in front of them), its records at most 553 bytes.
inline constexpr std::size_t kOv2HeldBack = std::size_t{1} << 19;
inline constexpr std::size_t kMostRecordsAtOnce = kOv2HeldBack + kOv2HeldBack / 4 + 1024;

// Writes the records of one output file in one format.
class PoiWriter {
 public:
  PoiWriter(PoiFormat format, TextEncoding encoding, std::string_view list_name);

  // The encoding the list's text is read in from now on. Lines of ASCII
  // alone read the same in both, so their records may come before the
  // whole list has told its encoding.
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

  // What the file begins and ends with. OV2 has no header; its points are
  // held back and written in blocks (poi_formats.cpp), and the footer
  // writes those not yet written. GPI's header is the file's two records
  // and the head of its category; its points are held back and written in
  // blocks as OV2's are. The category's head gives the size of all the
  // points it holds, known only at the end: see LateBytes.
  void AppendHeader(std::string& out);
  void AppendFooter(std::string& out);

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
  template <class Out>
  void AppendXmlPoint(Out& out, std::string_view lon, std::string_view lat) const;
  bool AddOv2Point(std::string_view lon, std::string_view lat);
  void AppendOv2Blocks(std::string& out);
  bool AddGpiPoint(std::string_view lon, std::string_view lat);
  void AppendGpiCategoryHead(std::string& out);
  void AppendGpiBlocks(std::string& out);

  // Calls `take` with each piece of the name: its text without the quotes.
  template <class Take>
  void ForEachPieceOfName(Take&& take) const;
  // Calls `take` with each piece of the description: the comment fields,
  // each without the blanks around it, joined by ", ", their quotes left out.
  template <class Take>
  void ForEachPieceOfDescription(Take&& take) const;

  // An OV2 point held back: its place, and its record in ov2_records_.
  struct Ov2Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };

  PoiFormat format_;
  TextEncoding encoding_;
  std::string list_name_;
  std::string type_element_;          // GPX: the <type> of every waypoint
  std::string ov2_records_;           // the records of the points held back, in list order
  std::vector<Ov2Point> ov2_points_;  // their places
  std::string gpi_records_;           // GPI: the records of the points held back, in list order
  std::vector<Ov2Point> gpi_points_;  // their places (semicircles)
  std::uint64_t gpi_size_at_ = 0;     // where the category's size stands in the file
  std::uint64_t gpi_category_size_ = 0;
  std::string line_;              // a refused line, for its refusal
  std::string repaired_;          // a line of AppendPlainPoint that the repair mended
  std::string record_room_;       // where AppendPlainPoint makes a GPX or KML record
  std::string record_;            // the record being made
  std::string_view name_;         // its field 3, quotes still in it
  std::string_view description_;  // the fields behind, as they are
  // Read by ReadPlainPoint: the name has no quotes but its two, the
  // description is one field without quotes.
  bool plain_fields_ = false;
};

}  // namespace poiwerk::detail
