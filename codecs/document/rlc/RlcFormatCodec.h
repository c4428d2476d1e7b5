#pragma once

#include <cstdint>

#include "codecs/document/rlc/RlcReadFile.h"
#include "codecs/framework/kit/FileReadingCodec.h"

// RLC: run-length coded bilevel images, read only, from files and callers' seekable streams. A
// trailer at the end of the file may describe the image and name images in further RLC files
// beside it; each resolved reference is one more frame.
class RlcFormatCodec : public Ivra::FileReadingCodec<RlcReadFile>, public Ivra::ImageFormatCodecStreamingInterface {
public:
    RlcFormatCodec() noexcept;

    // The names of the RLC properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    using ImageFormatCodec::createWriteFile;
    using ImageFormatCodec::openRead;

    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface*) override { return nullptr; }

protected:
    // 0 when the run data passes the check, 3 when it fails but an RLC trailer ends the file,
    // else 2.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};
