// poiwerk-cli: argument handling and reporting around ConvertFile.
#include "cli.h"

#include <cstdint>
#include <exception>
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

  std::uint8_t delete_scratch = keep_scratch ? 0 : 1;
  bool any_failed = false;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const std::string& file = operands[i];
    ConversionResult result;
    try {
      result = ConvertFile(file, *mode, delete_scratch, fs);
    } catch (const std::exception& failure) {
      // Out of memory on a giant line, say: this file fails, the next goes on.
      result.Status = ConversionStatus::StatusIoFailed;
      result.ErrorText = failure.what();
      result.ErrorKind = SystemErrorKind::None;
    }
    if (result.Status == ConversionStatus::StatusCompleted) {
      out << result.OutputPath << ": " << result.ZeilenOut << " POIs, " << result.ZeilenKommentar
          << " Kommentarzeilen\n";
    } else {
      any_failed = true;
      err << "poiwerk-cli: " << file << ": " << result.ErrorText;
      const std::string reason = ReasonText(result.ErrorKind, result.SystemErrorCode);
      if (!reason.empty()) err << " (" << reason << ')';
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
