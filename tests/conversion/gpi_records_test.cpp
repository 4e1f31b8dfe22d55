// The GPI's records beyond its points: the list's symbol (its BMP read,
// the bitmap record, each point's reference), the alerts of a speed at the
// end of a name or of the list's name and of a distance, and the file's
// creation time; checked by the tests' own record reader, read back by
// GPSBabel and compared with the records GPSBabel's writer makes for the
// same points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "device/garmin_device.h"
#include "faulty_file_system.h"
#include "formats/bmp.h"
#include "formats/gpi.h"
#include "gpi_reader.h"
#include "run_program.h"
#include "test_files.h"
#include "unicsv.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

void Put32(std::string& out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}
void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// A BMP file as a paint program writes one: the pixel at (x, y) from the
// top left is Pixel(x, y), blue green red; 8 bits take it from a palette of
// `colours` entries, index (x + y) % colours.
struct BmpSpec {
  std::int32_t width = 16;
  std::int32_t height = 16;
  std::uint16_t bits = 24;
  bool top_down = false;
  std::uint32_t compression = 0;
  std::uint32_t colours = 256;
  std::size_t cut = 0;  // bytes left off its end
};

std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) {
  if ((x + y) % 7 == 0) return 0xFF00FF;  // magenta, transparent on the device
  // Green below 0x80: GPSBabel's writer turns a green byte from 0x80 up
  // into a wrong red and fourth byte (it reads blue and green as a signed
  // 16-bit number).
  return ((x * 9) & 0xFF) << 16 | ((y * 5) & 0x7F) << 8 | ((x * y) & 0xFF);
}

std::string Bmp(const BmpSpec& spec) {
  const auto width = static_cast<std::uint32_t>(spec.width);
  const auto height = static_cast<std::uint32_t>(spec.height < 0 ? -spec.height : spec.height);
  const std::uint32_t row = (width * spec.bits + 31) / 32 * 4;
  std::string palette;
  if (spec.bits == 8) {
    for (std::uint32_t k = 0; k < spec.colours; ++k) Put32(palette, Pixel(k, 1));
  }
  std::string pixels;
  for (std::uint32_t stored = 0; stored < height; ++stored) {
    const std::uint32_t y = spec.top_down ? stored : height - 1 - stored;
    const std::size_t start = pixels.size();
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t colour = Pixel(x, y);
      if (spec.bits == 8) {
        pixels += static_cast<char>((x + y) % spec.colours);
      } else {
        pixels += static_cast<char>(colour & 0xFF);
        pixels += static_cast<char>((colour >> 8) & 0xFF);
        pixels += static_cast<char>(colour >> 16);
        if (spec.bits == 32) pixels += '\xFF';
        if (spec.bits == 16) pixels.resize(pixels.size() - 1);
      }
    }
    pixels.resize(start + row, '\0');
  }
  const auto pixels_at = static_cast<std::uint32_t>(14 + 40 + palette.size());
  std::string out = "BM";
  Put32(out, static_cast<std::uint32_t>(pixels_at + pixels.size()));
  Put32(out, 0);
  Put32(out, pixels_at);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, static_cast<std::uint32_t>(spec.top_down ? -static_cast<std::int32_t>(height) : spec.height));
  Put16(out, 1);
  Put16(out, spec.bits);
  Put32(out, spec.compression);
  Put32(out, static_cast<std::uint32_t>(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, spec.bits == 8 ? spec.colours : 0);
  Put32(out, 0);
  out += palette + pixels;
  out.resize(out.size() - spec.cut);
  return out;
}

