// Fuzz target for the per-line routines: RepairCoordinates, SplitForNuvi660
// and TextWidth, each on any byte string; and for the line pass's fast path,
// CopyPlainLines, on the input as the normalising copy leaves it.
//
// Every input is tried twice: as the raw bytes (the routines accept any
// string), and as a line the way the conversion run hands it over (never
// empty, not a comment line, no CR, LF, TAB, NUL or byte 26). For each of
// them the routines' results are checked against properties a fault would
// break, and against a plain rendering of the rules that keeps no state,
// uses no buffers of the caller and never streams.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "printable.h"
#include "reference_model.h"

namespace {

using poiwerk::RepairCoordinates;
using poiwerk::SplitForNuvi660;
using poiwerk::TextWidth;

constexpr std::string_view kFieldBreak = "\",\"";

[[noreturn]] void Fail(const char* routine, const char* what, std::string_view line, std::string_view got,
                       std::string_view want = {}) {
  std::fprintf(stderr, "\n%s: %s\n  line: \"%s\"\n  got:  \"%s\"\n", routine, what,
               poiwerk::fuzz::Printable(line).c_str(), poiwerk::fuzz::Printable(got).c_str());
  if (!want.empty()) std::fprintf(stderr, "  want: \"%s\"\n", poiwerk::fuzz::Printable(want).c_str());
  std::abort();
}

// ---------------------------------------------------------------- widths

// The width of every byte value, as TextWidth gives it for a one-byte text.
const std::array<double, 256>& ByteWidths() {
  static const std::array<double, 256> widths = [] {
    std::array<double, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
      const std::string one(1, static_cast<char>(b));
      table[b] = TextWidth(one);
      // Every width is k/30 for a whole k from the table: finite, positive,
      // and no wider than the widest character ("@", 158/30).
      if (!std::isfinite(table[b]) || table[b] <= 0.0 || table[b] > 158.0 / 30.0) {
        Fail("TextWidth", "a single byte has no plausible width", one, std::to_string(table[b]));
      }
    }
    return table;
  }();
  return widths;
}

// The literal rule: one addition per byte, in text order, from +0.0.
double SumInOrder(std::string_view text) {
  const auto& widths = ByteWidths();
  double sum = 0.0;
  for (const char c : text) sum += widths[static_cast<unsigned char>(c)];
  return sum;
}

void CheckTextWidth(std::string_view text) {
  const double got = TextWidth(text);
  if (!std::isfinite(got) || got < 0.0)
    Fail("TextWidth", "not a finite width >= 0", text, std::to_string(got));
  const double want = SumInOrder(text);
  if (got != want) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%.17g vs in-order sum %.17g", got, want);
    Fail("TextWidth", "differs from the in-order sum of the byte widths", text, numbers);
  }
  if (text.empty() && std::signbit(got)) Fail("TextWidth", "the empty text measures -0", text, "-0");
  // The sum is sequential: measuring a prefix and carrying on from there
  // gives the same bits as measuring the whole text at once.
  const std::size_t cut = text.size() / 2;
  double carried = TextWidth(text.substr(0, cut));
  for (const char c : text.substr(cut)) carried += ByteWidths()[static_cast<unsigned char>(c)];
  if (carried != got)
    Fail("TextWidth", "a prefix's width carried on gives other bits", text, std::to_string(got));
}

// ---------------------------------------------------------- coordinate repair

// Two passes, each deleting the first blank of the first pair of blanks.
std::string ReduceBlanks(std::string_view line) {
  std::string reduced(line);
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t pair = reduced.find("  ");
    if (pair != std::string::npos) reduced.erase(pair, 1);
  }
  return reduced;
}

std::string ModelRepair(std::string_view line) {
  const std::string reduced = ReduceBlanks(line);
  const std::size_t quote = reduced.find('"');
  const std::string coordinates = quote == std::string::npos ? std::string() : reduced.substr(0, quote);
  const std::string text = quote == std::string::npos ? reduced : reduced.substr(quote);

  std::vector<std::string> pieces(1);
  for (const char c : coordinates) {
    pieces.back() += c;
    if (c == ',') pieces.emplace_back();
  }
  auto repair = [](std::string& piece) { piece.back() = '.'; };
  switch (pieces.size()) {
    case 4:
      repair(pieces[0].find('.') != std::string::npos ? pieces[1] : pieces[0]);
      return pieces[0] + pieces[1] + pieces[2] + text;
    case 5:
      repair(pieces[0]);
      repair(pieces[2]);
      return pieces[0] + pieces[1] + pieces[2] + pieces[3] + text;
    default:
      if (pieces.size() >= 6) return std::string(line);
      return reduced;
  }
}

