#include "codecs/common/psd/PsdFormatCodec.h"

#include "codecs/common/psd/PsdReadFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"

namespace {

Ivra::CodecTraits psdTraits()
{
    Ivra::CodecTraits t;
    t.extensions[0] = 27100; // psd
    t.extensionCount = 1;
    t.nameResource = 27102;
    t.descriptionResource = 27103;
    t.capabilities = 17;
    t.creates = true;
    return t;
}

} // namespace

PsdFormatCodec::PsdFormatCodec() noexcept
    : CodecBase(",6,0,1,1,yyyy,xxxx,PsdFormatCodec,IVRAVANTHEBUILD", psdTraits())
{
}

std::int32_t PsdFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    PsdDocument document;
    switch (document.parse(stream)) {
    case PsdDocument::kOk: return Ivra::IdentifyAnswer::kReadable;
    case PsdDocument::kDamaged: return Ivra::IdentifyAnswer::kUnreadable;
    default: return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

std::int32_t PsdFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (!isProbeablePath(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    try {
        InternalFormatStreamIo stream(file);
        return identifyStream(stream);
    } catch (const Ivra::IVRAException&) {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

std::int32_t PsdFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    if (!isProbeablePath(probe.file()) || !probe.opened())
        return Ivra::IdentifyAnswer::kNotThisFormat;
    if (!probe.readable())
        return identify(probe.file(), context);
    Ivra::ProbeStream stream(probe);
    std::int32_t answer = Ivra::IdentifyAnswer::kNotThisFormat;
    try {
        answer = identifyStream(stream);
    } catch (const Ivra::IVRAException&) {
    }
    // The sections reached past the probe's bytes: read them from the file.
    return stream.passedHead() ? identify(probe.file(), context) : answer;
}

Ivra::ReadImageFileInterface* PsdFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext*)
{
    // The search context is not passed on to the side files.
    return new PsdReadFile(this, file, Ivra::SideFileSet::forReading(this, file, nullptr));
}
