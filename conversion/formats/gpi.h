// Garmin's GPI, written without Garmin's POI Loader: one category of the
// list's name, its points held back and written in spatial blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// run makes it of the caller's GpiOptions and the list's name.
struct GpiSetup {
  // A proximity alert of this many metres for every point; 0: none.
  std::uint32_t proximity_metres = 0;
  // One of several lists in one file, each its own category, one after the
  // other (ConvertFilesIntoOneGpi): the file's header only in front of the
  // first list's category, its end record only behind the last one's.
  bool file_header = true;
  bool end_record = true;
  // The category's name there (GpiCategoryNameOf), where it is not the
  // list's name.
  std::string category_name;
};

class GpiFormat {
 public:
  static constexpr PoiFormat kFormat = PoiFormat::Gpi;
  static constexpr bool kHeldBack = true;

  explicit GpiFormat(std::string_view list_name, const GpiSetup& setup = {})
      : list_name_(list_name), setup_(setup) {}
  // As if points of `points_bytes` were written into the category already:
  // for tests of its size field's limit, which no real list of a test
  // reaches.
  GpiFormat(std::string_view list_name, std::uint64_t points_bytes)
      : list_name_(list_name), points_bytes_before_(points_bytes) {}

  // The header is the file's two records and the head of its category,
  // whose size, that of all the points it holds, is known only at the
  // end: LateBytes writes it. The footer writes the points not yet written
  // and the file's last record.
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

  // The category's size so far, from its name on: what its size field
  // will hold.
  std::uint64_t CategorySize() const { return category_size_; }

 private:
  void AppendFileHeader(std::string& out);
  void AppendCategoryHead(std::string& out);

  std::string list_name_;
  GpiSetup setup_;
  HeldPoints held_;            // their places in semicircles
  std::uint64_t size_at_ = 0;  // where the category's size stands in the file
  std::uint64_t category_size_ = 0;
  std::uint64_t points_bytes_before_ = 0;
};

}  // namespace poiwerk::detail
