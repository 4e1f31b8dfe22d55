// KML 2.2, for Google Earth and Google My Maps: a placemark for each point,
// in a folder of the list's name, which a map shows as one layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/mode_table.h"
#include "formats/point_fields.h"
#include "formats/xml_text.h"

namespace poiwerk::detail {

class KmlFormat {
 public:
  static constexpr PoiFormat kFormat = PoiFormat::Kml;
  static constexpr bool kHeldBack = false;

  explicit KmlFormat(std::string_view list_name) : list_name_(list_name) {}

  // A file of a run in parts: the header of each part names its document
  // and folder "LISTE (Teil 1)", "LISTE (Teil 2)", …, so that a map's list
  // of layers tells them apart; 0 (a single file): the list's name alone.
  void SetPart(std::uint32_t part) { part_ = part; }

  void AppendHeader(std::string& out) const;
  void AppendFooter(std::string& out) const;
  bool LateBytes(std::uint64_t& /*offset*/, std::string& /*bytes*/) const { return false; }

  std::size_t RecordRoom(std::size_t line_size) const { return XmlRecordRoom(line_size, 0); }

  // The coordinates go out as the list writes them (see GpxFormat).
  template <class Out>
  [[gnu::always_inline]] void AppendRecord(Out& out, const PointFields& point, TextEncoding encoding) const {
    out.append("<Placemark>");
    AppendXmlName(out, point, encoding);
    AppendXmlDescription(out, point, encoding, "<description>", "</description>");
    out.append("<Point><coordinates>").append(point.Longitude()).append(",").append(point.Latitude());
    out.append("</coordinates></Point></Placemark>\r\n");
  }

 private:
  std::string list_name_;
  std::uint32_t part_ = 0;
};

}  // namespace poiwerk::detail
