// Garmin devices plugged in as storage: found by their GarminDevice.xml, and
// the GPI written into their folder Garmin/POI and nowhere else. A test's
// folder stands for the device (FaultyFileSystem::SetVolumes).
#include "device/garmin_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "files/file_system.h"
#include "formats/poi_formats.h"
#include "gpi_reader.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::TempDir;

// The device description the tests plug in (tests/data/garmin_device).
std::string DeviceXml() { return ReadBytes(POIWERK_DEVICE_XML); }

// A device's storage in a test's folder: Garmin/GarminDevice.xml, and the
// folder Garmin/POI when `with_poi_folder`.
void MakeDevice(const TempDir& device, const std::string& xml, bool with_poi_folder) {
  std::filesystem::create_directories(device.path() / "Garmin");
  if (with_poi_folder) std::filesystem::create_directories(device.path() / "Garmin" / "POI");
  testing::WriteBytes((device.path() / "Garmin" / "GarminDevice.xml").string(), xml);
}

// Every file under a folder, by its path inside it with forward slashes.
std::vector<std::string> FilesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(GarminDevice, ModelIsTheTextOfDeviceModelDescription) {
  const auto device = [](const std::string& model) {
    return "<?xml version=\"1.0\"?>\n<Device xmlns=\"http://www.garmin.com/xmlschemas/GarminDevice/v2\">\n"
           "<Model><PartNumber>006</PartNumber>" +
           model + "</Model><Id>1</Id></Device>";
  };
  struct Case {
    std::string xml;
    std::string model;
    const char* name;
  };
  const Case cases[] = {
      {DeviceXml(), "n\xC3\xBCvi 660", "the fixture"},
      {device("<Description>zumo 590</Description>"), "zumo 590", "plain"},
      {device("<Description>\n   Camper\t 770  \r\n</Description>"), "Camper 770", "blanks run together"},
      {device("<Description>A &amp; B &lt;1&gt; &#252;&#xFC;</Description>"), "A & B <1> \xC3\xBC\xC3\xBC",
       "references decoded"},
      {device("<Description>a\x01"
              "b</Description>"),
       "a?b", "a control character"},
      {device("<Description>a &bogus; b</Description>"), "", "an unknown reference"},
      {device("<Description>a &#0; b</Description>"), "", "a reference to no character"},
      {device("<Description>a <b>c</b></Description>"), "", "an element inside"},
      {device("<Description><![CDATA[x]]></Description>"), "", "CDATA inside"},
      {device("<Description/>"), "", "an empty element"},
      {device(""), "", "no description"},
      {device("<Description>../../etc/passwd; rm -rf /</Description>"), "../../etc/passwd; rm -rf /",
       "text that looks like a path or a command stays text"},
      {device("<Description>" + std::string(70, 'x') + "</Description>"), std::string(kMostModelBytes, 'x'),
       "cut to its room"},
      {device("<Description>" + std::string(63, 'x') + "\xC3\xBC</Description>"), std::string(63, 'x'),
       "cut between two characters"},
      {"<Device><DisplayName><Description>x</Description></DisplayName></Device>", "", "not in Model"},
      {"<Device><Model><Part><Description>x</Description></Part></Model></Device>", "", "deeper in Model"},
      {"<Other><Model><Description>x</Description></Model></Other>", "", "another root element"},
      {"<!-- <Device><Model><Description>x</Description></Model></Device> -->"
       "<Device><Model><Description>y</Description></Model></Device>",
       "y", "a comment is skipped"},
      {"<Device><Model><Description>unclosed", "", "cut off"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelFromDeviceXml(c.xml), c.model) << c.name;
}

TEST(GarminDevice, FoundWhereAVolumeHoldsGarminDeviceXml) {
  TempDir nuvi, plain, nameless, folder_not_file;
  MakeDevice(nuvi, DeviceXml(), false);
  std::filesystem::create_directories(plain.path() / "Garmin");  // a Garmin folder is not enough
  MakeDevice(nameless, "<Device><Id>7</Id></Device>", true);
  std::filesystem::create_directories(folder_not_file.path() / "Garmin" / "GarminDevice.xml");
  FaultyFileSystem fs;
  fs.SetVolumes({nuvi.File(""), plain.File(""), nameless.File(""), folder_not_file.File("")});
  const std::vector<GarminDevice> devices = FindGarminDevices(fs);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Folder, nuvi.File(""));
  EXPECT_EQ(devices[0].Model, "n\xC3\xBCvi 660");
  EXPECT_EQ(devices[1].Folder, nameless.File(""));
  EXPECT_EQ(devices[1].Model, "");
  // Only the device descriptions were opened, nothing written.
  for (const auto& call : fs.calls()) {
    EXPECT_EQ(call.op == Op::OpenRead || call.op == Op::Read || call.op == Op::Close, true) << call.path;
  }
  fs.SetVolumes({});
  EXPECT_TRUE(FindGarminDevices(fs).empty());
}

