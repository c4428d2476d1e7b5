#pragma once

#include <cstdint>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/document/tiff/TiffReadFile.h"
#include "codecs/framework/kit/FileReadingCodec.h"

typedef struct tiff TIFF;

// The layout tags of the handle's current directory, libtiff's defaults for those it lacks
// (photometric: 0 when absent).
struct TiffDirectoryTags {
    bool tiled = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t subfileType = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = 0;
    std::uint16_t sampleFormat = 1;
    std::uint16_t planar = 1;
};
TiffDirectoryTags readTiffDirectoryTags(TIFF* tif);

// The directory support test on the handle's current directory: the frames it yields (0: not
// readable by this codec). stop is set when the whole file belongs to another codec (band-list
// descriptions of planar multi-band files). relaxed: reduced-resolution subfiles count too.
std::int32_t tiffDirectoryFrames(TIFF* tif, bool relaxed, bool lzwAllowed, bool& stop);

// The identification answer of a TIFF handle's directories (0 readable, 1 TIFF but nothing
// readable, 2 not for this codec), walking at most kMaxDirectories directories.
std::int32_t identifyTiffDirectories(TIFF* tif, bool lzwAllowed);

// Tagged image files over libtiff: strips and tiles, chunky and planar, 1 to 32 bits, BigTIFF,
// multi-page. lzwSupportLevel: at least 1 reads LZW, 2 also writes it.
class TiffFormatCodec : public Ivra::FileReadingCodec<TiffReadFile, TiffFormatCodec>,
                        public Ivra::ImageFormatCodecStreamingInterface {
public:
    static constexpr std::int32_t kMaxDirectories = 65536;

    explicit TiffFormatCodec(std::int32_t lzwSupportLevel) noexcept;

    // The names of the generic properties (compression has its own kind).
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    using Ivra::ImageFormatCodec::openRead;
    // A file of any number of directories (TiffWriteFile).
    Ivra::WriteImageFileInterface* createWriteFile() override;

    // Streaming: the stream stays the caller's. No stream writing (null for a stream).
    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface* stream) override;

    // The name resource of a property index into text; false outside 0 .. 16.
    bool propertyName(std::int32_t index, Ivra::StringBuffer& text) const;
    // 2 when LZW is written, 1 when only read, 0 otherwise.
    std::int32_t lzwSupportLevel() const noexcept { return mLzwWrite ? 2 : mLzwRead ? 1 : 0; }
    bool lzwReadAllowed() const noexcept { return mLzwRead; }
    bool lzwWriteAllowed() const noexcept { return mLzwWrite; }

    // Whether the model kind, data type and colour-space code can be written at that size.
    static bool isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t colorSpace, std::int32_t width,
                                std::int32_t height) noexcept;

protected:
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;

private:
    bool mLzwRead;
    bool mLzwWrite;
};

class TiffFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};

// The codec tables' maker: the built-in LZW support level (LZW read and written); and what runs
// before the tables delete it (libgeotiff's coordinate-system caches are dropped).
Ivra::ImageFormatCodec* makeTiffFormatCodec() noexcept;
void releaseTiffFormatCodec(Ivra::ImageFormatCodec* codec);
