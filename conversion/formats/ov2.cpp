// OV2's point records and its skipper records, little-endian.
#include "formats/ov2.h"

#include <vector>

#include "formats/binary_records.h"
#include "formats/coordinates.h"
#include "formats/windows1252.h"

namespace poiwerk::detail {
namespace {

// OV2: a skipper record (type 1) stands in front of a block of records and
// gives the block's size in bytes, itself included, and the box that holds
// its points (east, north, west, south), so that a device skips a block that
// lies off its screen without reading its records. Blocks nest: the points
// held back at a time are halved along the longer side of their box until a
// block holds at most kOv2BlockPoints points; those are written in list
// order.
constexpr std::size_t kSkipperBytes = 1 + 4 * 4 + 4;
// The largest point record: type, length, coordinates, text, zero byte.
constexpr std::size_t kOv2Record = 1 + 4 + 4 + 4 + kOv2TextBytes + 1;
constexpr std::size_t kOv2BlockPoints = 32;

}  // namespace

// A record of type 2: the type byte, the record's length, longitude and
// latitude in hundred-thousandths of a degree (all little-endian 32 bits),
// the text and a zero byte. The text is the name, and the comment behind
// " - " when the line has one, in Windows-1252, at most kOv2TextBytes bytes.
bool Ov2Format::Hold(const PointFields& fields, TextEncoding encoding) {
  HeldPoint point;
  if (!ScaledCoordinate(fields.Longitude(), point.x) || !ScaledCoordinate(fields.Latitude(), point.y))
    return false;  // the check let no such one pass
  held_.MakeRoom(kOv2Record);
  std::string& records = held_.records;
  point.offset = static_cast<std::uint32_t>(records.size());
  char head[1 + 4 + 4 + 4] = {'\x02'};  // the length, known at the end, stays 0 for now
  PutLittleEndian32(static_cast<std::uint32_t>(point.y),
                    PutLittleEndian32(static_cast<std::uint32_t>(point.x), head + 5));
  records.append(head, sizeof head);
  std::size_t room = kOv2TextBytes;
  const auto piece = [&](std::string_view text) { AppendWindows1252Text(text, encoding, records, room); };
  fields.ForEachPieceOfName(piece);
  if (fields.Described()) {
    piece(" - ");
    fields.ForEachPieceOfDescription(piece);
  }
  records += '\0';
  point.size = static_cast<std::uint32_t>(records.size() - point.offset);
  SetLittleEndian(records, point.offset + 1, point.size, 4);
  held_.points.push_back(point);
  return true;
}

void Ov2Format::AppendHeld(std::string& out) {
  if (held_.points.empty()) return;
  std::vector<SpatialBlock> blocks;
  MakeSpatialBlocks(held_.points, blocks, kOv2BlockPoints, kSkipperBytes);
  for (const SpatialBlock& block : blocks) {
    out += '\x01';
    AppendLittleEndian32(block.bytes, out);
    for (const std::int32_t side : {block.east, block.north, block.west, block.south}) {
      AppendLittleEndian32(static_cast<std::uint32_t>(side), out);
    }
    if (!block.leaf) continue;
    for (std::size_t k = block.begin; k < block.end; ++k) {
      out.append(held_.records, held_.points[k].offset, held_.points[k].size);
    }
  }
  held_.Clear();
}

}  // namespace poiwerk::detail
