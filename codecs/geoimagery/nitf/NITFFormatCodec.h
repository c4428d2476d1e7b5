#pragma once

#include <cstdint>

#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/geoimagery/nitf/NITFReadFile.h"
#include "platform/ecwj2/NCSFile.h"

// National Imagery Transmission Format files, versions 2.0 and 2.1: read only. Each readable
// image segment gives one frame per band, or one composite colour frame for a three-band 8-bit
// RGB or YCbCr image. The codec holds the wavelet layer initialised (JPEG 2000 image segments are
// decoded through it) while it lives.
class NITFFormatCodec : public Ivra::FileReadingCodec<NITFReadFile> {
public:
    NITFFormatCodec() noexcept;

    // True when the file's header is valid and lists at least one image segment, readable or not.
    bool canCreate(const Ivra::FileSpecifier& file) override;
    // The names of the file and image properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    // 0 when the file has at least one readable image, else 2.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    // The name resource of a property id (1-8, 10, 12-21, 23-32, 44); false for other ids.
    bool propertyName(std::int32_t id, Ivra::StringBuffer& out) const;

protected:
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;

private:
    NCSecwUse mLayer;
};
