/*
 * Builds the Targa transparency property from fixed values, so clone can simply construct another.
 */
#include "codecs/common/targa/TargaProperties.h"

TargaTransparency::TargaTransparency() : FormatCodecTransparency(0)
{
    firstFlag = false;
    secondFlag = true;
    access = 2;
    loadNameAndDescription(13104, 13105);
}
