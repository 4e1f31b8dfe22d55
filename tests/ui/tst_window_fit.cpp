// The main window on screens of every size and scale, and the long loader
// warnings: the window shown smaller as a whole where it does not fit, the
// warning on its own line within the memo's width, and the keyboard after a
// run. A screen's size and scale are fixed when the application starts, so
// each screen runs in a child process of this program (POIWERK_FIT_CHILD),
// which reports what it shows as JSON.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "Poiwerk_Unit1.h"
#include "loader_warning.h"
#include "ui_test_support.h"

namespace {

// Five pairs of bad lines and one more at five-digit line numbers, in a
// list of 60,001 lines: "Achtung: 11 Zeilen ..." with long numbers.
QByteArray FivePairsList() {
  QByteArray list;
  for (int line = 1; line <= 60001; ++line) {
    const bool bad = (line % 10000 == 1 || line % 10000 == 2) && line > 10000;
    list += bad ? QByteArray("Kopfzeile ohne Koordinaten\r\n") : QByteArray("8.5,47.5,\"Platz\"\r\n");
  }
  return list;
}

// The three real lists joined, twice, as a user joins several exports: 8,374
// lines, each list with its header lines ("Achtung: 24 Zeilen ...").
QByteArray JoinedRealLists() {
  const QDir realData(qEnvironmentVariable("POIWERK_REALDATA"));
  QByteArray once;
  for (const char* name :
       {"osm_germany_caravansites.asc", "swiss_points.asc", "gpsbabel_reference_tomtom_poi.asc"}) {
    QFile file(realData.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    once += file.readAll();
  }
  return once + once;
}

QJsonArray Rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRect Rect(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// The child: shows the window on the screen it was started with, runs
// button 1 on the list of five pairs and reports every control.
int FitChild() {
  QTemporaryDir dir;
  if (!dir.isValid()) return 3;
  WriteFile(dir.filePath(QStringLiteral("fuenf.asc")), FivePairsList());
  FakeOpenDialog dialog;
  dialog.Answer = dir.filePath(QStringLiteral("fuenf.asc"));
  RecordingBeeper beeper;
  TForm1 form(dialog, beeper);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 4;
  QTest::mouseClick(form.SpeedButtonCsv, Qt::LeftButton);
  QCoreApplication::processEvents();

  QJsonObject report;
  report[QStringLiteral("factor")] = form.FitFactor();
  report[QStringLiteral("area")] = Rect(form.screen()->availableGeometry());
  report[QStringLiteral("frame")] = Rect(form.frameGeometry());
  report[QStringLiteral("client")] = Rect(form.geometry());
  QJsonArray controls;
  for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) continue;
    controls.append(QJsonObject{{QStringLiteral("name"), control->objectName()},
                                {QStringLiteral("bounds"), Rect(control->geometry())},
                                {QStringLiteral("visible"), control->isVisible()},
                                {QStringLiteral("label"), qobject_cast<vcl::Label*>(control) != nullptr},
                                {QStringLiteral("font"), control->font().pixelSize()}});
  }
  report[QStringLiteral("controls")] = controls;
  auto* warning = form.findChild<LoaderWarningLine*>(QStringLiteral("LabelLoaderWarning"));
  report[QStringLiteral("warning")] = warning->text();
  report[QStringLiteral("warningShown")] = warning->Shown();
  report[QStringLiteral("warningWidth")] = QFontMetrics(warning->font()).horizontalAdvance(warning->text());
  // The caption of "Andere Geräte" and the room its button's style leaves
  // for it beside the menu's arrow.
  QPushButton* other = form.ButtonAndereGeraete;
  QStyleOptionButton option;
  option.initFrom(other);
  option.features = QStyleOptionButton::HasMenu;
  option.text = other->text();
  const QRect contents = other->style()->subElementRect(QStyle::SE_PushButtonContents, &option, other);
  const int arrow = other->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, other);
  report[QStringLiteral("captionRoom")] = Rect(contents.adjusted(0, 0, -arrow, 0));
  report[QStringLiteral("caption")] = Rect(
      other->fontMetrics().boundingRect(contents, Qt::AlignCenter | Qt::TextShowMnemonic, other->text()));
  const QString picture = qEnvironmentVariable("POIWERK_FIT_PICTURE");
  if (!picture.isEmpty()) form.grab().save(picture, "PNG");
  std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
  return 0;
}

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<FakeOpenDialog> dialog_;
  std::unique_ptr<RecordingBeeper> beeper_;
  std::unique_ptr<TForm1> form_;

  QString Path(const QString& name) const { return dir_->filePath(name); }
  LoaderWarningLine* Warning() const {
    return form_->findChild<LoaderWarningLine*>(QStringLiteral("LabelLoaderWarning"));
  }

  // Saves the window where POIWERK_SCREENSHOTS names a folder, to be looked at.
  void Picture(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QVERIFY(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG"));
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
    form_ = std::make_unique<TForm1>(*dialog_, *beeper_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    form_.reset();
    beeper_.reset();
    dialog_.reset();
    dir_.reset();
  }

  // The long warnings: on their line above the memo, as wide as the memo at
  // most, never over the completion text, naming as many runs of line
  // numbers as fit and nothing cut. This runs at the scale of the test's
  // start (ctest runs it at 1 and at 2).
  void longWarning_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QString>("firstRuns");
    QTest::newRow("real lists joined twice")
        << JoinedRealLists()
        << QStringLiteral("Achtung: 24 Zeilen würde der POI Loader ablehnen (Zeilen 1–4, ")
        << QStringLiteral("1–4, 4040–4043, 4098–4101, 4188–4191, 8227–8230, 8286–8289");
    QTest::newRow("five pairs at five-digit line numbers")
        << FivePairsList()
        << QStringLiteral("Achtung: 11 Zeilen würde der POI Loader ablehnen (Zeilen 10001, ")
        << QStringLiteral("10001, 10002, 20001, 20002, 30001, 30002, 40001, 40002, 50001, 50002, 60001");
  }
  void longWarning() {
    QFETCH(QByteArray, list);
    QFETCH(QString, begins);
    QFETCH(QString, firstRuns);
    if (list.isEmpty()) QSKIP("POIWERK_REALDATA not available");
    WriteFile(Path("liste.asc"), list);
    dialog_->Answer = Path("liste.asc");

    QTest::mouseClick(form_->SpeedButtonCsv, Qt::LeftButton);

    LoaderWarningLine* line = Warning();
    QVERIFY(line->isVisible());
    const QString text = line->text();
    QVERIFY2(text.startsWith(begins), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(") – Details: hier klicken")), qPrintable(text));
    // The runs named are the first ones, in order, and "…" follows them
    // where some are left out.
    const QString named = text.section(QStringLiteral("(Zeilen "), 1).section(QLatin1Char(')'), 0, 0);
    const QString withoutMore = named.endsWith(QStringLiteral(", …")) ? named.chopped(3) : named;
    QVERIFY2(firstRuns.startsWith(withoutMore), qPrintable(named));
    QVERIFY2(withoutMore == firstRuns || named.endsWith(QStringLiteral(", …")), qPrintable(named));
    // Whole, in its place: nothing cut, inside the memo's width, above it.
    const QFontMetrics metrics(line->font());
    QCOMPARE(line->Shown(), text);
    QVERIFY(metrics.horizontalAdvance(text) <= line->width());
    const QRect memo = form_->MemoFertig->geometry();
    const QRect bounds = line->geometry();
    QVERIFY(bounds.left() >= memo.left() && bounds.right() <= memo.right());
    QVERIFY(bounds.bottom() < memo.top());
    QVERIFY(metrics.height() <= bounds.height() + 1);
    QVERIFY(!bounds.intersects(form_->Label15->geometry()));
    QVERIFY(form_->rect().contains(bounds));
    Picture(form_.get(),
            QStringLiteral("long-warning-%1-scale%2")
                .arg(QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0))
                .arg(qRound(form_->devicePixelRatioF())));
  }

  // Tab leaves the memo, which stays editable; Tab reaches "Andere Geräte"
  // after a run as before it, and Space opens its menu.
  void keyboardAfterARun() {
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QWidget* button = form_->ButtonAndereGeraete;
    QCOMPARE(QApplication::focusWidget(), button);  // Space alone opens the menu at start

    WriteFile(Path("liste.asc"), "Points\r\n8.5,47.5,\"Platz\"\r\n");
    dialog_->Answer = Path("liste.asc");
    QTest::mouseClick(form_->SpeedButtonCsv, Qt::LeftButton);
    QVERIFY(form_->MemoFertig->isVisible());
    const QString memo = form_->MemoFertig->Text();

    // The memo takes typed text, but not a Tab.
    form_->MemoFertig->setFocus();
    QTest::keyClicks(form_->MemoFertig, QStringLiteral("x"));
    QCOMPARE(form_->MemoFertig->Text(), QStringLiteral("x") + memo);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != form_->MemoFertig);
    QCOMPARE(form_->MemoFertig->Text(), QStringLiteral("x") + memo);

    // From wherever the focus is, a few Tabs reach the button.
    int tabs = 0;
    while (QApplication::focusWidget() != button && tabs < 4) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ++tabs;
    }
    QCOMPARE(QApplication::focusWidget(), button);

    bool menuOpened = false;
    QTimer::singleShot(50, [&] {
      QWidget* menu = QApplication::activePopupWidget();
      menuOpened = qobject_cast<QMenu*>(menu) != nullptr;
      if (menu != nullptr) menu->close();
    });
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_VERIFY(menuOpened);
    QCOMPARE(form_->MemoFertig->Text(), QStringLiteral("x") + memo);
    // The tab order follows the window from top to bottom.
    QTest::keyClick(button, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Warning());
    QTest::keyClick(Warning(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form_->MemoFertig);
  }

  // The window on common screens at common scales. Where it fits as
  // designed (1009 x 722 with its frame) nothing changes; elsewhere it is
  // smaller as a whole, frame and all inside the screen's area, no text
  // over another, and the long warning still whole.
  void screens_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080)}) {
      for (const char* scale : {"1", "1.25", "1.5", "2"}) {
        QTest::addRow("%dx%d at %s", screen.width(), screen.height(), scale)
            << screen << QString::fromLatin1(scale);
      }
    }
  }
  void screens() {
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QJsonObject config{{QStringLiteral("screens"),
                              QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Bildschirm")},
                                                     {QStringLiteral("x"), 0},
                                                     {QStringLiteral("y"), 0},
                                                     {QStringLiteral("width"), screen.width()},
                                                     {QStringLiteral("height"), screen.height()}}}}};
    WriteFile(QDir(work.path()).filePath(QStringLiteral("screen.json")), QJsonDocument(config).toJson());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("POIWERK_FIT_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=screen.json"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
    if (!folder.isEmpty()) {
      environment.insert(
          QStringLiteral("POIWERK_FIT_PICTURE"),
          QDir(folder).filePath(
              QStringLiteral("fit-%1x%2-scale%3.png").arg(screen.width()).arg(screen.height()).arg(scale)));
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(work.path());
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    const QJsonObject report = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    QVERIFY(!report.isEmpty());

    const double factor = report[QStringLiteral("factor")].toDouble();
    const QRect area = Rect(report[QStringLiteral("area")]);
    const QRect frame = Rect(report[QStringLiteral("frame")]);
    const QRect client = Rect(report[QStringLiteral("client")]);
    const double logical = 1.0 / scale.toDouble();
    QCOMPARE(area.size(), QSize(qRound(screen.width() * logical), qRound(screen.height() * logical)));
    const bool fits = 1009 <= area.width() && 722 <= area.height();
    if (fits) {
      QCOMPARE(factor, 1.0);
      QCOMPARE(frame.size(), QSize(1009, 722));
      QCOMPARE(frame.topLeft(), QPoint(7, 4));
    } else {
      // Smaller: at most the designed client area (a slim frame may leave
      // room for it), else smaller by one factor.
      QVERIFY(factor <= 1.0);
      QVERIFY(frame.width() < 1009 || frame.height() < 722);
      QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())
                                                    .arg(area.width())
                                                    .arg(area.height())));
      // One factor for all: the client area and the memo alike.
      QVERIFY(qAbs(client.width() - 1001 * factor) <= 1 && qAbs(client.height() - 688 * factor) <= 1);
    }
    const QRect inside(0, 0, client.width(), client.height());
    const QJsonArray controls = report[QStringLiteral("controls")].toArray();
    const QMap<QString, QString> onPurpose = {
        {"Label5", "SpeedButtonCsv"}, {"Label6", "SpeedButtonNuvi"}, {"Label7", "SpeedButtonAsc"}};
    for (const QJsonValue& a : controls) {
      const QString name = a[QStringLiteral("name")].toString();
      const QRect bounds = Rect(a[QStringLiteral("bounds")]);
      if (name == QLatin1String("MemoFertig")) {
        QVERIFY(qAbs(bounds.width() - 857 * factor) <= 1 && qAbs(bounds.height() - 81 * factor) <= 1);
        QVERIFY(qAbs(bounds.top() - 600 * factor) <= 1);
      }
      if (!a[QStringLiteral("visible")].toBool()) continue;
      QVERIFY2(inside.contains(bounds), qPrintable(name));
      if (!a[QStringLiteral("label")].toBool() && name != QLatin1String("LabelLoaderWarning")) continue;
      for (const QJsonValue& b : controls) {
        const QString other = b[QStringLiteral("name")].toString();
        if (other == name || !b[QStringLiteral("visible")].toBool() || onPurpose.value(name) == other ||
            onPurpose.value(other) == name) {
          continue;
        }
        QVERIFY2(!bounds.intersects(Rect(b[QStringLiteral("bounds")])),
                 qPrintable(name + " overlaps " + other));
      }
    }
    const QString warning = report[QStringLiteral("warning")].toString();
    QVERIFY2(warning.startsWith(QStringLiteral("Achtung: 11 Zeilen würde der POI Loader ablehnen")),
             qPrintable(warning));
    QCOMPARE(report[QStringLiteral("warningShown")].toString(), warning);
    // The caption of "Andere Geräte", every line whole, inside its button.
    const QRect room = Rect(report[QStringLiteral("captionRoom")]);
    const QRect caption = Rect(report[QStringLiteral("caption")]);
    QVERIFY2(caption.width() <= room.width() && caption.height() <= room.height(),
             qPrintable(QStringLiteral("caption %1x%2 in %3x%4")
                            .arg(caption.width())
                            .arg(caption.height())
                            .arg(room.width())
                            .arg(room.height())));
  }
};

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsSet("POIWERK_FIT_CHILD")) {
    QApplication application(argc, argv);
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    return FitChild();
  }
  QApplication application(argc, argv);
  WindowFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window_fit.moc"
