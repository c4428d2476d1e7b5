#pragma once

#include <cstdint>

#include "codecs/framework/kit/CodecBase.h"

// MrSID wavelet images through the MrSID decoding kit (platform/mrsid): read only, reduced
// sizes decoded at a power-of-two resolution level. Where the kit has no decoder (this
// platform's own backend), a MrSID file is recognised (answer 1) and opening it throws the
// kit's message.
class MrSidFormatCodec : public Ivra::CodecBase {
public:
    MrSidFormatCodec() noexcept;

    // 2 unless the path ends in ".sid" (any case); then the kit's answer: 0 for 8- and 16-bit
    // images, 1 for a locked image, another sample type or a file the kit cannot decode here.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    // Throws FormatCodecException with the kit's message when the kit recognises the file but
    // cannot decode it.
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;

protected:
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface&) override
    {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
};
