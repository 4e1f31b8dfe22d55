/*
 * Reads the placemarks of a KML document as points, knowing where it stands by element depths
 * alone. OnStart records the depth at which a Placemark, its first Point or a Folder opens and
 * starts collecting the texts wanted; OnEnd compares its depth with those records, closes what
 * matches and hands a finished placemark to EndPlacemark. That cuts longitude and latitude out of
 * the coordinates, has PlainDescription strip the HTML, picks the group from the open folders and
 * emits the point.
 */
#include "readers/kml_reader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/xml_reader_base.h"

namespace poiwerk::readers {

namespace detail {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a tag begins at `at` (a '<' followed by a name, an end tag's
// slash, or a comment's or declaration's '!').
bool TagAt(std::string_view text, std::size_t at) {
  // A '<' with none of these behind it is plain text, as in "a < b". The size checks keep a '<' or
  // "</" at the very end from reading past the text.
  if (at + 1 >= text.size() || text[at] != '<') return false;
  const char next = text[at + 1];
  return IsLetter(next) || next == '!' || (next == '/' && at + 2 < text.size() && IsLetter(text[at + 2]));
}

bool HasTag(std::string_view text) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (TagAt(text, at)) return true;
  }
  return false;
}

// Writes one to four bytes by the size of the code: 0xE4 gives C3 A4, 0x20AC gives E2 82 AC. Zero,
// surrogates and values past 0x10FFFF become U+FFFD.
void AppendUtf8(std::uint32_t code, std::string& out) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the HTML entity at `at` (a '&') into `out`; returns its length,
// 0 when it is none that is known (the '&' then stands as it is).
std::size_t DecodeEntity(std::string_view text, std::size_t at, std::string& out) {
  // At most nine characters may stand between '&' and ';', which fits "#1114111", the highest code
  // in decimal, and keeps a lone '&' from pairing with a semicolon far behind it.
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos || end - at > 10) return 0;
  const std::string_view name = text.substr(at + 1, end - at - 1);
  struct Named {
    std::string_view name;
    std::uint32_t code;
  };
  // Matched with case, as auml and Auml differ. nbsp gives an ordinary blank, so that
  // PlainDescription collapses it with its neighbours.
  static constexpr Named kNamed[] = {{"amp", '&'},    {"lt", '<'},      {"gt", '>'},    {"quot", '"'},
                                     {"apos", '\''},  {"nbsp", ' '},    {"auml", 0xE4}, {"ouml", 0xF6},
                                     {"uuml", 0xFC},  {"Auml", 0xC4},   {"Ouml", 0xD6}, {"Uuml", 0xDC},
                                     {"szlig", 0xDF}, {"euro", 0x20AC}, {"deg", 0xB0}};
  for (const Named& named : kNamed) {
    if (name == named.name) {
      AppendUtf8(named.code, out);
      return end - at + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t code = 0;
  for (const char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') {
      digit = static_cast<std::uint32_t>(Lower(c) - 'a' + 10);
    } else {
      return 0;
    }
    code = code * (hex ? 16u : 10u) + digit;
    if (code > 0x10FFFF) code = 0x110000;  // stays out of range, never overflows
  }
  // For a numeric reference out is first touched here, so a return of 0 leaves it unchanged and
  // the caller can add the '&' itself.
  AppendUtf8(code, out);
  return end - at + 1;
}

// The tags after which the text reads on in a new line or cell.
bool BreaksText(std::string_view tag) {
  // Compared as they stand, so the caller passes the name in lower case. Inline tags are not
  // listed: a "br" between A and B gives "A B", a "b" gives "AB".
  static constexpr std::string_view kBreaking[] = {"br", "p",  "div", "li", "tr", "td", "th", "h1",
                                                   "h2", "h3", "h4",  "h5", "h6", "ul", "ol", "table"};
  for (const std::string_view breaking : kBreaking) {
    if (tag == breaking) return true;
  }
  return false;
}

}  // namespace

