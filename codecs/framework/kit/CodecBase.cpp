#include "codecs/framework/kit/CodecBase.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "core/base/StringBuffer.h"

namespace Ivra {

bool CodecBase::extension(std::int32_t index, StringBuffer& out)
{
    if (mTraits.extensionCount < 1)
        return false;
    const bool inRange = index >= 0 && index < mTraits.extensionCount && index < CodecTraits::kMaxExtensions;
    return LoadCodecResourceString(mTraits.extensions[inRange ? index : 0], out);
}

bool CodecBase::formatName(StringBuffer& out) { return LoadCodecResourceString(mTraits.nameResource, out); }

bool CodecBase::formatDescription(StringBuffer& out)
{
    return LoadCodecResourceString(mTraits.descriptionResource, out);
}

bool CodecBase::isProbeablePath(const FileSpecifier& file)
{
    return file.kind() == FileSpecifier::kFilePath && !file.path().isEmpty();
}

} // namespace Ivra
