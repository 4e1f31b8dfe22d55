// The info window and the overwrite confirmation, opened the way the main
// window opens them and answered from the event loop as a person would.
#include <QApplication>
#include <QTest>

#include <memory>

#include "Loeschen.h"
#include "Poiwerk_Unit1.h"
#include "about.h"
#include "ui_test_support.h"

// Tests two modal windows in two ways: layout and text are read from windows built on the stack
// and never shown, while answers and keys are tried on windows that really open. Opening a window
// modally blocks the test until it closes, so those tests first hand WhenModalShown a callback,
// then open the window; the callback acts on it, and the results are compared once the opening
// call has returned. Each test gets a fresh main form, but the overwrite flag is global and
// outlives it.
Q_DECLARE_METATYPE(Qt::Key)

class DialogsTest : public QObject {
  Q_OBJECT

  FakeOpenDialog dialog_;
  RecordingBeeper beeper_;
  // Declared last so that it is destroyed first, before the dialog and beeper passed to its
  // constructor.
  std::unique_ptr<TForm1> form_;

 private Q_SLOTS:
  void initTestCase() {
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    StartModalWatchdog();
  }

  void init() {
    form_ = std::make_unique<TForm1>(dialog_, beeper_);
    form_->show();
    // Clicks need a window that is really on screen. If this fails, Qt Test skips the test
    // function.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void confirmationLooks() {
    // Parented to the form but on the stack: the box goes at the end of the test, before cleanup()
    // destroys the form, so it is not deleted twice.
    TLoeschenBox box(form_.get());
    QCOMPARE(box.windowTitle(), QString());
    QCOMPARE(box.size(), QSize(265, 155));
    // Equal minimum and maximum mean that the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(box.Label1->text(), QStringLiteral("*.asc Datei überschreiben?"));
    QCOMPARE(box.Label1->pos(), QPoint(24, 24));
    QCOMPARE(box.SpeedButtonJa->text(), QStringLiteral("Ja"));
    QCOMPARE(box.SpeedButtonJa->geometry(), QRect(24, 96, 73, 25));
    QCOMPARE(box.SpeedButtonJa->palette().color(QPalette::ButtonText), vcl::clRed);
    QCOMPARE(box.SpeedButtonNein->text(), QStringLiteral("Nein"));
    // Mirrors the margin of "Ja": 168 + 73 = 241, which leaves 24 of the 265 pixels on the right.
    QCOMPARE(box.SpeedButtonNein->geometry(), QRect(168, 96, 73, 25));
    QCOMPARE(box.SpeedButtonNein->palette().color(QPalette::ButtonText), vcl::clBlack);
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowSystemMenuHint));
  }

  // "Ja" leaves 1 and "Nein" 0, whatever the flag held before.
  void confirmationAnswer_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // Both starting values are needed: a button that did nothing would pass "Ja after 1" and "Nein
    // after 0", and one that toggled the flag would fail exactly those two.
    QTest::newRow("Ja after 0") << "SpeedButtonJa" << 0 << 1;
    QTest::newRow("Ja after 1") << "SpeedButtonJa" << 1 << 1;
    QTest::newRow("Nein after 0") << "SpeedButtonNein" << 0 << 0;
    QTest::newRow("Nein after 1") << "SpeedButtonNein" << 1 << 0;
  }
  void confirmationAnswer() {
    QFETCH(QString, button);
    QFETCH(int, before);
    QFETCH(int, after);
    OverwriteConfirmed = static_cast<std::uint8_t>(before);
    TLoeschenBox box(form_.get());
    // Must come before ShowModal(), which returns only when the box has closed.
    WhenModalShown(QStringLiteral("LoeschenBox"), [button](QWidget* shown) { ClickButton(shown, button); });
    box.ShowModal();
    // The cast is needed because QCOMPARE wants the same type on both sides.
    QCOMPARE(OverwriteConfirmed, static_cast<std::uint8_t>(after));
    QVERIFY(!box.isVisible());
  }

  // Neither button takes the focus nor is a default or cancel button, so
  // no key answers the question.
  void confirmationDeafToKeys_data() {
    QTest::addColumn<Qt::Key>("key");
    // Qt has separate codes for the main Return key and the keypad's Enter, so each gets its row.
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
    QTest::newRow("Escape") << Qt::Key_Escape;
    QTest::newRow("Space") << Qt::Key_Space;
  }
  void confirmationDeafToKeys() {
    QFETCH(Qt::Key, key);
    // No list is chosen. The question still comes up, and "Nein" ends the run without needing a
    // file.
    dialog_.Answer.clear();
    // Both flags start with the failing value, so a callback that never ran cannot pass the test.
    bool openAfterKey = false;
    bool anyFocus = true;
    WhenModalShown(QStringLiteral("LoeschenBox"), [&](QWidget* box) {
      anyFocus = box->focusWidget() != nullptr;
      QTest::keyClick(box, key);
      // Lets any close that the key has queued take effect before visibility is read.
      QApplication::processEvents();
      openAfterKey = box->isVisible();
      // The key should have left the box open; without this click the call that opened it would
      // not return.
      ClickButton(box, QStringLiteral("SpeedButtonNein"));
    });
    Click(form_->SpeedButtonAsc);
    QVERIFY(openAfterKey);
    QVERIFY(!anyFocus);
    QCOMPARE(OverwriteConfirmed, std::uint8_t{0});
  }

  // "zurück" has the focus when the window opens: Enter or the space bar
  // close it; Escape does nothing.
  void infoWindowKeys_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Return") << Qt::Key_Return << true;
    QTest::newRow("Enter") << Qt::Key_Enter << true;
    QTest::newRow("Space") << Qt::Key_Space << true;
    QTest::newRow("Escape") << Qt::Key_Escape << false;
  }
  void infoWindowKeys() {
    QFETCH(Qt::Key, key);
    QFETCH(bool, closes);
    QString focused;
    // Starts as true, so the closing keys fail if the callback never ran; for Escape the empty
    // focused name fails instead.
    bool openAfterKey = true;
    WhenModalShown(QStringLiteral("AboutBox"), [&](QWidget* box) {
      QWidget* focus = box->focusWidget();
      focused = focus != nullptr ? focus->objectName() : QString();
      // Without a focused widget the key goes to the window itself, and the test fails at the name
      // comparison below instead of crashing on a null pointer.
      QTest::keyClick(focus != nullptr ? focus : box, key);
      QApplication::processEvents();
      openAfterKey = box->isVisible();
      // Escape leaves the window open, and the mouse click below could not return until something
      // closes it.
      if (openAfterKey) ClickButton(box, QStringLiteral("Button1"));
    });
    QTest::mouseClick(form_->Panel1, Qt::LeftButton);
    QCOMPARE(focused, QStringLiteral("Button1"));
    QCOMPARE(openAfterKey, !closes);
    // Each opening creates a new window and destroys it after closing.
    QCOMPARE(form_->findChildren<TAboutBox*>().size(), 0);
  }

  void infoWindowLooks() {
    TAboutBox box(form_.get());
    QCOMPARE(box.windowTitle(), QStringLiteral("Programm Poiwerk"));
    QCOMPARE(box.size(), QSize(723, 518));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(box.Memo1->geometry(), QRect(8, 8, 705, 505));
    QVERIFY(box.Memo1->isReadOnly());
    QCOMPARE(box.Memo1->frameShape(), QFrame::NoFrame);
    QCOMPARE(box.Memo1->palette().color(QPalette::Base), vcl::clBtnFace());
    // Lies inside the memo's rectangle, which spans 8 to 713 across and 8 to 513 down: the button
    // covers 632 to 707 and 472 to 497.
    QCOMPARE(box.Button1->geometry(), QRect(632, 472, 75, 25));
    QCOMPARE(box.Button1->text(), QStringLiteral("zurück"));
    // Tab order: the button, then the text.
    QWidget* next = box.Button1->nextInFocusChain();
    // The focus chain is a ring that also holds widgets Tab does not stop at; these are skipped.
    // Coming back to the button means there is no other stop, which ends the loop and fails the
    // comparison.
    while (next != box.Button1 && !(next->focusPolicy() & Qt::TabFocus)) {
      next = next->nextInFocusChain();
    }
    QCOMPARE(next, box.Memo1);
  }

  // The quoted lines of the info text, exactly, blanks at the ends included.
  void infoText_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    const QString rule(74, QLatin1Char('-'));
    const QList<std::pair<int, QString>> lines = {
        {1, "Programm Beschreibung: "},
        {2, "Das Programm wandelt eine *.asc Stellplatz-Liste in diverse Formate um."},
        {3, ""},
        {5,
         "Ich habe beim Software Update meines Nüvi 660 auf Version 4.60 festgestellt, dass "
         "Garmin die Darstellung "},
        {6,
         "auf dem Nüvi Bildschirm geändert hat. Neu werden auf dem Nüvi 660, 2 Zeilen "
         "angezeigt. Ein grosser Teil "},
        {8, "nicht mehr nötig. Einen Schönheitsfehler habe ich aber noch festgestellt:"},
        {9,
         "Wenn eine sehr lange Zeile übertragen wird, wird der letzte Teil der Zeile immer "
         "noch abgeschnitten. "},
        {10, "Das neue Programm behebt die Anzeigeprobleme beim Nüvi 660."},
        {11,
         "Bei allen Umwandlungen (Knopf 1-3) werden die Koordinaten auf Schreibfehler (, "
         "anstelle . als Trennzeichen) "},
        {12,
         "geprüft und korrigiert. (Der PoiLoader würde nach diesem Fehler die Uebertragung "
         "abbrechen)."},
        {13, ""},
        {14, rule},
        {15, ""},
        {17, ""},
        {19, ""},
        {20, rule},
        {21, ""},
        {22,
         "Auch für ein E-Mail von \"zufriedenen\" Benützern dieses Programms bin ich "
         "dankbar."},
        {23,
         "Zur Abwehr von SPAM-Mails, bitte bei E-Mails in der Betreffzeile: Poiwerk "
         "eingeben."},
        {24, "Ich wünsche euch allen schöne und unfallfreie Reisen."},
        {25, ""},
    };
    for (const auto& [line, text] : lines) {
      QTest::addRow("line %d", line) << line << text;
    }
  }
  void infoText() {
    QFETCH(int, line);
    QFETCH(QString, text);
    TAboutBox box(form_.get());
    const QStringList lines = box.Memo1->Text().split(QStringLiteral("\r\n"));
    // Guards the index below. A line break after the last line would count too, as split() would
    // add an empty 29th entry.
    QCOMPARE(lines.size(), 28);
    QCOMPARE(lines.at(line - 1), text);
  }

  // The lines whose middle is the project's own keep their fixed frame.
  void infoTextFrames() {
    TAboutBox box(form_.get());
    const QStringList lines = box.Memo1->Text().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 28);
    const QString details = QStringLiteral("Details: Das Programm ist eine Weiterentwicklung des Programms ");
    QVERIFY(lines[3].startsWith(details));
    QVERIFY(lines[3].endsWith(QStringLiteral(". ")));
    // Cuts the name out of its frame: "... des Programms Foo. " gives "Foo", as chopped(2) drops
    // the full stop and the blank.
    const QString earlier = lines[3].mid(details.size()).chopped(2);
    QVERIFY(!earlier.isEmpty());
    QCOMPARE(lines[6], QStringLiteral("der Anzeigeprobleme ist dadurch behoben, und mein Programm \"") +
                           earlier + QStringLiteral("\" ist eigentlich in dieser Form"));
    QVERIFY(lines[15].startsWith(QStringLiteral("   Stellplatzdaten Download auf: ")));
    QVERIFY(lines[15].contains(QStringLiteral("   und  ")));
    QVERIFY(lines[15].endsWith(QLatin1Char(' ')));
    QVERIFY(lines[17].startsWith(QStringLiteral("   Programm Download auf: ")));
    // Indexes 25 to 27 are the last three lines, 26 to 28; they only have to hold something.
    for (int contact = 25; contact < 28; ++contact) QVERIFY(!lines[contact].isEmpty());
  }

 private:
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
