/*
 * Passes file operations through to the real file system while logging them and letting a test
 * make a chosen one fail, throw or be preceded by an action. Most methods first call ShouldFail,
 * which appends to calls_ and decides from its length; on true they return an error without
 * touching the disk. Files that are opened come back wrapped in FaultyFile, so their reads, writes
 * and closes land in the same log. The wrappers for files and for locks from Lock hold a reference
 * to the FaultyFileSystem and report to it when they go, so it must outlive them.
 */
#include "faulty_file_system.h"

#include <algorithm>
#include <new>
#include <utility>

namespace poiwerk::testing {
namespace {

// After Close the real file is gone and real_ is null, so no reading, writing or other forwarding
// call may follow.
class FaultyFile final : public File {
 public:
  // The path is fixed at opening: if the file is renamed while open, its later operations are
  // still logged and matched under the old name.
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> real, std::string path)
      : fs_(fs), real_(std::move(real)), path_(std::move(path)) {}
  // Close empties real_, so a file that was closed and then destroyed lowers open_files_ once, not
  // twice.
  ~FaultyFile() override {
    if (real_) fs_.FileClosed();
  }
  FaultyFile(const FaultyFile&) = delete;
  FaultyFile& operator=(const FaultyFile&) = delete;

  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    // Set before the fault check, so that an injected failure reports zero bytes and not a stale
    // count.
    got = 0;
    if (fs_.ShouldFail(Op::Read, path_)) return Injected();
    return real_->Read(buffer, capacity, got);
  }
  FsResult Write(const char* data, std::size_t size) override {
    if (fs_.ShouldFail(Op::Write, path_)) return Injected();
    return real_->Write(data, size);
  }
  FsResult WriteAt(std::uint64_t offset, const char* data, std::size_t size) override {
    if (fs_.ShouldFail(Op::WriteAt, path_)) return Injected();
    return real_->WriteAt(offset, data, size);
  }
  FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    // Counted as Op::Read, so Read and ReadAt share one count: after one Read, the first ReadAt is
    // the second Op::Read.
    if (fs_.ShouldFail(Op::Read, path_)) return Injected();
    return real_->ReadAt(offset, buffer, capacity, got);
  }
  FsResult Sync() override {
    if (fs_.ShouldFail(Op::Sync, path_)) return Injected();
    return real_->Sync();
  }
  // This call and TakeFinalAccess bypass ShouldFail, so they neither appear in calls() nor shift
  // the step numbers a test has chosen.
  void WriteBackEarly() override { real_->WriteBackEarly(); }
  FsResult TakeFinalAccess() override { return real_->TakeFinalAccess(); }
  FsResult Identify(FileIdentity& identity) override {
    if (fs_.ShouldFail(Op::Identify, path_)) return Injected();
    return real_->Identify(identity);
  }
  FsResult Close() override {
    // Like a real close, an injected failure still leaves the file closed.
    const bool fail = fs_.ShouldFail(Op::Close, path_);
    FsResult result = real_->Close();
    real_.reset();
    fs_.FileClosed();
    // An injected failure wins over whatever the real close returned.
    return fail ? Injected() : result;
  }

 private:
  FsResult Injected() const { return fs_.Injected(path_); }

  FaultyFileSystem& fs_;
  std::unique_ptr<File> real_;
  std::string path_;
};

// A lock of the real file system that tells the test's file system when
// it goes, after the real lock has gone.
class RecordedLock final : public FileLock {
 public:
  RecordedLock(std::unique_ptr<FileLock> real, FaultyFileSystem& fs, std::string path)
      : real_(std::move(real)), fs_(fs), path_(std::move(path)) {}
  ~RecordedLock() override {
    // Released by hand because members are destroyed after the destructor body; otherwise the
    // release would be logged while the real lock was still held.
    real_.reset();
    fs_.LockReleased(path_);
  }

 private:
  std::unique_ptr<FileLock> real_;
  FaultyFileSystem& fs_;
  std::string path_;
};

}  // namespace

// The switch has no default, so a compiler can warn when a new Op lacks its case; "?" is for a
// value outside the enumeration.
const char* OpName(Op op) {
  switch (op) {
    case Op::OpenRead:
      return "OpenRead";
    case Op::CreateNew:
      return "CreateNew";
    case Op::Sync:
      return "Sync";
    case Op::Replace:
      return "Replace";
    case Op::RenameNew:
      return "RenameNew";
    case Op::Identify:
      return "Identify";
    case Op::Read:
      return "Read";
    case Op::Write:
      return "Write";
    case Op::WriteAt:
      return "WriteAt";
    case Op::Close:
      return "Close";
    case Op::Delete:
      return "Delete";
    case Op::Lock:
      return "Lock";
    case Op::MakeFolder:
      return "MakeFolder";
    case Op::OpenFolder:
      return "OpenFolder";
  }
  return "?";
}