// The reader takes the three depths, both row orders, and reads the pixels
// from the top row down; it refuses the rest with a reason of its own.
TEST(GpiSymbol, TheBmpReaderTakesWhatAGpiHoldsAndNamesWhyNotTheRest) {
  struct Case {
    const char* what;
    BmpSpec spec;
    const char* refusal;  // empty: taken
  };
  const Case cases[] = {
      {"8 bits, 256 colours, 24 x 24", {24, 24, 8}, ""},
      {"8 bits, 16 colours, bottom-up", {10, 7, 8, false, 0, 16}, ""},
      {"24 bits, bottom-up, odd width", {21, 17, 24}, ""},
      {"24 bits, top-down", {5, 3, 24, true}, ""},
      {"32 bits", {1, 1, 32}, ""},
      {"RLE8", {10, 10, 8, false, 1}, "komprimiert"},
      {"25 pixels wide", {25, 20, 24}, "zu groß: 25 × 20 Pixel"},
      {"25 rows top-down", {20, 25, 24, true}, "zu groß: 20 × 25 Pixel"},
      {"16 bits", {8, 8, 16}, "16 Bit je Pixel"},
      {"no width", {0, 8, 24}, "ohne Pixel"},
      {"a pixel short", {8, 8, 24, false, 0, 256, 1}, "unvollständig"},
      {"more than 256 colours", {8, 8, 8, false, 0, 257}, "mehr als 256 Farben"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detail::BmpImage image;
    std::string refusal;
    const bool taken = detail::ReadBmp(Bmp(c.spec), image, refusal);
    if (*c.refusal != '\0') {
      EXPECT_FALSE(taken);
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      continue;
    }
    ASSERT_TRUE(taken) << refusal;
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(c.spec.width));
    ASSERT_EQ(image.bits, c.spec.bits);
    ASSERT_EQ(image.rows.size(), std::size_t{image.row_bytes} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::size_t at = std::size_t{y} * image.row_bytes + x * (image.bits / 8);
        std::uint32_t colour = 0;
        if (image.bits == 8) {
          colour = image.palette[static_cast<unsigned char>(image.rows[at])];
        } else {
          for (std::size_t k = 0; k < 3; ++k)
            colour |= std::uint32_t{static_cast<unsigned char>(image.rows[at + k])} << (8 * k);
        }
        const std::uint32_t want = image.bits == 8 ? Pixel((x + y) % c.spec.colours, 1) : Pixel(x, y);
        ASSERT_EQ(colour, want) << "pixel " << x << ", " << y;
      }
    }
  }
  std::string refusal;
  detail::BmpImage image;
  EXPECT_FALSE(detail::ReadBmp("GIF89a", image, refusal));
  EXPECT_EQ(refusal, "keine BMP-Datei");
}

TEST(GpiSymbol, ASpeedIsTakenFromTheEndOfANameAsTheLoaderTakesIt) {
  struct Case {
    std::string_view name;
    std::string_view shown;  // the name with the speed taken; as given where none is
    std::uint16_t speed;     // hundredths of a metre per second; 0: none
  };
  const Case cases[] = {
      {"Blitzer A@50", "Blitzer A", 1388},  // 50 km/h: 13.888 m/s
      {"max @36", "max", 1000},
      {"Radar@130", "Radar", 3611},
      {"Tempo@999", "Tempo", 27750},
      {"@50", "@50", 0},
      {"Radar@0", "Radar@0", 0},
      {"Radar@1000", "Radar@1000", 0},
      {"Radar@", "Radar@", 0},
      {"Radar@50km", "Radar@50km", 0},
      {"a@b@30", "a@b", 833},
      {"Hof@5 Nord", "Hof@5 Nord", 0},
  };
  for (const Case& c : cases) {
    std::string_view name = c.name;
    std::uint16_t speed = 0;
    EXPECT_EQ(detail::TakeSpeed(name, speed), c.speed != 0) << c.name;
    EXPECT_EQ(name, c.shown);
    EXPECT_EQ(speed, c.speed) << c.name;
  }
}

constexpr std::string_view kRadarList =
    "7.5,46.5,\"Blitzer A@50\"\r\n"
    "7.6,46.6,\"Platz\"\r\n"
    "; eine Anmerkung\r\n"
    "7.7,46.7,\"Radar @36\",\"eine Beschreibung\"\r\n";

testing::GpiFile ReadGpiFile(const std::string& path) { return testing::ReadGpi(ReadBytes(path)); }

const testing::GpiPoint* PointAt(const testing::GpiFile& file, double lat) {
  for (const testing::GpiPoint& point : file.points) {
    if (std::abs(point.lat / 11930464.7111 - lat) < 1e-4) return &point;
  }
  return nullptr;
}

