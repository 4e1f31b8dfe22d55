// The file operations on Windows. Paths are byte strings in the ANSI code
// page, as the rest of the program sees them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "file_system.h"

namespace poiwerk {
namespace {

// Carries out file operations with Win32 calls. Paths pass through Widen before they reach the
// wide-character functions, and system errors come back as an FsResult whose text Describe builds
// from GetLastError. OpenRead and both create calls use Open, which gives back a WinFile that owns
// the handle. Whoever writes must check Close, since the destructor drops its error, and must
// close a file before deleting it, as Open does not share deletion.
std::wstring Widen(const std::string& path) {
  if (path.empty()) return {};
  // This call only measures. The size is passed without a terminating null, so `length` counts
  // none either; std::wstring adds its own for c_str().
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

std::string Describe(const std::string& path, DWORD error) {
  char* text = nullptr;
  // The system allocates the text and stores its address in `text`, hence the cast; once copied,
  // it must go back through LocalFree.
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "Fehler " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and a line break, which would sit badly inside a longer
  // message: "Access is denied." loses both.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return path + ": " + message;
}

class WinFile final : public File {
 public:
  WinFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WinFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    DWORD read = 0;
    // ReadFile counts in 32 bits, so a larger capacity is cut to 1 GiB and the caller gets a short
    // read.
    const DWORD want = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    if (!::ReadFile(handle_, buffer, want, &read, nullptr))
      return FsResult::Fail(Describe(path_, ::GetLastError()));
    got = read;
    return FsResult::Ok();
  }

  FsResult Write(const char* data, std::size_t size) override {
    while (size > 0) {
      // Without the cap, a size of exactly 4 GiB would become 0 as a DWORD and the loop would
      // never end. With it, 2.5 GiB go out as 1, 1 and 0.5 GiB.
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_, data, chunk, &written, nullptr)) {
        return FsResult::Fail(Describe(path_, ::GetLastError()));
      }
      data += written;
      size -= written;
    }
    return FsResult::Ok();
  }

  FsResult Close() override {
    const HANDLE handle = handle_;
    // Marked as closed first, so that the destructor does not close the handle again.
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return FsResult::Fail(Describe(path_, ::GetLastError()));
    return FsResult::Ok();
  }

 private:
  HANDLE handle_;
  std::string path_;
};

FsResult Open(const std::string& path, DWORD access, DWORD disposition, std::unique_ptr<File>& file) {
  // While this handle is open, others may open the file for reading but not for writing or
  // deleting.
  const HANDLE handle = ::CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return FsResult::Exists(Describe(path, error));
    return FsResult::Fail(Describe(path, error));
  }
  // Only ordinary files: not a pipe, a console or a device.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return FsResult::Fail(path + ": keine Datei");
  }
  file = std::make_unique<WinFile>(handle, path);
  return FsResult::Ok();
}

class WinFileSystem final : public FileSystem {
 public:
  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override {
    return Open(path, GENERIC_READ, OPEN_EXISTING, file);
  }
  FsResult CreateNew(const std::string& path, std::unique_ptr<File>& file) override {
    // CREATE_NEW fails on anything at the path, a directory included.
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return FsResult::Exists(path + ": existiert schon");
    // An entry that appears after the look above still makes CREATE_NEW fail, and Open reports
    // ERROR_FILE_EXISTS as AlreadyExists.
    return Open(path, GENERIC_WRITE, CREATE_NEW, file);
  }
  FsResult CreateReplacing(const std::string& path, std::unique_ptr<File>& file) override {
    return Open(path, GENERIC_WRITE, CREATE_ALWAYS, file);
  }
  FsResult Delete(const std::string& path) override {
    if (!::DeleteFileW(Widen(path).c_str())) return FsResult::Fail(Describe(path, ::GetLastError()));
    return FsResult::Ok();
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static WinFileSystem file_system;
  return file_system;
}

}  // namespace poiwerk
