// GPX 1.1, KML 2.2, TomTom OV2 and Garmin GPI records from repaired POI lines.
#include "formats/poi_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "pass/line_pass.h"

namespace poiwerk::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What a record adds to its line at most, but for references and
// characters that grow in UTF-8: its tags, or OV2's fixed fields.
constexpr std::size_t kRecordSlack = 256;

// Windows-1252's characters for the bytes 0x80 to 0x9F. The five bytes it
// leaves free are no characters; they stand as U+FFFD.
constexpr char16_t kNoCharacter = 0xFFFD;
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC,       kNoCharacter, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,
    0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kNoCharacter, 0x017D, kNoCharacter,
    kNoCharacter, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,
    0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, kNoCharacter, 0x017E, 0x0178};

// The plain forms of U+0100 to U+017F (Latin Extended-A: the letters of
// Central and Eastern Europe, Turkish, Maltese ...): each letter without its
// mark. The ligature IJ has no one-letter form.
constexpr std::string_view kLatinExtendedAPlain =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTt"
    "UuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kLatinExtendedAPlain.size() == 0x80);

// The UTF-8 bytes of Windows-1252's characters 0x80 to 0xFF (U+FFFD for
// the five bytes it leaves free).
struct Utf8Bytes {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
};
constexpr std::array<Utf8Bytes, 128> kWindows1252Utf8 = [] {
  std::array<Utf8Bytes, 128> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const char32_t c = k < 0x20 ? kWindows1252High[k] : static_cast<char32_t>(0x80 + k);
    Utf8Bytes& utf8 = table[k];
    if (c < 0x800) {
      utf8.bytes = {static_cast<char>(0xC0u | (c >> 6)), static_cast<char>(0x80u | (c & 0x3Fu)), 0};
      utf8.size = 2;
    } else {
      utf8.bytes = {static_cast<char>(0xE0u | (c >> 12)), static_cast<char>(0x80u | ((c >> 6) & 0x3Fu)),
                    static_cast<char>(0x80u | (c & 0x3Fu))};
      utf8.size = 3;
    }
  }
  return table;
}();

// A record made in room known to be enough, without the checks of a
// string's growth; it offers what the XML writers use of a string, and is
// appended to the output at once.
class RecordInRoom {
 public:
  explicit RecordInRoom(char* room) : begin_(room), end_(room) {}
  RecordInRoom& append(const char* bytes, std::size_t size) {
    std::memcpy(end_, bytes, size);
    end_ += size;
    return *this;
  }
  RecordInRoom& append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }
  RecordInRoom& operator+=(std::string_view bytes) { return append(bytes); }
  RecordInRoom& operator+=(char c) {
    *end_++ = c;
    return *this;
  }
  const char* data() const { return begin_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  void resize(std::size_t size) { end_ = begin_ + size; }  // back to an earlier size only
  void reserve(std::size_t /*size*/) {}

 private:
  char* begin_;
  char* end_;
};

template <class Out>
void AppendAsciiXml(char c, Out& out) {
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

// Writes `value` at `at`, little-endian; returns the place behind it.
char* PutLittleEndian32(std::uint32_t value, char* at) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
  return at + 4;
}

void AppendLittleEndian32(std::uint32_t value, std::string& out) {
  char bytes[4];
  PutLittleEndian32(value, bytes);
  out.append(bytes, sizeof bytes);
}

void AppendLittleEndian16(std::uint16_t value, std::string& out) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// Writes `value` over the `bytes` bytes at `at`, little-endian.
void SetLittleEndian(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k)
    out[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// A GPI text: its length and the language's code (EN, as the maker's POI
// loader writes it), the length again, then the text itself, which `fill`
// appends in the file's code page.
template <class Fill>
void AppendGpiText(std::string& out, Fill&& fill) {
  const std::size_t at = out.size();
  out.append("\0\0\0\0EN\0\0", 8);  // the lengths, known once the text is there
  fill();
  const auto length = static_cast<std::uint32_t>(out.size() - at - 8);
  SetLittleEndian(out, at, length + 4, 4);
  SetLittleEndian(out, at + 6, length, 2);
}

TextEncoding EncodingOfText(std::string_view text) {
  ListEncoding encoding;
  encoding.Take(text);
  return encoding.Result();
}

// The one byte of a character in OV2's Windows-1252: its own byte, its
// plain form, '?' for any other; kLeftOut for a combining mark.
constexpr int kLeftOut = -1;
int Windows1252ByteOf(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return '?';  // control characters
  if (c < 0x100) return static_cast<int>(c);
  for (std::size_t k = 0; k < kWindows1252High.size(); ++k) {
    if (kWindows1252High[k] == c && c != kNoCharacter) return static_cast<int>(0x80 + k);
  }
  if (c >= 0x100 && c < 0x180) return kLatinExtendedAPlain[c - 0x100];
  if (c >= 0x300 && c < 0x370) return kLeftOut;                 // combining marks
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) return '-';  // hyphens, dashes, minus
  return '?';
}

