// The conversion run, step by step. A run copies the list into a scratch
// file, normalising its line ends, and passes the lines to the output's
// new file block by block as the copy makes them (the point formats hold
// some back while the list's encoding is open); the lines are converted on
// a worker thread of the run's own while the caller's thread copies and
// writes. The new file then replaces the output. Run is the order of the
// steps over three parts: the list side (run/list_side.h), the output side
// (run/output_side.h) and the normalising copy with the line pass behind
// it (run/normalising_copy.h); the sinks are in pass/, the check in
// pass/check_file.cpp. An input of another format (GPX, KML, KMZ, OV2,
// GPI) is known by its first bytes once the list is open, and takes its
// reader's way instead of the copy (run/reader_pass.h): no scratch file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "device/device_files.h"
#include "device/garmin_device.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/poi_formats.h"
#include "readers/input_kind.h"
#include "run/gpi_setup.h"
#include "run/list_side.h"
#include "run/normalising_copy.h"
#include "run/open_input.h"
#include "run/output_side.h"
#include "run/point_lines.h"
#include "run/reader_pass.h"
#include "run/run_threads.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace {

using detail::FailedRun;

std::string CompletionTextFor(ConversionMode mode, const std::string& output_path) {
  if (mode == ConversionMode::ModeAsc) return "Fertig";
  return "Fertig: Die Datei: \r\n" + output_path +
         "\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"";
}

// Where a run writes when not beside the list: its output, and the
// folders to make for it first.
struct Destination {
  std::string output_path;
  std::vector<std::string> folders;
};

// One conversion run: each step is one method, and Convert below calls them
// in the order they run. The run's files: the list, read once (twice for a
// report, and once more for the copy of an old list it replaces); the
// scratch file, a normalised copy of it; the new output file (or the
// parts' new files), renamed over the output at the end; and, when the run
// replaces a list with content behind a byte 26, a copy of the list as it
// was.
class Run {
 public:
  Run(FileSystem& fs, std::string_view input_path, ConversionMode mode, LineObserver* observer,
      bool may_delete_scratch, std::uint32_t points_per_part, const Destination* destination,
      detail::RunThreads threads, const GpiOptions& gpi_options)
      : fs_(fs),
        mode_(mode),
        in_format_(detail::PoiFormatOf(mode, format_)),
        points_per_part_(in_format_ ? points_per_part : 0),
        gpi_options_(gpi_options),
        list_(fs, input_path, result_),
        output_(fs, list_, mode,
                destination != nullptr ? destination->output_path : OutputPathFor(input_path, mode),
                destination != nullptr ? destination->folders : std::vector<std::string>{},
                destination != nullptr, points_per_part_, result_),
        copy_(fs, list_, output_, mode, in_format_ ? &format_ : nullptr, gpi_, observer, points_per_part_,
              may_delete_scratch, threads, result_),
        reader_(list_, output_, mode, in_format_ ? &format_ : nullptr, gpi_, observer, points_per_part_,
                threads, result_) {}

  const ConversionResult& result() const { return result_; }
  bool ReplacesList() const { return output_.ReplacesList(); }

  bool OpenList() { return list_.Open(); }

  // No second run on the same list meanwhile (ListSide::Lock); where the
  // platform cannot lock at all, the run goes on without.
  bool LockFiles() {
    if (!list_.Lock(mode_, output_.path())) return false;
    result_.OutputPath = output_.path();
    result_.ErrorText.clear();
    return true;
  }

  void IdentifyList() { list_.Identify(); }

  // A list (*.asc, or whatever no reader takes) goes on as a list, byte
  // for byte; an input of another format is refused where the output
  // would only write it anew.
  void KnowKind() {
    kind_ = detail::KindOfInput(list_.path(), list_.input());
    if (IsList()) return;
    const std::string refusal = detail::SameFormatRefusal(kind_, mode_);
    if (!refusal.empty()) throw FailedRun{list_.path() + ": " + refusal + " (nichts umgewandelt)"};
  }
  bool IsList() const { return kind_ == readers::InputKind::List; }

  // A GPI's symbol and alerts, before its first record (gpi_setup.h).
  void SetUpGpi() {
    if (mode_ == ConversionMode::ModeGpi)
      gpi_ = detail::MakeGpiSetup(fs_, list_.path(), gpi_options_, result_);
  }

  void MakeFolders() { output_.MakeFolders(); }
  void CheckOutput() {
    output_.LookAtTarget(list_);
    // An output that is the input itself by another name (a link).
    if (!IsList() && output_.ReplacesList()) {
      throw FailedRun{list_.path() + ": die Ausgabe " + output_.path() +
                      " ist die Eingabe selbst (nichts umgewandelt)"};
    }
  }
  void CreateScratch() { copy_.CreateScratch(); }
  void ConvertWhileCopying() { copy_.CopyAndConvert(); }
  void ConvertPoints() { reader_.Convert(kind_); }
  void FinishOutput() { output_.Finish(); }
  void KeepOldList() { list_.KeepOld(output_.backup(), output_.target()); }
  void CheckListUnchanged() { list_.CheckUnchanged(output_.replacement(), output_.target()); }
  void ReplaceOutput() { output_.Replace(); }

