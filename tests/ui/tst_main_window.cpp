// The main window driven like a user drives it: real clicks on the real
// widgets, real files in a temporary folder; only the open-file dialog and
// the beep are stand-ins, and the file system where a run must fail.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <climits>
#include <memory>
#include <vector>

#include "Loeschen.h"
#include "Poiwerk_Unit1.h"
#include "faulty_file_system.h"
#include "loader_warning.h"
#include "ui_test_support.h"

namespace {

// LF line ends, empty lines, a comment with a Windows-1252 umlaut, a
// longitude with a decimal comma, a text long enough for the nüvi 660 split
// and a last line without line end.
const QByteArray kList =
    ";Stellpl\xe4tze am See\n"
    "\n"
    "8,123456,47.123456,\"Stellplatz\"\n"
    "8.123456,47.123456,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom\"\n"
    "\n\n"
    "9.5,47.5,\"Hafen\"";

const QByteArray kRepaired =
    ";Stellpl\xe4tze am See\r\n"
    "8.123456,47.123456,\"Stellplatz\"\r\n"
    "8.123456,47.123456,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom\"\r\n"
    "9.5,47.5,\"Hafen\"\r\n";

const QByteArray kRepairedAndSplit =
    ";Stellpl\xe4tze am See\r\n"
    "8.123456,47.123456,\"Stellplatz\"\r\n"
    "8.123456,47.123456,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und \","
    "\"Strom\"\r\n"
    "9.5,47.5,\"Hafen\"\r\n";

// The four header lines that lists exported for another navigator begin
// with, then two points, the second with a longitude out of range.
const QByteArray kListWithHeader =
    "TomTom Navigator Places of Interest\r\n"
    "GPSBabel-1.8.0 ASCII Export\r\n"
    "Points\r\n"
    "Created at: Tue Dec 15 05:05:52 2026\r\n"
    "9.973920,52.157576,\"Wohnmobilstellplatz am Berliner Kreisel\"\r\n"
    "899.5,47.5,\"Hafen\"\r\n";

// Paths in the window's texts have the system's own separators.
QString CsvCompletion(const QString& outputPath) {
  return QStringLiteral("Fertig: Die Datei: \r\n") + QDir::toNativeSeparators(outputPath) +
         QStringLiteral("\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"");
}

QString Count(int pois) { return QStringLiteral("     (%1 POIs)").arg(pois); }

// The paragraph under a failed run's error when its complete scratch copy
// stays beside the list.
QString ScratchKept(const QString& scratchName) {
  return QStringLiteral("\n\nDie Arbeitsdatei mit der ganzen Liste bleibt: ") + scratchName;
}

QString PointsCompletion(const QString& outputPath, const QString& points) {
  return QStringLiteral("Fertig: Die Datei: \r\n") + QDir::toNativeSeparators(outputPath) +
         QStringLiteral("\r\nenthaelt ") + points;
}

// Picks entry `index` of the menu that opens next, by keyboard as a user
// does: Down to the entry, Return. Gives up after a few seconds.
void PickFromNextMenu(int index) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, index] {
    QWidget* menu = QApplication::activePopupWidget();
    if (menu == nullptr && ++*tries < 300) return;
    timer->deleteLater();
    if (menu == nullptr) return;
    for (int i = 0; i <= index; ++i) QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  timer->start(10);
}

// A control of the main window as designed: its place, and its size where
// the design fixes it (an empty size: a label, which sizes itself to its
// text); its font and text colour (none for a picture).
struct DesignedControl {
  const char* name;
  QRect bounds;
  int fontPixels;
  bool bold;
  QColor color;
};

const std::vector<DesignedControl>& DesignedControls() {
  static const std::vector<DesignedControl> controls = [] {
    const QColor text = vcl::clWindowText();
    const QColor blue = vcl::clBlue;
    const QColor red = vcl::clRed;
    const QColor picture;
    const auto label = [](int left, int top) { return QRect(left, top, 0, 0); };
    return std::vector<DesignedControl>{
        {"Label8", label(64, 14), 19, true, text},
        {"Label9", label(168, 16), 16, false, text},
        {"Panel1", QRect(736, 2, 73, 33), 16, false, text},
        {"Label14", label(176, 152), 24, true, blue},
        {"Label10", label(464, 152), 24, true, blue},
        {"Label4", label(744, 152), 24, true, blue},
        {"Image3", QRect(185, 180, 33, 33), 0, false, picture},
        {"Image1", QRect(473, 180, 33, 33), 0, false, picture},
        {"Image2", QRect(753, 180, 33, 33), 0, false, picture},
        {"SpeedButtonCsv", QRect(64, 212, 280, 80), 16, false, text},
        {"SpeedButtonNuvi", QRect(352, 212, 280, 80), 16, false, text},
        {"SpeedButtonAsc", QRect(640, 212, 280, 80), 16, false, red},
        {"Label5", label(68, 216), 19, true, blue},
        {"Label6", label(356, 216), 19, true, blue},
        {"Label7", label(644, 216), 19, true, blue},
        {"Image4", QRect(185, 292, 33, 33), 0, false, picture},
        {"Image7", QRect(473, 292, 33, 33), 0, false, picture},
        {"Image8", QRect(753, 292, 33, 33), 0, false, picture},
        {"Label2", label(96, 328), 24, true, blue},
        {"Label1", label(384, 328), 24, true, blue},
        {"Label3", label(744, 328), 24, true, blue},
        {"Label12", label(680, 360), 13, false, blue},
        {"Label11", label(96, 424), 13, false, blue},
        {"LabelFehler", label(704, 512), 16, false, red},
        {"Label13", label(72, 536), 13, false, blue},
        {"LabelCounterIn", label(704, 536), 11, false, red},
        {"LabelCounterOut", label(704, 560), 11, false, red},
        {"Label15", label(72, 568), 13, false, blue},
        {"MemoFertig", QRect(64, 600, 857, 81), 16, false, vcl::clGreen},
        // The controls added to the design: the other formats, in free space
        // under button 2's devices.
        {"ButtonAndereGeraete", QRect(352, 416, 280, 84), 14, false, text},
        // The loader warning, on a line of its own above the memo, as wide.
        {"LabelLoaderWarning", QRect(64, 584, 857, 16), 13, true, red},
    };
  }();
  return controls;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<FakeOpenDialog> dialog_;
  std::unique_ptr<RecordingBeeper> beeper_;
  std::unique_ptr<poiwerk::testing::FaultyFileSystem> fileSystem_;
  std::unique_ptr<TForm1> form_;

  QString Path(const QString& name) const { return dir_->filePath(name); }

  template <typename T>
  T* Child(const char* name) const {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }
  vcl::Memo* Memo() const { return Child<vcl::Memo>("MemoFertig"); }
  bool Shown(const char* name) const { return Child<QWidget>(name)->isVisible(); }

  void Click(const char* button) { QTest::mouseClick(Child<QAbstractButton>(button), Qt::LeftButton); }
  // Clicks button 3 and answers the confirmation: "SpeedButtonJa",
  // "SpeedButtonNein", or empty for closing it by the window system.
  void ClickAsc(const QString& answer) {
    WhenModalShown(QStringLiteral("LoeschenBox"), [answer](QWidget* box) {
      if (answer.isEmpty()) {
        box->close();
      } else {
        ClickButton(box, answer);
      }
    });
    Click("SpeedButtonAsc");
  }
  // Drags `urls` over the middle of `target` and drops them there, as a
  // file manager does; true when the target took the drag. The flow of a
  // taken drop runs from the event loop, before this returns.
  bool Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF at = QRectF(target->rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
    return enter.isAccepted();
  }

  void ClickAnswering(const char* button, const QString& ascAnswer = QStringLiteral("SpeedButtonJa")) {
    if (QByteArray(button) == "SpeedButtonAsc") {
      ClickAsc(ascAnswer);
    } else {
      Click(button);
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    StartModalWatchdog();
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialog_ = std::make_unique<FakeOpenDialog>();
    beeper_ = std::make_unique<RecordingBeeper>();
    fileSystem_ = std::make_unique<poiwerk::testing::FaultyFileSystem>();
    // Whatever an earlier window left in the flags, a new one starts afresh.
    OverwriteConfirmed = 1;
    DeleteScratch = 0;
    form_ = std::make_unique<TForm1>(*dialog_, *beeper_, *fileSystem_);
    beeper_->Snapshot = [this] { return Memo()->Text(); };
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    WriteFile(Path("liste.asc"), kList);
  }

  void cleanup() {
    form_.reset();
    fileSystem_.reset();
    beeper_.reset();
    dialog_.reset();
    dir_.reset();
  }

  void startState() {
    QCOMPARE(form_->windowTitle(),
             QStringLiteral(" Poiwerk      Version 1.20    Poiwerk-Projekt  https://poiwerk.example.org"));
    QCOMPARE(OverwriteConfirmed, std::uint8_t{0});
    QCOMPARE(DeleteScratch, std::uint8_t{1});
    for (const char* hidden : {"MemoFertig", "LabelFehler", "LabelCounterIn", "LabelCounterOut"}) {
      QVERIFY2(!Shown(hidden), hidden);
    }
    QCOMPARE(Memo()->Text(), QString());
    QVERIFY(form_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form_->palette().color(QPalette::Window), vcl::clScrollBar());
    // Only the memo and the button of the other formats take the keyboard
    // focus.
    QVERIFY(Child<QWidget>("ButtonAndereGeraete")->focusPolicy() & Qt::TabFocus);
    for (const char* noFocus : {"SpeedButtonCsv", "SpeedButtonNuvi", "SpeedButtonAsc", "Panel1"}) {
      QVERIFY2(Child<QWidget>(noFocus)->focusPolicy() == Qt::NoFocus, noFocus);
    }
    QVERIFY(Memo()->focusPolicy() != Qt::NoFocus);
    QVERIFY(!Memo()->isReadOnly());
  }

  // Every control where the design puts it, with its font and colour; the
  // size too where the design fixes it. A stray edit of a number in the
  // window's constructor fails here.
  void layout_data() {
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("color");
    for (const DesignedControl& c : DesignedControls()) {
      QTest::newRow(c.name) << c.bounds << c.fontPixels << c.bold << c.color;
    }
  }
  void layout() {
    QFETCH(QRect, bounds);
    QFETCH(int, fontPixels);
    QFETCH(bool, bold);
    QFETCH(QColor, color);
    QWidget* control = Child<QWidget>(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget(), form_.get());
    if (bounds.isEmpty()) {
      QCOMPARE(control->pos(), bounds.topLeft());
    } else {
      QCOMPARE(control->geometry(), bounds);
    }
    if (!color.isValid()) {
      QVERIFY(qobject_cast<vcl::Image*>(control) != nullptr);
      return;
    }
    QCOMPARE(control->font().pixelSize(), fontPixels);
    QCOMPARE(control->font().bold(), bold);
    const QPalette::ColorRole role = qobject_cast<vcl::Memo*>(control) != nullptr ? QPalette::Text
                                     : qobject_cast<QAbstractButton*>(control) != nullptr
                                         ? QPalette::ButtonText
                                         : QPalette::WindowText;
    QCOMPARE(control->palette().color(role), color);
  }

  // Nothing lies on the window but the designed controls.
  void layoutHasNoOtherControls() {
    QStringList names;
    for (const QWidget* control : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      names.append(control->objectName());
    }
    QStringList designed;
    for (const DesignedControl& c : DesignedControls()) designed.append(QString::fromLatin1(c.name));
    names.sort();
    designed.sort();
    QCOMPARE(names, designed);
  }

  // Texts whole and inside their places: no label runs into another control
  // and nothing out of the window. The digits are meant to lie on their
  // buttons (and the arrows touch them, as designed).
  void textsStayInsideTheirPlaces() {
    ZeilenIn = 2147483647;
    ZeilenOut = -2147483647;
    ZeilenKommentar = 0;
    form_->TestZeilen();  // shows the error notice with its longest texts
    const QRect client(0, 0, 1001, 688);
    const QList<QWidget*> controls = form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const QMap<QString, QString> onPurpose = {
        {"Label5", "SpeedButtonCsv"}, {"Label6", "SpeedButtonNuvi"}, {"Label7", "SpeedButtonAsc"}};
    for (QWidget* a : controls) {
      if (!a->isVisible()) continue;
      QVERIFY2(client.contains(a->geometry()), qPrintable(a->objectName()));
      if (qobject_cast<vcl::Label*>(a) == nullptr) continue;  // texts only
      for (QWidget* b : controls) {
        if (a == b || !b->isVisible() || onPurpose.value(a->objectName()) == b->objectName() ||
            onPurpose.value(b->objectName()) == a->objectName()) {
          continue;
        }
        QVERIFY2(!a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + " overlaps " + b->objectName() + " in the font " +
                            QFontInfo(a->font()).family()));
      }
    }
    // The digits are drawn over the buttons' top left corners.
    for (auto it = onPurpose.cbegin(); it != onPurpose.cend(); ++it) {
      QWidget* digit = Child<QWidget>(qPrintable(it.key()));
      QWidget* button = Child<QWidget>(qPrintable(it.value()));
      QVERIFY(button->geometry().contains(digit->geometry().topLeft()));
      QVERIFY(form_->children().indexOf(digit) > form_->children().indexOf(button));
    }
  }

  void buttonRun_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("beepBeforeCheck");
    QTest::newRow("button 1") << "SpeedButtonCsv" << kRepaired << false;
    QTest::newRow("button 2") << "SpeedButtonNuvi" << kRepairedAndSplit << true;
  }
  void buttonRun() {
    QFETCH(QString, button);
    QFETCH(QByteArray, output);
    QFETCH(bool, beepBeforeCheck);
    dialog_->FileName = QStringLiteral("vom letzten Mal.asc");
    dialog_->Answer = Path("liste.asc");

    Click(qPrintable(button));

    QCOMPARE(dialog_->NamesWhenShown, QStringList{QString()});
    QCOMPARE(dialog_->FiltersWhenShown, QStringList{"asc Datei (*.asc)|*.asc"});
    QCOMPARE(ReadFile(Path("liste.csv")), output);
    QCOMPARE(FolderListing(dir_->path()), (QStringList{"liste.asc", "liste.csv"}));
    QCOMPARE(ReadFile(Path("liste.asc")), kList);

    const QString completion = CsvCompletion(Path("liste.csv"));
    QCOMPARE(Memo()->Text(), completion + Count(3));
    QVERIFY(Shown("MemoFertig"));
    QVERIFY(!Shown("LabelFehler"));
    QVERIFY(!Shown("LabelLoaderWarning"));
    QVERIFY(!Shown("LabelCounterIn"));
    QCOMPARE(ZeilenIn, 4);
    QCOMPARE(ZeilenOut, 3);
    QCOMPARE(ZeilenKommentar, 1);
    // The memo at each beep tells whether the check ran before it.
    const QStringList beeps = beepBeforeCheck ? QStringList{completion, completion + Count(3)}
                                              : QStringList{completion + Count(3), completion + Count(3)};
    QCOMPARE(beeper_->Beeps, beeps);
  }

