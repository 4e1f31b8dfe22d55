// The file operations on Windows. Paths are UTF-8 byte strings, handed to
// the wide-character calls exactly: the ANSI calls would map a name outside
// the code page to a look-alike and open another file. Error texts are UTF-8
// as well, so a path inside one reads the same as the path itself.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/utf16_names.h"

namespace poiwerk {
namespace {

// The name as Windows keeps it. Nothing of it is guessed: a path that is not
// UTF-8 has no file, and a name ending in a dot or a blank is refused, since
// Windows would drop that ending and open the file without it.
FsResult WideName(const std::string& path, std::wstring& name) {
  const std::optional<std::u16string> text = detail::Utf16FromUtf8(path);
  if (!text)
    return FsResult::Fail(path + ": ungueltiger Dateiname (kein UTF-8)", SystemErrorKind::InvalidName);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text->size(); ++i) {
    if (i < text->size() && (*text)[i] != u'\\' && (*text)[i] != u'/') continue;
    const std::u16string_view part = std::u16string_view(*text).substr(start, i - start);
    if (part != u"." && part != u".." && !part.empty() && (part.back() == u'.' || part.back() == u' ')) {
      return FsResult::Fail(path + ": ungueltiger Dateiname (Punkt oder Leerzeichen am Ende)",
                            SystemErrorKind::InvalidName);
    }
    start = i + 1;
  }
  name.assign(text->begin(), text->end());
  return FsResult::Ok();
}

SystemErrorKind KindOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return SystemErrorKind::NotFound;
    case ERROR_DIRECTORY:
      return SystemErrorKind::NotAFolder;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return SystemErrorKind::AccessDenied;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return SystemErrorKind::NameTooLong;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return SystemErrorKind::Locked;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SystemErrorKind::DiskFull;
    case ERROR_FILE_TOO_LARGE:
      return SystemErrorKind::FileTooLarge;
    case ERROR_TOO_MANY_OPEN_FILES:
      return SystemErrorKind::TooManyOpenFiles;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:
      return SystemErrorKind::DeviceError;
    default:
      return SystemErrorKind::Other;
  }
}

std::string Describe(const std::string& path, DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? detail::Utf8FromUtf16(std::u16string(text, text + length))
                                   : "Fehler " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  return path + ": " + message;
}

FsResult Failure(const std::string& path, DWORD error) {
  return FsResult::Fail(Describe(path, error), KindOf(error), static_cast<int>(error));
}

std::int64_t TimeOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.modified = TimeOf(info.ftLastWriteTime);
  identity.permissions = kDefaultPermissions;
  identity.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  if (!identity.writable) {
    identity.write_refusal = SystemErrorKind::AccessDenied;
    identity.write_refusal_code = static_cast<int>(ERROR_ACCESS_DENIED);
  }
  identity.links = info.nNumberOfLinks;
  return identity;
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
    const DWORD want = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    if (!::ReadFile(handle_, buffer, want, &read, nullptr)) return Failure(path_, ::GetLastError());
    got = read;
    return FsResult::Ok();
  }

  FsResult Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_, data, chunk, &written, nullptr)) {
        return Failure(path_, ::GetLastError());
      }
      data += written;
      size -= written;
    }
    return FsResult::Ok();
  }

  // A write at an offset moves the file pointer behind it: it is put back
  // where the next Write goes.
  FsResult WriteAt(std::uint64_t offset, const char* data, std::size_t size) override {
    LARGE_INTEGER here{};
    if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &here, FILE_CURRENT)) {
      return Failure(path_, ::GetLastError());
    }
    while (size > 0) {
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD written = 0;
      if (!::WriteFile(handle_, data, chunk, &written, &at)) return Failure(path_, ::GetLastError());
      data += written;
      size -= written;
      offset += written;
    }
    if (!::SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN)) return Failure(path_, ::GetLastError());
    return FsResult::Ok();
  }

  // A positioned read moves the file pointer on Windows: it is put back.
  FsResult ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    LARGE_INTEGER here{};
    if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &here, FILE_CURRENT)) {
      return Failure(path_, ::GetLastError());
    }
    const DWORD chunk = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(handle_, buffer, chunk, &read, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
      return Failure(path_, ::GetLastError());
    }
    got = read;
    if (!::SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN)) return Failure(path_, ::GetLastError());
    return FsResult::Ok();
  }

  FsResult Sync() override {
    if (!::FlushFileBuffers(handle_)) return Failure(path_, ::GetLastError());
    return FsResult::Ok();
  }

  FsResult Identify(FileIdentity& identity) override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_, &info)) return Failure(path_, ::GetLastError());
    identity = IdentityOf(info);
    return FsResult::Ok();
  }

  FsResult Close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return Failure(path_, ::GetLastError());
    return FsResult::Ok();
  }

 private:
  HANDLE handle_;
  std::string path_;
};

