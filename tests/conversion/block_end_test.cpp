// Lists that end exactly where a block of the run ends, in every mode and
// on both ways of running: the last block is the one no later read
// follows, so what a run does with its last block shows here. Each run is
// held to what its files must be by themselves: the scratch copy the
// normalised list, byte for byte; the text modes' lines those of the plain
// model; GPX and KML well-formed and valid, OV2 and GPI records that add
// up, with every point of the list.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "formats/poi_formats.h"
#include "output_checks.h"
#include "reference_model.h"
#include "run/block_sizes.h"
#include "run/run_threads.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using detail::RunThreads;
using testing::ReadBytes;
using testing::TempDir;

constexpr std::size_t kKiB = 1024;

// Points of the usual kind (the short way) and of others (the long way, a
// repair), comment and empty lines, markup in names and comments; the last
// line filled up so that the list is `size` bytes, with `end` behind it.
std::string ListOfSize(std::size_t size, std::string_view end) {
  std::string list;
  for (unsigned i = 0; list.size() + 300 < size; ++i) {
    const std::string lon = std::to_string(6 + i % 9) + "." + std::to_string(100000 + i % 899999);
    const std::string lat = std::to_string(45 + i % 7) + "." + std::to_string(100000 + (i * 7) % 899999);
    switch (i % 6) {
      case 0:
        list +=
            lon + "," + lat + ",\"Platz & <See> 'am' Ufer " + std::to_string(i) + "\",Strom & Wasser > 5\r\n";
        break;
      case 1:
        list += std::to_string(8 + i % 3) + "," + std::to_string(i % 97) + "," + std::to_string(47 + i % 3) +
                ",5,\"Komma \"\"Platz\"\" " + std::to_string(i) + "\",\"T&T <U>\",'frei'\n";
        break;
      case 2:
        list += ";Kommentar & <x> " + std::to_string(i) + "\r";
        break;
      case 3:
        list += "\r\n\n";
        break;
      case 4:
        list += lon + "," + lat + ",\"\tHof\t" + std::to_string(i) + "\"\r\n";
        break;
      default:
        list += lon + "," + lat + ",\"Wiese  am  Bach " + std::to_string(i) + "\"\n";
        break;
    }
  }
  const std::string head = "7.5,46.5,\"Ende & ";
  list += head;
  list.append(size - list.size() - 1 - end.size(), 'x');
  list += '"';
  list += end;
  return list;
}

const ConversionMode kEveryMode[] = {
    ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeAsc, ConversionMode::ModeGpx,
    ConversionMode::ModeKml, ConversionMode::ModeOv2,  ConversionMode::ModeGpi};

bool IsPointMode(ConversionMode mode) {
  return mode != ConversionMode::ModeCsv && mode != ConversionMode::ModeNuvi &&
         mode != ConversionMode::ModeAsc;
}

TEST(BlockEnd, AListThatEndsAtABlocksEndIsCopiedAndConvertedWhole) {
  // A list of one block of each size a run reads in (kReadBlockSizes:
  // on the caller's thread alone, with the worker converting, with the
  // worker also making the normalised blocks), and one of the least size
  // that ends a block of all of them; each with another line end.
  struct Case {
    std::size_t size;
    std::string_view end;
    std::string name;
  };
  const struct {
    std::string_view bytes;
    const char* name;
  } kEnds[] = {{"\r\n", "CR LF"}, {"\n", "LF"}, {"", "no line end"}, {"\r", "CR"}};
  std::vector<Case> cases;
  for (const std::size_t size : detail::kReadBlockSizes) {
    const auto& end = kEnds[cases.size() % std::size(kEnds)];
    cases.push_back({size, end.bytes, std::to_string(size / kKiB) + " KiB, " + end.name});
  }
  for (const auto& end : {kEnds[3], kEnds[0]}) {
    cases.push_back(
        {detail::kCommonBlockEnd, end.bytes,
         std::to_string(detail::kCommonBlockEnd / kKiB) + " KiB (every block's end), " + end.name});
  }
  for (const auto& c : cases) {
    const std::string list = ListOfSize(c.size, c.end);
    ASSERT_EQ(list.size(), c.size);
    for (const ConversionMode mode : kEveryMode) {
      const testing::ModelResult model = testing::ModelConversion(list, mode);
      for (const RunThreads threads : {RunThreads::CallerOnly, RunThreads::WithWorker}) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", " << detail::ExtensionOf(mode) << " mode " << static_cast<int>(mode)
                     << ", " << (threads == RunThreads::WithWorker ? "with worker" : "caller only"));
        TempDir dir;
        const std::string input = dir.Write("liste.asc", list);
        std::uint8_t delete_scratch = 0;  // the scratch copy stays to be looked at
        testing::FaultyFileSystem fs;
        const ConversionResult r = detail::ConvertFileOn(threads, input, mode, delete_scratch, fs);
        ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
        ASSERT_FALSE(r.ScratchPath.empty());
        const std::string scratch = ReadBytes(r.ScratchPath);
        EXPECT_EQ(scratch.size(), model.scratch.size());
        EXPECT_TRUE(scratch == model.scratch);
        EXPECT_EQ(r.ZeilenIn, model.ZeilenIn);
        EXPECT_EQ(r.ZeilenOut, model.ZeilenOut);
        EXPECT_EQ(r.ZeilenKommentar, model.ZeilenKommentar);
        const std::string output = ReadBytes(r.OutputPath);
        if (!IsPointMode(mode)) {
          EXPECT_EQ(output.size(), model.output.size());
          EXPECT_TRUE(output == model.output);
          continue;
        }
        // Every POI line of the list is a point.
        EXPECT_EQ(r.PointsLeftOut, 0);
        std::string problem;
        EXPECT_EQ(testing::PointsIn(output, mode, problem), static_cast<std::size_t>(model.ZeilenOut));
        EXPECT_EQ(problem, "");
        if (mode == ConversionMode::ModeGpx || mode == ConversionMode::ModeKml) {
          EXPECT_EQ(testing::SchemaProblem(r.OutputPath, mode), "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace poiwerk
