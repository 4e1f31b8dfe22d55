// The readers of GPX, KML and KMZ: the shapes of the files people receive
// (GPSBabel's, Google My Maps', OsmAnd's, Organic Maps'), hostile files,
// files cut into reads of any size, and the real lists as GPSBabel writes
// and reads them.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "in_memory_file.h"
#include "readers/gpx_reader.h"
#include "readers/kml_reader.h"
#include "readers/kmz_reader.h"
#include "run_program.h"
#include "test_files.h"
#include "text/message_text.h"
#include "unicsv.h"

namespace poiwerk {
namespace {

using readers::ReaderNotes;
using readers::ReadPoint;
using testing::InMemoryFile;
using testing::ReadBytes;
using testing::ReadUnicsv;
using testing::TempDir;

// Default of ReadAll's most_per_read: the largest std::size_t, a limit no request can exceed, so a
// read is never cut short on purpose.
constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();
// The tests below state their limits in multiples of this value, 65,536 bytes. If the readers
// change the size of their reads, it has to follow, or those limits become too strict or too
// loose.
constexpr std::size_t kBlock = 64 * 1024;  // what the XML readers read at once

enum class Format { Gpx, Kml, Kmz };

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a format is added. The nullptr is reached only for a value outside the enumeration, and the
// callers use the result without checking it.
std::unique_ptr<readers::PointReader> MakeReader(Format format, File& file) {
  switch (format) {
    case Format::Gpx:
      return readers::MakeGpxReader(file);
    case Format::Kml:
      return readers::MakeKmlReader(file);
    case Format::Kmz:
      return readers::MakeKmzReader(file);
  }
  return nullptr;
}

// A point as one line: "lon lat | name | description | group".
std::string Shown(const ReadPoint& point) {
  // Longitude comes first, as in KML's coordinates and unlike the lat-lon order of most GPX
  // samples below. The coordinates are the reader's own text, so "+3" stays "+3". An empty field
  // leaves its separators standing: a point with just a name shows as "2 1 | n |  | ".
  return point.lon + " " + point.lat + " | " + point.name + " | " + point.description + " | " + point.group;
}

// What one complete pass over a file gave. The same points are kept twice: as lines for comparing
// whole lists at once, and as they were read for checks of single fields. The value furthest is
// the file's own account of how far it was read, which the tests compare with a limit in bytes.
struct Outcome {
  std::vector<std::string> points;
  std::vector<ReadPoint> read;
  ReaderNotes notes;
  std::string error;  // empty when the reader did not fail
  std::uint64_t furthest = 0;
};

// Runs a reader until Next returns false and collects everything it reports. The file is declared
// before the reader and so destroyed after it, which matters because the reader goes on reading
// from it during Next. The checks are EXPECTs because an ASSERT cannot be used in a function that
// returns a value.
Outcome ReadAll(Format format, const std::string& bytes, std::size_t most_per_read = kAnySize) {
  InMemoryFile file(bytes, most_per_read);
  const std::unique_ptr<readers::PointReader> reader = MakeReader(format, file);
  Outcome outcome;
  ReadPoint point;
  // One ReadPoint serves for all calls, so a field left over from the point before would show up
  // in the results. In GPSBabel's GPX sample the first waypoint has a description and the second
  // has none, and the second must come out empty.
  while (reader->Next(point)) {
    outcome.points.push_back(Shown(point));
    outcome.read.push_back(point);
  }
  EXPECT_FALSE(reader->Next(point));  // the end stays the end
  // An empty error text stands for success in Outcome. A reader that failed without a text would
  // therefore pass for a good one, which the EXPECT below rules out.
  if (reader->failed()) {
    outcome.error = reader->error().error;
    EXPECT_FALSE(outcome.error.empty());
  }
  // Taken after the end, when all the counting is done: route points or points without coordinates
  // may also stand behind the last point handed out.
  outcome.notes = reader->notes();
  outcome.furthest = file.furthest();
  return outcome;
}

// Filled by position in the tables below, so the order of the fields matters, and a later field
// can be set only with the ones before it. A case with five route points and no failure ends in
// "", 5; one with missing coordinates needs "", 0 before its count.
struct Case {
  const char* name;
  std::string document;
  std::vector<std::string> points;
  std::string error = "";
  std::uint64_t route_points = 0;
  std::uint64_t without = 0;
  std::vector<std::string> named_without = {};
};

// Each case also read in reads of 1 and 7 bytes: the points and the
// outcome do not depend on where the file's blocks end.
void CheckCases(Format format, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads of one byte put a border inside each tag, reference and multi-byte character. Reads of
    // seven bytes put borders at shifting places with several characters between them. The trace
    // shows the size, with kAnySize as a very large number.
    for (const std::size_t most : {kAnySize, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(most);
      const Outcome outcome = ReadAll(format, c.document, most);
      EXPECT_EQ(outcome.points, c.points);
      EXPECT_EQ(outcome.error, c.error);
      EXPECT_EQ(outcome.notes.route_points, c.route_points);
      EXPECT_EQ(outcome.notes.without_coordinates, c.without);
      EXPECT_EQ(outcome.notes.named_without, c.named_without);
      // Whatever encoding a document declares, the texts handed out have to be UTF-8.
      for (const ReadPoint& point : outcome.read) {
        EXPECT_TRUE(IsValidUtf8(point.name + point.description + point.group));
      }
    }
  }
}

// An opening tag alone, without an XML declaration or a line break. The cases append the closing
// tag themselves, except the one that is cut short on purpose, and the line numbers in the
// expected errors count just the breaks they add.
const char* const kGpx11 = "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">";

TEST(GpxReaderTest, ReadsTheWaypointsOfEveryShape) {
  // The time and bounds in front of the waypoints must not produce a point. The escaped tags in
  // the name are decoded to <b>Ufer</b> and stay there: a GPX name is not treated as HTML.
  const std::string gpsbabel =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.0\" creator=\"GPSBabel - https://www.gpsbabel.org\" "
      "xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
      "  <time>2024-01-03T23:37:04.293Z</time>\n"
      "  <bounds minlat=\"-33.123456000\" minlon=\"7.600000000\" maxlat=\"47.500000000\" "
      "maxlon=\"151.500000000\"/>\n"
      "  <wpt lat=\"47.500000000\" lon=\"7.600000000\">\n"
      "    <name>Platz &amp; &lt;b&gt;Ufer&lt;/b&gt;</name>\n"
      "    <cmt>Beschreibung mit, Komma</cmt>\n"
      "    <desc>Beschreibung mit, Komma</desc>\n"
      "  </wpt>\n"
      "  <wpt lat=\"-33.123456000\" lon=\"151.500000000\">\n"
      "    <name>Zweiter</name>\n"
      "  </wpt>\n"
      "</gpx>\n";
  // Holds three names that belong to no waypoint or group: the one in metadata, the osmand
  // elements inside a waypoint, and the group element in the closing extensions. The third
  // waypoint has no type and follows two that do, so its group must be empty again.
  const std::string osmand =
      "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n"
      "<gpx version=\"1.1\" creator=\"OsmAnd~ 4.6.8\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:osmand=\"https://osmand.net\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
      "  <metadata><name>favourites</name></metadata>\n"
      "  <wpt lat=\"47.5601234\" lon=\"7.5889876\">\n"
      "    <time>2024-05-01T10:00:00Z</time>\n"
      "    <name>Stellplatz Rhein</name>\n"
      "    <desc>Strom 2 \xE2\x82\xAC</desc>\n"
      "    <type>Stellpl\xC3\xA4tze</type>\n"
      "    <extensions>\n"
      "      <osmand:address>Basel</osmand:address>\n"
      "      <osmand:color>#eecc22</osmand:color>\n"
      "    </extensions>\n"
      "  </wpt>\n"
      "  <wpt lat=\"46.1\" lon=\"-1.25\"><name>Hafen</name><type>Stellpl\xC3\xA4tze</type></wpt>\n"
      "  <wpt lat=\"46.2\" lon=\"-1.5\"><name>Ohne Gruppe</name></wpt>\n"
      "  <extensions><osmand:points_groups><group name=\"Stellpl\xC3\xA4tze\" color=\"#eecc22\"/>"
      "</osmand:points_groups></extensions>\n"
      "</gpx>\n";
  // Rules the expected values fix: cmt wins over desc even when it comes later, and of two names
  // the last one stays. Blanks around a number are dropped, so " 1.5 " gives 1.5, while "47,5",
  // "1e5", "" and "-" are no numbers. The five route points are two rtept and three trkpt. A
  // waypoint without usable coordinates is counted even if it has no name, and then adds an empty
  // entry to the named ones. Points read before a failure are still handed out.
  CheckCases(
      Format::Gpx,
      {
          {"GPSBabel's GPX 1.0",
           gpsbabel,
           {"7.600000000 47.500000000 | Platz & <b>Ufer</b> | Beschreibung mit, Komma | ",
            "151.500000000 -33.123456000 | Zweiter |  | "}},
          {"OsmAnd's favourites: the group in <type>, extensions passed over",
           osmand,
           {"7.5889876 47.5601234 | Stellplatz Rhein | Strom 2 \xE2\x82\xAC | Stellpl\xC3\xA4tze",
            "-1.25 46.1 | Hafen |  | Stellpl\xC3\xA4tze", "-1.5 46.2 | Ohne Gruppe |  | "}},
          {"the comment before the description, each without blanks at its ends",
           std::string(kGpx11) +
               "<wpt lat=\" 1.5 \" lon=\"2\"><name>\n  beide\n</name><desc>D</desc><cmt> C </cmt></wpt>"
               "<wpt lat=\"1\" lon=\"2\"><name>nur desc</name><desc>D</desc></wpt>"
               "<wpt lat=\"1\" lon=\"2\"><cmt>nur cmt, kein Name</cmt></wpt>"
               "<wpt lon=\"-0.5\" lat=\"+3\"><name>a</name><name>zweiter Name</name></wpt></gpx>",
           {"2 1.5 | beide | C | ", "2 1 | nur desc | D | ", "2 1 |  | nur cmt, kein Name | ",
            "-0.5 +3 | zweiter Name |  | "}},
          {"the texts of a link and of other elements are no name",
           std::string(kGpx11) +
               "<wpt lat=\"1\" lon=\"2\"><ele>12</ele><link href=\"http://x\"><text>Link</text></link>"
               "<sym>Flag</sym><name>Echt</name></wpt></gpx>",
           {"2 1 | Echt |  | "}},
          {"CDATA, character references, an ISO-8859-1 file",
           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><wpt lat=\"1\" lon=\"2\">"
           "<name><![CDATA[<Gro\xDF>]]> &#x20AC; &#228;</name></wpt></gpx>",
           {"2 1 | <Gro\xC3\x9F> \xE2\x82\xAC \xC3\xA4 |  | "}},
          {"route and track points are counted, not read",
           std::string(kGpx11) +
               "<rte><name>Tour</name><rtept lat=\"1\" lon=\"2\"><name>R1</name></rtept>"
               "<rtept lat=\"1\" lon=\"2\"/></rte>"
               "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" "
               "lon=\"2\"/></trkseg></trk>"
               "<wpt lat=\"3\" lon=\"4\"><name>W</name></wpt></gpx>",
           {"4 3 | W |  | "},
           "",
           5},
          {"a waypoint without numbers for coordinates is counted and named",
           std::string(kGpx11) + "<wpt lat=\"1\"><name>ohne lon</name></wpt><wpt lat=\"47,5\" "
                                 "lon=\"7\"><name>Komma</name></wpt>"
                                 "<wpt lat=\"1e5\" lon=\"7\"/><wpt lat=\"\" lon=\"-\"><name>leer</name></wpt>"
                                 "<wpt lat=\"1\" lon=\"2\"><name>gut</name></wpt></gpx>",
           {"2 1 | gut |  | "},
           "",
           0,
           4,
           {"ohne lon", "Komma", "", "leer"}},
          {"no namespace at all",
           "<gpx><wpt lat=\"1\" lon=\"2\"><name>n</name></wpt></gpx>",
           {"2 1 | n |  | "}},
          {"a waypoint below another element is none",
           std::string(kGpx11) + "<extensions><wpt lat=\"1\" lon=\"2\"/></extensions></gpx>",
           {}},
          {"a KML is no GPX",
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>",
           {},
           "keine GPX-Datei: das erste Element ist <kml>"},
          {"an empty file",
           "",
           {},
           "kein gültiges XML in Zeile 1: kein Element, oder die Datei endet vor dem Schluss ihrer Elemente"},
          {"cut short: the points before the cut, then the failure",
           std::string(kGpx11) + "\n<wpt lat=\"1\" lon=\"2\"><name>a</name></wpt>\n<wpt lat=\"3\" lo",
           {"2 1 | a |  | "},
           "kein gültiges XML in Zeile 3: die Datei endet mitten in einer Markierung"},
          {"a mismatched end tag",
           std::string(kGpx11) + "\n\n<wpt lat=\"1\" lon=\"2\"></name></gpx>",
           {},
           "kein gültiges XML in Zeile 3: das End-Tag passt nicht zum offenen Element"},
      });
}

TEST(GpxReaderTest, TakesTheEncodingsOlderProgramsDeclare) {
  // The name is inserted as raw bytes in the declared encoding and not converted, so the test
  // decides what the reader has to decode.
  const auto gpx = [](const char* encoding, const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
           "\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>" + name + "</name></wpt></gpx>";
  };
  // The byte-order mark of little-endian UTF-16. The document behind it has no XML declaration, so
  // the mark is what gives the encoding away.
  std::string utf16 = "\xFF\xFE";
  // Appending a zero byte makes a UTF-16 unit of any character below 0x100: \xE4 becomes E4 00,
  // which is U+00E4. The literal is wrapped in a std::string because a loop over the bare array
  // would also visit its terminating zero.
  for (const char c : std::string("<gpx><wpt lat=\"1\" lon=\"2\"><name>\xE4</name></wpt></gpx>")) {
    utf16 += c;
    utf16 += '\0';
  }
  // Byte 0x80 is the euro sign in Windows-1252, and 0xA4 is it in ISO-8859-15, where ISO-8859-1
  // has another character. Byte 0x81 has no character in Windows-1252 and comes out as U+FFFD, the
  // replacement character, without failing the file. A lone \xE4 before a "<" is not valid UTF-8,
  // so there the whole file fails.
  CheckCases(Format::Gpx,
             {
                 {"Windows-1252",
                  gpx("windows-1252", "\x80 \x84\x93 \xE4 \x81"),
                  {"2 1 | \xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C \xC3\xA4 \xEF\xBF\xBD |  | "}},
                 {"Windows-1252 as cp1252, in capitals", gpx("CP1252", "\x80"), {"2 1 | \xE2\x82\xAC |  | "}},
                 {"ISO-8859-15", gpx("ISO-8859-15", "\xA4 \xE4"), {"2 1 | \xE2\x82\xAC \xC3\xA4 |  | "}},
                 {"UTF-16 with its byte-order mark", utf16, {"2 1 | \xC3\xA4 |  | "}},
                 {"UTF-8 declared but not written",
                  gpx("UTF-8", "\xE4"),
                  {},
                  "kein gültiges XML in Zeile 1: ungültiges Zeichen oder ungültige Markierung"},
                 {"an encoding nobody reads",
                  gpx("KOI8-R", "x"),
                  {},
                  "kein gültiges XML in Zeile 1: unbekannte Zeichenkodierung"},
             });
}

TEST(KmlReaderTest, ReadsThePlacemarksOfEveryShape) {
  // Four Placemarks, of which one has a Point. The coordinates of the line and the polygon must
  // not be taken for a place, and an address alone gives no coordinates, so the other three are
  // counted and named. The literal is split after \x9F because the "e" that follows is a
  // hexadecimal digit and would otherwise become part of the escape.
  const std::string my_maps =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "  <Document>\n"
      "    <name>Stellpl\xC3\xA4tze 2024</name>\n"
      "    <description/>\n"
      "    <Style id=\"icon-1899-0288D1-normal\"><IconStyle><scale>1</scale><Icon>"
      "<href>https://www.gstatic.com/mapspro/images/stock/503-wht-blank_maps.png</href></Icon></IconStyle>"
      "</Style>\n"
      "    <Folder>\n"
      "      <name>Frankreich</name>\n"
      "      <Placemark>\n"
      "        <name>Aire de Camping-Car</name>\n"
      "        <description><![CDATA[Ver- und Entsorgung<br>12 \xE2\x82\xAC pro Nacht<br>"
      "<img src=\"https://mymaps.usercontent.google.com/x.jpg\" height=\"200\" width=\"auto\" />]]>"
      "</description>\n"
      "        <styleUrl>#icon-1899-0288D1</styleUrl>\n"
      "        <ExtendedData><Data name=\"gx_media_links\"><value><![CDATA[https://x/y.jpg]]></value>"
      "</Data></ExtendedData>\n"
      "        <Point>\n"
      "          <coordinates>\n"
      "            2.3522219,48.856614,0\n"
      "          </coordinates>\n"
      "        </Point>\n"
      "      </Placemark>\n"
      "      <Placemark><name>Rundweg</name><LineString><tessellate>1</tessellate>"
      "<coordinates>2.1,48.1,0 2.2,48.2,0</coordinates></LineString></Placemark>\n"
      "      <Placemark><name>Parkzone</name><Polygon><outerBoundaryIs><LinearRing>"
      "<coordinates>2.1,48.1,0 2.2,48.2,0 2.1,48.2,0 2.1,48.1,0</coordinates></LinearRing>"
      "</outerBoundaryIs></Polygon></Placemark>\n"
      "    </Folder>\n"
      "    <Folder>\n"
      "      <name>Adressen</name>\n"
      "      <Placemark><name>Hof M\xC3\xBCller</name><address>Hauptstra\xC3\x9F"
      "e 1, 79100 Freiburg</address></Placemark>\n"
      "    </Folder>\n"
      "  </Document>\n"
      "</kml>\n";
  // Here mwm:name stands inside the Placemark and after its own name. A reader that looked at the
  // local part of the tag alone would end up with "Anderer Name". The Document's name must not
  // become the group either, and the coordinates have no height.
  const std::string organic_maps =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://earth.google.com/kml/2.2\">\n"
      "<Document>\n"
      "  <Style id=\"placemark-red\"><IconStyle><Icon><href>https://omaps.app/placemarks/placemark-red.png"
      "</href></Icon></IconStyle></Style>\n"
      "  <name>Meine Orte</name>\n"
      "  <visibility>1</visibility>\n"
      "  <ExtendedData xmlns:mwm=\"https://omaps.app\">\n"
      "    <mwm:name><mwm:lang code=\"default\">Meine Orte</mwm:lang></mwm:name>\n"
      "    <mwm:lastModified>2024-05-01T10:00:00Z</mwm:lastModified>\n"
      "  </ExtendedData>\n"
      "  <Placemark>\n"
      "    <name>Stellplatz am See</name>\n"
      "    <description>Ruhig, &lt;b&gt;sch\xC3\xB6n&lt;/b&gt;</description>\n"
      "    <TimeStamp><when>2024-05-01T10:00:00Z</when></TimeStamp>\n"
      "    <styleUrl>#placemark-red</styleUrl>\n"
      "    <Point><coordinates>8.5417,47.3769</coordinates></Point>\n"
      "    <ExtendedData xmlns:mwm=\"https://omaps.app\">\n"
      "      <mwm:name><mwm:lang code=\"default\">Anderer Name</mwm:lang></mwm:name>\n"
      "      <mwm:scale>17</mwm:scale>\n"
      "    </ExtendedData>\n"
      "  </Placemark>\n"
      "</Document>\n"
      "</kml>\n";
  // The longitude and latitude in LookAt describe a view and must not give a point. The name keeps
  // its decoded <b> tags, since in KML just the description is turned into plain text.
  const std::string gpsbabel =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
      "  <Document>\n"
      "    <name>GPS device</name>\n"
      "    <LookAt><longitude>79.55</longitude><latitude>7.188272</latitude></LookAt>\n"
      "    <!-- Normal waypoint style -->\n"
      "    <Folder>\n"
      "      <name>Waypoints</name>\n"
      "      <Placemark>\n"
      "        <name>Platz &amp; &lt;b&gt;Ufer&lt;/b&gt;</name>\n"
      "        <description>Beschreibung mit, Komma</description>\n"
      "        <styleUrl>#waypoint</styleUrl>\n"
      "        <Point>\n"
      "          <coordinates>7.600000,47.500000</coordinates>\n"
      "        </Point>\n"
      "      </Placemark>\n"
      "    </Folder>\n"
      "  </Document>\n"
      "</kml>\n";
  std::string many_addresses = "<kml><Document>";
  // The names expected in the notes: the first twenty in file order, while the count still reaches
  // 25.
  std::vector<std::string> first_twenty;
  for (int i = 1; i <= 25; ++i) {
    many_addresses += "<Placemark><name>Adresse " + std::to_string(i) + "</name><address>Weg " +
                      std::to_string(i) + "</address></Placemark>";
    // The loop counts from 1, so this keeps "Adresse 1" to "Adresse 20".
    if (i <= 20) first_twenty.push_back("Adresse " + std::to_string(i));
  }
  many_addresses += "</Document></kml>";
  // The group is the nearest enclosing Folder that has a name: the unnamed folder inside A gives
  // A, and after B is closed the group is A again. A Document's name is never a group. A blank
  // ends a coordinate tuple, so "7.6, 47.5" holds one number and counts as missing, while blanks
  // in front of the first tuple are skipped. One description stands after its Point, so a
  // Placemark cannot be handed out as soon as its coordinates are known.
  CheckCases(
      Format::Kml,
      {
          {"Google My Maps: layers as folders, HTML in CDATA, lines, polygons and an address",
           my_maps,
           {"2.3522219 48.856614 | Aire de Camping-Car | Ver- und Entsorgung 12 \xE2\x82\xAC pro Nacht | "
            "Frankreich"},
           "",
           0,
           3,
           {"Rundweg", "Parkzone", "Hof M\xC3\xBCller"}},
          {"Organic Maps: no folder, escaped HTML, its own namespace's names passed over",
           organic_maps,
           {"8.5417 47.3769 | Stellplatz am See | Ruhig, sch\xC3\xB6n | "}},
          {"GPSBabel's KML",
           gpsbabel,
           {"7.600000 47.500000 | Platz & <b>Ufer</b> | Beschreibung mit, Komma | Waypoints"}},
          {"folders in folders: the innermost with a name",
           "<kml><Document><name>Dokument</name><Folder><name>A</name>"
           "<Folder><name>B</name><Placemark><name>in B</name><Point><coordinates>1,2</coordinates></Point>"
           "</Placemark></Folder>"
           "<Folder><Placemark><name>in einem ohne Namen</name><Point><coordinates>3,4</coordinates></Point>"
           "</Placemark></Folder>"
           "<Placemark><name>wieder in A</name><Point><coordinates>5,6</coordinates></Point></Placemark>"
           "</Folder><Placemark><name>im Dokument</name><Point><coordinates>7,8</coordinates></Point>"
           "</Placemark></Document></kml>",
           {"1 2 | in B |  | B", "3 4 | in einem ohne Namen |  | A", "5 6 | wieder in A |  | A",
            "7 8 | im Dokument |  | "}},
          {"a MultiGeometry gives its first Point",
           "<kml><Placemark><name>M</name><MultiGeometry><LineString><coordinates>9,9 8,8</coordinates>"
           "</LineString><Point><coordinates>1.5,2.5,100</coordinates></Point><Point><coordinates>3,4"
           "</coordinates></Point></MultiGeometry></Placemark></kml>",
           {"1.5 2.5 | M |  | "}},
          {"coordinates: the first tuple's first two numbers, or none",
           "<kml><Document>"
           "<Placemark><name>zwei Tupel</name><Point><coordinates>\n\t-7.25,+47.5,0 8,48,0</coordinates>"
           "</Point></Placemark>"
           "<Placemark><name>nur eine Zahl</name><Point><coordinates>7.6</coordinates></Point></Placemark>"
           "<Placemark><name>Buchstaben</name><Point><coordinates>abc,def</coordinates></Point></Placemark>"
           "<Placemark><name>leer</name><Point><coordinates/></Point></Placemark>"
           "<Placemark><name>Punkt ohne coordinates</name><Point/></Placemark>"
           "<Placemark><name>Blank im Tupel</name><Point><coordinates>7.6, 47.5</coordinates></Point>"
           "</Placemark>"
           "</Document></kml>",
           {"-7.25 +47.5 | zwei Tupel |  | "},
           "",
           0,
           5,
           {"nur eine Zahl", "Buchstaben", "leer", "Punkt ohne coordinates", "Blank im Tupel"}},
          {"more than twenty without coordinates: all counted, twenty named",
           many_addresses,
           {},
           "",
           0,
           25,
           first_twenty},
          {"only the Placemark's own name and description",
           "<kml><Placemark><Snippet>S</Snippet><ExtendedData><Data name=\"name\"><value>V</value></Data>"
           "</ExtendedData><name>Eigener</name><Point><coordinates>1,2</coordinates></Point>"
           "<description>Text</description></Placemark></kml>",
           {"1 2 | Eigener | Text | "}},
          {"a GPX is no KML",
           "<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>",
           {},
           "keine KML-Datei: das erste Element ist <gpx>"},
      });
}

// Calls the conversion directly, without XML around it. The rows therefore hold the text as it is
// after the XML has been decoded: "&amp;" here would be "&amp;amp;" in a file.
TEST(KmlReaderTest, MakesPlainTextOfADescription) {
  struct Row {
    const char* text;
    const char* plain;
  };
  // A text without tags is just trimmed, and its "&amp;" stays, while one with tags also has its
  // references decoded and its blanks run together. Tags such as br, p and td separate words and b
  // does not: "<p>Absatz</p><p>zwei</p>" gives "Absatz zwei". A "<" before a blank opens no tag.
  // Unknown references and a lone "&" are kept. Numbers that are no character (zero, above
  // 0x10FFFF, a surrogate) become U+FFFD. The contents of style and script disappear, and so does
  // a tag left open at the end.
  const Row rows[] = {
      {"  plain text, kept as it is: a < b & c > d  ", "plain text, kept as it is: a < b & c > d"},
      {"no HTML: &amp; stays", "no HTML: &amp; stays"},
      {"<b>fett</b> und <i>kursiv</i>", "fett und kursiv"},
      {"Zeile 1<br>Zeile 2<br/>Zeile 3<BR />Ende", "Zeile 1 Zeile 2 Zeile 3 Ende"},
      {"<p>Absatz</p><p>zwei</p>", "Absatz zwei"},
      {"<table><tr><td>Strom</td><td>ja</td></tr></table>", "Strom ja"},
      {"<p>a &amp; b &lt;c&gt; &quot;d&quot; &#228;&#xFC; &nbsp;e &euro; &unknown; &",
       "a & b <c> \"d\" \xC3\xA4\xC3\xBC e \xE2\x82\xAC &unknown; &"},
      {"<b>x</b> &#0; &#x110000; &#xD800;", "x \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"<!-- Kommentar <b> --><div>Text</div>", "Text"},
      {"<style>p { color: red }</style><script>var a = 1 < 2;</script>sichtbar", "sichtbar"},
      {"<img src=\"bild.jpg\">", ""},
      {"<a href=\"https://x\">Link</a>\n\n  mehr   Text", "Link mehr Text"},
      {"<b>nicht geschlossen", "nicht geschlossen"},
      {"Ende mit offenem Tag <a href=\"x", "Ende mit offenem Tag"},
      {"<h2>Titel</h2>Text", "Titel Text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(readers::detail::PlainDescription(row.text), row.plain);
  }
}

// A file in the format's shape around `inside`, followed by `after`.
std::string Wrapped(Format format, const std::string& prolog, const std::string& inside) {
  if (format == Format::Gpx) return prolog + "<gpx>" + inside + "</gpx>";
  return prolog + "<kml>" + inside + "</kml>";
}

TEST(XmlReadersTest, RefuseHostileFilesEarlyAndSafely) {
  // Two MiB of blanks, which are valid XML text. Behind the offending part they show through
  // furthest whether the reader stopped at once; inside a comment or an attribute they make that
  // single item longer than 1 MiB.
  const std::string padding(2 * 1024 * 1024, ' ');  // what must never be read
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n]>\n";
  const std::string refused_entity = ": XML mit eigenen Entitäten wird nicht gelesen";
  // Opened and never closed. With 300 levels against a limit of 256 it makes no difference whether
  // the root element counts as one.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  // The names a0 to a299 all differ because XML forbids the same attribute twice, and a repeated
  // name would give a different error from the one expected here.
  std::string attributes = "<b";
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  attributes += "/>";
  struct Hostile {
    const char* name;
    std::string prolog;
    std::string inside;
    std::string error;
    std::uint64_t most_read;  // of the file, bytes
  };
  // Where the fault lies at the start of the file, one block is all that may be read. The last two
  // cases can be refused only after 1 MiB of the item has gone by, so they may reach 1,048,576 + 2
  // x 65,536 = 1,179,648 bytes, still well short of the 2 MiB of padding.
  const Hostile cases[] = {
      {"billion laughs", laughs, "&lol2;" + padding, "Entitätsdeklaration in Zeile 3" + refused_entity,
       kBlock},
      {"an external entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n", "&e;" + padding,
       "Entitätsdeklaration in Zeile 1" + refused_entity, kBlock},
      {"an external parameter entity", "<!DOCTYPE x [\n<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>",
       "&e;" + padding, "Entitätsdeklaration in Zeile 2" + refused_entity, kBlock},
      {"an undeclared entity", "", "\n&nbsp;" + padding,
       "kein gültiges XML in Zeile 2: unbekannte Entität (nur &amp; &lt; &gt; &quot; &apos; und "
       "Zeichennummern gelten)",
       kBlock},
      {"nested 300 deep", "", deep + padding, "XML in Zeile 1 tiefer als 256 Ebenen verschachtelt", kBlock},
      {"300 attributes", "", attributes + padding, "XML-Element in Zeile 1 mit mehr als 256 Attributen",
       kBlock},
      {"a comment of 2 MiB", "", "\n<!--" + padding + "-->", "XML-Baustein ab Zeile 2 länger als 1 MiB",
       1024 * 1024 + 2 * kBlock},
      {"an attribute of 2 MiB", "", "\n\n<b a=\"" + padding + "\"/>",
       "XML-Baustein ab Zeile 3 länger als 1 MiB", 1024 * 1024 + 2 * kBlock},
  };
  // The same inputs go through both readers, with just the root element changed, so the limits and
  // their messages have to be the same for GPX and KML.
  for (const Format format : {Format::Gpx, Format::Kml}) {
    for (const Hostile& c : cases) {
      SCOPED_TRACE(c.name);
      const Outcome outcome = ReadAll(format, Wrapped(format, c.prolog, c.inside));
      EXPECT_EQ(outcome.error, c.error);
      EXPECT_TRUE(outcome.points.empty());
      EXPECT_LE(outcome.furthest, c.most_read);
    }
  }
}

TEST(XmlReadersTest, CutATextAtItsLimitOnAWholeCharacter) {
  // 70,000 bytes of two-byte characters behind one single byte: the cut
  // falls inside a character.
  std::string long_text = "x";
  for (int i = 0; i < 35000; ++i) long_text += "\xC3\xA4";
  // The limit is 65,536 bytes. After the single "x" that leaves 65,535 bytes, an odd number, so
  // the last two-byte character would be split. The expected text is one byte shorter: 1 + 32,767
  // x 2 = 65,535.
  const std::string cut = long_text.substr(0, 64 * 1024 - 1);
  // The description is the long text twice, more than double the limit, and must be cut at the
  // same place. What is cut off is dropped without a failure: the type behind it and the next
  // waypoint are read as usual.
  const Outcome gpx = ReadAll(Format::Gpx, "<gpx><wpt lat=\"1\" lon=\"2\"><name>" + long_text +
                                               "</name><desc>" + long_text + long_text +
                                               "</desc><type>T</type></wpt>"
                                               "<wpt lat=\"3\" lon=\"4\"><name>danach</name></wpt></gpx>");
  EXPECT_EQ(gpx.error, "");
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(gpx.read.size(), 2u);
  EXPECT_EQ(gpx.read[0].name, cut);
  EXPECT_EQ(gpx.read[0].description, cut);
  EXPECT_EQ(gpx.read[0].group, "T");
  EXPECT_EQ(gpx.read[1].name, "danach");
  // A folder's name is kept for the Placemarks inside it, and the same limit applies to it there.
  const Outcome kml = ReadAll(Format::Kml, "<kml><Folder><name>" + long_text +
                                               "</name><Placemark><name>P</name><Point><coordinates>1,2"
                                               "</coordinates></Point></Placemark></Folder></kml>");
  ASSERT_EQ(kml.read.size(), 1u);
  EXPECT_EQ(kml.read[0].group, cut);
}

// A GPX of `count` waypoints, each about 120 bytes.
std::string ManyWaypoints(int count) {
  // Starting the decimals at 100000 keeps them at six digits without leading zeros for any count
  // up to 900,000. The number in the name makes a waypoint findable in the text by its position.
  std::string gpx = kGpx11;
  for (int i = 0; i < count; ++i) {
    gpx += "\n<wpt lat=\"47." + std::to_string(100000 + i) + "\" lon=\"7." + std::to_string(100000 + i) +
           "\"><name>Platz " + std::to_string(i) + "</name><desc>am Rhein</desc></wpt>";
  }
  return gpx + "\n</gpx>\n";
}

TEST(XmlReadersTest, ReadNoMoreOfTheFileThanTheNextPointNeeds) {
  const std::string gpx = ManyWaypoints(20000);
  // Makes sure the file is long enough for the limits below to mean something: a reader that
  // loaded all of it at once would be far beyond one block.
  ASSERT_GT(gpx.size(), 20 * kBlock);
  InMemoryFile file(gpx);
  const std::unique_ptr<readers::PointReader> reader = readers::MakeGpxReader(file);
  ReadPoint point;
  // The first point has to be available after a single block, before the rest of the file is
  // touched.
  ASSERT_TRUE(reader->Next(point));
  EXPECT_EQ(point.name, "Platz 0");
  EXPECT_LE(file.furthest(), kBlock);
  int count = 1;
  while (reader->Next(point)) {
    ++count;
    // Never more than a block ahead of the point handed out.
    if (count % 1000 == 0) {
      // Finds the point just read by its name. The closing "<" keeps "Platz 99" from matching
      // "Platz 999". The search starts at the beginning of the text, one reason to do it just for
      // each thousandth point. The second block leaves room for a waypoint that crosses a block
      // border.
      EXPECT_LE(file.furthest(), gpx.find("<name>Platz " + std::to_string(count - 1) + "<") + 2 * kBlock);
    }
  }
  EXPECT_FALSE(reader->failed());
  EXPECT_EQ(count, 20000);
  // Next returned false once more after the last point and must have left the point as it was.
  // With i = 19,999 the latitude is 47. followed by 100000 + 19999.
  EXPECT_EQ(point.name, "Platz 19999");
  EXPECT_EQ(point.lat, "47.119999");
}

TEST(XmlReadersTest, PassOnAFailureOfTheFileLayer) {
  const std::string gpx = ManyWaypoints(5000);
  for (const Format format : {Format::Gpx, Format::Kml}) {
    // The KML is one element of blanks, five blocks long, so that the failure falls inside it. A
    // reader that took the failed read for the end of the file would complain about an unclosed
    // element instead.
    InMemoryFile file(format == Format::Gpx ? gpx : "<kml>" + std::string(5 * kBlock, ' ') + "</kml>");
    // Ten bytes into the fourth block: three blocks arrive complete before a read fails.
    file.FailFrom(3 * kBlock + 10);
    const std::unique_ptr<readers::PointReader> reader = MakeReader(format, file);
    ReadPoint point;
    int count = 0;
    while (reader->Next(point)) ++count;
    EXPECT_TRUE(reader->failed());
    // The error has to arrive unchanged, with its text, kind and system code, and not be replaced
    // by a message about the XML.
    EXPECT_EQ(reader->error().error, InMemoryFile::kReadError);
    EXPECT_EQ(reader->error().kind, SystemErrorKind::DeviceError);
    EXPECT_EQ(reader->error().system_code, 5);
    if (format == Format::Gpx) {
      // The waypoints in the three good blocks must still be handed out, and those behind the
      // failure must not. The KML holds no points, so there is nothing to count for it.
      EXPECT_GT(count, 1000);
      EXPECT_LT(count, 5000);
    }
  }
}

// ---- KMZ

struct ZipEntry {
  std::string name;
  std::string content;
  int method;  // 0 stored, Z_DEFLATED
};

// A ZIP made by minizip, as its bytes.
std::string MakeZip(const std::vector<ZipEntry>& entries) {
  // minizip writes to a file here, so the archive goes through a temporary directory and is read
  // back as bytes.
  const TempDir dir;
  const std::string path = dir.File("karte.kmz");
  const zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  // EXPECT and not ASSERT, here and below, because the function returns a value.
  EXPECT_NE(zip, nullptr);
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info{};
    // Level 0 goes with method 0, where the content is stored unchanged. The tests that search or
    // cut the content inside the archive rely on that.
    EXPECT_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  entry.method, entry.method == 0 ? 0 : Z_BEST_COMPRESSION),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())),
              ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  // Closing writes the central directory at the end of the archive, so the file must not be read
  // back before this.
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return ReadBytes(path);
}