  // Lines of the written file that a loader would refuse: a red line of its
  // own above the memo; the completion text and its count stay as they are.
  void loaderWarning_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("pois");
    QTest::addColumn<QString>("warning");
    const QString headerAndOne = QStringLiteral(
        "Achtung: 5 Zeilen würde der POI Loader ablehnen (Zeilen 1–4, 6) – Details: hier klicken");
    QTest::newRow("button 1, header lines") << "SpeedButtonCsv" << kListWithHeader << 6 << headerAndOne;
    QTest::newRow("button 2, header lines") << "SpeedButtonNuvi" << kListWithHeader << 6 << headerAndOne;
    QTest::newRow("one line, after a comment")
        << "SpeedButtonCsv" << QByteArray(";K\n8.1,47.1,\"A\"\n8.1,47.1,A\n") << 2
        << QStringLiteral("Achtung: 1 Zeile würde der POI Loader ablehnen (Zeile 3) – Details: hier klicken");
    // A decimal comma is repaired before the judgement, as in the file.
    QTest::newRow("clean once repaired") << "SpeedButtonNuvi" << kList << 3 << QString();
  }
  void loaderWarning() {
    QFETCH(QString, button);
    QFETCH(QByteArray, list);
    QFETCH(int, pois);
    QFETCH(QString, warning);
    WriteFile(Path("liste.asc"), list);
    dialog_->Answer = Path("liste.asc");

    Click(qPrintable(button));

    QCOMPARE(Memo()->Text(), CsvCompletion(Path("liste.csv")) + Count(pois));
    QCOMPARE(beeper_->Beeps.size(), 2);
    auto* line = Child<LoaderWarningLine>("LabelLoaderWarning");
    QCOMPARE(line->isVisible(), !warning.isEmpty());
    if (warning.isEmpty()) return;
    QCOMPARE(line->text(), warning);
    QCOMPARE(line->Shown(), warning);
    QVERIFY(line->Clickable());
    QCOMPARE(line->palette().color(QPalette::WindowText), QColor(vcl::clRed));
    // Under Label15, above the memo, as wide: never over the green text.
    QCOMPARE(line->geometry(), QRect(64, 584, 857, 16));
    QVERIFY(!line->geometry().intersects(Memo()->geometry()));
    QVERIFY(!line->geometry().intersects(Child<QWidget>("Label15")->geometry()));
  }

  // A click on the warning, or Space on it, shows every refused line with
  // the reasons poiwerk-cli check gives.
  void loaderWarningDetails_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("mouse") << false;
    QTest::newRow("Space") << true;
  }
  void loaderWarningDetails() {
    QFETCH(bool, byKey);
    WriteFile(Path("liste.asc"), kListWithHeader);
    dialog_->Answer = Path("liste.asc");
    Click("SpeedButtonCsv");
    QString heading;
    QString advice;
    QString details;
    QList<int> sideways;  // how far each width lets the list scroll sideways
    WhenModalShown(QStringLiteral("LoaderDetails"), [&](QWidget* window) {
      heading = window->findChild<QLabel*>(QStringLiteral("LoaderDetailsHeading"))->text();
      advice = window->findChild<QLabel*>(QStringLiteral("LoaderDetailsAdvice"))->text();
      auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("LoaderDetailsText"));
      details = text->toPlainText();
      // As it opens, and made narrow: the lines wrap, nothing lies beside.
      for (const int width : {window->width(), 300}) {
        window->resize(width, window->height());
        QCoreApplication::processEvents();
        sideways << text->horizontalScrollBar()->maximum() +
                        (text->horizontalScrollBar()->isVisible() ? 1 : 0);
      }
      ClickButton(window, QStringLiteral("OK"));
    });
    auto* line = Child<LoaderWarningLine>("LabelLoaderWarning");
    if (byKey) {
      QTest::keyClick(line, Qt::Key_Space);
    } else {
      QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(20, 8));
    }
    QCOMPARE(heading, QStringLiteral("liste.asc: 5 Zeilen, die der POI Loader in liste.csv ablehnen würde "
                                     "(Zeilennummern der Liste):"));
    QCOMPARE(details,
             QStringLiteral(
                 "Zeile 1: Länge 'TomTom Navigator Places of Interest' ist keine Dezimalzahl; Breite "
                 "fehlt; kein Text in Anführungszeichen\n"
                 "Zeile 2: Länge 'GPSBabel-1.8.0 ASCII Export' ist keine Dezimalzahl; Breite fehlt; kein "
                 "Text in Anführungszeichen\n"
                 "Zeile 3: Länge 'Points' ist keine Dezimalzahl; Breite fehlt; kein Text in "
                 "Anführungszeichen\n"
                 "Zeile 4: Länge 'Created at: Tue Dec 15 05:05:52 2026' ist keine Dezimalzahl; Breite "
                 "fehlt; kein Text in Anführungszeichen\n"
                 "Zeile 6: Länge '899.5' liegt nicht zwischen -180 und 180"));
    QCOMPARE(
        advice,
        QStringLiteral(
            "Diese Zeilen in der Liste löschen oder mit einem ; am Zeilenanfang zu Kommentaren machen."));
    QCOMPARE(sideways, (QList<int>{0, 0}));
    QCOMPARE(beeper_->Beeps.size(), 2);  // only the run beeped
  }

  // The warning goes with the text that names the file: the next completed
  // run takes it away (button 3 writes no file for the loader), a failed
  // one leaves the window as it was.
  void loaderWarningGoesWithItsText_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("kept");
    QTest::newRow("clean list, button 1") << "SpeedButtonCsv"
                                          << "" << false << false;
    QTest::newRow("button 3, Ja") << "SpeedButtonAsc"
                                  << "SpeedButtonJa" << false << false;
    QTest::newRow("button 3, Nein") << "SpeedButtonAsc"
                                    << "SpeedButtonNein" << false << true;
    QTest::newRow("cancelled dialog") << "SpeedButtonNuvi"
                                      << "" << true << true;
    QTest::newRow("GPX") << "ButtonAndereGeraete"
                         << "" << false << false;
  }
  void loaderWarningGoesWithItsText() {
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(bool, fails);
    QFETCH(bool, kept);
    WriteFile(Path("kopf.asc"), kListWithHeader);
    dialog_->Answer = Path("kopf.asc");
    Click("SpeedButtonCsv");
    QVERIFY(Shown("LabelLoaderWarning"));

    dialog_->Answer = fails ? QString() : Path("liste.asc");
    SeenMessage seen;
    if (fails) AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), seen);
    if (button == QLatin1String("ButtonAndereGeraete")) {
      form_->MenuAndereGeraete->findChild<QAction*>(QStringLiteral("ActionGpx"))->trigger();
    } else {
      ClickAnswering(qPrintable(button), answer);
    }

    QCOMPARE(Shown("LabelLoaderWarning"), kept);
  }

  // The warning's wording: the count and the first runs of line numbers.
  void refusedLinesNamed_data() {
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<int>("runsNamed");
    QTest::addColumn<QString>("warning");
    const auto text = [](const char* count, const char* named) {
      return QStringLiteral("Achtung: %1 würde der POI Loader ablehnen (%2) – Details: hier klicken")
          .arg(QString::fromUtf8(count), QString::fromUtf8(named));
    };
    QTest::newRow("none") << QList<int>{} << 5 << QString();
    QTest::newRow("one") << QList<int>{4039} << 5 << text("1 Zeile", "Zeile 4039");
    QTest::newRow("two neighbours") << QList<int>{7, 8} << 5 << text("2 Zeilen", "Zeilen 7, 8");
    QTest::newRow("a run") << QList<int>{1, 2, 3, 4} << 5 << text("4 Zeilen", "Zeilen 1–4");
    QTest::newRow("five runs named, no more") << QList<int>{2, 5, 6, 7, 9, 11, 13, 14, 20, 21} << 5
                                              << text("10 Zeilen", "Zeilen 2, 5–7, 9, 11, 13, 14, …");
    QTest::newRow("all runs named") << QList<int>{2, 5, 6, 7, 9, 11, 13, 14, 20, 21} << 6
                                    << text("10 Zeilen", "Zeilen 2, 5–7, 9, 11, 13, 14, 20, 21");
    QTest::newRow("the last run kept grows no further once one was left out")
        << QList<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 40, 32} << 16
        << text("18 Zeilen", "Zeilen 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, …");
    QTest::newRow("no runs named")
        << QList<int>{4, 5} << 0
        << QStringLiteral("Achtung: 2 Zeilen würde der POI Loader ablehnen – Details: hier klicken");
  }
  void refusedLinesNamed() {
    QFETCH(QList<int>, lines);
    QFETCH(int, runsNamed);
    QFETCH(QString, warning);
    RefusedLines refused;
    for (const int line : lines) {
      poiwerk::LineRefusal refusal;
      refusal.Line = static_cast<std::uint64_t>(line);
      refused.WrittenLineRefused(refusal);
    }
    QCOMPARE(refused.Count(), static_cast<std::uint64_t>(lines.size()));
    QCOMPARE(QString::fromStdString(refused.Warning(static_cast<std::size_t>(runsNamed))), warning);
  }

  // A list dropped onto button 1, 2 or 3: that button's flow with that
  // file, exactly as if it had been picked; the dialog stays closed, and
  // button 3 still asks first.
  void droppedList_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("memo");
    // An empty memo column: the completion text of buttons 1 and 2.
    QTest::newRow("button 1") << "SpeedButtonCsv"
                              << ""
                              << "liste.csv" << kRepaired << QString();
    QTest::newRow("button 2") << "SpeedButtonNuvi"
                              << ""
                              << "liste.csv" << kRepairedAndSplit << QString();
    QTest::newRow("button 3, Ja") << "SpeedButtonAsc"
                                  << "SpeedButtonJa"
                                  << "liste.asc" << kRepaired << QStringLiteral("Fertig") + Count(3);
    QTest::newRow("button 3, Nein") << "SpeedButtonAsc"
                                    << "SpeedButtonNein"
                                    << "liste.asc" << kList << Count(0);
  }
  void droppedList() {
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(QString, output);
    QFETCH(QByteArray, expected);
    QFETCH(QString, memo);
    if (memo.isEmpty()) memo = CsvCompletion(Path("liste.csv")) + Count(3);
    dialog_->FileName = QStringLiteral("vom letzten Mal.asc");
    bool asked = false;
    if (!answer.isEmpty()) {
      WhenModalShown(QStringLiteral("LoeschenBox"), [&](QWidget* box) {
        asked = true;
        ClickButton(box, answer);
      });
    }

    QVERIFY(Drop(Child<QWidget>(qPrintable(button)), {QUrl::fromLocalFile(Path("liste.asc"))}));

    QCOMPARE(dialog_->NamesWhenShown, QStringList{});
    QCOMPARE(dialog_->FileName, Path("liste.asc"));
    QCOMPARE(dialog_->Filter, QStringLiteral("asc Datei (*.asc)|*.asc"));
    QCOMPARE(asked, !answer.isEmpty());
    QCOMPARE(ReadFile(Path(output)), expected);
    QCOMPARE(Memo()->Text(), memo);
    QCOMPARE(beeper_->Beeps.size(), 2);

    // The next click asks the dialog again.
    dialog_->Answer = Path("liste.asc");
    Click("SpeedButtonCsv");
    QCOMPARE(dialog_->NamesWhenShown, QStringList{QString()});
  }

  // A drag source that no longer hands out its data once the button is
  // released (some do so under X11): the drop takes the list the drag
  // brought over the button, and only that.
  void droppedListReadOnlyWhileDragged() {
    QWidget* button = Child<QWidget>("SpeedButtonCsv");
    QMimeData brought;
    brought.setUrls({QUrl::fromLocalFile(Path("liste.asc"))});
    QMimeData unreadable;
    unreadable.setData(QStringLiteral("text/uri-list"), QByteArray());
    const QPoint at = button->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &brought, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &unreadable, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drop);
    QCoreApplication::processEvents();
    QCOMPARE(ReadFile(Path("liste.csv")), kRepaired);

    // A drag that left the button brings nothing to a later drop.
    QVERIFY(QFile::remove(Path("liste.csv")));
    QDragEnterEvent again(at, Qt::CopyAction, &brought, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &again);
    QDragLeaveEvent leave;
    QApplication::sendEvent(button, &leave);
    QDropEvent late(QPointF(at), Qt::CopyAction, &unreadable, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &late);
    QCoreApplication::processEvents();
    QVERIFY(!QFile::exists(Path("liste.csv")));
  }

  // Drops that take nothing: the window stays as it was, no file appears.
  void dropRefused_data() {
    QTest::addColumn<QString>("target");
    // Names in the test's folder, or whole addresses.
    QTest::addColumn<QStringList>("dropped");
    QTest::newRow("onto a label") << "Label1" << QStringList{"liste.asc"};
    QTest::newRow("onto the memo") << "MemoFertig" << QStringList{"liste.asc"};
    QTest::newRow("onto the window") << "Form1" << QStringList{"liste.asc"};
    QTest::newRow("two files") << "SpeedButtonCsv" << QStringList{"liste.asc", "zwei.asc"};
    QTest::newRow("an address of the net")
        << "SpeedButtonCsv" << QStringList{"https://example.org/liste.asc"};
    QTest::newRow("a folder") << "SpeedButtonNuvi" << QStringList{"ordner.asc"};
    QTest::newRow("not an *.asc file") << "SpeedButtonAsc" << QStringList{"liste.asc.txt"};
    QTest::newRow("nothing") << "SpeedButtonCsv" << QStringList{};
  }
  void dropRefused() {
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    WriteFile(Path("zwei.asc"), kList);
    WriteFile(Path("liste.asc.txt"), kList);
    QVERIFY(QDir().mkpath(Path("ordner.asc")));
    QList<QUrl> urls;
    for (const QString& name : dropped) {
      urls.append(name.contains(QLatin1Char(':')) ? QUrl(name) : QUrl::fromLocalFile(Path(name)));
    }
    QWidget* widget = target == QLatin1String("Form1") ? form_.get() : Child<QWidget>(qPrintable(target));
    QVERIFY(widget != nullptr);
    const QStringList before = FolderListing(dir_->path());

    QVERIFY(!Drop(widget, urls));

    QCOMPARE(FolderListing(dir_->path()), before);
    QVERIFY(!Shown("MemoFertig"));
    QCOMPARE(beeper_->Beeps, QStringList{});
    QCOMPARE(dialog_->NamesWhenShown, QStringList{});
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // The other formats: Space on the focused button opens its menu, the
  // keys pick a format; then the usual dialog, the run, the completion with
  // the output file and its points, the line-count check and two beeps.
  void otherFormats_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("begins");
    QTest::addColumn<QString>("note");  // behind the points
    QTest::newRow("GPX") << 0 << "liste.gpx"
                         << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx version=\"1.1\"")
                         << QString();
    QTest::newRow("KML") << 1 << "liste.kml"
                         << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=")
                         << QString();
    QTest::newRow("OV2") << 3 << "liste.ov2" << QByteArray("\x01\x91\0\0\0", 5)  // a block of 3 points
                         << QString();
    QTest::newRow("GPI") << 4 << "liste.gpi" << QByteArray("\0\0\0\0\x17\0\0\0GRMREC00", 16)
                         << QStringLiteral("\r\nAuf das Garmin-Geraet: die Datei in den Ordner ") +
                                QDir::toNativeSeparators(QStringLiteral("Garmin/POI")) +
                                QStringLiteral(" auf seinem Speicher kopieren");
  }
  void otherFormats() {
    QFETCH(int, entry);
    QFETCH(QString, output);
    QFETCH(QByteArray, begins);
    QFETCH(QString, note);
    dialog_->Answer = Path("liste.asc");
    auto* button = Child<QPushButton>("ButtonAndereGeraete");
    QCOMPARE(button->text(),
             QStringLiteral(
                 "Andere Geräte:\nGPX für Handy-Apps, GPI für Garmin,\nKML für Google, OV2 für TomTom"));

    if (output.endsWith(QLatin1String(".gpi"))) {
      QCOMPARE(form_->MenuAndereGeraete->actions().at(entry)->text(),
               QStringLiteral("GPI für Garmin (ohne POI Loader)"));
    }
    PickFromNextMenu(entry);
    QTest::keyClick(button, Qt::Key_Space);

    // The menu's entries take every kind of list the run reads, and any file.
    QCOMPARE(dialog_->FiltersWhenShown,
             QStringList{"Listen (*.asc *.csv *.gpx *.kml *.kmz *.ov2 *.gpi)|"
                         "*.asc;*.csv;*.gpx;*.kml;*.kmz;*.ov2;*.gpi|Alle Dateien (*)|*"});
    QCOMPARE(FolderListing(dir_->path()), (QStringList{"liste.asc", output}));
    QVERIFY2(ReadFile(Path(output)).startsWith(begins), ReadFile(Path(output)).left(80).constData());
    QCOMPARE(ReadFile(Path("liste.asc")), kList);
    const QString completion = PointsCompletion(Path(output), QStringLiteral("3 Punkte")) + note + Count(3);
    QCOMPARE(Memo()->Text(), completion);
    QVERIFY(Shown("MemoFertig"));
    // Four lines at most, the GPI's: they fit, without a scroll bar.
    QVERIFY(!Memo()->verticalScrollBar()->isVisible());
    QVERIFY(!Shown("LabelFehler"));
    QCOMPARE(ZeilenOut, 3);
    QCOMPARE(ZeilenKommentar, 1);
    QCOMPARE(beeper_->Beeps, (QStringList{completion, completion}));
  }

  // A KML for Google My Maps: more points than one layer takes gives a
  // whole file and a memo that says how to split it; the menu's entry for
  // My Maps writes parts of at most 2000 points, named in the memo.
  void otherFormatsKmlForMyMaps() {
    QByteArray list = ";Liste\r\n";
    for (int k = 0; k < 2001; ++k)
      list += "8." + QByteArray::number(k) + ",47.5,\"P" + QByteArray::number(k) + "\"\r\n";
    WriteFile(Path("gross.asc"), list);
    dialog_->Answer = Path("gross.asc");
    auto* button = Child<QPushButton>("ButtonAndereGeraete");
    QCOMPARE(form_->MenuAndereGeraete->actions().at(2)->text(),
             QStringLiteral("KML für Google My Maps (je 2000 Punkte)"));

    PickFromNextMenu(1);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(Memo()->Text(),
             PointsCompletion(Path("gross.kml"), QStringLiteral("2001 Punkte")) +
                 QStringLiteral("\r\nGoogle My Maps nimmt hoechstens 2000 Punkte je Ebene: \"") +
                 form_->MenuAndereGeraete->actions().at(2)->text() + QStringLiteral("\" teilt") +
                 Count(2001));

    PickFromNextMenu(2);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(FolderListing(dir_->path()),
             (QStringList{"gross-1.kml", "gross-2.kml", "gross.asc", "gross.kml", "liste.asc"}));
    QCOMPARE(ReadFile(Path("gross-1.kml")).count("<Placemark>"), 2000);
    QCOMPARE(ReadFile(Path("gross-2.kml")).count("<Placemark>"), 1);
    QCOMPARE(Memo()->Text(), QStringLiteral("Fertig: Die 2 Dateien (je hoechstens 2000 Punkte): \r\n") +
                                 QDir::toNativeSeparators(Path("gross-1.kml")) + QStringLiteral(", ") +
                                 QDir::toNativeSeparators(Path("gross-2.kml")) +
                                 QStringLiteral("\r\nenthalten 2001 Punkte\r\n"
                                                "In Google My Maps jede Datei als eigene Ebene importieren") +
                                 Count(2001));
    // Each part is a layer of its own in My Maps, named apart.
    QVERIFY(ReadFile(Path("gross-1.kml")).contains("<Folder>\r\n<name>gross (Teil 1)</name>"));
    QVERIFY(ReadFile(Path("gross-2.kml")).contains("<Folder>\r\n<name>gross (Teil 2)</name>"));
    QVERIFY(!Shown("LabelFehler"));
    QCOMPARE(beeper_->Beeps.size(), 4);
  }

  // POI lines without valid coordinates are no points; the memo counts them
  // and says what they most often are.
  void otherFormatsCountLinesThatAreNoPoints() {
    WriteFile(Path("kopf.asc"), "TomTom Navigator Places of Interest\r\n8.1,47.2,\"A\"\r\n8.1,91,\"B\"\r\n");
    dialog_->Answer = Path("kopf.asc");
    PickFromNextMenu(0);
    QTest::mouseClick(Child<QPushButton>("ButtonAndereGeraete"), Qt::LeftButton);

    QCOMPARE(
        Memo()->Text(),
        PointsCompletion(
            Path("kopf.gpx"),
            QStringLiteral("1 Punkt; 2 Zeilen sind keine Punkte (Kopfzeilen oder falsche Koordinaten)")) +
            Count(3));
    QVERIFY(!Shown("LabelFehler"));
  }

  void buttonAsc_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Ja") << "SpeedButtonJa";
    QTest::newRow("Nein") << "SpeedButtonNein";
    QTest::newRow("closed by the window system") << QString();
  }
  void buttonAsc() {
    QFETCH(QString, answer);
    const bool confirmed = answer == QLatin1String("SpeedButtonJa");
    dialog_->Answer = Path("liste.asc");
    OverwriteConfirmed = 1;  // as an earlier "Ja" left it
    int dialogsBeforeConfirmation = -1;
    bool boxKnownWhileShown = false;
    WhenModalShown(QStringLiteral("LoeschenBox"), [&](QWidget* box) {
      dialogsBeforeConfirmation = static_cast<int>(dialog_->NamesWhenShown.size());
      boxKnownWhileShown = LoeschenBox == box;
      if (answer.isEmpty()) {
        box->close();
      } else {
        ClickButton(box, answer);
      }
    });

    Click("SpeedButtonAsc");

    QCOMPARE(dialogsBeforeConfirmation, 1);
    QVERIFY(boxKnownWhileShown);
    QVERIFY(LoeschenBox == nullptr);
    QCOMPARE(form_->findChildren<TLoeschenBox*>().size(), 0);
    QCOMPARE(OverwriteConfirmed, static_cast<std::uint8_t>(confirmed ? 1 : 0));
    QCOMPARE(FolderListing(dir_->path()), QStringList{"liste.asc"});
    QCOMPARE(ReadFile(Path("liste.asc")), confirmed ? kRepaired : kList);
    QCOMPARE(Memo()->Text(), confirmed ? QStringLiteral("Fertig") + Count(3) : Count(0));
    QCOMPARE(Shown("MemoFertig"), confirmed);
    QVERIFY(!Shown("LabelFehler"));
    QCOMPARE(beeper_->Beeps.size(), 2);
    QCOMPARE(beeper_->Beeps.constFirst(), Memo()->Text());
  }

  // Button 3 on a list with content behind a byte 26: the list as it was
  // stays beside the new one, and the line in the memo names it.
  void buttonAscKeepsAListWithContentBehindAByte26() {
    const QByteArray list = kList + "\x1A" + "9,1,48,2,\"B\"\r\n";
    WriteFile(Path("liste.asc"), list);
    dialog_->Answer = Path("liste.asc");
    ClickAsc(QStringLiteral("SpeedButtonJa"));
    QCOMPARE(ReadFile(Path("liste.asc")), kRepaired);
    QCOMPARE(ReadFile(Path("liste.asc.alt")), list);
    QCOMPARE(FolderListing(dir_->path()), (QStringList{"liste.asc", "liste.asc.alt"}));
    QCOMPARE(Memo()->Text(), QStringLiteral("Fertig") + Count(3));
    QVERIFY(Shown("LabelLoaderWarning"));
    QVERIFY(!Child<LoaderWarningLine>("LabelLoaderWarning")->Clickable());
    QCOMPARE(Child<LoaderWarningLine>("LabelLoaderWarning")->text(),
             QStringLiteral(
                 "Achtung: Inhalt nach Byte 26 nicht umgewandelt; die alte Liste steht in liste.asc.alt"));

    // A list without such content: no line, nothing kept.
    WriteFile(Path("b.asc"), kList);
    dialog_->Answer = Path("b.asc");
    ClickAsc(QStringLiteral("SpeedButtonJa"));
    QVERIFY(!Shown("LabelLoaderWarning"));
    QVERIFY(!QFileInfo::exists(Path("b.asc.alt")));
  }

  // Files an earlier, killed run left at the run's own names (its scratch
  // copy, its new file beside the output): the run leaves them alone, and
  // the memo names them under its usual text, as poiwerk-cli names them on
  // standard error; a failed run's error box names them under its error.
  void leftOversNamed_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("newFile");
    QTest::newRow("button 1") << "SpeedButtonCsv"
                              << "liste.csv.poiwerk.tmp";
    QTest::newRow("button 3") << "SpeedButtonAsc"
                              << "liste.asc.poiwerk.tmp";
  }
  void leftOversNamed() {
    QFETCH(QString, button);
    QFETCH(QString, newFile);
    const bool csv = button == QLatin1String("SpeedButtonCsv");
    const QString completion = csv ? CsvCompletion(Path("liste.csv")) : QStringLiteral("Fertig");
    const QByteArray scratch = "8,1,47,2,\"A\"\r\n";
    const QByteArray output = "8.1,47.2,\"A\"\r\n";
    WriteFile(Path("liste.txt"), scratch);
    WriteFile(Path(newFile), output);
    dialog_->Answer = Path("liste.asc");
    ClickAnswering(qPrintable(button));
    const QString found =
        QStringLiteral(
            "Schon vorhanden, von einem abgebrochenen oder fehlgeschlagenen Lauf (nicht angetastet, "
            "darf gelöscht werden): liste.txt, ") +
        newFile;
    QCOMPARE(Memo()->Text(), completion + Count(3) + QStringLiteral("\r\n") + found);
    QVERIFY(!Shown("LabelFehler"));
    QCOMPARE(ReadFile(Path("liste.txt")), scratch);
    QCOMPARE(ReadFile(Path(newFile)), output);
    QStringList names{"liste.asc", "liste.txt", newFile};
    if (csv) names << "liste.csv";
    names.sort();
    QCOMPARE(FolderListing(dir_->path()), names);

    // The output's sync fails: the error, the files found, and the
    // complete copy of this run, which stays.
    using poiwerk::testing::Op;
    fileSystem_->FailAt(Op::Sync, fileSystem_->CountOf(Op::Sync) + 1);
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    ClickAnswering(qPrintable(button));
    const QString failed = csv ? "liste.csv" : "liste.asc";
    QCOMPARE(seen.text, QDir::toNativeSeparators(Path(failed)) + QStringLiteral(": ") +
                            QString::fromUtf8(poiwerk::testing::FaultyFileSystem::kInjectedError) +
                            QStringLiteral("\n\n") + found + ScratchKept("liste~1.txt").mid(1));
  }

  // A list that another run (poiwerk-cli, say) is converting counts as an
  // input that cannot be opened: the same message, and nothing touched.
  void listHeldByAnotherRun_data() { cancelledDialog_data(); }
  void listHeldByAnotherRun() {
    QFETCH(QString, button);
    dialog_->Answer = Path("liste.asc");
    std::unique_ptr<poiwerk::FileLock> otherRun;
    QVERIFY(poiwerk::RealFileSystem().Lock(Path("liste.asc").toStdString(), otherRun).ok());
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), seen);

    ClickAnswering(qPrintable(button));

    QCOMPARE(seen.text, QStringLiteral("Datei-E/A-Fehler"));
    QCOMPARE(FolderListing(dir_->path()), QStringList{"liste.asc"});
    QCOMPARE(ReadFile(Path("liste.asc")), kList);
    QCOMPARE(beeper_->Beeps, QStringList{});
  }

  // A cancelled dialog leaves an empty name, which the run cannot open.
  void cancelledDialog_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("button 1") << "SpeedButtonCsv";
    QTest::newRow("button 2") << "SpeedButtonNuvi";
    QTest::newRow("button 3, then Ja") << "SpeedButtonAsc";
  }
  void cancelledDialog() {
    QFETCH(QString, button);
    dialog_->Answer.clear();
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), seen);

    ClickAnswering(qPrintable(button));

    QCOMPARE(seen.title, QStringLiteral("Fehler"));
    QCOMPARE(seen.text, QStringLiteral("Datei-E/A-Fehler"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{"OK"});
    QCOMPARE(FolderListing(dir_->path()), QStringList{"liste.asc"});
    QCOMPARE(ReadFile(Path("liste.asc")), kList);
    QCOMPARE(beeper_->Beeps, QStringList{});
    QVERIFY(!Shown("MemoFertig"));
    QCOMPARE(Memo()->Text(), QString());
  }

  // A run that fails after opening its input: its error in the application's
  // error box, and the window as it was before the click.
  void failedRun_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("output");
    QTest::newRow("button 1") << "SpeedButtonCsv"
                              << "liste.csv";
    QTest::newRow("button 2") << "SpeedButtonNuvi"
                              << "liste.csv";
    QTest::newRow("button 3") << "SpeedButtonAsc"
                              << "liste.asc";
  }
  void failedRun() {
    QFETCH(QString, button);
    QFETCH(QString, output);
    dialog_->Answer = Path("liste.asc");
    Click("SpeedButtonCsv");
    const QString before = Memo()->Text();
    QCOMPARE(before, CsvCompletion(Path("liste.csv")) + Count(3));
    beeper_->Beeps.clear();

    // The next creation of an output file fails: the run's second new file,
    // after its scratch file.
    using poiwerk::testing::Op;
    fileSystem_->FailAt(Op::CreateNew, fileSystem_->CountOf(Op::CreateNew) + 2);
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    ClickAnswering(qPrintable(button));

    QCOMPARE(seen.title, QStringLiteral("Poiwerk"));
    // The copy of the list was complete before the output failed: it stays,
    // and the box says where.
    QCOMPARE(seen.text, QDir::toNativeSeparators(Path(output)) + QStringLiteral(": ") +
                            QString::fromUtf8(poiwerk::testing::FaultyFileSystem::kInjectedError) +
                            ScratchKept("liste.txt"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(Memo()->Text(), before);
    QVERIFY(Shown("MemoFertig"));
    QVERIFY(!Shown("LabelFehler"));
    QCOMPARE(beeper_->Beeps, QStringList{});
  }

  // A real fault: a folder stands where the output file must go. The error
  // box names the output and says why in German, as poiwerk-cli does.
  void failedRunOnRealFileSystem() {
    const QString folder = Path(QStringLiteral("Reise München"));
    QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("liste.csv"))));
    const QString input = QDir(folder).filePath(QStringLiteral("liste.asc"));
    WriteFile(input, kList);
    dialog_->Answer = input;
    TForm1 window(*dialog_, *beeper_);  // on the operating system's files
    window.show();
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);

    QTest::mouseClick(window.SpeedButtonCsv, Qt::LeftButton);

    QCOMPARE(seen.title, QStringLiteral("Poiwerk"));
    QCOMPARE(seen.text, QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("liste.csv"))) +
                            QStringLiteral(": ein Ordner, keine Datei"));
    QVERIFY(!window.MemoFertig->isVisible());
    QCOMPARE(window.MemoFertig->Text(), QString());
    QCOMPARE(beeper_->Beeps, QStringList{});
  }

  // A system error of a run: the error box names the list the user chose
  // (or the output, where the failure was there), never the run's own files
  // beside it, and gives the reason in poiwerk-cli's German words, with the
  // system's own separators.
  void systemErrorNamesTheList_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    using poiwerk::SystemErrorKind;
    using poiwerk::testing::Op;
    // The first new file of a run is its scratch file beside the list, as
    // in a folder the user may read but not write.
    QTest::newRow("read-only folder")
        << int(Op::CreateNew) << int(SystemErrorKind::AccessDenied) << 13 << "liste.asc"
        << ": Zugriff verweigert (im Ordner der Liste)";
    QTest::newRow("list unreadable") << int(Op::Read) << int(SystemErrorKind::DeviceError) << 5 << "liste.asc"
                                     << ": Lese- oder Schreibfehler des Geräts";
    // The only sync of a run without a byte 26 is that of the new output.
    QTest::newRow("disk full at the output")
        << int(Op::Sync) << int(SystemErrorKind::DiskFull) << 28 << "liste.csv"
        << ": kein Platz mehr auf dem Datenträger";
    QTest::newRow("an unknown code") << int(Op::CreateNew) << int(SystemErrorKind::Other) << 1234
                                     << "liste.asc"
                                     << ": Systemfehler 1234 (im Ordner der Liste)";
  }
  void systemErrorNamesTheList() {
    QFETCH(int, op);
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, file);
    QFETCH(QString, text);
    const auto failing = static_cast<poiwerk::testing::Op>(op);
    fileSystem_->InjectAs(static_cast<poiwerk::SystemErrorKind>(kind), code);
    fileSystem_->FailAt(failing, fileSystem_->CountOf(failing) + 1);
    dialog_->Answer = Path("liste.asc");
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    Click("SpeedButtonCsv");
    QCOMPARE(seen.title, QStringLiteral("Poiwerk"));
    // A failure after the whole copy keeps the copy; the box names it under
    // the error, which itself never names a file of the run's own.
    const bool copied = failing == poiwerk::testing::Op::Sync;
    QCOMPARE(seen.text,
             QDir::toNativeSeparators(Path(file)) + text + (copied ? ScratchKept("liste.txt") : QString()));
    if (QDir::separator() == QLatin1Char('\\'))
      QVERIFY2(!seen.text.contains(QLatin1Char('/')), qPrintable(seen.text));
    QVERIFY(!seen.text.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral(".txt")));
    QVERIFY(!Shown("MemoFertig"));
  }

  // The six arrows stand on the window's own background whatever its
  // colour: the grey baked into their JPEG is gone, the drawing kept. A
  // blue window shows it; the window as designed keeps its arrows.
  void arrowsOnTheWindowsBackground_data() {
    QTest::addColumn<QColor>("window");
    QTest::newRow("blue") << QColor(40, 90, 170);
    QTest::newRow("white") << QColor(255, 255, 255);
    QTest::newRow("as designed") << vcl::clScrollBar();
  }
  void arrowsOnTheWindowsBackground() {
    QFETCH(QColor, window);
    QPalette palette = form_->palette();
    palette.setColor(QPalette::Window, window);
    form_->setPalette(palette);
    const QImage loaded =
        QImage(QStringLiteral(":/pictures/arrow.jpg")).convertToFormat(QImage::Format_RGB32);
    for (const char* name : {"Image3", "Image1", "Image2", "Image4", "Image7", "Image8"}) {
      const QImage shown = Child<QLabel>(name)->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QCOMPARE(shown.size(), loaded.size());
      int background = 0;
      int drawing = 0;
      for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
          const QColor was = loaded.pixelColor(x, y);
          const QColor is = shown.pixelColor(x, y);
          const int grey =
              std::max({std::abs(was.red() - 212), std::abs(was.green() - 208), std::abs(was.blue() - 199)});
          if (grey <= 8) {
            ++background;
            QCOMPARE(is, window);
          } else if (grey >= 100) {
            ++drawing;
            QCOMPARE(is, was);
          }
        }
      }
      // Most of the square is background; the arrow is there.
      QVERIFY2(background > shown.width() * shown.height() / 2, name);
      QVERIFY2(drawing > 20, name);
    }
    const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
    if (!folder.isEmpty()) {
      form_->grab().save(QDir(folder).filePath(QStringLiteral("arrows-%1.png").arg(window.name().mid(1))),
                         "PNG");
    }
  }

  // The memo names the written file, and a GPI's the device's folder, with
  // the system's own separators (the dialog gives forward slashes on
  // Windows too).
  void memoPathHasNativeSeparators() {
    dialog_->Answer = Path("liste.asc");
    Click("SpeedButtonCsv");
    QVERIFY(Memo()->Text().contains(QDir::toNativeSeparators(Path("liste.csv"))));
    if (QDir::separator() == QLatin1Char('\\'))
      QVERIFY2(!Memo()->Text().contains(QLatin1Char('/')), qPrintable(Memo()->Text()));
    // A GPI's hint names the device's folder as the path beside it is written.
    PickFromNextMenu(4);
    QTest::keyClick(Child<QPushButton>("ButtonAndereGeraete"), Qt::Key_Space);
    QVERIFY2(Memo()->Text().contains(QDir::toNativeSeparators(Path("liste.gpi"))),
             qPrintable(Memo()->Text()));
    QVERIFY2(Memo()->Text().contains(QStringLiteral("Ordner ") +
                                     QDir::toNativeSeparators(QStringLiteral("Garmin/POI"))),
             qPrintable(Memo()->Text()));
    if (QDir::separator() == QLatin1Char('\\'))
      QVERIFY2(!Memo()->Text().contains(QLatin1Char('/')), qPrintable(Memo()->Text()));
  }

  void twoRunsInARow() {
    WriteFile(Path("zwei.asc"), "7.5,46.9,\"Bern\"\r\n");
    dialog_->Answer = Path("liste.asc");
    Click("SpeedButtonCsv");
    dialog_->Answer = Path("zwei.asc");
    Click("SpeedButtonNuvi");
    QCOMPARE(Memo()->Text(), CsvCompletion(Path("zwei.csv")) + Count(1));
    QCOMPARE(ZeilenIn, 1);
    QCOMPARE(ReadFile(Path("zwei.csv")), QByteArray("7.5,46.9,\"Bern\"\r\n"));
  }

  // Typed text, then "Nein", then a run: copied on purpose, and explained in
  // docs/DEVELOPING.md ("Behaviour copied on purpose").
  void typedTextKept() {
    dialog_->Answer = Path("liste.asc");
    Click("SpeedButtonCsv");
    const QString completion = CsvCompletion(Path("liste.csv")) + Count(3);
    Memo()->moveCursor(QTextCursor::End);
    QTest::keyClicks(Memo(), QStringLiteral(" Notiz"));
    QCOMPARE(Memo()->Text(), completion + QStringLiteral(" Notiz"));

    ClickAsc(QStringLiteral("SpeedButtonNein"));
    QCOMPARE(Memo()->Text(), completion + QStringLiteral(" Notiz") + Count(0));

    Click("SpeedButtonCsv");
    QCOMPARE(Memo()->Text(), completion);
  }

  // A failure that leaves a click handler ends in the error box; the window
  // goes on and the next click works.
  void exceptionInHandler() {
    dialog_->Answer = Path("liste.asc");
    beeper_->ThrowNext = true;
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    Click("SpeedButtonCsv");
    QCOMPARE(seen.title, QStringLiteral("Poiwerk"));
    QCOMPARE(seen.text, QStringLiteral("Lautsprecher defekt: Piepton nicht möglich"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QVERIFY(form_->isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    Click("SpeedButtonNuvi");
    QCOMPARE(Memo()->Text(), CsvCompletion(Path("liste.csv")) + Count(3));
    QCOMPARE(beeper_->Beeps.size(), 2);
  }

  void testZeilen_data() {
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("kommentar");
    QTest::addColumn<QString>("memoBefore");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("counterIn");
    QTest::addColumn<QString>("counterOut");
    QTest::newRow("counts add up") << 4 << 3 << 1 << "Fertig" << false << "Fertig     (3 POIs)"
                                   << ""
                                   << "";
    QTest::newRow("all zero, empty memo") << 0 << 0 << 0 << "" << false << "     (0 POIs)"
                                          << ""
                                          << "";
    QTest::newRow("a line lost") << 5 << 3 << 1 << "x\r\ny" << true << "x\r\ny     (3 POIs)"
                                 << "ZeilenIn=  5"
                                 << "ZeilenOut= 3";
    QTest::newRow("negative counts") << -1 << -2 << 0 << "" << true << "     (-2 POIs)"
                                     << "ZeilenIn=  -1"
                                     << "ZeilenOut= -2";
    QTest::newRow("sum wraps at 32 bits")
        << INT_MIN << INT_MAX << 1 << "" << false << "     (2147483647 POIs)"
        << ""
        << "";
  }
  void testZeilen() {
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, kommentar);
    QFETCH(QString, memoBefore);
    QFETCH(bool, notice);
    QFETCH(QString, memoAfter);
    QFETCH(QString, counterIn);
    QFETCH(QString, counterOut);
    Memo()->SetText(memoBefore);
    ZeilenIn = in;
    ZeilenOut = out;
    ZeilenKommentar = kommentar;

    form_->TestZeilen();

    QCOMPARE(Memo()->Text(), memoAfter);
    QVERIFY(!Shown("MemoFertig"));  // appended to, not shown
    QCOMPARE(Shown("LabelFehler"), notice);
    QCOMPARE(Shown("LabelCounterIn"), notice);
    QCOMPARE(Shown("LabelCounterOut"), notice);
    if (notice) {
      QCOMPARE(Child<QLabel>("LabelCounterIn")->text(), counterIn);
      QCOMPARE(Child<QLabel>("LabelCounterOut")->text(), counterOut);
      QCOMPARE(Child<QLabel>("LabelFehler")->text(), QStringLiteral("Fehler: Nicht alle Zeilen übersetzt"));
      // A screen reader hears what each counts, and the count.
      QCOMPARE(Child<QLabel>("LabelCounterIn")->accessibleName(),
               QStringLiteral("Gelesene Zeilen: ") + QString::number(in));
      QCOMPARE(Child<QLabel>("LabelCounterOut")->accessibleName(),
               QStringLiteral("Geschriebene Zeilen: ") + QString::number(out));
    }
  }

  // A later check that finds the counts right hides the notice again; the
  // counter labels stay with their texts.
  void laterCheckHidesOnlyTheNotice() {
    ZeilenIn = 2;
    ZeilenOut = 0;
    ZeilenKommentar = 0;
    form_->TestZeilen();
    ZeilenIn = 0;
    form_->TestZeilen();
    QVERIFY(!Shown("LabelFehler"));
    QVERIFY(Shown("LabelCounterIn"));
    QVERIFY(Shown("LabelCounterOut"));
    QCOMPARE(Child<QLabel>("LabelCounterIn")->text(), QStringLiteral("ZeilenIn=  2"));
  }

  // A name outside the Windows ANSI code page beside its best-fit look-alike:
  // each button converts the chosen file and leaves the look-alike alone.
  void nameOutsideTheAnsiCodePage_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("button 1") << "SpeedButtonCsv" << QStringLiteral("Łódź.csv") << kRepaired;
    QTest::newRow("button 2") << "SpeedButtonNuvi" << QStringLiteral("Łódź.csv") << kRepairedAndSplit;
    QTest::newRow("button 3, then Ja") << "SpeedButtonAsc" << QStringLiteral("Łódź.asc") << kRepaired;
  }
  void nameOutsideTheAnsiCodePage() {
    QFETCH(QString, button);
    QFETCH(QString, output);
    QFETCH(QByteArray, expected);
    const QByteArray lookAlike = "7.5,46.9,\"Lodz, nicht anfassen\"\n";
    QVERIFY(QFile::remove(Path("liste.asc")));
    WriteFile(Path(QStringLiteral("Łódź.asc")), kList);
    WriteFile(Path(QStringLiteral("Lódz.asc")), lookAlike);
    dialog_->Answer = Path(QStringLiteral("Łódź.asc"));

    ClickAnswering(qPrintable(button));

    QCOMPARE(ReadFile(Path(output)), expected);
    QCOMPARE(ReadFile(Path(QStringLiteral("Lódz.asc"))), lookAlike);
    QStringList names{QStringLiteral("Lódz.asc"), QStringLiteral("Łódź.asc")};
    if (output.endsWith(QLatin1String(".csv"))) names.append(output);
    names.sort();
    QCOMPARE(FolderListing(dir_->path()), names);
    if (output.endsWith(QLatin1String(".csv"))) {
      QCOMPARE(Memo()->Text(), CsvCompletion(Path(output)) + Count(3));
    }
    QVERIFY(!Shown("LabelFehler"));
  }

  // A name with a line break and an escape sequence (POSIX file systems
  // allow them): the memo names the output on one line, its control
  // characters escaped; the error box does the same.
  void controlCharactersInNamesShownEscaped() {
#ifdef Q_OS_WIN
    QSKIP("Windows names hold no control characters");
#else
    const QString odd = QStringLiteral("Zeile\nUmbruch\x1b[2J");
    WriteFile(Path(odd + ".asc"), kList);
    dialog_->Answer = Path(odd + ".asc");
    Click("SpeedButtonCsv");
    const QString shown = Path(QStringLiteral("Zeile\\x0aUmbruch\\x1b[2J.csv"));
    QCOMPARE(Memo()->Text(), CsvCompletion(shown) + Count(3));
    QCOMPARE(Memo()->document()->blockCount(), 3);
    QCOMPARE(ReadFile(Path(odd + ".csv")), kRepaired);

    using poiwerk::testing::Op;
    fileSystem_->FailAt(Op::CreateNew, fileSystem_->CountOf(Op::CreateNew) + 2);
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    Click("SpeedButtonNuvi");
    QCOMPARE(seen.text, shown + QStringLiteral(": ") +
                            QString::fromUtf8(poiwerk::testing::FaultyFileSystem::kInjectedError) +
                            ScratchKept(QStringLiteral("Zeile\\x0aUmbruch\\x1b[2J.txt")));
#endif
  }

  // A real list in a folder whose name is not ASCII: the file opens, and the
  // memo names the output as the file system spells it.
  void realListInFolderWithUmlaut() {
    const QString realData = qEnvironmentVariable("POIWERK_REALDATA");
    const QString source = QDir(realData).filePath(QStringLiteral("swiss_points.asc"));
    if (realData.isEmpty() || !QFile::exists(source)) QSKIP("POIWERK_REALDATA not available");
    const QString folder = Path(QStringLiteral("Reise München"));
    QVERIFY(QDir().mkpath(folder));
    const QString input = QDir(folder).filePath(QStringLiteral("swiss_points.asc"));
    QVERIFY(QFile::copy(source, input));
    dialog_->Answer = input;

    Click("SpeedButtonNuvi");

    const QString output = QDir(folder).filePath(QStringLiteral("swiss_points.csv"));
    QCOMPARE(Memo()->Text(), CsvCompletion(output) + Count(58));
    QVERIFY(QFile::exists(output));
    QCOMPARE(FolderListing(folder), (QStringList{"swiss_points.asc", "swiss_points.csv"}));
    QVERIFY(!Shown("LabelFehler"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
