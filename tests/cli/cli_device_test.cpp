// poiwerk-cli gpi --geraet and --auf: the devices plugged in, and the GPI
// written onto one. A test's folder stands for the device
// (FaultyFileSystem::SetVolumes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "device/garmin_device.h"
#include "faulty_file_system.h"
#include "test_files.h"
#include "text/message_text.h"

namespace poiwerk {
namespace {

using testing::CliRun;
using testing::FaultyFileSystem;
using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;

// Turns an empty folder into one the tool takes for a device, by copying the description from
// POIWERK_DEVICE_XML to Garmin/GarminDevice.xml. The listing test expects the model in it to read
// "nüvi 660".
void MakeDevice(const TempDir& device) {
  std::filesystem::create_directories(device.path() / "Garmin");
  testing::WriteBytes((device.path() / "Garmin" / "GarminDevice.xml").string(),
                      ReadBytes(POIWERK_DEVICE_XML));
}

TEST(CliDevice, ListsTheDevicesPluggedIn) {
  TempDir nuvi, stick, nameless;
  MakeDevice(nuvi);
  std::filesystem::create_directories(nameless.path() / "Garmin");
  // A description without a model still counts as a device, and a fallback text stands in for the
  // name. The stick has no Garmin folder and must not show up.
  testing::WriteBytes((nameless.path() / "Garmin" / "GarminDevice.xml").string(), "<Device/>");
  FaultyFileSystem fs;
  fs.SetVolumes({nuvi.File(""), stick.File(""), nameless.File("")});
  const CliRun r = RunTool({"gpi", "--geraet"}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  // The lines come in the order given to SetVolumes, with the stick between the two left out.
  EXPECT_EQ(r.out, MessageText(nuvi.File("")) + ": n\xC3\xBCvi 660\n" + MessageText(nameless.File("")) +
                       ": Garmin (Modell nicht genannt)\n");
  EXPECT_EQ(r.err, "");

  // With only the stick left, finding no device is a failure with status 1, not an empty list with
  // status 0. The option also comes before the mode here, so both orders are covered.
  fs.SetVolumes({stick.File("")});
  const CliRun none = RunTool({"--geraet", "gpi"}, fs);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "poiwerk-cli: kein Garmin-Ger\xC3\xA4t gefunden (ein eingeh\xC3\xA4ngter Speicher mit "
            "Garmin/GarminDevice.xml)\n");
}

TEST(CliDevice, WritesTheGpiIntoGarminPoiOfTheFolderGiven) {
  TempDir lists, device, beside;
  MakeDevice(device);
  // Two points around one comment line, which gives the counts 2 and 1 in the report below.
  const std::string list = "8.5,47.25,\"Am See\"\r\n;Kommentar\r\n9,48,\"Zwei\",\"Strom\"\r\n";
  const std::string input = lists.Write("urlaub.asc", list);
  FaultyFileSystem fs;
  fs.SetVolumes({device.File("")});
  const CliRun r = RunTool({"--report", "gpi", "--auf", device.File(""), input}, fs);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string gpi = DevicePoiPathFor(input, device.File(""));
  EXPECT_EQ(r.out, MessageText(gpi) + ": 2 Punkte, 1 Kommentarzeilen\n");
  EXPECT_EQ(r.err, "");
  // The same bytes as the GPI beside the list.
  const std::string usual = beside.Write("urlaub.asc", list);
  // Runs without --auf on the real file system. The copy has a folder of its own, so that the
  // folder of the first list can be shown to have gained no file.
  ASSERT_EQ(RunTool({"gpi", usual}).status, 0);
  EXPECT_TRUE(ReadBytes(gpi) == ReadBytes(beside.File("urlaub.gpi")));
  EXPECT_EQ(lists.Names(), std::vector<std::string>{"urlaub.asc"});

  // Two lists of one name would write one file.
  TempDir other;
  // Both inputs are called urlaub.asc but differ in content, so a second write would show when the
  // GPI is compared again below.
  const CliRun twice =
      RunTool({"gpi", "--auf", device.File(""), input, other.Write("urlaub.asc", "7,46,\"B\"\r\n")}, fs);
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("ist schon die Ausgabe von"), std::string::npos) << twice.err;
  EXPECT_TRUE(ReadBytes(gpi) == ReadBytes(beside.File("urlaub.gpi")));
}

TEST(CliDevice, UsageErrorsWriteNothing) {
  // The device folder stays without MakeDevice, so that anything found in it after a run was
  // written by that run.
  TempDir lists, device;
  const std::string input = lists.Write("liste.asc", "8,47,\"A\"\r\n");
  // Each row breaks one rule: --auf or --geraet with another mode, --geraet with a list or with
  // --auf, --auf with its folder missing or empty, --auf with --teilen, and --auf without a list.
  const std::vector<std::string> cases[] = {
      {"csv", "--auf", device.File(""), input},
      {"check", "--geraet"},
      {"gpi", "--geraet", input},
      {"gpi", "--geraet", "--auf", device.File("")},
      {"gpi", input, "--auf"},
      {"gpi", "--auf", "", input},
      {"gpi", "--auf", device.File(""), "--teilen", "5", input},
      {"gpi", "--auf", device.File("")},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    const CliRun r = RunTool(args);
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_EQ(r.out, "") << joined;
    EXPECT_NE(r.err.find("(Hilfe: poiwerk-cli --help)\n"), std::string::npos) << joined << r.err;
    // Checked after each row, so that a stray file is reported with the arguments that made it.
    EXPECT_TRUE(std::filesystem::is_empty(device.path())) << joined;
    EXPECT_EQ(lists.Names(), std::vector<std::string>{"liste.asc"}) << joined;
  }
}

}  // namespace
}  // namespace poiwerk
