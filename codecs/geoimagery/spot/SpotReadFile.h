#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/geoimagery/spot/SpotHeader.h"

// An open SPOT product. Owns the parsed header; frames borrow it and must not outlive the read
// file. Frames of 8-bit products: the composite (RGB for three bands, palette or gray for one),
// then one frame per band when there are three bands or a palette; other products have one
// frame per band.
class SpotReadFile : public Ivra::ReadFileBase {
public:
    // Throws the stream's error when the raster file cannot be opened. A product that does not
    // parse leaves no header and no frames.
    SpotReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file, CorrelationSearchContext* context);
    ~SpotReadFile() override;

    std::int32_t fileCount() override { return mHeader ? 2 : 0; }
    // 0 the raster file, any other index the header file.
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t index) override { return index == 0 ? mRaster : mHeaderFile; }

    const SpotHeader* header() const noexcept { return mHeader.get(); }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<SpotHeader> mHeader;
    Ivra::FileSpecifier mRaster;
    Ivra::FileSpecifier mHeaderFile;
};

// What both frame kinds share: their own stream on the raster file and the borrowed header.
class SpotFrameBase : public Ivra::ReadFrameBase {
public:
    SpotFrameBase(const Ivra::FileSpecifier& raster, const SpotHeader& header, std::int32_t index);

    bool supports(std::int32_t capability) override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    // Band frames add their planar mapping and lookup table.
    virtual void addBandProperties(Ivra::FormatCodecPropertySetIterator&) {}

    FormatStreamIo mStream;
    const SpotHeader& mHeader; // borrowed from the read file
};

// The composite frame of an 8-bit product: RGB (four bytes a pixel, the fourth 255), palette
// indices, or gray through the palette's gray table.
class SpotReadFileFrame : public SpotFrameBase {
public:
    SpotReadFileFrame(const Ivra::FileSpecifier& raster, const SpotHeader& header);

    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

private:
    bool mLookup = false;
};

// One band as stored: gray 8-bit, or generic 16- or 32-bit samples in little-endian order
// (big-endian products are swapped).
class SpotReadDataPlane : public SpotFrameBase {
public:
    SpotReadDataPlane(const Ivra::FileSpecifier& raster, const SpotHeader& header, std::int32_t frameIndex,
                      std::int32_t band);

    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

    std::int32_t band() const noexcept { return mBand; }
    bool hasLookup() const noexcept { return mLookup; }

protected:
    void addBandProperties(Ivra::FormatCodecPropertySetIterator& set) override;

private:
    bool offersPlanarMapping() const;

    std::int32_t mBand;
    std::array<unsigned char, 256> mTable{};
    bool mLookup = false;
};

// Rows of a product over the frame's stream (borrowed; iterators of one frame share it and run
// from one thread). Each row is one seek and one read per band it needs; a read that falls
// short fails the row.
class SpotRowIterator : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    SpotRowIterator(FormatStreamIo& stream, const SpotHeader& header, std::int32_t bytesPerPixel);

protected:
    // Reads the region's columns of the row for bands first .. first + count - 1; sample(b, j)
    // then points at band b's sample of region column j.
    void readBands(std::int32_t row, std::int32_t first, std::int32_t count);
    const unsigned char* sample(std::int32_t band, std::int32_t column) const
    {
        return mBuffer.data() + std::size_t(mBandBase[std::size_t(band)]) + std::size_t(column) * mStride;
    }

    FormatStreamIo& mStream;
    const SpotHeader& mHeader;

private:
    std::vector<unsigned char> mBuffer;
    std::array<std::int64_t, 3> mBandBase{};
    std::size_t mStride = 0;
};

// The composite of one 8-bit band, through the gray table when there is one.
class SpotRowIterator_8_8 : public SpotRowIterator {
public:
    SpotRowIterator_8_8(FormatStreamIo& stream, const SpotHeader& header, const unsigned char* table);

protected:
    void decodeRow(std::int32_t row, unsigned char* out) override;

private:
    std::array<unsigned char, 256> mTable{};
    bool mLookup = false;
};

// The composite of three 8-bit bands: red, green, blue, 255 (file bands reversed for band
// order 321), each colour through its channel table when there are tables.
class SpotRowIterator_24_32 : public SpotRowIterator {
public:
    SpotRowIterator_24_32(FormatStreamIo& stream, const SpotHeader& header, bool lookup);

protected:
    void decodeRow(std::int32_t row, unsigned char* out) override;

private:
    std::array<std::array<unsigned char, 256>, 3> mTables{};
    bool mLookup = false;
};

// One band's samples as stored (swapped to little-endian for big-endian products).
class SpotRowIterator_Band : public SpotRowIterator {
public:
    SpotRowIterator_Band(FormatStreamIo& stream, const SpotHeader& header, std::int32_t band);

protected:
    void decodeRow(std::int32_t row, unsigned char* out) override;

private:
    std::int32_t mBand;
};
