#include "codecs/document/ig4/Ig4FormatCodec.h"

#include "codecs/document/ig4/Ig4Properties.h"
#include "codecs/document/ig4/Ig4ReadFile.h"
#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace {

Ivra::CodecTraits ig4Traits()
{
    Ivra::CodecTraits t;
    t.extensions[0] = 6103; // ig4
    t.extensionCount = 1;
    t.nameResource = 6100;
    t.descriptionResource = 6101;
    t.legalNoticeResource = 6102;
    t.codecCapabilities = Ivra::CodecTraits::bits({0});
    t.propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation});
    t.creates = false;
    return t;
}

} // namespace

Ig4FormatCodec::Ig4FormatCodec() noexcept : CodecBase(",6,0,1,0,108,0,007,Ig4FormatCodec,IVRAVANTHEBUILD", ig4Traits())
{
}

bool Ig4FormatCodec::supportsProperty(std::int32_t kind, const Ivra::StringBuffer* name)
{
    if (kind != Ivra::kPropertyKindGeneric)
        return CodecBase::supportsProperty(kind, name);
    if (!name)
        return false;
    for (std::int32_t code = 1; code <= 7; ++code)
        if (matchesIg4PropertyName(code, *name))
            return true;
    return false;
}

std::int32_t Ig4FormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    Ivra::StreamByteSource source(stream);
    return RasterTrailer::find(source, RasterFormatCode::kIg4) ? Ivra::IdentifyAnswer::kReadable
                                                                : Ivra::IdentifyAnswer::kNotThisFormat;
}

Ivra::ReadImageFileInterface* Ig4FormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext* context)
{
    return new Ig4ReadFile(this, file, Ivra::SideFileSet::forReading(this, file, context));
}
