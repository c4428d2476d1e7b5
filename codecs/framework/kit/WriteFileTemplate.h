#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecBase.h"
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

// How a codec's writeFrame meets what the shared template leaves open.
struct WritePolicy {
    // A null frame or iterator, another codec's frame and a second frame (and a frame that is
    // not valid, once a frame was written) answer refusedAnswer without writing, instead of
    // throwing the shared texts.
    bool quietRefusals = false;
    std::int32_t refusedAnswer = 0;
    // Throws the codec's text for a frame that is not valid; null: the shared text.
    void (*invalidFrame)() = nullptr;
    // The iterator must have rows and columns, and the frame's size.
    bool checksEmptyRows = true;
    bool checksFrameSize = true;
    // The caller's stream is opened for writing (mode 2) first; false: written as it is.
    bool opensCallerStream = true;
    // The output file is made at setOutputFile (so that a path that cannot be written is
    // reported there), not when the frame is written.
    bool opensOutputAtSet = false;
    // The output file's exception leaves writeFrame instead of the no-output answer.
    bool outputErrorsPass = false;
    // What writeFrame answers when written, and when there is no output to write to.
    std::int32_t writtenAnswer = 1;
    std::int32_t noOutputAnswer = 0;
    // A write that failed throws "Corrupt image file" instead of answering noOutputAnswer.
    bool failureThrows = false;
    // Every frame goes on into the same output (a multi-page format): a second frame is no
    // refusal. The output file replaces the target once the first frame is written
    // (SafeOutputFile::publish) and stays open for the next; each later frame is synced into it.
    bool multipleFrames = false;
};

template <class Frame, class Stream = DataStreamInterface> class WriteFileTemplate : public WriteImageFileBase {
public:
    // The write preconditions, in the order writeFrame checks them.
    enum class Precondition {
        kNullArgument, // no frame or no row iterator
        kForeignFrame, // a frame of another codec
        kInvalidFrame, // the frame is not valid
        kEmptyRows, // an iterator without rows or columns
        kSizeMismatch, // the frame's size is not the iterator's
        kFailsCheck, // passesCheck refused the frame
        kSecondFrame, // a frame was written already
    };
    // How a write ended: written; no output to write to (none set, or the file cannot be made);
    // the output refused the bytes or the commit failed.
    enum class Outcome { kWritten, kNoOutput, kFailed };

    // stream: the caller's (borrowed), or null to write to the output file. The format is named
    // in "<tag> does not support multiple frames" by the codec's CodecTraits::formatTag.
    explicit WriteFileTemplate(ImageFormatCodec* codec, Stream* stream = nullptr,
                               const WritePolicy& policy = {}) noexcept
        : WriteImageFileBase(codec), mFormatTag(formatTagOf(codec)), mStream(stream), mPolicy(policy)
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
        if (mPolicy.opensOutputAtSet)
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
        if ((rows->width() < 1 || rows->height() < 1) && mPolicy.checksEmptyRows)
            return refuse(Precondition::kEmptyRows);
        if (checksFrameSize() && (frame->width() != rows->width() || frame->height() != rows->height()))
            return refuse(Precondition::kSizeMismatch);
        if (!passesCheck(*frame))
            return refuse(Precondition::kFailsCheck);
        if (mWritten && !mPolicy.multipleFrames)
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
    // The output kept open across frames (multipleFrames); null before the first frame.
    SafeOutputFile* openOutput() const noexcept { return mOutput.get(); }
    Stream* callerStream() const noexcept { return mStream; }

protected:
    // A frame over the side-file set; a frame type built otherwise needs its own makeFrame.
    virtual std::unique_ptr<Frame> makeFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    {
        if constexpr (std::is_constructible_v<Frame, std::unique_ptr<CorrelationPropertySetIterator>>)
            return std::make_unique<Frame>(std::move(sideFiles));
        else
            return nullptr;
    }
    // After the preconditions, before any output is opened: the codec's own checks (which may
    // throw its texts) and the work that needs no output. False: nothing is written.
    virtual bool prepare(Frame&, RowIteratorInterface&) { return true; }
    // Writes the whole image into out (open for writing); false when a write failed.
    virtual bool encode(Stream& out, Frame& frame, RowIteratorInterface& rows) = 0;
    virtual bool checksFrameSize() const { return mPolicy.checksFrameSize; }
    // The frame's own passesCheck() where it has one; else every frame passes.
    virtual bool passesCheck(Frame& frame)
    {
        if constexpr (requires { frame.passesCheck(); })
            return frame.passesCheck();
        else
            return true;
    }
    virtual bool openCallerStream(Stream& stream) { return !mPolicy.opensCallerStream || stream.open(2); }
    // The policy's answers (1 when written, 0 otherwise, by default).
    virtual std::int32_t answer(Outcome outcome)
    {
        if (outcome == Outcome::kWritten)
            return mPolicy.writtenAnswer;
        if (outcome == Outcome::kFailed && mPolicy.failureThrows)
            CodecErrors::corrupt();
        return mPolicy.noOutputAnswer;
    }
    // A failed precondition: the policy's quiet answer, or its shared text.
    virtual std::int32_t refuse(Precondition precondition)
    {
        if (mPolicy.quietRefusals) {
            switch (precondition) {
            case Precondition::kNullArgument:
            case Precondition::kForeignFrame:
            case Precondition::kSecondFrame: return mPolicy.refusedAnswer;
            case Precondition::kInvalidFrame:
                if (mWritten)
                    return mPolicy.refusedAnswer;
                break;
            default: break;
            }
        }
        if (precondition == Precondition::kInvalidFrame && mPolicy.invalidFrame) {
            mPolicy.invalidFrame();
            CodecErrors::requiredPropertiesNotSet();
        }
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

    const WritePolicy& policy() const noexcept { return mPolicy; }

private:
    static const char* formatTagOf(ImageFormatCodec* codec) noexcept
    {
        auto* base = dynamic_cast<const CodecBase*>(codec);
        return base ? base->traits().formatTag : nullptr;
    }

    // The output file, unless it was made at setOutputFile; false when it cannot be made.
    bool makeOutput()
    {
        if (mOutput)
            return true;
        try {
            mOutput = std::make_unique<SafeOutputFile>(fileSpecifier());
        } catch (const IVRAException&) {
            if (mPolicy.outputErrorsPass)
                throw;
            return false;
        }
        return true;
    }

    Outcome writeOutput(Frame& frame, RowIteratorInterface& rows)
    {
        if (mStream) {
            if (!openCallerStream(*mStream))
                return Outcome::kNoOutput;
            return encode(*mStream, frame, rows) ? Outcome::kWritten : Outcome::kFailed;
        }
        if (fileSpecifier().kind() != FileSpecifier::kFilePath || !makeOutput())
            return Outcome::kNoOutput;
        if (mPolicy.multipleFrames)
            return encode(mOutput->stream(), frame, rows) && mOutput->publish() ? Outcome::kWritten : Outcome::kFailed;
        // One frame: the output goes with this write, committed or removed.
        const std::unique_ptr<SafeOutputFile> out = std::move(mOutput);
        return encode(out->stream(), frame, rows) && out->commit() ? Outcome::kWritten : Outcome::kFailed;
    }

    const char* mFormatTag; // static text
    Stream* mStream; // borrowed, or null
    WritePolicy mPolicy;
    std::unique_ptr<SafeOutputFile> mOutput; // made at setOutputFile (opensOutputAtSet) or by a write
    bool mWritten = false;
};

} // namespace Ivra
