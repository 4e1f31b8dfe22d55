/*
 * Runs a conversion on an input held whole in memory: the bytes are normalised into scratch text,
 * which is then cut into lines that are counted, repaired and, in ModeNuvi, split. Repair and
 * split call RepairCoordinates and SplitForNuvi660 themselves, so this model cannot reveal a fault
 * in either. For the split, LiteralSplitForNuvi660 gives an independent answer by measuring the
 * words of the text that PrepareForSplit has readied.
 */
#include "reference_model.h"

namespace poiwerk::testing {

ModelResult ModelConversion(std::string_view input, ConversionMode mode) {
  ModelResult model;
  for (char byte : input) {
    // CR LF in the input becomes CR CR LF; the second CR ends an empty line, which is dropped
    // below uncounted.
    if (byte == '\n') model.scratch += '\r';
    if (byte == '\t') byte = '\0';
    if (byte != '\0') model.scratch += byte;
  }
  const std::string& s = model.scratch;
  std::size_t pos = 0;
  for (;;) {
    std::string line;
    while (pos < s.size() && s[pos] != '\r' && s[pos] != 26) line += s[pos++];
    if (pos < s.size() && s[pos] == '\r') {
      ++pos;
      if (pos < s.size() && s[pos] == '\n') ++pos;
    }
    if (!line.empty()) {
      ++model.ZeilenIn;
      if (line[0] == ';') {
        model.output += line;
        ++model.ZeilenKommentar;
      } else {
        const std::string repaired = RepairCoordinates(line);
        model.output += mode == ConversionMode::ModeNuvi ? SplitForNuvi660(repaired) : repaired;
        ++model.ZeilenOut;
      }
      model.output += "\r\n";
    }
    // Byte 26 ends the run, but only after the text in front of it has been handled as a line.
    if (pos >= s.size() || s[pos] == 26) break;
  }
  return model;
}

SplitParts PrepareForSplit(std::string_view line) {
  std::size_t head_end = 0;
  if (const auto c1 = line.find(','); c1 != std::string_view::npos) {
    head_end = c1 + 1;
    if (const auto c2 = line.find(',', head_end); c2 != std::string_view::npos) head_end = c2 + 1;
  }
  SplitParts parts{std::string(line.substr(0, head_end)), std::string(line.substr(head_end))};
  std::string& prepared = parts.prepared;
  if (prepared.empty() || prepared[0] != ';') {
    if (!prepared.empty() && prepared[0] == ' ') prepared.erase(0, 1);
    if (prepared.empty() || prepared[0] != '"') prepared.insert(0, "\"");
    if (prepared.back() != '"') prepared += '"';
  }
  if (const auto h = prepared.find('-'); h != std::string::npos) prepared.insert(h + 1, " ");
  return parts;
}

std::string LiteralSplitForNuvi660(std::string_view line) {
  const SplitParts parts = PrepareForSplit(line);
  std::vector<std::string> words(1);
  for (const char c : parts.prepared) {
    words.back() += c;
    if (c == ' ') words.emplace_back();
  }
  double sum = 0.0;
  std::size_t b = 0;
  bool passed = false;
  for (std::size_t k = 1; k <= words.size(); ++k) {
    sum = sum + TextWidth(words[k - 1]);
    if (!passed && sum > 170.0) {
      b = k - 1;
      passed = true;
    }
  }
  // b is 0 when no word passes and also when the first one does; both return the line without the
  // prepared quotes and blank.
  if (b == 0) return std::string(line);
  std::string out = parts.head;
  for (std::size_t k = 1; k <= b; ++k) out += words[k - 1];
  out += "\",\"";
  for (std::size_t k = b + 1; k <= words.size(); ++k) out += words[k - 1];
  return out;
}

}  // namespace poiwerk::testing
