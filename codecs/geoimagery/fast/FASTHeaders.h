#pragma once
// Landsat 7 Fast Format (L7A) header: three fixed-width text records of 1536 bytes each
// (administrative, radiometric, geometric) and the verdict on the product they describe.
// No third-party header; nothing here throws for bad data.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/contracts/FileSpecifier.h"

inline constexpr std::size_t kFastRecordBytes = 1536;
// Header files above this size are not FAST headers.
inline constexpr std::int64_t kFastHeaderLimit = 5000;
// Projection index of names outside the projection table.
inline constexpr int kFastOtherProjection = 30;
// The radiometric record holds this many bias and gain entries.
inline constexpr int kFastRadiometricEntries = 8;

// One point of the geometric record: degrees (negative west and south) and map coordinates.
struct FastPoint {
    double longitude = 0.0;
    double latitude = 0.0;
    double easting = 0.0;
    double northing = 0.0;
};

struct FastDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// A band of the product: its character (1 2 3 4 5 7 L H 8), the file name the header lists and,
// once resolved, the file itself.
struct FastBand {
    char character = 0;
    std::string listedName;
    Ivra::FileSpecifier file;
};

// The base of the three record parsers: one record, fixed-offset fields read through bounds-
// checked helpers. Labels compare without regard to case; values end at their width or at a NUL.
class FASTHeader {
public:
    explicit FASTHeader(std::string_view record = {});
    // Takes the first record bytes of the text (NULs past its end).
    void load(std::string_view record);
    virtual ~FASTHeader() = default;
    // The verdict of the files the record names (only the administrative record names any).
    virtual std::int32_t checkFiles(const Ivra::FileSpecifier& /*header*/) { return 0; }
    virtual bool parse() = 0;

    // Field helpers; an offset or width past the record reads as empty.
    bool hasLabel(std::size_t offset, std::string_view label) const;
    std::string value(std::size_t offset, std::size_t width) const;
    std::string trimmed(std::size_t offset, std::size_t width) const;
    int integer(std::size_t offset, std::size_t width) const;
    double real(std::size_t offset, std::size_t width) const;

protected:
    std::array<char, kFastRecordBytes> mRecord{};
};

class AdmHeader : public FASTHeader {
public:
    using FASTHeader::FASTHeader;
    bool parse() override;
    // Resolves each listed band beside the header and keeps those whose file has the size the
    // record gives: 0 all found files fit, 1 none usable, 2 nothing listed, 3 some found file does
    // not fit.
    std::int32_t checkFiles(const Ivra::FileSpecifier& header) override;

    std::string requestId;
    std::string firstLocation;
    FastDate acquisitionDate;
    double lookAngle = 0.0;
    std::string lastLocation;
    int productType = 0; // 0 map, 1 orbit, 2 user, 3 true-north oriented
    int productSize = 0; // 0 full scene, 1 subscene, 2 multiscene
    int processing = 0; // 0 systematic, 1 precision, 2 terrain
    int resampling = 0; // 0 NN, 1 CC, 2 MF, 3 BI, 4 KD, 5 16, 6 8, 7 DW
    int pixelsPerLine = 0;
    int linesPerBand = 0; // the band-file size test
    int imageLines = 0; // the second lines-per-band number: the image height
    double pixelSize = 0.0;
    std::vector<FastBand> listed;
    std::vector<FastBand> usable;
};

class RadioHeader : public FASTHeader {
public:
    using FASTHeader::FASTHeader;
    bool parse() override;

    struct Entry {
        double bias = 0.0;
        double gain = 0.0;
    };
    bool gainsFirst = false;
    std::array<Entry, kFastRadiometricEntries> entries{};
};

class GeoHeader : public FASTHeader {
public:
    using FASTHeader::FASTHeader;
    bool parse() override;

    int projection = kFastOtherProjection; // index in the projection table
    std::string ellipsoid;
    std::string datum;
    std::array<std::string, 15> parameters;
    int zone = 0;
    FastPoint upperLeft, upperRight, lowerRight, lowerLeft, center;
    int centerPixel = 0;
    int centerLine = 0;
    int offset = 0;
    double orientationAngle = 0.0;
    double sunElevation = 0.0;
    double sunAzimuth = 0.0;
};

// The band characters of a band list, in order of first appearance, each once.
std::string fastBandCharacters(std::string_view list);
// The projection-table index of a name (without regard to case), kFastOtherProjection when absent.
int fastProjectionIndex(std::string_view name);
// The header text as records: carriage returns dropped, padded with NULs to three records.
std::string cleanFastHeaderText(std::string_view text);

// A product's header read and judged. The verdict is an identification answer: 0 readable,
// 1 no usable band file, 2 not a readable header, 3 a band file of the wrong size.
class FASTDataSet {
public:
    explicit FASTDataSet(const Ivra::FileSpecifier& headerFile);

    std::int32_t verdict() const noexcept { return mVerdict; }
    const Ivra::FileSpecifier& headerFile() const noexcept { return mHeaderFile; }
    const AdmHeader& adm() const noexcept { return mAdm; }
    const RadioHeader& radio() const noexcept { return mRadio; }
    const GeoHeader& geo() const noexcept { return mGeo; }
    const std::vector<FastBand>& usableBands() const noexcept { return mAdm.usable; }
    std::int32_t usableCount() const noexcept { return std::int32_t(mAdm.usable.size()); }

    // 1 NAD27, 2 NAD83, 3 WGS72, 4 WGS84, 5 Old Hawaiian, 6 Puerto Rico, else 0.
    int datumCode() const;
    // 2 UTM, 3 state plane, else 0.
    int projectionKind() const;
    // The radiometric entry of a usable band (by its place in the band list); false when the band
    // is not listed or has no entry.
    bool biasAndGain(std::int32_t usableIndex, double& bias, double& gain) const;

private:
    Ivra::FileSpecifier mHeaderFile;
    AdmHeader mAdm;
    RadioHeader mRadio;
    GeoHeader mGeo;
    std::int32_t mVerdict = 2;
};
