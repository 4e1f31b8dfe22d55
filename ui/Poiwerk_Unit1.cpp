// The main window and what its buttons do.
#include "Poiwerk_Unit1.h"

#include <QDir>
#include <QFontMetrics>
#include <QPixmap>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "Loeschen.h"
#include "about.h"
#include "conversion.h"
#include "device/garmin_device.h"
#include "formats/mode_table.h"
#include "formats/poi_formats.h"
#include "list_drop.h"
#include "loader_warning.h"
#include "map_link.h"
#include "map_window.h"
#include "pass/line_report.h"
#include "run/point_lines.h"
#include "text/message_text.h"

TForm1* Form1 = nullptr;
std::int32_t ZeilenIn = 0;
std::int32_t ZeilenOut = 0;
std::int32_t ZeilenKommentar = 0;
std::uint8_t OverwriteConfirmed = 0;
std::uint8_t DeleteScratch = 1;

using poiwerk::ConversionMode;
using poiwerk::ConversionResult;
using poiwerk::ConversionStatus;

namespace {

// The background baked into the arrows' JPEG.
const QColor kArrowBackground(212, 208, 199);

// Who made the program, behind the version in the caption.
const char* const kContactLine = "Poiwerk-Projekt  https://poiwerk.example.org";

// The entries of "Andere Geräte", in the order of the table of modes: each
// point format's own entry (one file), and behind KML's the one that writes
// it in parts for Google My Maps.
struct MenuEntry {
  const char* name;
  std::string_view caption;  // UTF-8
  ConversionMode mode;
  std::uint32_t pointsPerPart;  // 0: one file
};
constexpr MenuEntry kMenuEntries[] = {
    {"ActionGpx", "GPX für Handy-Apps (*.gpx)", ConversionMode::ModeGpx, 0},
    {"ActionKml", "KML für Google Earth und My Maps (*.kml)", ConversionMode::ModeKml, 0},
    {"ActionKmlMyMaps", "KML für Google My Maps (je 2000 Punkte)", ConversionMode::ModeKml,
     poiwerk::kMyMapsLayerPoints},
    {"ActionOv2", "OV2 für TomTom (*.ov2)", ConversionMode::ModeOv2, 0},
    {"ActionGpi", "GPI für Garmin (ohne POI Loader)", ConversionMode::ModeGpi, 0},
};

// Each point format of the table has its one-file entry, in the table's order.
constexpr bool EveryPointFormatInMenu() {
  std::vector<ConversionMode> whole;
  for (const MenuEntry& entry : kMenuEntries) {
    if (entry.pointsPerPart == 0) whole.push_back(entry.mode);
  }
  std::size_t k = 0;
  for (const poiwerk::detail::ModeRow& row : poiwerk::detail::kModes) {
    if (!row.writes_points) continue;
    if (k == whole.size() || whole[k] != row.mode) return false;
    ++k;
  }
  return k == whole.size();
}
static_assert(EveryPointFormatInMenu(), "a menu entry for each point format of the table, in its order");

// The menu's last entry writes an *.asc list from whatever the user
// received. It is added by hand behind the array above, not in it: asc is a
// text mode of the table, not a point format, and the array is checked
// against the table's point formats alone.
constexpr std::string_view kAscListCaption = "ASC-Liste (aus GPX, KML, KMZ, OV2 oder GPI)";

// The open-file dialog's filters. Buttons 1 to 3 take *.asc lists; the
// entries of "Andere Geräte" take every kind of file the run reads, and any
// other file as well. Qt's dialog means every file by "*" on every system:
// its own dialog would match "*.*" only to names with a dot, and on Windows
// it hands "*" to the system's dialog as it is (and shows "Alle Dateien"
// without the "(*)").
const char* const kAscFilter = "asc Datei (*.asc)|*.asc";
const char* const kListFilter =
    "Listen (*.asc *.csv *.gpx *.kml *.kmz *.ov2 *.gpi)|*.asc;*.csv;*.gpx;*.kml;*.kmz;*.ov2;*.gpi|"
    "Alle Dateien (*)|*";

}  // namespace

