// The conversion run. A run copies the list into a scratch
// file, normalising its line ends, and passes the lines to the output's new
// file block by block as the copy makes them (GPX, KML, OV2 and GPI hold
// some back while the list's encoding is open); the lines are converted on
// a worker thread of the run's own while the caller's thread copies and
// writes. The new file then replaces the output. The line pass and its
// sinks are in pass/, the check in pass/check_file.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "conversion.h"
#include "device/device_files.h"
#include "device/garmin_device.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/poi_formats.h"
#include "pass/drop_sources.h"
#include "pass/line_feed.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "pass/made_blocks.h"
#include "pass/pass_output.h"
#include "pass/point_sink.h"
#include "pass/text_sink.h"
#include "run/block_sizes.h"
#include "run/copy_buffers.h"
#include "run/lines_in_encoding.h"
#include "run/open_input.h"
#include "run/run_threads.h"
#include "run/worker_thread.h"
#include "scan/byte_scan.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace {

using detail::AfterEndMark;
using detail::Check;
using detail::CloseFile;
using detail::CopyBuffers;
using detail::DroppedBytes;
using detail::DropsFromInput;
using detail::DropsOfTheCopy;
using detail::FailedRun;
using detail::kBlockSize;
using detail::kEncodingHoldBack;
using detail::kLineSlack;
using detail::kMadeBlockSize;
using detail::kPlainRoom;
using detail::kWorkerBlockSize;
using detail::kWorkerOutputSize;
using detail::LetGoIfLarge;
using detail::LineFeed;
using detail::LinePlace;
using detail::LinesInEncoding;
using detail::LineSplitter;
using detail::NewFile;
using detail::PassOutput;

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

std::string CompletionTextFor(ConversionMode mode, const std::string& output_path) {
  if (mode == ConversionMode::ModeAsc) return "Fertig";
  return "Fertig: Die Datei: \r\n" + output_path +
         "\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"";
}

// The message of a list that changed while the run read it.
std::string ChangedMeanwhileText(const std::string& input_path, const std::string& kept_path) {
  return input_path +
         ": waehrend des Laufs geaendert, die Liste bleibt, wie sie ist; das Ergebnis steht in " + kept_path;
}

// An output that this process may not replace, refused before anything is
// made, for the reason the system gave: a read-only medium (EROFS) or the
// permission bits.
FailedRun NotWritable(const std::string& path, const FileIdentity& file) {
  const SystemErrorKind kind =
      file.write_refusal == SystemErrorKind::None ? SystemErrorKind::AccessDenied : file.write_refusal;
  const int error = kind == SystemErrorKind::ReadOnly ? EROFS : EACCES;
  return FailedRun{path + ": " + std::generic_category().message(error), kind, file.write_refusal_code};
}

// Where a run writes when not beside the list: its output, and the
// folders to make for it first.
struct Destination {
  std::string output_path;
  std::vector<std::string> folders;
};

// One conversion run. Each step is one method; Convert below calls them in
// the order they run. The run's files: the input, read once (twice for a
// report); the scratch file, a normalised copy of it; the new output file,
// renamed over the output at the end; and, when the run replaces a list
// with content behind a byte 26, a copy of the list as it was.
class Run {
 public:
  Run(FileSystem& fs, std::string_view input_path, ConversionMode mode, LineObserver* observer,
      bool may_delete_scratch, std::uint32_t points_per_part, const Destination* destination,
      detail::RunThreads threads)
      : fs_(fs),
        mode_(mode),
        observer_(observer),
        input_path_(input_path),
        // The base name drops the last four characters, whatever they are
        // (on purpose: docs/DEVELOPING.md).
        base_(input_path_.size() > 4 ? input_path_.substr(0, input_path_.size() - 4) : ""),
        output_path_(destination != nullptr ? destination->output_path : OutputPathFor(input_path_, mode)),
        folders_(destination != nullptr ? destination->folders : std::vector<std::string>{}),
        on_device_(destination != nullptr),
        in_format_(detail::PoiFormatOf(mode, format_)),
        points_per_part_(in_format_ ? points_per_part : 0),
        may_delete_scratch_(may_delete_scratch),
        use_worker_(threads == detail::RunThreads::WithWorker),
        // A run that ends by an exception (out of memory, a report that
        // cannot be written) or is stopped on purpose leaves no scratch
        // file behind, where the caller lets it delete one.
        scratch_(fs, may_delete_scratch ? NewFile::Abandoned::Delete : NewFile::Abandoned::Leave) {
    result_.Status = ConversionStatus::StatusInputNotOpened;
    result_.ErrorText = kInputNotOpenedText;
  }