// Changes a 16- or 32-bit field of the first entry's local header and of
// its directory record (offsets from each one's signature).
void Patch(std::string& zip, std::size_t local, std::size_t central, std::uint32_t value, int bytes) {
  // Finds the first of each signature, which is sure to belong to the same entry when the archive
  // has just one, as in all uses below. Both headers get the new value, so it does not matter
  // which of them a reader goes by. A failed ASSERT leaves this function only; the calling test
  // goes on.
  const std::size_t local_at = zip.find("PK\x03\x04");
  const std::size_t central_at = zip.find("PK\x01\x02");
  ASSERT_NE(local_at, std::string::npos);
  ASSERT_NE(central_at, std::string::npos);
  for (int k = 0; k < bytes; ++k) {
    // ZIP stores numbers with the lowest byte first: 1000 in four bytes is written as E8 03 00 00.
    const char byte = static_cast<char>((value >> (8 * k)) & 0xFF);
    zip[local_at + local + static_cast<std::size_t>(k)] = byte;
    zip[central_at + central + static_cast<std::size_t>(k)] = byte;
  }
}

// The name is inserted without escaping, so it must not contain "<" or "&".
std::string SmallKml(const std::string& name) {
  return "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><name>" + name +
         "</name><Point><coordinates>7.6,47.5</coordinates></Point></Placemark></Document></kml>";
}

