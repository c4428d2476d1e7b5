/*
 * Fills a property's name and description from the codec string resources, each looked up by its
 * own number.
 */
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"

#include "codecs/framework/resources/CodecResourceStrings.h"

namespace Ivra {

void FormatCodecPropertyInterface::loadNameAndDescription(unsigned nameNumber, unsigned descriptionNumber)
{
    LoadCodecResourceString(nameNumber, name);
    LoadCodecResourceString(descriptionNumber, description);
}

} // namespace Ivra