  const ConversionResult& result() const { return result_; }
  bool ReplacesList() const { return replaces_list_; }

  bool OpenInput() { return detail::OpenInput(fs_, input_path_, input_, result_); }

  // No second run on the same list meanwhile: the input is locked, and in
  // ModeAsc the file that will be replaced, when that is another one. Where
  // the platform cannot lock at all, the run goes on without.
  bool LockFiles() {
    FsResult locked = fs_.Lock(input_path_, input_lock_);
    if (locked.ok() && mode_ == ConversionMode::ModeAsc && output_path_ != input_path_ &&
        !fs_.SameFile(input_path_, output_path_)) {
      locked = fs_.Lock(output_path_, output_lock_);
    }
    if (locked.kind == SystemErrorKind::InUseByAnotherRun) {
      result_.ErrorKind = locked.kind;
      result_.SystemErrorCode = locked.system_code;
      return false;
    }
    result_.OutputPath = output_path_;
    result_.ErrorText.clear();
    return true;
  }

  // New files are no more open to others than the list: its permission
  // bits (less the umask) and its group, but always writable by their
  // owner, so that the next run can replace its own output.
  void IdentifyList() {
    Check(input_->Identify(list_));
    // Another run may have put a new list in place between the opening
    // and the lock: then the file opened is no longer the list.
    ExpectListInPlace();
    new_file_ = list_;
    new_file_.permissions |= 0200;
  }

  // The folders the output goes into, made where missing.
  void MakeFolders() {
    for (const std::string& folder : folders_) Check(fs_.MakeFolder(folder));
  }

  // What the output replaces, and whether it may: refusals that need no
  // copy come before anything is made.
  void CheckOutput() {
    if (points_per_part_ != 0) {
      // In parts, each part's file is looked at as the part is made
      // (CreatePart); the one output is not written.
      ExpectListInPlace();
      return;
    }
    ResolveTarget(output_path_, target_, old_output_);
    replaces_list_ =
        old_output_.exists && old_output_.device == list_.device && old_output_.inode == list_.inode;
    if (replaces_list_) {
      OpenListAgain();
    } else {
      // A list saved over meanwhile would look like another file here.
      ExpectListInPlace();
    }
  }

  // The usual name is the base name with ".txt"; when anything stands at
  // that path (a file of the user's, the input itself, a directory, a
  // dangling link) it is left alone and a numbered name beside it is
  // taken. All names end in ".txt", so none is the output path.
  void CreateScratch() {
    scratch_.Create(base_, ".txt", "die Arbeitsdatei", new_file_, NewFile::Model::Like);
    NoteLeftOver(scratch_);
  }

  // The normalising copy into the scratch file, with the line pass behind
  // it, in one of three ways: the copy alone where the output's new file
  // could not be made, the blocks made on the worker (csv and asc), or
  // made here and passed on.
  void ConvertWhileCopying() {
    // The line pass may run on the worker thread, but not for an observer
    // that wants its lines on the caller's (a report), nor for any observer
    // of GPX, KML, OV2 and GPI, whose lines may be read back long after the
    // copy.
    detail::WorkerThread worker;
    const bool threaded = use_worker_ &&
                          (observer_ == nullptr || (!in_format_ && observer_->TakesLinesOnAWorker())) &&
                          worker.Launch();
    // The worker makes the normalised blocks too in csv and asc, and in nuvi
    // with an observer, whose lines cost the worker more than the copy.
    const bool made_on_worker =
        threaded && !in_format_ && (mode_ != ConversionMode::ModeNuvi || observer_ != nullptr);
    CopyBuffers buffers(made_on_worker ? kMadeBlockSize
                        : threaded     ? kWorkerBlockSize
                                       : kBlockSize,
                        threaded ? 2 : 1);
    OnOutputSide([&] { CreateOutput(); });
    if (output_failed_) {
      CopyAlone(buffers);
    } else if (made_on_worker) {
      CopyMadeOnWorker(worker, buffers);
    } else {
      CopyAndPassOn(threaded ? &worker : nullptr, buffers);
    }
  }