// Byte-range locks on Windows are mandatory: a lock on the data would stop
// the run's own reads and writes. So the lock covers one byte far behind any
// data a list can hold, and its handle shares everything, so that the file
// can still be read, replaced and deleted while it is held.
constexpr DWORD kLockOffsetHigh = 0x40000000;  // byte 2^62

class WinLock final : public FileLock {
 public:
  explicit WinLock(HANDLE handle) : handle_(handle) {}
  ~WinLock() override { ::CloseHandle(handle_); }  // lets go of the lock too
  WinLock(const WinLock&) = delete;
  WinLock& operator=(const WinLock&) = delete;

 private:
  HANDLE handle_;
};

HANDLE OpenShared(const std::wstring& name, DWORD access) {
  return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FsResult Open(const std::string& path, DWORD access, DWORD disposition, std::unique_ptr<File>& file) {
  std::wstring name;
  if (FsResult named = WideName(path, name); !named.ok()) return named;
  const HANDLE handle = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return FsResult::Exists(Describe(path, error));
    // A folder is refused as "access denied"; say what it is.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FsResult::Fail(Describe(path, error), SystemErrorKind::IsAFolder, static_cast<int>(error));
    }
    return Failure(path, error);
  }
  // Only ordinary files: not a pipe, a console or a device.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return FsResult::Fail(path + ": keine Datei", SystemErrorKind::NotAFile);
  }
  file = std::make_unique<WinFile>(handle, path);
  return FsResult::Ok();
}

// A folder held open: its handle keeps it from being removed or renamed,
// and tells which folder on which volume it is. Windows has no calls
// relative to a handle that MinGW offers, so each operation inside checks
// that the path still names this very folder on the same volume (a drive
// letter may have gone to another stick), and follows no reparse point
// (junction, symbolic link) below it.
class WinFolder final : public Folder {
 public:
  WinFolder(HANDLE handle, std::string path, const BY_HANDLE_FILE_INFORMATION& info)
      : handle_(handle), path_(std::move(path)), info_(info) {}
  ~WinFolder() override { ::CloseHandle(handle_); }
  WinFolder(const WinFolder&) = delete;
  WinFolder& operator=(const WinFolder&) = delete;
  const std::string& path() const override { return path_; }
  const BY_HANDLE_FILE_INFORMATION& info() const { return info_; }
  std::string PathOf(const std::string& name) const {
    return !path_.empty() && (path_.back() == '\\' || path_.back() == '/') ? path_ + name
                                                                           : path_ + "\\" + name;
  }

 private:
  HANDLE handle_;
  std::string path_;
  BY_HANDLE_FILE_INFORMATION info_;
};

WinFolder& Own(Folder& folder) { return static_cast<WinFolder&>(folder); }

bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

