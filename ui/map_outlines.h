// The outlines of the countries and coasts under the map window's points:
// Natural Earth's, built into the program (ui/outlines/README.md).
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct OutlineRing {
  enum Kind : std::uint8_t { Land = 0, Hole = 1, Coast = 2 };
  Kind kind = Land;
  std::uint32_t first = 0;  // into Outlines::points
  std::uint32_t count = 0;
  QRectF bounds;  // in degrees: x longitude, y latitude
};

struct Outlines {
  std::vector<QPointF> points;  // x longitude, y latitude, in degrees
  std::vector<OutlineRing> rings;
};

// Reads the outline file (packed as qCompress packs): nothing, with the
// reason in `why`, when its sizes or values do not hold together.
std::optional<Outlines> ReadOutlines(const QByteArray& file, QString* why = nullptr);

// The program's own outlines, from its resources.
Outlines WorldOutlines();
