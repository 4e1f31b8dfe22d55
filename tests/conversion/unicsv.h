// GPSBabel's unicsv output, which the tests read back to compare GPSBabel's
// view of a file with ours.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace poiwerk::testing {

// A header line, then fields, quoted with "" for a quote; CR LF or LF ends
// a row.
inline std::vector<std::vector<std::string>> ReadUnicsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row(1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        row.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        row.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.emplace_back();
    } else if (c == '\n') {
      if (!row.back().empty() && row.back().back() == '\r') row.back().pop_back();
      rows.push_back(row);
      row.assign(1, {});
    } else {
      row.back() += c;
    }
  }
  return rows;
}

}  // namespace poiwerk::testing
