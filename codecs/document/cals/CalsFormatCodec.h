#pragma once

#include <cstdint>

#include "codecs/document/cals/CalsReadFile.h"
#include "codecs/document/cals/CalsWriteFile.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/StreamingCodec.h"

// CALS type 1 raster files: a 2048-byte header of text records, then one Group 4 code stream of
// a bilevel image. Reads and writes files and callers' streams.
class CalsFormatCodec : public Ivra::StreamingCodec<CalsReadFile, CalsWriteFile> {
public:
    CalsFormatCodec() noexcept;

    // A name that is one of the header's keywords (colon included).
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    // 0 raster type 1, 1 another raster type, 2 not a CALS header.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    // 1-bit data (data type 0) whose sizes the header's six digits hold.
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
};

class CalsFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
