#pragma once

#include <cstdint>
#include <memory>

#include "core/contracts/RowIteratorInterface.h"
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
// iterator's (when checksFrameSize), a frame that fails passesCheck, a second frame: each is
// handed to refuse, which throws the shared text (CodecErrors, codes 0 to 5) unless the codec's
// format answers otherwise. Then prepare runs the codec's own checks, and it writes: into the
// caller's stream (opened with openCallerStream), or into a SafeOutputFile over the output path
// that replaces the target only when encode and the commit succeed, so a failed write leaves no
// file. The output file is made at setOutputFile when opensOutputAtSet, else here. Exceptions
// of encode and of the iterator pass, and the output file is removed. After a write the frame's
// handed-in side files are written. answer() turns the outcome into the codec's result.
template <class Frame, class Stream = DataStreamInterface>
class WriteFileTemplate : public WriteImageFileBase {
public:
    // The write preconditions, in the order writeFrame checks them.
    enum class Precondition {
        kNullArgument,  // no frame or no row iterator
        kForeignFrame,  // a frame of another codec
        kInvalidFrame,  // the frame is not valid
        kEmptyRows,     // an iterator without rows or columns
        kSizeMismatch,  // the frame's size is not the iterator's
        kFailsCheck,    // passesCheck refused the frame
        kSecondFrame,   // a frame was written already
    };
    // How a write ended: written; no output to write to (none set, or the file cannot be made);
    // the output refused the bytes or the commit failed.
    enum class Outcome { kWritten, kNoOutput, kFailed };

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

    // With opensOutputAtSet the output file is made here: its exception leaves, and the writer
    // keeps what it had.
    bool setOutputFile(const FileSpecifier& file) override
    {
        if (file.kind() != FileSpecifier::kFilePath)
            return false;
        if (opensOutputAtSet())
            mOutput = std::make_unique<SafeOutputFile>(file);
        return WriteImageFileBase::setOutputFile(file);
    }

    std::int32_t writeFrame(WriteImageFileFrameInterface* frameIn, RowIteratorInterface* rows) override
    {
        if (!frameIn || !rows)
            return refuse(Precondition::kNullArgument);
        auto* frame = dynamic_cast<Frame*>(frameIn);
        if (!frame)
            return refuse(Precondition::kForeignFrame);
        if (!frame->isValid())
            return refuse(Precondition::kInvalidFrame);
        if ((rows->width() < 1 || rows->height() < 1) && holds(Precondition::kEmptyRows))
            return refuse(Precondition::kEmptyRows);
        if (checksFrameSize() && (frame->width() != rows->width() || frame->height() != rows->height()))
            return refuse(Precondition::kSizeMismatch);
        if (!passesCheck(*frame))
            return refuse(Precondition::kFailsCheck);
        if (mWritten)
            return refuse(Precondition::kSecondFrame);

        if (!prepare(*frame, *rows))
            return answer(Outcome::kFailed);
        const Outcome outcome = writeOutput(*frame, *rows);
        if (outcome != Outcome::kWritten)
            return answer(outcome);
        mWritten = true;
        SideFileSet::writeAll(frame->handedIn(), frame->height(), frame->width(), frame->bitsForSideFiles());
        return answer(Outcome::kWritten);
    }

    bool written() const noexcept { return mWritten; }
    Stream* callerStream() const noexcept { return mStream; }

protected:
    virtual std::unique_ptr<Frame> makeFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles) = 0;
    // After the preconditions, before any output is opened: the codec's own checks (which may
    // throw its texts) and the work that needs no output. False: nothing is written.
    virtual bool prepare(Frame&, RowIteratorInterface&) { return true; }
    // Writes the whole image into out (open for writing); false when a write failed.
    virtual bool encode(Stream& out, Frame& frame, RowIteratorInterface& rows) = 0;
    virtual bool checksFrameSize() const { return true; }
    virtual bool passesCheck(Frame&) { return true; }
    virtual bool openCallerStream(Stream& stream) { return stream.open(2); }
    // 1 when written, 0 when the output could not be made or written.
    virtual std::int32_t answer(Outcome outcome) { return outcome == Outcome::kWritten ? 1 : 0; }
    // A failed precondition: throws its shared text. A codec whose format answers instead
    // returns its answer; one that does not hold a precondition says so in holds.
    virtual std::int32_t refuse(Precondition precondition)
    {
        switch (precondition) {
        case Precondition::kNullArgument: CodecErrors::nullParameter();
        case Precondition::kForeignFrame: CodecErrors::invalidFrameAttributes();
        case Precondition::kInvalidFrame: CodecErrors::requiredPropertiesNotSet();
        case Precondition::kEmptyRows: CodecErrors::invalidRowIteratorDimensions();
        case Precondition::kSizeMismatch: CodecErrors::rowIteratorMismatch();
        case Precondition::kFailsCheck: CodecErrors::parametersSetMismatch();
        case Precondition::kSecondFrame: break;
        }
        CodecErrors::multipleFrames(mFormatTag);
    }
    // Whether writeFrame checks the precondition (kEmptyRows only: an encoder that meets an
    // empty iterator itself).
    virtual bool holds(Precondition) const { return true; }
    // The output file is made when it is set (so setOutputFile reports a path that cannot be
    // written), not when the frame is written.
    virtual bool opensOutputAtSet() const { return false; }
    // The output file's exception leaves writeFrame instead of the answer for kNoOutput.
    virtual bool outputErrorsPass() const { return false; }

private:
    Outcome writeOutput(Frame& frame, RowIteratorInterface& rows)
    {
        if (mStream) {
            if (!openCallerStream(*mStream))
                return Outcome::kNoOutput;
            return encode(*mStream, frame, rows) ? Outcome::kWritten : Outcome::kFailed;
        }
        if (fileSpecifier().kind() != FileSpecifier::kFilePath)
            return Outcome::kNoOutput;
        std::unique_ptr<SafeOutputFile> out = std::move(mOutput);
        if (!out) {
            try {
                out = std::make_unique<SafeOutputFile>(fileSpecifier());
            } catch (const IVRAException&) {
                if (outputErrorsPass())
                    throw;
                return Outcome::kNoOutput;
            }
        }
        return encode(out->stream(), frame, rows) && out->commit() ? Outcome::kWritten : Outcome::kFailed;
    }

    const char* mFormatTag; // static text
    Stream* mStream;        // borrowed, or null
    std::unique_ptr<SafeOutputFile> mOutput; // made at setOutputFile (opensOutputAtSet)
    bool mWritten = false;
};

} // namespace Ivra
