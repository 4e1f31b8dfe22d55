// What the readers of the binary formats (OV2, GPI) share: the file read in
// blocks through a buffer of a fixed size, with the offset of every byte
// known for the messages; the texts of those formats turned into UTF-8; and
// fixed-point coordinates written as exact decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"

namespace poiwerk::readers {

// Why a reader of a binary format refuses a record, behind "Datensatz bei
// Byte N " (its offset from the file's start, counted from 0).
inline constexpr std::string_view kPastFileEndText = "reicht über das Dateiende hinaus";
inline constexpr std::string_view kPastParentText = "reicht über den Datensatz hinaus, in dem er steht";
inline constexpr std::string_view kTooShortText = "ist kürzer, als sein Typ verlangt";
inline constexpr std::string_view kTooDeepText = "steht in mehr als 64 Datensätzen ineinander";

// How many records may stand one in the other (OV2's skippers, GPI's
// categories and blocks): the writers nest them by halving or quartering
// the points, so a real file stays far below; a hostile one would
// otherwise make the reader hold one entry per record.
inline constexpr std::size_t kMostNestedRecords = 64;

// A refusal of the record at `offset`: "Datensatz bei Byte 1234 " + reason.
FsResult RecordRefusal(std::uint64_t offset, std::string_view reason);

}  // namespace poiwerk::readers

namespace poiwerk::readers::detail {

// The most bytes a reader asks to see at once (Need): a GPI text of the
// largest length its 16-bit field allows, with its fields in front.
inline constexpr std::size_t kMostBytesAtOnce = 64 * 1024 + 64;

// A file read front to back. Need(n) makes the next n bytes visible at
// data(); Skip(n) passes over n bytes, read in blocks and dropped, so that
// a huge record costs no memory. A failed read stays failed.
class RecordInput {
 public:
  explicit RecordInput(File& file);

  // The offset of data()[0] in the file.
  std::uint64_t offset() const { return offset_; }
  // The file's size, as the file system gave it when the reader began;
  // UINT64_MAX when it could not tell.
  std::uint64_t size() const { return size_; }

  // True when the next n bytes (n <= kMostBytesAtOnce) are at data();
  // false at the end of the file (read_failed() false) or on a failure.
  bool Need(std::size_t n);
  const unsigned char* data() const { return buffer_.data() + start_; }
  void Consume(std::size_t n);
  // Passes over n bytes; false when the file ends first or a read fails.
  bool Skip(std::uint64_t n);
  // Whether the file ends exactly here.
  bool AtEnd();

  bool read_failed() const { return !read_error_.ok(); }
  const FsResult& read_error() const { return read_error_; }

 private:
  bool Fill();

  File& file_;
  std::vector<unsigned char> buffer_;
  std::size_t start_ = 0;  // the unread bytes are [start_, end_)
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = UINT64_MAX;
  bool eof_ = false;
  FsResult read_error_;
};

inline std::uint32_t Little32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
inline std::uint16_t Little16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// How a text of a binary format is taken.
enum class BinaryText {
  // No encoding declared (OV2): valid UTF-8 as UTF-8, anything else as
  // Windows-1252, the rule for lists, decided for each text on its own.
  Utf8Else1252,
  // Declared Windows-1252 (GPI code page 1252).
  Windows1252,
};

// `bytes` as UTF-8, appended to `out`. Windows-1252's five free bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 characters of their
// numbers, as the readers of lists take them.
void AppendTextAsUtf8(std::string_view bytes, BinaryText encoding, std::string& out);

// At most kMostTextBytes of a decoded text are kept: the texts of a list
// line have no limit, but a reader's memory has. The cut falls between two
// characters.
inline constexpr std::size_t kMostTextBytes = 64 * 1024;
void CutText(std::string& text);

// `value` / 10^decimals as decimal text, without the zeros at the end of
// its decimals (and without the point when none is left): 812346, 5 gives
// "8.12346", -850000, 5 gives "-8.5", 0 gives "0".
std::string FixedPointText(std::int64_t value, int decimals);

}  // namespace poiwerk::readers::detail
