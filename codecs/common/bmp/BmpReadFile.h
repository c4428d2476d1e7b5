#pragma once

#include <memory>

#include "codecs/framework/kit/ReadFileBase.h"

// An open BMP file or stream: one frame. Owns its side-file correlations; frames borrow them
// and must be destroyed first.
class BmpReadFile : public Ivra::ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    // A file that is not a readable BMP throws FormatCodecException "Corrupt image file".
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;
};
