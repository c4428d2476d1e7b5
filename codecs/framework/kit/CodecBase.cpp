#include "codecs/framework/kit/CodecBase.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/streams/FileProbe.h"
#include "core/base/Exceptions.h"
#include "core/base/StringBuffer.h"

namespace Ivra {

bool CodecBase::extension(std::int32_t index, StringBuffer& out)
{
    if (mTraits.extensionCount < 1)
        return false;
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

bool CodecBase::loadResource(unsigned number, StringBuffer& out) const
{
    return mTraits.internalResources ? LoadInternalCodecResourceString(number, out)
                                     : LoadCodecResourceString(number, out);
}

bool CodecBase::isProbeablePath(const FileSpecifier& file)
{
    return file.kind() == FileSpecifier::kFilePath && !file.path().isEmpty();
}

std::int32_t CodecBase::identifyOverProbe(const FileProbe& probe, CorrelationSearchContext* context,
                                          std::int32_t (*overStream)(SeekableDataStreamInterface&))
{
    if (!isProbeablePath(probe.file()) || !probe.opened())
        return IdentifyAnswer::kNotThisFormat;
    if (!probe.readable())
        return identify(probe.file(), context);
    ProbeStream stream(probe);
    std::int32_t answer = IdentifyAnswer::kNotThisFormat;
    try {
        if (stream.open(1))
            answer = overStream(stream);
    } catch (const IVRAException&) {
    }
    return stream.passedHead() ? identify(probe.file(), context) : answer;
}

} // namespace Ivra
