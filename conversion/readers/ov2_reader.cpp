// The OV2 reader: the records walked in file order, the open skippers'
// block ends on a stack, one point handed out at a time.
#include "readers/ov2_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/record_input.h"

namespace poiwerk::readers {
namespace {

using detail::Little32;

constexpr std::uint32_t kSkipperBytes = 1 + 4 + 4 * 4;
constexpr std::uint32_t kPointHeadBytes = 1 + 4 + 4 + 4;

// The least size of a record of `type`; 0 for a type OV2 does not have.
std::uint32_t LeastSize(unsigned type) {
  switch (type) {
    case 0:
      return 5;
    case 1:
      return kSkipperBytes;
    case 2:
    case 3:
      return kPointHeadBytes + 1;  // an empty text and its zero byte
    default:
      return 0;
  }
}

// Why the record of `type` and `size` at `at` does not fit before `limit`
// (its block's end, or the file's, `in_block` telling which); empty when
// it does.
std::string RecordProblem(unsigned type, std::uint32_t size, std::uint64_t at, std::uint64_t limit,
                          bool in_block) {
  const std::uint32_t least = LeastSize(type);
  if (least == 0) return std::string(kOv2UnknownTypeText) + std::to_string(type);
  if (size < least) return std::string(kTooShortText);
  if (size > limit || at > limit - size) return std::string(in_block ? kPastParentText : kPastFileEndText);
  return {};
}

class Ov2Reader final : public PointReader {
 public:
  explicit Ov2Reader(File& file) : in_(file) {}

  bool Next(ReadPoint& point) override {
    while (!failed_ && !done_) {
      while (!block_ends_.empty() && in_.offset() == block_ends_.back()) block_ends_.pop_back();
      const std::uint64_t at = in_.offset();
      if (block_ends_.empty() && in_.AtEnd()) {
        done_ = true;
        break;
      }
      if (!in_.Need(5)) return Broken(at, kPastFileEndText);
      const unsigned type = in_.data()[0];
      const std::uint32_t size = Little32(in_.data() + 1);
      const bool in_block = !block_ends_.empty();
      const std::string problem =
          RecordProblem(type, size, at, in_block ? block_ends_.back() : in_.size(), in_block);
      if (!problem.empty()) return Broken(at, problem);
      if (type == 1) {
        if (!in_.Need(kSkipperBytes)) return Broken(at, kPastFileEndText);
        if (block_ends_.size() == kMostNestedRecords) return Broken(at, kTooDeepText);
        in_.Consume(kSkipperBytes);
        block_ends_.push_back(at + size);
        ++notes_.records_passed_over;
      } else if (type == 0) {
        ++notes_.records_passed_over;
        ++notes_.deleted_records;
        if (!in_.Skip(size)) return Broken(at, kPastFileEndText);
      } else {
        return ReadPointRecord(at, size, point);
      }
    }
    if (in_.read_failed() && !failed_) Fail(in_.read_error());
    return false;
  }

  bool failed() const override { return failed_; }
  const FsResult& error() const override { return error_; }
  const ReaderNotes& notes() const override { return notes_; }

 private:
  bool ReadPointRecord(std::uint64_t at, std::uint32_t size, ReadPoint& point) {
    if (!in_.Need(kPointHeadBytes)) return Broken(at, kPastFileEndText);
    const auto x = static_cast<std::int32_t>(Little32(in_.data() + 5));
    const auto y = static_cast<std::int32_t>(Little32(in_.data() + 9));
    in_.Consume(kPointHeadBytes);
    // The text up to its zero byte, kept up to kMostTextBytes; the rest of
    // the record is passed over.
    raw_.clear();
    std::uint64_t left = size - kPointHeadBytes;
    bool ended = false;
    while (left > 0 && !ended) {
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, detail::kMostBytesAtOnce));
      if (!in_.Need(step)) return Broken(at, kPastFileEndText);
      const auto* const bytes = reinterpret_cast<const char*>(in_.data());
      const std::string_view piece(bytes,
                                   static_cast<std::size_t>(std::find(bytes, bytes + step, '\0') - bytes));
      ended = piece.size() < step;
      raw_.append(piece.substr(0, detail::kMostTextBytes - std::min(raw_.size(), detail::kMostTextBytes)));
      in_.Consume(step);
      left -= step;
    }
    if (!in_.Skip(left)) return Broken(at, kPastFileEndText);
    point.lon = detail::FixedPointText(x, 5);
    point.lat = detail::FixedPointText(y, 5);
    point.name.clear();
    detail::AppendTextAsUtf8(raw_, detail::BinaryText::Utf8Else1252, point.name);
    detail::CutText(point.name);
    point.description.clear();
    point.group.clear();
    return true;
  }

  bool Broken(std::uint64_t at, std::string_view why) {
    // A read that failed is the cause, not the record.
    Fail(in_.read_failed() ? in_.read_error() : RecordRefusal(at, why));
    return false;
  }
  void Fail(FsResult error) {
    failed_ = true;
    error_ = std::move(error);
  }

  detail::RecordInput in_;
  std::vector<std::uint64_t> block_ends_;  // of the skippers whose blocks are open, innermost last
  std::string raw_;
  bool failed_ = false;
  bool done_ = false;
  FsResult error_;
  ReaderNotes notes_;
};

}  // namespace

std::unique_ptr<PointReader> MakeOv2Reader(File& file) { return std::make_unique<Ov2Reader>(file); }

bool Ov2RecordsAddUp(std::string_view first_bytes, bool whole) {
  const std::uint64_t end = first_bytes.size();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(first_bytes.data());
  std::vector<std::uint64_t> block_ends;
  std::uint64_t at = 0;
  while (at < end) {
    while (!block_ends.empty() && at == block_ends.back()) block_ends.pop_back();
    if (end - at < 5) return !whole;
    const unsigned type = bytes[at];
    const std::uint32_t size = Little32(bytes + at + 1);
    const bool in_block = !block_ends.empty();
    const std::uint64_t limit = in_block ? block_ends.back() : whole ? end : UINT64_MAX;
    if (!RecordProblem(type, size, at, limit, in_block).empty()) return false;
    if (type == 1) {
      if (block_ends.size() == kMostNestedRecords) return false;
      block_ends.push_back(at + size);
      at += kSkipperBytes;
    } else {
      at += size;
    }
  }
  return end > 0;
}

}  // namespace poiwerk::readers
