// poiwerk-cli: argument handling and reporting around ConvertFile.
#include "cli.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <ostream>

#include "conversion.h"
#include "file_system.h"

namespace poiwerk {
namespace {

constexpr const char* kUsage =
    "Aufruf: poiwerk-cli [--keep-scratch] [--yes] MODUS DATEI...\n"
    "\n"
    "Wandelt Stellplatz-Listen (*.asc) um, wie die Knoepfe des Programms Poiwerk.\n"
    "\n"
    "MODUS:\n"
    "  csv    Knopf 1: DATEI.csv schreiben, Koordinaten korrigiert, Text unveraendert\n"
    "  nuvi   Knopf 2: DATEI.csv schreiben, lange Texte auf zwei Zeilen (Nuevi 660)\n"
    "  asc    Knopf 3: DATEI.asc korrigiert zurueckschreiben (ersetzt die Eingabe)\n"
    "\n"
    "Optionen:\n"
    "  --keep-scratch  die Arbeitsdateien (*.txt) nicht loeschen\n"
    "  --yes           bestaetigt, dass asc die Eingabedateien ersetzt\n"
    "  --              Ende der Optionen\n"
    "  -h, --help      diese Hilfe\n"
    "  --version       Version\n"
    "\n"
    "Jede fertige Datei meldet: AUSGABE: N POIs, M Kommentarzeilen\n"
    "Exit-Status: 0 alle Dateien fertig, 1 eine Datei fehlgeschlagen, 2 Aufruffehler.\n";

constexpr const char* kVersion = "poiwerk-cli 1.20\n";

std::optional<ConversionMode> ModeNamed(const std::string& name) {
  if (name == "csv") return ConversionMode::ModeCsv;
  if (name == "nuvi") return ConversionMode::ModeNuvi;
  if (name == "asc") return ConversionMode::ModeAsc;
  return std::nullopt;
}

// The reason behind a failed file operation, in the words of this tool.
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
    case SystemErrorKind::Locked:
      return "von einem anderen Programm gesperrt";
    case SystemErrorKind::InUseByAnotherRun:
      return "wird gerade von einem anderen Lauf bearbeitet";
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
    case SystemErrorKind::Other:
      break;
  }
  return code != 0 ? "Systemfehler " + std::to_string(code) : std::string{};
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
std::vector<std::string> Refusals(const std::vector<std::string>& files, ConversionMode mode,
                                  FileSystem& fs) {
  std::vector<std::string> refusals;
  std::vector<std::string> outputs;
  for (const std::string& file : files) outputs.push_back(OutputPathFor(file, mode));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& output = outputs[i];
    std::string why;
    if (mode == ConversionMode::ModeAsc && !NameOneFile(output, files[i], fs)) {
      why = "asc würde " + output + " ersetzen, nicht die Eingabe selbst";
    }
    for (std::size_t j = 0; j < files.size() && why.empty(); ++j) {
      // The same input given twice is caught below, by its output.
      if (j != i && !NameOneFile(files[j], files[i], fs) && NameOneFile(output, files[j], fs)) {
        why = "die Ausgabe " + output + " ist zugleich die Eingabe " + files[j];
      }
    }
    for (std::size_t k = 0; k < i && why.empty(); ++k) {
      if (NameOneFile(output, outputs[k], fs)) {
        why = "die Ausgabe " + output + " ist schon die Ausgabe von " + files[k];
      }
    }
    if (!why.empty()) refusals.push_back(files[i] + ": abgelehnt: " + why + " (nichts umgewandelt)");
  }
  return refusals;
}

int UsageError(std::ostream& err, const std::string& reason) {
  err << "poiwerk-cli: " << reason << " (Hilfe: poiwerk-cli --help)\n";
  return 2;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  bool keep_scratch = false;
  bool confirmed = false;
  std::vector<std::string> operands;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      out << kUsage;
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
    } else {
      return UsageError(err, "unbekannte Option: " + arg);
    }
  }

  if (operands.empty()) return UsageError(err, "kein MODUS angegeben");
  const std::optional<ConversionMode> mode = ModeNamed(operands.front());
  if (!mode) {
    return UsageError(err, "unbekannter MODUS: " + operands.front() + " (csv, nuvi oder asc)");
  }
  if (operands.size() < 2) return UsageError(err, "keine DATEI angegeben");
  if (*mode == ConversionMode::ModeAsc && !confirmed) {
    return UsageError(err, "asc ersetzt die Eingabedateien; nichts umgewandelt, bitte mit --yes bestaetigen");
  }

  const std::vector<std::string> files(operands.begin() + 1, operands.end());
  const std::vector<std::string> refusals = Refusals(files, *mode, fs);
  if (!refusals.empty()) {
    for (const std::string& refusal : refusals) err << "poiwerk-cli: " << refusal << '\n';
    return 2;
  }

  std::uint8_t delete_scratch = keep_scratch ? 0 : 1;
  bool any_failed = false;
  for (const std::string& file : files) {
    ConversionResult result;
    try {
      result = ConvertFile(file, *mode, delete_scratch, fs);
    } catch (const std::bad_alloc&) {
      // A giant line, say: this file fails, the next goes on.
      result = {};
      result.Status = ConversionStatus::StatusIoFailed;
      result.ErrorText = "nicht genug Arbeitsspeicher";
    } catch (const std::exception& failure) {
      result = {};
      result.Status = ConversionStatus::StatusIoFailed;
      result.ErrorText = failure.what();
    }
    if (result.Status == ConversionStatus::StatusCompleted) {
      out << result.OutputPath << ": " << result.ZeilenOut << " POIs, " << result.ZeilenKommentar
          << " Kommentarzeilen\n";
      if (result.BytesLeftOut > 0) {
        err << "poiwerk-cli: " << file << ": " << result.BytesLeftOut
            << " Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt";
        if (*mode == ConversionMode::ModeAsc) {
          err << "; die vollständige Liste steht in " << result.ScratchPath;
        } else {
          err << "; sie stehen weiter in der Eingabe";
        }
        err << '\n';
      }
    } else {
      any_failed = true;
      err << "poiwerk-cli: " << file << ": " << result.ErrorText;
      const std::string reason = ReasonText(result.ErrorKind, result.SystemErrorCode);
      if (!reason.empty()) err << " (" << reason << ')';
      if (*mode == ConversionMode::ModeAsc && !result.ScratchPath.empty()) {
        err << "; die vollständige Liste steht in " << result.ScratchPath;
      }
      err << '\n';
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
