/*
 * Opens IG4 files and delivers their rows. The frame reads the image size and works out from the
 * trailer where each coded strip lies; the row iterator borrows that layout and the frame's
 * source, sizes its buffers on the first begin, then decodes whole strips and copies single rows
 * out of them. Properties are not kept: each request builds them from the trailer again.
 */
#include "codecs/document/ig4/Ig4ReadFile.h"

#include <algorithm>
#include <cstring>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/document/rlc/RlcRunData.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"

namespace {

constexpr std::uint32_t kGroup4 = 3;
constexpr std::uint32_t kLeastSignificantFirst = 0;
constexpr std::int64_t kFirstDataByte = 4;

} // namespace

Ig4StripLayout Ig4StripLayout::read(Ivra::ByteSource& file, std::int32_t height)
{
    Ig4StripLayout layout;
    const std::optional<RasterTrailer> trailer = RasterTrailer::find(file, RasterFormatCode::kIg4);
    if (!trailer)
        return layout;
    std::int64_t dataEnd = file.size() - RasterTrailer::kBytes;
    std::optional<RasterStripTable> table;
    for (const RasterTrailerEntry& e : trailer->entries) {
        if (e.type == RasterEntryType::kCodedDataEnd) {
            // For this entry type the length field holds a file position, not a size.
            dataEnd = e.length;
        } else if (e.type == RasterEntryType::kStripTable) {
            table = RasterStripTable::read(file, e.offset);
            if (!table || table->offsets.empty())
                return layout;
        }
    }
    // A strip height of at least 1 also keeps the division and remainder in decodeRow defined.
    if (!table || table->rowsPerStrip < 1 || dataEnd > file.size())
        return layout;
    const std::int64_t n = std::int64_t(table->offsets.size());
    // Guarantees that decodeRow's strip index stays inside the table: 3 strips of 100 rows serve a
    // height of 250 but not 301. The product is taken in 64 bits so that it cannot wrap.
    if (n * table->rowsPerStrip < height)
        return layout;
    layout.rowsPerStrip = table->rowsPerStrip;
    layout.offsets = table->offsets;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t start = layout.offsets[std::size_t(k)];
        // The table has no sizes, so a strip ends where the next begins and the last at dataEnd.
        // Offsets 4 and 100 with dataEnd 250 give sizes 96 and 150.
        const std::int64_t end = k + 1 < n ? std::int64_t(layout.offsets[std::size_t(k + 1)]) : dataEnd;
        // Offsets must therefore rise strictly. Leaving here keeps usable false with sizes only
        // partly filled, so callers must test usable first.
        if (start < kFirstDataByte || end <= start || end > dataEnd || !Ivra::withinAllocationCap(end - start))
            return layout;
        layout.sizes.push_back(std::uint32_t(end - start));
    }
    layout.usable = true;
    return layout;
}

Ig4ReadFile::Ig4ReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 1)
{
    FormatStreamIo stream(file);
    mReadable = stream.mode() == 1;
}

Ivra::ReadImageFileFrameInterface* Ig4ReadFile::makeFrame(std::int32_t)
{
    return mReadable ? new Ig4ReadFileFrame(fileSpecifier(), sideFiles()) : nullptr;
}

Ig4ReadFileFrame::Ig4ReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* sideFiles)
    : StreamReadFrameBase({file, sideFiles}, 0)
{
    std::uint16_t height = 0, width = 0;
    if (!readRlcSize(source(), height, width) || height == 0 || width == 0)
        Ivra::CodecErrors::corrupt();
    mDescription = Ivra::FrameDescription::of(height, width, 4, 0, 1, 3);
    // An unusable layout is no error yet: the frame still gives its size and properties, and
    // onBegin refuses the rows.
    mStrips = Ig4StripLayout::read(source(), height);
    readSideFiles();
}