// Bytes that go into an OV2 text as they are: printable ASCII, and in a
// Windows-1252 text every byte of a character but the control ones.
constexpr std::array<bool, 256> kOv2PlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = true;
  return plain;
}();
constexpr std::array<bool, 256> kOv2Plain1252 = [] {
  std::array<bool, 256> plain = kOv2PlainAscii;
  for (int c = 0x80; c < 0x100; ++c) {
    plain[static_cast<std::size_t>(c)] =
        c >= 0xA0 || kWindows1252High[static_cast<std::size_t>(c - 0x80)] != kNoCharacter;
  }
  return plain;
}();

// The character of the valid UTF-8 sequence of `length` bytes at `at`.
char32_t DecodeUtf8(const char* at, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(at[k])); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3Fu);
  return c;
}

// Whether a longitude the check has taken is exactly 180: GPX ends its range
// just before it, at the same meridian as -180.
bool IsEastEnd(std::string_view lon) {
  if (!lon.empty() && lon.front() == '+') lon.remove_prefix(1);
  while (lon.size() > 1 && lon.front() == '0' && lon[1] != '.') lon.remove_prefix(1);
  if (lon.substr(0, 3) != "180" || (lon.size() > 3 && lon[3] != '.')) return false;
  return lon.size() <= 4 || lon.find_first_not_of('0', 4) == std::string_view::npos;
}

// OV2: a skipper record (type 1) stands in front of a block of records and
// gives the block's size in bytes, itself included, and the box that holds
// its points (east, north, west, south), so that a device skips a block that
// lies off its screen without reading its records. Blocks nest: the points
// held back at a time are halved along the longer side of their box until a
// block holds at most kOv2BlockPoints points; those are written in list
// order.
constexpr std::size_t kSkipperBytes = 1 + 4 * 4 + 4;
// The largest point record: type, length, coordinates, text, zero byte.
constexpr std::size_t kOv2Record = 1 + 4 + 4 + 4 + kOv2TextBytes + 1;
constexpr std::size_t kOv2BlockPoints = 32;

struct Ov2Block {
  std::size_t begin = 0;  // the block's points in the points held back
  std::size_t end = 0;
  std::int32_t west = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::int32_t north = 0;
  std::uint32_t bytes = 0;  // the skipper and everything it holds
  bool leaf = false;        // holds points, not blocks
};

// The window's entry that writes a KML in parts for Google My Maps, as the
// completion text names it (in ASCII).
constexpr std::string_view kMyMapsSplitEntry = "KML fuer Google My Maps";

constexpr std::string_view kGpxHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx version=\"1.1\" creator=\"Poiwerk 1.20\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n";
constexpr std::string_view kKmlHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
    "<Document>\r\n";

// The pieces of a field's text, then those of the comment fields behind it.
template <class Take>
void ForEachPieceOfFields(std::string_view rest, Take&& take) {
  bool first = true;
  bool in_quotes = false;
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    i = std::min(rest.find_first_of(in_quotes ? "\"" : "\",", i), rest.size());
    if (i < rest.size() && rest[i] == '"') {
      in_quotes = !in_quotes;
      continue;
    }
    const std::string_view field = WithoutBlanks(rest.substr(start, i - start));
    start = i + 1;
    if (TextSize(field) > 0) {
      if (!first) take(std::string_view(", "));
      first = false;
      ForEachPieceOfText(field, take);
    }
    if (i == rest.size()) return;
  }
}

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
    case ConversionMode::ModeGpi:
      format = PoiFormat::Gpi;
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
    case ConversionMode::ModeGpi:
      return ".gpi";
    case ConversionMode::ModeCsv:
    case ConversionMode::ModeNuvi:
      return ".csv";
  }
  return ".csv";
}

bool IsPointLine(std::string_view line) {
  return (JudgeLoaderFields(ReadLoaderFields(line)) & kCoordinateProblems) == 0;
}

std::string PointsCompletionText(const ConversionResult& result, PoiFormat format,
                                 std::uint32_t points_per_part) {
  const auto points = static_cast<std::int32_t>(static_cast<std::uint32_t>(result.ZeilenOut) -
                                                static_cast<std::uint32_t>(result.PointsLeftOut));
  std::string text;
  if (points_per_part == 0) {
    text = "Fertig: Die Datei: \r\n" + result.OutputPath + "\r\nenthaelt ";
  } else {
    // The parts on one line, so that the memo shows the count below them.
    text = "Fertig: Die " + std::to_string(result.PartPaths.size()) + " Dateien (je hoechstens " +
           std::to_string(points_per_part) + " Punkte): \r\n";
    const char* separator = "";
    for (const std::string& part : result.PartPaths) {
      text.append(separator).append(part);
      separator = ", ";
    }
    text += "\r\nenthalten ";
  }
  text += std::to_string(points) + (points == 1 ? " Punkt" : " Punkte");
  if (result.PointsLeftOut > 0) {
    // Most often the header lines of an export; no place is lost with them.
    text += "; " + std::to_string(result.PointsLeftOut) +
            (result.PointsLeftOut == 1 ? " Zeile ist kein Punkt (Kopfzeile oder falsche Koordinaten)"
                                       : " Zeilen sind keine Punkte (Kopfzeilen oder falsche Koordinaten)");
  }
  if (format == PoiFormat::Kml && points_per_part == 0 &&
      points > static_cast<std::int32_t>(kMyMapsLayerPoints)) {
    text += "\r\nGoogle My Maps nimmt hoechstens " + std::to_string(kMyMapsLayerPoints) +
            " Punkte je Ebene: \"" + std::string(kMyMapsSplitEntry) + "\" teilt";
  }
  if (format == PoiFormat::Gpi) {
    text += kGpiCopyHint;
  }
  return text;
}

