// Several lists into one GPI, each list a category of its own: the run of
// convert_file.cpp with a list side for every list and one output side.
// Every list is opened and locked first; then they go through their line
// passes one after the other, each the way its kind takes (the normalising
// copy with its own scratch file, or its reader), into the one new file,
// which replaces the output once the last list is in it. So the run holds
// no more of a list than a run of that list alone, and a failure at any
// step leaves every file as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "device/device_files.h"
#include "device/garmin_device.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/binary_records.h"
#include "formats/gpi.h"
#include "formats/poi_formats.h"
#include "readers/gpi_reader.h"
#include "readers/input_kind.h"
#include "run/gpi_setup.h"
#include "run/list_side.h"
#include "run/normalising_copy.h"
#include "run/open_input.h"
#include "run/output_side.h"
#include "run/point_lines.h"
#include "run/reader_pass.h"
#include "run/run_threads.h"
#include "text/message_text.h"

namespace poiwerk {
namespace {

using detail::FailedRun;

// The categories' names, one line, as the completion text names them.
std::string NamesText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " und " : ", ";
    text += names[k];
  }
  return text;
}

class ListsRun {
 public:
  ListsRun(FileSystem& fs, const std::vector<std::string>& input_paths, std::string output_path,
           std::vector<std::string> folders, bool on_device, bool may_delete_scratch,
           const GpiOptions& options)
      : fs_(fs), may_delete_scratch_(may_delete_scratch), options_(options) {
    (void)detail::PoiFormatOf(ConversionMode::ModeGpi, format_);
    for (const std::string& path : input_paths) {
      lists_.push_back(std::make_unique<List>(fs, path, result_));
      names_.push_back(GpiCategoryNameOf(path));
    }
    output_ = std::make_unique<detail::OutputSide>(fs, lists_.front()->side, ConversionMode::ModeGpi,
                                                   std::move(output_path), std::move(folders), on_device, 0,
                                                   result_);
  }
  ListsRun(const ListsRun&) = delete;
  ListsRun& operator=(const ListsRun&) = delete;

  // The copies' scratch files go first, then the output's new file, then
  // the lists' locks and files (as in a run of one list).
  ~ListsRun() {
    for (auto& list : lists_) {
      list->copy.reset();
      list->reader.reset();
    }
    output_.reset();
  }

  const ConversionResult& result() const { return result_; }

  // Two lists of one name would be two categories of one name, which a
  // device shows as one: refused before anything is opened.
  bool NamesDiffer() {
    for (std::size_t k = 0; k < names_.size(); ++k) {
      for (std::size_t j = 0; j < k; ++j) {
        if (names_[j] != names_[k]) continue;
        detail::Fail(result_, FailedRun{lists_[j]->side.path() + " und " + lists_[k]->side.path() +
                                        ": zwei Listen mit demselben Namen " + names_[k] +
                                        ", eine Kategorie je Liste (nichts umgewandelt)"});
        result_.Status = ConversionStatus::StatusInputNotOpened;
        return false;
      }
    }
    return true;
  }

  // Every list opened and locked before any is read; a list that cannot
  // be opened, or that another run holds, ends the run with nothing
  // touched, and the message names it.
  bool OpenAndLockLists() {
    for (auto& list : lists_) {
      if (!list->side.Open() || !list->side.Lock(ConversionMode::ModeGpi, output_->path())) {
        result_.ErrorText = list->side.path() + ": " + std::string(kInputNotOpenedText);
        return false;
      }
    }
    result_.OutputPath = output_->path();
    result_.ErrorText.clear();
    return true;
  }

  // Each list as opened, and its kind: a list goes on as a list, an input
  // of another format (a GPI among them too: its points go into a
  // category of the new file) through its reader.
  void IdentifyLists() {
    for (auto& list : lists_) {
      list->side.Identify();
      list->kind = detail::KindOfInput(list->side.path(), list->side.input());
    }
  }

  void MakeFolders() { output_->MakeFolders(); }

  // The output is none of the lists.
  void CheckOutput() {
    for (auto& list : lists_) {
      output_->LookAtTarget(list->side);
      if (output_->ReplacesList()) {
        throw FailedRun{list->side.path() + ": die Ausgabe " + output_->path() +
                        " ist eine der Listen selbst (nichts umgewandelt)"};
      }
    }
  }

