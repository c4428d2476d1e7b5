/*
 * Answers requests for encoded blocks from an open surface file or, when there is none, from the
 * fields a caller filled in.
 */
#include "codecs/common/dds/DDSProperties.h"

#include "codecs/common/dds/DDSSurfaceFile.h"

DDSEncodedDataProperty::DDSEncodedDataProperty(DDSSurfaceFile* file) : source(file)
{
    // A null file leaves every field at its default, as in a caller-built property.
    if (!file)
        return;
    fourCC = file->formatCode();
    std::int32_t d = 1;
    file->dimensions(width, height, d);
    depth = d;
}

unsigned char* DDSEncodedDataProperty::getData(std::int32_t level)
{
    if (!source)
        return data;
    data = source->readEncodedLevel(level);
    return data;
}

std::int32_t DDSEncodedDataProperty::getSize(std::int32_t level)
{
    if (!source)
        return size;
    // Sizes past 32 bits never reach here: such files are refused when opened.
    const std::int64_t bytes = source->surfaceSize(level);
    // An overflowed size, which arrives as a negative number, is reported as 0.
    size = bytes < 0 || bytes > 0x7fffffff ? 0 : static_cast<std::int32_t>(bytes);
    return size;
}

void DDSEncodedDataProperty::releaseData(unsigned char* block) noexcept { DDSSurfaceFile::releaseBlock(block); }
