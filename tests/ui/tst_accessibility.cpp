// What a screen reader learns of the main window, through Qt's accessibility
// interfaces, as the platform's bridge (AT-SPI, UI Automation) asks them:
// roles, names and actions. tests/desktop/accessibility_check.sh asks the
// same of the real program over AT-SPI.
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <memory>

#include "Poiwerk_Unit1.h"
#include "ui_test_support.h"

class AccessibilityTest : public QObject {
  Q_OBJECT

  FakeOpenDialog dialog_;
  RecordingBeeper beeper_;
  std::unique_ptr<TForm1> form_;

  QAccessibleInterface* Of(const char* name) const {
    QObject* object = QByteArray(name) == "Form1" ? form_.get() : form_->findChild<QObject*>(name);
    if (object == nullptr) return nullptr;
    return QAccessible::queryAccessibleInterface(object);
  }

  // The names of the interfaces below `parent`, depth first, as a screen
  // reader's listing finds them.
  static void CollectNames(QAccessibleInterface* parent, QStringList& names) {
    for (int i = 0; i < parent->childCount(); ++i) {
      QAccessibleInterface* child = parent->child(i);
      if (child == nullptr) continue;
      names.append(child->text(QAccessible::Name));
      CollectNames(child, names);
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    StartModalWatchdog();
  }
  void init() {
    form_ = std::make_unique<TForm1>(dialog_, beeper_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void rolesAndNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("main window, a frame")
        << "Form1" << int(QAccessible::Window)
        << " Poiwerk      Version 1.20    Poiwerk-Projekt  https://poiwerk.example.org";
    QTest::newRow("button 1") << "SpeedButtonCsv" << int(QAccessible::Button)
                              << "1: CSV mit korrigierten Koordinaten";
    QTest::newRow("button 2")
        << "SpeedButtonNuvi" << int(QAccessible::Button)
        << "2: CSV mit korrigierten Koordinaten, lange Texte auf zwei Zeilen für das Nüvi 660";
    QTest::newRow("button 3") << "SpeedButtonAsc" << int(QAccessible::Button)
                              << "3: ASC mit korrigierten Koordinaten, ersetzt die gewählte Liste";
    QTest::newRow("Info, a button") << "Panel1" << int(QAccessible::Button) << "Info";
    QTest::newRow("the memo") << "MemoFertig" << int(QAccessible::EditableText) << "Ergebnis";
    QTest::newRow("the other formats")
        << "ButtonAndereGeraete" << int(QAccessible::ButtonMenu)
        << "Andere Geräte:\nGPX für Handy-Apps, GPI für Garmin,\nKML für Google, OV2 für TomTom";
    QTest::newRow("arrow above button 1")
        << "Image3" << int(QAccessible::Graphic) << "Pfeil: ASC-Liste zu Knopf 1";
    QTest::newRow("arrow above button 2")
        << "Image1" << int(QAccessible::Graphic) << "Pfeil: ASC-Liste zu Knopf 2";
    QTest::newRow("arrow above button 3")
        << "Image2" << int(QAccessible::Graphic) << "Pfeil: ASC-Liste zu Knopf 3";
    QTest::newRow("arrow below button 1")
        << "Image4" << int(QAccessible::Graphic) << "Pfeil: Knopf 1 ergibt CSV";
    QTest::newRow("arrow below button 2")
        << "Image7" << int(QAccessible::Graphic) << "Pfeil: Knopf 2 ergibt CSV";
    QTest::newRow("arrow below button 3")
        << "Image8" << int(QAccessible::Graphic) << "Pfeil: Knopf 3 ergibt ASC";
  }
  void rolesAndNames() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QAccessibleInterface* accessible = Of(qPrintable(control));
    QVERIFY(accessible != nullptr);
    QCOMPARE(int(accessible->role()), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    // Reachable from the window, as a screen reader walks it.
    if (control != QLatin1String("Form1")) {
      QStringList names;
      CollectNames(Of("Form1"), names);
      QVERIFY2(names.contains(name), qPrintable(names.join(QLatin1Char('|'))));
    }
  }

  // No control is announced by its internal name: the hidden counters say
  // what they count (with the count once shown).
  void noInternalNames() {
    QStringList names;
    CollectNames(Of("Form1"), names);
    for (QWidget* control : form_->findChildren<QWidget*>()) {
      if (!control->objectName().isEmpty())
        QVERIFY2(!names.contains(control->objectName()), qPrintable(control->objectName()));
    }
    QCOMPARE(Of("LabelCounterIn")->text(QAccessible::Name), QStringLiteral("Gelesene Zeilen"));
    QCOMPARE(Of("LabelCounterOut")->text(QAccessible::Name), QStringLiteral("Geschriebene Zeilen"));
  }

  // "Andere Geräte" is a button with a menu, by its role, its action and
  // its description (AT-SPI shows the role as a plain push button).
  void otherDevicesOpensAMenu() {
    QAccessibleInterface* button = Of("ButtonAndereGeraete");
    QCOMPARE(int(button->role()), int(QAccessible::ButtonMenu));
    QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    QCOMPARE(button->text(QAccessible::Description), QStringLiteral("Öffnet ein Menü"));
  }

  // The big buttons keep their captions as descriptions, and are pressed
  // like any button.
  void buttonsHaveTheirCaptionsAndAPress() {
    QAccessibleInterface* button = Of("SpeedButtonCsv");
    QCOMPARE(button->text(QAccessible::Description),
             QStringLiteral("Datei: *.asc öffnen und umwandeln in Datei: *.csv (Original *.csv)"));
    QVERIFY(button->actionInterface() != nullptr);
    QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }

  // "Info" is pressed by the screen reader as by the mouse: the info window
  // opens (after the press has returned, so the reader is not kept waiting).
  void infoPressOpensTheInfoWindow() {
    QAccessibleInterface* info = Of("Panel1");
    QAccessibleActionInterface* actions = info->actionInterface();
    QVERIFY(actions != nullptr);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    bool opened = false;
    WhenModalShown(QStringLiteral("AboutBox"), [&](QWidget* box) {
      opened = true;
      ClickButton(box, QStringLiteral("Button1"));
    });
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!opened);
    QTRY_VERIFY(opened);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
