#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/contracts/RowIteratorInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/SafeOutputFile.h"
#include "core/base/Exceptions.h"

namespace Ivra {

// writeFrame written once. Frame is the codec's write frame (a WriteFrameBase); Stream the
// stream type its encoder needs (SeekableDataStreamInterface for one that seeks back).
//
// writeFrame runs, in this order: a null frame or iterator, a frame of another codec, a frame
// that is not valid, an iterator with no rows or columns, a frame size other than the
// iterator's (when checksFrameSize), a frame that fails passesCheck, a second frame: each throws
// the shared text (CodecErrors, codes 0 to 5). Then it writes: into the caller's stream (opened
// with openCallerStream), or into a SafeOutputFile over the output path that replaces the
// target only when encode and the commit succeed, so a failed write leaves no file. Exceptions
// of encode and of the iterator pass, and the output file is removed. After a write the frame's
// handed-in side files are written. answer() turns the outcome into the codec's result.
template <class Frame, class Stream = DataStreamInterface>
class WriteFileTemplate : public WriteImageFileBase {
public:
    // formatTag names the format in "<tag> does not support multiple frames"; static text.
    // stream: the caller's (borrowed), or null to write to the output file.
    WriteFileTemplate(ImageFormatCodec* codec, const char* formatTag, Stream* stream) noexcept
        : WriteImageFileBase(codec), mFormatTag(formatTag), mStream(stream)
    {
    }

    // A new frame with the write file's side-file set (none for a stream or before an output).
    WriteImageFileFrameInterface* createFrame() override
    {
        return makeFrame(SideFileSet::forWriting(formatCodec(), fileSpecifier())).release();
    }

    std::int32_t writeFrame(WriteImageFileFrameInterface* frameIn, RowIteratorInterface* rows) override
    {
        if (!frameIn || !rows)
            CodecErrors::nullParameter();
        auto* frame = dynamic_cast<Frame*>(frameIn);
        if (!frame)
            CodecErrors::invalidFrameAttributes();
        if (!frame->isValid())
            CodecErrors::requiredPropertiesNotSet();
        if (rows->width() < 1 || rows->height() < 1)
            CodecErrors::invalidRowIteratorDimensions();
        if (checksFrameSize() && (frame->width() != rows->width() || frame->height() != rows->height()))
            CodecErrors::rowIteratorMismatch();
        if (!passesCheck(*frame))
            CodecErrors::parametersSetMismatch();
        if (mWritten)
            CodecErrors::multipleFrames(mFormatTag);

        if (!writeOutput(*frame, *rows))
            return answer(false);
        mWritten = true;
        SideFileSet::writeAll(frame->handedIn(), frame->height(), frame->width(), frame->bitsForSideFiles());
        return answer(true);
    }

    bool written() const noexcept { return mWritten; }
    Stream* callerStream() const noexcept { return mStream; }

protected:
    virtual std::unique_ptr<Frame> makeFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles) = 0;
    // Writes the whole image into out (open for writing); false when a write failed.
    virtual bool encode(Stream& out, Frame& frame, RowIteratorInterface& rows) = 0;
    virtual bool checksFrameSize() const { return true; }
    virtual bool passesCheck(Frame&) { return true; }
    virtual bool openCallerStream(Stream& stream) { return stream.open(2); }
    // 1 when written, 0 when the output could not be made or written.
    virtual std::int32_t answer(bool written) { return written ? 1 : 0; }

private:
    bool writeOutput(Frame& frame, RowIteratorInterface& rows)
    {
        if (mStream)
            return openCallerStream(*mStream) && encode(*mStream, frame, rows);
        if (fileSpecifier().kind() != FileSpecifier::kFilePath)
            return false;
        std::unique_ptr<SafeOutputFile> out;
        try {
            out = std::make_unique<SafeOutputFile>(fileSpecifier());
        } catch (const IVRAException&) {
            return false; // the output cannot be made
        }
        return encode(out->stream(), frame, rows) && out->commit();
    }

    const char* mFormatTag; // static text
    Stream* mStream;        // borrowed, or null
    bool mWritten = false;
};

} // namespace Ivra
