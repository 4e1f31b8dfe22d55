// What a test sees in an output file by itself, without a second way of
// making the same file to hold it against: GPX and KML that are
// well-formed XML (and valid by the format's schema where xmllint is at
// hand), OV2 and GPI whose record sizes add up; and the points in each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion.h"

namespace poiwerk::testing {

// Where `xml` is no well-formed XML document of the kind the writers make
// (a declaration, one root element, elements, attributes in double quotes,
// text with the five entities and character references, no control bytes
// but TAB, CR and LF); empty when it is one.
std::string XmlProblem(std::string_view xml);

// xmllint's complaint about the GPX or KML file at `path`, checked against
// the format's schema; empty when the file is valid, and when the build
// found no xmllint (it says so once on standard error).
std::string SchemaProblem(const std::string& path, ConversionMode mode);

// The points of a GPX, KML, OV2 or GPI file, read from the file alone: the
// XML check or the record reader; `problem` tells what breaks the file, or
// stays empty.
std::size_t PointsIn(std::string_view file, ConversionMode mode, std::string& problem);

}  // namespace poiwerk::testing
