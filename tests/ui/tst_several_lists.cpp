// The GPI entries of the menu of the other formats with several lists
// chosen at once in the dialog: one GPI named after the first, a category
// per list, the memo naming the lists; onto a plugged-in Garmin the same.
// One list chosen goes as ever. Two lists of one name are refused with a
// box, nothing written. With POIWERK_SCREENSHOTS=FOLDER the window after
// the run is saved there.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "../conversion/gpi_reader.h"
#include "Poiwerk_Unit1.h"
#include "faulty_file_system.h"
#include "ui_test_support.h"

namespace {

void SaveScreenshot(QWidget* widget, const char* name) {
  const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name)), "PNG"));
}

// Picks `entry` of the menu that opens next by keyboard, as a user does.
void PickInNextMenu(const QString& entry) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr && ++*tries < 300) return;
    timer->deleteLater();
    timer->stop();
    if (menu == nullptr) return;
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(menu, Qt::Key_Down);
      if (menu->activeAction() != nullptr && menu->activeAction()->objectName() == entry) break;
    }
    QTest::keyClick(menu, Qt::Key_Return);
  });
  timer->start(10);
}

std::vector<std::string> Categories(const QString& gpi) {
  const poiwerk::testing::GpiFile file = poiwerk::testing::ReadGpi(ReadFile(gpi).toStdString());
  std::vector<std::string> names;
  if (!file.error.empty()) return {"broken: " + file.error};
  for (const auto& category : file.categories) names.push_back(category.name);
  return names;
}

}  // namespace

class SeveralListsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QTemporaryDir> device_;
  std::unique_ptr<FakeOpenDialog> dialog_;
  std::unique_ptr<RecordingBeeper> beeper_;
  std::unique_ptr<poiwerk::testing::FaultyFileSystem> fileSystem_;
  std::unique_ptr<TForm1> form_;

  QString Path(const QString& name) const { return dir_->filePath(name); }

  void PickByKeyboard(const QString& entry) {
    PickInNextMenu(entry);
    QTest::keyClick(form_->ButtonAndereGeraete, Qt::Key_Space);
  }

 private Q_SLOTS:
  void initTestCase() {
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    StartModalWatchdog();
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    device_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid() && device_->isValid());
    WriteFile(Path("Stellplaetze.asc"),
              "9.1734,47.6603,\"Am Hafen\",\"Strom\"\r\n9.73,47.541,\"Lindau\"\r\n");
    WriteFile(Path("Wasser.csv"), ";Brunnen\r\n9.2,47.7,\"Brunnen Nord\"\r\n");
    WriteFile(Path("Entsorgung@30.asc"), "9.3,47.8,\"Station\"\r\n");
    dialog_ = std::make_unique<FakeOpenDialog>();
    beeper_ = std::make_unique<RecordingBeeper>();
    fileSystem_ = std::make_unique<poiwerk::testing::FaultyFileSystem>();
    fileSystem_->SetVolumes({});
    form_ = std::make_unique<TForm1>(*dialog_, *beeper_, *fileSystem_);
    beeper_->Snapshot = [this] { return form_->MemoFertig->Text(); };
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Three lists chosen: one GPI named after the first beside it, their
  // categories in the dialog's order, the memo naming them on the line of
  // the count, which still fits without a scroll bar; two beeps.
  void severalListsIntoOneGpi() {
    dialog_->Answers = {Path("Stellplaetze.asc"), Path("Wasser.csv"), Path("Entsorgung@30.asc")};
    PickByKeyboard(QStringLiteral("ActionGpi"));
    QCOMPARE(dialog_->SeveralWhenShown, QList<bool>{true});
    const QString gpi = Path("Stellplaetze.gpi");
    QCOMPARE(Categories(gpi), (std::vector<std::string>{"Stellplaetze", "Wasser", "Entsorgung"}));
    QCOMPARE(FolderListing(dir_->path()),
             (QStringList{"Entsorgung@30.asc", "Stellplaetze.asc", "Stellplaetze.gpi", "Wasser.csv"}));
    const QString memo = form_->MemoFertig->Text();
    QVERIFY2(memo.startsWith(QStringLiteral("Fertig: Die Datei: \r\n") + QDir::toNativeSeparators(gpi) +
                             QStringLiteral("\r\nenthaelt 4 Punkte aus 3 Listen (je eine Kategorie): "
                                            "Stellplaetze, Wasser und Entsorgung\r\n")),
             qPrintable(memo));
    QVERIFY2(memo.endsWith(QStringLiteral("     (4 POIs)")), qPrintable(memo));
    QCOMPARE(beeper_->Beeps, (QStringList{memo, memo}));
    QVERIFY(!form_->LabelFehler->isVisible());
    QVERIFY(!form_->MemoFertig->verticalScrollBar()->isVisible());
    QCOMPARE(LinesNeverShownWhole(form_->MemoFertig), QStringList{});
    // The map shows one list: none offered for several.
    QVERIFY(!form_->findChild<QWidget*>(QStringLiteral("LabelKarte"))->isVisible());
    SaveScreenshot(form_.get(), "several-lists-gpi.png");
  }

  // One list chosen in the same dialog: the run of that list, as ever.
  void oneListAsEver() {
    dialog_->Answers = {Path("Wasser.csv")};
    PickByKeyboard(QStringLiteral("ActionGpi"));
    QCOMPARE(Categories(Path("Wasser.gpi")), std::vector<std::string>{"Wasser"});
    QVERIFY2(form_->MemoFertig->Text().contains(QStringLiteral("\r\nenthaelt 1 Punkt\r\n")),
             qPrintable(form_->MemoFertig->Text()));
    QVERIFY(form_->findChild<QWidget*>(QStringLiteral("LabelKarte"))->isVisible());
    // The other entries still take one file.
    dialog_->Answer = Path("Wasser.csv");
    PickByKeyboard(QStringLiteral("ActionGpx"));
    QCOMPARE(dialog_->SeveralWhenShown, (QList<bool>{true, false}));
  }

  // Two lists of one name: a box names both, nothing is written.
  void twoListsOfOneNameRefused() {
    QVERIFY(QDir().mkpath(Path("b")));
    WriteFile(Path("b/Wasser.csv"), "1,2,\"Anderes Wasser\"\r\n");
    dialog_->Answers = {Path("Wasser.csv"), Path("b/Wasser.csv")};
    SeenMessage refused;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), refused);
    PickByKeyboard(QStringLiteral("ActionGpi"));
    QVERIFY2(refused.text.contains(QStringLiteral("zwei Listen mit demselben Namen Wasser")),
             qPrintable(refused.text));
    QVERIFY2(refused.text.startsWith(QDir::toNativeSeparators(Path("Wasser.csv"))), qPrintable(refused.text));
    QVERIFY(!QFile::exists(Path("Wasser.gpi")));
    QVERIFY(beeper_->Beeps.isEmpty());
  }

  // The device's entry with two lists: one file named after the first in
  // the device's Garmin/POI, nothing beside the lists.
  void severalListsOntoTheDevice() {
    QVERIFY(QDir().mkpath(device_->filePath(QStringLiteral("Garmin"))));
    WriteFile(device_->filePath(QStringLiteral("Garmin/GarminDevice.xml")),
              ReadFile(QStringLiteral(POIWERK_DEVICE_XML)));
    fileSystem_->SetVolumes({QDir::toNativeSeparators(device_->path()).toStdString()});
    dialog_->Answers = {Path("Wasser.csv"), Path("Stellplaetze.asc")};
    PickByKeyboard(QStringLiteral("ActionGpiGeraet"));
    QCOMPARE(dialog_->SeveralWhenShown, QList<bool>{true});
    const QString gpi = device_->filePath(QStringLiteral("Garmin/POI/Wasser.gpi"));
    QCOMPARE(Categories(gpi), (std::vector<std::string>{"Wasser", "Stellplaetze"}));
    QCOMPARE(FolderListing(device_->filePath(QStringLiteral("Garmin/POI"))), QStringList{"Wasser.gpi"});
    QCOMPARE(FolderListing(dir_->path()),
             (QStringList{"Entsorgung@30.asc", "Stellplaetze.asc", "Wasser.csv"}));
    QVERIFY2(form_->MemoFertig->Text().contains(QStringLiteral(
                 "enthaelt 3 Punkte aus 2 Listen (je eine Kategorie): Wasser und Stellplaetze\r\n"
                 "und steht auf dem Garmin-Geraet")),
             qPrintable(form_->MemoFertig->Text()));
    SaveScreenshot(form_.get(), "several-lists-device.png");
  }
};

QTEST_MAIN(SeveralListsTest)
#include "tst_several_lists.moc"
