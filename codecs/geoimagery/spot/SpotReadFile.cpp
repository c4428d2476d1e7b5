/*
 * Opens a product, works out its frames and decodes their rows. SpotReadFile locates the raster
 * and header files, parses the header and creates frames on request; a frame describes its pixels
 * and creates row iterators, which fetch samples with readBands and convert them to output pixels.
 * In 8-bit products frame 0 is the composite and band b is frame b + 1, while in other products
 * frame and band numbers are equal. Frames and iterators refer to the read file's header, and
 * iterators also to their frame's stream, so each must be destroyed before what it borrows from.
 */
#include "codecs/geoimagery/spot/SpotReadFile.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/spot/GeospotFormatCodec.h"
#include "codecs/geoimagery/spot/SpotProperties.h"
#include "core/models/DataModel.h"

namespace {

// A null name matches nothing, and neither does a resource string that fails to load.
bool nameIs(const Ivra::StringBuffer* name, unsigned resource)
{
    Ivra::StringBuffer text;
    return name && Ivra::LoadCodecResourceString(resource, text) && Ivra::equalStringBuffersAnyNarrow(*name, text);
}

// The palette channel a file band carries in a three-band product.
int channelOf(const SpotHeader& header, int band) { return header.reversedBands() ? 2 - band : band; }

} // namespace

SpotReadFile::SpotReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                           CorrelationSearchContext* context)
    : ReadFileBase(codec, file, nullptr, 0)
{
    const SpotSideFileFinder finder{codec, context};
    // When no product is found the given file is kept as the raster, but mHeader stays null, so
    // fileCount is 0 and makeFrame returns null.
    if (!GeospotFormatCodec::locateProduct(finder, file, mRaster, mHeaderFile)) {
        mRaster = file;
        mHeaderFile = Ivra::FileSpecifier();
        return;
    }
    std::int64_t size = 0;
    {
        FormatStreamIo stream(mRaster);
        // The position returned by this seek is passed to the header as the raster's size. The
        // stream is needed only for that and ends with the block; frames open their own.
        size = stream.seek(0, 1);
    }
    auto header = std::make_unique<SpotHeader>(finder, size, mHeaderFile, SpotHeader::isFloatGridFile(mRaster));
    // The parsed header is kept only when readable, so a non-null mHeader is the sign of a usable
    // product for the other methods.
    if (header->verdict() != SpotHeader::kReadable)
        return;
    mHeader = std::move(header);
    // Three bands give the composite plus three planes, hence 4. Otherwise palette entries add one
    // plane to the composite, hence 2, and without them the composite stands alone.
    if (mHeader->bits() == 8)
        setFrameCount(mHeader->bands() == 3 ? 4 : mHeader->paletteEntriesRead() > 0 ? 2 : 1);
    else
        setFrameCount(mHeader->bands());
}

SpotReadFile::~SpotReadFile() = default;

Ivra::ReadImageFileFrameInterface* SpotReadFile::makeFrame(std::int32_t index)
{
    if (!mHeader)
        return nullptr;
    if (mHeader->bits() == 8) {
        if (index == 0)
            return new SpotReadFileFrame(mRaster, *mHeader);
        // The composite takes index 0, so frame 1 shows band 0 and frame 3 shows band 2.
        return new SpotReadDataPlane(mRaster, *mHeader, index, index - 1);
    }
    return new SpotReadDataPlane(mRaster, *mHeader, index, index);
}

SpotFrameBase::SpotFrameBase(const Ivra::FileSpecifier& raster, const SpotHeader& header, std::int32_t index)
    : ReadFrameBase(nullptr, index), mStream(raster), mHeader(header)
{
}