TForm1::TForm1(vcl::OpenDialog& openDialog, vcl::Beeper& beeper, poiwerk::FileSystem& fileSystem)
    : OpenDialog1(openDialog), beeper_(beeper), fileSystem_(fileSystem) {
  using namespace vcl;
  setObjectName(QStringLiteral("Form1"));
  SetBounds(7, 4, 1009, 722);
  SetStayOnTop(true);
  setFont(SansFont(11));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/poiwerk32.png")));

  const QPixmap arrow(QStringLiteral(":/pictures/arrow.jpg"));
  const QPixmap folder(QStringLiteral(":/pictures/folder16.png"));
  const QColor text = clWindowText();

  Label8 = new Label(this, "Label8", 64, 14, SansFont(19, true), text);
  Label8->SetCaption("Anleitung:");
  Label9 = new Label(this, "Label9", 168, 16, SansFont(16), text);
  Label9->SetCaption(
      QStringLiteral("- Knopf 1, 2 oder 3 anklicken. (Entsprechend GPS).\n"
                     "- Datei  *.asc auswählen.\n"
                     "- Knopf öffnen anklicken. (fertig)."));
  Panel1 = new Panel(this, "Panel1", QRect(736, 2, 73, 33), "Info", SansFont(16));
  Panel1->SetOnClick([this] { Panel1Click(); });
  Panel1->setAccessibleDescription(QStringLiteral("Beschreibung des Programms"));

  Label14 = new Label(this, "Label14", 176, 152, SansFont(24, true), clBlue);
  Label10 = new Label(this, "Label10", 464, 152, SansFont(24, true), clBlue);
  Label4 = new Label(this, "Label4", 744, 152, SansFont(24, true), clBlue);
  for (Label* label : {Label14, Label10, Label4}) label->SetCaption("ASC");
  Image3 = new Image(this, "Image3", QRect(185, 180, 33, 33), arrow);
  Image1 = new Image(this, "Image1", QRect(473, 180, 33, 33), arrow);
  Image2 = new Image(this, "Image2", QRect(753, 180, 33, 33), arrow);

  SpeedButtonCsv = new SpeedButton(this, "SpeedButtonCsv", QRect(64, 212, 280, 80),
                                   QStringLiteral("Datei: *.asc öffnen und\n"
                                                  "umwandeln in Datei: *.csv \n"
                                                  "(Original *.csv)"),
                                   SansFont(16), text, folder);
  SpeedButtonCsv->SetOnClick([this] { SpeedButtonCsvClick(); });
  SpeedButtonNuvi = new SpeedButton(this, "SpeedButtonNuvi", QRect(352, 212, 280, 80),
                                    QStringLiteral("Datei: *.asc öffnen und\n"
                                                   "umwandeln in Datei: *.csv für\n"
                                                   "komplette Anzeige im Nüvi 660"),
                                    SansFont(16), text, folder);
  SpeedButtonNuvi->SetOnClick([this] { SpeedButtonNuviClick(); });
  SpeedButtonAsc = new SpeedButton(this, "SpeedButtonAsc", QRect(640, 212, 280, 80),
                                   QStringLiteral("Datei: *.asc öffnen und\n"
                                                  "umwandeln in Datei: *.asc \n"
                                                  "(altes asc wird gelöscht)"),
                                   SansFont(16), clRed, folder);
  SpeedButtonAsc->SetOnClick([this] { SpeedButtonAscClick(); });

  // For screen readers each button says its number and what it writes (its
  // caption, which begins alike on all three, follows as the description);
  // the digit labels drawn on the buttons say the number once more.
  const struct {
    SpeedButton* button;
    const char* name;
  } accessible[] = {
      {SpeedButtonCsv, "1: CSV mit korrigierten Koordinaten"},
      {SpeedButtonNuvi, "2: CSV mit korrigierten Koordinaten, lange Texte auf zwei Zeilen für das Nüvi 660"},
      {SpeedButtonAsc, "3: ASC mit korrigierten Koordinaten, ersetzt die gewählte Liste"},
  };
  for (const auto& entry : accessible) {
    entry.button->setAccessibleName(QString::fromUtf8(entry.name));
    entry.button->setAccessibleDescription(entry.button->text().simplified());
  }

  // A list dropped onto a button runs its flow as if picked in the dialog.
  AcceptListDrops(SpeedButtonCsv,
                  [this](const QString& file) { RunDropped(file, [this] { SpeedButtonCsvClick(); }); });
  AcceptListDrops(SpeedButtonNuvi,
                  [this](const QString& file) { RunDropped(file, [this] { SpeedButtonNuviClick(); }); });
  AcceptListDrops(SpeedButtonAsc,
                  [this](const QString& file) { RunDropped(file, [this] { SpeedButtonAscClick(); }); });

  // The digits lie on the buttons' top left corners, drawn over them.
  Label5 = new Label(this, "Label5", 68, 216, SansFont(19, true), clBlue);
  Label5->SetCaption("1");
  Label6 = new Label(this, "Label6", 356, 216, SansFont(19, true), clBlue);
  Label6->SetCaption("2");
  Label7 = new Label(this, "Label7", 644, 216, SansFont(19, true), clBlue);
  Label7->SetCaption("3");
  for (Label* digit : {Label5, Label6, Label7}) {
    digit->setAttribute(Qt::WA_TransparentForMouseEvents);
    digit->raise();
  }

  Image4 = new Image(this, "Image4", QRect(185, 292, 33, 33), arrow);
  Image7 = new Image(this, "Image7", QRect(473, 292, 33, 33), arrow);
  Image8 = new Image(this, "Image8", QRect(753, 292, 33, 33), arrow);
  // The arrows' JPEG has the window's grey of Linux baked in; on the
  // window's own colour (another system's, another theme's) instead.
  for (Image* image : {Image3, Image1, Image2, Image4, Image7, Image8})
    image->DrawOnWindowBackground(kArrowBackground);

  // The arrows lead from the list to each button and from the button to
  // what it writes; a screen reader says so.
  const struct {
    Image* image;
    const char* name;
  } arrows[] = {
      {Image3, "Pfeil: ASC-Liste zu Knopf 1"}, {Image1, "Pfeil: ASC-Liste zu Knopf 2"},
      {Image2, "Pfeil: ASC-Liste zu Knopf 3"}, {Image4, "Pfeil: Knopf 1 ergibt CSV"},
      {Image7, "Pfeil: Knopf 2 ergibt CSV"},   {Image8, "Pfeil: Knopf 3 ergibt ASC"},
  };
  for (const auto& named : arrows) named.image->setAccessibleName(QString::fromUtf8(named.name));

  Label2 = new Label(this, "Label2", 96, 328, SansFont(24, true), clBlue);
  Label2->SetCaption(QStringLiteral("CSV für Nüvi 310\nCSV für Nüvi 350\nCSV für Nüvi 765  *"));
  Label1 = new Label(this, "Label1", 384, 328, SansFont(24, true), clBlue);
  Label1->SetCaption(QStringLiteral("CSV für Nüvi 5000\nCSV für Nüvi 660  *"));
  Label3 = new Label(this, "Label3", 744, 328, SansFont(24, true), clBlue);
  Label3->SetCaption("ASC");
  Label12 = new Label(this, "Label12", 680, 360, SansFont(13), clBlue);
  Label12->SetCaption(
      QStringLiteral("Für Datenbank Administratoren.\n"
                     "(Koordinatenfehler ( , anstatt .) \n"
                     "werden automatisch korrigiert."));
  Label11 = new Label(this, "Label11", 96, 424, SansFont(13), clBlue);
  Label11->SetCaption(
      QStringLiteral("auch zum Umwandeln \n"
                     "von  ASC in CSV\n"
                     "für andere Geräte.\n"
                     "(Text bleibt unverändert). "));
  LabelFehler = new Label(this, "LabelFehler", 704, 512, SansFont(16), clRed);
  LabelFehler->SetCaption(QStringLiteral("Fehler: Nicht alle Zeilen übersetzt"));
  LabelFehler->hide();
  Label13 = new Label(this, "Label13", 72, 536, SansFont(13), clBlue);
  Label13->SetCaption(
      QStringLiteral("*  = Bei den andern GPS Geräten mit *.csv Dateien, "
                     "ausprobieren ob Knopf 1 oder 2 besser funktioniert."));
  LabelCounterIn = new Label(this, "LabelCounterIn", 704, 536, SansFont(11), clRed);
  LabelCounterIn->SetCaption("LabelCounterIn");
  LabelCounterOut = new Label(this, "LabelCounterOut", 704, 560, SansFont(11), clRed);
  LabelCounterOut->SetCaption("LabelCounterOut");
  // Screen readers hear what the counters count, never their captions of
  // the design, which no one sees (they show only with their counts).
  LabelCounterIn->setAccessibleName(QStringLiteral("Gelesene Zeilen"));
  LabelCounterOut->setAccessibleName(QStringLiteral("Geschriebene Zeilen"));
  Label15 = new Label(this, "Label15", 72, 568, SansFont(13), clBlue);
  Label15->SetCaption(
      QStringLiteral("Bemerkung: Koordinaten-Fehler ( ,  anstellle  .  als "
                     "Trennzeichen) werden bei Knopf 1-3 behoben."));
  MemoFertig = new Memo(this, "MemoFertig", QRect(64, 600, 857, 81), SansFont(16), clGreen);
  MemoFertig->hide();
  MemoFertig->setAccessibleName(QStringLiteral("Ergebnis"));
  // A completion text with its notes can run past the four lines the memo
  // shows: then, and only then, a scroll bar reaches the rest.
  MemoFertig->SetVerticalScrollBarAsNeeded();
  // On a line of its own in the free strip between Label15 and the memo,
  // as wide as the memo: it never covers the completion text.
  LabelLoaderWarning =
      new LoaderWarningLine(this, "LabelLoaderWarning", QRect(64, 584, 857, 16), SansFont(13, true), clRed);
  LabelLoaderWarning->hide();
  connect(LabelLoaderWarning, &QAbstractButton::clicked, this,
          [this] { vcl::RunHandler(this, [this] { LoaderWarningClick(); }); });
  LabelKarte = AddMapLink(MemoFertig);
  connect(LabelKarte, &QAbstractButton::clicked, this,
          [this] { vcl::RunHandler(this, [this] { MapClick(this); }); });

  // In the free space under button 2's devices; a push button, so that the
  // keyboard reaches it.
  ButtonAndereGeraete = new Button(
      this, "ButtonAndereGeraete", QRect(352, 416, 280, 84),
      QStringLiteral("Andere Geräte:\nGPX für Handy-Apps, GPI für Garmin,\nKML für Google, OV2 für TomTom"),
      SansFont(14));
  MenuAndereGeraete = new QMenu(ButtonAndereGeraete);
  MenuAndereGeraete->setObjectName(QStringLiteral("MenuAndereGeraete"));
  MenuAndereGeraete->setFont(SansFont(14));
  for (const MenuEntry& format : kMenuEntries) {
    QAction* action = MenuAndereGeraete->addAction(
        QString::fromUtf8(format.caption.data(), static_cast<qsizetype>(format.caption.size())));
    action->setObjectName(QString::fromLatin1(format.name));
    const ConversionMode mode = format.mode;
    const std::uint32_t parts = format.pointsPerPart;
    connect(action, &QAction::triggered, this,
            [this, mode, parts] { RunMenuEntry([this, mode, parts] { AndereGeraeteClick(mode, parts); }); });
  }
  // A Garmin plugged in: the GPI straight onto it, offered while exactly
  // one is there, looked for each time the menu opens.
  ActionGpiGeraet = MenuAndereGeraete->addAction(QString());
  ActionGpiGeraet->setObjectName(QStringLiteral("ActionGpiGeraet"));
  ActionGpiGeraet->setVisible(false);
  connect(MenuAndereGeraete, &QMenu::aboutToShow, this, [this] { FindGarminDevice(); });
  connect(ActionGpiGeraet, &QAction::triggered, this,
          [this] { RunMenuEntry([this] { GpiAufGeraetClick(); }); });
  // Apart from the formats for devices, below a line: an *.asc list from
  // any of the files the menu reads (see kAscListCaption).
  MenuAndereGeraete->addSeparator();
  ActionAscListe = MenuAndereGeraete->addAction(
      QString::fromUtf8(kAscListCaption.data(), static_cast<qsizetype>(kAscListCaption.size())));
  ActionAscListe->setObjectName(QStringLiteral("ActionAscListe"));
  connect(ActionAscListe, &QAction::triggered, this, [this] { RunMenuEntry([this] { AscListeClick(); }); });
  ButtonAndereGeraete->setMenu(MenuAndereGeraete);
  // Qt tells a screen reader its role (a button with a menu) and the action
  // that opens it; AT-SPI shows a plain push button, so the description
  // says it as well.
  ButtonAndereGeraete->setAccessibleDescription(QStringLiteral("Öffnet ein Menü"));
  // A file dropped onto the button opens its menu for that file.
  AcceptListDrops(
      ButtonAndereGeraete, [this](const QString& file) { OpenMenuForDropped(file); }, DroppedFile);

  // The keyboard: the button of the other formats has the focus at start,
  // so Space opens its menu; Tab goes on, top to bottom, to the warning and
  // the memo, and leaves the memo again (it takes typed text, not a Tab).
  MemoFertig->setTabChangesFocus(true);
  // (Qt orders only widgets that take the focus; the warning line takes it
  // only while it offers its details.)
  LabelLoaderWarning->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(ButtonAndereGeraete, LabelLoaderWarning);
  setTabOrder(LabelLoaderWarning, MemoFertig);
  setTabOrder(MemoFertig, LabelKarte);
  LabelLoaderWarning->setFocusPolicy(Qt::NoFocus);
  ButtonAndereGeraete->setFocus();

  vcl::RunHandler(this, [this] { FormCreate(); });
}

