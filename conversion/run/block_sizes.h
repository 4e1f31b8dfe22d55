// The sizes of a run's blocks and buffers, each with why it is what it is.
// A run reads its list in one of three block sizes, by the way it runs
// (kReadBlockSizes); the tests take the boundaries they must cross from
// here (kCommonBlockEnd), so that a new size is a boundary they test too.
#pragma once

#include <cstddef>
#include <numeric>

namespace poiwerk::detail {

// Data moves in blocks of this size; memory stays flat whatever the file's
// size. The block a run on the caller's thread alone reads its list in, and
// the block of every copy and read-back that is no line pass's.
inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// The size of the blocks the worker is handed where the caller's thread
// makes them. The larger they are, the fewer hand-overs and the more evenly
// OV2's and GPI's points held back, sorted and written out some 5,000 at a
// time, fall on the jobs (a job that writes them out keeps the caller's
// thread waiting; with blocks of 256 KiB every other job did): 384 KiB, as
// large as keeps a run's peak memory well under 8 MiB.
inline constexpr std::size_t kWorkerBlockSize = std::size_t{3} << 17;

// csv and asc, whose worker also makes the normalised blocks, take blocks
// of 512 KiB: twice the output gathered, so half as many hand-overs, each
// of which wakes a thread.
inline constexpr std::size_t kMadeBlockSize = std::size_t{1} << 19;

// The bytes of the output a line pass on the worker thread gathers before
// the caller's thread writes them: smaller than a block of the run on one
// thread, since the two threads hold two buffers each.
inline constexpr std::size_t kWorkerOutputSize = std::size_t{1} << 18;

// The most bytes of a list that GPX, KML, OV2 and GPI hold back while the
// list's encoding is open (LinesInEncoding); a longer list whose encoding
// stays open is read back from the scratch file instead.
inline constexpr std::size_t kEncodingHoldBack = kBlockSize;

// What a line can grow by in conversion: the split's quotes, separator and
// blank behind a hyphen, and the line end.
inline constexpr std::size_t kLineSlack = 16;

// Where the text modes' fast path writes its lines: the lines of a block
// at most, each of which may grow by a CR.
inline constexpr std::size_t kPlainRoom = 2 * kBlockSize + 32;

// The blocks a run reads its list in, one per way of running: on the
// caller's thread alone, with the worker converting, with the worker also
// making the normalised blocks.
inline constexpr std::size_t kReadBlockSizes[] = {kBlockSize, kWorkerBlockSize, kMadeBlockSize};

// The least size at which a block of every read size ends: a list of this
// size ends at a block's end whichever way the run goes.
inline constexpr std::size_t kCommonBlockEnd = [] {
  std::size_t common = 1;
  for (const std::size_t size : kReadBlockSizes) common = std::lcm(common, size);
  return common;
}();

}  // namespace poiwerk::detail
