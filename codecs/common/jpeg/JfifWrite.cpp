/*
 * Encodes one frame of pixel rows as JPEG through libjpeg and checks which settings the frame may
 * take. JfifWriteFile::encode creates the compressor, attaches the output stream, applies the
 * frame's settings, starts compression, writes the comments, feeds the rows one by one and
 * finishes; the library depends on this order. Library calls that can fail run inside jfifGuarded,
 * and a false result is turned into an exception. The frame's model code doubles as the library's
 * color space, so a model must be set before encoding.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/jpeg/JfifLibrary.h"
#include "codecs/common/jpeg/JfifStreamManagers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

struct JfifEncoder {
    jpeg_compress_struct cinfo;
    JfifErrorManager error;
    // Set only after jpeg_create_compress has returned, so the deleter never destroys a compressor
    // that was not fully created.
    bool created = false;
};

// Runs on every way out of encode, exceptions included, and so releases the library's memory pools
// together with the struct.
struct JfifEncoderDelete {
    void operator()(JfifEncoder* encoder) const noexcept
    {
        if (encoder && encoder->created)
            jpeg_destroy_compress(&encoder->cinfo);
        delete encoder;
    }
};

using JfifEncoderPtr = std::unique_ptr<JfifEncoder, JfifEncoderDelete>;

[[noreturn]] void throwInvalidBits() { throw Ivra::FormatCodecException("Invalid bits used per pixel", 7); }
[[noreturn]] void throwInvalidParameter() { throw Ivra::FormatCodecException("Invalid parameter", 6); }

// Applies the frame's size, model and properties to a compressor whose defaults are not set yet.
void configureCompressor(JfifEncoder* e, const JfifWriteFileFrame& frame)
{
    jpeg_compress_struct* c = &e->cinfo;
    c->image_width = static_cast<JDIMENSION>(frame.width());
    c->image_height = static_cast<JDIMENSION>(frame.height());
    c->input_components = frame.modelCode() == 1 ? 1 : 3;
    // Model codes 1 and 2 have the same values as JCS_GRAYSCALE and JCS_RGB, which is why a plain
    // cast is enough.
    c->in_color_space = static_cast<J_COLOR_SPACE>(frame.modelCode());
    // The defaults are derived from the input color space, so that must be set first. They also
    // overwrite the DCT method, density and quality, so those settings have to follow this call.
    if (!jfifGuarded(e->error, [c] { jpeg_set_defaults(c); }))
        jfifThrowCorrupt();
    c->dct_method = JDCT_FLOAT;
    bool progressive = false;
    const JfifPropertySetIterator& set = frame.properties();
    for (int i = 0; i < set.getCount(); ++i) {
        Ivra::FormatCodecPropertyInterface* p = set.propertyAt(i);
        // When several such properties are present, the last one decides. The request is only
        // noted here and applied after the loop.
        if (auto* request = dynamic_cast<JfifProgressiveOutput*>(p)) {
            request->getValue(progressive);
        } else if (dynamic_cast<JfifProperty*>(p)) {
            // comments are written after the header
        } else if (p->getKind() == Ivra::kPropertyKindDensity) {
            auto* density = dynamic_cast<JfifDensity*>(p);
            if (!density)
                continue;
            int unit = 0;
            double x = 0.0;
            double y = 0.0;
            density->getUnit(unit);
            density->getDensity(x, y);
            // Both values must fit the library's 16-bit fields; otherwise the default density
            // stays. Fractions are cut off, so 72.9 is stored as 72.
            if (x > 0.0 && x < 65536.0 && y > 0.0 && y < 65536.0) {
                // JFIF uses 1 for dots per inch and 2 for dots per centimetre, so the property's
                // units 1 and 2 change places. Other units give 0, where the two numbers are only
                // an aspect ratio.
                c->density_unit = unit == 1 ? 2 : unit == 2 ? 1 : 0;
                c->X_density = static_cast<UINT16>(x);
                c->Y_density = static_cast<UINT16>(y);
            }
        } else if (p->getKind() == Ivra::kPropertyKindCompression) {
            auto* quality = dynamic_cast<JfifCompression*>(p);
            if (!quality)
                continue;
            const int q = quality->getValue();
            // A quality outside 0 to 100 is ignored and the default remains. TRUE limits the
            // quantization table entries to 255, as baseline JPEG requires.
            if (q >= 0 && q <= 100 && !jfifGuarded(e->error, [c, q] { jpeg_set_quality(c, q, TRUE); }))
                jfifThrowCorrupt();
        }
    }
    // Setting progressive_mode alone is undone when compression starts; the scan script is what
    // makes a progressive file.
    if (progressive && !jfifGuarded(e->error, [c] { jpeg_simple_progression(c); }))
        jfifThrowCorrupt();
}

// Must run after jpeg_start_compress and before the first scanline, since the library accepts
// extra markers only in between. Each comment with text becomes its own COM marker, in the order
// of the set.
void writeComments(JfifEncoder* e, const JfifWriteFileFrame& frame)
{
    const JfifPropertySetIterator& set = frame.properties();
    for (int i = 0; i < set.getCount(); ++i) {
        auto* comment = dynamic_cast<JfifComment*>(set.propertyAt(i));
        if (!comment)
            continue;
        Ivra::StringBuffer text;
        comment->getValue(text);
        const unsigned char* bytes = text.data();
        // A negative length counts as zero, so it cannot turn into a huge unsigned value.
        const unsigned length = text.length() > 0 ? static_cast<unsigned>(text.length()) : 0u;
        if (!bytes || length == 0)
            continue;
        jpeg_compress_struct* c = &e->cinfo;
        // One marker carries at most 65533 bytes; a longer text is a library error and fails the
        // write.
        if (!jfifGuarded(e->error, [c, bytes, length] { jpeg_write_marker(c, JPEG_COM, bytes, length); }))
            jfifThrowCorrupt();
    }
}

} // namespace

// ---- codec -----------------------------------------------------------------------------------

Ivra::WriteImageFileInterface* JfifFormatCodec::createWriteFile() { return new JfifWriteFile(this, nullptr); }

Ivra::WriteImageFileInterface* JfifFormatCodec::createWriteFile(Ivra::DataStreamInterface* stream)
{
    return new JfifWriteFile(this, stream);
}

// ---- write file ------------------------------------------------------------------------------

namespace {

// The library takes the frame's width and height (an iterator that delivers fewer rows is its
// error at the end of the write); the caller's stream is written as it is and closed by the
// destination at the end.
Ivra::WritePolicy jfifWritePolicy()
{
    Ivra::WritePolicy p;
    p.quietRefusals = true;
    p.invalidFrame = throwInvalidParameter;
    p.checksEmptyRows = false;
    p.checksFrameSize = false;
    p.opensCallerStream = false;
    p.opensOutputAtSet = true;
    p.outputErrorsPass = true;
    p.writtenAnswer = 0;
    p.failureThrows = true;
    return p;
}

} // namespace

JfifWriteFile::JfifWriteFile(JfifFormatCodec* codec, Ivra::DataStreamInterface* stream)
    : WriteFileTemplate(codec, stream, jfifWritePolicy())
{
}

bool JfifWriteFile::prepare(JfifWriteFileFrame&, Ivra::RowIteratorInterface&)
{
    // Without a caller's stream, a file path is the only destination accepted.
    if (!callerStream() && fileSpecifier().kind() != Ivra::FileSpecifier::kFilePath)
        throwInvalidParameter();
    return true;
}

bool JfifWriteFile::encode(Ivra::DataStreamInterface& out, JfifWriteFileFrame& frame, Ivra::RowIteratorInterface& rows)
{
    JfifEncoderPtr encoder(new JfifEncoder());
    JfifEncoder* e = encoder.get();
    jfifInitErrorManager(e->error);
    // Creation clears the struct but keeps err, and it may itself report an error, so the error
    // manager has to be in place beforehand.
    e->cinfo.err = &e->error.pub;
    Ivra::DataStreamInterface* stream = &out;
    // The own output is closed by its commit, which reports write errors.
    const bool callers = stream == callerStream();
    if (!jfifGuarded(e->error, [e, stream, callers] {
            jpeg_create_compress(&e->cinfo);
            e->created = true;
            jfifUseStreamDestination(&e->cinfo, stream, callers);
        }))
        jfifThrowCorrupt();
    configureCompressor(e, frame);
    if (!jfifGuarded(e->error, [e] { jpeg_start_compress(&e->cinfo, TRUE); }))
        jfifThrowCorrupt();
    writeComments(e, frame);

    const bool gray = e->cinfo.input_components == 1;
    // Color rows arrive with four bytes per pixel and are packed to three in the same buffer. A
    // color row of 100 pixels needs 400 bytes here, of which the library reads the first 300.
    const std::int64_t needed = gray ? frame.width() : 4 * std::int64_t(frame.width());
    // Sized for what the library reads even when the iterator's rows are shorter.
    Ivra::DataBuffer row(std::max<std::int64_t>(rows.rowBytes(), needed));
    std::memset(row.data(), 0, static_cast<std::size_t>(row.size()));
    const std::int32_t pixels = std::min(rows.width(), frame.width());
    JSAMPROW scanline = row.data();
    // Packing in place works from left to right because the target never runs ahead of the source:
    // pixel 1 moves from bytes 4 to 6 to bytes 3 to 5, and pixel 2 from 8 to 10 to 6 to 8. The
    // fourth byte is dropped.
    auto compressRow = [&] {
        if (!gray) {
            unsigned char* p = row.data();
            for (std::int32_t x = 0; x < pixels; ++x) {
                p[3 * x] = p[4 * x];
                p[3 * x + 1] = p[4 * x + 1];
                p[3 * x + 2] = p[4 * x + 2];
            }
        }
        // Rows beyond the frame's height are left out instead of being handed to the library.
        if (e->cinfo.next_scanline < e->cinfo.image_height &&
            !jfifGuarded(e->error, [e, &scanline] { jpeg_write_scanlines(&e->cinfo, &scanline, 1); }))
            jfifThrowCorrupt();
    };
    rows.begin();
    const std::int32_t h = rows.height();
    // The last row is handled after the loop so that nextRow is not called from it. With three
    // rows, the loop compresses rows 0 and 1 and the code below it row 2.
    for (std::int32_t y = 0; y + 1 < h; ++y) {
        rows.readRow(row);
        const bool more = rows.nextRow();
        compressRow();
        if (!more)
            break;
    }
    rows.readRow(row);
    compressRow();
    rows.end();
    // Fewer rows than the frame's height is a library error here.
    if (!jfifGuarded(e->error, [e] { jpeg_finish_compress(&e->cinfo); }))
        jfifThrowCorrupt();
    encoder.reset();
    if (callers)
        stream->close();
    return true;
}

// ---- write frame -----------------------------------------------------------------------------

void JfifWriteFileFrame::setModelKind(std::int32_t kind)
{
    // Any other kind leaves the model code as it was.
    if (kind == Ivra::ModelKind::kRgb)
        mModelCode = 2;
    else if (kind == Ivra::ModelKind::kGray)
        mModelCode = 1;
    // Properties are discarded even if the model stays the same, so a caller has to set the model
    // before adding properties.
    resetProperties();
}

void JfifWriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    // Code 0 means that no model is chosen yet, and then the sizes of both models pass.
    const bool ok = (mModelCode == 1 && bits == 8) || (mModelCode == 2 && bits == 32) ||
                    (mModelCode == 0 && (bits == 8 || bits == 32));
    if (!ok)
        throwInvalidBits();
    WriteFrameBase::setDataTypeBits(bits);
}

void JfifWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    // This is only a check: the value is not stored, and 24 is accepted beside 32 for color.
    const bool ok = (mModelCode == 1 && bits == 8) || (mModelCode == 2 && (bits == 24 || bits == 32)) ||
                    (mModelCode == 0 && (bits == 8 || bits == 24 || bits == 32));
    if (!ok)
        throwInvalidBits();
}

void JfifWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    // These objects end with this call, so the set must hold copies and not the addresses.
    const JfifDensity density;
    const JfifCompression compression;
    const JfifComment comment(Ivra::AsciiStringBuffer(""), 65530);
    const JfifProgressiveOutput progressive;
    set.addProperty(&density);
    set.addProperty(&compression);
    set.addProperty(&comment);
    set.addProperty(&progressive);
}

Ivra::FormatCodecPropertyInterface* JfifWriteFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    // One default object of each property is built just to compare names. release() hands the
    // match to the caller, who then owns it; the array frees the rest. The name must not be null.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> candidates[] = {
        std::make_unique<JfifDensity>(), std::make_unique<JfifComment>(Ivra::AsciiStringBuffer(""), 65530),
        std::make_unique<JfifProgressiveOutput>(), std::make_unique<JfifCompression>()};
    for (auto& p : candidates)
        if (JfifFormatCodec::namesEqual(*p->getName(), *name))
            return p.release();
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* JfifWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // Comment and progressive output cannot be had by kind, only through ownPropertyByName.
    if (kind == Ivra::kPropertyKindCompression)
        return new JfifCompression();
    if (kind == Ivra::kPropertyKindDensity)
        return new JfifDensity();
    return nullptr;
}

bool JfifWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    // The property is used at once and must not be null. Correlation is refused before the type
    // test, so it can never enter the set.
    const int kind = property->getKind();
    if (kind == Ivra::kPropertyKindCorrelation)
        return false;
    if (kind == Ivra::kPropertyKindDensity || kind == Ivra::kPropertyKindCompression ||
        dynamic_cast<const JfifProperty*>(property) != nullptr) {
        mProperties->addProperty(property);
        return true;
    }
    return false;
}

void JfifWriteFileFrame::resetProperties()
{
    mProperties = std::make_unique<JfifPropertySetIterator>();
    clearHandedIn();
}

// A model code of 0 makes the frame invalid whatever its size.
bool JfifWriteFileFrame::isValid() { return mModelCode != 0 && width() > 0 && height() > 0; }
