// Fuzz target for the readers of other formats, one target for all of them
// (CI's time): the first byte picks the reader, 'o' OV2 and 'g' GPI, any
// other byte GPX, KML or KMZ by its number; the rest is the file.
//
// GPX, KML, KMZ: every read ends; a point's coordinates are a decimal
// number's text (no blank, comma or quote that would break a list line) and
// its texts valid UTF-8 of at most the text limit; the named places without
// coordinates are at most kMostNamedWithout and never more than counted; a
// failure has a reason; after the end, the end stays. A reader that streams
// gives the same points and outcome when the file comes a few bytes a read;
// only Expat's own reason for a file that is no XML may differ.
//
// OV2, GPI: no reader reads out of bounds or stops without an answer; each
// point's coordinates are decimal text (GPI's within 180 degrees, as its
// writer takes them), its texts valid UTF-8 and within the limit; the end
// stays the end; the OV2 walk of the kind's rule agrees with the OV2 reader
// on whole files; the kind's rule takes any bytes under any name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "formats/poi_formats.h"
#include "in_memory_file.h"
#include "printable.h"
#include "readers/gpi_reader.h"
#include "readers/gpx_reader.h"
#include "readers/input_kind.h"
#include "readers/kml_reader.h"
#include "readers/kmz_reader.h"
#include "readers/ov2_reader.h"
#include "readers/record_input.h"
#include "text/message_text.h"

namespace xml_readers {

using poiwerk::File;
using poiwerk::readers::PointReader;
using poiwerk::readers::ReadPoint;

struct ReaderRow {
  const char* name;
  std::unique_ptr<PointReader> (*make)(File&);
  bool streams;  // reads only from the start to the end (no ReadAt)
};

// New readers are added at the end, so that the seeds keep their reader.
const ReaderRow kReaders[] = {
    {"GPX", poiwerk::readers::MakeGpxReader, true},
    {"KML", poiwerk::readers::MakeKmlReader, true},
    {"KMZ", poiwerk::readers::MakeKmzReader, false},
};

constexpr std::size_t kMostText = 64 * 1024;

[[noreturn]] void Fail(const ReaderRow& row, const char* what, std::string_view input,
                       std::string_view detail) {
  std::fprintf(stderr, "\nreaders (%s): %s\n  input:  \"%s\"\n  detail: \"%s\"\n", row.name, what,
               poiwerk::fuzz::Printable(input).c_str(), poiwerk::fuzz::Printable(detail).c_str());
  std::abort();
}

bool IsCoordinateText(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return false;
  }
  return true;
}

std::string Shown(const ReadPoint& point) {
  return point.lon + "|" + point.lat + "|" + point.name + "|" + point.description + "|" + point.group;
}

struct Outcome {
  std::vector<std::string> points;
  std::string error;
  std::uint64_t route_points = 0;
  std::uint64_t without = 0;
  std::size_t named = 0;
};

Outcome Read(const ReaderRow& row, std::string_view input, std::size_t most_per_read) {
  poiwerk::testing::InMemoryFile file(std::string(input), most_per_read);
  const std::unique_ptr<PointReader> reader = row.make(file);
  Outcome outcome;
  ReadPoint point;
  while (reader->Next(point)) {
    if (!IsCoordinateText(point.lon) || !IsCoordinateText(point.lat))
      Fail(row, "coordinates that are no decimal number's text", input, point.lon + "," + point.lat);
    for (const std::string* text : {&point.name, &point.description, &point.group}) {
      if (!poiwerk::IsValidUtf8(*text)) Fail(row, "a text that is no UTF-8", input, *text);
      if (text->size() > kMostText) Fail(row, "a text past the limit", input, text->substr(0, 100));
    }
    outcome.points.push_back(Shown(point));
  }
  if (reader->Next(point)) Fail(row, "a point after the end", input, Shown(point));
  if (reader->failed()) {
    outcome.error = reader->error().error;
    if (outcome.error.empty()) Fail(row, "a failure without a reason", input, "");
  }
  const poiwerk::readers::ReaderNotes& notes = reader->notes();
  if (notes.named_without.size() > poiwerk::readers::kMostNamedWithout ||
      notes.named_without.size() > notes.without_coordinates)
    Fail(row, "more places named than counted or allowed", input, std::to_string(notes.named_without.size()));
  outcome.route_points = notes.route_points;
  outcome.without = notes.without_coordinates;
  outcome.named = notes.named_without.size();
  return outcome;
}

int Fuzz(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ReaderRow& row = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome whole = Read(row, input, std::numeric_limits<std::size_t>::max());
  if (row.streams) {
    const Outcome in_pieces = Read(row, input, 1 + data[0] / 16);
    constexpr std::string_view kNoXml = "kein gültiges XML";
    const bool both_no_xml = whole.error.rfind(kNoXml, 0) == 0 && in_pieces.error.rfind(kNoXml, 0) == 0;
    if (in_pieces.points != whole.points || (in_pieces.error != whole.error && !both_no_xml) ||
        in_pieces.route_points != whole.route_points || in_pieces.without != whole.without ||
        in_pieces.named != whole.named)
      Fail(row, "another outcome when the file comes in pieces", input,
           whole.error + " / " + in_pieces.error);
  }
  return 0;
}

}  // namespace xml_readers

