// Garmin devices among the mounted volumes, and the paths on them.
#include "device/garmin_device.h"

#include <memory>

#include "files/file_system.h"
#include "files/new_file.h"
#include "files/utf16_names.h"
#include "formats/poi_formats.h"

namespace poiwerk {
namespace detail {

std::string JoinPath(std::string_view folder, std::string_view name) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
  const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
#else
  constexpr char kSeparator = '/';
  const bool ends_in_separator = !folder.empty() && folder.back() == '/';
#endif
  std::string path(folder);
  if (!folder.empty() && !ends_in_separator) path += kSeparator;
  return path.append(name);
}

}  // namespace detail

namespace {

// The character of a reference's name (between & and ;), or none (0).
char32_t ReferencedCharacter(std::string_view name) {
  if (name == "amp") return '&';
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  char32_t c = 0;
  for (const char d : digits) {
    int value = -1;
    if (d >= '0' && d <= '9') value = d - '0';
    if (hex && d >= 'a' && d <= 'f') value = d - 'a' + 10;
    if (hex && d >= 'A' && d <= 'F') value = d - 'A' + 10;
    if (value < 0) return 0;
    c = c * (hex ? 16 : 10) + static_cast<char32_t>(value);
  }
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
  return c;
}

// The model's text as it stands in the element: references decoded, blanks
// run together, control characters as '?', cut to its room.
std::string ModelText(std::string_view raw) {
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      const std::size_t end = raw.find(';', i);
      const char32_t c =
          end == std::string_view::npos ? 0 : ReferencedCharacter(raw.substr(i + 1, end - i - 1));
      if (c == 0) return {};  // not well-formed
      detail::AppendUtf8(c, decoded);
      i = end;
    } else {
      decoded += raw[i];
    }
  }
  std::string model;
  bool blank = false;
  for (const char c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !model.empty()) model += ' ';
    blank = false;
    model += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (model.size() > kMostModelBytes) {
    std::size_t cut = kMostModelBytes;
    // Not inside a UTF-8 sequence: back to the start of the character.
    while (cut > 0 && (static_cast<unsigned char>(model[cut]) & 0xC0) == 0x80) --cut;
    model.resize(cut);
    while (!model.empty() && model.back() == ' ') model.pop_back();
  }
  return model;
}

}  // namespace

std::string ModelFromDeviceXml(std::string_view xml) {
  // The elements open around the current place, outermost first; only the
  // path Device, Model, Description matters, so a deeper one is counted.
  std::vector<std::string_view> open;
  std::size_t deeper = 0;
  std::size_t i = 0;
  const auto skip_to = [&](std::string_view end) {
    const std::size_t at = xml.find(end, i);
    i = at == std::string_view::npos ? xml.size() : at + end.size();
  };
  while (i < xml.size()) {
    const std::size_t tag = xml.find('<', i);
    if (tag == std::string_view::npos) break;
    const std::string_view text = xml.substr(i, tag - i);
    const bool in_model = deeper == 0 && open.size() == 3 && open[0] == "Device" && open[1] == "Model" &&
                          open[2] == "Description";
    i = tag;
    if (xml.substr(i, 4) == "<!--") {
      if (in_model) return {};
      skip_to("-->");
      continue;
    }
    if (xml.substr(i, 2) == "<?" || xml.substr(i, 2) == "<!") {
      if (in_model) return {};  // CDATA or a declaration in the model's text
      skip_to(">");
      continue;
    }
    const bool closing = xml.substr(i, 2) == "</";
    const std::size_t name_start = i + (closing ? 2 : 1);
    const std::size_t name_end = xml.find_first_of(" \t\r\n/>", name_start);
    if (name_end == std::string_view::npos) break;
    const std::string_view name = xml.substr(name_start, name_end - name_start);
    const std::size_t tag_end = xml.find('>', name_end);
    if (tag_end == std::string_view::npos) break;
    const bool empty_element = !closing && xml[tag_end - 1] == '/';
    i = tag_end + 1;
    if (closing) {
      if (in_model && name == "Description") return ModelText(text);
      if (deeper > 0) {
        --deeper;
      } else if (!open.empty() && open.back() == name) {
        open.pop_back();
      } else {
        return {};  // not well-formed
      }
      continue;
    }
    if (in_model) return {};  // an element inside the model's text
    if (empty_element) continue;
    if (deeper > 0 || open.size() == 3) {
      ++deeper;
    } else {
      open.push_back(name);
    }
  }
  return {};
}

std::string ShownModel(const GarminDevice& device) {
  return device.Model.empty() ? std::string("Garmin (Modell nicht genannt)") : device.Model;
}

std::vector<GarminDevice> FindGarminDevices(FileSystem& fs) {
  std::vector<GarminDevice> devices;
  for (const std::string& volume : fs.MountedVolumes()) {
    // The file in which a Garmin device describes itself.
    const std::string xml_path = detail::JoinPath(detail::JoinPath(volume, "Garmin"), "GarminDevice.xml");
    std::unique_ptr<File> file;
    if (!fs.OpenRead(xml_path, file).ok()) continue;
    // A failed read leaves what was read before it: the model stands early.
    std::string xml;
    (void)detail::ReadUpTo(*file, kMostDeviceXmlBytes, xml);
    (void)file->Close();
    devices.push_back({volume, ModelFromDeviceXml(xml)});
  }
  return devices;
}

std::string DevicePoiFolderOf(std::string_view DeviceFolder) {
  return detail::JoinPath(detail::JoinPath(DeviceFolder, "Garmin"), "POI");
}

std::string DevicePoiPathFor(std::string_view InputPath, std::string_view DeviceFolder) {
  return detail::JoinPath(
      DevicePoiFolderOf(DeviceFolder),
      detail::ListNameOf(InputPath) + std::string(detail::ExtensionOf(ConversionMode::ModeGpi)));
}

}  // namespace poiwerk
