/*
 * Gathers the header records of a bitonal image in a write frame, then writes them as one block
 * followed by the Group 4 code of the rows. The dimension and property setters change the frame's
 * CalsHeader, and encode sends that header out first without returning to it, so the values must
 * be final by then. Rows are pulled one at a time from the iterator, inverted, coded into a memory
 * buffer and flushed to the stream in pieces. Failures of the encoder throw, while a failed write
 * or rows that run out make encode answer false.
 */
#include "codecs/document/cals/CalsWriteFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/document/cals/CalsProperties.h"
#include "codecs/document/ccitt/CCITTEncoder.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/models/DataModel.h"

namespace {

[[noreturn]] void overflow() { throw Ivra::FormatCodecException("buffer overflow in writing cals", 5); }

const Ivra::WritePolicy kCalsPolicy{.outputErrorsPass = true};

// Having nothing to write counts as success, and the stream is not called for it.
bool writeAll(Ivra::DataStreamInterface& out, const unsigned char* bytes, std::size_t n)
{
    return n == 0 || out.write(int(n), bytes);
}

} // namespace

void CalsWriteFileFrame::setDimensions(std::int32_t height, std::int32_t width)
{
    WriteFrameBase::setDimensions(height, width);
    mHeader.setPelCount(width, height);
}

void CalsWriteFileFrame::setModelKind(std::int32_t kind)
{
    if (kind != Ivra::ModelKind::kBitonal)
        throw Ivra::FormatCodecException("Invalid Color Model", 6);
}

void CalsWriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    if (bits != 1)
        throw Ivra::FormatCodecException("Invalid Bits Per Pixel", 7);
    WriteFrameBase::setDataTypeBits(bits);
}

// Checks the value without storing it, unlike setDataTypeBits, which passes it on to the base
// class.
void CalsWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    if (bits != 1)
        throw Ivra::FormatCodecException("Invalid Bits Per Pixel", 7);
}

// The pixel counts and the compatibility switch keep their values, so dimensions set earlier
// survive a reset.
void CalsWriteFileFrame::resetProperties()
{
    for (int r = 0; r < CalsHeader::kRecordCount; ++r)
        if (CalsHeader::isTextRecord(CalsHeader::Record(r)))
            mHeader.setText(CalsHeader::Record(r), "NONE");
    mHeader.setDensity(CalsHeader::kDefaultDensity);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> CalsWriteFileFrame::newPropertySet()
{
    return std::make_unique<CalsPropertySetIterator>(9);
}

void CalsWriteFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    std::unique_ptr<CalsPropertySetIterator> own = CalsProperties::build(mHeader, true, mCompatibility);
    for (int i = 0; i < own->getCount(); ++i)
        set.addProperty(own->propertyAt(i));
}

Ivra::FormatCodecPropertyInterface* CalsWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    return kind == Ivra::kPropertyKindDensity ? CalsDensityProperty::byKind(mHeader.density()).release() : nullptr;
}

Ivra::FormatCodecPropertyInterface* CalsWriteFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    // Tested first because byName knows just the header's keywords; 1106 is the name resource the
    // property's own constructor loads.
    if (Ivra::ReadFrameBase::nameIsResource(name, 1106))
        return new CalsCompatabilityProperty(mCompatibility);
    return CalsProperties::byName(mHeader, name);
}

bool CalsWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    // The casts choose by class, and a null property fails all three and ends in false.
    if (auto* text = dynamic_cast<const Ivra::FormatCodecStringProperty*>(property)) {
        // Any string property named after a text record: a copy taken from another CALS frame
        // (or another codec's keyword-named text) is accepted like the frame's own.
        const CalsHeader::Record r = CalsHeader::textRecordNamed(property->getName()->toUtf8());
        // kRecordCount stands for a name that is not a text record.
        if (r == CalsHeader::kRecordCount)
            return false;
        Ivra::StringBuffer value;
        text->getValue(value);
        // A value in another encoding is refused before the header is touched, so the record keeps
        // its old text.
        const std::uint32_t e = value.encoding();
        if (e != Ivra::StringBuffer::kEightBit && e != Ivra::StringBuffer::kUtf8 && e != Ivra::StringBuffer::kMultibyte)
            return false;
        mHeader.setText(r, value.toUtf8());
        return true;
    }
    // The integer density is read straight from this class, without a look at the name; a density
    // property of another class is refused.
    if (auto* density = dynamic_cast<const CalsDensityProperty*>(property)) {
        mHeader.setDensity(density->density());
        return true;
    }
    if (auto* compatibility = dynamic_cast<const CalsCompatabilityProperty*>(property)) {
        compatibility->getValue(mCompatibility);
        return true;
    }
    return false;
}