// The GPI goes to Garmin/POI/LISTE.gpi, byte for byte the file made beside
// the list, with the folders made that are missing; nothing else on the
// device changes, and the scratch file stays on the list's side.
TEST(GarminDevice, GpiGoesIntoGarminPoiAndNowhereElse) {
  const std::string list =
      "8.5,47.25,\"Am See\",\"Strom\"\r\n;Kommentar\r\n9,48,\"Zwei\"\r\nx,y,\"kein Punkt\"\r\n";
  TempDir beside;
  std::uint8_t delete_scratch = 1;
  const ConversionResult usual =
      ConvertFile(beside.Write("Mein Urlaub.asc", list), ConversionMode::ModeGpi, delete_scratch);
  ASSERT_EQ(usual.Status, ConversionStatus::StatusCompleted);
  const std::string expected = ReadBytes(usual.OutputPath);

  enum class Has { Nothing, Garmin, GarminPoi, OldGpi };
  for (const Has has : {Has::Nothing, Has::Garmin, Has::GarminPoi, Has::OldGpi}) {
    SCOPED_TRACE(static_cast<int>(has));
    TempDir lists, device;
    const std::string input = lists.Write("Mein Urlaub.asc", list);
    std::vector<std::string> before;
    if (has != Has::Nothing) MakeDevice(device, DeviceXml(), has != Has::Garmin);
    const std::filesystem::path gpi = device.path() / "Garmin" / "POI" / "Mein Urlaub.gpi";
    if (has == Has::OldGpi) testing::WriteBytes(gpi.string(), "alt");
    FaultyFileSystem fs;
    fs.SetVolumes({device.File("")});
    const ConversionResult r = ConvertFileOntoDevice(input, device.File(""), delete_scratch, fs);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    EXPECT_EQ(r.OutputPath, DevicePoiPathFor(input, device.File("")));
    EXPECT_EQ(std::filesystem::path(r.OutputPath), gpi);
    EXPECT_TRUE(ReadBytes(r.OutputPath) == expected);
    EXPECT_EQ(r.ZeilenOut, 3);
    EXPECT_EQ(r.PointsLeftOut, 1);
    std::vector<std::string> files = {"Garmin/POI/Mein Urlaub.gpi"};
    if (has != Has::Nothing) files.insert(files.begin(), "Garmin/GarminDevice.xml");
    EXPECT_EQ(FilesUnder(device.path()), files);
    EXPECT_EQ(lists.Names(), std::vector<std::string>{"Mein Urlaub.asc"});
    // The text says that the file is on the device, and where.
    EXPECT_NE(r.CompletionText.find(r.OutputPath), std::string::npos);
    EXPECT_NE(r.CompletionText.find(detail::kOnDeviceText), std::string::npos) << r.CompletionText;
    EXPECT_EQ(r.CompletionText.find(detail::kGpiCopyHint), std::string::npos) << r.CompletionText;
    // The file was replaced whole: a new file, synced, renamed over it.
    const auto at = [&](Op op) {
      const auto& calls = fs.calls();
      return std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.op == op; }) -
             calls.begin();
    };
    EXPECT_LT(at(Op::Sync), at(Op::Replace));
    EXPECT_LT(at(Op::WriteAt), at(Op::Sync));
  }
}

