// The files a run makes for itself.
#include "new_file.h"

namespace poiwerk::detail {

void Check(const FsResult& result) {
  if (!result.ok()) throw FailedRun{result.error, result.kind, result.system_code};
}

void CloseFile(std::unique_ptr<File>& file) {
  // The result is checked only after the reset, so a failed close still throws but leaves no file
  // object behind.
  const FsResult closed = file->Close();
  file.reset();
  Check(closed);
}

std::string FolderPartOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t end = path.find_last_of("/\\:");
#else
  const std::size_t end = path.rfind('/');
#endif
  // Keeps the separator, so that a name can be appended directly: "a/b.csv" gives "a/", and a bare
  // "b.csv" gives an empty string.
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

NewFile::~NewFile() {
  // Closed before it goes: an open file cannot be deleted everywhere.
  file_.reset();
  if ((state_ == State::Open || state_ == State::Finished) && abandoned_ == Abandoned::Delete) {
    (void)fs_.Delete(path_);
  }
}

void NewFile::Create(const std::string& stem, const std::string& suffix, const char* what,
                     const FileIdentity& model, bool replacing) {
  path_ = TakeFreeName(stem, suffix, what, [&](const std::string& name) {
    path_ = name;
    return fs_.CreateNew(name, model, replacing, file_);
  });
  state_ = State::Open;
}

void NewFile::Finish(bool to_disk) {
  // Sync needs the file still open, so it comes before the close.
  if (to_disk) Check(file_->Sync());
  CloseFile(file_);
  state_ = State::Finished;
}

void NewFile::Commit(const std::string& target) {
  file_.reset();
  // A failed replace throws before path_ and state_ change, so the destructor still handles the
  // file under its old name.
  Check(fs_.Replace(path_, target));
  path_ = target;
  state_ = State::Committed;
}

std::string NewFile::KeepAs(const std::string& stem, const std::string& suffix, const char* what) {
  file_.reset();
  // The lambda reads path_ as the old name at each try; it is overwritten only once a rename has
  // succeeded.
  path_ =
      TakeFreeName(stem, suffix, what, [&](const std::string& name) { return fs_.RenameNew(path_, name); });
  state_ = State::Kept;
  return path_;
}

bool NewFile::Drop() {
  file_.reset();
  if (state_ != State::Open && state_ != State::Finished) return false;
  const bool gone = fs_.Delete(path_).ok();
  // Set even when the delete failed: the destructor does not try again, and only the return value
  // tells.
  state_ = State::Dropped;
  return gone;
}

void NewFile::LeaveOnDisk() {
  file_.reset();
  if (state_ != State::Open && state_ != State::Finished) return;
  state_ = State::Kept;
}

}  // namespace poiwerk::detail
