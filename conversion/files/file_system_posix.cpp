// The file operations on a POSIX system.
#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "files/file_system.h"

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

// Anything at a path that is not an ordinary file: a folder, a device, a FIFO.
FsResult NotAFile(const std::string& path, const struct stat& info) {
  const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  return FsResult::Fail(path + ": keine Datei (" + std::generic_category().message(error) + ")",
                        error == EISDIR ? SystemErrorKind::IsAFolder : SystemErrorKind::NotAFile, error);
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  identity.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  identity.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  identity.owner = static_cast<std::int64_t>(info.st_uid);
  identity.group = static_cast<std::int64_t>(info.st_gid);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
  return identity;
}

// Whether this process may replace the file: the kernel's answer, and as
// root, who may write anything, at least one write bit, so that a list
// marked read-only stays as it is. Where not, why (EROFS on a read-only
// mount) goes into `identity`.
void JudgeWritable(int at, const char* name, const struct stat& info, FileIdentity& identity) {
  int refusal = 0;
  if (::faccessat(at, name, W_OK, AT_EACCESS) != 0) {
    refusal = errno;
  } else if (::geteuid() == 0 && (info.st_mode & 0222) == 0) {
    refusal = EACCES;
  }
  identity.writable = refusal == 0;
  if (refusal == 0) return;
  identity.write_refusal = KindOf(refusal);
  identity.write_refusal_code = refusal;
}

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t end = path.rfind('/');
  if (end == std::string::npos) return ".";
  return end == 0 ? "/" : path.substr(0, end);
}

