// The GPI reader: the records walked in file order, the open categories and
// blocks on a stack, one point read whole (its fields and the records in
// it) and handed out at a time.
#include "readers/gpi_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/record_input.h"

namespace poiwerk::readers {
namespace {

using detail::Little16;
using detail::Little32;

constexpr std::uint32_t kHeaderType = 0;
constexpr std::uint32_t kPoiType = 1;
constexpr std::uint32_t kPointType = 0x80002;
constexpr std::uint32_t kOldPointType = 2;
constexpr std::uint32_t kBlockType = 0x80008;
constexpr std::uint32_t kCategoryType = 0x80009;
constexpr std::uint32_t kOldCategoryType = 9;
constexpr std::uint32_t kAlertType = 3;
constexpr std::uint32_t kBitmapType = 5;
constexpr std::uint32_t kDescriptionType = 0xA;
constexpr std::uint32_t kNotesType = 0xE;
constexpr std::uint32_t kEndType = 0xFFFF;

// A point's fields in front of its name: latitude, longitude, two bytes
// (1) and one (whether it has an alert); the name's size behind them.
constexpr std::uint32_t kPointFieldBytes = 4 + 4 + 2 + 1;
constexpr std::uint32_t kLeastPointFields = kPointFieldBytes + 4;

constexpr std::uint16_t kCodePage1252 = 1252;
constexpr std::uint16_t kCodePageUtf8 = 65001;

// A record's head: where it starts and ends, the end of its own fields.
struct Head {
  std::uint64_t at = 0;
  std::uint32_t type = 0;
  std::uint64_t end = 0;
  std::uint64_t own_end = 0;  // the record's end where the type has no own size
  bool has_own_size = false;
};

class GpiReader final : public PointReader {
 public:
  explicit GpiReader(File& file) : in_(file) {}

  bool Next(ReadPoint& point) override {
    if (!failed_ && !done_ && !header_read_) ReadHeader();
    while (!failed_ && !done_) {
      while (!open_.empty() && in_.offset() == open_.back().end) open_.pop_back();
      if (open_.empty() && in_.AtEnd()) {
        done_ = true;  // the end record is missing, but every size added up
        break;
      }
      Head head;
      if (!ReadHead(head)) break;
      switch (head.type) {
        case kPointType:
        case kOldPointType:
          if (ReadPointRecord(head, point)) return true;
          break;
        case kCategoryType:
        case kOldCategoryType:
          OpenCategory(head);
          break;
        case kBlockType:
          if (Open(head, open_.empty() ? std::string() : open_.back().group))
            Skip(head.own_end - in_.offset());
          break;
        case kPoiType:
          ReadCodePage(head);
          break;
        case kEndType:
          if (open_.empty()) {
            done_ = true;
            break;
          }
          Skip(head.end - in_.offset());
          break;
        default:
          Skip(head.end - in_.offset());
          break;
      }
    }
    if (in_.read_failed() && !failed_) Fail(in_.read_error());
    return false;
  }

  bool failed() const override { return failed_; }
  const FsResult& error() const override { return error_; }
  const ReaderNotes& notes() const override { return notes_; }

 private:
  struct OpenRecord {
    std::uint64_t end = 0;
    std::string group;
  };

  // Record 0: the signature.
  void ReadHeader() {
    header_read_ = true;
    if (!in_.Need(8 + 6) || Little32(in_.data()) != kHeaderType ||
        std::string_view(reinterpret_cast<const char*>(in_.data()) + 8, 6) != "GRMREC") {
      Fail(in_.read_failed() ? in_.read_error()
                             : FsResult::Fail(std::string(kGpiNoSignatureText), SystemErrorKind::None));
      return;
    }
    Head head;
    if (ReadHead(head)) Skip(head.end - in_.offset());
  }

