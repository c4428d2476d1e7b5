#pragma once

#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class CorrelationPropertySetIterator;

// An open BMP file or stream: one frame. Owns its side-file correlations; frames borrow them
// and must be destroyed first.
class BmpReadFile : public Ivra::ReadImageFileInterface {
public:
    BmpReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Over a caller's stream (borrowed; it must outlive the read file and its frames).
    BmpReadFile(Ivra::ImageFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);
    ~BmpReadFile() override;

    Ivra::ImageFormatCodec* formatCodec() override { return mCodec; }
    const Ivra::FileSpecifier& fileSpecifier() override { return mFile; }
    std::int32_t fileCount() override { return 1; }
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t) override { return mFile; }
    std::int32_t frameCount() override { return 1; }
    // The one frame, for index 0; null for other indices and for a stream that does not open.
    // A file that is not a readable BMP throws FormatCodecException "Corrupt image file".
    Ivra::ReadImageFileFrameInterface* openFrame(std::int32_t index) override;

    bool onStream() const { return mStream != nullptr; }

private:
    Ivra::ImageFormatCodec* mCodec; // borrowed: codecs outlive their files
    Ivra::FileSpecifier mFile;
    std::unique_ptr<CorrelationPropertySetIterator> mCorrelations;
    Ivra::SeekableDataStreamInterface* mStream = nullptr; // borrowed
};
