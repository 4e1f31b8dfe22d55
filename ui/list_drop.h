// Lists dropped onto a button: a file from the desktop or a file manager
// runs the button's flow as if it had been picked in the open-file dialog.
#pragma once

#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// The local file of a drop that holds exactly one local *.asc file (as the
// open-file dialog's filter offers them), else empty: several files, a
// folder, an address of the net, or any other kind of file take nothing.
QString DroppedList(const QMimeData* data);

// Lets `target` take such drops. `onDrop` runs with the file's name once the
// drop has ended, from the event loop, so the dragging program is not kept
// waiting while the flow shows its modal windows.
void AcceptListDrops(QWidget* target, std::function<void(const QString&)> onDrop);