  // The run's lock on the file it replaces goes with the file's name. Where
  // a lock keeps a file from being replaced (Windows), the run lets go of it
  // now, before its last look at the list, so that no save can come between
  // that look and the release. Elsewhere the new file is locked as well: the
  // lock then moves with the name, and a run started right after the rename
  // waits for this one to be done, its scratch file deleted.
  void HandOverLock() {
    if (fs_.LocksBlockReplace()) {
      list_.LetGoOfLocks(output_.ReplacesList());
      output_.LetGoOfLock();
      return;
    }
    if (output_.ReplacesList() || list_.LocksOutput()) output_.LockNewFile();
  }

  // The run ends with `failure`: files still open are closed, the new files
  // removed or named, the scratch file left or dropped.
  ConversionResult Failed(const FailedRun& failure) {
    detail::Fail(result_, failure);
    output_.AfterFailure(failure);
    if (failure.kind == SystemErrorKind::InUseByAnotherRun) {
      // As when the lock itself was refused: nothing was touched.
      result_.Status = ConversionStatus::StatusInputNotOpened;
      result_.OutputPath.clear();
    }
    copy_.AfterFailure(failure);
    return result_;
  }

  ConversionResult Completed(std::uint8_t& delete_scratch) {
    if (IsList()) copy_.AfterCompletion(delete_scratch);
    result_.Status = ConversionStatus::StatusCompleted;
    result_.CompletionText = in_format_ ? detail::PointsCompletionText(result_, format_, points_per_part_)
                                        : CompletionTextFor(mode_, result_.OutputPath);
    return result_;
  }

 private:
  FileSystem& fs_;
  const ConversionMode mode_;
  detail::PoiFormat format_{};
  const bool in_format_;
  const std::uint32_t points_per_part_;  // 0: one output file
  const GpiOptions& gpi_options_;
  detail::GpiSetup gpi_;  // made of gpi_options_ once the list is known
  ConversionResult result_ = detail::NotOpenedYet();
  readers::InputKind kind_ = readers::InputKind::List;
  // The three parts, declared in this order so that they go in the reverse
  // one, and with them the files before the locks, as each part declares
  // its own: the copy's scratch file first; then the output side's new
  // files (the old list's copy, the parts, the one output) and its lock on
  // the new output; then the list side's locks (the output's, the list's)
  // and last its two hands on the list.
  detail::ListSide list_;
  detail::OutputSide output_;
  detail::NormalisingCopy copy_;
  detail::ReaderPass reader_;
};

// Steps that fail throw FailedRun; the run's own clean-up is in the files'
// destructors, so that an exception of any kind leaves nothing of the run's
// behind.
ConversionResult Convert(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                         FileSystem& fs, LineObserver* observer, std::uint32_t points_per_part = 0,
                         const Destination* destination = nullptr,
                         detail::RunThreads threads = detail::RunThreads::WithWorker,
                         const GpiOptions& gpi = {}) {
  Run run(fs, InputPath, Mode, observer, DeleteScratch == 1, points_per_part, destination, threads, gpi);
  if (!run.OpenList() || !run.LockFiles()) return run.result();
  try {
    run.IdentifyList();
    run.KnowKind();
    run.SetUpGpi();
    run.MakeFolders();
    run.CheckOutput();
    if (run.IsList()) {
      run.CreateScratch();
      run.ConvertWhileCopying();
    } else {
      run.ConvertPoints();
    }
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
                             FileSystem& fs, const GpiOptions& Gpi) {
  return Convert(InputPath, Mode, DeleteScratch, fs, nullptr, 0, nullptr, detail::RunThreads::WithWorker,
                 Gpi);
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs, LineObserver& observer, const GpiOptions& Gpi) {
  return Convert(InputPath, Mode, DeleteScratch, fs, &observer, 0, nullptr, detail::RunThreads::WithWorker,
                 Gpi);
}

ConversionResult ConvertFileInParts(std::string_view InputPath, ConversionMode Mode,
                                    std::uint32_t PointsPerPart, std::uint8_t& DeleteScratch, FileSystem& fs,
                                    LineObserver* observer, const GpiOptions& Gpi) {
  return Convert(InputPath, Mode, DeleteScratch, fs, observer, PointsPerPart, nullptr,
                 detail::RunThreads::WithWorker, Gpi);
}

namespace detail {

ConversionResult ConvertFileOn(RunThreads threads, std::string_view InputPath, ConversionMode Mode,
                               std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer,
                               std::uint32_t points_per_part, const GpiOptions& gpi) {
  return Convert(InputPath, Mode, DeleteScratch, fs, observer, points_per_part, nullptr, threads, gpi);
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
                                       std::uint8_t& DeleteScratch, FileSystem& fs, LineObserver* observer,
                                       const GpiOptions& Gpi) {
  Destination destination{DevicePoiPathFor(InputPath, DeviceFolder),
                          {detail::JoinPath(DeviceFolder, "Garmin"), DevicePoiFolderOf(DeviceFolder)}};
  // The device's folder is opened now, and everything on it reached from there.
  detail::DeviceFileSystem on_device(fs, std::string(DeviceFolder));
  ConversionResult result = Convert(InputPath, ConversionMode::ModeGpi, DeleteScratch, on_device, observer, 0,
                                    &destination, detail::RunThreads::WithWorker, Gpi);
  // The file is where the device reads it: no copying left to do.
  std::string& text = result.CompletionText;
  if (const std::size_t at = text.rfind(detail::kGpiCopyHint); at != std::string::npos) {
    text.replace(at, detail::kGpiCopyHint.size(), detail::kOnDeviceText);
  }
  return result;
}

}  // namespace poiwerk
