// Lists brought to the window from outside: a button shows that it would
// take a dragged list, and a list whose file name is not valid UTF-8 (from
// an old stick) is converted from the dialog and by a drop, as poiwerk-cli
// converts it.
#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

#include "Poiwerk_Unit1.h"
#include "ui_test_support.h"

namespace {

const QByteArray kList = ";Liste\r\n8,5,47.5,\"Platz\"\r\n";
const QByteArray kRepaired = ";Liste\r\n8.5,47.5,\"Platz\"\r\n";

[[maybe_unused]] QByteArray ReadRaw(const std::string& path) {
  QByteArray bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      bytes.append(buffer, static_cast<qsizetype>(n));
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

class DropAndNamesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<FakeOpenDialog> dialog_;
  std::unique_ptr<RecordingBeeper> beeper_;
  std::unique_ptr<TForm1> form_;

  QString Path(const QString& name) const { return dir_->filePath(name); }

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
    WriteFile(Path("liste.asc"), kList);
  }

  void cleanup() {
    form_.reset();
    beeper_.reset();
    dialog_.reset();
    dir_.reset();
  }

  // Pressed while a list it would take is over it; as before once the
  // drag has left or ended, and never for what it would not take.
  void buttonHighlightedWhileDragged() {
    QAbstractButton* button = form_->SpeedButtonNuvi;
    QMimeData list;
    list.setUrls({QUrl::fromLocalFile(Path("liste.asc"))});
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(Path("liste.txt"))});
    const QPoint at = button->rect().center();

    QDragEnterEvent enter(at, Qt::CopyAction, &list, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    QVERIFY(button->isDown());
    QDragLeaveEvent leave;
    QApplication::sendEvent(button, &leave);
    QVERIFY(!button->isDown());

    QDragEnterEvent refused(at, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &refused);
    QVERIFY(!button->isDown());

    QDragEnterEvent again(at, Qt::CopyAction, &list, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &again);
    QVERIFY(button->isDown());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &list, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drop);
    QVERIFY(!button->isDown());
    QCoreApplication::processEvents();
    QCOMPARE(ReadFile(Path("liste.csv")), kRepaired);
    QCOMPARE(beeper_->Beeps.size(), 2);
  }

  // "M\xfchle.asc": Qt shows the name with a replacement character; the
  // file meant is still the one converted, beside it the output with the
  // same bytes, and the memo names it decoded as a list's text.
  void nameNotUtf8_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("from the dialog") << false;
    QTest::newRow("dropped") << true;
  }
  void nameNotUtf8() {
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16");
#else
    QFETCH(bool, dropped);
    const std::string folder = QFile::encodeName(dir_->path()).toStdString() + "/";
    const std::string input = folder + "M\xfchle.asc";
    std::FILE* file = std::fopen(input.c_str(), "wb");
    QVERIFY(file != nullptr);
    QCOMPARE(std::fwrite(kList.constData(), 1, static_cast<std::size_t>(kList.size()), file),
             static_cast<std::size_t>(kList.size()));
    std::fclose(file);
    const QString shownByQt = QFile::decodeName(QByteArray::fromStdString(input));
    QVERIFY(shownByQt.contains(QChar(QChar::ReplacementCharacter)));

    if (dropped) {
      // As a file manager sends it: the name's bytes percent-encoded.
      const QUrl url = QUrl::fromEncoded("file://" + QByteArray::fromStdString(input).toPercentEncoding("/"));
      QMimeData data;
      data.setUrls({url});
      QAbstractButton* button = form_->SpeedButtonCsv;
      const QPoint at = button->rect().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(button, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(button, &drop);
      QCoreApplication::processEvents();
    } else {
      dialog_->Answer = shownByQt;
      QTest::mouseClick(form_->SpeedButtonCsv, Qt::LeftButton);
    }

    QCOMPARE(ReadRaw(folder + "M\xfchle.csv"), kRepaired);
    QCOMPARE(ReadRaw(input), kList);
    QVERIFY2(form_->MemoFertig->Text().contains(QStringLiteral("/Mühle.csv\r\n")),
             qPrintable(form_->MemoFertig->Text()));
    QCOMPARE(beeper_->Beeps.size(), 2);
#endif
  }
};

QTEST_MAIN(DropAndNamesTest)
#include "tst_drop_and_names.moc"
