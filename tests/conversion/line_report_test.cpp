// The report of changed lines and the check: both see the lines exactly as
// the conversion does, on small lists and on the real ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "files/file_system.h"
#include "pass/line_report.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// Every event as one line of text, in the order it came.
class Recorder final : public LineObserver {
 public:
  void LineChanged(const LineChange& c) override {
    std::string text = std::to_string(c.Line) + ":";
    if (c.TabNulRemoved > 0) text += " tab" + std::to_string(c.TabNulRemoved);
    if (c.Vanished) text += " gone";
    if (c.BlanksRemoved > 0) text += " blank" + std::to_string(c.BlanksRemoved);
    if (c.CoordinatesRepaired) text += " coord";
    if (c.SplitForNuvi) text += " split";
    if (c.ContentEndsHere) text += " end" + std::to_string(c.BytesLeftOut);
    if (c.Before != c.After) text += " " + std::string(c.Before) + " => " + std::string(c.After);
    changes.push_back(text);
    changed_lines.insert(c.Line);
  }
  void LineRefused(const LineRefusal& r) override {
    refusals.push_back(std::to_string(r.Line) + ": " + std::to_string(r.Problems));
    refused_lines.insert(r.Line);
  }
  // Kept apart from `refusals` because the two calls come from different callers: a run judges the
  // lines it writes, the check judges the lines as they would be written. The tests compare one
  // list with the other.
  void WrittenLineRefused(const LineRefusal& r) override {
    written_refusals.push_back(std::to_string(r.Line) + ": " + std::to_string(r.Problems));
  }
  std::vector<std::string> changes;
  std::vector<std::string> refusals;
  std::vector<std::string> written_refusals;
  // The sets drop order and repeats, for tests that ask only which lines were named and not what
  // was said about them.
  std::set<std::uint64_t> changed_lines;
  std::set<std::uint64_t> refused_lines;
};

