#pragma once

#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace Ivra {

// A codec that reads and writes both files and callers' seekable streams through one read-file
// and one write-file class: ReadFile(codec, file, side files) and ReadFile(codec, stream);
// WriteFile(codec, stream, or null for the output file). The streaming calls answer null for a
// stream that is null or cannot seek (rows are written by seeking back). The codec class
// declares its constructor, identifyStream and what it decides itself (isWritable, ...).
template <class ReadFile, class WriteFile>
class StreamingCodec : public FileReadingCodec<ReadFile>, public ImageFormatCodecStreamingInterface {
public:
    using FileReadingCodec<ReadFile>::FileReadingCodec;

    using ImageFormatCodec::openRead;
    WriteImageFileInterface* createWriteFile() override { return new WriteFile(this, nullptr); }

    ReadImageFileInterface* openRead(SeekableDataStreamInterface* stream) override
    {
        return stream ? new ReadFile(this, stream) : nullptr;
    }
    WriteImageFileInterface* createWriteFile(DataStreamInterface* stream) override
    {
        auto* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
        return seekable ? new WriteFile(this, seekable) : nullptr;
    }
};

} // namespace Ivra
