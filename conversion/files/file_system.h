// The file operations a conversion run needs, behind an interface of our own
// so that tests can make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Why Lock failed when another run holds the file.
inline constexpr std::string_view kInUseByAnotherRunText = "wird gerade von einem anderen Lauf bearbeitet";

// Why nothing is written onto a device whose folder is no longer the
// mounted volume it was (the stick pulled or unmounted).
inline constexpr std::string_view kDeviceGoneText = "Gerät nicht mehr verbunden";

// What the run needs to know of a file: which file it is, whether its
// content may have changed (size and times), and who may use it.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;         // last change of the content, in the platform's units
  std::int64_t changed = 0;          // last change of the entry (POSIX ctime), 0 where none
  std::uint32_t permissions = 0666;  // POSIX mode bits; the platform's default where it has none
  std::int64_t owner = -1;           // -1 where the platform has none
  std::int64_t group = -1;
  // Where the file was identified; its ACL and extended attributes are
  // read there when it is a model for CreateNew. Empty where unknown.
  std::string path;
  // Whether this process may replace the file: write permission by its mode
  // bits (also as root, who could otherwise write anything), not read-only
  // on Windows.
  bool writable = true;
  // Why not, where it is not writable: ReadOnly on a read-only mount
  // (EROFS), AccessDenied by the mode bits or the read-only attribute;
  // write_refusal_code is the platform's own number.
  SystemErrorKind write_refusal = SystemErrorKind::None;
  int write_refusal_code = 0;
  // How many names (hard links) the file has; 1 where the platform cannot tell.
  std::uint64_t links = 1;

  // The same file, and nothing suggests that its content changed.
  bool Unchanged(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to `capacity` bytes; `got` == 0 with Ok means end of file.
  virtual FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Writes all `size` bytes or fails.
  virtual FsResult Write(const char* data, std::size_t size) = 0;
  // Writes all `size` bytes over those at `offset` from the file's start,
  // which Write has written before, or fails; the next Write goes on where
  // the last one ended. For a number that is known only once what follows
  // it is written (the size of a record that holds every point).
  virtual FsResult WriteAt(std::uint64_t offset, const char* data, std::size_t size) = 0;
  // Reads up to `capacity` bytes from `offset` of the file's start, for a
  // reader that must seek (a ZIP's directory at its end); `got` == 0 with
  // Ok past the end. Does not move where Read goes on.
  virtual FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Puts what was written on the disk itself (fsync, FlushFileBuffers).
  virtual FsResult Sync() = 0;
  // Says that the file will be synced once it is complete: the platform may
  // start putting what is written on the disk while the writing goes on, so
  // that the sync finds little left to do. A hint; any failure shows in Sync.
  virtual void WriteBackEarly() {}
  // Gives the complete file the owner, group, permission bits, ACL and
  // extended attributes that CreateNew's model asks for; until then it is
  // open to its owner only. Where the platform gives a new file nothing of
  // the kind (Windows), it keeps what its folder gives it.
  virtual FsResult TakeFinalAccess() { return FsResult::Ok(); }
  // Closes the file; a failure to flush shows here. The file is closed
  // afterwards whatever the outcome. Destroying an open file closes it silently.
  virtual FsResult Close() = 0;
  // The open file as it is now.
  virtual FsResult Identify(FileIdentity& identity) = 0;
};

// Permission bits for a file made without a model: read and write for all,
// less the process's umask.
inline constexpr std::uint32_t kDefaultPermissions = 0666;

// A lock on a file against other runs, held until the object is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A folder held open by the file system that opened it. The operations "in"
// a folder (FileSystem::CreateNewIn and the others) act on an entry of that
// very folder, whatever its path names by then, and follow no symbolic link
// (nor, on Windows, any reparse point): for a device's storage, whose
// folders and files anyone may have prepared. Its path is for messages.
class Folder {
 public:
  virtual ~Folder() = default;
  virtual const std::string& path() const = 0;
};

