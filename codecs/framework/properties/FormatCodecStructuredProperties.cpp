/*
 * Implements the properties that carry structured values, from densities and transparency keys to
 * geographic positions. Each constructor stamps the kind, value type and scope by which a property
 * is recognised, and the setters and getters then work on plain fields. Several classes guard
 * their value with a state that must match first: the transparency mode, the no-data type, the
 * form of a point, or the flag that a position was set. A mismatch makes a getter answer false and
 * leaves its outputs alone. Defaults are held apart from current or requested values, so setting
 * one does not lose the other.
 */
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Ivra {

namespace {

// Each table entry is one byte, so this serves both as the entry count and as the byte size.
constexpr int kTableEntries = 256;

// Truncation toward zero that saturates instead of overflowing.
int truncateToInt(double v)
{
    // NaN fails every comparison below and would reach the cast, which is undefined for it and for
    // values outside the int range. The two range tests cover the rest: 3e9 gives INT_MAX, -3e9
    // gives INT_MIN and -2.7 gives -2.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

FormatCodecColorProperty::FormatCodecColorProperty(int role) : color(0), colorRole(role)
{
    kind = kPropertyKindColor;
    valueType = kValueTypeStructured;
    scope = 1;
}

bool FormatCodecColorProperty::setColor(PixelValue c, int role)
{
    // The role is stored unchecked, and true is the only answer given here.
    color = c;
    colorRole = role;
    return true;
}

// Only the defaults are filled here. Built with 300 and 300, the property answers 0 and 0 from
// getDensity until setDensity is called, and its unit likewise stays 0 until setUnit.
FormatCodecDensity::FormatCodecDensity(const double& x, const double& y, int unitIn)
    : defaultX(x), defaultY(y), defaultUnit(unitIn)
{
    kind = kPropertyKindDensity;
    valueType = kValueTypeStructured;
    scope = 1;
}

void FormatCodecDensity::getDefault(double& x, double& y) const
{
    x = defaultX;
    y = defaultY;
}

bool FormatCodecDensity::setDensity(double x, double y)
{
    xResolution = x;
    yResolution = y;
    return true;
}

void FormatCodecDensity::getDensity(double& x, double& y) const
{
    x = xResolution;
    y = yResolution;
}

bool FormatCodecDensity::setUnit(int u)
{
    unit = u;
    return true;
}

// The mode given here decides which setters and getters will act; no method of this class changes
// it later.
FormatCodecTransparency::FormatCodecTransparency(int modeIn) : mode(modeIn)
{
    kind = kPropertyKindTransparency;
    valueType = kValueTypeStructured;
    scope = 1;
}

FormatCodecTransparency::FormatCodecTransparency(const FormatCodecTransparency& other)
    : FormatCodecPropertyInterface(other), mode(other.mode), count(other.count), byteSize(other.byteSize),
      bitsPerKey(other.bitsPerKey)
{
    // The buffer has a single owner, so a clone needs its own allocation. Without stored bytes the
    // clone's data stays null.
    if (other.data && other.byteSize > 0) {
        data.reset(new unsigned char[std::size_t(other.byteSize)]);
        std::memcpy(data.get(), other.data.get(), std::size_t(other.byteSize));
    }
}

bool FormatCodecTransparency::copyKeys(int bits, void* out) const
{
    // Keys are never converted between widths: those stored by setKeyValues24 can be read only
    // with bits equal to 24. Having no keys counts as failure here, unlike in the padded getter.
    if (mode != 3 || count < 1 || bitsPerKey != bits || !out)
        return false;
    // Copies the whole buffer, so 5 keys of 24 bits write 15 bytes to out.
    if (byteSize > 0 && data)
        std::memcpy(out, data.get(), std::size_t(byteSize));
    return true;
}

bool FormatCodecTransparency::getKeyValues64(void* out) const { return copyKeys(64, out); }
bool FormatCodecTransparency::getKeyValues32(void* out) const { return copyKeys(32, out); }
bool FormatCodecTransparency::getKeyValues16(void* out) const { return copyKeys(16, out); }
bool FormatCodecTransparency::getKeyValues24(void* out) const { return copyKeys(24, out); }

bool FormatCodecTransparency::getKeyValues24Padded(void* out) const
{
    // With no keys stored this passes whatever the width, and the method answers true without
    // touching out, which may then be null.
    if (mode != 3 || (count > 0 && bitsPerKey != 24))
        return false;
    if (count > 0 && (!out || !data))
        return false;
    auto* o = static_cast<unsigned char*>(out);
    // Widens each 3-byte key to 4 bytes with a zero at the end: key 1 is read from offset 3,
    // written at offset 4, and its zero goes to offset 7.
    for (int i = 0; i < count; ++i) {
        std::memcpy(o + 4 * i, data.get() + 3 * i, 3);
        o[4 * i + 3] = 0;
    }
    return true;
}

void FormatCodecTransparency::setKeys(int n, int bytesPerKey, const void* keys)
{
    // The widest key takes 8 bytes, so limiting n to INT_MAX / 8 keeps the byte size below within
    // an int for all four setters.
    if (mode != 3 || n < 0 || n > INT_MAX / 8 || (n > 0 && !keys))
        return;
    // The old keys go even when n is 0, so a call with 0 keys clears the list; the key width is
    // still recorded.
    data.reset();
    count = n;
    byteSize = n * bytesPerKey;
    bitsPerKey = bytesPerKey * 8;
    if (n > 0) {
        data.reset(new unsigned char[std::size_t(byteSize)]);
        std::memcpy(data.get(), keys, std::size_t(byteSize));
    }
}

void FormatCodecTransparency::setKeyValues64(int n, const void* keys) { setKeys(n, 8, keys); }
void FormatCodecTransparency::setKeyValues32(int n, const void* keys) { setKeys(n, 4, keys); }
void FormatCodecTransparency::setKeyValues16(int n, const void* keys) { setKeys(n, 2, keys); }
void FormatCodecTransparency::setKeyValues24(int n, const void* keys) { setKeys(n, 3, keys); }

void FormatCodecTransparency::setTable(const void* table)
{
    if (!table)
        return;
    // A table always replaces the whole buffer, and the count and byte size must be updated with
    // it because the getters and the copy constructor size their copies by them.
    data.reset(new unsigned char[kTableEntries]);
    std::memcpy(data.get(), table, kTableEntries);
    count = kTableEntries;
    byteSize = kTableEntries;
    // Table entries are not keys, so no key width applies.
    bitsPerKey = 0;
}

bool FormatCodecTransparency::getAlphaTableMode1(void* out) const
{
    if (mode != 1 || !out)
        return false;
    // With no table stored yet, out keeps its content though the answer is true; getByteSize tells
    // whether there is a table.
    if (byteSize > 0 && data)
        std::memcpy(out, data.get(), std::size_t(byteSize));
    return true;
}

void FormatCodecTransparency::setAlphaTableMode1(const void* table)
{
    if (mode == 1)
        setTable(table);
}

bool FormatCodecTransparency::getAlphaTableMode2(void* out) const
{
    // Both modes share one buffer and differ only in this check, so a table stored for mode 1
    // cannot be read as one for mode 2.
    if (mode != 2 || !out)
        return false;
    if (byteSize > 0 && data)
        std::memcpy(out, data.get(), std::size_t(byteSize));
    return true;
}

void FormatCodecTransparency::setAlphaTableMode2(const void* table)
{
    if (mode == 2)
        setTable(table);
}

// The current format starts out equal to the default.
FormatCodecSampleFormatProperty::FormatCodecSampleFormatProperty(int code)
    : defaultSampleFormat(code), sampleFormat(code)
{
    kind = kPropertyKindSampleFormat;
    valueType = kValueTypeStructured;
    scope = 1;
}

FormatCodecVoidDataProperty::FormatCodecVoidDataProperty()
{
    kind = kPropertyKindVoidData;
    valueType = kValueTypeOpaque;
    scope = 1;
    access = 2;
}

bool FormatCodecVoidDataProperty::setDataType(int type)
{
    // Set the type before the value, since the value setters refuse any other type. The stored
    // bytes are kept on a change of type, so the value has to be stored again afterwards.
    dataType = type;
    return true;
}

// Generates a getter and setter pair tied to one type code, with no conversion between types:
// under code 3, setValueFloat succeeds while getValueU32 answers false. The memcpy calls move the
// value as raw bytes, which avoids reading the byte array through a pointer of another type.
#define IVRA_VOID_ACCESSORS(Name, Type, Code)                                                                          \
    bool FormatCodecVoidDataProperty::getValue##Name(Type& out) const                                                  \
    {                                                                                                                  \
        if (dataType != Code)                                                                                          \
            return false;                                                                                              \
        std::memcpy(&out, valueBytes, sizeof(Type));                                                                   \
        return true;                                                                                                   \
    }                                                                                                                  \
    bool FormatCodecVoidDataProperty::setValue##Name(Type v)                                                           \
    {                                                                                                                  \
        if (dataType != Code)                                                                                          \
            return false;                                                                                              \
        std::memcpy(valueBytes, &v, sizeof(Type));                                                                     \
        return true;                                                                                                   \
    }
// The codes must match those listed at the class, and no type may be larger than the 8 bytes of
// valueBytes; double fills them exactly.
IVRA_VOID_ACCESSORS(U16, std::uint16_t, 1)
IVRA_VOID_ACCESSORS(U32, std::uint32_t, 2)
IVRA_VOID_ACCESSORS(Float, float, 3)
IVRA_VOID_ACCESSORS(Double, double, 4)
#undef IVRA_VOID_ACCESSORS

FormatCodecChannelOrderProperty::FormatCodecChannelOrderProperty(int firstWordIn, int orderIn)
    : firstWord(firstWordIn), order(orderIn)
{
    kind = kPropertyKindChannelOrder;
    valueType = kValueTypeStructured;
    scope = 1;
}

FormatCodecDataOrganization::FormatCodecDataOrganization(int organizationIn)
    : defaultOrganization(organizationIn), organization(organizationIn)
{
    kind = kPropertyKindDataOrganization;
    valueType = kValueTypeStructured;
    scope = 1;
}

bool FormatCodecDataOrganization::setOrganization(int o)
{
    organization = o;
    return true;
}

bool FormatCodecDataOrganization::getTileSize(int& width, int& height) const
{
    // Each dimension falls back on its own. With a default of 64 by 32 and no request the answer
    // is 64 by 32; after setTileSize(128, 16) it is 128 by 16. With neither set, both come out as
    // -1.
    width = requestedTileWidth > 0 ? requestedTileWidth : defaultTileWidth;
    height = requestedTileHeight > 0 ? requestedTileHeight : defaultTileHeight;
    return true;
}

bool FormatCodecDataOrganization::setTileSize(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    requestedTileWidth = width;
    requestedTileHeight = height;
    return true;
}

bool FormatCodecDataOrganization::getRowsPerStrip(int& out) const
{
    // The default is used while no request is stored, and -1 comes out if that is unset too.
    out = requestedRowsPerStrip >= 1 ? requestedRowsPerStrip : defaultRowsPerStrip;
    return true;
}

bool FormatCodecDataOrganization::setRowsPerStrip(int rows)
{
    if (rows < 1)
        return false;
    requestedRowsPerStrip = rows;
    return true;
}

void FormatCodecDataOrganization::setDefaultTileSize(int width, int height)
{
    // An unusable pair is dropped without notice and the earlier default stays. A size already
    // requested still wins over a new default.
    if (width > 0 && height > 0) {
        defaultTileWidth = width;
        defaultTileHeight = height;
    }
}

void FormatCodecDataOrganization::setDefaultRowsPerStrip(int rows)
{
    if (rows > 0)
        defaultRowsPerStrip = rows;
}

FormatCodecAssociation::FormatCodecAssociation(int associationIn, int secondWordIn)
    : association(associationIn), secondWord(secondWordIn)
{
    kind = kPropertyKindAssociation;
    valueType = kValueTypeStructured;
    scope = 1;
}

// The point counts as set from the start, and its form flags keep their initial zeros, so it
// begins as a 2-D double point and the setters of other forms answer false.
FormatCodecPointProperty::FormatCodecPointProperty(const double& xIn, const double& yIn) : x(xIn), y(yIn), isSet(true)
{
    kind = kPropertyKindPoint;
    valueType = kValueTypeStructured;
    scope = 1;
}

bool FormatCodecPointProperty::hasForm(bool threeDimensional, bool integer) const
{
    return isSet && (threeD != 0) == threeDimensional && (integerValued != 0) == integer;
}

bool FormatCodecPointProperty::store(bool threeDimensional, bool integer, double xIn, double yIn, double zIn)
{
    // A set point may be overwritten only in its own form; a refused call changes nothing.
    if (isSet && !hasForm(threeDimensional, integer))
        return false;
    isSet = true;
    threeD = threeDimensional ? 1 : 0;
    integerValued = integer ? 1 : 0;
    x = xIn;
    y = yIn;
    z = zIn;
    return true;
}

bool FormatCodecPointProperty::getInt3d(int& xOut, int& yOut, int& zOut) const
{
    if (!hasForm(true, true))
        return false;
    // Integer points are held as doubles, which represent every 32-bit int exactly, so the
    // truncation gives back the stored number.
    xOut = truncateToInt(x);
    yOut = truncateToInt(y);
    zOut = truncateToInt(z);
    return true;
}

bool FormatCodecPointProperty::getInt2d(int& xOut, int& yOut) const
{
    if (!hasForm(false, true))
        return false;
    xOut = truncateToInt(x);
    yOut = truncateToInt(y);
    return true;
}

bool FormatCodecPointProperty::getDouble3d(double& xOut, double& yOut, double& zOut) const
{
    if (!hasForm(true, false))
        return false;
    xOut = x;
    yOut = y;
    zOut = z;
    return true;
}

bool FormatCodecPointProperty::getDouble2d(double& xOut, double& yOut) const
{
    if (!hasForm(false, false))
        return false;
    xOut = x;
    yOut = y;
    return true;
}

bool FormatCodecPointProperty::setInt3d(int xIn, int yIn, int zIn) { return store(true, true, xIn, yIn, zIn); }
// Passing the current z back in leaves that field unchanged.
bool FormatCodecPointProperty::setInt2d(int xIn, int yIn) { return store(false, true, xIn, yIn, z); }
bool FormatCodecPointProperty::setDouble3d(double xIn, double yIn, double zIn)
{
    return store(true, false, xIn, yIn, zIn);
}
bool FormatCodecPointProperty::setDouble2d(double xIn, double yIn) { return store(false, false, xIn, yIn, z); }

FormatCodecLatLonProperty::FormatCodecLatLonProperty()
{
    kind = kPropertyKindLatLon;
    valueType = kValueTypeStructured;
    scope = 1;
}

namespace {

bool dmsToArcSeconds(int degrees, unsigned minutes, double seconds, double& out)
{
    // The seconds test is written as a negated range so that NaN is refused as well. The largest
    // accepted input stays below 1296000 arc-seconds, which is 360 degrees.
    if (degrees < -359 || degrees > 359 || minutes > 59 || !(seconds >= 0.0 && seconds < 60.0))
        return false;
    const double whole = double(degrees) * 3600.0;
    // Minutes and seconds must move away from zero with the degrees: -10 degrees, 30 minutes, 15
    // seconds gives -36000 - 1800 - 15 = -37815. Degrees of 0 count as positive.
    out = degrees >= 0 ? whole + double(minutes) * 60.0 + seconds : whole - double(minutes) * 60.0 - seconds;
    return true;
}

void arcSecondsToDms(double v, int& degrees, int& minutes, double& seconds)
{
    // Truncating toward zero gives the degrees and the minutes the same sign as v. For -37815, d
    // is -10, the remainder is -1815 and m is -30.
    const double d = std::trunc(v / 3600.0);
    const double m = std::trunc((v - 3600.0 * d) / 60.0);
    degrees = truncateToInt(d);
    minutes = truncateToInt(std::fabs(m));
    // Both d and m are taken off with their signs, leaving -15 in the example, and the sign is
    // dropped last.
    seconds = std::fabs(v - 3600.0 * d - 60.0 * m);
}

} // namespace

bool FormatCodecLatLonProperty::getDms(int& latDegrees, int& latMinutes, double& latSeconds, int& lonDegrees,
                                       int& lonMinutes, double& lonSeconds) const
{
    if (!isSet)
        return false;
    arcSecondsToDms(latitude, latDegrees, latMinutes, latSeconds);
    arcSecondsToDms(longitude, lonDegrees, lonMinutes, lonSeconds);
    return true;
}

bool FormatCodecLatLonProperty::getDegrees(double& lat, double& lon) const
{
    if (!isSet)
        return false;
    lat = latitude / 3600.0;
    lon = longitude / 3600.0;
    return true;
}

bool FormatCodecLatLonProperty::getArcSeconds(double& lat, double& lon) const
{
    if (!isSet)
        return false;
    lat = latitude;
    lon = longitude;
    return true;
}

bool FormatCodecLatLonProperty::setFromDms(int latDegrees, unsigned latMinutes, double latSeconds, int lonDegrees,
                                           unsigned lonMinutes, double lonSeconds)
{
    double lat, lon;
    // Both angles are converted into locals first, so a bad longitude cannot leave a new latitude
    // beside the old longitude.
    if (!dmsToArcSeconds(latDegrees, latMinutes, latSeconds, lat) ||
        !dmsToArcSeconds(lonDegrees, lonMinutes, lonSeconds, lon))
        return false;
    latitude = lat;
    longitude = lon;
    isSet = true;
    return true;
}

bool FormatCodecLatLonProperty::setDegrees(double lat, double lon)
{
    // The negated form also refuses NaN, which fails every comparison. Accepted degrees are scaled
    // by 3600, so 1.5 is held as 5400.
    if (!(lat > -360.0 && lat < 360.0 && lon > -360.0 && lon < 360.0))
        return false;
    latitude = lat * 3600.0;
    longitude = lon * 3600.0;
    isSet = true;
    return true;
}

bool FormatCodecLatLonProperty::setArcSeconds(double lat, double lon)
{
    // The limit is 360 degrees times 3600, the same span that setDegrees accepts.
    if (!(lat > -1296000.0 && lat < 1296000.0 && lon > -1296000.0 && lon < 1296000.0))
        return false;
    latitude = lat;
    longitude = lon;
    isSet = true;
    return true;
}

} // namespace Ivra