void TakeAccessOf(int fd, const FileIdentity& model, bool replacing);

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // A file made by CreateNew: what TakeFinalAccess gives it.
  void MadeLike(const FileIdentity& model, bool replacing) {
    model_ = model;
    replacing_ = replacing;
    made_ = true;
  }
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
      written_ += static_cast<std::uint64_t>(n);
    }
    if (write_back_early_) StartWriteBack();
    return FsResult::Ok();
  }

  FsResult WriteAt(std::uint64_t offset, const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failure(path_, errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return FsResult::Ok();
  }

  FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return FsResult::Ok();
      }
      if (errno != EINTR) return Failure(path_, errno);
    }
  }

  void WriteBackEarly() override { write_back_early_ = true; }

  FsResult Sync() override {
    if (::fsync(fd_) != 0) return Failure(path_, errno);
    return FsResult::Ok();
  }

  FsResult Identify(FileIdentity& identity) override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return Failure(path_, errno);
    identity = IdentityOf(info);
    identity.path = path_;
    return FsResult::Ok();
  }

  FsResult TakeFinalAccess() override {
    if (made_) TakeAccessOf(fd_, model_, replacing_);
    return FsResult::Ok();
  }

  FsResult Close() override {
    const int fd = fd_;
    fd_ = -1;
    // After close() fails the descriptor is gone all the same; never retry it.
    if (::close(fd) != 0 && errno != EINTR) return Failure(path_, errno);
    return FsResult::Ok();
  }

  int descriptor() const { return fd_; }

 private:
  // Hands every further stretch of kWriteBackStep bytes to the disk without
  // waiting for it, so that the disk works while the run computes and the
  // final fsync only waits for the last stretch. The kernel alone would
  // start much later, after many seconds or hundreds of megabytes.
  void StartWriteBack() {
#ifdef __linux__
    if (written_ - written_back_ < kWriteBackStep) return;
    (void)::sync_file_range(fd_, static_cast<off_t>(written_back_),
                            static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
#endif
  }

  static constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

  int fd_;
  std::string path_;
  FileIdentity model_;
  bool replacing_ = false;
  bool made_ = false;
  bool write_back_early_ = false;
  std::uint64_t written_ = 0;       // bytes written since the file was opened
  std::uint64_t written_back_ = 0;  // of these, bytes handed to the disk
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
// `name` is opened in the folder `at` (AT_FDCWD: the current one); `path`
// names it in messages.
FsResult OpenRegular(int at, const char* name, const std::string& path, int flags, std::uint32_t permissions,
                     std::unique_ptr<File>& file) {
  const int fd =
      ::openat(at, name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, static_cast<mode_t>(permissions & 0777));
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return FsResult::Exists(Describe(path, error));
    // O_NOFOLLOW meets a symbolic link at the name: taken, never followed.
    if (error == ELOOP && (flags & O_NOFOLLOW) != 0 && (flags & O_CREAT) != 0) {
      return FsResult::Exists(Describe(path, EEXIST));
    }
    return Failure(path, error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // The true reason (an I/O error of the device); a file just made for
    // this goes again.
    const int error = errno;
    ::close(fd);
    if ((flags & O_CREAT) != 0) ::unlinkat(at, name, 0);
    return Failure(path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return NotAFile(path, info);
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

// The process's umask, read without changing it where the system tells it.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Gives the file the model's access ACL when it has more than the mode
// bits (named users and groups, a mask), as cp -a does. A new file stays
// writable by its owner; a group the file could not get gets no rights.
void TakeAcl(int fd, const std::string& model_path, bool owner_writes, bool group_kept) {
  if (model_path.empty() || ::acl_extended_file(model_path.c_str()) != 1) return;
  acl_t acl = ::acl_get_file(model_path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permissions = nullptr;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) continue;
    if (tag == ACL_USER_OBJ && owner_writes) ::acl_add_perm(permissions, ACL_WRITE);
    if ((tag == ACL_GROUP_OBJ || tag == ACL_MASK) && !group_kept) ::acl_clear_perms(permissions);
    ::acl_set_permset(entry, permissions);
  }
  (void)::acl_set_fd(fd, acl);
  ::acl_free(acl);
}

// Copies the model's extended attributes (user notes, security labels) as
// far as the file system and the process allow; the ACL's own attributes
// (system.*) are TakeAcl's.
void TakeAttributes(int fd, const std::string& model_path) {
  if (model_path.empty()) return;
  const ssize_t size = ::listxattr(model_path.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = ::listxattr(model_path.c_str(), names.data(), names.size());
  if (listed <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.empty() || name.rfind("system.", 0) == 0) continue;
    const ssize_t length = ::getxattr(model_path.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = ::getxattr(model_path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0);
  }
}

// Gives a complete file the owner, group, permission bits, ACL and
// extended attributes it is meant to have (see FileSystem::CreateNew).
// Only what the process may set is set; a group it cannot give is never
// left with rights of its own.
void TakeAccessOf(int fd, const FileIdentity& model, bool replacing) {
  if (model.group >= 0) {
    const auto group = static_cast<gid_t>(model.group);
    const auto owner = model.owner >= 0 ? static_cast<uid_t>(model.owner) : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, group) != 0 && owner != static_cast<uid_t>(-1)) {
      (void)::fchown(fd, static_cast<uid_t>(-1), group);
    }
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  mode_t mode = static_cast<mode_t>(model.permissions & (replacing ? 07777 : 0777));
  if (!replacing) mode &= ~CurrentUmask();
  const bool group_kept = model.group < 0 || info.st_gid == static_cast<gid_t>(model.group);
  if (!group_kept) mode &= ~static_cast<mode_t>(070);
  // Set after fchown, which clears set-user-ID and set-group-ID bits.
  if (mode != (info.st_mode & 07777)) (void)::fchmod(fd, mode);
  TakeAcl(fd, model.path, !replacing, group_kept);
  TakeAttributes(fd, model.path);
}

// Whether the link at `path` (lstat gave `link`) may be followed, by the
// kernel's rule of fs.protected_symlinks: in a sticky folder that everyone
// may write to (/tmp, a shared exchange folder), only a link that belongs
// to this user or to the folder's owner. Another user's link there may
// lead onto any file of this user's.
FsResult MayFollow(const std::string& path, const struct stat& link) {
  struct stat folder {};
  if (::stat(FolderOf(path).c_str(), &folder) != 0) return Failure(FolderOf(path), errno);
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) return FsResult::Ok();
  return FsResult::Fail(
      path +
          ": Verknuepfung eines anderen Benutzers in einem gemeinsamen Ordner (Sticky-Bit), "
          "ihr wird nicht gefolgt; nichts geschrieben",
      SystemErrorKind::AccessDenied, EACCES);
}

// Syncs a folder, so that a rename in it lasts. File systems that cannot
// sync a folder say so; the rename has happened all the same.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A folder held open by its descriptor.
class PosixFolder final : public Folder {
 public:
  PosixFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFolder() override { ::close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;
  const std::string& path() const override { return path_; }
  int descriptor() const { return fd_; }
  // The entry `name` of the folder, for messages.
  std::string PathOf(const std::string& name) const {
    return !path_.empty() && path_.back() == '/' ? path_ + name : path_ + "/" + name;
  }

 private:
  int fd_;
  std::string path_;
};

PosixFolder& Own(Folder& folder) { return static_cast<PosixFolder&>(folder); }

// A name of one entry: no separator, not "." or "..".
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

FsResult NoEntryName(const Folder& folder, const std::string& name) {
  return FsResult::Fail(folder.path() + ": kein Name eines Eintrags: " + name, SystemErrorKind::InvalidName,
                        EINVAL);
}

// Why a folder in a folder cannot be had: a link there is named as one.
FsResult NoFolderThere(PosixFolder& in, const std::string& name, int error) {
  struct stat info {};
  if (::fstatat(in.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return FsResult::Fail(in.PathOf(name) +
                              ": eine Verknuepfung (symbolischer Link) statt eines Ordners, ihr wird auf "
                              "einem Geraet nicht gefolgt; nichts geschrieben",
                          SystemErrorKind::NotAFolder, ENOTDIR);
  }
  return Failure(in.PathOf(name), error == ELOOP ? ENOTDIR : error);
}

// Renames `from` to `to` in the folder `at` only where nothing stands at
// `to` (Code::AlreadyExists): in one step where the kernel and the file
// system can, else by a hard link and the removal of the old name, else
// (file systems without hard links, FAT) by a look and a rename. The shown
// paths are for messages.
FsResult RenameNoReplace(int at, const std::string& from, const std::string& to,
                         const std::string& shown_from, const std::string& shown_to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return FsResult::Ok();
  if (errno == EEXIST) return FsResult::Exists(Describe(shown_to, EEXIST));
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Failure(shown_to, errno);
#endif
  if (::linkat(at, from.c_str(), at, to.c_str(), 0) == 0) {
    if (::unlinkat(at, from.c_str(), 0) != 0) {
      // Two names of one file would be one too many: back to the old one.
      const int error = errno;
      ::unlinkat(at, to.c_str(), 0);
      return Failure(shown_from, error);
    }
    return FsResult::Ok();
  }
  const int error = errno;
  if (error == EEXIST) return FsResult::Exists(Describe(shown_to, error));
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK) return Failure(shown_to, error);
  struct stat info {};
  if (::fstatat(at, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    return FsResult::Exists(Describe(shown_to, EEXIST));
  if (::renameat(at, from.c_str(), at, to.c_str()) != 0) return Failure(shown_to, errno);
  return FsResult::Ok();
}

// Locks the open file `fd`, which the lock then owns.
FsResult TakeLock(int fd, const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return FsResult::Fail(path + ": " + std::string(kInUseByAnotherRunText),
                            SystemErrorKind::InUseByAnotherRun, error);
    }
    return Failure(path, error);
  }
  lock = std::make_unique<PosixLock>(fd);
  return FsResult::Ok();
}

class PosixFileSystem final : public FileSystem {
 public:
  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override {
    return OpenRegular(AT_FDCWD, path.c_str(), path, O_RDONLY, 0, file);
  }
  FsResult CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                     std::unique_ptr<File>& file) override {
    // O_EXCL also refuses a dangling symbolic link instead of following it.
    // Every new file starts open to its owner only, until it is complete.
    const FsResult created =
        OpenRegular(AT_FDCWD, path.c_str(), path, O_WRONLY | O_CREAT | O_EXCL, 0600, file);
    if (created.ok()) static_cast<PosixFile&>(*file).MadeLike(model, replacing);
    return created;
  }
  FsResult Replace(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Failure(to, errno);
    SyncFolder(FolderOf(to));
    return FsResult::Ok();
  }
  FsResult RenameNew(const std::string& from, const std::string& to) override {
    const FsResult renamed = RenameNoReplace(AT_FDCWD, from, to, from, to);
    if (renamed.ok()) SyncFolder(FolderOf(to));
    return renamed;
  }
  FsResult Identify(const std::string& path, FileIdentity& identity) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      const int error = errno;
      if (error != ENOENT) return Failure(path, error);
      identity = FileIdentity{};
      return FsResult::Ok();
    }
    // Only an ordinary file can be replaced by one.
    if (!S_ISREG(info.st_mode)) return NotAFile(path, info);
    identity = IdentityOf(info);
    identity.path = path;
    JudgeWritable(AT_FDCWD, path.c_str(), info, identity);
    return FsResult::Ok();
  }
  FsResult WriteTarget(const std::string& path, std::string& target) override {
    target = path;
    // As many links as the kernel itself follows.
    for (int depth = 0; depth < 40; ++depth) {
      struct stat info {};
      if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
      char link[PATH_MAX];
      const ssize_t size = ::readlink(target.c_str(), link, sizeof link);
      if (size < 0 || static_cast<std::size_t>(size) >= sizeof link) break;
      if (FsResult may = MayFollow(target, info); !may.ok()) return may;
      const std::string points_to(link, static_cast<std::size_t>(size));
      if (!points_to.empty() && points_to.front() == '/') {
        target = points_to;
      } else {
        const std::size_t end = target.rfind('/');
        target = end == std::string::npos ? points_to : target.substr(0, end + 1) + points_to;
      }
    }
    return FsResult::Ok();
  }
  FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Failure(path, errno);
    return TakeLock(fd, path, lock);
  }
  bool LocksBlockReplace() const override { return false; }
  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  FsResult MakeFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) {
      SyncFolder(FolderOf(path));
      return FsResult::Ok();
    }
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return FsResult::Ok();
      return Failure(path, ENOTDIR);
    }
    return Failure(path, error);
  }
  std::vector<std::string> MountedVolumes() override {
    std::vector<std::string> volumes;
    const struct passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_name == nullptr || *user->pw_name == '\0') return volumes;
    for (const std::string& parent :
         {std::string("/media/") + user->pw_name, std::string("/run/media/") + user->pw_name}) {
      DIR* folder = ::opendir(parent.c_str());
      if (folder == nullptr) continue;
      while (const struct dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const std::string volume = parent + "/" + entry->d_name;
        struct stat info {};
        if (::stat(volume.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) volumes.push_back(volume);
      }
      ::closedir(folder);
    }
    std::sort(volumes.begin(), volumes.end());
    return volumes;
  }
  FsResult FolderNames(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return Failure(path, errno);
    while (const struct dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    return FsResult::Ok();
  }
  FsResult Delete(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Failure(path, errno);
    // So that the folder on the disk is as the user sees it when the run
    // says it is done.
    SyncFolder(FolderOf(path));
    return FsResult::Ok();
  }

  FsResult OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failure(path, errno);
    folder = std::make_unique<PosixFolder>(fd, path);
    return FsResult::Ok();
  }
  FsResult IdentifyVolume(Folder& folder, VolumeIdentity& identity) override {
    struct stat self {};
    struct stat parent {};
    const int fd = Own(folder).descriptor();
    if (::fstat(fd, &self) != 0 || ::fstatat(fd, "..", &parent, 0) != 0) return Failure(folder.path(), errno);
    // A volume's root is on another device than its parent; the root of
    // all, and that of a volume unmounted while it is held open (lazily),
    // is its own parent.
    identity.mount_point =
        self.st_dev != parent.st_dev || (self.st_ino == parent.st_ino && self.st_dev == parent.st_dev);
    identity.volume = static_cast<std::uint64_t>(self.st_dev);
    return FsResult::Ok();
  }
  FsResult OpenFolderIn(Folder& in, const std::string& name, bool make,
                        std::unique_ptr<Folder>& folder) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(name)) return NoEntryName(in, name);
    if (make) {
      if (::mkdirat(own.descriptor(), name.c_str(), 0777) == 0) {
        (void)::fsync(own.descriptor());
      } else if (errno != EEXIST) {
        return Failure(own.PathOf(name), errno);
      }
    }
    const int fd = ::openat(own.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return NoFolderThere(own, name, errno);
    folder = std::make_unique<PosixFolder>(fd, own.PathOf(name));
    return FsResult::Ok();
  }
  FsResult CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model, bool replacing,
                       std::unique_ptr<File>& file) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(name)) return NoEntryName(in, name);
    const FsResult created = OpenRegular(own.descriptor(), name.c_str(), own.PathOf(name),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, file);
    if (created.ok()) static_cast<PosixFile&>(*file).MadeLike(model, replacing);
    return created;
  }
  FsResult IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(name)) return NoEntryName(in, name);
    struct stat info {};
    if (::fstatat(own.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT) return Failure(own.PathOf(name), error);
      identity = FileIdentity{};
      return FsResult::Ok();
    }
    if (S_ISLNK(info.st_mode)) {
      identity = FileIdentity{};
      return FsResult::Ok();
    }
    if (!S_ISREG(info.st_mode)) return NotAFile(own.PathOf(name), info);
    identity = IdentityOf(info);
    identity.path = own.PathOf(name);
    JudgeWritable(own.descriptor(), name.c_str(), info, identity);
    return FsResult::Ok();
  }
  FsResult ReplaceIn(Folder& in, const std::string& from, const std::string& to) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(from)) return NoEntryName(in, from);
    if (!IsEntryName(to)) return NoEntryName(in, to);
    if (::renameat(own.descriptor(), from.c_str(), own.descriptor(), to.c_str()) != 0) {
      return Failure(own.PathOf(to), errno);
    }
    (void)::fsync(own.descriptor());
    return FsResult::Ok();
  }
  FsResult RenameNewIn(Folder& in, const std::string& from, const std::string& to) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(from)) return NoEntryName(in, from);
    if (!IsEntryName(to)) return NoEntryName(in, to);
    const FsResult renamed = RenameNoReplace(own.descriptor(), from, to, own.PathOf(from), own.PathOf(to));
    if (renamed.ok()) (void)::fsync(own.descriptor());
    return renamed;
  }
  FsResult DeleteIn(Folder& in, const std::string& name) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(name)) return NoEntryName(in, name);
    if (::unlinkat(own.descriptor(), name.c_str(), 0) != 0) return Failure(own.PathOf(name), errno);
    (void)::fsync(own.descriptor());
    return FsResult::Ok();
  }
  FsResult LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) override {
    PosixFolder& own = Own(in);
    if (!IsEntryName(name)) return NoEntryName(in, name);
    const int fd =
        ::openat(own.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Failure(own.PathOf(name), errno);
    return TakeLock(fd, own.PathOf(name), lock);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace poiwerk
