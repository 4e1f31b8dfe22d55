// XML character data from a list's text.
#include "formats/xml_text.h"

namespace poiwerk::detail {

void AppendPartOfName(std::uint32_t part, std::string& out) {
  if (part == 0) return;
  if (!out.empty() && out.back() != '>') out += ' ';
  out.append("(Teil ").append(std::to_string(part)).append(")");
}

void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out) {
  AppendXmlTextTo(text, encoding, out);
}

}  // namespace poiwerk::detail
