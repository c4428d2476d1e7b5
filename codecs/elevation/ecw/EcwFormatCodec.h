#pragma once

#include <cstdint>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "platform/ecwj2/NCSFile.h"

// ECW files: recognised by their header and refused, since this platform has no ECW decoder.
// Identification answers 1 (recognised, unsupported) for a .ecw file whose first bytes are an
// ECW header, 2 for everything else (a JP2 named .ecw goes to the JPEG 2000 codec); opening a
// frame throws
// FormatCodecException "ECW decoding unavailable" (code 7).
class EcwReadFile;

class EcwFormatCodec : public Ivra::FileReadingCodec<EcwReadFile> {
public:
    EcwFormatCodec() noexcept;

    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    bool isWritable(const Ivra::DataModel&, std::int32_t, std::int32_t) override { return false; }
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override { return nullptr; }

protected:
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;

private:
    NCSecwUse mLayer;
};

class EcwReadFile : public Ivra::ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;
};

class EcwFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
