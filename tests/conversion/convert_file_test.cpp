// Whole conversion runs on real files in a temporary folder.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "reference_model.h"
#include "special_files.h"
#include "test_files.h"
#include "text/line_routines.h"

namespace poiwerk {
namespace {

using testing::ModelConversion;
using testing::ReadBytes;
using testing::TempDir;

constexpr auto kCsv = ConversionMode::ModeCsv;
constexpr auto kNuvi = ConversionMode::ModeNuvi;
constexpr auto kAsc = ConversionMode::ModeAsc;
constexpr auto kCompleted = ConversionStatus::StatusCompleted;

// One row of the table: the bytes of liste.asc, the bytes expected in liste.csv, and the expected
// ZeilenIn, ZeilenOut and ZeilenKommentar. In each row `in` is `out` plus `comments`, because a
// line that is empty once its TABs and NULs are gone enters no counter and leaves no line in the
// output.
struct RunCase {
  const char* name;
  std::string input;
  std::string output;
  int in, out, comments;
};

// Input bytes to output bytes in ModeCsv, with the three counters.
TEST(ConvertFile, LineRulesOfTheWholeRun) {
  // This line already has decimal points and needs no repair, so it comes out byte for byte and
  // the rows built from it show the handling of line ends alone.
  const std::string a = R"(8.1,47.2,"A")";
  const RunCase cases[] = {
      {"LF line ends", a + "\n;Kommentar\n", a + "\r\n;Kommentar\r\n", 2, 1, 1},
      {"CR LF line ends", a + "\r\n;Kommentar\r\n", a + "\r\n;Kommentar\r\n", 2, 1, 1},
      {"CR line ends", a + "\r;Kommentar\r", a + "\r\n;Kommentar\r\n", 2, 1, 1},
      {"zero bytes", "", "", 0, 0, 0},
      {"only line ends", "\r\n\n\r\r\n\n", "", 0, 0, 0},
      {"empty lines everywhere", "\n\r\n" + a + "\r\r\n\n;K\n\n\r", a + "\r\n;K\r\n", 2, 1, 1},
      {"comment copied byte for byte", ";a,,b  \"c\"  ,d\n", ";a,,b  \"c\"  ,d\r\n", 1, 0, 1},
      {"blank before the semicolon makes a POI line", " ;K\n", " ;K\r\n", 1, 1, 0},
      {"line of three blanks", "   \n", " \r\n", 1, 1, 0},
      {"TAB inside a line vanishes", "8.1,47.2,\"a\tb\"\n", "8.1,47.2,\"ab\"\r\n", 1, 1, 0},
      {"line of TABs and NULs is empty", "\t\t\n\t", "", 0, 0, 0},
      {"TAB then semicolon is a comment", "\t;K\n", ";K\r\n", 1, 0, 1},
      {"NUL bytes vanish",
       std::string("8.1,\0"
                   "47.2,\"A\"\n",
                   15),
       a + "\r\n", 1, 1, 0},
      {"high bytes unchanged", "8,1,47,2,\"\x80\xE4\xFF\"\n", "8.1,47.2,\"\x80\xE4\xFF\"\r\n", 1, 1, 0},
      {"byte-order mark stays in front", "\xEF\xBB\xBF;K\n", "\xEF\xBB\xBF;K\r\n", 1, 1, 0},
      {"byte 26 in the third line ends the content", "1,2,\"a\"\n3,4,\"b\"\n5,6\x1A,\"c\"\n7,8,\"d\"\n",
       "1,2,\"a\"\r\n3,4,\"b\"\r\n5,6\r\n", 3, 3, 0},
      {"byte 26 at the start of a line", "1,2,\"a\"\r\n\x1A;gone\r\n", "1,2,\"a\"\r\n", 1, 1, 0},
      {"byte 26 at the very end", a + "\r\n\x1A", a + "\r\n", 1, 1, 0},
      {"last line without line end", ";K\n" + a, ";K\r\n" + a + "\r\n", 2, 1, 1},
      {"CR CR LF gives one empty line", "x\r\r\ny", "x\r\ny\r\n", 2, 2, 0},
      {"LF CR is two line ends", "x\n\ry", "x\r\ny\r\n", 2, 2, 0},
      {"decimal commas repaired", "8,5,47,25,\"P\"\n", "8.5,47.25,\"P\"\r\n", 1, 1, 0},
  };
  // Each row gets a folder of its own, so the list of names at the end of the loop proves that the
  // run left its output there and no scratch file.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", c.input);
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, kCsv, delete_scratch);
    EXPECT_EQ(r.Status, kCompleted) << c.name << ": " << r.ErrorText;
    // Without a completed run there may be no output to read, so the row stops here and the
    // remaining rows still run.
    if (r.Status != kCompleted) continue;
    EXPECT_EQ(ReadBytes(dir.File("liste.csv")), c.output) << c.name;
    EXPECT_EQ(r.ZeilenIn, c.in) << c.name;
    EXPECT_EQ(r.ZeilenOut, c.out) << c.name;
    EXPECT_EQ(r.ZeilenKommentar, c.comments) << c.name;
    EXPECT_EQ(r.ErrorText, "") << c.name;
    // The flag goes in as a variable and is read back, since the run could change it. After a run
    // that deleted its scratch file it is still 1.
    EXPECT_EQ(delete_scratch, 1) << c.name;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.csv"})) << c.name;
    EXPECT_EQ(ReadBytes(input), c.input) << c.name << ": the input is only read";
  }
}

