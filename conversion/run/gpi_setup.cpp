#include "run/gpi_setup.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/new_file.h"
#include "formats/bmp.h"
#include "formats/poi_formats.h"
#include "text/message_text.h"

namespace poiwerk::detail {
namespace {

bool IsBmpExtension(std::string_view extension) {
  if (extension.size() != 4 || extension[0] != '.') return false;
  for (std::size_t k = 1; k < 4; ++k) {
    const char c = extension[k];
    if ((c | 0x20) != "xbmp"[k]) return false;
  }
  return true;
}

// The list's own symbol: LISTE.bmp beside LISTE.asc, ".bmp" in any case
// (of several such names, the first in byte order). Empty when there is
// none, or the folder cannot be read.
std::string SymbolBeside(FileSystem& fs, std::string_view list_path) {
  const std::string folder = FolderPartOf(std::string(list_path));
  const std::string base = ListNameOf(list_path);
  std::vector<std::string> names;
  if (base.empty() || !fs.FolderNames(folder.empty() ? std::string(".") : folder, names).ok()) return {};
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.size() == base.size() + 4 && name.compare(0, base.size(), base) == 0 &&
        IsBmpExtension(std::string_view(name).substr(base.size()))) {
      return folder + name;
    }
  }
  return {};
}

// The file's bytes, at most kMostBmpBytes of them; false with the reason.
bool ReadSymbolFile(FileSystem& fs, const std::string& path, std::string& bytes, std::string& refusal) {
  std::unique_ptr<File> file;
  FsResult opened = fs.OpenRead(path, file);
  if (!opened.ok()) {
    refusal = ReasonText(opened.kind, opened.system_code);
    if (refusal.empty()) refusal = opened.error;
    return false;
  }
  // One byte more than a symbol may have tells one too large.
  const FsResult read = ReadUpTo(*file, kMostBmpBytes + 1, bytes);
  CloseFile(file);
  if (!read.ok()) {
    refusal = ReasonText(read.kind, read.system_code);
    if (refusal.empty()) refusal = read.error;
    return false;
  }
  if (bytes.size() > kMostBmpBytes) {
    refusal = "größer als 64 KiB, kein Symbol von höchstens 24 × 24 Pixeln";
    return false;
  }
  return true;
}

}  // namespace

GpiSetup MakeGpiSetup(FileSystem& fs, std::string_view list_path, const GpiOptions& options,
                      ConversionResult& result) {
  GpiSetup setup;
  // A GPI's distance field has 16 bits.
  setup.proximity_metres = std::min<std::uint32_t>(options.ProximityMetres, UINT16_MAX);
  const std::string symbol = options.SymbolPath.empty() ? SymbolBeside(fs, list_path) : options.SymbolPath;
  if (symbol.empty()) return setup;
  std::string bytes;
  std::string refusal;
  BmpImage image;
  result.GpiSymbolPath = symbol;
  if (ReadSymbolFile(fs, symbol, bytes, refusal) && ReadBmp(bytes, image, refusal)) {
    setup.bitmap = GpiBitmapRecord(image);
  } else {
    result.GpiSymbolRefusal = refusal;
  }
  return setup;
}

}  // namespace poiwerk::detail