// Goes by the length of the string, so NUL bytes pass through unharmed. Every LF is replaced, also
// one behind a byte 26, which is why the number of bytes left out depends on the line end.
std::string WithLineEnds(const std::string& lf_text, const std::string& end) {
  std::string out;
  for (const char c : lf_text) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(JudgeLoaderLine, TellsWhatALoaderWouldRefuse) {
  const struct {
    std::string line;
    // The expected sum of problem bits. 0 means that a loader takes the line; a line with several
    // faults must report all of them at once, as `-,.,"A"` does for both coordinates.
    unsigned problems;
  } cases[] = {
      {"8.123456,47.123456,\"Stellplatz am See\"", 0},
      {"-180,-90,\"A\",\"Kommentar, mit Komma\"", 0},
      {" 8.1 , 47.2 , \"A\"", 0},
      {"180.000,90.0,\"A\"", 0},
      {"+.5,5.,\"A\"", 0},
      {"-179.999999,-89.999999,\"A\",Kommentar", 0},
      {"8.1,47.2,\"A\"x", 0},
      {"8.1,47.2,\"A\",\"B", kQuoteNotClosed},
      {"8.1,47.2,\"A\",B,", kTooManyFields},
      {"0180,47,\"A\"", 0},
      {"1800,47,\"A\"", kLongitudeOutOfRange},
      {"180.0001,47,\"A\"", kLongitudeOutOfRange},
      {"8,90.5,\"A\"", kLatitudeOutOfRange},
      {"8.1,2835.3,\"A\"", kLatitudeOutOfRange},
      {"8.1.2,47,\"A\"", kLongitudeNotNumber},
      {"8.1,47.2.500,\"A\"", kLatitudeNotNumber},
      {"0.1912, 42.749. speed,\"A\"", kLatitudeNotNumber},
      {"8.1,,\"A\"", kLatitudeNotNumber},
      {"-,.,\"A\"", kLongitudeNotNumber | kLatitudeNotNumber},
      {"8.1,47.2,A", kNoQuotedText},
      {"8.1,47.2", kNoQuotedText},
      {"8.1,47.2,\"A", kQuoteNotClosed},
      {"8.1,47.2,\"A\",\"B\",\"C\"", kTooManyFields},
      {"8.1,47.2,\"A\",B,C", kTooManyFields},
      {"8.1,47.2,\"A, B, C, D\"", 0},
      {"\"Platz, Ufer\"", kLongitudeNotNumber | kLatitudeNotNumber | kNoQuotedText},
      {"Points", kLongitudeNotNumber | kLatitudeNotNumber | kNoQuotedText},
      {"", kLongitudeNotNumber | kLatitudeNotNumber | kNoQuotedText},
  };
  // Counts the cases the short reading accepted, so that the comparison below can't pass by never
  // being made.
  std::size_t plain_lines = 0;
  for (const auto& c : cases) {
    LineRefusal refusal;
    EXPECT_EQ(JudgeLoaderLine(c.line, refusal), c.problems) << c.line;
    EXPECT_EQ(refusal.Problems, c.problems) << c.line;
    // The short reading of the usual line reads what the full rules read.
    LoaderFields plain;
    // The short reading may decline any line, and then there is nothing to compare. What it does
    // accept must be free of problems and agree in every field, or a line would be judged
    // differently depending on which way it was read.
    if (!ReadPlainPoint(c.line, plain)) continue;
    ++plain_lines;
    const LoaderFields full = ReadLoaderFields(c.line);
    EXPECT_EQ(c.problems, 0u) << c.line;
    EXPECT_EQ(plain.Longitude, full.Longitude) << c.line;
    EXPECT_EQ(plain.Latitude, full.Latitude) << c.line;
    EXPECT_EQ(plain.Name, full.Name) << c.line;
    EXPECT_EQ(plain.Rest, full.Rest) << c.line;
    EXPECT_EQ(plain.Count, full.Count) << c.line;
    EXPECT_FALSE(plain.QuoteOpen) << c.line;
  }
  EXPECT_GT(plain_lines, 2u);
  LineRefusal refusal;
  // Blanks around a coordinate are not part of the reported text: " 8.1 " comes back as "8.1". The
  // fields are counted to the end of the line although the latitude is already out of range: 8.1,
  // 2835.3, "A", "B" and x make 5.
  JudgeLoaderLine(" 8.1 ,2835.3, \"A\",\"B\",x", refusal);
  EXPECT_EQ(refusal.Longitude, "8.1");
  EXPECT_EQ(refusal.Latitude, "2835.3");
  EXPECT_EQ(refusal.Fields, 5u);
}

// One small list with every kind of change, in each kind of line end: the
// report names the same input lines whatever the line ends, and the check
// notes exactly what the conversion reports in ModeCsv.
TEST(LineReport, ReportAndCheckNameTheSameInputLinesInEveryLineEnd) {
  using namespace std::string_literals;
  const std::string list =
      ";K\n"                // 1
      "8,1,47,2,\"A\"\n"    // 2 coordinates
      "\n"                  // 3
      "8.1,\t47.2,\"B\"\n"  // 4 a TAB
      "\t\x00\n"            // 5 only TAB and NUL
      "8.1,95,\"C  D\"\n"   // 6 a pair of blanks, latitude out of range
      "8.1,47.2,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom\"\n"  // 7
      "8.1,47.2,\"E\"\x1a"
      "rest\n9,9,9"s;  // 8 a byte 26 with 10 bytes behind it
  const std::vector<std::string> expected_csv = {
      "2: coord 8,1,47,2,\"A\" => 8.1,47.2,\"A\"",   "4: tab1",  "5: tab2 gone",
      "6: blank1 8.1,95,\"C  D\" => 8.1,95,\"C D\"", "8: end10",
  };
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", WithLineEnds(list, end));
    std::uint8_t delete_scratch = 1;

    Recorder csv;
    ASSERT_EQ(ConvertFile(input, ConversionMode::ModeCsv, delete_scratch, RealFileSystem(), csv).Status,
              ConversionStatus::StatusCompleted);
    // Behind the byte 26 stand "rest" (4 bytes), one line end and "9,9,9" (5 bytes): 10 bytes with
    // LF or CR, 11 with CR LF.
    const std::string end_bytes = std::to_string(4 + end.size() + 5);
    std::vector<std::string> expected = expected_csv;
    expected.back() = "8: end" + end_bytes;
    EXPECT_EQ(csv.changes, expected) << "line end " << end.size();
    EXPECT_EQ(csv.written_refusals, std::vector<std::string>{"6: 8"});
    EXPECT_EQ(csv.refusals, std::vector<std::string>{});

    Recorder nuvi;
    ConvertFile(input, ConversionMode::ModeNuvi, delete_scratch, RealFileSystem(), nuvi);
    ASSERT_EQ(nuvi.changes.size(), 6u);
    EXPECT_EQ(nuvi.changes[4].rfind("7: split ", 0), 0u) << nuvi.changes[4];
    EXPECT_EQ(nuvi.written_refusals, std::vector<std::string>{"6: 8"})
        << "the split line 7 is read as a point";

    Recorder check;
    const CheckResult checked = CheckFile(input, RealFileSystem(), check);
    EXPECT_EQ(checked.Status, ConversionStatus::StatusCompleted);
    // The check must give the very strings of the csv run, texts included, though it writes no
    // output.
    EXPECT_EQ(check.changes, expected);
    EXPECT_EQ(check.refusals, std::vector<std::string>{"6: 8"}) << "9,9,9 behind the byte 26 is not read";
    EXPECT_EQ(checked.ZeilenIn, 6);
    EXPECT_EQ(checked.ZeilenKommentar, 1);
    EXPECT_EQ(checked.ZeilenOut, 5);
    EXPECT_EQ(checked.Refused, 1u);
    EXPECT_EQ(checked.Changed, 5u);
  }
}

