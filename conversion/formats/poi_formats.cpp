// The table's facts for the run, the completion text of the point formats,
// and PoiWriter, which hands each line to its format's writer.
#include "formats/poi_formats.h"

#include <type_traits>
#include <utility>

#include "pass/line_pass.h"

namespace poiwerk::detail {
namespace {

// What a record adds to its line at most, but for references and
// characters that grow in UTF-8: its tags, or OV2's fixed fields.
constexpr std::size_t kRecordSlack = 256;

// The window's entry that writes a KML in parts for Google My Maps, as the
// completion text names it: as its menu reads (UTF-8, in a text of ASCII
// otherwise).
constexpr std::string_view kMyMapsSplitEntry = "KML f\u00fcr Google My Maps (je 2000 Punkte)";
static_assert(kMyMapsLayerPoints == 2000, "the entry's caption names the points of a layer");

// Each point format of the table has its writer in PoiWriter::Formats, at
// the place of its PoiFormat.
template <class Formats, std::size_t... k>
constexpr bool WritersInOrder(std::index_sequence<k...>) {
  return ((std::variant_alternative_t<k, Formats>::kFormat == static_cast<PoiFormat>(k)) && ...);
}

}  // namespace

bool PoiFormatOf(ConversionMode mode, PoiFormat& format) {
  const ModeRow& row = RowOf(mode);
  if (row.writes_points) format = row.format;
  return row.writes_points;
}

std::string_view ExtensionOf(ConversionMode mode) { return RowOf(mode).extension; }

bool IsPointLine(std::string_view line) {
  return (JudgeLoaderFields(ReadLoaderFields(line)) & kCoordinateProblems) == 0;
}

std::string PointsCompletionText(const ConversionResult& result, PoiFormat format,
                                 std::uint32_t points_per_part, std::string_view after_count) {
  const auto points = static_cast<std::int32_t>(static_cast<std::uint32_t>(result.ZeilenOut) -
                                                static_cast<std::uint32_t>(result.PointsLeftOut));
  std::string text;
  if (points_per_part == 0) {
    text = "Fertig: Die Datei: \r\n" + result.OutputPath + "\r\nenthaelt ";
  } else {
    // The parts on one line, so that the memo shows the count below them.
    const bool one = result.PartPaths.size() == 1;
    text = (one ? std::string("Fertig: Die Datei (hoechstens ")
                : "Fertig: Die " + std::to_string(result.PartPaths.size()) + " Dateien (je hoechstens ") +
           std::to_string(points_per_part) + " Punkte): \r\n";
    const char* separator = "";
    for (const std::string& part : result.PartPaths) {
      text.append(separator).append(part);
      separator = ", ";
    }
    text += one ? "\r\nenthaelt " : "\r\nenthalten ";
  }
  text += std::to_string(points) + (points == 1 ? " Punkt" : " Punkte");
  if (format == PoiFormat::Gpi && !result.GpiSymbolPath.empty() && result.GpiSymbolRefusal.empty()) {
    text += ", mit Symbol " + SymbolNameOf(result.GpiSymbolPath);
  }
  text += after_count;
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
  if (format == PoiFormat::Kml && points_per_part != 0) {
    // My Maps takes one file as one layer.
    text += result.PartPaths.size() == 1 ? "\r\nIn Google My Maps die Datei als eigene Ebene importieren"
                                         : "\r\nIn Google My Maps jede Datei als eigene Ebene importieren";
  }
  if (format == PoiFormat::Gpi) {
    text += result.PartPaths.size() > 1 ? kGpiCopyHintForParts : kGpiCopyHint;
  }
  return text;
}

std::string SymbolNameOf(std::string_view symbol_path) {
#ifdef _WIN32
  const std::size_t folder_end = symbol_path.find_last_of("/\\:");
#else
  const std::size_t folder_end = symbol_path.rfind('/');
#endif
  return std::string(folder_end == std::string_view::npos ? symbol_path : symbol_path.substr(folder_end + 1));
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

PoiWriter::Formats PoiWriter::MakeFormat(PoiFormat format, std::string_view list_name, const GpiSetup& gpi) {
  static_assert(std::variant_size_v<Formats> == kPointModes, "a writer for each point format of the table");
  static_assert(WritersInOrder<Formats>(std::make_index_sequence<std::variant_size_v<Formats>>()));
  switch (format) {
    case PoiFormat::Gpx:
      return GpxFormat(list_name);
    case PoiFormat::Kml:
      return KmlFormat(list_name);
    case PoiFormat::Ov2:
      return Ov2Format(list_name);
    case PoiFormat::Gpi:
      return GpiFormat(list_name, gpi);
  }
  return GpxFormat(list_name);
}

PoiWriter::PoiWriter(PoiFormat format, TextEncoding encoding, std::string_view list_name, const GpiSetup& gpi)
    : format_(MakeFormat(format, list_name, gpi)), encoding_(encoding) {}

void PoiWriter::AppendHeader(std::string& out) {
  std::visit(
      [&](auto& format) {
        if constexpr (requires { format.SetPart(part_); }) {
          if (parts_named_) format.SetPart(++part_);
        }
        format.AppendHeader(out);
      },
      format_);
}

void PoiWriter::AppendFooter(std::string& out) {
  std::visit([&](auto& format) { format.AppendFooter(out); }, format_);
}

bool PoiWriter::LateBytes(std::uint64_t& offset, std::string& bytes) const {
  return std::visit([&](const auto& format) { return format.LateBytes(offset, bytes); }, format_);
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
  const PointFields point{fields, false};
  return std::visit([&](auto& format) { return ReplaceLineIn(format, point, buffer, start, line); }, format_);
}

template <class Format>
bool PoiWriter::ReplaceLineIn(Format& format, const PointFields& point, std::string& buffer,
                              std::size_t start, std::string_view line) {
  if constexpr (Format::kHeldBack) {
    // The point is held back with its record, which takes little room
    // whatever the line's length.
    const bool written = format.Hold(point, encoding_);
    buffer.resize(start);
    if (format.HeldEnough()) format.AppendHeld(buffer);
    return written;
  } else {
    // The record is made beside the line, then takes its place. For a long
    // line the buffer's earlier lines come along and the two buffers swap,
    // so that the line and its record are the most the run holds.
    const bool long_line = line.size() > kLargeLine;
    record_.clear();
    if (long_line) {
      record_.reserve(start + line.size() + kRecordSlack);
      record_.append(buffer, 0, start);
    }
    format.AppendRecord(record_, point, encoding_);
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
  const PointFields point{fields, true};
  return std::visit([&](auto& format) { return AppendPlainPointIn(format, point, out, line.size()); },
                    format_);
}

template <class Format>
bool PoiWriter::AppendPlainPointIn(Format& format, const PointFields& point, std::string& out,
                                   std::size_t line_size) {
  if constexpr (Format::kHeldBack) {
    if (!format.Hold(point, encoding_)) return false;  // none such passes the check
    if (format.HeldEnough()) format.AppendHeld(out);
    return true;
  } else {
    const std::size_t room = format.RecordRoom(line_size);
    if (record_room_.size() < room) record_room_.resize(room);
    RecordInRoom record(record_room_.data());
    format.AppendRecord(record, point, encoding_);
    out.append(record.data(), record.size());
    return true;
  }
}

}  // namespace poiwerk::detail
