// Fuzz entry of the DDS codec: through a file (the codec reads no stream), and every frame also
// hands out its level's encoded data.
#include <memory>

#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSProperties.h"
#include "fuzz/FuzzTarget.h"

namespace {

void readEncodedData(Ivra::ReadImageFileFrameInterface& frame, std::int32_t index)
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame.propertySet());
    for (int p = 0; p < props->getCount(); ++p)
        if (auto* encoded = dynamic_cast<DDSEncodedDataProperty*>(props->propertyAt(p)))
            DDSEncodedDataProperty::releaseData(encoded->getData(index));
}

} // namespace

IVRA_FUZZ_TARGET(dds, ivrafuzz::runCodec<DDSFormatCodec>, .allocationCap = std::int64_t(64) << 20, .viaStream = false,
                 .onFrame = &readEncodedData)
