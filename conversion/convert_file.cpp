// The conversion run: a normalising copy of the input into a scratch file,
// then a line pass from the scratch file into the output file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// A buffer above this size held one long line and is given back after it.
constexpr std::size_t kLargeBuffer = 4 * kBlockSize;

// What a line can grow by in conversion: the split's quotes, separator and
// blank behind a hyphen, and the line end.
constexpr std::size_t kLineSlack = 16;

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

// The folder part of a path, with its last separator; empty for a bare name.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t end = path.find_last_of("/\\:");
#else
  const std::size_t end = path.rfind('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Creates the scratch file. The usual name is the base name with ".txt";
// when anything stands at that path (a file of the user's, the input itself,
// a directory, a dangling link) it is left alone and a numbered name beside
// it is tried. When a numbered name is too long for the file system, short
// names in the same folder follow. Exclusive creation means a file made
// meanwhile by someone else is never replaced. All names end in ".txt", so
// none is the output path.
std::unique_ptr<File> CreateScratch(FileSystem& fs, const std::string& base, std::uint32_t permissions,
                                    std::string& path) {
  std::unique_ptr<File> file;
  bool short_names = false;
  for (int attempt = 0; attempt <= kScratchNameAttempts; ++attempt) {
    if (short_names) {
      path = FolderOf(base) + "poiwerk~" + std::to_string(attempt) + ".txt";
    } else {
      path = attempt == 0 ? base + ".txt" : base + "~" + std::to_string(attempt) + ".txt";
    }
    const FsResult created = fs.CreateNew(path, permissions, file);
    if (created.ok()) return file;
    if (created.kind == SystemErrorKind::NameTooLong && !short_names && attempt > 0) {
      short_names = true;
      attempt = 0;
      continue;
    }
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

// What the copy saw behind the first byte 26 of the input, which the line
// pass will not convert.
struct AfterEndMark {
  bool seen = false;         // the input holds a byte 26
  std::uint64_t bytes = 0;   // bytes behind the first one
  bool has_content = false;  // any of them is not a byte 26
};

void Note(std::string_view block, AfterEndMark& after) {
  if (!after.seen) {
    const std::size_t mark = block.find(kEndOfContent);
    if (mark == std::string_view::npos) return;
    after.seen = true;
    block.remove_prefix(mark + 1);
  }
  after.bytes += block.size();
  if (!after.has_content)
    after.has_content = block.find_first_not_of(kEndOfContent) != std::string_view::npos;
}

// Normalising copy: a CR in front of every LF; TAB and NUL left out; every
// other byte, CR and byte 26 included, copied as it is, to the input's end.
void CopyNormalised(File& input, File& scratch, AfterEndMark& after) {
  // Left uninitialised: a small file touches only the pages it uses.
  const auto in = std::make_unique_for_overwrite<char[]>(kBlockSize);
  const auto out = std::make_unique_for_overwrite<char[]>(2 * kBlockSize + 16);  // all LF: twice the size
  for (;;) {
    std::size_t got = 0;
    Check(input.Read(in.get(), kBlockSize, got));
    if (got == 0) return;
    Note(std::string_view(in.get(), got), after);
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
      // Room for the line and its line end, so that a long line is not
      // copied again while the buffer grows.
      pending_.reserve(pending_.size() + line.size() + kLineSlack);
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
    LetGoIfLarge(partial_line_);
  }

  // Writes the line's output form to pending_. A long line and its
  // converted form are the most the run holds at once: the line is let go
  // as soon as it is repaired, and the split works on pending_ in place.
  void Convert(std::string_view line) {
    const std::size_t start = pending_.size();
    detail::AppendRepairedCoordinates(line, pending_);
    if (mode_ != ConversionMode::ModeNuvi) return;
    if (line.data() == partial_line_.data()) {
      partial_line_.clear();
      LetGoIfLarge(partial_line_);
    }
    detail::SplitInPlaceIfTooWide(pending_, start);
  }

  void Flush() {
    if (pending_.empty()) return;
    Check(output_.Write(pending_.data(), pending_.size()));
    pending_.clear();
    if (pending_.capacity() > kLargeBuffer) {
      std::string fresh;
      fresh.reserve(kBlockSize + 4096);
      pending_.swap(fresh);
    }
  }

  // Memory held for one long line goes back once the line is done.
  static void LetGoIfLarge(std::string& buffer) {
    if (buffer.capacity() > kLargeBuffer) std::string().swap(buffer);
  }

  ConversionMode mode_;
  ConversionResult& result_;
  File& output_;
  std::string partial_line_;  // a line that runs across block ends
  std::string pending_;       // converted lines not yet written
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
  const std::string output_path = OutputPathFor(input_path, Mode);

  // No second run on the same list meanwhile: the input is locked, and in
  // ModeAsc the file that will be replaced, when that is another one. Where
  // the platform cannot lock at all, the run goes on without.
  std::unique_ptr<FileLock> input_lock;
  std::unique_ptr<FileLock> output_lock;
  FsResult locked = fs.Lock(input_path, input_lock);
  if (locked.ok() && Mode == ConversionMode::ModeAsc && output_path != input_path &&
      !fs.SameFile(input_path, output_path)) {
    locked = fs.Lock(output_path, output_lock);
  }
  if (locked.kind == SystemErrorKind::InUseByAnotherRun) {
    result.ErrorKind = locked.kind;
    result.SystemErrorCode = locked.system_code;
    return result;
  }

  result.OutputPath = output_path;
  result.ErrorText.clear();

  // New files are no more open to others than the list: its permission bits
  // (less the umask), but always writable by their owner, so that the next
  // run can replace its own output.
  const std::uint32_t permissions = input->Permissions() | 0200;

  std::string scratch_path;
  std::unique_ptr<File> scratch;
  std::unique_ptr<File> output;
  AfterEndMark after_end;
  try {
    scratch = CreateScratch(fs, base, permissions, scratch_path);
    CopyNormalised(*input, *scratch, after_end);
    CloseFile(input);
    CloseFile(scratch);
    result.ScratchPath = scratch_path;
    if (after_end.has_content) result.BytesLeftOut = after_end.bytes;

    Check(fs.OpenRead(scratch_path, scratch));
    Check(fs.CreateReplacing(result.OutputPath, permissions, output));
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

  // In ModeAsc the input is gone now; content behind a byte 26 lives on only
  // in the scratch file, which therefore stays, whatever DeleteScratch says.
  const bool scratch_holds_the_rest = Mode == ConversionMode::ModeAsc && result.BytesLeftOut > 0;
  if (DeleteScratch == 1 && !scratch_holds_the_rest) {
    // A scratch file that cannot be deleted fails nothing, but from now on
    // no run tries again.
    DeleteScratch = fs.Delete(scratch_path).ok() ? 1 : 0;
  }

  result.Status = ConversionStatus::StatusCompleted;
  result.CompletionText = CompletionTextFor(Mode, result.OutputPath);
  return result;
}

std::string OutputPathFor(std::string_view InputPath, ConversionMode Mode) {
  const std::string_view base = InputPath.substr(0, InputPath.size() > 4 ? InputPath.size() - 4 : 0);
  return std::string(base) + (Mode == ConversionMode::ModeAsc ? ".asc" : ".csv");
}

ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch) {
  return ConvertFile(InputPath, Mode, DeleteScratch, RealFileSystem());
}

}  // namespace poiwerk
