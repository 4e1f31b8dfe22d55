// Inputs that are not ordinary files, as each operating system has them, and
// the tests of faults that only one system knows.
#pragma once

#include <string>
#include <vector>

#include "conversion.h"
#include "test_files.h"

namespace poiwerk::testing {

// A path that cannot be opened as a list, with the reason the run gives.
struct InputThatIsNoFile {
  std::string path;
  SystemErrorKind kind;
  int code;                  // errno or GetLastError
  bool reason_fixed = true;  // false where the system's reason depends on the process
};

// The code the system gives for a folder opened as a file.
extern const int kFolderAsFileCode;

// A missing file, a folder, pipes without a writer and devices (some
// endless); made inside or beside `dir` and gone again with the object.
class InputsThatAreNoFiles {
 public:
  explicit InputsThatAreNoFiles(const TempDir& dir);
  ~InputsThatAreNoFiles();
  InputsThatAreNoFiles(const InputsThatAreNoFiles&) = delete;
  InputsThatAreNoFiles& operator=(const InputsThatAreNoFiles&) = delete;

  const std::vector<InputThatIsNoFile>& cases() const { return cases_; }

 private:
  std::vector<InputThatIsNoFile> cases_;
  void* pipe_ = nullptr;  // Windows: the server end of a named pipe
};

}  // namespace poiwerk::testing
