// poiwerk-screenshots: renders the real windows into PNG files for the
// documentation: the main window after a completed run of button 1, the
// same with the warning about lines a POI loader would refuse and the lines
// a click on it shows, after one in GPX and after one in GPI, the menu of the
// other formats, the info window and the overwrite
// confirmation; with the folders of the real lists and of the examples, the
// map of the German and the Swiss real list and of the example with hints.
// Usage: poiwerk-screenshots <folder> [<real lists> <examples>]
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "Loeschen.h"
#include "Poiwerk_Unit1.h"
#include "about.h"
#include "files/file_system.h"
#include "map_window.h"

namespace {

// A user who picks the prepared list.
class PickList : public vcl::OpenDialog {
 public:
  QString Name = QStringLiteral("Stellplaetze.asc");
  bool Execute(QWidget*) override {
    FileName = Name;
    return true;
  }
};

class Silent : public vcl::Beeper {
 public:
  void Beep() override {}
};

bool Save(QWidget& window, const QDir& folder, const char* name) {
  window.show();
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (!window.grab().save(path, "PNG")) {
    std::fprintf(stderr, "poiwerk-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  vcl::SetApplicationTitle(QStringLiteral("Poiwerk"));
  if (argc != 2 && argc != 4) {
    std::fputs("usage: poiwerk-screenshots <folder> [<real lists> <examples>]\n", stderr);
    return 2;
  }
  const QDir folder(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
  const QDir realLists(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argc == 4 ? argv[2] : ".")));
  const QDir examples(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argc == 4 ? argv[3] : ".")));
  QTemporaryDir work;
  if (!work.isValid() || !QDir::setCurrent(work.path())) return 1;

  // Run in the temporary folder with a relative name, so the memo shows a
  // short path and nothing of the machine.
  const auto write = [](const QString& name, const char* bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == static_cast<qint64>(std::strlen(bytes));
  };
  const bool written =
      write(QStringLiteral("Stellplaetze.asc"),
            ";Stellpl\xe4tze am Bodensee\r\n"
            "9,1734,47.6603,\"Wohnmobilstellplatz am Hafen\"\r\n"
            "9.4750,47.5470,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom\"\r\n"
            "9.7300,47.5410,\"Campingplatz Lindau\"\r\n") &&
      // An export with four header lines, which a loader refuses.
      write(QStringLiteral("Kopfzeilen.asc"),
            "Stellplatz-Export\r\n"
            "ASCII\r\n"
            "Points\r\n"
            "Erstellt am 15.12.2026\r\n"
            "9.4750,47.5470,\"Stellplatz beim Strandbad\"\r\n"
            "9.7300,47.5410,\"Campingplatz Lindau\"\r\n");
  if (!written) return 1;

  PickList pick;
  Silent silent;
  TForm1 form(pick, silent);
  Form1 = &form;
  form.show();
  form.SpeedButtonCsv->click();

  bool ok = Save(form, folder, "main-window.png");
  if (argc == 4) {
    // The map of each list after a run of button 1, as the user sees it
    // first: fitted to the points.
    const struct {
      QString list;
      const char* picture;
    } maps[] = {
        {realLists.filePath(QStringLiteral("osm_germany_caravansites.asc")), "map-germany.png"},
        {realLists.filePath(QStringLiteral("swiss_points.asc")), "map-switzerland.png"},
        {examples.filePath(QStringLiteral("hinweise.asc")), "map-hints.png"},
    };
    for (const auto& map : maps) {
      const QString name = QFileInfo(map.list).fileName();
      QFile::remove(name);
      if (!QFile::copy(map.list, name)) {
        std::fprintf(stderr, "poiwerk-screenshots: cannot copy %s\n", qPrintable(map.list));
        return 1;
      }
      pick.Name = name;
      form.SpeedButtonCsv->click();
      if (map.picture == std::string_view("map-hints.png")) ok = Save(form, folder, "map-link.png") && ok;
      // The window the line opens, made as ShowListMap makes it; shown
      // here without its modal loop, which a timer under Wine cannot end.
      std::optional<MapData> data = ReadMapData(name.toStdString(), poiwerk::RealFileSystem(), nullptr);
      if (!data) return 1;
      MapWindow window(&form, name, std::move(*data));
      ok = Save(window, folder, map.picture) && ok;
      window.hide();
    }
  }
  pick.Name = QStringLiteral("Kopfzeilen.asc");
  form.SpeedButtonCsv->click();
  ok = Save(form, folder, "main-window-warning.png") && ok;
  // A click on the warning: the refused lines in a window of their own.
  QTimer::singleShot(0, [&] {
    if (QWidget* details = QApplication::activeModalWidget()) {
      ok = Save(*details, folder, "loader-details.png") && ok;
      details->close();
    }
  });
  form.findChild<QAbstractButton*>(QStringLiteral("LabelLoaderWarning"))->click();
  pick.Name = QStringLiteral("Stellplaetze.asc");
  // The menu opens below its button, as the user sees it.
  form.MenuAndereGeraete->popup(
      form.ButtonAndereGeraete->mapToGlobal(QPoint(0, form.ButtonAndereGeraete->height())));
  ok = Save(*form.MenuAndereGeraete, folder, "other-formats-menu.png") && ok;
  form.MenuAndereGeraete->hide();
  form.MenuAndereGeraete->findChild<QAction*>(QStringLiteral("ActionGpx"))->trigger();
  ok = Save(form, folder, "other-formats.png") && ok;
  form.MenuAndereGeraete->findChild<QAction*>(QStringLiteral("ActionGpi"))->trigger();
  ok = Save(form, folder, "other-formats-gpi.png") && ok;
  TAboutBox about(&form);
  ok = Save(about, folder, "info-window.png") && ok;
  TLoeschenBox confirmation(&form);
  ok = Save(confirmation, folder, "confirmation.png") && ok;
  Form1 = nullptr;
  return ok ? 0 : 1;
}
