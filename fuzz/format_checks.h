// Checks of the GPX, KML and OV2 files the fuzz targets share: whether an
// XML file is well-formed, whether OV2 records are whole, every point in a
// block of at most 32 behind a skipper record whose box holds it, its text
// Windows-1252 of at most 255 bytes without control bytes.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace poiwerk::fuzz {

// The next character of valid UTF-8 at text[i] that XML 1.0 allows; its
// length, or 0 when there is none.
inline std::size_t XmlChar(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  std::size_t n = 0;
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

// Well-formed as far as the writers' XML goes: a declaration, elements with
// attributes in double quotes, character data with the five predefined
// references only, every element closed in order, one root.
inline bool WellFormedXml(std::string_view xml, std::string& why) {
  for (std::size_t i = 0; i < xml.size();) {
    const std::size_t n = XmlChar(xml, i);
    if (n == 0) {
      why = "a byte that is no XML character at " + std::to_string(i);
      return false;
    }
    i += n;
  }
  const std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  if (xml.substr(0, declaration.size()) != declaration) {
    why = "no declaration";
    return false;
  }
  const auto reference_ok = [&](std::size_t at) {
    for (const std::string_view ref : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
      if (xml.substr(at, ref.size()) == ref) return true;
    }
    return false;
  };
  std::vector<std::string_view> open;
  bool root_seen = false;
  std::size_t i = declaration.size();
  while (i < xml.size()) {
    if (xml[i] != '<') {
      if (xml[i] == '&' && !reference_ok(i)) {
        why = "a bare & in text";
        return false;
      }
      if (xml[i] == '>' && i >= 2 && xml.substr(i - 2, 3) == "]]>") {
        why = "]]> in text";
        return false;
      }
      if (open.empty() && xml[i] != ' ' && xml[i] != '\r' && xml[i] != '\n') {
        why = "text outside the root";
        return false;
      }
      ++i;
      continue;
    }
    const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
    std::size_t p = i + (closing ? 2 : 1);
    const std::size_t name_start = p;
    while (p < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[p])) || xml[p] == '_')) ++p;
    const std::string_view name = xml.substr(name_start, p - name_start);
    if (name.empty()) {
      why = "a tag without a name";
      return false;
    }
    // Attributes: blank, name, =, a value in double quotes without < or a bare &.
    while (!closing && p < xml.size() && xml[p] == ' ') {
      ++p;
      const std::size_t attribute = p;
      while (p < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[p])) || xml[p] == ':')) ++p;
      if (p == attribute || xml.substr(p, 2) != "=\"") {
        why = "a broken attribute";
        return false;
      }
      p += 2;
      while (p < xml.size() && xml[p] != '"') {
        if (xml[p] == '<' || (xml[p] == '&' && !reference_ok(p))) {
          why = "markup in an attribute value";
          return false;
        }
        ++p;
      }
      if (p == xml.size()) {
        why = "an attribute value not closed";
        return false;
      }
      ++p;
    }
    if (p >= xml.size() || xml[p] != '>') {
      why = "a tag not closed";
      return false;
    }
    if (closing) {
      if (open.empty() || open.back() != name) {
        why = "an end tag out of order";
        return false;
      }
      open.pop_back();
    } else {
      if (open.empty()) {
        if (root_seen) {
          why = "a second root";
          return false;
        }
        root_seen = true;
      }
      open.push_back(name);
    }
    i = p + 1;
  }
  if (!open.empty() || !root_seen) {
    why = "elements left open";
    return false;
  }
  return true;
}

inline std::uint32_t Little32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return value;
}

// A box of an OV2 skipper record, in hundred-thousandths of a degree.
struct Ov2Box {
  std::int32_t east = 0;
  std::int32_t north = 0;
  std::int32_t west = 0;
  std::int32_t south = 0;
};

// Walks the records of [at, end) inside the boxes `around`: points (type 2)
// counted in `records`, skippers (type 1) followed into their blocks. False
// with the reason when a record breaks the layout.
inline bool WalkOv2Records(std::string_view ov2, std::size_t at, std::size_t end, std::vector<Ov2Box>& around,
                           std::size_t& records, std::string& why) {
  std::size_t points_here = 0;
  while (at < end) {
    if (ov2[at] == 1) {
      if (end - at < 21) {
        why = "an OV2 skipper record cut off";
        return false;
      }
      const std::uint32_t size = Little32(ov2, at + 1);
      if (size < 21 || size > end - at) {
        why = "an OV2 block size past its enclosing block";
        return false;
      }
      const Ov2Box box{static_cast<std::int32_t>(Little32(ov2, at + 5)),
                       static_cast<std::int32_t>(Little32(ov2, at + 9)),
                       static_cast<std::int32_t>(Little32(ov2, at + 13)),
                       static_cast<std::int32_t>(Little32(ov2, at + 17))};
      if (box.west > box.east || box.south > box.north) {
        why = "an OV2 box turned inside out";
        return false;
      }
      if (size == 21) {
        why = "an empty OV2 block";
        return false;
      }
      around.push_back(box);
      if (!WalkOv2Records(ov2, at + 21, at + size, around, records, why)) return false;
      around.pop_back();
      at += size;
      continue;
    }
    if (end - at < 14 || ov2[at] != 2) {
      why = "an OV2 record cut off or of another type";
      return false;
    }
    const std::uint32_t length = Little32(ov2, at + 1);
    if (length < 14 || length > end - at) {
      why = "an OV2 record length past its block";
      return false;
    }
    const auto lon = static_cast<std::int32_t>(Little32(ov2, at + 5));
    const auto lat = static_cast<std::int32_t>(Little32(ov2, at + 9));
    if (lon < -18000000 || lon > 18000000 || lat < -9000000 || lat > 9000000) {
      why = "an OV2 coordinate out of range";
      return false;
    }
    for (const Ov2Box& box : around) {
      if (lon < box.west || lon > box.east || lat < box.south || lat > box.north) {
        why = "an OV2 point outside the box of its block";
        return false;
      }
    }
    const std::string_view text = ov2.substr(at + 13, length - 13);
    if (text.find('\0') != text.size() - 1) {
      why = "an OV2 text without its one zero byte at the end";
      return false;
    }
    if (text.size() - 1 > 255) {
      why = "an OV2 text longer than 255 bytes";
      return false;
    }
    for (const char c : text.substr(0, text.size() - 1)) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
        why = "an OV2 text with a control byte or a byte Windows-1252 leaves free";
        return false;
      }
    }
    ++records;
    ++points_here;
    at += length;
  }
  if (around.empty() && points_here > 0) {
    why = "OV2 points outside every block";
    return false;
  }
  if (points_here > 32) {
    why = "an OV2 block of more than 32 points";
    return false;
  }
  return true;
}

// Walks the whole file: the points' number in `records`, or false with the
// reason.
inline bool WholeOv2Records(std::string_view ov2, std::size_t& records, std::string& why) {
  records = 0;
  std::vector<Ov2Box> around;
  return WalkOv2Records(ov2, 0, ov2.size(), around, records, why);
}

}  // namespace poiwerk::fuzz