TEST(KmzReaderTest, ReadsTheKmlOfTheZip) {
  const std::string picture = "\x89PNG\r\n\x1a\nBILDDATEN";
  // Stored, not deflated, so that the name can be found in the archive's bytes and changed there.
  std::string corrupt = MakeZip({{"doc.kml", SmallKml("UNVERSEHRT"), 0}});
  // Turns the "U" into a "V". The XML stays well-formed, so the point is read under the changed
  // name, and the damage shows only when the checksum is compared at the end.
  corrupt[corrupt.find("UNVERSEHRT")] = 'V';
  std::string method = MakeZip({{"doc.kml", SmallKml("a"), Z_DEFLATED}});
  // The compression method lies 8 bytes into the local header and 10 into the directory record.
  // Here 12 replaces the 8 of deflate.
  Patch(method, 8, 10, 12, 2);
  std::string encrypted = MakeZip({{"doc.kml", SmallKml("a"), Z_DEFLATED}});
  // The general flags lie at 6 and 8. Their lowest bit marks an entry as encrypted; the content
  // itself is left as it was.
  Patch(encrypted, 6, 8, 1, 2);
  // The choice of the entry ignores case: "DOC.kml" wins over an earlier "andere.kml", and
  // "karten/orte.KML" counts as a KML, while "doc.kmz" does not. A failure of the KML inside gets
  // the prefix "KML-Datei im KMZ: ", so its line number is understood as one of that document. The
  // short reads of CheckCases cut the bytes of the ZIP here, not those of the KML.
  CheckCases(
      Format::Kmz,
      {
          {"doc.kml beside a picture",
           MakeZip({{"files/bild.png", picture, 0}, {"doc.kml", SmallKml("Platz"), Z_DEFLATED}}),
           {"7.6 47.5 | Platz |  | "}},
          {"doc.kml before any other KML",
           MakeZip({{"andere.kml", SmallKml("andere"), Z_DEFLATED}, {"DOC.kml", SmallKml("doc"), 0}}),
           {"7.6 47.5 | doc |  | "}},
          {"without doc.kml the first KML, wherever it stands",
           MakeZip({{"files/bild.png", picture, 0},
                    {"karten/orte.KML", SmallKml("orte"), Z_DEFLATED},
                    {"zweite.kml", SmallKml("zweite"), Z_DEFLATED}}),
           {"7.6 47.5 | orte |  | "}},
          {"a name that climbs out of a folder is only a name",
           MakeZip({{"../../x.kml", SmallKml("x"), Z_DEFLATED}}),
           {"7.6 47.5 | x |  | "}},
          {"no KML",
           MakeZip({{"files/bild.png", picture, 0}, {"doc.kmz", "x", 0}}),
           {},
           "KMZ ohne KML-Datei"},
          {"no ZIP", "GRMREC00 kein ZIP", {}, "kein gültiges ZIP (KMZ)"},
          {"an empty file", "", {}, "kein gültiges ZIP (KMZ)"},
          {"a changed byte: the points, then the CRC",
           corrupt,
           {"7.6 47.5 | VNVERSEHRT |  | "},
           "KML-Datei im KMZ beschädigt: Prüfsumme falsch"},
          {"a method minizip does not inflate",
           method,
           {},
           "KML-Datei im KMZ mit nicht unterstützter Kompression (Methode 12)"},
          {"encrypted", encrypted, {}, "KML-Datei im KMZ verschlüsselt"},
          {"no valid KML inside",
           MakeZip({{"doc.kml", "<kml><Placemark></kml>", Z_DEFLATED}}),
           {},
           "KML-Datei im KMZ: kein gültiges XML in Zeile 1: das End-Tag passt nicht zum offenen Element"},
          {"a GPX inside",
           MakeZip({{"doc.kml", "<gpx/>", Z_DEFLATED}}),
           {},
           "KML-Datei im KMZ: keine KML-Datei: das erste Element ist <gpx>"},
      });
}

