// Decoding and escaping for messages.
#include "text/message_text.h"

#include "files/file_system.h"
#include "files/utf16_names.h"

#include <cstdint>
#include <string>

namespace poiwerk {
namespace {

// The characters of the Windows-1252 bytes 0x80 to 0x9F; the five bytes
// the code page leaves free stand for themselves (C1, so shown escaped).
constexpr char32_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of the UTF-8 sequence at `i` and its code point; 0 when there
// is no valid sequence there.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // `i` must lie inside `bytes`: the lead byte is read before any length check. Reading through
  // unsigned char keeps bytes from 0x80 up positive where char is signed, so the range tests below
  // hold.
  const unsigned lead = byte(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upwards only codes above U+10FFFF, so
  // they fall through to the 0 below, as does a continuation byte standing first.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop below from
  // reading past the end.
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits. E2 82 AC: the lead leaves 0x2, then 0x82, then 0x20AC,
    // the euro sign.
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // The lead byte alone does not rule out every bad form: E0 80 80 comes to 0, below its minimum
  // 0x800, and F4 90 80 80 to 0x110000. `code` has been written even where 0 is returned.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(char32_t code) { return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F); }

void AppendShown(std::string& out, char32_t code) {
  if (!IsControl(code)) {
    detail::AppendUtf8(code, out);
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  // Two digits are enough, since no control is above 0x9F: 0x1B becomes \x1b.
  out += kHex[code >> 4];
  out += kHex[code & 0xF];
}

}  // namespace

// Steps from one sequence to the next and stops at the first invalid one. Empty text is valid.
bool IsValidUtf8(std::string_view bytes) {
  char32_t code = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = DecodeUtf8(bytes, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string MessageText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Plain printable ASCII, the usual case, goes through as it is.
  std::size_t plain = 0;
  while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F) ++plain;
  // Empty text returns here too. A TAB takes the long way round but comes out unchanged, as
  // IsControl excepts it.
  if (plain == bytes.size()) return std::string(bytes);
  // One invalid byte sends the whole piece to the Windows-1252 branch, even if other parts of it
  // would decode as UTF-8.
  if (IsValidUtf8(bytes)) {
    char32_t code = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      // The length is never 0 here because the whole piece was checked first; a 0 would keep the
      // loop on the same byte forever.
      i += DecodeUtf8(bytes, i, code);
      AppendShown(out, code);
    }
  } else {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      // Only 0x80 to 0x9F need the table: 0x80 takes entry 0, U+20AC. From 0xA0 up the byte equals
      // its code point, so 0xFC is U+00FC, ü.
      AppendShown(out, byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t{byte});
    }
  }
  return out;
}

// The order of the lines is fixed, and a count of zero adds none, so the result may be empty.
std::vector<std::string> ReaderLeftOutLines(const LeftOutByReader& left_out) {
  std::vector<std::string> lines;
  if (left_out.RoutePoints > 0) {
    lines.push_back(std::to_string(left_out.RoutePoints) + (left_out.RoutePoints == 1
                                                                ? " Strecken- oder Trackpunkt übergangen"
                                                                : " Strecken- und Trackpunkte übergangen"));
  }
  if (left_out.WithoutCoordinates > 0) {
    std::string line = "ohne Koordinaten: " + std::to_string(left_out.WithoutCoordinates);
    if (!left_out.NamedWithoutCoordinates.empty()) {
      line += " (Namen: ";
      const char* separator = "";
      for (const std::string& name : left_out.NamedWithoutCoordinates) {
        // Names come from the input, so each is decoded and escaped by itself; one in Windows-1252
        // does not change how the others are read.
        line.append(separator).append(MessageText(name));
        separator = ", ";
      }
      // The count may exceed the names held: 5 points with three names give "ohne Koordinaten: 5
      // (Namen: A, B, C, …)".
      if (left_out.WithoutCoordinates > left_out.NamedWithoutCoordinates.size()) line += ", …";
      line += ')';
    }
    lines.push_back(std::move(line));
  }
  if (left_out.RecordsPassedOver > 0) {
    lines.push_back(std::to_string(left_out.RecordsPassedOver) +
                    (left_out.RecordsPassedOver == 1 ? " gelöschter OV2-Datensatz übergangen"
                                                     : " gelöschte OV2-Datensätze übergangen"));
  }
  return lines;
}

// `code` matters only for a kind without words of its own; the named kinds ignore it.
std::string ReasonText(SystemErrorKind kind, int code) {
  switch (kind) {
    case SystemErrorKind::None:
      return {};
    case SystemErrorKind::EmptyPath:
      return "leerer Dateiname";
    case SystemErrorKind::NotFound:
      return "Datei nicht gefunden";
    case SystemErrorKind::NotAFolder:
      return "ein Teil des Pfades ist kein Ordner";
    case SystemErrorKind::AccessDenied:
      return "Zugriff verweigert";
    case SystemErrorKind::IsAFolder:
      return "ein Ordner, keine Datei";
    case SystemErrorKind::NotAFile:
      return "keine gewöhnliche Datei";
    case SystemErrorKind::NameTooLong:
      return "Pfad oder Name zu lang";
    case SystemErrorKind::InvalidName:
      return "ungültiger Dateiname";
    case SystemErrorKind::Locked:
      return "von einem anderen Programm gesperrt";
    case SystemErrorKind::InUseByAnotherRun:
      return std::string(kInUseByAnotherRunText);
    case SystemErrorKind::DiskFull:
      return "kein Platz mehr auf dem Datenträger";
    case SystemErrorKind::FileTooLarge:
      return "Datei zu groß";
    case SystemErrorKind::ReadOnly:
      return "Datenträger nur lesbar";
    case SystemErrorKind::TooManyOpenFiles:
      return "zu viele offene Dateien";
    case SystemErrorKind::DeviceError:
      return "Lese- oder Schreibfehler des Geräts";
    case SystemErrorKind::Interrupted:
      return "abgebrochen";
    // Empty even when `code` is not 0, so a caller has to cope with having no reason to append.
    case SystemErrorKind::ChangedMeanwhile:
    case SystemErrorKind::DeviceGone:
      return {};
    case SystemErrorKind::Other:
      // Without a default label, compilers that check switches over enums can warn of a kind added
      // without a case here.
      break;
  }
  // A code of 0 gives no text rather than "Systemfehler 0"; 5 gives "Systemfehler 5".
  return code != 0 ? "Systemfehler " + std::to_string(code) : std::string{};
}

}  // namespace poiwerk
