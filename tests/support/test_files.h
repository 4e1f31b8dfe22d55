// Real files in a temporary folder, for tests that run whole conversions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace poiwerk::testing {

// Paths in tests are the byte strings the library takes: on Windows UTF-8,
// never the ANSI code page that std::filesystem::path::string() would give.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathOf(std::string_view bytes);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as the byte string the library takes.
  std::string File(std::string_view name) const;
  // Writes `bytes` to `name` and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);

// The folder of real POI lists from other hands that comes with the
// sources (tests/data/realdata, or POIWERK_REALDATA); empty when not found.
std::filesystem::path RealDataDir();
// A further folder of real lists, named by POIWERK_REALDATA_EXTRA (in the
// environment or when the build was configured); empty when none is named.
std::filesystem::path RealDataExtraDir();
// The real lists of both (every file but the notes), each folder's sorted.
std::vector<std::filesystem::path> RealDataFiles();

}  // namespace poiwerk::testing
