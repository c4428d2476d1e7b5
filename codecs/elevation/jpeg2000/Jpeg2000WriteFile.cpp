/*
 * Writes 8-bit grey or RGB frames as JPEG 2000. The frame checks the model and depth handed to it
 * and keeps the compression, datum and projection, which fileInfo turns into the layer's
 * description of the file. Encode passes that description to a compressor, which pulls rows from
 * the caller's iterator while the layer asks for lines, and sends the compressed bytes to the
 * output stream. The model kind has to be set before the depths, because both depth checks depend
 * on it.
 */
#include "codecs/elevation/jpeg2000/Jpeg2000WriteFile.h"

#include <cmath>
#include <cstring>
#include <string>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/models/DataModel.h"

namespace {

[[noreturn]] void invalidBits() { throw Ivra::FormatCodecException("Invalid bits used per pixel", 7); }

constexpr std::int32_t kGray = 3;
constexpr std::int32_t kRgb = 1;

// Feeds the iterator's rows to the compressor, band by band; begins the iterator when made and
// ends it when destroyed.
class CJp2Compressor : public CNCSJP2FileView {
public:
    CJp2Compressor(Ivra::RowIteratorInterface& rows, std::uint32_t bands, std::uint32_t width)
        : mRows(rows), mBands(bands), mWidth(width), mRow(rows.rowBytes() > 0 ? rows.rowBytes() : 0)
    {
        mRows.begin();
    }
    ~CJp2Compressor() override { mRows.end(); }

protected:
    NCSError WriteReadLine(std::uint32_t, std::uint8_t** lines) override
    {
        // Starting the iterator already places it on the first row, so the first call must not
        // advance or that row would be lost. Running out of rows early fails the encoding.
        if (!mFirst && !mRows.nextRow())
            return NCS_ENCODE_FAILED;
        mFirst = false;
        mRows.readRow(mRow);
        const unsigned char* in = mRow.data();
        const std::size_t have = std::size_t(mRow.size());
        if (mBands == 1) {
            // A short row is padded with black: 7 bytes for a width of 10 are copied and the last
            // 3 samples set to 0.
            const std::size_t n = std::min<std::size_t>(have, mWidth);
            std::memcpy(lines[0], in, n);
            std::memset(lines[0] + n, 0, mWidth - n);
            return NCS_SUCCESS;
        }
        // Four bytes a pixel: red, green, blue and a byte that is dropped.
        for (std::uint32_t i = 0; i < mWidth; ++i)
            for (std::uint32_t b = 0; b < 3; ++b)
                lines[b][i] = 4 * std::size_t(i) + 3 <= have ? in[4 * std::size_t(i) + b] : 0;
        // Only the three colour bytes of a pixel must be present: pixel 2 needs 11 bytes, so a
        // 10-byte row leaves it black.
        return NCS_SUCCESS;
    }

private:
    Ivra::RowIteratorInterface& mRows;
    std::uint32_t mBands;
    std::uint32_t mWidth;
    Ivra::DataBuffer mRow;
    bool mFirst = true;
};

Ivra::WritePolicy jpeg2000WritePolicy()
{
    Ivra::WritePolicy p;
    p.quietRefusals = true;
    p.outputErrorsPass = true;
    p.writtenAnswer = 0;
    p.noOutputAnswer = 0;
    return p;
}

} // namespace

void Jpeg2000WriteFileFrame::setModelKind(std::int32_t kind)
{
    if (kind != kGray && kind != kRgb)
        throw Ivra::FormatCodecException("Unsupported data model", 7);
    mKind = kind;
}

void Jpeg2000WriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    // RGB takes only 32 here, while setBitsPerPixel also accepts 24.
    if (!((bits == 8 && mKind == kGray) || (bits == 32 && mKind == kRgb)))
        invalidBits();
    WriteFrameBase::setDataTypeBits(bits);
}

void Jpeg2000WriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    if (!((bits == 8 && mKind == kGray) || ((bits == 24 || bits == 32) && mKind == kRgb)))
        invalidBits();
    mBits = bits;
}

