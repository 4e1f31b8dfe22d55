// GPI's records: the file's header, the category, the points in blocks,
// all numbers little-endian. Where the records beyond a point's name and
// description stand, and what their fields hold (the alert, the bitmap and
// a point's reference to it), is as GPSBabel's documentation of the format
// and its writer (garmin_gpi) give it.
#include "formats/gpi.h"

#include <bit>
#include <cstring>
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
  fill(at + 8);
  const auto length = static_cast<std::uint32_t>(out.size() - at - 8);
  SetLittleEndian(out, at, length + 4, 4);
  SetLittleEndian(out, at + 6, length, 2);
}

// A point's alert (type 3): the record's head, 12 bytes of fields, as
// GPSBabel's writer makes them.
constexpr std::size_t kAlertRecord = 8 + 12;
// A point's reference to the category's bitmap (type 4): its number, 0.
constexpr std::size_t kBitmapReference = 8 + 2;

// The largest point record: its head and fields, the name, the alert, the
// bitmap's reference, the description's record.
constexpr std::size_t kGpiRecord =
    12 + 8 + 3 + 8 + kGpiTextBytes + kAlertRecord + kBitmapReference + 8 + 8 + kGpiTextBytes;

// Where a point record holds the byte that tells it has an alert.
constexpr std::size_t kAlertFlagAt = 22;

// A hash of bytes: not for secrets, only so that files of other points get
// other times, at little cost beside writing them. The eight-byte words
// are summed in eight lanes, each word's place within 64 bytes its lane
// (a changed byte changes its lane's sum; a record of another length moves
// every byte behind it to other places); the lanes, the rest and the
// length are then mixed in by multiplication.
constexpr std::uint64_t kHashFactor = 0x9E3779B97F4A7C15;

std::uint64_t MixHash(std::uint64_t hash) {
  hash ^= hash >> 30;
  hash *= 0xBF58476D1CE4E5B9;
  hash ^= hash >> 27;
  hash *= 0x94D049BB133111EB;
  return hash ^ (hash >> 31);
}

// Eight bytes as a little-endian number, on any machine.
std::uint64_t Word(const char* at) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int k = 0; k < 8; ++k) swapped = (swapped << 8) | ((value >> (8 * k)) & 0xFF);
    value = swapped;
  }
  return value;
}

void HashNumber(std::uint64_t& hash, std::uint64_t number) {
  hash = (hash ^ number) * kHashFactor;
  hash ^= hash >> 29;
}

void HashBytes(std::uint64_t& hash, std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  std::uint64_t lanes[8] = {};
  for (; end - at >= 64; at += 64) {
    for (int k = 0; k < 8; ++k) lanes[k] += Word(at + 8 * k);
  }
  for (const std::uint64_t lane : lanes) HashNumber(hash, lane);
  for (; end - at >= 8; at += 8) HashNumber(hash, Word(at));
  char last[8] = {};
  std::memcpy(last, at, static_cast<std::size_t>(end - at));
  HashNumber(hash, Word(last) ^ (std::uint64_t{bytes.size()} << 56));
}

}  // namespace

