#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/geoimagery/qbtiff/QBTiffReadFile.h"

typedef struct tiff TIFF;

// Whether the handle's directory of that index holds QuickBird bands: uncompressed, stripped,
// RGB, planar, at least three unsigned samples of 8 or 16 bits, and an ImageDescription that
// opens with the band-list header. reducedAllowed: reduced-resolution subfiles count too.
// Leaves the handle at that directory.
bool isSupportedQBTiffDirectory(TIFF* tif, std::int32_t directory, bool reducedAllowed);

// The directories a reader serves: those from the first one on while the test passes (reduced
// images included), with their sample counts. full is set when one of them is a full image.
struct QBTiffDirectoryList {
    std::vector<std::int32_t> directories;
    std::vector<std::int32_t> samples;
    std::int64_t frames = 0;
    bool full = false;
};
QBTiffDirectoryList listQBTiffDirectories(TIFF* tif);

// Multi-band satellite images as planar TIFF files: every band of a passing directory is a
// frame of its own (8-bit gray, or 16-bit samples of 11 significant bits). Read only.
class QBTiffFormatCodec : public Ivra::FileReadingCodec<QBTiffReadFile, QBTiffFormatCodec> {
public:
    // Frames per file at most; a file listing more is refused.
    static constexpr std::int64_t kMaxFrames = 65536;

    QBTiffFormatCodec() noexcept;

    // The names of the codec's generic properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    bool isWritable(const Ivra::DataModel&, std::int32_t, std::int32_t) override { return false; }
    using Ivra::ImageFormatCodec::openRead;

    // The name of a generic property index into text; false outside 0 .. 16 (indices without a
    // name leave text as it was).
    bool propertyName(std::int32_t index, Ivra::StringBuffer& text) const;

protected:
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};