// The list's own BMP, any case of ".bmp", goes into the file; every point
// refers to it; a name's speed becomes the point's alert, the distance
// every point's.
TEST(GpiSymbol, TheListsOwnBmpAndItsSpeedsAndADistanceGoIntoTheFile) {
  TempDir dir;
  const std::string list = dir.Write("radar.asc", kRadarList);
  dir.Write("radar.BMP", Bmp({12, 10, 8, false, 0, 256}));
#ifndef _WIN32
  // Another list's name, where names differ by case: not this one's. (On
  // Windows it is the same file.)
  dir.Write("Radar.bmp", Bmp({30, 30, 24}));
#endif
  std::uint8_t delete_scratch = 1;
  GpiOptions options;
  options.ProximityMetres = 200;
  const ConversionResult r =
      ConvertFile(list, ConversionMode::ModeGpi, delete_scratch, RealFileSystem(), options);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_EQ(r.GpiSymbolPath, dir.File("radar.BMP"));
  EXPECT_EQ(r.GpiSymbolRefusal, "");
  const testing::GpiFile gpi = ReadGpiFile(r.OutputPath);
  ASSERT_EQ(gpi.error, "");
  ASSERT_TRUE(gpi.has_bitmap);
  EXPECT_EQ(gpi.bitmap_width, 12);
  EXPECT_EQ(gpi.bitmap_height, 10);
  EXPECT_EQ(gpi.bitmap_bits, 8);
  ASSERT_EQ(gpi.points.size(), 3u);
  const struct {
    double lat;
    const char* name;
    std::uint16_t speed;
  } want[] = {{46.5, "Blitzer A", 1388}, {46.6, "Platz", 0}, {46.7, "Radar", 1000}};
  for (const auto& w : want) {
    const testing::GpiPoint* point = PointAt(gpi, w.lat);
    ASSERT_NE(point, nullptr) << w.name;
    EXPECT_EQ(point->name, w.name);
    EXPECT_TRUE(point->alert) << w.name;
    EXPECT_EQ(point->proximity, 200) << w.name;
    EXPECT_EQ(point->speed, w.speed) << w.name;
    EXPECT_TRUE(point->refers_to_bitmap) << w.name;
  }
  EXPECT_EQ(PointAt(gpi, 46.7)->description, "eine Beschreibung");
}

// A list named Radar@30: the category is Radar, and every point without a
// speed of its own has 30 km/h; without a distance the alerts are of the
// speed alone, and without a BMP no point refers to one.
TEST(GpiSymbol, AListsNameGivesItsSpeedToEveryPointWithoutOne) {
  TempDir dir;
  const std::string list = dir.Write("Radar@30.asc", kRadarList);
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(list, ConversionMode::ModeGpi, delete_scratch, RealFileSystem());
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_EQ(r.OutputPath, dir.File("Radar@30.gpi"));
  EXPECT_EQ(r.GpiSymbolPath, "");
  const testing::GpiFile gpi = ReadGpiFile(r.OutputPath);
  ASSERT_EQ(gpi.error, "");
  EXPECT_EQ(gpi.category, "Radar");
  EXPECT_FALSE(gpi.has_bitmap);
  ASSERT_EQ(gpi.points.size(), 3u);
  EXPECT_EQ(PointAt(gpi, 46.5)->speed, 1388);
  EXPECT_EQ(PointAt(gpi, 46.6)->speed, 833);
  EXPECT_EQ(PointAt(gpi, 46.7)->speed, 1000);
  for (const testing::GpiPoint& point : gpi.points) {
    EXPECT_EQ(point.proximity, 0);
    EXPECT_FALSE(point.refers_to_bitmap);
  }
}