TEST(KmzReaderTest, RefusesAnEntryThatWouldInflateTooFar) {
  // Ten million blanks inside a KML deflate more than a thousandfold.
  const std::string bomb = "<kml>" + std::string(10'000'000, ' ') + "</kml>";
  std::string zip = MakeZip({{"doc.kml", bomb, Z_DEFLATED}});
  // A precondition of the test: the archive must be small enough to exceed the ratio. At the
  // 1000-fold named in the message below, the 10,000,011 bytes of the KML need a ZIP of at most
  // 10,000 bytes, its headers included.
  ASSERT_LT(zip.size() * readers::kMostInflationRatio, bomb.size());
  const Outcome refused = ReadAll(Format::Kmz, zip);
  // rfind with position 0 tests for a prefix. The size that follows it in the message is left
  // open, and the next check covers the fixed end.
  EXPECT_EQ(refused.error.rfind("KML-Datei im KMZ würde entpackt größer als ", 0), 0u) << refused.error;
  EXPECT_NE(refused.error.find("(höchstens 1 GiB und das 1000-fache ihrer gepackten Größe)"),
            std::string::npos);
  // A header that understates the size: nothing is inflated beyond what it
  // says, and the CRC of the cut content fails.
  Patch(zip, 22, 24, 1000, 4);
  const Outcome understated = ReadAll(Format::Kmz, zip);
  EXPECT_EQ(understated.error, "KML-Datei im KMZ beschädigt: Prüfsumme falsch");
}

