// A file system for tests: the real one, except that a chosen operation fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_system.h"

namespace poiwerk::testing {

enum class Op {
  OpenRead,
  CreateNew,
  Read,
  Write,
  WriteAt,
  Sync,
  Close,
  Delete,
  Lock,
  Replace,
  RenameNew,
  Identify,
  MakeFolder,
  OpenFolder
};

const char* OpName(Op op);

class FaultyFileSystem final : public FileSystem {
 public:
  // The error text that an injected failure reports.
  static constexpr const char* kInjectedError = "eingespeister Fehler";

  // Makes the n-th call (from 1) of `op` fail, counted over all files.
  void FailAt(Op op, int nth) { fault_ = Fault{op, nth}; }
  // Makes the n-th operation of any kind fail (from 1).
  void FailAtStep(int nth) { step_fault_ = nth; }
  // Makes the n-th call of `op` throw std::bad_alloc instead, as a run out
  // of memory would.
  void ThrowAt(Op op, int nth) { throw_ = Fault{op, nth}; }
  // An injected failure of Lock reports the file as held by another run;
  // every other one an unknown error without a code, or the kind and code
  // given here.
  void InjectAs(SystemErrorKind kind, int code) {
    injected_kind_ = kind;
    injected_code_ = code;
  }

  // Runs `action` once, just before the n-th operation of any kind (from
  // 1), as another program would act at that moment.
  void DoAtStep(int nth, std::function<void()> action) { step_action_ = {nth, std::move(action)}; }
  // The same, just before the first call of `op` on `path` (one action
  // for each call of DoAt).
  void DoAt(Op op, std::string path, std::function<void()> action) {
    op_actions_.push_back({op, std::move(path), std::move(action)});
  }

  // Every operation in the order it was asked for, with its path.
  struct Call {
    Op op;
    std::string path;
    std::thread::id thread = std::this_thread::get_id();  // that asked for it
  };
  const std::vector<Call>& calls() const { return calls_; }
  int CountOf(Op op) const;
  // Files opened through this file system and not yet closed or destroyed.
  int open_files() const { return open_files_; }
  // Every lock that Lock gave and that was let go of since, in order,
  // with the number of operations asked for before it: its place among
  // calls().
  struct Release {
    std::string path;
    std::size_t after_calls;
  };
  const std::vector<Release>& releases() const { return releases_; }

  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override;
  FsResult CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                     std::unique_ptr<File>& file) override;
  FsResult Delete(const std::string& path) override;
  FsResult Replace(const std::string& from, const std::string& to) override;
  FsResult RenameNew(const std::string& from, const std::string& to) override;
  FsResult Identify(const std::string& path, FileIdentity& identity) override;
  FsResult WriteTarget(const std::string& path, std::string& target) override;
  FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool LocksBlockReplace() const override { return RealFileSystem().LocksBlockReplace(); }
  FsResult MakeFolder(const std::string& path) override;
  FsResult FolderNames(const std::string& path, std::vector<std::string>& names) override {
    return RealFileSystem().FolderNames(path, names);
  }
  // The system's volumes, or those that SetVolumes gave: a test's folder
  // stands for a plugged-in device.
  std::vector<std::string> MountedVolumes() override;
  void SetVolumes(std::vector<std::string> volumes) { volumes_ = std::move(volumes); }

  // The operations in an open folder count as those on paths, with the
  // entry's path (a folder made or opened in one as MakeFolder or
  // OpenFolder). A folder that SetVolumes names is the root of a volume.
  FsResult OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) override;
  FsResult IdentifyVolume(Folder& folder, VolumeIdentity& identity) override;
  FsResult OpenFolderIn(Folder& in, const std::string& name, bool make,
                        std::unique_ptr<Folder>& folder) override;
  FsResult CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model, bool replacing,
                       std::unique_ptr<File>& file) override;
  FsResult IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) override;
  FsResult ReplaceIn(Folder& in, const std::string& from, const std::string& to) override;
  FsResult RenameNewIn(Folder& in, const std::string& from, const std::string& to) override;
  FsResult DeleteIn(Folder& in, const std::string& name) override;
  FsResult LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) override;

  // Called by the wrapped files.
  bool ShouldFail(Op op, const std::string& path);
  FsResult Injected(const std::string& path) const;
  void FileClosed() { --open_files_; }
  void LockReleased(const std::string& path) { releases_.push_back({path, calls_.size()}); }

 private:
  struct Fault {
    Op op;
    int nth;
  };
  FsResult Open(Op op, const std::string& path, const FileIdentity* model, bool replacing,
                std::unique_ptr<File>& file);
  FsResult Wrap(FsResult result, const std::string& path, std::unique_ptr<File>& file);

  std::optional<Fault> fault_;
  std::optional<Fault> throw_;
  std::optional<int> step_fault_;
  SystemErrorKind injected_kind_ = SystemErrorKind::Other;
  int injected_code_ = 0;
  struct StepAction {
    int nth = 0;
    std::function<void()> action;
  } step_action_;
  struct OpAction {
    Op op = Op::OpenRead;
    std::string path;
    std::function<void()> action;
  };
  std::vector<OpAction> op_actions_;
  std::vector<Call> calls_;
  std::vector<Release> releases_;
  int open_files_ = 0;
  std::optional<std::vector<std::string>> volumes_;
};

}  // namespace poiwerk::testing
