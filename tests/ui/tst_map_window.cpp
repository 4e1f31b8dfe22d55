// The map window: its outline file, the grid that finds the point under the
// mouse, and the window driven by mouse and keyboard as a person drives it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <memory>

#include "Poiwerk_Unit1.h"
#include "loader_warning.h"
#include "map_link.h"
#include "map_outlines.h"
#include "map_points.h"
#include "map_window.h"
#include "ui_test_support.h"

namespace {

// An outline file as the script writes it, from rings of (kind, steps).
struct TestRing {
  int kind;
  std::vector<int> steps;  // x, y, x, y, …: the first point, then the steps
  qint32 count = -1;       // the count written, when not the steps' own
};
QByteArray Unpacked(const std::vector<TestRing>& rings, const QByteArray& magic = "PWOUTL01") {
  QByteArray data = magic;
  const auto u32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    data.append(b, 4);
  };
  u32(static_cast<quint32>(rings.size()));
  for (const TestRing& ring : rings) {
    data.append(static_cast<char>(ring.kind));
    u32(static_cast<quint32>(ring.count >= 0 ? ring.count : static_cast<qint32>(ring.steps.size() / 2)));
    for (int step : ring.steps) {
      char b[2];
      qToLittleEndian(static_cast<qint16>(step), b);
      data.append(b, 2);
    }
  }
  return data;
}

// A point at (lon, lat) in a list's line.
struct P {
  double lon, lat;
  std::uint64_t line;
  const char* name;
};
MapData DataOf(const std::vector<P>& points, const std::vector<MapFinding>& findings = {}) {
  MapData data;
  for (const P& p : points) data.points.Add(p.lon, p.lat, p.line, p.name);
  data.findings = findings;
  for (const MapFinding& finding : findings) data.points.Mark(finding.line);
  data.refused = findings.size();
  return data;
}

