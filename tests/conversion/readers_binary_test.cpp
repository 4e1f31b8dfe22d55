// The readers of OV2 and GPI and the rule that tells an input's kind: files
// of our own writers read back, files of GPSBabel's read as GPSBabel reads
// them, records whose sizes do not add up refused with their offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "files/file_system.h"
#include "formats/poi_formats.h"
#include "gpi_reader.h"
#include "ov2_reader.h"
#include "point_file.h"
#include "readers/gpi_reader.h"
#include "readers/input_kind.h"
#include "readers/ov2_reader.h"
#include "readers/record_input.h"
#include "run_program.h"
#include "test_files.h"
#include "unicsv.h"

namespace poiwerk {
namespace {

using readers::InputKind;
using readers::ReadPoint;
using testing::ReadBytes;
using testing::ReadUnicsv;
using testing::TempDir;

using ReaderMaker = std::function<std::unique_ptr<readers::PointReader>(File&)>;

// What one run of a reader leaves behind. Points read before a refusal stay beside the error, so a
// test can check how far the reader came as well as why it stopped.
struct ReadAll {
  std::vector<ReadPoint> points;
  bool failed = false;
  std::string error;
  // Copied from the reader after its last Next; its records_passed_over counts the records that
  // were walked but gave no point.
  readers::ReaderNotes notes;
};

// Drains one reader over one file. A failed open is reported by EXPECT and returns an empty result
// with `failed` still false; ASSERT can't be used here, because it needs a function that returns
// void.
ReadAll ReadFile(const ReaderMaker& make, const std::string& path, FileSystem& fs = RealFileSystem()) {
  ReadAll all;
  std::unique_ptr<File> file;
  const FsResult opened = fs.OpenRead(path, file);
  EXPECT_TRUE(opened.ok()) << opened.error;
  if (!opened.ok()) return all;
  // The reader holds on to the file it is given by reference. As `file` is declared first, it is
  // destroyed after the reader.
  const std::unique_ptr<readers::PointReader> reader = make(*file);
  // One ReadPoint serves every call, so a field that Next did not set would carry over from the
  // point before. The GPI test would notice: its second point has no description and follows one
  // that has.
  ReadPoint point;
  while (reader->Next(point)) all.points.push_back(point);
  // Next gives false at the end and on a refusal alike; only failed() tells the two apart, so it
  // is asked after the loop.
  all.failed = reader->failed();
  all.error = reader->error().error;
  all.notes = reader->notes();
  // Once at the end, it stays there.
  EXPECT_FALSE(reader->Next(point));
  return all;
}

// Puts hand-made bytes through a real file. The return value is complete before `dir` goes out of
// scope, so the file is there for the whole read.
ReadAll ReadBytesWith(const ReaderMaker& make, std::string_view bytes) {
  TempDir dir;
  return ReadFile(make, dir.Write("input", bytes));
}

// Both makers share one function type, so the helpers and the loops over both formats can take
// either.
const ReaderMaker kOv2 = [](File& file) { return readers::MakeOv2Reader(file); };
const ReaderMaker kGpi = [](File& file) { return readers::MakeGpiReader(file); };

// Turns the bytes that the test's record readers return into the UTF-8 that the points hold. It
// calls the readers' own conversion; the conversion itself is checked against literals such as
// "Zürich" in the tests with hand-made records.
std::string Windows1252AsUtf8(std::string_view bytes) {
  std::string out;
  readers::detail::AppendTextAsUtf8(bytes, readers::detail::BinaryText::Windows1252, out);
  return out;
}

// Little-endian pieces of hand-made records.
std::string U32(std::uint32_t value) {
  std::string out(4, '\0');
  // The lowest byte goes first: 0x80002 becomes 02 00 08 00. The value is unsigned, so negative
  // coordinates are cast before they come here and keep their bit pattern.
  for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
  return out;
}
// The low half stands first in U32's bytes, so the first two are the 16-bit number: 1252 is 0x04E4
// and gives E4 04.
std::string U16(std::uint16_t value) { return U32(value).substr(0, 2); }

// The size counts the whole record: one byte of type, four of size and four for each coordinate
// make 13, then the text and its zero byte. A text of six bytes gives 20. Longitude comes before
// latitude, both in hundred-thousandths of a degree.
std::string Ov2Point(std::int32_t x, std::int32_t y, std::string_view text, int type = 2) {
  return std::string(1, static_cast<char>(type)) + U32(static_cast<std::uint32_t>(13 + text.size() + 1)) +
         U32(static_cast<std::uint32_t>(x)) + U32(static_cast<std::uint32_t>(y)) + std::string(text) +
         std::string(1, '\0');
}
// A skipper is 21 bytes, one of type, four of size and sixteen left zero here, followed by the
// block it spans. `extra` falsifies the size without touching the bytes; the sum is made in 64
// bits so that a negative `extra` works.
std::string Ov2Skipper(std::string_view block, std::int32_t extra = 0) {
  return "\x01" + U32(static_cast<std::uint32_t>(static_cast<std::int64_t>(21 + block.size()) + extra)) +
         std::string(16, '\0') + std::string(block);
}

// A GPI text of one language.
std::string GpiText(std::string_view text) {
  // Two lengths have to agree: the outer one counts the language code, the inner length and the
  // text, the inner one the text alone. "ab" gives 6, "EN", 2, "ab", ten bytes in all. The refusal
  // cases below break each of the two in turn.
  return U32(static_cast<std::uint32_t>(text.size() + 4)) + "EN" +
         U16(static_cast<std::uint16_t>(text.size())) + std::string(text);
}
// Unlike in OV2, the size leaves out the eight bytes of type and size before the body, so a record
// takes its size plus 8 in the file.
std::string GpiRecord(std::uint32_t type, std::string_view body) {
  return U32(type) + U32(static_cast<std::uint32_t>(body.size())) + std::string(body);
}
// A record with fields of its own and records nested behind them. The first size covers both, the
// second the own fields alone, and neither counts the twelve bytes of the head. The nested records
// start at 12 plus the second size.
std::string GpiOwnRecord(std::uint32_t type, std::string_view own, std::string_view nested) {
  return U32(type) + U32(static_cast<std::uint32_t>(own.size() + nested.size())) +
         U32(static_cast<std::uint32_t>(own.size())) + std::string(own) + std::string(nested);
}
// Records 0 and 1, which stand before any category; 28 and 20 bytes, 48 together. The signature
// begins at byte 8, behind the type and size of record 0. The literal with the zeros is split
// because "\0" followed by "00" would be read as one octal escape, and its length of 8 is given
// because a plain literal would end at the first zero.
std::string GpiHeader(std::uint16_t code_page = 1252) {
  const std::string name = "Test";
  return GpiRecord(0, "GRMREC00" + U32(0) + U16(0) + U16(static_cast<std::uint16_t>(name.size())) + name) +
         GpiRecord(1, std::string("POI\0\0\0"
                                  "00",
                                  8) +
                          U16(code_page) + U16(0));
}
// Latitude comes first here, the reverse of OV2, and both are in semicircles. The own fields are
// eleven bytes and then the name, so the name's text starts 23 bytes into the record; the refusal
// cases patch it at that place.
std::string GpiPoint(std::int32_t lat, std::int32_t lon, std::string_view name,
                     std::string_view nested = {}) {
  return GpiOwnRecord(0x80002,
                      U32(static_cast<std::uint32_t>(lat)) + U32(static_cast<std::uint32_t>(lon)) + U16(1) +
                          std::string(1, '\0') + GpiText(name),
                      nested);
}
// The head of 12 and the own fields of 16 + 4 + 2 + 1 = 23 put the first nested record 35 bytes
// behind the block's start. The expected offsets below are built from that number.
std::string GpiBlock(std::string_view points) {
  return GpiOwnRecord(0x80008, std::string(16, '\0') + U32(0) + U16(1) + std::string(1, '\0'), points);
}
// Here the second size equals the first: the own fields span the nested records too. A reader has
// to look for them right behind the name and not behind the own fields, as it does in a block.
std::string GpiCategory(std::string_view name, std::string_view nested) {
  const std::string body = GpiText(name) + std::string(nested);
  return U32(0x80009) + U32(static_cast<std::uint32_t>(body.size())) +
         U32(static_cast<std::uint32_t>(body.size())) + body;
}
// Eight bytes that end the file for the reader. What stands behind them is not read, and a file
// without them is accepted as well.
const std::string kGpiEnd = U32(0xFFFF) + U32(0);

TEST(InputKind, TheNameForListsAndOv2TheContentForTheRest) {
  const std::string ov2 = Ov2Skipper(Ov2Point(812346, 4712345, "Zürich"));
  const std::string gpi = GpiHeader() + GpiCategory("Liste", "") + kGpiEnd;
  struct Case {
    std::string path;
    std::string bytes;
    InputKind kind;
    const char* name;
  };
  // A name ending in .asc, in any case of letters, outweighs the content. OV2 needs both, the name
  // and records that add up. GPX, KML and GPI go by content, so "<kml/>" in a.gpx is KML. The
  // strings for ZIP carry explicit lengths where a zero byte would cut the literal.
  const Case cases[] = {
      {"liste.asc", "8.5,47.1,\"Punkt\"\r\n", InputKind::List, "a list"},
      {"LISTE.ASC", "<?xml version=\"1.0\"?><gpx version=\"1.1\">", InputKind::List, "*.asc holds GPX"},
      {"punkte.Asc", gpi, InputKind::List, "*.asc holds GPI"},
      {"punkte.asc", ov2, InputKind::List, "*.asc holds OV2"},
      {"a.gpx", "<gpx version=\"1.1\">", InputKind::Gpx, "GPX at the start"},
      {"a.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- GPSBabel -->\n <gpx>",
       InputKind::Gpx, "behind a mark, the declaration, a comment, blanks"},
      {"a.txt", "<!DOCTYPE gpx><gpx\tcreator=\"x\">", InputKind::Gpx, "behind a document type"},
      {"a.gpx", "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]>\n<gpx>",
       InputKind::Gpx, "behind a document type with an internal subset (the reader refuses its entities)"},
      {"a.gpx", "<gpxdata>", InputKind::List, "another element's name that begins with gpx"},
      {"a.gpx", "<?xml version=\"1.0\"?><!-- not closed <gpx>", InputKind::List, "a comment not closed"},
      {"a.kml", "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">", InputKind::Kml,
       "KML"},
      {"a.gpx", "<kml/>", InputKind::Kml, "the content, not the name"},
      {"a.kmz", std::string("PK\x03\x04\x14\0", 6), InputKind::Kmz, "a ZIP"},
      {"a.zip", std::string("PK\x05\x06", 4), InputKind::List, "an empty ZIP's end record only"},
      {"a.gpi", gpi, InputKind::Gpi, "GPI"},
      {"a", gpi, InputKind::Gpi, "GPI without a name"},
      {"a.gpi", "GRMREC00", InputKind::List, "the signature at the wrong place"},
      {"a.ov2", ov2, InputKind::Ov2, "OV2 whose records add up"},
      {"A.OV2", ov2, InputKind::Ov2, "the name in capitals"},
      {"a.ov2", ov2.substr(0, ov2.size() - 1), InputKind::List, "the whole file one byte short"},
      {"a.ov2", ov2 + "\x02", InputKind::List, "a byte behind the last record"},
      {"a.ov2", "8.5,47.1,\"Punkt\"\r\n", InputKind::List, "a list named *.ov2"},
      {"a.ov2", "", InputKind::List, "an empty file"},
      {"a.dat", ov2, InputKind::List, "OV2 records under another name"},
      {"a.ov2", Ov2Skipper(std::string(1, '\0') + U32(6000) + std::string(6000 - 5, 'x')), InputKind::Ov2,
       "a block that runs on past the bytes looked at"},
      {"a.ov2", Ov2Point(0, 0, "x") + "\x09" + U32(20), InputKind::List, "a record of an unknown type"},
  };
  for (const Case& c : cases) {
    // The rule sees no more than the first kInputKindBytes, as in a run; substr gives the whole
    // content where it is shorter. So a short OV2 must add up exactly, while a block that runs on
    // past the bytes looked at is accepted on what can be seen.
    const std::string_view first = std::string_view(c.bytes).substr(0, readers::kInputKindBytes);
    EXPECT_EQ(readers::InputKindOf(c.path, first), c.kind) << c.name;
  }
}

TEST(ReaderCoordinates, FixedPointTextIsExact) {
  struct Case {
    std::int64_t value;
    int decimals;
    const char* text;
  };
  // Trailing zeros go, and the point with them: 100 with two decimals is "1". The sign must
  // survive a whole part of zero, as in -5 with five decimals, "-0.00005". The range of degrees is
  // not checked, hence 21474.83647.
  const Case cases[] = {{812346, 5, "8.12346"}, {-850000, 5, "-8.5"}, {0, 5, "0"},
                        {-5, 5, "-0.00005"},    {18000000, 5, "180"}, {2147483647, 5, "21474.83647"},
                        {-1, 0, "-1"},          {100, 2, "1"}};
  for (const Case& c : cases)
    EXPECT_EQ(readers::detail::FixedPointText(c.value, c.decimals), c.text) << c.text;
}

// The text of a semicircle is the shortest whose nearest semicircle it is:
// our writer, which takes the nearest, writes the same number again, and a
// coordinate of a list of up to 7 decimals comes back as its digits.
TEST(ReaderCoordinates, SemicirclesTextComesBackToTheSameSemicircle) {
  struct Case {
    std::int32_t semicircles;
    const char* text;
  };
  // 180 degrees are 2^31 semicircles, so 1 << 30 is 90 and INT32_MIN is -180. One semicircle is
  // about 0.000000084 degrees; "0.0000001" is 1.19 of them and rounds back to 1, and no shorter
  // text does.
  const Case cases[] = {{0, "0"},
                        {1 << 30, "90"},
                        {-(1 << 30), "-90"},
                        {INT32_MIN, "-180"},
                        {INT32_MAX, "179.9999999"},
                        {1, "0.0000001"},
                        {-1, "-0.0000001"}};
  for (const Case& c : cases) EXPECT_EQ(readers::SemicirclesText(c.semicircles), c.text) << c.text;
  // The fixed seed makes a failure come back on the next run with the same library.
  std::mt19937 random(34);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  for (int k = 0; k < 200000; ++k) {
    const std::int32_t s = any(random);
    std::int32_t back = 0;
    // ASSERT ends the test at the first mismatch; EXPECT could print one for each of the 200000
    // rounds.
    ASSERT_TRUE(detail::GpiCoordinate(readers::SemicirclesText(s), back));
    ASSERT_EQ(back, s) << readers::SemicirclesText(s);
  }
  // Decimal coordinates as lists write them, through the writer and back.
  std::uniform_int_distribution<std::int64_t> degrees(-1799999999, 1799999999);
  for (int decimals = 0; decimals <= 7; ++decimals) {
    for (int k = 0; k < 20000; ++k) {
      std::int64_t value = degrees(random);
      // Drops one digit for each decimal not wanted: with two decimals 1799999999 becomes 17999,
      // which is 179.99. Division rounds toward zero, so negative values stay within the range
      // too.
      for (int d = decimals; d < 7; ++d) value /= 10;
      // A step of the seventh decimal, 1e-7 degrees, is wider than a semicircle, so two different
      // texts of up to seven decimals can't share one. That is why the digits can be expected
      // back. FixedPointText drops trailing zeros, which makes its text comparable with the
      // shortest one.
      const std::string text = readers::detail::FixedPointText(value, decimals);
      std::int32_t s = 0;
      ASSERT_TRUE(detail::GpiCoordinate(text, s)) << text;
      ASSERT_EQ(readers::SemicirclesText(s), s == INT32_MIN ? "-180" : text);
    }
  }
}

TEST(Ov2Reader, RecordsByTheirTypesAndRefusalsWithTheirOffsets) {
  struct Want {
    std::string lon, lat, name;
  };
  struct Case {
    std::string bytes;
    std::vector<Want> points;
    // Counts skippers and deleted records. A skipper counts once it is entered, even if a record
    // inside it is refused afterwards.
    std::uint64_t passed_over;
    std::string error;  // empty: read to its end
    const char* name;
  };
  // The byte FC before "r" is not valid UTF-8, so this text has to be taken as Windows-1252; the
  // next one is valid UTF-8 and has to stay as it is. One file holds both, so the choice is made
  // for each text.
  const std::string a = Ov2Point(812346, 4712345, "Z\xFCrich");             // Windows-1252
  const std::string b = Ov2Point(-50, -9000000, "M\xC3\xBChle - am Bach");  // UTF-8, " - " kept
  // Type 0 with a size of 9: five bytes of head and four of content, which the reader steps over.
  const std::string deleted = std::string(1, '\0') + U32(9) + "junk";
  const Want wa{"8.12346", "47.12345", "Zürich"};
  const Want wb{"-0.0005", "-90", "Mühle - am Bach"};
  // The offset is that of the refused record's first byte, counted from the start of the file even
  // when the record is nested.
  const auto refused = [](std::uint64_t at, std::string_view why) {
    return "Datensatz bei Byte " + std::to_string(at) + " " + std::string(why);
  };
  // Sizes to trace: `a` has 20 bytes. In the block one byte short, the skipper claims 40 and fits
  // the file, but `a` runs from 21 to 41, so `a` is refused and the skipper has already counted. A
  // point needs at least 14 bytes, so 13 is too short. The unknown type claims 14 bytes where five
  // are left, and the type is what gets reported: it is checked before the size.
  const Case cases[] = {
      {a + b, {wa, wb}, 0, "", "two points, no skippers"},
      {Ov2Skipper(Ov2Skipper(a) + b), {wa, wb}, 2, "", "nested skippers"},
      {deleted + a + Ov2Skipper(""), {wa}, 2, "", "a deleted record and an empty block"},
      {Ov2Point(1, 2, std::string("Name\0ID\0Mehr", 12), 3),
       {{"0.00001", "0.00002", "Name"}},
       0,
       "",
       "type 3: the text up to its first zero byte"},
      {"", {}, 0, "", "an empty file"},
      {a + a.substr(0, 10), {wa}, 0, refused(a.size(), readers::kPastFileEndText), "a record cut off"},
      {a + "\x02" + U32(200) + std::string(20, 'x'),
       {wa},
       0,
       refused(a.size(), readers::kPastFileEndText),
       "a size past the file's end"},
      {a + "\x02" + U32(13) + U32(0) + U32(0),
       {wa},
       0,
       refused(a.size(), readers::kTooShortText),
       "a point without its zero byte"},
      {Ov2Skipper(a, -1),
       {},
       1,
       refused(21, readers::kPastParentText),
       "a block one byte short of its record"},
      {Ov2Skipper(a) + Ov2Skipper("", 2),
       {wa},
       1,
       refused(21 + a.size(), readers::kPastFileEndText),
       "a skipper past the file's end"},
      {"\x01" + U32(20) + std::string(16, '\0'),
       {},
       0,
       refused(0, readers::kTooShortText),
       "a skipper below 21"},
      {a + "\x07" + U32(14),
       {wa},
       0,
       refused(a.size(), std::string(readers::kOv2UnknownTypeText) + "7"),
       "an unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadAll all = ReadBytesWith(kOv2, c.bytes);
    EXPECT_EQ(all.failed, !c.error.empty());
    EXPECT_EQ(all.error, c.error);
    EXPECT_EQ(all.notes.records_passed_over, c.passed_over);
    // Has to be an ASSERT, as the loop below indexes both lists by the expected count.
    ASSERT_EQ(all.points.size(), c.points.size());
    for (std::size_t k = 0; k < c.points.size(); ++k) {
      EXPECT_EQ(all.points[k].lon, c.points[k].lon);
      EXPECT_EQ(all.points[k].lat, c.points[k].lat);
      EXPECT_EQ(all.points[k].name, c.points[k].name);
      EXPECT_EQ(all.points[k].description, "");
      EXPECT_EQ(all.points[k].group, "");
    }
    // The walk of the kind's rule agrees with the reader on a whole file.
    if (!c.bytes.empty()) {
      // `true` says that the bytes are the whole file. The empty file is left out because the two
      // differ there by intent of the tables: the reader takes it as a file of no points, the
      // kind's rule as a list.
      EXPECT_EQ(readers::Ov2RecordsAddUp(c.bytes, true), c.error.empty());
    }
  }
  // Deeper than the nesting allowed.
  std::string deep = a;
  // The loop runs kMostNestedRecords + 1 times. Each skipper adds 21 bytes in front, so the
  // innermost one, the first that is too deep, starts at 21 * kMostNestedRecords.
  for (std::size_t k = 0; k <= readers::kMostNestedRecords; ++k) deep = Ov2Skipper(deep);
  EXPECT_EQ(ReadBytesWith(kOv2, deep).error,
            refused(21 * readers::kMostNestedRecords, readers::kTooDeepText));
}

TEST(GpiReader, RecordsByTheirTypesAndRefusalsWithTheirOffsets) {
  const std::string header = GpiHeader();
  // The first record behind the header starts here; the expected offsets count from it.
  const std::uint64_t h = header.size();
  const std::string description = GpiRecord(0xA, GpiText("Beschreibung \xE4"));
  // All twelve bytes are 1, so a 16-bit speed read at any place in them is 0x0101, 257.
  const std::string alert = GpiRecord(3, std::string(12, '\x01'));
  // The name is split before its "e", which is a hex digit and would otherwise be taken into the
  // escape before it. The coordinates are the ends 90 and -180.
  const std::string p1 = GpiPoint(1 << 30, INT32_MIN,
                                  "Gr\xFC\xDF"
                                  "e",
                                  alert + description);
  const std::string p2 = GpiPoint(-1, 0, "Zwei");
  // A record without points behind the block; the reader must step over it by its size and still
  // end well.
  const std::string bitmap = GpiRecord(5, std::string(300, '\x7F'));
  const auto refused = [](std::uint64_t at, std::string_view why) {
    return "Datensatz bei Byte " + std::to_string(at) + " " + std::string(why);
  };
  struct Case {
    std::string bytes;
    std::size_t points;
    std::string error;
    const char* name;
  };
  const std::string category = GpiCategory("Stellpl\xE4tze", GpiBlock(p1 + p2) + bitmap);
  // The offsets add up from the heads: a category's 12 bytes and the name "C" with 9 lead to its
  // first nested record, hence h + 12 + 9. A block adds 12 + 23, a point named "x" 12 + 20. The
  // cut description claims a body of 10 bytes and has 6. Sizes are checked from the outside in, so
  // a category one byte short of its size gives no point at all, though its points are whole.
  const Case cases[] = {
      {header + category + kGpiEnd + "behind the end", 2, "", "a category of a block of two points"},
      {header + category, 2, "", "no end record"},
      {header + GpiCategory("A", p1) + GpiCategory("B", GpiBlock(p2)) + kGpiEnd, 2, "",
       "points right in a category"},
      {"GRMREC00", 0, std::string(readers::kGpiNoSignatureText), "no record 0"},
      {"", 0, std::string(readers::kGpiNoSignatureText), "an empty file"},
      {GpiHeader(1250) + category, 0, std::string(readers::kGpiCodePageText) + "1250", "code page 1250"},
      {header + category.substr(0, category.size() - 1), 0, refused(h, readers::kPastFileEndText),
       "the category one byte short"},
      {header + GpiCategory("C", GpiBlock(p1).substr(0, 40)), 0,
       refused(h + 12 + 9, readers::kPastParentText), "a block past its category"},
      {header + GpiCategory("C", GpiBlock(GpiPoint(0, 0, "x", GpiRecord(0xA, GpiText("ab")).substr(0, 14)))),
       0, refused(h + 12 + 9 + 12 + 23 + 12 + 19 + 1, readers::kPastParentText),
       "a description past its point"},
      {header + GpiCategory("C", GpiOwnRecord(0x80002, std::string(14, '\0'), "")), 0,
       refused(h + 12 + 9, readers::kTooShortText), "a point's fields too short"},
      {header + GpiCategory("C", U32(0x80008) + U32(4) + U32(5) + "abcd"), 0,
       refused(h + 12 + 9, readers::kGpiOwnFieldsText), "own fields past the record"},
      {header + GpiCategory("C", GpiPoint(0, 0, "x").replace(12 + 11, 4, U32(9))), 0,
       refused(h + 12 + 9, readers::kGpiTextPastRecordText), "a name's size past the point's fields"},
      {header + GpiCategory("C", GpiPoint(0, 0, "x").replace(12 + 11 + 6, 2, U16(2))), 0,
       refused(h + 12 + 9, readers::kGpiTextPastRecordText), "a language's length past the text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadAll all = ReadBytesWith(kGpi, c.bytes);
    EXPECT_EQ(all.failed, !c.error.empty());
    EXPECT_EQ(all.error, c.error);
    EXPECT_EQ(all.points.size(), c.points);
  }
  // The table above checks counts and errors; the first case is read once more for what its points
  // hold.
  const ReadAll all = ReadBytesWith(kGpi, cases[0].bytes);
  ASSERT_EQ(all.points.size(), 2u);
  EXPECT_EQ(all.points[0].lat, "90");
  EXPECT_EQ(all.points[0].lon, "-180");
  // Its alert's speed, 257 hundredths of a metre per second, behind the name.
  EXPECT_EQ(all.points[0].name, "Grüße@9");
  EXPECT_EQ(all.points[0].description, "Beschreibung ä");
  EXPECT_EQ(all.points[0].group, "Stellplätze");
  EXPECT_EQ(all.points[1].lat, "-0.0000001");
  EXPECT_EQ(all.points[1].name, "Zwei");
  EXPECT_EQ(all.points[1].description, "");
  // Code page 65001: UTF-8 as it stands; the points of two categories
  // each with its own.
  const ReadAll utf8 = ReadBytesWith(
      kGpi, GpiHeader(65001) +
                GpiCategory("A", GpiPoint(0, 0,
                                          "Gr\xC3\xBC\xC3\x9F"
                                          "e")) +
                GpiCategory("B", GpiPoint(0, 0, "b", GpiRecord(0xE, "\x01" + GpiText("Notiz")))) + kGpiEnd);
  // The second point's description comes from a record of type 0xE, which has one byte before its
  // text, unlike type 0xA.
  ASSERT_EQ(utf8.points.size(), 2u);
  EXPECT_EQ(utf8.points[0].name, "Grüße");
  EXPECT_EQ(utf8.points[0].group, "A");
  EXPECT_EQ(utf8.points[1].group, "B");
  EXPECT_EQ(utf8.points[1].description, "Notiz");
  // Deeper than the nesting allowed.
  std::string deep = GpiPoint(0, 0, "x");
  // As with OV2, one block more than allowed. Each adds 35 bytes in front, and the file's header
  // comes before them all.
  for (std::size_t k = 0; k <= readers::kMostNestedRecords; ++k) deep = GpiBlock(deep);
  EXPECT_EQ(ReadBytesWith(kGpi, header + deep).error,
            refused(h + 35 * readers::kMostNestedRecords, readers::kTooDeepText));
}

// A file cut anywhere is refused, unless the cut falls between two records
// at the top, where everything before it added up.
TEST(BinaryReaders, TruncatedFilesAreRefused) {
  std::vector<std::string> lines;
  for (int k = 0; k < 300; ++k) {
    lines.push_back(std::to_string(k % 17) + "." + std::to_string(1000 + k) + "," +
                    std::to_string(40 + k % 7) + ".5,\"Punkt " + std::to_string(k) + "\",\"Kommentar\"");
  }
  for (const auto format : {detail::PoiFormat::Ov2, detail::PoiFormat::Gpi}) {
    const bool gpi = format == detail::PoiFormat::Gpi;
    SCOPED_TRACE(gpi ? "gpi" : "ov2");
    const std::string file = testing::PointFile(format, detail::TextEncoding::Windows1252, lines, false);
    // The uncut file has to read well first; otherwise a refusal below would say nothing about the
    // cut.
    const ReadAll whole = ReadBytesWith(gpi ? kGpi : kOv2, file);
    ASSERT_FALSE(whole.failed) << whole.error;
    ASSERT_EQ(whole.points.size(), lines.size());
    TempDir dir;
    const std::string path = dir.File("cut");
    // Starting at 1 and ending below the size, a cut always leaves something and always takes
    // something away. Up to 200 each byte is tried, which surely meets the borders at 31 and 51;
    // from there on the steps are 37.
    for (std::size_t cut = 1; cut < file.size(); cut += cut < 200 ? 1 : 37) {
      testing::WriteBytes(path, std::string_view(file).substr(0, cut));
      const ReadAll all = ReadFile(gpi ? kGpi : kOv2, path);
      // The borders between top records of the GPI: behind record 0, behind record 1 with its 20
      // bytes, and before the end record of 8. OV2 has no exception, which holds as long as no top
      // record of the writer's file ends before the file does.
      const bool at_top_boundary = gpi && (cut == 31 || cut == 51 || cut == file.size() - 8);
      EXPECT_EQ(all.failed, !at_top_boundary) << cut;
      // The signature follows eight bytes of type and size, and its letters GRMREC end at byte 14.
      // A shorter file can't show them and is refused as no GPI, without an offset.
      if (gpi && cut < 14) {
        EXPECT_EQ(all.error, readers::kGpiNoSignatureText) << cut;
      } else if (all.failed) {
        // rfind with position 0 matches at the start only, so this asks whether the error begins
        // with these words.
        EXPECT_EQ(all.error.rfind("Datensatz bei Byte ", 0), 0u) << cut << ": " << all.error;
      }
    }
  }
}

TEST(BinaryReaders, AFailedReadIsTheReadersFailure) {
  TempDir dir;
  // The file has to be large enough for the reader to come back for more bytes; in one that fits a
  // single read, the fault set below might not strike.
  const std::vector<std::string> lines(2000,
                                       "8.5,47.5,\"Ein Punkt mit einem langen Namen, der Platz braucht\"");
  for (const auto format : {detail::PoiFormat::Ov2, detail::PoiFormat::Gpi}) {
    const std::string path =
        dir.Write("in", testing::PointFile(format, detail::TextEncoding::Windows1252, lines, false));
    testing::FaultyFileSystem fs;
    fs.FailAt(testing::Op::Read, 2);
    const ReadAll all = ReadFile(format == detail::PoiFormat::Gpi ? kGpi : kOv2, path, fs);
    EXPECT_TRUE(all.failed);
    // The reader must pass on the file system's own error. Taking the failed read for the end of
    // the file would report a truncated record instead, or nothing.
    EXPECT_NE(all.error.find(testing::FaultyFileSystem::kInjectedError), std::string::npos) << all.error;
  }
}

// Every real list through our writers and back: the points that the tests'
// record readers find, with their names and exact coordinates.
TEST(BinaryReaders, OurOwnFilesReadBack) {
  std::vector<std::filesystem::path> lists = testing::RealDataFiles();
  if (lists.empty()) GTEST_SKIP() << "no real lists found";
  for (const std::filesystem::path& list : lists) {
    SCOPED_TRACE(list.filename().string());
    TempDir dir;
    const std::string input = dir.Write(list.filename().string(), ReadBytes(testing::PathText(list)));
    std::uint8_t delete_scratch = 1;
    const ConversionResult ov2 = ConvertFile(input, ConversionMode::ModeOv2, delete_scratch);
    ASSERT_EQ(ov2.Status, ConversionStatus::StatusCompleted);
    const testing::Ov2File records = testing::ReadOv2(ReadBytes(ov2.OutputPath));
    ASSERT_EQ(records.error, "");
    const ReadAll read_ov2 = ReadFile(kOv2, ov2.OutputPath);
    ASSERT_FALSE(read_ov2.failed) << read_ov2.error;
    ASSERT_EQ(read_ov2.points.size(), records.points.size());
    // A file of our writer has no deleted records to count, so the records passed over are exactly
    // its skippers.
    EXPECT_EQ(read_ov2.notes.records_passed_over, records.blocks.size());
    for (std::size_t k = 0; k < records.points.size(); ++k) {
      const ReadPoint& point = read_ov2.points[k];
      std::int32_t x = 0;
      std::int32_t y = 0;
      // The texts go back through the writer's own scaling, and the integers are compared; two
      // spellings of one number would not matter.
      ASSERT_TRUE(detail::ScaledCoordinate(point.lon, x) && detail::ScaledCoordinate(point.lat, y));
      EXPECT_EQ(x, records.points[k].x) << k;
      EXPECT_EQ(y, records.points[k].y) << k;
      // Our writer's OV2 is Windows-1252; a text that happens to be UTF-8
      // as well is ASCII there.
      EXPECT_EQ(point.name, Windows1252AsUtf8(records.points[k].text)) << k;
    }

    const ConversionResult gpi = ConvertFile(input, ConversionMode::ModeGpi, delete_scratch);
    ASSERT_EQ(gpi.Status, ConversionStatus::StatusCompleted);
    const testing::GpiFile gpi_records = testing::ReadGpi(ReadBytes(gpi.OutputPath));
    ASSERT_EQ(gpi_records.error, "");
    const ReadAll read_gpi = ReadFile(kGpi, gpi.OutputPath);
    ASSERT_FALSE(read_gpi.failed) << read_gpi.error;
    ASSERT_EQ(read_gpi.points.size(), gpi_records.points.size());
    // Both files come from one list, so neither format may lose or add a point.
    EXPECT_EQ(read_gpi.points.size(), read_ov2.points.size());
    for (std::size_t k = 0; k < gpi_records.points.size(); ++k) {
      const ReadPoint& point = read_gpi.points[k];
      std::int32_t lat = 0;
      std::int32_t lon = 0;
      ASSERT_TRUE(detail::GpiCoordinate(point.lat, lat) && detail::GpiCoordinate(point.lon, lon));
      EXPECT_EQ(lat, gpi_records.points[k].lat) << k;
      EXPECT_EQ(lon, gpi_records.points[k].lon) << k;
      // A speed alert comes back behind the name, as the list had it.
      const std::uint16_t speed = gpi_records.points[k].speed;
      // Hundredths of a metre per second times 0.036, which is 9/250, are kilometres per hour;
      // adding 125, half of 250, rounds to the nearest. 1389 gives 12626 / 250 = 50. A speed of 0
      // means that there is no alert to append.
      EXPECT_EQ(point.name, Windows1252AsUtf8(gpi_records.points[k].name) +
                                (speed == 0 ? std::string() : "@" + std::to_string((speed * 9 + 125) / 250)))
          << k;
      EXPECT_EQ(point.description, Windows1252AsUtf8(gpi_records.points[k].description)) << k;
      EXPECT_EQ(point.group, Windows1252AsUtf8(gpi_records.category)) << k;
    }
  }
}

// A missing title gives the header's length, one past the last column, so an optional column has
// to be checked against the row's width before it is used.
std::size_t Column(const std::vector<std::string>& header, const char* title) {
  for (std::size_t k = 0; k < header.size(); ++k) {
    if (header[k] == title) return k;
  }
  return header.size();
}

// Our degrees as GPSBabel's unicsv writes them: six decimals.
std::string SixDecimals(const std::string& degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", std::strtod(degrees.c_str(), nullptr));
  return text;
}

// The points read against GPSBabel's rows, in file order (both read it so).
// OV2's hundred-thousandths are exact in six decimals; GPI's semicircles
// are not, and GPSBabel rounds its own double of them: off by its rounding
// (5e-7) and a semicircle at most.
void ExpectSameAsRows(const ReadAll& all, const std::vector<std::vector<std::string>>& rows, bool gpi) {
  // A failed ASSERT leaves this function only, and the calling test goes on with its own checks.
  ASSERT_FALSE(all.failed) << all.error;
  // Must come before the next check: with no rows at all, size() - 1 would wrap round to a huge
  // number. The first row holds the titles.
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(all.points.size(), rows.size() - 1);
  const std::size_t lat = Column(rows[0], "Latitude");
  const std::size_t lon = Column(rows[0], "Longitude");
  const std::size_t name = Column(rows[0], "Name");
  const std::size_t description = Column(rows[0], "Description");
  for (std::size_t k = 0; k < all.points.size(); ++k) {
    const std::vector<std::string>& row = rows[k + 1];
    // With all rows as wide as the header, an index found in the header is valid in the row too.
    ASSERT_EQ(row.size(), rows[0].size()) << k;
    if (gpi) {
      // About 5.84e-7 degrees: half a unit of the sixth decimal and one semicircle.
      constexpr double kOff = 5e-7 + 180.0 / 2147483648.0;
      EXPECT_NEAR(std::strtod(all.points[k].lat.c_str(), nullptr), std::strtod(row[lat].c_str(), nullptr),
                  kOff)
          << k;
      EXPECT_NEAR(std::strtod(all.points[k].lon.c_str(), nullptr), std::strtod(row[lon].c_str(), nullptr),
                  kOff)
          << k;
    } else {
      // Compared as text, which is stricter than a tolerance: "8.12346" has to become exactly
      // "8.123460".
      EXPECT_EQ(SixDecimals(all.points[k].lat), row[lat]) << k;
      EXPECT_EQ(SixDecimals(all.points[k].lon), row[lon]) << k;
    }
    // unicsv has no column for a field that no point has.
    EXPECT_EQ(all.points[k].name, name < row.size() ? row[name] : "") << k;
    if (gpi && description < row.size()) {
      EXPECT_EQ(all.points[k].description, row[description]) << k;
    }
  }
}

TEST(BinaryReaders, Ov2OfGpsbabel18AsGpsbabelReadsIt) {
  const std::filesystem::path fixtures = testing::PathOf(POIWERK_OV2_FIXTURES);
  for (const char* name : {"swiss_points", "osm_germany_caravansites_1000"}) {
    SCOPED_TRACE(name);
    const std::string ov2 = testing::PathText(fixtures / (std::string(name) + ".ov2"));
    EXPECT_EQ(readers::InputKindOf(ov2, ReadBytes(ov2).substr(0, readers::kInputKindBytes)), InputKind::Ov2);
    const ReadAll all = ReadFile(kOv2, ov2);
    ExpectSameAsRows(
        all, ReadUnicsv(ReadBytes(testing::PathText(fixtures / (std::string(name) + ".ov2.unicsv")))), false);
    // Shows that these files do hold skippers or deleted records, so the comparison above also
    // covers stepping through them.
    EXPECT_GT(all.notes.records_passed_over, 0u);
  }
}

// GPI files that GPSBabel makes at test time from each real list (through
// our GPX), with its alerts, its picture and a category of its own.
TEST(BinaryReaders, GpiOfGpsbabelAsGpsbabelReadsIt) {
  // Empty where the build found no gpsbabel; the test is then skipped and does not fail.
  const std::string gpsbabel = POIWERK_GPSBABEL;
  if (gpsbabel.empty() || !std::filesystem::exists(gpsbabel))
    GTEST_SKIP() << "gpsbabel not found: no GPI of GPSBabel's is read (Debian: gpsbabel)";
  std::vector<std::filesystem::path> lists = testing::RealDataFiles();
  if (lists.empty()) GTEST_SKIP() << "no real lists found";
  for (const std::filesystem::path& list : lists) {
    SCOPED_TRACE(list.filename().string());
    TempDir dir;
    const std::string input = dir.Write(list.filename().string(), ReadBytes(testing::PathText(list)));
    std::uint8_t delete_scratch = 1;
    const ConversionResult gpx = ConvertFile(input, ConversionMode::ModeGpx, delete_scratch);
    ASSERT_EQ(gpx.Status, ConversionStatus::StatusCompleted);
    for (const char* options :
         {"garmin_gpi", "garmin_gpi,category=Stellpl\xC3\xA4tze,alerts=1,proximity=0.5"}) {
      SCOPED_TRACE(options);
      const std::string gpi = dir.File("gpsbabel.gpi");
      // GPSBabel makes the GPI from our GPX and, in the next run, reads that GPI itself; its rows
      // are the reference. Both rounds of options write the same file names, so the check of the
      // exit status also keeps the files of the first round from being read in the second.
      ASSERT_EQ(testing::RunProgram(gpsbabel, {"-i", "gpx", "-f", gpx.OutputPath, "-o", options, "-F", gpi},
                                    dir.File("out"), dir.File("err")),
                0)
          << ReadBytes(dir.File("err"));
      const std::string csv = dir.File("gpsbabel.csv");
      ASSERT_EQ(testing::RunProgram(gpsbabel, {"-i", "garmin_gpi", "-f", gpi, "-o", "unicsv", "-F", csv},
                                    dir.File("out"), dir.File("err")),
                0)
          << ReadBytes(dir.File("err"));
      EXPECT_EQ(readers::InputKindOf(gpi, ReadBytes(gpi).substr(0, readers::kInputKindBytes)),
                InputKind::Gpi);
      const ReadAll all = ReadFile(kGpi, gpi);
      ExpectSameAsRows(all, ReadUnicsv(ReadBytes(csv)), true);
      // Without the option, GPSBabel names the category "My points". The option's name is given in
      // UTF-8 and has to come back as such, whatever code page the file uses.
      const std::string category =
          std::string(options).find("category") != std::string::npos ? "Stellplätze" : "My points";
      for (const ReadPoint& point : all.points) ASSERT_EQ(point.group, category);
    }
  }
}

}  // namespace
}  // namespace poiwerk
