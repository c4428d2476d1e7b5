#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/jpeg/JfifLibrary.h"
#include "codecs/common/jpeg/JfifStreamManagers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/base/Geometry.h"

JfifDecoderPtr jfifOpenDecoder(Ivra::DataStreamInterface* stream, int& headerResult);

namespace {

// Model kind, data type and bits per pixel by the output colour space the library chose.
struct FrameModel {
    std::int32_t kind, dataType, bits;
};

FrameModel modelOf(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return {3, 1, 8};
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCbCr:
        return {1, 3, 24};
    default:
        return {0, 0, 0};
    }
}

JfifDecoderPtr openDecoderOrThrow(Ivra::DataStreamInterface* stream)
{
    int header = 0;
    JfifDecoderPtr decoder = jfifOpenDecoder(stream, header);
    if (!decoder || header != JPEG_HEADER_OK)
        jfifThrowCorrupt();
    return decoder;
}

// Adobe CMYK is stored inverted, so this is c x K / 255 rounded half up.
inline unsigned char cmykChannel(unsigned char c, double k)
{
    const double v = ((1.0 - ((255 - c) / 255.0) * (1.0 - k)) - k) * 255.0 + 0.5;
    return static_cast<unsigned char>(static_cast<int>(v));
}

} // namespace

// ---- read file -------------------------------------------------------------------------------