// A BMP beside the list that is no symbol: the run completes, says which
// file and why, and writes the very file it writes without one.
TEST(GpiSymbol, ABmpThatIsNoSymbolLeavesTheFileAsWithoutOne) {
  const struct {
    const char* what;
    std::string bmp;
    const char* reason;
  } cases[] = {
      {"compressed", Bmp({10, 10, 8, false, 1}), "komprimiert (nur unkomprimierte BMP)"},
      {"too large", Bmp({32, 32, 24}), "zu groß: 32 × 32 Pixel (höchstens 24 × 24)"},
      {"cut short", Bmp({8, 8, 32, false, 0, 256, 3}), "BMP-Datei unvollständig"},
      {"no BMP", "PNG, not BMP", "keine BMP-Datei"},
  };
  TempDir plain;
  std::uint8_t delete_scratch = 1;
  const ConversionResult without = ConvertFile(plain.Write("liste.asc", kRadarList), ConversionMode::ModeGpi,
                                               delete_scratch, RealFileSystem());
  ASSERT_EQ(without.Status, ConversionStatus::StatusCompleted);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string list = dir.Write("liste.asc", kRadarList);
    const std::string bmp = dir.Write("liste.bmp", c.bmp);
    const ConversionResult r = ConvertFile(list, ConversionMode::ModeGpi, delete_scratch, RealFileSystem());
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
    EXPECT_EQ(r.GpiSymbolPath, bmp);
    EXPECT_EQ(r.GpiSymbolRefusal, c.reason);
    EXPECT_EQ(ReadBytes(r.OutputPath), ReadBytes(without.OutputPath));
  }
  // A symbol named that is not there.
  TempDir dir;
  GpiOptions options;
  options.SymbolPath = dir.File("fehlt.bmp");
  const ConversionResult r = ConvertFile(dir.Write("liste.asc", kRadarList), ConversionMode::ModeGpi,
                                         delete_scratch, RealFileSystem(), options);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted);
  EXPECT_EQ(r.GpiSymbolPath, options.SymbolPath);
  EXPECT_EQ(r.GpiSymbolRefusal, "Datei nicht gefunden");
  EXPECT_EQ(ReadBytes(r.OutputPath), ReadBytes(without.OutputPath));
}

// Each file's time is its own: not 0, within 2015 to 2024, the same for the
// same list and options, another for another list, other options and each
// part; in parts each part holds the symbol.
TEST(GpiCreationTime, EachFileHasItsOwnAndTheSameListTheSame) {
  constexpr std::uint32_t kFrom = 789004800;             // 2015-01-01 in Garmin's seconds
  constexpr std::uint32_t kTo = kFrom + 3652u * 86400u;  // 2025-01-01
  TempDir dir;
  std::uint8_t delete_scratch = 1;
  const auto time_of = [&](const std::string& folder, std::string_view list, const GpiOptions& options) {
    std::filesystem::create_directories(dir.path() / folder);
    const ConversionResult r = ConvertFile(dir.Write(folder + "/liste.asc", list), ConversionMode::ModeGpi,
                                           delete_scratch, RealFileSystem(), options);
    EXPECT_EQ(r.Status, ConversionStatus::StatusCompleted);
    const testing::GpiFile gpi = ReadGpiFile(r.OutputPath);
    EXPECT_EQ(gpi.error, "");
    EXPECT_GE(gpi.created, kFrom);
    EXPECT_LT(gpi.created, kTo);
    return std::pair{gpi.created, ReadBytes(r.OutputPath)};
  };
  const GpiOptions none;
  GpiOptions near;
  near.ProximityMetres = 300;
  const auto first = time_of("a", kRadarList, none);
  EXPECT_EQ(time_of("b", kRadarList, none), first);  // the same bytes, the time and all
  std::set<std::uint32_t> times{first.first};
  times.insert(time_of("c", "7.5,46.5,\"Blitzer A@50\"\r\n", none).first);
  times.insert(time_of("d", kRadarList, near).first);
  std::filesystem::create_directories(dir.path() / "e");
  dir.Write("e/liste.bmp", Bmp({4, 4, 32}));
  times.insert(time_of("e", kRadarList, none).first);
  EXPECT_EQ(times.size(), 4u);

  // In parts of one point.
  std::filesystem::create_directories(dir.path() / "parts");
  dir.Write("parts/liste.bmp", Bmp({4, 4, 32}));
  const ConversionResult parts = ConvertFileInParts(
      dir.Write("parts/liste.asc", kRadarList), ConversionMode::ModeGpi, 1, delete_scratch, RealFileSystem());
  ASSERT_EQ(parts.Status, ConversionStatus::StatusCompleted);
  ASSERT_EQ(parts.PartPaths.size(), 3u);
  std::set<std::uint32_t> part_times;
  for (const std::string& path : parts.PartPaths) {
    const testing::GpiFile gpi = ReadGpiFile(path);
    ASSERT_EQ(gpi.error, "") << path;
    EXPECT_TRUE(gpi.has_bitmap) << path;
    ASSERT_EQ(gpi.points.size(), 1u) << path;
    part_times.insert(gpi.created);
  }
  EXPECT_EQ(part_times.size(), 3u);
}

