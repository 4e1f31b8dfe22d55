// The menu of the other formats with a Garmin plugged in: the entry that
// writes the GPI straight onto it, shown while exactly one device is there,
// the memo that says where the file went and what the run found, and a
// device pulled while the dialog is open. A test's folder stands for the
// device (FaultyFileSystem::SetVolumes). With POIWERK_SCREENSHOTS=FOLDER the
// window after such a run (and after one with a note that overflows the
// memo, the memo scrolled down too) and the menu with the entry are saved
// there.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "Poiwerk_Unit1.h"
#include "device/garmin_device.h"
#include "faulty_file_system.h"
#include "formats/poi_formats.h"
#include "ui_test_support.h"

namespace {

const QByteArray kList =
    ";Bodensee\r\n9.1734,47.6603,\"Am Hafen\",\"Strom\"\r\n9.7300,47.5410,\"Lindau\"\r\n";

// The device description of tests/data/garmin_device in `folder`, as a
// device's storage holds it.
bool MakeDevice(const QString& folder, const QByteArray& xml) {
  if (!QDir().mkpath(QDir(folder).filePath(QStringLiteral("Garmin")))) return false;
  WriteFile(QDir(folder).filePath(QStringLiteral("Garmin/GarminDevice.xml")), xml);
  return true;
}

// Saves a picture of `widget` when POIWERK_SCREENSHOTS names a folder.
void SaveScreenshot(QWidget* widget, const char* name) {
  const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG"));
}

}  // namespace

class GarminDeviceTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> lists_;
  std::unique_ptr<QTemporaryDir> devices_;
  std::unique_ptr<FakeOpenDialog> dialog_;
  std::unique_ptr<RecordingBeeper> beeper_;
  std::unique_ptr<poiwerk::testing::FaultyFileSystem> fileSystem_;
  std::unique_ptr<TForm1> form_;

  QString Device(const QString& name) const { return devices_->filePath(name); }
  QAction* DeviceEntry() const { return form_->MenuAndereGeraete->findChild<QAction*>("ActionGpiGeraet"); }
  // A device plugged in: `name`'s folder with the test's device description,
  // in the volumes alone. Returns the folder as the volumes name it.
  std::string PlugIn(const QString& name) {
    if (!MakeDevice(Device(name), ReadFile(QStringLiteral(POIWERK_DEVICE_XML)))) return {};
    std::string folder = QDir::toNativeSeparators(Device(name)).toStdString();
    fileSystem_->SetVolumes({folder});
    return folder;
  }
  // The device's entry picked by keyboard: Space on the focused button
  // opens the menu, Down six times reaches the sixth entry, Return picks it.
  void PickDeviceEntry() {
    auto* button = form_->findChild<QPushButton*>(QStringLiteral("ButtonAndereGeraete"));
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [timer] {
      QWidget* menu = QApplication::activePopupWidget();
      if (menu == nullptr) return;
      timer->stop();
      for (int i = 0; i < 6; ++i) QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start(10);
    QTest::keyClick(button, Qt::Key_Space);
    delete timer;
  }
  // The memo after a run of kList onto the device that wrote `gpi`.
  static QString DeviceMemo(const QString& gpi) {
    return QStringLiteral("Fertig: Die Datei: \r\n") + QDir::toNativeSeparators(gpi) +
           QStringLiteral("\r\nenthaelt 2 Punkte") +
           QString::fromLatin1(poiwerk::detail::kOnDeviceText.data(),
                               static_cast<qsizetype>(poiwerk::detail::kOnDeviceText.size())) +
           QStringLiteral("     (2 POIs)");
  }

  // Opens the menu below its button, as a click does, and leaves it open.
  void OpenMenu() {
    form_->MenuAndereGeraete->popup(
        form_->ButtonAndereGeraete->mapToGlobal(QPoint(0, form_->ButtonAndereGeraete->height())));
    QVERIFY(QTest::qWaitForWindowExposed(form_->MenuAndereGeraete));
  }

 private Q_SLOTS:
  void initTestCase() {
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    StartModalWatchdog();
  }

  void init() {
    lists_ = std::make_unique<QTemporaryDir>();
    devices_ = std::make_unique<QTemporaryDir>();
    QVERIFY(lists_->isValid() && devices_->isValid());
    dialog_ = std::make_unique<FakeOpenDialog>();
    beeper_ = std::make_unique<RecordingBeeper>();
    fileSystem_ = std::make_unique<poiwerk::testing::FaultyFileSystem>();
    fileSystem_->SetVolumes({});
    form_ = std::make_unique<TForm1>(*dialog_, *beeper_, *fileSystem_);
    beeper_->Snapshot = [this] { return form_->MemoFertig->Text(); };
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    WriteFile(lists_->filePath(QStringLiteral("liste.asc")), kList);
  }

  void cleanup() {
    form_.reset();
    fileSystem_.reset();
    beeper_.reset();
    dialog_.reset();
    devices_.reset();
    lists_.reset();
  }

  // The entry stands last, below the GPI's, while exactly one device is
  // plugged in; the devices are looked for each time the menu opens.
  void deviceEntry_data() {
    QTest::addColumn<QStringList>("volumes");  // with a device description: "+NAME"
    QTest::addColumn<QString>("entry");        // empty: hidden
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("a stick, no device") << QStringList{"stick"} << QString();
    QTest::newRow("one device") << QStringList{"stick", "+nuvi"}
                                << QStringLiteral("… direkt auf das Gerät: nüvi 660");
    QTest::newRow("one without a model")
        << QStringList{"+namenlos"}
        << QStringLiteral("… direkt auf das Gerät: Garmin (Modell nicht genannt)");
    QTest::newRow("two devices") << QStringList{"+nuvi", "+zumo"} << QString();
  }
  void deviceEntry() {
    QFETCH(QStringList, volumes);
    QFETCH(QString, entry);
    std::vector<std::string> folders;
    for (QString volume : volumes) {
      const bool device = volume.startsWith(QLatin1Char('+'));
      if (device) volume.remove(0, 1);
      QVERIFY(QDir().mkpath(Device(volume)));
      if (device) {
        QVERIFY(MakeDevice(Device(volume), volume == QLatin1String("namenlos")
                                               ? QByteArray("<Device><Id>1</Id></Device>")
                                               : ReadFile(QStringLiteral(POIWERK_DEVICE_XML))));
      }
      folders.push_back(QDir::toNativeSeparators(Device(volume)).toStdString());
    }
    fileSystem_->SetVolumes(folders);
    OpenMenu();
    const QList<QAction*> actions = form_->MenuAndereGeraete->actions();
    // Right behind the GPI's entry; below a line, the *.asc list.
    QCOMPARE(actions.size(), 8);
    QCOMPARE(actions.at(4)->text(), QStringLiteral("GPI für Garmin (ohne POI Loader)"));
    QCOMPARE(actions.at(5), DeviceEntry());
    QVERIFY(actions.at(6)->isSeparator());
    QCOMPARE(actions.at(7), form_->ActionAscListe);
    QCOMPARE(DeviceEntry()->isVisible(), !entry.isEmpty());
    if (!entry.isEmpty()) QCOMPARE(DeviceEntry()->text(), entry);
    if (QByteArray(QTest::currentDataTag()) == "one device")
      SaveScreenshot(form_->MenuAndereGeraete, "device-menu.png");
    form_->MenuAndereGeraete->hide();

    // Unplugged: gone the next time the menu opens.
    fileSystem_->SetVolumes({});
    OpenMenu();
    QVERIFY(!DeviceEntry()->isVisible());
    form_->MenuAndereGeraete->hide();
  }

  // The entry picked by keyboard: the usual dialog, the GPI in the device's
  // Garmin/POI (made, since it is missing), the memo naming it with the
  // system's separators, two beeps; nothing beside the list.
  void gpiOntoTheDevice() {
    QVERIFY(!PlugIn("nuvi").empty());
    dialog_->Answer = lists_->filePath(QStringLiteral("liste.asc"));
    PickDeviceEntry();

    // The dialog of every entry of the menu: every list the run reads.
    QCOMPARE(dialog_->FiltersWhenShown,
             QStringList{"Listen (*.asc *.csv *.gpx *.kml *.kmz *.ov2 *.gpi)|"
                         "*.asc;*.csv;*.gpx;*.kml;*.kmz;*.ov2;*.gpi|Alle Dateien (*)|*"});
    const QString gpi = Device("nuvi/Garmin/POI/liste.gpi");
    QVERIFY(QFile::exists(gpi));
    QVERIFY(ReadFile(gpi).startsWith(QByteArray("\0\0\0\0\x17\0\0\0GRMREC00", 16)));
    QCOMPARE(FolderListing(Device("nuvi/Garmin/POI")), QStringList{"liste.gpi"});
    QCOMPARE(FolderListing(lists_->path()), QStringList{"liste.asc"});
    const QString memo = DeviceMemo(gpi);
    QCOMPARE(form_->MemoFertig->Text(), memo);
    QCOMPARE(beeper_->Beeps, (QStringList{memo, memo}));
    // Its four lines fit: the memo as ever, without a scroll bar.
    QVERIFY(!form_->MemoFertig->verticalScrollBar()->isVisible());
    QCOMPARE(LinesNeverShownWhole(form_->MemoFertig), QStringList{});
    SaveScreenshot(form_.get(), "device-run.png");
  }

  // What the run found on the device is said under its count, as the other
  // entries say it: here the new file of an earlier run that was killed
  // (a stick pulled), which no run holds any more and which goes. A fifth line does not fit the memo: its
  // scroll bar comes and reaches every line.
  void notesOfTheRunShown() {
    // The device by a relative name (the picture shows nothing of the
    // machine's folders).
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(devices_->path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    QVERIFY(MakeDevice(Device("NUVI"), ReadFile(QStringLiteral(POIWERK_DEVICE_XML))));
    fileSystem_->SetVolumes({"NUVI"});
    const QString leftOver = Device("NUVI/Garmin/POI/LISTE.gpi.poiwerk.tmp");
    QVERIFY(QDir().mkpath(Device("NUVI/Garmin/POI")));
    WriteFile(leftOver, "GRMREC halb");
    WriteFile(lists_->filePath(QStringLiteral("LISTE.asc")), kList);
    dialog_->Answer = lists_->filePath(QStringLiteral("LISTE.asc"));
    PickDeviceEntry();

    const QString gpi = Device("NUVI/Garmin/POI/LISTE.gpi");
    QVERIFY(ReadFile(gpi).startsWith(QByteArray("\0\0\0\0\x17\0\0\0GRMREC00", 16)));
    QVERIFY(!QFile::exists(leftOver));
    QCOMPARE(FolderListing(Device("NUVI/Garmin/POI")), QStringList{"LISTE.gpi"});
    const QString memo = DeviceMemo(QStringLiteral("NUVI/Garmin/POI/LISTE.gpi")) +
                         QStringLiteral("\r\nVon einem abgebrochenen Lauf auf dem Gerät übrig, entfernt: ") +
                         QDir::toNativeSeparators(QStringLiteral("NUVI/Garmin/POI/LISTE.gpi.poiwerk.tmp"));
    QCOMPARE(form_->MemoFertig->Text(), memo);
    QCOMPARE(beeper_->Beeps, (QStringList{memo, memo}));
    QVERIFY(form_->MemoFertig->verticalScrollBar()->isVisible());
    QCOMPARE(form_->MemoFertig->verticalScrollBar()->value(), 0);  // from its first line
    SaveScreenshot(form_.get(), "green-text-scroll.png");
    QCOMPARE(LinesNeverShownWhole(form_->MemoFertig), QStringList{});
    SaveScreenshot(form_->MemoFertig, "green-text-scrolled-down.png");
  }

  // A device pulled (or its description gone) while the dialog is open is
  // not written to: the error box names it, as it names the file of any
  // failed run, and the window stays as the run before left it. A second
  // device plugged in beside it changes nothing for the run.
  void deviceGoneWhileTheDialogIsOpen_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("gone");
    QTest::newRow("unplugged") << "unplug" << true;
    QTest::newRow("description removed") << "remove description" << true;
    QTest::newRow("another device in its place") << "swap" << true;
    QTest::newRow("another device beside it") << "add" << false;
  }
  void deviceGoneWhileTheDialogIsOpen() {
    QFETCH(QString, change);
    QFETCH(bool, gone);
    const std::string nuvi = PlugIn("nuvi");
    QVERIFY(!nuvi.empty());
    QVERIFY(MakeDevice(Device("zumo"), ReadFile(QStringLiteral(POIWERK_DEVICE_XML))));
    const std::string zumo = QDir::toNativeSeparators(Device("zumo")).toStdString();
    dialog_->Answer = lists_->filePath(QStringLiteral("liste.asc"));
    PickDeviceEntry();
    const QString before = form_->MemoFertig->Text();
    QCOMPARE(before, DeviceMemo(Device("nuvi/Garmin/POI/liste.gpi")));
    beeper_->Beeps.clear();

    const QString list = lists_->filePath(QStringLiteral("zwei.asc"));
    WriteFile(list, kList);
    dialog_->Answer = list;
    dialog_->WhileShown = [&] {
      if (change == QLatin1String("unplug")) fileSystem_->SetVolumes({});
      if (change == QLatin1String("remove description"))
        QVERIFY(QFile::remove(Device("nuvi/Garmin/GarminDevice.xml")));
      if (change == QLatin1String("swap")) fileSystem_->SetVolumes({zumo});
      if (change == QLatin1String("add")) fileSystem_->SetVolumes({nuvi, zumo});
    };
    const std::size_t callsBefore = fileSystem_->calls().size();
    SeenMessage seen;
    if (gone) AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    PickDeviceEntry();
    QVERIFY(!dialog_->WhileShown);  // the dialog was shown

    const QStringList written = gone ? QStringList{"liste.gpi"} : QStringList{"liste.gpi", "zwei.gpi"};
    QCOMPARE(FolderListing(Device("nuvi/Garmin/POI")), written);
    QCOMPARE(FolderListing(Device("zumo/Garmin")), QStringList{"GarminDevice.xml"});
    QCOMPARE(FolderListing(lists_->path()), (QStringList{"liste.asc", "zwei.asc"}));
    if (!gone) {
      QCOMPARE(form_->MemoFertig->Text(), DeviceMemo(Device("nuvi/Garmin/POI/zwei.gpi")));
      return;
    }
    QCOMPARE(seen.title, QStringLiteral("Poiwerk"));
    QCOMPARE(seen.text,
             QDir::toNativeSeparators(Device("nuvi")) + QStringLiteral(": Gerät nicht mehr verbunden"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{"OK"});
    // No run: nothing of the list's name touched, the list not even opened.
    for (std::size_t i = callsBefore; i < fileSystem_->calls().size(); ++i) {
      const poiwerk::testing::FaultyFileSystem::Call& call = fileSystem_->calls()[i];
      QVERIFY2(call.path.find("zwei") == std::string::npos,
               qPrintable(QString::fromLatin1(poiwerk::testing::OpName(call.op)) + QLatin1Char(' ') +
                          QString::fromStdString(call.path)));
    }
    QCOMPARE(form_->MemoFertig->Text(), before);
    QVERIFY(form_->MemoFertig->isVisible());
    QCOMPARE(beeper_->Beeps, QStringList{});
  }
};

QTEST_MAIN(GarminDeviceTest)
#include "tst_garmin_device.moc"