std::string_view WithoutEncodingMark(std::string_view first_line) {
  if (first_line.substr(0, kUtf8Mark.size()) == kUtf8Mark) first_line.remove_prefix(kUtf8Mark.size());
  return first_line;
}

void ListEncoding::Take(std::string_view block) {
  // The mark may come in pieces, as any bytes.
  constexpr std::size_t kNoMark = kUtf8Mark.size() + 1;
  for (std::size_t k = 0; k < block.size() && mark_seen_ < kUtf8Mark.size(); ++k) {
    mark_seen_ = block[k] == kUtf8Mark[mark_seen_] ? mark_seen_ + 1 : kNoMark;
    marked_ = mark_seen_ == kUtf8Mark.size();
  }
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
      ascii_ = false;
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
  return marked_ || (valid_ && continuation_ == 0) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

namespace {

// What AppendXmlText writes for each byte at most: "&quot;".
constexpr std::size_t kXmlBytesPerByte = 6;

template <class Out>
void AppendXmlTextTo(std::string_view text, TextEncoding encoding, Out& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    // The bytes that go out as they are, in runs: the usual text is mostly that.
    const std::size_t special = std::min(FindXmlSpecial(text, i), text.size());
    out.append(text.data() + i, special - i);
    i = special;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendAsciiXml(text[i], out);
      ++i;
    } else if (encoding == TextEncoding::Windows1252) {
      const Utf8Bytes& utf8 = kWindows1252Utf8[c - 0x80];
      out.append(utf8.bytes.data(), utf8.size);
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

}  // namespace

void AppendXmlText(std::string_view text, TextEncoding encoding, std::string& out) {
  AppendXmlTextTo(text, encoding, out);
}

bool ScaledCoordinate(std::string_view decimal, std::int32_t& scaled) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
  constexpr int kDecimals = 5;
  const char* p = decimal.data();
  const char* const end = p + decimal.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const auto digit = [&] { return static_cast<unsigned char>(*p - '0'); };  // 10 or more: none
  std::uint64_t value = 0;
  const char* const whole = p;
  for (; p != end && digit() < 10; ++p) {
    value = value * 10 + digit();
    if (value > kLimit) return false;
  }
  bool any_digit = p != whole;
  int decimals = 0;
  bool round_up = false;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && digit() < 10; ++p) {
      if (decimals < kDecimals) {
        value = value * 10 + digit();
        ++decimals;
      } else if (decimals == kDecimals) {
        round_up = *p >= '5';  // only the first digit behind decides a half
        ++decimals;
      }
    }
    any_digit = any_digit || p != fraction;
  }
  if (p != end || !any_digit) return false;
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

void AppendOv2Text(std::string_view text, TextEncoding encoding, std::string& out, std::size_t& room) {
  std::size_t i = 0;
  while (i < text.size() && room > 0) {
    // Bytes that stand for themselves go in runs: the usual text is all that.
    const std::array<bool, 256>& plain =
        encoding == TextEncoding::Windows1252 ? kOv2Plain1252 : kOv2PlainAscii;
    const std::size_t run_start = i;
    const std::size_t run_end = i + std::min(room, text.size() - i);
    const std::string_view run = text.substr(0, run_end);
    for (;;) {
      i = std::min(FindOv2Stop(run, i, encoding == TextEncoding::Windows1252), run_end);
      if (i == run_end || !plain[static_cast<unsigned char>(text[i])]) break;
      ++i;  // a character of Windows-1252 between 0x80 and 0x9F
    }
    out.append(text.substr(run_start, i - run_start));
    room -= i - run_start;
    if (i == text.size() || room == 0) break;
    int byte = '?';
    std::size_t length = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    if (encoding == TextEncoding::Windows1252) {
      const bool free_byte = c >= 0x80 && c < 0xA0 && kWindows1252High[c - 0x80] == kNoCharacter;
      byte = c < 0x20 || c == 0x7F || free_byte ? '?' : c;
    } else if (c < 0x80) {
      byte = Windows1252ByteOf(c);
    } else if (bool allowed = true; const std::size_t sequence = Utf8Sequence(text, i, allowed)) {
      length = sequence;
      byte = Windows1252ByteOf(DecodeUtf8(text.data() + i, length));
    }  // else a byte that is no UTF-8: '?'
    i += length;
    if (byte == kLeftOut) continue;
    out += static_cast<char>(byte);
    --room;
  }
}

PoiWriter::PoiWriter(PoiFormat format, TextEncoding encoding, std::string_view list_name)
    : format_(format), encoding_(encoding), list_name_(list_name) {
  // The file name is the system's, whatever the list's encoding is.
  if (format_ == PoiFormat::Gpx && !list_name_.empty()) {
    type_element_ = "<type>";
    AppendXmlText(list_name_, EncodingOfText(list_name_), type_element_);
    type_element_ += "</type>";
  }
}

