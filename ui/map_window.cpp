// The map window.
#include "map_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "text/message_text.h"
#include "vcl_layer.h"

namespace {

// Draws a list's points over country outlines in a dialog that pans, zooms and names the point
// under the mouse. ShowListMap reads the list and runs MapWindow, which holds outlines and points;
// the view's grid refers to those points, so they must stay put while it is in use. The view is a
// centre in degrees plus a scale in pixels per degree. A change to it goes through ViewChanged,
// which discards the cached layer; rings and label are painted over that layer, so hovering does
// not draw all points again.
const QColor kSea(221, 234, 245);
const QColor kLand(246, 243, 234);
const QColor kBorder(190, 184, 168);
const QColor kCoast(110, 140, 170);
const QColor kPoint(20, 60, 160);
const QColor kMarked(220, 0, 0);

// The most the map zooms in: about a metre a pixel.
constexpr double kScaleMax = 100000;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The grid is built here from the points as they are, so the list must be complete before the view
// is made.
MapView::MapView(QWidget* parent, const Outlines& outlines, const MapData& mapData)
    : QWidget(parent), outlines_(outlines), data_(mapData), grid_(mapData.points.Points()) {
  setObjectName(QStringLiteral("MapView"));
  setAccessibleName(QStringLiteral("Karte"));
  setAccessibleDescription(QStringLiteral(
      "Mausrad oder + und -: vergrößern und verkleinern; ziehen oder Pfeiltasten: verschieben; "
      "Pos1: alle Punkte"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 150);
  setCursor(Qt::OpenHandCursor);
}

// Fits the box of all points into the widget's present size. For points from 10 to 12 degrees east
// and 50 to 51 north in a view of 800 by 600, xShrink_ is cos(50.5°), about 0.64, both spans are
// raised to 2, and the smaller of 720 / 2 and 540 / 2 gives 270 pixels per degree. The floor of
// 0.2 keeps xShrink_, a divisor elsewhere, away from 0 near the poles.
void MapView::FitToPoints() {
  const MapPointList& points = data_.points.Points();
  double west = -10, east = 30, south = 35, north = 60;  // Europe
  if (!points.empty()) {
    west = east = points[0].lon;
    south = north = points[0].lat;
    for (const MapPoint& p : points) {
      west = std::min<double>(west, p.lon);
      east = std::max<double>(east, p.lon);
      south = std::min<double>(south, p.lat);
      north = std::max<double>(north, p.lat);
    }
  }
  centerLon_ = (west + east) / 2;
  centerLat_ = (south + north) / 2;
  // Longitude's degrees shrink towards the poles: drawn so at the middle
  // of the points, the map looks as an atlas shows the region.
  xShrink_ = std::max(0.2, std::cos(centerLat_ * kPi / 180));
  // Two degrees at least across (about 150 km), so that a list of one
  // region shows the country around it; a margin around the points.
  const double spanX = std::max((east - west) * xShrink_, 2.0);
  const double spanY = std::max(north - south, 2.0);
  const double w = std::max(width(), 1) * 0.9;
  const double h = std::max(height(), 1) * 0.9;
  scale_ = std::min(w / spanX, h / spanY);
  fitScale_ = scale_;
  ViewChanged();
}

void MapView::CenterOn(double lon, double lat) {
  centerLon_ = lon;
  centerLat_ = lat;
  ViewChanged();
}

// The ring is painted over the layer, so update() is enough and the layer stays valid.
void MapView::Select(std::int64_t point) {
  selected_ = point;
  update();
}

// Latitude is subtracted because screen y grows downwards. ToPlace is the inverse, and DrawPoints
// has the same formula multiplied out; the three must change together.
QPointF MapView::ToScreen(double lon, double lat) const {
  return {width() / 2.0 + (lon - centerLon_) * scale_ * xShrink_,
          height() / 2.0 - (lat - centerLat_) * scale_};
}

QPointF MapView::ToPlace(QPointF screen) const {
  return {centerLon_ + (screen.x() - width() / 2.0) / (scale_ * xShrink_),
          centerLat_ - (screen.y() - height() / 2.0) / scale_};
}

// Takes the place under the mouse before the scale changes, then moves the centre to bring it back
// there. At 100 pixels per degree, a mouse 200 pixels right of the middle is 2 degrees from the
// centre; at twice the scale it is 1, so the centre moves 1 degree towards it.
void MapView::ZoomAround(QPointF screen, double factor) {
  const QPointF place = ToPlace(screen);
  // From the whole world to about a metre a pixel.
  const double least = std::min(fitScale_, std::max(width(), 1) / (360.0 * xShrink_));
  // The lower limit is the smaller of the fitted scale and the whole world across the width, so
  // that the scale FitToPoints chose can be reached again by zooming out.
  scale_ = std::clamp(scale_ * factor, least, kScaleMax);
  // The place under the mouse stays under it.
  centerLon_ = place.x() - (screen.x() - width() / 2.0) / (scale_ * xShrink_);
  centerLat_ = place.y() + (screen.y() - height() / 2.0) / scale_;
  ViewChanged();
}

// `by` is how far the picture moves, so the centre goes the other way: a drag to the right shows
// more of the west. Latitude stops at the poles, longitude has no stop.
void MapView::Pan(QPointF by) {
  centerLon_ -= by.x() / (scale_ * xShrink_);
  centerLat_ = std::clamp(centerLat_ + by.y() / scale_, -90.0, 90.0);
  ViewChanged();
}

// Whatever changes centre, scale or size has to end here; update() alone would paint the old layer
// again.
void MapView::ViewChanged() {
  layerValid_ = false;
  update();
}

void MapView::resizeEvent(QResizeEvent*) { ViewChanged(); }

void MapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragFrom_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
  mouse_ = event->position();
  if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
    Pan(mouse_ - *dragFrom_);
    // Each move pans by the step since the last: 10 and then 20 pixels from the start pan 10 + 10.
    // Without this line it would be 10 + 20.
    dragFrom_ = mouse_;
  }
  FindHovered(mouse_);
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragFrom_.reset();
  setCursor(Qt::OpenHandCursor);
}

