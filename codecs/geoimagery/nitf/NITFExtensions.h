#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "codecs/geoimagery/nitf/NITFFields.h"

class NITFImageHeader;

// The data of the first record tagged `tag` (6 characters, case ignored) in an extension area
// of records (tag, 5-digit length, data), or null. A record whose stated length runs past the
// area ends the search. length, when given, receives the record's data length.
const unsigned char* nitfFindTRE(const unsigned char* area, std::size_t areaLength, std::string_view tag,
                                 std::size_t* length);

// The rational polynomial model of an RPC00B record.
struct NITFRPCRecord {
    int success = 0;
    double errorBias = 0, errorRandom = 0;
    double lineOffset = 0, sampleOffset = 0, latitudeOffset = 0, longitudeOffset = 0, heightOffset = 0;
    double lineScale = 0, sampleScale = 0, latitudeScale = 0, longitudeScale = 0, heightScale = 0;
    std::array<double, 20> lineNumerator{}, lineDenominator{}, sampleNumerator{}, sampleDenominator{};
};

// An ICHIPB record: the chip's place in the full image.
struct NITFChipRecord {
    int transformFlag = 0;
    double scaleFactor = 0;
    int anamorphicCorrection = 0;
    int scanBlock = 0;
    // Output-product row and column of grid points 11, 12, 21, 22, then the full-image row and
    // column of the same points.
    std::array<double, 16> points{};
    int fullImageRows = 0;
    int fullImageColumns = 0;
};

// The record of that tag for an image: first its user-defined data, then its extended
// subheader data. length receives the record's data length.
const unsigned char* nitfFindImageTRE(const NITFImageHeader& image, std::string_view tag, std::size_t& length);

// USE00A (107 bytes) and STDIDC (89 bytes) as name=value lists; nullopt when the image has no
// such record or it has another length.
std::optional<NITFMetadataList> nitfReadUSE00A(const NITFImageHeader& image);
std::optional<NITFMetadataList> nitfReadSTDIDC(const NITFImageHeader& image);
// False when the image has no record or the record is shorter than its fields (1041 bytes).
bool nitfReadRPC00B(const NITFImageHeader& image, NITFRPCRecord& out);
// False when the image has no record or it is shorter than its fields (224 bytes). A record
// whose transform flag is not 0 gives only the flag.
bool nitfReadICHIPB(const NITFImageHeader& image, NITFChipRecord& out);

// The ground position of the image's outer lower-left corner (model sample -0.5, line
// NROWS - 0.5) at the model's height offset, by Newton iteration on the height-free terms. False without a
// populated record, when the iteration does not converge, or when a value is not finite.
bool nitfRpcCornerPosition(const NITFImageHeader& image, double& longitude, double& latitude, double& height);
// The same for any image point of a model (sample and line in pixels).
bool nitfRpcGroundPosition(const NITFRPCRecord& rpc, double sample, double line, double& longitude, double& latitude,
                           double& height);
