// The files a run makes for itself: a failed step as an exception inside
// the run, free names beside a file, and a new file that takes a file's
// place only once it is complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conversion.h"
#include "files/file_system.h"

namespace poiwerk::detail {

// A step of the run that failed; it ends the run with this error.
struct FailedRun {
  std::string error;
  SystemErrorKind kind = SystemErrorKind::None;
  int system_code = 0;
};

// Throws a failed file operation as a FailedRun.
void Check(const FsResult& result);

// Closes a file and lets go of it; the file is closed whatever the outcome.
void CloseFile(std::unique_ptr<File>& file);

// Reads `file` from where it stands into `bytes`: up to `most` bytes, or
// to its end. On a failed read `bytes` holds what was read before it.
FsResult ReadUpTo(File& file, std::size_t most, std::string& bytes);

// How many other names are tried when the usual one is taken.
inline constexpr int kFreeNameAttempts = 1000;

// The folder part of a path, with its last separator; empty for a bare name.
std::string FolderPartOf(const std::string& path);

// Finds a free name beside `stem` and has `make` take it; `make` must fail
// with Code::AlreadyExists, never replace, when the name is taken. The
// names are stem + suffix, then stem~N + suffix; when those grow too long
// for the file system, poiwerk~N + suffix in the same folder. Returns the
// name taken; throws when none is free. `what` names the file in that
// message.
template <class Make>
std::string TakeFreeName(const std::string& stem, const std::string& suffix, const char* what, Make&& make);

// A file the run makes under a free name of its own, as git's lock files
// and GLib's g_file_set_contents make them. Its states, in order:
//   open       created exclusively, being written (Create)
//   finished   complete and closed, on the disk when asked (Finish)
// and then one of
//   committed  renamed over the file it replaces (Commit)
//   kept       left for the user: renamed to another free name (KeepAs)
//              or where it is (LeaveOnDisk)
//   dropped    deleted (Drop)
// A new file still open or finished when the object goes is deleted (unless
// made with Abandoned::Leave): a failure, an exception or a stop leaves
// nothing behind. Only the file made is ever deleted: when its name names
// another file by then (device and inode), that file stays. A run may hold several at once, one per file it
// writes.
class NewFile {
 public:
  enum class State { None, Open, Finished, Committed, Kept, Dropped };
  // What becomes of a file still open or finished when the object goes.
  enum class Abandoned { Delete, Leave };
  // What the model of a new file is (FileSystem::CreateNew). Replaced: the
  // file it takes the place of (or, as the copy of an old list, stands in
  // for), whose owner, group, mode and ACL it gets as they are. Like: a
  // file it is made like, as a new file beside it (less the umask).
  enum class Model { Replaced, Like };
  // What a finished file must be before the run goes on. Durable: on the
  // disk (synced), since it takes another's place or is all that is left
  // of one (the output, a part, the copy of the old list); a crash after
  // the rename must not leave an empty file. Scratch: closed only; the
  // copy a run works from, which replaces nothing and costs a sync for
  // nothing.
  enum class Durability { Durable, Scratch };

  explicit NewFile(FileSystem& fs, Abandoned abandoned = Abandoned::Delete)
      : fs_(fs), abandoned_(abandoned) {}
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file at the first free name of stem + suffix (see
  // TakeFreeName), like `model` (see FileSystem::CreateNew).
  void Create(const std::string& stem, const std::string& suffix, const char* what, const FileIdentity& model,
              Model is);
  // The open file, for writing (and reading back once reopened).
  File& file() { return *file_; }
  // The names Create found taken before the one it took.
  const std::vector<std::string>& TakenNames() const { return taken_; }
  // The name it has now; while Create fails, the name it tried last.
  const std::string& path() const { return path_; }
  State state() const { return state_; }

  // Gives the complete file its final owner, group, mode and ACL, puts it
  // on the disk when Durable, and closes it.
  void Finish(Durability durability);
  // Puts the finished file in the place of `target`.
  void Commit(const std::string& target);
  // Renames the finished file to the first free name of stem + suffix,
  // never over another file, and leaves it there; returns that name.
  std::string KeepAs(const std::string& stem, const std::string& suffix, const char* what);
  // Closes and deletes the file now, when its name still names the file
  // made (device and inode); whether it is gone.
  bool Drop();
  // Whether Drop found another file at the name and left it alone.
  bool ReplacedMeanwhile() const { return replaced_; }
  // Closes the file and leaves it where it is, no longer the run's to
  // delete.
  void LeaveOnDisk();

 private:
  FileSystem& fs_;
  Abandoned abandoned_;
  bool StillOurs();

  std::unique_ptr<File> file_;
  std::string path_;
  FileIdentity made_;  // the file as it was made
  std::vector<std::string> taken_;
  State state_ = State::None;
  bool replaced_ = false;
};

template <class Make>
std::string TakeFreeName(const std::string& stem, const std::string& suffix, const char* what, Make&& make) {
  bool short_names = false;
  for (int attempt = 0; attempt <= kFreeNameAttempts; ++attempt) {
    std::string path;
    if (short_names) {
      path = FolderPartOf(stem) + "poiwerk~" + std::to_string(attempt) + suffix;
    } else {
      path = attempt == 0 ? stem + suffix : stem + "~" + std::to_string(attempt) + suffix;
    }
    const FsResult made = make(path);
    if (made.ok()) return path;
    if (made.kind == SystemErrorKind::NameTooLong && !short_names) {
      short_names = true;
      attempt = 0;
      continue;
    }
    if (made.code != FsResult::Code::AlreadyExists) throw FailedRun{made.error, made.kind, made.system_code};
  }
  throw FailedRun{stem + suffix + ": kein freier Name fuer " + what};
}

}  // namespace poiwerk::detail
