// poiwerk-cli: argument handling and reporting around ConvertFile and CheckFile.
// Messages are UTF-8; file names and line contents in them are decoded by the
// rule for lists and their control characters escaped (message_text.h).
#include "cli.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "device/garmin_device.h"
#include "files/file_system.h"
#include "formats/mode_table.h"
#include "formats/poi_formats.h"
#include "help.h"
#include "hints/list_hints.h"
#include "interrupt.h"
#include "pass/line_report.h"
#include "readers/input_kind.h"
#include "run/point_lines.h"
#include "text/message_text.h"

namespace poiwerk {
namespace {

constexpr const char* kVersion = "poiwerk-cli 1.20\n";

// What the first operand names: a mode of the table of modes, or check,
// which writes nothing.
struct Command {
  const detail::ModeRow* row = nullptr;  // none: check
  bool Check() const { return row == nullptr; }
  bool Is(ConversionMode mode) const { return row != nullptr && row->mode == mode; }
};

std::optional<Command> CommandNamed(const std::string& name) {
  if (name == "check") return Command{};
  if (const detail::ModeRow* row = detail::RowNamed(name)) return Command{row};
  return std::nullopt;
}

// The names of the modes that `of_row` picks, in the table's order: "a, b
// und c" with `last` " und ".
template <class OfRow>
std::string ModeNames(OfRow of_row, std::string_view last) {
  std::vector<std::string_view> names;
  for (const detail::ModeRow& row : detail::kModes) {
    if (of_row(row)) names.push_back(row.name);
  }
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    text.append(k == 0 ? "" : k + 1 == names.size() ? last : ", ").append(names[k]);
  }
  return text;
}

void ReportFailure(std::ostream& err, const std::string& file, const std::string& error_text,
                   SystemErrorKind kind, int code) {
  err << "poiwerk-cli: " << MessageText(file) << ": " << MessageText(error_text);
  const std::string reason = ReasonText(kind, code);
  if (!reason.empty()) err << " (" << reason << ')';
  err << '\n';
}

// Whether two paths name one file: the same text, the same text but for
// case where the file system ignores case, or one file under two names.
bool NameOneFile(const std::string& a, const std::string& b, FileSystem& fs) {
  if (a == b) return true;
#if defined(_WIN32) || defined(__APPLE__)
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() == b.size() &&
      std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); })) {
    return true;
  }
#endif
  return fs.SameFile(a, b);
}

// The files of a call that would replace something the call did not mean
// to, one line each: in asc an output that is not the input itself, in
// every mode an output that is another input or an earlier file's output.
// An input of another format is refused where the mode would only write it
// anew (gpx from a GPX); its asc output is another file, beside it.
template <class OutputOf>
std::vector<std::string> Refusals(const std::vector<std::string>& files, ConversionMode mode, FileSystem& fs,
                                  OutputOf&& output_of) {
  std::vector<std::string> refusals;
  std::vector<std::string> outputs;
  // What each output really writes: a link at an output path (even one that
  // points nowhere yet) is followed, so that it cannot lead a later file's
  // output onto an earlier one.
  std::vector<std::string> targets;
  for (const std::string& file : files) {
    outputs.push_back(output_of(file));
    // A link the run will not follow is refused by the run itself.
    targets.emplace_back();
    if (!fs.WriteTarget(outputs.back(), targets.back()).ok()) targets.back() = outputs.back();
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& output = outputs[i];
    const readers::InputKind kind = detail::InputKindOfFile(files[i], fs);
    std::string why = detail::SameFormatRefusal(kind, mode);
    if (why.empty() && kind == readers::InputKind::List && mode == ConversionMode::ModeAsc &&
        !NameOneFile(output, files[i], fs)) {
      why = "asc würde " + MessageText(output) + " ersetzen, nicht die Eingabe selbst";
    }
    for (std::size_t j = 0; j < files.size() && why.empty(); ++j) {
      // The same input given twice is caught below, by its output.
      if (j != i && !NameOneFile(files[j], files[i], fs) &&
          (NameOneFile(output, files[j], fs) || NameOneFile(targets[i], files[j], fs))) {
        why = "die Ausgabe " + MessageText(output) + " ist zugleich die Eingabe " + MessageText(files[j]);
      }
    }
    for (std::size_t k = 0; k < i && why.empty(); ++k) {
      if (NameOneFile(output, outputs[k], fs) || NameOneFile(targets[i], targets[k], fs)) {
        why = "die Ausgabe " + MessageText(output) + " ist schon die Ausgabe von " + MessageText(files[k]);
      }
    }
    if (!why.empty())
      refusals.push_back(MessageText(files[i]) + ": abgelehnt: " + why + " (nichts umgewandelt)");
  }
  return refusals;
}