void PoiWriter::AppendHeader(std::string& out) {
  switch (format_) {
    case PoiFormat::Gpx:
      out.append(kGpxHeader);
      return;
    case PoiFormat::Kml: {
      // The points stand in a folder of the list's name, which a map shows
      // as one layer.
      std::string name = "<name>";
      AppendXmlText(list_name_, EncodingOfText(list_name_), name);
      name += "</name>\r\n";
      out.append(kKmlHeader).append(name).append("<Folder>\r\n").append(name);
      return;
    }
    case PoiFormat::Ov2:
      return;
    case PoiFormat::Gpi: {
      // The file's header: its kind and a name (no date, so that the same
      // list gives the same file), then the kind of data, POI, and the
      // code page of its texts.
      constexpr std::string_view kFileName = "Poiwerk";
      AppendLittleEndian32(0, out);
      AppendLittleEndian32(static_cast<std::uint32_t>(8 + 4 + 2 + 2 + kFileName.size()), out);
      out.append("GRMREC00");
      AppendLittleEndian32(0, out);  // the date
      AppendLittleEndian16(0, out);
      AppendLittleEndian16(static_cast<std::uint16_t>(kFileName.size()), out);
      out.append(kFileName);
      AppendLittleEndian32(1, out);
      AppendLittleEndian32(12, out);
      out.append(
          "POI\0\0\0"
          "00",
          8);
      AppendLittleEndian16(kGpiCodePage, out);
      AppendLittleEndian16(0, out);
      AppendGpiCategoryHead(out);
      return;
    }
  }
}

void PoiWriter::AppendFooter(std::string& out) {
  switch (format_) {
    case PoiFormat::Gpx:
      out.append("</gpx>\r\n");
      return;
    case PoiFormat::Kml:
      out.append("</Folder>\r\n</Document>\r\n</kml>\r\n");
      return;
    case PoiFormat::Ov2:
      AppendOv2Blocks(out);
      return;
    case PoiFormat::Gpi:
      AppendGpiBlocks(out);
      AppendLittleEndian32(0xFFFF, out);
      AppendLittleEndian32(0, out);
      return;
  }
}

template <class Take>
void PoiWriter::ForEachPieceOfName(Take&& take) const {
  if (!plain_fields_) {
    ForEachPieceOfText(name_, take);
  } else if (name_.size() > 2) {
    take(name_.substr(1, name_.size() - 2));  // the text between its quotes
  }
}

