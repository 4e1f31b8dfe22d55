/*
 * Gives tests a folder of their own, reads and writes files byte for byte, and gathers the real
 * lists to convert. Names travel as byte strings and become filesystem paths only at the point of
 * use, through PathOf, with PathText as the way back. Failures to create, read or write throw,
 * which ends the test at the cause, while a missing folder of real lists just yields no files.
 */
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace poiwerk::testing {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("poiwerk-test-" + std::to_string(random()));
    // True only when this call made the folder, so two runs that draw the same number never share
    // one; the loser draws again, up to 100 times.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw for a file it cannot delete, which in a
  // destructor would end the whole test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path PathOf(std::string_view bytes) {
  return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

// Joined as bytes: a test may name a file with bytes that are no UTF-8.
std::string TempDir::File(std::string_view name) const {
  // The cast is needed on Windows, where the separator is a wide character. The file need not
  // exist.
  return PathText(path_) + static_cast<char>(std::filesystem::path::preferred_separator) + std::string(name);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  const std::string file = File(name);
  WriteBytes(file, bytes);
  return file;
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(PathText(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  // For an empty file this sets the fail bit on content, but str() still gives the empty string,
  // so empty is not an error.
  content << in.rdbuf();
  return content.str();
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// The folder named by the environment variable, else the one the build
// named; empty when neither names an existing folder.
std::filesystem::path FolderFrom(const char* variable, const char* built_in) {
  const char* configured = std::getenv(variable);
  // A variable set to nothing counts as unset. One that names a missing folder does not fall back
  // to the built-in one: the result is then empty.
  if (configured == nullptr || *configured == '\0') configured = built_in;
  if (*configured == '\0' || !std::filesystem::is_directory(configured)) return {};
  return configured;
}

void AddLists(const std::filesystem::path& dir, std::vector<std::filesystem::path>& files) {
  // Iterating over an empty path would throw, so a folder that was not found ends here.
  if (dir.empty()) return;
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md" &&
        entry.path().filename() != ".gitattributes") {
      found.push_back(entry.path());
    }
  }
  // Directory order is unspecified, so sorting makes runs repeatable. Only this folder's finds are
  // sorted, which keeps lists added earlier in front.
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

std::filesystem::path RealDataDir() { return FolderFrom("POIWERK_REALDATA", POIWERK_REALDATA_DEFAULT); }

std::filesystem::path RealDataExtraDir() {
  return FolderFrom("POIWERK_REALDATA_EXTRA", POIWERK_REALDATA_EXTRA_DEFAULT);
}

std::vector<std::filesystem::path> RealDataFiles() {
  std::vector<std::filesystem::path> files;
  AddLists(RealDataDir(), files);
  AddLists(RealDataExtraDir(), files);
  return files;
}

}  // namespace poiwerk::testing
