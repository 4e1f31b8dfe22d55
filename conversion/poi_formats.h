// The point formats for other devices: GPX for phone apps, KML for Google's
// maps, OV2 for TomTom. Each turns one repaired POI line into one record;
// the conversion run does the rest, as for the CSV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion.h"
#include "line_report.h"

namespace poiwerk::detail {

enum class PoiFormat { Gpx, Kml, Ov2 };

// The format a mode writes; false for the modes that write lines of text.
bool PoiFormatOf(ConversionMode mode, PoiFormat& format);

// The output file's extension of a mode, with its dot.
std::string_view ExtensionOf(ConversionMode mode);

// What the window shows when a run of these formats has completed (ASCII
// apart from the output path, as every completion text, so umlauts are
// written out): the output file and how many points it holds, and how many
// POI lines were no points.
std::string PointsCompletionText(const ConversionResult& result);

// How the bytes of a list are read as characters for XML: a list that is
// valid UTF-8 throughout is UTF-8 (a list of plain ASCII is both), any
// other is Windows-1252.
enum class TextEncoding { Utf8, Windows1252 };

// Decides the encoding of a list from its normalised bytes, given block by
// block in order (the normalising copy's blocks), in constant memory. What
// stands behind the first byte 26 is no part of the list and not looked at.
class ListEncoding {
 public:
  void Take(std::string_view block);
  TextEncoding Result() const;

 private:
  bool valid_ = true;
  bool ended_ = false;
  int continuation_ = 0;      // continuation bytes still due
  unsigned char low_ = 0x80;  // the range the next continuation byte must lie in
  unsigned char high_ = 0xBF;
};

// Appends `text` as XML character data, UTF-8 encoded: read in `encoding`;
// &, <, > and " written as references; characters that XML 1.0 does not
// allow (control characters but TAB, LF and CR; U+FFFE, U+FFFF) and bytes
// that are no UTF-8 in a UTF-8 text each become U+FFFD, since no reference
// can stand for them.
void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out);

// A coordinate of a loader's line (sign, digits, point, digits) times
// 100000 as an integer, from its decimal digits: the sixth decimal and
// those behind it round the fifth, halves away from zero. False when the
// text is no such number or its value does not fit.
bool ScaledCoordinate(std::string_view decimal, std::int32_t& scaled);

// The name a KML document bears: the list's file name without its folder
// and without its last four characters, as the run's base name drops them.
std::string ListNameOf(std::string_view input_path);

// Writes the records of one output file in one format.
class PoiWriter {
 public:
  PoiWriter(PoiFormat format, TextEncoding encoding, std::string_view list_name);

  // What the file begins and ends with (empty for OV2).
  void AppendHeader(std::string& out) const;
  void AppendFooter(std::string& out) const;

  // Replaces the line that fills `buffer` from `start` to its end, as the
  // line pass left it there, by its record in the format: a POI line by
  // its point, a comment line by nothing. A POI line whose coordinates are
  // no numbers in range leaves nothing either; then false, with the reason
  // in `refusal` (the same rules as the check).
  bool ReplaceLine(std::string& buffer, std::size_t start, bool comment, LineRefusal& refusal);

 private:
  void AppendXmlPoint(std::string& out, std::string_view lon, std::string_view lat) const;
  bool AppendOv2Point(std::string& out, std::string_view lon, std::string_view lat) const;

  PoiFormat format_;
  TextEncoding encoding_;
  std::string list_name_;
  std::string line_;              // a refused line, for its refusal
  std::string record_;            // the record being made
  std::string_view name_;         // its field 3, quotes still in it
  std::string_view description_;  // the fields behind, the same
};

}  // namespace poiwerk::detail