// Scans the whole log. ShouldFail records a call before counting, so the current call is included
// and counts start at 1.
int FaultyFileSystem::CountOf(Op op) const {
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [op](const Call& call) { return call.op == op; }));
}

FsResult FaultyFileSystem::Injected(const std::string& path) const {
  return FsResult::Fail(path + ": " + kInjectedError, injected_kind_, injected_code_);
}

// The call is logged first, then actions run, then the throw is checked, then the faults. With
// FailAt(Op::Write, 2) and the calls Write, Read, Write, the third call finds CountOf equal to 2
// and fails; a further Write finds 3 and goes through. Counting starts with the file system's
// first operation, not with the call of FailAt.
bool FaultyFileSystem::ShouldFail(Op op, const std::string& path) {
  calls_.push_back({op, path});
  if (step_action_.action && static_cast<int>(calls_.size()) == step_action_.nth) {
    // The slot is emptied before the action runs, so an action that itself uses this file system
    // cannot start itself again.
    std::exchange(step_action_.action, nullptr)();
  }
  for (OpAction& action : op_actions_) {
    // Paths are compared as plain text, so a test must spell the path just as the code under test
    // does. Several actions for the same op and path all run at the first match, in the order they
    // were added.
    if (action.action && action.op == op && action.path == path) std::exchange(action.action, nullptr)();
  }
  // The throw leaves before the real operation is tried, yet the call stays in the log.
  if (throw_ && throw_->op == op && CountOf(op) == throw_->nth) throw std::bad_alloc();
  if (step_fault_ && static_cast<int>(calls_.size()) == *step_fault_) return true;
  return fault_ && fault_->op == op && CountOf(op) == fault_->nth;
}

// Shared by OpenRead and CreateNew. The model is dereferenced for CreateNew alone, which is why
// OpenRead may pass null. The local pointer keeps the caller's file unchanged when opening fails.
FsResult FaultyFileSystem::Open(Op op, const std::string& path, const FileIdentity* model, bool replacing,
                                std::unique_ptr<File>& file) {
  if (ShouldFail(op, path)) return Injected(path);
  std::unique_ptr<File> real;
  FileSystem& os = RealFileSystem();
  const FsResult result =
      op == Op::OpenRead ? os.OpenRead(path, real) : os.CreateNew(path, *model, replacing, real);
  if (!result.ok()) return result;
  file = std::move(real);
  return Wrap(result, path, file);
}

// Expects file to hold the real file when result is ok, and replaces it in place by the wrapper; a
// failed result passes through uncounted.
FsResult FaultyFileSystem::Wrap(FsResult result, const std::string& path, std::unique_ptr<File>& file) {
  if (!result.ok()) return result;
  ++open_files_;
  file = std::make_unique<FaultyFile>(*this, std::move(file), path);
  return result;
}

FsResult FaultyFileSystem::OpenRead(const std::string& path, std::unique_ptr<File>& file) {
  return Open(Op::OpenRead, path, nullptr, false, file);
}
FsResult FaultyFileSystem::CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                                     std::unique_ptr<File>& file) {
  return Open(Op::CreateNew, path, &model, replacing, file);
}
FsResult FaultyFileSystem::Replace(const std::string& from, const std::string& to) {
  // Logged under the target's name, not the source's, so DoAt for a replace must name the file
  // being replaced.
  if (ShouldFail(Op::Replace, to)) return Injected(to);
  return RealFileSystem().Replace(from, to);
}
FsResult FaultyFileSystem::RenameNew(const std::string& from, const std::string& to) {
  if (ShouldFail(Op::RenameNew, to)) return Injected(to);
  return RealFileSystem().RenameNew(from, to);
}
FsResult FaultyFileSystem::Identify(const std::string& path, FileIdentity& identity) {
  if (ShouldFail(Op::Identify, path)) return Injected(path);
  return RealFileSystem().Identify(path, identity);
}
FsResult FaultyFileSystem::WriteTarget(const std::string& path, std::string& target) {
  return RealFileSystem().WriteTarget(path, target);
}
FsResult FaultyFileSystem::Delete(const std::string& path) {
  if (ShouldFail(Op::Delete, path)) return Injected(path);
  return RealFileSystem().Delete(path);
}
FsResult FaultyFileSystem::Lock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (ShouldFail(Op::Lock, path)) {
    // Does not use Injected, so the kind and code set by InjectAs have no effect on locks.
    return FsResult::Fail(path + ": " + kInjectedError, SystemErrorKind::InUseByAnotherRun);
  }
  std::unique_ptr<FileLock> real;
  const FsResult locked = RealFileSystem().Lock(path, real);
  // Depends on the lock itself and not on the result; without one, the caller's pointer stays as
  // it was.
  if (real) lock = std::make_unique<RecordedLock>(std::move(real), *this, path);
  return locked;
}
bool FaultyFileSystem::SameFile(const std::string& a, const std::string& b) {
  return RealFileSystem().SameFile(a, b);
}
FsResult FaultyFileSystem::MakeFolder(const std::string& path) {
  if (ShouldFail(Op::MakeFolder, path)) return Injected(path);
  return RealFileSystem().MakeFolder(path);
}
std::vector<std::string> FaultyFileSystem::MountedVolumes() {
  // An empty list given to SetVolumes still counts as given and means no volumes at all.
  return volumes_ ? *volumes_ : RealFileSystem().MountedVolumes();
}