void TForm1::FormCreate() {
  SetColor(vcl::clScrollBar());
  setWindowTitle(QStringLiteral(" Poiwerk      Version 1.20    ") + QString::fromUtf8(kContactLine));
  MemoFertig->hide();
  OverwriteConfirmed = 0;
  DeleteScratch = 1;
  LabelCounterIn->hide();
  LabelCounterOut->hide();
}

void TForm1::SpeedButtonCsvClick() { RunCsvConversion(ConversionMode::ModeCsv); }

void TForm1::SpeedButtonNuviClick() { RunCsvConversion(ConversionMode::ModeNuvi); }

void TForm1::RunCsvConversion(ConversionMode mode) {
  ZeilenIn = 0;
  ZeilenOut = 0;
  ZeilenKommentar = 0;
  ChooseInputFile(kAscFilter);
  RefusedLines refused;
  const ConversionResult result = Convert(mode, &refused);
  if (ReportFailedRun(result)) return;
  ShowCompletion(result);
  ShowLoaderWarning(refused, vcl::LocalFileNameOf(OpenDialog1.FileName), result.OutputPath);
  // The two buttons beep in different orders, on purpose (docs/DEVELOPING.md).
  if (mode == ConversionMode::ModeCsv) {
    TestZeilen();
    ShowRunNotes(result);
    beeper_.Beep();
    beeper_.Beep();
  } else {
    beeper_.Beep();
    TestZeilen();
    ShowRunNotes(result);
    beeper_.Beep();
  }
}