// gpx, kml, ov2, gpi: the points written, and on standard error the POI lines
// that are none, so that a list keeper learns of them.
// In parts, the line names each part. A KML too large for one layer of
// Google My Maps, written whole, is written all the same; standard error
// says how to split it.
void ReportPoints(std::ostream& out, std::ostream& err, const std::string& file, ConversionMode mode,
                  std::uint32_t points_per_part, const ConversionResult& result) {
  const auto points = static_cast<std::int64_t>(result.ZeilenOut) - result.PointsLeftOut;
  if (points_per_part == 0) {
    out << MessageText(result.OutputPath);
  } else {
    const char* separator = "";
    for (const std::string& part : result.PartPaths) {
      out << separator << MessageText(part);
      separator = ", ";
    }
  }
  out << ": " << points << (points == 1 ? " Punkt" : " Punkte");
  if (points_per_part != 0) {
    out << " in " << result.PartPaths.size() << (result.PartPaths.size() == 1 ? " Teil" : " Teilen");
  }
  out << ", " << result.ZeilenKommentar << " Kommentarzeilen";
  const bool symbol = !result.GpiSymbolPath.empty() && result.GpiSymbolRefusal.empty();
  if (symbol) out << ", mit Symbol " << MessageText(result.GpiSymbolPath);
  out << '\n';
  // A BMP that could not be the symbol: the GPI is there, without one.
  if (!result.GpiSymbolRefusal.empty()) {
    err << "poiwerk-cli: " << MessageText(result.GpiSymbolPath) << ": " << kSymbolRefusedText << ": "
        << MessageText(result.GpiSymbolRefusal) << '\n';
  }
  if (mode == ConversionMode::ModeKml && points_per_part != 0 && !result.PartPaths.empty()) {
    // My Maps takes one file as one layer.
    err << "poiwerk-cli: "
        << (result.PartPaths.size() == 1 ? "in Google My Maps die Datei als eigene Ebene importieren"
                                         : "in Google My Maps jede Datei als eigene Ebene importieren")
        << '\n';
  }
  if (mode == ConversionMode::ModeKml && points_per_part == 0 && points > kMyMapsLayerPoints) {
    err << "poiwerk-cli: " << MessageText(result.OutputPath) << ": " << points
        << " Punkte; Google My Maps nimmt höchstens " << kMyMapsLayerPoints
        << " Punkte je Ebene, in Teilen: poiwerk-cli --teilen " << kMyMapsLayerPoints << " kml "
        << MessageText(file) << '\n';
  }
  if (result.PointsLeftOut > 0) {
    err << "poiwerk-cli: " << MessageText(file) << ": " << result.PointsLeftOut
        << (result.PointsLeftOut == 1 ? " POI-Zeile" : " POI-Zeilen")
        << " ohne gültige Koordinaten nicht geschrieben (Zeilen nennt --report)\n";
  }
}

// A number of an option, in decimal digits, from 1 to `most` (at most
// 1,000,000,000): the N of --teilen N, the METER of --naehe METER (a GPI's
// distance field has 16 bits).
bool WholeNumber(const std::string& text, std::uint32_t most, std::uint32_t& number) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const std::uint64_t value = std::stoull(text);
  if (value < 1 || value > most) return false;
  number = static_cast<std::uint32_t>(value);
  return true;
}

// Metres as the user writes them: "50", "12,5".
std::string MetresText(double metres) {
  const auto tenths = static_cast<std::uint64_t>(std::llround(metres * 10));
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text.append(",").append(std::to_string(tenths % 10));
  return text;
}

// The N of --nah N: metres from 0 to kMostNearMetres, whole or with one
// decimal behind a comma or a point ("12,5").
bool NearMetres(const std::string& text, double& metres) {
  const std::size_t mark = text.find_first_of(",.");
  const std::string whole = text.substr(0, mark);
  const std::string tenth = mark == std::string::npos ? "" : text.substr(mark + 1);
  const auto digits = [](const std::string& part, std::size_t most) {
    return !part.empty() && part.size() <= most && part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(whole, 4) || (mark != std::string::npos && !digits(tenth, 1))) return false;
  const double value = std::stoi(whole) + (tenth.empty() ? 0 : std::stoi(tenth) / 10.0);
  if (value > kMostNearMetres) return false;
  metres = value;
  return true;
}

