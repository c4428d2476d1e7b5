#pragma once
// GeoTIFF tags and keys of one TIFF directory: read and answered once each, or collected and
// written when the object goes.

#include "codecs/framework/lock/CodecLock.h"
#include "core/base/Geometry.h"
#include "core/base/StringBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct tiff;
using TIFF = tiff;

namespace Ivra {

// Registers the GeoTIFF tags with libtiff for every handle opened afterwards (once per
// process). Handles opened before read their GeoTIFF tags through a checked path as well.
void registerGeoTiffTags();
// Drops libgeotiff's cached code tables (the codec table calls it when it releases the TIFF
// codec).
void releaseGeoTiffTables();

class GeoTIFFUtils {
public:
    struct TiePoint {
        double i = 0, j = 0, k = 0, x = 0, y = 0, z = 0;
    };

    // Holds the process-wide GeoTIFF lock for the object's life. The first form clears the
    // table directory, the second sets it (libgeotiff takes its definitions from PROJ's
    // database; a directory only turns on the definition and name look-ups).
    GeoTIFFUtils(TIFF* tif, bool writeMode);
    GeoTIFFUtils(TIFF* tif, const StringBuffer& csvDirectory, bool writeMode);
    // The second form under the lock of another slot (a codec whose GeoTIFF queries are
    // serialised among themselves only).
    GeoTIFFUtils(TIFF* tif, const StringBuffer& csvDirectory, bool writeMode, InternalFormats::LockSlot& lock);
    // In write mode writes the collected tags and keys first.
    virtual ~GeoTIFFUtils();
    GeoTIFFUtils(const GeoTIFFUtils&) = delete;
    GeoTIFFUtils& operator=(const GeoTIFFUtils&) = delete;

    bool hasGeoTransform();
    bool hasGeoReference();
    bool hasNegativeXScale();
    bool hasNegativeYScale();
    bool getCorners(Point2d& upperLeft, Point2d& upperRight, Point2d& lowerLeft, Point2d& lowerRight);
    bool getRotation(double& radians);
    bool getPixelSize(double& x, double& y);
    bool getUnits(int& unit);
    bool getVerticalUnits(int& unit);
    bool getCoordinateSystemCode(int& code);
    bool getVerticalCSType(int& code);
    bool getRasterType(int& type);
    bool getCitation(StringBuffer& out);
    bool getCoordinateSystemName(StringBuffer& out);

    void setRotation(double radians);
    void setPixelScale(double x, double y);
    void setUnits(int unit);
    void setVerticalUnits(int unit);
    void setCoordinateSystemCode(int epsg);
    void setVerticalCSType(int code);
    void setRasterType(int type);
    void setCitation(const StringBuffer& text);
    void setTiePoint(const Point3d& origin);

    // Projected codes: 2000 to 3999 and 20000 to 32766.
    static bool isProjectedCSCode(int code);
    static bool isGeographicCSCode(int code) { return code >= 4000 && code <= 4999; }
    static int unitFromEpsgCode(std::uint16_t epsgUnit);
    static std::uint16_t epsgUnitFromUnitCode(int unit);
    // The directory joined with the table file name; empty without a directory.
    static const char* csvFileNameHook(const char* tableFileName);

private:
    struct Library; // libgeotiff's handle and definition

    template <typename T> struct Answer {
        T value{};
        bool known = false;
        bool exists = false;
    };

    void init();
    void readTags();
    void writeGeoKeys();
    void computeCorners();
    bool keyShort(int key, std::uint16_t& value) const;
    bool hasDefinition() const;

    InternalFormats::SdkLockGuard mGuard;
    TIFF* mTiff; // borrowed
    bool mWriteMode;
    std::unique_ptr<Library> mLib;

    bool mHasKeyDirectory = false;
    bool mHasTiePoints = false;
    bool mHasPixelScale = false;
    bool mHasMatrix = false;
    bool mMatrixValues = false;
    bool mGeocentric = false;
    double mPixelScale[3] = {0, 0, 0};
    std::vector<TiePoint> mTiePoints;
    double mMatrix[16] = {};
    std::uint32_t mWidth = 0;
    std::uint32_t mLength = 0;

    Point2d mCornerPixels[4];
    Point2d mCornerModel[4];
    bool mCornersKnown = false;
    bool mCornersExist = false;

    int mNegativeX = 2;
    int mNegativeY = 2;
    Answer<double> mRotation;
    double mPixelSizeX = 1.0, mPixelSizeY = 1.0;
    bool mPixelSizeKnown = false;
    Answer<int> mUnits;
    Answer<int> mVerticalUnits;
    Answer<int> mCode;
    Answer<int> mVerticalCS;
    Answer<int> mRasterType;
    Answer<bool> mCitationAnswer;
    AsciiStringBuffer mCitation;
    AsciiStringBuffer mCoordinateSystemName;
};

} // namespace Ivra