  // The first way: the output side failed before the first block; the
  // scratch copy is made alone, and the failure reported at its end.
  void CopyAlone(CopyBuffers& buffers) {
    Copy(buffers, [](std::string_view) {});
  }

  // The second way, csv and asc on the worker thread, where the line pass
  // costs little beside the copy: the worker makes the normalised block of
  // each block read as well, and the caller's thread writes it to the
  // scratch file while the worker makes the next one, then the new file's
  // bytes of its lines. So the caller's thread only reads and writes.
  void CopyMadeOnWorker(detail::WorkerThread& worker, CopyBuffers& buffers) {
    PassLinesTo<detail::TextSink>(&worker, mode_, [&](auto& line_feed, DropsOfTheCopy* drops) {
      detail::MadeBlocks made_blocks(line_feed, drops);
      std::string_view made;  // the block of the job taken, for the scratch file
      bool job_under_way = false;
      const auto write_made = [&] {
        ToScratch(made);
        if (output_failed_) {
          line_feed.DropSteps();
        } else {
          OnOutputSide([&] { line_feed.WriteSteps(); });
        }
      };
      for (;;) {
        char* const in = buffers.NextIn();
        std::size_t got = 0;
        Check(input_->Read(in, buffers.block_size(), got));
        if (got == 0) break;
        const std::string_view raw(in, got);
        after_end_.Take(raw);
        if (job_under_way) made = made_blocks.TakeMadeBlock();
        made_blocks.StartMaking(raw, buffers.NextOut(), after_end_.seen,
                                line_feed.LinesGoOn() && !output_failed_);
        if (job_under_way) write_made();
        job_under_way = true;
      }
      if (job_under_way) {
        made = made_blocks.TakeMadeBlock();
        write_made();
      }
      CopyDone();
      if (output_failed_) throw *output_failed_;
    });
  }

  // The third way, every other run: the caller's thread makes the
  // normalised blocks, and each goes on to the line pass (on the worker
  // where there is one) as it is made, so that no byte is read twice (in
  // GPX, KML, OV2 and GPI, but for what LinesInEncoding cannot hold back).
  void CopyAndPassOn(detail::WorkerThread* worker, CopyBuffers& buffers) {
    // The encoding is set once the list has told it.
    std::optional<detail::PoiWriter> writer;
    if (in_format_) writer.emplace(format_, detail::TextEncoding::Utf8, detail::ListNameOf(input_path_));
    detail::PoiWriter* const format_writer = writer ? &*writer : nullptr;
    LinesInEncoding in_encoding(format_writer);
    PassLines(format_writer, worker, [&](auto& line_feed, DropsOfTheCopy* /*drops*/) {
      bool lines_go_on = true;  // until a byte 26 ends them
      const auto feed = [&](std::string_view lines, std::optional<detail::TextEncoding> encoding) {
        if (lines_go_on) lines_go_on = line_feed.Feed(lines, after_end_.seen, encoding);
        return lines_go_on;
      };
      Copy(buffers, [&](std::string_view block) {
        const std::uint64_t fed = line_feed.Fed();
        if (lines_go_on) OnOutputSide([&] { in_encoding.Take(block, feed); });
        // A block held back, or with no line pass left: the copy's next
        // block goes into the buffer that the job under way may still read.
        if (line_feed.Fed() == fed) line_feed.Settle();
      });
      if (in_encoding.End(feed)) ReadBack(in_encoding.Passed(), buffers, feed);
    });
  }

  // When the output side fails, its new file goes at once (it may have
  // filled the disk) and the copy still runs to its end; the failure is
  // reported then, so that the scratch file is as complete as in any run
  // that got that far. Only a stop request ends the copy at once.
  template <class Step>
  void OnOutputSide(Step&& step) {
    if (output_failed_) return;
    try {
      step();
    } catch (const FailedRun& failure) {
      if (failure.kind == SystemErrorKind::Interrupted) throw;
      output_failed_ = failure;
      replacement_.Drop();
    }
  }

