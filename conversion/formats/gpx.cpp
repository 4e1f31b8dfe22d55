// GPX 1.1's header and footer, and the <type> of every waypoint.
#include "formats/gpx.h"

namespace poiwerk::detail {

GpxFormat::GpxFormat(std::string_view list_name) : list_name_(list_name) {
  // The file name is the system's, whatever the list's encoding is.
  if (!list_name.empty()) {
    type_element_ = "<type>";
    AppendXmlText(list_name, EncodingOfText(list_name), type_element_);
    type_element_ += "</type>";
  }
}

void GpxFormat::AppendHeader(std::string& out) const {
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<gpx version=\"1.1\" creator=\"Poiwerk 1.20\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n");
  if (part_ == 0) return;
  std::string name = "  <metadata><name>";
  AppendXmlText(list_name_, EncodingOfText(list_name_), name);
  AppendPartOfName(part_, name);
  out.append(name).append("</name></metadata>\r\n");
}

void GpxFormat::AppendFooter(std::string& out) const { out.append("</gpx>\r\n"); }

}  // namespace poiwerk::detail
