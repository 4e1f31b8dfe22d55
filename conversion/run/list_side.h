// The list side of a run: the list opened, locked and identified; watched
// until the run has a hand on everything it needs; opened once more where
// the run replaces it, and copied as it was where content behind a byte 26
// would be lost; checked unchanged last before the output's rename.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"

namespace poiwerk::detail {

// A run's result before its list is open: what a run that ends before it
// opens the list gives.
inline ConversionResult NotOpenedYet() {
  ConversionResult result;
  result.Status = ConversionStatus::StatusInputNotOpened;
  result.ErrorText = kInputNotOpenedText;
  return result;
}

class ListSide {
 public:
  ListSide(FileSystem& fs, std::string_view input_path, ConversionResult& result);
  ListSide(const ListSide&) = delete;
  ListSide& operator=(const ListSide&) = delete;

  const std::string& path() const { return input_path_; }

  // The list opened; false (with the reason in the result) when it cannot be.
  bool Open();
  // No second run on the same list meanwhile: the list is locked, and in
  // ModeAsc the file at `output_path` that will be replaced, when that is
  // another one. False when another run holds one of them.
  bool Lock(ConversionMode mode, const std::string& output_path);
  // The list as opened, and what the run's new files are like from now on.
  void Identify();

  const FileIdentity& list() const { return list_; }
  // What a new file of the run is like where it replaces none.
  const FileIdentity& NewFileLike() const { return new_file_; }
  // Whether `file` is the list the run opened.
  bool IsList(const FileIdentity& file) const {
    return file.exists && file.device == list_.device && file.inode == list_.inode;
  }

  // Until the run has a hand on everything it needs, a list that is no
  // longer the file it opened ends it as if another run held it.
  void ExpectInPlace();
  // The second hand on the list, for the copy of the old list (KeepOld).
  void OpenAgain();
  // The list opened once more, checked to be the file the run opened and
  // unchanged (an input of another format read a second time).
  std::unique_ptr<File> OpenOnceMore();

  File& input() { return *input_; }
  // The copy has read the list to its end.
  void CloseInput();
  // Whether the path names another file by now, or the list was written to.
  bool ChangedMeanwhile();

  // A list that held content behind a byte 26 is kept as it was in
  // `backup`, beside `target`, before it is replaced.
  void KeepOld(NewFile& backup, const std::string& target);
  // Another program may have written to the list meanwhile: then it stays,
  // and the run's work is kept from `result_file` under a name of its own
  // beside `target`, and the run fails.
  void CheckUnchanged(NewFile& result_file, const std::string& target);

  // Where a lock keeps a file from being replaced: the locks of the files
  // the run replaces go before its last look at the list.
  void LetGoOfLocks(bool replaces_list);
  bool LocksOutput() const { return output_lock_ != nullptr; }

 private:
  FileSystem& fs_;
  const std::string input_path_;
  ConversionResult& result_;
  FileIdentity list_;      // the list as the run opened it
  FileIdentity new_file_;  // what a new file of the run is like
  // The run's files are deleted before these locks go (see Run's members);
  // among them the locks go first, the list's files after.
  std::unique_ptr<File> input_;
  std::unique_ptr<File> original_;  // the list once more, when the run replaces it
  std::unique_ptr<FileLock> input_lock_;
  std::unique_ptr<FileLock> output_lock_;
};

}  // namespace poiwerk::detail
