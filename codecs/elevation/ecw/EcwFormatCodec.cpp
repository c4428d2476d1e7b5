/*
 * Recognises ECW files by extension and header signature without decoding them. A match is
 * answered as an unsupported variant, whether it comes from the path, a probe or a stream, and a
 * request for a frame ends in an exception.
 */
#include "codecs/elevation/ecw/EcwFormatCodec.h"

#include <strings.h>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/lock/CodecLock.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/Exceptions.h"
#include "platform/ecwj2/NCSFile.h"
#include "platform/ecwj2/NCSHeader.h"

namespace {

const Ivra::CodecTraits kEcwTraits{.extensions = {2102},
                                   .nameResource = 2100,
                                   .descriptionResource = 2101,
                                   .legalNoticeResource = 2103,
                                   .internalResources = true,
                                   .codecCapabilities = Ivra::CodecTraits::bits({1}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                   .creates = false};

// ECW files are named .ecw: a two-byte header signature alone is too weak to claim a file.
bool hasEcwExtension(const Ivra::FileSpecifier& file)
{
    const std::string name = file.path().toUtf8();
    // At least one character must precede the extension: "a.ECW" passes, ".ecw" alone does not.
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".ecw") == 0;
}

} // namespace

EcwFormatCodec::EcwFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,EcwFormatCodec,IVRAVANTHEBUILD", kEcwTraits)
{
}

std::int32_t EcwFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    // The name is tested first, so the file's type is looked up only for paths that can be probed
    // and end in .ecw.
    if (!isProbeablePath(file) || !hasEcwExtension(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return NCSFileTypeAt(file.path().toUtf8()) == NCS_FILE_ECW ? Ivra::IdentifyAnswer::kUnsupportedVariant
                                                               : Ivra::IdentifyAnswer::kNotThisFormat;
}

std::int32_t EcwFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    // identifyStream sees only bytes and cannot check the name, so the extension has to be tested
    // here before the base class takes over.
    if (!hasEcwExtension(probe.file()))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return CodecBase::identifyFromProbe(probe, context);
}

std::int32_t EcwFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    unsigned char head[16] = {};
    int got = 0;
    stream.read(int(sizeof head), head, got);
    // Passing the count actually read keeps the zero filling after a short read from being taken
    // for header bytes.
    if (got > 0 && NCSHeader::kindOf(head, std::size_t(got)) == NCSHeader::Kind::kEcw)
        return Ivra::IdentifyAnswer::kUnsupportedVariant;
    return Ivra::IdentifyAnswer::kNotThisFormat;
}

Ivra::ReadImageFileFrameInterface* EcwReadFile::makeFrame(std::int32_t)
{
    // The type is looked up again to choose the error: code 7 for a real ECW file, 8 for anything
    // else. Neither path returns a frame.
    if (NCSFileTypeAt(fileSpecifier().path().toUtf8()) == NCS_FILE_ECW)
        throw Ivra::FormatCodecException("ECW decoding unavailable", 7);
    throw Ivra::FormatCodecException("Corrupt image file", 8);
}
