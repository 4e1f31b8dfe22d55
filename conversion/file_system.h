// The file operations a conversion run needs, behind an interface of our own
// so that tests can make any one of them fail.
#pragma once

#include <cstddef>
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
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file for reading; anything that is not a
  // regular file (a directory, a FIFO, a device) fails without blocking.
  virtual FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Creates a file that must not exist yet. Any existing entry at the path
  // (file, directory, dangling symbolic link) gives Code::AlreadyExists.
  virtual FsResult CreateNew(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Creates a file, replacing an existing file of that name.
  virtual FsResult CreateReplacing(const std::string& path, std::unique_ptr<File>& file) = 0;
  virtual FsResult Delete(const std::string& path) = 0;
};

// The operating system's file system.
FileSystem& RealFileSystem();

}  // namespace poiwerk