namespace {

// Builds the path under which an operation in an open folder is logged: "/tmp/a" and "b" give
// "/tmp/a/b", while "/" and "b" give "/b", without a doubled separator.
std::string EntryPath(const Folder& folder, const std::string& name) {
  const std::string& path = folder.path();
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return path + name;
#ifdef _WIN32
  return path + "\\" + name;
#else
  return path + "/" + name;
#endif
}

}  // namespace

FsResult FaultyFileSystem::OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) {
  if (ShouldFail(Op::OpenFolder, path)) return Injected(path);
  // The real folder is handed out unwrapped; operations in it are still counted because they come
  // back through the methods here that take a Folder.
  return RealFileSystem().OpenFolder(path, folder);
}
FsResult FaultyFileSystem::IdentifyVolume(Folder& folder, VolumeIdentity& identity) {
  if (ShouldFail(Op::Identify, folder.path())) return Injected(folder.path());
  const FsResult result = RealFileSystem().IdentifyVolume(folder, identity);
  // A test's folder stands for a plugged-in device.
  if (result.ok() && volumes_) {
    std::string path = folder.path();
    for (const std::string& volume : *volumes_) {
      // Only ever sets the flag: a folder not in the list keeps what the real system said about
      // it.
      if (volume == path) identity.mount_point = true;
    }
  }
  return result;
}
FsResult FaultyFileSystem::OpenFolderIn(Folder& in, const std::string& name, bool make,
                                        std::unique_ptr<Folder>& folder) {
  const std::string path = EntryPath(in, name);
  // The op follows from make alone, before it is known whether the folder exists.
  if (ShouldFail(make ? Op::MakeFolder : Op::OpenFolder, path)) return Injected(path);
  return RealFileSystem().OpenFolderIn(in, name, make, folder);
}
FsResult FaultyFileSystem::CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model,
                                       bool replacing, std::unique_ptr<File>& file) {
  const std::string path = EntryPath(in, name);
  if (ShouldFail(Op::CreateNew, path)) return Injected(path);
  // The real call fills file while the arguments are evaluated, so Wrap already finds the opened
  // file there.
  return Wrap(RealFileSystem().CreateNewIn(in, name, model, replacing, file), path, file);
}
FsResult FaultyFileSystem::IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) {
  const std::string path = EntryPath(in, name);
  if (ShouldFail(Op::Identify, path)) return Injected(path);
  return RealFileSystem().IdentifyIn(in, name, identity);
}
FsResult FaultyFileSystem::ReplaceIn(Folder& in, const std::string& from, const std::string& to) {
  const std::string path = EntryPath(in, to);
  if (ShouldFail(Op::Replace, path)) return Injected(path);
  return RealFileSystem().ReplaceIn(in, from, to);
}
FsResult FaultyFileSystem::RenameNewIn(Folder& in, const std::string& from, const std::string& to) {
  const std::string path = EntryPath(in, to);
  if (ShouldFail(Op::RenameNew, path)) return Injected(path);
  return RealFileSystem().RenameNewIn(in, from, to);
}
FsResult FaultyFileSystem::DeleteIn(Folder& in, const std::string& name) {
  const std::string path = EntryPath(in, name);
  if (ShouldFail(Op::Delete, path)) return Injected(path);
  return RealFileSystem().DeleteIn(in, name);
}
FsResult FaultyFileSystem::LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) {
  const std::string path = EntryPath(in, name);
  if (ShouldFail(Op::Lock, path)) {
    return FsResult::Fail(path + ": " + kInjectedError, SystemErrorKind::InUseByAnotherRun);
  }
  // Unlike in Lock, the real lock is passed on without a RecordedLock, so letting it go adds
  // nothing to releases().
  return RealFileSystem().LockIn(in, name, lock);
}

}  // namespace poiwerk::testing