// Lines longer than the blocks the run reads: a CR at the end of one block
// and its LF at the start of the next still end one line.
TEST(LineReport, LineNumbersHoldAcrossBlockEnds) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    for (const std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      // The text before the x's has 10 bytes and the closing quote is one more, so the line is
      // `kBlock - shift` bytes long. With CR LF, shift 0 puts both bytes into the second block,
      // shift 1 puts the CR last in the first block and the LF first in the next, and shift 2 fits
      // both into the first.
      const std::string long_line = "8.1,47.2,\"" + std::string(kBlock - 11 - shift, 'x') + "\"";
      // The third line is the marker: its coordinates need repair, the long lines need nothing.
      // Were a CR LF cut by a block end counted twice, the repair would be reported on a line
      // after 3.
      const std::string list = long_line + end + long_line + end + "8,1,47,2,\"A\"" + end;
      TempDir dir;
      const std::string input = dir.Write("liste.asc", list);
      std::uint8_t delete_scratch = 1;
      Recorder report;
      ConvertFile(input, ConversionMode::ModeCsv, delete_scratch, RealFileSystem(), report);
      EXPECT_EQ(report.changed_lines, std::set<std::uint64_t>{3}) << end.size() << " " << shift;
      Recorder check;
      CheckFile(input, RealFileSystem(), check);
      EXPECT_EQ(check.changed_lines, std::set<std::uint64_t>{3}) << end.size() << " " << shift;
    }
  }
}