// Names, as the line after a run names them: "A, B".
std::string Names(const std::vector<std::string>& paths) {
  std::string names;
  for (const std::string& path : paths) names.append(names.empty() ? "" : ", ").append(MessageText(path));
  return names;
}

// A run in parts that failed or was stopped with some parts' files
// replaced: which are, and which stay as they were ("; " in front).
std::string PartsText(const ConversionResult& result) {
  std::string text;
  text.append("; ").append(kPartsReplacedText).append(": ").append(Names(result.PartsReplaced));
  if (!result.PartsUnchanged.empty()) {
    text.append("; ").append(kPartsUnchangedText).append(": ").append(Names(result.PartsUnchanged));
  }
  return text;
}

// The files a run found, removed or could not remove, one line each kind:
// "<file>: <what>: A B".
void NameFilesLeft(std::ostream& err, const std::string& file, const ConversionResult& result) {
  const auto name_files = [&](std::string_view what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    err << "poiwerk-cli: " << MessageText(file) << ": " << what << ':';
    for (const std::string& name : names) err << ' ' << MessageText(name);
    err << '\n';
  };
  name_files(kLeftOverText, result.FoundLeftOver);
  name_files(kRemovedLeftOverText, result.RemovedLeftOver);
  name_files(kNotRemovedText, result.NotRemoved);
}

// Whether a name ends in ".gpi", in any case.
bool EndsWithGpi(const std::string& name) {
  if (name.size() < 5) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return end == ".gpi";
}

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\:";
#else
constexpr const char* kFolderSeparators = "/";
#endif

int UsageError(std::ostream& err, const std::string& reason) {
  err << "poiwerk-cli: " << reason << " (Hilfe: poiwerk-cli --help)\n";
  return 2;
}

// The changes of one line, in the words of --help, with the line before and
// after when its text changed.
void WriteChange(std::string& out, const LineChange& change) {
  const char* separator = "";
  const auto item = [&](const std::string& text) {
    out.append(separator).append(text);
    separator = ", ";
  };
  if (change.TabNulRemoved > 0) {
    item(std::to_string(change.TabNulRemoved) +
         (change.TabNulRemoved == 1 ? " TAB/NUL-Byte" : " TAB/NUL-Bytes") + " entfernt" +
         (change.Vanished ? ", die Zeile ist damit leer und entfällt" : ""));
  }
  if (change.BlanksRemoved > 0) {
    item(change.BlanksRemoved == 1 ? "Leerzeichen-Paar gekürzt" : "2 Leerzeichen-Paare gekürzt");
  }
  if (change.CoordinatesRepaired) item("Koordinaten korrigiert");
  if (change.SplitForNuvi) item("Text für nüvi 660 geteilt");
  if (change.ContentEndsHere) {
    item("Inhalt nach Byte 26 ausgelassen (" + std::to_string(change.BytesLeftOut) + " Bytes)");
  }
  if (change.Before != change.After)
    out.append(": ").append(MessageText(change.Before)).append(" -> ").append(MessageText(change.After));
  out += '\n';
}

// Why a loader would refuse the line, in the words of --help.
void WriteRefusal(std::string& out, const LineRefusal& refusal) {
  out.append(RefusalReasons(refusal)) += '\n';
}

// A report that could not be written: the run ends before it replaces
// anything, since the user would not learn what it changed.
class ReportNotWritten : public std::runtime_error {
 public:
  ReportNotWritten() : std::runtime_error("der Bericht ließ sich nicht schreiben, nichts ersetzt") {}
};

// Collects report lines and writes them in large pieces: a report may have
// a line for every line of a list, and standard error is unbuffered.
class ReportLines : public LineObserver {
 public:
  ReportLines(std::ostream& stream, const std::string& file) : stream_(stream), file_(MessageText(file)) {}
  ~ReportLines() override { Flush(); }
  ReportLines(const ReportLines&) = delete;
  ReportLines& operator=(const ReportLines&) = delete;

  // Writes what is collected; false when the stream has failed.
  bool Flush() {
    stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    stream_.flush();
    return static_cast<bool>(stream_);
  }

  void LinesDone() override {
    if (!Flush()) throw ReportNotWritten();
  }

 protected:
  // Starts a line FILE:LINE: with `kind` behind it.
  std::string& Start(std::uint64_t line, const char* kind) {
    if (buffer_.size() >= kFlushSize && !Flush()) throw ReportNotWritten();
    buffer_.append(file_).append(":").append(std::to_string(line)).append(": ").append(kind);
    return buffer_;
  }