void MapView::leaveEvent(QEvent*) {
  if (hovered_ < 0) return;
  hovered_ = -1;
  Q_EMIT HoverChanged(-1);
  update();
}

void MapView::wheelEvent(QWheelEvent* event) {
  // Qt counts 120 for a usual wheel notch; two notches zoom by 1.25 * 1.25 = 1.5625, finer devices
  // give fractions of a step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  ZoomAround(event->position(), std::pow(1.25, steps));
  FindHovered(event->position());
}

void MapView::keyPressEvent(QKeyEvent* event) {
  const QPointF middle(width() / 2.0, height() / 2.0);
  const double step = std::min(width(), height()) / 5.0;
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomAround(middle, 1.5);
      break;
    case Qt::Key_Minus:
      ZoomAround(middle, 1 / 1.5);
      break;
    case Qt::Key_Left:
      Pan({step, 0});
      break;
    case Qt::Key_Right:
      Pan({-step, 0});
      break;
    case Qt::Key_Up:
      Pan({0, step});
      break;
    case Qt::Key_Down:
      Pan({0, -step});
      break;
    case Qt::Key_Home:
      FitToPoints();
      break;
    default:
      QWidget::keyPressEvent(event);  // Escape closes the window
  }
}

void MapView::FindHovered(QPointF screen) {
  const QPointF place = ToPlace(screen);
  // The same pixels per degree as in ToScreen, so that kHoverRadius is a circle on the screen.
  const std::int64_t found = grid_.Nearest(place.x(), place.y(), scale_ * xShrink_, scale_, kHoverRadius);
  if (found == hovered_) return;
  hovered_ = found;
  Q_EMIT HoverChanged(found);
  update();
}

