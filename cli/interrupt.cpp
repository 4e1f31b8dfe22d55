// The stop flag and the file system that honours it.
#include "interrupt.h"

#include <atomic>
#include <string>

namespace poiwerk {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> requested{0};
// The build stops on a platform where this atomic would need a lock: a handler that interrupts the
// thread holding that lock would wait for it forever.
static_assert(std::atomic<int>::is_always_lock_free);

// The kind is set here by hand, with no system call having failed. For "a.csv" the text reads
// "a.csv: abgebrochen".
FsResult Stopped(const std::string& path) {
  return FsResult::Fail(path + ": abgebrochen", SystemErrorKind::Interrupted);
}

// Relaxed order is enough because the number is the whole message; no other data is handed over
// with it. Nothing in this file sets it back to 0, so once this returns true it stays true.
bool StopAsked() { return requested.load(std::memory_order_relaxed) != 0; }

// Asks for the flag before handing a call on, so a stop takes effect between two calls; a call
// already running in file_ is not cut short from here.
class InterruptibleFile final : public File {
 public:
  InterruptibleFile(std::unique_ptr<File> file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}
  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    // Cleared before the check, so that a stopped read cannot leave the caller with the byte count
    // of an earlier one.
    got = 0;
    if (StopAsked()) return Stopped(path_);
    return file_->Read(buffer, capacity, got);
  }
  FsResult Write(const char* data, std::size_t size) override {
    if (StopAsked()) return Stopped(path_);
    return file_->Write(data, size);
  }
  FsResult WriteAt(std::uint64_t offset, const char* data, std::size_t size) override {
    if (StopAsked()) return Stopped(path_);
    return file_->WriteAt(offset, data, size);
  }
  FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (StopAsked()) return Stopped(path_);
    return file_->ReadAt(offset, buffer, capacity, got);
  }
  FsResult Sync() override {
    if (StopAsked()) return Stopped(path_);
    return file_->Sync();
  }
  // Has no result through which a stop could be told; the next read, write or sync reports it.
  void WriteBackEarly() override { file_->WriteBackEarly(); }
  FsResult TakeFinalAccess() override { return file_->TakeFinalAccess(); }
  FsResult Close() override { return file_->Close(); }
  FsResult Identify(FileIdentity& identity) override { return file_->Identify(identity); }

 private:
  std::unique_ptr<File> file_;
  std::string path_;
};

// Calls that open, create or rename ask for the flag first; lookups, locks and deletions go
// straight through. A method added to FileSystem has to be put into one of these two groups here.
class InterruptibleFs final : public FileSystem {
 public:
  explicit InterruptibleFs(FileSystem& fs) : fs_(fs) {}
  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override {
    if (StopAsked()) return Stopped(path);
    // OpenRead fills `file` while the arguments are evaluated. Wrapped takes `file` by reference
    // and so sees the opened file, whatever the order of evaluation.
    return Wrapped(fs_.OpenRead(path, file), path, file);
  }
  FsResult CreateNew(const std::string& path, const FileIdentity& model, bool replacing,
                     std::unique_ptr<File>& file) override {
    if (StopAsked()) return Stopped(path);
    return Wrapped(fs_.CreateNew(path, model, replacing, file), path, file);
  }
  FsResult Delete(const std::string& path) override { return fs_.Delete(path); }
  FsResult Replace(const std::string& from, const std::string& to) override {
    // The message names the target, not the source: for a rename of "a.tmp" to "a.csv" it speaks
    // of "a.csv".
    if (StopAsked()) return Stopped(to);
    return fs_.Replace(from, to);
  }
  FsResult RenameNew(const std::string& from, const std::string& to) override {
    if (StopAsked()) return Stopped(to);
    return fs_.RenameNew(from, to);
  }
  FsResult Identify(const std::string& path, FileIdentity& identity) override {
    return fs_.Identify(path, identity);
  }
  FsResult WriteTarget(const std::string& path, std::string& target) override {
    return fs_.WriteTarget(path, target);
  }
  FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return fs_.Lock(path, lock);
  }
  bool SameFile(const std::string& a, const std::string& b) override { return fs_.SameFile(a, b); }
  bool LocksBlockReplace() const override { return fs_.LocksBlockReplace(); }
  FsResult MakeFolder(const std::string& path) override {
    if (StopAsked()) return Stopped(path);
    return fs_.MakeFolder(path);
  }
  FsResult FolderNames(const std::string& path, std::vector<std::string>& names) override {
    return fs_.FolderNames(path, names);
  }
  std::vector<std::string> MountedVolumes() override { return fs_.MountedVolumes(); }
  FsResult OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) override {
    if (StopAsked()) return Stopped(path);
    return fs_.OpenFolder(path, folder);
  }
  FsResult IdentifyVolume(Folder& folder, VolumeIdentity& identity) override {
    return fs_.IdentifyVolume(folder, identity);
  }
  FsResult OpenFolderIn(Folder& in, const std::string& name, bool make,
                        std::unique_ptr<Folder>& folder) override {
    if (StopAsked()) return Stopped(in.path());
    return fs_.OpenFolderIn(in, name, make, folder);
  }
  FsResult CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model, bool replacing,
                       std::unique_ptr<File>& file) override {
    if (StopAsked()) return Stopped(in.path());
    // The file carries the folder's path without `name`, so a later stop in its reads or writes
    // names the folder.
    return Wrapped(fs_.CreateNewIn(in, name, model, replacing, file), in.path(), file);
  }
  FsResult IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) override {
    return fs_.IdentifyIn(in, name, identity);
  }
  FsResult ReplaceIn(Folder& in, const std::string& from, const std::string& to) override {
    // The check comes before the rename, never within it: a request that arrives after it lets
    // this rename run to its end and stops the next checked call.
    if (StopAsked()) return Stopped(in.path());
    return fs_.ReplaceIn(in, from, to);
  }
  FsResult RenameNewIn(Folder& in, const std::string& from, const std::string& to) override {
    if (StopAsked()) return Stopped(in.path());
    return fs_.RenameNewIn(in, from, to);
  }
  FsResult DeleteIn(Folder& in, const std::string& name) override { return fs_.DeleteIn(in, name); }
  FsResult LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) override {
    return fs_.LockIn(in, name, lock);
  }

 private:
  // Puts the wrapper into the same pointer that held the inner file, which the wrapper then owns.
  // Without this step the reads and writes of an opened file would no longer see a stop. After a
  // failure `file` is left as the inner call left it.
  static FsResult Wrapped(FsResult result, const std::string& path, std::unique_ptr<File>& file) {
    if (result.ok()) file = std::make_unique<InterruptibleFile>(std::move(file), path);
    return result;
  }
  FileSystem& fs_;
};

}  // namespace

int InterruptSignal() { return requested.load(std::memory_order_relaxed); }

// Only the first request counts: after 2 (SIGINT), a 15 (SIGTERM) finds the flag no longer 0 and
// leaves it at 2. The strong form matters, as the weak one may fail spuriously and lose the
// request.
void RequestInterrupt(int signal_number) {
  int none = 0;
  requested.compare_exchange_strong(none, signal_number, std::memory_order_relaxed);
}

// The result only refers to `fs`, which must outlive it. The flag is one for the whole process, so
// a request made before this call stops the new file system too.
std::unique_ptr<FileSystem> InterruptibleFileSystem(FileSystem& fs) {
  return std::make_unique<InterruptibleFs>(fs);
}

}  // namespace poiwerk
