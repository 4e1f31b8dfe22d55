// Reads the outline file: every size and value checked before it is used.
#include "map_outlines.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Unpacks a qCompress-packed byte array into rings of points in degrees and refuses it, with a
// German reason, at the first value that does not fit. ReadOutlines checks the declared size,
// unpacks, then walks the data once through Bytes, a cursor that stays where it is when a read
// fails. Counts are compared with the bytes left before memory is reserved or points are read.
// WorldOutlines feeds it the built-in resource and turns a refusal into empty outlines.
constexpr char kMagic[8] = {'P', 'W', 'O', 'U', 'T', 'L', '0', '1'};
constexpr int kStepMax = 32767;
// More than the file of the program holds by far; a larger size is a fault.
constexpr qsizetype kUnpackedMax = 64 * 1024 * 1024;

class Bytes {
 public:
  explicit Bytes(const QByteArray& data) : data_(data) {}
  qsizetype Left() const { return data_.size() - at_; }
  bool Read(void* to, qsizetype size) {
    if (Left() < size) return false;
    std::memcpy(to, data_.constData() + at_, static_cast<std::size_t>(size));
    at_ += size;
    return true;
  }
  bool U8(std::uint8_t& value) { return Read(&value, 1); }
  bool U32(std::uint32_t& value) {
    unsigned char b[4];
    if (!Read(b, 4)) return false;
    value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
            std::uint32_t{b[3]} << 24;
    return true;
  }
  bool I16(int& value) {
    unsigned char b[2];
    if (!Read(b, 2)) return false;
    // Low byte first, then two's complement: FE FF becomes 65534 and, as a signed 16-bit number,
    // -2.
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
    return true;
  }

 private:
  // A reference: the bytes must outlive the reader.
  const QByteArray& data_;
  qsizetype at_ = 0;
};

std::optional<Outlines> Fail(QString* why, const QString& text) {
  if (why != nullptr) *why = text;
  return std::nullopt;
}

}  // namespace

std::optional<Outlines> ReadOutlines(const QByteArray& file, QString* why) {
  // qUncompress trusts the size in front; a size beyond any outline file is
  // refused before it allocates that much.
  if (file.size() < 4) return Fail(why, QStringLiteral("zu kurz"));
  const auto* head = reinterpret_cast<const unsigned char*>(file.constData());
  // qCompress puts the unpacked size in front with its high byte first, unlike the numbers inside,
  // which U32 and I16 read low byte first.
  const std::uint32_t declared = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                 std::uint32_t{head[2]} << 8 | std::uint32_t{head[3]};
  if (declared > kUnpackedMax) return Fail(why, QStringLiteral("Größe %1 zu groß").arg(declared));
  const QByteArray data = qUncompress(file);
  // qUncompress gives an empty array on failure; a declared size of 0 ends here too.
  if (data.isEmpty() || static_cast<std::uint32_t>(data.size()) != declared)
    return Fail(why, QStringLiteral("nicht zu entpacken"));
  Bytes in(data);
  char magic[8];
  if (!in.Read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0)
    return Fail(why, QStringLiteral("keine Umrisse"));
  std::uint32_t rings = 0;
  if (!in.U32(rings)) return Fail(why, QStringLiteral("Zahl der Ringe fehlt"));
  // Each ring takes at least 5 bytes and a point.
  if (rings > static_cast<std::uint64_t>(in.Left()) / 9) return Fail(why, QStringLiteral("zu viele Ringe"));
  Outlines outlines;
  outlines.rings.reserve(rings);
  for (std::uint32_t r = 0; r < rings; ++r) {
    std::uint8_t kind = 0;
    std::uint32_t count = 0;
    if (!in.U8(kind) || !in.U32(count)) return Fail(why, QStringLiteral("Ring %1 unvollständig").arg(r));
    if (kind > OutlineRing::Coast)
      return Fail(why, QStringLiteral("Ring %1: Art %2 unbekannt").arg(r).arg(kind));
    // DrawOutlines takes the holes right behind a Land ring as its own, so a hole may follow Land
    // or another hole, but not a coast or nothing.
    if (kind == OutlineRing::Hole && (r == 0 || outlines.rings.back().kind == OutlineRing::Coast))
      return Fail(why, QStringLiteral("Ring %1: Loch ohne Fläche").arg(r));
    if (count < 2) return Fail(why, QStringLiteral("Ring %1: weniger als 2 Punkte").arg(r));
    // Divided, not multiplied: four times a large 32-bit count would wrap and could pass. This
    // check lets the loop below ignore what I16 returns.
    if (count > static_cast<std::uint64_t>(in.Left()) / 4)
      return Fail(why, QStringLiteral("Ring %1: %2 Punkte, mehr als die Datei hält").arg(r).arg(count));
    OutlineRing ring;
    ring.kind = static_cast<OutlineRing::Kind>(kind);
    ring.first = static_cast<std::uint32_t>(outlines.points.size());
    ring.count = count;
    int x = 0;
    int y = 0;
    double west = 180, east = -180, south = 90, north = -90;
    for (std::uint32_t p = 0; p < count; ++p) {
      int dx = 0;
      int dy = 0;
      in.I16(dx);  // the size was checked above
      in.I16(dy);
      // The first pair is the position itself, later pairs are steps from the point before: 100
      // and then -30 give 100 and 70.
      x = p == 0 ? dx : x + dx;
      y = p == 0 ? dy : y + dy;
      if (x < -kStepMax || x > kStepMax || y < -kStepMax || y > kStepMax)
        return Fail(why, QStringLiteral("Ring %1: Punkt %2 außerhalb der Erde").arg(r).arg(p));
      // 32767 steps make 180 degrees of longitude or 90 of latitude; the -32768 that I16 can
      // return was refused above.
      const double lon = x * 180.0 / kStepMax;
      const double lat = y * 90.0 / kStepMax;
      west = std::min(west, lon);
      east = std::max(east, lon);
      south = std::min(south, lat);
      north = std::max(north, lat);
      outlines.points.emplace_back(lon, lat);
    }
    ring.bounds = QRectF(QPointF(west, south), QPointF(east, north));
    outlines.rings.push_back(ring);
  }
  if (in.Left() != 0) return Fail(why, QStringLiteral("%1 Bytes hinter dem letzten Ring").arg(in.Left()));
  return outlines;
}

Outlines WorldOutlines() {
  QFile file(QStringLiteral(":/outlines/world-50m.bin"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The file is built into the program and read by the tests: a fault here
  // is caught there, the map then has no outlines.
  std::optional<Outlines> outlines = ReadOutlines(file.readAll());
  return outlines ? std::move(*outlines) : Outlines{};
}
