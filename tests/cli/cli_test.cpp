// poiwerk-cli: its contract, in process and as a real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "conversion.h"
#include "faulty_file_system.h"
#include "help.h"
#include "run_program.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::CliRun;
using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;

// What the tool writes behind a list's name when the list cannot be opened.
const std::string kNotOpened = ": " + std::string(kInputNotOpenedText);

TEST(Cli, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    const CliRun r = RunTool({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HelpText());
    EXPECT_EQ(r.out.rfind("Aufruf: poiwerk-cli [--report] [--keep-scratch] [--yes] MODUS DATEI...\n", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  const CliRun version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "poiwerk-cli 1.20\n");
}

TEST(Cli, UsageErrorsConvertNothingAndExit2) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
  const std::vector<std::string> cases[] = {
      {}, {"csv"}, {"xml", input}, {"--bogus", "csv", input}, {"asc", input}, {"csv", "-x", input},
  };
  for (const auto& args : cases) {
    const CliRun r = RunTool(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_EQ(r.out, "") << joined;
    // One line: the reason and the hint to --help.
    EXPECT_EQ(r.err.rfind("poiwerk-cli: ", 0), 0u) << joined;
    EXPECT_NE(r.err.find("poiwerk-cli --help)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << joined;
  }
  EXPECT_NE(RunTool({"asc", input}).err.find("--yes"), std::string::npos);
}

TEST(Cli, ConvertsEachFileInOrderAndGoesOnAfterAFailure) {
  TempDir dir;
  const std::string a = dir.Write("a.asc", ";K\n8,1,47,2,\"A\"\n9,1,48,2,\"B\"\n");
  const std::string b = dir.Write("b.asc", "1,2,\"x\"\n");
  const std::string missing = dir.File("missing.asc");
  const CliRun r = RunTool({"csv", a, missing, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, dir.File("a.csv") + ": 2 POIs, 1 Kommentarzeilen\n" + dir.File("b.csv") +
                       ": 1 POIs, 0 Kommentarzeilen\n");
  EXPECT_EQ(r.err, "poiwerk-cli: " + missing + kNotOpened + " (Datei nicht gefunden)\n");
  EXPECT_EQ(ReadBytes(dir.File("a.csv")), ";K\r\n8.1,47.2,\"A\"\r\n9.1,48.2,\"B\"\r\n");

  const CliRun ok = RunTool({"nuvi", b});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

TEST(Cli, AscWithYesReplacesTheInputAndOptionsMayEndWithDoubleDash) {
  TempDir dir;
  const std::string input = dir.Write("-liste.asc", "8,1,47,2,\"A\"\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const CliRun r = RunTool({"--yes", "asc", "--", "-liste.asc"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-liste.asc: 1 POIs, 0 Kommentarzeilen\n");
  EXPECT_EQ(ReadBytes(input), "8.1,47.2,\"A\"\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"-liste.asc"});
}

// What a killed run left (its new file beside the output, its scratch
// copy) is named and left alone; the run takes free names of its own and
// removes them again, so nothing piles up however often it runs.
TEST(Cli, NamesWhatAKilledRunLeftAndAddsNothing) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
  dir.Write("liste.txt", "8,1,47,2,\"A\"\r\n");
  dir.Write("liste.csv.poiwerk.tmp", "8.1,47.2,\"A\"\r\n");
  for (int run = 0; run < 3; ++run) {
    const testing::CliRun r = testing::RunTool({"csv", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err,
        "poiwerk-cli: " + input +
            ": schon vorhanden, von einem abgebrochenen oder fehlgeschlagenen Lauf (nicht angetastet, darf "
            "gelöscht werden): " +
            dir.File("liste.txt") + " " + dir.File("liste.csv.poiwerk.tmp") + "\n");
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"liste.asc", "liste.csv", "liste.csv.poiwerk.tmp", "liste.txt"}));
  }
}

TEST(Cli, KeepScratchAndAFailedDeletionHoldForTheWholeCall) {
  TempDir dir;
  const std::string a = dir.Write("a.asc", "1,2,\"a\"\n");
  const std::string b = dir.Write("b.asc", "3,4,\"b\"\n");
  const std::string c = dir.Write("c.asc", "5,6,\"c\"\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunCli({"--keep-scratch", "csv", a}, out, err), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("a.txt")));

  // One failed deletion: every later file of the same call keeps its scratch file.
  testing::FaultyFileSystem fs;
  fs.FailAt(testing::Op::Delete, 1);
  EXPECT_EQ(RunCli({"csv", b, c}, out, err, fs), 0);
  EXPECT_EQ(fs.CountOf(testing::Op::Delete), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.File("b.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("c.txt")));
}

TEST(Cli, ReportsAFailedRunWithItsError) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
  std::filesystem::create_directory(dir.File("liste.csv"));
  const CliRun r = RunTool({"csv", input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("poiwerk-cli: " + input + ": " + dir.File("liste.csv") + ": ", 0), 0u) << r.err;
}

// A failed run leaves the list as it was; the scratch copy stays only when
// it is complete, and then the tool names it. The output's sync fails
// after the whole copy; the first write into the scratch copy cuts it short.
TEST(Cli, AFailedRunNamesTheCompleteScratchCopyItLeaves) {
  const struct {
    testing::Op op;
    const char* left;  // the scratch file's name when it stays
  } cases[] = {{testing::Op::Sync, "liste.txt"}, {testing::Op::Write, nullptr}};
  for (const auto& c : cases) {
    const std::string where = testing::OpName(c.op);
    TempDir dir;
    const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
    testing::FaultyFileSystem fs;
    fs.FailAt(c.op, 1);
    const CliRun r = RunTool({"csv", input}, fs);
    EXPECT_EQ(r.status, 1) << where;
    std::vector<std::string> names{"liste.asc"};
    std::string err = "poiwerk-cli: " + input + ": ";
    if (c.left != nullptr) {
      err += dir.File("liste.csv") + ": " + testing::FaultyFileSystem::kInjectedError +
             "\npoiwerk-cli: " + input +
             ": die Arbeitsdatei mit der ganzen Liste bleibt: " + dir.File(c.left) + "\n";
      names.push_back(c.left);
    } else {
      err += dir.File("liste.txt") + ": " + testing::FaultyFileSystem::kInjectedError + "\n";
    }
    EXPECT_EQ(r.err, err) << where;
    EXPECT_EQ(ReadBytes(input), "1,2,\"a\"\n") << where;
    EXPECT_EQ(dir.Names(), names) << where;
  }
}

// Every failed file names the system's reason behind the run's own text.
TEST(Cli, NamesTheSystemsReasonForEveryFailedFile) {
  TempDir dir;
  const std::string plain = dir.Write("liste.asc", "1,2,\"a\"\n");
  std::filesystem::create_directory(dir.File("ordner.asc"));
  const struct {
    std::string file;
    std::string expected;
    std::string shown = {};  // the name in the message, when not the name itself
  } cases[] = {
      {dir.File("nichtda.asc"), kNotOpened + " (Datei nicht gefunden)"},
      {"", kNotOpened + " (leerer Dateiname)"},
      {dir.File("ordner.asc"), kNotOpened + " (ein Ordner, keine Datei)"},
#ifdef _WIN32
      // Windows does not tell a file on the way from a missing folder.
      {plain + "\\liste.asc", kNotOpened + " (Datei nicht gefunden)"},
      {"NUL", kNotOpened + " (keine gewöhnliche Datei)"},
      {dir.File("liste.asc."), kNotOpened + " (ungültiger Dateiname)"},
      // No UTF-8, so shown as Windows-1252.
      {dir.File("M\xFCnchen.asc"), kNotOpened + " (ungültiger Dateiname)", dir.File("München.asc")},
#else
      {plain + "/liste.asc", kNotOpened + " (ein Teil des Pfades ist kein Ordner)"},
      {dir.File(std::string(300, 'x') + ".asc"), kNotOpened + " (Pfad oder Name zu lang)"},
      {"/dev/null", kNotOpened + " (keine gewöhnliche Datei)"},
#endif
  };
  for (const auto& c : cases) {
    const CliRun r = RunTool({"csv", c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err, "poiwerk-cli: " + (c.shown.empty() ? c.file : c.shown) + c.expected + "\n");
  }

  // A failure later in the run: the system's text, then the reason.
  const std::string input = dir.Write("ziel.asc", "1,2,\"a\"\n");
  std::filesystem::create_directory(dir.File("ziel.csv"));
  const CliRun r = RunTool({"csv", input});
  EXPECT_EQ(r.status, 1);
  const std::string reason = " (ein Ordner, keine Datei)\n";
  ASSERT_GT(r.err.size(), reason.size());
  EXPECT_EQ(r.err.substr(r.err.size() - reason.size()), reason) << r.err;
}

// The manual page in the source tree is the one the help table makes; after
// a change to the table, the build target poiwerk-man brings it up to date.
TEST(Cli, ManualPageMatchesTheHelp) {
  EXPECT_EQ(ReadBytes(POIWERK_MAN_PAGE), ManPage()) << "run: cmake --build build --target poiwerk-man";
  // Every option and mode of --help has its paragraph in the page.
  for (const char* term : {"\\-\\-report", "\\-\\-keep\\-scratch", "\\-\\-yes", "check", "nuvi", "Länge"}) {
    EXPECT_NE(ManPage().find(std::string(".B ") + term), std::string::npos) << term;
  }
}

TEST(Cli, ReportNamesEveryChangedLineOnStandardError) {
  TempDir dir;
  const std::string input =
      dir.Write("liste.asc", ";K\r\n8,1,47,2,\"A\"\r\n\t8.1,47.2,\"B\"\r\n8.1,47.2,\"C  D\"\r\n\x1a\r\n");
  const std::string left_out =
      "poiwerk-cli: " + input +
      ": 2 Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt; sie stehen "
      "weiter in der Eingabe\n";
  const CliRun r = RunTool({"--report", "csv", input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dir.File("liste.csv") + ": 3 POIs, 1 Kommentarzeilen\n");
  EXPECT_EQ(r.err, input + ":2: Koordinaten korrigiert: 8,1,47,2,\"A\" -> 8.1,47.2,\"A\"\n" + input +
                       ":3: 1 TAB/NUL-Byte entfernt\n" + input +
                       ":4: Leerzeichen-Paar gekürzt: 8.1,47.2,\"C  D\" -> 8.1,47.2,\"C D\"\n" + input +
                       ":5: Inhalt nach Byte 26 ausgelassen (2 Bytes)\n" + input +
                       ":3: Hinweis: gleiche Koordinaten wie Zeile 2\n" + input +
                       ":4: Hinweis: gleiche Koordinaten wie Zeile 2\n" + left_out);

  // The same conversion without --report: the same output, and no line of the report.
  const std::string expected = ReadBytes(dir.File("liste.csv"));
  const CliRun quiet = RunTool({"csv", input});
  EXPECT_EQ(quiet.err, left_out);
  EXPECT_EQ(ReadBytes(dir.File("liste.csv")), expected);

  const CliRun nuvi = RunTool({"--report", "nuvi",
                               dir.Write("lang.asc",
                                         "8.1,47.2,\"Stellplatz beim Strandbad am Ufer des Sees mit "
                                         "Entsorgung und Strom\"\n")});
  EXPECT_EQ(nuvi.err.find(":1: Text für nüvi 660 geteilt: 8.1,47.2,\"Stellplatz"),
            dir.File("lang.asc").size())
      << nuvi.err;
}

// gpx, kml, ov2, gpi: the points written; the POI lines that are none counted on
// standard error, and with --report named with check's reasons, in input
// order among the changed lines. Lines without a point do not fail the call.
TEST(Cli, PointModesCountTheirPointsAndNameTheLinesThatAreNone) {
  TempDir dir;
  const std::string input =
      dir.Write("liste.asc", "Kopfzeile\r\n;K\r\n8,1,47,2,\"A & B\"\r\n8.1,91,\"B\"\r\n");
  for (const char* mode : {"gpx", "kml", "ov2", "gpi"}) {
    SCOPED_TRACE(mode);
    const std::string output = dir.File(std::string("liste.") + mode);
    const std::string summary =
        "poiwerk-cli: " + input +
        ": 2 POI-Zeilen ohne gültige Koordinaten nicht geschrieben (Zeilen nennt --report)\n";
    const CliRun plain = RunTool({mode, input});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, output + ": 1 Punkt, 1 Kommentarzeilen\n");
    EXPECT_EQ(plain.err, summary);

    const CliRun report = RunTool({"--report", mode, input});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.err,
              input +
                  ":1: kein Punkt: Länge 'Kopfzeile' ist keine Dezimalzahl; Breite fehlt; kein Text "
                  "in Anführungszeichen\n" +
                  input + ":3: Koordinaten korrigiert: 8,1,47,2,\"A & B\" -> 8.1,47.2,\"A & B\"\n" + input +
                  ":4: kein Punkt: Breite '91' liegt nicht zwischen -90 und 90\n" + summary);
    EXPECT_TRUE(std::filesystem::exists(output));
  }
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"liste.asc", "liste.gpi", "liste.gpx", "liste.kml", "liste.ov2"}));
  EXPECT_EQ(ReadBytes(dir.File("liste.gpx")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<gpx version=\"1.1\" creator=\"Poiwerk 1.20\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n"
            "  <wpt lat=\"47.2\" lon=\"8.1\"><name>A &amp; B</name><type>liste</type></wpt>\r\n"
            "</gpx>\r\n");
}

// UTF-8's byte-order mark: the point formats read it as the list's
// encoding and lose no point to it; check names it as the fault of line 1,
// and judges the line behind it by the other rules.
TEST(Cli, AByteOrderMarkIsTheEncodingInPointModesAndAFaultForCheck) {
  TempDir dir;
  const std::string points = dir.Write("punkte.asc",
                                       "\xEF\xBB\xBF"
                                       "8.1,47.2,\"Erster\"\r\n8.2,47.3,\"Zweiter\"\r\n");
  const std::string comment = dir.Write("kommentar.asc", "\xEF\xBB\xBF;K\r\n8.2,47.3,\"M\xC3\xBChle\"\r\n");
  const std::string broken = dir.Write("kaputt.asc",
                                       "\xEF\xBB\xBF"
                                       "8.1,95,\"A\"\r\n");
  for (const char* mode : {"gpx", "kml", "ov2", "gpi"}) {
    SCOPED_TRACE(mode);
    const CliRun run = RunTool({"--report", mode, points, comment});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, dir.File(std::string("punkte.") + mode) + ": 2 Punkte, 0 Kommentarzeilen\n" +
                           dir.File(std::string("kommentar.") + mode) + ": 1 Punkt, 1 Kommentarzeilen\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_NE(ReadBytes(dir.File("kommentar.gpx")).find("<name>M\xC3\xBChle</name>"), std::string::npos);
  EXPECT_NE(ReadBytes(dir.File("kommentar.ov2")).find("M\xFChle"), std::string::npos);
  EXPECT_NE(ReadBytes(dir.File("kommentar.gpi")).find("M\xFChle"), std::string::npos);

  const std::string mark =
      ":1: Fehler: beginnt mit der Byte-Order-Mark von UTF-8 (Bytes EF BB BF), die ein POI-Loader als Teil "
      "der Zeile liest";
  const CliRun check = RunTool({"check", points, comment, broken});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, points + mark + "\n" + points +
                           ": 2 POI-Zeilen geprüft, 1 würde abgelehnt, 0 würden geändert\n" + comment + mark +
                           "\n" + comment + ": 2 POI-Zeilen geprüft, 1 würde abgelehnt, 0 würden geändert\n" +
                           broken + mark + "; Breite '95' liegt nicht zwischen -90 und 90\n" + broken +
                           ": 1 POI-Zeilen geprüft, 1 würde abgelehnt, 0 würden geändert\n");
}

// --teilen N: the parts named on the line of the list; only for the point
// formats, only with a number. A KML larger than one layer of Google My
// Maps, written whole, says on standard error how to split it; a KML in
// parts, that each part is a layer of its own (in the singular for one).
TEST(Cli, PartsForServicesWithAPointLimit) {
  TempDir dir;
  std::string points;
  for (int k = 0; k < 2001; ++k)
    points += "8." + std::to_string(k) + ",47.5,\"P" + std::to_string(k) + "\"\r\n";
  const std::string input = dir.Write("liste.asc", ";K\r\n" + points);

  const CliRun whole = RunTool({"kml", input});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out, dir.File("liste.kml") + ": 2001 Punkte, 1 Kommentarzeilen\n");
  EXPECT_EQ(whole.err, "poiwerk-cli: " + dir.File("liste.kml") +
                           ": 2001 Punkte; Google My Maps nimmt höchstens 2000 Punkte je Ebene, in Teilen: "
                           "poiwerk-cli --teilen 2000 kml " +
                           input + "\n");
  const CliRun gpx = RunTool({"gpx", input});
  EXPECT_EQ(gpx.err, "");

  const CliRun parts = RunTool({"--teilen", "2000", "kml", input});
  EXPECT_EQ(parts.status, 0);
  EXPECT_EQ(parts.out, dir.File("liste-1.kml") + ", " + dir.File("liste-2.kml") +
                           ": 2001 Punkte in 2 Teilen, 1 Kommentarzeilen\n");
  EXPECT_EQ(parts.err, "poiwerk-cli: in Google My Maps jede Datei als eigene Ebene importieren\n");
  const CliRun ov2 = RunTool({"--teilen", "1000", "--report", "ov2", input});
  EXPECT_EQ(ov2.out, dir.File("liste-1.ov2") + ", " + dir.File("liste-2.ov2") + ", " +
                         dir.File("liste-3.ov2") + ": 2001 Punkte in 3 Teilen, 1 Kommentarzeilen\n");
  EXPECT_EQ(ov2.err.find("Ebene"), std::string::npos);
  const CliRun gpi = RunTool({"--teilen", "2000", "gpi", input});
  EXPECT_EQ(gpi.status, 0);
  EXPECT_EQ(gpi.out, dir.File("liste-1.gpi") + ", " + dir.File("liste-2.gpi") +
                         ": 2001 Punkte in 2 Teilen, 1 Kommentarzeilen\n");
  EXPECT_EQ(gpi.err, "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste-1.gpi", "liste-1.kml", "liste-1.ov2", "liste-2.gpi",
                                                   "liste-2.kml", "liste-2.ov2", "liste-3.ov2", "liste.asc",
                                                   "liste.gpx", "liste.kml"}));

  TempDir one_dir;
  const std::string one_input = one_dir.Write("liste.asc", points);
  const CliRun onePart = RunTool({"--teilen", "5000", "kml", one_input});
  EXPECT_EQ(onePart.out, one_dir.File("liste-1.kml") + ": 2001 Punkte in 1 Teil, 0 Kommentarzeilen\n");
  EXPECT_EQ(onePart.err, "poiwerk-cli: in Google My Maps die Datei als eigene Ebene importieren\n");

  struct Refused {
    std::vector<std::string> args;
    std::string reason;
  };
  const Refused refused[] = {
      {{"--teilen", "2000", "csv", input}, "--teilen gilt nur für gpx, kml, ov2 und gpi"},
      {{"--teilen", "0", "kml", input}, "--teilen braucht eine Zahl von 1 bis 1000000000, nicht 0"},
      {{"--teilen", "-5", "kml", input}, "--teilen braucht eine Zahl von 1 bis 1000000000, nicht -5"},
      {{"--teilen", "1000000001", "kml", input},
       "--teilen braucht eine Zahl von 1 bis 1000000000, nicht 1000000001"},
      {{"--teilen", "kml", input}, "--teilen braucht eine Zahl von 1 bis 1000000000, nicht kml"},
      {{"kml", input, "--teilen"}, "--teilen braucht eine Zahl"},
      {{"--teilen", "5", "check", input}, "--teilen gilt nur für gpx, kml, ov2 und gpi"},
  };
  for (const Refused& r : refused) {
    const CliRun run = RunTool(r.args);
    EXPECT_EQ(run.status, 2) << r.reason;
    EXPECT_EQ(run.err, "poiwerk-cli: " + r.reason + " (Hilfe: poiwerk-cli --help)\n");
  }
}

TEST(Cli, CheckListsRefusedLinesAndNotesAndWritesNothing) {
  TempDir dir;
  const std::string good = dir.Write("gut.asc", ";K\n8,1,47,2,\"A\"\n8.1,47.2,\"B\",\"Kommentar\"\n");
  const std::string bad =
      dir.Write("schlecht.asc",
                "8.1,2835.3,\"A\"\nPoints\n8.1,47.2,\"offen\n8.1,47.2,\"A\",\"B\",\"C\"\n8.1,47.2,Name\n");
  const auto names = dir.Names();

  const CliRun ok = RunTool({"check", good});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, good + ":2: Hinweis: Koordinaten korrigiert: 8,1,47,2,\"A\" -> 8.1,47.2,\"A\"\n" + good +
                        ":3: Hinweis: gleiche Koordinaten wie Zeile 2\n" + good +
                        ": 1 Hinweis (1 gleiche Koordinaten)\n" + good +
                        ": 2 POI-Zeilen geprüft, 0 würden abgelehnt, 1 würde geändert\n");
  EXPECT_EQ(ok.err, "");

  const CliRun r = RunTool({"check", bad, dir.File("nichtda.asc"), good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out.substr(0, r.out.find(good)),
      bad + ":1: Fehler: Breite '2835.3' liegt nicht zwischen -90 und 90\n" + bad +
          ":2: Fehler: Länge 'Points' ist keine Dezimalzahl; Breite fehlt; kein Text in Anführungszeichen\n" +
          bad + ":3: Fehler: Anführungszeichen nicht geschlossen\n" + bad +
          ":4: Fehler: 5 Felder, ein POI-Loader kennt höchstens 4\n" + bad +
          ":5: Fehler: kein Text in Anführungszeichen\n" + bad +
          ": 5 POI-Zeilen geprüft, 5 würden abgelehnt, 0 würden geändert\n");
  EXPECT_EQ(r.err, "poiwerk-cli: " + dir.File("nichtda.asc") + kNotOpened + " (Datei nicht gefunden)\n");
  EXPECT_EQ(dir.Names(), names);

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check"},
                                             {"--report", "check", good},
                                             {"--keep-scratch", "check", good},
                                             {"--yes", "check", good}}) {
    const CliRun usage = RunTool(args);
    EXPECT_EQ(usage.status, 2) << args.front();
    EXPECT_EQ(usage.out, "");
  }
  EXPECT_EQ(dir.Names(), names);
}

