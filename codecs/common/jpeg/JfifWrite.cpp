#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/common/jpeg/JfifLibrary.h"
#include "codecs/common/jpeg/JfifStreamManagers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/streams/SafeOutputFile.h"
#include "core/base/Exceptions.h"

namespace {

struct JfifEncoder {
    jpeg_compress_struct cinfo;
    JfifErrorManager error;
    bool created = false;
};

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
    c->in_color_space = static_cast<J_COLOR_SPACE>(frame.modelCode());
    if (!jfifGuarded(e->error, [c] { jpeg_set_defaults(c); }))
        jfifThrowCorrupt();
    c->dct_method = JDCT_FLOAT;
    bool progressive = false;
    const JfifPropertySetIterator& set = frame.properties();
    for (int i = 0; i < set.getCount(); ++i) {
        Ivra::FormatCodecPropertyInterface* p = set.propertyAt(i);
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
            if (x > 0.0 && x < 65536.0 && y > 0.0 && y < 65536.0) {
                c->density_unit = unit == 1 ? 2 : unit == 2 ? 1 : 0;
                c->X_density = static_cast<UINT16>(x);
                c->Y_density = static_cast<UINT16>(y);
            }
        } else if (p->getKind() == Ivra::kPropertyKindCompression) {
            auto* quality = dynamic_cast<JfifCompression*>(p);
            if (!quality)
                continue;
            const int q = quality->getValue();
            if (q >= 0 && q <= 100 && !jfifGuarded(e->error, [c, q] { jpeg_set_quality(c, q, TRUE); }))
                jfifThrowCorrupt();
        } else if (p->getKind() == Ivra::kPropertyKindCorrelation) {
            auto* external = dynamic_cast<Ivra::FormatCodecExternalCorrelation*>(p);
            if (!external || !external->isValid())
                continue;
            external->setImageSize(frame.height(), frame.width());
            external->setImageBitsPerPixel(8);
            external->writeSideFile();
        }
    }
    // Setting progressive_mode alone is undone when compression starts; the scan script is what
    // makes a progressive file.
    if (progressive && !jfifGuarded(e->error, [c] { jpeg_simple_progression(c); }))
        jfifThrowCorrupt();
}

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
        const unsigned length = text.length() > 0 ? static_cast<unsigned>(text.length()) : 0u;
        if (!bytes || length == 0)
            continue;
        jpeg_compress_struct* c = &e->cinfo;
        if (!jfifGuarded(e->error, [c, bytes, length] { jpeg_write_marker(c, JPEG_COM, bytes, length); }))
            jfifThrowCorrupt();
    }
}

} // namespace

// ---- codec -----------------------------------------------------------------------------------

Ivra::WriteImageFileInterface* JfifFormatCodec::createWriteFile() { return new JfifWriteFile(this); }

Ivra::WriteImageFileInterface* JfifFormatCodec::createWriteFile(Ivra::DataStreamInterface* stream)
{
    return new JfifWriteFile(this, stream);
}

// ---- write file ------------------------------------------------------------------------------

JfifWriteFile::JfifWriteFile(JfifFormatCodec* codec) : mCodec(codec) {}

JfifWriteFile::JfifWriteFile(JfifFormatCodec* codec, Ivra::DataStreamInterface* stream)
    : mStream(stream), mCodec(codec)
{
}

JfifWriteFile::~JfifWriteFile() = default;

Ivra::ImageFormatCodec* JfifWriteFile::formatCodec() { return mCodec; }

bool JfifWriteFile::setOutputFile(const Ivra::FileSpecifier& file)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    auto output = std::make_unique<SafeOutputFile>(file);
    mOutput = std::move(output);
    mStream = &mOutput->stream();
    mFile = file;
    return true;
}

Ivra::WriteImageFileFrameInterface* JfifWriteFile::createFrame()
{
    std::unique_ptr<CorrelationPropertySetIterator> correlations;
    if (mFile.kind() == Ivra::FileSpecifier::kFilePath)
        correlations = std::make_unique<CorrelationPropertySetIterator>(true, mCodec, mFile, nullptr);
    return new JfifWriteFileFrame(correlations.release());
}

