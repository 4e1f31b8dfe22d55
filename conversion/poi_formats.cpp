// GPX 1.1, KML 2.2 and TomTom OV2 records from repaired POI lines.
#include "poi_formats.h"

#include <array>
#include <cstring>
#include <limits>

#include "line_pass.h"

namespace poiwerk::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What a record adds to its line at most, but for references and
// characters that grow in UTF-8: its tags, or OV2's fixed fields.
constexpr std::size_t kRecordSlack = 256;

// Windows-1252's characters for the bytes 0x80 to 0x9F. The five bytes it
// leaves free stand for the C1 control characters of the same number, as
// browsers read them, so that no byte is lost.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ASCII bytes that go out as they are: not a control byte, nothing XML reads.
constexpr std::array<bool, 256> kPlainXml = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = true;
  for (const char c : {'&', '<', '>', '"'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

void AppendAsciiXml(char c, std::string& out) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // Control bytes; TAB, LF and CR cannot stand in a line.
      if (static_cast<unsigned char>(c) < 0x20) {
        out += kReplacement;
      } else {
        out += c;
      }
  }
}

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// there; `allowed` tells whether XML allows its character.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, bool& allowed) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  // U+FFFE and U+FFFF are no characters of XML.
  allowed = !(lead == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE);
  return length;
}

std::string_view WithoutBlanks(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

// The text of a field: every double quote in a loader's line opens or
// closes a quoted stretch, so none of them is part of the text. Hands the
// pieces between the quotes to `take`, so that no copy of a long text is
// made; a quote never falls inside a UTF-8 sequence.
template <class Take>
void ForEachPieceOfText(std::string_view field, Take&& take) {
  for (std::size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"')) {
    if (quote > 0) take(field.substr(0, quote));
    field.remove_prefix(quote + 1);
  }
  if (!field.empty()) take(field);
}

std::size_t TextSize(std::string_view field) {
  std::size_t size = 0;
  ForEachPieceOfText(field, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

void AppendLittleEndian32(std::uint32_t value, std::string& out) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

TextEncoding EncodingOfText(std::string_view text) {
  ListEncoding encoding;
  encoding.Take(text);
  return encoding.Result();
}

constexpr std::string_view kGpxHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx version=\"1.1\" creator=\"Poiwerk 1.20\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n";
constexpr std::string_view kKmlHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
    "<Document>\r\n";

}  // namespace

bool PoiFormatOf(ConversionMode mode, PoiFormat& format) {
  switch (mode) {
    case ConversionMode::ModeGpx:
      format = PoiFormat::Gpx;
      return true;
    case ConversionMode::ModeKml:
      format = PoiFormat::Kml;
      return true;
    case ConversionMode::ModeOv2:
      format = PoiFormat::Ov2;
      return true;
    case ConversionMode::ModeCsv:
    case ConversionMode::ModeNuvi:
    case ConversionMode::ModeAsc:
      return false;
  }
  return false;
}

std::string_view ExtensionOf(ConversionMode mode) {
  switch (mode) {
    case ConversionMode::ModeAsc:
      return ".asc";
    case ConversionMode::ModeGpx:
      return ".gpx";
    case ConversionMode::ModeKml:
      return ".kml";
    case ConversionMode::ModeOv2:
      return ".ov2";
    case ConversionMode::ModeCsv:
    case ConversionMode::ModeNuvi:
      return ".csv";
  }
  return ".csv";
}

std::string PointsCompletionText(const ConversionResult& result) {
  const auto points = static_cast<std::int32_t>(static_cast<std::uint32_t>(result.ZeilenOut) -
                                                static_cast<std::uint32_t>(result.PointsLeftOut));
  std::string text = "Fertig: Die Datei: \r\n" + result.OutputPath + "\r\nenthaelt " +
                     std::to_string(points) + (points == 1 ? " Punkt" : " Punkte");
  if (result.PointsLeftOut > 0) {
    // Most often the header lines of an export; no place is lost with them.
    text += "; " + std::to_string(result.PointsLeftOut) +
            (result.PointsLeftOut == 1 ? " Zeile ist kein Punkt (Kopfzeile oder falsche Koordinaten)"
                                       : " Zeilen sind keine Punkte (Kopfzeilen oder falsche Koordinaten)");
  }
  return text;
}

void ListEncoding::Take(std::string_view block) {
  if (ended_ || !valid_) return;
  const std::size_t mark = block.find(kEndOfContent);
  if (mark != std::string_view::npos) {
    block = block.substr(0, mark);
    ended_ = true;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const auto* const end = p + block.size();
  while (p != end) {
    if (continuation_ == 0) {
      // Plain ASCII eight bytes at a time: the usual list is mostly that.
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080u) != 0) break;
        p += 8;
      }
      if (p == end) break;
      const unsigned char lead = *p++;
      if (lead < 0x80) continue;
      low_ = 0x80;
      high_ = 0xBF;
      if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_ = 1;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_ = 2;
        if (lead == 0xE0) low_ = 0xA0;
        if (lead == 0xED) high_ = 0x9F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_ = 3;
        if (lead == 0xF0) low_ = 0x90;
        if (lead == 0xF4) high_ = 0x8F;
      } else {
        valid_ = false;
        return;
      }
      continue;
    }
    const unsigned char next = *p++;
    if (next < low_ || next > high_) {
      valid_ = false;
      return;
    }
    low_ = 0x80;
    high_ = 0xBF;
    --continuation_;
  }
}

