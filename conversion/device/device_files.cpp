// The files of a run onto a device, reached from the device's open folder.
#include "device/device_files.h"

namespace poiwerk::detail {
namespace {

// Sorts the paths of a run into those beneath a device's folder and all others, and passes the
// others on to the base file system. The constructor opens the folder and keeps either its handle
// or the reason it cannot be had. For a device path, Locate cuts the text into folder names and an
// entry name, FolderOf opens those folders one inside the other from the kept handle, and the
// base's In-methods then act on the entry in the last folder. Reading on the device is refused,
// and WriteTarget answers without opening anything.
bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

}  // namespace

// A constructor returns no status, so a failure is kept in opened_ and root_ stays null. FolderOf
// hands that failure to each operation that needs a folder on the device.
DeviceFileSystem::DeviceFileSystem(FileSystem& base, const std::string& device_folder)
    : base_(base), root_path_(device_folder) {
  // The folder's own name, without a separator at its end ("/" stays).
  while (root_path_.size() > 1 && IsSeparator(root_path_.back())) root_path_.pop_back();
  opened_ = base_.OpenFolder(device_folder, root_);
  if (!opened_.ok()) return;
  VolumeIdentity volume;
  opened_ = base_.IdentifyVolume(*root_, volume);
  // An empty folder where the stick was mounted belongs to the disk below.
  if (opened_.ok() && !volume.mount_point) {
    opened_ =
        FsResult::Fail(device_folder + ": " + std::string(kDeviceGoneText), SystemErrorKind::DeviceGone);
  }
  // Keeps root_ set only when both the opening and the volume check succeeded, so a later test of
  // root_ alone is enough.
  if (!opened_.ok()) root_.reset();
}

// Compares text only and opens nothing. With the root "/media/stick", the path
// "/media/stick/Garmin/POI/a.gpi" gives the folders Garmin and POI and the name a.gpi.
DeviceFileSystem::Where DeviceFileSystem::Locate(const std::string& path, OnDevice& on) const {
  const bool root_ends_in_separator = !root_path_.empty() && IsSeparator(root_path_.back());
  if (path.size() <= root_path_.size() || path.compare(0, root_path_.size(), root_path_) != 0) {
    return Where::Elsewhere;
  }
  // A shared beginning is not enough: "/media/stick2/a" also starts with "/media/stick", but the
  // next character is '2', not a separator. A root such as "/" already ends in one and needs no
  // such test.
  if (!root_ends_in_separator && !IsSeparator(path[root_path_.size()])) return Where::Elsewhere;
  on = OnDevice{};
  std::size_t start = root_path_.size();
  // Runs one step past the last character so that the final name is cut off too. Doubled or
  // trailing separators give empty pieces, which are skipped.
  for (std::size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i > start) on.folders.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  if (on.folders.empty()) return Where::Elsewhere;  // the device's folder itself
  on.name = std::move(on.folders.back());
  on.folders.pop_back();
  return Where::OnDevice;
}

// Without folders in `on`, `folder` points to root_ and `held` stays null. Otherwise `folder`
// points into `held`, so the caller must keep `held` alive while using it.
FsResult DeviceFileSystem::FolderOf(const OnDevice& on, bool make, std::unique_ptr<Folder>& held,
                                    Folder*& folder) {
  if (!root_) return opened_;
  folder = root_.get();
  for (const std::string& name : on.folders) {
    std::unique_ptr<Folder> next;
    if (FsResult opened = base_.OpenFolderIn(*folder, name, make, next); !opened.ok()) return opened;
    // The parent may be let go only now: `folder` pointed into `held` while the next folder was
    // being opened in it.
    held = std::move(next);
    folder = held.get();
  }
  return FsResult::Ok();
}

FsResult DeviceFileSystem::OpenRead(const std::string& path, std::unique_ptr<File>& file) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) return base_.OpenRead(path, file);
  // A run reads nothing on the device.
  return FsResult::Fail(path + ": wird auf dem Geraet nicht gelesen", SystemErrorKind::Other);
}

FsResult DeviceFileSystem::CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                                     std::unique_ptr<File>& file) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) return base_.CreateNew(path, model, replacing, file);
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  if (FsResult found = FolderOf(on, false, held, folder); !found.ok()) return found;
  return base_.CreateNewIn(*folder, on.name, model, replacing, file);
}