void TForm1::SpeedButtonAscClick() { RunAscConversion(kAscFilter); }

void TForm1::AscListeClick() { RunAscConversion(kListFilter); }

void TForm1::RunAscConversion(const char* filter) {
  ZeilenIn = 0;
  ZeilenOut = 0;
  ZeilenKommentar = 0;
  OverwriteConfirmed = 0;
  ChooseInputFile(filter);
  // From the menu's entry, a list (a file of no other format) that is not
  // an *.asc itself would get an *.asc beside it, perhaps over another
  // list: refused as poiwerk-cli refuses it, before anything is asked.
  if (filter == kListFilter) {
    const std::string file = vcl::ToLocalFileName(OpenDialog1.FileName);
    const std::string output = poiwerk::OutputPathFor(file, ConversionMode::ModeAsc);
    if (poiwerk::detail::InputKindOfFile(file, fileSystem_) == poiwerk::readers::InputKind::List &&
        output != file && !fileSystem_.SameFile(output, file)) {
      ConversionResult refused;
      refused.Status = ConversionStatus::StatusIoFailed;
      refused.ErrorText = file + ": asc würde " + output + " ersetzen, nicht die Eingabe selbst";
      ReportFailedRun(refused);
      return;
    }
  }
  {
    struct ForgetBox {
      ~ForgetBox() { LoeschenBox = nullptr; }
    } forgetBox;
    const std::unique_ptr<TLoeschenBox> box = std::make_unique<TLoeschenBox>(this);
    LoeschenBox = box.get();
    LoeschenBox->ShowModal();
  }
  ConversionResult result;  // none when not confirmed
  if (OverwriteConfirmed == 1) {
    result = Convert(ConversionMode::ModeAsc);
    if (ReportFailedRun(result)) return;
    ShowCompletion(result);
    ShowMap(result.OutputPath);
    // An *.asc list is not for the loader; the line says instead where the
    // list as it was stays, when it held content behind a byte 26.
    ShowNote(KeptListNote(result));
  }
  TestZeilen();
  ShowRunNotes(result);
  beeper_.Beep();
  beeper_.Beep();
}