 private:
  static constexpr std::size_t kFlushSize = 1 << 16;
  std::ostream& stream_;
  const std::string file_;  // as shown
  std::string buffer_;
};

// The hints about the points, in the words of --help, and how many there
// were of each kind.
class HintLines {
 public:
  void Write(std::string& out, const ListHint& hint) {
    out.append(HintText(hint)) += '\n';
    ++counts_[static_cast<std::size_t>(hint.Kind)];
  }

  // "3 Hinweise (1 gleiche Koordinaten, 2 näher als 50 m)"; empty for none.
  std::string Summary(const HintOptions& options) const {
    std::uint64_t all = 0;
    std::string kinds;
    const auto kind = [&](HintKind of, const std::string& what) {
      const std::uint64_t count = counts_[static_cast<std::size_t>(of)];
      if (count == 0) return;
      all += count;
      kinds.append(kinds.empty() ? "" : ", ").append(std::to_string(count)).append(" ").append(what);
    };
    kind(HintKind::SamePlace, "gleiche Koordinaten");
    kind(HintKind::Near, "näher als " + MetresText(options.NearMetres) + " m");
    kind(HintKind::Swapped, "Länge und Breite vertauscht?");
    kind(HintKind::AtZero, "bei 0,0");
    if (all == 0) return {};
    return std::to_string(all) + (all == 1 ? " Hinweis (" : " Hinweise (") + kinds + ")";
  }

 private:
  std::array<std::uint64_t, 4> counts_{};
};

// --report: every changed line on standard error, and in gpx, kml, ov2 and gpi
// every POI line that is no point, with the reasons check gives; after the
// last line the hints about the points written, as check gives them.
class ChangeReport final : public ReportLines {
 public:
  ChangeReport(std::ostream& stream, const std::string& file, HintOptions options)
      : ReportLines(stream, file), hints_(options) {}
  void LineChanged(const LineChange& change) override { WriteChange(Start(change.Line, ""), change); }
  void LineRefused(const LineRefusal& refusal) override {
    WriteRefusal(Start(refusal.Line, "kein Punkt: "), refusal);
  }
  void PointRead(const ListPoint& point) override { hints_.Add(point); }
  bool TakesPoints() const override { return true; }
  void LinesDone() override {
    HintLines lines;
    hints_.Find([&](const ListHint& hint) { lines.Write(Start(hint.Line, "Hinweis: "), hint); });
    ReportLines::LinesDone();
  }
  bool HintsComplete() const { return hints_.Complete(); }

 private:
  ListHints hints_;
};

// check: refusals as errors, changes and hints as notes, on standard output.
class CheckReport final : public ReportLines {
 public:
  using ReportLines::ReportLines;
  void LineChanged(const LineChange& change) override {
    WriteChange(Start(change.Line, "Hinweis: "), change);
  }
  void LineRefused(const LineRefusal& refusal) override {
    WriteRefusal(Start(refusal.Line, "Fehler: "), refusal);
  }
  void HintFound(const ListHint& hint) override { hints_.Write(Start(hint.Line, "Hinweis: "), hint); }
  const HintLines& Hints() const { return hints_; }

 private:
  HintLines hints_;
};

// Runs one file; failures that escape the library (out of memory on a giant
// line, say) fail this file, and the next goes on.
template <class Result, class Run>
Result Guarded(Run&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    Result result;
    result.Status = ConversionStatus::StatusIoFailed;
    result.ErrorText = "nicht genug Arbeitsspeicher";
    return result;
  } catch (const std::exception& failure) {
    Result result;
    result.Status = ConversionStatus::StatusIoFailed;
    result.ErrorText = failure.what();
    return result;
  }
}

// gpi --geraet: the Garmin devices plugged in, one line each: its folder
// and its model.
int ListDevices(std::ostream& out, std::ostream& err, FileSystem& fs) {
  const std::vector<GarminDevice> devices = FindGarminDevices(fs);
  if (devices.empty()) {
    err << "poiwerk-cli: kein Garmin-Gerät gefunden (ein eingehängter Speicher mit "
           "Garmin/GarminDevice.xml)\n";
    return 1;
  }
  for (const GarminDevice& device : devices) {
    out << MessageText(device.Folder) << ": " << MessageText(ShownModel(device)) << '\n';
  }
  out.flush();
  if (!out) {
    err << "poiwerk-cli: Standardausgabe: Schreibfehler\n";
    return 1;
  }
  return 0;
}

