// Reads a file of another format (GPX, KML, KMZ) through its reader to the
// end, as a run would, and tells how many points and how long it took: for
// the readers' time and (with /usr/bin/time -f %M) their peak memory.
//
//   poiwerk-bench-read-points gpx|kml|kmz FILE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "readers/gpx_reader.h"
#include "readers/kml_reader.h"
#include "readers/kmz_reader.h"

int main(int argc, char** argv) {
  using namespace poiwerk;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s gpx|kml|kmz FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string format = argv[1];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  for (int round = 0; round < rounds; ++round) {
    std::unique_ptr<File> file;
    if (const FsResult opened = RealFileSystem().OpenRead(argv[2], file); !opened.ok()) {
      std::fprintf(stderr, "%s\n", opened.error.c_str());
      return 1;
    }
    std::unique_ptr<readers::PointReader> reader = format == "gpx"   ? readers::MakeGpxReader(*file)
                                                   : format == "kml" ? readers::MakeKmlReader(*file)
                                                                     : readers::MakeKmzReader(*file);
    const auto start = std::chrono::steady_clock::now();
    readers::ReadPoint point;
    std::size_t points = 0;
    std::size_t text_bytes = 0;
    while (reader->Next(point)) {
      ++points;
      text_bytes += point.name.size() + point.description.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reader->failed()) {
      std::fprintf(stderr, "%s\n", reader->error().error.c_str());
      return 1;
    }
    std::printf("%zu points, %zu text bytes, %llu route points, %llu without coordinates: %.3f s\n", points,
                text_bytes, static_cast<unsigned long long>(reader->notes().route_points),
                static_cast<unsigned long long>(reader->notes().without_coordinates), seconds);
  }
  return 0;
}
