// The main window and what its buttons do.
#include "Poiwerk_Unit1.h"

#include <QPixmap>

#include <memory>

#include "Loeschen.h"
#include "about.h"
#include "conversion.h"
#include "line_report.h"
#include "list_drop.h"
#include "loader_warning.h"
#include "message_text.h"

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

// Who made the program, behind the version in the caption.
const char* const kContactLine = "Poiwerk-Projekt  https://poiwerk.example.org";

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
  Label15 = new Label(this, "Label15", 72, 568, SansFont(13), clBlue);
  Label15->SetCaption(
      QStringLiteral("Bemerkung: Koordinaten-Fehler ( ,  anstellle  .  als "
                     "Trennzeichen) werden bei Knopf 1-3 behoben."));
  MemoFertig = new Memo(this, "MemoFertig", QRect(64, 600, 857, 81), SansFont(16), clGreen);
  MemoFertig->hide();
  // Inside the memo, at the right end of the completion text's first line
  // ("Fertig: Die Datei: "): the warning belongs to the file the text names.
  LabelLoaderWarning = new Label(MemoFertig, "LabelLoaderWarning", 0, 0, SansFont(13, true), clRed);
  LabelLoaderWarning->setAttribute(Qt::WA_TransparentForMouseEvents);
  LabelLoaderWarning->hide();

  // In the free space under button 2's devices; a push button, so that the
  // keyboard reaches it (Tab, then Space opens the menu).
  ButtonAndereGeraete = new Button(
      this, "ButtonAndereGeraete", QRect(352, 416, 280, 84),
      QStringLiteral("Andere Geräte:\nGPX für Handy-Apps,\nKML für Google, OV2 für TomTom"), SansFont(14));
  MenuAndereGeraete = new QMenu(ButtonAndereGeraete);
  MenuAndereGeraete->setObjectName(QStringLiteral("MenuAndereGeraete"));
  MenuAndereGeraete->setFont(SansFont(14));
  const struct {
    const char* name;
    QString caption;
    ConversionMode mode;
    std::uint32_t pointsPerPart;  // 0: one file
  } formats[] = {
      {"ActionGpx", QStringLiteral("GPX für Handy-Apps (*.gpx)"), ConversionMode::ModeGpx, 0},
      {"ActionKml", QStringLiteral("KML für Google Earth und My Maps (*.kml)"), ConversionMode::ModeKml, 0},
      {"ActionKmlMyMaps", QStringLiteral("KML für Google My Maps (je 2000 Punkte)"), ConversionMode::ModeKml,
       poiwerk::kMyMapsLayerPoints},
      {"ActionOv2", QStringLiteral("OV2 für TomTom (*.ov2)"), ConversionMode::ModeOv2, 0},
      {"ActionGpi", QStringLiteral("GPI für Garmin (ohne POI Loader)"), ConversionMode::ModeGpi, 0},
  };
  for (const auto& format : formats) {
    QAction* action = MenuAndereGeraete->addAction(format.caption);
    action->setObjectName(QString::fromLatin1(format.name));
    const ConversionMode mode = format.mode;
    const std::uint32_t parts = format.pointsPerPart;
    connect(action, &QAction::triggered, this, [this, mode, parts] {
      vcl::RunHandler(this, [this, mode, parts] { AndereGeraeteClick(mode, parts); });
    });
  }
  ButtonAndereGeraete->setMenu(MenuAndereGeraete);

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
  ChooseInputFile();
  RefusedLines refused;
  const ConversionResult result = Convert(mode, &refused);
  if (ReportFailedRun(result)) return;
  ShowCompletion(result);
  ShowLoaderWarning(refused.Warning());
  // The two buttons beep in different orders, on purpose (docs/DEVELOPING.md).
  if (mode == ConversionMode::ModeCsv) {
    TestZeilen();
    beeper_.Beep();
    beeper_.Beep();
  } else {
    beeper_.Beep();
    TestZeilen();
    beeper_.Beep();
  }
}

void TForm1::SpeedButtonAscClick() {
  ZeilenIn = 0;
  ZeilenOut = 0;
  ZeilenKommentar = 0;
  OverwriteConfirmed = 0;
  ChooseInputFile();
  {
    struct ForgetBox {
      ~ForgetBox() { LoeschenBox = nullptr; }
    } forgetBox;
    const std::unique_ptr<TLoeschenBox> box = std::make_unique<TLoeschenBox>(this);
    LoeschenBox = box.get();
    LoeschenBox->ShowModal();
  }
  if (OverwriteConfirmed == 1) {
    const ConversionResult result = Convert(ConversionMode::ModeAsc);
    if (ReportFailedRun(result)) return;
    ShowCompletion(result);
    // An *.asc list is not for the loader; the line says instead where the
    // list as it was stays, when it held content behind a byte 26.
    ShowLoaderWarning(KeptListNote(result));
  }
  TestZeilen();
  beeper_.Beep();
  beeper_.Beep();
}

