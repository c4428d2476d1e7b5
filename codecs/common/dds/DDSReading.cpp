/*
 * Identifies DDS files and delivers each mip level as one frame of rows. The read file owns the
 * surface file, while frames and row iterators borrow it, so it must outlive them. A frame turns
 * the surface's output code into a data model and stacks cube faces or volume slices into one tall
 * image. Its row iterator loads the whole level, decoded, when iteration begins, copies rows out
 * of that block and frees it at the end. Sub-sampling never scales pixels: it picks a smaller
 * stored level whose stacked size matches exactly.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/common/dds/DDSBlockDecoder.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "core/base/AllocationCap.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

struct OutputModel {
    std::int32_t outputCode, modelKind, dataType, bitsPerPixel, colorSpace;
};

// Frame data model by output code; codes not listed deliver nothing.
constexpr OutputModel kOutputModels[] = {
    {15, 1, 3, 32, 3}, {13, 3, 1, 8, 3},  {14, 10, 2, 16, 3}, {18, 11, 2, 16, 5},
    {20, 7, 4, 64, 3}, {21, 8, 4, 64, 5}, {22, 9, 5, 128, 6}, {24, 12, 3, 32, 6},
    {16, 0, 3, 32, 3}, {17, 0, 3, 32, 3}, {23, 0, 4, 64, 6},
};

OutputModel outputModelOf(std::int32_t code)
{
    // An unlisted code is no error: it comes back with every other field zero, so callers have to
    // look at the model kind before using the rest.
    for (const OutputModel& m : kOutputModels)
        if (m.outputCode == code)
            return m;
    return {code, 0, 0, 0, 0};
}

[[noreturn]] void raiseNullData() { throw Ivra::FormatCodecException("NULL data", 8); }

const Ivra::CodecTraits kDdsTraits{.extensions = {28100},
                                   .nameResource = 28102,
                                   .descriptionResource = 28103,
                                   .legalNoticeResource = 28104,
                                   .internalResources = true,
                                   .codecCapabilities = Ivra::CodecTraits::bits({2}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                   .formatTag = "DDS"};

} // namespace

// Codec

DDSFormatCodec::DDSFormatCodec() : CodecBase(",6,0,1,1,yyyy,xxxx,DDSFormatCodec,IVRAVANTHEBUILD", kDdsTraits) {}

std::int32_t DDSFormatCodec::identifyAnswer(const DDSSurfaceFile& surface)
{
    if (surface.isDamaged())
        return Ivra::IdentifyAnswer::kUnreadable;
    // This is the stored layout, not the delivered one. For example, fourCC 112 is classified as
    // code 28 and falls in the refused range. Damage is tested before this because a header with
    // impossible sizes can still carry a valid format code.
    const std::int32_t code = surface.formatCode();
    // Formats that no data model holds are recognised but not readable.
    if ((code >= 25 && code <= 40) || outputModelOf(surface.outputCode()).modelKind == Ivra::ModelKind::kPlain)
        return Ivra::IdentifyAnswer::kUnsupportedVariant;
    return Ivra::IdentifyAnswer::kReadable;
}

std::int32_t DDSFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    // Origin 1 counts from the end, so this gives the file size; the seek with origin 0 then
    // returns to the start for the header read. A file that ends right after the header has no
    // pixels and is refused.
    const std::int64_t size = stream.seek(0, 1);
    if (size <= DDSSurfaceFile::kDataOffset || stream.seek(0, 0) != 0)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    unsigned char head[DDSSurfaceFile::kDataOffset];
    int got = 0;
    stream.read(DDSSurfaceFile::kDataOffset, head, got);
    // This surface gets only the header bytes and the size, never a stream, so it can classify the
    // file but not read any level.
    DDSSurfaceFile surface;
    if (got != DDSSurfaceFile::kDataOffset || !surface.inspect(head, got, size))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return identifyAnswer(surface);
}

bool DDSFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t, std::int32_t)
{
    const std::uint32_t bpp = model.bitsPerPixel();
    switch (model.modelKind()) {
    case Ivra::ModelKind::kPlain:
    case Ivra::ModelKind::kRgb:
    case Ivra::ModelKind::kGray:
    case Ivra::ModelKind::kRgb5b:
    case Ivra::ModelKind::kGray16i:
    case Ivra::ModelKind::kGray16f:
    case Ivra::ModelKind::kGray32f: return true;
    // The header declares four channels: models without alpha would not match it.
    case Ivra::ModelKind::kRgb16i:
    // Four channels of 16 bits make 64 and four of 32 bits make 128, so 48-bit and 96-bit RGB are
    // turned down.
    case Ivra::ModelKind::kRgb16f: return bpp == 64;
    case Ivra::ModelKind::kRgb32f: return bpp == 128;
    default: return false;
    }
}

Ivra::ReadImageFileInterface* DDSFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext*)
{
    // The search context is not used: both ways of opening give the same result.
    return openRead(file);
}

Ivra::ReadImageFileInterface* DDSFormatCodec::openRead(const Ivra::FileSpecifier& file)
{
    return new DDSReadFile(this, file, Ivra::SideFileSet::forReading(this, file, nullptr));
}

Ivra::WriteImageFileInterface* DDSFormatCodec::createWriteFile() { return new DDSWriteFile(this); }

// Read file

DDSReadFile::DDSReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : ReadFileBase(codec, file, std::move(correlations)), mSurface(std::make_unique<DDSSurfaceFile>())
{
    // Files normally arrive here identified, but a file can change in between: refuse one that
    // no longer opens rather than read from an unchecked header.
    if (!mSurface->open(file) || mSurface->isDamaged())
        Ivra::CodecErrors::corrupt(3);
    // The count is already limited to what the image size allows. The damage test above is
    // separate because open also succeeds for a header whose sizes are impossible.
    setFrameCount(mSurface->mipCount());
}

// Defined here because deleting the surface file needs its complete type, which the header only
// forward declares.
DDSReadFile::~DDSReadFile() = default;

Ivra::ReadImageFileFrameInterface* DDSReadFile::makeFrame(std::int32_t index)
{
    return new DDSReadFileFrame(sideFiles(), index, mSurface.get());
}

// Frame

DDSReadFileFrame::DDSReadFileFrame(CorrelationPropertySetIterator* correlations, std::int32_t level,
                                   DDSSurfaceFile* file)
    : ReadFrameBase(correlations, level), mFile(file), mLevel(level)
{
    const OutputModel model = outputModelOf(file->outputCode());
    Ivra::FrameDescription& d = mDescription;
    d.width = file->levelWidth(level);
    // A 64 x 64 cube map is described as 64 x 384. A volume's slice count halves with each level,
    // so 64 x 64 x 8 gives 64 x 512 at level 0 and 32 x 128 at level 1.
    d.height = file->levelHeight(level) * file->surfaceCount(level);
    d.modelKind = model.modelKind;
    d.dataType = model.dataType;
    d.bitsPerPixel = model.bitsPerPixel;
    d.colorSpaceCode = model.colorSpace;
    // DDS carries no pixel density.
    Ivra::SideFileSet::ImageGeometry g;
    g.rows = d.height;
    g.columns = d.width;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), g);
}

Ivra::RowIteratorInterface* DDSReadFileFrame::createRowIterator()
{
    return new DDSRowIterator(mFile, mDescription.height, mDescription.width, mLevel);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DDSReadFileFrame::newPropertySet()
{
    return std::make_unique<DDSFormatCodecPropertySetIterator>();
}

void DDSReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const DDSImageTypeProperty type(mFile->imageType());
    set.addProperty(&type);
    // Only DXT files offer their stored blocks. The property reads through the borrowed surface
    // file on request, so it is usable only while the read file lives.
    if (mFile->isCompressed()) {
        const DDSEncodedDataProperty encoded(mFile);
        set.addProperty(&encoded);
    }
    if (mFile->imageType() == 1) {
        const DDSCubeMap cube(mFile);
        set.addProperty(&cube);
    }
}

bool DDSReadFileFrame::chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                                         Ivra::Size& subSampling)
{
    const std::int32_t levels = mFile->mipCount();
    // A level's delivered size: cube faces and volume slices stay stacked.
    auto sizeOf = [&](std::int32_t level) {
        return Ivra::Size(mFile->levelWidth(level), mFile->levelHeight(level) * mFile->surfaceCount(level));
    };
    // The full frame is proposed for both sizes when the request is not smaller in both
    // directions, is empty, or no smaller level follows.
    if (requested.width >= source.width || requested.height >= source.height || mLevel + 1 >= levels ||
        requested.width <= 0 || requested.height <= 0) {
        delivered = subSampling = source;
        return true;
    }
    // Only this frame's level and the smaller ones below it stand for the frame.
    const double ratio = std::min(static_cast<double>(source.width) / requested.width,
                                  static_cast<double>(source.height) / requested.height);
    // Both start at the smallest level and stay there when the request is smaller still. Otherwise
    // the loop brackets the ratio: 256 x 256 asked for at 100 x 100 has ratio 2.56, so scale 4
    // gives coarser 64 x 64 and scale 2 gives finer 128 x 128. A ratio of exactly 2 selects 128 x
    // 128 for both.
    std::int32_t coarser = levels - 1, finer = levels - 1;
    for (std::int32_t i = mLevel; i < levels; ++i) {
        const double scale = std::ldexp(1.0, i - mLevel);
        if (scale >= ratio) {
            coarser = i;
            finer = scale == ratio ? i : i - 1;
            break;
        }
    }
    if (finer < mLevel)
        finer = mLevel;
    subSampling = sizeOf(coarser);
    delivered = sizeOf(finer);
    return true;
}

// Row iterator

void DDSRowIterator::BlockDeleter::operator()(unsigned char* p) const noexcept { DDSSurfaceFile::releaseBlock(p); }

DDSRowIterator::DDSRowIterator(DDSSurfaceFile* file, std::int32_t rows, std::int32_t columns, std::int32_t level)
    : RowIteratorBase(rows, columns, file->rowBytes(level)), mFile(file), mFrameLevel(level), mLevel(level)
{
}

DDSRowIterator::~DDSRowIterator() = default;

std::int32_t DDSRowIterator::pixelBytes() const
{
    // The offset is taken in the decoded block, where a converted pixel has 4 bytes even if the
    // file stores it in 1, 2 or 3.
    if (mFile->isConverted())
        return 4;
    return mFile->bytesPerPixel();
}

void DDSRowIterator::onBegin()
{
    // An iterator can be begun again: the old block goes before the next is allocated, and the
    // level returns to the frame's own in case the last pass was sub-sampled.
    mLevelData.reset();
    mLevel = mFrameLevel;
    if (subSampled()) {
        // The level, this frame's or a smaller one, whose stacked size is the sub-sampled size.
        const std::int32_t levels = mFile->mipCount();
        // Only an exact match of width and stacked height counts. A size that chooseSubSampling
        // did not propose normally finds no level and raises the error.
        std::int32_t chosen = -1;
        for (std::int32_t l = mFrameLevel; l < levels && chosen < 0; ++l)
            if (width() == mFile->levelWidth(l) && height() == mFile->levelHeight(l) * mFile->surfaceCount(l))
                chosen = l;
        if (chosen < 0)
            raiseNullData();
        mLevel = chosen;
    }
    // The constructor passed the row size of the frame's level; a smaller chosen level has shorter
    // rows, so the base has to be told again.
    setRowBytes(mFile->rowBytes(mLevel));
    mLevelData.reset(mFile->readDecodedLevel(mLevel));
    if (!mLevelData)
        raiseNullData();
}

void DDSRowIterator::onEnd() { mLevelData.reset(); }

void DDSRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    // Rows exist only between onBegin and onEnd.
    if (!mLevelData)
        raiseNullData();
    const std::int64_t stride = mFile->rowBytes(mLevel);
    const std::int64_t levelRows = Ivra::checkedProduct(mFile->levelHeight(mLevel), mFile->surfaceCount(mLevel));
    // Sub-sampled: whole rows of the chosen level, in delivered order.
    const std::int64_t row = subSampled() ? deliveredRow() : sourceRow;
    // With 4-byte pixels and a level 64 wide, the stride is 256. A region of 20 columns from
    // column 10 starts at byte 40, copies 80 bytes and ends at 120, within the row. A sub-sampled
    // pass ignores the region and copies the full stride.
    const std::int64_t firstByte = subSampled() ? 0 : Ivra::checkedProduct(startColumn(), pixelBytes());
    const std::int64_t count = subSampled() ? stride : Ivra::checkedProduct(regionColumns(), pixelBytes());
    const std::int64_t last = Ivra::checkedSum(firstByte, count);
    // Past the last row, or a region wider than the level: nothing to copy.
    if (row < 0 || row >= levelRows || count <= 0 || last < 0 || last > stride)
        raiseNullData();
    std::memcpy(out, mLevelData.get() + row * stride + firstByte, static_cast<std::size_t>(count));
}
