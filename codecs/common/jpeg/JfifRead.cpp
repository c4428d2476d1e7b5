#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/jpeg/JfifLibrary.h"
#include "codecs/common/jpeg/JfifStreamManagers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/base/Geometry.h"
#include "core/models/DataModel.h"
#include "core/platform/AvailableMemory.h"

JfifDecoderPtr jfifOpenDecoder(Ivra::DataStreamInterface* stream, int& headerResult);

namespace {

// Model kind, data type and bits per pixel by the output colour space the library chose.
struct FrameModel {
    std::int32_t kind, dataType, bits;
};

FrameModel modelOf(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE: return {3, 1, 8};
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCbCr: return {1, 3, 24};
    default: return {0, 0, 0};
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

// One row of C, M, Y, K pixels becomes R, G, B, 255 in place.
void cmykToRgb(unsigned char* p, std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x, p += 4) {
        const double k = (255 - p[3]) / 255.0;
        p[0] = cmykChannel(p[0], k);
        p[1] = cmykChannel(p[1], k);
        p[2] = cmykChannel(p[2], k);
        p[3] = 255;
    }
}

} // namespace

// ---- read file -------------------------------------------------------------------------------

JfifReadFile::JfifReadFile(JfifFormatCodec* codec, const Ivra::FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : ReadFileBase(codec, file, std::move(correlations))
{
}

JfifReadFile::JfifReadFile(JfifFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : ReadFileBase(codec, stream, 1, false)
{
}

Ivra::ReadImageFileFrameInterface* JfifReadFile::makeFrame(std::int32_t)
{
    if (onStream())
        return new JfifReadFileFrame(stream());
    return new JfifReadFileFrame(fileSpecifier().path(), sideFiles());
}

// ---- frame -----------------------------------------------------------------------------------

JfifReadFileFrame::JfifReadFileFrame(const Ivra::StringBuffer& path, CorrelationPropertySetIterator* correlations)
    : ReadFrameBase(correlations, 0), mPath(path)
{
    mDescription.height = -1;
    mDescription.width = -1;
    mOwnStream = std::make_unique<FormatStreamIo>(Ivra::FileSpecifier(path, Ivra::FileSpecifier::kFilePath));
    if (!mOwnStream->open(1))
        return;
    mStream = mOwnStream.get();
    mDecoder = openDecoderOrThrow(mStream);
    describeFromHeader();
}

JfifReadFileFrame::JfifReadFileFrame(Ivra::SeekableDataStreamInterface* stream)
    : ReadFrameBase(nullptr, 0), mStream(stream)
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

void JfifReadFileFrame::describeFromHeader()
{
    const jpeg_decompress_struct& c = mDecoder->cinfo;
    if (c.image_width == 0 || c.image_height == 0)
        jfifThrowCorrupt();
    // Baseline rows stream through a few block rows whatever the size. Progressive files keep
    // every coefficient, about two bytes a sample, checked before any decoding against the
    // memory the machine can give.
    if (c.progressive_mode) {
        const std::int64_t samples =
            Ivra::checkedProduct(Ivra::checkedProduct(c.image_width, c.image_height), std::max(c.num_components, 1));
        if (!Ivra::fitsAvailableMemory(Ivra::checkedProduct(samples, 2)))
            throw Ivra::FormatCodecException(Ivra::kImageTooLargeForMemory, 8);
    }
    Ivra::FrameDescription& d = mDescription;
    d.height = static_cast<std::int32_t>(c.image_height);
    d.width = static_cast<std::int32_t>(c.image_width);
    const FrameModel model = modelOf(c.out_color_space);
    d.modelKind = model.kind;
    d.dataType = model.dataType;
    d.bitsPerPixel = model.bits;
    d.colorSpaceCode = 3;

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
    Ivra::SideFileSet::ImageGeometry g;
    g.rows = d.height;
    g.columns = d.width;
    g.scale = Ivra::Vector2d(c.X_density, c.Y_density);
    g.units = correlationUnit;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles(), g);
}

Ivra::RowIteratorInterface* JfifReadFileFrame::createRowIterator()
{
    if (!mStream)
        return nullptr;
    if (mDescription.modelKind == Ivra::ModelKind::kPlain)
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

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> JfifReadFileFrame::newPropertySet()
{
    return std::make_unique<JfifPropertySetIterator>();
}

void JfifReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    for (int i = 0; i < mProperties.getCount(); ++i)
        set.addProperty(mProperties.propertyAt(i));
}

Ivra::FormatCodecPropertyInterface* JfifReadFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    for (int i = 0; i < mProperties.getCount(); ++i) {
        Ivra::FormatCodecPropertyInterface* p = mProperties.propertyAt(i);
        if (JfifFormatCodec::namesEqual(*p->getName(), *name))
            return p->clone();
    }
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* JfifReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    if (kind != Ivra::kPropertyKindDensity)
        return nullptr;
    Ivra::FormatCodecPropertyInterface* p = mProperties.findByKind(kind);
    return p ? p->clone() : nullptr;
}

