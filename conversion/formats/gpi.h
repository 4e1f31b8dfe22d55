// Garmin's GPI, written without Garmin's POI Loader: one category of the
// list's name, its points held back and written in spatial blocks, with
// the list's symbol and its alerts where it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bmp.h"
#include "formats/list_encoding.h"
#include "formats/mode_table.h"
#include "formats/point_fields.h"
#include "formats/spatial_blocks.h"

namespace poiwerk::detail {

// The most text bytes of a GPI name or description.
inline constexpr std::size_t kGpiTextBytes = 255;

// The code page a GPI file declares in its header, and the one its texts
// are written in: Windows-1252.
inline constexpr std::uint16_t kGpiCodePage = 1252;

// What a GPI holds besides its points, known before its first record: the
// run makes it of the caller's GpiOptions.
struct GpiSetup {
  // The content of the category's bitmap record (GpiBitmapRecord); empty:
  // none, and no point refers to one.
  std::string bitmap;
  // A proximity alert of this many metres for every point (at most
  // 65535); 0: none.
  std::uint32_t proximity_metres = 0;
  // One of several lists in one file, each its own category, one after the
  // other (ConvertFilesIntoOneGpi): the file's header only in front of the
  // first list's category, its end record only behind the last one's. The
  // file's creation time is then the run's, of every list's hash, which
  // the footer puts in `list_hash`, and written at kGpiTimeAt.
  bool file_header = true;
  bool end_record = true;
  std::uint64_t* list_hash = nullptr;
};

// Where a GPI's creation time stands in the file.
inline constexpr std::uint64_t kGpiTimeAt = 16;

// The content of a GPI's bitmap record (type 5) for `image`: a head of 36
// bytes (the bitmap's number 0, height, width, a row's bytes, bits a
// pixel, 0, the pixels' size, 44, the palette's colours, the transparent
// colour magenta 0xFF00FF, 1 for a picture with a transparent colour, and
// the pixels' size and 44), the rows from the top down, 24 bits a pixel
// stored as 32, and for 8 bits the palette of 256 colours, each as red,
// green, blue and 0. The fields that hold 44 are as GPSBabel's writer
// writes them.
std::string GpiBitmapRecord(const BmpImage& image);

// A speed at the end of a point's or a list's name, as the maker's loader
// takes it: "@" and 1 to 3 digits, km/h, not 0, with at least one byte in
// front. True with the name shortened to what stands before it (blanks in
// front of the "@" go too) and the speed in hundredths of a metre per
// second, as a GPI's alert holds it (truncated).
bool TakeSpeed(std::string_view& name, std::uint16_t& speed);

// A GPI file's creation time, in seconds from 1989-12-31 00:00 UTC as
// Garmin counts it, for the hash `hash` of what the file holds: the same
// hash gives the same time, any other most likely another, within the
// years 2015 to 2024.
std::uint32_t GpiCreationTime(std::uint64_t hash);
class GpiFormat {
 public:
  static constexpr PoiFormat kFormat = PoiFormat::Gpi;
  static constexpr bool kHeldBack = true;

  // The category is named after the list, less a speed at its end
  // (TakeSpeed), which then is every point's that has none of its own.
  explicit GpiFormat(std::string_view list_name, const GpiSetup& setup = {});
  // As if points of `points_bytes` were written into the category already:
  // for tests of its size field's limit, which no real list of a test
  // reaches.
  GpiFormat(std::string_view list_name, std::uint64_t points_bytes);

  // A run in parts: the part whose header comes next (from 1); each part's
  // creation time is its own.
  void SetPart(std::uint32_t part) { part_ = part; }

  // The header is the file's two records and the head of its category.
  // The file's creation time, a hash of the points, the part's number and
  // the setup, and the category's size, that of all the points it holds,
  // are known only at the end: LateBytes writes them. The footer writes
  // the points not yet written, the category's bitmap and the file's last
  // record.
  void AppendHeader(std::string& out);
  void AppendFooter(std::string& out);
  bool LateBytes(std::uint64_t& offset, std::string& bytes) const;

  // Holds the point back with its record; false when its coordinates are
  // no numbers in range (the check lets none such pass).
  bool Hold(const PointFields& point, TextEncoding encoding);
  bool HeldEnough() const { return held_.Full(); }
  // Writes the points held back in blocks. Throws the run's failure when
  // the category would outgrow its size field (CheckSizeField).
  void AppendHeld(std::string& out);

  // The category's size so far, from its name on, without its bitmap:
  // what its second size field will hold.
  std::uint64_t CategorySize() const { return category_size_; }

 private:
  void AppendHead(std::string& out, std::uint32_t time, std::uint32_t size, std::uint32_t own) const;
  static void AppendCategoryHead(std::string& out, std::uint32_t size, std::uint32_t own);
  std::uint64_t BitmapRecordBytes() const { return setup_.bitmap.empty() ? 0 : 8 + setup_.bitmap.size(); }

  std::string category_name_;  // the list's name less its speed
  GpiSetup setup_;
  std::uint16_t list_speed_ = 0;  // from the list's name; 0: none
  std::uint32_t part_ = 0;
  std::uint64_t hash_ = 0;     // of the part's points so far, and what else makes its time
  HeldPoints held_;            // their places in semicircles
  std::uint64_t head_at_ = 0;  // where the file's header stands in it: its start
  std::uint64_t category_size_ = 0;
  std::uint64_t points_bytes_before_ = 0;
};

}  // namespace poiwerk::detail
