// The check: a list read through the same normalising copy and line pass
// as a run, block by block in memory, each POI line repaired as csv repairs
// it and judged by the loader's rules; nothing written. An input of another
// format is checked as the lines its points make for csv
// (run/point_lines.h).
#include <memory>
#include <string>
#include <string_view>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"
#include "formats/poi_formats.h"
#include "pass/line_change.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "run/block_sizes.h"
#include "run/copy_buffers.h"
#include "run/open_input.h"
#include "run/point_lines.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace {

using detail::AfterEndMark;
using detail::CloseFile;
using detail::CopyBuffers;
using detail::DroppedBytes;
using detail::FailedRun;
using detail::kBlockSize;
using detail::LetGoIfLarge;
using detail::LinePlace;
using detail::LineSplitter;
using detail::NoteChange;

// A first line that starts with UTF-8's byte-order mark: the mark is what
// the loader would stumble over first, and the rest of the line is judged
// without it (a comment behind it is no fault of its own).
void NameTheEncodingMark(LineRefusal& refusal) {
  const std::string_view without = detail::WithoutEncodingMark(refusal.Text);
  if (without.size() == refusal.Text.size()) return;
  const std::string_view text = refusal.Text;
  if (!without.empty() && without.front() == ';') {
    refusal.Problems = 0;
  } else {
    JudgeLoaderLine(without, refusal);
  }
  refusal.Text = text;
  refusal.Problems |= kByteOrderMark;
}

// The line pass of the check: repairs every POI line as ModeCsv does and
// asks whether a loader would read it; writes nothing.
class CheckingSink {
 public:
  static constexpr bool kObserved = true;

  CheckingSink(CheckResult& result, DroppedBytes& dropped, const AfterEndMark& after_end,
               LineObserver& observer, ListHints& hints)
      : result_(result), dropped_(dropped), after_end_(after_end), observer_(observer), hints_(hints) {}

  void Line(std::string_view line, const LinePlace& place, std::string& /*holder*/) {
    const std::uint64_t dropped = dropped_.TakeUpTo(place.end);
    detail::RepairSteps steps;
    if (line.empty() || line.front() == ';') {
      if (!line.empty()) {
        detail::CountUp(result_.ZeilenIn);
        detail::CountUp(result_.ZeilenKommentar);
      }
      if (NoteChange(observer_, place, after_end_, dropped, line, line, steps, false)) ++result_.Changed;
      return;
    }
    detail::CountUp(result_.ZeilenIn);
    detail::CountUp(result_.ZeilenOut);
    repaired_.clear();
    LetGoIfLarge(repaired_);
    detail::AppendRepairedCoordinates(line, repaired_, &steps);
    LineRefusal refusal;
    if (JudgeLoaderLine(repaired_, refusal) != 0) {
      if (place.number == 1) NameTheEncodingMark(refusal);
      refusal.Line = place.number;
      ++result_.Refused;
      observer_.LineRefused(refusal);
    } else if (ListPoint point; ReadListPoint(repaired_, point)) {
      point.Line = place.number;
      hints_.Add(point);
      observer_.PointRead(point);
    }
    if (NoteChange(observer_, place, after_end_, dropped, line, repaired_, steps, false)) ++result_.Changed;
  }

 private:
  CheckResult& result_;
  DroppedBytes& dropped_;
  const AfterEndMark& after_end_;
  LineObserver& observer_;
  ListHints& hints_;
  std::string repaired_;
};

// After the last line: the hints, told in line order.
void TellHints(ListHints& hints, CheckResult& result, LineObserver& observer) {
  result.Hints = hints.Find([&](const ListHint& hint) { observer.HintFound(hint); });
  result.HintsComplete = hints.Complete();
}

}  // namespace

CheckResult CheckFile(std::string_view InputPath, FileSystem& fs, LineObserver& observer,
                      HintOptions options) {
  CheckResult result;
  result.ErrorText = kInputNotOpenedText;
  const std::string input_path(InputPath);
  std::unique_ptr<File> input;
  if (!detail::OpenInput(fs, input_path, input, result)) return result;
  result.ErrorText.clear();

  // The same normalising copy and line pass as a run, block by block in
  // memory instead of through a scratch file.
  try {
    DroppedBytes dropped;
    AfterEndMark after_end;
    ListHints hints(options);
    CheckingSink sink(result, dropped, after_end, observer, hints);
    LineSplitter<CheckingSink> splitter(sink);
    const readers::InputKind kind = detail::KindOfInput(input_path, *input);
    if (kind != readers::InputKind::List) {
      // The lines csv would take: read twice, as a run reads for csv.
      const detail::TextEncoding encoding =
          detail::TextEncodingOfPoints(*detail::MakePointReader(kind, *input), input_path);
      CloseFile(input);
      detail::Check(fs.OpenRead(input_path, input));
      const std::unique_ptr<readers::PointReader> reader = detail::MakePointReader(kind, *input);
      detail::PointsAsLines lines(*reader, encoding);
      std::string block;
      while (lines.Fill(block, kBlockSize)) splitter.Feed(block, false);
      if (reader->failed()) throw detail::ReaderFailed(input_path, *reader);
      splitter.Finish();
      detail::NoteLeftOut(reader->notes(), result.ReaderLeftOut);
      CloseFile(input);
      TellHints(hints, result, observer);
      result.Status = ConversionStatus::StatusCompleted;
      return result;
    }
    CopyBuffers buffers(kBlockSize, 1);
    detail::Normalise(*input, buffers, after_end, &dropped,
                      [&](std::string_view block) { splitter.Feed(block, after_end.seen); });
    splitter.Finish();
    CloseFile(input);
    TellHints(hints, result, observer);
  } catch (const FailedRun& failure) {
    detail::Fail(result, failure);
    return result;
  }
  result.Status = ConversionStatus::StatusCompleted;
  return result;
}

}  // namespace poiwerk