void MapView::Render() {
  const qreal ratio = devicePixelRatioF();
  // In device pixels: 800 by 600 at a ratio of 1.5 becomes 1200 by 900. With the ratio set on the
  // image, QPainter still takes widget coordinates; DrawPoints writes pixels itself and multiplies
  // by the ratio.
  layer_ = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer_.setDevicePixelRatio(ratio);
  layer_.fill(kSea);
  DrawOutlines(layer_);
  DrawPoints(layer_);
  layerValid_ = true;
}

void MapView::DrawOutlines(QImage& image) const {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF topLeft = ToPlace({0, 0});
  const QPointF bottomRight = ToPlace({static_cast<qreal>(width()), static_cast<qreal>(height())});
  // The smaller latitude is the rectangle's top, as in the rings' bounds, so that both have a
  // positive height when compared.
  const QRectF shown(QPointF(topLeft.x(), bottomRight.y()), QPointF(bottomRight.x(), topLeft.y()));
  const auto polygon = [&](const OutlineRing& ring) {
    QPolygonF line;
    line.reserve(ring.count);
    for (std::uint32_t i = 0; i < ring.count; ++i) {
      const QPointF& p = outlines_.points[ring.first + i];
      line << ToScreen(p.x(), p.y());
    }
    return line;
  };
  // Each country's area with its holes, the coasts over them.
  const std::vector<OutlineRing>& rings = outlines_.rings;
  painter.setPen(QPen(kBorder, 0.8));
  painter.setBrush(kLand);
  for (std::size_t r = 0; r < rings.size(); ++r) {
    if (rings[r].kind != OutlineRing::Land) continue;
    std::size_t end = r + 1;
    while (end < rings.size() && rings[end].kind == OutlineRing::Hole) ++end;
    // intersects is false for a rectangle without width, so such a ring is not skipped.
    if (!rings[r].bounds.intersects(shown) && rings[r].bounds.width() > 0) continue;
    QPainterPath area;
    // A place in a hole lies inside two rings, an even number, and stays unfilled.
    area.setFillRule(Qt::OddEvenFill);
    for (std::size_t k = r; k < end; ++k) area.addPolygon(polygon(rings[k]));
    painter.drawPath(area);
  }
  painter.setPen(QPen(kCoast, 1));
  painter.setBrush(Qt::NoBrush);
  for (const OutlineRing& ring : rings) {
    if (ring.kind != OutlineRing::Coast || !ring.bounds.intersects(shown)) continue;
    painter.drawPolyline(polygon(ring));
  }
}

void MapView::DrawPoints(QImage& image) const {
  // Straight into the pixels: millions of points draw in a few tens of
  // milliseconds this way. A square of 3 pixels (device pixels times the
  // scale), the marked ones bigger and last, over the others.
  const qreal ratio = image.devicePixelRatio();
  const int w = image.width();
  const int h = image.height();
  const QRgb colours[2] = {kPoint.rgba(), kMarked.rgba()};
  // 3 and 5 pixels across; for a list of a few thousand points 5 and 7.
  const int few = data_.points.Points().size() < 10000 ? 1 : 0;
  // A square is 2 * half + 1 pixels across. With 10000 points or more, ratio 1 gives 1 and 2, so 3
  // and 5 pixels; ratio 2 gives 2 and 4, so 5 and 9.
  const int half[2] = {static_cast<int>(std::lround((1 + few) * ratio)),
                       static_cast<int>(std::lround((2 + few) * ratio))};
  // ToScreen with its constant parts taken out of the loop, in device pixels: w and h are so
  // already, the rest needs the ratio.
  const double ox = w / 2.0 - centerLon_ * scale_ * xShrink_ * ratio;
  const double oy = h / 2.0 + centerLat_ * scale_ * ratio;
  const double kx = scale_ * xShrink_ * ratio;
  const double ky = scale_ * ratio;
  for (int pass = 0; pass < 2; ++pass) {
    const QRgb colour = colours[pass];
    const int r = half[pass];
    for (const MapPoint& p : data_.points.Points()) {
      if (p.marked != (pass == 1)) continue;
      const double x = ox + p.lon * kx;
      const double y = oy - p.lat * ky;
      if (x < -r || y < -r || x >= w + r || y >= h + r) continue;
      const int cx = static_cast<int>(x);
      const int cy = static_cast<int>(y);
      for (int yy = std::max(0, cy - r); yy <= std::min(h - 1, cy + r); ++yy) {
        // Pixels of the layer's format are 32 bits, and an opaque QRgb is the same premultiplied,
        // so the colours can be stored as they are.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(yy));
        for (int xx = std::max(0, cx - r); xx <= std::min(w - 1, cx + r); ++xx) line[xx] = colour;
      }
    }
  }
}

