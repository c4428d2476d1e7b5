#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "core/contracts/SubSamplingInterface.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"

// OpenEXR files through the OpenEXR library: scan-line and tiled (with mip and rip levels),
// every compression the library reads, luminance-chroma. Frame 0 is the RGBA image when the file
// has any of R, G, B, A, Y, RY, BY; every other channel is a frame of its own. Read only.
// No exception of the library leaves these classes: every entry translates it to
// FormatCodecException "Corrupt image file" (code 8).
class EXRFormatCodec : public Ivra::CodecBase {
public:
    EXRFormatCodec() noexcept;

    // 0 readable, 1 deep or multi-part, 2 not OpenEXR, 3 a damaged header or sizes the file
    // cannot hold.
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    // Null unless the file is an EXRReadFile.
    Ivra::ReadImageFileInterface* reopenRead(const Ivra::ReadImageFileInterface* file) override;

    // The identification answer of a stream open for reading.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class EXRFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};

struct ExrFileState; // the library's objects of one open file

class EXRReadFile : public Ivra::ReadFileBase {
public:
    // Throws "Corrupt image file" when the file does not open as a readable OpenEXR file.
    EXRReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~EXRReadFile() override;

    ExrFileState& state() { return *mState; }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<ExrFileState> mState;
};

class EXRReadFileFrame : public Ivra::ReadFrameBase, public Ivra::SubSamplingInterface {
public:
    EXRReadFileFrame(ExrFileState& state, std::int32_t index, CorrelationPropertySetIterator* sideFiles);

    bool supports(std::int32_t capability) override;
    bool hasSquareTiles(std::int32_t count, const std::int32_t* sizes) override;
    // Null for a channel whose samples are not one per pixel.
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                           Ivra::Size& subSampling) override;

    bool isRgba() const noexcept { return mChannel.empty(); }
    const std::string& channel() const noexcept { return mChannel; }

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    ExrFileState& mState; // the read file's, which outlives its frames
    std::string mChannel; // empty for the RGBA frame
    int mPixelType = 0; // the channel's: 0 UINT, 1 HALF, 2 FLOAT
    bool mSampled = false;
};