// The check opens the input for reading and nothing else: no scratch file,
// no output, nothing deleted.
TEST(CheckFile, WritesNothing) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n8.1,99,\"B\"\n");
  testing::FaultyFileSystem fs;
  Recorder check;
  const CheckResult result = CheckFile(input, fs, check);
  // A refused line is a finding, not a failure: the check still completes.
  EXPECT_EQ(result.Status, ConversionStatus::StatusCompleted);
  EXPECT_EQ(result.Refused, 1u);
  EXPECT_EQ(check.refusals, std::vector<std::string>{"2: 8"});
  EXPECT_EQ(fs.CountOf(testing::Op::OpenRead), 1);
  EXPECT_EQ(fs.CountOf(testing::Op::CreateNew) + fs.CountOf(testing::Op::Replace) +
                fs.CountOf(testing::Op::Write) + fs.CountOf(testing::Op::Delete),
            0);
  EXPECT_EQ(fs.open_files(), 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"});

  // The counts run on from the first check, so one more than the reads so far hits the first read
  // of the next check.
  fs.FailAt(testing::Op::Read, fs.CountOf(testing::Op::Read) + 1);
  const CheckResult failed = CheckFile(input, fs, check);
  EXPECT_EQ(failed.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(failed.ErrorText, input + ": " + testing::FaultyFileSystem::kInjectedError);
  // The input must be closed on the failing path as well.
  EXPECT_EQ(fs.open_files(), 0);

  // A file that can't be opened has its own status and a fixed text without the path; the cause is
  // told by ErrorKind. A failed read, above, names the path instead.
  const CheckResult missing = CheckFile(dir.File("nichtda.asc"), fs, check);
  EXPECT_EQ(missing.Status, ConversionStatus::StatusInputNotOpened);
  EXPECT_EQ(missing.ErrorText, kInputNotOpenedText);
  EXPECT_EQ(missing.ErrorKind, SystemErrorKind::NotFound);
}

// On the real lists: the output with a report is the output without one, in
// every mode, and the check notes and refuses exactly the lines the csv run
// reports.
TEST(LineReport, RealListsConvertTheSameWithAReportAndTheCheckAgrees) {
  const auto files = testing::RealDataFiles();
  if (files.empty()) GTEST_SKIP() << "no real lists found (POIWERK_REALDATA)";
  for (const auto& file : files) {
    const std::string bytes = ReadBytes(file.string());
    for (const ConversionMode mode :
         {ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeAsc}) {
      // Two directories, so that both runs start from the same file name and the names they leave
      // behind can be compared directly.
      TempDir plain_dir, report_dir;
      const std::string plain = plain_dir.Write("liste.asc", bytes);
      const std::string reported = report_dir.Write("liste.asc", bytes);
      std::uint8_t delete_scratch = 1;
      const ConversionResult a = ConvertFile(plain, mode, delete_scratch);
      Recorder report;
      const ConversionResult b = ConvertFile(reported, mode, delete_scratch, RealFileSystem(), report);
      ASSERT_EQ(a.Status, ConversionStatus::StatusCompleted) << file;
      ASSERT_EQ(b.Status, ConversionStatus::StatusCompleted) << file;
      EXPECT_EQ(ReadBytes(a.OutputPath), ReadBytes(b.OutputPath)) << file;
      EXPECT_EQ(a.ZeilenIn, b.ZeilenIn);
      EXPECT_EQ(plain_dir.Names(), report_dir.Names());
      // Only this mode is compared, since the check notes what a csv run would change. Its
      // `refusals` stand against the run's `written_refusals`, because the check writes no lines.
      if (mode == ConversionMode::ModeCsv) {
        Recorder check;
        const CheckResult checked = CheckFile(reported, RealFileSystem(), check);
        EXPECT_EQ(check.changes, report.changes) << file;
        EXPECT_EQ(check.refusals, report.written_refusals) << file;
        EXPECT_EQ(checked.ZeilenOut, a.ZeilenOut) << file;
        EXPECT_EQ(checked.ZeilenKommentar, a.ZeilenKommentar) << file;
      }
    }
  }
}

// A real list with deliberate faults: the check reports every corrupted line
// and no line that the clean list does not report already.
TEST(LineReport, CorruptedRealListReportsEveryCorruptedLineAndNoOther) {
  const auto dir_path = testing::RealDataDir();
  if (dir_path.empty()) GTEST_SKIP() << "no real lists found (POIWERK_REALDATA)";
  const std::string clean = ReadBytes((dir_path / "osm_germany_caravansites.asc").string());

  // The list has CR LF line ends; lines are numbered from 1.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < clean.size();) {
    const std::size_t end = clean.find("\r\n", start);
    lines.push_back(clean.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_GT(lines.size(), 4000u);

  // Faults a loader refuses, and faults the repair mends (notes only).
  const std::vector<std::string (*)(const std::string&)> refused_faults = {
      [](const std::string& l) { return "2835.3" + l.substr(l.find(',')); },  // longitude out of range
      [](const std::string& l) { return l.substr(0, l.find(',') + 1) + "x" + l.substr(l.find(',') + 1); },
      [](const std::string& l) { return l.substr(0, l.size() - 1); },      // quote not closed
      [](const std::string& l) { return l + ",\"mehr\",\"noch mehr\""; },  // too many fields
      [](const std::string& l) {
        // Takes out the first quote and the last byte. In `8.1,47.2,"A"` the quote is at 9 and the
        // size is 12, so 12 - 9 - 2 = 1 byte is kept behind it: `8.1,47.2,A`.
        return l.substr(0, l.find('"')) + l.substr(l.find('"') + 1, l.size() - l.find('"') - 2);
      },  // no quotes
  };
  const std::vector<std::string (*)(const std::string&)> noted_faults = {
      [](const std::string& l) {
        std::string c = l;
        // The first point is the one in the longitude: `8.1,47.2` becomes `8,1,47.2`, which the
        // repair can still read as two coordinates.
        c[c.find('.')] = ',';
        return c;
      },                                                     // a decimal comma
      [](const std::string& l) { return "\t" + l + "\t"; },  // TAB bytes
      [](const std::string& l) { return l.substr(0, l.find('"') + 1) + "  " + l.substr(l.find('"') + 1); },
  };

  // What the clean list reports by itself is the baseline. It is needed twice: to choose lines for
  // the faults and to work out the expected sets.
  Recorder clean_check;
  {
    TempDir dir;
    CheckFile(dir.Write("liste.asc", clean), RealFileSystem(), clean_check);
  }
  std::set<std::uint64_t> refused_corrupt, noted_corrupt;
  std::size_t fault = 0;
  for (std::size_t number = 10; number <= lines.size(); number += 37, ++fault) {
    std::string& line = lines[number - 1];
    // Lines without a quote don't have the form the faults need. On a line the clean list already
    // reports, nobody could tell whether the new fault was seen.
    if (line.empty() || line.find('"') == std::string::npos || clean_check.refused_lines.count(number) != 0 ||
        clean_check.changed_lines.count(number) != 0) {
      continue;
    }
    // Even numbers take a refused fault, odd ones a noted fault, and `fault / 2` walks through
    // each list in turn: 0, 2, 4, 6, 8 use all five refused faults, 1, 3, 5 all three noted ones.
    if (fault % 2 == 0) {
      line = refused_faults[(fault / 2) % refused_faults.size()](line);
      refused_corrupt.insert(number);
    } else {
      line = noted_faults[(fault / 2) % noted_faults.size()](line);
      noted_corrupt.insert(number);
    }
  }
  std::string corrupt;
  for (const std::string& line : lines) corrupt += line + "\r\n";

  TempDir dir;
  Recorder check;
  const CheckResult result = CheckFile(dir.Write("liste.asc", corrupt), RealFileSystem(), check);
  ASSERT_EQ(result.Status, ConversionStatus::StatusCompleted);

  // Whole sets are compared, so a missed line fails as much as an extra one. It also keeps the
  // kinds apart: a mended line must not turn up as refused, nor a refused one as changed.
  std::set<std::uint64_t> expected_refused = clean_check.refused_lines;
  expected_refused.insert(refused_corrupt.begin(), refused_corrupt.end());
  EXPECT_EQ(check.refused_lines, expected_refused);
  std::set<std::uint64_t> expected_changed = clean_check.changed_lines;
  expected_changed.insert(noted_corrupt.begin(), noted_corrupt.end());
  EXPECT_EQ(check.changed_lines, expected_changed);
  // Guards against a test that corrupts next to nothing. 4000 lines give 108 places in steps of
  // 37, 54 of each kind, which leaves room for the skipped ones.
  EXPECT_GT(refused_corrupt.size(), 40u);
  EXPECT_GT(noted_corrupt.size(), 40u);
}

}  // namespace
}  // namespace poiwerk
