// A read-only file held in memory, for the readers of other formats: it
// hands out at most `most_per_read` bytes a call (to cut a file at every
// place), counts what was read, and can fail from a given offset on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "files/file_system.h"

namespace poiwerk::testing {

class InMemoryFile final : public File {
 public:
  static constexpr const char* kReadError = "Lesefehler (eingespeist)";

  explicit InMemoryFile(std::string bytes,
                        std::size_t most_per_read = std::numeric_limits<std::size_t>::max())
      : bytes_(std::move(bytes)), most_per_read_(most_per_read) {}

  // Every read that reaches `offset` fails from now on.
  void FailFrom(std::uint64_t offset) { fail_from_ = offset; }
  // The furthest byte any read has reached.
  std::uint64_t furthest() const { return furthest_; }

  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    const FsResult read = ReadAt(position_, buffer, std::min(capacity, most_per_read_), got);
    position_ += got;
    return read;
  }
  FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (offset >= bytes_.size()) return FsResult::Ok();
    const std::size_t at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(capacity, bytes_.size() - at);
    if (at + n > fail_from_) return FsResult::Fail(kReadError, SystemErrorKind::DeviceError, 5);
    std::memcpy(buffer, bytes_.data() + at, n);
    got = n;
    furthest_ = std::max<std::uint64_t>(furthest_, at + n);
    return FsResult::Ok();
  }
  FsResult Write(const char*, std::size_t) override { return FsResult::Fail("nur zum Lesen"); }
  FsResult WriteAt(std::uint64_t, const char*, std::size_t) override {
    return FsResult::Fail("nur zum Lesen");
  }
  FsResult Sync() override { return FsResult::Ok(); }
  FsResult Close() override { return FsResult::Ok(); }
  FsResult Identify(FileIdentity& identity) override {
    identity = FileIdentity();
    identity.exists = true;
    identity.size = bytes_.size();
    return FsResult::Ok();
  }

 private:
  std::string bytes_;
  std::size_t most_per_read_;
  std::uint64_t position_ = 0;
  std::uint64_t fail_from_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t furthest_ = 0;
};

}  // namespace poiwerk::testing
