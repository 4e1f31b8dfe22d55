// What a run reports about single lines: the changes it made, and the lines
// that a POI loader would refuse. For list keepers who fix their sources.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion.h"
#include "hints/list_hints.h"

namespace poiwerk {

class FileSystem;

// One input line that the run changed. Line numbers count the lines of the
// input from 1, as an editor does: a CR, an LF and a CR LF each end one line.
struct LineChange {
  std::uint64_t Line = 0;
  std::uint64_t TabNulRemoved = 0;   // TAB and NUL bytes left out of the line
  int BlanksRemoved = 0;             // blanks taken out of pairs of blanks (0 to 2)
  bool CoordinatesRepaired = false;  // decimal commas made points
  bool SplitForNuvi = false;         // the text divided into two quoted fields
  bool Vanished = false;             // only TAB and NUL: nothing of the line is written
  bool ContentEndsHere = false;      // a byte 26 on this line, with bytes behind it
  std::uint64_t BytesLeftOut = 0;    // the bytes behind that byte 26
  std::string_view Before;           // the line as read, TAB and NUL removed
  std::string_view After;            // the line as written
};

// Why a POI loader would not read a line as a point.
enum LoaderProblem : unsigned {
  kLongitudeNotNumber = 1u << 0,
  kLongitudeOutOfRange = 1u << 1,
  kLatitudeNotNumber = 1u << 2,
  kLatitudeOutOfRange = 1u << 3,
  kNoQuotedText = 1u << 4,
  kQuoteNotClosed = 1u << 5,
  kTooManyFields = 1u << 6,
  // Line 1 starts with UTF-8's byte-order mark, which a loader reads as part
  // of the line (the other bits judge the line behind the mark).
  kByteOrderMark = 1u << 7,
};

// The fields of a loader's line: longitude, latitude, name, comment.
inline constexpr std::size_t kLoaderFields = 4;

// A POI line, as the repair leaves it, that a loader would refuse.
struct LineRefusal {
  std::uint64_t Line = 0;
  unsigned Problems = 0;       // LoaderProblem bits
  std::string_view Longitude;  // field 1, blanks around it removed
  std::string_view Latitude;   // field 2, the same
  std::size_t Fields = 0;      // fields found, commas in quotes not counted
  std::string_view Text;       // the line as the repair leaves it
};

// The fields of a line as a loader reads them: separated by commas outside
// double quotes, a double quote always opening or closing a quoted stretch.
struct LoaderFields {
  std::string_view Longitude;  // field 1, blanks around it removed
  std::string_view Latitude;   // field 2, the same
  std::string_view Name;       // field 3, the same, quotes still in it
  std::string_view Rest;       // from the start of field 4 to the end of the line, as it is
  std::size_t Count = 0;       // fields found
  bool QuoteOpen = false;      // the line ends inside quotes
};
LoaderFields ReadLoaderFields(std::string_view line);

// The usual POI line, lon,lat,"text" with plain numbers in range (no sign
// but a minus, at most three whole digits) and nothing behind the closing
// quote but a comment field without quotes or commas, read in one short
// pass: true, with `fields` as ReadLoaderFields reads them, for a line of
// that kind, which JudgeLoaderFields passes. False for any other line (and
// `fields` as it was): the full rules then decide.
bool ReadPlainPoint(std::string_view line, LoaderFields& fields);

// The loader's judgement of a line from its fields: LoaderProblem bits, 0
// when it reads as a point. The same as JudgeLoaderLine on the line.
unsigned JudgeLoaderFields(const LoaderFields& fields);

// The point of a repaired POI line that a loader reads as one: its
// coordinates as numbers and its name without the quotes around it
// (`point.Line` is left as it is). False for a line a loader would refuse.
bool ReadListPoint(std::string_view line, ListPoint& point);
// The same from fields whose coordinates a loader takes (the point
// formats write such a line without a quoted name, too).
void ReadPointOf(const LoaderFields& fields, ListPoint& point);

// Problems that leave a line without a place: it is no point at all.
inline constexpr unsigned kCoordinateProblems =
    kLongitudeNotNumber | kLongitudeOutOfRange | kLatitudeNotNumber | kLatitudeOutOfRange;

// The loader's judgement of one repaired POI line: 0 when it reads as a
// point, else LoaderProblem bits, which it also puts into `refusal` with the
// fields (all but Line) when the line is refused.
unsigned JudgeLoaderLine(std::string_view line, LineRefusal& refusal);

// Why a loader would refuse the line, in German, as `poiwerk-cli check` and
// the window say it ("Länge 'Points' ist keine Dezimalzahl; Breite fehlt;
// ..."): UTF-8, the fields decoded and escaped as MessageText does.
std::string RefusalReasons(const LineRefusal& refusal);

// Receives the lines as a run or a check goes through them, in input order.
class LineObserver {
 public:
  virtual ~LineObserver() = default;
  virtual void LineChanged(const LineChange& change) = 0;
  virtual void LineRefused(const LineRefusal& refusal) = 0;
  // A run in csv, nuvi or asc: a POI line, as it is written, that a loader
  // would refuse (check and gpx, kml and ov2 tell LineRefused instead).
  virtual void WrittenLineRefused(const LineRefusal& /*refusal*/) {}
  // After the last line, before a run replaces any file. An observer that
  // cannot deliver what it was told (its report stream failed) throws here
  // or earlier, and the run ends with every file as it was.
  virtual void LinesDone() {}
  // A POI line that reads as a point, in line order: in check after the
  // repair, always; in a run as it is written (in ModeNuvi after the split;
  // in the point formats every line with coordinates, quoted name or not),
  // for an observer that TakesPoints. The name is valid during the call
  // only.
  virtual void PointRead(const ListPoint& /*point*/) {}
  // Whether a run tells this observer of its points: reading them costs an
  // observed run a fifth more time in the point formats, which the window's
  // watch for refused lines does not need.
  virtual bool TakesPoints() const { return false; }
  // check, after the last line: every hint about the list's points, in line
  // order (list_hints.h).
  virtual void HintFound(const ListHint& /*hint*/) {}
  // Whether a run in csv, nuvi or asc may tell this observer of its lines
  // on a worker thread of the run's own, while the caller's thread waits
  // for the run: true only for an observer that touches nothing the caller
  // uses meanwhile and never blocks (as a report into a pipe may, until a
  // signal ends it). LinesDone comes on the caller's thread.
  virtual bool TakesLinesOnAWorker() const { return false; }
};

// ConvertFile with every changed line reported to `observer`; in the text
// modes also every POI line that a loader would refuse as it is written (in
// ModeNuvi after the split), under its input line number. The output is the
// same byte for byte as without it.
ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs, LineObserver& observer);

struct CheckResult {
  ConversionStatus Status = ConversionStatus::StatusInputNotOpened;
  std::int32_t ZeilenIn = 0;         // non-empty lines
  std::int32_t ZeilenOut = 0;        // POI lines
  std::int32_t ZeilenKommentar = 0;  // comment lines
  std::uint64_t Refused = 0;         // POI lines a loader would refuse
  std::uint64_t Changed = 0;         // lines the repair would change
  std::uint64_t Hints = 0;           // hints told to HintFound
  bool HintsComplete = true;         // false: too many points to hold, no hints
  LeftOutByReader ReaderLeftOut;     // an input of another format: what was no point
  std::string ErrorText;
  SystemErrorKind ErrorKind = SystemErrorKind::None;
  int SystemErrorCode = 0;
};

// Reads the list at InputPath as ConvertFile in ModeCsv reads and repairs it,
// writes nothing, and tells `observer` every line the repair would change and
// every POI line a loader would refuse after the repair, every one that
// reads as a point, and after the last line the hints about those points.
CheckResult CheckFile(std::string_view InputPath, FileSystem& fs, LineObserver& observer,
                      HintOptions options = {});

}  // namespace poiwerk
