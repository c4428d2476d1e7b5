/*
 * Turns the corner coordinates or the RPC00B model of an image into a map position: origin, pixel
 * size, rotation and a WGS 84 coordinate system. The corner text is decoded by its notation, grid
 * references by way of the MGRS split and the conversion to UTM. Geographic corners are then
 * unwrapped across the antimeridian, and the result is reduced to an outer lower-left corner and
 * two edge lengths. The corners run clockwise from the upper left of the image, so index 3 is the
 * lower left.
 */
#include "codecs/geoimagery/nitf/NITFGeoreferencing.h"

#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFProperties.h"

namespace {

constexpr int kWgs84 = 4;
constexpr int kKindGeographic = 1;
constexpr int kKindUtm = 2;

// Minimum northing (metres) of each latitude band C .. X; -1 for letters without a band.
double bandMinimumNorthing(int letter)
{
    // Bands C to M lie south of the equator and carry the 10,000,000 m false northing of the
    // southern UTM grid, which is why M starts at 9,100,000 and N begins again at 0.
    switch (char('A' + letter)) {
    case 'C': return 1100000;
    case 'D': return 2000000;
    case 'E': return 2800000;
    case 'F': return 3700000;
    case 'G': return 4600000;
    case 'H': return 5500000;
    case 'J': return 6400000;
    case 'K': return 7300000;
    case 'L': return 8200000;
    case 'M': return 9100000;
    case 'N': return 0;
    case 'P': return 800000;
    case 'Q': return 1700000;
    case 'R': return 2600000;
    case 'S': return 3500000;
    case 'T': return 4400000;
    case 'U': return 5300000;
    case 'V': return 6200000;
    case 'W': return 7000000;
    case 'X': return 7900000;
    default: return -1;
    }
}

double number(std::string_view text) { return nitf::parseReal(text); }

// Degrees, minutes and seconds of a ddmmssX / dddmmssY field.
double dms(std::string_view t, int degreeDigits)
{
    // With two degree digits "453015N" gives 45 + 30/60 + 15/3600 = 45.504167; with three,
    // "0753000W" gives -75.5. The hemisphere letter follows the digits, so t must hold at least
    // degreeDigits + 5 characters.
    const double d = number(t.substr(0, std::size_t(degreeDigits)));
    const double m = number(t.substr(std::size_t(degreeDigits), 2));
    const double s = number(t.substr(std::size_t(degreeDigits) + 2, 2));
    double v = d + m / 60.0 + s / 3600.0;
    const char h = char(std::toupper(static_cast<unsigned char>(t[std::size_t(degreeDigits) + 4])));
    if (h == 'S' || h == 'W')
        v = -v;
    return v;
}

bool parseCorners(const NITFImageHeader& image, NITFCorners& out)
{
    if (!image.hasIgeolo || image.igeolo.size() < 60)
        return false;
    for (int k = 0; k < 4; ++k) {
        const std::string_view c = std::string_view(image.igeolo).substr(std::size_t(k) * 15, 15);
        switch (image.icords) {
        case NITFImageHeader::kMgrs: {
            int zone = 0;
            char hemisphere = 'N';
            if (!nitfMgrsToUTM(c, zone, hemisphere, out.x[k], out.y[k]))
                return false;
            // Zone and hemisphere come from the lower-left corner alone, the one the origin is
            // built from; the other corners contribute only their coordinates.
            if (k == 3) {
                out.zone = zone;
                out.south = hemisphere == 'S';
            }
            break;
        }
        case NITFImageHeader::kGeographic:
        case NITFImageHeader::kGeocentric:
            out.y[k] = dms(c.substr(0, 7), 2);
            out.x[k] = dms(c.substr(7, 8), 3);
            if (image.icords == NITFImageHeader::kGeocentric)
                out.y[k] = nitfGeocentricToGeodetic(out.y[k]);
            break;
        case NITFImageHeader::kUtmNorth:
        case NITFImageHeader::kUtmSouth:
            out.x[k] = number(c.substr(2, 6));
            out.y[k] = number(c.substr(8, 7));
            if (k == 3)
                out.zone = int(nitf::parseInteger(c.substr(0, 2)));
            break;
        case NITFImageHeader::kDecimalDegrees:
            out.y[k] = number(c.substr(0, 7));
            out.x[k] = number(c.substr(7, 8));
            break;
        default: return false;
        }
    }
    if (image.icords == NITFImageHeader::kUtmSouth) {
        out.south = true;
    } else if (image.icords == NITFImageHeader::kUtmNorth) {
        // A northing far above the image's smallest one lies on the southern false northing.
        double smallest = out.y[0];
        for (double v : out.y)
            smallest = std::min(smallest, v);
        // Take an image across the equator with a lower-left northing of 9,990,000 and a top edge
        // at 10,000: 9,990,000 exceeds 5,010,000, so the zone is taken as southern.
        out.south = out.y[3] > smallest + 5000000.0;
    }
    return true;
}

} // namespace

