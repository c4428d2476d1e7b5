/*
 * Connects the document parser to the codec framework. Identifying a stream and opening a file
 * both run the parser: the first returns the parse status directly, the second builds a
 * PsdReadFile, whose constructor throws when the document does not parse.
 */
#include "codecs/common/psd/PsdFormatCodec.h"

#include "codecs/common/psd/PsdReadFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"

namespace {

const Ivra::CodecTraits kPsdTraits{
    .extensions = {27100}, .nameResource = 27102, .descriptionResource = 27103, .capabilities = 17};

} // namespace

PsdFormatCodec::PsdFormatCodec() noexcept : CodecBase(",6,0,1,1,yyyy,xxxx,PsdFormatCodec,IVRAVANTHEBUILD", kPsdTraits)
{
}

std::int32_t PsdFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    // The document borrows the stream, so it lives only for this call and no parse result is kept.
    PsdDocument document;
    return document.parse(stream); // the statuses are the answers
}

Ivra::ReadImageFileInterface* PsdFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext*)
{
    // The search context is not passed on to the side files.
    return new PsdReadFile(this, file, Ivra::SideFileSet::forReading(this, file, nullptr));
}
