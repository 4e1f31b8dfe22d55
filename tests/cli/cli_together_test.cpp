// poiwerk-cli gpi --zusammen: several lists into one GPI, beside them or
// onto a device, and the calls it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../conversion/gpi_reader.h"
#include "cli_run.h"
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

// Runs the command-line tool on small lists in temporary folders and holds it to its exit status,
// the exact or leading text of both streams, and the files left on disk. CategoryNames reads a
// written GPI back and gives its category names in file order, so a test sees which lists went in
// and in what sequence; a reader error fails the test but still returns the names found. Two tests
// cover runs that write a file, the last one a table of calls that must leave the folder as it
// was.
std::vector<std::string> CategoryNames(const std::string& gpi_path) {
  const testing::GpiFile gpi = testing::ReadGpi(ReadBytes(gpi_path));
  EXPECT_EQ(gpi.error, "") << gpi_path;
  std::vector<std::string> names;
  for (const testing::GpiCategory& category : gpi.categories) names.push_back(category.name);
  return names;
}

TEST(CliTogether, WritesOneGpiOfEveryListBesideThemOrOntoADevice) {
  TempDir dir;
  // Two points and a comment here, one point and one unreadable line in the next list: 2 + 1 = 3
  // points, 1 comment line and 1 line reported as no point.
  const std::string parken = dir.Write("Parken.asc", "8.1,47.1,\"A\"\n; Kommentar\n8.2,47.2,\"B\"\n");
  const std::string radar = dir.Write("Radar@30.asc", "9,48,\"R\"\nx,y,\"kein Punkt\"\n");
  const std::string target = dir.File("Alle.gpi");
  const CliRun r = RunTool({"gpi", "--zusammen", target, parken, radar});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, MessageText(target) + ": 3 Punkte aus 2 Listen (Parken, Radar), 1 Kommentarzeilen\n");
  EXPECT_EQ(r.err, "poiwerk-cli: " + MessageText(target) +
                       ": 1 POI-Zeile ist kein Punkt (Kopfzeilen oder falsche Koordinaten)\n");
  // Categories follow the order of the arguments, and the "@30" of the file name is not part of
  // the category name.
  EXPECT_EQ(CategoryNames(target), (std::vector<std::string>{"Parken", "Radar"}));

  TempDir device;
  FaultyFileSystem fs;
  // The temporary folder has to be registered as a volume, and this file system handed to RunTool,
  // for it to stand in for a device.
  fs.SetVolumes({device.File("")});
  // With --auf the target is a bare file name that lands under Garmin/POI on the device. The lists
  // are swapped against the first run, so the order must swap too.
  const CliRun on =
      RunTool({"gpi", "--auf", device.File(""), "--zusammen", "Camping.gpi", radar, parken}, fs);
  EXPECT_EQ(on.status, 0) << on.err;
  const std::string on_device = testing::PathText(device.path() / "Garmin" / "POI" / "Camping.gpi");
  // rfind with position 0 matches only at the start, so this checks a prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(on.out.rfind(MessageText(on_device) + ": 3 Punkte aus 2 Listen (Radar, Parken)", 0), 0u)
      << on.out;
  EXPECT_EQ(CategoryNames(on_device), (std::vector<std::string>{"Radar", "Parken"}));
}

