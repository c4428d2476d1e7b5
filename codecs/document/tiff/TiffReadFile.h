#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/framework/kit/ReadFileBase.h"

class TiffFormatCodec;
class TiffHandle;

// An open TIFF file or stream: the readable directories in file order and the frames each
// yields (one, or one a band for multi-sample gray directories). Owns its side-file
// correlations; frames borrow them and must be destroyed first. A file libtiff cannot open has
// no frames.
class TiffReadFile : public Ivra::ReadFileBase {
public:
    TiffReadFile(TiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    TiffReadFile(TiffFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);
    ~TiffReadFile() override;

    struct FrameSlot {
        std::int32_t directory = 0;
        std::int32_t band = 0;
        bool multiBand = false;
    };
    // The directory and band of a frame index (checked by the caller).
    FrameSlot slot(std::int32_t index) const;
    TiffFormatCodec* tiffCodec() const noexcept { return mCodec; }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    void listDirectories(TiffHandle* handle);

    TiffFormatCodec* mCodec;
    std::vector<std::int32_t> mDirectories;
    std::vector<std::int32_t> mFrameCounts;
};
