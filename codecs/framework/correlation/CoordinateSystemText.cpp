/*
 * Builds the text that names a coordinate system from numbered codec resource strings. Each public
 * function picks a kind or zone text, and join puts the datum's name in front of it. The functions
 * share datumName and join, so a datum without a name is handled the same way in all of them.
 */
#include "codecs/framework/correlation/CoordinateSystemText.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/FormatString.h"

namespace Ivra {

namespace {

constexpr unsigned kNoDatum = 15110;
constexpr unsigned kGeographic = 15300;
constexpr unsigned kProjected = 15301;
constexpr unsigned kZone = 15302;
constexpr unsigned kUtmZone = 15303;
constexpr unsigned kStatePlaneZone = 15306;

StringBuffer resource(unsigned number)
{
    StringBuffer text;
    LoadCodecResourceString(number, text);
    return text;
}

StringBuffer datumName(int datum)
{
    // Names are numbered in datum order after kNoDatum: datum 4 gives 15110 + 4 = 15114. The range
    // test keeps other numbers from reaching unrelated strings.
    return resource(datum >= 1 && datum <= 6 ? kNoDatum + unsigned(datum) : kNoDatum);
}

// "datum second", or second alone when the datum has no name.
void join(StringBuffer& out, const StringBuffer& datum, const StringBuffer& second)
{
    if (datum.toUtf8().empty()) {
        StringBuffer::convert(second, out, StringBuffer::kWide);
        return;
    }
    FormatString f;
    f.setFormat(StringBuffer::fromUtf16(u"%1!s! %2!s!"));
    f.setArgument(1, datum);
    f.setArgument(2, second);
    f.getText(out);
}

} // namespace

void describeCoordinateSystemKind(StringBuffer& out, int datum) { join(out, datumName(datum), resource(kProjected)); }

void describeCoordinateSystemKindGeneric(StringBuffer& out, int datum)
{
    join(out, datumName(datum), resource(kGeographic));
}

void describeZonedCoordinateSystem(StringBuffer& out, int datum, int projectionKind, int zone)
{
    FormatString f;
    // The resource text is itself a format that takes the zone number as argument 1, so it is
    // filled in before join adds the datum.
    f.setFormat(resource(projectionKind == 2 ? kUtmZone : projectionKind == 3 ? kStatePlaneZone : kZone));
    f.setArgument(1, unsigned(zone));
    StringBuffer zoneText;
    f.getText(zoneText);
    join(out, datumName(datum), zoneText);
}

} // namespace Ivra
