// The first and the last step a run and the check share: the list opened
// (or the reason it cannot be, in the result), and a failed step put into
// the result.
#pragma once

#include <memory>
#include <string>

#include "conversion.h"
#include "files/file_system.h"
#include "files/new_file.h"

namespace poiwerk::detail {

// Opens the input; false (with the reason in `result`) when it cannot be.
template <class Result>
bool OpenInput(FileSystem& fs, const std::string& path, std::unique_ptr<File>& input, Result& result) {
  if (path.empty()) {
    result.ErrorKind = SystemErrorKind::EmptyPath;
    return false;
  }
  const FsResult opened = fs.OpenRead(path, input);
  if (opened.ok()) return true;
  result.ErrorKind = opened.kind;
  result.SystemErrorCode = opened.system_code;
  return false;
}

template <class Result>
void Fail(Result& result, const FailedRun& failure) {
  result.Status = ConversionStatus::StatusIoFailed;
  result.ErrorText = failure.error;
  result.ErrorKind = failure.kind;
  result.SystemErrorCode = failure.system_code;
}

}  // namespace poiwerk::detail