// Runs one list through three modes. The comment line comes out unchanged in each; the POI line
// has its decimal commas repaired and, in ModeNuvi, its long name split as well. The counters are
// the same in all three: two lines in, one POI line, one comment.
TEST(ConvertFile, ModesWriteTheirFileAndCompletionText) {
  const std::string input_bytes =
      "; Stellplaetze\r\n8,123456,47.123456,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und "
      "Strom\"\r\n";
  const std::string comment = "; Stellplaetze\r\n";
  const std::string repaired =
      "8.123456,47.123456,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und Strom\"\r\n";
  // ModeNuvi cuts the long name at a blank: the first part keeps that blank and ends in "und ",
  // and "Strom" follows as a second quoted field. No character of the name is lost, and the line
  // still counts as one in ZeilenOut.
  const std::string split =
      "8.123456,47.123456,\"Stellplatz beim Strandbad am Ufer des Sees mit Entsorgung und \",\"Strom\"\r\n";
  struct {
    ConversionMode mode;
    const char* output_name;
    std::string output;
  } modes[] = {{kCsv, "liste.csv", comment + repaired},
               {kNuvi, "liste.csv", comment + split},
               {kAsc, "liste.asc", comment + repaired}};
  for (const auto& m : modes) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", input_bytes);
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, m.mode, delete_scratch);
    ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
    EXPECT_EQ(r.OutputPath, dir.File(m.output_name));
    EXPECT_EQ(ReadBytes(dir.File(m.output_name)), m.output) << m.output_name;
    EXPECT_FALSE(std::filesystem::exists(dir.File("liste.txt"))) << "scratch file deleted";
    EXPECT_EQ(r.ZeilenIn, 2);
    EXPECT_EQ(r.ZeilenOut, 1);
    EXPECT_EQ(r.ZeilenKommentar, 1);
    // ModeAsc puts its result in place of the input, so the folder ends with the single file it
    // began with, and the completion text is one word without a path. The other two modes name the
    // file they wrote.
    if (m.mode == kAsc) {
      EXPECT_EQ(r.CompletionText, "Fertig");
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"});
    } else {
      EXPECT_EQ(r.CompletionText,
                "Fertig: Die Datei: \r\n" + dir.File("liste.csv") +
                    "\r\nist bereit zur Uebertragung ins GPS mit dem Programm \"POI Loader\"");
    }
  }
}

// Runs in `dir` as the current directory, so that relative paths stay inside it.
class InFolder : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so the old one is remembered here and
  // restored in TearDown. The fixture's members are destroyed after TearDown, so the process has
  // left the folder by the time dir_ goes.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  TempDir dir_;
  std::filesystem::path previous_;
};

