#include "codecs/framework/kit/CodecBase.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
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

} // namespace Ivra
