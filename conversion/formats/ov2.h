// TomTom's OV2: a record of type 2 for each point, held back and written in
// spatial blocks behind skipper records.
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

// The most text bytes of an OV2 point (its zero byte not counted), as
// OV2's readers take them.
inline constexpr std::size_t kOv2TextBytes = 255;

class Ov2Format {
 public:
  static constexpr PoiFormat kFormat = PoiFormat::Ov2;
  static constexpr bool kHeldBack = true;

  explicit Ov2Format(std::string_view /*list_name*/) {}

  // OV2 has no header; the footer writes the points not yet written.
  void AppendHeader(std::string& /*out*/) const {}
  void AppendFooter(std::string& out) { AppendHeld(out); }
  bool LateBytes(std::uint64_t& /*offset*/, std::string& /*bytes*/) const { return false; }

  // Holds the point back with its record; false when its coordinates are
  // no numbers in range (the check lets none such pass).
  bool Hold(const PointFields& point, TextEncoding encoding);
  bool HeldEnough() const { return held_.Full(); }
  // Writes the points held back in blocks.
  void AppendHeld(std::string& out);

 private:
  HeldPoints held_;
};

}  // namespace poiwerk::detail