template <class Take>
void PoiWriter::ForEachPieceOfDescription(Take&& take) const {
  if (!plain_fields_) {
    ForEachPieceOfFields(description_, take);
  } else if (const std::string_view text = WithoutBlanks(description_); !text.empty()) {
    take(text);  // one field, no quotes in it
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
  description_ = fields.Rest;
  plain_fields_ = false;
  if (format_ == PoiFormat::Ov2) {
    // The point is held back with its record, which takes little room
    // whatever the line's length.
    const bool written = AddOv2Point(fields.Longitude, fields.Latitude);
    buffer.resize(start);
    if (ov2_records_.size() >= kOv2HeldBack) AppendOv2Blocks(buffer);
    return written;
  }
  if (format_ == PoiFormat::Gpi) {
    const bool written = AddGpiPoint(fields.Longitude, fields.Latitude);
    buffer.resize(start);
    if (gpi_records_.size() >= kOv2HeldBack) AppendGpiBlocks(buffer);
    return written;
  }
  // The record is made beside the line, then takes its place. For a long
  // line the buffer's earlier lines come along and the two buffers swap,
  // so that the line and its record are the most the run holds.
  const bool long_line = line.size() > kLargeLine;
  record_.clear();
  if (long_line) {
    record_.reserve(start + line.size() + kRecordSlack);
    record_.append(buffer, 0, start);
  }
  AppendXmlPoint(record_, fields.Longitude, fields.Latitude);
  if (long_line) {
    buffer.swap(record_);
    record_.clear();
    LetGoIfLarge(record_);
  } else {
    buffer.resize(start);
    buffer.append(record_);
  }
  return true;
}

bool PoiWriter::AppendPlainPoint(std::string_view line, std::string& out) {
  if (line.size() > kPlainPointBytes) return false;
  // Without two blanks side by side the repair leaves the usual line as it
  // is: it has at most two commas in front of its first double quote.
  LoaderFields fields;
  if (!ReadPlainPoint(line, fields) || FindDoubleBlank(line, 0) != std::string_view::npos) {
    // A longitude typed with a decimal comma, or doubled blanks.
    repaired_.clear();
    AppendRepairedCoordinates(line, repaired_);
    if (!ReadPlainPoint(repaired_, fields)) return false;
  }
  name_ = fields.Name;
  description_ = fields.Rest;
  plain_fields_ = true;
  switch (format_) {
    case PoiFormat::Ov2:
      if (!AddOv2Point(fields.Longitude, fields.Latitude)) return false;  // none such passes the check
      if (ov2_records_.size() >= kOv2HeldBack) AppendOv2Blocks(out);
      return true;
    case PoiFormat::Gpi:
      if (!AddGpiPoint(fields.Longitude, fields.Latitude)) return false;
      if (gpi_records_.size() >= kOv2HeldBack) AppendGpiBlocks(out);
      return true;
    case PoiFormat::Gpx:
    case PoiFormat::Kml: {
      // The most a record of such a line takes: its coordinates, its text
      // as XML twice (GPX's comment and description), the tags.
      const std::size_t room = line.size() * (1 + 2 * kXmlBytesPerByte) + type_element_.size() + 256;
      if (record_room_.size() < room) record_room_.resize(room);
      RecordInRoom record(record_room_.data());
      AppendXmlPoint(record, fields.Longitude, fields.Latitude);
      out.append(record.data(), record.size());
      return true;
    }
  }
  return false;
}

// The coordinates go out as the list writes them: the check has found them
// to be plain decimal numbers, which XML takes as they are.
template <class Out>
void PoiWriter::AppendXmlPoint(Out& out, std::string_view lon, std::string_view lat) const {
  const auto piece = [&](std::string_view text) { AppendXmlTextTo(text, encoding_, out); };
  const auto name = [&] {
    if (name_.find_first_not_of('"') == std::string_view::npos) return;  // no more than quotes
    out.append("<name>");
    ForEachPieceOfName(piece);
    out.append("</name>");
  };
  // The description in its element, or nothing when none of its fields
  // holds text (which leaves no text in XML either); returns where its text
  // went in `out` and its size, 0 for none.
  const auto description = [&](std::string_view open, std::string_view close) {
    const std::size_t element = out.size();
    out.append(open);
    const std::size_t text = out.size();
    ForEachPieceOfDescription(piece);
    const std::size_t size = out.size() - text;
    if (size == 0) {
      out.resize(element);
    } else {
      out.append(close);
    }
    return std::pair{text, size};
  };
  if (format_ == PoiFormat::Gpx) {
    out.append("  <wpt lat=\"").append(lat).append("\" lon=\"");
    if (IsEastEnd(lon)) {
      out.append("-180");
    } else {
      out.append(lon);
    }
    out.append("\">");
    name();
    // Apps show the one or the other: the comment is what goes to a device.
    // The same text twice, made once.
    constexpr std::string_view kDesc = "<desc>";
    constexpr std::string_view kDescEnd = "</desc>";
    if (const auto [text, size] = description("<cmt>", "</cmt>"); size > 0) {
      out.reserve(out.size() + kDesc.size() + size + kDescEnd.size());
      out.append(kDesc);
      out.append(out.data() + text, size);  // within the room just made: nothing moves
      out.append(kDescEnd);
    }
    out.append(type_element_);
    out.append("</wpt>\r\n");
    return;
  }
  out.append("<Placemark>");
  name();
  description("<description>", "</description>");
  out.append("<Point><coordinates>").append(lon).append(",").append(lat);
  out.append("</coordinates></Point></Placemark>\r\n");
}

// A record of type 2: the type byte, the record's length, longitude and
// latitude in hundred-thousandths of a degree (all little-endian 32 bits),
// the text and a zero byte. The text is the name, and the comment behind
// " - " when the line has one, in Windows-1252, at most kOv2TextBytes bytes.
bool PoiWriter::AddOv2Point(std::string_view lon, std::string_view lat) {
  Ov2Point point;
  if (!ScaledCoordinate(lon, point.x) || !ScaledCoordinate(lat, point.y))
    return false;  // the check let no such one pass
  // Room for all the records held back at once, so that the buffer never
  // grows past it.
  if (ov2_records_.capacity() < kOv2HeldBack + kOv2Record) ov2_records_.reserve(kOv2HeldBack + kOv2Record);
  point.offset = static_cast<std::uint32_t>(ov2_records_.size());
  char head[1 + 4 + 4 + 4] = {'\x02'};  // the length, known at the end, stays 0 for now
  PutLittleEndian32(static_cast<std::uint32_t>(point.y),
                    PutLittleEndian32(static_cast<std::uint32_t>(point.x), head + 5));
  ov2_records_.append(head, sizeof head);
  std::size_t room = kOv2TextBytes;
  const auto piece = [&](std::string_view text) { AppendOv2Text(text, encoding_, ov2_records_, room); };
  ForEachPieceOfName(piece);
  bool described = false;
  ForEachPieceOfDescription([&](std::string_view) { described = true; });
  if (described) {
    piece(" - ");
    ForEachPieceOfDescription(piece);
  }
  ov2_records_ += '\0';
  point.size = static_cast<std::uint32_t>(ov2_records_.size() - point.offset);
  SetLittleEndian(ov2_records_, point.offset + 1, point.size, 4);
  ov2_points_.push_back(point);
  return true;
}

namespace {

// The indices of `count` points in the order of one coordinate, points of
// the same coordinate in list order (their index order): a stable radix
// sort, three passes of 11 bits over the coordinate as an unsigned number
// in the same order. Each point's key and index stand in one number, so
// that a pass reads them in a row; the counts of all passes are taken in
// one go, and a pass in which every point has the same digit is left out.
template <class Coordinate>
void SortIndicesBy(std::size_t count, Coordinate coordinate, std::vector<std::uint32_t>& order,
                   std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) {
  constexpr std::uint32_t kBits = 11;
  constexpr std::uint32_t kPasses = 3;
  constexpr std::uint32_t kDigits = std::uint32_t{1} << kBits;
  const auto digit = [](std::uint64_t key, std::uint32_t pass) {
    return static_cast<std::uint32_t>(key >> (32 + kBits * pass)) & (kDigits - 1);
  };
  order.resize(count);
  keys.resize(count);
  scratch.resize(count);
  std::array<std::uint32_t, kPasses * kDigits> starts{};
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t key =
        std::uint64_t{static_cast<std::uint32_t>(coordinate(k)) ^ 0x80000000u} << 32 | k;
    keys[k] = key;
    for (std::uint32_t pass = 0; pass < kPasses; ++pass) ++starts[pass * kDigits + digit(key, pass)];
  }
  std::array<bool, kPasses> needed{};
  std::uint32_t last = kPasses;
  for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
    needed[pass] = starts[pass * kDigits + digit(keys[0], pass)] != count;
    if (needed[pass]) last = pass;
  }
  for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
    if (!needed[pass]) continue;
    std::uint32_t* const start = starts.data() + pass * kDigits;
    std::uint32_t sum = 0;
    for (std::uint32_t d = 0; d < kDigits; ++d) sum += std::exchange(start[d], sum);
    if (pass == last) {
      for (const std::uint64_t key : keys) order[start[digit(key, pass)]++] = static_cast<std::uint32_t>(key);
      return;
    }
    for (const std::uint64_t key : keys) scratch[start[digit(key, pass)]++] = key;
    keys.swap(scratch);
  }
  for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<std::uint32_t>(k);  // one place for all
}