void CheckRepairCoordinates(std::string_view line) {
  const std::string got = RepairCoordinates(line);
  constexpr const char* kName = "RepairCoordinates";

  if (got.size() > line.size()) Fail(kName, "output longer than the input", line, got);

  // The output is the input with bytes left out and commas turned into
  // points, nothing else: it must embed into the input in order.
  std::size_t at = 0;
  for (const char c : got) {
    while (at < line.size() && line[at] != c && !(c == '.' && line[at] == ',')) ++at;
    if (at == line.size())
      Fail(kName, "output is not the input less some bytes, commas made points", line, got);
    ++at;
  }

  // From the first double quote on, only the blank reduction may show.
  const std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) {
    if (got != ReduceBlanks(line))
      Fail(kName, "a line without a double quote is more than blank-reduced", line, got);
  } else {
    const std::size_t got_quote = got.find('"');
    if (got_quote == std::string::npos) Fail(kName, "the text part was lost", line, got);
    const std::string reduced = ReduceBlanks(line);
    const std::string_view got_text = std::string_view(got).substr(got_quote);
    if (got_text != std::string_view(reduced).substr(reduced.find('"')) && got_text != line.substr(quote)) {
      Fail(kName, "the text part changed beyond the blank reduction", line, got);
    }
  }

  const std::string want = ModelRepair(line);
  if (got != want) Fail(kName, "differs from the plain rules", line, got, want);
}

// ----------------------------------------------------------- two-line split