bool SpotFrameBase::supports(std::int32_t capability)
{
    return capability == Ivra::FrameCapability::kSequentialRows || capability == Ivra::FrameCapability::kRandomAccess;
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> SpotFrameBase::newPropertySet()
{
    return std::make_unique<SpotPropertySetIterator>();
}

void SpotFrameBase::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    // 8-bit frames carry neither sample format nor no-data value, even if the header has one.
    // ownPropertyByKind repeats these conditions; change both together, or a search by kind will
    // disagree with the property set.
    if (mHeader.bits() == 16 || mHeader.bits() == 32) {
        const SpotSampleFormat format(mHeader.pixelType());
        set.addProperty(&format);
        if (mHeader.hasNoData()) {
            const SpotNoData noData(mHeader.pixelType(), mHeader.noData());
            set.addProperty(&noData);
        }
    }
    const SpotGeoCorrelation correlation(&mHeader);
    set.addProperty(&correlation);
    addBandProperties(set);
}

// Builds a new object on each call, and returns null for a kind this frame does not have.
Ivra::FormatCodecPropertyInterface* SpotFrameBase::ownPropertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindCorrelation)
        return new SpotGeoCorrelation(&mHeader);
    if (kind == Ivra::kPropertyKindSampleFormat && (mHeader.bits() == 16 || mHeader.bits() == 32))
        return new SpotSampleFormat(mHeader.pixelType());
    if (kind == Ivra::kPropertyKindVoidData && (mHeader.bits() == 16 || mHeader.bits() == 32) && mHeader.hasNoData())
        return new SpotNoData(mHeader.pixelType(), mHeader.noData());
    return nullptr;
}

SpotReadFileFrame::SpotReadFileFrame(const Ivra::FileSpecifier& raster, const SpotHeader& header)
    : SpotFrameBase(raster, header, 0)
{
    const int rows = header.rows(), columns = header.columns();
    if (header.bands() == 3) {
        mDescription = Ivra::FrameDescription::of(rows, columns, 1, 3, 24);
        mLookup = header.paletteEntriesRead() > 0;
    } else if (header.colourPaletteSize() == 256) {
        // A full colour palette belongs to the frame description and the samples stay indices, so
        // mLookup remains false. Sending them through the gray table as well would change the
        // indices before the palette is applied.
        mDescription = Ivra::FrameDescription::palette8(rows, columns);
        mDescription.setPalette(256, header.palette().data());
    } else {
        mDescription = Ivra::FrameDescription::of(rows, columns, 3, 1, 8);
        mLookup = header.paletteEntriesRead() > 0;
    }
}

Ivra::RowIteratorInterface* SpotReadFileFrame::createRowIterator()
{
    if (mHeader.bands() == 3)
        return std::make_unique<SpotRowIterator_24_32>(mStream, mHeader, mLookup).release();
    // This array is local, which is enough because the iterator copies the table in its
    // constructor.
    const std::array<unsigned char, 256> gray = mHeader.paletteChannel(0);
    return std::make_unique<SpotRowIterator_8_8>(mStream, mHeader, mLookup ? gray.data() : nullptr).release();
}

Ivra::FormatCodecPropertyInterface* SpotReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    return nameIs(name, SpotResources::kCorrelationName) ? new SpotGeoCorrelation(&mHeader) : nullptr;
}

// The band is clamped to those present, so that row offsets are computed for an existing band:
// with three bands, 5 becomes 2.
SpotReadDataPlane::SpotReadDataPlane(const Ivra::FileSpecifier& raster, const SpotHeader& header,
                                     std::int32_t frameIndex, std::int32_t band)
    : SpotFrameBase(raster, header, frameIndex), mBand(std::clamp(band, 0, header.bands() - 1))
{
    const int rows = header.rows(), columns = header.columns();
    int colourSpace = 3;
    // Follows the same split as SpotSampleFormat::formatOf: types 3 and 5 are signed, 6 is float
    // and the rest unsigned.
    switch (header.pixelType()) {
    case 3:
    case 5: colourSpace = 4; break;
    case 6: colourSpace = 6; break;
    default: break;
    }
    if (header.bits() == 16)
        mDescription = Ivra::FrameDescription::of(rows, columns, 0, 2, 16, colourSpace);
    else if (header.bits() == 32)
        mDescription = Ivra::FrameDescription::of(rows, columns, 0, 3, 32, colourSpace);
    else
        mDescription = Ivra::FrameDescription::of(rows, columns, 3, 1, 8, colourSpace);
    if (mDescription.modelKind == Ivra::ModelKind::kGray && header.paletteEntriesRead() > 0) {
        mLookup = true;
        if (header.bands() >= 3)
            mTable = header.paletteChannel(channelOf(header, mBand));
        else
            mTable = header.paletteChannel(0);
    }
}