// ---- row iterator ----------------------------------------------------------------------------

JfifRowIterator::JfifRowIterator(JfifDecoderPtr decoder, std::unique_ptr<FormatStreamIo> stream)
    : RowIteratorBase(std::int32_t(decoder->cinfo.image_height), std::int32_t(decoder->cinfo.image_width), 0),
      mOwnStream(std::move(stream)), mDecoder(std::move(decoder))
{
    jpeg_decompress_struct& c = mDecoder->cinfo;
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
    default: break;
    }
    const std::int32_t width = frameWidth();
    setRowBytes(c.out_color_space == JCS_GRAYSCALE ? width : 4 * width);
    // The accurate integer IDCT: the fast one overflows at quantisation entries of 1 or 2 (white
    // wraps to black in files saved at the highest qualities).
    c.dct_method = JDCT_ISLOW;
    mBatch.allocate(4 * std::int64_t(rowBytes()));
}

JfifRowIterator::~JfifRowIterator() = default;

void JfifRowIterator::readNextRows(std::int32_t firstRow, std::int32_t endRow)
{
    mBatchFirst = firstRow;
    mRowsInBatch = 0;
    const int batch = std::min({4, frameHeight() - firstRow, endRow - firstRow});
    const std::int64_t stride = rowBytes();
    JSAMPROW rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = mBatch.data() + std::int64_t(i) * stride;
    JfifDecoder* d = mDecoder.get();
    JDIMENSION got = 0;
    int done = 0;
    // The library may give fewer rows than asked in one call; a call that gives none would
    // never end, so it counts as a failure.
    while (done < batch) {
        JSAMPROW* at = rows + done;
        const JDIMENSION want = static_cast<JDIMENSION>(batch - done);
        if (!jfifGuarded(d->error, [d, at, want, &got] { got = jpeg_read_scanlines(&d->cinfo, at, want); }) || got == 0)
            fail();
        done += static_cast<int>(got);
    }
    mRowsInBatch = batch;
    if (mCmyk)
        for (int r = 0; r < batch; ++r)
            cmykToRgb(rows[r], frameWidth());
}

void JfifRowIterator::readRowInto(unsigned char* out)
{
    JfifDecoder* d = mDecoder.get();
    JSAMPROW row = out;
    JDIMENSION got = 0;
    if (!jfifGuarded(d->error, [d, &row, &got] { got = jpeg_read_scanlines(&d->cinfo, &row, 1); }) || got == 0)
        fail();
    if (mCmyk)
        cmykToRgb(out, frameWidth());
}

// The current row is decoded when it is read, straight into the caller's buffer. Rows passed
// over without a read go through the batch buffer, which a row is taken from only while it
// holds it; a row decoded into a caller's buffer lives only there.
void JfifRowIterator::onBegin()
{
    if (mStarted)
        return;
    mStarted = true;
    JfifDecoder* d = mDecoder.get();
    if (!jfifGuarded(d->error, [d] { jpeg_start_decompress(&d->cinfo); }))
        fail();
    mBatchFirst = 0;
    mRowsInBatch = 0;
}

void JfifRowIterator::readRow(Ivra::DataBuffer& out)
{
    if (!failed() && deliveredRow() >= height() && out.data()) {
        std::memset(out.data(), 0, static_cast<std::size_t>(out.size()));
        return;
    }
    RowIteratorBase::readRow(out);
}

void JfifRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    const std::int32_t index = sourceRow - mBatchFirst;
    if (index >= 0 && index < mRowsInBatch) {
        std::memcpy(out, mBatch.data() + std::int64_t(index) * rowBytes(), static_cast<std::size_t>(rowBytes()));
        return;
    }
    const JDIMENSION next = mDecoder->cinfo.output_scanline;
    if (!mStarted || mEnded || sourceRow < 0 || JDIMENSION(sourceRow) != next ||
        next >= mDecoder->cinfo.output_height) {
        // Read a second time after it went to a caller's buffer.
        if (mStarted && !mEnded && sourceRow >= 0 && JDIMENSION(sourceRow) < next)
            fail();
        std::memset(out, 0, static_cast<std::size_t>(rowBytes()));
        return;
    }
    readRowInto(out);
}

void JfifRowIterator::advance(std::int32_t sourceRow)
{
    // Rows before sourceRow that nobody read are decoded into the batch buffer.
    if (!mStarted || mEnded)
        return;
    while (mDecoder->cinfo.output_scanline < mDecoder->cinfo.output_height &&
           std::int64_t(mDecoder->cinfo.output_scanline) < sourceRow)
        readNextRows(std::int32_t(mDecoder->cinfo.output_scanline), sourceRow);
}

void JfifRowIterator::onEnd()
{
    if (!mStarted || failed() || mEnded)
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
