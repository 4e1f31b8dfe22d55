// Fuzz target for whole conversion runs on the real file system.
//
// Each input is written as liste.asc into a folder of its own (made once per
// process), and converted in every mode; ModeAsc replaces the input, so it
// is written afresh before each run. For one input in four (by its length)
// a further ModeCsv run finds a file of the user's at the usual scratch
// path. After each run the result, the output file and the folder are
// checked, then the folder is emptied. One of GPX, KML and OV2 (by the
// input's length) is written too, and its file checked as a whole.
//
// Each run allocates its block buffers anew, which costs far more than the
// conversion of a small input under the sanitizers; hence the fourth run
// only now and then.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "conversion.h"
#include "format_checks.h"
#include "gpi_reader.h"
#include "pass/line_report.h"
#include "printable.h"
#include "reference_model.h"

namespace {

namespace fs = std::filesystem;
using poiwerk::ConversionMode;
using poiwerk::ConversionResult;
using poiwerk::ConversionStatus;

std::string_view g_input;  // the input under test, for failure reports

const char* ModeName(ConversionMode mode) {
  switch (mode) {
    case ConversionMode::ModeCsv:
      return "ModeCsv";
    case ConversionMode::ModeNuvi:
      return "ModeNuvi";
    case ConversionMode::ModeAsc:
      return "ModeAsc";
    case ConversionMode::ModeGpx:
      return "ModeGpx";
    case ConversionMode::ModeKml:
      return "ModeKml";
    case ConversionMode::ModeOv2:
      return "ModeOv2";
    case ConversionMode::ModeGpi:
      return "ModeGpi";
  }
  return "?";
}

[[noreturn]] void Fail(ConversionMode mode, const std::string& what, std::string_view got = {},
                       std::string_view want = {}) {
  std::fprintf(stderr, "\nConvertFile(%s): %s\n  input: \"%s\"\n", ModeName(mode), what.c_str(),
               poiwerk::fuzz::Printable(g_input).c_str());
  if (!got.empty() || !want.empty()) {
    std::fprintf(stderr, "  got:   \"%s\"\n  want:  \"%s\"\n", poiwerk::fuzz::Printable(got).c_str(),
                 poiwerk::fuzz::Printable(want).c_str());
  }
  std::abort();
}

[[noreturn]] void FailHarness(const std::string& what) {
  std::fprintf(stderr, "\nfuzz harness: %s\n", what.c_str());
  std::abort();
}

const fs::path& Folder();

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
}

