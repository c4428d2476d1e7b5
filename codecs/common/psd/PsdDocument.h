#pragma once

#include "codecs/framework/contracts/CodecAnswers.h"
#include <cstdint>
#include <vector>

namespace Ivra {
class SeekableDataStreamInterface;
}

// The fixed header of a Photoshop document, byte-swapped to native order.
struct PsdHeader {
    std::uint32_t signature = 0;
    std::uint16_t version = 0;
    std::uint16_t channelCount = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint16_t depth = 0; // bits per channel sample
    std::uint16_t colorMode = 0; // 0 bitmap, 1 grayscale, 2 indexed, 3 RGB, 4 CMYK, ...
};

struct PsdChannelInfo {
    std::int16_t id = 0; // -1 transparency, -2 user mask, 0.. colour channels
    std::uint32_t length = 0; // includes the 2-byte compression code
    std::int64_t offset = 0; // file offset of the compression code
};

// What the codec uses of one layer record; the rest is read past.
struct PsdLayerRecord {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::int32_t width = 0; // right - left
    std::int32_t height = 0; // bottom - top
    std::vector<PsdChannelInfo> channels;
};

// A parsed Photoshop document (version 1, big-endian). parse() reads the header, the image
// resources and the layer records once, checking every section length, channel count and
// channel extent against the file; later the planes are decoded one at a time from the stream
// (borrowed; it must stay open and outlive the document). Layer records kept in document-level
// tagged blocks ("Lr16") are not read.
class PsdDocument {
public:
    enum Status {
        kOk = Ivra::IdentifyAnswer::kReadable,
        kNotPsd = Ivra::IdentifyAnswer::kNotThisFormat, // no "8BPS" version-1 header
        kDamaged = Ivra::IdentifyAnswer::kUnreadable, // a section, count or channel that does not fit the file
    };
    enum Compression { kRaw = 0, kRunLength = 1, kZip = 2, kZipPredicted = 3 };

    Status parse(Ivra::SeekableDataStreamInterface& stream);

    const PsdHeader& header() const noexcept { return mHeader; }
    std::int32_t layerCount() const noexcept { return std::int32_t(mLayers.size()); }
    // Null outside 0 .. layerCount() - 1.
    const PsdLayerRecord* layer(std::int32_t index) const noexcept;
    // Pixels per unit (16.16 fixed point read as unsigned, divided by 65536), 0 without
    // resource 1005.
    float horizontalResolution() const noexcept { return mHorizontalResolution; }
    float verticalResolution() const noexcept { return mVerticalResolution; }
    bool hasResolution() const noexcept { return mHasResolution; }
    // 1 for depths up to 8, 2 for 16.
    int sampleBytes() const noexcept { return mHeader.depth == 16 ? 2 : 1; }
    std::int64_t mergedImageStart() const noexcept { return mMergedStart; }

    // Fills `planes` planes (1 to 4) of the merged image, plane c at buffer + c × planeStride
    // (a stride of at least width × height × sampleBytes()), samples in native order; planes
    // past the document's channels become 0xFF. Run-length planes are decoded row by row from
    // the row byte-count table, each row cut at its width. False when the data is short,
    // damaged or of an unknown compression.
    bool decodeMergedPlanes(unsigned char* buffer, std::int64_t planeStride, int planes) const;
    // Fills buffer (planeSize bytes: the layer's width × height samples) with one channel of
    // one layer, by its position in the layer's list. False for an index out of range and for
    // data that is short, damaged or of an unknown compression.
    bool decodeLayerChannel(std::int32_t layerIndex, std::int32_t channelIndex, unsigned char* buffer,
                            std::int64_t planeSize) const;

    // The two ZIP decoders: inflate exactly outputSize bytes; with sixteenBit the samples are
    // swapped from big-endian; the predicted form then adds each sample's left neighbour.
    static bool inflatePlane(const unsigned char* input, std::int64_t inputSize, unsigned char* output,
                             std::int64_t outputSize, bool sixteenBit);
    static bool inflatePredicted(const unsigned char* input, std::int64_t inputSize, unsigned char* output,
                                 std::int64_t outputSize, std::int64_t columns, std::int64_t rows, bool sixteenBit);

private:
    Status parseLayerInfo(std::int64_t start, std::int64_t length);
    bool readAt(std::int64_t offset, std::int64_t size, unsigned char* out) const;

    Ivra::SeekableDataStreamInterface* mStream = nullptr; // borrowed
    std::int64_t mFileSize = 0;
    PsdHeader mHeader;
    bool mHasResolution = false;
    float mHorizontalResolution = 0.0f;
    float mVerticalResolution = 0.0f;
    std::vector<PsdLayerRecord> mLayers;
    std::int64_t mChannelDataStart = 0;
    std::int64_t mMergedStart = 0;
};