void SendWheel(QWidget* widget, QPointF at, int delta) {
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

// The mouse moved over `widget` to `at`, no button down.
void MoveMouse(QWidget* widget, QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

void SaveShot(QWidget* window, const QString& name) {
  const QByteArray folder = qgetenv("POIWERK_SCREENSHOTS");
  if (folder.isEmpty()) return;
  window->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

}  // namespace

class MapWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { StartModalWatchdog(); }

  // The program's own file: the whole world, countries with holes, coasts.
  void builtInOutlines() {
    const Outlines world = WorldOutlines();
    QVERIFY(world.rings.size() > 3000);
    QVERIFY(world.points.size() > 150000);
    int kinds[3] = {};
    QRectF all;
    for (const OutlineRing& ring : world.rings) {
      ++kinds[ring.kind];
      all = all.united(ring.bounds);
    }
    QVERIFY(kinds[OutlineRing::Land] > 1000);
    QVERIFY(kinds[OutlineRing::Hole] > 0);
    QVERIFY(kinds[OutlineRing::Coast] > 1000);
    QVERIFY(all.left() <= -179 && all.right() >= 179 && all.top() <= -89 && all.bottom() >= 83);
  }

  // Every size is checked: a file that does not hold together is refused
  // with its reason, never read past its end.
  void outlineFileChecked_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("why");  // empty: read
    const QByteArray good =
        Unpacked({{0, {100, 200, 10, 0, 0, 10}}, {1, {110, 205, 1, 0}}, {2, {0, 0, -5, -5}}});
    QTest::newRow("read") << qCompress(good) << QString();
    QTest::newRow("too short") << QByteArray("\0\0", 2) << "zu kurz";
    QByteArray huge = qCompress(good);
    huge[0] = 0x04;
    huge[1] = huge[2] = 0;
    huge[3] = 1;
    QTest::newRow("unpacked size beyond any outline file") << huge << "Größe 67108865 zu groß";
    QByteArray wrongSize = qCompress(good);
    wrongSize[3] = static_cast<char>(wrongSize[3] + 1);
    QTest::newRow("unpacked size not the data's") << wrongSize << "nicht zu entpacken";
    QTest::newRow("not zlib") << QByteArray("\0\0\0\x10garbagegarbage", 18) << "nicht zu entpacken";
    QTest::newRow("other magic") << qCompress(Unpacked({}, "PWOUTL02")) << "keine Umrisse";
    QTest::newRow("no ring count") << qCompress(QByteArray("PWOUTL01")) << "Zahl der Ringe fehlt";
    QByteArray moreRings = good;
    moreRings[8] = 5;
    QTest::newRow("more rings than bytes") << qCompress(moreRings) << "zu viele Ringe";
    QTest::newRow("unknown kind") << qCompress(Unpacked({{3, {0, 0, 1, 1}}})) << "Ring 0: Art 3 unbekannt";
    QTest::newRow("hole first") << qCompress(Unpacked({{1, {0, 0, 1, 1}}})) << "Ring 0: Loch ohne Fläche";
    QTest::newRow("hole in a coast") << qCompress(Unpacked({{2, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}}}))
                                     << "Ring 1: Loch ohne Fläche";
    QTest::newRow("one point") << qCompress(Unpacked({{0, {0, 0}}})) << "Ring 0: weniger als 2 Punkte";
    QTest::newRow("count past the end")
        << qCompress(Unpacked({{0, {0, 0, 1, 1}, 3}})) << "Ring 0: 3 Punkte, mehr als die Datei hält";
    QTest::newRow("steps off the earth")
        << qCompress(Unpacked({{0, {32000, 0, 32000, 0}}})) << "Ring 0: Punkt 1 außerhalb der Erde";
    QTest::newRow("bytes behind") << qCompress(good + "x") << "1 Bytes hinter dem letzten Ring";
  }
  void outlineFileChecked() {
    QFETCH(QByteArray, file);
    QFETCH(QString, why);
    QString reason;
    const std::optional<Outlines> outlines = ReadOutlines(file, &reason);
    QCOMPARE(reason, why);
    QCOMPARE(outlines.has_value(), why.isEmpty());
    if (!outlines) return;
    // The steps add up; 32767 steps are 180 and 90 degrees.
    QCOMPARE(outlines->rings.size(), std::size_t{3});
    QCOMPARE(outlines->points.size(), std::size_t{7});
    QCOMPARE(outlines->points[2], QPointF(110 * 180.0 / 32767, 210 * 90.0 / 32767));
    QCOMPARE(outlines->rings[1].first, 3u);
    QCOMPARE(outlines->rings[1].kind, OutlineRing::Hole);
    QCOMPARE(outlines->rings[0].bounds, QRectF(QPointF(100 * 180.0 / 32767, 200 * 90.0 / 32767),
                                               QPointF(110 * 180.0 / 32767, 210 * 90.0 / 32767)));
  }

  // The grid finds what a comparison with every point finds: the nearest
  // within the radius in pixels, the first line of equals, none beyond.
  void gridFindsTheNearest_data() {
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<double>("radius");
    QTest::addColumn<qint64>("found");
    // Points: 0 (8,50), 1 (8.001,50), 2 (8,50) again, 3 (9,51), 4 (-170,-80)
    QTest::newRow("on a point, its twin later") << 8.0 << 50.0 << 1000.0 << 1000.0 << 5.0 << qint64(0);
    QTest::newRow("nearer the second") << 8.0008 << 50.0 << 1000.0 << 1000.0 << 5.0 << qint64(1);
    QTest::newRow("just within the radius") << 9.004 << 51.0 << 1000.0 << 1000.0 << 4.0001 << qint64(3);
    QTest::newRow("just beyond the radius") << 9.004 << 51.0 << 1000.0 << 1000.0 << 3.9999 << qint64(-1);
    QTest::newRow("across cells") << 8.6 << 50.6 << 10.0 << 10.0 << 8.0 << qint64(3);
    QTest::newRow("the far corner") << -170.0 << -80.0 << 1.0 << 10.0 << 1.0 << qint64(4);
    QTest::newRow("outside the box, near its edge") << -171.0 << -81.0 << 10.0 << 10.0 << 20.0 << qint64(4);
    QTest::newRow("outside the box, far") << 100.0 << 80.0 << 10.0 << 10.0 << 20.0 << qint64(-1);
    // Longitude drawn shorter: 0.004 degrees east is 2 pixels, not 4.
    QTest::newRow("longitude shrunk") << 9.004 << 51.0 << 500.0 << 1000.0 << 2.5 << qint64(3);
  }
  void gridFindsTheNearest() {
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(double, xScale);
    QFETCH(double, yScale);
    QFETCH(double, radius);
    QFETCH(qint64, found);
    MapPoints points;
    points.Add(8, 50, 1, "a");
    points.Add(8.001, 50, 2, "b");
    points.Add(8, 50, 5, "a again");
    points.Add(9, 51, 6, "c");
    points.Add(-170, -80, 7, "far");
    const PointGrid grid(points.Points());
    QCOMPARE(grid.Nearest(lon, lat, xScale, yScale, radius), found);
  }

  // Many points in one place and few elsewhere: the grid stays bounded and
  // finds each of a random sample as the plain search does.
  void gridAgainstEveryPoint() {
    MapPoints points;
    std::uint64_t line = 1;
    for (int i = 0; i < 20000; ++i) points.Add(7 + (i % 141) * 1e-4, 47 + (i / 141) * 1e-4, line++, "x");
    for (int i = 0; i < 200; ++i) points.Add(-60 + i * 0.7, -30 + (i % 13) * 3.1, line++, "y");
    const PointGrid grid(points.Points());
    QVERIFY(grid.Columns() <= 2048 && grid.Rows() <= 2048);
    const MapPointList& all = points.Points();
    for (int k = 0; k < 300; ++k) {
      const double lon = k % 2 == 0 ? 7 + (k % 150) * 1.1e-4 : -60 + k * 0.37;
      const double lat = k % 2 == 0 ? 47 + (k % 140) * 0.9e-4 : -30 + (k % 17) * 2.3;
      const double xScale = k % 3 == 0 ? 30000 : 3;
      std::int64_t plain = -1;
      double best = 64;  // 8 pixels, squared
      for (std::size_t i = 0; i < all.size(); ++i) {
        const double dx = (all[i].lon - lon) * xScale, dy = (all[i].lat - lat) * 30000;
        if (dx * dx + dy * dy < best) {
          best = dx * dx + dy * dy;
          plain = static_cast<std::int64_t>(i);
        }
      }
      QCOMPARE(grid.Nearest(lon, lat, xScale, 30000, 8), plain);
    }
  }

  void linesOfPoints() {
    const MapData data = DataOf({{8, 50, 3, "a"}, {9, 51, 7, "b"}}, {{7, "Zeile 7: x"}});
    QCOMPARE(data.points.IndexOfLine(3), 0);
    QCOMPARE(data.points.IndexOfLine(7), 1);
    QCOMPARE(data.points.IndexOfLine(5), -1);
    QVERIFY(!data.points.Points()[0].marked);
    QVERIFY(data.points.Points()[1].marked);
    QCOMPARE(PointText(data.points, data.points.Points()[1]), QStringLiteral("Zeile 7: b"));
  }

  // Hover, wheel, drag, keys and a click in the list, as a person uses them.
  void drivenByMouseAndKeys() {
    MapWindow window(nullptr, QStringLiteral("liste.asc"),
                     DataOf({{8.0, 50.0, 2, "Stellplatz am Rhein"},
                             {13.4, 52.5, 3, "Berlin"},
                             {8.1, 47.5, 4, "Schweiz"},
                             {47.5, 8.1, 6, "Vertauscht"}},
                            {{6, QStringLiteral("Zeile 6: Länge und Breite vertauscht?")}}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Karte – liste.asc"));
    MapView* view = window.View();
    QVERIFY(view->hasFocus());
    // Within the screen, at any scale; small enough for 1366 x 768 at scale
    // 2 (683 x 384, less a title bar).
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    QVERIFY2(window.minimumSizeHint().width() <= 683 && window.minimumSizeHint().height() <= 354,
             qPrintable(QStringLiteral("%1 x %2")
                            .arg(window.minimumSizeHint().width())
                            .arg(window.minimumSizeHint().height())));
    auto* hover = window.findChild<QLabel*>(QStringLiteral("MapHover"));
    QVERIFY(hover != nullptr);

    // Fitted: every point on the map.
    for (const QPointF& p : {QPointF(8.0, 50.0), QPointF(47.5, 8.1)}) {
      const QPointF at = view->ToScreen(p.x(), p.y());
      QVERIFY2(view->rect().contains(at.toPoint()), qPrintable(QString::number(at.x())));
    }
    // The swapped point is red where it is drawn, an ordinary one is not.
    const QImage picture = view->grab().toImage();
    const auto colourAt = [&](double lon, double lat) {
      return picture.pixelColor((view->ToScreen(lon, lat) * picture.devicePixelRatio()).toPoint());
    };
    QCOMPARE(colourAt(47.5, 8.1), QColor(220, 0, 0));
    QCOMPARE(colourAt(13.4, 52.5), QColor(20, 60, 160));
    auto* findings = window.findChild<QListWidget*>(QStringLiteral("MapFindings"));
    QCOMPARE(findings->count(), 1);
    QCOMPARE(findings->item(0)->text(), QStringLiteral("Zeile 6: Länge und Breite vertauscht?"));
    QCOMPARE(findings->palette().color(QPalette::Text), QColor(220, 0, 0));

    // The mouse over a point: its line and name; away: the hint again.
    const QPoint onBerlin = view->ToScreen(13.4, 52.5).toPoint() + QPoint(2, 1);
    MoveMouse(view, onBerlin);
    QCOMPARE(hover->text(), QStringLiteral("Zeile 3: Berlin"));
    QCOMPARE(view->Hovered(), 1);
    MoveMouse(view, view->ToScreen(30, 30));
    QCOMPARE(hover->text(), QStringLiteral("Maus über einen Punkt: Name und Zeile"));

    // The wheel zooms around the mouse: the place under it stays there.
    const QPointF mouse = view->ToScreen(13.4, 52.5);
    const double before = view->PixelsPerDegree();
    SendWheel(view, mouse, 240);
    QCOMPARE(view->PixelsPerDegree(), before * 1.25 * 1.25);
    QVERIFY((view->ToScreen(13.4, 52.5) - mouse).manhattanLength() < 1e-6);
    SendWheel(view, mouse, -120);
    QCOMPARE(view->PixelsPerDegree(), before * 1.25);

    // A drag moves the map with the mouse.
    const QPointF centre = view->Center();
    const QPoint from(100, 100);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    MoveMouse(view, QPointF(160, 130), Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(160, 130));
    const QPointF moved = view->Center();
    QVERIFY(moved.x() < centre.x() && moved.y() > centre.y());

    // Keys: + zooms in, - out, arrows pan, Home fits again.
    QTest::keyClick(view, Qt::Key_Plus);
    QCOMPARE(view->PixelsPerDegree(), before * 1.25 * 1.5);
    QTest::keyClick(view, Qt::Key_Minus);
    QCOMPARE(view->PixelsPerDegree(), before * 1.25);
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(view->Center().x() > moved.x());
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->PixelsPerDegree(), before);

    // A click on a line of the list centres the map on its point.
    QTest::mouseClick(findings->viewport(), Qt::LeftButton, Qt::NoModifier,
                      findings->visualItemRect(findings->item(0)).center());
    QCOMPARE(view->Center(), QPointF(47.5, static_cast<double>(8.1f)));
    QCOMPARE(view->Selected(), 3);
    SaveShot(&window, QStringLiteral("map-driven.png"));

    // Escape closes it.
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
  }

  // After a run, "Karte: hier klicken" in the green text; a click opens
  // the map of the list just converted: its points, the refused line and
  // the four kinds of hints in red and listed, a name under the mouse.
  void openedFromTheRun() {
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("hinweise.asc"));
    // Twenty places over Germany, and a line of each kind the map marks:
    // the same place twice (line 22), one 10 m off (23), latitude first
    // (24), 0,0 (25), and a line a loader refuses, with its place (26).
    WriteFile(list, ReadFile(QStringLiteral(POIWERK_HINT_LIST)));
    FakeOpenDialog dialog;
    RecordingBeeper beeper;
    TForm1 form(dialog, beeper);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* link = form.findChild<LoaderWarningLine*>(QStringLiteral("LabelKarte"));
    QVERIFY(link != nullptr);
    QVERIFY(!link->isVisible());
    dialog.Answer = list;
    QTest::mouseClick(form.SpeedButtonCsv, Qt::LeftButton);
    QVERIFY(link->isVisible());
    QCOMPARE(link->Shown(), QStringLiteral("Karte: hier klicken"));
    QCOMPARE(link->palette().color(QPalette::WindowText), vcl::clGreen);
    // In the memo's box, beside its first line ("Fertig: Die Datei:").
    const QRect inForm(link->mapTo(&form, QPoint(0, 0)), link->size());
    QVERIFY(form.MemoFertig->geometry().contains(inForm));
    SaveShot(&form, QStringLiteral("map-link.png"));

    QString title, heading;
    QStringList findings;
    QString hovered;
    QColor colourOfSwapped;
    WhenModalShown(QStringLiteral("MapWindow"), [&](QWidget* shown) {
      auto* window = static_cast<MapWindow*>(shown);
      title = window->windowTitle();
      heading = window->findChild<QLabel*>(QStringLiteral("MapHeading"))->text();
      auto* shownFindings = window->findChild<QListWidget*>(QStringLiteral("MapFindings"));
      for (int i = 0; i < shownFindings->count(); ++i) findings << shownFindings->item(i)->text();
      MapView* view = window->View();
      auto* hover = window->findChild<QLabel*>(QStringLiteral("MapHover"));
      MoveMouse(view, view->ToScreen(13.4050, 52.5200));
      hovered = hover->text();
      const QImage picture = view->grab().toImage();
      colourOfSwapped =
          picture.pixelColor((view->ToScreen(47.5, 8.1) * picture.devicePixelRatio()).toPoint());
      SaveShot(window, QStringLiteral("map-hints.png"));
      QTest::keyClick(view, Qt::Key_Escape);
    });
    QTest::keyClick(link, Qt::Key_Space);
    QCOMPARE(title, QStringLiteral("Karte – hinweise.asc"));
    QCOMPARE(heading, QStringLiteral("hinweise.asc: 25 Punkte, 1 Zeile würde der POI Loader ablehnen, "
                                     "4 Hinweise (rot)"));
    QCOMPARE(findings, (QStringList{
                           "Zeile 22: Hinweis: gleiche Koordinaten wie Zeile 2",
                           "Zeile 23: Hinweis: 10,0 m von Zeile 7 entfernt",
                           "Zeile 24: Hinweis: Länge und Breite vertauscht? (vertauscht läge der Punkt bei "
                           "den übrigen)",
                           "Zeile 25: Hinweis: Koordinaten genau 0,0",
                           "Zeile 26: kein Text in Anführungszeichen",
                       }));
    QCOMPARE(hovered, QStringLiteral("Zeile 3: Berlin"));
    QCOMPARE(colourOfSwapped, QColor(220, 0, 0));

    // The loader's details have a button to the same map.
    bool mapFromDetails = false;
    WhenModalShown(QStringLiteral("LoaderDetails"), [&](QWidget* details) {
      WhenModalShown(QStringLiteral("MapWindow"), [&](QWidget* map) {
        mapFromDetails = map->parentWidget() == details;
        QTest::keyClick(map, Qt::Key_Escape);
      });
      ClickButton(details, QStringLiteral("LoaderDetailsMap"));
      ClickButton(details, QStringLiteral("OK"));
    });
    auto* warning = form.findChild<LoaderWarningLine*>(QStringLiteral("LabelLoaderWarning"));
    QTest::mouseClick(warning, Qt::LeftButton, {}, QPoint(20, 8));
    QVERIFY(mapFromDetails);

    // A list gone since the run: the error box says so, no map.
    QVERIFY(QFile::remove(list));
    SeenMessage gone;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), gone);
    QTest::keyClick(link, Qt::Key_Space);
    QCOMPARE(gone.title, QStringLiteral("Fehler"));
    QCOMPARE(gone.text, QDir::toNativeSeparators(list) + QStringLiteral(": Datei nicht gefunden"));

    // The next run's start takes the line away: no list just converted.
    dialog.Answer.clear();
    SeenMessage seen;
    AnswerMessageBox(QStringLiteral("ErrorMessageDialog"), seen);
    QTest::mouseClick(form.SpeedButtonCsv, Qt::LeftButton);
    QVERIFY(!link->isVisible());
  }
};

QTEST_MAIN(MapWindowTest)
#include "tst_map_window.moc"
