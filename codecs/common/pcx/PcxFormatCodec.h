#pragma once

#include <cstdint>

#include "codecs/common/pcx/PcxLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/CodecBase.h"

// ZSoft PCX files: reads 1-bit, 2- and 4-plane, 4-bit, 8-bit (header or trailer palette) and
// 24-bit images, raw or run-length; writes run-length 8-bit palette and gray and 1-bit images.
class PcxFormatCodec : public Ivra::CodecBase, public Ivra::ImageFormatCodecStreamingInterface {
public:
    PcxFormatCodec() noexcept;

    // 0 readable, 1 a PCX layout this codec does not read, 2 not a PCX, 3 sizes that do not fit.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override;

    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface* stream) override;

};

class PcxFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {
};
