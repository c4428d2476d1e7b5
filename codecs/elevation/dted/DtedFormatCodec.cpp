/*
 * Describes the DTED reader to the framework through its traits and decides whether a stream holds
 * such a cell. Identification parses the header and then counts the whole records behind it, so
 * the readable answer needs both to succeed. Questions about property names go to the name table
 * of the property code.
 */
#include "codecs/elevation/dted/DtedFormatCodec.h"

#include "codecs/elevation/dted/DtedDataSet.h"
#include "codecs/elevation/dted/DtedProperties.h"
#include "codecs/elevation/dted/DtedReadFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace {

// Multi-file: the level-0 summary files.
const Ivra::CodecTraits kDtedTraits{
    .extensions = {20103, 20104, 20105},
    .nameResource = 20100,
    .descriptionResource = 20101,
    .legalNoticeResource = 20102,
    .internalResources = true,
    .codecCapabilities = Ivra::CodecTraits::bits({2, 3}),
    .propertyKinds = Ivra::CodecTraits::bits(
        {Ivra::kPropertyKindTransparency, Ivra::kPropertyKindCorrelation, Ivra::kPropertyKindSampleFormat}),
    .multiFile = true};

} // namespace

DtedFormatCodec::DtedFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,007,DtedFormatCodec,IVRAVANTHEBUILD", kDtedTraits)
{
}

bool DtedFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name) { return isDtedPropertyName(name); }

std::int32_t DtedFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    DtedHeader header;
    // Set by the header reader; the record count needs this start together with the sizes in the
    // header.
    std::int64_t dataOffset = 0;
    switch (readDtedHeader(stream, header, dataOffset)) {
    case DtedHeaderStatus::kOk:
        // A header with no data record after it is no cell.
        return dtedStoredRecords(stream, header, dataOffset) > 0 ? Ivra::IdentifyAnswer::kReadable
                                                                 : Ivra::IdentifyAnswer::kUnreadable;
    // The record tags matched and only a count is unusable, so the answer is unreadable DTED, not
    // a foreign format.
    case DtedHeaderStatus::kBadSizes: return Ivra::IdentifyAnswer::kUnreadable;
    default: return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}
