#include "codecs/geoimagery/nitf/NITFJ2K.h"

#include <string>

NCSError NITFJ2K::openSegment(const Ivra::FileSpecifier& file, std::uint64_t offset, std::uint64_t length)
{
    mFile = file;
    if (length == 0)
        return NCS_FILE_INVALID; // a length of 0 would mean "to the end of the file"
    const std::string path = file.path().toUtf8();
    return OpenSegment(path.c_str(), offset, length);
}
