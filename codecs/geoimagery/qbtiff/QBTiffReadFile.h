#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/framework/kit/ReadFileBase.h"

class QBTiffFormatCodec;

// A QuickBird TIFF file: one frame a band of each directory it serves, fixed when it opens.
// Holds no libtiff handle; a file that does not open has no frames. Owns its side-file
// correlations; frames borrow them and must be destroyed first.
class QBTiffReadFile : public Ivra::ReadFileBase {
public:
    QBTiffReadFile(QBTiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                   std::unique_ptr<CorrelationPropertySetIterator> sideFiles);

    std::int32_t directoryOf(std::int32_t frame) const { return mDirectories[std::size_t(frame)]; }
    std::int32_t bandOf(std::int32_t frame) const { return mBands[std::size_t(frame)]; }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    QBTiffFormatCodec* mCodec;
    std::vector<std::int32_t> mDirectories;
    std::vector<std::int32_t> mBands;
};