TextEncoding ListEncoding::Result() const {
  // A sequence cut off by the end of the list makes it no UTF-8 either.
  return valid_ && continuation_ == 0 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run_start = i;
    while (i < text.size() && kPlainXml[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.substr(run_start, i - run_start));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendAsciiXml(text[i], out);
      ++i;
    } else if (encoding == TextEncoding::Windows1252) {
      AppendUtf8(c < 0xA0 ? kWindows1252High[c - 0x80] : char32_t{c}, out);
      ++i;
    } else if (bool allowed = true; const std::size_t length = Utf8Sequence(text, i, allowed)) {
      if (allowed) {
        out.append(text.substr(i, length));
      } else {
        out += kReplacement;
      }
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
}

bool ScaledCoordinate(std::string_view decimal, std::int32_t& scaled) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
  constexpr int kDecimals = 5;
  std::size_t i = 0;
  const bool negative = !decimal.empty() && decimal[0] == '-';
  if (!decimal.empty() && (decimal[0] == '-' || decimal[0] == '+')) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  const auto is_digit = [&](std::size_t k) {
    return k < decimal.size() && decimal[k] >= '0' && decimal[k] <= '9';
  };
  for (; is_digit(i); ++i, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(decimal[i] - '0');
    if (value > kLimit) return false;
  }
  int decimals = 0;
  bool round_up = false;
  if (i < decimal.size() && decimal[i] == '.') {
    for (++i; is_digit(i); ++i, ++digits) {
      if (decimals < kDecimals) {
        value = value * 10 + static_cast<std::uint64_t>(decimal[i] - '0');
        ++decimals;
      } else if (decimals == kDecimals) {
        round_up = decimal[i] >= '5';  // only the first digit behind decides a half
        ++decimals;
      }
    }
  }
  if (i != decimal.size() || digits == 0) return false;
  for (; decimals < kDecimals; ++decimals) value *= 10;
  if (round_up) ++value;
  if (value > kLimit) return false;
  scaled = negative ? -static_cast<std::int32_t>(value) : static_cast<std::int32_t>(value);
  return true;
}

std::string ListNameOf(std::string_view input_path) {
  std::string_view base = input_path.substr(0, input_path.size() > 4 ? input_path.size() - 4 : 0);
#ifdef _WIN32
  const std::size_t folder_end = base.find_last_of("/\\:");
#else
  const std::size_t folder_end = base.rfind('/');
#endif
  if (folder_end != std::string_view::npos) base.remove_prefix(folder_end + 1);
  return std::string(base);
}

PoiWriter::PoiWriter(PoiFormat format, TextEncoding encoding, std::string_view list_name)
    : format_(format), encoding_(encoding), list_name_(list_name) {}

void PoiWriter::AppendHeader(std::string& out) const {
  if (format_ == PoiFormat::Gpx) {
    out.append(kGpxHeader);
  } else if (format_ == PoiFormat::Kml) {
    out.append(kKmlHeader);
    // The file name is the system's, whatever the list's encoding is.
    out.append("<name>");
    AppendXmlText(list_name_, EncodingOfText(list_name_), out);
    out.append("</name>\r\n");
  }
}

void PoiWriter::AppendFooter(std::string& out) const {
  if (format_ == PoiFormat::Gpx) {
    out.append("</gpx>\r\n");
  } else if (format_ == PoiFormat::Kml) {
    out.append("</Document>\r\n</kml>\r\n");
  }
}

