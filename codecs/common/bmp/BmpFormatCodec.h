#pragma once

#include <cstdint>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/CodecBase.h"

// Windows and OS/2 device-independent bitmaps ("BM" files): reads 1, 4, 8, 16, 24 and 32-bit
// files, RLE8 and RLE4; writes uncompressed bottom-up files. Stateless.
class BmpFormatCodec : public Ivra::CodecBase, public Ivra::ImageFormatCodecStreamingInterface {
public:
    BmpFormatCodec() noexcept;

    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override;
    // Null for a read file that works on a stream.
    Ivra::ReadImageFileInterface* reopenRead(const Ivra::ReadImageFileInterface* file) override;

    // Streaming: the stream stays the caller's.
    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface* stream) override;

    // The identification answer for what the headers say.

protected:
    // 0 readable, 1 a BMP variant this codec does not read, 2 not a BMP, 3 truncated or damaged.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class BmpFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {
};
