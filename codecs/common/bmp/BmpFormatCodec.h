#pragma once

#include <cstdint>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/common/bmp/BmpReadFile.h"
#include "codecs/common/bmp/BmpWriteFile.h"
#include "codecs/framework/kit/StreamingCodec.h"

// Windows and OS/2 device-independent bitmaps ("BM" files): reads 1, 4, 8, 16, 24 and 32-bit
// files, RLE8 and RLE4; writes uncompressed bottom-up files. Stateless.
class BmpFormatCodec : public Ivra::StreamingCodec<BmpReadFile, BmpWriteFile> {
public:
    BmpFormatCodec() noexcept;

    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;

protected:
    // 0 readable, 1 a BMP variant this codec does not read, 2 not a BMP, 3 truncated or damaged.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class BmpFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
