// The list side of a run (run/list_side.h).
#include "run/list_side.h"

#include <memory>
#include <string>

#include "run/block_sizes.h"
#include "run/left_over.h"
#include "run/open_input.h"

namespace poiwerk::detail {
namespace {

// Copies a file to its end, block by block.
void CopyFile(File& from, File& to) {
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (;;) {
    std::size_t got = 0;
    Check(from.Read(block.get(), kBlockSize, got));
    if (got == 0) return;
    Check(to.Write(block.get(), got));
  }
}

// The message of a list that changed while the run read it.
std::string ChangedMeanwhileText(const std::string& input_path, const std::string& kept_path) {
  return input_path +
         ": waehrend des Laufs geaendert, die Liste bleibt, wie sie ist; das Ergebnis steht in " + kept_path;
}

}  // namespace

ListSide::ListSide(FileSystem& fs, std::string_view input_path, ConversionResult& result)
    : fs_(fs), input_path_(input_path), result_(result) {}

bool ListSide::Open() { return OpenInput(fs_, input_path_, input_, result_); }

// Where the platform cannot lock at all, the run goes on without.
bool ListSide::Lock(ConversionMode mode, const std::string& output_path) {
  FsResult locked = fs_.Lock(input_path_, input_lock_);
  if (locked.ok() && mode == ConversionMode::ModeAsc && output_path != input_path_ &&
      !fs_.SameFile(input_path_, output_path)) {
    locked = fs_.Lock(output_path, output_lock_);
  }
  if (locked.kind == SystemErrorKind::InUseByAnotherRun) {
    result_.ErrorKind = locked.kind;
    result_.SystemErrorCode = locked.system_code;
    return false;
  }
  return true;
}

// New files are no more open to others than the list: its permission bits
// (less the umask) and its group, but always writable by their owner, so
// that the next run can replace its own output.
void ListSide::Identify() {
  Check(input_->Identify(list_));
  // Another run may have put a new list in place between the opening and
  // the lock: then the file opened is no longer the list.
  ExpectInPlace();
  new_file_ = list_;
  new_file_.permissions |= 0200;
}

// Nothing is made or changed yet when this fails.
void ListSide::ExpectInPlace() {
  FileIdentity at_path;
  Check(fs_.Identify(input_path_, at_path));
  if (!at_path.Unchanged(list_)) {
    throw FailedRun{std::string(kInputNotOpenedText), SystemErrorKind::InUseByAnotherRun};
  }
}

// Opened while the path still names the file the run reads, checked to be it.
void ListSide::OpenAgain() { original_ = OpenOnceMore(); }

std::unique_ptr<File> ListSide::OpenOnceMore() {
  std::unique_ptr<File> again;
  Check(fs_.OpenRead(input_path_, again));
  FileIdentity opened;
  Check(again->Identify(opened));
  if (!opened.Unchanged(list_)) {
    throw FailedRun{std::string(kInputNotOpenedText), SystemErrorKind::InUseByAnotherRun};
  }
  return again;
}

void ListSide::CloseInput() { CloseFile(input_); }

bool ListSide::ChangedMeanwhile() {
  FileIdentity now;
  Check(fs_.Identify(input_path_, now));
  return !now.Unchanged(list_);
}

// What follows a byte 26 is not converted; the copy is of the file the run
// read, byte for byte, whatever stands at its path by now.
void ListSide::KeepOld(NewFile& backup, const std::string& target) {
  if (result_.BytesLeftOut > 0) {
    backup.Create(target, ".alt", "die alte Liste", list_, NewFile::Model::Replaced);
    NoteLeftOver(result_, backup);
    backup.file().WriteBackEarly();
    CopyFile(*original_, backup.file());
    backup.Finish(NewFile::Durability::Durable);
  }
  CloseFile(original_);
}

// Checked last before the rename, so that a save at any earlier moment
// (appended lines, saved from an editor) is seen.
void ListSide::CheckUnchanged(NewFile& result_file, const std::string& target) {
  if (!ChangedMeanwhile()) return;
  result_.KeptPath = result_file.KeepAs(target, ".neu", "das Ergebnis");
  throw FailedRun{ChangedMeanwhileText(input_path_, result_.KeptPath), SystemErrorKind::ChangedMeanwhile};
}

void ListSide::LetGoOfLocks(bool replaces_list) {
  if (replaces_list) input_lock_.reset();
  output_lock_.reset();
}

}  // namespace poiwerk::detail
