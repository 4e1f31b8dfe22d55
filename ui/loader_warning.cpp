// The loader warning of the main window.
#include "loader_warning.h"

void RefusedLines::WrittenLineRefused(const poiwerk::LineRefusal& refusal) {
  ++count_;
  if (more_) return;
  if (!runs_.empty() && runs_.back().last + 1 == refusal.Line) {
    runs_.back().last = refusal.Line;
  } else if (runs_.size() < kRunsNamed) {
    runs_.push_back({refusal.Line, refusal.Line});
  } else {
    more_ = true;
  }
}

std::string RefusedLines::Warning() const {
  if (count_ == 0) return {};
  const bool one = count_ == 1;
  std::string text = "Achtung: " + std::to_string(count_) + (one ? " Zeile" : " Zeilen") +
                     " w\u00fcrde der POI Loader ablehnen (" + (one ? "Zeile " : "Zeilen ");
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(runs_[i].first);
    if (runs_[i].last != runs_[i].first) {
      // Two neighbours read better as a pair than as a range.
      text += runs_[i].last == runs_[i].first + 1 ? ", " : "\u2013";
      text += std::to_string(runs_[i].last);
    }
  }
  if (more_) text += ", \u2026";
  return text + "); siehe poiwerk-cli check";
}
