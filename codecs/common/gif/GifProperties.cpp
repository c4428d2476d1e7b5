/*
 * Turns one transparent palette index into a 256-entry alpha table; an index outside 0 to 255
 * leaves every entry at 255.
 */
#include "codecs/common/gif/GifProperties.h"

#include <cstring>

GifTransparency::GifTransparency(int transparentIndex) : FormatCodecTransparency(1)
{
    firstFlag = false;
    secondFlag = true;
    access = 1;
    scope = 1;
    loadNameAndDescription(5104, 5105);
    unsigned char table[256];
    std::memset(table, 0xFF, sizeof table);
    if (transparentIndex >= 0 && transparentIndex < 256)
        table[transparentIndex] = 0;
    setAlphaTableMode1(table);
}