// Reads strictly from left to right: blanks, up to two zone digits, exactly three letters, then an
// even run of at most ten digits. Text after the digits is not examined. The outputs are filled
// along the way, so after a non-zero result they may be partly written.
int nitfBreakMGRSString(std::string_view text, int& zone, int letters[3], double& easting, double& northing,
                        int& precision)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    const std::size_t zoneDigits = i - start;
    if (zoneDigits > 2)
        return 1;
    zone = zoneDigits ? int(nitf::parseInteger(text.substr(start, zoneDigits))) : 0;
    if (zoneDigits && (zone < 1 || zone > 60))
        return 1;
    start = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        ++i;
    if (i - start != 3)
        return 1;
    for (int k = 0; k < 3; ++k) {
        const char c = char(std::toupper(static_cast<unsigned char>(text[start + std::size_t(k)])));
        if (c == 'I' || c == 'O')
            return 1;
        letters[k] = c - 'A';
    }
    start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    const std::size_t digits = i - start;
    if (digits % 2 != 0 || digits > 10)
        return 1;
    precision = int(digits / 2);
    easting = northing = 0;
    if (digits) {
        // Fewer digits mean a coarser position: "2306" splits into 23 and 06 with precision 2, and
        // the factor 1000 gives 23,000 m east and 6,000 m north.
        const double factor = std::pow(10.0, 5 - precision);
        easting = double(nitf::parseInteger(text.substr(start, digits / 2))) * factor;
        northing = double(nitf::parseInteger(text.substr(start + digits / 2, digits / 2))) * factor;
    }
    return 0;
}

// For "18SUJ2348306479" zone 18 is in set 6, whose columns start at S, so U is the third and gives
// 300,000 m. Row J gives 900,000 + 1,500,000 - 100,000 = 2,300,000, wrapped to 300,000. Band S
// starts at 3,500,000, which is 1,500,000 within the 2,000,000 m cycle, so d is -1,200,000 +
// 2,000,000 = 800,000. The result is easting 323,483 and northing 4,306,479.
bool nitfMgrsToUTM(std::string_view text, int& zone, char& hemisphere, double& easting, double& northing)
{
    int letters[3] = {};
    double e = 0, n = 0;
    int precision = 0;
    if (nitfBreakMGRSString(text, zone, letters, e, n, precision) != 0 || zone == 0)
        return false;
    const int band = letters[0], column = letters[1], row = letters[2];
    // Zones 32, 34 and 36 do not exist in band X, where their neighbours are widened.
    if (band == 'X' - 'A' && (zone == 32 || zone == 34 || zone == 36))
        return false;
    hemisphere = band >= 'N' - 'A' ? 'N' : 'S';
    // The column lettering repeats every three zones and the row lettering every two, hence six
    // sets; a zone such as 60, with remainder 0, belongs to set 6.
    int set = zone % 6;
    if (set == 0)
        set = 6;
    int first = 0, last = 0;
    switch (set) {
    case 1:
    case 4: first = 'A' - 'A', last = 'H' - 'A'; break;
    case 2:
    case 5: first = 'J' - 'A', last = 'R' - 'A'; break;
    default: first = 'S' - 'A', last = 'Z' - 'A'; break;
    }
    const double falseNorthing = set % 2 == 0 ? 1500000.0 : 0.0;
    if (column < first || column > last || row > 'V' - 'A')
        return false;
    double gridEasting = double(column - first + 1) * 100000.0;
    if (first == 'J' - 'A' && column > 'O' - 'A')
        gridEasting -= 100000.0;
    double gridNorthing = double(row) * 100000.0 + falseNorthing;
    if (row > 'O' - 'A')
        gridNorthing -= 100000.0;
    if (row > 'I' - 'A')
        gridNorthing -= 100000.0;
    if (gridNorthing >= 2000000.0)
        gridNorthing -= 2000000.0;
    const double minimum = bandMinimumNorthing(band);
    if (minimum < 0)
        return false;
    double reduced = minimum;
    while (reduced >= 2000000.0)
        reduced -= 2000000.0;
    // The row letter gives the northing only modulo 2,000,000 m; the first match at or above the
    // band's minimum is taken.
    double d = gridNorthing - reduced;
    if (d < 0)
        d += 2000000.0;
    easting = e + gridEasting;
    northing = minimum + d + n;
    return true;
}