int RunCheck(const std::vector<std::string>& files, const HintOptions& hints, std::ostream& out,
             std::ostream& err, FileSystem& fs) {
  bool any_refused = false;
  bool any_failed = false;
  for (const std::string& file : files) {
    CheckReport report(out, file);
    const CheckResult result = Guarded<CheckResult>([&] { return CheckFile(file, fs, report, hints); });
    report.Flush();
    if (result.Status != ConversionStatus::StatusCompleted) {
      any_failed = true;
      out.flush();
      ReportFailure(err, file, result.ErrorText, result.ErrorKind, result.SystemErrorCode);
      continue;
    }
    any_refused = any_refused || result.Refused > 0;
    for (const std::string& line : ReaderLeftOutLines(result.ReaderLeftOut))
      err << "poiwerk-cli: " << MessageText(file) << ": " << line << '\n';
    if (!result.HintsComplete) err << "poiwerk-cli: " << MessageText(file) << ": " << kNoHintsText << '\n';
    // Only a list with hints gets this line, and the summary stays the
    // last line of a file's check, as it was before there were hints.
    if (const std::string summary = report.Hints().Summary(hints); !summary.empty())
      out << MessageText(file) << ": " << summary << '\n';
    out << MessageText(file) << ": " << result.ZeilenOut << " POI-Zeilen geprüft, " << result.Refused
        << (result.Refused == 1 ? " würde" : " würden") << " abgelehnt, " << result.Changed
        << (result.Changed == 1 ? " würde" : " würden") << " geändert\n";
  }
  out.flush();
  if (!out) {
    err << "poiwerk-cli: Standardausgabe: Schreibfehler\n";
    return 1;
  }
  return any_refused || any_failed ? 1 : 0;
}