std::int32_t JfifWriteFile::writeFrame(Ivra::WriteImageFileFrameInterface* frameIn, Ivra::RowIteratorInterface* rows)
{
    auto* frame = dynamic_cast<JfifWriteFileFrame*>(frameIn);
    if (mWritten || !frame || !rows)
        return 0;
    if (!mStream || !frame->isValid())
        throwInvalidParameter();

    // A failed write drops the own output, which removes its file; the target stays as it was.
    struct DropOnFailure {
        JfifWriteFile& writer;
        bool done = false;
        ~DropOnFailure()
        {
            if (!done && writer.mOutput && writer.mStream == &writer.mOutput->stream()) {
                writer.mOutput.reset();
                writer.mStream = nullptr;
            }
        }
    } cleanup{*this};

    JfifEncoderPtr encoder(new JfifEncoder());
    JfifEncoder* e = encoder.get();
    jfifInitErrorManager(e->error);
    e->cinfo.err = &e->error.pub;
    Ivra::DataStreamInterface* stream = mStream;
    // The own output is closed by its commit, which reports write errors.
    const bool ownOutput = mOutput && stream == &mOutput->stream();
    if (!jfifGuarded(e->error, [e, stream, ownOutput] {
            jpeg_create_compress(&e->cinfo);
            e->created = true;
            jfifUseStreamDestination(&e->cinfo, stream, !ownOutput);
        }))
        jfifThrowCorrupt();
    configureCompressor(e, *frame);
    if (!jfifGuarded(e->error, [e] { jpeg_start_compress(&e->cinfo, TRUE); }))
        jfifThrowCorrupt();
    writeComments(e, *frame);

    const bool gray = e->cinfo.input_components == 1;
    const std::int64_t needed = gray ? frame->width() : 4 * std::int64_t(frame->width());
    // Sized for what the library reads even when the iterator's rows are shorter.
    Ivra::DataBuffer row(std::max<std::int64_t>(rows->rowBytes(), needed));
    std::memset(row.data(), 0, static_cast<std::size_t>(row.size()));
    const std::int32_t pixels = std::min(rows->width(), frame->width());
    JSAMPROW scanline = row.data();
    auto compressRow = [&] {
        if (!gray) {
            unsigned char* p = row.data();
            for (std::int32_t x = 0; x < pixels; ++x) {
                p[3 * x] = p[4 * x];
                p[3 * x + 1] = p[4 * x + 1];
                p[3 * x + 2] = p[4 * x + 2];
            }
        }
        if (e->cinfo.next_scanline < e->cinfo.image_height &&
            !jfifGuarded(e->error, [e, &scanline] { jpeg_write_scanlines(&e->cinfo, &scanline, 1); }))
            jfifThrowCorrupt();
    };
    rows->begin();
    const std::int32_t h = rows->height();
    for (std::int32_t y = 0; y + 1 < h; ++y) {
        rows->readRow(row);
        const bool more = rows->nextRow();
        compressRow();
        if (!more)
            break;
    }
    rows->readRow(row);
    compressRow();
    rows->end();
    // Fewer rows than the frame's height is a library error here.
    if (!jfifGuarded(e->error, [e] { jpeg_finish_compress(&e->cinfo); }))
        jfifThrowCorrupt();
    encoder.reset();
    if (ownOutput) {
        if (!mOutput->commit())
            jfifThrowCorrupt();
    } else {
        stream->close();
    }
    cleanup.done = true;
    mWritten = true;
    return 0;
}

// ---- write frame -----------------------------------------------------------------------------

JfifWriteFileFrame::JfifWriteFileFrame(CorrelationPropertySetIterator* correlations)
    : mCorrelations(correlations), mProperties(std::make_unique<JfifPropertySetIterator>())
{
}

JfifWriteFileFrame::~JfifWriteFileFrame() = default;

void JfifWriteFileFrame::setDimensions(std::int32_t height, std::int32_t width)
{
    mHeight = height;
    mWidth = width;
}

void JfifWriteFileFrame::setModelKind(std::int32_t kind)
{
    if (kind == 1)
        mModelCode = 2;
    else if (kind == 3)
        mModelCode = 1;
    mProperties = std::make_unique<JfifPropertySetIterator>();
}

void JfifWriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    const bool ok = (mModelCode == 1 && bits == 8) || (mModelCode == 2 && bits == 32) ||
                    (mModelCode == 0 && (bits == 8 || bits == 32));
    if (!ok)
        throwInvalidBits();
}

void JfifWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    const bool ok = (mModelCode == 1 && bits == 8) || (mModelCode == 2 && (bits == 24 || bits == 32)) ||
                    (mModelCode == 0 && (bits == 8 || bits == 24 || bits == 32));
    if (!ok)
        throwInvalidBits();
}

void JfifWriteFileFrame::setPaletteSize(std::int32_t) { throwInvalidParameter(); }

void JfifWriteFileFrame::setPalette(const unsigned char*) { throwInvalidParameter(); }

Ivra::FormatCodecPropertySetIterator* JfifWriteFileFrame::propertySet()
{
    auto set = std::make_unique<JfifPropertySetIterator>();
    const JfifDensity density;
    const JfifCompression compression;
    const JfifComment comment(Ivra::AsciiStringBuffer(""), 65530);
    const JfifProgressiveOutput progressive;
    set->addProperty(&density);
    set->addProperty(&compression);
    set->addProperty(&comment);
    set->addProperty(&progressive);
    if (mCorrelations) {
        for (int i = 0; i < mCorrelations->getCount(); ++i)
            if (auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(mCorrelations->propertyAt(i)))
                set->addProperty(c);
    }
    return set.release();
}

Ivra::FormatCodecPropertyInterface* JfifWriteFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> candidates[] = {
        std::make_unique<JfifDensity>(), std::make_unique<JfifComment>(Ivra::AsciiStringBuffer(""), 65530),
        std::make_unique<JfifProgressiveOutput>(), std::make_unique<JfifCompression>()};
    for (auto& p : candidates)
        if (JfifFormatCodec::namesEqual(*p->getName(), *name))
            return p.release();
    return nullptr;
}

Ivra::FormatCodecPropertyInterface* JfifWriteFileFrame::propertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindCompression)
        return new JfifCompression();
    if (kind == Ivra::kPropertyKindDensity)
        return new JfifDensity();
    if (kind == Ivra::kPropertyKindCorrelation && mCorrelations) {
        for (int i = 0; i < mCorrelations->getCount(); ++i)
            if (auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(mCorrelations->propertyAt(i)))
                return c->clone();
    }
    return nullptr;
}

bool JfifWriteFileFrame::setProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    const int kind = property->getKind();
    bool accept = kind == Ivra::kPropertyKindDensity || kind == Ivra::kPropertyKindCompression;
    if (kind == Ivra::kPropertyKindCorrelation) {
        auto* c = dynamic_cast<const Ivra::FormatCodecCorrelation*>(property);
        accept = c && c->isValid();
    } else if (!accept) {
        accept = dynamic_cast<const JfifProperty*>(property) != nullptr;
    }
    if (accept)
        mProperties->addProperty(property);
    return accept;
}

void JfifWriteFileFrame::resetProperties() { mProperties = std::make_unique<JfifPropertySetIterator>(); }

bool JfifWriteFileFrame::isValid() { return mModelCode != 0 && mWidth > 0 && mHeight > 0; }
