// Lists dropped onto a button: a file from the desktop or a file manager
// runs the button's flow as if it had been picked in the open-file dialog.
#pragma once

#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// The local file of a drop that holds exactly one local *.asc file (as the
// open-file dialog's filter of buttons 1 to 3 offers them), else empty:
// several files, a folder, an address of the net, or any other kind of file
// take nothing.
QString DroppedList(const QMimeData* data);

// The same for a drop of one local file of any name, as the dialog's "Alle
// Dateien" offers them (the run tells a list from another format by the
// file itself): several files, a folder or an address of the net take
// nothing.
QString DroppedFile(const QMimeData* data);

// Which file of a drop a target takes, or empty for none.
using DropTaker = QString (*)(const QMimeData* data);

// Lets `target` take the drops that `takes` takes. `onDrop` runs with the
// file's name once the drop has ended, from the event loop, so the dragging
// program is not kept waiting while the flow shows its modal windows.
void AcceptListDrops(QWidget* target, std::function<void(const QString&)> onDrop,
                     DropTaker takes = DroppedList);
