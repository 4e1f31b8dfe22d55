// The normalised blocks that the worker makes itself (csv and asc, and
// nuvi with an observer): the copy of each block read, the bytes that copy
// leaves out, and the lines passed on from the block made.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "pass/drop_sources.h"
#include "pass/line_feed.h"
#include "scan/byte_scan.h"

namespace poiwerk::detail {

// Blocks made on the worker, one job each, handed over as LineFeed hands
// over the lines: the job's normalised block is taken with its steps. With
// a report, the bytes the copy leaves out go to `drops`, where the report's
// lines learn of them.
template <class Sink>
class MadeBlocks {
 public:
  MadeBlocks(LineFeed<Sink>& feed, DropsOfTheCopy* drops) : feed_(feed), drops_(drops) {}
  // A run that ends by an exception lets the job under way, which makes
  // its block into this object's members, end before they go.
  ~MadeBlocks() { feed_.LetJobEnd(); }
  MadeBlocks(const MadeBlocks&) = delete;
  MadeBlocks& operator=(const MadeBlocks&) = delete;

  // The job makes the normalised block of `raw` in `out`, and passes its
  // lines on where `pass` (not once the output has failed, or a byte 26
  // has ended the lines). The job before must have been taken.
  void StartMaking(std::string_view raw, char* out, bool end_mark_seen, bool pass) {
    feed_.StartJob([this, raw, out, end_mark_seen, pass] {
      char* end = nullptr;
      if (drops_ == nullptr) {
        end = detail::CopyNormalisedBytes(raw.data(), raw.data() + raw.size(), out);
      } else {
        end = detail::CopyNormalisedBytes(raw.data(), raw.data() + raw.size(), out, [&](const char* at) {
          drops_->notes().Note(made_bytes_ + static_cast<std::uint64_t>(at - out));
        });
      }
      made_ = std::string_view(out, static_cast<std::size_t>(end - out));
      made_bytes_ += made_.size();
      if (pass) feed_.PassOnWorker(made_, end_mark_seen);
    });
  }

  // Waits for the job under way and takes its steps; the normalised block
  // it made, which stays as it is until the next job but one.
  std::string_view TakeMadeBlock() {
    feed_.TakeJobDone();
    return std::exchange(made_, std::string_view());
  }

 private:
  LineFeed<Sink>& feed_;
  DropsOfTheCopy* drops_;         // with a report: where it notes the bytes left out
  std::string_view made_;         // the worker's normalised block
  std::uint64_t made_bytes_ = 0;  // normalised bytes it made so far
};

}  // namespace poiwerk::detail
