// The rule by which an input's kind is known.
#include "readers/input_kind.h"

#include <cstdint>

#include "readers/ov2_reader.h"

namespace poiwerk::readers {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  text.remove_prefix(text.size() - end.size());
  for (std::size_t k = 0; k < end.size(); ++k) {
    char c = text[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[k]) return false;
  }
  return true;
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first element's name begins at `bytes`' start: "<gpx" followed by a
// blank, '>' or '/'.
bool StartsElement(std::string_view bytes, std::string_view name) {
  if (bytes.size() <= name.size() || bytes.substr(0, name.size()) != name) return false;
  const char next = bytes[name.size()];
  return IsXmlBlank(next) || next == '>' || next == '/';
}

// The bytes from the first element on, past what XML allows in front of
// it; empty when that runs past the bytes given.
std::string_view FirstElement(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (;;) {
    while (!bytes.empty() && IsXmlBlank(bytes.front())) bytes.remove_prefix(1);
    std::string_view close;
    if (bytes.substr(0, 2) == "<?") {
      close = "?>";
    } else if (bytes.substr(0, 4) == "<!--") {
      close = "-->";
    } else if (bytes.substr(0, 9) == "<!DOCTYPE") {
      close = ">";
    } else {
      return bytes;
    }
    std::size_t from = 2;
    if (close == ">") {
      // An internal subset [...] holds markup declarations, '>' among them:
      // the DOCTYPE ends at the first '>' behind its ']'. (The reader then
      // refuses what the subset declares.)
      const std::size_t subset = bytes.find('[');
      if (subset != std::string_view::npos && subset < bytes.find('>')) {
        from = bytes.find(']', subset);
        if (from == std::string_view::npos) return {};
      }
    }
    const std::size_t end = bytes.find(close, from);
    if (end == std::string_view::npos) return {};
    bytes.remove_prefix(end + close.size());
  }
}

std::uint32_t Little32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) value |= std::uint32_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
  return value;
}

}  // namespace

InputKind InputKindOf(std::string_view path, std::string_view first_bytes) {
  if (EndsWithNoCase(path, ".asc")) return InputKind::List;
  const std::string_view element = FirstElement(first_bytes);
  if (StartsElement(element, "<gpx")) return InputKind::Gpx;
  if (StartsElement(element, "<kml")) return InputKind::Kml;
  if (first_bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return InputKind::Kmz;
  if (first_bytes.size() >= 14 && Little32(first_bytes) == 0 && first_bytes.substr(8, 6) == "GRMREC")
    return InputKind::Gpi;
  if (EndsWithNoCase(path, ".ov2") && Ov2RecordsAddUp(first_bytes, first_bytes.size() < kInputKindBytes))
    return InputKind::Ov2;
  return InputKind::List;
}

}  // namespace poiwerk::readers