// The hints: added lines on standard output in check's form, the count of
// them before the summary, which keeps its form; the exit status is the
// refusals' alone. A report gives the same lines on standard error after
// the last line, and the output does not change by a byte.
TEST(Cli, CheckAndReportNameHintsAboutThePoints) {
  TempDir dir;
  const std::string list =
      "8.1,47.5,\"Stellplatz\"\r\n"
      "8.1,47.50,\"anderer Name\"\r\n"
      "8.1,47.500013,\"daneben\"\r\n"
      "47.6,8.3,\"vertauscht\"\r\n"
      "0,0,\"Null\"\r\n"
      "10.2,50.1,\"weit weg\"\r\n"
      "8.1,95.0,\"abgelehnt, kein Hinweis\"\r\n";
  const std::string input = dir.Write("liste.asc", list);
  const std::string hints =
      input + ":2: Hinweis: gleiche Koordinaten wie Zeile 1\n" + input +
      ":3: Hinweis: 1,4 m von Zeile 1 entfernt\n" + input +
      ":4: Hinweis: Länge und Breite vertauscht? (vertauscht läge der Punkt bei den übrigen)\n" + input +
      ":5: Hinweis: Koordinaten genau 0,0\n";
  const std::string refused = input + ":7: Fehler: Breite '95.0' liegt nicht zwischen -90 und 90\n";
  const std::string summary = input + ": 7 POI-Zeilen geprüft, 1 würde abgelehnt, 0 würden geändert\n";

  const CliRun check = RunTool({"check", input});
  EXPECT_EQ(check.status, 1) << "the refusal, not the hints";
  EXPECT_EQ(check.out,
            refused + hints + input +
                ": 4 Hinweise (1 gleiche Koordinaten, 1 näher als 50 m, 1 Länge und Breite vertauscht?, "
                "1 bei 0,0)\n" +
                summary);
  EXPECT_EQ(check.err, "");

  const CliRun closer = RunTool({"--nah", "1,2", "check", input});
  EXPECT_EQ(closer.out.find(":3:"), std::string::npos) << closer.out;
  EXPECT_NE(closer.out.find(": 3 Hinweise (1 gleiche Koordinaten, 1 Länge"), std::string::npos) << closer.out;
  const CliRun wider = RunTool({"check", "--nah", "1.5", input});
  EXPECT_NE(wider.out.find("1 näher als 1,5 m"), std::string::npos) << wider.out;

  const CliRun plain = RunTool({"gpx", input});
  const std::string gpx = ReadBytes(dir.File("liste.gpx"));
  const CliRun report = RunTool({"--report", "gpx", input});
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, plain.out);
  EXPECT_EQ(report.err.substr(0, report.err.find("poiwerk-cli: ")),
            input + ":7: kein Punkt: Breite '95.0' liegt nicht zwischen -90 und 90\n" + hints);
  EXPECT_EQ(ReadBytes(dir.File("liste.gpx")), gpx);
  const CliRun none_near = RunTool({"--report", "--nah", "0", "csv", input});
  EXPECT_EQ(none_near.err.find(":3: Hinweis"), std::string::npos) << none_near.err;
  EXPECT_NE(none_near.err.find(":2: Hinweis: gleiche Koordinaten wie Zeile 1\n"), std::string::npos);

  for (const auto& [args, why] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--nah", "50", "gpx", input}, "--nah gilt nur für check und --report"},
           {{"--nah", "1001", "check", input}, "--nah braucht eine Zahl von 0 bis 1000 (Meter), nicht 1001"},
           {{"--nah", "-1", "check", input}, "--nah braucht eine Zahl von 0 bis 1000 (Meter), nicht -1"},
           {{"--nah", "1,25", "check", input}, "--nah braucht eine Zahl von 0 bis 1000 (Meter), nicht 1,25"},
           {{"--nah", "", "check", input}, "--nah braucht eine Zahl von 0 bis 1000 (Meter), nicht "},
           {{"check", input, "--nah"}, "--nah braucht eine Zahl"},
       }) {
    const CliRun usage = RunTool(args);
    EXPECT_EQ(usage.status, 2) << why;
    EXPECT_EQ(usage.err, "poiwerk-cli: " + why + " (Hilfe: poiwerk-cli --help)\n");
  }
}

