#pragma once

#include <cstdint>

#include "codecs/common/gif/GifReadFile.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"

namespace Ivra {
class DataStreamInterface;
}

// GIF files ("GIF87a", "GIF89a"), read only: one frame, the first image of the file with the
// colour table in force and the transparent index of its graphic control extension. The image
// data are decoded by our own LZW decoder. Stateless.
class GifFormatCodec : public Ivra::FileReadingCodec<GifReadFile> {
public:
    GifFormatCodec() noexcept;

    // 0 for the two signatures, else 2.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    using Ivra::ImageFormatCodec::openRead;
    // Over a caller's stream (borrowed, no side files); a stream that cannot seek throws
    // IVRAException "Bad File name. Cannot open file.".
    Ivra::ReadImageFileInterface* openRead(Ivra::DataStreamInterface* stream);
};

class GifFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
