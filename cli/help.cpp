// The help table of poiwerk-cli and its two forms: --help and the manual page.
#include "help.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "formats/mode_table.h"

namespace poiwerk {
namespace {

struct Entry {
  std::string term;  // empty: a paragraph of its own
  std::string text;  // filled into lines; a line break counts as a blank
};

struct Section {
  std::string_view title;  // empty: the text below the usage lines
  std::vector<Entry> entries;
};

// The names of the modes that may be written in parts, in the table's order,
// joined by `separator`.
std::string PartsModes(std::string_view separator) {
  std::string names;
  for (const detail::ModeRow& row : detail::kModes) {
    if (row.parts) names.append(names.empty() ? "" : separator).append(row.name);
  }
  return names;
}

// Each mode's help line, in the order of the table of modes.
struct ModeHelp {
  ConversionMode mode;
  std::string_view text;
};
constexpr ModeHelp kModeHelp[] = {
    {ConversionMode::ModeCsv, "Knopf 1: DATEI.csv schreiben, Koordinaten korrigiert, Text unverändert."},
    {ConversionMode::ModeNuvi,
     "Knopf 2: DATEI.csv schreiben, lange Texte auf zwei Zeilen geteilt (nüvi 660)."},
    {ConversionMode::ModeAsc, "Knopf 3: DATEI.asc korrigiert zurückschreiben; ersetzt die Eingabe."},
    {ConversionMode::ModeGpx,
     "Andere Geräte: DATEI.gpx (GPX 1.1) für Handy-Apps (OsmAnd, Locus, Organic Maps) und neuere\n"
     "Garmin-Geräte schreiben."},
    {ConversionMode::ModeKml,
     "Andere Geräte: DATEI.kml (KML 2.2) für Google Earth und Google My Maps schreiben (My Maps:\n"
     "höchstens 2000 Punkte je Ebene)."},
    {ConversionMode::ModeOv2, "Andere Geräte: DATEI.ov2 für TomTom-Geräte schreiben."},
    {ConversionMode::ModeGpi,
     "Andere Geräte: DATEI.gpi für Garmin-Geräte schreiben, ohne POI Loader: eine Kategorie mit\n"
     "dem Namen der Liste, Texte in Windows-1252 (Codepage 1252). Die Datei in den Ordner\n"
     "Garmin/POI auf dem Speicher des Geräts kopieren, oder mit --auf gleich dorthin schreiben."},
};
static_assert(detail::CoversRows(kModeHelp, [](const detail::ModeRow&) { return true; }),
              "a help line for each mode of the table, in its order");

// The entries of MODUS: each mode of the table with its help line, then check.
std::vector<Entry> ModeEntries() {
  std::vector<Entry> entries;
  for (std::size_t k = 0; k < detail::kModes.size(); ++k) {
    entries.push_back({std::string(detail::kModes[k].name), std::string(kModeHelp[k].text)});
  }
  entries.push_back(
      {"check",
       "Nichts schreiben: jede Liste lesen und korrigieren wie csv und melden, welche POI-Zeilen\n"
       "ein POI-Loader danach ablehnen würde, welche Zeilen die Korrektur ändern würde und welche\n"
       "Punkte einen Blick lohnen (HINWEISE)."});
  return entries;
}

const std::string kUsageLines[] = {
    "poiwerk-cli [--report] [--keep-scratch] [--yes] MODUS DATEI...",
    "poiwerk-cli [--report] [--keep-scratch] --teilen N " + PartsModes("|") + " DATEI...",
    "poiwerk-cli gpi --geraet",
    "poiwerk-cli [--report] [--keep-scratch] [--yes] gpi --auf ORDNER DATEI...",
    "poiwerk-cli [--nah N] check DATEI...",
};

constexpr std::string_view kSummary = "Stellplatz-Listen für POI Loader umwandeln und prüfen";

const Section kSections[] = {
    {"",
     {
         {"", "Wandelt Stellplatz-Listen (*.asc) um, wie die Knöpfe des Programms Poiwerk, oder prüft sie."},
         {"",
          "DATEI darf auch eine Datei anderer Form sein: GPX, KML, KMZ, OV2 oder GPI, erkannt an ihrem\n"
          "Inhalt (OV2 an der Endung .ov2); jeder Punkt wird dann zu einer Zeile der Liste, und jeder\n"
          "MODUS arbeitet auf diesen Zeilen. Eine *.asc ist immer eine Liste. Was keine Punkte sind\n"
          "(Strecken, Orte ohne Koordinaten), nennt die Meldung. asc schreibt aus einer solchen Datei\n"
          "DATEI.asc daneben; ein MODUS, der die Datei nur in ihrer eigenen Form neu schriebe, wird\n"
          "abgelehnt."},
     }},
    {"MODUS", ModeEntries()},
    {"OPTIONEN",
     {
         {"--report",
          "Jede Zeile, die die Umwandlung ändert, auf der Standardfehlerausgabe melden, nach der\n"
          "letzten Zeile auch die Hinweise zu den geschriebenen Punkten wie check (HINWEISE)."},
         {"--nah N",
          "Nur check und --report: Punkte, die höchstens N Meter von einer früheren Zeile entfernt\n"
          "liegen, als Hinweis nennen (ohne --nah: 50). N von 0 bis 1000, höchstens eine\n"
          "Nachkommastelle hinter Komma oder Punkt; 0 nennt nur gleiche Koordinaten."},
         {"--keep-scratch", "Die Arbeitsdateien (*.txt) nicht löschen."},
         {"--yes",
          "Bestätigt, dass asc die Eingabedateien ersetzt (und csv oder nuvi eine Eingabe, die wie\n"
          "ihre Ausgabe DATEI.csv heißt)."},
         {"--teilen N",
          "Nur " + PartsModes(", ") +
              ": die Punkte in Teilen zu höchstens N schreiben, in der Reihenfolge der\n"
              "Liste, jeden Teil als vollständige Datei DATEI-1.kml, DATEI-2.kml und so fort (für\n"
              "Dienste mit einer Höchstzahl von Punkten, etwa Google My Maps: --teilen 2000 kml). Die\n"
              "Meldung nennt jeden Teil. Dateien früherer Läufe mit mehr Teilen bleiben, wie sie sind."},
         {"--geraet",
          "Nur gpi: die angeschlossenen Garmin-Geräte auflisten, je Zeile ORDNER: MODELL. Ein Gerät\n"
          "ist ein eingehängter Speicher mit der Datei Garmin/GarminDevice.xml (Linux: in\n"
          "/media/BENUTZER und /run/media/BENUTZER; Windows: die Laufwerke); das Modell steht in\n"
          "dieser Datei. Ohne Gerät: Exit-Status 1."},
         {"--auf ORDNER",
          "Nur gpi: die Datei nicht neben die Liste, sondern in ORDNER/Garmin/POI schreiben, als\n"
          "LISTE.gpi (den Ordner eines Geräts nennt --geraet). Fehlen Garmin oder Garmin/POI, werden\n"
          "sie angelegt; sonst wird auf dem Gerät nichts geschrieben als diese eine Datei, sicher\n"
          "ersetzt wie jede Ausgabe. Die Arbeitsdatei bleibt neben der Liste."},
         {"--", "Ende der Optionen."},
         {"-h, --help", "Diese Hilfe."},
         {"--version", "Version."},
     }},
    {"MELDUNGEN",
     {
         {"", "Umwandlung: jede fertige Datei meldet AUSGABE: N POIs, M Kommentarzeilen."},
         {"",
          "--report und check melden Zeilen in der Form DATEI:ZEILE: ... Die Zeilen der Eingabe\n"
          "zählen ab 1; ein CR, ein LF und ein CR LF beenden je eine Zeile."},
         {"TAB/NUL entfernt", "Die Zeile enthielt TAB- oder NUL-Bytes; sie fallen weg."},
         {"Leerzeichen-Paar gekürzt", "Von den ersten zwei Paaren von Leerzeichen fällt je eines weg."},
         {"Koordinaten korrigiert",
          "Ein Dezimalkomma wurde zum Punkt (Zeile vorher -> nachher); was zwischen dem letzten\n"
          "Komma und dem ersten \" stand, fällt weg."},
         {"Text für nüvi 660 geteilt", "Nur nuvi: der Text steht nun in zwei Feldern."},
         {"Inhalt nach Byte 26 ausgelassen",
          "Ein Byte 26 beendet die Liste; alles danach fehlt in der Ausgabe."},
         {"",
          "Text aus einer Liste und Dateinamen stehen in Meldungen als UTF-8: gültiges UTF-8 bleibt,\n"
          "alles andere gilt als Windows-1252. Steuerzeichen erscheinen als \\x1b und so fort, jede\n"
          "Meldung bleibt eine Zeile. Die Dateien selbst bleiben, wie sie sind."},
     }},
    {"GPX, KML, OV2 UND GPI",
     {
         {"",
          "Jede POI-Zeile wird erst korrigiert wie bei csv und dann gelesen wie von einem POI-Loader:\n"
          "Länge, Breite, Name, Kommentar (Regeln unter PRÜFREGELN). Eine Zeile wird ein Punkt mit\n"
          "dem Namen aus Feld 3 und dem Kommentar aus allen Feldern dahinter, verbunden mit \", \";\n"
          "Anführungszeichen fallen weg. Die Ziffern der Koordinaten bleiben, wie sie in der Liste\n"
          "stehen."},
         {"",
          "Eine Datei meldet AUSGABE: N Punkte, M Kommentarzeilen, mit --teilen TEIL-1, TEIL-2, ...:\n"
          "N Punkte in K Teilen, M Kommentarzeilen. Eine POI-Zeile, deren Länge oder\n"
          "Breite keine Dezimalzahl im erlaubten Bereich ist, wird kein Punkt (nie 0,0): die\n"
          "Standardfehlerausgabe nennt ihre Zahl, --report jede mit DATEI:ZEILE: kein Punkt: ..."},
         {"", "Kommentarzeilen (erstes Byte ;) werden nicht übernommen."},
         {"",
          "Eine Liste, die durchgehend gültiges UTF-8 ist oder mit der Byte-Order-Mark von UTF-8\n"
          "(EF BB BF) beginnt, wird als UTF-8 gelesen, jede andere als Windows-1252; die Mark selbst\n"
          "ist kein Text. (csv, nuvi und asc lassen jedes Byte, wie es ist.)"},
         {"GPX, KML",
          "UTF-8, gültig nach dem Schema von GPX 1.1 und KML 2.2. Zeichen, die XML nicht erlaubt\n"
          "(Steuerzeichen), und die fünf Bytes ohne Zeichen in Windows-1252 (81, 8D, 8F, 90, 9D)\n"
          "werden zu U+FFFD."},
         {"GPX",
          "Der Kommentar steht in <cmt> und <desc>, der Name der Liste (Dateiname ohne Endung) als\n"
          "<type> jedes Punkts, nach dem Apps die Punkte einer Liste zusammenfassen. Eine Länge von\n"
          "genau 180 wird als -180 geschrieben (derselbe Meridian; GPX erlaubt 180 nicht)."},
         {"KML",
          "Das Dokument und ein Ordner (<Folder>) darin tragen den Namen der Liste. Google My Maps\n"
          "nimmt höchstens 2000 Punkte je Ebene (eine Datei wird eine Ebene): eine KML mit mehr\n"
          "Punkten wird ganz geschrieben, und die Standardfehlerausgabe nennt den Aufruf mit\n"
          "--teilen 2000, der sie in passende Teile teilt."},
         {"OV2",
          "TomTom-Datensätze vom Typ 2; Länge und Breite mal 100000 als ganze Zahl, aus den Ziffern\n"
          "gerundet (ab der sechsten Nachkommastelle 5 vom Nullpunkt weg). Text: Name, bei einem\n"
          "Kommentar Name - Kommentar, in Windows-1252 und höchstens 255 Bytes lang (an einer\n"
          "Zeichengrenze gekürzt). Ein Zeichen, das Windows-1252 nicht hat, wird zu seiner einfachen\n"
          "Form, wo es eine gibt (ein lateinischer Buchstabe ohne Akzent, Ł zu L, ő zu o; ein\n"
          "Bindestrich zu -; ein Kombinationsakzent fällt weg), sonst zu ?; ebenso Steuerzeichen.\n"
          "Nahe Punkte stehen in Blöcken von höchstens 32 mit einem Skipper-Datensatz (Typ 1: Größe\n"
          "und umgebendes Rechteck) davor, die Blöcke ineinander; so überspringt ein Gerät beim\n"
          "Zeichnen, was nicht auf dem Bildschirm liegt."},
         {"GPI",
          "Garmins POI-Datei, wie sie der POI Loader schreibt: eine Kategorie mit dem Namen der\n"
          "Liste (Dateiname ohne Endung), darin jeder Punkt mit Name und Kommentar. Der Kopf der\n"
          "Datei nennt die Codepage 1252: die Texte stehen in Windows-1252, höchstens 255 Bytes\n"
          "je Name und je Kommentar, umgesetzt wie bei OV2. Länge und Breite in Semicircles\n"
          "(2^31 auf 180 Grad), aus den Ziffern auf die nächste ganze Einheit gerundet (ab der\n"
          "17. Nachkommastelle nicht gelesen); eine Länge von genau 180 wird -180. Nahe Punkte\n"
          "stehen in Blöcken von höchstens 128 mit ihrem umgebenden Rechteck."},
         {"Auf das Garmin",
          "Ohne POI Loader, auch unter Linux: 1. das Gerät per USB anschließen; es erscheint als\n"
          "Laufwerk (unter Linux in /media/BENUTZER). 2. poiwerk-cli gpi --geraet nennt seinen\n"
          "Ordner und sein Modell. 3. poiwerk-cli gpi --auf ORDNER LISTE.asc schreibt\n"
          "ORDNER/Garmin/POI/LISTE.gpi. 4. Das Laufwerk auswerfen (Dateimanager oder udisksctl\n"
          "unmount), erst dann abziehen. Das Gerät zeigt die Punkte unter Extras, Eigene POIs (je\n"
          "nach Modell) in der Kategorie mit dem Namen der Liste. Ohne --auf: DATEI.gpi von Hand in\n"
          "den Ordner Garmin/POI kopieren (den Ordner anlegen, wenn er fehlt)."},
     }},
    {"PRÜFREGELN",
     {
         {"",
          "check lehnt eine POI-Zeile ab, wenn sie nach der Korrektur eine dieser Regeln verletzt.\n"
          "Felder trennt ein Komma außerhalb von \"...\"; Leerzeichen um ein Feld zählen nicht.\n"
          "Kommentarzeilen (erstes Byte ;) und leere Zeilen prüft check nicht."},
         {"Länge",
          "Feld 1 ist eine Dezimalzahl (Vorzeichen, Ziffern, höchstens ein Punkt) von -180 bis 180."},
         {"Breite", "Feld 2 ist eine Dezimalzahl von -90 bis 90."},
         {"Text", "Feld 3, der Name, beginnt mit \"."},
         {"Anführungszeichen", "Jedes \" wird wieder geschlossen."},
         {"Felder", "Höchstens 4 Felder: Länge, Breite, Name, Kommentar."},
         {"Byte-Order-Mark",
          "Zeile 1 beginnt nicht mit der Byte-Order-Mark von UTF-8 (EF BB BF), die ein POI-Loader als\n"
          "Teil der Zeile liest."},
         {"",
          "check schreibt DATEI:ZEILE: Fehler: ... für jede abgelehnte Zeile, DATEI:ZEILE: Hinweis: ...\n"
          "für jede Zeile, die die Korrektur ändern würde, nach der letzten Zeile die Hinweise zu den\n"
          "Punkten und je Datei eine Zusammenfassung."},
     }},
    {"HINWEISE",
     {
         {"",
          "check und --report nennen nach der letzten Zeile Punkte, die ein POI-Loader nimmt, die aber\n"
          "einen Blick lohnen, als DATEI:ZEILE: Hinweis: ... in der Reihenfolge der Zeilen. Hinweise\n"
          "lehnen nichts ab (eine Dublette ist oft gewollt) und ändern den Exit-Status nicht. Eine\n"
          "Zeile, die abgelehnt würde, auch eine mit Koordinaten außerhalb des Bereichs, ist kein Punkt\n"
          "und bekommt keinen Hinweis. --report nennt die Punkte, wie der MODUS sie schreibt."},
         {"gleiche Koordinaten wie Zeile K",
          "Länge und Breite sind als Zahlen dieselben wie in der früheren Zeile K (8.1 und 8.10 sind\n"
          "gleich), gleich welche Namen. K ist die erste solche Zeile; die erste Zeile eines Orts\n"
          "bekommt keinen Hinweis: 5 Punkte an einem Ort geben 4 Hinweise, nicht 10 Paare."},
         {"X m von Zeile K entfernt",
          "Der Punkt liegt höchstens N Meter (--nah N, sonst 50) von der früheren Zeile K entfernt,\n"
          "gemessen auf dem Großkreis (Erde als Kugel, Radius 6371 km), auch über die Datumsgrenze\n"
          "und die Pole hinweg. K ist die erste solche Zeile, nicht unbedingt die nächste; genannt nur,\n"
          "wenn keine frühere Zeile dieselben Koordinaten hat."},
         {"Länge und Breite vertauscht?",
          "Der Punkt liegt außerhalb des Rechtecks, das die mittleren 90 % der Punkte hält (5. bis 95.\n"
          "Perzentil der Längen und ebenso der Breiten), mit vertauschten Koordinaten aber darin, etwa\n"
          "47.5,8.1 (Somalia) in einer Liste deutscher Stellplätze. Eine Liste, die über die\n"
          "Datumsgrenze reicht, hat ein weites Rechteck und kaum einen solchen Hinweis."},
         {"Koordinaten genau 0,0",
          "Länge und Breite sind beide 0, oft der Platzhalter eines Programms für einen Ort ohne\n"
          "Koordinaten."},
         {"",
          "Vor ihrer Zusammenfassung schreibt check für eine Datei mit Hinweisen eine Zeile mit ihrer\n"
          "Zahl je Art, etwa DATEI: 3 Hinweise (2 gleiche Koordinaten, 1 bei 0,0); eine Datei ohne\n"
          "Hinweise meldet, was sie immer meldete. Die Hinweise brauchen je Punkt 32 Bytes\n"
          "Arbeitsspeicher (64 MB für 2 Millionen Zeilen)."},
     }},
    {"EXIT-STATUS",
     {
         {"0", "Alle Dateien fertig; bei check: keine Zeile würde abgelehnt."},
         {"1", "Eine Datei fehlgeschlagen; bei check auch: eine Zeile würde abgelehnt."},
         {"2", "Aufruffehler; nichts umgewandelt."},
         {"129, 130, 143",
          "Abgebrochen durch SIGHUP, SIGINT (Strg+C) oder SIGTERM; die Datei des Laufs bleibt, wie sie\n"
          "war."},
     }},
};

// --help: terms in a column of this width, texts filled to the line width.
constexpr std::size_t kTermWidth = 20;
constexpr std::size_t kLineWidth = 79;

std::size_t DisplayLength(std::string_view utf8) {
  std::size_t length = 0;
  for (const char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++length;
  }
  return length;
}

// Fills `text` (line breaks in it count as blanks) into lines of kLineWidth,
// each but the first led by `indent` blanks; `column` is where the first starts.
std::string Filled(std::string_view text, std::size_t indent, std::size_t column) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (column > indent && column + 1 + DisplayLength(word) > kLineWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += DisplayLength(word);
    start = end + 1;
  }
  return out + '\n';
}

// troff: a backslash is doubled, a minus is a real minus, and a line must not
// start with a control character.
std::string Troff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out.push_back(c);
    }
    line_start = c == '\n';
  }
  return out;
}

}  // namespace