// Text of a list and names in messages: decoded by the rule for lists
// (Windows-1252 here), written as UTF-8, control characters escaped, so a
// finding is one line and nothing reaches the terminal as a command. The
// files stay as they are.
TEST(Cli, MessagesDecodeListTextAndEscapeControls) {
  TempDir dir;
  const std::string list =
      "8.1,95,\"Stellpl\xe4tze\"\r\n999\x1b[1A\x1b[2K,47.1,\"A\"\r\n8,1,47,2,\"Caf\xe9\"\r\n";
  const std::string input = dir.Write("liste.asc", list);

  const CliRun check = RunTool({"check", input});
  EXPECT_EQ(check.out, input + ":1: Fehler: Breite '95' liegt nicht zwischen -90 und 90\n" + input +
                           ":2: Fehler: Länge '999\\x1b[1A\\x1b[2K' ist keine Dezimalzahl\n" + input +
                           ":3: Hinweis: Koordinaten korrigiert: 8,1,47,2,\"Café\" -> 8.1,47.2,\"Café\"\n" +
                           input + ": 3 POI-Zeilen geprüft, 2 würden abgelehnt, 1 würde geändert\n");

  const CliRun report = RunTool({"--report", "nuvi", input});
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.err, input + ":3: Koordinaten korrigiert: 8,1,47,2,\"Café\" -> 8.1,47.2,\"Café\"\n");
  EXPECT_EQ(ReadBytes(input), list);
  EXPECT_EQ(ReadBytes(dir.File("liste.csv")),
            "8.1,95,\"Stellpl\xe4tze\"\r\n999\x1b[1A\x1b[2K,47.1,\"A\"\r\n8.1,47.2,\"Caf\xe9\"\r\n");

  // A name with a line break and an escape: one line, in every mode.
  const std::string odd = dir.File("nicht\nda\x1b[2K\xe4.asc");
  const std::string shown = dir.File("nicht\\x0ada\\x1b[2K\xc3\xa4.asc");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", odd}, {"csv", odd}, {"--report", "nuvi", odd}, {"--yes", "asc", odd}}) {
    const CliRun r = RunTool(args);
    EXPECT_EQ(r.status, 1) << args.front();
    EXPECT_EQ(r.err.rfind("poiwerk-cli: " + shown + kNotOpened + " (", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  const CliRun usage = RunTool({"--\x1b[2J"});
  EXPECT_EQ(usage.err, "poiwerk-cli: unbekannte Option: --\\x1b[2J (Hilfe: poiwerk-cli --help)\n");
}

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

ProgramRun RunRealTool(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string out = dir.File("out.log"), err = dir.File("err.log");
  const int status = testing::RunProgram(testing::ProgramBesideTest("poiwerk-cli"), args, out, err);
  ProgramRun run{status, ReadBytes(out), ReadBytes(err)};
  std::filesystem::remove(testing::PathOf(out));
  std::filesystem::remove(testing::PathOf(err));
  return run;
}

TEST(CliProgram, PrintsToStandardOutput) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", ";K\n1,2,\"a\"\n");
  const ProgramRun r = RunRealTool(dir, {"nuvi", input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dir.File("liste.csv") + ": 1 POIs, 1 Kommentarzeilen" + testing::kProgramNewline);
  EXPECT_EQ(r.err, "");
}

