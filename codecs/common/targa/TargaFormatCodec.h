#pragma once

#include <cstdint>

#include "codecs/common/targa/TargaLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/CodecBase.h"

// Truevision Targa files: colour-mapped, true-colour (15, 16, 24, 32 bits) and grey images, raw
// or run-length encoded, with or without the version-2 footer. Writes uncompressed files. A file
// without footer has no signature, so the codec is probed late, after every codec with one.
class TargaFormatCodec : public Ivra::CodecBase, public Ivra::ImageFormatCodecStreamingInterface {
public:
    TargaFormatCodec() noexcept;

    // 0 readable, 1 a Targa this codec does not read, 2 not a Targa, 3 a footer file whose sizes
    // do not fit it.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override;

    // Streaming: the stream stays the caller's; both need a seekable stream (else null).
    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface* stream) override;

    // The identification answer for a layout status; footer: the file has the footer signature.
};

class TargaFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {
};
