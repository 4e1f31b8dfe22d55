// The warning under the completion text when the file just written holds
// lines that a POI loader would refuse: judged by the same rules as
// `poiwerk-cli check`, while the run writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "line_report.h"

class RefusedLines final : public poiwerk::LineObserver {
 public:
  void LineChanged(const poiwerk::LineChange&) override {}
  void LineRefused(const poiwerk::LineRefusal&) override {}
  void WrittenLineRefused(const poiwerk::LineRefusal& refusal) override;

  std::uint64_t Count() const { return count_; }
  // UTF-8: "Achtung: 4 Zeilen würde der POI Loader ablehnen (Zeilen 1–4);
  // siehe poiwerk-cli check", with the first few runs of line numbers; empty
  // when no line was refused.
  std::string Warning() const;

 private:
  // The first runs of consecutive line numbers; the warning names no more.
  static constexpr std::size_t kRunsNamed = 5;
  struct Run {
    std::uint64_t first;
    std::uint64_t last;
  };
  std::vector<Run> runs_;
  bool more_ = false;  // refused lines beyond the runs named
  std::uint64_t count_ = 0;
};
