// Where a sink's bytes go: straight into the run's output file, or, while
// the line pass runs on the worker thread, into the queue of steps that the
// caller's thread writes out in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pass/line_pass.h"

namespace poiwerk::detail {

// Where the line pass's bytes go: into the output file, or, while the pass
// runs on the worker thread, into a queue that the caller's thread writes
// out. So every file operation of a run is the caller's, in an order that
// the list alone decides, whichever thread converts.
class PassOutput {
 public:
  virtual ~PassOutput() = default;
  // Takes every byte of `bytes` and leaves it empty.
  virtual void Write(std::string& bytes) = 0;
  // Puts `bytes` over those written before at `offset` (GPI's category size).
  virtual void WriteAt(std::uint64_t offset, std::string bytes) = 0;
  // The current part is complete; what follows goes to the next part.
  virtual void NextPart() = 0;
};

// The steps of a line pass on the worker thread, in order, for the caller's
// thread. The buffers of written bytes come back to the pass, so that the
// pass does not allocate block after block.
class QueuedOutput final : public PassOutput {
 public:
  struct Step {
    enum class Kind { Write, WriteAt, NextPart };
    Kind kind = Kind::Write;
    std::uint64_t offset = 0;
    std::string bytes;
  };

  // `room`: what a fresh buffer reserves.
  explicit QueuedOutput(std::size_t room) : room_(room) {}

  void Write(std::string& bytes) override {
    Step step;
    step.bytes.swap(bytes);
    steps_.push_back(std::move(step));
    if (!spare_.empty()) {
      bytes.swap(spare_.back());
      spare_.pop_back();
    } else {
      bytes.reserve(room_);
    }
  }
  void WriteAt(std::uint64_t offset, std::string bytes) override {
    steps_.push_back({Step::Kind::WriteAt, offset, std::move(bytes)});
  }
  void NextPart() override { steps_.push_back({Step::Kind::NextPart, 0, {}}); }

  // Between two jobs, on the caller's thread: hands over the steps made so
  // far (in `steps`, which was empty) and takes back the buffers of the
  // steps written before (`written`, left empty). A buffer that grew for a
  // long line is let go of.
  void Handover(std::vector<Step>& steps, std::vector<Step>& written) {
    for (Step& step : written) {
      if (step.kind != Step::Kind::Write || step.bytes.capacity() > detail::kLargeLine) continue;
      step.bytes.clear();
      spare_.push_back(std::move(step.bytes));
    }
    written.clear();
    steps.swap(steps_);
  }

 private:
  std::size_t room_;
  std::vector<Step> steps_;
  std::vector<std::string> spare_;
};

}  // namespace poiwerk::detail