JfifReadFile::JfifReadFile(JfifFormatCodec* codec, const Ivra::FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : mCodec(codec), mFile(file), mCorrelations(correlations)
{
}

JfifReadFile::JfifReadFile(JfifFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : mCodec(codec), mStream(stream)
{
}

JfifReadFile::~JfifReadFile() = default;

Ivra::ImageFormatCodec* JfifReadFile::formatCodec() { return mCodec; }

Ivra::ReadImageFileFrameInterface* JfifReadFile::openFrame(std::int32_t index)
{
    if (index != 0)
        return nullptr;
    if (mStream)
        return new JfifReadFileFrame(mStream);
    return new JfifReadFileFrame(mFile.path(), mCorrelations.get());
}

// ---- frame -----------------------------------------------------------------------------------

JfifReadFileFrame::JfifReadFileFrame(const Ivra::StringBuffer& path, CorrelationPropertySetIterator* correlations)
    : mPath(path), mCorrelations(correlations)
{
    mOwnStream = std::make_unique<FormatStreamIo>(Ivra::FileSpecifier(path, Ivra::FileSpecifier::kFilePath));
    if (!mOwnStream->open(1))
        return;
    mStream = mOwnStream.get();
    mDecoder = openDecoderOrThrow(mStream);
    describeFromHeader();
}

JfifReadFileFrame::JfifReadFileFrame(Ivra::SeekableDataStreamInterface* stream) : mStream(stream)
{
    mStart = stream->seek(0, 2);
    mDecoder = openDecoderOrThrow(mStream);
    describeFromHeader();
}

JfifReadFileFrame::~JfifReadFileFrame()
{
    mDecoder.reset();
    if (mOwnStream)
        mOwnStream->close();
}

void JfifReadFileFrame::dimensions(std::int32_t& height, std::int32_t& width)
{
    height = mHeight;
    width = mWidth;
}

void JfifReadFileFrame::describeFromHeader()
{
    const jpeg_decompress_struct& c = mDecoder->cinfo;
    // Checked before any decoding: progressive files keep every coefficient, about two bytes a
    // sample.
    const std::int64_t samples = Ivra::checkedProduct(Ivra::checkedProduct(c.image_width, c.image_height),
                                                       std::max(c.num_components, 1));
    if (c.image_width == 0 || c.image_height == 0 || samples < 0 || samples > Ivra::allocationCap() / 2)
        jfifThrowCorrupt();
    mHeight = static_cast<std::int32_t>(c.image_height);
    mWidth = static_cast<std::int32_t>(c.image_width);
    const FrameModel model = modelOf(c.out_color_space);
    mModelKind = model.kind;
    mDataType = model.dataType;
    mBitsPerPixel = model.bits;

    int propertyUnit = 0;
    int correlationUnit = 0;
    if (c.density_unit == 1) {
        propertyUnit = 2;
        correlationUnit = 6;
    } else if (c.density_unit == 2) {
        propertyUnit = 1;
        correlationUnit = 3;
    }
    if ((c.density_unit != 0 || c.X_density != 1 || c.Y_density != 1) && c.X_density != 0 && c.Y_density != 0) {
        JfifDensity density;
        density.setUnit(propertyUnit);
        density.setDensity16(c.X_density, c.Y_density);
        mProperties.addProperty(&density);
    }
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
        if (m->marker != JPEG_COM)
            continue;
        JfifComment comment(Ivra::AsciiStringBuffer(""), 65500);
        comment.setValue(Ivra::StringBuffer(static_cast<std::int32_t>(m->data_length), m->data, 0));
        mProperties.addProperty(&comment);
    }
    if (!mCorrelations)
        return;
    for (int i = 0; i < mCorrelations->getCount(); ++i) {
        auto* external = dynamic_cast<Ivra::FormatCodecExternalCorrelation*>(mCorrelations->propertyAt(i));
        if (!external)
            continue;
        external->setImageSize(mHeight, mWidth);
        external->setScale(Ivra::Vector2d(c.X_density, c.Y_density));
        external->setUnits(correlationUnit);
        external->readSideFile();
    }
}

Ivra::RowIteratorInterface* JfifReadFileFrame::createRowIterator()
{
    if (!mStream)
        return nullptr;
    if (mModelKind == 0)
        throw Ivra::FormatCodecException("Unsupported JPEG colour space", 8);
    if (mDecoder)
        return new JfifRowIterator(std::move(mDecoder), nullptr);
    // Later passes in file mode read over a stream of their own, so iterators never share a
    // position.
    std::unique_ptr<FormatStreamIo> own;
    Ivra::SeekableDataStreamInterface* stream = mStream;
    if (mOwnStream) {
        own = std::make_unique<FormatStreamIo>(Ivra::FileSpecifier(mPath, Ivra::FileSpecifier::kFilePath));
        if (!own->open(1))
            jfifThrowCorrupt();
        stream = own.get();
    } else {
        stream->seek(mStart, 0);
    }
    JfifDecoderPtr decoder = openDecoderOrThrow(stream);
    return new JfifRowIterator(std::move(decoder), std::move(own));
}

Ivra::FormatCodecPropertySetIterator* JfifReadFileFrame::propertySet()
{
    auto set = std::make_unique<JfifPropertySetIterator>(mProperties);
    if (mCorrelations) {
        for (int i = 0; i < mCorrelations->getCount(); ++i) {
            auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(mCorrelations->propertyAt(i));
            if (c && c->isValid())
                set->addProperty(c);
        }
    }
    return set.release();
}

Ivra::FormatCodecPropertyInterface* JfifReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < mProperties.getCount(); ++i) {
        Ivra::FormatCodecPropertyInterface* p = mProperties.propertyAt(i);
        if (JfifFormatCodec::namesEqual(*p->getName(), *name))
            return p->clone();
    }
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* JfifReadFileFrame::propertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindDensity) {
        Ivra::FormatCodecPropertyInterface* p = mProperties.findByKind(kind);
        return p ? p->clone() : nullptr;
    }
    if (kind == Ivra::kPropertyKindCorrelation && mCorrelations) {
        for (int i = 0; i < mCorrelations->getCount(); ++i) {
            auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(mCorrelations->propertyAt(i));
            if (c && c->isValid())
                return c->clone();
        }
    }
    return nullptr;
}

// ---- row iterator ----------------------------------------------------------------------------

