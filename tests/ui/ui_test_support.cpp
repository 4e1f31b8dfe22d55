/*
 * Stands in for the user while window tests run, and reads back what the windows showed. Modal
 * windows are answered by timers that poll from the event loop, since the call that opens such a
 * window usually blocks until it closes; an answer must therefore be set up before the step that
 * opens the window. The message box answer builds on the general wait for a modal window and ends
 * in a real mouse click. The timers belong to qApp, so the application must exist first.
 */
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

bool FakeOpenDialog::Execute(QWidget*) {
  NamesWhenShown.append(FileName);
  FiltersWhenShown.append(Filter);
  SeveralWhenShown.append(Several);
  // Emptied before it is called, so the action runs once and may itself set a new one for the next
  // opening.
  if (WhileShown) std::exchange(WhileShown, {})();
  if (Several && !Answers.isEmpty()) {
    FileNames = Answers;
    FileName = Answers.constFirst();
    return true;
  }
  // A cancel leaves FileName and FileNames as they were.
  if (Answer.isEmpty()) return false;
  FileName = Answer;
  FileNames = {Answer};
  return true;
}

void RecordingBeeper::Beep() {
  if (ThrowNext) {
    // Reset before the throw, so only this beep fails; it is not recorded in Beeps.
    ThrowNext = false;
    throw std::runtime_error("Lautsprecher defekt: Piepton nicht möglich");
  }
  Beeps.append(Snapshot ? Snapshot() : QStringLiteral("beep"));
}

void WhenModalShown(const QString& objectName, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer(qApp);
  const QDeadlineTimer deadline(5000);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->objectName() == objectName && modal->isVisible()) {
      // Stopped before the action, which may run an event loop of its own in which this timer
      // would fire again.
      timer->stop();
      timer->deleteLater();
      action(modal);
      return;
    }
    if (deadline.hasExpired()) {
      timer->stop();
      timer->deleteLater();
      qWarning("modal window %s never appeared", qPrintable(objectName));
      if (modal != nullptr) modal->close();
    }
  });
  timer->start(10);
}

void StartModalWatchdog() {
  struct Watch {
    QPointer<QWidget> modal;
    QDeadlineTimer since;
  };
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [watch = std::make_shared<Watch>()] {
    QWidget* modal = QApplication::activeModalWidget();
    // A change of window starts a fresh 8 seconds, longer than the 5 of WhenModalShown, so a
    // prepared answer gives up first. The QPointer turns null when its window is destroyed, so a
    // later window at the same address still counts as new.
    if (modal != watch->modal.data()) {
      watch->modal = modal;
      watch->since = QDeadlineTimer(8000);
      return;
    }
    if (modal != nullptr && watch->since.hasExpired()) {
      QString text;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
      qWarning("closing unanswered modal window %s: %s", qPrintable(modal->objectName()), qPrintable(text));
      modal->close();
    }
  });
  timer->start(100);
}

void AnswerMessageBox(const QString& objectName, SeenMessage& seen) {
  // seen is held by reference and must live until the box is answered or the wait ends.
  WhenModalShown(objectName, [&seen](QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    seen.objectName = window->objectName();
    seen.title = window->windowTitle();
    if (box != nullptr) {
      seen.text = box->text();
      seen.icon = box->icon();
      for (QAbstractButton* button : box->buttons()) seen.buttons.append(button->text());
    }
    ClickButton(window, QStringLiteral("OK"));
  });
}

void ClickButton(QWidget* window, const QString& buttonName) {
  auto* button = window->findChild<QAbstractButton*>(buttonName);
  if (button == nullptr) {
    qWarning("no button %s in %s", qPrintable(buttonName), qPrintable(window->objectName()));
    // Closed so that its modal loop ends instead of waiting for a click that cannot come.
    window->close();
    return;
  }
  QTest::mouseClick(button, Qt::LeftButton);
}

QStringList LinesNeverShownWhole(vcl::Memo* memo) {
  struct Line {
    int position;
    qreal letters;  // the height of its letters, ascent and descent
    QString text;
    bool seen = false;
  };
  std::vector<Line> lines;
  QTextDocument* document = memo->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    document->documentLayout()->blockBoundingRect(block);  // lays the block out
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      lines.push_back({block.position() + line.textStart(), line.ascent() + line.descent(),
                       block.text().mid(line.textStart(), line.textLength())});
    }
  }
  QScrollBar* bar = memo->verticalScrollBar();
  const QRect box = memo->viewport()->rect();
  // Up to the first line, by the upper arrow.
  for (std::size_t click = 0; click <= lines.size() && bar->isVisible() && bar->value() > bar->minimum();
       ++click) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 2));
  }
  for (std::size_t click = 0; click <= lines.size(); ++click) {
    for (Line& line : lines) {
      QTextCursor cursor(document);
      cursor.setPosition(line.position);
      const QRect at = memo->cursorRect(cursor);
      // QRect::bottom() is top plus height minus 1: in a box 81 high from 0 it is 80, so letters
      // from 66 with height 15 end at 81 and still fit.
      if (at.top() >= box.top() && at.top() + line.letters <= box.bottom() + 1) line.seen = true;
    }
    if (!bar->isVisible() || bar->value() == bar->maximum()) break;
    const int before = bar->value();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 2));
    // A click that moves nothing ends the walk; lines not seen by then are reported.
    if (bar->value() == before) break;
  }
  QStringList hidden;
  for (const Line& line : lines) {
    if (!line.seen) hidden.append(line.text);
  }
  return hidden;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // Tells a file that cannot be opened from an empty one.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write test file %s", qPrintable(path));
  }
}

QStringList FolderListing(const QString& folder) {
  // A folder that does not exist gives an empty list, as an empty one does.
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
