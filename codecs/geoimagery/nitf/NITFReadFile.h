#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "core/contracts/DirectTileReadInterface.h"

class NITFJ2K;

// An open NITF file: owns the data set and the side-file set; its frames (one per band of each
// readable image, or one composite frame for a colour-triplet image) borrow them.
class NITFReadFile : public Ivra::ReadFileBase {
public:
    NITFReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~NITFReadFile() override;

    NITFDataSet* dataSet() const { return mData.get(); }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<NITFDataSet> mData;
};

// Readers of uncompressed images (IC beginning with "N") over the data set's bytes. Results:
// 0 done, 1 the block is missing, 2 failure. Samples wider than 8 bits are delivered in host
// order.
namespace nitfread {
enum Result { kDone = 0, kMissing = 1, kFailed = 2 };
// Columns first .. last (inclusive, inside the image) of one row of one band, packed.
int readLine(NITFDataSet& data, const NITFImageHeader& image, int row, int first, int last, int band,
             unsigned char* out);
// The same row of a band frame, or of a composite frame as 32-bit red, green, blue, 255 pixels.
// first and last are clamped to the image.
int readLineComposite(NITFDataSet& data, int frame, int row, int first, int last, unsigned char* out);
} // namespace nitfread

// One frame of an image segment.
class NITFReadFileFrame : public Ivra::ReadFrameBase, public Ivra::DirectTileReadInterface {
public:
    // data and sideFiles are borrowed from the read file. Throws "This frame can't be opened."
    // when the frame has no image.
    NITFReadFileFrame(NITFDataSet& data, int frame, CorrelationPropertySetIterator* sideFiles);
    ~NITFReadFileFrame() override;

    // Sequential rows; cheap re-reads of uncompressed and JPEG 2000 images; whole-block reads
    // of square blocks up to 1024 pixels.
    bool supports(std::int32_t capability) override;
    // True when the blocks are square.
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override;
    // Rows of uncompressed (1, 8, 12, 16, 32, 64-bit), JPEG, VQ and JPEG 2000 images; null for
    // a VQ image without lookup tables and for images of other codings.
    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

    // Square blocks of at most 1024 pixels are read whole: NPPBH when the blocks are square.
    std::int32_t tileSize(std::int32_t wanted) override;
    // A block in the frame's row layout (row bytes for NPPBH pixels, NPPBV rows). A missing
    // block is zero and answers true; a block that cannot be read is zero and answers false.
    bool readTile(std::int32_t tileRow, std::int32_t tileColumn, unsigned char* buffer) override;

    int frame() const noexcept { return mFrame; }
    const NITFImageHeader& image() const noexcept { return *mImage; }
    int band() const noexcept { return mBand; }
    NITFDataSet& dataSet() const noexcept { return mData; }
    // The frame's JPEG 2000 view (JPEG 2000 images only), owned by the frame.
    NITFJ2K* j2k() const noexcept { return mJ2K.get(); }

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    NITFDataSet& mData; // borrowed
    const NITFImageHeader* mImage; // borrowed from the data set
    int mFrame;
    int mBand;
    std::unique_ptr<NITFJ2K> mJ2K;
};

// Rows of an uncompressed image with 8, 16, 32 or 64-bit samples: a band frame's samples, or a
// composite frame's 32-bit red, green, blue, 255 pixels. A region's columns are delivered from
// the start of the row; a missing block leaves its part of the row zero.
class NITFRowIteratorUC : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    NITFRowIteratorUC(NITFDataSet& data, int frame, int rows, int columns, int dataType);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    NITFDataSet& mData; // borrowed
    int mFrame;
    int mBytesPerPixel;
};
