#include "codecs/common/bmp/BmpFormatCodec.h"

#include <memory>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/common/bmp/BmpReadFile.h"
#include "codecs/common/bmp/BmpWriteFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

BmpFormatCodec::BmpFormatCodec() noexcept
    : ImageFormatCodec(",6,0,1,0,108,0,007,BmpFormatCodec,IVRAVANTHEBUILD")
{
}

bool BmpFormatCodec::extension(std::int32_t index, Ivra::StringBuffer& out)
{
    return Ivra::LoadCodecResourceString(index == 1 ? 102 : index == 2 ? 103 : 101, out);
}

bool BmpFormatCodec::formatName(Ivra::StringBuffer& out) { return Ivra::LoadCodecResourceString(104, out); }

bool BmpFormatCodec::formatDescription(Ivra::StringBuffer& out)
{
    return Ivra::LoadCodecResourceString(105, out);
}

namespace {

std::int32_t identifyBmpStream(Ivra::SeekableDataStreamInterface& stream)
{
    BmpLayout layout;
    switch (readBmpLayout(stream, layout)) {
    case BmpLayout::kOk: return Ivra::IdentifyAnswer::kReadable;
    case BmpLayout::kUnsupported: return Ivra::IdentifyAnswer::kUnsupportedVariant;
    case BmpLayout::kCorrupt: return Ivra::IdentifyAnswer::kUnreadable;
    default: return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

} // namespace

std::int32_t BmpFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().isEmpty())
        return Ivra::IdentifyAnswer::kNotThisFormat;
    try {
        FormatStreamIo stream(file);
        return identifyBmpStream(stream);
    } catch (const Ivra::IVRAException&) {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

std::int32_t BmpFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    if (probe.file().kind() != Ivra::FileSpecifier::kFilePath || probe.file().path().isEmpty() || !probe.opened())
        return Ivra::IdentifyAnswer::kNotThisFormat;
    if (!probe.readable())
        return identify(probe.file(), context);
    Ivra::ProbeStream stream(probe);
    std::int32_t answer = Ivra::IdentifyAnswer::kNotThisFormat;
    try {
        answer = identifyBmpStream(stream);
    } catch (const Ivra::IVRAException&) {
    }
    // The header reached past the probe's bytes: read it from the file.
    return stream.passedHead() ? identify(probe.file(), context) : answer;
}

bool BmpFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    return BmpWriteFileFrame::isWritableModel(std::int32_t(model.modelKind()), std::int32_t(model.dataType()),
                                              std::int32_t(model.bitsPerPixel()), width, height);
}

Ivra::ReadImageFileInterface* BmpFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext* context)
{
    auto correlations = std::make_unique<CorrelationPropertySetIterator>(false, this, file, context);
    if (correlations->getCount() < 1)
        correlations.reset();
    return new BmpReadFile(this, file, std::move(correlations));
}

Ivra::WriteImageFileInterface* BmpFormatCodec::createWriteFile() { return new BmpWriteFile(this, nullptr); }

Ivra::ReadImageFileInterface* BmpFormatCodec::reopenRead(const Ivra::ReadImageFileInterface* file)
{
    if (!file)
        return nullptr;
    Ivra::FileSpecifier spec = const_cast<Ivra::ReadImageFileInterface*>(file)->fileSpecifier();
    if (spec.kind() == Ivra::FileSpecifier::kNoFile)
        return nullptr;
    return openRead(spec);
}

Ivra::ReadImageFileInterface* BmpFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    if (!stream)
        return nullptr;
    return new BmpReadFile(this, stream);
}

Ivra::WriteImageFileInterface* BmpFormatCodec::createWriteFile(Ivra::DataStreamInterface* stream)
{
    // Rows are written bottom row first by seeking back: the stream must be seekable.
    auto* seekable = dynamic_cast<Ivra::SeekableDataStreamInterface*>(stream);
    if (!seekable)
        return nullptr;
    return new BmpWriteFile(this, seekable);
}
