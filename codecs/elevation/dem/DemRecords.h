#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"

namespace Ivra {
class SeekableDataStreamInterface;
}

// USGS DEM files: fixed-width ASCII records of 1024 bytes. Record A (header), one record B per
// profile (a ground column of elevations, southernmost first; profiles west to east), and an
// optional record C (accuracy) at the end. Records may also be short lines ended by CR/LF.

inline constexpr float kDemVoid = FLT_MAX; // a void elevation in memory
inline constexpr double kDemNoPosition = DBL_MAX; // a position or bound that does not exist
inline constexpr int kDemRecordSize = 1024;

// Field helpers over a character buffer; numbers are parsed and printed locale-free.
// The reads leave out unchanged when the field holds no number.
void readIntField(const char* text, std::int32_t& out, int width);
// Exponent letters E, e, D and d are all accepted.
void readRealField(const char* text, double& out, int width);
void readFloatField(const char* text, float& out, int width);
bool isNumericField(const char* text, int width);
bool isBlankField(const char* text, int width);
// Copies width characters into target (which holds width + 1); trim replaces trailing blanks.
void copyTextField(const char* source, char* target, int width, bool trim);
void writeTextField(char* target, const char* text, int width);
// Fills the field with '*' when the value does not fit.
void writeIntField(char* target, std::int64_t value, int width);
void writeFixedField(char* target, double value, int width, int decimals);
// letter F/f: fixed point; E/e: E exponent; any other: D exponent. NaN and infinities give '*'.
void writeRealField(char* target, double value, int width, int decimals, char letter);

// Record framing (see DemRecords.cpp). Both answer false when nothing could be read.
// lineEnded (when given) tells whether a line break ended the record before its n characters.
bool readRecord(Ivra::SeekableDataStreamInterface& stream, char* block, int n, bool* lineEnded = nullptr);
bool readLastRecord(Ivra::SeekableDataStreamInterface& stream, char* block, int n);

struct DemAngle {
    std::int32_t degrees = 0;
    std::int32_t minutes = 0;
    double seconds = 0.0;
};

class DEMHeader {
public:
    DEMHeader() = default;
    // Reads record A at the stream's position and, when the accuracy code is 1, record C.
    explicit DEMHeader(Ivra::SeekableDataStreamInterface& stream);
    virtual ~DEMHeader() = default;

    bool write(Ivra::SeekableDataStreamInterface& stream) const;
    bool writeAccuracy(Ivra::SeekableDataStreamInterface& stream) const;
    // Derives the profile step from the y resolution and the angle.
    void updateStep();
    std::int64_t profileCount() const { return std::int64_t(profileRows) * profileColumns; }

    bool valid = false;
    double stepX = 0.0;
    double stepY = 0.0;
    std::string headerText; // record A bytes 0-143, trimmed (SDTS corner cut out)
    std::string fileName;
    std::string freeText;
    bool cornerPresent = false;
    std::string cornerText;
    DemAngle cornerLongitude;
    DemAngle cornerLatitude;
    bool processCodePresent = false;
    char processCode = ' ';
    char filler = ' ';
    bool sectionalPresent = false;
    std::string sectional;
    bool originPresent = false;
    std::string origin;
    bool levelPresent = false;
    std::int32_t level = 0;
    std::int32_t pattern = 1;
    std::int32_t referenceSystem = 0;
    std::int32_t zone = 0;
    double projection[15] = {};
    std::int32_t groundUnits = 3;
    std::int32_t elevationUnits = 2;
    std::int32_t sides = 4;
    double corners[4][2] = {};
    float minimum = kDemVoid;
    float maximum = kDemVoid;
    double angle = 0.0;
    bool accuracyPresent = false;
    double xResolution = 0.0;
    double yResolution = 0.0;
    float zResolution = 0.0f;
    std::int32_t profileRows = 0;
    std::int32_t profileColumns = 0;
    bool largestContourPresent = false;
    std::int32_t largestContour = 0;
    std::int32_t largestContourUnits = 2;
    bool smallestContourPresent = false;
    std::int32_t smallestContour = 0;
    std::int32_t smallestContourUnits = 2;
    bool sourceDatePresent = false;
    std::int32_t sourceDate = 0;
    bool inspectionDatePresent = false;
    std::int32_t inspectionDate = 0;
    bool inspectionFlagPresent = false;
    char inspectionFlag = ' ';
    bool validationPresent = false;
    std::int32_t validation = 0;
    bool suspectVoidPresent = false;
    std::int32_t suspectVoid = 0;
    bool verticalDatumPresent = false;
    std::int32_t verticalDatum = 1;
    bool horizontalDatumPresent = false;
    std::int32_t horizontalDatum = 1;
    bool editionPresent = false;
    std::int32_t edition = 0;
    bool percentVoidPresent = false;
    std::int32_t percentVoid = 0;
    bool edgeMatchPresent = false;
    std::int32_t edgeMatch[4] = {};
    bool datumShiftPresent = false;
    float datumShift = 0.0f;
    bool datumAccuracyPresent = false;
    std::int32_t datumAccuracy[4] = {};
    bool elevationAccuracyPresent = false;
    std::int32_t elevationAccuracy[4] = {};

private:
    void readRecordA(char* block);
    void readRecordC(const char* block);
};

