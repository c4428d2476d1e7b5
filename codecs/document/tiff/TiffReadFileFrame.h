#pragma once

#include <cstdint>
#include <memory>

#include "codecs/document/tiff/TiffRowIterators.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "core/contracts/DirectTileReadInterface.h"
#include "core/contracts/FileSpecifier.h"

class TiffFormatCodec;
class TiffHandle;
typedef struct tiff TIFF;
namespace Ivra {
class SeekableDataStreamInterface;
}

// One frame of a TIFF file: one directory, or one band of a multi-sample gray directory. Keeps
// its own libtiff handle, so frames of one file read independently. A directory that does not
// open or whose sizes do not hold throws FormatCodecException "Corrupt image file".
class TiffReadFileFrame : public Ivra::ReadFrameBase, public Ivra::DirectTileReadInterface {
public:
    TiffReadFileFrame(TiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                      CorrelationPropertySetIterator* correlations, std::int32_t index, std::int32_t directory,
                      std::int32_t band, bool multiBand);
    // Over a caller's stream open for reading (borrowed).
    TiffReadFileFrame(TiffFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream, std::int32_t index,
                      std::int32_t directory, std::int32_t band, bool multiBand);
    ~TiffReadFileFrame() override;

    bool supports(std::int32_t capability) override;
    // A new iterator (caller owns); null for a directory without a row layout.
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return mLayout.tiled; }

    std::int32_t tileSize(std::int32_t wanted) override;
    bool readTile(std::int32_t tileRow, std::int32_t tileColumn, unsigned char* buffer) override;

    const TiffPixelLayout& layout() const noexcept { return mLayout; }
    std::int32_t directory() const noexcept { return mDirectory; }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;

private:
    template <class Read> auto inFirstDirectory(Read read) -> decltype(read(static_cast<TIFF*>(nullptr)));
    void analyse();
    std::int32_t readOrientation();

    TiffFormatCodec* mCodec;
    Ivra::FileSpecifier mFile;
    std::unique_ptr<TiffHandle> mHandle;
    std::int32_t mDirectory;
    std::int32_t mBand;
    bool mMultiBand;
    bool mOnStream;
    TiffPixelLayout mLayout;
    std::uint16_t mPhotometric = 0;
    std::uint16_t mSampleFormat = 1;
};