// Sorts the points held back into blocks, appending the blocks to `blocks`
// in the order they are written (a block before those it holds). A block
// of more than `leaf_points` points is halved along the longer side of its
// box: the half with the smaller coordinates there (the list order breaks
// ties, so that which points go to which half is the same in every build)
// is written first. The points of a block that holds points stand in list
// order; `points` is left in file order, each block's points at its
// [begin, end).
//
// The points are sorted once by each coordinate; a block's points stand
// at the same range of both orders, so that its box is the ends of its
// ranges, and the half of one order is what the other is split by.
template <class Point>
class Ov2Blocks {
 public:
  Ov2Blocks(std::vector<Point>& points, std::vector<Ov2Block>& blocks, std::size_t leaf_points)
      : points_(points), blocks_(blocks), leaf_points_(leaf_points) {}

  void Make() {
    const std::size_t count = points_.size();
    if (count == 0) return;
    SortIndicesBy(
        count, [&](std::size_t k) { return points_[k].x; }, by_x_, keys_, key_scratch_);
    SortIndicesBy(
        count, [&](std::size_t k) { return points_[k].y; }, by_y_, keys_, key_scratch_);
    in_first_half_.resize(count);
    scratch_.resize(count + 1);
    second_half_.resize(count + 1);
    ordered_.resize(count);
    leaf_of_.resize(count);
    next_place_.resize(count);
    Block(0, count);
    // In list order, each point to the next place of its block.
    for (std::size_t k = 0; k < count; ++k) ordered_[next_place_[leaf_of_[k]]++] = points_[k];
    points_.swap(ordered_);
  }

 private:
  std::uint64_t Block(std::size_t begin, std::size_t end) {
    Ov2Block block;
    block.begin = begin;
    block.end = end;
    block.west = points_[by_x_[begin]].x;
    block.east = points_[by_x_[end - 1]].x;
    block.south = points_[by_y_[begin]].y;
    block.north = points_[by_y_[end - 1]].y;
    const std::size_t index = blocks_.size();
    std::uint64_t bytes = kSkipperBytes;
    if (end - begin <= leaf_points_) {
      block.leaf = true;
      // Its points take their places in list order once every block is made.
      for (std::size_t k = begin; k < end; ++k) {
        leaf_of_[by_x_[k]] = static_cast<std::uint32_t>(begin);
        bytes += points_[by_x_[k]].size;
      }
      next_place_[begin] = static_cast<std::uint32_t>(begin);
      blocks_.push_back(block);
    } else {
      blocks_.push_back(block);
      const bool by_latitude =
          std::int64_t{block.north} - block.south > std::int64_t{block.east} - block.west;
      std::vector<std::uint32_t>& halved = by_latitude ? by_y_ : by_x_;
      std::vector<std::uint32_t>& other = by_latitude ? by_x_ : by_y_;
      const std::size_t middle = begin + (end - begin) / 2;
      for (std::size_t k = begin; k < middle; ++k) in_first_half_[halved[k]] = 1;
      for (std::size_t k = middle; k < end; ++k) in_first_half_[halved[k]] = 0;
      // The other order split by the same halves, each half in its order.
      // Each point goes to both halves' places, and only the place of its
      // own half moves on (no branch to guess wrong): the first half into
      // scratch_, the second into second_half_, which have a place to spare
      // behind the last.
      std::size_t first = begin;
      std::size_t second = middle;
      for (std::size_t k = begin; k < end; ++k) {
        const std::uint32_t point = other[k];
        const std::size_t in_first = in_first_half_[point];
        scratch_[first] = point;
        second_half_[second] = point;
        first += in_first;
        second += 1 - in_first;
      }
      const auto at = [](std::vector<std::uint32_t>& order, std::size_t k) {
        return order.begin() + static_cast<std::ptrdiff_t>(k);
      };
      std::copy(at(scratch_, begin), at(scratch_, middle), at(other, begin));
      std::copy(at(second_half_, middle), at(second_half_, end), at(other, middle));
      bytes += Block(begin, middle);
      bytes += Block(middle, end);
    }
    blocks_[index].bytes = static_cast<std::uint32_t>(bytes);
    return blocks_[index].bytes;
  }