// Four characters are cut whatever they are, with no search for a dot: "daten/liste" loses "iste"
// and gives "daten/l.csv". "x.as" has just four characters and "abc" fewer, so both leave an empty
// base name and the output is ".csv".
TEST_F(InFolder, BaseNameIsThePathLessItsLastFourCharacters) {
  std::filesystem::create_directory("daten");
  struct {
    const char* input;
    ConversionMode mode;
    const char* output;
  } cases[] = {
      {"daten/liste.asc", kCsv, "daten/liste.csv"},
      {"daten/liste", kCsv, "daten/l.csv"},
      {"x.as", kCsv, ".csv"},
      {"abc", kNuvi, ".csv"},
      {"daten/liste.txt", kCsv, "daten/liste.csv"},
      {"daten/liste.csv", kCsv, "daten/liste.csv"},  // replaces its own input
      {"daten/liste.asc", kAsc, "daten/liste.asc"},
  };
  for (const auto& c : cases) {
    // The path is relative and reaches ConvertFile as it stands; the output path must come back
    // relative too, not made absolute.
    testing::WriteBytes(c.input, "8,1,47,2,\"A\"\n");
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(c.input, c.mode, delete_scratch);
    EXPECT_EQ(r.Status, kCompleted) << c.input << ": " << r.ErrorText;
    if (r.Status != kCompleted) continue;
    EXPECT_EQ(r.OutputPath, c.output) << c.input;
    EXPECT_EQ(ReadBytes(c.output), "8.1,47.2,\"A\"\r\n") << c.input;
    if (c.mode != kAsc) {
      // The completion text carries the output path on a line of its own, spelled as in
      // OutputPath. ModeAsc is left out because its text has no path.
      EXPECT_NE(r.CompletionText.find("\r\n" + std::string(c.output) + "\r\n"), std::string::npos);
    }
    // Clears the folder for the next row, as several rows write the same output name. Where the
    // output is the input, the second remove finds nothing; it then returns false and does not
    // throw.
    std::filesystem::remove(c.output);
    std::filesystem::remove(c.input);
  }
  // Every scratch file was deleted again.
  EXPECT_TRUE(std::filesystem::is_empty("daten"));
  // The rows without a folder in their path worked directly in the current directory, so this
  // checks that they left no scratch file there either.
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"daten"});
}

// The scratch file's usual name is the base name with ".txt", and the next choice is
// "liste~1.txt". With both taken by the user's files the run must find yet another name, and must
// delete that file at the end, not one of the two it passed by.
TEST(ConvertFile, ScratchFileNeverTouchesWhatStandsAtItsPath) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", ";K\n1,2,\"x\"\n");
  const std::string mine = "user's own file\r\n";
  dir.Write("liste.txt", mine);
  dir.Write("liste~1.txt", mine);
  std::uint8_t delete_scratch = 1;
  ConversionResult r = ConvertFile(input, kAsc, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
  EXPECT_EQ(ReadBytes(dir.File("liste.txt")), mine);
  EXPECT_EQ(ReadBytes(dir.File("liste~1.txt")), mine);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.txt", "liste~1.txt"}));

  // A directory at the usual name is passed by as well.
  TempDir other;
  const std::string input2 = other.Write("liste.asc", "1,2,\"x\"\n");
  std::filesystem::create_directory(other.File("liste.txt"));
  // With deletion off the scratch file stays, so its name can be seen: the directory holds
  // "liste.txt", and the file became "liste~1.txt".
  delete_scratch = 0;
  r = ConvertFile(input2, kCsv, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
  EXPECT_EQ(other.Names(), (std::vector<std::string>{"liste.asc", "liste.csv", "liste.txt", "liste~1.txt"}));
  EXPECT_EQ(ReadBytes(other.File("liste~1.txt")), "1,2,\"x\"\r\n")
      << "kept scratch holds the normalised input";
}

// Here the input itself has the name the scratch file would normally take. If the run used that
// path it would overwrite the list and then delete it, so the input's bytes are compared and the
// folder must hold the list and the csv, nothing more.
TEST(ConvertFile, InputNamedTxtIsConvertedAndLeftAlone) {
  TempDir dir;
  const std::string input = dir.Write("liste.txt", "8,1,47,2,\"A\"\n");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, kCsv, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
  EXPECT_EQ(ReadBytes(input), "8,1,47,2,\"A\"\n");
  EXPECT_EQ(ReadBytes(dir.File("liste.csv")), "8.1,47.2,\"A\"\r\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.csv", "liste.txt"}));
}

