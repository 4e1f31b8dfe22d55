// What the window manager of an X11 desktop is told and asked directly,
// where Qt has no words for it. Everywhere else (Windows, Wayland, the
// offscreen platform of the tests) these do nothing and return false.
#pragma once

#include <QMargins>

class QWidget;

namespace vcl::wm {

// The frame the window manager will put around a window that is not yet
// mapped (_NET_REQUEST_FRAME_EXTENTS). False when no window manager runs or
// it does not answer within a short while.
bool FrameExtentsBeforeMap(QWidget* window, QMargins& extents);

// An empty caption shown as empty: Qt puts the application's name into an
// empty title, so both title properties are written again, empty.
bool SetEmptyTitle(QWidget* window);

// A dialog frame: border and title bar only, no system menu, no minimise,
// maximise or close box; the window can be moved, nothing else.
bool SetDialogFrame(QWidget* window);

}  // namespace vcl::wm