  std::vector<Point>& points_;
  std::vector<Ov2Block>& blocks_;
  std::size_t leaf_points_;
  std::vector<std::uint32_t> by_x_;  // the points' indices in the order of their longitude
  std::vector<std::uint32_t> by_y_;  // of their latitude
  std::vector<std::uint64_t> keys_;  // the sort's
  std::vector<std::uint64_t> key_scratch_;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint32_t> second_half_;
  std::vector<std::uint32_t> leaf_of_;     // by point: where its block's points begin
  std::vector<std::uint32_t> next_place_;  // by a block's beginning: the place of its next point
  std::vector<unsigned char> in_first_half_;
  std::vector<Point> ordered_;
};

template <class Point>
void MakeOv2Blocks(std::vector<Point>& points, std::vector<Ov2Block>& blocks,
                   std::size_t leaf_points = kOv2BlockPoints) {
  Ov2Blocks<Point>(points, blocks, leaf_points).Make();
}

}  // namespace

void PoiWriter::AppendOv2Blocks(std::string& out) {
  if (ov2_points_.empty()) return;
  std::vector<Ov2Block> blocks;
  MakeOv2Blocks(ov2_points_, blocks);
  for (const Ov2Block& block : blocks) {
    out += '\x01';
    AppendLittleEndian32(block.bytes, out);
    for (const std::int32_t side : {block.east, block.north, block.west, block.south}) {
      AppendLittleEndian32(static_cast<std::uint32_t>(side), out);
    }
    if (!block.leaf) continue;
    for (std::size_t k = block.begin; k < block.end; ++k) {
      out.append(ov2_records_, ov2_points_[k].offset, ov2_points_[k].size);
    }
  }
  ov2_records_.clear();
  ov2_points_.clear();
}

}  // namespace poiwerk::detail

namespace poiwerk::detail {

namespace {

// The largest point record: its head and fields, the name, the
// description's record.
constexpr std::size_t kGpiRecord = 12 + 8 + 3 + 8 + kGpiTextBytes + 8 + 8 + kGpiTextBytes;

}  // namespace

bool GpiCoordinate(std::string_view decimal, std::int32_t& semicircles) {
  // The value is N / 10^k degrees, N its digits and k its decimals read;
  // in units, N * 2^31 / (180 * 10^k), worked out by long division: the
  // whole part first, then one bit at a time. 180 * 10^16 < 2^61, so the
  // remainder doubled still fits 64 bits.
  constexpr std::size_t kDecimalsRead = 16;
  constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, kDecimalsRead + 1> powers{};
    powers[0] = 1;
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = 10 * powers[k - 1];
    return powers;
  }();
  const char* p = decimal.data();
  const char* const end = p + decimal.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const auto digit = [&] { return static_cast<unsigned char>(*p - '0'); };  // 10 or more: none
  std::uint64_t whole = 0;
  const char* const whole_digits = p;
  for (; p != end && digit() < 10; ++p) {
    whole = whole * 10 + digit();
    if (whole > 180) return false;
  }
  std::uint64_t fraction = 0;  // the decimals read, as a number
  std::size_t read = 0;        // how many: k
  bool any_digit = p != whole_digits;
  if (p != end && *p == '.') {
    const char* const decimals = ++p;
    for (; p != end && digit() < 10; ++p) {
      if (read < kDecimalsRead) {
        fraction = fraction * 10 + digit();
        ++read;
      }
    }
    any_digit = any_digit || p != decimals;
  }
  if (p != end || !any_digit) return false;
  const std::uint64_t scale = kPowersOfTen[read];  // 10^k
  if (whole == 180 && fraction != 0) return false;
  const std::uint64_t denominator = 180 * scale;
  const std::uint64_t numerator = whole * scale + fraction;  // at most 180 * 10^16
  std::uint64_t units = 0;
  std::uint64_t remainder = 0;
  if (numerator < std::uint64_t{1} << 32) {
    // N * 2^31 fits 64 bits (up to seven decimals always): one division.
    const std::uint64_t shifted = numerator << 31;
    units = shifted / denominator;
    remainder = shifted % denominator;
  } else {
    units = numerator / denominator;
    remainder = numerator % denominator;
    // As many bits at a time as the remainder, shifted, keeps within 64 bits.
    const int room = std::countl_zero(denominator) - 1;  // remainder << room < 2^63
    for (int left = 31; left > 0;) {
      const int step = std::min(left, room);
      remainder <<= step;
      units = (units << step) + remainder / denominator;
      remainder %= denominator;
      left -= step;
    }
  }
  if (2 * remainder >= denominator) ++units;  // never exactly half: to the nearest
  constexpr std::uint64_t kHalfTurn = std::uint64_t{1} << 31;
  if (units >= kHalfTurn) {
    // Only 180 degrees (or a hair below it) comes this far: the meridian of -180.
    semicircles = std::numeric_limits<std::int32_t>::min();
    return true;
  }
  semicircles = negative ? -static_cast<std::int32_t>(units) : static_cast<std::int32_t>(units);
  return true;
}

