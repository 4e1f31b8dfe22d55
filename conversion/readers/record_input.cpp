// The buffered input, the texts and the coordinates of the binary readers.
#include "readers/record_input.h"

#include <algorithm>
#include <cstring>

#include "files/utf16_names.h"
#include "text/message_text.h"

namespace poiwerk::readers {

FsResult RecordRefusal(std::uint64_t offset, std::string_view reason) {
  return FsResult::Fail("Datensatz bei Byte " + std::to_string(offset) + " " + std::string(reason),
                        SystemErrorKind::None);
}

}  // namespace poiwerk::readers

namespace poiwerk::readers::detail {
namespace {

// Reads go to the file in blocks of this size; the buffer holds one block
// and what Need may keep of the one before.
constexpr std::size_t kBlockBytes = 64 * 1024;

// The characters of the Windows-1252 bytes 0x80 to 0x9F.
constexpr char32_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Need calls Fill only while fewer than kMostBytesAtOnce bytes are unread, so once these are moved
// to the front a whole block still fits behind them.
RecordInput::RecordInput(File& file) : file_(file), buffer_(kBlockBytes + kMostBytesAtOnce) {
  FileIdentity identity;
  // Otherwise size_ stays UINT64_MAX, and a record past the end shows only when reading runs out.
  if (file_.Identify(identity).ok() && identity.exists) size_ = identity.size;
}

bool RecordInput::Fill() {
  if (eof_ || read_failed()) return false;
  // Moving the unread bytes makes room behind them; pointers taken from data() earlier no longer
  // hold.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  std::size_t got = 0;
  const FsResult read =
      file_.Read(reinterpret_cast<char*>(buffer_.data() + end_), buffer_.size() - end_, got);
  if (!read.ok()) {
    read_error_ = read;
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

bool RecordInput::Need(std::size_t n) {
  n = std::min(n, kMostBytesAtOnce);
  while (end_ - start_ < n) {
    if (!Fill()) return false;
  }
  return true;
}

// Nothing is checked here: the n bytes must already be in the buffer. Both counters move together,
// so offset_ stays that of data()[0].
void RecordInput::Consume(std::size_t n) {
  start_ += n;
  offset_ += n;
}

bool RecordInput::Skip(std::uint64_t n) {
  while (n > 0) {
    if (start_ == end_ && !Fill()) return false;
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - start_));
    Consume(step);
    n -= step;
  }
  return true;
}

// Unread bytes answer at once; only an empty buffer costs a read, and a failed read is no end.
bool RecordInput::AtEnd() { return start_ == end_ && !Fill() && !read_failed(); }

void AppendTextAsUtf8(std::string_view bytes, BinaryText encoding, std::string& out) {
  // One invalid sequence sends the whole text down the Windows-1252 path: 0xC3 0xBC is kept as
  // "ü", a lone 0xFC becomes "ü" below.
  if (encoding == BinaryText::Utf8Else1252 && IsValidUtf8(bytes)) {
    out.append(bytes);
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      poiwerk::detail::AppendUtf8(byte < 0xA0 ? kWindows1252High[byte - 0x80] : char32_t{byte}, out);
    }
  }
}

void CutText(std::string& text) {
  if (text.size() <= kMostTextBytes) return;
  std::size_t cut = kMostTextBytes;
  // Back to the first byte of a character: UTF-8's continuation bytes are
  // 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  text.resize(cut);
}

std::string FixedPointText(std::int64_t value, int decimals) {
  const bool negative = value < 0;
  // Negating as unsigned also holds for the smallest int64, whose positive value does not fit the
  // signed type.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // Zeros in front leave at least one digit before the point: -5 with 5 decimals becomes "000005",
  // then "-0.00005".
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  std::string text = negative && magnitude != 0 ? "-" : "";
  const std::size_t whole = digits.size() - static_cast<std::size_t>(decimals);
  text.append(digits, 0, whole);
  // For 800000 the last nonzero digit is at 0, before whole = 1, so the result is "8" without a
  // point.
  std::size_t last = digits.find_last_not_of('0');
  if (last != std::string::npos && last >= whole) {
    text += '.';
    text.append(digits, whole, last + 1 - whole);
  }
  return text;
}

}  // namespace poiwerk::readers::detail