// What the file system tells of an open folder's volume.
struct VolumeIdentity {
  // Whether the folder is the root of a mounted volume (POSIX: its device
  // differs from its parent's; Windows: a drive's root or a mounted folder).
  bool mount_point = false;
  // Which volume it is: the device number, or the volume's serial number.
  std::uint64_t volume = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file for reading; anything that is not a
  // regular file (a directory, a FIFO, a device) fails without blocking.
  virtual FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) = 0;
  // Creates a file that must not exist yet: any existing entry at the path
  // (file, directory, dangling symbolic link) gives Code::AlreadyExists.
  // The file is open to its owner only until File::TakeFinalAccess; then,
  // with `replacing`, it is made to take the place of the file that `model`
  // describes: its owner, group, permission bits, ACL and extended
  // attributes, as far as the process may set them. Otherwise it is a new
  // file with model's permission bits less the umask, model's owner (where
  // the process may give it: as root) and group, and model's ACL and
  // extended attributes; where that group cannot be had, its group gets no
  // rights at all, so that a file is never open to a group that could not
  // read the list it came from.
  virtual FsResult CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                             std::unique_ptr<File>& file) = 0;
  // Deletes the file and makes the deletion last (the folder is synced or
  // flushed where the platform allows) before it returns Ok.
  virtual FsResult Delete(const std::string& path) = 0;
  // Puts the file at `from` in the place of `to` in one step, replacing
  // whatever file is there, and makes the change last (the folder is synced
  // where the platform allows). Before it returns Ok, `to` is the old file.
  virtual FsResult Replace(const std::string& from, const std::string& to) = 0;
  // Renames `from` to `to` only when nothing is at `to` (Code::AlreadyExists).
  virtual FsResult RenameNew(const std::string& from, const std::string& to) = 0;
  // The file at `path` as it is now, following symbolic links; Ok with
  // `exists` false when there is none. Anything there that is not an
  // ordinary file (a folder, a device) fails, as OpenRead would.
  virtual FsResult Identify(const std::string& path, FileIdentity& identity) = 0;
  // The path whose file a write to `path` changes: symbolic links followed
  // to their end, also where that end does not exist yet. `path` itself
  // where there is no link (and on platforms without them). A link is
  // followed only where the kernel itself would follow it (the rule of
  // fs.protected_symlinks): in a sticky folder that everyone may write to,
  // only a link of this user's or of the folder's owner; any other fails
  // with kind AccessDenied.
  virtual FsResult WriteTarget(const std::string& path, std::string& target) = 0;
  // Takes the platform's exclusive lock on an existing file, without waiting:
  // kind InUseByAnotherRun when someone else holds it. The lock does not keep
  // anyone from reading, replacing or deleting the file; it only keeps a
  // second run off it.
  virtual FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) = 0;
  // Whether a file's lock (and any open handle) keeps Replace from putting
  // another file in its place, as on Windows: the run then lets go of its
  // locks on the file just before it replaces it.
  virtual bool LocksBlockReplace() const = 0;
  // True when both paths name one existing file (one folder entry or two
  // names of the same file); false when either is missing.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Makes the folder at `path` in a folder that exists; Ok too when a
  // folder stands there already. Anything else there fails.
  virtual FsResult MakeFolder(const std::string& path) = 0;
  // The names in the folder at `path` ("." for the current one), without
  // "." and "..", in no particular order.
  virtual FsResult FolderNames(const std::string& path, std::vector<std::string>& names) = 0;
  // The folders of the volumes that the system has mounted for the user,
  // where a device's storage appears when it is plugged in: on Linux each
  // folder in /media/USER and /run/media/USER (USER the name of the
  // process's user), on Windows the root of each drive with a volume in it
  // (removable or fixed). Sorted; empty when there are none.
  virtual std::vector<std::string> MountedVolumes() = 0;

  // The folder at `path` (links in the path itself followed), held open.
  virtual FsResult OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) = 0;
  // The volume the open folder is on, and whether it is its root; fails
  // when that volume is no longer there.
  virtual FsResult IdentifyVolume(Folder& folder, VolumeIdentity& identity) = 0;
  // The folder `name` in `in`, made first where nothing stands there. A
  // symbolic link there, or anything but a folder, fails with kind
  // NotAFolder, and is left as it is.
  virtual FsResult OpenFolderIn(Folder& in, const std::string& name, bool make,
                                std::unique_ptr<Folder>& folder) = 0;
  // As CreateNew, for the entry `name` of `in`; a symbolic link there counts
  // as taken (Code::AlreadyExists).
  virtual FsResult CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model, bool replacing,
                               std::unique_ptr<File>& file) = 0;
  // As Identify, but a symbolic link at `name` is not followed: it counts
  // as no file (exists false), since what is written there replaces the
  // link itself.
  virtual FsResult IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) = 0;
  // As Replace and RenameNew, for two entries of `in`; the folder is synced.
  virtual FsResult ReplaceIn(Folder& in, const std::string& from, const std::string& to) = 0;
  virtual FsResult RenameNewIn(Folder& in, const std::string& from, const std::string& to) = 0;
  virtual FsResult DeleteIn(Folder& in, const std::string& name) = 0;
  // As Lock, for an ordinary file `name` of `in`; a link there fails.
  virtual FsResult LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) = 0;
};

// The operating system's file system.
FileSystem& RealFileSystem();

}  // namespace poiwerk