class DEMDataSet;

class DEMProfile {
public:
    DEMProfile() = default;
    // Reads one record B and its continuation blocks. bytesLeft: what the file holds from the
    // record on (bounds the element count before anything is allocated). A record in whole
    // 1024-byte blocks whose fixed columns hold numbers is read by its columns; any other (a
    // record written a few columns short, or one in lines) by its numbers in turn, elevations
    // running on over line ends, as GDAL reads it. The stream is left at the next record.
    DEMProfile(Ivra::SeekableDataStreamInterface& stream, const DEMDataSet* owner, std::int64_t bytesLeft);
    virtual ~DEMProfile() = default;

    bool write(Ivra::SeekableDataStreamInterface& stream) const;
    std::int64_t count() const { return std::int64_t(m) * n; }
    float elevation(std::int64_t i) const;
    bool isVoid(std::int64_t i) const;
    void position(std::int64_t i, double& x, double& y) const;

    const DEMDataSet* owner = nullptr; // borrowed
    bool loaded = false;
    std::int32_t rowId = 0;
    std::int32_t columnId = 0;
    std::int32_t m = 0;
    std::int32_t n = 0;
    double x = 0.0;
    double y = 0.0;
    float datum = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    std::vector<float> elevations;
    float voidValue = kDemVoid;
    bool voidValueSet = false;

private:
    void readByColumns(Ivra::SeekableDataStreamInterface& stream, char* block, std::int64_t bytesLeft);
    void readByNumbers(Ivra::SeekableDataStreamInterface& stream, std::int64_t start, bool blocks,
                       std::int64_t bytesLeft);
    // Whether the elevations fit the file and the allocation cap; allocates them when they do.
    bool reserveElevations(std::int64_t bytesNeeded, std::int64_t bytesLeft);
};

class DEMDataSet {
public:
    // Opens the file and reads record A; the stream's exception passes when the file cannot be
    // opened. A malformed record A leaves the data set invalid.
    explicit DEMDataSet(const Ivra::FileSpecifier& file);
    virtual ~DEMDataSet();
    DEMDataSet(const DEMDataSet&) = delete;
    DEMDataSet& operator=(const DEMDataSet&) = delete;

    bool isValid() const { return mValid; }
    const DEMHeader* header() const { return mHeader.get(); }
    std::int64_t profileCount() const { return mHeader ? mHeader->profileCount() : 0; }
    // Profile i, read (with every profile before it) on first use; null when invalid, out of
    // range, or when the file ends before it.
    DEMProfile* profile(std::int64_t i);
    // (samples per profile, number of profiles); both -1 when a profile cannot be read or the
    // raster would be too large.
    void extent(std::int32_t& height, std::int32_t& width);
    // Cell edges of the raster; all kDemNoPosition when there is no extent.
    void bounds(double& x0, double& y0, double& x1, double& y1);
    double minimumY() const { return mMinimumY; }

    bool write(Ivra::SeekableDataStreamInterface& stream);

protected:
    DEMDataSet() = default; // the writer's builder
    void adoptHeader(std::unique_ptr<DEMHeader> header, bool valid);
    std::vector<std::unique_ptr<DEMProfile>> mProfiles;
    bool mValid = false;
    std::unique_ptr<DEMHeader> mHeader;

private:
    std::unique_ptr<Ivra::SeekableDataStreamInterface> mStream;
    std::int64_t mFileSize = 0;
    bool mReadFailed = false;
    bool mExtentKnown = false;
    std::int32_t mExtentHeight = -1;
    std::int32_t mExtentWidth = -1;
    double mXOrigin = 0.0;
    double mMinimumY = 0.0;
};