TEST(ConvertFile, InputThatCannotBeOpenedCreatesNothing) {
  TempDir dir;
  dir.Write("other.asc", "1,2,\"x\"\n");
  // Pipes with no writer and devices (endless ones too) must not make the
  // run wait or read forever. Each comes back with the system's reason.
  const testing::InputsThatAreNoFiles special(dir);
  // Taken after `special` is built, so that entries it put into the folder count as present before
  // the run.
  const auto before = dir.Names();
  // The empty path comes first as a case of its own, then the special inputs are added. Each must
  // give the same status and the same error text; the kind and the system's code are compared just
  // for rows with reason_fixed set.
  std::vector<testing::InputThatIsNoFile> cases = {{std::string(), SystemErrorKind::EmptyPath, 0}};
  cases.insert(cases.end(), special.cases().begin(), special.cases().end());
  for (const auto& [input, kind, code, reason_fixed] : cases) {
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, kAsc, delete_scratch);
    EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened) << input;
    if (reason_fixed) {
      EXPECT_EQ(r.ErrorKind, kind) << input;
      EXPECT_EQ(r.SystemErrorCode, code) << input;
    }
    EXPECT_EQ(r.ErrorText, kInputNotOpenedText) << input;
    EXPECT_EQ(r.OutputPath, "");
    EXPECT_EQ(r.CompletionText, "");
    EXPECT_EQ(r.ZeilenIn + r.ZeilenOut + r.ZeilenKommentar, 0);
    EXPECT_EQ(delete_scratch, 1);
    EXPECT_EQ(dir.Names(), before) << input;
  }
}

// "Łódź.asc" beside "Lódz.asc", which the Windows ANSI code page would make
// of its name: every mode converts the one and leaves the other byte for byte.
TEST(ConvertFile, NameOutsideTheAnsiCodePageBesideItsLookAlike) {
  const std::string look_alike = "7.5,46.9,\"Lodz, nicht anfassen\"\n";
  struct {
    ConversionMode mode;
    const char* output;
  } modes[] = {{kCsv, "Łódź.csv"}, {kNuvi, "Łódź.csv"}, {kAsc, "Łódź.asc"}};
  for (const auto& m : modes) {
    TempDir dir;
    const std::string input = dir.Write("Łódź.asc", "8,5,47,25,\"Łódź\"\n");
    dir.Write("Lódz.asc", look_alike);
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, m.mode, delete_scratch);
    ASSERT_EQ(r.Status, kCompleted) << m.output << ": " << r.ErrorText;
    EXPECT_EQ(r.OutputPath, dir.File(m.output));
    EXPECT_EQ(ReadBytes(dir.File(m.output)), "8.5,47.25,\"Łódź\"\r\n") << m.output;
    EXPECT_EQ(ReadBytes(dir.File("Lódz.asc")), look_alike) << m.output;
    // The names are listed in byte order: "L" is 4C and the first byte of "Ł" in UTF-8 is C5, so
    // the look-alike comes first. In ModeAsc the output is the input's own name, so no third file
    // is expected.
    std::vector<std::string> names = {"Lódz.asc", "Łódź.asc"};
    if (m.mode != kAsc) names.push_back(m.output);
    EXPECT_EQ(dir.Names(), names) << m.output;
  }
}

// Names that Windows would shorten to another file's name (a dot or a blank
// at the end) or that are not UTF-8: the file beside them stays untouched.
TEST(ConvertFile, NamesNearAnExistingFileOpenNothingElse) {
  TempDir dir;
  const std::string bytes = "8,1,47,2,\"A\"\n";
  dir.Write("liste.asc", bytes);
  // The last two names are not valid UTF-8: C5 opens a two-byte character, but a dot follows it,
  // and ED A0 80 would encode the surrogate D800, which UTF-8 excludes. ModeAsc is the mode that
  // replaces its input, so opening "liste.asc" by mistake would show in its bytes.
  for (const std::string& input : {dir.File("liste.asc."), dir.File("liste.asc "), dir.File("liste\xC5.asc"),
                                   dir.File("liste\xED\xA0\x80.asc")}) {
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, kAsc, delete_scratch);
    EXPECT_EQ(r.Status, ConversionStatus::StatusInputNotOpened) << input;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"liste.asc"}) << input;
    EXPECT_EQ(ReadBytes(dir.File("liste.asc")), bytes) << input;
  }
}

