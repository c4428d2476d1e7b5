#pragma once

#include <cstdint>

#include "codecs/common/pcx/PcxLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/common/pcx/PcxReadFile.h"
#include "codecs/common/pcx/PcxWriteFile.h"
#include "codecs/framework/kit/StreamingCodec.h"

// ZSoft PCX files: reads 1-bit, 2- and 4-plane, 4-bit, 8-bit (header or trailer palette) and
// 24-bit images, raw or run-length; writes run-length 8-bit palette and gray and 1-bit images.
class PcxFormatCodec : public Ivra::StreamingCodec<PcxReadFile, PcxWriteFile> {
public:
    PcxFormatCodec() noexcept;

    // 0 readable, 1 a PCX layout this codec does not read, 2 not a PCX, 3 sizes that do not fit.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
};

class PcxFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
