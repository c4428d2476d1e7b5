/*
 * Makes the frame over the open stream, or else from the file specifier and side files.
 */
#include "codecs/common/bmp/BmpReadFile.h"

#include "codecs/common/bmp/BmpReadFileFrame.h"

Ivra::ReadImageFileFrameInterface* BmpReadFile::makeFrame(std::int32_t)
{
    if (onStream())
        return new BmpReadFileFrame(stream());
    return new BmpReadFileFrame(fileSpecifier(), sideFiles());
}
