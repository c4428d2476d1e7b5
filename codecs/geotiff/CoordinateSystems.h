#pragma once
// Datum, kind and zone descriptions of coordinate systems, their EPSG codes and their texts.

#include "core/base/StringBuffer.h"

namespace Ivra {

// Datum ids: 1 NAD27, 2 NAD83, 3 WGS72, 4 WGS84, 5 Old Hawaiian, 6 Puerto Rico.
// Kinds: 1 geographic, 2 UTM zone, 3 state plane zone. Variants: 1 north, 2 south (UTM).

// Resource number of the datum's text (15111 to 15116; 15110 for any other datum).
unsigned coordinateSystemKindStringId(int datum);
// Resource number of a state zone name (15399 + index for 1 to 138; else 15301).
unsigned coordinateSystemCodeStringId(unsigned zoneNameIndex);

// out := "first second" (wide text).
void formatTwoPartMessage(const StringBuffer& first, const StringBuffer& second, StringBuffer& out);

// Each leaves out unchanged when the datum's text is empty.
void describeCoordinateSystemKind(StringBuffer& out, int datum);
void describeCoordinateSystemKindGeneric(StringBuffer& out, int datum);
void describeZonedCoordinateSystem(StringBuffer& out, int datum, int zoneKind, int zone);
void describeZonedCoordinateSystemVariant(StringBuffer& out, int datum, int zone, int variant);
void describeCoordinateSystemCode(StringBuffer& out, int datum, unsigned zoneNameIndex);

// Table searches, first match wins; epsg := -1 (index := 0) when nothing matches.
bool findGeographicCode(int datum, int& epsg);
// Variant 0 takes the first zone row of either hemisphere; state zones ignore the variant.
bool findCoordinateSystemCode(int datum, int kind, int zone, int variant, int& epsg);
// No match: datum 0, kind 0, zone -1.
bool getCoordinateSystemParts(int epsg, int& datum, int& kind, int& zone);
// State zone code to its zone-name index.
bool mapCoordinateSystemCode(int stateZone, int& zoneNameIndex);
bool verticalDatumCodeFromIndex(int index, int& epsg);
bool verticalDatumIndexFromCode(int epsg, int& index);

namespace CoordinateSystemData {
// The EPSG unit of a projected (linear) or geographic (angular) system from the built-in
// tables; found is false for a code they do not list.
int linearUnitOf(int projectedCode, bool& found);
int angularUnitOf(int geographicCode, bool& found);
} // namespace CoordinateSystemData

} // namespace Ivra
