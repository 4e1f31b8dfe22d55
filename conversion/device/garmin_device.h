// Garmin devices plugged in as storage: how they are found, and the GPI run
// that writes onto one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "files/file_system.h"  // kDeviceGoneText

namespace poiwerk {

class FileSystem;
class LineObserver;

// A Garmin device's storage: a mounted volume that holds
// Garmin/GarminDevice.xml, the file in which the device describes itself.
struct GarminDevice {
  std::string Folder;  // the volume's folder, as FileSystem::MountedVolumes names it
  // The model as GarminDevice.xml names it (Device/Model/Description):
  // text of the device's, never part of a path; empty where it names none.
  std::string Model;
};

// The model's name as the programs show it: "Garmin (Modell nicht genannt)"
// where GarminDevice.xml names none.
std::string ShownModel(const GarminDevice& device);

// The devices among the file system's mounted volumes, in their order.
std::vector<GarminDevice> FindGarminDevices(FileSystem& fs);

// The model's name in the text of a GarminDevice.xml: the character data of
// the element Description in Model in the root element Device, its
// character references and the five named ones of XML decoded, its blanks
// and line ends run together into single blanks, control characters as
// '?', at most kMostModelBytes bytes (cut between two characters). Empty
// when there is no such element or it holds anything but text.
std::string ModelFromDeviceXml(std::string_view xml);

inline constexpr std::size_t kMostModelBytes = 64;
// How much of GarminDevice.xml is read at most: the model stands near its start.
inline constexpr std::size_t kMostDeviceXmlBytes = 64 * 1024;

// Where a GPI run onto the device at DeviceFolder writes: the folder
// Garmin/POI in it, and in that folder the list's name (its file name less
// its folder and its last four characters) with ".gpi".
std::string DevicePoiFolderOf(std::string_view DeviceFolder);
std::string DevicePoiPathFor(std::string_view InputPath, std::string_view DeviceFolder);

// ConvertFile in ModeGpi, but the GPI goes to DevicePoiPathFor(InputPath,
// DeviceFolder), replaced there as every output is (a new file beside it,
// synced, renamed over it). The folders Garmin and Garmin/POI are made
// where they are missing, once the list is open and locked; DeviceFolder
// itself must exist. Nothing else is written on the device: the scratch
// file stays beside the list. With an observer, as ConvertFile with one;
// `Gpi` as for ConvertFile (the list's own symbol is the one beside it).
ConversionResult ConvertFileOntoDevice(std::string_view InputPath, std::string_view DeviceFolder,
                                       std::uint8_t& DeleteScratch, FileSystem& fs,
                                       LineObserver* observer = nullptr, const GpiOptions& Gpi = {});

// ConvertFilesIntoOneGpi onto the device at DeviceFolder: the GPI is
// FileName (a name, no folder) in its folder Garmin/POI, made as
// ConvertFileOntoDevice makes its file.
ConversionResult ConvertFilesIntoOneGpiOntoDevice(const std::vector<std::string>& InputPaths,
                                                  std::string_view DeviceFolder, std::string_view FileName,
                                                  std::uint8_t& DeleteScratch, FileSystem& fs,
                                                  const GpiOptions& Gpi = {});

namespace detail {

// `name` in `folder`, joined by the system's separator where the folder
// does not end in one.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace detail
}  // namespace poiwerk
