// The point fields read from a POI line, as every format writes them: the
// coordinates as the check took them, the name and the description.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "pass/line_report.h"
#include "text/loader_text.h"

namespace poiwerk::detail {

// The text of a field: every double quote in a loader's line opens or
// closes a quoted stretch, so none of them is part of the text. Hands the
// pieces between the quotes to `take`, so that no copy of a long text is
// made; a quote never falls inside a UTF-8 sequence.
template <class Take>
void ForEachPieceOfText(std::string_view field, Take&& take) {
  for (std::size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"')) {
    if (quote > 0) take(field.substr(0, quote));
    field.remove_prefix(quote + 1);
  }
  if (!field.empty()) take(field);
}

inline std::size_t TextSize(std::string_view field) {
  std::size_t size = 0;
  ForEachPieceOfText(field, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

// The pieces of a field's text, then those of the comment fields behind it.
template <class Take>
void ForEachPieceOfFields(std::string_view rest, Take&& take) {
  bool first = true;
  bool in_quotes = false;
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    i = std::min(rest.find_first_of(in_quotes ? "\"" : "\",", i), rest.size());
    if (i < rest.size() && rest[i] == '"') {
      in_quotes = !in_quotes;
      continue;
    }
    const std::string_view field = WithoutBlanks(rest.substr(start, i - start));
    start = i + 1;
    if (TextSize(field) > 0) {
      if (!first) take(std::string_view(", "));
      first = false;
      ForEachPieceOfText(field, take);
    }
    if (i == rest.size()) return;
  }
}

// A point of a line that the check has passed: its fields as the check
// read them (coordinates, name with its quotes, the rest of the line).
// The writers read them in place, from the fields the line's reader left.
struct PointFields {
  const LoaderFields& line;
  // Read by ReadPlainPoint: the name has no quotes but its two, the
  // description is one field without quotes.
  bool plain = false;

  std::string_view Longitude() const { return line.Longitude; }  // a decimal number in range
  std::string_view Latitude() const { return line.Latitude; }
  std::string_view Name() const { return line.Name; }  // quotes still in it

  // Calls `take` with each piece of the name: its text without the quotes.
  template <class Take>
  void ForEachPieceOfName(Take&& take) const {
    const std::string_view name = line.Name;
    if (!plain) {
      ForEachPieceOfText(name, take);
    } else if (name.size() > 2) {
      take(name.substr(1, name.size() - 2));  // the text between its quotes
    }
  }

  // Calls `take` with each piece of the description: the comment fields,
  // each without the blanks around it, joined by ", ", their quotes left out.
  template <class Take>
  void ForEachPieceOfDescription(Take&& take) const {
    if (!plain) {
      ForEachPieceOfFields(line.Rest, take);
    } else if (const std::string_view text = WithoutBlanks(line.Rest); !text.empty()) {
      take(text);  // one field, no quotes in it
    }
  }

  bool Described() const {
    bool described = false;
    ForEachPieceOfDescription([&](std::string_view) { described = true; });
    return described;
  }
};

}  // namespace poiwerk::detail