CalsWriteFile::CalsWriteFile(Ivra::ImageFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : WriteFileTemplate(codec, stream, kCalsPolicy)
{
}

bool CalsWriteFile::setOutputFile(const Ivra::FileSpecifier& file)
{
    return !callerStream() && WriteFileTemplate::setOutputFile(file);
}

bool CalsWriteFile::prepare(CalsWriteFileFrame& frame, Ivra::RowIteratorInterface&)
{
    // The "rpelcnt:" digits hold six places; a larger size would be written cut.
    if (frame.width() > CalsHeader::kMaxPelCount || frame.height() > CalsHeader::kMaxPelCount)
        throw Ivra::FormatCodecException("Invalid RowIterator dimensions", 2);
    return true;
}

bool CalsWriteFile::encode(Ivra::SeekableDataStreamInterface& out, CalsWriteFileFrame& frame,
                           Ivra::RowIteratorInterface& rows)
{
    if (!out.write(int(CalsHeader::kBlockSize), frame.header().block()))
        return false;

    const std::int32_t width = frame.width();
    const std::int32_t height = frame.height();
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    // These settings must match the ones CalsReadFile.cpp gives its decoder (mode 3, bit order 1,
    // option 0), or the written rows would not read back.
    if (!encoder || !encoder->setup(3, 1, 0, std::uint32_t(width)))
        overflow();
    // A Group 4 row takes at most about 7 bits a pixel; the slack holds the end-of-block code
    // and padding even for the narrowest images.
    std::vector<unsigned char> coded(2 * std::size_t(width) + 64, 0);
    // Flushing above this mark leaves room for a whole further row. At width 1728 the buffer has
    // 3520 bytes and the mark is 864, so at least 2656 stay free, while a row needs about 1512 at
    // worst.
    const std::size_t flushAbove = std::size_t(width) / 2;
    encoder->begin(coded.data(), coded.size());

    auto flush = [&] {
        const bool ok = writeAll(out, coded.data(), encoder->bytesStored());
        encoder->restart();
        return ok;
    };

    // Sized for the larger of the two row lengths, since the iterator may fill more or fewer bytes
    // than the loop below reads. If it delivers 200 bytes where the image needs 216, the last 16
    // still lie inside the buffer and hold the zeros set here.
    Ivra::DataBuffer input(std::max<std::int64_t>(rows.rowBytes(), std::int64_t(rowBytes)));
    std::memset(input.data(), 0, std::size_t(input.size()));
    std::vector<unsigned char> black(rowBytes);
    rows.begin();
    for (std::int32_t r = 0; r < height; ++r) {
        rows.readRow(input);
        // Rows hold 1 for white; the encoder codes 1 as black.
        for (std::size_t i = 0; i < rowBytes; ++i)
            black[i] = static_cast<unsigned char>(~input.data()[i]);
        std::size_t produced = 0;
        if (!encoder->encodeRow(black.data(), rowBytes, produced))
            overflow();
        if (encoder->bytesStored() > flushAbove && !flush())
            return false;
        // begin already stands on the first row, so the iterator is moved just between rows: a
        // height of 3 asks for two moves, and the end of the rows after the last one is no error.
        if (r + 1 < height && !rows.nextRow())
            return false; // the rows ended before the image did
    }
    rows.end();
    std::size_t produced = 0;
    // A negative answer is the failure here; the end-of-block code needs buffer space too.
    if (encoder->finish(produced) < 0)
        overflow();
    // Sends the rows still held below the mark together with the closing code; a small image may
    // reach the stream entirely through this call.
    return flush();
}