// Opens the folder at `path` itself, a reparse point there not followed.
FsResult OpenFolderHandle(const std::string& path, bool follow, std::unique_ptr<Folder>& folder) {
  std::wstring name;
  if (FsResult named = WideName(path, name); !named.ok()) return named;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure(path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return Failure(path, error);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    ::CloseHandle(handle);
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return FsResult::Fail(
        link ? path +
                   ": eine Verknuepfung (Junction oder symbolischer Link) statt eines Ordners, "
                   "ihr wird auf einem Geraet nicht gefolgt; nichts geschrieben"
             : Describe(path, ERROR_DIRECTORY),
        SystemErrorKind::NotAFolder, static_cast<int>(ERROR_DIRECTORY));
  }
  folder = std::make_unique<WinFolder>(handle, path, info);
  return FsResult::Ok();
}

// Whether the folder's path still names the folder held, on its volume.
FsResult StillThere(WinFolder& folder) {
  std::unique_ptr<Folder> again;
  const FsResult opened = OpenFolderHandle(folder.path(), true, again);
  const BY_HANDLE_FILE_INFORMATION& held = folder.info();
  if (opened.ok()) {
    const BY_HANDLE_FILE_INFORMATION& now = Own(*again).info();
    if (now.dwVolumeSerialNumber == held.dwVolumeSerialNumber && now.nFileIndexHigh == held.nFileIndexHigh &&
        now.nFileIndexLow == held.nFileIndexLow) {
      return FsResult::Ok();
    }
  }
  return FsResult::Fail(folder.path() + ": " + std::string(kDeviceGoneText), SystemErrorKind::DeviceGone);
}

// The entry `name` of `in`, once the folder is known to be in place.
FsResult EntryOf(Folder& in, const std::string& name, std::string& path) {
  if (!IsEntryName(name)) {
    return FsResult::Fail(in.path() + ": kein Name eines Eintrags: " + name, SystemErrorKind::InvalidName);
  }
  if (FsResult there = StillThere(Own(in)); !there.ok()) return there;
  path = Own(in).PathOf(name);
  return FsResult::Ok();
}

