// Lists of every kind through the menu of the other formats: the dialog's
// filters of each entry and of buttons 1 to 3, the real dialog with them, a
// file dropped onto the menu's button (the menu opens for it, the entry
// picked runs on it), and the entry that writes an *.asc list, with button
// 3's confirmation; GPX files made by GPSBabel through them, end to end.
// With POIWERK_SCREENSHOTS=FOLDER these are saved there: the menu opened
// for a dropped file, its new entry about to be picked
// (other-lists-menu-dropped.png); the dialog with its filters
// (open-dialog-filters.png) and their list opened
// (open-dialog-filter-list.png); the window after the *.asc list from a
// list (other-lists-asc.png) and from a GPX with a track
// (other-lists-gpx-asc.png).
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "Loeschen.h"
#include "Poiwerk_Unit1.h"
#include "ui_test_support.h"

namespace {

const QString kAscFilter = QStringLiteral("asc Datei (*.asc)|*.asc");
const QString kListFilter = QStringLiteral(
    "Listen (*.asc *.csv *.gpx *.kml *.kmz *.ov2 *.gpi)|*.asc;*.csv;*.gpx;*.kml;*.kmz;*.ov2;*.gpi|"
    "Alle Dateien (*)|*");

const QByteArray kList = ";Liste\r\n8,5,47.5,\"Platz\"\r\n9.25,47.75,\"Hafen\",\"Strom\"\r\n";
const QByteArray kRepaired = ";Liste\r\n8.5,47.5,\"Platz\"\r\n9.25,47.75,\"Hafen\",\"Strom\"\r\n";

QString Count(int pois) { return QStringLiteral("     (%1 POIs)").arg(pois); }

// Saves a picture of `widget` when POIWERK_SCREENSHOTS names a folder.
void SaveScreenshot(QWidget* widget, const char* name) {
  const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG"));
}

// What a test does with the menu that opens next: `seen` runs on it first,
// then the entry named `entry` is picked by keyboard, as a user does (Down
// until it is the active one, Return; with `shot`, the menu is saved as
// SaveScreenshot does just before Return), or with an empty name the menu
// is closed by Escape. Gives up after a few seconds.
void AnswerNextMenu(const QString& entry, std::function<void(QMenu*)> seen = {}, const char* shot = nullptr) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, entry, seen, shot] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr && ++*tries < 300) return;
    timer->deleteLater();
    timer->stop();
    if (menu == nullptr) return;
    if (seen) seen(menu);
    if (entry.isEmpty()) {
      QTest::keyClick(menu, Qt::Key_Escape);
      return;
    }
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(menu, Qt::Key_Down);
      if (menu->activeAction() != nullptr && menu->activeAction()->objectName() == entry) break;
    }
    if (shot != nullptr) SaveScreenshot(menu, shot);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  timer->start(10);
}

// A small list in GPSBabel's unicsv: a description with a comma, umlauts
// (which have their bytes in Windows-1252), a double quote, the south.
const QByteArray kUnicsv =
    "lat,lon,name,desc\n"
    "47.5,7.6,\"Platz am Ufer\",\"Strom, Wasser\"\n"
    "47.75,9.25,\"Stellpl\xc3\xa4tze am Gr\xc3\xbcn\",\"\"\n"
    "-33.123456,151.5,\"Zweiter\",\"mit \"\"Zitat\"\"\"\n";

struct ListPoint {
  double lon;
  double lat;
  QString name;
};

// The POI lines of an *.asc list, each `lon,lat,"name"` or with a second
// text; a line of another shape fails the test.
QList<ListPoint> PointsOfList(const QByteArray& list) {
  static const QRegularExpression line(
      QStringLiteral("^(-?[0-9.]+),(-?[0-9.]+),\"([^\"]*)\"(,\"[^\"]*\")?$"));
  QList<ListPoint> points;
  const QList<QByteArray> lines = list.split('\n');
  for (qsizetype k = 0; k < lines.size(); ++k) {
    QByteArray bytes = lines[k];
    if (k + 1 == lines.size() && bytes.isEmpty()) break;  // behind the last line end
    if (!bytes.endsWith('\r')) {
      qWarning("line %lld without CR LF", static_cast<long long>(k + 1));
      return {};
    }
    bytes.chop(1);
    const QRegularExpressionMatch match = line.match(
        vcl::FromWindows1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    if (!match.hasMatch()) {
      qWarning("not a POI line: %s", bytes.constData());
      return {};
    }
    points.append({match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3)});
  }
  return points;
}