void Jpeg2000WriteFileFrame::resetProperties()
{
    // Drops what setOwnProperty stored as well as the handed-in set, so fileInfo falls back to the
    // default correlation, RAW texts and ratio 1.
    mCompression.reset();
    mDatum.reset();
    mProjection.reset();
    clearHandedIn();
}

void Jpeg2000WriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    if (mDefaultCorrelation.isValid())
        set.addProperty(&mDefaultCorrelation);
    // What is offered is a fresh lossless choice, not the one held in mCompression.
    const Jpeg2000Compression compression(0);
    set.addProperty(&compression);
}

Ivra::FormatCodecPropertyInterface* Jpeg2000WriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindCompression)
        return new Jpeg2000Compression(0);
    if (kind == Ivra::kPropertyKindCorrelation)
        return new Jpeg2000Correlation();
    return nullptr;
}

bool Jpeg2000WriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    if (property->getKind() == Ivra::kPropertyKindCompression) {
        auto* c = dynamic_cast<const Jpeg2000Compression*>(property);
        // A compression property of another class clears the stored choice, which makes the file
        // lossless.
        mCompression.reset(c ? c->clone() : nullptr);
        return true;
    }
    // Texts by class: the reader's own datum and projection properties are taken too.
    if (auto* text = dynamic_cast<const Jpeg2000StringProperty*>(property);
        text && property->getValueType() == Ivra::kValueTypeString) {
        (text->selector() == 0 ? mDatum : mProjection).reset(text->clone());
        return true;
    }
    // Correlations go to the handed-in set; anything else is ignored.
    return property->getKind() != Ivra::kPropertyKindCorrelation;
}

NCSFileViewFileInfoEx Jpeg2000WriteFileFrame::fileInfo() const
{
    NCSFileViewFileInfoEx info;
    // A negative size becomes 0 instead of wrapping to a huge unsigned number.
    info.nSizeX = std::uint32_t(mWidth > 0 ? mWidth : 0);
    info.nSizeY = std::uint32_t(mHeight > 0 ? mHeight : 0);

    const Jpeg2000Correlation* correlation = nullptr;
    const Ivra::FormatCodecPropertySetIterator& handed = handedIn();
    // The loop runs to the end on purpose: of several correlations, the last one wins.
    for (int i = 0; i < handed.getCount(); ++i)
        if (auto* c = dynamic_cast<const Jpeg2000Correlation*>(handed.propertyAt(i)))
            correlation = c;
    if (correlation) {
        Ivra::Point3d o;
        correlation->getOrigin(o);
        const Ivra::Vector2d scale = correlation->getScale();
        // The sign of the vertical scale is dropped, since rows always run downwards from the
        // upper-left origin.
        const double sy = std::fabs(scale.y);
        // The correlation's origin is the lower-left corner; the file's the upper-left.
        info.fOriginX = o.x;
        // With a lower edge at 500, 100 rows and a cell height of 2, the upper edge is 700 and the
        // increment is -2.
        info.fOriginY = o.y + double(mHeight) * sy;
        info.fCellIncrementX = scale.x;
        info.fCellIncrementY = -sy;
        double rotation = 0;
        correlation->getRotation(rotation);
        info.fCWRotationDegrees = rotation;
        int units = 0;
        correlation->getUnits(units);
        // Units other than these two, unknown ones included, are written as metres.
        info.eCellSizeUnits = units == 7    ? ECW_CELL_UNITS_FEET
                              : units == 25 ? ECW_CELL_UNITS_DEGREES
                                            : ECW_CELL_UNITS_METERS;
        int code = 0;
        correlation->getCoordinateSystemCode(code);
        info.nEPSG = code;
        // A zero, infinite or NaN scale, or an origin that is not finite, leaves the file marked
        // as not georeferenced.
        info.bGeoreferenced = std::isfinite(info.fOriginX) && std::isfinite(info.fOriginY) && std::isfinite(scale.x) &&
                              std::isfinite(sy) && scale.x != 0 && sy != 0;
    } else {
        Ivra::Point3d o;
        mDefaultCorrelation.getOrigin(o);
        info.fOriginX = o.x;
        info.fOriginY = o.y;
        info.fCellIncrementX = mDefaultCorrelation.getScale().x;
        info.fCellIncrementY = mDefaultCorrelation.getScale().y;
        info.eCellSizeUnits = ECW_CELL_UNITS_METERS;
    }

    if (mKind == kGray) {
        info.nBands = 1;
        info.eColorSpace = NCSCS_GREYSCALE;
        info.pBands.push_back({8, false, "Grayscale"});
    } else {
        info.nBands = 3;
        info.eColorSpace = NCSCS_sRGB;
        for (const char* name : {"Red", "Green", "Blue"})
            info.pBands.push_back({8, false, name});
    }
    info.eCellType = NCSCT_UINT8;
    // RAW marks an absent text, which the reader takes as no datum or projection.
    auto text = [](const std::unique_ptr<Jpeg2000StringProperty>& p) {
        if (!p)
            return std::string("RAW");
        Ivra::StringBuffer v;
        p->getValue(v);
        return v.toUtf8();
    };
    info.szDatum = text(mDatum);
    info.szProjection = text(mProjection);
    info.nCompressionRate = std::uint16_t(mCompression ? mCompression->selectedRatio() : 1);
    return info;
}