// A folder that cannot be had fails the run before anything is written.
TEST(GarminDevice, FolderThatCannotBeMadeFailsAndWritesNothing) {
  TempDir lists, device;
  const std::string input = lists.Write("liste.asc", "8,47,\"A\"\r\n");
  std::filesystem::create_directories(device.path() / "Garmin");
  testing::WriteBytes((device.path() / "Garmin" / "POI").string(), "eine Datei");
  std::uint8_t delete_scratch = 1;
  FaultyFileSystem fs;
  fs.SetVolumes({device.File("")});
  const ConversionResult r = ConvertFileOntoDevice(input, device.File(""), delete_scratch, fs);
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(FilesUnder(device.path()), std::vector<std::string>{"Garmin/POI"});
  EXPECT_EQ(lists.Names(), std::vector<std::string>{"liste.asc"});

  // A device folder that is not there is not made.
  const std::string gone = device.File("weg");
  const ConversionResult missing = ConvertFileOntoDevice(input, gone, delete_scratch, fs);
  EXPECT_EQ(missing.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(missing.ErrorKind, SystemErrorKind::NotFound);
  EXPECT_FALSE(std::filesystem::exists(gone));

  // A list that cannot be opened makes no folder either.
  TempDir empty_device;
  fs.SetVolumes({empty_device.File("")});
  const ConversionResult no_list =
      ConvertFileOntoDevice(lists.File("fehlt.asc"), empty_device.File(""), delete_scratch, fs);
  EXPECT_EQ(no_list.Status, ConversionStatus::StatusInputNotOpened);
  EXPECT_TRUE(std::filesystem::is_empty(empty_device.path()));
}

// Every operation of a run onto a device failing in turn: the old GPI stays
// as it was or is the new one whole, and nothing of the run's is left on
// the device.
TEST(GarminDevice, EveryOperationFailingLeavesTheDeviceAsItWas) {
  std::string list;
  for (int k = 0; k < 300; ++k) list += "8." + std::to_string(k) + ",47.5,\"P" + std::to_string(k) + "\"\r\n";
  std::string fresh;
  std::vector<FaultyFileSystem::Call> steps;
  {
    TempDir lists, device;
    MakeDevice(device, DeviceXml(), true);
    FaultyFileSystem fs;
    fs.SetVolumes({device.File("")});
    std::uint8_t delete_scratch = 1;
    const ConversionResult r =
        ConvertFileOntoDevice(lists.Write("liste.asc", list), device.File(""), delete_scratch, fs);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted);
    fresh = ReadBytes(r.OutputPath);
    steps = fs.calls();
    ASSERT_EQ(fs.CountOf(Op::WriteAt), 1);
    ASSERT_EQ(testing::ReadGpi(fresh).error, "");
  }
  for (std::size_t step = 2; step <= steps.size(); ++step) {
    const Op op = steps[step - 1].op;
    if (op == Op::Lock) continue;
    const std::string where =
        std::string(testing::OpName(op)) + " at step " + std::to_string(step) + " on " + steps[step - 1].path;
    TempDir lists, device;
    MakeDevice(device, DeviceXml(), true);
    const std::string gpi = (device.path() / "Garmin" / "POI" / "liste.gpi").string();
    testing::WriteBytes(gpi, "alt");
    FaultyFileSystem fs;
    fs.SetVolumes({device.File("")});
    fs.FailAtStep(static_cast<int>(step));
    std::uint8_t delete_scratch = 1;
    const ConversionResult r =
        ConvertFileOntoDevice(lists.Write("liste.asc", list), device.File(""), delete_scratch, fs);
    EXPECT_EQ(fs.open_files(), 0) << where;
    const std::string now = ReadBytes(gpi);
    if (r.Status == ConversionStatus::StatusCompleted) {
      EXPECT_TRUE(now == fresh) << where;
    } else {
      EXPECT_EQ(now, "alt") << where;
    }
    EXPECT_EQ(FilesUnder(device.path()),
              (std::vector<std::string>{"Garmin/GarminDevice.xml", "Garmin/POI/liste.gpi"}))
        << where;
  }
}