double nitfGeocentricToGeodetic(double latitude)
{
    // The factor is 1 / (1 - e^2) of the ellipsoid, since tan(geodetic) = tan(geocentric) / (1 -
    // e^2). A geocentric 45 degrees becomes about 45.1924.
    return std::atan(std::tan(latitude * std::numbers::pi / 180.0) * 1.0067394967565868) * 180.0 / std::numbers::pi;
}

std::unique_ptr<NITFCorrelation> nitfBuildIGEOLOCorrelation(const NITFDataSet& data, int frame)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    if (!image || !image->hasIgeolo || image->icords == NITFImageHeader::kNoCoordinates)
        return nullptr;
    NITFCorners corners;
    if (!parseCorners(*image, corners))
        return nullptr; // a corner that does not parse gives no georeferencing, not a wrong one
    const bool geographic = image->icords == NITFImageHeader::kGeographic ||
                            image->icords == NITFImageHeader::kGeocentric ||
                            image->icords == NITFImageHeader::kDecimalDegrees;
    // Longitudes across the antimeridian: the left edge (upper left to lower left) keeps to the
    // nearer of its two ways round, the top and bottom edges run east. A step of less than half
    // a turn is taken as it is (any rotation); a full turn stays one (a map round the pole).
    if (geographic) {
        auto nearer = [](double from, double& to) {
            // A left edge from 179 to -179 has a step of -358, which rounds to one turn, so the
            // lower end becomes 181.
            const double step = to - from;
            if (std::isfinite(step) && std::fabs(step) > 180.0)
                to -= 360.0 * std::round(step / 360.0);
        };
        auto eastward = [](double from, double& to) {
            const double step = to - from;
            if (!std::isfinite(step) || std::fabs(step) <= 180.0)
                return;
            // A top edge from 170 to -170 steps by -340, which is 20 degrees eastward, so it ends
            // at 190. A remainder of 0 becomes 360, which keeps a full turn from collapsing to no
            // width.
            double east = std::fmod(step, 360.0);
            if (east <= 0.0)
                east += 360.0;
            to = from + east;
        };
        // The left edge goes first because the bottom edge starts from its adjusted lower end.
        nearer(corners.x[0], corners.x[3]);
        eastward(corners.x[0], corners.x[1]);
        eastward(corners.x[3], corners.x[2]);
    }
    auto c = std::make_unique<NITFCorrelation>();
    c->setUnits(geographic ? Ivra::kUnitDegree : Ivra::kUnitMetre);
    c->setVerticalUnits(0);

    // The corners are the centres of the corner pixels. The lower-left outer corner, the pixel
    // size and the rotation of the bottom edge follow from them; a one-pixel row or column, or
    // coinciding corners, keeps the magnification as the pixel size.
    const double ex = corners.x[2] - corners.x[3], ey = corners.y[2] - corners.y[3];
    const double nx = corners.x[0] - corners.x[3], ny = corners.y[0] - corners.y[3];
    const double bottom = std::hypot(ex, ey), left = std::hypot(nx, ny);
    double sizeX = 1.0 / image->imag, sizeY = 1.0 / image->imag, rotation = 0.0;
    double ux = 1, uy = 0, vx = 0, vy = 1;
    if (image->ncols > 1 && image->nrows > 1 && bottom > 0 && left > 0 && std::isfinite(bottom) &&
        std::isfinite(left)) {
        // Between pixel centres n columns span n - 1 steps: 1001 columns over 1000 m give pixels
        // of 1 m.
        sizeX = bottom / double(image->ncols - 1);
        sizeY = left / double(image->nrows - 1);
        ux = ex / bottom, uy = ey / bottom;
        vx = nx / left, vy = ny / left;
        rotation = std::atan2(ey, ex);
    }
    // Steps back half a pixel along the bottom edge and half a pixel down the left edge, from the
    // centre of the lower-left pixel to its outer corner.
    Ivra::Point3d origin(corners.x[3] - 0.5 * sizeX * ux - 0.5 * sizeY * vx,
                         corners.y[3] - 0.5 * sizeX * uy - 0.5 * sizeY * vy, 0.0);
    // For these two notations an RPC position, where there is one, replaces the origin, height
    // included; pixel size and rotation still come from the corners.
    if (image->icords == NITFImageHeader::kGeographic || image->icords == NITFImageHeader::kGeocentric) {
        double lon = 0, lat = 0, h = 0;
        if (data.rpcCornerPosition(frame, lon, lat, h))
            origin = Ivra::Point3d(lon, lat, h);
    }
    c->setOrigin(origin);
    c->setPixelSize(Ivra::Vector2d(sizeX, sizeY));
    c->setRotation(rotation);

    Ivra::StringBuffer description;
    int kind = kKindGeographic, zone = 0, variant = 0;
    if (geographic) {
        Ivra::describeCoordinateSystemKindGeneric(description, kWgs84);
    } else {
        kind = kKindUtm;
        zone = corners.zone;
        variant = corners.south ? 2 : 1;
        Ivra::describeZonedCoordinateSystemVariant(description, kWgs84, zone, variant);
    }
    c->setCoordinateSystem(description);
    int epsg = 0;
    if (Ivra::findCoordinateSystemCode(kWgs84, kind, zone, variant, epsg))
        c->setCoordinateSystemCode(epsg);
    c->setRasterType(1);
    c->setRasterSize({image->ncols, image->nrows});
    return c;
}

