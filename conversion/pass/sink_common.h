// What the text sink and the point sink share: the converted lines held
// until a block's worth goes out, where they go, and what an observed run
// needs beside them. No virtual call: each sink calls it by name, so that
// its line loop stays inlined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion.h"
#include "pass/drop_sources.h"
#include "pass/line_pass.h"
#include "pass/pass_output.h"
#include "run/block_sizes.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

// The converted lines not yet written and where they go. `room` is what
// the buffer holds at most: a block and what a sink adds at once, so that
// it never grows past it.
class SinkCommon {
 public:
  SinkCommon(const SinkCommon&) = delete;
  SinkCommon& operator=(const SinkCommon&) = delete;

  // Where the bytes go from now on, and how many are gathered before they go.
  void SetOutput(PassOutput& output, std::size_t flush_at) {
    output_ = &output;
    flush_at_ = flush_at;
  }

  std::size_t Room() const { return room_; }

  void Flush() {
    if (pending_.empty()) return;
    output_->Write(pending_);
    if (pending_.capacity() > detail::kLargeLine) {
      std::string fresh;
      fresh.reserve(room_);
      pending_.swap(fresh);
    }
  }

 protected:
  SinkCommon(ConversionResult& result, PassOutput& output, DropSource* dropped, const AfterEndMark& after_end,
             LineObserver* observer, std::size_t room)
      : result_(result),
        output_(&output),
        dropped_(dropped),
        after_end_(after_end),
        observer_(observer),
        room_(room) {
    pending_.reserve(room_);
  }
  ~SinkCommon() = default;

  // Room for a line of `size` bytes and its line end, so that a long line
  // is not copied again while the buffer grows; where its output form
  // starts in pending_.
  std::size_t StartLine(std::size_t size) {
    pending_.reserve(pending_.size() + size + kLineSlack);
    return pending_.size();
  }

  void FlushIfFull() {
    if (pending_.size() >= flush_at_) Flush();
  }

  ConversionResult& result_;
  PassOutput* output_;
  std::size_t flush_at_ = kBlockSize;  // pending_ goes out once it holds as much
  DropSource* dropped_;                // observed runs: the bytes the copy left out
  const AfterEndMark& after_end_;
  LineObserver* observer_;  // none without a report
  std::size_t room_;
  std::string pending_;  // converted lines not yet written
};

}  // namespace poiwerk::detail