// Runs GPSBabel with `arguments` in `folder`; false (with its error) when it
// fails.
bool RunGpsbabel(const QString& folder, const QStringList& arguments) {
  QProcess gpsbabel;
  gpsbabel.setWorkingDirectory(folder);
  gpsbabel.start(QStringLiteral(POIWERK_GPSBABEL), arguments);
  if (!gpsbabel.waitForFinished(30000) || gpsbabel.exitStatus() != QProcess::NormalExit ||
      gpsbabel.exitCode() != 0) {
    qWarning("gpsbabel %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
             gpsbabel.readAllStandardError().constData());
    return false;
  }
  return true;
}

}  // namespace

class OtherListsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<FakeOpenDialog> dialog_;
  std::unique_ptr<RecordingBeeper> beeper_;
  std::unique_ptr<TForm1> form_;

  QString Path(const QString& name) const { return dir_->filePath(name); }
  QPushButton* MenuButton() const { return form_->ButtonAndereGeraete; }
  QAction* Entry(const QString& name) const { return form_->MenuAndereGeraete->findChild<QAction*>(name); }

  // Drags `urls` over the middle of `target` and drops them there, as a
  // file manager does; true when the target took the drag. What the drop
  // starts runs from the event loop, before this returns.
  static bool Drop(QWidget* target, const QList<QUrl>& urls) {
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

  // Answers the confirmation of an *.asc run with `answer` when it comes;
  // `asked` says whether it came.
  static void AnswerConfirmation(const QString& answer, bool& asked) {
    WhenModalShown(QStringLiteral("LoeschenBox"), [&asked, answer](QWidget* box) {
      asked = true;
      ClickButton(box, answer);
    });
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
    beeper_->Snapshot = [this] { return form_->MemoFertig->Text(); };
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    WriteFile(Path("liste.asc"), kList);
  }

  void cleanup() {
    form_.reset();
    beeper_.reset();
    dialog_.reset();
    dir_.reset();
  }

  // Buttons 1 to 3 offer *.asc lists; every entry of the menu every kind
  // of list the run reads, and then any file. Qt's dialog gets the two
  // filters as it wants them: "*" for every file.
  void filters_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("asks");  // the confirmation of an *.asc run
    QTest::newRow("button 1") << "SpeedButtonCsv" << kAscFilter << false;
    QTest::newRow("button 2") << "SpeedButtonNuvi" << kAscFilter << false;
    QTest::newRow("button 3") << "SpeedButtonAsc" << kAscFilter << true;
    for (const char* entry : {"ActionGpx", "ActionKml", "ActionKmlMyMaps", "ActionOv2", "ActionGpi"})
      QTest::newRow(entry) << entry << kListFilter << false;
    QTest::newRow("ActionAscListe") << "ActionAscListe" << kListFilter << true;
  }
  void filters() {
    QFETCH(QString, control);
    QFETCH(QString, filter);
    QFETCH(bool, asks);
    dialog_->Answer = Path("liste.asc");
    bool asked = false;
    if (asks) AnswerConfirmation(QStringLiteral("SpeedButtonNein"), asked);
    if (control.startsWith(QLatin1String("Action"))) {
      AnswerNextMenu(control);
      QTest::keyClick(MenuButton(), Qt::Key_Space);
    } else {
      QTest::mouseClick(form_->findChild<QAbstractButton*>(control), Qt::LeftButton);
    }
    QCOMPARE(dialog_->FiltersWhenShown, QStringList{filter});
    QCOMPARE(asked, asks);
    QCOMPARE(beeper_->Beeps.size(), 2);
    QCOMPARE(vcl::NameFilters(filter),
             filter == kAscFilter
                 ? QStringList{"asc Datei (*.asc)"}
                 : (QStringList{"Listen (*.asc *.csv *.gpx *.kml *.kmz *.ov2 *.gpi)", "Alle Dateien (*)"}));
  }

  // The system's dialog, opened by a menu entry: the two filters, the lists
  // first, which show every kind of list (in capitals too) and nothing else;
  // "Alle Dateien" then shows every file, one without a dot in its name too.
  void realDialogShowsListsThenEveryFile() {
    for (const char* name :
         {"a.asc", "b.CSV", "c.gpx", "d.kml", "e.KMZ", "f.ov2", "g.gpi", "notiz.txt", "ohne"})
      WriteFile(Path(QString::fromLatin1(name)), kList);
    vcl::SystemOpenDialog real;
    TForm1 form(real, *beeper_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList filters;
    QString selected;
    QStringList listed;
    QStringList listedAll;
    // The names the dialog's file list shows, once it has read the folder
    // and shows `count` (or after a few seconds, what it shows then).
    const auto shown = [](QFileDialog* dialog, int count) {
      auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
      QStringList names;
      if (view == nullptr) return names;
      (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == count; }, 5000);
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
      names.sort(Qt::CaseInsensitive);
      return names;
    };
    WhenModalShown(QStringLiteral("OpenDialog"), [&](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      dialog->setDirectory(dir_->path());
      filters = dialog->nameFilters();
      selected = dialog->selectedNameFilter();
      listed = shown(dialog, 8);
      if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        types->showPopup();
        SaveScreenshot(types->view()->window(), "open-dialog-filter-list.png");
        types->hidePopup();
      }
      SaveScreenshot(dialog, "open-dialog-filters.png");
      dialog->selectNameFilter(filters.value(1));
      listedAll = shown(dialog, 10);
      dialog->reject();
    });
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), seen);
    form.findChild<QAction*>(QStringLiteral("ActionGpx"))->trigger();
    QCOMPARE(filters,
             (QStringList{"Listen (*.asc *.csv *.gpx *.kml *.kmz *.ov2 *.gpi)", "Alle Dateien (*)"}));
    QCOMPARE(selected, filters.value(0));
    QCOMPARE(listed,
             (QStringList{"a.asc", "b.CSV", "c.gpx", "d.kml", "e.KMZ", "f.ov2", "g.gpi", "liste.asc"}));
    QCOMPARE(listedAll, (QStringList{"a.asc", "b.CSV", "c.gpx", "d.kml", "e.KMZ", "f.ov2", "g.gpi",
                                     "liste.asc", "notiz.txt", "ohne"}));
    // Cancelled: the run cannot open the empty name, as everywhere.
    QCOMPARE(seen.text, QStringLiteral("Datei-E/A-Fehler"));
  }

  // A file dropped onto the menu's button: the menu opens where a click
  // opens it, and the entry picked runs on that file as if it had been
  // chosen in the dialog, which stays closed; the next entry asks the
  // dialog again. The button takes a file of any name, as "Alle Dateien"
  // offers it (the run tells the kind by the file).
  void dropOpensTheMenu_data() {
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("answer");  // to the confirmation, if it comes
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("memo");  // empty: a point format's completion
    QTest::newRow("GPX") << "liste.asc"
                         << "ActionGpx" << QString() << "liste.gpx" << QByteArray("<?xml") << QString();
    QTest::newRow("GPI from a file of another name")
        << "export.dat"
        << "ActionGpi" << QString() << "export.gpi" << QByteArray("\0\0\0\0\x17\0\0\0GRMREC00", 16)
        << QString();
    QTest::newRow("ASC-Liste, Ja") << "liste.asc"
                                   << "ActionAscListe"
                                   << "SpeedButtonJa"
                                   << "liste.asc" << kRepaired << QStringLiteral("Fertig") + Count(2);
    QTest::newRow("ASC-Liste, Nein") << "liste.asc"
                                     << "ActionAscListe"
                                     << "SpeedButtonNein"
                                     << "liste.asc" << kList << Count(0);
  }
  void dropOpensTheMenu() {
    QFETCH(QString, dropped);
    QFETCH(QString, entry);
    QFETCH(QString, answer);
    QFETCH(QString, output);
    QFETCH(QByteArray, expected);
    QFETCH(QString, memo);
    WriteFile(Path("export.dat"), kList);
    dialog_->FileName = QStringLiteral("vom letzten Mal.asc");
    bool asked = false;
    if (!answer.isEmpty()) AnswerConfirmation(answer, asked);
    QMenu* opened = nullptr;
    QPoint openedAt;
    AnswerNextMenu(
        entry,
        [&](QMenu* menu) {
          opened = menu;
          openedAt = menu->pos();
        },
        entry == QLatin1String("ActionAscListe") ? "other-lists-menu-dropped.png" : nullptr);

    QVERIFY(Drop(MenuButton(), {QUrl::fromLocalFile(Path(dropped))}));

    QCOMPARE(opened, form_->MenuAndereGeraete);
    QCOMPARE(dialog_->NamesWhenShown, QStringList{});
    QCOMPARE(dialog_->FileName, Path(dropped));
    QCOMPARE(dialog_->Filter, kListFilter);
    QCOMPARE(asked, !answer.isEmpty());
    QVERIFY2(ReadFile(Path(output)).startsWith(expected), ReadFile(Path(output)).left(40).constData());
    if (!answer.isEmpty()) QCOMPARE(ReadFile(Path(output)), expected);
    if (memo.isEmpty()) {
      QVERIFY2(form_->MemoFertig->Text().startsWith(QStringLiteral("Fertig: Die Datei: \r\n") +
                                                    QDir::toNativeSeparators(Path(output))),
               qPrintable(form_->MemoFertig->Text()));
    } else {
      QCOMPARE(form_->MemoFertig->Text(), memo);
    }
    QCOMPARE(beeper_->Beeps.size(), 2);
    QVERIFY(!MenuButton()->isDown());

    // Where a click opens it.
    AnswerNextMenu(QString(), [&](QMenu* menu) { QCOMPARE(menu->pos(), openedAt); });
    QTest::mouseClick(MenuButton(), Qt::LeftButton);
    // The next entry asks the dialog again.
    dialog_->Answer = Path("liste.asc");
    AnswerNextMenu(QStringLiteral("ActionKml"));
    QTest::keyClick(MenuButton(), Qt::Key_Space);
    QCOMPARE(dialog_->NamesWhenShown, QStringList{QString()});
    QVERIFY(QFileInfo::exists(Path("liste.kml")));
  }

  // The menu opened for a dropped file and closed without a pick: nothing
  // runs, and the dropped file is forgotten; an entry picked later asks the
  // dialog.
  void dropMenuClosedWithoutAPick() {
    AnswerNextMenu(QString());
    QVERIFY(Drop(MenuButton(), {QUrl::fromLocalFile(Path("liste.asc"))}));
    QCOMPARE(FolderListing(dir_->path()), QStringList{"liste.asc"});
    QCOMPARE(beeper_->Beeps, QStringList{});
    QVERIFY(!form_->MemoFertig->isVisible());

    dialog_->Answer = Path("liste.asc");
    Entry(QStringLiteral("ActionOv2"))->trigger();
    QCOMPARE(dialog_->NamesWhenShown, QStringList{QString()});
    QCOMPARE(FolderListing(dir_->path()), (QStringList{"liste.asc", "liste.ov2"}));
  }

  // Drops that take nothing, as on buttons 1 to 3: no menu opens, the
  // window stays as it was. Buttons 1 to 3 still take *.asc lists alone.
  void dropRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dropped");  // names in the folder, or addresses
    QTest::newRow("two files") << "ButtonAndereGeraete" << QStringList{"liste.asc", "liste.gpx"};
    QTest::newRow("an address of the net")
        << "ButtonAndereGeraete" << QStringList{"https://example.org/liste.gpx"};
    QTest::newRow("a folder") << "ButtonAndereGeraete" << QStringList{"ordner.gpx"};
    QTest::newRow("nothing") << "ButtonAndereGeraete" << QStringList{};
    QTest::newRow("a GPX onto button 1") << "SpeedButtonCsv" << QStringList{"liste.gpx"};
    QTest::newRow("a KML onto button 3") << "SpeedButtonAsc" << QStringList{"liste.kml"};
  }
  void dropRefused() {
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    WriteFile(Path("liste.gpx"), kList);
    WriteFile(Path("liste.kml"), kList);
    QVERIFY(QDir().mkpath(Path("ordner.gpx")));
    QList<QUrl> urls;
    for (const QString& name : dropped)
      urls.append(name.contains(QLatin1Char(':')) ? QUrl(name) : QUrl::fromLocalFile(Path(name)));
    const QStringList before = FolderListing(dir_->path());
    bool menuOpened = false;
    connect(form_->MenuAndereGeraete, &QMenu::aboutToShow, this, [&] {
      menuOpened = true;
      QTimer::singleShot(0, form_->MenuAndereGeraete, &QMenu::close);
    });

    QVERIFY(!Drop(form_->findChild<QWidget*>(target), urls));
    QCoreApplication::processEvents();

    QVERIFY(!menuOpened);
    QCOMPARE(FolderListing(dir_->path()), before);
    QCOMPARE(beeper_->Beeps, QStringList{});
    QCOMPARE(dialog_->NamesWhenShown, QStringList{});
    QVERIFY(!form_->findChild<QAbstractButton*>(target)->isDown());
  }

  // The new entry from the dialog: button 3's flow with the menu's filter.
  // "Ja" replaces the list with its repaired lines, "Fertig" and the count;
  // "Nein" leaves it and appends the count, as button 3 does. Named for a
  // screen reader by its caption.
  void ascListEntry_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Ja") << "SpeedButtonJa";
    QTest::newRow("Nein") << "SpeedButtonNein";
  }
  void ascListEntry() {
    QFETCH(QString, answer);
    const bool confirmed = answer == QLatin1String("SpeedButtonJa");
    const QString caption = QStringLiteral("ASC-Liste (aus GPX, KML, KMZ, OV2 oder GPI)");
    QCOMPARE(Entry(QStringLiteral("ActionAscListe"))->text(), caption);
    QCOMPARE(form_->MenuAndereGeraete->actions().constLast(), Entry(QStringLiteral("ActionAscListe")));
    QStringList names;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form_->MenuAndereGeraete);
    for (int i = 0; i < accessible->childCount(); ++i) names << accessible->child(i)->text(QAccessible::Name);
    QVERIFY2(names.contains(caption), qPrintable(names.join(QLatin1Char('|'))));

    dialog_->Answer = Path("liste.asc");
    OverwriteConfirmed = 1;  // as an earlier "Ja" left it
    int dialogsBeforeConfirmation = -1;
    WhenModalShown(QStringLiteral("LoeschenBox"), [&](QWidget* box) {
      dialogsBeforeConfirmation = static_cast<int>(dialog_->NamesWhenShown.size());
      ClickButton(box, answer);
    });
    AnswerNextMenu(QStringLiteral("ActionAscListe"));
    QTest::keyClick(MenuButton(), Qt::Key_Space);

    QCOMPARE(dialogsBeforeConfirmation, 1);
    QCOMPARE(dialog_->FiltersWhenShown, QStringList{kListFilter});
    QCOMPARE(OverwriteConfirmed, static_cast<std::uint8_t>(confirmed ? 1 : 0));
    QCOMPARE(FolderListing(dir_->path()), QStringList{"liste.asc"});
    QCOMPARE(ReadFile(Path("liste.asc")), confirmed ? kRepaired : kList);
    QCOMPARE(form_->MemoFertig->Text(), confirmed ? QStringLiteral("Fertig") + Count(2) : Count(0));
    QCOMPARE(form_->MemoFertig->isVisible(), confirmed);
    QVERIFY(!form_->LabelFehler->isVisible());
    QCOMPARE(beeper_->Beeps.size(), 2);
    if (confirmed) SaveScreenshot(form_.get(), "other-lists-asc.png");
  }

  // The GPI entry with the list's own BMP beside it: the green text names
  // the symbol by its file's name; a BMP that is none is named with the
  // reason, and the GPI is written without it.
  void gpiWithTheListsSymbol() {
    WriteFile(Path("radar.asc"), "7.5,46.5,\"Blitzer A@50\"\r\n7.6,46.6,\"Platz\"\r\n");
    // One pixel of 32 bits, magenta.
    QByteArray bmp("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x20\0", 30);
    bmp.append(QByteArray(24, '\0')).append(QByteArray("\xFF\0\xFF\0", 4));
    WriteFile(Path("radar.BMP"), bmp);
    dialog_->Answer = Path("radar.asc");
    AnswerNextMenu(QStringLiteral("ActionGpi"));
    QTest::keyClick(MenuButton(), Qt::Key_Space);
    QVERIFY2(form_->MemoFertig->Text().startsWith(
                 QStringLiteral("Fertig: Die Datei: \r\n") + QDir::toNativeSeparators(Path("radar.gpi")) +
                 QStringLiteral("\r\nenthaelt 2 Punkte, mit Symbol radar.BMP\r\n")),
             qPrintable(form_->MemoFertig->Text()));
    QVERIFY(!form_->LabelFehler->isVisible());
    SaveScreenshot(form_.get(), "gpi-symbol.png");

    WriteFile(Path("radar.BMP"), bmp.left(40));
    AnswerNextMenu(QStringLiteral("ActionGpi"));
    QTest::keyClick(MenuButton(), Qt::Key_Space);
    const QString text = form_->MemoFertig->Text();
    QVERIFY2(text.contains(QStringLiteral("\r\nenthaelt 2 Punkte\r\n")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(
                 "radar.BMP: nicht als Symbol genommen, die GPI-Datei hat keines: BMP-Datei unvollständig")),
             qPrintable(text));
    QVERIFY(!form_->LabelFehler->isVisible());
    QVERIFY(!ReadFile(Path("radar.gpi")).isEmpty());
    SaveScreenshot(form_.get(), "gpi-symbol-refused.png");
  }

  // A GPX as GPSBabel writes it, from a list of its own, end to end: the
  // entry of the *.asc list, picked for the dropped GPX, writes camping.asc
  // beside it with GPSBabel's points after "Ja", as the memo says; a
  // second run asks again and replaces it. A GPX with a track: its points
  // are no POIs, the memo says how many were passed over. The GPX entry on
  // a GPX is refused with its reason, nothing written.
  void gpxFromGpsbabelEndToEnd() {
    if (QStringLiteral(POIWERK_GPSBABEL).isEmpty()) QSKIP("gpsbabel not found (Debian: gpsbabel)");
    WriteFile(Path("liste.csv"), kUnicsv);
    QVERIFY(RunGpsbabel(dir_->path(), {"-i", "unicsv", "-f", "liste.csv", "-o", "gpx", "-F", "camping.gpx"}));
    QVERIFY(RunGpsbabel(dir_->path(), {"-i", "unicsv", "-f", "liste.csv", "-x", "transform,trk=wpt", "-o",
                                       "gpx", "-F", "strecke.gpx"}));
    QVERIFY(ReadFile(Path("strecke.gpx")).contains("<trkpt"));
    const QByteArray gpx = ReadFile(Path("camping.gpx"));
    const QList<ListPoint> expected = {{7.6, 47.5, QStringLiteral("Platz am Ufer")},
                                       {9.25, 47.75, QStringLiteral("Stellplätze am Grün")},
                                       {151.5, -33.123456, QStringLiteral("Zweiter")}};
    const auto checkList = [&](const QString& name) {
      const QList<ListPoint> points = PointsOfList(ReadFile(Path(name)));
      QCOMPARE(points.size(), expected.size());
      for (qsizetype k = 0; k < points.size(); ++k) {
        QVERIFY(qAbs(points[k].lon - expected[k].lon) < 1e-9);
        QVERIFY(qAbs(points[k].lat - expected[k].lat) < 1e-9);
        QCOMPARE(points[k].name, expected[k].name);
      }
    };

    for (const int run : {1, 2}) {
      bool asked = false;
      AnswerConfirmation(QStringLiteral("SpeedButtonJa"), asked);
      AnswerNextMenu(QStringLiteral("ActionAscListe"));
      QVERIFY(Drop(MenuButton(), {QUrl::fromLocalFile(Path("camping.gpx"))}));
      QVERIFY(asked);
      QCOMPARE(FolderListing(dir_->path()),
               (QStringList{"camping.asc", "camping.gpx", "liste.asc", "liste.csv", "strecke.gpx"}));
      checkList(QStringLiteral("camping.asc"));
      QCOMPARE(ReadFile(Path("camping.gpx")), gpx);
      QCOMPARE(form_->MemoFertig->Text(), QStringLiteral("Fertig") + Count(3));
      QVERIFY(!form_->LabelFehler->isVisible());
      QCOMPARE(ZeilenIn, 3);
      QCOMPARE(ZeilenOut, 3);
      QCOMPARE(ZeilenKommentar, 0);
      QCOMPARE(beeper_->Beeps.size(), 2 * run);
      if (run == 1) WriteFile(Path("camping.asc"), kList);  // a list of that name, replaced by the next run
    }

    // From the dialog, a GPX with a track.
    dialog_->Answer = Path("strecke.gpx");
    bool asked = false;
    AnswerConfirmation(QStringLiteral("SpeedButtonJa"), asked);
    AnswerNextMenu(QStringLiteral("ActionAscListe"));
    QTest::keyClick(MenuButton(), Qt::Key_Space);
    QVERIFY(asked);
    checkList(QStringLiteral("strecke.asc"));
    QCOMPARE(form_->MemoFertig->Text(),
             QStringLiteral("Fertig") + Count(3) +
                 QStringLiteral("\r\nstrecke.gpx: 3 Strecken- und Trackpunkte übergangen"));
    QVERIFY(!form_->LabelFehler->isVisible());
    SaveScreenshot(form_.get(), "other-lists-gpx-asc.png");

    // GPX from a GPX: refused, named as the file the user chose.
    const QStringList before = FolderListing(dir_->path());
    dialog_->Answer = Path("camping.gpx");
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    Entry(QStringLiteral("ActionGpx"))->trigger();
    QCOMPARE(seen.text,
             QDir::toNativeSeparators(Path("camping.gpx")) +
                 QStringLiteral(": ist schon eine GPX-Datei, gpx schriebe sie nur neu (nichts umgewandelt)"));
    QCOMPARE(FolderListing(dir_->path()), before);
    QCOMPARE(ReadFile(Path("camping.gpx")), gpx);

    // The *.asc entry on a list that is no *.asc (the loader's CSV): it would
    // write liste.asc beside it, over a list of that name; refused before
    // anything is asked, as poiwerk-cli refuses it.
    {
      const QByteArray list = ReadFile(Path("liste.asc"));
      dialog_->Answer = Path("liste.csv");
      SeenMessage refused;
      AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), refused);
      Entry(QStringLiteral("ActionAscListe"))->trigger();
      QCOMPARE(refused.text, QDir::toNativeSeparators(Path("liste.csv")) + QStringLiteral(": asc würde ") +
                                 QDir::toNativeSeparators(Path("liste.asc")) +
                                 QStringLiteral(" ersetzen, nicht die Eingabe selbst"));
      QCOMPARE(ReadFile(Path("liste.asc")), list);
      QCOMPARE(FolderListing(dir_->path()), before);
    }

    // GPI from the GPX, dropped: its three points.
    AnswerNextMenu(QStringLiteral("ActionGpi"));
    QVERIFY(Drop(MenuButton(), {QUrl::fromLocalFile(Path("camping.gpx"))}));
    QVERIFY(ReadFile(Path("camping.gpi")).startsWith(QByteArray("\0\0\0\0\x17\0\0\0GRMREC00", 16)));
    QVERIFY2(form_->MemoFertig->Text().startsWith(QStringLiteral("Fertig: Die Datei: \r\n") +
                                                  QDir::toNativeSeparators(Path("camping.gpi")) +
                                                  QStringLiteral("\r\nenthaelt 3 Punkte")),
             qPrintable(form_->MemoFertig->Text()));
    QVERIFY(!form_->LabelFehler->isVisible());
  }
};

QTEST_MAIN(OtherListsTest)
#include "tst_other_lists.moc"