Ivra::RowIteratorInterface* SpotReadDataPlane::createRowIterator()
{
    // The plane's samples go out unmapped even when mLookup is set; the table is only offered as a
    // property, unlike in the composite, which applies it.
    return std::make_unique<SpotRowIterator_Band>(mStream, mHeader, mBand).release();
}

bool SpotReadDataPlane::offersPlanarMapping() const
{
    // The mapping knows three channels, so a fourth band gets none, and a single band has nothing
    // to be mapped against.
    return mDescription.modelKind == Ivra::ModelKind::kGray && mHeader.bands() > 1 && mBand < 3;
}

void SpotReadDataPlane::addBandProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (offersPlanarMapping()) {
        const SpotPlanarMapping mapping(mBand, mHeader.reversedBands());
        set.addProperty(&mapping);
    }
    if (mLookup) {
        const SpotTableLookup table(mTable);
        set.addProperty(&table);
    }
}

Ivra::FormatCodecPropertyInterface* SpotReadDataPlane::propertyByName(const Ivra::StringBuffer* name)
{
    if (nameIs(name, SpotResources::kCorrelationName))
        return new SpotGeoCorrelation(&mHeader);
    // The extra conditions are those of addBandProperties, so a name finds only what the property
    // set also holds.
    if (nameIs(name, SpotResources::kPlanarName) && offersPlanarMapping())
        return new SpotPlanarMapping(mBand, mHeader.reversedBands());
    if (nameIs(name, SpotResources::kLookupName) && mLookup)
        return new SpotTableLookup(mTable);
    return nullptr;
}

// The buffer is allocated once for a full row and reused for each row. The output width follows
// bytesPerPixel instead, which is 4 for the RGB composite although its pixels have three bytes in
// the file.
SpotRowIterator::SpotRowIterator(FormatStreamIo& stream, const SpotHeader& header, std::int32_t bytesPerPixel)
    : RowIteratorBase(header.rows(), header.columns(), header.columns() * bytesPerPixel), mStream(stream),
      mHeader(header)
{
    // The header checked that a row of every band fits the allocation cap and an int.
    mBuffer.resize(std::size_t(header.columns()) * std::size_t(header.bytesPerSample()) * std::size_t(header.bands()));
}

// Besides filling the buffer this sets mBandBase and mStride, which let sample work the same way
// for each layout. Each call overwrites the previous row, so pointers from sample last only until
// the next one. No more than three bands are set up, the size of mBandBase.
void SpotRowIterator::readBands(std::int32_t row, std::int32_t first, std::int32_t count)
{
    const std::int64_t w = mHeader.bytesPerSample();
    const std::int64_t n = regionColumns();
    const std::int64_t c0 = startColumn();
    const auto readAt = [&](std::int64_t offset, std::int64_t bytes, std::int64_t into) {
        int got = 0;
        // A seek that lands elsewhere and a short read both count as failure, so a truncated
        // raster does not pass off bytes of an earlier row as new ones.
        if (mStream.seek(offset, 0) != offset)
            fail();
        mStream.read(int(bytes), mBuffer.data() + into, got);
        if (got != bytes)
            fail();
    };
    if (mHeader.layout() == SpotLayout::kBip) {
        // One span holds every band of the region's pixels.
        const std::int64_t stride = mHeader.sampleStride();
        // The last pixel counts only its own bands, not a whole stride. With three 8-bit bands,
        // stride 3 and a region of 5 columns from column 10, the read starts 30 bytes into the row
        // and takes 4 * 3 + 3 = 15 bytes.
        readAt(mHeader.rowOffset(0, row) + c0 * stride, (n - 1) * stride + std::int64_t(mHeader.bands()) * w, 0);
        mStride = std::size_t(stride);
        // Bases are offsets inside the first pixel: asking for band 2 alone with 16-bit samples
        // gives base 4.
        for (std::int32_t b = 0; b < count && b < 3; ++b)
            mBandBase[std::size_t(b)] = std::int64_t(first + b) * w;
        return;
    }
    mStride = std::size_t(w);
    // The bands are packed one after another in the buffer: 5 columns of 8-bit samples put them at
    // 0, 5 and 10.
    for (std::int32_t b = 0; b < count && b < 3; ++b) {
        const std::int64_t into = std::int64_t(b) * n * w;
        readAt(mHeader.rowOffset(first + b, row) + c0 * w, n * w, into);
        mBandBase[std::size_t(b)] = into;
    }
}