FsResult DeviceFileSystem::Delete(const std::string& path) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) return base_.Delete(path);
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  if (FsResult found = FolderOf(on, false, held, folder); !found.ok()) return found;
  return base_.DeleteIn(*folder, on.name);
}

// ReplaceIn takes one open folder and two names, so both paths must lead to the same folder. The
// folder names are compared exactly as spelled.
FsResult DeviceFileSystem::Replace(const std::string& from, const std::string& to) {
  OnDevice source;
  OnDevice target;
  const Where from_where = Locate(from, source);
  const Where to_where = Locate(to, target);
  if (from_where == Where::Elsewhere && to_where == Where::Elsewhere) return base_.Replace(from, to);
  // The new file is always made beside the one it replaces.
  if (from_where != to_where || source.folders != target.folders) {
    return FsResult::Fail(to + ": nicht im selben Ordner wie " + from, SystemErrorKind::Other);
  }
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  if (FsResult found = FolderOf(target, false, held, folder); !found.ok()) return found;
  return base_.ReplaceIn(*folder, source.name, target.name);
}

FsResult DeviceFileSystem::RenameNew(const std::string& from, const std::string& to) {
  OnDevice source;
  OnDevice target;
  const Where from_where = Locate(from, source);
  const Where to_where = Locate(to, target);
  if (from_where == Where::Elsewhere && to_where == Where::Elsewhere) return base_.RenameNew(from, to);
  if (from_where != to_where || source.folders != target.folders) {
    return FsResult::Fail(to + ": nicht im selben Ordner wie " + from, SystemErrorKind::Other);
  }
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  if (FsResult found = FolderOf(target, false, held, folder); !found.ok()) return found;
  return base_.RenameNewIn(*folder, source.name, target.name);
}

FsResult DeviceFileSystem::Identify(const std::string& path, FileIdentity& identity) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) return base_.Identify(path, identity);
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  if (FsResult found = FolderOf(on, false, held, folder); !found.ok()) return found;
  return base_.IdentifyIn(*folder, on.name, identity);
}

// On the device no link is followed: what is written at a link's name
// replaces the link.
FsResult DeviceFileSystem::WriteTarget(const std::string& path, std::string& target) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) return base_.WriteTarget(path, target);
  target = path;
  return FsResult::Ok();
}

FsResult DeviceFileSystem::Lock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) return base_.Lock(path, lock);
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  if (FsResult found = FolderOf(on, false, held, folder); !found.ok()) return found;
  return base_.LockIn(*folder, on.name, lock);
}

// When at least one path is on the device, each goes through this class's own Identify, which
// picks the right side for it. A path that cannot be identified or does not exist makes the answer
// false. Inode numbers repeat between volumes, so the device number must match as well.
bool DeviceFileSystem::SameFile(const std::string& a, const std::string& b) {
  OnDevice first;
  OnDevice second;
  if (Locate(a, first) == Where::Elsewhere && Locate(b, second) == Where::Elsewhere) {
    return base_.SameFile(a, b);
  }
  FileIdentity one;
  FileIdentity other;
  return Identify(a, one).ok() && Identify(b, other).ok() && one.exists && other.exists &&
         one.device == other.device && one.inode == other.inode;
}

FsResult DeviceFileSystem::MakeFolder(const std::string& path) {
  OnDevice on;
  if (Locate(path, on) == Where::Elsewhere) {
    // The device's folder itself must be there already, and be the device.
    if (!root_) return opened_;
    // The device's folder itself arrives here too, because Locate counts it as Elsewhere.
    return base_.MakeFolder(path);
  }
  std::unique_ptr<Folder> held;
  Folder* folder = nullptr;
  // Passing true makes missing parents on the way: for Garmin/POI this call makes Garmin, and the
  // OpenFolderIn below makes POI. The handle in `made` is dropped on return, as only the folder's
  // existence is wanted.
  if (FsResult found = FolderOf(on, true, held, folder); !found.ok()) return found;
  std::unique_ptr<Folder> made;
  return base_.OpenFolderIn(*folder, on.name, true, made);
}

}  // namespace poiwerk::detail
