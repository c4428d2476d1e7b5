/*
 * Answers a codec's fixed questions from its traits table and runs file identification around the
 * codec's own identifyStream. Texts go through loadResource, which picks one of two string tables.
 * Identification has two entries: identify opens the file itself, while identifyFromProbe first
 * tries the bytes a FileProbe holds and falls back to identify when they do not suffice. On both
 * paths identifyThrows decides whether an exception of identifyStream leaves or becomes "not this
 * format".
 */
#include "codecs/framework/kit/CodecBase.h"

#include <exception>
#include <memory>

#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/base/StringBuffer.h"

namespace Ivra {

bool CodecBase::extension(std::int32_t index, StringBuffer& out)
{
    if (mTraits.extensionCount < 1)
        return false;
    // With two extensions, index 1 loads the second and index 5 or -1 the first. The test against
    // kMaxExtensions keeps the index inside the array even if the traits give a larger count.
    const bool inRange = index >= 0 && index < mTraits.extensionCount && index < CodecTraits::kMaxExtensions;
    return loadResource(mTraits.extensions[inRange ? index : 0], out);
}

bool CodecBase::formatName(StringBuffer& out) { return loadResource(mTraits.nameResource, out); }

bool CodecBase::formatDescription(StringBuffer& out) { return loadResource(mTraits.descriptionResource, out); }

bool CodecBase::legalNotice(StringBuffer& out)
{
    if (mTraits.legalNoticeResource == 0)
        return ImageFormatCodec::legalNotice(out);
    return loadResource(mTraits.legalNoticeResource, out);
}

ReadImageFileInterface* CodecBase::reopenRead(const ReadImageFileInterface* file)
{
    if (!file)
        return nullptr;
    // fileSpecifier is not const in the read file's interface; it does not change the file.
    const FileSpecifier spec = const_cast<ReadImageFileInterface*>(file)->fileSpecifier();
    return spec.kind() == FileSpecifier::kNoFile ? nullptr : openRead(spec);
}

bool CodecBase::loadResource(unsigned number, StringBuffer& out) const
{
    return mTraits.internalResources ? LoadInternalCodecResourceString(number, out)
                                     : LoadCodecResourceString(number, out);
}

bool CodecBase::isProbeablePath(const FileSpecifier& file)
{
    return file.kind() == FileSpecifier::kFilePath && !file.path().isEmpty();
}

std::int32_t CodecBase::identifyGuarded(SeekableDataStreamInterface& stream)
{
    // Covers exceptions derived from std::exception; anything else passes through whatever the
    // traits say.
    try {
        return identifyStream(stream);
    } catch (const std::exception&) {
        if (mTraits.identifyThrows)
            throw;
    }
    return IdentifyAnswer::kNotThisFormat;
}

std::int32_t CodecBase::identify(const FileSpecifier& file, CorrelationSearchContext*)
{
    if (!isProbeablePath(file))
        return IdentifyAnswer::kNotThisFormat;
    std::unique_ptr<FormatStreamIo> stream;
    try {
        stream = std::make_unique<FormatStreamIo>(file);
    } catch (const IVRAException&) {
        // A specifier the stream's constructor refuses counts as a foreign file, even when
        // identifyThrows is set.
        return IdentifyAnswer::kNotThisFormat;
    }
    if (!stream->open(1))
        return IdentifyAnswer::kNotThisFormat;
    return identifyGuarded(*stream);
}

std::int32_t CodecBase::identifyFromProbe(const FileProbe& probe, CorrelationSearchContext* context)
{
    if (!isProbeablePath(probe.file()) || !probe.opened())
        return IdentifyAnswer::kNotThisFormat;
    // The file opened but the probe has no bytes to offer, so the file itself is read.
    if (!probe.readable())
        return identify(probe.file(), context);
    ProbeStream stream(probe);
    if (!stream.open(1))
        return IdentifyAnswer::kNotThisFormat;
    try {
        const std::int32_t answer = identifyStream(stream);
        // An answer is kept only if identifyStream stayed within the held bytes; otherwise it may
        // rest on a short read and is dropped for the one from the file.
        if (!stream.passedHead())
            return answer;
    } catch (const std::exception&) {
        // A header the bytes held all of fails in the file as well.
        if (!stream.passedHead()) {
            if (mTraits.identifyThrows)
                throw;
            return IdentifyAnswer::kNotThisFormat;
        }
    }
    // The header reached past the probe's bytes: read it from the file.
    return identify(probe.file(), context);
}

} // namespace Ivra