// Links prepared on a device: nothing is written outside it. A link where a
// folder must be is refused and left as it is; a link at the GPI's own name
// is replaced by the new file, never followed, also where it dangles.
TEST(GarminDevice, NoLinkOnTheDeviceLeadsAWriteOutsideIt) {
  const std::string list = "8.5,47.25,\"Am See\"\r\n9,48,\"Zwei\"\r\n";
  enum class Link { AtTheGpi, DanglingAtTheGpi, AtPoi, AtGarmin };
  struct Case {
    Link link;
    bool refused;
    const char* name;
  };
  const Case cases[] = {
      {Link::AtTheGpi, false, "Garmin/POI/liste.gpi links to a file of the user's"},
      {Link::DanglingAtTheGpi, false, "Garmin/POI/liste.gpi links to a file not there yet"},
      {Link::AtPoi, true, "Garmin/POI links to a folder of the user's"},
      {Link::AtGarmin, true, "Garmin links to a folder of the user's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir lists, device, home;
    const std::string input = lists.Write("liste.asc", list);
    const std::filesystem::path garmin = device.path() / "Garmin";
    const std::filesystem::path poi = garmin / "POI";
    const std::string bashrc = home.Write(".bashrc", "alias ll='ls -l'\n");
    std::error_code linked;
    switch (c.link) {
      case Link::AtTheGpi:
        MakeDevice(device, DeviceXml(), true);
        std::filesystem::create_symlink(bashrc, poi / "liste.gpi", linked);
        break;
      case Link::DanglingAtTheGpi:
        MakeDevice(device, DeviceXml(), true);
        std::filesystem::create_symlink(std::filesystem::relative(home.path(), poi) / "neu.gpi",
                                        poi / "liste.gpi", linked);
        break;
      case Link::AtPoi:
        MakeDevice(device, DeviceXml(), false);
        std::filesystem::create_directory_symlink(home.path(), poi, linked);
        break;
      case Link::AtGarmin:
        std::filesystem::create_directories(home.path() / "POI");
        std::filesystem::create_directory_symlink(home.path(), garmin, linked);
        break;
    }
    if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
    FaultyFileSystem fs;
    fs.SetVolumes({device.File("")});
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFileOntoDevice(input, device.File(""), delete_scratch, fs);

    // The user's folder is as it was.
    std::vector<std::string> home_files = {".bashrc"};
    EXPECT_EQ(FilesUnder(home.path()), home_files);
    EXPECT_EQ(ReadBytes(bashrc), "alias ll='ls -l'\n");
    EXPECT_EQ(lists.Names(), std::vector<std::string>{"liste.asc"});
    if (c.refused) {
      EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
      EXPECT_EQ(r.ErrorKind, SystemErrorKind::NotAFolder);
      EXPECT_NE(r.ErrorText.find("Verknuepfung"), std::string::npos) << r.ErrorText;
      EXPECT_TRUE(std::filesystem::is_symlink(c.link == Link::AtPoi ? poi : garmin));
      continue;
    }
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    // The link itself is gone: in its place the GPI, a file of the device's.
    EXPECT_FALSE(std::filesystem::is_symlink(poi / "liste.gpi"));
    EXPECT_EQ(testing::ReadGpi(ReadBytes((poi / "liste.gpi").string())).error, "");
    EXPECT_EQ(FilesUnder(device.path()),
              (std::vector<std::string>{"Garmin/GarminDevice.xml", "Garmin/POI/liste.gpi"}));
  }
}

// A folder that is not the root of a mounted volume (the stick unmounted,
// its empty mount folder left on the disk below) gets nothing.
TEST(GarminDevice, AFolderThatIsNoLongerAVolumeGetsNothing) {
  TempDir lists, device;
  MakeDevice(device, DeviceXml(), false);
  const std::string input = lists.Write("liste.asc", "8,47,\"A\"\r\n");
  FaultyFileSystem fs;  // no volumes: the test's folder is a folder on the disk
  fs.SetVolumes({});
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFileOntoDevice(input, device.File(""), delete_scratch, fs);
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(r.ErrorKind, SystemErrorKind::DeviceGone);
  EXPECT_EQ(r.ErrorText, device.File("") + ": " + std::string(kDeviceGoneText));
  EXPECT_EQ(FilesUnder(device.path()), std::vector<std::string>{"Garmin/GarminDevice.xml"});
  EXPECT_EQ(lists.Names(), std::vector<std::string>{"liste.asc"});
  for (const auto& call : fs.calls()) {
    EXPECT_TRUE(call.op != Op::CreateNew || call.path.rfind(device.File(""), 0) != 0) << call.path;
    EXPECT_NE(call.op, Op::MakeFolder) << call.path;
  }
}

// Runs onto a stick that was pulled during earlier runs: their new files
// for the same output go, unless a run under way holds one; so however
// often it happens, at most one such file stays.
TEST(GarminDevice, NewFilesOfEarlierRunsForTheSameOutputGoUnlessARunHoldsThem) {
  const std::string list = "8.5,47.25,\"Am See\"\r\n";
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "one held by a run under way" : "none held");
    TempDir lists, device;
    MakeDevice(device, DeviceXml(), true);
    const std::filesystem::path poi = device.path() / "Garmin" / "POI";
    const std::string first = (poi / "liste.gpi.poiwerk.tmp").string();
    const std::string second = (poi / "liste.gpi.poiwerk~1.tmp").string();
    const std::string other_list = (poi / "urlaub.gpi.poiwerk.tmp").string();
    for (const std::string& path : {first, second, other_list}) testing::WriteBytes(path, "GRMREC00 halb");
    std::unique_ptr<FileLock> lock;
    if (held) {
      ASSERT_TRUE(RealFileSystem().Lock(second, lock).ok());
    }
    FaultyFileSystem fs;
    fs.SetVolumes({device.File("")});
    std::uint8_t delete_scratch = 1;
    const ConversionResult r =
        ConvertFileOntoDevice(lists.Write("liste.asc", list), device.File(""), delete_scratch, fs);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    std::vector<std::string> removed = {first};
    std::vector<std::string> stays = {"Garmin/GarminDevice.xml", "Garmin/POI/liste.gpi",
                                      "Garmin/POI/urlaub.gpi.poiwerk.tmp"};
    if (held) {
      stays.insert(stays.begin() + 2, "Garmin/POI/liste.gpi.poiwerk~1.tmp");
    } else {
      removed.push_back(second);
    }
    // The run's own new file took the first name, free again.
    EXPECT_TRUE(r.FoundLeftOver.empty());
    EXPECT_EQ(r.RemovedLeftOver, removed);
    EXPECT_EQ(FilesUnder(device.path()), stays);
  }
}