void TForm1::AndereGeraeteClick(ConversionMode mode, std::uint32_t pointsPerPart) {
  ZeilenIn = 0;
  ZeilenOut = 0;
  ZeilenKommentar = 0;
  // A GPI takes several lists at once, each its own category.
  const bool several = mode == ConversionMode::ModeGpi && pointsPerPart == 0;
  ChooseInputFile(kListFilter, several);
  const ConversionResult result =
      several && OpenDialog1.FileNames.size() > 1 ? ConvertIntoOneGpi({})
      : pointsPerPart == 0                        ? Convert(mode)
                           : poiwerk::ConvertFileInParts(vcl::ToLocalFileName(OpenDialog1.FileName), mode,
                                                         pointsPerPart, DeleteScratch, fileSystem_);
  if (ReportFailedRun(result)) return;
  // The completion text names the file and its points; the line-count
  // check adds the POI lines, as for the CSV.
  ShowCompletion(result);
  ShowNote({});  // the completion text itself counts the lines that are no points
  TestZeilen();
  ShowRunNotes(result);
  beeper_.Beep();
  beeper_.Beep();
}

void TForm1::FindGarminDevice() {
  const std::vector<poiwerk::GarminDevice> devices = poiwerk::FindGarminDevices(fileSystem_);
  deviceFolder_.clear();
  ActionGpiGeraet->setVisible(devices.size() == 1);
  if (devices.size() != 1) return;
  deviceFolder_ = devices.front().Folder;
  ActionGpiGeraet->setText(
      QStringLiteral("… direkt auf das Gerät: ") +
      QString::fromStdString(poiwerk::MessageText(poiwerk::ShownModel(devices.front()))));
}

void TForm1::GpiAufGeraetClick() {
  ZeilenIn = 0;
  ZeilenOut = 0;
  ZeilenKommentar = 0;
  ChooseInputFile(kListFilter, true);
  // The dialog may have stood open for a long time: a device pulled
  // meanwhile leaves its folder an empty mount point (or another stick's),
  // which is never written to.
  if (!DeviceStillPluggedIn()) {
    const std::string device = WithNativeSeparators(deviceFolder_);
    ConversionResult gone;
    gone.Status = ConversionStatus::StatusIoFailed;
    gone.ErrorText = device + ": " + std::string(poiwerk::kDeviceGoneText);
    ReportFailedRun(gone, device);
    return;
  }
  const ConversionResult result =
      OpenDialog1.FileNames.size() > 1
          ? ConvertIntoOneGpi(deviceFolder_)
          : poiwerk::ConvertFileOntoDevice(vcl::ToLocalFileName(OpenDialog1.FileName), deviceFolder_,
                                           DeleteScratch, fileSystem_);
  if (ReportFailedRun(result)) return;
  // The completion text names the file on the device.
  ShowCompletion(result);
  ShowNote({});
  TestZeilen();
  ShowRunNotes(result);
  beeper_.Beep();
  beeper_.Beep();
}

bool TForm1::DeviceStillPluggedIn() {
  for (const poiwerk::GarminDevice& device : poiwerk::FindGarminDevices(fileSystem_)) {
    if (device.Folder == deviceFolder_) return true;
  }
  return false;
}

void TForm1::Panel1Click() {
  const auto aboutBox = std::make_unique<TAboutBox>(this);
  aboutBox->ShowModal();
}