// Known before the copy: refused before anything is made.
TEST(ConvertFile, OutputPathTakenByADirectoryFailsAndMakesNothing) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\nB\n");
  std::filesystem::create_directory(dir.File("liste.csv"));
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, kCsv, delete_scratch);
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_NE(r.ErrorText.find(dir.File("liste.csv")), std::string::npos) << r.ErrorText;
  EXPECT_EQ(r.ErrorKind, SystemErrorKind::IsAFolder);
  EXPECT_EQ(r.SystemErrorCode, testing::kFolderAsFileCode);
  // The output path is reported although the run failed, so a caller can tell which name was
  // taken. The empty ScratchPath and the zero ZeilenIn, for a list of two lines, show that the run
  // stopped before it copied anything.
  EXPECT_EQ(r.OutputPath, dir.File("liste.csv"));
  EXPECT_EQ(r.CompletionText, "");
  EXPECT_EQ(r.ZeilenIn, 0);
  EXPECT_EQ(delete_scratch, 1) << "no deletion is tried after a failure";
  EXPECT_EQ(r.ScratchPath, "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.csv"}));
  EXPECT_EQ(ReadBytes(input), "8,1,47,2,\"A\"\nB\n");
}

// The scratch file holds the list after the first step: the TAB is gone and LF has become CR LF,
// so "a", TAB, "b" is kept as "ab" with a full line end.
TEST(ConvertFile, KeptScratchFilesStayWhenDeletingIsOff) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "a\tb\n");
  std::uint8_t delete_scratch = 0;
  const ConversionResult r = ConvertFile(input, kCsv, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted);
  EXPECT_EQ(delete_scratch, 0);
  EXPECT_EQ(ReadBytes(dir.File("liste.txt")), "ab\r\n");
}

// Lines across the 1 MiB blocks of the run: a CR at the end of one block and
// its LF at the start of the next, a line longer than two blocks, a byte 26
// in a later block, every mode against the plain model.
TEST(ConvertFile, StreamingEqualsThePlainModelAcrossBlockEnds) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // The seed is fixed and the standard defines this generator's numbers exactly, so each run of
  // the test builds the same inputs and a failing variant can be repeated.
  std::mt19937 random(7);
  const char* pieces[] = {"8,123456,47,5,\"Stellplatz beim Strandbad am Ufer des Sees mit Strom\"",
                          ";Kommentar",
                          "8.1,47.2,\"Platz  am  See\"",
                          "\t",
                          "",
                          " ",
                          "x-y z"};
  const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\n"};
  std::vector<std::string> inputs;
  // Variant 0 is the plain mix; 1, 2 and 3 each add one special place. A piece with its line end
  // is far shorter than 200 bytes, so the growing text cannot jump over the window that variant 1
  // waits for.
  for (int variant = 0; variant < 4; ++variant) {
    std::string bytes;
    while (bytes.size() < 3 * kBlock) {
      if (variant == 1 && bytes.size() > kBlock - 200 && bytes.size() < kBlock) {
        // Fills up to 1,048,575 bytes, so the CR takes index 1,048,575, the last of the first
        // block, and the LF index 1,048,576, the first of the second. A run that forgot the CR
        // between blocks would see two line ends. The size is then past kBlock, so this happens
        // once.
        bytes.append(kBlock - 1 - bytes.size(), 'a');  // CR on the last byte of block 1
        bytes += "\r\n";
      }
      bytes += pieces[random() % std::size(pieces)];
      bytes += ends[random() % std::size(ends)];
    }
    // Inserts 2,097,169 letters from offset 524,288 on. They cover the whole second block, so the
    // run meets a block without any line end and must carry the unfinished line across it.
    if (variant == 2) bytes.insert(kBlock / 2, std::string(2 * kBlock + 17, 'L'));
    // The byte 26 lands at offset 1,053,576, inside the second block. What follows it, about two
    // thirds of the input, must be missing from the output, the scratch file and the counters
    // alike.
    if (variant == 3) bytes.insert(kBlock + 5000, "\x1A");
    inputs.push_back(bytes);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const ConversionMode mode : {kCsv, kNuvi}) {
      TempDir dir;
      const std::string input = dir.Write("big.asc", inputs[i]);
      // Deletion is off so that the scratch file can be compared with the model as well as the
      // output.
      std::uint8_t delete_scratch = 0;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      EXPECT_EQ(r.Status, kCompleted) << "variant " << i;
      const auto model = ModelConversion(inputs[i], mode);
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes of them,
      // on a mismatch.
      EXPECT_TRUE(ReadBytes(dir.File("big.csv")) == model.output) << "variant " << i;
      EXPECT_TRUE(ReadBytes(dir.File("big.txt")) == model.scratch) << "variant " << i;
      EXPECT_EQ(r.ZeilenIn, model.ZeilenIn);
      EXPECT_EQ(r.ZeilenOut, model.ZeilenOut);
      EXPECT_EQ(r.ZeilenKommentar, model.ZeilenKommentar);
    }
  }
}

