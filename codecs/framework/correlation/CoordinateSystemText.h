#pragma once
// Coordinate-system texts of correlations: a datum's name joined with a kind or zone text from
// the codec resource strings. Datums: 1 NAD27, 2 NAD83, 3 WGS72, 4 WGS84, 5 Old Hawaiian,
// 6 Puerto Rico; any other number has no name.

#include "core/base/StringBuffer.h"

namespace Ivra {

// The datum's name and the projected-system text (resource 15301).
void describeCoordinateSystemKind(StringBuffer& out, int datum);
// The datum's name and the geographic text (resource 15300).
void describeCoordinateSystemKindGeneric(StringBuffer& out, int datum);
// The datum's name and a zone text with the zone number: UTM for projection kind 2, State Plane
// for 3, a plain zone otherwise.
void describeZonedCoordinateSystem(StringBuffer& out, int datum, int projectionKind, int zone);

} // namespace Ivra