void TForm1::TestZeilen() {
  LabelFehler->hide();
  // A 32-bit sum that wraps, as the counters themselves would; the count is
  // appended after any answer of button 3, "Nein" too (docs/DEVELOPING.md).
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(ZeilenOut) +
                                             static_cast<std::uint32_t>(ZeilenKommentar));
  if (sum != ZeilenIn) {
    LabelCounterIn->show();
    LabelCounterOut->show();
    LabelFehler->show();
    LabelCounterIn->SetCaption(QStringLiteral("ZeilenIn=  ") + QString::number(ZeilenIn));
    LabelCounterOut->SetCaption(QStringLiteral("ZeilenOut= ") + QString::number(ZeilenOut));
    LabelCounterIn->setAccessibleName(QStringLiteral("Gelesene Zeilen: ") + QString::number(ZeilenIn));
    LabelCounterOut->setAccessibleName(QStringLiteral("Geschriebene Zeilen: ") + QString::number(ZeilenOut));
  }
  MemoFertig->SetText(MemoFertig->Text() + QStringLiteral("     (") + QString::number(ZeilenOut) +
                      QStringLiteral(" POIs)"));
}

void TForm1::RunDropped(const QString& file, const vcl::Handler& click) {
  // Only one flow runs at a time; a modal window of it keeps drops out.
  if (droppedFile_) return;
  droppedFile_ = file;
  vcl::RunHandler(this, click);
  droppedFile_.reset();
}

void TForm1::OpenMenuForDropped(const QString& file) {
  // Only one flow runs at a time.
  if (droppedFile_ || menuFile_) return;
  menuFile_ = file;
  // Where and as a click opens it; it returns once the menu has closed, with
  // an entry picked (whose flow has run) or without.
  ButtonAndereGeraete->showMenu();
  menuFile_.reset();
}

void TForm1::RunMenuEntry(const vcl::Handler& click) {
  if (!menuFile_) {
    vcl::RunHandler(this, click);
    return;
  }
  // The menu was opened for a dropped file: the entry runs on it.
  const QString file = *menuFile_;
  menuFile_.reset();
  RunDropped(file, click);
}

void TForm1::ChooseInputFile(const char* filter, bool several) {
  ShowMap({});
  if (!OpenDialog1.FileName.isEmpty()) OpenDialog1.FileName.clear();
  OpenDialog1.FileNames.clear();
  OpenDialog1.Filter = QString::fromUtf8(filter);
  OpenDialog1.Several = several;
  if (droppedFile_) {
    // A dropped list: the dialog's name is the file, the dialog stays closed.
    OpenDialog1.FileName = *droppedFile_;
    OpenDialog1.FileNames = {*droppedFile_};
    return;
  }
  // Chosen or cancelled makes no difference here: after a cancel the name is
  // empty, and the run reports that it cannot open it (copied on purpose:
  // docs/DEVELOPING.md).
  OpenDialog1.Execute(this);
}

std::vector<std::string> TForm1::ChosenFiles() const {
  std::vector<std::string> files;
  for (const QString& name : OpenDialog1.FileNames) files.push_back(vcl::ToLocalFileName(name));
  return files;
}

ConversionResult TForm1::ConvertIntoOneGpi(const std::string& device) {
  const std::vector<std::string> lists = ChosenFiles();
  return device.empty() ? poiwerk::ConvertFilesIntoOneGpi(
                              lists, poiwerk::OutputPathFor(lists.front(), ConversionMode::ModeGpi),
                              DeleteScratch, fileSystem_)
                        : poiwerk::ConvertFilesIntoOneGpiOntoDevice(
                              lists, device,
                              poiwerk::detail::ListNameOf(lists.front()) +
                                  std::string(poiwerk::detail::ExtensionOf(ConversionMode::ModeGpi)),
                              DeleteScratch, fileSystem_);
}

ConversionResult TForm1::Convert(ConversionMode mode, poiwerk::LineObserver* observer) {
  const std::string path = vcl::LocalFileNameOf(OpenDialog1.FileName);
  if (observer == nullptr) return poiwerk::ConvertFile(path, mode, DeleteScratch, fileSystem_);
  return poiwerk::ConvertFile(path, mode, DeleteScratch, fileSystem_, *observer);
}

bool TForm1::ReportFailedRun(const ConversionResult& result, const std::string& device) {
  switch (result.Status) {
    case ConversionStatus::StatusCompleted:
      return false;
    case ConversionStatus::StatusInputNotOpened:
      // Nothing was made: nothing found or left to name either. A run of
      // several lists names the list (file names of the system).
      vcl::ShowErrorMessage(this, OpenDialog1.FileNames.size() > 1 ? ShownPath(result.ErrorText)
                                                                   : vcl::FromWindows1252(result.ErrorText));
      return true;
    case ConversionStatus::StatusIoFailed: {
      const std::string list = vcl::ToLocalFileName(OpenDialog1.FileName);
      QString text = FailureText(result, list, device);
      const QString notes = RunNotes(result, list);
      if (!notes.isEmpty()) text += QStringLiteral("\n\n") + notes;
      vcl::ShowApplicationError(this, text);
      return true;
    }
  }
  return true;
}

