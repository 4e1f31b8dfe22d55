// The map window on a long list: how long it takes to read the list and
// draw the map the first time, to draw it again after a pan or a zoom, and
// to find the point under the mouse. Its peak memory comes from bench/map.sh.
//   poiwerk-bench-map-window LIST
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWheelEvent>

#include <cstdio>
#include <random>

#include "files/file_system.h"
#include "map_window.h"

namespace {
// The memory the program holds now (Linux; empty elsewhere).
QByteArray Resident() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).simplified();
  return {};
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fputs("usage: poiwerk-bench-map-window LIST\n", stderr);
    return 2;
  }
  QElapsedTimer clock;
  clock.start();
  QString error;
  std::optional<MapData> data = ReadMapData(argv[1], poiwerk::RealFileSystem(), &error);
  if (!data) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const double read = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const std::size_t points = data->points.Points().size();
  const QByteArray afterRead = Resident();
  MapWindow window(nullptr, QStringLiteral("liste.asc"), std::move(*data));
  window.resize(1100, 720);
  window.show();
  QApplication::processEvents();
  MapView* view = window.View();
  view->grab();  // the first drawing
  const double open = static_cast<double>(clock.nsecsElapsed()) / 1e9;

  // Drawn anew after a pan (a drag's step) and after a zoom.
  clock.restart();
  constexpr int kRedraws = 10;
  for (int i = 0; i < kRedraws; ++i) {
    view->CenterOn(view->Center().x() + 0.01, view->Center().y());
    view->grab();
  }
  const double redraw = static_cast<double>(clock.nsecsElapsed()) / 1e9 / kRedraws;

  // The mouse over the whole map, as fitted and zoomed in 8 times.
  std::mt19937 random(1);
  constexpr int kMoves = 20000;
  double hover[2] = {};
  for (int zoom = 0; zoom < 2; ++zoom) {
    if (zoom == 1) {
      for (int k = 0; k < 4; ++k) {
        QWheelEvent wheel(QPointF(view->width() / 2.0, view->height() / 2.0), QPointF(), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
      }
    }
    std::uniform_real_distribution<double> x(0, view->width()), y(0, view->height());
    clock.restart();
    for (int i = 0; i < kMoves; ++i) {
      const QPointF at(x(random), y(random));
      QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(view, &move);
    }
    hover[zoom] = static_cast<double>(clock.nsecsElapsed()) / 1e3 / kMoves;
  }
  std::printf("resident after reading %s, with the window %s\n", afterRead.constData(),
              Resident().constData());
  std::printf(
      "points %zu\nread_s %.3f\nopen_s %.3f\nredraw_ms %.1f\nhover_us_fitted %.2f\nhover_us_zoomed %.2f\n",
      points, read, open, redraw * 1e3, hover[0], hover[1]);
  return 0;
}
