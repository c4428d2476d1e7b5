/*
 * Describes the CALS codec to the framework and answers its questions about property names,
 * streams and writable images, leaving the header rules to CalsHeader and identifyCalsHeader.
 */
#include "codecs/document/cals/CalsFormatCodec.h"

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/kit/ByteSource.h"
#include "core/base/StringBuffer.h"
#include "core/models/DataModel.h"

namespace {

const Ivra::CodecTraits kCalsTraits{
    .extensions = {1100, 1101, 1102, 1103, 1104, 1118},
    .nameResource = 1105,
    .descriptionResource = 1116,
    .legalNoticeResource = 1117,
    .capabilities = 17,
    .codecCapabilities = Ivra::CodecTraits::bits({0, Ivra::kCodecCapabilityStreams}),
    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindDensity, Ivra::kPropertyKindCorrelation}),
    .formatTag = "Cals"};

// Identification reads the first record, the second, and the raster-type record.
constexpr std::size_t kIdentifyBytes = 8 * CalsHeader::kRecordSize;

} // namespace

CalsFormatCodec::CalsFormatCodec() noexcept
    : StreamingCodec(",6,0,1,1,108,0,007,CalsFormatCodec,IVRAVANTHEBUILD", kCalsTraits)
{
}

bool CalsFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    // Every header keyword is longer than this, so the early exit loses no match.
    if (!name || name->length() < 3)
        return false;
    return CalsHeader::recordNamed(name->toUtf8()) != CalsHeader::kRecordCount;
}

std::int32_t CalsFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    Ivra::StreamByteSource source(stream);
    unsigned char bytes[kIdentifyBytes];
    // A short stream yields fewer bytes. The count is passed on so that identification looks only
    // at bytes that were read.
    const std::size_t got = source.readAt(0, bytes, sizeof bytes);
    return identifyCalsHeader(bytes, got);
}

bool CalsFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    // The limit matters because the header writes each size in six digits and cuts longer numbers:
    // 1234567 would be stored as 123456.
    return model.dataType() == 0 && width >= 1 && height >= 1 && width <= CalsHeader::kMaxPelCount &&
           height <= CalsHeader::kMaxPelCount;
}
