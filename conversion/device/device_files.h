// The files of a run onto a device's storage: every path on the device is
// reached from the device's folder as the run opened it, one entry at a
// time, and never through a symbolic link.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace poiwerk::detail {

// A file system for a run onto the device at `device_folder`. The folder
// is opened once, when this is made, and must then be the root of a
// mounted volume; each path beneath it is then taken from that open
// folder, so that an unmounted (or lazily unmounted) stick, a folder put
// in its place or a link prepared on it cannot send a write anywhere else.
// A link where a folder must be fails with a reason; a link at a file's
// own name counts as no file and is replaced, never followed. Every other
// path (the list, its scratch file) goes to `base` as it is.
class DeviceFileSystem final : public FileSystem {
 public:
  DeviceFileSystem(FileSystem& base, const std::string& device_folder);

  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override;
  FsResult CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                     std::unique_ptr<File>& file) override;
  FsResult Delete(const std::string& path) override;
  FsResult Replace(const std::string& from, const std::string& to) override;
  FsResult RenameNew(const std::string& from, const std::string& to) override;
  FsResult Identify(const std::string& path, FileIdentity& identity) override;
  FsResult WriteTarget(const std::string& path, std::string& target) override;
  FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  bool LocksBlockReplace() const override { return base_.LocksBlockReplace(); }
  bool SameFile(const std::string& a, const std::string& b) override;
  FsResult MakeFolder(const std::string& path) override;
  std::vector<std::string> MountedVolumes() override { return base_.MountedVolumes(); }
  // Only lists beside the list are ever looked for (a run in parts).
  FsResult FolderNames(const std::string& path, std::vector<std::string>& names) override {
    return base_.FolderNames(path, names);
  }

  FsResult OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) override {
    return base_.OpenFolder(path, folder);
  }
  FsResult IdentifyVolume(Folder& folder, VolumeIdentity& identity) override {
    return base_.IdentifyVolume(folder, identity);
  }
  FsResult OpenFolderIn(Folder& in, const std::string& name, bool make,
                        std::unique_ptr<Folder>& folder) override {
    return base_.OpenFolderIn(in, name, make, folder);
  }
  FsResult CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model, bool replacing,
                       std::unique_ptr<File>& file) override {
    return base_.CreateNewIn(in, name, model, replacing, file);
  }
  FsResult IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) override {
    return base_.IdentifyIn(in, name, identity);
  }
  FsResult ReplaceIn(Folder& in, const std::string& from, const std::string& to) override {
    return base_.ReplaceIn(in, from, to);
  }
  FsResult RenameNewIn(Folder& in, const std::string& from, const std::string& to) override {
    return base_.RenameNewIn(in, from, to);
  }
  FsResult DeleteIn(Folder& in, const std::string& name) override { return base_.DeleteIn(in, name); }
  FsResult LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) override {
    return base_.LockIn(in, name, lock);
  }

 private:
  // A path on the device: the folders from the device's folder down, and
  // the entry's own name.
  struct OnDevice {
    std::vector<std::string> folders;
    std::string name;
  };
  enum class Where { Elsewhere, OnDevice };
  Where Locate(const std::string& path, OnDevice& on) const;
  // The folder that holds `on`'s entry, opened from the device's folder
  // (made on the way when `make`); `held` keeps it open.
  FsResult FolderOf(const OnDevice& on, bool make, std::unique_ptr<Folder>& held, Folder*& folder);

  FileSystem& base_;
  std::string root_path_;
  std::unique_ptr<Folder> root_;
  FsResult opened_;  // why the device's folder cannot be had, where it cannot
};

}  // namespace poiwerk::detail
