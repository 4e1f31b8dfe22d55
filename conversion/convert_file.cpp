// The conversion run: a normalising copy of the input into a scratch file,
// then a line pass from the scratch file into the output file.
#include <memory>
#include <string>

#include "byte_scan.h"
#include "conversion.h"
#include "file_system.h"
#include "line_routines.h"

namespace poiwerk {
namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEndOfContent = 26;

// Data moves in blocks of this size; memory stays flat whatever the file's size.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// How many other scratch names are tried when the usual one is taken.
constexpr int kScratchNameAttempts = 1000;

std::string CompletionTextFor(ConversionMode mode, const std::string& output_path) {
  if (mode == ConversionMode::ModeAsc) return "Fertig";
  return "Fertig: Die Datei: \r\n" + output_path +
         "\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"";
}

struct FailedRun {
  std::string error;
  SystemErrorKind kind = SystemErrorKind::None;
  int system_code = 0;
};

// Creates the scratch file. The usual name is the base name with ".txt";
// when anything stands at that path (a file of the user's, the input itself,
// a directory, a dangling link) it is left alone and a numbered name beside
// it is tried. Exclusive creation means a file made meanwhile by someone else
// is never replaced. All names end in ".txt", so none is the output path.
std::unique_ptr<File> CreateScratch(FileSystem& fs, const std::string& base, std::string& path) {
  std::unique_ptr<File> file;
  for (int attempt = 0; attempt <= kScratchNameAttempts; ++attempt) {
    path = attempt == 0 ? base + ".txt" : base + "~" + std::to_string(attempt) + ".txt";
    const FsResult created = fs.CreateNew(path, file);
    if (created.ok()) return file;
    if (created.code != FsResult::Code::AlreadyExists)
      throw FailedRun{created.error, created.kind, created.system_code};
  }
  throw FailedRun{base + ".txt: kein freier Name fuer die Arbeitsdatei"};
}

void Check(const FsResult& result) {
  if (!result.ok()) throw FailedRun{result.error, result.kind, result.system_code};
}

// Closes a file and lets go of it; the file is closed whatever the outcome.
void CloseFile(std::unique_ptr<File>& file) {
  const FsResult closed = file->Close();
  file.reset();
  Check(closed);
}

// Normalising copy: a CR in front of every LF; TAB and NUL left out; every
// other byte, CR and byte 26 included, copied as it is, to the input's end.
void CopyNormalised(File& input, File& scratch) {
  // Left uninitialised: a small file touches only the pages it uses.
  const auto in = std::make_unique_for_overwrite<char[]>(kBlockSize);
  const auto out = std::make_unique_for_overwrite<char[]>(2 * kBlockSize + 16);  // all LF: twice the size
  for (;;) {
    std::size_t got = 0;
    Check(input.Read(in.get(), kBlockSize, got));
    if (got == 0) return;
    char* const dst = detail::CopyNormalisedBytes(in.get(), in.get() + got, out.get());
    Check(scratch.Write(out.get(), static_cast<std::size_t>(dst - out.get())));
  }
}

// The line pass: turns every non-empty line into its output form.
class LinePass {
 public:
  LinePass(ConversionMode mode, ConversionResult& result, File& output)
      : mode_(mode), result_(result), output_(output) {
    pending_.reserve(kBlockSize + 4096);
  }

  // Reads the scratch file to its end or to the first byte 26.
  void Run(File& scratch) {
    const auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    bool skip_lf = false;  // the last block ended in the CR of a CR LF pair
    for (;;) {
      std::size_t got = 0;
      Check(scratch.Read(block.get(), kBlockSize, got));
      if (got == 0) break;
      std::string_view data(block.get(), got);
      if (skip_lf && data.front() == kLF) data.remove_prefix(1);
      skip_lf = false;

      // A byte 26 ends the content: its line is the last, nothing after it is read.
      const std::size_t eof_mark = data.find(kEndOfContent);
      const bool ends_here = eof_mark != std::string_view::npos;
      if (ends_here) data = data.substr(0, eof_mark);

      for (;;) {
        const std::size_t cr = detail::FindByte(data, kCR);
        if (cr == std::string_view::npos) {
          partial_line_.append(data);
          break;
        }
        TakeLine(data.substr(0, cr));
        data.remove_prefix(cr + 1);
        if (data.empty()) {
          skip_lf = true;
          break;
        }
        if (data.front() == kLF) data.remove_prefix(1);
      }
      if (ends_here) break;
    }
    TakeLine({});  // the last line, when it has no line end
    Flush();
  }