// gpi --zusammen: the lists of the call into the one GPI `target` (with
// --auf, `target` is its name in the device's folder Garmin/POI), each
// list a category of its own.
int RunTogether(const std::string& target, const std::vector<std::string>& files,
                const std::optional<std::string>& device_folder, const GpiOptions& gpi, bool keep_scratch,
                std::ostream& out, std::ostream& err, FileSystem& fs) {
  std::uint8_t delete_scratch = keep_scratch ? 0 : 1;
  const ConversionResult result = Guarded<ConversionResult>([&] {
    if (device_folder) {
      return ConvertFilesIntoOneGpiOntoDevice(files, *device_folder, target, delete_scratch, fs, gpi);
    }
    return ConvertFilesIntoOneGpi(files, target, delete_scratch, fs, gpi);
  });
  const std::string shown = result.OutputPath.empty() ? target : result.OutputPath;
  NameFilesLeft(err, shown, result);
  if (result.Status == ConversionStatus::StatusCompleted) {
    const auto points = static_cast<std::int64_t>(result.ZeilenOut) - result.PointsLeftOut;
    out << MessageText(result.OutputPath) << ": " << points << (points == 1 ? " Punkt" : " Punkte") << " aus "
        << files.size() << " Listen (";
    // Each list's category, with its symbol where it has one.
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (k > 0) out << ", ";
      out << MessageText(GpiCategoryNameOf(files[k]));
      if (k < result.GpiSymbolPaths.size() && !result.GpiSymbolPaths[k].empty()) {
        out << " mit Symbol " << MessageText(result.GpiSymbolPaths[k]);
      }
    }
    out << "), " << result.ZeilenKommentar << " Kommentarzeilen\n";
    if (result.PointsLeftOut > 0) {
      err << "poiwerk-cli: " << MessageText(result.OutputPath) << ": " << result.PointsLeftOut
          << (result.PointsLeftOut == 1 ? " POI-Zeile ist kein Punkt" : " POI-Zeilen sind keine Punkte")
          << " (Kopfzeilen oder falsche Koordinaten)\n";
    }
    for (const std::string& line : ReaderLeftOutLines(result.ReaderLeftOut))
      err << "poiwerk-cli: " << MessageText(result.OutputPath) << ": " << line << '\n';
    for (const std::string& refusal : result.GpiSymbolRefusals)
      err << "poiwerk-cli: " << MessageText(refusal) << '\n';
    if (result.ListChangedWhileRead) {
      err << "poiwerk-cli: " << MessageText(result.OutputPath) << ": " << kChangedWhileReadText << '\n';
    }
    out.flush();
    if (!out) {
      err << "poiwerk-cli: Standardausgabe: Schreibfehler\n";
      return 1;
    }
    return 0;
  }
  if (result.ErrorKind == SystemErrorKind::Interrupted) {
    err << "poiwerk-cli: " << MessageText(shown) << ": abgebrochen (" << InterruptName(InterruptSignal())
        << "), nichts ersetzt\n";
    return 128 + InterruptSignal();
  }
  ReportFailure(err, shown, result.ErrorText, result.ErrorKind, result.SystemErrorCode);
  return 1;
}
}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  bool keep_scratch = false;
  bool confirmed = false;
  bool report = false;
  bool list_devices = false;
  std::optional<std::string> device_folder;  // --auf
  std::optional<std::string> together;       // --zusammen: the one GPI of every list
  bool together_follows = false;
  std::uint32_t points_per_part = 0;
  std::vector<std::string> operands;
  bool options_ended = false;
  bool part_size_follows = false;
  bool device_folder_follows = false;
  GpiOptions gpi;  // --symbol, --naehe
  bool gpi_options = false;
  bool symbol_follows = false;
  bool distance_follows = false;
  std::optional<HintOptions> hints;  // --nah
  bool near_follows = false;
  for (const std::string& arg : args) {
    if (together_follows) {
      together_follows = false;
      if (arg.empty()) return UsageError(err, "--zusammen braucht eine ZIEL-Datei");
      together = arg;
    } else if (symbol_follows) {
      symbol_follows = false;
      if (arg.empty()) return UsageError(err, "--symbol braucht eine BMP-Datei");
      gpi.SymbolPath = arg;
    } else if (distance_follows) {
      distance_follows = false;
      if (!WholeNumber(arg, 65535, gpi.ProximityMetres)) {
        return UsageError(err,
                          "--naehe braucht eine Zahl von 1 bis 65535 (Meter), nicht " + MessageText(arg));
      }
    } else if (near_follows) {
      near_follows = false;
      hints.emplace();
      if (!NearMetres(arg, hints->NearMetres)) {
        return UsageError(err, "--nah braucht eine Zahl von 0 bis " + MetresText(kMostNearMetres) +
                                   " (Meter), nicht " + MessageText(arg));
      }
    } else if (device_folder_follows) {
      device_folder_follows = false;
      if (arg.empty()) return UsageError(err, "--auf braucht einen Ordner");
      device_folder = arg;
    } else if (part_size_follows) {
      part_size_follows = false;
      if (!WholeNumber(arg, 1000000000, points_per_part)) {
        return UsageError(err, "--teilen braucht eine Zahl von 1 bis 1000000000, nicht " + MessageText(arg));
      }
    } else if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      out << HelpText();
      out.flush();
      return 0;
    } else if (arg == "--version") {
      out << kVersion;
      out.flush();
      return 0;
    } else if (arg == "--keep-scratch") {
      keep_scratch = true;
    } else if (arg == "--yes") {
      confirmed = true;
    } else if (arg == "--report") {
      report = true;
    } else if (arg == "--teilen") {
      part_size_follows = true;
    } else if (arg == "--nah") {
      near_follows = true;
    } else if (arg == "--geraet") {
      list_devices = true;
    } else if (arg == "--auf") {
      device_folder_follows = true;
    } else if (arg == "--zusammen") {
      together_follows = true;
    } else if (arg == "--symbol") {
      symbol_follows = gpi_options = true;
    } else if (arg == "--naehe") {
      distance_follows = gpi_options = true;
    } else {
      return UsageError(err, "unbekannte Option: " + MessageText(arg));
    }
  }

  if (part_size_follows) return UsageError(err, "--teilen braucht eine Zahl");
  if (device_folder_follows) return UsageError(err, "--auf braucht einen Ordner");
  if (together_follows) return UsageError(err, "--zusammen braucht eine ZIEL-Datei");
  if (symbol_follows) return UsageError(err, "--symbol braucht eine BMP-Datei");
  if (distance_follows) return UsageError(err, "--naehe braucht eine Zahl");
  if (near_follows) return UsageError(err, "--nah braucht eine Zahl");
  if (operands.empty()) return UsageError(err, "kein MODUS angegeben");
  const std::optional<Command> command = CommandNamed(operands.front());
  if (!command) {
    return UsageError(err, "unbekannter MODUS: " + MessageText(operands.front()) + " (" +
                               ModeNames([](const detail::ModeRow&) { return true; }, ", ") + " oder check)");
  }
  if ((list_devices || device_folder) && !command->Is(ConversionMode::ModeGpi)) {
    return UsageError(err, "--geraet und --auf gelten nur für gpi");
  }
  if (together && !command->Is(ConversionMode::ModeGpi))
    return UsageError(err, "--zusammen gilt nur für gpi");
  if (gpi_options && !command->Is(ConversionMode::ModeGpi)) {
    return UsageError(err, "--symbol und --naehe gelten nur für gpi");
  }
  if (list_devices) {
    if (operands.size() > 1 || device_folder || together || report || keep_scratch || confirmed ||
        points_per_part != 0 || gpi_options || hints) {
      return UsageError(err, "gpi --geraet listet nur die Geräte und nimmt keine DATEI und keine Optionen");
    }
    return ListDevices(out, err, fs);
  }
  if (operands.size() < 2) return UsageError(err, "keine DATEI angegeben");
  const std::vector<std::string> files(operands.begin() + 1, operands.end());
  if (points_per_part != 0 && (command->Check() || !command->row->parts)) {
    return UsageError(err, "--teilen gilt nur für " +
                               ModeNames([](const detail::ModeRow& row) { return row.parts; }, " und "));
  }
  if (points_per_part != 0 && device_folder) {
    return UsageError(err, "--auf schreibt eine einzige Datei und nimmt kein --teilen");
  }
  if (together) {
    if (points_per_part != 0)
      return UsageError(err, "--zusammen schreibt eine einzige Datei und nimmt kein --teilen");
    if (report)
      return UsageError(err,
                        "--zusammen nimmt kein --report (ohne --zusammen meldet jede Liste ihre Änderungen)");
    if (hints) return UsageError(err, "--nah gilt nur für check und --report");
    if (!EndsWithGpi(*together)) {
      return UsageError(err, "--zusammen braucht eine ZIEL-Datei auf .gpi, nicht " + MessageText(*together));
    }
    if (device_folder && together->find_first_of(kFolderSeparators) != std::string::npos) {
      return UsageError(err, "mit --auf ist ZIEL nur der Name der Datei im Ordner " POIWERK_GARMIN_POI_FOLDER
                             ", ohne Ordner, nicht " +
                                 MessageText(*together));
    }
    const std::unique_ptr<FileSystem> interruptible = InterruptibleFileSystem(fs);
    return RunTogether(*together, files, device_folder, gpi, keep_scratch, out, err, *interruptible);
  }
  if (command->Check()) {
    if (report || keep_scratch || confirmed) {
      return UsageError(
          err, "check schreibt nichts und nimmt keine Optionen außer --nah (es meldet Änderungen immer)");
    }
    return RunCheck(files, hints.value_or(HintOptions{}), out, err, fs);
  }
  if (hints && !report) return UsageError(err, "--nah gilt nur für check und --report");
  if (command->Is(ConversionMode::ModeAsc) && !confirmed) {
    return UsageError(err, "asc ersetzt die Eingabedateien; nichts umgewandelt, bitte mit --yes bestätigen");
  }

  const std::unique_ptr<FileSystem> interruptible = InterruptibleFileSystem(fs);
  FileSystem& run_fs = *interruptible;
  const ConversionMode mode = command->row->mode;
  const auto output_of = [&](const std::string& file) {
    return device_folder ? DevicePoiPathFor(file, *device_folder) : OutputPathFor(file, mode);
  };
  if (!confirmed) {
    // A list named like its CSV output is replaced, as in asc.
    for (const std::string& file : files) {
      if (NameOneFile(output_of(file), file, run_fs) &&
          detail::SameFormatRefusal(detail::InputKindOfFile(file, run_fs), mode).empty()) {
        return UsageError(err, operands.front() + " würde die Eingabe " + MessageText(file) +
                                   " ersetzen; nichts umgewandelt, bitte mit --yes bestätigen");
      }
    }
  }
  const std::vector<std::string> refusals = Refusals(files, mode, run_fs, output_of);
  if (!refusals.empty()) {
    for (const std::string& refusal : refusals) err << "poiwerk-cli: " << refusal << '\n';
    return 2;
  }

  std::uint8_t delete_scratch = keep_scratch ? 0 : 1;
  bool any_failed = false;
  std::size_t started = 0;    // files whose run began; the others are untouched
  std::size_t completed = 0;  // files whose run came to its end
  for (const std::string& file : files) {
    if (InterruptSignal() != 0) break;
    ++started;
    ChangeReport change_report(err, file, hints.value_or(HintOptions{}));
    const ConversionResult result = Guarded<ConversionResult>([&] {
      LineObserver* const observer = report ? &change_report : nullptr;
      if (device_folder) {
        return ConvertFileOntoDevice(file, *device_folder, delete_scratch, run_fs, observer, gpi);
      }
      return ConvertFileInParts(file, mode, points_per_part, delete_scratch, run_fs, observer, gpi);
    });
    change_report.Flush();
    if (report && !change_report.HintsComplete())
      err << "poiwerk-cli: " << MessageText(file) << ": " << kNoHintsText << '\n';
    NameFilesLeft(err, file, result);
    if (!result.EarlierParts.empty()) {
      err << "poiwerk-cli: " << MessageText(file) << ": " << kEarlierPartsText << ": "
          << Names(result.EarlierParts) << '\n';
    }
    if (result.Status == ConversionStatus::StatusCompleted) {
      ++completed;
      if (detail::RowOf(mode).writes_points) {
        ReportPoints(out, err, file, mode, points_per_part, result);
      } else {
        out << MessageText(result.OutputPath) << ": " << result.ZeilenOut << " POIs, "
            << result.ZeilenKommentar << " Kommentarzeilen\n";
      }
      for (const std::string& line : ReaderLeftOutLines(result.ReaderLeftOut))
        err << "poiwerk-cli: " << MessageText(file) << ": " << line << '\n';
      if (!result.ScratchNote.empty()) err << "poiwerk-cli: " << MessageText(result.ScratchNote) << '\n';
      if (result.ListHadSecondName)
        err << "poiwerk-cli: " << MessageText(file) << ": " << kSecondNameText << '\n';
      if (result.ListChangedWhileRead) {
        err << "poiwerk-cli: " << MessageText(file) << ": " << kChangedWhileReadText << '\n';
      }
      if (result.BytesLeftOut > 0) {
        err << "poiwerk-cli: " << MessageText(file) << ": " << result.BytesLeftOut
            << " Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt";
        if (!result.BackupPath.empty()) {
          err << "; die vollständige Liste steht in " << MessageText(result.BackupPath);
        } else {
          err << "; sie stehen weiter in der Eingabe";
        }
        err << '\n';
      }
      // Output that cannot be written ends the call: the user would not
      // learn what the next files became.
      out.flush();
      if (!out) break;
    } else if (result.ErrorKind == SystemErrorKind::Interrupted) {
      err << "poiwerk-cli: " << MessageText(file) << ": abgebrochen (" << InterruptName(InterruptSignal())
          << ')';
      err << (result.PartsReplaced.empty() ? ", nichts ersetzt" : PartsText(result)) << '\n';
      return 128 + InterruptSignal();
    } else if (result.ErrorKind == SystemErrorKind::ChangedMeanwhile) {
      any_failed = true;
      err << "poiwerk-cli: " << MessageText(file)
          << ": während des Laufs von einem anderen Programm geändert; die Liste bleibt, wie sie ist, "
             "das Ergebnis steht in "
          << MessageText(result.KeptPath) << '\n';
    } else {
      any_failed = true;
      ReportFailure(err, file, result.ErrorText, result.ErrorKind, result.SystemErrorCode);
      if (!result.PartsReplaced.empty()) {
        err << "poiwerk-cli: " << MessageText(file) << PartsText(result).replace(0, 1, ":") << '\n';
      }
      if (!result.ScratchPath.empty()) {
        err << "poiwerk-cli: " << MessageText(file) << ": " << kScratchKeptText << ": "
            << MessageText(result.ScratchPath) << '\n';
      }
    }
  }
  if (InterruptSignal() != 0) {
    if (completed == files.size()) {
      // Every file's run came to its end before the stop was seen.
      err << "poiwerk-cli: abgebrochen nach dem Ende (" << InterruptName(InterruptSignal())
          << "), alle Dateien fertig\n";
    } else {
      for (std::size_t i = started; i < files.size(); ++i) {
        err << "poiwerk-cli: " << MessageText(files[i]) << ": abgebrochen ("
            << InterruptName(InterruptSignal()) << "), nichts ersetzt\n";
      }
      return 128 + InterruptSignal();
    }
  }

  out.flush();
  if (!out) {
    err << "poiwerk-cli: Standardausgabe: Schreibfehler\n";
    return 1;
  }
  return any_failed ? 1 : 0;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCli(args, out, err, RealFileSystem());
}

}  // namespace poiwerk
