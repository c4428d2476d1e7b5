#pragma once

#include "codecs/common/bmp/BmpReadFileFrame.h"
#include "codecs/framework/kit/StreamReadFrameBase.h"

// An open BMP file or stream: one frame. Owns its side-file correlations; frames borrow them
// and must be destroyed first. A file that is not a readable BMP throws FormatCodecException
// "Corrupt image file" at openFrame.
class BmpReadFile : public Ivra::StreamReadFile<BmpReadFileFrame> {
public:
    using StreamReadFile::StreamReadFile;
};