 private:
  void TakeLine(std::string_view piece) {
    std::string_view line = piece;
    if (!partial_line_.empty()) {
      partial_line_.append(piece);
      line = partial_line_;
    }
    if (!line.empty()) {
      detail::CountUp(result_.ZeilenIn);
      if (line.front() == ';') {
        pending_.append(line);
        detail::CountUp(result_.ZeilenKommentar);
      } else {
        Convert(line);
        detail::CountUp(result_.ZeilenOut);
      }
      pending_.append("\r\n", 2);
      if (pending_.size() >= kBlockSize) Flush();
    }
    partial_line_.clear();
  }

  void Convert(std::string_view line) {
    const std::size_t start = pending_.size();
    detail::AppendRepairedCoordinates(line, pending_);
    if (mode_ != ConversionMode::ModeNuvi) return;
    // Most lines fit and stay as repaired; only a split one is rewritten.
    split_.clear();
    const std::string_view repaired(pending_.data() + start, pending_.size() - start);
    if (detail::AppendSplitIfTooWide(repaired, split_)) {
      pending_.resize(start);
      pending_.append(split_);
    }
  }

  void Flush() {
    if (pending_.empty()) return;
    Check(output_.Write(pending_.data(), pending_.size()));
    pending_.clear();
  }

  ConversionMode mode_;
  ConversionResult& result_;
  File& output_;
  std::string partial_line_;  // a line that runs across block ends
  std::string split_;
  std::string pending_;  // converted lines not yet written
};

}  // namespace

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs) {
  ConversionResult result;
  result.Status = ConversionStatus::StatusInputNotOpened;
  result.ErrorText = kInputNotOpenedText;

  const std::string input_path(InputPath);
  std::unique_ptr<File> input;
  if (input_path.empty()) {
    result.ErrorKind = SystemErrorKind::EmptyPath;
    return result;
  }
  if (const FsResult opened = fs.OpenRead(input_path, input); !opened.ok()) {
    result.ErrorKind = opened.kind;
    result.SystemErrorCode = opened.system_code;
    return result;
  }

  // The base name drops the last four characters, whatever they are.
  const std::string base = input_path.size() > 4 ? input_path.substr(0, input_path.size() - 4) : "";
  result.OutputPath = base + (Mode == ConversionMode::ModeAsc ? ".asc" : ".csv");
  result.ErrorText.clear();

  std::string scratch_path;
  std::unique_ptr<File> scratch;
  std::unique_ptr<File> output;
  try {
    scratch = CreateScratch(fs, base, scratch_path);
    CopyNormalised(*input, *scratch);
    CloseFile(input);
    CloseFile(scratch);

    Check(fs.OpenRead(scratch_path, scratch));
    Check(fs.CreateReplacing(result.OutputPath, output));
    LinePass(Mode, result, *output).Run(*scratch);
    CloseFile(scratch);
    CloseFile(output);
  } catch (const FailedRun& failure) {
    // Files still open are closed by their owners here; the scratch file
    // stays on disk for the user to look at.
    result.Status = ConversionStatus::StatusIoFailed;
    result.ErrorText = failure.error;
    result.ErrorKind = failure.kind;
    result.SystemErrorCode = failure.system_code;
    return result;
  }

  if (DeleteScratch == 1) {
    // A scratch file that cannot be deleted fails nothing, but from now on
    // no run tries again.
    DeleteScratch = fs.Delete(scratch_path).ok() ? 1 : 0;
  }

  result.Status = ConversionStatus::StatusCompleted;
  result.CompletionText = CompletionTextFor(Mode, result.OutputPath);
  return result;
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch) {
  return ConvertFile(InputPath, Mode, DeleteScratch, RealFileSystem());
}

}  // namespace poiwerk