SpotRowIterator_8_8::SpotRowIterator_8_8(FormatStreamIo& stream, const SpotHeader& header, const unsigned char* table)
    : SpotRowIterator(stream, header, 1), mLookup(table != nullptr)
{
    if (table)
        std::memcpy(mTable.data(), table, mTable.size());
}

void SpotRowIterator_8_8::decodeRow(std::int32_t row, unsigned char* out)
{
    readBands(row, 0, 1);
    const std::int32_t n = regionColumns();
    for (std::int32_t j = 0; j < n; ++j) {
        const unsigned char v = *sample(0, j);
        out[j] = mLookup ? mTable[v] : v;
    }
}

SpotRowIterator_24_32::SpotRowIterator_24_32(FormatStreamIo& stream, const SpotHeader& header, bool lookup)
    : SpotRowIterator(stream, header, 4), mLookup(lookup)
{
    // Tables are indexed by output colour, with the band order left to decodeRow.
    if (lookup)
        for (int c = 0; c < 3; ++c)
            mTables[std::size_t(c)] = header.paletteChannel(c);
}

void SpotRowIterator_24_32::decodeRow(std::int32_t row, unsigned char* out)
{
    readBands(row, 0, 3);
    const bool reversed = mHeader.reversedBands();
    const std::int32_t n = regionColumns();
    for (std::int32_t j = 0; j < n; ++j) {
        unsigned char* px = out + std::size_t(j) * 4;
        for (int c = 0; c < 3; ++c) {
            // c is the output colour, so it picks the table, while the sample comes from the file
            // band holding that colour. When reversed, red is read from band 2 and mapped through
            // channel 0, the same pairing as channelOf gives the planes.
            const unsigned char v = *sample(reversed ? 2 - c : c, j);
            px[c] = mLookup ? mTables[std::size_t(c)][v] : v;
        }
        px[3] = 255;
    }
}

SpotRowIterator_Band::SpotRowIterator_Band(FormatStreamIo& stream, const SpotHeader& header, std::int32_t band)
    : SpotRowIterator(stream, header, header.bytesPerSample()), mBand(band)
{
}

void SpotRowIterator_Band::decodeRow(std::int32_t row, unsigned char* out)
{
    // Only one band is read, so it is number 0 for sample, whatever mBand is.
    readBands(row, mBand, 1);
    const std::size_t w = std::size_t(mHeader.bytesPerSample());
    const std::int32_t n = regionColumns();
    // Single-byte samples have no byte order and are copied as they are.
    const bool swap = mHeader.bigEndian() && w > 1;
    for (std::int32_t j = 0; j < n; ++j) {
        const unsigned char* s = sample(0, j);
        unsigned char* d = out + std::size_t(j) * w;
        // Reverses the bytes within one sample, so 12 34 becomes 34 12; the order of the columns
        // is unchanged.
        if (swap)
            std::reverse_copy(s, s + w, d);
        else
            std::memcpy(d, s, w);
    }
}