// Each list is read once and written as "liste.asc" into a new folder for each mode, so ModeAsc
// replaces a copy and never the real list. Without any lists the test is skipped, not failed.
TEST(ConvertFile, RealListsInEveryModeMatchTheModel) {
  const auto files = testing::RealDataFiles();
  if (files.empty()) GTEST_SKIP() << "no real lists found (POIWERK_REALDATA)";
  for (const auto& file : files) {
    const std::string bytes = ReadBytes(file.string());
    for (const ConversionMode mode : {kCsv, kNuvi, kAsc}) {
      TempDir dir;
      const std::string input = dir.Write("liste.asc", bytes);
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      EXPECT_EQ(r.Status, kCompleted) << file << " mode " << static_cast<int>(mode);
      if (r.Status != kCompleted) continue;
      const auto model = ModelConversion(bytes, mode);
      const std::string output = ReadBytes(r.OutputPath);
      EXPECT_TRUE(output == model.output) << file << " mode " << static_cast<int>(mode);
      // Holds without the model: a line that is counted on input is either a POI line or a
      // comment, never both and never neither.
      EXPECT_EQ(r.ZeilenIn, r.ZeilenOut + r.ZeilenKommentar);
      EXPECT_EQ(r.ZeilenIn, model.ZeilenIn);
      EXPECT_EQ(r.ZeilenKommentar, model.ZeilenKommentar);
    }
  }
}

TEST(ConvertFile, RealCaravanListSplitsItsLongNames) {
  const auto dir_of_lists = testing::RealDataDir();
  const auto path = dir_of_lists / "osm_germany_caravansites.asc";
  // The empty folder is tested first: `path` would then be the bare file name, looked up in the
  // current directory.
  if (dir_of_lists.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no real lists found";
  TempDir dir;
  const std::string input = dir.Write("liste.asc", ReadBytes(path.string()));
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, kNuvi, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted);
  const std::string output = ReadBytes(r.OutputPath);
  std::size_t lines = 0, split_lines = 0, pos = 0;
  // Walks the output line by line, with `pos` at the start of a line and two bytes added to step
  // over CR LF. The assertion inside also ends the loop: with npos as `end`, the addition would
  // wrap around to 1 and the walk would begin again.
  while (pos < output.size()) {
    const std::size_t end = output.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    const std::string line = output.substr(pos, end - pos);
    ++lines;
    // A quote, a comma and a quote in a row stand between two quoted fields, which is the mark a
    // split name leaves.
    if (line.find("\",\"") != std::string::npos) ++split_lines;
    pos = end + 2;
  }
  // Comment lines are in the output too, so the number of lines equals ZeilenIn and not ZeilenOut.
  EXPECT_EQ(lines, static_cast<std::size_t>(r.ZeilenIn));
  EXPECT_GE(r.ZeilenOut, 4035);
  // Names of more than about 55 characters pass 170 display units.
  EXPECT_EQ(split_lines, 30u);
}

// One step from 2,147,483,647 must give -2,147,483,648. A plain ++ on a signed integer at its
// maximum is undefined behaviour in C++, so CountUp has to get this result in another way, and
// code that counts lines must go through it.
TEST(LineCounters, WrapInsteadOfOverflowing) {
  std::int32_t counter = INT32_MAX;
  detail::CountUp(counter);
  EXPECT_EQ(counter, INT32_MIN);
}

}  // namespace
}  // namespace poiwerk
