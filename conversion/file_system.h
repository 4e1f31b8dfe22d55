// The file operations a conversion run needs, behind an interface of our own
// so that tests can make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "conversion.h"

namespace poiwerk {

struct FsResult {
  enum class Code { Ok, AlreadyExists, Failed };
  Code code = Code::Ok;
  std::string error;  // the platform's description, empty when Ok
  SystemErrorKind kind = SystemErrorKind::None;
  int system_code = 0;  // errno or GetLastError, 0 when none

  bool ok() const { return code == Code::Ok; }
  static FsResult Ok() { return {}; }
  static FsResult Fail(std::string text, SystemErrorKind kind = SystemErrorKind::Other, int system_code = 0) {
    return {Code::Failed, std::move(text), kind, system_code};
  }
  static FsResult Exists(std::string text) { return {Code::AlreadyExists, std::move(text)}; }
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to `capacity` bytes; `got` == 0 with Ok means end of file.
  virtual FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Writes all `size` bytes or fails.
  virtual FsResult Write(const char* data, std::size_t size) = 0;
  // Closes the file; a failure to flush shows here. The file is closed
  // afterwards whatever the outcome. Destroying an open file closes it silently.
  virtual FsResult Close() = 0;
  // The file's permission bits as it was opened (POSIX mode bits; the
  // platform's default where it has none).
  virtual std::uint32_t Permissions() const = 0;
};

// Permission bits for a file made without a model: read and write for all,
// less the process's umask.
inline constexpr std::uint32_t kDefaultPermissions = 0666;

// A lock on a file against other runs, held until the object is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file for reading; anything that is not a
  // regular file (a directory, a FIFO, a device) fails without blocking.
  virtual FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Creates a file that must not exist yet, with `permissions` less the
  // umask. Any existing entry at the path (file, directory, dangling symbolic
  // link) gives Code::AlreadyExists.
  virtual FsResult CreateNew(const std::string& path, std::uint32_t permissions,
                             std::unique_ptr<File>& file) = 0;
  // Creates a file, replacing an existing file of that name; a new file gets
  // `permissions` less the umask, a replaced one keeps its own.
  virtual FsResult CreateReplacing(const std::string& path, std::uint32_t permissions,
                                   std::unique_ptr<File>& file) = 0;
  virtual FsResult Delete(const std::string& path) = 0;
  // Takes the platform's exclusive lock on an existing file, without waiting:
  // kind InUseByAnotherRun when someone else holds it. The lock does not keep
  // anyone from reading, replacing or deleting the file; it only keeps a
  // second run off it.
  virtual FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) = 0;
  // True when both paths name one existing file (one folder entry or two
  // names of the same file); false when either is missing.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
};

// The operating system's file system.
FileSystem& RealFileSystem();

}  // namespace poiwerk