TEST(KmzReaderTest, PassesOnAFailureOfTheFileLayer) {
  std::string kml = "<kml><Document>";
  for (int i = 0; i < 3000; ++i)
    kml += "<Placemark><name>P" + std::to_string(i) + "</name><Point><coordinates>" + std::to_string(i) +
           ",1</coordinates></Point></Placemark>";
  kml += "</Document></kml>";
  // Stored, so the archive is at least as long as the 3000 Placemarks and an offset into it falls
  // at a foreseeable place.
  const std::string zip = MakeZip({{"doc.kml", kml, 0}});
  // Three stages of reading: offset 0 fails at the first byte, 40,000 lies in the middle of the
  // stored KML, and ten bytes before the end lies inside the 22-byte record that closes a ZIP and
  // leads to its directory. In none of them may the failure be reported as a broken ZIP or KML.
  for (const std::uint64_t offset :
       {std::uint64_t{0}, std::uint64_t{40000}, std::uint64_t{zip.size() - 10}}) {
    SCOPED_TRACE(offset);
    InMemoryFile file(zip);
    file.FailFrom(offset);
    const std::unique_ptr<readers::PointReader> reader = readers::MakeKmzReader(file);
    ReadPoint point;
    while (reader->Next(point)) {
    }
    EXPECT_TRUE(reader->failed());
    EXPECT_EQ(reader->error().error, InMemoryFile::kReadError);
    EXPECT_EQ(reader->error().kind, SystemErrorKind::DeviceError);
  }
}