void TForm1::AndereGeraeteClick(ConversionMode mode, std::uint32_t pointsPerPart) {
  ZeilenIn = 0;
  ZeilenOut = 0;
  ZeilenKommentar = 0;
  ChooseInputFile();
  const ConversionResult result =
      pointsPerPart == 0 ? Convert(mode)
                         : poiwerk::ConvertFileInParts(vcl::ToLocalFileName(OpenDialog1.FileName), mode,
                                                       pointsPerPart, DeleteScratch, fileSystem_);
  if (ReportFailedRun(result)) return;
  // The completion text names the file and its points; the line-count
  // check adds the POI lines, as for the CSV.
  ShowCompletion(result);
  ShowLoaderWarning({});  // the completion text itself counts the lines that are no points
  TestZeilen();
  beeper_.Beep();
  beeper_.Beep();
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

void TForm1::ChooseInputFile() {
  if (!OpenDialog1.FileName.isEmpty()) OpenDialog1.FileName.clear();
  OpenDialog1.Filter = QStringLiteral("asc Datei (*.asc)|*.asc");
  if (droppedFile_) {
    // A dropped list: the dialog's name is the file, the dialog stays closed.
    OpenDialog1.FileName = *droppedFile_;
    return;
  }
  // Chosen or cancelled makes no difference here: after a cancel the name is
  // empty, and the run reports that it cannot open it (copied on purpose:
  // docs/DEVELOPING.md).
  OpenDialog1.Execute(this);
}

ConversionResult TForm1::Convert(ConversionMode mode, poiwerk::LineObserver* observer) {
  const std::string path = vcl::ToLocalFileName(OpenDialog1.FileName);
  if (observer == nullptr) return poiwerk::ConvertFile(path, mode, DeleteScratch, fileSystem_);
  return poiwerk::ConvertFile(path, mode, DeleteScratch, fileSystem_, *observer);
}

bool TForm1::ReportFailedRun(const ConversionResult& result) {
  switch (result.Status) {
    case ConversionStatus::StatusCompleted:
      return false;
    case ConversionStatus::StatusInputNotOpened:
      vcl::ShowErrorMessage(this, vcl::FromWindows1252(result.ErrorText));
      return true;
    case ConversionStatus::StatusIoFailed:
      // The platform's own description of the failure, often with a path,
      // which may hold anything a file name can: decoded by the rule for
      // lists, its control characters shown escaped.
      vcl::ShowApplicationError(this, QString::fromStdString(poiwerk::MessageText(result.ErrorText)));
      return true;
  }
  return true;
}

void TForm1::ShowCompletion(const ConversionResult& result) {
  ZeilenIn = result.ZeilenIn;
  ZeilenOut = result.ZeilenOut;
  ZeilenKommentar = result.ZeilenKommentar;
  // The run's text is ASCII apart from the output path, a file name of the
  // system: decoded by the rule for lists, and a line break or another
  // control character in it shown escaped, so that it stays on its line.
  std::string text = result.CompletionText;
  const std::size_t path = text.find(result.OutputPath);
  if (!result.OutputPath.empty() && path != std::string::npos) {
    text.replace(path, result.OutputPath.size(), poiwerk::MessageText(result.OutputPath));
  }
  MemoFertig->SetText(QString::fromStdString(text));
  MemoFertig->show();
}

namespace {
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\:";
#else
constexpr const char* kPathSeparators = "/";
#endif
}  // namespace

std::string TForm1::KeptListNote(const ConversionResult& result) {
  if (result.BackupPath.empty()) return {};
  const std::size_t name = result.BackupPath.find_last_of(kPathSeparators);
  return "Achtung: Inhalt nach Byte 26 nicht umgewandelt; die alte Liste steht in " +
         poiwerk::MessageText(name == std::string::npos ? result.BackupPath
                                                        : result.BackupPath.substr(name + 1));
}

void TForm1::ShowLoaderWarning(const std::string& warning) {
  // A list without such lines shows the window exactly as before.
  if (warning.empty()) {
    LabelLoaderWarning->hide();
    return;
  }
  LabelLoaderWarning->SetCaption(QString::fromStdString(warning));
  const int inset = MemoFertig->frameWidth() + 4;
  LabelLoaderWarning->move(MemoFertig->width() - inset - LabelLoaderWarning->width(), inset);
  LabelLoaderWarning->show();
}
