// Where a report's lines learn the TAB and NUL bytes the normalising copy
// left out: from the worker's own copy as it goes, or from the list read a
// second time alongside the line pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "files/file_system.h"
#include "files/new_file.h"
#include "pass/line_pass.h"
#include "run/block_sizes.h"

namespace poiwerk::detail {

// For a run's report: the TAB and NUL bytes that the normalising copy left
// out, by their positions in the normalised bytes, as the line pass counts
// them.
class DropSource {
 public:
  virtual ~DropSource() = default;
  // The number of bytes left out at positions up to `end` and not yet taken.
  virtual std::uint64_t TakeUpTo(std::uint64_t end) = 0;
};

// Where the worker makes the normalised blocks (csv, nuvi and asc with an
// observer that takes lines there), it notes the bytes it leaves out as it
// goes; the lines of a block take them before the next block is made.
class DropsOfTheCopy final : public DropSource {
 public:
  std::uint64_t TakeUpTo(std::uint64_t end) override { return notes_.TakeUpTo(end); }
  detail::DroppedBytes& notes() { return notes_; }

 private:
  detail::DroppedBytes notes_;
};

// Found by reading the input a second time alongside the line pass (which
// may come long after the copy, where lines are read back). Memory stays one
// block, however many such bytes the file holds.
class DropsFromInput final : public DropSource {
 public:
  explicit DropsFromInput(std::unique_ptr<File> input)
      : input_(std::move(input)), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

  std::uint64_t TakeUpTo(std::uint64_t end) override {
    std::uint64_t taken = 0;
    for (;;) {
      if (next_ == size_ && !Refill()) return taken;
      // Ordinary bytes, one normalised byte each, up to `end`.
      const char* const from = block_.get() + next_;
      const std::uint64_t room = end > position_ ? end - position_ : 0;
      const char* const stop = from + std::min<std::uint64_t>(room, size_ - next_);
      const char* at = from;
      while (at != stop && *at != '\t' && *at != '\0' && *at != '\n') ++at;
      position_ += static_cast<std::uint64_t>(at - from);
      next_ += static_cast<std::size_t>(at - from);
      if (next_ == size_) continue;
      const char byte = block_[next_];
      if (byte == '\t' || byte == '\0') {
        if (position_ > end) return taken;
        ++taken;
      } else {
        // Bytes left out behind this one stand after its normalised form.
        const std::uint64_t length = byte == '\n' ? 2 : 1;
        if (position_ + length > end) return taken;
        position_ += length;
      }
      ++next_;
    }
  }

 private:
  bool Refill() {
    Check(input_->Read(block_.get(), kBlockSize, size_));
    next_ = 0;
    return size_ > 0;
  }

  std::unique_ptr<File> input_;
  std::unique_ptr<char[]> block_;
  std::size_t size_ = 0;
  std::size_t next_ = 0;
  std::uint64_t position_ = 0;  // of block_[next_] in the normalised bytes
};

}  // namespace poiwerk::detail
