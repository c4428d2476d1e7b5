/*
 * Compares a property name with the resource string that a codec's table lists for the property's
 * code.
 */
#include "codecs/document/rlc/RasterRecordProperties.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"

bool matchesRasterPropertyName(std::span<const unsigned> names, std::int32_t code, const Ivra::StringBuffer& name)
{
    // Rejects the filler slot 0, and negative codes before the cast to size_t.
    if (code < 1 || std::size_t(code) >= names.size())
        return false;
    Ivra::StringBuffer text;
    Ivra::LoadCodecResourceString(names[std::size_t(code)], text);
    return Ivra::equalStringBuffers(name, text);
}
