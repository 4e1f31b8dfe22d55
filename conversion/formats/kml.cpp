// KML 2.2's header and footer: the document and its folder, both of the
// list's name (and a part's number).
#include "formats/kml.h"

namespace poiwerk::detail {

void KmlFormat::AppendHeader(std::string& out) const {
  // The points stand in a folder of the list's name, which a map shows
  // as one layer.
  std::string name = "<name>";
  AppendXmlText(list_name_, EncodingOfText(list_name_), name);
  AppendPartOfName(part_, name);
  name += "</name>\r\n";
  out.append(
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
         "<Document>\r\n")
      .append(name)
      .append("<Folder>\r\n")
      .append(name);
}

void KmlFormat::AppendFooter(std::string& out) const { out.append("</Folder>\r\n</Document>\r\n</kml>\r\n"); }

}  // namespace poiwerk::detail
