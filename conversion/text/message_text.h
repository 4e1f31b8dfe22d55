// Text from a list or a file name, made fit for a message on a terminal or
// in a window. The files themselves are never touched: this is for showing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"

namespace poiwerk {

// Decodes `bytes` by the rule for lists, valid UTF-8 as UTF-8 and anything
// else as Windows-1252, and returns the text as UTF-8 with every control
// character (C0 but TAB, DEL and C1) written as \x followed by two lower-case
// hex digits, so that the text stays on one line and nothing of it reaches a
// terminal as a command. Each piece (a line, a field, a name) is decided on
// its own.
std::string MessageText(std::string_view bytes);

// Whether `bytes` are valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// What the tool and the window say of files that an earlier run, killed or
// failed, left at a run's own names (ConversionResult::FoundLeftOver),
// before naming them.
inline constexpr std::string_view kLeftOverText =
    "schon vorhanden, von einem abgebrochenen oder fehlgeschlagenen Lauf (nicht angetastet, darf "
    "gelöscht werden)";

// Of the parts of an earlier run in parts above this run's count
// (ConversionResult::EarlierParts), before naming them.
inline constexpr std::string_view kEarlierPartsText = "von einem früheren Lauf, nicht ersetzt";

// Of a run in parts that failed or was stopped while it replaced its
// parts' files (ConversionResult::PartsReplaced, PartsUnchanged), before
// naming them.
inline constexpr std::string_view kPartsReplacedText = "ersetzt";
inline constexpr std::string_view kPartsUnchangedText = "nicht ersetzt, wie sie waren";

// Behind the list's name, when the list the run replaced had a second name
// (ConversionResult::ListHadSecondName).
inline constexpr std::string_view kSecondNameText =
    "hat einen zweiten Namen (harter Link), der die alte Liste behält";

// Behind the list's name, when the list changed while the run read it
// (ConversionResult::ListChangedWhileRead) and the run completed.
inline constexpr std::string_view kChangedWhileReadText =
    "hat sich während des Lesens geändert; die Ausgabe ist die Liste, wie sie gelesen wurde";

// What they say of the new files of earlier runs onto a device for the
// same output, which a run removed (ConversionResult::RemovedLeftOver).
inline constexpr std::string_view kRemovedLeftOverText =
    "von einem abgebrochenen Lauf auf dem Gerät übrig, entfernt";

// What they say of the files a failed run could not remove
// (ConversionResult::NotRemoved).
inline constexpr std::string_view kNotRemovedText = "nicht entfernt (darf gelöscht werden)";

// What they say of the complete scratch copy that a failed run leaves on
// disk (ConversionResult::ScratchPath), before naming it.
inline constexpr std::string_view kScratchKeptText = "die Arbeitsdatei mit der ganzen Liste bleibt";

// Behind the list's name, when a check or a report held too many points
// for the hints about them (CheckResult::HintsComplete).
inline constexpr std::string_view kNoHintsText =
    "zu viele Punkte für den Arbeitsspeicher, keine Hinweise auf gleiche Orte, vertauschte Koordinaten "
    "und 0,0";

// What the tool and the window say of what the reader of an input of
// another format left out as no point (ConversionResult::ReaderLeftOut),
// one line each behind the input's name: "12 Strecken- und Trackpunkte
// übergangen", "ohne Koordinaten: 3 (Namen: A, B, C)", "2 gelöschte
// OV2-Datensätze übergangen". None for a list.
std::vector<std::string> ReaderLeftOutLines(const LeftOutByReader& left_out);

// Why a file operation failed, in German, in the words the command-line tool
// and the window both use: "Zugriff verweigert", "Datei nicht gefunden", ...
// Empty where the error text itself says it all (no system error, or a list
// changed meanwhile); "Systemfehler N" for a code of no known kind.
std::string ReasonText(SystemErrorKind kind, int code);

}  // namespace poiwerk
