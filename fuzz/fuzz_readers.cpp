// Fuzz target for the readers of other formats, one target for all of them:
// the first byte picks the reader (its row in kReaders; a seed starts with
// its row's number), the rest is the file. Checked: every read ends; a
// point's coordinates are a decimal number's text (no blank, comma or
// quote that would break a list line) and its texts valid UTF-8 of at most
// the text limit; the named places without coordinates are at most
// kMostNamedWithout and never more than counted; a failure has a reason;
// after the end, the end stays. A reader that streams (read from the start
// to the end) gives the same points and outcome when the file comes a few
// bytes a read; only Expat's own reason for a file that is no XML may
// differ (where it sees the fault first depends on what it has been given).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "in_memory_file.h"
#include "printable.h"
#include "readers/gpx_reader.h"
#include "readers/kml_reader.h"
#include "readers/kmz_reader.h"
#include "text/message_text.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
