// Writes a deterministic POI list for the benchmark: realistic lines with CR
// LF ends, every 7th with a decimal-comma longitude, every 50th a comment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The fixed seed makes each run with the same line count write the same bytes; changing it changes
// the whole list.
std::uint64_t state = 0x9E3779B97F4A7C15u;
std::uint32_t Next() {
  // The unsigned product wraps modulo 2^64. The shift keeps the top 31 bits, because the low bits
  // of such a generator repeat after short periods.
  state = state * 6364136223846793005u + 1442695040888963407u;
  return static_cast<std::uint32_t>(state >> 33);
}

const char* const kKinds[] = {"Wohnmobilstellplatz", "Stellplatz",        "Parkplatz",    "Reisemobilhafen",
                              "Campingplatz",        "Stellplatz am See", "Wohnmobilpark"};
// Umlauts are single bytes, not UTF-8. A literal is split where a hex digit follows the escape:
// \xFC would otherwise swallow the "be" of "beck".
const char* const kPlaces[] = {"Konstanz",
                               "M\xFCnchen",
                               "K\xF6ln",
                               "Z\xFCrich",
                               "Bad-Zurzach",
                               "Titisee",
                               "Freiburg",
                               "L\xFC"
                               "beck",
                               "Garmisch",
                               "Dresden",
                               "Saarbr\xFC"
                               "cken",
                               "Berchtesgaden"};
const char* const kExtras[] = {"beim Strandbad",
                               "am Rhein",
                               "mit Entsorgung und Strom",
                               "Ver- und Entsorgung",
                               "an der Therme",
                               "Zufahrt \xFC"
                               "ber Hauptstrasse",
                               "ganzj\xE4hrig",
                               "nur Sommer",
                               "mit Duschen und WC",
                               "ruhige Lage am Waldrand"};

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number counts as 0 and gives an empty list.
  const long lines = argc > 1 ? std::atol(argv[1]) : 2000000;
  std::string line;
  for (long i = 0; i < lines; ++i) {
    line.clear();
    // Tested before the seventh-line rule, so line index 350 is a comment; comments draw no random
    // numbers.
    if (i % 50 == 0) {
      line = "; Region " + std::to_string(i / 50) +
             " - Stellpl\xE4tze, gepr\xFC"
             "ft";
    } else {
      // Millionths of a degree: 5.000000 to 14.999999 here, 45.000000 to 54.999999 for the
      // latitude.
      const unsigned lon = 5000000 + Next() % 10000000;
      const unsigned lat = 45000000 + Next() % 10000000;
      char coords[64];
      // %06u keeps leading zeros: 5000042 becomes 5.000042, or 5,000042 when i is a multiple of 7.
      std::snprintf(coords, sizeof coords, "%u%c%06u,%u.%06u,", lon / 1000000, i % 7 == 0 ? ',' : '.',
                    lon % 1000000, lat / 1000000, lat % 1000000);
      line = coords;
      line += '"';
      line += kKinds[Next() % std::size(kKinds)];
      line += ' ';
      line += kPlaces[Next() % std::size(kPlaces)];
      line += ", Nr. " + std::to_string(1 + Next() % 400);
      // One to three extras, drawn independently, so one may repeat.
      for (unsigned extras = 1 + Next() % 3; extras > 0; --extras) {
        line += ' ';
        line += kExtras[Next() % std::size(kExtras)];
      }
      line += '"';
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // A failure to write the last buffered bytes gives exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