std::string HelpText() {
  std::string out;
  for (std::size_t i = 0; i < std::size(kUsageLines); ++i) {
    out += i == 0 ? "Aufruf: " : "        ";
    out.append(kUsageLines[i]);
    out += '\n';
  }
  for (const Section& section : kSections) {
    out += '\n';
    if (!section.title.empty()) out.append(section.title).append(":\n");
    for (const Entry& entry : section.entries) {
      if (entry.term.empty()) {
        out += "  " + Filled(entry.text, 2, 2);
        continue;
      }
      std::string line = "  ";
      line.append(entry.term);
      if (DisplayLength(line) + 2 > kTermWidth) {
        out += line + '\n' + std::string(kTermWidth, ' ');
      } else {
        out += line + std::string(kTermWidth - DisplayLength(line), ' ');
      }
      out += Filled(entry.text, kTermWidth, kTermWidth);
    }
  }
  return out;
}

std::string ManPage() {
  std::string out;
  out += ".\\\" Made from the help table of poiwerk-cli (cli/help.cpp); do not edit by hand.\n";
  out += ".TH POIWERK-CLI 1 \"\" \"Poiwerk 1.20\" \"Poiwerk\"\n.nh\n.ad l\n";
  out += ".SH NAME\npoiwerk-cli \\- " + Troff(kSummary) + "\n";
  out += ".SH \u00dcBERSICHT\n";
  for (const std::string_view usage : kUsageLines) {
    out += ".B " + Troff(usage.substr(0, usage.find(' '))) + "\n" + Troff(usage.substr(usage.find(' ') + 1)) +
           "\n.br\n";
  }
  for (const Section& section : kSections) {
    out += ".SH " + Troff(section.title.empty() ? "BESCHREIBUNG" : section.title) + "\n";
    for (const Entry& entry : section.entries) {
      if (entry.term.empty()) {
        out += ".PP\n" + Troff(entry.text) + "\n";
      } else {
        out += ".TP\n.B " + Troff(entry.term) + "\n" + Troff(entry.text) + "\n";
      }
    }
  }
  return out;
}

}  // namespace poiwerk
