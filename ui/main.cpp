// Start of the window program: application title, main window, message loop.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "Poiwerk_Unit1.h"

namespace {

// Without a display Qt would stop with a platform-plugin error; a plain
// sentence that points to the batch tool helps more.
bool DisplayMissing() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return !set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  if (DisplayMissing()) {
    std::fputs(
        "poiwerk: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
        "for batch work use poiwerk-cli.\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  vcl::StoreNoSettings();
  vcl::UseGermanTexts();
  vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
  QGuiApplication::setDesktopFileName(QStringLiteral("poiwerk"));

  vcl::SystemOpenDialog openDialog;
  vcl::SystemBeeper beeper;
  TForm1 form(openDialog, beeper);
  Form1 = &form;
  form.show();
  const int status = QApplication::exec();
  Form1 = nullptr;
  return status;
}