// Onto a device: the list's BMP beside it, and the distance, go with it.
TEST(GpiSymbol, TheRunOntoADeviceTakesTheListsBmp) {
  TempDir lists;
  TempDir device;
  const std::string list = lists.Write("radar.asc", kRadarList);
  lists.Write("radar.bmp", Bmp({24, 24, 24}));
  std::uint8_t delete_scratch = 1;
  GpiOptions options;
  options.ProximityMetres = 150;
  // The test's folder is the device's volume.
  testing::FaultyFileSystem fs;
  fs.SetVolumes({device.File("")});
  const ConversionResult r =
      ConvertFileOntoDevice(list, device.File(""), delete_scratch, fs, nullptr, options);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_EQ(r.GpiSymbolPath, lists.File("radar.bmp"));
  const testing::GpiFile gpi = ReadGpiFile(r.OutputPath);
  ASSERT_EQ(gpi.error, "");
  EXPECT_TRUE(gpi.has_bitmap);
  EXPECT_EQ(gpi.bitmap_bits, 32);  // 24 bits stored as 32
  for (const testing::GpiPoint& point : gpi.points) EXPECT_EQ(point.proximity, 150);
}

std::string Tool(const char* configured) {
  const std::string path = configured;
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

// GPSBabel reads every point back (the speed onto its name again, as it
// reads a loader's file), and its writer makes the same bitmap record of
// the same BMP and the same alert records for the same points.
TEST(GpiSymbol, GpsbabelReadsItAndWritesTheSameRecords) {
  const std::string gpsbabel = Tool(POIWERK_GPSBABEL);
  if (gpsbabel.empty()) GTEST_SKIP() << "gpsbabel not found: the records are not compared (Debian: gpsbabel)";
  const struct {
    const char* what;
    BmpSpec spec;
  } bmps[] = {
      {"8 bits", {24, 20, 8}},
      {"24 bits", {21, 17, 24}},
      {"32 bits", {16, 16, 32}},
  };
  for (const auto& b : bmps) {
    SCOPED_TRACE(b.what);
    TempDir dir;
    const std::string bmp = dir.Write("radar.bmp", Bmp(b.spec));
    std::uint8_t delete_scratch = 1;
    GpiOptions options;
    options.ProximityMetres = 200;
    const ConversionResult r = ConvertFile(dir.Write("radar.asc", kRadarList), ConversionMode::ModeGpi,
                                           delete_scratch, RealFileSystem(), options);
    ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted);
    const testing::GpiFile ours = ReadGpiFile(r.OutputPath);
    ASSERT_EQ(ours.error, "");

    const std::string read_back = dir.File("read-back.csv");
    ASSERT_EQ(testing::RunProgram(gpsbabel,
                                  {"-i", "garmin_gpi", "-f", r.OutputPath, "-o", "unicsv", "-F", read_back},
                                  dir.File("out"), dir.File("err")),
              0)
        << ReadBytes(dir.File("err"));
    const std::vector<std::vector<std::string>> rows = testing::ReadUnicsv(ReadBytes(read_back));
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> names;
    for (std::size_t k = 1; k < rows.size(); ++k) names.push_back(rows[k][3]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Blitzer A@50", "Platz", "Radar@36"}));

    // The same points for GPSBabel's writer, the names as the device shows
    // them with the speed behind.
    const std::string csv =
        dir.Write("in.csv", "lat,lon,name\n46.5,7.5,Blitzer A@50\n46.6,7.6,Platz\n46.7,7.7,Radar@36\n");
    const std::string theirs_path = dir.File("gpsbabel.gpi");
    ASSERT_EQ(
        testing::RunProgram(gpsbabel,
                            {"-i", "unicsv", "-f", csv, "-o",
                             "garmin_gpi,bitmap=" + bmp + ",alerts=1,proximity=200m", "-F", theirs_path},
                            dir.File("out"), dir.File("err")),
        0)
        << ReadBytes(dir.File("err"));
    const testing::GpiFile theirs = ReadGpiFile(theirs_path);
    ASSERT_EQ(theirs.error, "");
    EXPECT_EQ(ours.bitmap, theirs.bitmap);
    for (const double lat : {46.5, 46.6, 46.7}) {
      ASSERT_NE(PointAt(theirs, lat), nullptr);
      EXPECT_EQ(PointAt(ours, lat)->alert_record, PointAt(theirs, lat)->alert_record) << lat;
      EXPECT_TRUE(PointAt(theirs, lat)->refers_to_bitmap);
    }
  }
}

}  // namespace
}  // namespace poiwerk
