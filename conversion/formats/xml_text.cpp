// XML character data from a list's text.
#include "formats/xml_text.h"

namespace poiwerk::detail {

void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out) {
  AppendXmlTextTo(text, encoding, out);
}

}  // namespace poiwerk::detail