  // The normalising copy on the caller's thread: each block into the
  // scratch file and to `also`; the copy done, and a failure of the output
  // side reported.
  template <class Also>
  void Copy(CopyBuffers& buffers, Also&& also) {
    detail::Normalise(*input_, buffers, after_end_, nullptr, [&](std::string_view block) {
      ToScratch(block);
      also(block);
    });
    CopyDone();
    if (output_failed_) throw *output_failed_;
  }

  // A normalised block into the scratch file.
  void ToScratch(std::string_view block) {
    FsResult written = scratch_.file().Write(block.data(), block.size());
    if (!written.ok() && output_failed_) throw *output_failed_;  // the first failure counts
    if (!written.ok() && written.kind == SystemErrorKind::DiskFull) written = OutputGivesWay(block, written);
    Check(written);
    copied_ += block.size();
  }

  // The disk is full while the scratch copy and the new output grow side
  // by side: the output gives way, as when its own write finds the disk
  // full first (its new file goes, the copy runs on to its end), so that
  // what a failed run leaves does not depend on which of the two files
  // took the last free block. The rest of the block is written again, from
  // where the scratch file ends. Returns the outcome of that write, or the
  // failure as it was where the output has no new file to give.
  FsResult OutputGivesWay(std::string_view block, const FsResult& failure) {
    if (points_per_part_ != 0 || replacement_.state() != NewFile::State::Open) return failure;
    FileIdentity now;
    if (!scratch_.file().Identify(now).ok() || now.size < copied_ || now.size - copied_ > block.size()) {
      return failure;
    }
    std::string reason = failure.error;
    if (reason.rfind(scratch_.path(), 0) == 0) reason.erase(0, scratch_.path().size());
    output_failed_ = FailedRun{replacement_.path() + reason, failure.kind, failure.system_code};
    replacement_.Drop();
    const auto written = static_cast<std::size_t>(now.size - copied_);
    return scratch_.file().Write(block.data() + written, block.size() - written);
  }

