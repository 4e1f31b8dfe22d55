// The widget layer: text conversion, filters, the memo's line ends, and the
// rule that no failure of a handler crosses the event loop.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "ui_test_support.h"
#include "vcl_layer.h"

namespace {

#ifdef Q_OS_WIN
// Every key and value below `path` of HKEY_CURRENT_USER, one line each.
void ListKey(const std::wstring& path, QStringList& lines) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  lines.append(QString::fromStdWString(path));
  std::vector<wchar_t> name(32768);
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LONG status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataLength);
    if (status == ERROR_MORE_DATA) {
      data.resize(dataLength);
      nameLength = static_cast<DWORD>(name.size());
      status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataLength);
    }
    if (status != ERROR_SUCCESS) break;
    lines.append(QString::fromStdWString(path) + QLatin1Char('|') +
                 QString::fromWCharArray(name.data(), static_cast<qsizetype>(nameLength)) + QLatin1Char('=') +
                 QString::number(type) + QLatin1Char(':') +
                 QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data.data()),
                                                static_cast<qsizetype>(dataLength))
                                         .toHex()));
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    subkeys.emplace_back(name.data(), nameLength);
  }
  RegCloseKey(key);
  for (const std::wstring& subkey : subkeys) ListKey(path + L"\\" + subkey, lines);
}
#endif

// What the user's settings stores hold: on Windows the registry's
// HKEY_CURRENT_USER\Software, elsewhere Qt's own settings file.
QStringList UserSettings() {
  QStringList lines;
#ifdef Q_OS_WIN
  ListKey(L"Software", lines);
#else
  QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
             QStringLiteral("/QtProject.conf"));
  if (file.open(QIODevice::ReadOnly)) lines.append(QString::fromUtf8(file.readAll()));
#endif
  return lines;
}

// In the open-file dialog: goes to `folder` and types `name` into the name
// field, then Return, as a user picks a file.
void TypeName(QWidget* window, const QString& folder, const QString& name) {
  auto* fileDialog = qobject_cast<QFileDialog*>(window);
  fileDialog->setDirectory(folder);
  auto* nameField = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  // What stands there from an earlier choice (on Windows the one dialog is
  // kept for the whole program) is typed over, as a person does.
  nameField->selectAll();
  QTest::keyClicks(nameField, name);
  QTest::keyClick(nameField, Qt::Key_Return);
}

}  // namespace

class VclLayerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
    StartModalWatchdog();
  }

  // The program stores nothing: with its settings set up as at its start, a
  // file chosen in the dialog leaves the user's settings as they were (Qt's
  // dialog would keep its history there, on Windows in the registry). The
  // first test of the process, so that the first dialog is made inside it:
  // on Windows the making itself created a registry key.
  void openDialogStoresNothing() {
    vcl::StoreNoSettings();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteFile(dir.filePath(QStringLiteral("liste.asc")), "8.1,47.2,\"A\"\r\n");
    const QStringList before = UserSettings();
    vcl::SystemOpenDialog dialog;
    dialog.Filter = QStringLiteral("asc Datei (*.asc)|*.asc");
    WhenModalShown(QStringLiteral("OpenDialog"),
                   [](QWidget* window) { qobject_cast<QDialog*>(window)->reject(); });
    QVERIFY(!dialog.Execute(nullptr));
    WhenModalShown(QStringLiteral("OpenDialog"),
                   [&](QWidget* window) { TypeName(window, dir.path(), QStringLiteral("liste.asc")); });
    QVERIFY(dialog.Execute(nullptr));
    const QStringList after = UserSettings();
    for (const QString& line : after)
      QVERIFY2(before.contains(line), qPrintable(QStringLiteral("new: ") + line));
    QCOMPARE(after, before);
  }

  void windows1252_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("8.1,47.2,\"A\"") << QStringLiteral("8.1,47.2,\"A\"");
    QTest::newRow("umlauts are Latin-1")
        << QByteArray("M\xfcnchen \xe4\xf6\xdf") << QStringLiteral("München äöß");
    QTest::newRow("euro and quotes from 0x80..0x9F")
        << QByteArray("\x80 \x84x\x93 \x96 \x9f") << QStringLiteral("€ „x“ – Ÿ");
    QTest::newRow("undefined bytes keep their code point")
        << QByteArray("\x81\x8d\x8f\x90\x9d") << QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d");
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\u0000b", 3);
  }
  void windows1252() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(
        vcl::FromWindows1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
        text);
  }

  void nameFilters_data() {
    QTest::addColumn<QString>("delphiFilter");
    QTest::addColumn<QStringList>("qtFilters");
    QTest::newRow("the window's filter")
        << QStringLiteral("asc Datei (*.asc)|*.asc") << QStringList{"asc Datei (*.asc)"};
    QTest::newRow("description without patterns")
        << QStringLiteral("Listen|*.asc") << QStringList{"Listen (*.asc)"};
    QTest::newRow("several patterns and entries")
        << QStringLiteral("Listen|*.asc;*.txt|Alle (beliebig)|*.*")
        << QStringList{"Listen (*.asc *.txt)", "Alle (beliebig) (*.*)"};
    QTest::newRow("empty") << QString() << QStringList{};
  }
  void nameFilters() {
    QFETCH(QString, delphiFilter);
    QFETCH(QStringList, qtFilters);
    QCOMPARE(vcl::NameFilters(delphiFilter), qtFilters);
  }

  // The program reads and writes the memo's text with CR LF between lines,
  // and blanks at line ends belong to the text.
  void memoLineEnds_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("CR LF stays") << QStringLiteral("Fertig: Die Datei: \r\nx.csv\r\nende")
                                 << QStringLiteral("Fertig: Die Datei: \r\nx.csv\r\nende");
    QTest::newRow("lone CR and LF break lines") << QStringLiteral("a\rb\nc") << QStringLiteral("a\r\nb\r\nc");
    QTest::newRow("blanks at the ends") << QStringLiteral("  a  \r\n  ") << QStringLiteral("  a  \r\n  ");
    QTest::newRow("empty") << QString() << QString();
  }
  void memoLineEnds() {
    QFETCH(QString, written);
    QFETCH(QString, read);
    QWidget window;
    vcl::Memo memo(&window, QStringLiteral("Memo"), QRect(0, 0, 100, 50), vcl::SansFont(16), vcl::clGreen);
    memo.SetText(written);
    QCOMPARE(memo.Text(), read);
  }

  // A memo asked for a scroll bar as needed (the size and font of the main
  // window's MemoFertig) gets one only when the text does not fit, and then
  // every line can be scrolled to; a text that fits looks as in a memo
  // without it, its last line's letters whole though the line's rounded
  // height touches the frame. Back to a short text, the bar goes again.
  void memoScrollBarAsNeeded_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bar");
    const QString line = QStringLiteral("enthaelt 2 Punkte");
    const auto lines = [&](int count) { return QStringList(count, line).join(QStringLiteral("\r\n")); };
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one line") << line << false;
    QTest::newRow("four lines, as many as fit") << lines(4) << false;
    QTest::newRow("five lines") << lines(5) << true;
    QTest::newRow("twelve lines") << lines(12) << true;
    QTest::newRow("three lines, the last wrapped twice")
        << lines(2) + QStringLiteral("\r\n") +
               QStringList(60, QStringLiteral("Garmin/POI")).join(QLatin1Char(' '))
        << true;
  }
  void memoScrollBarAsNeeded() {
    QFETCH(QString, text);
    QFETCH(bool, bar);
    QWidget window;
    window.resize(900, 100);
    const QRect bounds(0, 0, 857, 81);
    vcl::Memo plain(&window, QStringLiteral("Plain"), bounds, vcl::SansFont(16), vcl::clGreen);
    vcl::Memo memo(&window, QStringLiteral("Memo"), bounds, vcl::SansFont(16), vcl::clGreen);
    memo.SetVerticalScrollBarAsNeeded();
    for (vcl::Memo* each : {&plain, &memo}) each->setFocusPolicy(Qt::NoFocus);  // no cursor drawn
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    plain.SetText(text);
    memo.SetText(text);

    QCOMPARE(memo.verticalScrollBar()->isVisible(), bar);
    QVERIFY(!plain.verticalScrollBar()->isVisible());
    QVERIFY(!memo.horizontalScrollBar()->isVisible());
    if (!bar) QCOMPARE(memo.grab().toImage(), plain.grab().toImage());
    QCOMPARE(LinesNeverShownWhole(&memo), QStringList{});
    if (bar) QVERIFY(!LinesNeverShownWhole(&plain).isEmpty());

    memo.SetText(QStringLiteral("Fertig"));
    QVERIFY(!memo.verticalScrollBar()->isVisible());
    // Lines typed into it count as well, once the edit is done.
    memo.moveCursor(QTextCursor::End);
    for (int i = 0; i < 6; ++i) QTest::keyClick(&memo, Qt::Key_Return);
    QTRY_VERIFY(memo.verticalScrollBar()->isVisible());
    QCOMPARE(LinesNeverShownWhole(&memo), QStringList{});
  }

  // The real open-file dialog: the filter as Qt shows it, a typed name taken
  // whether or not the file exists, a cancel that leaves the name alone.
  void systemOpenDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("an existing list") << "liste.asc" << true << true;
    QTest::newRow("a name that does not exist") << "neu.asc" << false << true;
    QTest::newRow("cancelled") << QString() << false << false;
  }
  void systemOpenDialog() {
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, chosen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (exists) WriteFile(dir.filePath(typed), "8.1,47.2,\"A\"\r\n");
    vcl::SystemOpenDialog dialog;
    dialog.Filter = QStringLiteral("asc Datei (*.asc)|*.asc");
    QStringList filters;
    WhenModalShown(QStringLiteral("OpenDialog"), [&](QWidget* window) {
      auto* fileDialog = qobject_cast<QFileDialog*>(window);
      filters = fileDialog->nameFilters();
      if (typed.isEmpty()) {
        fileDialog->reject();
      } else {
        TypeName(window, dir.path(), typed);
      }
    });
    QCOMPARE(dialog.Execute(nullptr), chosen);
    QCOMPARE(filters, QStringList{"asc Datei (*.asc)"});
    QCOMPARE(dialog.FileName, chosen ? QDir(dir.path()).filePath(typed) : QString());
  }

  // Qt's own dialog (where the desktop gives none) opens wide enough for
  // its columns: the list of files needs no scrolling sideways, a folder's
  // type is not cut, on the screen the tests run on as on a small one.
  void systemOpenDialogShowsItsColumns() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Unterordner")));
    WriteFile(dir.filePath(QStringLiteral("liste.asc")), "8.1,47.2,\"A\"\r\n");
    vcl::SystemOpenDialog dialog;
    dialog.Filter = QStringLiteral("asc Datei (*.asc)|*.asc");
    int sideways = -1;
    QList<int> needed;  // each column's content, then the width it has
    QList<int> given;
    WhenModalShown(QStringLiteral("OpenDialog"), [&](QWidget* window) {
      auto* fileDialog = qobject_cast<QFileDialog*>(window);
      fileDialog->setDirectory(dir.path());
      QTest::qWait(300);  // the folder is read in the background
      auto* view = fileDialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      if (view != nullptr) {
        sideways = view->horizontalScrollBar()->maximum();
        // Size, type and date, as wide as their texts and headers (the name
        // takes the room left).
        const QModelIndex root = view->rootIndex();
        for (int column = 1; column < view->header()->count(); ++column) {
          int widest = view->header()->sectionSizeHint(column);
          for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QString text = view->model()->index(row, column, root).data().toString();
            widest = std::max(widest, view->fontMetrics().horizontalAdvance(text) + 6);
          }
          needed << widest;
          given << view->columnWidth(column);
        }
      }
      const QString folder = qEnvironmentVariable("POIWERK_SCREENSHOTS");
      if (!folder.isEmpty())
        window->grab().save(QDir(folder).filePath(QStringLiteral("open-dialog.png")), "PNG");
      fileDialog->reject();
    });
    QVERIFY(!dialog.Execute(nullptr));
    QCOMPARE(sideways, 0);
    QCOMPARE(needed.size(), 3);
    for (int column = 0; column < needed.size(); ++column)
      QVERIFY2(
          needed[column] <= given[column],
          qPrintable(
              QStringLiteral("column %1: %2 in %3").arg(column + 1).arg(needed[column]).arg(given[column])));
  }

  // Within one run the dialog opens in the folder of the file chosen last;
  // a cancel changes nothing.
  void systemOpenDialogRemembersTheLastFolder() {
    QTemporaryDir first;
    QVERIFY(first.isValid());
    WriteFile(QDir(first.path()).filePath("liste.asc"), "8.1,47.2,\"A\"\r\n");
    vcl::SystemOpenDialog dialog;
    dialog.Filter = QStringLiteral("asc Datei (*.asc)|*.asc");
    QCOMPARE(dialog.LastFolder(), QString());

    WhenModalShown(QStringLiteral("OpenDialog"),
                   [&](QWidget* window) { TypeName(window, first.path(), QStringLiteral("liste.asc")); });
    QVERIFY(dialog.Execute(nullptr));
    const QString folder = QDir(first.path()).absolutePath();
    QCOMPARE(dialog.LastFolder(), folder);

    for (int showing = 0; showing < 2; ++showing) {  // the second after a cancel
      QString openedIn;
      WhenModalShown(QStringLiteral("OpenDialog"), [&](QWidget* window) {
        auto* fileDialog = qobject_cast<QFileDialog*>(window);
        openedIn = fileDialog->directory().absolutePath();
        fileDialog->reject();
      });
      QVERIFY(!dialog.Execute(nullptr));
      QCOMPARE(openedIn, folder);
    }
  }

  // Qt's own texts are German whatever the system's language, and the
  // program carries its own copy for systems without Qt's translations.
  void qtTextsAreGerman() {
    QVERIFY(QFile::exists(QStringLiteral(":/translations/qtbase_de.qm")));
    QVERIFY(vcl::UseGermanTexts());
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Öffnen"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // The memo's context menu.
    QWidget window;
    vcl::Memo memo(&window, QStringLiteral("Memo"), QRect(0, 0, 100, 50), vcl::SansFont(16), vcl::clGreen);
    memo.SetText(QStringLiteral("Fertig"));
    const std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) texts.append(action->text());
    QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("&Kopieren")), qPrintable(texts.join('|')));
  }

  void labelSizesToItsText() {
    QWidget window;
    vcl::Label label(&window, QStringLiteral("Label"), 10, 20, vcl::SansFont(16), vcl::clBlue);
    label.SetCaption(QStringLiteral("kurz"));
    const QSize small = label.size();
    label.SetCaption(QStringLiteral("ein deutlich längerer Text\nüber zwei Zeilen"));
    QCOMPARE(label.pos(), QPoint(10, 20));
    QVERIFY(label.width() > small.width());
    QVERIFY(label.height() > small.height());
  }

  // A failure that leaves a handler is shown in the application's error box,
  // and the event loop goes on: the same button works again afterwards.
  void failureOfHandlerEndsInErrorBox_data() {
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QString>("message");
    QTest::newRow("std::exception") << true << QStringLiteral("Zugriff verweigert: äöü");
    QTest::newRow("anything else") << false << QStringLiteral("Unbekannter Fehler");
  }
  void failureOfHandlerEndsInErrorBox() {
    QFETCH(bool, standardException);
    QFETCH(QString, message);
    QWidget window;
    window.resize(200, 100);
    vcl::SpeedButton button(&window, QStringLiteral("Knopf"), QRect(0, 0, 100, 40), QStringLiteral("Knopf"),
                            vcl::SansFont(16), vcl::clBlack);
    int calls = 0;
    button.SetOnClick([&] {
      ++calls;
      if (calls > 1) return;
      if (standardException) throw std::runtime_error("Zugriff verweigert: äöü");
      throw 42;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ApplicationErrorBox"), seen);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(seen.title, QStringLiteral("Poiwerk"));
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{"OK"});

    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(calls, 2);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void errorMessageDialog() {
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), seen);
    vcl::ShowErrorMessage(nullptr, QStringLiteral("Datei-E/A-Fehler"));
    QCOMPARE(seen.title, QStringLiteral("Fehler"));
    QCOMPARE(seen.text, QStringLiteral("Datei-E/A-Fehler"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{"OK"});
  }

  // The panel is a button for the mouse only.
  void panelClicksOnMouseOnly() {
    QWidget window;
    window.resize(200, 100);
    vcl::Panel panel(&window, QStringLiteral("Panel"), QRect(10, 10, 73, 33), QStringLiteral("Info"),
                     vcl::SansFont(16));
    int clicks = 0;
    panel.SetOnClick([&] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(panel.focusPolicy(), Qt::NoFocus);
    QTest::keyClick(&panel, Qt::Key_Space);
    QTest::keyClick(&panel, Qt::Key_Return);
    QCOMPARE(clicks, 0);
    QTest::mouseClick(&panel, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    // Pressed on the panel, released elsewhere: no click.
    QTest::mousePress(&panel, Qt::LeftButton);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(150, 80));
    QCOMPARE(clicks, 1);
  }
};

QTEST_MAIN(VclLayerTest)
#include "tst_vcl_layer.moc"