JfifRowIterator::JfifRowIterator(JfifDecoderPtr decoder, std::unique_ptr<FormatStreamIo> stream)
    : mOwnStream(std::move(stream)), mDecoder(std::move(decoder))
{
    jpeg_decompress_struct& c = mDecoder->cinfo;
    mWidth = static_cast<std::int32_t>(c.image_width);
    mHeight = static_cast<std::int32_t>(c.image_height);
    switch (c.jpeg_color_space) {
    case JCS_RGB:
    case JCS_YCbCr:
        // The library widens to R, G, B, 255 itself.
        c.out_color_space = JCS_EXT_RGBX;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        c.out_color_space = JCS_CMYK;
        mCmyk = true;
        break;
    default:
        break;
    }
    mRowBytes = c.out_color_space == JCS_GRAYSCALE ? mWidth : 4 * mWidth;
    c.dct_method = JDCT_IFAST;
    mBatch.allocate(4 * std::int64_t(mRowBytes));
}

JfifRowIterator::~JfifRowIterator() = default;

void JfifRowIterator::readNextRows()
{
    mIndex = 0;
    mRowsInBatch = 0;
    if (mFailed)
        jfifThrowCorrupt();
    const int batch = std::min(4, mHeight - mCurrentRow);
    JSAMPROW rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = mBatch.data() + std::int64_t(i) * mRowBytes;
    JfifDecoder* d = mDecoder.get();
    JDIMENSION got = 0;
    int done = 0;
    // The library may give fewer rows than asked in one call; a call that gives none would
    // never end, so it counts as a failure.
    while (done < batch) {
        JSAMPROW* at = rows + done;
        const JDIMENSION want = static_cast<JDIMENSION>(batch - done);
        if (!jfifGuarded(d->error, [d, at, want, &got] { got = jpeg_read_scanlines(&d->cinfo, at, want); }) ||
            got == 0) {
            mFailed = true;
            jfifThrowCorrupt();
        }
        done += static_cast<int>(got);
    }
    mRowsInBatch = batch;
    if (mCmyk) {
        for (int r = 0; r < batch; ++r) {
            unsigned char* p = rows[r];
            for (std::int32_t x = 0; x < mWidth; ++x, p += 4) {
                const double k = (255 - p[3]) / 255.0;
                p[0] = cmykChannel(p[0], k);
                p[1] = cmykChannel(p[1], k);
                p[2] = cmykChannel(p[2], k);
                p[3] = 255;
            }
        }
    }
}

void JfifRowIterator::begin()
{
    if (mStarted)
        return;
    mStarted = true;
    mCurrentRow = 0;
    JfifDecoder* d = mDecoder.get();
    if (!jfifGuarded(d->error, [d] { jpeg_start_decompress(&d->cinfo); })) {
        mFailed = true;
        jfifThrowCorrupt();
    }
    readNextRows();
}

void JfifRowIterator::readRow(Ivra::DataBuffer& out)
{
    if (mFailed)
        jfifThrowCorrupt();
    if (mCurrentRow < mHeight && mIndex < mRowsInBatch)
        std::memcpy(out.data(), mBatch.data() + std::int64_t(mIndex) * mRowBytes, static_cast<std::size_t>(mRowBytes));
    else
        std::memset(out.data(), 0, static_cast<std::size_t>(out.size()));
}

bool JfifRowIterator::nextRow()
{
    ++mCurrentRow;
    ++mIndex;
    if (mStarted && !mEnded && mCurrentRow < mHeight && mIndex >= mRowsInBatch)
        readNextRows();
    return true;
}

void JfifRowIterator::end()
{
    if (!mStarted || mFailed || mEnded)
        return;
    JfifDecoder* d = mDecoder.get();
    bool ok;
    if (d->cinfo.output_scanline < d->cinfo.output_height)
        // Rows nobody asked for are not decoded.
        ok = jfifGuarded(d->error, [d] { jpeg_abort_decompress(&d->cinfo); });
    else
        ok = jfifGuarded(d->error, [d] { jpeg_finish_decompress(&d->cinfo); });
    mEnded = true;
    if (!ok)
        jfifThrowCorrupt();
}