// "Łódź.asc" beside "Lódz.asc", given to the real program as a user types
// it: on Windows the name reaches it in full, never as its ANSI look-alike.
TEST(CliProgram, NameOutsideTheAnsiCodePageInEveryMode) {
  const std::string look_alike = "7.5,46.9,\"Lodz, nicht anfassen\"\n";
  const struct {
    std::vector<std::string> options;
    const char* output;
  } modes[] = {{{"csv"}, "Łódź.csv"}, {{"nuvi"}, "Łódź.csv"}, {{"--yes", "asc"}, "Łódź.asc"}};
  for (const auto& m : modes) {
    TempDir dir;
    const std::string input = dir.Write("Łódź.asc", ";K\n8,5,47,25,\"Łódź\"\n");
    dir.Write("Lódz.asc", look_alike);
    std::vector<std::string> args = m.options;
    args.push_back(input);
    const ProgramRun r = RunRealTool(dir, args);
    EXPECT_EQ(r.status, 0) << m.output << ": " << r.err;
    EXPECT_EQ(r.out, dir.File(m.output) + ": 1 POIs, 1 Kommentarzeilen" + testing::kProgramNewline);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(dir.File(m.output)), ";K\r\n8.5,47.25,\"Łódź\"\r\n") << m.output;
    EXPECT_EQ(ReadBytes(dir.File("Lódz.asc")), look_alike) << m.output;
    std::vector<std::string> names = {"Lódz.asc", "Łódź.asc"};
    if (m.output != std::string("Łódź.asc")) names.push_back(m.output);
    EXPECT_EQ(dir.Names(), names) << m.output;
  }
}

