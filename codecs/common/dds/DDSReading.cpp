#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/common/dds/DDSBlockDecoder.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

struct OutputModel {
    std::int32_t outputCode, modelKind, dataType, bitsPerPixel, colorSpace;
};

// Frame data model by output code; codes not listed deliver nothing.
constexpr OutputModel kOutputModels[] = {
    {15, 1, 3, 32, 3},  {13, 3, 1, 8, 3},   {14, 10, 2, 16, 3}, {18, 11, 2, 16, 5}, {20, 7, 4, 64, 3},
    {21, 8, 4, 64, 5},  {22, 9, 5, 128, 6}, {24, 12, 3, 32, 6}, {16, 0, 3, 32, 3},  {17, 0, 3, 32, 3},
    {23, 0, 4, 64, 6},
};

OutputModel outputModelOf(std::int32_t code)
{
    for (const OutputModel& m : kOutputModels)
        if (m.outputCode == code)
            return m;
    return {code, 0, 0, 0, 0};
}

[[noreturn]] void raiseNullData() { throw Ivra::FormatCodecException("NULL data", 8); }

} // namespace

// Codec

DDSFormatCodec::DDSFormatCodec() : ImageFormatCodec(",6,0,1,1,yyyy,xxxx,DDSFormatCodec,IVRAVANTHEBUILD") {}

bool DDSFormatCodec::extension(std::int32_t, Ivra::StringBuffer& out)
{
    return Ivra::LoadInternalCodecResourceString(28100, out);
}

bool DDSFormatCodec::formatName(Ivra::StringBuffer& out) { return Ivra::LoadInternalCodecResourceString(28102, out); }

bool DDSFormatCodec::formatDescription(Ivra::StringBuffer& out)
{
    return Ivra::LoadInternalCodecResourceString(28103, out);
}

bool DDSFormatCodec::legalNotice(Ivra::StringBuffer& out) { return Ivra::LoadInternalCodecResourceString(28104, out); }

namespace {

std::int32_t answerFor(const DDSSurfaceFile& surface)
{
    if (surface.isDamaged())
        return Ivra::IdentifyAnswer::kUnreadable;
    const std::int32_t code = surface.formatCode();
    // Formats that no data model holds are recognised but not readable.
    if ((code >= 25 && code <= 40) || outputModelOf(surface.outputCode()).modelKind == 0)
        return Ivra::IdentifyAnswer::kUnsupportedVariant;
    return Ivra::IdentifyAnswer::kReadable;
}

} // namespace

std::int32_t DDSFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    try {
        DDSSurfaceFile surface;
        if (!surface.open(file))
            return Ivra::IdentifyAnswer::kNotThisFormat;
        return answerFor(surface);
    } catch (const Ivra::IVRAException&) {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

std::int32_t DDSFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    if (probe.file().kind() != Ivra::FileSpecifier::kFilePath || probe.file().path().length() < 2 ||
        !probe.opened())
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // The header is the first 128 bytes: any probe of a file that long holds it.
    if (!probe.readable() || (probe.headSize() < std::size_t(DDSSurfaceFile::kDataOffset) &&
                              probe.size() > std::int64_t(probe.headSize())))
        return identify(probe.file(), context);
    DDSSurfaceFile surface;
    if (!surface.inspect(probe.head(), std::int64_t(probe.headSize()), probe.size()))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return answerFor(surface);
}

bool DDSFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t, std::int32_t)
{
    const std::uint32_t bpp = model.bitsPerPixel();
    switch (model.modelKind()) {
    case 0: case 1: case 3: case 5: case 10: case 11: case 12:
        return true;
    // The header declares four channels: models without alpha would not match it.
    case 7: case 8:
        return bpp == 64;
    case 9:
        return bpp == 128;
    default:
        return false;
    }
}

Ivra::ReadImageFileInterface* DDSFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext*)
{
    return openRead(file);
}

Ivra::ReadImageFileInterface* DDSFormatCodec::openRead(const Ivra::FileSpecifier& file)
{
    auto correlations = std::make_unique<CorrelationPropertySetIterator>(false, this, file, nullptr);
    if (correlations->getCount() == 0)
        correlations.reset();
    return new DDSReadFile(this, file, correlations.release());
}

Ivra::WriteImageFileInterface* DDSFormatCodec::createWriteFile() { return new DDSWriteFile(this); }

