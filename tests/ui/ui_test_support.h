// What the window tests share: stand-ins for the open-file dialog and the
// beep, and a way to answer modal windows from the event loop. A file system
// that fails on request comes from the library tests' faulty_file_system.h.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "vcl_layer.h"

// The open-file dialog as a user who picks Answer, or cancels when it is empty.
class FakeOpenDialog : public vcl::OpenDialog {
 public:
  QString Answer;
  // The files picked where the dialog takes several (Several): all of
  // them, in order; empty: Answer alone.
  QStringList Answers;
  QList<bool> SeveralWhenShown;  // Several each time the dialog opened
  QStringList NamesWhenShown;    // FileName each time the dialog opened
  QStringList FiltersWhenShown;  // Filter each time the dialog opened
  // What happens elsewhere while the dialog stands open (a stick pulled),
  // once, the next time it opens.
  std::function<void()> WhileShown;
  bool Execute(QWidget* owner) override;
};

// Records every beep together with what Snapshot() said at that moment.
class RecordingBeeper : public vcl::Beeper {
 public:
  std::function<QString()> Snapshot;
  QStringList Beeps;
  bool ThrowNext = false;  // the next beep fails with an exception instead
  void Beep() override;
};

// What a message box showed.
struct SeenMessage {
  QString objectName;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

// Calls action on the next modal window with the given object name as soon
// as it is shown. A window that never comes is given up after a few seconds,
// and any other modal window then still open is closed so no test hangs.
void WhenModalShown(const QString& objectName, std::function<void(QWidget*)> action);

// Closes, with a warning, any modal window that nobody answers within a few
// seconds, so that a window a test did not expect fails the test instead of
// hanging it. Call once, from initTestCase.
void StartModalWatchdog();

// Answers the next message box with "OK" and records what it showed.
void AnswerMessageBox(const QString& objectName, SeenMessage& seen);

// Clicks the button with the given object name inside window with the mouse.
void ClickButton(QWidget* window, const QString& buttonName);

// Scrolls `memo` up to its first line and then down to its last as a user
// does, by clicking the arrows of its vertical scroll bar, and returns each line
// (as wrapped on the screen) whose letters never stood whole in the box on
// the way; none when every line can be read.
QStringList LinesNeverShownWhole(vcl::Memo* memo);

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& bytes);
// The names in a folder, sorted.
QStringList FolderListing(const QString& folder);