// A failed run removes its new file; where it cannot, it names it.
TEST(GarminDevice, AFailedRunNamesTheNewFileItCouldNotRemove) {
  const std::string list = "8.5,47.25,\"Am See\"\r\n";
  const auto run = [&](int failing_delete, std::vector<FaultyFileSystem::Call>* calls) {
    TempDir lists, device;
    MakeDevice(device, DeviceXml(), true);
    FaultyFileSystem fs;
    fs.SetVolumes({device.File("")});
    fs.FailAt(Op::Sync, 1);  // the new GPI's, before its rename
    if (failing_delete > 0) fs.FailAtStep(failing_delete);
    std::uint8_t delete_scratch = 1;
    ConversionResult r =
        ConvertFileOntoDevice(lists.Write("liste.asc", list), device.File(""), delete_scratch, fs);
    if (calls != nullptr) *calls = fs.calls();
    EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
    std::vector<std::string> left = FilesUnder(device.path());
    return std::make_pair(r, left);
  };
  std::vector<FaultyFileSystem::Call> calls;
  const auto [removed, clean] = run(0, &calls);
  EXPECT_TRUE(removed.NotRemoved.empty());
  EXPECT_EQ(clean, std::vector<std::string>{"Garmin/GarminDevice.xml"});
  const auto deleted = std::find_if(calls.begin(), calls.end(), [](const FaultyFileSystem::Call& call) {
    return call.op == Op::Delete && call.path.find(".poiwerk.tmp") != std::string::npos;
  });
  ASSERT_NE(deleted, calls.end());
  const auto [named, left] = run(static_cast<int>(deleted - calls.begin()) + 1, nullptr);
  ASSERT_EQ(named.NotRemoved.size(), 1u);
  EXPECT_NE(named.NotRemoved.front().find("liste.gpi.poiwerk.tmp"), std::string::npos);
  EXPECT_EQ(left, (std::vector<std::string>{"Garmin/GarminDevice.xml", "Garmin/POI/liste.gpi.poiwerk.tmp"}));
}

}  // namespace
}  // namespace poiwerk