// A name the program cannot take as it stands (on Windows: an unpaired
// surrogate, which a lossy conversion would turn into U+FFFD and so into
// the file beside it) fails for that file alone and touches nothing.
TEST(CliProgram, NameThatIsNoTextOpensNothingElse) {
  TempDir dir;
  const std::string bytes = "8,1,47,2,\"A\"\n";
  dir.Write("a\xEF\xBF\xBD.asc", bytes);  // U+FFFD
  const std::string odd = dir.File("a\xED\xA0\x80.asc");
  const ProgramRun r = RunRealTool(dir, {"--yes", "asc", odd});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
#ifdef _WIN32
  const std::string reason = " (ungültiger Dateiname)";
#else
  const std::string reason = " (Datei nicht gefunden)";
#endif
  // Shown by the rule for lists: no UTF-8, so Windows-1252.
  EXPECT_EQ(r.err, "poiwerk-cli: " + dir.File("a\xC3\xAD\xC2\xA0\xE2\x82\xAC.asc") + kNotOpened + reason +
                       testing::kProgramNewline);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a\xEF\xBF\xBD.asc"});
  EXPECT_EQ(ReadBytes(dir.File("a\xEF\xBF\xBD.asc")), bytes);
}

}  // namespace
}  // namespace poiwerk
