/*
 * Connects libjpeg to the codec framework: it identifies streams, opens decoders and decides which
 * images can be written. identifyStream and the frame code both get their decoder from
 * jfifOpenDecoder, which installs the error callbacks, sets the limits and parses the header
 * inside jfifGuarded. A library error leaves through errorExit, comes back as a null decoder and
 * is turned into an exception by the caller. Warnings go through emitMessage and outputMessage
 * instead and let decoding go on.
 */
#include "codecs/common/jpeg/JfifFormatCodec.h"

#include <cstring>
#include <memory>

#include "codecs/common/jpeg/JfifLibrary.h"
#include "codecs/common/jpeg/JfifStreamManagers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/platform/AvailableMemory.h"
#include "core/models/DataModel.h"

namespace {

constexpr long kReportedWarnings = 64;

constexpr const char* kVersionRecord = ",6,0,1,1,108,0,007,JfifFormatCodec,IVRAVANTHEBUILD";

// The cast works because pub is the first member of JfifErrorManager. libjpeg expects error_exit
// not to return, so this jumps to the setjmp in jfifGuarded, which then answers false; a library
// call made outside jfifGuarded would have no live frame to jump to.
void errorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JfifErrorManager*>(cinfo->err)->jump, 1); }

// Warnings reach whoever loads the file; the library's trace messages stay off.
void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Ivra::reportCodecWarning(text);
}

// The library's own version passes on only the first warning of a file; every corrupt-data
// warning is reported here, up to a bound a hostile file cannot make expensive.
void emitMessage(j_common_ptr cinfo, int level)
{
    jpeg_error_mgr* err = cinfo->err;
    if (level >= 0) {
        if (err->trace_level >= level)
            (*err->output_message)(cinfo);
        return;
    }
    // The first 64 warnings, at counts 0 to 63, are passed on; later ones are only counted.
    if (err->num_warnings < kReportedWarnings)
        (*err->output_message)(cinfo);
    ++err->num_warnings;
}

// Hostile progressive files can hold thousands of tiny scans, each a full pass over the image.
void progressMonitor(j_common_ptr cinfo)
{
    // The cast is valid only for a decompressor, so that is tested first. With maxScans at 500,
    // scan 501 ends in errorExit.
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JfifFormatCodec::maxScans)
        ERREXIT(cinfo, JERR_BAD_SCAN_SCRIPT);
}

// Length in bytes of the text before its first all-zero unit, or of its whole units when there is
// none. With unit 2, the bytes 41 00 00 00 give 2: the zero at offset 1 belongs to the first
// character and does not end the text.
std::size_t byteLengthUpToTerminator(const Ivra::StringBuffer& s, std::size_t unit)
{
    const std::size_t length = s.length() > 0 ? static_cast<std::size_t>(s.length()) : 0;
    const unsigned char* p = s.data();
    if (!p)
        return 0;
    std::size_t i = 0;
    while (i + unit <= length) {
        bool zero = true;
        for (std::size_t k = 0; k < unit; ++k)
            zero = zero && p[i + k] == 0;
        if (zero)
            break;
        i += unit;
    }
    return i;
}

const Ivra::CodecTraits kJfifTraits{
    .extensions = {JfifResource::kExtensionJpg, JfifResource::kExtensionJpeg},
    .nameResource = JfifResource::kFormatName,
    .descriptionResource = JfifResource::kFormatDescription,
    .legalNoticeResource = JfifResource::kLegalNotice,
    .capabilities = 17,
    .codecCapabilities = Ivra::CodecTraits::bits({1, Ivra::kCodecCapabilityStreams}),
    .propertyKinds = Ivra::CodecTraits::bits(
        {Ivra::kPropertyKindCompression, Ivra::kPropertyKindDensity, Ivra::kPropertyKindCorrelation}),
    .identifyThrows = true,
    .formatTag = "JPEG"};

} // namespace

void jfifInitErrorManager(JfifErrorManager& error) noexcept
{
    jpeg_std_error(&error.pub);
    error.pub.error_exit = errorExit;
    error.pub.output_message = outputMessage;
    error.pub.emit_message = emitMessage;
}

// jfifGuarded is noexcept, so this has to be thrown after it has returned, not from inside the
// guarded function.
void jfifThrowCorrupt() { throw Ivra::FormatCodecException("Corrupt image file", 8); }

void JfifDecoderDelete::operator()(JfifDecoder* decoder) const noexcept
{
    if (decoder && decoder->created)
        jpeg_destroy_decompress(&decoder->cinfo);
    delete decoder;
}