// ---- As GPSBabel reads

std::string Gpsbabel() {
  // The path comes from the build as a macro. An empty path and one where nothing exists both give
  // an empty string, which the test takes as the sign to skip.
  const std::string path = POIWERK_GPSBABEL;
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

void RunGpsbabel(const std::string& gpsbabel, const TempDir& dir, const std::vector<std::string>& args) {
  // The output goes to files of fixed names that the next run overwrites. On failure the program's
  // own error text is added to the message. The ASSERT ends just this function, so the caller
  // continues with its next step.
  ASSERT_EQ(testing::RunProgram(gpsbabel, args, dir.File("gpsbabel.out"), dir.File("gpsbabel.err")), 0)
      << ReadBytes(dir.File("gpsbabel.err"));
}

// The points of our reader against the rows GPSBabel reads from `compared`
// (the file itself, or for a KMZ the KML inside it): as many, in the same
// order, the coordinates to unicsv's six decimals, the names where ours has
// one (GPSBabel makes one up where the file has none), and for GPX the
// descriptions too (GPSBabel's Description is the comment, else desc).
void CheckAsGpsbabelReads(const std::string& gpsbabel, const TempDir& dir, Format format,
                          const std::string& file, const std::string& compared, const char* gpsbabel_format) {
  SCOPED_TRACE(file);
  const std::string csv = dir.File("read-back.csv");
  // GPSBabel turns the file into unicsv, which gives both sides the same plain table to compare.
  RunGpsbabel(gpsbabel, dir, {"-i", gpsbabel_format, "-f", compared, "-o", "unicsv", "-F", csv});
  const std::vector<std::vector<std::string>> rows = ReadUnicsv(ReadBytes(csv));
  const Outcome ours = ReadAll(format, ReadBytes(file));
  EXPECT_EQ(ours.error, "");
  ASSERT_FALSE(rows.empty());
  // The first row is the header, hence one less. The lists must be equally long before the loop
  // below pairs point k with row k + 1.
  ASSERT_EQ(ours.read.size(), rows.size() - 1);
  const std::vector<std::string>& header = rows[0];
  // Returns the header's length for a title that is not there. The three columns that are needed
  // are checked against it, while Description may be missing and is tested again before use.
  const auto column = [&](const char* title) {
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (header[k] == title) return k;
    }
    return header.size();
  };
  const std::size_t lat = column("Latitude");
  const std::size_t lon = column("Longitude");
  const std::size_t name = column("Name");
  const std::size_t description = column("Description");
  ASSERT_LT(lat, header.size());
  ASSERT_LT(lon, header.size());
  ASSERT_LT(name, header.size());
  int named = 0;
  for (std::size_t k = 0; k < ours.read.size(); ++k) {
    const ReadPoint& point = ours.read[k];
    const std::vector<std::string>& row = rows[k + 1];
    ASSERT_EQ(row.size(), header.size()) << "point " << k + 1;
    // Rounding to six decimals moves a value by at most 0.5e-6, and 1e-9 is added for the
    // arithmetic in doubles. For example, 47.5601234 becomes 47.560123, a difference of 0.4e-6,
    // which passes.
    EXPECT_NEAR(std::strtod(point.lat.c_str(), nullptr), std::strtod(row[lat].c_str(), nullptr),
                0.5e-6 + 1e-9)
        << "point " << k + 1;
    EXPECT_NEAR(std::strtod(point.lon.c_str(), nullptr), std::strtod(row[lon].c_str(), nullptr),
                0.5e-6 + 1e-9)
        << "point " << k + 1;
    if (!point.name.empty()) {
      EXPECT_EQ(point.name, row[name]) << "point " << k + 1;
      ++named;
    }
    // KML is left out because our reader turns its descriptions into plain text.
    if (format == Format::Gpx && description < header.size() && !point.description.empty()) {
      EXPECT_EQ(point.description, row[description]) << "point " << k + 1;
    }
  }
  // Points without a name are passed over above, so without this a reader that lost all the names
  // would still pass.
  EXPECT_GT(named, 0);
}

