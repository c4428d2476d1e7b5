#pragma once

#include <cstdint>

#include "codecs/framework/kit/CodecBase.h"

// Landsat 7 ETM+ products in Fast Format (L7A): a header file of three text records and one raw
// 8-bit file per band, each band a gray frame. Read only. A product is recognised by the names
// of its files (the header, a band file or the metadata file may be named), so the codec is
// asked last.
class FASTFormatCodec : public Ivra::CodecBase {
public:
    FASTFormatCodec() noexcept;

    // True when the file opens (the codec makes no files).
    bool canCreate(const Ivra::FileSpecifier& file) override;
    // The names of property numbers 1 and 3 .. 27.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    // The verdict of the product the file belongs to (0, 1, 2 or 3).
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    // A FASTReadFile, or null when the product cannot be read.
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;

    // The name of property number 1 or 3 .. 27; false for any other number.
    bool propertyName(std::int32_t number, Ivra::StringBuffer& out) const;

protected:
    // A FAST product is known by its header file's name and text, never by one stream: answers 2
    // (identify and identifyFromProbe look at the files).
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface&) override
    {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
};