void TForm1::ShowCompletion(const ConversionResult& result) {
  ZeilenIn = result.ZeilenIn;
  ZeilenOut = result.ZeilenOut;
  ZeilenKommentar = result.ZeilenKommentar;
  // The run's text is UTF-8 (ASCII but for the name of a menu entry) apart
  // from the output paths (the parts' paths for a run in parts), file names
  // of the system: each decoded by the rule for lists, and a line break or
  // another control character in it shown escaped, so that it stays on its
  // line.
  const std::string& completion = result.CompletionText;
  std::vector<std::string> paths = result.PartPaths;
  if (paths.empty()) paths.push_back(result.OutputPath);
  // A GPI's symbol, by its file's own name ("mit Symbol LISTE.bmp").
  if (!result.GpiSymbolPath.empty() && result.GpiSymbolRefusal.empty()) {
    paths.push_back(poiwerk::detail::SymbolNameOf(result.GpiSymbolPath));
  }
  // Several lists in one GPI: each list's, in their order.
  for (const std::string& symbol : result.GpiSymbolPaths) {
    if (!symbol.empty()) paths.push_back(poiwerk::detail::SymbolNameOf(symbol));
  }
  QString shown;
  std::size_t from = 0;
  for (const std::string& path : paths) {
    const std::size_t at = path.empty() ? std::string::npos : completion.find(path, from);
    if (at == std::string::npos) continue;
    shown += QString::fromStdString(completion.substr(from, at - from)) + ShownPath(path);
    from = at + path.size();
  }
  MemoFertig->SetText(shown + QString::fromStdString(completion.substr(from)));
  MemoFertig->show();
  // The list just converted (button 3 then names its new list). The map
  // shows one list: after several lists in one GPI there is none to show.
  ShowMap(OpenDialog1.FileNames.size() > 1 ? std::string() : vcl::LocalFileNameOf(OpenDialog1.FileName));
}

void TForm1::ShowMap(const std::string& list) {
  mapList_ = list;
  LabelKarte->setVisible(!list.empty());
}

void TForm1::MapClick(QWidget* owner) {
  if (!mapList_.empty()) ShowListMap(owner, mapList_, fileSystem_);
}

namespace {
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\:";
#else
constexpr const char* kPathSeparators = "/";
#endif
}  // namespace

