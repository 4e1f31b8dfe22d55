// The size field's check of the binary formats.
#include "formats/binary_records.h"

#include "files/new_file.h"

namespace poiwerk::detail {

void CheckSizeField(std::uint64_t size) {
  if (!FitsSizeField(size)) throw FailedRun{std::string(kSizeFieldFullText), SystemErrorKind::FileTooLarge};
}

}  // namespace poiwerk::detail