  // Record 1: the code page of the texts behind it (before it, and in a
  // file without it, 1252, as GPSBabel writes by default).
  void ReadCodePage(const Head& head) {
    if (open_.empty() && head.end - in_.offset() >= 12) {
      if (!in_.Need(12)) {
        Broken(head.at, kPastFileEndText);
        return;
      }
      if (std::string_view(reinterpret_cast<const char*>(in_.data()), 3) == "POI") {
        code_page_ = Little16(in_.data() + 8);
        if (code_page_ != kCodePage1252 && code_page_ != kCodePageUtf8) {
          Fail(FsResult::Fail(std::string(kGpiCodePageText) + std::to_string(code_page_),
                              SystemErrorKind::None));
          return;
        }
      }
    }
    Skip(head.end - in_.offset());
  }

  // The head of the record at the current offset, which must end within
  // the record it stands in; the input stands behind the head.
  bool ReadHead(Head& head) {
    head.at = in_.offset();
    const bool in_record = !open_.empty();
    const std::uint64_t limit = in_record ? open_.back().end : in_.size();
    return ReadHeadWithin(head, limit, in_record);
  }

  bool ReadHeadWithin(Head& head, std::uint64_t limit, bool in_record) {
    head.at = in_.offset();
    const auto past = in_record ? kPastParentText : kPastFileEndText;
    if (limit - std::min(limit, head.at) < 8) return Broken(head.at, past);
    if (!in_.Need(8)) return Broken(head.at, kPastFileEndText);
    head.type = Little32(in_.data());
    const std::uint32_t size = Little32(in_.data() + 4);
    head.has_own_size = (head.type >> 16) == 8;
    const std::uint32_t head_bytes = head.has_own_size ? 12 : 8;
    if (head.has_own_size && limit - head.at < 12) return Broken(head.at, past);
    if (!in_.Need(head_bytes)) return Broken(head.at, kPastFileEndText);
    const std::uint32_t own = head.has_own_size ? Little32(in_.data() + 8) : size;
    head.end = head.at + head_bytes + size;
    if (head.end > limit) return Broken(head.at, past);
    if (own > size) return Broken(head.at, kGpiOwnFieldsText);
    head.own_end = head.at + head_bytes + own;
    in_.Consume(head_bytes);
    return true;
  }

  bool Open(const Head& head, std::string group) {
    if (open_.size() == kMostNestedRecords) return Broken(head.at, kTooDeepText);
    open_.push_back({head.end, std::move(group)});
    return true;
  }

  void OpenCategory(const Head& head) {
    // The name comes first; the own size of a category counts its points
    // too (ours and GPSBabel's), so its records begin behind the name.
    raw_.clear();
    if (!ReadText(head, head.end, raw_)) return;
    std::string group;
    Decode(raw_, group);
    Open(head, std::move(group));
  }

