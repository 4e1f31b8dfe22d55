// What the run did to one line, told to a report's observer: shared by the
// converting sinks and the check.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion.h"
#include "pass/line_pass.h"
#include "pass/line_report.h"
#include "text/line_routines.h"

namespace poiwerk::detail {

// Tells the observer what the run did to one line, when it did anything.
// Returns whether it did.
inline bool NoteChange(LineObserver& observer, const LinePlace& place, const AfterEndMark& after_end,
                       std::uint64_t dropped, std::string_view before, std::string_view after,
                       const detail::RepairSteps& steps, bool split) {
  const bool content_ends = place.ends_content && after_end.has_content;
  if (dropped == 0 && steps.blanks_removed == 0 && !steps.coordinates_repaired && !split && !content_ends) {
    return false;
  }
  LineChange change;
  change.Line = place.number;
  change.TabNulRemoved = dropped;
  change.BlanksRemoved = steps.blanks_removed;
  change.CoordinatesRepaired = steps.coordinates_repaired;
  change.SplitForNuvi = split;
  change.Vanished = before.empty() && dropped > 0;
  change.ContentEndsHere = content_ends;
  change.BytesLeftOut = content_ends ? after_end.bytes : 0;
  change.Before = before;
  change.After = after;
  observer.LineChanged(change);
  return true;
}

}  // namespace poiwerk::detail