std::string PlainDescription(std::string_view text) {
  text = TrimXmlSpace(text);
  // Text without a tag is taken as plain: its entities stay undecoded and its line ends stay, so
  // "A &amp; B" comes back unchanged.
  if (!HasTag(text)) return std::string(text);
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Tested before TagAt, which accepts "<!" too and would have the comment end at the first '>'
    // inside it. A comment that is never closed swallows the rest.
    if (c == '<' && text.compare(i, 4, "<!--") == 0) {
      const std::size_t end = text.find("-->", i + 4);
      i = end == std::string_view::npos ? text.size() : end + 3;
    } else if (TagAt(text, i)) {
      std::size_t start = i + 1;
      const bool closing = text[start] == '/';
      if (closing) ++start;
      std::string tag;
      for (std::size_t k = start; k < text.size() && IsLetter(text[k]) && tag.size() < 8; ++k)
        tag += Lower(text[k]);
      // The loop above stops at a digit, so an h2 tag has given only "h" and needs its digit to
      // match; "hr" is unaffected.
      if (tag == "h" && start + 1 < text.size() && text[start + 1] >= '1' && text[start + 1] <= '6')
        tag += text[start + 1];
      const std::size_t end = text.find('>', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
      if (BreaksText(tag)) plain += ' ';
      if (!closing && (tag == "script" || tag == "style")) {
        const std::size_t close = text.find("</", i);  // what a script or style holds is no text
        i = close == std::string_view::npos ? text.size() : close;
      }
    } else if (c == '&') {
      // What is decoded goes straight to plain and is not scanned again, so "&lt;" ends as a
      // literal '<' and cannot open a tag.
      const std::size_t length = DecodeEntity(text, i, plain);
      if (length == 0) plain += c;
      i += length == 0 ? 1 : length;
    } else {
      plain += c;
      ++i;
    }
  }
  // One blank for every run of blanks and line ends, none at the ends.
  std::string collapsed;
  collapsed.reserve(plain.size());
  for (const char c : plain) {
    if (IsSpace(c)) {
      if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
    } else {
      collapsed += c;
    }
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

}  // namespace detail

namespace {

class KmlReader final : public detail::XmlPointReader {
 public:
  explicit KmlReader(File& file) : XmlPointReader(file, "KML", "kml") {}

 private:
  struct Folder {
    int depth;
    std::string name;
  };

  void OnStart(std::string_view name, const XML_Char** /*attributes*/) override {
    ++depth_;
    if (placemark_depth_ > 0) {
      if (collecting_) return;  // markup inside a text: its text counts
      if (depth_ == placemark_depth_ + 1 && name == "name") {
        point_.name.clear();
        StartField(point_.name);
      } else if (depth_ == placemark_depth_ + 1 && name == "description") {
        point_.description.clear();
        StartField(point_.description);
      } else if (name == "Point" && point_depth_ == 0 && !has_point_) {
        // Taken at any depth inside the placemark, so a Point within a MultiGeometry counts; the
        // two conditions leave out nested and later ones.
        point_depth_ = depth_;
      } else if (point_depth_ > 0 && depth_ == point_depth_ + 1 && name == "coordinates") {
        coordinates_.clear();
        StartField(coordinates_);
      }
      return;
    }
    // The text being collected here is a folder's name, held in an element of folders_: a
    // push_back now could move that string.
    if (collecting_) return;
    if (name == "Placemark") {
      placemark_depth_ = depth_;
      ClearPoint(point_);
      coordinates_.clear();
      has_point_ = false;
    } else if (name == "Folder") {
      folders_.push_back({depth_, {}});
    } else if (name == "name" && !folders_.empty() && depth_ == folders_.back().depth + 1) {
      folders_.back().name.clear();
      StartField(folders_.back().name);
    }
  }

  void OnEnd() override {
    // The checks below compare depth_ with depths recorded at the start tags, so it is counted
    // down only after them.
    if (collecting_ && depth_ == field_depth_) {
      StopCollecting();
      collecting_ = false;
    }
    if (point_depth_ > 0 && depth_ == point_depth_) {
      point_depth_ = 0;
      has_point_ = true;  // the first Point is the Placemark's, whatever it held
    }
    if (placemark_depth_ > 0 && depth_ == placemark_depth_) {
      placemark_depth_ = 0;
      EndPlacemark();
    }
    if (!folders_.empty() && depth_ == folders_.back().depth) folders_.pop_back();
    --depth_;
  }

  void StartField(std::string& field) {
    Collect(field);
    collecting_ = true;
    field_depth_ = depth_;
  }

  void EndPlacemark() {
    const std::string name(detail::TrimXmlSpace(point_.name));
    // The first tuple; its first two numbers.
    std::string_view tuple = detail::TrimXmlSpace(coordinates_);
    std::size_t end = 0;
    while (end < tuple.size() && tuple[end] != ' ' && tuple[end] != '\t' && tuple[end] != '\r' &&
           tuple[end] != '\n')
      ++end;
    // For "7.1,50.2,0 8,51" the tuple is "7.1,50.2,0", first is 3 and second 8, so lon is "7.1"
    // and lat the four characters from 4, "50.2". Without a comma lon is the whole tuple and lat
    // is empty.
    tuple = tuple.substr(0, end);
    const std::size_t first = tuple.find(',');
    const std::size_t second = first == std::string_view::npos ? first : tuple.find(',', first + 1);
    const std::string_view lon = tuple.substr(0, first);
    const std::string_view lat =
        first == std::string_view::npos
            ? std::string_view()
            : tuple.substr(first + 1,
                           second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (!has_point_ || !detail::IsDecimalText(lon) || !detail::IsDecimalText(lat)) {
      CountWithout(name);
      return;
    }
    point_.lon = lon;
    point_.lat = lat;
    point_.name = name;
    point_.description = detail::PlainDescription(point_.description);
    // Innermost folder first, passing over those without a name: a placemark in an unnamed folder
    // within Hotels gets the group Hotels. The stack holds just the folders still open around the
    // placemark.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
      const std::string_view folder_name = detail::TrimXmlSpace(folder->name);
      if (!folder_name.empty()) {
        point_.group = folder_name;
        break;
      }
    }
    Emit(point_);
  }

  int depth_ = 1;
  // Zero means outside: OnStart counts up from 1 before it records a depth, so a recorded one is
  // at least 2.
  int placemark_depth_ = 0;
  int point_depth_ = 0;
  bool has_point_ = false;
  bool collecting_ = false;
  int field_depth_ = 0;
  ReadPoint point_;
  std::string coordinates_;
  std::vector<Folder> folders_;
};

}  // namespace

std::unique_ptr<PointReader> MakeKmlReader(File& file) { return std::make_unique<KmlReader>(file); }

}  // namespace poiwerk::readers
