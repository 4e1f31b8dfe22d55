// The X11 side of window_manager.h, through Qt's own connection to the
// X server.
#include "window_manager.h"

#include <QWidget>

#ifdef POIWERK_HAVE_XCB
#include <xcb/xcb.h>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#endif

namespace vcl::wm {

#ifdef POIWERK_HAVE_XCB

namespace {

// Null when there is no application object yet or Qt runs on a platform other than X11; the
// functions below turn that into false. The connection belongs to Qt and is only borrowed, so
// nothing here may close it.
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's answer. The 0 for only-if-exists makes the server create an unknown name,
// so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  // xcb hands the reply over to the caller, so the atom is copied out before the memory is
  // released.
  std::free(reply);
  return atom;
}

// The iterator is not advanced, so this is the first screen of the setup. It points into the
// connection's own data and must not be freed.
xcb_screen_t* Screen(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// The 32-bit values of a window property (empty when it is not set).
std::vector<std::uint32_t> Cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type) {
  std::vector<std::uint32_t> values;
  // The length counts 32-bit units, so at most 1024 values are read; the first 0 leaves the
  // property in place.
  const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return values;
  // An unset property has format 0, and one of another type comes with no data, so both end as an
  // empty list.
  if (reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 16 bytes give 4 values.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

bool WindowManagerSupports(xcb_connection_t* connection, xcb_atom_t feature) {
  const xcb_window_t root = Screen(connection)->root;
  const auto check =
      Cardinals(connection, root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
  if (check.empty()) return false;
  // A window manager that has ended can leave its properties on the root.
  const auto own =
      Cardinals(connection, check[0], Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
  // A live window manager's check window carries the same property naming itself. If that window
  // is gone, the read fails and `own` is empty; if its id now belongs to some other window, the
  // values don't match.
  if (own.empty() || own[0] != check[0]) return false;
  const auto supported = Cardinals(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  return std::find(supported.begin(), supported.end(), feature) != supported.end();
}

}  // namespace

bool FrameExtentsBeforeMap(QWidget* window, QMargins& extents) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return false;
  // winId() creates the native window if there is none yet, which gives the request an id before
  // the window is shown.
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t frameExtents = Atom(connection, "_NET_FRAME_EXTENTS");
  // Asked first because an unsupported request would go unanswered and cost the whole wait below.
  if (!WindowManagerSupports(connection, request)) return false;

  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  // The event goes to the root window with these masks because the window manager listens there;
  // message.window tells it which window is meant.
  xcb_send_event(connection, 0, Screen(connection)->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  // The answer is a property on the window; a window manager sets it at
  // once, so a short wait suffices, and the window opens without it after.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto values = Cardinals(connection, id, frameExtents, XCB_ATOM_CARDINAL);
    if (values.size() == 4) {
      // The property's order is left, right, top, bottom, while QMargins takes left, top, right,
      // bottom: 1, 2, 30, 4 becomes QMargins(1, 30, 2, 4).
      extents = QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                         static_cast<int>(values[1]), static_cast<int>(values[3]));
      return true;
    }
    // 50 pauses of 4 ms make about 200 ms, plus the round trips, before giving up with `extents`
    // untouched.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return false;
}

// Call it after Qt has set the title, since a later title from Qt replaces these properties. True
// means the requests were sent, not that the server confirmed them.
bool SetEmptyTitle(QWidget* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return false;
  const auto id = static_cast<xcb_window_t>(window->winId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_NAME"),
                      Atom(connection, "UTF8_STRING"), 8, 0, "");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(connection);
  return true;
}

bool SetDialogFrame(QWidget* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) return false;
  // The Motif hints: flags, functions, decorations, input mode, status.
  constexpr std::uint32_t kFunctionsAndDecorations = 1u | 2u;
  constexpr std::uint32_t kFunctionMove = 4u;
  constexpr std::uint32_t kDecorBorder = 2u;
  constexpr std::uint32_t kDecorTitle = 8u;
  // Flags 3 make the next two fields count: functions 4 allows moving alone, decorations 2 | 8 =
  // 10 ask for border and title. The "all" bit, 1, stays out of both, as it would turn the lists
  // into exceptions.
  const std::array<std::uint32_t, 5> hints = {kFunctionsAndDecorations, kFunctionMove,
                                              kDecorBorder | kDecorTitle, 0u, 0u};
  const xcb_atom_t motif = Atom(connection, "_MOTIF_WM_HINTS");
  // The hints' property type is the same atom as its name.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), motif,
                      motif, 32, static_cast<std::uint32_t>(hints.size()), hints.data());
  xcb_flush(connection);
  return true;
}

#else

// Built without xcb, `extents` is left as the caller set it.
bool FrameExtentsBeforeMap(QWidget*, QMargins&) { return false; }
bool SetEmptyTitle(QWidget*) { return false; }
bool SetDialogFrame(QWidget*) { return false; }

#endif

}  // namespace vcl::wm