  // The lists one after the other into the one new file.
  void ConvertLists() {
    for (std::size_t k = 0; k < lists_.size(); ++k) {
      List& list = *lists_[k];
      list.setup = detail::MakeGpiSetup(fs_, list.side.path(), options_, result_);
      // Each list's symbol, or why its BMP did not go in.
      const bool taken = result_.GpiSymbolRefusal.empty();
      if (!taken) {
        result_.GpiSymbolRefusals.push_back(result_.GpiSymbolPath + ": " + std::string(kSymbolRefusedText) +
                                            ": " + result_.GpiSymbolRefusal);
      }
      result_.GpiSymbolPaths.push_back(taken ? std::move(result_.GpiSymbolPath) : std::string());
      result_.GpiSymbolPath.clear();
      result_.GpiSymbolRefusal.clear();
      if (list.kind == readers::InputKind::Gpi && list.setup.bitmap.empty() && options_.SymbolPath.empty()) {
        // A GPI without a symbol beside it keeps its own, its first
        // category's picture.
        std::unique_ptr<File> again = list.side.OpenOnceMore();
        list.setup.bitmap = readers::GpiCategoryBitmap(*again);
        detail::CloseFile(again);
        if (!list.setup.bitmap.empty()) result_.GpiSymbolPaths.back() = list.side.path();
      }
      list.setup.file_header = k == 0;
      list.setup.end_record = k + 1 == lists_.size();
      list.setup.list_hash = &list.hash;
      output_->NextList();
      if (list.kind == readers::InputKind::List) {
        list.copy = std::make_unique<detail::NormalisingCopy>(
            fs_, list.side, *output_, ConversionMode::ModeGpi, &format_, list.setup, nullptr, 0,
            may_delete_scratch_, detail::RunThreads::WithWorker, result_);
        list.copy->CreateScratch();
        list.copy->CopyAndConvert();
      } else {
        list.reader = std::make_unique<detail::ReaderPass>(list.side, *output_, ConversionMode::ModeGpi,
                                                           &format_, list.setup, nullptr, 0,
                                                           detail::RunThreads::WithWorker, result_);
        list.reader->Convert(list.kind);
      }
      changed_while_read_ = changed_while_read_ || result_.ListChangedWhileRead;
    }
    result_.ListChangedWhileRead = changed_while_read_;
    // The file's creation time, of every list's hash in order: the same
    // lists give the same file, any other set most likely another time.
    // One list alone keeps its own, the time of a run of it alone.
    if (lists_.size() == 1) return;
    std::uint64_t hash = lists_.size();
    for (const auto& list : lists_) hash = (hash ^ list->hash) * 0x100000001B3 + 0x9E3779B97F4A7C15;
    std::string time;
    detail::AppendLittleEndian32(detail::GpiCreationTime(hash), time);
    detail::Check(output_->file().WriteAt(detail::kGpiTimeAt, time.data(), time.size()));
  }

  void FinishOutput() { output_->Finish(); }

  // As in a run of one list that replaces no list (Run::HandOverLock).
  void HandOverLock() {
    if (!fs_.LocksBlockReplace()) return;
    for (auto& list : lists_) list->side.LetGoOfLocks(false);
    output_->LetGoOfLock();
  }

  void ReplaceOutput() { output_->Replace(); }

  ConversionResult Failed(const FailedRun& failure) {
    detail::Fail(result_, failure);
    output_->AfterFailure(failure);
    if (failure.kind == SystemErrorKind::InUseByAnotherRun) {
      result_.Status = ConversionStatus::StatusInputNotOpened;
      result_.OutputPath.clear();
    }
    for (auto& list : lists_) {
      if (list->copy) list->copy->AfterFailure(failure);
    }
    return result_;
  }

  ConversionResult Completed(std::uint8_t& delete_scratch) {
    for (auto& list : lists_) {
      if (list->copy) list->copy->AfterCompletion(delete_scratch);
    }
    result_.Status = ConversionStatus::StatusCompleted;
    // The lists on the line of the points' count, behind it: "enthaelt 5
    // Punkte aus 2 Listen (je eine Kategorie): Parken und Wasser".
    result_.CompletionText = detail::PointsCompletionText(
        result_, format_, 0,
        " aus " + std::to_string(names_.size()) + " Listen (je eine Kategorie): " + ListsText());
    return result_;
  }

