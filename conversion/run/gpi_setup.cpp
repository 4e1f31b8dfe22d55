#include "run/gpi_setup.h"

#include <algorithm>
#include <cstdint>

namespace poiwerk::detail {

GpiSetup MakeGpiSetup(FileSystem& /*fs*/, std::string_view /*list_path*/, const GpiOptions& options,
                      ConversionResult& /*result*/) {
  GpiSetup setup;
  // A GPI's distance field has 16 bits.
  setup.proximity_metres = std::min<std::uint32_t>(options.ProximityMetres, UINT16_MAX);
  return setup;
}

}  // namespace poiwerk::detail
