#pragma once

#include <cstdint>

#include "codecs/common/targa/TargaLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/common/targa/TargaReadFile.h"
#include "codecs/common/targa/TargaWriteFile.h"
#include "codecs/framework/kit/StreamingCodec.h"

// Truevision Targa files: colour-mapped, true-colour (15, 16, 24, 32 bits) and grey images, raw
// or run-length encoded, with or without the version-2 footer. Writes uncompressed files. A file
// without footer has no signature, so the codec is probed late, after every codec with one.
class TargaFormatCodec : public Ivra::StreamingCodec<TargaReadFile, TargaWriteFile> {
public:
    TargaFormatCodec() noexcept;

    // 0 readable, 1 a Targa this codec does not read, 2 not a Targa, 3 a footer file whose sizes
    // do not fit it.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
};

class TargaFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