// The folder of this process, under TMPDIR, removed when the process ends
// normally (the replay of the corpora). libFuzzer ends the process without
// running exit handlers, so there the folder (empty between inputs) stays;
// fuzz/run.sh points TMPDIR into its build folder and clears it.
const fs::path& Folder() {
  static const fs::path folder = [] {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string name = (base / "poiwerk-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) FailHarness("cannot make a temporary folder in " + base.string());
    return fs::path(name);
  }();
  static const bool removed_at_exit = std::atexit(RemoveFolder) == 0;
  static_cast<void>(removed_at_exit);
  return folder;
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) FailHarness("cannot write " + path.string());
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

void EmptyFolder() {
  for (const auto& entry : fs::directory_iterator(Folder())) {
    std::error_code error;
    fs::remove_all(entry.path(), error);
    if (error) FailHarness("cannot remove " + entry.path().string());
  }
}

// The input's lines straight from the rules for lines: content up to the
// first byte 26, TAB and NUL gone, every CR and every LF a line end, empty
// lines dropped.
std::vector<std::string> NonEmptyLines(std::string_view input) {
  input = input.substr(0, input.find(char{26}));
  std::vector<std::string> lines(1);
  for (const char c : input) {
    if (c == '\t' || c == '\0') continue;
    if (c == '\r' || c == '\n') {
      if (!lines.back().empty()) lines.emplace_back();
      continue;
    }
    lines.back() += c;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Output file: lines each ended by CR LF, no other CR or LF anywhere.
std::vector<std::string> OutputLines(ConversionMode mode, std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    const std::size_t end = output.find_first_of("\r\n");
    if (end == std::string_view::npos) Fail(mode, "the output's last line has no CR LF");
    if (output.substr(end, 2) != "\r\n") Fail(mode, "a CR or LF in the output outside a CR LF line end");
    lines.emplace_back(output.substr(0, end));
    output.remove_prefix(end + 2);
  }
  return lines;
}

void CheckRun(std::string_view input, ConversionMode mode, bool scratch_name_taken) {
  const fs::path input_path = Folder() / "liste.asc";
  const fs::path user_file = Folder() / "liste.txt";
  const std::string_view user_bytes = "a file of the user's\r\n";
  const fs::path output_path = Folder() / (mode == ConversionMode::ModeAsc ? "liste.asc" : "liste.csv");

  WriteBytes(input_path, input);
  if (scratch_name_taken) WriteBytes(user_file, user_bytes);

  std::uint8_t delete_scratch = 1;
  const ConversionResult result = poiwerk::ConvertFile(input_path.string(), mode, delete_scratch);

  if (result.Status != ConversionStatus::StatusCompleted) Fail(mode, "not completed: " + result.ErrorText);
  if (!result.ErrorText.empty()) Fail(mode, "error text on a completed run", result.ErrorText, "");
  if (result.OutputPath != output_path.string())
    Fail(mode, "output path", result.OutputPath, output_path.string());
  const std::string completion =
      mode == ConversionMode::ModeAsc
          ? std::string("Fertig")
          : "Fertig: Die Datei: \r\n" + output_path.string() +
                "\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"";
  if (result.CompletionText != completion) Fail(mode, "completion text", result.CompletionText, completion);
  if (delete_scratch != 1) Fail(mode, "DeleteScratch dropped to 0: the scratch file could not be deleted");

  const auto in = static_cast<std::uint32_t>(result.ZeilenIn);
  const auto out = static_cast<std::uint32_t>(result.ZeilenOut);
  const auto comments = static_cast<std::uint32_t>(result.ZeilenKommentar);
  if (in != out + comments) {
    Fail(mode, "ZeilenIn " + std::to_string(result.ZeilenIn) + " != ZeilenOut " +
                   std::to_string(result.ZeilenOut) + " + ZeilenKommentar " +
                   std::to_string(result.ZeilenKommentar));
  }

  // The output against the whole-file model.
  const std::string output = ReadBytes(output_path);
  const poiwerk::testing::ModelResult model = poiwerk::testing::ModelConversion(input, mode);
  if (output != model.output) Fail(mode, "output differs from the whole-file model", output, model.output);
  if (result.ZeilenIn != model.ZeilenIn || result.ZeilenOut != model.ZeilenOut ||
      result.ZeilenKommentar != model.ZeilenKommentar) {
    Fail(mode, "counters differ from the whole-file model");
  }

  // The output line by line against the input's lines.
  const std::vector<std::string> lines = OutputLines(mode, output);
  const std::vector<std::string> source = NonEmptyLines(input);
  if (lines.size() != static_cast<std::size_t>(result.ZeilenIn)) {
    Fail(mode, std::to_string(lines.size()) + " output lines, ZeilenIn " + std::to_string(result.ZeilenIn));
  }
  if (lines.size() != source.size()) {
    Fail(mode, std::to_string(lines.size()) + " output lines for " + std::to_string(source.size()) +
                   " non-empty input lines");
  }
  std::int32_t comment_lines = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string want;
    if (source[i].front() == ';') {
      ++comment_lines;
      want = source[i];
    } else {
      want = poiwerk::RepairCoordinates(source[i]);
      if (mode == ConversionMode::ModeNuvi) want = poiwerk::SplitForNuvi660(want);
    }
    if (lines[i] != want) Fail(mode, "output line " + std::to_string(i + 1), lines[i], want);
  }
  if (comment_lines != result.ZeilenKommentar)
    Fail(mode, "ZeilenKommentar is not the number of comment lines");

  // Content behind the first byte 26 (anything but further byte 26s) is
  // counted.
  const std::size_t end_mark = input.find(char{26});
  std::uint64_t left_out = 0;
  if (end_mark != std::string_view::npos &&
      input.find_first_not_of(char{26}, end_mark) != std::string_view::npos) {
    left_out = input.size() - end_mark - 1;
  }
  if (result.BytesLeftOut != left_out) {
    Fail(mode, "BytesLeftOut " + std::to_string(result.BytesLeftOut) + ", want " + std::to_string(left_out));
  }
  // A run that replaces the list keeps the list as it was, byte for byte,
  // when content behind a byte 26 was not converted.
  const bool list_kept = mode == ConversionMode::ModeAsc && left_out > 0;
  if (list_kept) {
    if (result.BackupPath != (Folder() / "liste.asc.alt").string())
      Fail(mode, "the old list is not kept as liste.asc.alt: " + result.BackupPath);
    else if (ReadBytes(result.BackupPath) != input)
      Fail(mode, "the kept list is not the list as it was");
  } else if (!result.BackupPath.empty()) {
    Fail(mode, "a list kept without need: " + result.BackupPath);
  }

  // Nothing left behind but the input and the output (one file in
  // ModeAsc), the kept old list, the user's file untouched.
  std::vector<std::string> want_names = {"liste.asc"};
  if (mode != ConversionMode::ModeAsc) want_names.push_back("liste.csv");
  if (scratch_name_taken) want_names.push_back("liste.txt");
  if (list_kept) want_names.push_back("liste.asc.alt");
  std::sort(want_names.begin(), want_names.end());
  const std::vector<std::string> names = Names();
  if (names != want_names) Fail(mode, "files in the folder", Join(names), Join(want_names));
  if (mode != ConversionMode::ModeAsc && ReadBytes(input_path) != input) Fail(mode, "the input was changed");
  if (scratch_name_taken && ReadBytes(user_file) != user_bytes)
    Fail(mode, "the user's liste.txt was changed");

  EmptyFolder();
}

// A list that starts with UTF-8's byte-order mark is read by the point
// formats as UTF-8, the mark left out of its first line: the model of a
// point run reads the list without it (TAB and NUL bytes are dropped before
// the mark is looked for, as the normalising copy drops them).
std::string WithoutListMark(std::string_view input) {
  std::string list(input);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < list.size() && at.size() < 3; ++i) {
    if (list[i] != '\t' && list[i] != '\0') at.push_back(i);
  }
  if (at.size() == 3 && list[at[0]] == '\xEF' && list[at[1]] == '\xBB' && list[at[2]] == '\xBF') {
    for (auto it = at.rbegin(); it != at.rend(); ++it) list.erase(*it, 1);
  }
  return list;
}