  bool ReadPointRecord(const Head& head, ReadPoint& point) {
    const std::uint64_t fields_end = head.has_own_size ? head.own_end : head.end;
    if (fields_end - head.at - (head.has_own_size ? 12 : 8) < kLeastPointFields)
      return Broken(head.at, kTooShortText);
    if (!in_.Need(kPointFieldBytes)) return Broken(head.at, kPastFileEndText);
    const auto lat = static_cast<std::int32_t>(Little32(in_.data()));
    const auto lon = static_cast<std::int32_t>(Little32(in_.data() + 4));
    in_.Consume(kPointFieldBytes);
    raw_.clear();
    if (!ReadText(head, fields_end, raw_)) return false;
    if (head.has_own_size && !Skip(head.own_end - in_.offset())) return false;
    // The records in the point: its description or notes; the rest passed over.
    bool described = false;
    bool noted = false;
    std::uint16_t speed = 0;  // of its alert, in hundredths of a metre per second
    description_.clear();
    notes_raw_.clear();
    while (in_.offset() < head.end) {
      Head inner;
      if (!ReadHeadWithin(inner, head.end, true)) return false;
      if (inner.type == kAlertType && speed == 0 && inner.end - in_.offset() >= 4) {
        if (!in_.Need(4)) return Broken(inner.at, kPastFileEndText);
        speed = Little16(in_.data() + 2);
        in_.Consume(4);
      } else if (inner.type == kDescriptionType && !described) {
        described = true;
        if (!ReadText(inner, inner.end, description_)) return false;
      } else if (inner.type == kNotesType && !noted && inner.end > in_.offset()) {
        if (!in_.Need(1)) return Broken(inner.at, kPastFileEndText);
        const unsigned kind = in_.data()[0];
        in_.Consume(1);
        if (kind == 0x01 || kind == 0x05 || kind == 0x32) {
          noted = true;
          if (!ReadText(inner, inner.end, notes_raw_)) return false;
        }
      }
      if (!Skip(inner.end - in_.offset())) return false;
    }
    AppendSpeed(speed, raw_);
    point.name.clear();
    Decode(raw_, point.name);
    point.lat = SemicirclesText(lat);
    point.lon = SemicirclesText(lon);
    point.description.clear();
    Decode(described ? description_ : notes_raw_, point.description);
    point.group = open_.empty() ? std::string() : open_.back().group;
    return true;
  }

  // A speed alert's speed as the name of a list's point gives it, "@" and
  // the km/h behind the name, as the maker's loader takes a speed from a
  // name; as GPSBabel reads it, not behind a name that holds an "@"
  // already (GPSBabel's own files keep the speed in the name).
  static void AppendSpeed(std::uint16_t speed, std::string& name) {
    const auto kmh = static_cast<std::uint32_t>((std::uint32_t{speed} * 9 + 125) / 250);
    if (kmh == 0 || kmh > 999 || name.find('@') != std::string::npos) return;
    name.append("@").append(std::to_string(kmh));
  }

  // A text of the record `head`, which must end by `limit`: its size, then
  // for each language a code of two letters, a 16-bit length and the
  // bytes. The first language's bytes go to `text`.
  bool ReadText(const Head& head, std::uint64_t limit, std::string& text) {
    if (limit - in_.offset() < 4) return Broken(head.at, kGpiTextPastRecordText);
    if (!in_.Need(4)) return Broken(head.at, kPastFileEndText);
    const std::uint32_t size = Little32(in_.data());
    in_.Consume(4);
    if (size > limit - in_.offset()) return Broken(head.at, kGpiTextPastRecordText);
    const std::uint64_t end = in_.offset() + size;
    bool first = true;
    while (in_.offset() < end) {
      if (end - in_.offset() < 4) return Broken(head.at, kGpiTextPastRecordText);
      if (!in_.Need(4)) return Broken(head.at, kPastFileEndText);
      const std::uint16_t length = Little16(in_.data() + 2);
      in_.Consume(4);
      if (length > end - in_.offset()) return Broken(head.at, kGpiTextPastRecordText);
      if (first) {
        if (!in_.Need(length)) return Broken(head.at, kPastFileEndText);
        text.assign(reinterpret_cast<const char*>(in_.data()), length);
        in_.Consume(length);
        first = false;
      } else if (!Skip(length)) {
        return false;
      }
    }
    return true;
  }

  void Decode(const std::string& raw, std::string& out) const {
    detail::AppendTextAsUtf8(
        raw, code_page_ == kCodePageUtf8 ? detail::BinaryText::Utf8Else1252 : detail::BinaryText::Windows1252,
        out);
    detail::CutText(out);
  }

  bool Skip(std::uint64_t n) { return in_.Skip(n) || Broken(in_.offset(), kPastFileEndText); }

  bool Broken(std::uint64_t at, std::string_view why) {
    if (!failed_) Fail(in_.read_failed() ? in_.read_error() : RecordRefusal(at, why));
    return false;
  }
  void Fail(FsResult error) {
    failed_ = true;
    error_ = std::move(error);
  }

