// The names a new file of the run found taken by files of earlier runs,
// told in the result: shared by the list side, the output side and the
// scratch copy, each of which makes new files.
#pragma once

#include "conversion.h"
#include "files/new_file.h"

namespace poiwerk::detail {

inline void NoteLeftOver(ConversionResult& result, const NewFile& made) {
  result.FoundLeftOver.insert(result.FoundLeftOver.end(), made.TakenNames().begin(), made.TakenNames().end());
}

}  // namespace poiwerk::detail
