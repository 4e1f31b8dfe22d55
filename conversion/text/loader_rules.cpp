// What a POI loader reads as a point: longitude, latitude, a quoted name and
// at most a comment, separated by commas outside double quotes.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "pass/line_report.h"
#include "scan/byte_scan.h"
#include "text/loader_text.h"
#include "text/message_text.h"

namespace poiwerk {
namespace {

// Whether `text` is a decimal number (ReadDecimal); `within` tells whether
// its magnitude is at most `limit`, decided on the digits, so no rounding
// can move a border value.
bool ReadBoundedDecimal(std::string_view text, std::uint64_t limit, bool& within) {
  detail::Decimal decimal;
  if (!detail::ReadDecimal(text, decimal)) return false;
  const std::uint64_t whole = decimal.whole_value;  // a capped one is out all the same
  // No digits behind the point, or zeros only, both give npos here and so count as a zero
  // fraction.
  const bool fraction_zero = decimal.fraction.find_first_not_of('0') == std::string_view::npos;
  // The sign plays no part, so a limit of 180 covers both ends: 179.99 passes on its whole part,
  // 180.000 on its zero fraction, and 180.01 is out.
  within = whole < limit || (whole == limit && fraction_zero);
  return true;
}

// Adds at most one of the two bits and clears none, so the findings on both coordinates can gather
// in the same `problems`.
void JudgeCoordinate(std::string_view field, std::uint64_t limit, unsigned not_number, unsigned out_of_range,
                     unsigned& problems) {
  bool within = false;
  if (!ReadBoundedDecimal(field, limit, within)) {
    problems |= not_number;
  } else if (!within) {
    problems |= out_of_range;
  }
}

// A coordinate field the loader takes, as a number: a plus sign, which
// the loader allows, is left to from_chars's taste.
double CoordinateValue(std::string_view field) {
  // from_chars accepts a minus but no plus, and would fail on "+8.5".
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  static_cast<void>(end);
  return error == std::errc{} ? value : 0;
}

}  // namespace

// Splits at commas outside double quotes: `8.5,50.1,"A, B",x` gives three fields, Rest `x` and a
// Count of 4. Text is never copied, so the result is good only as long as the bytes behind `line`.
LoaderFields ReadLoaderFields(std::string_view line) {
  LoaderFields read;
  std::string_view* const fields[3] = {&read.Longitude, &read.Latitude, &read.Name};
  bool in_quotes = false;
  std::size_t start = 0;
  // From one quote or comma to the next; inside quotes only the closing quote matters.
  const auto next = [&](std::size_t from) {
    if (!in_quotes) return detail::FindQuoteOrComma(line, from);
    const std::size_t quote = line.substr(from).find('"');
    return quote == std::string_view::npos ? quote : from + quote;
  };
  for (std::size_t i = next(0);; i = next(i + 1)) {
    // The end of the line closes the last field as a comma would; an empty line therefore counts
    // as one empty field.
    if (i == std::string_view::npos) i = line.size();
    if (i < line.size() && line[i] == '"') {
      // A doubled quote inside a name flips this twice, so the commas behind it still belong to
      // the name.
      in_quotes = !in_quotes;
    } else {
      if (read.Count < 3) *fields[read.Count] = detail::WithoutBlanks(line.substr(start, i - start));
      // Taken once, at the fourth field, and reaching to the end of the line: further commas stay
      // in Rest while Count goes on rising.
      if (read.Count == 3) read.Rest = line.substr(start);
      ++read.Count;
      start = i + 1;
      if (i == line.size()) break;
    }
  }
  read.QuoteOpen = in_quotes;
  return read;
}

// The short way for the common line. False does not mean refused, only that ReadLoaderFields and
// JudgeLoaderFields must decide; `fields` is then left as it was.
bool ReadPlainPoint(std::string_view line, LoaderFields& fields) {
  const char* p = line.data();
  const char* const end = p + line.size();
  // A coordinate in range (no sign but a minus, at most three whole
  // digits) and the comma behind it.
  const auto number = [&](std::uint64_t limit, std::string_view& field) {
    const char* const start = p;
    const detail::Decimal decimal = detail::ReadDecimalAt(p, end);
    if (decimal.sign == '+' || decimal.whole.empty() || decimal.whole.size() > 3) return false;
    // The limit itself is turned away too: "180.0" is valid, but its fraction has to be looked at,
    // which ReadBoundedDecimal does.
    if (decimal.whole_value >= limit || p == end || *p != ',') return false;
    field = std::string_view(start, static_cast<std::size_t>(p - start));
    ++p;
    return true;
  };
  std::string_view longitude;
  std::string_view latitude;
  // The order counts: each call to `number` moves p behind its comma, so latitude is read where
  // longitude ended, and p then has to stand on the opening quote.
  if (!number(180, longitude) || !number(90, latitude) || p == end || *p != '"') return false;
  const auto name = static_cast<std::size_t>(p - line.data());
  const std::size_t close = detail::FindQuote(line, name + 1);
  if (close == std::string_view::npos) return false;
  // Behind the name: the end, or a comma and a comment without quotes or commas.
  const std::string_view after = line.substr(close + 1);
  // With a comment free of quotes and commas the count can only be 3 or 4; `,x,y` behind the name
  // goes to the full reader, which counts five fields.
  if (!after.empty() &&
      (after.front() != ',' || detail::FindQuoteOrComma(after, 1) != std::string_view::npos)) {
    return false;
  }
  fields = LoaderFields{};
  fields.Longitude = longitude;
  fields.Latitude = latitude;
  fields.Name = line.substr(name, close + 1 - name);
  fields.Count = after.empty() ? 3 : 4;
  if (!after.empty()) fields.Rest = after.substr(1);
  return true;
}

unsigned JudgeLoaderLine(std::string_view line, LineRefusal& refusal) {
  // For a line accepted here only Problems is written; the other members of `refusal` keep what
  // they held before.
  if (LoaderFields plain; ReadPlainPoint(line, plain)) {
    refusal.Problems = 0;
    return 0;
  }
  refusal = LineRefusal{};
  refusal.Text = line;
  const LoaderFields read = ReadLoaderFields(line);
  refusal.Fields = read.Count;
  refusal.Longitude = read.Longitude;
  refusal.Latitude = read.Latitude;

  refusal.Problems = JudgeLoaderFields(read);
  return refusal.Problems;
}

// `point` is written only when the line is accepted.
bool ReadListPoint(std::string_view line, ListPoint& point) {
  LoaderFields fields;
  if (!ReadPlainPoint(line, fields)) {
    fields = ReadLoaderFields(line);
    if (JudgeLoaderFields(fields) != 0) return false;
  }
  ReadPointOf(fields, point);
  return true;
}

// Expects fields that were judged free of problems: a coordinate that cannot be converted becomes
// 0 here without any sign of it.
void ReadPointOf(const LoaderFields& fields, ListPoint& point) {
  point.Longitude = CoordinateValue(fields.Longitude);
  point.Latitude = CoordinateValue(fields.Latitude);
  std::string_view name = fields.Name;
  if (!name.empty() && name.front() == '"') {
    name.remove_prefix(1);
    // The second test for empty covers a name that is a lone quote, where nothing is left after
    // the first removal.
    if (!name.empty() && name.back() == '"') name.remove_suffix(1);
  }
  point.Name = name;
}

// Returns the problems as bits, several at once where they apply; 0 means the loader takes the
// line.
unsigned JudgeLoaderFields(const LoaderFields& read) {
  unsigned problems = 0;
  JudgeCoordinate(read.Longitude, 180, kLongitudeNotNumber, kLongitudeOutOfRange, problems);
  JudgeCoordinate(read.Latitude, 90, kLatitudeNotNumber, kLatitudeOutOfRange, problems);
  // The test for empty must come first, as front() on an empty view is undefined.
  if (read.Name.empty() || read.Name.front() != '"') problems |= kNoQuotedText;
  if (read.QuoteOpen) problems |= kQuoteNotClosed;
  if (read.Count > kLoaderFields) problems |= kTooManyFields;
  return problems;
}

// Joins the reasons with "; " in a fixed order, whatever order the bits were set in; without any
// bit the result is empty.
std::string RefusalReasons(const LineRefusal& refusal) {
  std::string out;
  const char* separator = "";
  const auto item = [&](const std::string& text) {
    out.append(separator).append(text);
    separator = "; ";
  };
  const auto quoted = [](std::string_view field) { return "'" + MessageText(field) + "'"; };
  const auto coordinate = [&](const char* name, std::string_view field, unsigned not_number,
                              unsigned out_of_range, const char* range) {
    if ((refusal.Problems & not_number) != 0) {
      item(field.empty() ? std::string(name) + " fehlt"
                         : std::string(name) + " " + quoted(field) + " ist keine Dezimalzahl");
    } else if ((refusal.Problems & out_of_range) != 0) {
      item(std::string(name) + " " + quoted(field) + " liegt nicht zwischen " + range);
    }
  };
  // JudgeLoaderFields does not set this bit and JudgeLoaderLine overwrites Problems, so a caller
  // has to add it after judging.
  if ((refusal.Problems & kByteOrderMark) != 0) {
    item(
        "beginnt mit der Byte-Order-Mark von UTF-8 (Bytes EF BB BF), die ein POI-Loader als Teil der "
        "Zeile liest");
  }
  coordinate("L\u00e4nge", refusal.Longitude, kLongitudeNotNumber, kLongitudeOutOfRange, "-180 und 180");
  coordinate("Breite", refusal.Latitude, kLatitudeNotNumber, kLatitudeOutOfRange, "-90 und 90");
  if ((refusal.Problems & kNoQuotedText) != 0) item("kein Text in Anf\u00fchrungszeichen");
  if ((refusal.Problems & kQuoteNotClosed) != 0) item("Anf\u00fchrungszeichen nicht geschlossen");
  if ((refusal.Problems & kTooManyFields) != 0) {
    item(std::to_string(refusal.Fields) + " Felder, ein POI-Loader kennt h\u00f6chstens " +
         std::to_string(kLoaderFields));
  }
  return out;
}

}  // namespace poiwerk