bool PoiWriter::ReplaceLine(std::string& buffer, std::size_t start, bool comment, LineRefusal& refusal) {
  // Comment lines hold the list keeper's notes; no reader of these formats
  // shows them, so they are left out (and counted as comment lines).
  if (comment) {
    buffer.resize(start);
    return true;
  }
  const std::string_view line(buffer.data() + start, buffer.size() - start);
  const LoaderFields fields = ReadLoaderFields(line);
  if ((JudgeLoaderFields(fields) & kCoordinateProblems) != 0) {
    JudgeLoaderLine(line, refusal);
    // The refusal names the line and its fields, which must outlive the
    // line's place in the buffer.
    LetGoIfLarge(line_);
    line_.assign(line);
    const auto moved = [&](std::string_view part) {
      return part.empty() ? part : std::string_view(line_.data() + (part.data() - line.data()), part.size());
    };
    refusal.Text = line_;
    refusal.Longitude = moved(refusal.Longitude);
    refusal.Latitude = moved(refusal.Latitude);
    buffer.resize(start);
    return false;
  }
  name_ = fields.Name;
  description_ = WithoutBlanks(fields.Rest);
  // The record is made beside the line, then takes its place. For a long
  // line the buffer's earlier lines come along and the two buffers swap,
  // so that the line and its record are the most the run holds.
  const bool long_line = line.size() > kLargeLine;
  record_.clear();
  if (long_line) {
    record_.reserve(start + line.size() + kRecordSlack);
    record_.append(buffer, 0, start);
  }
  bool written = true;
  if (format_ == PoiFormat::Ov2) {
    written = AppendOv2Point(record_, fields.Longitude, fields.Latitude);
  } else {
    AppendXmlPoint(record_, fields.Longitude, fields.Latitude);
  }
  if (long_line) {
    buffer.swap(record_);
    record_.clear();
    LetGoIfLarge(record_);
  } else {
    buffer.resize(start);
    buffer.append(record_);
  }
  return written;
}

// The coordinates go out as the list writes them: the check has found them
// to be plain decimal numbers, which XML takes as they are.
void PoiWriter::AppendXmlPoint(std::string& out, std::string_view lon, std::string_view lat) const {
  // An element for a text that is not empty.
  const auto element = [&](std::string_view tag, std::string_view field) {
    if (field.find_first_not_of('"') == std::string_view::npos) return;  // no text but quotes
    out.append("<").append(tag).append(">");
    ForEachPieceOfText(field, [&](std::string_view piece) { AppendXmlText(piece, encoding_, out); });
    out.append("</").append(tag).append(">");
  };
  if (format_ == PoiFormat::Gpx) {
    out.append("  <wpt lat=\"").append(lat).append("\" lon=\"").append(lon).append("\">");
    element("name", name_);
    element("desc", description_);
    out.append("</wpt>\r\n");
    return;
  }
  out.append("<Placemark>");
  element("name", name_);
  element("description", description_);
  out.append("<Point><coordinates>").append(lon).append(",").append(lat);
  out.append("</coordinates></Point></Placemark>\r\n");
}

// A record of type 2: the type byte, the record's length, longitude and
// latitude in hundred-thousandths of a degree (all little-endian 32 bits),
// the text and a zero byte. The text is the name, and the comment behind
// " - " when the line has one, in the list's own bytes; it holds no zero
// byte, since the normalising copy leaves those out.
bool PoiWriter::AppendOv2Point(std::string& out, std::string_view lon, std::string_view lat) const {
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (!ScaledCoordinate(lon, x) || !ScaledCoordinate(lat, y)) return false;  // the check let no such one pass
  constexpr std::size_t kFixed = 1 + 4 + 4 + 4 + 1;
  const std::size_t description_size = TextSize(description_);
  std::size_t text_size = TextSize(name_) + (description_size == 0 ? 0 : 3 + description_size);
  const std::size_t most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kFixed;
  // Past 2 GiB a record's length has no room: the text is cut there.
  if (text_size > most) text_size = most;
  out += '\x02';
  AppendLittleEndian32(static_cast<std::uint32_t>(kFixed + text_size), out);
  AppendLittleEndian32(static_cast<std::uint32_t>(x), out);
  AppendLittleEndian32(static_cast<std::uint32_t>(y), out);
  const std::size_t text_start = out.size();
  const auto append = [&](std::string_view piece) { out.append(piece); };
  ForEachPieceOfText(name_, append);
  if (description_size > 0) {
    out.append(" - ");
    ForEachPieceOfText(description_, append);
  }
  out.resize(text_start + text_size);
  out += '\0';
  return true;
}

}  // namespace poiwerk::detail