// A list's BMP that is no symbol: the file is written without it, exit 0,
// and one line of standard error says which and why; --symbol gives every
// list the same one, named behind each.
TEST(CliTogether, EachListsSymbolOrWhyNot) {
  TempDir dir;
  const std::string parken = dir.Write("Parken.asc", "8.1,47.1,\"A\"\n");
  const std::string wasser = dir.Write("Wasser.asc", "9,48,\"W\"\n");
  // Shares its stem with Parken.asc, which is how the run finds it: no argument names it.
  const std::string broken = dir.Write("Parken.bmp", "BM kein Bild");
  const std::string target = dir.File("Alle.gpi");
  const CliRun r = RunTool({"gpi", "--zusammen", target, parken, wasser});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, MessageText(target) + ": 2 Punkte aus 2 Listen (Parken, Wasser), 0 Kommentarzeilen\n");
  EXPECT_EQ(
      r.err.rfind("poiwerk-cli: " + MessageText(broken) + ": " + std::string(kSymbolRefusedText) + ": ", 0),
      0u)
      << r.err;
  // The first line feed must be the last character, so there is exactly one line. Empty text would
  // pass as well, because 0 - 1 wraps round to npos; the prefix check before it rules that out.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_FALSE(testing::ReadGpi(ReadBytes(target)).categories.front().has_bitmap);

  // Named after neither list, so only --symbol can bring it in. The broken Parken.bmp is still
  // there, and the empty error stream below shows that it is no longer tried.
  const std::string symbol = dir.Write("Symbol.bmp", ReadBytes(POIWERK_TEST_BMP));
  const CliRun named = RunTool({"gpi", "--symbol", symbol, "--zusammen", target, parken, wasser});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, MessageText(target) + ": 2 Punkte aus 2 Listen (Parken mit Symbol " +
                           MessageText(symbol) + ", Wasser mit Symbol " + MessageText(symbol) +
                           "), 0 Kommentarzeilen\n");
  EXPECT_EQ(named.err, "");
  for (const testing::GpiCategory& category : testing::ReadGpi(ReadBytes(target)).categories) {
    EXPECT_TRUE(category.has_bitmap) << category.name;
  }
}

TEST(CliTogether, RefusedCallsWriteNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "b");
  const std::string list = dir.Write("Park.asc", "8,47,\"A\"\n");
  // Same file name in another folder: both lists would become a category called Park.
  const std::string same_name = dir.Write("b/Park.asc", "9,48,\"B\"\n");
  const std::string target = dir.File("Alle.gpi");
  // `said` is a fragment looked for anywhere in standard error. Status 2 goes with wrong options
  // or arguments, 1 with trouble over the lists themselves: two of one name, or one that cannot be
  // opened.
  struct Refused {
    std::vector<std::string> args;
    std::string said;
    int status;
  };
  const std::vector<Refused> refused = {
      {{"gpi", "--zusammen"}, "--zusammen braucht eine ZIEL-Datei (", 2},
      {{"gpi", "--zusammen", ""}, "--zusammen braucht eine ZIEL-Datei (", 2},
      {{"gpi", "--zusammen", target}, "keine DATEI angegeben", 2},
      {{"kml", "--zusammen", target, list}, "--zusammen gilt nur für gpi", 2},
      {{"gpi", "--zusammen", dir.File("Alle.txt"), list}, "ZIEL-Datei auf .gpi, nicht ", 2},
      {{"gpi", "--teilen", "5", "--zusammen", target, list}, "nimmt kein --teilen", 2},
      {{"gpi", "--report", "--zusammen", target, list}, "nimmt kein --report", 2},
      {{"gpi", "--nah", "10", "--zusammen", target, list}, "--nah gilt nur für check und --report", 2},
      {{"gpi", "--auf", dir.File(""), "--zusammen", target, list}, "ohne Ordner", 2},
      {{"gpi", "--geraet", "--zusammen", target}, "listet nur die Geräte", 2},
      {{"gpi", "--zusammen", target, list, same_name}, "zwei Listen mit demselben Namen Park", 1},
      {{"gpi", "--zusammen", target, list, dir.File("fehlt.asc")},
       MessageText(dir.File("fehlt.asc")) + ": " + std::string(kInputNotOpenedText),
       1},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.said);
    const CliRun r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Checked after every call, since all cases share the folder: a target or leftover file would
    // show as an extra name. Only the top level is listed, so b/Park.asc does not appear.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Park.asc", "b"}));
  }
}

}  // namespace
}  // namespace poiwerk