JfifDecoderPtr jfifOpenDecoder(Ivra::DataStreamInterface* stream, int& headerResult)
{
    JfifDecoderPtr decoder(new JfifDecoder());
    jfifInitErrorManager(decoder->error);
    decoder->cinfo.err = &decoder->error.pub;
    JfifDecoder* d = decoder.get();
    int result = 0;
    // The lambda holds only plain pointers and a reference, because a longjmp runs no destructors.
    // The owning pointer stays outside and frees the decoder on failure.
    const bool ok = jfifGuarded(d->error, [d, stream, &result] {
        // This call clears the structure apart from err, so err is set before it, and the memory
        // limit and progress monitor after it.
        jpeg_create_decompress(&d->cinfo);
        // Set only once the structure exists, so that the deleter does not destroy one that was
        // never created.
        d->created = true;
        d->cinfo.mem->max_memory_to_use = static_cast<long>(Ivra::allocationCap());
        d->progress.progress_monitor = progressMonitor;
        d->cinfo.progress = &d->progress;
        jfifUseStreamSource(&d->cinfo, stream);
        // Has to come before jpeg_read_header, which otherwise skips comment markers. A marker's
        // 16-bit length keeps its data below 65536 bytes, so comments are kept whole.
        jpeg_save_markers(&d->cinfo, JPEG_COM, 65536);
        result = jpeg_read_header(&d->cinfo, TRUE);
    });
    // The coefficients of a progressive file may use what the machine can give (checked
    // against the image before decoding); other files stay within the cap.
    if (ok && d->cinfo.progressive_mode) {
        const std::int64_t available = Ivra::availableMemoryBytes();
        if (available > Ivra::allocationCap())
            d->cinfo.mem->max_memory_to_use = static_cast<long>(available);
    }
    if (!ok)
        return nullptr;
    headerResult = result;
    return decoder;
}

const Ivra::FormatCodecApiVersion JfifFormatCodecApiVersion;

JfifFormatCodec::JfifFormatCodec() : FileReadingCodec(kVersionRecord, kJfifTraits) {}

bool JfifFormatCodec::namesEqual(const Ivra::StringBuffer& a, const Ivra::StringBuffer& b)
{
    const auto narrow = [](std::uint32_t e) { return e == 0 || e == 4; };
    std::size_t unit = 0;
    if (narrow(a.encoding()) && narrow(b.encoding()))
        unit = 1;
    else if (a.encoding() == 2 && b.encoding() == 2)
        unit = 2;
    else
        return false;
    if (!a.data() || !b.data())
        return false;
    const std::size_t la = byteLengthUpToTerminator(a, unit);
    const std::size_t lb = byteLengthUpToTerminator(b, unit);
    return la == lb && std::memcmp(a.data(), b.data(), la) == 0;
}

bool JfifFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    if (!name)
        return false;
    Ivra::StringBuffer comment;
    Ivra::LoadCodecResourceString(JfifResource::kCommentName, comment);
    return namesEqual(*name, comment);
}

bool JfifFormatCodec::propertyName(std::int32_t index, Ivra::StringBuffer& out)
{
    if (index == 0)
        Ivra::LoadCodecResourceString(JfifResource::kCommentName, out);
    else if (index == 1)
        Ivra::LoadCodecResourceString(JfifResource::kProgressiveName, out);
    else
        return false;
    return true;
}

std::int32_t JfifFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    using namespace Ivra::IdentifyAnswer;
    unsigned char magic[4] = {};
    int got = 0;
    stream.read(4, magic, got);
    // Four bytes are required but only three are compared: the fourth is the code of whichever
    // marker follows the start marker.
    if (got < 4 || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF)
        return kNotThisFormat;
    stream.seek(0, 0);
    int header = 0;
    JfifDecoderPtr decoder = jfifOpenDecoder(&stream, header);
    if (!decoder)
        jfifThrowCorrupt();
    // Component layouts the library cannot map to gray, RGB or CMYK are not read; arithmetic
    // coding is (the library decodes it).
    if (header != JPEG_HEADER_OK || decoder->cinfo.out_color_space == JCS_UNKNOWN)
        return kUnsupportedVariant;
    return kReadable;
}

// Both sides have to lie in 1 to 65500, and the data type has to match the depth: 16-bit gray, for
// example, is refused.
bool JfifFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1 || width > kMaxWriteDimension || height > kMaxWriteDimension)
        return false;
    if (model.modelKind() == Ivra::ModelKind::kRgb)
        return model.dataType() == 3 && (model.bitsPerPixel() == 24 || model.bitsPerPixel() == 32);
    if (model.modelKind() == Ivra::ModelKind::kGray)
        return model.dataType() == 1 && model.bitsPerPixel() == 8;
    return false;
}

Ivra::ReadImageFileInterface* JfifFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    if (!stream)
        return nullptr;
    return new JfifReadFile(this, stream);
}
