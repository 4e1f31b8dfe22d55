// The file operations on a POSIX system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "file_system.h"

namespace poiwerk {
namespace {

SystemErrorKind KindOf(int error) {
  switch (error) {
    case ENOENT:
      return SystemErrorKind::NotFound;
    case ENOTDIR:
      return SystemErrorKind::NotAFolder;
    case EACCES:
    case EPERM:
      return SystemErrorKind::AccessDenied;
    case EISDIR:
      return SystemErrorKind::IsAFolder;
    case ENXIO:
    case ENODEV:
      return SystemErrorKind::NotAFile;
    case ENAMETOOLONG:
      return SystemErrorKind::NameTooLong;
    case ETXTBSY:
    case EWOULDBLOCK:
      return SystemErrorKind::Locked;
    case ENOSPC:
    case EDQUOT:
      return SystemErrorKind::DiskFull;
    case EFBIG:
      return SystemErrorKind::FileTooLarge;
    case EROFS:
      return SystemErrorKind::ReadOnly;
    case EMFILE:
    case ENFILE:
      return SystemErrorKind::TooManyOpenFiles;
    case EIO:
      return SystemErrorKind::DeviceError;
    default:
      return SystemErrorKind::Other;
  }
}

std::string Describe(const std::string& path, int error) {
  return path + ": " + std::generic_category().message(error);
}

FsResult Failure(const std::string& path, int error) {
  return FsResult::Fail(Describe(path, error), KindOf(error), error);
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return FsResult::Ok();
      }
      if (errno != EINTR) return Failure(path_, errno);
    }
  }

  FsResult Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failure(path_, errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return FsResult::Ok();
  }

  FsResult Close() override {
    const int fd = fd_;
    fd_ = -1;
    // After close() fails the descriptor is gone all the same; never retry it.
    if (::close(fd) != 0 && errno != EINTR) return Failure(path_, errno);
    return FsResult::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

// Opens without blocking (a FIFO with no writer would otherwise wait
// forever), then keeps only regular files and goes back to blocking I/O.
FsResult OpenRegular(const std::string& path, int flags, std::unique_ptr<File>& file) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return FsResult::Exists(Describe(path, error));
    return Failure(path, error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return FsResult::Fail(path + ": keine Datei (" + std::generic_category().message(error) + ")",
                          error == EISDIR ? SystemErrorKind::IsAFolder : SystemErrorKind::NotAFile, error);
  }
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags >= 0) ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  // Files are read once from start to end: a hint for larger read-ahead.
  if ((flags & O_ACCMODE) == O_RDONLY) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  file = std::make_unique<PosixFile>(fd, path);
  return FsResult::Ok();
}

class PosixFileSystem final : public FileSystem {
 public:
  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override {
    return OpenRegular(path, O_RDONLY, file);
  }
  FsResult CreateNew(const std::string& path, std::unique_ptr<File>& file) override {
    // O_EXCL also refuses a dangling symbolic link instead of following it.
    return OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, file);
  }
  FsResult CreateReplacing(const std::string& path, std::unique_ptr<File>& file) override {
    return OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, file);
  }
  FsResult Delete(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Failure(path, errno);
    return FsResult::Ok();
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace poiwerk
