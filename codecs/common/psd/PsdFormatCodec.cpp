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
    return document.parse(stream); // the statuses are the answers
}

Ivra::ReadImageFileInterface* PsdFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext*)
{
    // The search context is not passed on to the side files.
    return new PsdReadFile(this, file, Ivra::SideFileSet::forReading(this, file, nullptr));
}