void CheckSplitForNuvi660(std::string_view line) {
  const std::string got = SplitForNuvi660(line);
  constexpr const char* kName = "SplitForNuvi660";
  const poiwerk::testing::SplitParts parts = poiwerk::testing::PrepareForSplit(line);

  if (got != line) {
    // Split: the coordinate head, then the prepared text with exactly one
    // "," put in behind a blank, somewhere inside it.
    const std::string& prepared = parts.prepared;
    if (got.size() != parts.head.size() + prepared.size() + kFieldBreak.size() ||
        got.compare(0, parts.head.size(), parts.head) != 0) {
      Fail(kName, "changed, but not the head and the prepared text with one field break", line, got);
    }
    const std::string_view rest = std::string_view(got).substr(parts.head.size());
    std::size_t prefix = 0;
    while (prefix < prepared.size() && rest[prefix] == prepared[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < prepared.size() &&
           rest[rest.size() - 1 - suffix] == prepared[prepared.size() - 1 - suffix]) {
      ++suffix;
    }
    bool found = false;
    for (std::size_t at = prepared.size() - suffix; at <= prefix && !found; ++at) {
      found = at > 0 && at < prepared.size() && prepared[at - 1] == ' ' && rest.substr(at, 3) == kFieldBreak;
    }
    if (!found) Fail(kName, "no single field break behind a blank inside the prepared text", line, got);
  }

  const std::string want = poiwerk::testing::LiteralSplitForNuvi660(line);
  if (got != want) Fail(kName, "differs from the plain rules", line, got, want);
}

// ------------------------------------------------- the line pass's fast path

// CopyPlainLines against its plain version and against the whole-run model,
// on normalised bytes up to the first byte 26, in buffers of exactly their
// size; and the same lines as ModeNuvi's fast path splits them against the
// model's ModeNuvi.
void CheckCopyPlainLines(std::string_view raw) {
  const std::string normalised =
      poiwerk::testing::ModelConversion(raw, poiwerk::ConversionMode::ModeCsv).scratch;
  const std::string_view data = std::string_view(normalised).substr(0, normalised.find('\x1a'));
  const auto in = std::make_unique<char[]>(data.size());
  data.copy(in.get(), data.size());
  const std::string_view held(in.get(), data.size());
  const auto fast_out = std::make_unique<char[]>(2 * data.size() + 32);
  const auto plain_out = std::make_unique<char[]>(2 * data.size() + 32);
  const auto fast = poiwerk::detail::CopyPlainLines(held, fast_out.get());
  const auto plain = poiwerk::detail::CopyPlainLinesPlainly(held, plain_out.get());
  const std::string_view fast_written(fast_out.get(), fast.written);
  if (fast.taken != plain.taken || fast.written != plain.written ||
      fast.comment_lines != plain.comment_lines || fast.poi_lines != plain.poi_lines ||
      fast_written != std::string_view(plain_out.get(), plain.written)) {
    Fail("CopyPlainLines", "differs from its plain version", data, fast_written);
  }
  const auto model =
      poiwerk::testing::ModelConversion(data.substr(0, fast.taken), poiwerk::ConversionMode::ModeCsv);
  if (fast_written != model.output ||
      fast.comment_lines != static_cast<std::uint32_t>(model.ZeilenKommentar) ||
      fast.poi_lines != static_cast<std::uint32_t>(model.ZeilenOut)) {
    Fail("CopyPlainLines", "the lines taken convert to other bytes", data, fast_written, model.output);
  }
  std::string nuvi;
  const auto nuvi_out = std::make_unique<char[]>(2 * data.size() + 32);
  poiwerk::detail::CopyPlainLinesEach(held, nuvi_out.get(), poiwerk::detail::NuviLinesTo{nuvi});
  const auto nuvi_model =
      poiwerk::testing::ModelConversion(data.substr(0, fast.taken), poiwerk::ConversionMode::ModeNuvi);
  if (nuvi != nuvi_model.output) {
    Fail("CopyPlainLines", "the lines taken split to other bytes", data, nuvi, nuvi_model.output);
  }
}

// ------------------------------------------------------------------ driver

// ---------------------------------------------------------------- points

// The point of a line a loader takes, as the hints read it: a point
// exactly when the loader's judgement is 0, its coordinates in range and
// the values strtod reads from the fields, its name inside the line.
void CheckListPoint(std::string_view line) {
  poiwerk::LineRefusal refusal;
  const bool taken = poiwerk::JudgeLoaderLine(line, refusal) == 0;
  poiwerk::ListPoint point;
  if (poiwerk::ReadListPoint(line, point) != taken) {
    Fail("ReadListPoint", "a point exactly when the loader takes the line", line, taken ? "none" : "a point");
  }
  if (!taken) return;
  const poiwerk::LoaderFields fields = poiwerk::ReadLoaderFields(line);
  const auto value = [](std::string_view field) { return std::strtod(std::string(field).c_str(), nullptr); };
  if (!(std::abs(point.Longitude) <= 180) || !(std::abs(point.Latitude) <= 90) ||
      point.Longitude != value(fields.Longitude) || point.Latitude != value(fields.Latitude)) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%.17g,%.17g", point.Longitude, point.Latitude);
    Fail("ReadListPoint", "coordinates out of range or not strtod's", line, numbers);
  }
  if (point.Name.data() < line.data() || point.Name.data() + point.Name.size() > line.data() + line.size()) {
    Fail("ReadListPoint", "the name lies outside the line", line, point.Name);
  }
}

void CheckAll(std::string_view line) {
  CheckTextWidth(line);
  CheckRepairCoordinates(line);
  CheckSplitForNuvi660(line);
  // As ModeNuvi chains them.
  CheckSplitForNuvi660(RepairCoordinates(line));
  CheckListPoint(line);
}

// The line as the run would hand it over: line-end, TAB, NUL and byte 26
// bytes left out, leading ";" dropped; nothing when nothing is left.
std::string AsRunLine(std::string_view bytes) {
  std::string line;
  for (const char c : bytes) {
    if (c == '\r' || c == '\n' || c == '\t' || c == '\0' || c == 26) continue;
    if (line.empty() && c == ';') continue;
    line += c;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  CheckAll(raw);
  CheckCopyPlainLines(raw);
  const std::string line = AsRunLine(raw);
  if (!line.empty() && line != raw) CheckAll(line);
  return 0;
}
