// The libraries the readers of other formats build on, as this build links
// them (Debian's on Linux, the static ones made from Debian's sources for
// Windows): Expat set up as the readers set it up, so that it reads nothing
// but the bytes it is given and expands no entity beyond XML's five; zlib's
// raw inflate, the way a ZIP entry is stored; minizip's unzip over a small
// ZIP with a deflated and a stored entry.
#include <expat.h>
#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_files.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// ---- Expat

struct Parsed {
  bool ok = false;
  XML_Error error = XML_ERROR_NONE;
  std::string elements;  // the start tags, each followed by a blank
  std::string text;      // the character data, as Expat hands it on (UTF-8)
  int entity_declarations = 0;
};

struct ParseContext {
  XML_Parser parser;
  Parsed* parsed;
  bool refuse_entity_declarations;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  static_cast<ParseContext*>(data)->parsed->elements += std::string(name) + ' ';
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  static_cast<ParseContext*>(data)->parsed->text.append(text, static_cast<std::size_t>(length));
}

// Called for every <!ENTITY ...>, general or parameter, internal or external.
void XMLCALL OnEntityDeclaration(void* data, const XML_Char* /*name*/, int /*parameter*/,
                                 const XML_Char* /*value*/, int /*value_length*/, const XML_Char* /*base*/,
                                 const XML_Char* /*system_id*/, const XML_Char* /*public_id*/,
                                 const XML_Char* /*notation*/) {
  auto* context = static_cast<ParseContext*>(data);
  ++context->parsed->entity_declarations;
  if (context->refuse_entity_declarations) XML_StopParser(context->parser, XML_FALSE);
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Expat as the readers use it: no parameter entities (so no external DTD
// either) and no handler for external entities, which is the only way
// Expat ever reads anything but the bytes given to it. With
// refuse_entity_declarations, the first entity declaration stops the parse,
// so that no entity beyond XML's five ever expands.
Parsed Parse(std::string_view document, bool refuse_entity_declarations) {
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  Parsed parsed;
  ParseContext context{parser.get(), &parsed, refuse_entity_declarations};
  // 0 would mean an Expat built without XML_DTD, where the call cannot turn
  // anything off.
  EXPECT_EQ(XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER), 1);
  XML_SetUserData(parser.get(), &context);
  XML_SetElementHandler(parser.get(), OnStart, nullptr);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
  parsed.ok =
      XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
  parsed.error = XML_GetErrorCode(parser.get());
  return parsed;
}

TEST(ExpatTest, ParsesElementsTextAndTheFivePredefinedEntities) {
  struct Case {
    const char* name;
    std::string_view document;
    bool ok;
    XML_Error error;
    const char* elements;
    const char* text;
  };
  const Case cases[] = {
      {"predefined entities and character references",
       "<gpx><wpt lat=\"47.5\" lon=\"7.6\"><name>Platz &amp; Ufer &lt;&gt;&apos;&quot; &#228;&#x20AC;</name>"
       "</wpt></gpx>",
       true, XML_ERROR_NONE, "gpx wpt name ", "Platz & Ufer <>'\" \xc3\xa4\xe2\x82\xac"},
      {"CDATA kept as text", "<a><![CDATA[<b>fett</b> & mehr]]></a>", true, XML_ERROR_NONE, "a ",
       "<b>fett</b> & mehr"},
      {"ISO-8859-1 declared, handed on as UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe4</a>", true, XML_ERROR_NONE, "a ", "\xc3\xa4"},
      // Expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII by itself; any
      // other encoding needs a handler of the program's.
      {"windows-1252 declared is unknown to Expat alone",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>", false, XML_ERROR_UNKNOWN_ENCODING, "",
       ""},
      {"an undeclared entity without a DTD", "<a>&nbsp;</a>", false, XML_ERROR_UNDEFINED_ENTITY, "a ", ""},
      {"a document cut short", "<gpx><wpt>", false, XML_ERROR_NO_ELEMENTS, "gpx wpt ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Parse(c.document, true);
    EXPECT_EQ(parsed.ok, c.ok);
    EXPECT_EQ(parsed.error, c.error) << XML_ErrorString(parsed.error);
    EXPECT_EQ(parsed.elements, c.elements);
    EXPECT_EQ(parsed.text, c.text);
  }
}

TEST(ExpatTest, IsBuiltWithDtdAndNamespaceSupport) {
  // XML_DTD is what makes XML_SetParamEntityParsing (and the amplification
  // limits) work at all; both builds have it, as Debian's does.
  std::vector<std::string> names;
  for (const XML_Feature* feature = XML_GetFeatureList(); feature->feature != XML_FEATURE_END; ++feature) {
    names.emplace_back(feature->name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "XML_DTD"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "XML_NS"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "XML_UNICODE"), names.end());  // text as UTF-8 bytes
}

// What Expat does with entity declarations, set up as above: without the
// guard it expands an internal entity (so the readers need the guard); an
// external entity, general or parameter, and an external DTD are never read
// with or without it, though the file they name is there with a marker in it.
TEST(ExpatTest, ReadsNoExternalEntityAndExpandsNoDeclaredOneBehindTheGuard) {
  const TempDir dir;
  const std::string secret_path = dir.Write("geheim.ent", "<!ENTITY leak \"GEHEIM\">GEHEIM");
  ASSERT_NE(ReadBytes(secret_path).find("GEHEIM"), std::string::npos);
  std::string system_id = secret_path;
  for (char& c : system_id) {
    if (c == '\\') c = '/';
  }
  const std::string general = "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + system_id + "\">]><a>&e;</a>";
  const std::string parameter = "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + system_id + "\"> %p;]><a>&leak;</a>";
  const std::string external_dtd = "<!DOCTYPE a SYSTEM \"" + system_id + "\"><a>&leak;</a>";
  const std::string file_uri = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///" + system_id + "\">]><a>&e;</a>";

  struct Case {
    const char* name;
    std::string document;
    bool guarded;
    bool ok;
    XML_Error error;
    const char* text;
    int declarations;
  };
  const Case cases[] = {
      {"internal entity, unguarded: Expat expands it", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false,
       true, XML_ERROR_NONE, "x", 1},
      {"internal entity, guarded: refused before it expands", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       true, false, XML_ERROR_ABORTED, "", 1},
      {"nested internal entities, guarded: refused at the first",
       "<!DOCTYPE a [<!ENTITY a0 \"lol\"><!ENTITY a1 \"&a0;&a0;&a0;\">]><a>&a1;</a>", true, false,
       XML_ERROR_ABORTED, "", 1},
      {"external general entity, unguarded: skipped, not read", general, false, true, XML_ERROR_NONE, "", 1},
      {"external general entity, guarded: refused", general, true, false, XML_ERROR_ABORTED, "", 1},
      {"external general entity as a file URI, unguarded: skipped, not read", file_uri, false, true,
       XML_ERROR_NONE, "", 1},
      {"external parameter entity, unguarded: not read, its entity stays undeclared", parameter, false, true,
       XML_ERROR_NONE, "", 1},
      {"external parameter entity, guarded: refused", parameter, true, false, XML_ERROR_ABORTED, "", 1},
      {"external DTD, unguarded: not read", external_dtd, false, true, XML_ERROR_NONE, "", 0},
      {"external DTD, guarded: not read either (it declares nothing here)", external_dtd, true, true,
       XML_ERROR_NONE, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Parse(c.document, c.guarded);
    EXPECT_EQ(parsed.ok, c.ok);
    EXPECT_EQ(parsed.error, c.error) << XML_ErrorString(parsed.error);
    EXPECT_EQ(parsed.text, c.text);
    EXPECT_EQ(parsed.entity_declarations, c.declarations);
    EXPECT_EQ(parsed.text.find("GEHEIM"), std::string::npos);
  }
}

// ---- zlib

// "Stellplatz am Rhein, " three times, without the last blank, as a raw
// deflate stream (no zlib header), as a ZIP entry stores it; made by
// another deflate than this zlib's.
constexpr unsigned char kRawDeflate[] = {0x0b, 0x2e, 0x49, 0xcd, 0xc9, 0x29, 0xc8, 0x49, 0x2c,
                                         0xa9, 0x52, 0x48, 0xcc, 0x55, 0x08, 0xca, 0x48, 0xcd,
                                         0xcc, 0xd3, 0x51, 0x08, 0x26, 0x52, 0x10, 0x00};

struct Inflated {
  int status = Z_OK;  // the last status of inflate
  std::string out;
};

// Inflates in steps of a few bytes out, as a reader that streams does.
Inflated InflateRaw(std::string_view in) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  Inflated inflated;
  char step[7];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(step);
    stream.avail_out = sizeof step;
    inflated.status = inflate(&stream, Z_NO_FLUSH);
    inflated.out.append(step, sizeof step - stream.avail_out);
  } while (inflated.status == Z_OK);
  inflateEnd(&stream);
  return inflated;
}

TEST(ZlibTest, InflatesARawDeflateStreamInSteps) {
  const std::string text = "Stellplatz am Rhein, Stellplatz am Rhein, Stellplatz am Rhein";
  const std::string whole(reinterpret_cast<const char*>(kRawDeflate), sizeof kRawDeflate);
  std::string bad_block_type = whole;
  bad_block_type[0] = '\x07';  // a final block of the reserved type 3
  struct Case {
    const char* name;
    std::string in;
    int status;
  };
  const Case cases[] = {
      {"whole", whole, Z_STREAM_END},
      {"cut short: it never ends", whole.substr(0, 12), Z_BUF_ERROR},
      {"a block of a type that does not exist", bad_block_type, Z_DATA_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inflated inflated = InflateRaw(c.in);
    EXPECT_EQ(inflated.status, c.status);
    if (c.status == Z_STREAM_END) {
      EXPECT_EQ(inflated.out, text);
    } else {
      EXPECT_LT(inflated.out.size(), text.size());
      EXPECT_EQ(inflated.out, text.substr(0, inflated.out.size()));
    }
  }
}

// ---- minizip

struct Entry {
  std::string name;
  unsigned long method;
  std::uint64_t compressed;
  std::uint64_t uncompressed;
};

void AddEntry(zipFile zip, const char* name, std::string_view content, int method) {
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method,
                                method == 0 ? 0 : Z_BEST_COMPRESSION),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
}

std::vector<Entry> Directory(unzFile unzip) {
  std::vector<Entry> entries;
  for (int status = unzGoToFirstFile(unzip); status == UNZ_OK; status = unzGoToNextFile(unzip)) {
    unz_file_info64 info{};
    char name[256];
    EXPECT_EQ(unzGetCurrentFileInfo64(unzip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    entries.push_back({name, info.compression_method, info.compressed_size, info.uncompressed_size});
  }
  return entries;
}

// Reads the current entry in steps; the status is that of closing it,
// where minizip compares the CRC.
std::pair<int, std::string> ReadCurrent(unzFile unzip) {
  std::string content;
  if (unzOpenCurrentFile(unzip) != UNZ_OK) return {UNZ_BADZIPFILE, content};
  char step[100];
  int got = 0;
  while ((got = unzReadCurrentFile(unzip, step, sizeof step)) > 0)
    content.append(step, static_cast<std::size_t>(got));
  const int closed = unzCloseCurrentFile(unzip);
  return {got < 0 ? got : closed, content};
}

TEST(MinizipTest, ReadsTheDirectoryAndBothKindsOfEntryOfAZip) {
  const TempDir dir;
  std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml><Document>";
  for (int i = 0; i < 50; ++i)
    kml += "<Placemark><name>Platz</name><Point><coordinates>7.6,47.5</coordinates></Point></Placemark>";
  kml += "</Document></kml>";
  const std::string picture = "\x89PNG\r\n\x1a\nBILDDATEN-OHNE-SINN";
  const std::string path = dir.File("karte.kmz");
  {
    const zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    AddEntry(zip, "doc.kml", kml, Z_DEFLATED);
    AddEntry(zip, "files/bild.png", picture, 0);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  }

  const unzFile unzip = unzOpen64(path.c_str());
  ASSERT_NE(unzip, nullptr);
  const std::vector<Entry> entries = Directory(unzip);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "doc.kml");
  EXPECT_EQ(entries[0].method, static_cast<unsigned long>(Z_DEFLATED));
  EXPECT_EQ(entries[0].uncompressed, kml.size());
  // What a bound on the inflated size is measured against: the sizes of
  // the directory, before anything is inflated.
  EXPECT_LT(entries[0].compressed * 10, entries[0].uncompressed);
  EXPECT_EQ(entries[1].name, "files/bild.png");
  EXPECT_EQ(entries[1].method, 0u);
  EXPECT_EQ(entries[1].compressed, picture.size());
  EXPECT_EQ(entries[1].uncompressed, picture.size());

  ASSERT_EQ(unzLocateFile(unzip, "doc.kml", 1), UNZ_OK);
  EXPECT_EQ(ReadCurrent(unzip), std::make_pair(static_cast<int>(UNZ_OK), kml));
  ASSERT_EQ(unzLocateFile(unzip, "files/bild.png", 1), UNZ_OK);
  EXPECT_EQ(ReadCurrent(unzip), std::make_pair(static_cast<int>(UNZ_OK), picture));
  EXPECT_EQ(unzLocateFile(unzip, "DOC.KML", 1), UNZ_END_OF_LIST_OF_FILE);  // names compared exactly
  EXPECT_EQ(unzClose(unzip), UNZ_OK);
}

TEST(MinizipTest, TellsAStoredEntryWhoseBytesChangedByItsCrc) {
  const TempDir dir;
  const std::string path = dir.File("kaputt.zip");
  {
    const zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    AddEntry(zip, "doc.kml", "<kml>UNVERSEHRT</kml>", 0);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  }
  std::string bytes = ReadBytes(path);
  const std::size_t at = bytes.find("UNVERSEHRT");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'V';
  testing::WriteBytes(path, bytes);

  const unzFile unzip = unzOpen64(path.c_str());
  ASSERT_NE(unzip, nullptr);
  ASSERT_EQ(unzLocateFile(unzip, "doc.kml", 1), UNZ_OK);
  EXPECT_EQ(ReadCurrent(unzip),
            std::make_pair(static_cast<int>(UNZ_CRCERROR), std::string("<kml>VNVERSEHRT</kml>")));
  EXPECT_EQ(unzClose(unzip), UNZ_OK);
}

TEST(MinizipTest, RefusesWhatIsNoZip) {
  const TempDir dir;
  for (const std::string_view bytes : {std::string_view(""), std::string_view("GRMREC00 no zip at all"),
                                       std::string_view("PK\x03\x04 cut short", 14)}) {
    SCOPED_TRACE(std::string(bytes));
    const std::string path = dir.Write("liste.kmz", bytes);
    const unzFile unzip = unzOpen64(path.c_str());
    EXPECT_EQ(unzip, nullptr);
    if (unzip != nullptr) unzClose(unzip);
  }
  EXPECT_EQ(unzOpen64(dir.File("fehlt.kmz").c_str()), nullptr);
}

}  // namespace
}  // namespace poiwerk
