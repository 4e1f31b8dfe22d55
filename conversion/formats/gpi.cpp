// GPI's records: the file's header, the category, the points in blocks,
// all numbers little-endian.
#include "formats/gpi.h"

#include <vector>

#include "formats/binary_records.h"
#include "formats/coordinates.h"
#include "formats/windows1252.h"

namespace poiwerk::detail {
namespace {

// A GPI text: its length and the language's code (EN, as the maker's POI
// loader writes it), the length again, then the text itself, which `fill`
// appends in the file's code page.
template <class Fill>
void AppendGpiText(std::string& out, Fill&& fill) {
  const std::size_t at = out.size();
  out.append("\0\0\0\0EN\0\0", 8);  // the lengths, known once the text is there
  fill();
  const auto length = static_cast<std::uint32_t>(out.size() - at - 8);
  SetLittleEndian(out, at, length + 4, 4);
  SetLittleEndian(out, at + 6, length, 2);
}

// The largest point record: its head and fields, the name, the
// description's record.
constexpr std::size_t kGpiRecord = 12 + 8 + 3 + 8 + kGpiTextBytes + 8 + 8 + kGpiTextBytes;

}  // namespace

void GpiFormat::AppendHeader(std::string& out) {
  if (setup_.file_header) AppendFileHeader(out);
  AppendCategoryHead(out);
}

void GpiFormat::AppendFileHeader(std::string& out) {
  // The file's header: its kind and a name (no date, so that the same
  // list gives the same file), then the kind of data, POI, and the
  // code page of its texts.
  constexpr std::string_view kFileName = "Poiwerk";
  AppendLittleEndian32(0, out);
  AppendLittleEndian32(static_cast<std::uint32_t>(8 + 4 + 2 + 2 + kFileName.size()), out);
  out.append("GRMREC00");
  AppendLittleEndian32(0, out);  // the date
  AppendLittleEndian16(0, out);
  AppendLittleEndian16(static_cast<std::uint16_t>(kFileName.size()), out);
  out.append(kFileName);
  AppendLittleEndian32(1, out);
  AppendLittleEndian32(12, out);
  out.append(
      "POI\0\0\0"
      "00",
      8);
  AppendLittleEndian16(kGpiCodePage, out);
  AppendLittleEndian16(0, out);
}

void GpiFormat::AppendFooter(std::string& out) {
  AppendHeld(out);
  if (!setup_.end_record) return;
  AppendLittleEndian32(0xFFFF, out);
  AppendLittleEndian32(0, out);
}

// A point record (type 0x80002): the type, the size of what follows the
// next field, the size of the point's own fields (latitude and longitude in
// semicircles, 1, 0 and the name), then the description's record (type
// 0xA) when the line has comment fields. All numbers little-endian.
bool GpiFormat::Hold(const PointFields& fields, TextEncoding encoding) {
  HeldPoint point;
  if (!GpiCoordinate(fields.Longitude(), point.x) || !GpiCoordinate(fields.Latitude(), point.y))
    return false;  // the check let none pass
  held_.MakeRoom(kGpiRecord);
  std::string& out = held_.records;
  point.offset = static_cast<std::uint32_t>(out.size());
  char head[4 * 5 + 2 + 1] = {};  // the sizes, known at the end, stay 0 for now
  PutLittleEndian32(0x80002, head);
  PutLittleEndian32(static_cast<std::uint32_t>(point.x),
                    PutLittleEndian32(static_cast<std::uint32_t>(point.y), head + 12));
  head[20] = 1;
  out.append(head, sizeof head);
  AppendGpiText(out, [&] {
    std::size_t room = kGpiTextBytes;
    fields.ForEachPieceOfName(
        [&](std::string_view text) { AppendWindows1252Text(text, encoding, out, room); });
  });
  const auto own = static_cast<std::uint32_t>(out.size() - point.offset - 12);
  if (fields.Described()) {
    AppendLittleEndian32(0xA, out);
    const std::size_t size_at = out.size();
    AppendLittleEndian32(0, out);
    AppendGpiText(out, [&] {
      std::size_t room = kGpiTextBytes;
      fields.ForEachPieceOfDescription(
          [&](std::string_view text) { AppendWindows1252Text(text, encoding, out, room); });
    });
    SetLittleEndian(out, size_at, static_cast<std::uint32_t>(out.size() - size_at - 4), 4);
  }
  point.size = static_cast<std::uint32_t>(out.size() - point.offset);
  SetLittleEndian(out, point.offset + 4, point.size - 12, 4);
  SetLittleEndian(out, point.offset + 8, own, 4);
  held_.points.push_back(point);
  return true;
}

// The category (type 0x80009): its size, the size of its own fields (the
// same: it has no picture), its name, the list's name, then its points in
// blocks of nearby ones, each a record of type 0x80008 with the box that
// holds its points (north, east, south, west) in front of them, so that a
// device skips a block off its screen. The file ends with a record of type
// 0xFFFF. The category's head is written with the file's header, its size
// as 0 until every point is written (LateBytes).
void GpiFormat::AppendCategoryHead(std::string& out) {
  std::string name;
  AppendGpiText(name, [&] {
    std::size_t room = kGpiTextBytes;
    const std::string_view shown = setup_.category_name.empty() ? list_name_ : setup_.category_name;
    AppendWindows1252Text(shown, EncodingOfText(shown), name, room);
  });
  size_at_ = out.size() + 4;
  category_size_ = name.size() + points_bytes_before_;
  AppendLittleEndian32(0x80009, out);
  AppendLittleEndian32(0, out);
  AppendLittleEndian32(0, out);
  out.append(name);
}

// The points held back, in blocks of at most 128 of them.
void GpiFormat::AppendHeld(std::string& out) {
  constexpr std::size_t kGpiBlockPoints = 128;
  constexpr std::uint32_t kBlockFields = 4 * 4 + 4 + 2 + 1;
  if (held_.points.empty()) return;
  std::vector<SpatialBlock> blocks;
  MakeSpatialBlocks(held_.points, blocks, kGpiBlockPoints, 12 + kBlockFields);
  for (const SpatialBlock& block : blocks) {
    if (!block.leaf) continue;
    std::uint32_t block_size = kBlockFields;
    for (std::size_t k = block.begin; k < block.end; ++k) block_size += held_.points[k].size;
    // The category's size field must hold it: refused before it cannot.
    CheckSizeField(category_size_ + 12 + block_size);
    category_size_ += 12 + std::uint64_t{block_size};
    AppendLittleEndian32(0x80008, out);
    AppendLittleEndian32(block_size, out);
    AppendLittleEndian32(kBlockFields, out);
    for (const std::int32_t side : {block.north, block.east, block.south, block.west}) {
      AppendLittleEndian32(static_cast<std::uint32_t>(side), out);
    }
    AppendLittleEndian32(0, out);
    AppendLittleEndian16(1, out);
    out += '\0';
    for (std::size_t k = block.begin; k < block.end; ++k) {
      out.append(held_.records, held_.points[k].offset, held_.points[k].size);
    }
  }
  held_.Clear();
}

bool GpiFormat::LateBytes(std::uint64_t& offset, std::string& bytes) const {
  offset = size_at_;
  bytes.clear();
  const auto size = static_cast<std::uint32_t>(category_size_);
  AppendLittleEndian32(size, bytes);
  AppendLittleEndian32(size, bytes);
  return true;
}

}  // namespace poiwerk::detail
