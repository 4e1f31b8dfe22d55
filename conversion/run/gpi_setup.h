// What a GPI holds besides its points, made once per run of the caller's
// GpiOptions and the list: its symbol, its alerts.
#pragma once

#include <string_view>

#include "conversion.h"
#include "files/file_system.h"
#include "formats/gpi.h"

namespace poiwerk::detail {

// The GPI's setup for the list at `list_path`: its symbol read (the one
// named, or the list's own beside it) and the distance of its alerts.
// What the caller is told (the symbol taken, or why a BMP was not) goes
// into `result`; nothing here ends the run.
GpiSetup MakeGpiSetup(FileSystem& fs, std::string_view list_path, const GpiOptions& options,
                      ConversionResult& result);

}  // namespace poiwerk::detail
