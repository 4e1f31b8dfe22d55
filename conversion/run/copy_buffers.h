// The normalising copy's buffers and its loop: a list read block by block
// and each block made normalised (a CR in front of every LF, TAB and NUL
// left out) for the scratch file and the line pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "files/file_system.h"
#include "files/new_file.h"
#include "pass/line_pass.h"
#include "scan/byte_scan.h"

namespace poiwerk::detail {

// The buffers of the normalising copy: the block read and the block made of
// it. With a worker thread the copy makes its blocks in two buffers by
// turns, so that the line pass reads one while the copy fills the other.
// Left uninitialised: a small file touches only the pages it uses.
class CopyBuffers {
 public:
  CopyBuffers(std::size_t block_size, int turns)
      : block_size_(block_size),
        turns_(turns),
        in_{std::make_unique_for_overwrite<char[]>(block_size),
            turns > 1 ? std::make_unique_for_overwrite<char[]>(block_size) : nullptr},
        out_{std::make_unique_for_overwrite<char[]>(2 * block_size + 16),  // all LF: twice the size
             turns > 1 ? std::make_unique_for_overwrite<char[]>(2 * block_size + 16) : nullptr} {}

  std::size_t block_size() const { return block_size_; }
  // The buffer a block is read into; by turns, where the worker makes the
  // normalised blocks as well (csv and asc).
  char* in() { return in_[0].get(); }
  char* NextIn() {
    char* const in = in_[next_in_].get();
    next_in_ = (next_in_ + 1) % turns_;
    return in;
  }
  // The buffer for the next block made, which holds at least twice a
  // block and 16 bytes.
  char* NextOut() {
    char* const out = out_[next_].get();
    next_ = (next_ + 1) % turns_;
    return out;
  }

 private:
  std::size_t block_size_;
  int turns_;
  std::unique_ptr<char[]> in_[2];
  std::unique_ptr<char[]> out_[2];
  int next_ = 0;
  int next_in_ = 0;
};

// Normalises the input block by block and hands each block to `take`: a CR
// in front of every LF; TAB and NUL left out (noted in `dropped` for a
// report); every other byte, CR and byte 26 included, as it is. Notes in
// `after` what stands behind the first byte 26.
template <class Take>
void Normalise(File& input, CopyBuffers& buffers, AfterEndMark& after, DroppedBytes* dropped, Take&& take) {
  std::uint64_t position = 0;  // of a block's first byte in the normalised bytes
  for (;;) {
    std::size_t got = 0;
    char* const in = buffers.in();
    Check(input.Read(in, buffers.block_size(), got));
    if (got == 0) return;
    after.Take(std::string_view(in, got));
    char* const out = buffers.NextOut();
    char* dst = nullptr;
    if (dropped == nullptr) {
      dst = detail::CopyNormalisedBytes(in, in + got, out);
    } else {
      dst = detail::CopyNormalisedBytes(in, in + got, out, [&](const char* at) {
        dropped->Note(position + static_cast<std::uint64_t>(at - out));
      });
    }
    const auto size = static_cast<std::size_t>(dst - out);
    take(std::string_view(out, size));
    position += size;
  }
}

}  // namespace poiwerk::detail