std::unique_ptr<NITFCorrelation> nitfBuildRPCCorrelation(const NITFDataSet& data, int frame)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    if (!image)
        return nullptr;
    if (image->icords == NITFImageHeader::kGeographic || image->icords == NITFImageHeader::kGeocentric ||
        image->icords == NITFImageHeader::kDecimalDegrees)
        return nullptr;
    NITFRPCRecord rpc;
    double lon = 0, lat = 0, h = 0;
    if (!data.readRPC00B(frame, rpc) || !data.rpcCornerPosition(frame, lon, lat, h))
        return nullptr;
    auto c = std::make_unique<NITFCorrelation>(24254, 24255, 41);
    c->setUnits(Ivra::kUnitDegree);
    c->setVerticalUnits(0);
    c->setOrigin(Ivra::Point3d(lon, lat, h));
    // Pixel size and rotation from the outer lower-right and upper-left corners.
    double sizeX = 1.0 / image->imag, sizeY = 1.0 / image->imag, rotation = 0.0;
    double rx = 0, ry = 0, tx = 0, ty = 0, ignored = 0;
    const double bottomLine = double(image->nrows) - 0.5;
    // These points lie on the outer corners, so the edges span the full ncols and nrows and are
    // divided by them, not by one less as with the IGEOLO corners. If either position fails, the
    // size stays at 1 / imag and the rotation at 0.
    if (nitfRpcGroundPosition(rpc, double(image->ncols) - 0.5, bottomLine, rx, ry, ignored) &&
        nitfRpcGroundPosition(rpc, -0.5, -0.5, tx, ty, ignored)) {
        const double bottom = std::hypot(rx - lon, ry - lat), left = std::hypot(tx - lon, ty - lat);
        if (bottom > 0 && left > 0) {
            sizeX = bottom / double(image->ncols);
            sizeY = left / double(image->nrows);
            rotation = std::atan2(ry - lat, rx - lon);
        }
    }
    c->setPixelSize(Ivra::Vector2d(sizeX, sizeY));
    c->setRotation(rotation);
    Ivra::StringBuffer description;
    Ivra::describeCoordinateSystemKindGeneric(description, kWgs84);
    c->setCoordinateSystem(description);
    int epsg = 0;
    if (Ivra::findGeographicCode(kWgs84, epsg))
        c->setCoordinateSystemCode(epsg);
    c->setRasterType(1);
    c->setRasterSize({image->ncols, image->nrows});
    return c;
}