  // The lines that LinesInEncoding could not hold back: read from the
  // complete scratch file, from `from` bytes on, until a byte 26 ends them;
  // into the copy's buffers, by turns as the copy used them.
  template <class Feed>
  void ReadBack(std::uint64_t from, CopyBuffers& buffers, Feed&& feed) {
    std::unique_ptr<File> copy;
    Check(fs_.OpenRead(scratch_.path(), copy));
    for (;;) {
      std::size_t got = 0;
      char* const block = buffers.NextOut();
      Check(copy->Read(block, buffers.block_size(), got));
      if (got == 0) break;
      std::string_view lines(block, got);
      const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(from, got));
      lines.remove_prefix(passed);
      from -= passed;
      if (!feed(lines, std::nullopt)) break;
    }
    CloseFile(copy);
  }

  void FinishOutput() {
    if (points_per_part_ != 0) {
      parts_.back().file->Finish(NewFile::Durability::Durable);
    } else {
      replacement_.Finish(NewFile::Durability::Durable);
    }
  }

  // What follows a byte 26 is not converted; a list that held such content
  // is kept as it was, byte for byte, before it is replaced: copied from
  // the file the run read, whatever stands at its path by now.
  void KeepOldList() {
    if (result_.BytesLeftOut > 0) {
      backup_.Create(target_, ".alt", "die alte Liste", list_, NewFile::Model::Replaced);
      NoteLeftOver(backup_);
      backup_.file().WriteBackEarly();
      CopyFile(*original_, backup_.file());
      backup_.Finish(NewFile::Durability::Durable);
    }
    CloseFile(original_);
  }

  // Another program may have written to the list meanwhile (appended
  // lines, saved it from an editor): then it stays, and so does the run's
  // work, under a name of its own. Checked last before the rename, so
  // that a save at any earlier moment is seen.
  void CheckListUnchanged() {
    FileIdentity now;
    Check(fs_.Identify(input_path_, now));
    if (now.Unchanged(list_)) return;
    result_.KeptPath = replacement_.KeepAs(target_, ".neu", "das Ergebnis");
    throw FailedRun{ChangedMeanwhileText(input_path_, result_.KeptPath), SystemErrorKind::ChangedMeanwhile};
  }

  // The run's lock on the file it replaces goes with the file's name. Where
  // a lock keeps a file from being replaced (Windows), the run lets go of it
  // now, before its last look at the list, so that no save can come between
  // that look and the release. Elsewhere the new file is locked as well: the
  // lock then moves with the name, and a run started right after the rename
  // waits for this one to be done, its scratch file deleted. A new file that
  // cannot be locked goes on without, like a run where the system has no
  // locks.
  void HandOverLock() {
    if (fs_.LocksBlockReplace()) {
      if (replaces_list_) input_lock_.reset();
      output_lock_.reset();
      replacement_lock_.reset();
      return;
    }
    if (points_per_part_ == 0 && !replacement_lock_ && (replaces_list_ || output_lock_)) {
      (void)fs_.Lock(replacement_.path(), replacement_lock_);
    }
  }

  void ReplaceOutput() {
    if (points_per_part_ != 0) {
      NoteEarlierParts();
      // In list order; a failure leaves the parts before it replaced.
      replacing_parts_ = true;
      for (Part& part : parts_) part.file->Commit(part.target);
      return;
    }
    replacement_.Commit(target_);
    // The list's other names still name the file the run read.
    result_.ListHadSecondName = replaces_list_ && list_.links > 1;
    if (backup_.state() == NewFile::State::Finished) {
      result_.BackupPath = backup_.path();
      backup_.LeaveOnDisk();
    }
  }

  // The run ends with `failure`. Files still open are closed. A complete
  // scratch file stays on disk for the user to look at, unless the run was
  // stopped on purpose or its result is kept under a name of its own: then
  // it leaves nothing else behind. A partial one goes.
  ConversionResult Failed(const FailedRun& failure) {
    detail::Fail(result_, failure);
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
    if (failure.kind == SystemErrorKind::InUseByAnotherRun) {
      // As when the lock itself was refused: nothing was touched.
      result_.Status = ConversionStatus::StatusInputNotOpened;
      result_.OutputPath.clear();
    }
    if (scratch_.state() == NewFile::State::Open) {
      // A part of a copy is of no use to anyone (and may fill the disk).
      scratch_.Drop();
    } else if (failure.kind != SystemErrorKind::Interrupted &&
               failure.kind != SystemErrorKind::ChangedMeanwhile) {
      scratch_.LeaveOnDisk();
    } else if (scratch_.state() == NewFile::State::Finished && may_delete_scratch_) {
      result_.ScratchPath.clear();  // it goes with the run
    }
    return result_;
  }

  // A scratch file that cannot be deleted fails nothing, but from now on
  // no run tries again.
  ConversionResult Completed(std::uint8_t& delete_scratch) {
    if (delete_scratch == 1) {
      const bool gone = scratch_.Drop();
      if (scratch_.ReplacedMeanwhile()) {
        result_.ScratchNote =
            scratch_.path() + ": nicht geloescht, unter dem Namen steht inzwischen eine andere Datei";
      } else if (!gone) {
        delete_scratch = 0;
      }
    } else {
      scratch_.LeaveOnDisk();
    }
    result_.Status = ConversionStatus::StatusCompleted;
    result_.CompletionText = in_format_ ? detail::PointsCompletionText(result_, format_, points_per_part_)
                                        : CompletionTextFor(mode_, result_.OutputPath);
    return result_;
  }

 private:
  // Until the run has a hand on everything it needs, a list that is no
  // longer the file it opened ends it as if another run held it: nothing
  // is made or changed yet.
  void ExpectListInPlace() {
    FileIdentity at_path;
    Check(fs_.Identify(input_path_, at_path));
    if (!at_path.Unchanged(list_)) {
      throw FailedRun{std::string(kInputNotOpenedText), SystemErrorKind::InUseByAnotherRun};
    }
  }

  // A run that replaces the list keeps a second hand on the file it reads,
  // for the copy of the old list (KeepOldList): opened while the path
  // still names that file, checked to be it.
  void OpenListAgain() {
    Check(fs_.OpenRead(input_path_, original_));
    FileIdentity opened;
    Check(original_->Identify(opened));
    if (!opened.Unchanged(list_)) {
      throw FailedRun{std::string(kInputNotOpenedText), SystemErrorKind::InUseByAnotherRun};
    }
  }

  // The copy is complete: the scratch file holds the whole list.
  void CopyDone() {
    CloseFile(input_);
    scratch_.Finish(NewFile::Durability::Scratch);
    result_.ScratchPath = scratch_.path();
    if (after_end_.has_content) result_.BytesLeftOut = after_end_.bytes;
    // Written to or saved over while it was read: the output is still of
    // the bytes read, but the user hears of it.
    FileIdentity now;
    Check(fs_.Identify(input_path_, now));
    result_.ListChangedWhileRead = !now.Unchanged(list_);
  }

  // Files named like the parts above this run's count, which an earlier
  // run with more parts left: every BASE-N.EXT in the folder with N
  // greater, not only those that follow on without a gap. They stay as they
  // are; the result names them. A folder that cannot be read names none.
  void NoteEarlierParts() {
    const std::string first = PartPathFor(input_path_, mode_, 1);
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

  // Whether `name` holds `part` at `at`, as the file system compares names
  // (ignoring the case of ASCII letters on Windows and macOS).
  static bool SameNamePart(const std::string& name, std::size_t at, std::string_view part) {
    const std::string_view there = std::string_view(name).substr(at, part.size());
#if defined(_WIN32) || defined(__APPLE__)
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return there.size() == part.size() && std::equal(there.begin(), there.end(), part.begin(),
                                                     [&](char x, char y) { return lower(x) == lower(y); });
#else
    return there == part;
#endif
  }

  // The output goes to a new file beside the file it will replace (the end
  // of a symbolic link at the output path), and takes that file's place
  // only once it is complete and on the disk.
  void CreateOutput() {
    if (points_per_part_ != 0) {
      CreatePart();
      return;
    }
    if (on_device_) RemoveEarlierNewFiles();
    // On a device the new file is locked while it is written, so that a
    // later run can tell it from one that a pulled stick left behind.
    CreateNewFile(replacement_, target_, old_output_, on_device_ ? &replacement_lock_ : nullptr);
  }

  // What the output at `path` replaces: the file at the end of a symbolic
  // link there (`target`), as it is before the run (`old`); refused before
  // anything is made where this process may not replace it. For the one
  // output and for each part alike.
  void ResolveTarget(const std::string& path, std::string& target, FileIdentity& old) {
    Check(fs_.WriteTarget(path, target));
    Check(fs_.Identify(target, old));
    if (old.exists && !old.writable) throw NotWritable(path, old);
  }

  // The one way a run makes the new file that takes the place of `target`,
  // for its output or a part: beside it under a free name, like the file
  // it replaces (`old`) or, where there is none, like the list; locked in
  // `lock` while written, where one is given.
  void CreateNewFile(NewFile& file, const std::string& target, const FileIdentity& old,
                     std::unique_ptr<FileLock>* lock) {
    if (old.exists) {
      file.Create(target + ".poiwerk", ".tmp", "die neue Datei", old, NewFile::Model::Replaced);
    } else {
      file.Create(target + ".poiwerk", ".tmp", "die neue Datei", new_file_, NewFile::Model::Like);
    }
    if (lock != nullptr) (void)fs_.Lock(file.path(), *lock);
    file.file().WriteBackEarly();
    NoteLeftOver(file);
  }

  // A stick pulled during a run keeps the run's new file; every later run
  // would take the next free name beside it, until the stick is full. So a
  // run onto a device removes the new files of earlier runs for the same
  // output (by the names a run gives them, in the order it takes them) that
  // no run holds locked, and says so.
  void RemoveEarlierNewFiles() {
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

  // A new file of the run's that a failure leaves: removed where it still
  // can be, named where it cannot (the device gone).
  void RemoveOrName(NewFile& file) {
    if (file.state() != NewFile::State::Open && file.state() != NewFile::State::Finished) return;
    const std::string path = file.path();
    if (file.Drop()) return;
    FileIdentity now;
    const bool looked = fs_.Identify(path, now).ok();
    if (!looked || (now.exists && !file.ReplacedMeanwhile())) result_.NotRemoved.push_back(path);
  }

  void NoteLeftOver(const NewFile& made) {
    result_.FoundLeftOver.insert(result_.FoundLeftOver.end(), made.TakenNames().begin(),
                                 made.TakenNames().end());
  }

  // The next part of a run in parts: a new file beside its own output, as
  // for the one output of a run.
  void CreatePart() {
    Part part;
    part.path = PartPathFor(input_path_, mode_, static_cast<std::uint32_t>(parts_.size() + 1));
    FileIdentity old_output;
    ResolveTarget(part.path, part.target, old_output);
    part.file = std::make_unique<NewFile>(fs_);
    parts_.push_back(std::move(part));
    CreateNewFile(*parts_.back().file, parts_.back().target, old_output, nullptr);
    result_.PartPaths.push_back(parts_.back().path);
    if (parts_.size() == 1) result_.OutputPath = parts_.back().path;
  }

  // A part is full: it is completed, and the next one made.
  void NextPart() {
    parts_.back().file->Finish(NewFile::Durability::Durable);
    CreatePart();
  }

  File& OutputFile() { return points_per_part_ != 0 ? parts_.back().file->file() : replacement_.file(); }

  // The line pass's bytes, straight into the current output file.
  class OutputFiles final : public PassOutput {
   public:
    explicit OutputFiles(Run& run) : run_(run) {}
    void Write(std::string& bytes) override {
      Check(run_.OutputFile().Write(bytes.data(), bytes.size()));
      bytes.clear();
    }
    void WriteAt(std::uint64_t offset, std::string bytes) override {
      Check(run_.OutputFile().WriteAt(offset, bytes.data(), bytes.size()));
    }
    void NextPart() override { run_.NextPart(); }

   private:
    Run& run_;
  };

  // Runs the line pass with the sink the run needs: the point sink with the
  // format's writer, the text sink without.
  template <class Feed>
  void PassLines(detail::PoiWriter* writer, detail::WorkerThread* worker, Feed&& feed) {
    if (writer != nullptr) {
      PassLinesTo<detail::PointSink>(worker, *writer, feed);
    } else {
      PassLinesTo<detail::TextSink>(worker, mode_, feed);
    }
  }

  // The line pass into SinkFor<observed> (made with `first` in front of the
  // arguments the sinks share), on `worker` where there is one; `feed`
  // hands its LineFeed the normalised bytes, and with a report on the
  // worker where the bytes the worker's copy leaves out go. What comes
  // after the last block (the last line, the format's footer) is written
  // on the caller's thread.
  template <template <bool> class SinkFor, class First, class Feed>
  void PassLinesTo(detail::WorkerThread* worker, First& first, Feed&& feed) {
    OutputFiles files(*this);
    const auto pass = [&](auto& sink, detail::WorkerThread* on, DropsOfTheCopy* drops) {
      if constexpr (std::remove_reference_t<decltype(sink)>::kPoints) {
        if (points_per_part_ != 0) sink.SplitInto(points_per_part_);
      }
      LineSplitter splitter(sink);
      {
        LineFeed line_feed(splitter, sink, files, on, result_);
        feed(line_feed, drops);
        line_feed.Finish();
      }
      sink.End();
      sink.Flush();
    };
    if (observer_ == nullptr) {
      SinkFor<false> sink(first, result_, files, nullptr, after_end_, nullptr);
      pass(sink, worker, nullptr);
    } else if (worker != nullptr) {
      DropsOfTheCopy dropped;
      SinkFor<true> sink(first, result_, files, &dropped, after_end_, observer_);
      pass(sink, worker, &dropped);
      observer_->LinesDone();
    } else {
      std::unique_ptr<File> again;
      Check(fs_.OpenRead(input_path_, again));
      DropsFromInput dropped(std::move(again));
      SinkFor<true> sink(first, result_, files, &dropped, after_end_, observer_);
      pass(sink, nullptr, nullptr);
      observer_->LinesDone();
    }
  }

  FileSystem& fs_;
  const ConversionMode mode_;
  LineObserver* const observer_;
  const std::string input_path_;
  const std::string base_;
  const std::string output_path_;
  const std::vector<std::string> folders_;  // to make before the output, in order
  const bool on_device_;                    // the output goes onto a device's storage
  detail::PoiFormat format_{};
  const bool in_format_;
  const std::uint32_t points_per_part_;  // 0: one output file
  const bool may_delete_scratch_;
  const bool use_worker_;  // the line pass may run on a worker thread
  ConversionResult result_;

  FileIdentity list_;        // the list as the run opened it
  FileIdentity new_file_;    // what a new file of the run is like
  std::string target_;       // the file the output replaces (links followed)
  FileIdentity old_output_;  // that file as it was before the run
  bool replaces_list_ = false;
  bool replacing_parts_ = false;            // the parts' files are being replaced, one after the other
  std::optional<FailedRun> output_failed_;  // the output side's first failure, reported after the copy
  std::uint64_t copied_ = 0;                // bytes in the scratch file before the block under way
  AfterEndMark after_end_;

  // Declared in this order, so that the files are deleted before the locks
  // go, and the scratch file first.
  std::unique_ptr<File> input_;
  std::unique_ptr<File> original_;  // the list once more, when the run replaces it
  std::unique_ptr<FileLock> input_lock_;
  std::unique_ptr<FileLock> output_lock_;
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
  NewFile scratch_;
};

// Steps that fail throw FailedRun; the run's own clean-up is in the files'
// destructors, so that an exception of any kind leaves nothing of the run's
// behind.
ConversionResult Convert(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                         FileSystem& fs, LineObserver* observer, std::uint32_t points_per_part = 0,
                         const Destination* destination = nullptr,
                         detail::RunThreads threads = detail::RunThreads::WithWorker) {
  Run run(fs, InputPath, Mode, observer, DeleteScratch == 1, points_per_part, destination, threads);
  if (!run.OpenInput() || !run.LockFiles()) return run.result();
  try {
    run.IdentifyList();
    run.MakeFolders();
    run.CheckOutput();
    run.CreateScratch();
    run.ConvertWhileCopying();
    run.FinishOutput();
    if (run.ReplacesList()) run.KeepOldList();
    run.HandOverLock();
    if (run.ReplacesList()) run.CheckListUnchanged();
    run.ReplaceOutput();
  } catch (const FailedRun& failure) {
    return run.Failed(failure);
  }
  return run.Completed(DeleteScratch);
}

}  // namespace

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs) {
  return Convert(InputPath, Mode, DeleteScratch, fs, nullptr);
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs, LineObserver& observer) {
  return Convert(InputPath, Mode, DeleteScratch, fs, &observer);
}