bool TakeSpeed(std::string_view& name, std::uint16_t& speed) {
  const std::size_t at = name.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view digits = name.substr(at + 1);
  if (digits.empty() || digits.size() > 3 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  std::uint32_t kmh = 0;
  for (const char digit : digits) kmh = kmh * 10 + static_cast<std::uint32_t>(digit - '0');
  if (kmh == 0) return false;
  std::string_view before = name.substr(0, at);
  while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
  if (before.empty()) return false;
  name = before;
  // km/h in hundredths of a metre per second: 100 000 / 3600.
  speed = static_cast<std::uint16_t>(kmh * 250 / 9);
  return true;
}

std::uint32_t GpiCreationTime(std::uint64_t hash) {
  // 2015-01-01 00:00 UTC in Garmin's seconds, and ten years of 365 days
  // and the leap days 2016 and 2020 and 2024 less one.
  constexpr std::uint32_t kFrom = 789004800;
  constexpr std::uint32_t kSpan = 3652 * 86400;
  return kFrom + static_cast<std::uint32_t>(MixHash(hash) % kSpan);
}

std::string GpiBitmapRecord(const BmpImage& image) {
  const std::uint32_t bits = image.bits == 24 ? 32 : image.bits;
  const std::uint32_t row_bytes = (image.width * bits + 31) / 32 * 4;
  const std::uint32_t pixels = row_bytes * image.height;
  constexpr std::uint32_t kFortyFour = 0x2C;  // GPSBabel's, the head being 36 bytes
  std::string out;
  AppendLittleEndian16(0, out);
  AppendLittleEndian16(static_cast<std::uint16_t>(image.height), out);
  AppendLittleEndian16(static_cast<std::uint16_t>(image.width), out);
  AppendLittleEndian16(static_cast<std::uint16_t>(row_bytes), out);
  AppendLittleEndian16(static_cast<std::uint16_t>(bits), out);
  AppendLittleEndian16(0, out);
  AppendLittleEndian32(pixels, out);
  AppendLittleEndian32(kFortyFour, out);
  AppendLittleEndian32(bits == 8 ? 256 : 0, out);
  AppendLittleEndian32(0xFF00FF, out);
  AppendLittleEndian32(1, out);
  AppendLittleEndian32(kFortyFour + pixels, out);
  if (image.bits == 24) {
    for (std::uint32_t row = 0; row < image.height; ++row) {
      const std::size_t at = std::size_t{row} * image.row_bytes;
      for (std::uint32_t x = 0; x < image.width; ++x) {
        out.append(image.rows, at + 3 * std::size_t{x}, 3);
        out += '\0';
      }
    }
  } else {
    out.append(image.rows);
  }
  if (bits == 8) {
    // A BMP's palette holds blue, green, red; a GPI's red, green, blue.
    for (const std::uint32_t colour : image.palette) {
      AppendLittleEndian32(((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF), out);
    }
  }
  return out;
}

GpiFormat::GpiFormat(std::string_view list_name, const GpiSetup& setup) : setup_(setup) {
  TakeSpeed(list_name, list_speed_);
  category_name_ = list_name;
}

GpiFormat::GpiFormat(std::string_view list_name, std::uint64_t points_bytes)
    : category_name_(list_name), points_bytes_before_(points_bytes) {}

// The file's header: its kind, its creation time and a name, then the
// kind of data, POI, and the code page of its texts; then the head of
// the category.
void GpiFormat::AppendHead(std::string& out, std::uint32_t time, std::uint32_t size,
                           std::uint32_t own) const {
  constexpr std::string_view kFileName = "Poiwerk";
  if (!setup_.file_header) {
    // A category behind another list's (GpiSetup::file_header).
    AppendCategoryHead(out, size, own);
    return;
  }
  AppendLittleEndian32(0, out);
  AppendLittleEndian32(static_cast<std::uint32_t>(8 + 4 + 2 + 2 + kFileName.size()), out);
  out.append("GRMREC00");
  AppendLittleEndian32(time, out);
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
  AppendCategoryHead(out, size, own);
}

// The category (type 0x80009): its size, that of its own fields (all but
// its bitmap); its name follows.
void GpiFormat::AppendCategoryHead(std::string& out, std::uint32_t size, std::uint32_t own) {
  AppendLittleEndian32(0x80009, out);
  AppendLittleEndian32(size, out);
  AppendLittleEndian32(own, out);
}

// The time and the sizes stay 0 until every point is written (LateBytes).
void GpiFormat::AppendHeader(std::string& out) {
  hash_ = 0;
  HashNumber(hash_, part_);
  HashNumber(hash_, setup_.proximity_metres);
  HashBytes(hash_, setup_.bitmap);
  HashBytes(hash_, category_name_);
  head_at_ = out.size();
  AppendHead(out, 0, 0, 0);
  const std::size_t name_at = out.size();
  AppendGpiText(out, [&](std::size_t) {
    std::size_t room = kGpiTextBytes;
    AppendWindows1252Text(category_name_, EncodingOfText(category_name_), out, room);
  });
  category_size_ = (out.size() - name_at) + points_bytes_before_;
}

// The points held back, then the category's bitmap (type 5), as
// GPSBabel's writer places it, behind the points; the file ends with a
// record of type 0xFFFF.
void GpiFormat::AppendFooter(std::string& out) {
  AppendHeld(out);
  if (!setup_.bitmap.empty()) {
    CheckSizeField(category_size_ + BitmapRecordBytes());
    AppendLittleEndian32(5, out);
    AppendLittleEndian32(static_cast<std::uint32_t>(setup_.bitmap.size()), out);
    out.append(setup_.bitmap);
  }
  if (setup_.list_hash != nullptr) *setup_.list_hash = hash_;
  if (!setup_.end_record) return;
  AppendLittleEndian32(0xFFFF, out);
  AppendLittleEndian32(0, out);
}

// A point record (type 0x80002): the type, the size of what follows the
// next field, the size of the point's own fields (latitude and longitude
// in semicircles, 1, whether it has an alert, and the name), then its
// alert (type 3) where it has a speed or the run a distance, its
// reference to the category's bitmap (type 4) where there is one, and the
// description's record (type 0xA) when the line has comment fields. All
// numbers little-endian.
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
  std::uint16_t speed = 0;
  AppendGpiText(out, [&](std::size_t text_at) {
    std::size_t room = kGpiTextBytes;
    fields.ForEachPieceOfName(
        [&](std::string_view text) { AppendWindows1252Text(text, encoding, out, room); });
    // The device shows the name without its speed, as the loader's files
    // hold it.
    std::string_view name(out.data() + text_at, out.size() - text_at);
    if (!name.empty() && name.back() >= '0' && name.back() <= '9' && TakeSpeed(name, speed)) {
      out.resize(text_at + name.size());
    }
  });
  const auto own = static_cast<std::uint32_t>(out.size() - point.offset - 12);
  if (speed == 0) speed = list_speed_;
  if (speed != 0 || setup_.proximity_metres != 0) {
    out[point.offset + kAlertFlagAt] = 1;
    // The distance in metres, the speed, then what GPSBabel's writer
    // writes there: 0x100100, 1, 1, the kind of alert (4: a distance
    // alone, 5: a speed) and 0x10.
    char alert[kAlertRecord] = {3, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10, 0, 1, 1, 4, 0x10};
    alert[8] = static_cast<char>(setup_.proximity_metres & 0xFF);
    alert[9] = static_cast<char>(setup_.proximity_metres >> 8);
    alert[10] = static_cast<char>(speed & 0xFF);
    alert[11] = static_cast<char>(speed >> 8);
    if (speed != 0) alert[18] = 5;
    out.append(alert, sizeof alert);
  }
  if (!setup_.bitmap.empty()) out.append("\4\0\0\0\2\0\0\0\0\0", kBitmapReference);
  if (fields.Described()) {
    AppendLittleEndian32(0xA, out);
    const std::size_t size_at = out.size();
    AppendLittleEndian32(0, out);
    AppendGpiText(out, [&](std::size_t) {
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

// The points held back, in blocks of at most 128 of them: each a record of
// type 0x80008 with the box that holds its points (north, east, south,
// west) in front of them, so that a device skips a block off its screen,
// and whether any of its points has an alert.
void GpiFormat::AppendHeld(std::string& out) {
  constexpr std::size_t kGpiBlockPoints = 128;
  constexpr std::uint32_t kBlockFields = 4 * 4 + 4 + 2 + 1;
  if (held_.points.empty()) return;
  // The file's time comes of its records in list order, as they are held.
  HashBytes(hash_, held_.records);
  std::vector<SpatialBlock> blocks;
  MakeSpatialBlocks(held_.points, blocks, kGpiBlockPoints, 12 + kBlockFields);
  for (const SpatialBlock& block : blocks) {
    if (!block.leaf) continue;
    std::uint32_t block_size = kBlockFields;
    char alerts = '\0';
    for (std::size_t k = block.begin; k < block.end; ++k) {
      block_size += held_.points[k].size;
      alerts |= held_.records[held_.points[k].offset + kAlertFlagAt];
    }
    // The category's size field must hold it and the bitmap: refused
    // before it cannot.
    CheckSizeField(category_size_ + 12 + block_size + BitmapRecordBytes());
    category_size_ += 12 + std::uint64_t{block_size};
    AppendLittleEndian32(0x80008, out);
    AppendLittleEndian32(block_size, out);
    AppendLittleEndian32(kBlockFields, out);
    for (const std::int32_t side : {block.north, block.east, block.south, block.west}) {
      AppendLittleEndian32(static_cast<std::uint32_t>(side), out);
    }
    AppendLittleEndian32(0, out);
    AppendLittleEndian16(1, out);
    out += alerts;
    for (std::size_t k = block.begin; k < block.end; ++k) {
      out.append(held_.records, held_.points[k].offset, held_.points[k].size);
    }
  }
  held_.Clear();
}

// From the creation time to the category's second size field: the bytes
// between them are the same as the header wrote them.
bool GpiFormat::LateBytes(std::uint64_t& offset, std::string& bytes) const {
  // Behind another list's category, from its first size field on.
  const std::size_t from = setup_.file_header ? kGpiTimeAt : 4;
  std::string head;
  const auto own = static_cast<std::uint32_t>(category_size_);
  AppendHead(head, GpiCreationTime(hash_), static_cast<std::uint32_t>(category_size_ + BitmapRecordBytes()),
             own);
  offset = head_at_ + from;
  bytes.assign(head, from, std::string::npos);
  return true;
}

}  // namespace poiwerk::detail
