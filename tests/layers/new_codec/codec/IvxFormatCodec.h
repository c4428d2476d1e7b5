#pragma once

#include <cstdint>

#include "codecs/common/ivx/IvxReadFile.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"

// IVX files, read only: "IVX1", width and height as 32-bit little-endian numbers, then the
// 8-bit grey samples row by row, top first. One frame. Stateless.
class IvxFormatCodec : public Ivra::FileReadingCodec<IvxReadFile> {
public:
    IvxFormatCodec() noexcept;

    // 0 for the signature, else 2.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class IvxFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
