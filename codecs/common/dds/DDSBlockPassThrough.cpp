/*
 * Builds the two properties through which a caller hands still-encoded DXT blocks to a DDS write;
 * both are returned as raw pointers to new heap objects.
 */
#include "codecs/common/dds/DDSFormatCodec.h"

#include "codecs/common/dds/DDSProperties.h"

Ivra::FormatCodecPropertyInterface* DDSFormatCodec::newTextureKindProperty(std::int32_t kind)
{
    return new DDSImageTypeProperty(kind);
}

Ivra::FormatCodecPropertyInterface* DDSFormatCodec::newCompressedBlocksProperty(std::int32_t fourCC, std::int32_t width,
                                                                                std::int32_t height, std::int32_t depth,
                                                                                std::int32_t bytes,
                                                                                unsigned char* blocks)
{
    // Default construction leaves source null, so the property answers these fields as set. The
    // blocks pointer is stored, not copied or freed, and must stay valid while the property is
    // used.
    auto* property = new DDSEncodedDataProperty();
    property->fourCC = fourCC;
    property->width = width;
    property->height = height;
    property->depth = depth;
    property->size = bytes;
    property->data = blocks;
    return property;
}