namespace record_readers {

using poiwerk::File;
using poiwerk::FileIdentity;
using poiwerk::FsResult;

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "\nreaders: %s\n  input:  \"%s\"\n  detail: \"%s\"\n", what,
               poiwerk::fuzz::Printable(input).c_str(), poiwerk::fuzz::Printable(detail).c_str());
  std::abort();
}

// A file of the bytes given, read in pieces of at most 7 bytes so that every
// reader's buffering is crossed.
class BytesFile final : public File {
 public:
  explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    got = std::min({capacity, bytes_.size() - at_, std::size_t{7}});
    std::memcpy(buffer, bytes_.data() + at_, got);
    at_ += got;
    return FsResult::Ok();
  }
  FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (offset >= bytes_.size()) return FsResult::Ok();
    got = std::min<std::size_t>(capacity, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, got);
    return FsResult::Ok();
  }
  FsResult Write(const char*, std::size_t) override { return FsResult::Fail("read only"); }
  FsResult WriteAt(std::uint64_t, const char*, std::size_t) override { return FsResult::Fail("read only"); }
  FsResult Sync() override { return FsResult::Ok(); }
  FsResult Close() override { return FsResult::Ok(); }
  FsResult Identify(FileIdentity& identity) override {
    identity = FileIdentity{};
    identity.exists = true;
    identity.size = bytes_.size();
    return FsResult::Ok();
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct Reader {
  char letter;
  std::unique_ptr<poiwerk::readers::PointReader> (*make)(File&);
  // Whether a coordinate of this format is text its writer takes.
  bool (*coordinate)(std::string_view);
};

// OV2's numbers are any 32-bit ones, also far beyond 180 degrees (the
// run's check refuses those as a list's): decimal text, and the writers'
// own numbers where they fit.
bool Ov2Coordinate(std::string_view text) {
  std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? "" : digits.substr(point + 1);
  const auto all_digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(decimals)) || decimals.size() > 5)
    return false;
  std::int32_t scaled = 0;
  return poiwerk::detail::ScaledCoordinate(text, scaled) || whole.size() >= 5;
}
bool GpiCoordinate(std::string_view text) {
  std::int32_t semicircles = 0;
  return poiwerk::detail::GpiCoordinate(text, semicircles);
}

constexpr Reader kReaders[] = {
    {'o', poiwerk::readers::MakeOv2Reader, Ov2Coordinate},
    {'g', poiwerk::readers::MakeGpiReader, GpiCoordinate},
};

const Reader& ReaderFor(unsigned char first) {
  for (const Reader& reader : kReaders) {
    if (reader.letter == static_cast<char>(first)) return reader;
  }
  return kReaders[first % std::size(kReaders)];
}

int Fuzz(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view bytes = input.substr(1);
  const Reader& chosen = ReaderFor(data[0]);

  BytesFile file(bytes);
  const auto reader = chosen.make(file);
  poiwerk::readers::ReadPoint point;
  std::size_t points = 0;
  while (reader->Next(point)) {
    if (++points > bytes.size()) Fail("more points than bytes", input, point.name);
    if (!chosen.coordinate(point.lon) || !chosen.coordinate(point.lat))
      Fail("a coordinate the writers do not take", input, point.lon + "," + point.lat);
    for (const std::string* text : {&point.name, &point.description, &point.group}) {
      if (!poiwerk::IsValidUtf8(*text)) Fail("a text that is no UTF-8", input, *text);
      if (text->size() > poiwerk::readers::detail::kMostTextBytes)
        Fail("a text past the limit", input, *text);
    }
  }
  if (reader->Next(point)) Fail("a point after the end", input, point.name);
  if (reader->failed() && reader->error().error.empty()) Fail("a failure without a reason", input, "");
  if (chosen.letter == 'o' && !bytes.empty() &&
      poiwerk::readers::Ov2RecordsAddUp(bytes, true) == reader->failed())
    Fail("the kind's OV2 walk and the reader disagree", input, reader->error().error);

  if (chosen.letter == 'g') {
    // The first category's picture, walked by the records' sizes alone.
    BytesFile again(bytes);
    const std::string bitmap = poiwerk::readers::GpiCategoryBitmap(again);
    if (bitmap.size() > bytes.size()) Fail("a picture larger than the file", input, "");
    if (!bitmap.empty() && bytes.find(bitmap) == std::string_view::npos)
      Fail("a picture that is not the file's bytes", input, "");
  }

  for (const char* path : {"a.ov2", "a.gpx", "a.asc"}) {
    const auto kind = poiwerk::readers::InputKindOf(path, bytes.substr(0, poiwerk::readers::kInputKindBytes));
    if (std::string_view(path) == "a.asc" && kind != poiwerk::readers::InputKind::List)
      Fail("an *.asc that is no list", input, path);
  }
  return 0;
}

}  // namespace record_readers

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] == 'o' || data[0] == 'g') return record_readers::Fuzz(data, size);
  return xml_readers::Fuzz(data, size);
}