// A run in GPX, KML, OV2 or GPI: the counters of the CSV, one point for every
// repaired POI line whose coordinates the check takes, a whole file.
void CheckPointRun(std::string_view input, ConversionMode mode, const char* extension) {
  const fs::path input_path = Folder() / "liste.asc";
  const fs::path output_path = Folder() / (std::string("liste.") + extension);
  WriteBytes(input_path, input);
  std::uint8_t delete_scratch = 1;
  const ConversionResult result = poiwerk::ConvertFile(input_path.string(), mode, delete_scratch);
  if (result.Status != ConversionStatus::StatusCompleted) Fail(mode, "not completed: " + result.ErrorText);
  if (result.OutputPath != output_path.string())
    Fail(mode, "output path", result.OutputPath, output_path.string());

  const std::string list = WithoutListMark(input);
  const poiwerk::testing::ModelResult model =
      poiwerk::testing::ModelConversion(list, ConversionMode::ModeCsv);
  if (result.ZeilenIn != model.ZeilenIn || result.ZeilenOut != model.ZeilenOut ||
      result.ZeilenKommentar != model.ZeilenKommentar) {
    Fail(mode, "counters differ from the CSV's");
  }
  std::int32_t no_points = 0;
  for (const std::string& line : NonEmptyLines(list)) {
    if (line.front() == ';') continue;
    poiwerk::LineRefusal refusal;
    const std::string repaired = poiwerk::RepairCoordinates(line);
    if ((poiwerk::JudgeLoaderLine(repaired, refusal) & poiwerk::kCoordinateProblems) != 0) ++no_points;
  }
  if (result.PointsLeftOut != no_points) {
    Fail(mode,
         "PointsLeftOut " + std::to_string(result.PointsLeftOut) + ", want " + std::to_string(no_points));
  }

  const std::string output = ReadBytes(output_path);
  std::string why;
  if (mode == ConversionMode::ModeGpi) {
    // Every record's sizes add up, one category named after the list.
    const poiwerk::testing::GpiFile gpi = poiwerk::testing::ReadGpi(output);
    if (!gpi.error.empty()) Fail(mode, gpi.error, output);
    if (gpi.points.size() != static_cast<std::size_t>(result.ZeilenOut - result.PointsLeftOut))
      Fail(mode, "GPI points and points differ in number", output);
    if (gpi.category != "liste" || gpi.code_page != 1252) Fail(mode, "GPI category or code page", output);
  } else if (mode == ConversionMode::ModeOv2) {
    std::size_t records = 0;
    if (!poiwerk::fuzz::WholeOv2Records(output, records, why)) Fail(mode, why, output);
    if (records != static_cast<std::size_t>(result.ZeilenOut - result.PointsLeftOut))
      Fail(mode, "OV2 records and points differ in number", output);
  } else if (!poiwerk::fuzz::WellFormedXml(output, why)) {
    Fail(mode, why, output);
  }
  const std::vector<std::string> want_names = {"liste.asc", output_path.filename().string()};
  if (Names() != want_names) Fail(mode, "files in the folder", Join(Names()), Join(want_names));
  if (ReadBytes(input_path) != input) Fail(mode, "the input was changed");
  EmptyFolder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  g_input = input;
  switch (size % 3) {
    case 0:
      CheckPointRun(input, ConversionMode::ModeGpx, "gpx");
      break;
    case 1:
      CheckPointRun(input, ConversionMode::ModeKml, "kml");
      break;
    default:
      // The two binary formats.
      CheckPointRun(input, ConversionMode::ModeOv2, "ov2");
      CheckPointRun(input, ConversionMode::ModeGpi, "gpi");
  }
  CheckRun(input, ConversionMode::ModeCsv, false);
  CheckRun(input, ConversionMode::ModeNuvi, false);
  CheckRun(input, ConversionMode::ModeAsc, false);
  if (size % 4 == 1) CheckRun(input, ConversionMode::ModeCsv, true);
  return 0;
}
