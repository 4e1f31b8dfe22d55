#include "reference_model.h"

namespace poiwerk::testing {

ModelResult ModelConversion(std::string_view input, ConversionMode mode) {
  ModelResult model;
  for (char byte : input) {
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
    if (pos >= s.size() || s[pos] == 26) break;
  }
  return model;
}

}  // namespace poiwerk::testing
