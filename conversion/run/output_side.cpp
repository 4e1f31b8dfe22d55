// The output side of a run (run/output_side.h).
#include "run/output_side.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "formats/poi_formats.h"
#include "run/left_over.h"

namespace poiwerk::detail {
namespace {

// An output that this process may not replace, refused before anything is
// made, for the reason the system gave: a read-only medium (EROFS) or the
// permission bits.
FailedRun NotWritable(const std::string& path, const FileIdentity& file) {
  const SystemErrorKind kind =
      file.write_refusal == SystemErrorKind::None ? SystemErrorKind::AccessDenied : file.write_refusal;
  const int error = kind == SystemErrorKind::ReadOnly ? EROFS : EACCES;
  return FailedRun{path + ": " + std::generic_category().message(error), kind, file.write_refusal_code};
}

// Whether `name` holds `part` at `at`, as the file system compares names
// (ignoring the case of ASCII letters on Windows and macOS).
bool SameNamePart(const std::string& name, std::size_t at, std::string_view part) {
  const std::string_view there = std::string_view(name).substr(at, part.size());
#if defined(_WIN32) || defined(__APPLE__)
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return there.size() == part.size() && std::equal(there.begin(), there.end(), part.begin(),
                                                   [&](char x, char y) { return lower(x) == lower(y); });
#else
  return there == part;
#endif
}

}  // namespace

OutputSide::OutputSide(FileSystem& fs, const ListSide& list, ConversionMode mode, std::string output_path,
                       std::vector<std::string> folders, bool on_device, std::uint32_t points_per_part,
                       ConversionResult& result)
    : fs_(fs),
      list_(list),
      mode_(mode),
      output_path_(std::move(output_path)),
      folders_(std::move(folders)),
      on_device_(on_device),
      points_per_part_(points_per_part),
      result_(result) {}

void OutputSide::MakeFolders() {
  for (const std::string& folder : folders_) Check(fs_.MakeFolder(folder));
}

void OutputSide::LookAtTarget(ListSide& list) {
  if (points_per_part_ != 0) {
    // In parts, each part's file is looked at as the part is made
    // (CreatePart); the one output is not written.
    list.ExpectInPlace();
    return;
  }
  ResolveTarget(output_path_, target_, old_output_);
  replaces_list_ = list.IsList(old_output_);
  if (replaces_list_) {
    list.OpenAgain();
  } else {
    // A list saved over meanwhile would look like another file here.
    list.ExpectInPlace();
  }
}

// The output goes to a new file beside the file it will replace (the end
// of a symbolic link at the output path), and takes that file's place only
// once it is complete and on the disk.
void OutputSide::Create() {
  if (lists_begun_ > 1) return;  // the first list's file takes them all
  if (points_per_part_ != 0) {
    CreatePart();
    return;
  }
  if (on_device_) RemoveEarlierNewFiles();
  // On a device the new file is locked while it is written, so that a
  // later run can tell it from one that a pulled stick left behind.
  CreateNewFile(replacement_, target_, old_output_, on_device_ ? &replacement_lock_ : nullptr);
}

// Refused before anything is made where this process may not replace the
// target. For the one output and for each part alike.
void OutputSide::ResolveTarget(const std::string& path, std::string& target, FileIdentity& old) {
  Check(fs_.WriteTarget(path, target));
  Check(fs_.Identify(target, old));
  if (old.exists && !old.writable) throw NotWritable(path, old);
}

// The one way a run makes the new file that takes the place of `target`,
// for its output or a part: beside it under a free name, like the file it
// replaces (`old`) or, where there is none, like the list; locked in
// `lock` while written, where one is given.
void OutputSide::CreateNewFile(NewFile& file, const std::string& target, const FileIdentity& old,
                               std::unique_ptr<FileLock>* lock) {
  if (old.exists) {
    file.Create(target + ".poiwerk", ".tmp", "die neue Datei", old, NewFile::Model::Replaced);
  } else {
    file.Create(target + ".poiwerk", ".tmp", "die neue Datei", list_.NewFileLike(), NewFile::Model::Like);
  }
  if (lock != nullptr) (void)fs_.Lock(file.path(), *lock);
  file.file().WriteBackEarly();
  NoteLeftOver(result_, file);
}

// A stick pulled during a run keeps the run's new file; every later run
// would take the next free name beside it, until the stick is full. So a
// run onto a device removes the new files of earlier runs for the same
// output (by the names a run gives them, in the order it takes them) that
// no run holds locked, and says so.
void OutputSide::RemoveEarlierNewFiles() {
  for (int attempt = 0; attempt <= detail::kFreeNameAttempts; ++attempt) {
    const std::string name =
        target_ + ".poiwerk" + (attempt == 0 ? "" : "~" + std::to_string(attempt)) + ".tmp";
    FileIdentity earlier;
    if (!fs_.Identify(name, earlier).ok() || !earlier.exists) return;
    std::unique_ptr<FileLock> held;
    if (!fs_.Lock(name, held).ok()) continue;  // a run under way writes it
    if (fs_.Delete(name).ok()) result_.RemovedLeftOver.push_back(name);
  }
}

// The next part of a run in parts: a new file beside its own output, as
// for the one output of a run.
void OutputSide::CreatePart() {
  Part part;
  part.path = PartPathFor(list_.path(), mode_, static_cast<std::uint32_t>(parts_.size() + 1));
  FileIdentity old_output;
  ResolveTarget(part.path, part.target, old_output);
  part.file = std::make_unique<NewFile>(fs_);
  parts_.push_back(std::move(part));
  CreateNewFile(*parts_.back().file, parts_.back().target, old_output, nullptr);
  result_.PartPaths.push_back(parts_.back().path);
  if (parts_.size() == 1) result_.OutputPath = parts_.back().path;
}

void OutputSide::NextPart() {
  parts_.back().file->Finish(NewFile::Durability::Durable);
  CreatePart();
}

File& OutputSide::file() { return points_per_part_ != 0 ? parts_.back().file->file() : replacement_.file(); }

NewFile* OutputSide::OpenNewOutput() {
  if (points_per_part_ != 0 || replacement_.state() != NewFile::State::Open) return nullptr;
  return &replacement_;
}

void OutputSide::Finish() {
  if (points_per_part_ != 0) {
    parts_.back().file->Finish(NewFile::Durability::Durable);
  } else {
    replacement_.Finish(NewFile::Durability::Durable);
  }
}

// The lock then moves with the name, and a run started right after the
// rename waits for this one to be done. A new file that cannot be locked
// goes on without, like a run where the system has no locks.
void OutputSide::LockNewFile() {
  if (points_per_part_ == 0 && !replacement_lock_) (void)fs_.Lock(replacement_.path(), replacement_lock_);
}

void OutputSide::Replace() {
  if (points_per_part_ != 0) {
    NoteEarlierParts();
    // In list order; a failure leaves the parts before it replaced.
    replacing_parts_ = true;
    for (Part& part : parts_) part.file->Commit(part.target);
    return;
  }
  replacement_.Commit(target_);
  // The list's other names still name the file the run read.
  result_.ListHadSecondName = replaces_list_ && list_.list().links > 1;
  if (backup_.state() == NewFile::State::Finished) {
    result_.BackupPath = backup_.path();
    backup_.LeaveOnDisk();
  }
}

// Files named like the parts above this run's count, which an earlier run
// with more parts left: every BASE-N.EXT in the folder with N greater, not
// only those that follow on without a gap. They stay as they are; the
// result names them. A folder that cannot be read names none.
void OutputSide::NoteEarlierParts() {
  const std::string first = PartPathFor(list_.path(), mode_, 1);
  const std::string_view extension = detail::ExtensionOf(mode_);
  const std::string stem = first.substr(0, first.size() - extension.size() - 1);  // up to the "-"
  const std::string folder = detail::FolderPartOf(stem);
  const std::string name_stem = stem.substr(folder.size());
  std::vector<std::string> names;
  if (!fs_.FolderNames(folder.empty() ? std::string(".") : folder, names).ok()) return;
  std::vector<std::pair<std::uint64_t, std::string>> found;
  for (const std::string& name : names) {
    if (name.size() <= name_stem.size() + extension.size() || !SameNamePart(name, 0, name_stem) ||
        !SameNamePart(name, name.size() - extension.size(), extension)) {
      continue;
    }
    const std::string_view digits =
        std::string_view(name).substr(name_stem.size(), name.size() - name_stem.size() - extension.size());
    // As PartPathFor writes a number: decimal digits without a leading zero.
    if (digits.size() > 19 || digits.front() == '0' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    std::uint64_t number = 0;
    for (const char digit : digits) number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    if (number > parts_.size()) found.emplace_back(number, folder + name);
  }
  std::sort(found.begin(), found.end());
  for (auto& [number, path] : found) result_.EarlierParts.push_back(std::move(path));
}

void OutputSide::AfterFailure(const FailedRun& failure) {
  // The new file is named after the file it was to replace.
  const auto name_output = [&](const std::string& new_output, const std::string& output) {
    if (!new_output.empty() && failure.error.rfind(new_output, 0) == 0) {
      result_.ErrorText = output + failure.error.substr(new_output.size());
    }
  };
  name_output(replacement_.path(), output_path_);
  for (const Part& part : parts_) name_output(part.file->path(), part.path);
  if (replacing_parts_ && !parts_.empty() && parts_.front().file->state() == NewFile::State::Committed) {
    for (const Part& part : parts_) {
      (part.file->state() == NewFile::State::Committed ? result_.PartsReplaced : result_.PartsUnchanged)
          .push_back(part.path);
    }
  }
  RemoveOrName(replacement_);
  for (Part& part : parts_) RemoveOrName(*part.file);
}

// A new file of the run's that a failure leaves: removed where it still
// can be, named where it cannot (the device gone).
void OutputSide::RemoveOrName(NewFile& file) {
  if (file.state() != NewFile::State::Open && file.state() != NewFile::State::Finished) return;
  const std::string path = file.path();
  if (file.Drop()) return;
  FileIdentity now;
  const bool looked = fs_.Identify(path, now).ok();
  if (!looked || (now.exists && !file.ReplacedMeanwhile())) result_.NotRemoved.push_back(path);
}

}  // namespace poiwerk::detail