Ivra::ReadImageFileInterface* DDSFormatCodec::reopenRead(const Ivra::ReadImageFileInterface* file)
{
    if (!file)
        return nullptr;
    return openRead(const_cast<Ivra::ReadImageFileInterface*>(file)->fileSpecifier());
}

// Read file

DDSReadFile::DDSReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         CorrelationPropertySetIterator* correlations)
    : mCodec(codec), mFile(file), mCorrelations(correlations), mSurface(std::make_unique<DDSSurfaceFile>())
{
    // Files normally arrive here identified, but a file can change in between: refuse one that
    // no longer opens rather than read from an unchecked header.
    if (!mSurface->open(file) || mSurface->isDamaged())
        throw Ivra::FormatCodecException("Corrupt image file", 3);
}

DDSReadFile::~DDSReadFile() = default;

std::int32_t DDSReadFile::frameCount() { return mSurface->mipCount(); }

Ivra::ReadImageFileFrameInterface* DDSReadFile::openFrame(std::int32_t index)
{
    if (index < 0 || index >= frameCount())
        return nullptr;
    return new DDSReadFileFrame(mCorrelations.get(), index, mSurface.get());
}

// Frame

DDSReadFileFrame::DDSReadFileFrame(CorrelationPropertySetIterator* correlations, std::int32_t level,
                                   DDSSurfaceFile* file)
    : mFile(file), mLevel(level), mCorrelations(correlations)
{
    mWidth = file->levelWidth(level);
    mHeight = file->levelHeight(level) * file->surfaceCount(level);
    const OutputModel model = outputModelOf(file->outputCode());
    mModelKind = model.modelKind;
    mDataType = model.dataType;
    mBitsPerPixel = model.bitsPerPixel;
    mColorSpace = model.colorSpace;
    if (!mCorrelations)
        return;
    for (int i = 0; i < mCorrelations->getCount(); ++i) {
        auto* side = dynamic_cast<Ivra::FormatCodecExternalCorrelation*>(mCorrelations->propertyAt(i));
        if (!side)
            continue;
        side->setImageSize(mHeight, mWidth);
        // DDS carries no pixel density.
        side->setScale(Ivra::Vector2d(1.0, 1.0));
        side->setUnits(0);
        side->readSideFile();
    }
}

void DDSReadFileFrame::dimensions(std::int32_t& height, std::int32_t& width)
{
    height = mHeight;
    width = mWidth;
}

Ivra::RowIteratorInterface* DDSReadFileFrame::createRowIterator()
{
    return new DDSRowIterator(mFile, mHeight, mWidth, mLevel);
}

Ivra::FormatCodecPropertySetIterator* DDSReadFileFrame::propertySet()
{
    auto set = std::make_unique<DDSFormatCodecPropertySetIterator>();
    const DDSImageTypeProperty type(mFile->imageType());
    set->addProperty(&type);
    if (mFile->isCompressed()) {
        const DDSEncodedDataProperty encoded(mFile);
        set->addProperty(&encoded);
    }
    if (mFile->imageType() == 1) {
        const DDSCubeMap cube(mFile);
        set->addProperty(&cube);
    }
    return set.release();
}

bool DDSReadFileFrame::chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested,
                                         Ivra::Size& delivered, Ivra::Size& subSampling)
{
    const std::int32_t levels = mFile->mipCount();
    // A level's delivered size: cube faces and volume slices stay stacked.
    auto sizeOf = [&](std::int32_t level) {
        return Ivra::Size(mFile->levelWidth(level), mFile->levelHeight(level) * mFile->surfaceCount(level));
    };
    if (requested.width >= source.width || requested.height >= source.height || levels == 1 ||
        requested.width <= 0 || requested.height <= 0) {
        delivered = subSampling = source;
        return true;
    }
    const double ratio = std::min(static_cast<double>(source.width) / requested.width,
                                  static_cast<double>(source.height) / requested.height);
    std::int32_t coarser = levels - 1, finer = levels - 1;
    for (std::int32_t i = 0; i < levels; ++i) {
        const double scale = std::ldexp(1.0, i);
        if (scale >= ratio) {
            coarser = i;
            finer = scale == ratio ? i : i - 1;
            break;
        }
    }
    if (finer < 0)
        finer = 0;
    subSampling = sizeOf(coarser);
    delivered = sizeOf(finer);
    return true;
}

// Row iterator