bool Jpeg2000WriteFileFrame::isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t bits,
                                             std::int32_t width, std::int32_t height)
{
    // The upper bound is exclusive, so 2147483646 is the largest side accepted.
    if (width < 1 || width >= 0x7FFFFFFF || height < 1 || height >= 0x7FFFFFFF)
        return false;
    return (kind == kRgb && dataType == 3 && (bits == 24 || bits == 32)) ||
           (kind == kGray && dataType == 1 && bits == 8);
}

Jpeg2000WriteFile::Jpeg2000WriteFile(Ivra::ImageFormatCodec* codec)
    : WriteFileTemplate(codec, nullptr, jpeg2000WritePolicy())
{
}

bool Jpeg2000WriteFile::encode(Ivra::DataStreamInterface& out, Jpeg2000WriteFileFrame& frame,
                               Ivra::RowIteratorInterface& rows)
{
    // Refuses a frame whose model or depth was not set before any output is produced.
    if (frame.modelKind() == Ivra::ModelKind::kPlain || frame.bitsPerPixel() == 0)
        throw Ivra::FormatCodecException("Unsupported data model", 7);
    const NCSFileViewFileInfoEx info = frame.fileInfo();
    NCSError e = NCS_SUCCESS;
    std::string message;
    {
        // The block ends the compressor, and with it the row iterator, before an error is thrown
        // below. The message is therefore copied out while the compressor still exists.
        CJp2Compressor compressor(rows, info.nBands, info.nSizeX);
        e = compressor.SetFileInfo(info);
        if (e == NCS_SUCCESS)
            e = compressor.OpenStream([&out](const unsigned char* bytes, std::size_t size) {
                // The stream takes an int count, so large buffers go out in pieces of at most 1
                // GiB: 2.5 GiB takes three writes. A refused write stops the encoding.
                for (std::size_t at = 0; at < size;) {
                    const std::size_t n = std::min<std::size_t>(size - at, std::size_t(1) << 30);
                    if (!out.write(int(n), bytes + at))
                        return false;
                    at += n;
                }
                return true;
            });
        if (e == NCS_SUCCESS)
            e = compressor.Write();
        // Close runs after a failure too, but its own error counts only when everything before it
        // succeeded, so the first cause is the one reported.
        const NCSError closed = compressor.Close(true);
        if (e == NCS_SUCCESS)
            e = closed;
        if (e != NCS_SUCCESS)
            message = compressor.GetLastErrorText();
    }
    if (e != NCS_SUCCESS)
        throw Ivra::FormatCodecException(("JPEG 2000: " + message).c_str(), e == NCS_FILE_TOO_LARGE ? 10 : 8);
    return true;
}