// Whether a reparse point (a link, a junction) stands at `path` itself.
bool IsReparsePoint(const std::string& path) {
  std::wstring name;
  if (!WideName(path, name).ok()) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

class WinFileSystem final : public FileSystem {
 public:
  FsResult OpenRead(const std::string& path, std::unique_ptr<File>& file) override {
    return Open(path, GENERIC_READ, OPEN_EXISTING, file);
  }
  // New files inherit their access from the folder, as everywhere on Windows.
  FsResult CreateNew(const std::string& path, const FileIdentity&, bool,
                     std::unique_ptr<File>& file) override {
    // CREATE_NEW fails on anything at the path, a directory included.
    std::wstring name;
    if (FsResult named = WideName(path, name); !named.ok()) return named;
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return FsResult::Exists(path + ": existiert schon");
    return Open(path, GENERIC_WRITE, CREATE_NEW, file);
  }
  FsResult Replace(const std::string& from, const std::string& to) override {
    std::wstring source;
    std::wstring target;
    if (FsResult named = WideName(from, source); !named.ok()) return named;
    if (FsResult named = WideName(to, target); !named.ok()) return named;
    // Write-through: the call returns only when the rename is on the disk.
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DWORD error = ::GetLastError();
      // A file that another program holds open is refused as "access
      // denied"; say that it is held, as when it is opened.
      if (error == ERROR_ACCESS_DENIED) {
        const HANDLE probe =
            ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
          error = ERROR_SHARING_VIOLATION;
        }
        if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
      }
      return Failure(to, error);
    }
    return FsResult::Ok();
  }
  FsResult RenameNew(const std::string& from, const std::string& to) override {
    std::wstring source;
    std::wstring target;
    if (FsResult named = WideName(from, source); !named.ok()) return named;
    if (FsResult named = WideName(to, target); !named.ok()) return named;
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return FsResult::Exists(Describe(to, error));
      return Failure(to, error);
    }
    return FsResult::Ok();
  }
  FsResult Identify(const std::string& path, FileIdentity& identity) override {
    std::wstring name;
    if (FsResult named = WideName(path, name); !named.ok()) return named;
    const HANDLE handle = OpenShared(name, 0);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) return Failure(path, error);
      identity = FileIdentity{};
      return FsResult::Ok();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL got = ::GetFileInformationByHandle(handle, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!got) return Failure(path, error);
    // Only an ordinary file can be replaced by one.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FsResult::Fail(Describe(path, ERROR_ACCESS_DENIED), SystemErrorKind::IsAFolder,
                            static_cast<int>(ERROR_ACCESS_DENIED));
    }
    identity = IdentityOf(info);
    return FsResult::Ok();
  }
  // Links on Windows need rights a user rarely has; a path is taken as it is.
  // The rename (MoveFileExW) replaces a link or other reparse point at the
  // path itself, never the file it points to: nothing is followed.
  FsResult WriteTarget(const std::string& path, std::string& target) override {
    target = path;
    return FsResult::Ok();
  }
  FsResult Delete(const std::string& path) override {
    std::wstring name;
    if (FsResult named = WideName(path, name); !named.ok()) return named;
    if (!::DeleteFileW(name.c_str())) return Failure(path, ::GetLastError());
    // A rename is written through (Replace), a deletion is not: without
    // this, a power cut soon after could bring back the entry of a file
    // the run deleted, such as its scratch file, whose creation the
    // rename of the output put on the disk. The folder is flushed where
    // the file system lets it be; elsewhere the deletion stands as it is.
    std::wstring folder = L".";
    if (const std::size_t end = name.find_last_of(L"\\/:"); end != std::wstring::npos) {
      // The root of a drive, or of the path, keeps its separator.
      const bool root = end == 0 || name[end] == L':' || name[end - 1] == L':';
      folder = name.substr(0, root ? end + 1 : end);
      if (folder.back() == L':') folder += L'.';  // "C:liste.txt": the drive's current folder
    }
    const HANDLE handle =
        ::CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      (void)::FlushFileBuffers(handle);
      ::CloseHandle(handle);
    }
    return FsResult::Ok();
  }
  FsResult FolderNames(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern;
    if (FsResult named = WideName(path.empty() ? std::string(".") : path, pattern); !named.ok()) return named;
    if (pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return FsResult::Ok();
      return Failure(path, error);
    }
    do {
      const std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));
      if (name != u"." && name != u"..") names.push_back(detail::Utf8FromUtf16(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return FsResult::Ok();
  }
  FsResult Lock(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    std::wstring name;
    if (FsResult named = WideName(path, name); !named.ok()) return named;
    const HANDLE handle = OpenShared(name, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) return Failure(path, ::GetLastError());
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return FsResult::Fail(path + ": " + std::string(kInUseByAnotherRunText),
                              SystemErrorKind::InUseByAnotherRun, static_cast<int>(error));
      }
      return Failure(path, error);
    }
    lock = std::make_unique<WinLock>(handle);
    return FsResult::Ok();
  }
  bool LocksBlockReplace() const override { return true; }
  FsResult MakeFolder(const std::string& path) override {
    std::wstring name;
    if (FsResult named = WideName(path, name); !named.ok()) return named;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return FsResult::Ok();
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
      const DWORD attributes = ::GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FsResult::Ok();
      }
      return FsResult::Fail(Describe(path, ERROR_DIRECTORY), SystemErrorKind::NotAFolder,
                            static_cast<int>(ERROR_DIRECTORY));
    }
    return Failure(path, error);
  }
  // A drive without its medium (an empty card reader) is left out without
  // the system's box that asks for one.
  std::vector<std::string> MountedVolumes() override {
    std::vector<std::string> volumes;
    const DWORD drives = ::GetLogicalDrives();
    DWORD old_mode = 0;
    const bool quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode) != 0;
    for (int letter = 0; letter < 26; ++letter) {
      if ((drives & (DWORD{1} << letter)) == 0) continue;
      const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
      const UINT type = ::GetDriveTypeW(root);
      if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
      if (!::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)) continue;
      volumes.push_back(std::string(1, static_cast<char>('A' + letter)) + ":\\");
    }
    if (quiet) ::SetThreadErrorMode(old_mode, nullptr);
    return volumes;
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      std::wstring name;
      if (!WideName(*paths[i], name).ok()) return false;
      const HANDLE handle = OpenShared(name, 0);
      if (handle == INVALID_HANDLE_VALUE) return false;
      const BOOL got = ::GetFileInformationByHandle(handle, &info[i]);
      ::CloseHandle(handle);
      if (!got) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
  }

  FsResult OpenFolder(const std::string& path, std::unique_ptr<Folder>& folder) override {
    return OpenFolderHandle(path, true, folder);
  }
  // A drive's root, or a volume mounted in a folder, is the path of its volume.
  FsResult IdentifyVolume(Folder& folder, VolumeIdentity& identity) override {
    if (FsResult there = StillThere(Own(folder)); !there.ok()) return there;
    std::wstring name;
    if (FsResult named = WideName(folder.path(), name); !named.ok()) return named;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(name.c_str(), volume, MAX_PATH))
      return Failure(folder.path(), ::GetLastError());
    std::wstring given = name;
    for (wchar_t& c : given) c = c == L'/' ? L'\\' : c;
    if (given.empty() || given.back() != L'\\') given += L'\\';
    identity.mount_point = ::lstrcmpiW(given.c_str(), volume) == 0;
    identity.volume = Own(folder).info().dwVolumeSerialNumber;
    return FsResult::Ok();
  }
  FsResult OpenFolderIn(Folder& in, const std::string& name, bool make,
                        std::unique_ptr<Folder>& folder) override {
    std::string path;
    if (FsResult entry = EntryOf(in, name, path); !entry.ok()) return entry;
    if (make && !IsReparsePoint(path)) {
      std::wstring wide;
      if (FsResult named = WideName(path, wide); !named.ok()) return named;
      if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return Failure(path, ::GetLastError());
      }
    }
    return OpenFolderHandle(path, false, folder);
  }
  FsResult CreateNewIn(Folder& in, const std::string& name, const FileIdentity& model, bool replacing,
                       std::unique_ptr<File>& file) override {
    std::string path;
    if (FsResult entry = EntryOf(in, name, path); !entry.ok()) return entry;
    return CreateNew(path, model, replacing, file);
  }
  FsResult IdentifyIn(Folder& in, const std::string& name, FileIdentity& identity) override {
    std::string path;
    if (FsResult entry = EntryOf(in, name, path); !entry.ok()) return entry;
    if (IsReparsePoint(path)) {
      identity = FileIdentity{};
      return FsResult::Ok();
    }
    return Identify(path, identity);
  }
  FsResult ReplaceIn(Folder& in, const std::string& from, const std::string& to) override {
    std::string source;
    std::string target;
    if (FsResult entry = EntryOf(in, from, source); !entry.ok()) return entry;
    if (FsResult entry = EntryOf(in, to, target); !entry.ok()) return entry;
    return Replace(source, target);
  }
  FsResult RenameNewIn(Folder& in, const std::string& from, const std::string& to) override {
    std::string source;
    std::string target;
    if (FsResult entry = EntryOf(in, from, source); !entry.ok()) return entry;
    if (FsResult entry = EntryOf(in, to, target); !entry.ok()) return entry;
    return RenameNew(source, target);
  }
  FsResult DeleteIn(Folder& in, const std::string& name) override {
    std::string path;
    if (FsResult entry = EntryOf(in, name, path); !entry.ok()) return entry;
    return Delete(path);
  }
  FsResult LockIn(Folder& in, const std::string& name, std::unique_ptr<FileLock>& lock) override {
    std::string path;
    if (FsResult entry = EntryOf(in, name, path); !entry.ok()) return entry;
    if (IsReparsePoint(path))
      return FsResult::Fail(Describe(path, ERROR_ACCESS_DENIED), SystemErrorKind::NotAFile);
    return Lock(path, lock);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static WinFileSystem file_system;
  return file_system;
}

}  // namespace poiwerk
