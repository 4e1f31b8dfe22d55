// The map of a list: its points over the outlines of the countries and
// coasts, the lines a POI loader would refuse and the hints in red and
// listed beside the map, the name and line of the point under the mouse.
// Nothing is fetched and nothing stored: the outlines are built in.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "map_outlines.h"
#include "map_points.h"

namespace poiwerk {
class FileSystem;
}
class QLabel;
class QListWidget;

// A line of the list beside the map: refused, or a hint.
struct MapFinding {
  std::uint64_t line = 0;
  QString text;  // "Zeile 4: …"
};

struct MapData {
  MapPoints points;
  std::vector<MapFinding> findings;  // at most kFindingsKept, in the order found
  std::uint64_t findingsLeft = 0;    // found beyond those
  std::uint64_t refused = 0;
  std::uint64_t hints = 0;
  static constexpr std::size_t kFindingsKept = 1000;
};

// Reads the list at `path` as `poiwerk-cli check` does, for its map.
// Nothing, with the reason in `error`, when it cannot be read.
std::optional<MapData> ReadMapData(const std::string& path, poiwerk::FileSystem& fs, QString* error);

// The drawing: the outlines and the points, fitted to the points; the
// wheel zooms around the mouse, a drag pans, +/- and the arrows do the same
// from the keyboard, Home fits the points again.
class MapView final : public QWidget {
  Q_OBJECT
 public:
  MapView(QWidget* parent, const Outlines& outlines, const MapData& mapData);
  // Fits the view to the points (to Europe for a list without points).
  void FitToPoints();
  void CenterOn(double lon, double lat);
  // The point under the mouse, -1 for none.
  std::int64_t Hovered() const { return hovered_; }
  void Select(std::int64_t point);
  std::int64_t Selected() const { return selected_; }
  // Where the map shows a place, and the place at a position of the widget.
  QPointF ToScreen(double lon, double lat) const;
  QPointF ToPlace(QPointF screen) const;
  double PixelsPerDegree() const { return scale_; }
  QPointF Center() const { return {centerLon_, centerLat_}; }
  // How far from the mouse a point is found, in pixels.
  static constexpr double kHoverRadius = 8;

 Q_SIGNALS:
  void HoverChanged(std::int64_t point);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ZoomAround(QPointF screen, double factor);
  void Pan(QPointF by);
  void ViewChanged();
  void FindHovered(QPointF screen);
  void Render();
  void DrawOutlines(QImage& image) const;
  void DrawPoints(QImage& image) const;

  const Outlines& outlines_;
  const MapData& data_;
  PointGrid grid_;
  double centerLon_ = 10, centerLat_ = 50;
  double scale_ = 10;   // pixels per degree of latitude
  double xShrink_ = 1;  // longitude's degrees are shorter by this, at the points' middle
  double fitScale_ = 10;
  QImage layer_;  // the outlines and points for the view as it is
  bool layerValid_ = false;
  std::int64_t hovered_ = -1;
  std::int64_t selected_ = -1;
  std::optional<QPointF> dragFrom_;
  QPointF mouse_;
};

// "Zeile 12: Name" of a point, the name decoded by the rule for lists.
QString PointText(const MapPoints& points, const MapPoint& point);

class MapWindow final : public QDialog {
  Q_OBJECT
 public:
  // `listName`: the list's file name, as the window shows it.
  MapWindow(QWidget* owner, const QString& listName, MapData mapData);
  MapView* View() const { return view_; }

 private:
  void showEvent(QShowEvent* event) override;
  void ShowHovered(std::int64_t point);
  void FindingClicked(int row);
  bool fitted_ = false;

  Outlines outlines_;
  MapData data_;
  MapView* view_ = nullptr;
  QLabel* hover_ = nullptr;
  QListWidget* findings_ = nullptr;
};

// Reads the list at `path` and shows its map, modal; an error box when the
// list cannot be read.
void ShowListMap(QWidget* owner, const std::string& path, poiwerk::FileSystem& fs);