  detail::RecordInput in_;
  std::vector<OpenRecord> open_;  // the categories and blocks the input stands in, innermost last
  std::uint16_t code_page_ = kCodePage1252;
  std::string raw_;
  std::string description_;
  std::string notes_raw_;
  bool header_read_ = false;
  bool failed_ = false;
  bool done_ = false;
  FsResult error_;
  ReaderNotes notes_;
};

}  // namespace

std::unique_ptr<PointReader> MakeGpiReader(File& file) { return std::make_unique<GpiReader>(file); }

std::string GpiCategoryBitmap(File& file) {
  detail::RecordInput in(file);
  // The head of the record at the input, which must end by `limit`: its
  // type, its end, and the input behind the head.
  const auto head = [&](std::uint64_t limit, std::uint32_t& type, std::uint64_t& end) {
    if (!in.Need(8)) return false;
    type = Little32(in.data());
    const std::uint32_t size = Little32(in.data() + 4);
    const std::size_t head_bytes = (type >> 16) == 8 ? 12 : 8;
    if (!in.Need(head_bytes)) return false;
    end = in.offset() + head_bytes + size;
    if (end > limit) return false;
    in.Consume(head_bytes);
    return true;
  };
  std::uint32_t type = 0;
  std::uint64_t end = 0;
  for (;;) {
    if (!head(in.size(), type, end) || type == kEndType) return {};
    if (type == kCategoryType || type == kOldCategoryType) break;
    if (!in.Skip(end - in.offset())) return {};
  }
  // The category's name, then its records: the blocks, the bitmap.
  const std::uint64_t category_end = end;
  if (category_end - in.offset() < 4 || !in.Need(4) || Little32(in.data()) > category_end - in.offset() - 4)
    return {};
  const std::uint32_t name_size = Little32(in.data());
  in.Consume(4);
  if (!in.Skip(name_size)) return {};
  while (in.offset() < category_end) {
    if (!head(category_end, type, end)) return {};
    if (type == kBitmapType) {
      const std::uint64_t size = end - in.offset();
      if (size < 36 || size > detail::kMostBytesAtOnce || !in.Need(static_cast<std::size_t>(size))) return {};
      const unsigned char* at = in.data();
      // Its head's sizes add up: the pixels and the palette behind it.
      if (std::uint64_t{36} + Little32(at + 12) + std::uint64_t{4} * Little32(at + 20) != size) return {};
      return std::string(reinterpret_cast<const char*>(at), static_cast<std::size_t>(size));
    }
    if (!in.Skip(end - in.offset())) return {};
  }
  return {};
}

std::string SemicirclesText(std::int32_t semicircles) {
  // v = s * 180 / 2^31 = s * 45 / 2^29 degrees. For k decimals, N is v * 10^k
  // rounded; N / 10^k has s as its nearest semicircle when it is off by less
  // than half a semicircle: |N * 2^29 - s * 45 * 10^k| < 45 * 10^k / 2. With
  // |s| <= 2^31 and k <= 8, s * 45 * 10^k < 2^64.
  const bool negative = semicircles < 0;
  const std::uint64_t magnitude = negative
                                      ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(semicircles))
                                      : static_cast<std::uint64_t>(semicircles);
  constexpr std::uint64_t kUnit = std::uint64_t{1} << 29;
  std::uint64_t scale = 45;  // 45 * 10^k
  for (int k = 0;; ++k, scale *= 10) {
    const std::uint64_t product = magnitude * scale;
    std::uint64_t n = product / kUnit;
    std::uint64_t off = product % kUnit;
    if (2 * off >= kUnit) {
      ++n;
      off = kUnit - off;
    }
    if (2 * off < scale || k == 8) {
      const auto value = static_cast<std::int64_t>(n);
      return detail::FixedPointText(negative ? -value : value, k);
    }
  }
}

}  // namespace poiwerk::readers
