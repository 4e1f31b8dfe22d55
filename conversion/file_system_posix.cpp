// The file operations on a POSIX system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "file_system.h"

namespace poiwerk {
namespace {

// Carries out file operations with POSIX calls and reports errors as an FsResult that pairs a
// readable text with a SystemErrorKind and the raw errno. OpenRead and the two create calls differ
// only in the flags and permissions they hand to OpenRegular, which gives back a PosixFile that
// owns the descriptor. Whoever writes must call Close and check it, since the destructor drops the
// error. A lock sits on a descriptor of its own, apart from that of a File on the same path.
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

// Takes the error as an argument so that errno is read before a string is built or a descriptor
// closed, either of which may overwrite it.
FsResult Failure(const std::string& path, int error) {
  return FsResult::Fail(Describe(path, error), KindOf(error), error);
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, std::uint32_t permissions)
      : fd_(fd), path_(std::move(path)), permissions_(permissions) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    for (;;) {
      // One call may give fewer bytes than `capacity` before the end, so a caller goes on until
      // `got` is 0. Only a read interrupted by a signal is repeated here.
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
      // write() may take only a part: of 10000 bytes it may accept 4096, and the loop goes on with
      // the remaining 5904.
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return FsResult::Ok();
  }

  FsResult Close() override {
    const int fd = fd_;
    // Cleared first, so that the destructor does not close a number the system may by then have
    // given to another file.
    fd_ = -1;
    // After close() fails the descriptor is gone all the same; never retry it.
    if (::close(fd) != 0 && errno != EINTR) return Failure(path_, errno);
    return FsResult::Ok();
  }

  std::uint32_t Permissions() const override { return permissions_; }

 private:
  int fd_;
  std::string path_;
  std::uint32_t permissions_;
};

// flock() locks belong to the open file, not to the process: two runs in one
// process exclude each other too, and closing some other descriptor of the
// same file (as the run does with its input) does not let go of the lock.
class PosixLock final : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { ::close(fd_); }
  PosixLock(const PosixLock&) = delete;
  PosixLock& operator=(const PosixLock&) = delete;

 private:
  int fd_;
};

// Opens without blocking (a FIFO with no writer would otherwise wait
// forever), then keeps only regular files and goes back to blocking I/O.
FsResult OpenRegular(const std::string& path, int flags, std::uint32_t permissions,
                     std::unique_ptr<File>& file) {
  // The mask drops set-user-ID, set-group-ID and sticky bits; the kernel takes off the umask.
  // O_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                        static_cast<mode_t>(permissions & 0777));
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return FsResult::Exists(Describe(path, error));
    return Failure(path, error);
  }
  struct stat info {};
  // Looks at the open descriptor, not the path, so what is judged is what was opened. A folder can
  // be opened for reading and is turned away here.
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
  // Keeps the nine permission bits: st_mode 0100644 becomes 0644. A new file asked for with 0666
  // under umask 022 gives 0644 too.
  file = std::make_unique<PosixFile>(fd, path, static_cast<std::uint32_t>(info.st_mode & 0777));
  return FsResult::Ok();
}

class PosixFileSystem final : public FileSystem {
 public:
  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override {
    return OpenRegular(path, O_RDONLY, 0, file);
  }
  FsResult CreateNew(const std::string& path, std::uint32_t permissions,
                     std::unique_ptr<File>& file) override {
    // O_EXCL also refuses a dangling symbolic link instead of following it.
    return OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, permissions, file);
  }
  FsResult CreateReplacing(const std::string& path, std::uint32_t permissions,
                           std::unique_ptr<File>& file) override {
    // O_TRUNC empties an existing file at the open itself, before the first Write, and leaves its
    // inode and mode.
    return OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, permissions, file);
  }
  FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Failure(path, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      // Checked ahead of KindOf, which would turn the same errno into Locked; here it means that
      // the flock is held elsewhere.
      if (error == EWOULDBLOCK) {
        return FsResult::Fail(path + ": wird gerade von einem anderen Lauf bearbeitet",
                              SystemErrorKind::InUseByAnotherRun, error);
      }
      return Failure(path, error);
    }
    lock = std::make_unique<PosixLock>(fd);
    return FsResult::Ok();
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    // stat() follows symbolic links, so a link and its target count as one file. Inode numbers are
    // unique only within a device, hence both are compared.
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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