void MapView::paintEvent(QPaintEvent*) {
  // The size is compared as well because a new device pixel ratio, as on another screen, does not
  // pass through ViewChanged.
  if (!layerValid_ || layer_.size() != (QSizeF(size()) * devicePixelRatioF()).toSize()) Render();
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), layer_);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto ring = [&](std::int64_t index, const QColor& colour) {
    if (index < 0) return;
    const MapPoint& p = data_.points.Points()[static_cast<std::size_t>(index)];
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ToScreen(p.lon, p.lat), 7, 7);
  };
  ring(selected_, QColor(0, 0, 0));
  ring(hovered_, QColor(255, 140, 0));
  if (hovered_ < 0) return;
  // The name and line beside the point, as a tooltip shows it.
  const MapPoint& p = data_.points.Points()[static_cast<std::size_t>(hovered_)];
  const QString text = PointText(data_.points, p);
  const QFontMetrics metrics(font());
  QRectF box = metrics.boundingRect(text);
  box.adjust(-4, -2, 4, 2);
  QPointF at = ToScreen(p.lon, p.lat) + QPointF(12, -12);
  // Past the right edge the box moves to the left of the point: its right side is then 12 pixels
  // from it, as its left side was. The next line moves it below the point at the top edge.
  if (at.x() + box.width() > width()) at.rx() -= box.width() + 24;
  if (at.y() - box.height() < 0) at.ry() += box.height() + 24;
  box.moveBottomLeft(at);
  painter.setPen(QColor(0, 0, 0));
  painter.setBrush(QColor(255, 255, 225));
  painter.drawRect(box);
  painter.drawText(box, Qt::AlignCenter, text);
}

QString PointText(const MapPoints& points, const MapPoint& point) {
  const std::string_view name = points.Name(point);
  // The name goes in last, so a %1 inside it is left as it is. `points` must be the store the
  // point came from, since nameAt counts in its blocks.
  return QStringLiteral("Zeile %1: %2")
      .arg(point.line)
      .arg(QString::fromStdString(poiwerk::MessageText(name)));
}