ConversionResult ConvertFileInParts(std::string_view InputPath, ConversionMode Mode,
                                    std::uint32_t PointsPerPart, std::uint8_t& DeleteScratch, FileSystem& fs,
                                    LineObserver* observer) {
  return Convert(InputPath, Mode, DeleteScratch, fs, observer, PointsPerPart);
}

namespace detail {

ConversionResult ConvertFileOn(RunThreads threads, std::string_view InputPath, ConversionMode Mode,
                               std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer,
                               std::uint32_t points_per_part) {
  return Convert(InputPath, Mode, DeleteScratch, fs, observer, points_per_part, nullptr, threads);
}

}  // namespace detail

std::string PartPathFor(std::string_view InputPath, ConversionMode Mode, std::uint32_t number) {
  const std::string_view base = InputPath.substr(0, InputPath.size() > 4 ? InputPath.size() - 4 : 0);
  return std::string(base).append("-").append(std::to_string(number)).append(detail::ExtensionOf(Mode));
}

std::string OutputPathFor(std::string_view InputPath, ConversionMode Mode) {
  const std::string_view base = InputPath.substr(0, InputPath.size() > 4 ? InputPath.size() - 4 : 0);
  return std::string(base).append(detail::ExtensionOf(Mode));
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch) {
  return ConvertFile(InputPath, Mode, DeleteScratch, RealFileSystem());
}

ConversionResult ConvertFileOntoDevice(std::string_view InputPath, std::string_view DeviceFolder,
                                       std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer) {
  Destination destination{DevicePoiPathFor(InputPath, DeviceFolder),
                          {detail::JoinPath(DeviceFolder, "Garmin"), DevicePoiFolderOf(DeviceFolder)}};
  // The device's folder is opened now, and everything on it reached from there.
  detail::DeviceFileSystem on_device(fs, std::string(DeviceFolder));
  ConversionResult result =
      Convert(InputPath, ConversionMode::ModeGpi, DeleteScratch, on_device, observer, 0, &destination);
  // The file is where the device reads it: no copying left to do.
  std::string& text = result.CompletionText;
  if (const std::size_t at = text.rfind(detail::kGpiCopyHint); at != std::string::npos) {
    text.replace(at, detail::kGpiCopyHint.size(), detail::kOnDeviceText);
  }
  return result;
}

}  // namespace poiwerk