// Takes the path of a KML file, not its text.
std::string ZipKml(const std::string& kml) { return MakeZip({{"doc.kml", ReadBytes(kml), Z_DEFLATED}}); }

TEST(XmlReadersTest, ReadWhatGpsbabelWritesAsGpsbabelReadsIt) {
  const std::string gpsbabel = Gpsbabel();
  if (gpsbabel.empty()) GTEST_SKIP() << "gpsbabel not found: nothing to compare with (Debian: gpsbabel)";
  const TempDir dir;
  // A small list of GPSBabel's unicsv, with the characters XML escapes.
  const std::string list =
      dir.Write("liste.csv",
                "lat,lon,name,desc\n"
                "47.5,7.6,\"Platz & <b>Ufer</b>\",\"Beschreibung mit, Komma und \"\"Zitat\"\"\"\n"
                "-33.123456,151.5,\"Zweiter\",\"\"\n"
                "0.000001,-0.000001,\"Stellpl\xC3\xA4tze am Gr\xC3\xBCn\",\"12 \xE2\x82\xAC\"\n"
                "-89.9,-179.9,\"S\xC3\xBC"
                "dpol\",\"Eis\"\n");
  // Pairs of an input file and the name of the GPSBabel format it is read with. The small list is
  // always there; real lists are added where some are found.
  std::vector<std::pair<std::string, const char*>> inputs = {{list, "unicsv"}};
  for (const std::filesystem::path& real : testing::RealDataFiles())
    inputs.emplace_back(testing::PathText(real), "garmin_poi");
  if (inputs.size() == 1) std::cerr << "no real lists found: only the small list is compared\n";
  // The three fixture files have the same names for each input and are written anew. GPX and KML
  // both come from the same input, and the KMZ wraps the bytes of that KML.
  for (const auto& [input, input_format] : inputs) {
    SCOPED_TRACE(input);
    const std::string gpx = dir.File("fixture.gpx");
    const std::string kml = dir.File("fixture.kml");
    const std::string kmz = dir.File("fixture.kmz");
    RunGpsbabel(gpsbabel, dir, {"-i", input_format, "-f", input, "-o", "gpx", "-F", gpx});
    RunGpsbabel(gpsbabel, dir, {"-i", input_format, "-f", input, "-o", "kml", "-F", kml});
    testing::WriteBytes(kmz, ZipKml(kml));
    CheckAsGpsbabelReads(gpsbabel, dir, Format::Gpx, gpx, gpx, "gpx");
    CheckAsGpsbabelReads(gpsbabel, dir, Format::Kml, kml, kml, "kml");
    // The rows to compare with come from the KML that was packed, so any difference must come from
    // our reading of the ZIP or the KML.
    CheckAsGpsbabelReads(gpsbabel, dir, Format::Kmz, kmz, kml, "kml");
    // GPSBabel's KML holds its points in the folder "Waypoints".
    const Outcome from_kml = ReadAll(Format::Kml, ReadBytes(kml));
    for (const ReadPoint& point : from_kml.read) {
      EXPECT_EQ(point.group, "Waypoints");
    }
  }
}

}  // namespace
}  // namespace poiwerk