// A point record (type 0x80002): the type, the size of what follows the
// next field, the size of the point's own fields (latitude and longitude in
// semicircles, 1, 0 and the name), then the description's record (type
// 0xA) when the line has comment fields. All numbers little-endian.
bool PoiWriter::AddGpiPoint(std::string_view lon, std::string_view lat) {
  Ov2Point point;
  if (!GpiCoordinate(lon, point.x) || !GpiCoordinate(lat, point.y)) return false;  // the check let none pass
  // Room for all the records held back at once, as for OV2.
  if (gpi_records_.capacity() < kOv2HeldBack + kGpiRecord) gpi_records_.reserve(kOv2HeldBack + kGpiRecord);
  point.offset = static_cast<std::uint32_t>(gpi_records_.size());
  std::string& out = gpi_records_;
  char head[4 * 5 + 2 + 1] = {};  // the sizes, known at the end, stay 0 for now
  PutLittleEndian32(0x80002, head);
  PutLittleEndian32(static_cast<std::uint32_t>(point.x),
                    PutLittleEndian32(static_cast<std::uint32_t>(point.y), head + 12));
  head[20] = 1;
  out.append(head, sizeof head);
  AppendGpiText(out, [&] {
    std::size_t room = kGpiTextBytes;
    ForEachPieceOfName([&](std::string_view text) { AppendOv2Text(text, encoding_, out, room); });
  });
  const auto own = static_cast<std::uint32_t>(out.size() - point.offset - 12);
  bool described = false;
  ForEachPieceOfDescription([&](std::string_view) { described = true; });
  if (described) {
    AppendLittleEndian32(0xA, out);
    const std::size_t size_at = out.size();
    AppendLittleEndian32(0, out);
    AppendGpiText(out, [&] {
      std::size_t room = kGpiTextBytes;
      ForEachPieceOfDescription([&](std::string_view text) { AppendOv2Text(text, encoding_, out, room); });
    });
    SetLittleEndian(out, size_at, static_cast<std::uint32_t>(out.size() - size_at - 4), 4);
  }
  point.size = static_cast<std::uint32_t>(out.size() - point.offset);
  SetLittleEndian(out, point.offset + 4, point.size - 12, 4);
  SetLittleEndian(out, point.offset + 8, own, 4);
  gpi_points_.push_back(point);
  return true;
}

// The category (type 0x80009): its size, the size of its own fields (the
// same: it has no picture), its name, the list's name, then its points in
// blocks of nearby ones, each a record of type 0x80008 with the box that
// holds its points (north, east, south, west) in front of them, so that a
// device skips a block off its screen. The file ends with a record of type
// 0xFFFF. The category's head is written with the file's header, its size
// as 0 until every point is written (LateBytes).
void PoiWriter::AppendGpiCategoryHead(std::string& out) {
  std::string name;
  AppendGpiText(name, [&] {
    std::size_t room = kGpiTextBytes;
    AppendOv2Text(list_name_, EncodingOfText(list_name_), name, room);
  });
  gpi_size_at_ = out.size() + 4;
  gpi_category_size_ = name.size();
  AppendLittleEndian32(0x80009, out);
  AppendLittleEndian32(0, out);
  AppendLittleEndian32(0, out);
  out.append(name);
}

// The points held back, in blocks of at most 128 of them.
void PoiWriter::AppendGpiBlocks(std::string& out) {
  constexpr std::size_t kGpiBlockPoints = 128;
  constexpr std::uint32_t kBlockFields = 4 * 4 + 4 + 2 + 1;
  if (gpi_points_.empty()) return;
  std::vector<Ov2Block> blocks;
  MakeOv2Blocks(gpi_points_, blocks, kGpiBlockPoints);
  for (const Ov2Block& block : blocks) {
    if (!block.leaf) continue;
    std::uint32_t block_size = kBlockFields;
    for (std::size_t k = block.begin; k < block.end; ++k) block_size += gpi_points_[k].size;
    gpi_category_size_ += 12 + std::uint64_t{block_size};
    AppendLittleEndian32(0x80008, out);
    AppendLittleEndian32(block_size, out);
    AppendLittleEndian32(kBlockFields, out);
    for (const std::int32_t side : {block.north, block.east, block.south, block.west}) {
      AppendLittleEndian32(static_cast<std::uint32_t>(side), out);
    }
    AppendLittleEndian32(0, out);
    AppendLittleEndian16(1, out);
    out += '\0';
    for (std::size_t k = block.begin; k < block.end; ++k) {
      out.append(gpi_records_, gpi_points_[k].offset, gpi_points_[k].size);
    }
  }
  gpi_records_.clear();
  gpi_points_.clear();
}

bool PoiWriter::LateBytes(std::uint64_t& offset, std::string& bytes) const {
  if (format_ != PoiFormat::Gpi) return false;
  offset = gpi_size_at_;
  bytes.clear();
  const auto size = static_cast<std::uint32_t>(gpi_category_size_);
  AppendLittleEndian32(size, bytes);
  AppendLittleEndian32(size, bytes);
  return true;
}

}  // namespace poiwerk::detail
