// The output side of a run: what the output replaces (the end of a link at
// its path) and whether it may; the target's new file, made one way for a
// single output and for each part of a run in parts; the new files an
// earlier run left on a device; and at the end the new files renamed over
// their targets, or, after a failure, removed or named.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "pass/pass_output.h"
#include "run/list_side.h"

namespace poiwerk::detail {

class OutputSide {
 public:
  // `folders`: to make before the output, in order. `on_device`: the output
  // goes onto a device's storage. `points_per_part`: 0 for one output.
  OutputSide(FileSystem& fs, const ListSide& list, ConversionMode mode, std::string output_path,
             std::vector<std::string> folders, bool on_device, std::uint32_t points_per_part,
             ConversionResult& result);
  OutputSide(const OutputSide&) = delete;
  OutputSide& operator=(const OutputSide&) = delete;

  const std::string& path() const { return output_path_; }
  bool InParts() const { return points_per_part_ != 0; }

  // The folders the output goes into, made where missing.
  void MakeFolders();
  // What the output replaces, and whether it may: refusals that need no
  // copy come before anything is made. A run that replaces its list takes
  // its second hand on it (ListSide::OpenAgain) now.
  void LookAtTarget(ListSide& list);
  bool ReplacesList() const { return replaces_list_; }
  // The file the one output replaces (links followed).
  const std::string& target() const { return target_; }

  // The output's new file, or the first part's. In a file of several
  // lists, made for the first one only.
  void Create();
  // A file of several lists (ConvertFilesIntoOneGpi), one after the other:
  // what the line pass writes from now on is the next list's, behind the
  // lists before it, and its offsets (WriteAt) count from where it begins.
  void NextList() {
    ++lists_begun_;
    list_start_ = written_;
  }
  std::uint64_t list_start() const { return list_start_; }
  // The line pass has written `bytes` more.
  void Wrote(std::size_t bytes) { written_ += bytes; }
  // A part is full: it is completed, and the next one made.
  void NextPart();
  // The file the line pass writes to now.
  File& file();
  // The one output's new file while it is open, to give way for the
  // scratch copy; none in parts.
  NewFile* OpenNewOutput();
  // The output side has failed: its new file goes at once.
  void DropNewFile() { replacement_.Drop(); }
  // The one output's new file, for a result kept under a name of its own.
  NewFile& replacement() { return replacement_; }
  // Where the old list is kept as it was (ListSide::KeepOld).
  NewFile& backup() { return backup_; }

  // Every new file complete and on the disk.
  void Finish();
  // The lock on the file the run replaces goes with its name: where the
  // system allows, the new file is locked as well before the rename.
  void LockNewFile();
  void LetGoOfLock() { replacement_lock_.reset(); }
  // The new files take the place of their targets.
  void Replace();
  // After `failure`: the new file named after the file it was to replace,
  // what the parts have replaced so far, and the new files still on disk
  // removed where they still can be, named where they cannot.
  void AfterFailure(const FailedRun& failure);

 private:
  // What the output at `path` replaces: the file at the end of a symbolic
  // link there (`target`), as it is before the run (`old`).
  void ResolveTarget(const std::string& path, std::string& target, FileIdentity& old);
  void CreateNewFile(NewFile& file, const std::string& target, const FileIdentity& old,
                     std::unique_ptr<FileLock>* lock);
  void CreatePart();
  void RemoveEarlierNewFiles();
  void NoteEarlierParts();
  void RemoveOrName(NewFile& file);

  FileSystem& fs_;
  const ListSide& list_;
  const ConversionMode mode_;
  const std::string output_path_;
  const std::vector<std::string> folders_;
  const bool on_device_;
  const std::uint32_t points_per_part_;  // 0: one output file
  ConversionResult& result_;
  std::string target_;       // the file the output replaces (links followed)
  FileIdentity old_output_;  // that file as it was before the run
  bool replaces_list_ = false;
  bool replacing_parts_ = false;  // the parts' files are being replaced, one after the other
  std::size_t lists_begun_ = 0;   // in a file of several lists; 0 in any other run
  std::uint64_t written_ = 0;     // bytes of the line pass in the file
  std::uint64_t list_start_ = 0;  // where the current list's bytes begin

  // Declared in this order, so that the new files are deleted before their
  // lock goes (and after the scratch file: see Run's members): the old
  // list's copy first, then the parts, then the one output.
  std::unique_ptr<FileLock> replacement_lock_;  // the new output's, once complete
  NewFile replacement_{fs_};
  // A run in parts: each part's path, the file it replaces and its new file.
  struct Part {
    std::string path;
    std::string target;
    std::unique_ptr<NewFile> file;
  };
  std::vector<Part> parts_;
  NewFile backup_{fs_};
};

// The line pass's bytes, straight into the output side's current file.
class OutputSideFiles final : public PassOutput {
 public:
  explicit OutputSideFiles(OutputSide& output) : output_(output) {}
  void Write(std::string& bytes) override {
    Check(output_.file().Write(bytes.data(), bytes.size()));
    output_.Wrote(bytes.size());
    bytes.clear();
  }
  void WriteAt(std::uint64_t offset, std::string bytes) override {
    Check(output_.file().WriteAt(output_.list_start() + offset, bytes.data(), bytes.size()));
  }
  void NextPart() override { output_.NextPart(); }

 private:
  OutputSide& output_;
};

}  // namespace poiwerk::detail
