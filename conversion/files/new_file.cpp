// The files a run makes for itself.
#include "files/new_file.h"

namespace poiwerk::detail {

void Check(const FsResult& result) {
  if (!result.ok()) throw FailedRun{result.error, result.kind, result.system_code};
}

void CloseFile(std::unique_ptr<File>& file) {
  const FsResult closed = file->Close();
  // Let go before the check, since Check throws on a failed close and would skip the reset.
  file.reset();
  Check(closed);
}

FsResult ReadUpTo(File& file, std::size_t most, std::string& bytes) {
  bytes.resize(most);
  std::size_t held = 0;
  // A read may return fewer bytes than asked for, so it goes on until `most` is reached or a read
  // yields nothing, which means the end.
  while (held < most) {
    std::size_t got = 0;
    const FsResult read = file.Read(bytes.data() + held, most - held, got);
    if (!read.ok()) {
      bytes.resize(held);
      return read;
    }
    if (got == 0) break;
    held += got;
  }
  bytes.resize(held);
  return FsResult::Ok();
}

std::string FolderPartOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t end = path.find_last_of("/\\:");
#else
  const std::size_t end = path.rfind('/');
#endif
  // "a/b.txt" gives "a/", and "b.txt" gives an empty string.
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

NewFile::~NewFile() {
  // Closed before it goes: an open file cannot be deleted everywhere.
  file_.reset();
  if ((state_ == State::Open || state_ == State::Finished) && abandoned_ == Abandoned::Delete &&
      StillOurs()) {
    (void)fs_.Delete(path_);
  }
}

bool NewFile::StillOurs() {
  FileIdentity now;
  // A failed lookup counts as not ours, so in doubt the file stays.
  return fs_.Identify(path_, now).ok() && now.exists && now.device == made_.device &&
         now.inode == made_.inode;
}

void NewFile::Create(const std::string& stem, const std::string& suffix, const char* what,
                     const FileIdentity& model, Model is) {
  taken_.clear();
  path_ = TakeFreeName(stem, suffix, what, [&](const std::string& name) {
    path_ = name;
    FsResult created = fs_.CreateNew(name, model, is == Model::Replaced, file_);
    // With "a.x" taken and "a~1.x" free, taken_ ends as {"a.x"} and path_ as "a~1.x".
    if (created.code == FsResult::Code::AlreadyExists) taken_.push_back(name);
    return created;
  });
  // Which file it is, so that only this one is ever deleted by its name.
  if (const FsResult known = file_->Identify(made_); !known.ok()) {
    // The state is still None here, so the destructor would not delete the file; it has to go
    // before Check throws.
    file_.reset();
    (void)fs_.Delete(path_);  // made a moment ago
    Check(known);
  }
  state_ = State::Open;
}

void NewFile::Finish(Durability durability) {
  // Needs the file still open, and comes before the sync so that the sync follows the last change.
  // If a step throws, the state stays Open and the destructor cleans up.
  Check(file_->TakeFinalAccess());
  if (durability == Durability::Durable) Check(file_->Sync());
  CloseFile(file_);
  state_ = State::Finished;
}

void NewFile::Commit(const std::string& target) {
  file_.reset();
  // Throws before path_ and state_ change, so after a failure they still describe the new file.
  Check(fs_.Replace(path_, target));
  path_ = target;
  state_ = State::Committed;
}

std::string NewFile::KeepAs(const std::string& stem, const std::string& suffix, const char* what) {
  file_.reset();
  // path_ is assigned only once TakeFreeName returns, so each attempt renames from the same old
  // name.
  path_ =
      TakeFreeName(stem, suffix, what, [&](const std::string& name) { return fs_.RenameNew(path_, name); });
  state_ = State::Kept;
  return path_;
}

bool NewFile::Drop() {
  file_.reset();
  if (state_ != State::Open && state_ != State::Finished) return false;
  if (!StillOurs()) {
    // Someone put another file at the name meanwhile: it stays.
    state_ = State::Kept;
    replaced_ = true;
    return false;
  }
  const bool gone = fs_.Delete(path_).ok();
  // Set even when the delete failed: the destructor does not try again, and only the result tells.
  state_ = State::Dropped;
  return gone;
}

void NewFile::LeaveOnDisk() {
  file_.reset();
  if (state_ != State::Open && state_ != State::Finished) return;
  state_ = State::Kept;
}

}  // namespace poiwerk::detail