std::string TForm1::WithNativeSeparators(std::string path) {
  // Byte by byte: a name of the file layer need not be valid in any
  // encoding, and '/' is never part of a UTF-8 sequence.
  if (QDir::separator() != QLatin1Char('/')) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

QString TForm1::RunNotes(const ConversionResult& result, const std::string& list) {
  // As poiwerk-cli says it, one line each; a file beside the list by its
  // name alone, as the list's line names the kept old list.
  const std::size_t folder = list.find_last_of(kPathSeparators) + 1;  // 0 for a bare name
  const auto shown = [&](const std::string& path) {
    const bool beside = path.size() > folder && path.compare(0, folder, list, 0, folder) == 0 &&
                        path.find_first_of(kPathSeparators, folder) == std::string::npos;
    return beside ? QString::fromStdString(poiwerk::MessageText(path.substr(folder))) : ShownPath(path);
  };
  QStringList lines;
  const auto note = [&](std::string_view text, const std::vector<std::string>& paths) {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    line[0] = line[0].toUpper();
    QStringList names;
    for (const std::string& path : paths) names << shown(path);
    lines << line + QStringLiteral(": ") + names.join(QStringLiteral(", "));
  };
  // Of the list itself: its name, then what happened to it.
  const auto of_list = [&](std::string_view text) {
    lines << shown(list) + QStringLiteral(": ") +
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  };
  if (!result.FoundLeftOver.empty()) note(poiwerk::kLeftOverText, result.FoundLeftOver);
  if (!result.RemovedLeftOver.empty()) note(poiwerk::kRemovedLeftOverText, result.RemovedLeftOver);
  if (!result.NotRemoved.empty()) note(poiwerk::kNotRemovedText, result.NotRemoved);
  if (!result.EarlierParts.empty()) note(poiwerk::kEarlierPartsText, result.EarlierParts);
  if (!result.PartsReplaced.empty()) {
    note(poiwerk::kPartsReplacedText, result.PartsReplaced);
    if (!result.PartsUnchanged.empty()) note(poiwerk::kPartsUnchangedText, result.PartsUnchanged);
  }
  // What the reader of a file of another format passed over as no point.
  for (const std::string& line : poiwerk::ReaderLeftOutLines(result.ReaderLeftOut)) of_list(line);
  if (result.ListHadSecondName) of_list(poiwerk::kSecondNameText);
  if (result.Status == ConversionStatus::StatusCompleted && result.ListChangedWhileRead) {
    of_list(poiwerk::kChangedWhileReadText);
  }
  if (result.Status != ConversionStatus::StatusCompleted && !result.ScratchPath.empty()) {
    note(poiwerk::kScratchKeptText, {result.ScratchPath});
  }
  // A BMP that did not go into the GPI: which, and why.
  if (!result.GpiSymbolRefusal.empty()) {
    lines << shown(result.GpiSymbolPath) + QStringLiteral(": ") +
                 QString::fromUtf8(poiwerk::kSymbolRefusedText.data(),
                                   static_cast<qsizetype>(poiwerk::kSymbolRefusedText.size())) +
                 QStringLiteral(": ") + QString::fromStdString(poiwerk::MessageText(result.GpiSymbolRefusal));
  }
  for (const std::string& refusal : result.GpiSymbolRefusals) lines << ShownPath(refusal);
  return lines.join(QLatin1Char('\n'));
}

void TForm1::ShowRunNotes(const ConversionResult& result) {
  const QString notes = RunNotes(result, vcl::LocalFileNameOf(OpenDialog1.FileName));
  if (notes.isEmpty()) return;  // the memo as it always was
  MemoFertig->SetText(MemoFertig->Text() + QStringLiteral("\r\n") + notes);
}

QString TForm1::ShownPath(const std::string& path) {
  // A path as the file system spells it, decoded by the rule for lists with
  // its control characters escaped, with the system's own separators
  // (backslashes on Windows, where Qt's dialog gives forward slashes).
  return QDir::toNativeSeparators(QString::fromStdString(poiwerk::MessageText(path)));
}

QString TForm1::FailureText(const ConversionResult& result, const std::string& list,
                            const std::string& device) {
  // The file the failure concerns, as the user knows it: the output when it
  // failed there, the device when it is not there to write onto, else the
  // list the user chose (never the run's own scratch or new file beside it,
  // which the user has never seen).
  const std::string& output = result.OutputPath;
  const bool atOutput = !output.empty() && result.ErrorText.rfind(output + ": ", 0) == 0;
  const bool atDevice = !device.empty() && result.ErrorText.rfind(device + ": ", 0) == 0;
  const std::string& file = atOutput ? output : atDevice ? device : list;
  // Why, in the words poiwerk-cli gives; where no system error is behind it,
  // the run's own text, less the path it begins with.
  std::string why = poiwerk::ReasonText(result.ErrorKind, result.SystemErrorCode);
  if (why.empty()) {
    why = result.ErrorText;
    if (why.rfind(file + ": ", 0) == 0) why.erase(0, file.size() + 2);
    return ShownPath(file) + QStringLiteral(": ") + ShownPath(why);
  }
  // A file of the run's own could not be made or written: the folder of the
  // list is where to look, not the list.
  const bool atList = result.ErrorText.rfind(list + ": ", 0) == 0;
  if (!atOutput && !atList) why += " (im Ordner der Liste)";
  return ShownPath(file) + QStringLiteral(": ") + QString::fromStdString(why);
}

std::string TForm1::KeptListNote(const ConversionResult& result) {
  if (result.BackupPath.empty()) return {};
  const std::size_t name = result.BackupPath.find_last_of(kPathSeparators);
  return "Achtung: Inhalt nach Byte 26 nicht umgewandelt; die alte Liste steht in " +
         poiwerk::MessageText(name == std::string::npos ? result.BackupPath
                                                        : result.BackupPath.substr(name + 1));
}

namespace {

// The last part of a path, for a heading.
std::string FileNameOf(const std::string& path) {
  const std::size_t name = path.find_last_of(kPathSeparators);
  return name == std::string::npos ? path : path.substr(name + 1);
}

}  // namespace

void TForm1::ShowLoaderWarning(const RefusedLines& refused, const std::string& input,
                               const std::string& output) {
  // A list without such lines shows the window exactly as before.
  if (refused.Count() == 0) {
    ShowNote({});
    return;
  }
  // As many runs of line numbers as fit the line in its font; "…" stands
  // for the rest, and the details name every line.
  const QFontMetrics metrics(LabelLoaderWarning->font());
  QString text;
  for (std::size_t runs = RefusedLines::kRunsKept + 1; runs-- > 0;) {
    text = QString::fromStdString(refused.Warning(runs));
    if (metrics.horizontalAdvance(text) <= LabelLoaderWarning->width()) break;
  }
  LabelLoaderWarning->SetWarning(text, true);
  loaderDetailsHeading_ = QString::fromStdString(
      poiwerk::MessageText(FileNameOf(input)) + ": " + std::to_string(refused.Count()) +
      (refused.Count() == 1 ? " Zeile" : " Zeilen") + ", die der POI Loader in " +
      poiwerk::MessageText(FileNameOf(output)) + " ablehnen w\u00fcrde (Zeilennummern der Liste):");
  loaderDetails_ = refused.Details();
  LabelLoaderWarning->show();
}

void TForm1::ShowNote(const std::string& note) {
  loaderDetails_.clear();
  loaderDetailsHeading_.clear();
  LabelLoaderWarning->SetWarning(QString::fromStdString(note), false);
  LabelLoaderWarning->setVisible(!note.empty());
}

void TForm1::LoaderWarningClick() {
  if (loaderDetails_.isEmpty()) return;
  ShowLoaderDetails(
      this, loaderDetailsHeading_, loaderDetails_,
      mapList_.empty() ? LoaderDetailsMap{} : [this](QWidget* details) { MapClick(details); });
}