Ivra::RowIteratorInterface* Ig4ReadFileFrame::createRowIterator()
{
    // The iterator holds references into this frame, so the frame must outlive it.
    return new Ig4RowIteratorUC_1_1(source(), mDescription.height, mDescription.width, mStrips);
}

void Ig4ReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const auto own = buildIg4PropertySet(source());
    for (int i = 0; i < own->getCount(); ++i)
        set.addProperty(own->propertyAt(i));
}

Ivra::FormatCodecPropertyInterface* Ig4ReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // The set is a temporary that dies with this statement, hence the clone.
    return Ivra::clonePropertyByKind(*buildIg4PropertySet(source()), kind);
}

Ivra::FormatCodecPropertyInterface* Ig4ReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    const std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    return Ivra::clonePropertyByName(*set, *name);
}

Ig4RowIteratorUC_1_1::Ig4RowIteratorUC_1_1(Ivra::ByteSource& source, std::int32_t height, std::int32_t width,
                                           const Ig4StripLayout& strips)
    : RowIteratorBase(height, width, (width + 7) / 8), mSource(source), mStrips(strips),
      mRowBytes(std::size_t((width + 7) / 8))
{
}

// Defined here because the header only declares CCITTDecoder, and unique_ptr needs the complete
// type to delete it.
Ig4RowIteratorUC_1_1::~Ig4RowIteratorUC_1_1() = default;

void Ig4RowIteratorUC_1_1::onBegin()
{
    mDecodedStrip = -1;
    if (!mStrips.usable)
        fail();
    // A later begin reuses the decoder and buffers of the first.
    if (mDecoder)
        return;
    // A strip height may exceed the image: 1000 rows per strip with a height of 300 needs a buffer
    // of only 300 rows.
    mStripRows = std::min(mStrips.rowsPerStrip, frameHeight());
    const std::int64_t stripBytes = Ivra::checkedProduct(mStripRows, std::int64_t(mRowBytes));
    // One buffer serves every strip, so it takes the largest size. A usable layout has at least
    // one strip, which makes the dereference valid.
    const std::uint32_t largest = *std::max_element(mStrips.sizes.begin(), mStrips.sizes.end());
    if (!Ivra::withinAllocationCap(stripBytes) || !Ivra::withinAllocationCap(largest))
        fail();
    mDecoder.reset(newCCITTDecoder());
    if (!mDecoder || !mDecoder->setup(kGroup4, kLeastSignificantFirst, 0, std::uint32_t(frameWidth()))) {
        // A decoder that failed its setup must not stay, since a non-null mDecoder tells onBegin
        // and decodeRow that setup is done.
        mDecoder.reset();
        fail();
    }
    mCoded.resize(largest);
    mStrip.resize(std::size_t(stripBytes));
}

void Ig4RowIteratorUC_1_1::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (!mDecoder)
        fail();
    // With 100 rows per strip, source row 250 is row 50 of strip 2.
    const std::int32_t strip = sourceRow / mStrips.rowsPerStrip;
    if (strip != mDecodedStrip) {
        // Cleared until decoding is through, so that a failure midway cannot leave a
        // half-overwritten buffer passing for the earlier strip.
        mDecodedStrip = -1;
        const std::size_t size = mStrips.sizes[std::size_t(strip)];
        const std::size_t got = mSource.readAt(mStrips.offsets[std::size_t(strip)], mCoded.data(), size);
        // Rows the decoder does not write then come out as zeros, not as remains of the previous
        // strip. Likewise got, not size, is passed on, so a short read does not feed it old bytes.
        std::fill(mStrip.begin(), mStrip.end(), 0);
        mDecoder->decodeBlock(mCoded.data(), got, mStrip.data(), mStrip.size());
        mDecodedStrip = strip;
    }
    const std::int32_t row = sourceRow % mStrips.rowsPerStrip;
    std::memcpy(out, mStrip.data() + std::size_t(row) * mRowBytes, mRowBytes);
}
