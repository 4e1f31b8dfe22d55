// Special files on Windows: devices and a named pipe; files held open by
// another program without sharing; names the file layer must refuse.
#include <gtest/gtest.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "conversion.h"
#include "special_files.h"

namespace poiwerk {
namespace testing {

// Windows refuses to open a folder as a file with "access denied".
const int kFolderAsFileCode = ERROR_ACCESS_DENIED;

InputsThatAreNoFiles::InputsThatAreNoFiles(const TempDir& dir) {
  static std::atomic<int> serial{0};
  const std::wstring pipe = L"\\\\.\\pipe\\poiwerk-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial);
  // A server that never writes: a reader that waited for data would hang.
  const HANDLE server = ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                           4096, 4096, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW");
  pipe_ = server;
  std::filesystem::create_directory(PathOf(dir.File("folder.asc")));
  cases_ = {
      {dir.File("missing.asc"), SystemErrorKind::NotFound, ERROR_FILE_NOT_FOUND},
      {dir.File("folder.asc"), SystemErrorKind::IsAFolder, kFolderAsFileCode},
      {"NUL", SystemErrorKind::NotAFile, 0},
      // The console: a character device where there is one; a process
      // without (a test runner's child) is refused it as an invalid handle.
      {"CON", SystemErrorKind::NotAFile, 0, false},
      {"\\\\.\\NUL", SystemErrorKind::NotAFile, 0},
      {dir.File("NUL"), SystemErrorKind::NotAFile, 0},
      {PathText(std::filesystem::path(pipe)), SystemErrorKind::NotAFile, 0},
  };
}

InputsThatAreNoFiles::~InputsThatAreNoFiles() {
  if (pipe_ != nullptr) ::CloseHandle(static_cast<HANDLE>(pipe_));
}

}  // namespace testing

namespace {

using testing::ReadBytes;
using testing::TempDir;

// Holds a file open as a spreadsheet program holds a CSV it shows: no
// sharing at all, so nobody else may read, write or delete it meanwhile.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : handle_(::CreateFileW(testing::PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path);
  }
  ~HeldOpen() { ::CloseHandle(handle_); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
  HANDLE handle_;
};

TEST(ConvertFile, OutputHeldOpenWithoutSharingFailsAndKeepsTheOldFile) {
  for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeNuvi}) {
    TempDir dir;
    const std::string input = dir.Write("Łódź.asc", "8,1,47,2,\"A\"\nB\n");
    const std::string old_table = "alte Tabelle\r\n";
    const std::string output = dir.Write("Łódź.csv", old_table);
    std::uint8_t delete_scratch = 1;
    ConversionResult r;
    {
      const HeldOpen spreadsheet(output);
      r = ConvertFile(input, mode, delete_scratch);
    }
    EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
    EXPECT_EQ(r.ErrorKind, SystemErrorKind::Locked);
    EXPECT_EQ(r.SystemErrorCode, ERROR_SHARING_VIOLATION);
    // The path in the error text is spelt as the file layer was given it.
    EXPECT_EQ(r.ErrorText.rfind(output + ": ", 0), 0u) << r.ErrorText;
    EXPECT_EQ(r.CompletionText, "");
    EXPECT_EQ(delete_scratch, 1);
    EXPECT_EQ(ReadBytes(output), old_table);
    EXPECT_EQ(ReadBytes(dir.File("Łódź.txt")), "8,1,47,2,\"A\"\r\nB\r\n") << "the scratch file is left";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Łódź.asc", "Łódź.csv", "Łódź.txt"}));
  }
}

// The list itself held open, for button 3 the file to replace: nothing is
// read, nothing created, the list stays.
TEST(ConvertFile, InputHeldOpenWithoutSharingIsNotOpened) {
  TempDir dir;
  const std::string bytes = "8,1,47,2,\"A\"\n";
  const std::string input = dir.Write("liste.asc", bytes);
  std::uint8_t delete_scratch = 1;
  ConversionResult r;
  {
    const HeldOpen spreadsheet(input);
    r = ConvertFile(input, ConversionMode::ModeAsc, delete_scratch);
  }
  EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened);
  EXPECT_EQ(r.ErrorKind, SystemErrorKind::Locked);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"});
  EXPECT_EQ(ReadBytes(input), bytes);
}

// The output's base name is the input's path less its last four bytes. Cut
// inside a character it is no UTF-8 name: refused before anything exists.
TEST(ConvertFile, OutputNameCutInsideACharacterIsRefused) {
  TempDir dir;
  const std::string input = dir.Write("Łódź", "8,1,47,2,\"A\"\n");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(r.ErrorKind, SystemErrorKind::InvalidName);
  EXPECT_NE(r.ErrorText.find("ungueltiger Dateiname (kein UTF-8)"), std::string::npos) << r.ErrorText;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Łódź"});
}

}  // namespace
}  // namespace poiwerk
