#pragma once

#include <cstdint>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"

// Windows and OS/2 device-independent bitmaps ("BM" files): reads 1, 4, 8, 16, 24 and 32-bit
// files, RLE8 and RLE4; writes uncompressed bottom-up files. Stateless.
class BmpFormatCodec : public Ivra::ImageFormatCodec, public Ivra::ImageFormatCodecStreamingInterface {
public:
    BmpFormatCodec() noexcept;

    std::int32_t capabilities() override { return 17; }
    bool canCreate(const Ivra::FileSpecifier& file) override { return canCreateFile(file); }
    bool supportsCapability(std::int32_t capability) override { return capability == 0 || capability == 6; }
    bool supportsProperty(std::int32_t kind, const Ivra::StringBuffer*) override { return kind == 3 || kind == 7; }
    std::int32_t extensionCount() override { return 3; }
    bool extension(std::int32_t index, Ivra::StringBuffer& out) override;
    bool formatName(Ivra::StringBuffer& out) override;
    bool formatDescription(Ivra::StringBuffer& out) override;
    // 0 readable, 1 a BMP variant this codec does not read, 2 not a BMP, 3 truncated or damaged.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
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
};

class BmpFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {
};