void DDSRowIterator::BlockDeleter::operator()(unsigned char* p) const noexcept { DDSSurfaceFile::releaseBlock(p); }

DDSRowIterator::DDSRowIterator(DDSSurfaceFile* file, std::int32_t rows, std::int32_t columns, std::int32_t level)
    : mFile(file), mEndColumn(columns - 1), mEndRow(rows - 1), mFrameLevel(level), mLevel(level), mRows(rows),
      mColumns(columns)
{
}

DDSRowIterator::~DDSRowIterator() = default;

std::int32_t DDSRowIterator::rowBytes() { return mFile->rowBytes(mLevel); }

std::int32_t DDSRowIterator::pixelBytes() const
{
    if (mFile->isConverted())
        return 4;
    return mFile->bytesPerPixel();
}

std::int32_t DDSRowIterator::height() { return mSubSampling ? mSubHeight : mEndRow - mStartRow + 1; }

std::int32_t DDSRowIterator::width() { return mSubSampling ? mSubWidth : mEndColumn - mStartColumn + 1; }

void DDSRowIterator::begin()
{
    mLevelData.reset();
    mLastRow = nullptr;
    mLevel = mFrameLevel;
    if (mSubSampling) {
        // The level whose stacked size is the sub-sampled size.
        const std::int32_t levels = mFile->mipCount();
        std::int32_t chosen = -1;
        for (std::int32_t l = 0; l < levels && chosen < 0; ++l)
            if (mSubWidth == mFile->levelWidth(l) &&
                mSubHeight == mFile->levelHeight(l) * mFile->surfaceCount(l))
                chosen = l;
        if (chosen < 0)
            raiseNullData();
        mLevel = chosen;
    }
    mLevelData.reset(mFile->readDecodedLevel(mLevel));
    if (!mLevelData)
        raiseNullData();
    mRow = 0;
}

void DDSRowIterator::end()
{
    mLevelData.reset();
    mLastRow = nullptr;
}

void DDSRowIterator::readRow(Ivra::DataBuffer& out)
{
    if (!mLevelData)
        raiseNullData();
    const std::int64_t stride = mFile->rowBytes(mLevel);
    const std::int64_t levelRows =
        static_cast<std::int64_t>(mFile->levelHeight(mLevel)) * mFile->surfaceCount(mLevel);
    std::int64_t row, firstByte, count;
    if (mSubSampling) {
        row = mRow;
        firstByte = 0;
        count = stride;
    } else {
        row = static_cast<std::int64_t>(mStartRow) + mRow;
        firstByte = static_cast<std::int64_t>(mStartColumn) * pixelBytes();
        count = static_cast<std::int64_t>(mEndColumn - mStartColumn + 1) * pixelBytes();
    }
    // Past the last row, or a region wider than the level: nothing to copy.
    if (row < 0 || row >= levelRows || count <= 0 || firstByte + count > stride || count > out.size())
        raiseNullData();
    mLastRow = mLevelData.get() + row * stride;
    std::memcpy(out.data(), mLastRow + firstByte, static_cast<std::size_t>(count));
}

bool DDSRowIterator::nextRow()
{
    ++mRow;
    return true;
}

void DDSRowIterator::resetRegion()
{
    mStartColumn = 0;
    mStartRow = 0;
    mEndColumn = mColumns - 1;
    mEndRow = mRows - 1;
}

void DDSRowIterator::setRegionStart(std::int32_t row, std::int32_t column)
{
    mStartRow = std::clamp(row, 0, mRows - 1);
    mStartColumn = std::clamp(column, 0, mColumns - 1);
}

void DDSRowIterator::regionStart(std::int32_t& row, std::int32_t& column)
{
    row = mStartRow;
    column = mStartColumn;
}

void DDSRowIterator::setRegionEnd(std::int32_t row, std::int32_t column)
{
    mEndRow = std::clamp(row, 0, mRows - 1);
    mEndColumn = std::clamp(column, 0, mColumns - 1);
}

void DDSRowIterator::regionEnd(std::int32_t& row, std::int32_t& column)
{
    row = mEndRow;
    column = mEndColumn;
}

void DDSRowIterator::setSubSampling(const Ivra::Size& size)
{
    mSubWidth = size.width;
    mSubHeight = size.height;
    mSubSampling = true;
}

void DDSRowIterator::clearSubSampling() { mSubSampling = false; }