MapWindow::MapWindow(QWidget* owner, const QString& listName, MapData mapData)
    : QDialog(owner != nullptr ? owner->window() : nullptr),
      outlines_(WorldOutlines()),
      data_(std::move(mapData)) {
  setObjectName(QStringLiteral("MapWindow"));
  setWindowTitle(QStringLiteral("Karte \u2013 ") + listName);
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  const std::size_t count = data_.points.Points().size();
  auto* heading = new QLabel(this);
  heading->setObjectName(QStringLiteral("MapHeading"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  QString summary = QStringLiteral("%1: %2 %3").arg(listName).arg(count).arg(count == 1 ? "Punkt" : "Punkte");
  if (data_.refused > 0)
    summary += QStringLiteral(", %1 %2 der POI Loader ablehnen")
                   .arg(data_.refused)
                   .arg(data_.refused == 1 ? QStringLiteral("Zeile würde") : QStringLiteral("Zeilen würde"));
  if (data_.hints > 0)
    summary += QStringLiteral(", %1 %2").arg(data_.hints).arg(data_.hints == 1 ? "Hinweis" : "Hinweise");
  summary += QStringLiteral(" (rot)");
  heading->setText(summary);
  layout->addWidget(heading);

  auto* middle = new QHBoxLayout;
  view_ = new MapView(this, outlines_, data_);
  middle->addWidget(view_, 1);
  findings_ = new QListWidget(this);
  findings_->setObjectName(QStringLiteral("MapFindings"));
  findings_->setAccessibleName(QStringLiteral("Abgelehnte Zeilen und Hinweise"));
  findings_->setWordWrap(true);
  findings_->setTextElideMode(Qt::ElideNone);
  QPalette red = findings_->palette();
  red.setColor(QPalette::Text, kMarked);
  findings_->setPalette(red);
  // Row n is finding n; FindingClicked relies on this and ignores the rows added behind them.
  for (const MapFinding& finding : data_.findings) findings_->addItem(finding.text);
  if (data_.findingsLeft > 0)
    findings_->addItem(
        QStringLiteral("… und %1 weitere (alle nennt poiwerk-cli check)").arg(data_.findingsLeft));
  if (findings_->count() == 0) findings_->addItem(QStringLiteral("Keine abgelehnten Zeilen, keine Hinweise"));
  findings_->setMinimumWidth(160);
  findings_->setMaximumWidth(360);
  middle->addWidget(findings_);
  layout->addLayout(middle, 1);
  connect(findings_, &QListWidget::currentRowChanged, this, [this](int row) { FindingClicked(row); });
  // currentRowChanged serves the arrow keys; this one also answers a click on the row that is
  // already current, to go back to its point after the map was moved.
  connect(findings_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { FindingClicked(findings_->row(item)); });

  auto* bottom = new QHBoxLayout;
  hover_ = new QLabel(this);
  hover_->setObjectName(QStringLiteral("MapHover"));
  hover_->setAccessibleName(QStringLiteral("Punkt unter der Maus"));
  hover_->setTextFormat(Qt::PlainText);
  bottom->addWidget(hover_, 1);
  auto* close = new QPushButton(QStringLiteral("Schließen"), this);
  close->setObjectName(QStringLiteral("MapClose"));
  // Otherwise the dialog could take it as its default button, and Enter would close the window.
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  connect(view_, &MapView::HoverChanged, this, [this](std::int64_t point) { ShowHovered(point); });
  ShowHovered(-1);

  // Big on a big screen, within a small one (at the system's scale).
  QSize size(1100, 720);
  if (const QScreen* screen = this->screen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
  view_->setFocus();
}

void MapWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The fit needs the view's laid-out size, which the constructor does not have; a later show
  // keeps the user's place and zoom.
  if (!fitted_) {
    fitted_ = true;
    view_->FitToPoints();
  }
}

void MapWindow::ShowHovered(std::int64_t point) {
  if (point < 0) {
    hover_->setText(QStringLiteral("Maus über einen Punkt: Name und Zeile"));
    return;
  }
  hover_->setText(PointText(data_.points, data_.points.Points()[static_cast<std::size_t>(point)]));
}

void MapWindow::FindingClicked(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= data_.findings.size()) return;
  const std::int64_t point = data_.points.IndexOfLine(data_.findings[static_cast<std::size_t>(row)].line);
  if (point < 0) return;  // a refused line without a place
  const MapPoint& p = data_.points.Points()[static_cast<std::size_t>(point)];
  view_->CenterOn(p.lon, p.lat);
  view_->Select(point);
}

namespace {
QString FileNameOf(const std::string& path) {
  const QString shown = QString::fromStdString(poiwerk::MessageText(path));
  // Without a separator both are -1, and mid(0) gives the whole text.
  const qsizetype slash = std::max(shown.lastIndexOf(QLatin1Char('/')), shown.lastIndexOf(QLatin1Char('\\')));
  return shown.mid(slash + 1);
}
}  // namespace

void ShowListMap(QWidget* owner, const std::string& path, poiwerk::FileSystem& fs) {
  QString error;
  std::optional<MapData> data;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    data = ReadMapData(path, fs, &error);
    // Before the message or the window opens, which would otherwise show the wait cursor.
    QApplication::restoreOverrideCursor();
  }
  if (!data) {
    vcl::ShowErrorMessage(owner, error);
    return;
  }
  MapWindow window(owner, FileNameOf(path), std::move(*data));
  window.exec();
}
