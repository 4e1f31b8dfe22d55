// GPX 1.1, for phone apps and newer Garmin devices: a waypoint for each
// point, its comment in <cmt> and <desc>, the list's name as its <type>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/coordinates.h"
#include "formats/mode_table.h"
#include "formats/point_fields.h"
#include "formats/xml_text.h"

namespace poiwerk::detail {

class GpxFormat {
 public:
  static constexpr PoiFormat kFormat = PoiFormat::Gpx;
  static constexpr bool kHeldBack = false;

  explicit GpxFormat(std::string_view list_name);

  // A file of a run in parts: its metadata names it "LISTE (Teil 1)",
  // "LISTE (Teil 2)", …; a single file (0) has no metadata, as ever.
  void SetPart(std::uint32_t part) { part_ = part; }

  void AppendHeader(std::string& out) const;
  void AppendFooter(std::string& out) const;
  bool LateBytes(std::uint64_t& /*offset*/, std::string& /*bytes*/) const { return false; }

  std::size_t RecordRoom(std::size_t line_size) const {
    return XmlRecordRoom(line_size, type_element_.size());
  }

  // The coordinates go out as the list writes them: the check has found
  // them to be plain decimal numbers, which XML takes as they are.
  template <class Out>
  [[gnu::always_inline]] void AppendRecord(Out& out, const PointFields& point, TextEncoding encoding) const {
    out.append("  <wpt lat=\"").append(point.Latitude()).append("\" lon=\"");
    if (IsEastEnd(point.Longitude())) {
      out.append("-180");
    } else {
      out.append(point.Longitude());
    }
    out.append("\">");
    AppendXmlName(out, point, encoding);
    // Apps show the one or the other: the comment is what goes to a device.
    // The same text twice, made once.
    constexpr std::string_view kDesc = "<desc>";
    constexpr std::string_view kDescEnd = "</desc>";
    if (const auto [text, size] = AppendXmlDescription(out, point, encoding, "<cmt>", "</cmt>"); size > 0) {
      out.reserve(out.size() + kDesc.size() + size + kDescEnd.size());
      out.append(kDesc);
      out.append(out.data() + text, size);  // within the room just made: nothing moves
      out.append(kDescEnd);
    }
    out.append(type_element_);
    out.append("</wpt>\r\n");
  }

 private:
  std::string type_element_;  // the <type> of every waypoint
  std::string list_name_;
  std::uint32_t part_ = 0;
};

}  // namespace poiwerk::detail