 private:
  struct List {
    List(FileSystem& fs, const std::string& path, ConversionResult& result) : side(fs, path, result) {}
    detail::ListSide side;
    readers::InputKind kind = readers::InputKind::List;
    detail::GpiSetup setup;
    std::uint64_t hash = 0;  // of its category, for the file's creation time
    std::unique_ptr<detail::NormalisingCopy> copy;
    std::unique_ptr<detail::ReaderPass> reader;
  };

  // The categories' names, each with its symbol where it has one.
  std::string ListsText() const {
    std::vector<std::string> shown = names_;
    for (std::size_t k = 0; k < shown.size() && k < result_.GpiSymbolPaths.size(); ++k) {
      if (!result_.GpiSymbolPaths[k].empty())
        shown[k] += " mit Symbol " + detail::SymbolNameOf(result_.GpiSymbolPaths[k]);
    }
    return NamesText(shown);
  }

  FileSystem& fs_;
  const bool may_delete_scratch_;
  const GpiOptions& options_;
  detail::PoiFormat format_{};
  ConversionResult result_ = detail::NotOpenedYet();
  bool changed_while_read_ = false;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<List>> lists_;
  std::unique_ptr<detail::OutputSide> output_;
};

ConversionResult ConvertLists(const std::vector<std::string>& input_paths, std::string output_path,
                              std::vector<std::string> folders, bool on_device, std::uint8_t& delete_scratch,
                              FileSystem& fs, const GpiOptions& options) {
  if (input_paths.empty()) {
    ConversionResult result;
    result.ErrorKind = SystemErrorKind::EmptyPath;
    result.ErrorText = kInputNotOpenedText;
    return result;
  }
  ListsRun run(fs, input_paths, std::move(output_path), std::move(folders), on_device, delete_scratch == 1,
               options);
  if (!run.NamesDiffer() || !run.OpenAndLockLists()) return run.result();
  try {
    run.IdentifyLists();
    run.MakeFolders();
    run.CheckOutput();
    run.ConvertLists();
    run.FinishOutput();
    run.HandOverLock();
    run.ReplaceOutput();
  } catch (const FailedRun& failure) {
    return run.Failed(failure);
  }
  return run.Completed(delete_scratch);
}

}  // namespace

std::string GpiCategoryNameOf(std::string_view InputPath) {
  // As the GPI writer names its category.
  const std::string list = detail::ListNameOf(InputPath);
  std::string_view name = list;
  std::uint16_t speed = 0;
  detail::TakeSpeed(name, speed);
  return std::string(name);
}

ConversionResult ConvertFilesIntoOneGpi(const std::vector<std::string>& InputPaths,
                                        std::string_view OutputPath, std::uint8_t& DeleteScratch,
                                        FileSystem& fs, const GpiOptions& Gpi) {
  return ConvertLists(InputPaths, std::string(OutputPath), {}, false, DeleteScratch, fs, Gpi);
}

ConversionResult ConvertFilesIntoOneGpiOntoDevice(const std::vector<std::string>& InputPaths,
                                                  std::string_view DeviceFolder, std::string_view FileName,
                                                  std::uint8_t& DeleteScratch, FileSystem& fs,
                                                  const GpiOptions& Gpi) {
  // The device's folder is opened now, and everything on it reached from there.
  detail::DeviceFileSystem on_device(fs, std::string(DeviceFolder));
  ConversionResult result =
      ConvertLists(InputPaths, detail::JoinPath(DevicePoiFolderOf(DeviceFolder), FileName),
                   {detail::JoinPath(DeviceFolder, "Garmin"), DevicePoiFolderOf(DeviceFolder)}, true,
                   DeleteScratch, on_device, Gpi);
  std::string& text = result.CompletionText;
  if (const std::size_t at = text.rfind(detail::kGpiCopyHint); at != std::string::npos) {
    text.replace(at, detail::kGpiCopyHint.size(), detail::kOnDeviceText);
  }
  return result;
}

}  // namespace poiwerk
