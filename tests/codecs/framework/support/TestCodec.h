/*
 * Serves made-up images through the codec interfaces and records what is written through them. For
 * reading, a path leads from TestCodec through the Catalogue to a TestReadFile, then to a
 * TestFrame or PlainFrame and on to a TestIterator, which computes the pixels row by row. For
 * writing, a TestWriteFile pulls rows from the caller's iterator into a WriteLog, which also takes
 * the settings made on a TestWriteFrame. Files, frames and iterators hold references to the
 * catalogue, specs and log, so these must outlive them.
 */
#pragma once
// An in-memory codec for framework tests: "files" are entries of a catalogue keyed by path, each
// with frames whose pixels follow a fixed formula, so every read can be checked independently.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/contracts/SubSamplingInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/base/StringBuffer.h"
#include "core/models/DataModel.h"

namespace fwtest {

using namespace Ivra;

// A property of a given kind and value (kind 17 with value 1 is not the channel-order class).
class KindProperty : public FormatCodecPropertyInterface {
public:
    // kind is inherited, so it is assigned in the body and not in the initializer list.
    KindProperty(int k, int v) : value(v) { kind = k; }
    KindProperty* clone() const override { return new KindProperty(*this); }
    int value;
};

// Nothing checks that the fields agree with each other. The pixel bytes follow from dataType
// alone; bitsPerPixel, colorSpace, layout and orientation are merely reported.
struct FrameSpec {
    std::int32_t width = 8;
    std::int32_t height = 6;
    std::int32_t modelKind = 3;
    std::int32_t dataType = 1;
    std::int32_t bitsPerPixel = 8;
    std::int32_t colorSpace = 3;
    std::int32_t layout = 0;
    std::int32_t orientation = 0;
    std::vector<unsigned char> palette; // RGB triples
    bool randomAccess = true; // capability 2: region iterators
    bool subSampling = false; // capability 3 and SubSamplingInterface
    std::int32_t failingRow = -1; // reading this stored row throws (-1: none)
    // chooseSubSampling: answers true with these (0 x 0: delivered = requested).
    Size proposedSubSampling{0, 0};
    // Shared pointers, so copies of a spec refer to the same property objects.
    std::vector<std::shared_ptr<FormatCodecPropertyInterface>> properties;
};

// Bytes of one stored pixel element (data type bits / 8; bitonal handled apart).
inline std::size_t elementBytes(std::int32_t dataType) { return DataModel::bitsOfDataType(dataType) / 8; }

// The stored pixel formula: byte k of pixel (row, column).
inline unsigned char storedByte(std::int32_t row, std::int32_t column, std::size_t k)
{
    // Row 2, column 3, byte 1 gives 62 + 21 + 13 + 1 = 97. Sums above 255 wrap: row 8, column 1,
    // byte 0 gives 256 and is stored as 0.
    return static_cast<unsigned char>((row * 31 + column * 7 + static_cast<int>(k) * 13 + 1) & 0xff);
}
// Two set bits in every five columns, shifted from row to row: row 0 starts 11000, row 1 starts
// 00110.
inline bool storedBit(std::int32_t row, std::int32_t column) { return (row * 3 + column) % 5 < 2; }

// Writes stored row `row`, columns [c0, c0 + count) sampled at `step` positions, into out.
inline void fillRow(const FrameSpec& f, std::int32_t row, const std::vector<std::int32_t>& columns, unsigned char* out)
{
    // Bitonal pixels are packed from the highest bit down. Bits are only set here, so the caller
    // must hand in a zeroed row. Row 1 with columns 0 to 7 gives 00110001, which is 0x31.
    if (f.dataType == 0) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (storedBit(row, columns[i]))
                out[i >> 3] |= static_cast<unsigned char>(0x80u >> (i & 7));
        return;
    }
    const std::size_t n = elementBytes(f.dataType);
    // The value follows the stored column, the place in the output follows i, so a sampled row
    // comes out without gaps.
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t k = 0; k < n; ++k)
            out[i * n + k] = storedByte(row, columns[i], k);
}

// Keyed by UTF-16 path. Open files keep a reference to the vector of their entry: adding other
// entries leaves it valid, while changing that vector can invalidate the frames opened from it.
struct Catalogue {
    std::map<std::u16string, std::vector<FrameSpec>> files;
    // Raised when a path is found and opened; a failed open leaves it alone.
    int opens = 0;
    int reopens = 0;
    // The three alive counters rise in constructors and fall in destructors, so a value above zero
    // at the end of a test means that an object was not released.
    int iteratorsAlive = 0;
    int framesAlive = 0;
    int filesAlive = 0;
};

// Computes rows of a region, optionally sampled down. The region's start and end are both
// inclusive, a sampled size of 0 means one output row or column per stored one, and mCurrent
// counts output rows, not stored ones.
class TestIterator : public SubSamplingRowIteratorInterface {
public:
    TestIterator(const FrameSpec& f, Catalogue& c) : mFrame(f), mCatalogue(c)
    {
        ++mCatalogue.iteratorsAlive;
        resetRegion();
    }
    ~TestIterator() override { --mCatalogue.iteratorsAlive; }
    std::int32_t rowBytes() override
    {
        // Depends on the sampled width or the region, so a buffer must be sized after both have
        // been set.
        return static_cast<std::int32_t>(DataModel::rowBytes(width(), static_cast<std::uint32_t>(mFrame.dataType)));
    }
    // Each output position maps to the stored one at or below its proportional place. A region of
    // 8 columns at width 4 reads columns 0, 2, 4 and 6; 6 rows at height 3 read rows 0, 2 and 4.
    // Reading does not advance, so a second call without nextRow gives the same row.
    void readRow(DataBuffer& out) override
    {
        // Clears the row first, because fillRow only sets bits for bitonal data.
        std::memset(out.data(), 0, static_cast<std::size_t>(rowBytes()));
        std::vector<std::int32_t> columns;
        const std::int32_t w = width();
        const std::int32_t regionW = mEnd[1] - mStart[1] + 1, regionH = mEnd[0] - mStart[0] + 1;
        // The product is formed in 64 bits, since position times region width could overflow 32.
        for (std::int32_t i = 0; i < w; ++i)
            columns.push_back(mStart[1] + static_cast<std::int32_t>(std::int64_t(i) * regionW / w));
        const std::int32_t row = mStart[0] + static_cast<std::int32_t>(std::int64_t(mCurrent) * regionH / height());
        // Compared with the stored row after sampling: with 6 rows read as 3, a failing row 3 is
        // skipped and nothing is thrown.
        if (row == mFrame.failingRow)
            throw FormatCodecException("Corrupt image file", 3);
        fillRow(mFrame, row, columns, out.data());
        // Counts rows delivered; a row that throws does not get here.
        ++readRows;
    }
    // Does not look for the end, so the caller has to stop after height() rows.
    bool nextRow() override
    {
        ++mCurrent;
        return true;
    }
    // The two axes are decided separately, and the + 1 is there because the end row belongs to the
    // region.
    std::int32_t height() override { return mSub.height > 0 ? mSub.height : mEnd[0] - mStart[0] + 1; }
    std::int32_t width() override { return mSub.width > 0 ? mSub.width : mEnd[1] - mStart[1] + 1; }
    // Goes back to the first output row and keeps the region and the sampled size.
    void begin() override { mCurrent = 0; }
    void end() override {}
    // Covers the whole frame again but leaves the sampled size as it is; clearSubSampling resets
    // that.
    void resetRegion() override
    {
        mStart[0] = mStart[1] = 0;
        mEnd[0] = mFrame.height - 1;
        mEnd[1] = mFrame.width - 1;
    }
    // Clamped to the frame without regard to the region's end: in an 8 x 6 frame, row -1 and
    // column 9 become 0 and 7. The frame must be at least 1 x 1, as std::clamp needs its bounds in
    // order.
    void setRegionStart(std::int32_t row, std::int32_t column) override
    {
        mStart[0] = std::clamp(row, 0, mFrame.height - 1);
        mStart[1] = std::clamp(column, 0, mFrame.width - 1);
    }
    void regionStart(std::int32_t& row, std::int32_t& column) override
    {
        row = mStart[0];
        column = mStart[1];
    }
    void setRegionEnd(std::int32_t row, std::int32_t column) override
    {
        mEnd[0] = std::clamp(row, 0, mFrame.height - 1);
        mEnd[1] = std::clamp(column, 0, mFrame.width - 1);
    }
    void regionEnd(std::int32_t& row, std::int32_t& column) override
    {
        row = mEnd[0];
        column = mEnd[1];
    }
    void setSubSampling(const Size& size) override { mSub = size; }
    void clearSubSampling() override { mSub = Size(0, 0); }

    int readRows = 0;

private:
    const FrameSpec& mFrame;
    Catalogue& mCatalogue;
    std::int32_t mStart[2] = {0, 0};
    std::int32_t mEnd[2] = {0, 0};
    Size mSub{0, 0};
    std::int32_t mCurrent = 0;
};

// Answers from its spec and stores no pixels. The index is what the file was asked for and has no
// effect on the content.
class TestFrame : public ReadImageFileFrameInterface, public SubSamplingInterface {
public:
    TestFrame(const FrameSpec& f, std::int32_t index, Catalogue& c) : mSpec(f), mIndex(index), mCatalogue(c)
    {
        ++mCatalogue.framesAlive;
    }
    ~TestFrame() override { --mCatalogue.framesAlive; }
    // Capability 0 is granted to all frames, 2 and 3 follow the spec, and other numbers are
    // refused.
    bool supports(std::int32_t capability) override
    {
        return capability == 0 || (capability == 2 && mSpec.randomAccess) || (capability == 3 && mSpec.subSampling);
    }
    std::int32_t frameIndex() override { return mIndex; }
    void dimensions(std::int32_t& height, std::int32_t& width) override
    {
        height = mSpec.height;
        width = mSpec.width;
    }
    std::int32_t modelKind() override { return mSpec.modelKind; }
    std::int32_t dataType() override { return mSpec.dataType; }
    std::int32_t bitsPerPixel() override { return mSpec.bitsPerPixel; }
    std::int32_t colorSpaceCode() override { return mSpec.colorSpace; }
    std::int32_t layoutCode() override { return mSpec.layout; }
    std::int32_t orientation() override { return mSpec.orientation; }
    // Counts entries, not bytes: 768 palette bytes are 256 entries.
    std::int32_t paletteSize() override { return static_cast<std::int32_t>(mSpec.palette.size() / 3); }
    void copyPalette(std::int32_t count, unsigned char* rgb) override
    {
        // Limited both by the entries asked for and by the bytes present, so a short palette
        // leaves the rest of the caller's buffer untouched.
        std::memcpy(rgb, mSpec.palette.data(), std::min<std::size_t>(count * 3u, mSpec.palette.size()));
    }
    // A fresh iterator over the whole frame on each call. It refers to the spec and the catalogue
    // and not to this frame, so it may outlive the frame.
    RowIteratorInterface* createRowIterator() override { return new TestIterator(mSpec, mCatalogue); }
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return false; }
    FormatCodecPropertySetIterator* propertySet() override
    {
        auto* set = new FormatCodecPropertySetIterator();
        // Passes the spec's own objects, where propertyByKind hands out a clone.
        for (const auto& p : mSpec.properties)
            set->addProperty(p.get());
        return set;
    }
    FormatCodecPropertyInterface* propertyByName(const StringBuffer*) override { return nullptr; }
    FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override
    {
        // The first property of that kind wins. The caller receives its own copy and can delete it
        // without touching the spec.
        for (const auto& p : mSpec.properties)
            if (p->getKind() == kind)
                return p->clone();
        return nullptr;
    }
    // The first size is ignored and the answer is true in both branches. With a proposal of 4 x 3,
    // a request for 5 x 5 yields 4 x 3 in both results; without a proposal both are 5 x 5.
    bool chooseSubSampling(const Size&, const Size& requested, Size& delivered, Size& subSampling) override
    {
        if (mSpec.proposedSubSampling.width > 0) {
            delivered = subSampling = mSpec.proposedSubSampling;
        } else {
            delivered = subSampling = requested;
        }
        return true;
    }

private:
    const FrameSpec& mSpec;
    std::int32_t mIndex;
    Catalogue& mCatalogue;
};

// A frame without SubSamplingInterface (plain rows only).
class PlainFrame final : public ReadImageFileFrameInterface {
public:
    // Wraps a TestFrame, so data and framesAlive behave the same, but a cast to
    // SubSamplingInterface fails. supports is still forwarded and follows the spec.
    PlainFrame(const FrameSpec& f, std::int32_t index, Catalogue& c) : mInner(f, index, c) {}
    bool supports(std::int32_t capability) override { return mInner.supports(capability); }
    std::int32_t frameIndex() override { return mInner.frameIndex(); }
    void dimensions(std::int32_t& h, std::int32_t& w) override { mInner.dimensions(h, w); }
    std::int32_t modelKind() override { return mInner.modelKind(); }
    std::int32_t dataType() override { return mInner.dataType(); }
    std::int32_t bitsPerPixel() override { return mInner.bitsPerPixel(); }
    std::int32_t colorSpaceCode() override { return mInner.colorSpaceCode(); }
    std::int32_t layoutCode() override { return mInner.layoutCode(); }
    std::int32_t orientation() override { return mInner.orientation(); }
    std::int32_t paletteSize() override { return mInner.paletteSize(); }
    void copyPalette(std::int32_t n, unsigned char* rgb) override { mInner.copyPalette(n, rgb); }
    RowIteratorInterface* createRowIterator() override { return mInner.createRowIterator(); }
    bool hasSquareTiles(std::int32_t n, const std::int32_t* s) override { return mInner.hasSquareTiles(n, s); }
    FormatCodecPropertySetIterator* propertySet() override { return mInner.propertySet(); }
    FormatCodecPropertyInterface* propertyByName(const StringBuffer* n) override { return mInner.propertyByName(n); }
    FormatCodecPropertyInterface* propertyByKind(std::int32_t k) override { return mInner.propertyByKind(k); }

private:
    TestFrame mInner;
};

// TestReadFile and TestCodec need each other, so formatCodec and openFrame are defined below, once
// both classes are complete.
class TestCodec;

class TestReadFile final : public ReadImageFileInterface {
public:
    // Copies the specifier but keeps the frames by reference; they belong to the catalogue or to
    // the streaming codec.
    TestReadFile(TestCodec* codec, const FileSpecifier& file, const std::vector<FrameSpec>& frames, Catalogue& c)
        : mCodec(codec), mFile(file), mFrames(frames), mCatalogue(c)
    {
        ++mCatalogue.filesAlive;
    }
    ~TestReadFile() override { --mCatalogue.filesAlive; }
    ImageFormatCodec* formatCodec() override;
    const FileSpecifier& fileSpecifier() override { return mFile; }
    std::int32_t fileCount() override { return 1; }
    // There is one file, so the index is ignored.
    FileSpecifier fileSpecifierAt(std::int32_t) override { return mFile; }
    std::int32_t frameCount() override { return static_cast<std::int32_t>(mFrames.size()); }
    ReadImageFileFrameInterface* openFrame(std::int32_t index) override;

private:
    // Not owned; the codec must live at least as long as openFrame and formatCodec are used.
    TestCodec* mCodec;
    FileSpecifier mFile;
    const std::vector<FrameSpec>& mFrames;
    Catalogue& mCatalogue;
};

// What a write frame was told, and the rows a write file received.
struct WriteLog {
    // Names of the setters in the order they were called, so a test can check the sequence as well
    // as the values.
    std::vector<std::string> calls;
    // -1 marks a value that was not set, which keeps it apart from a real 0.
    std::int32_t kind = -1, height = -1, width = -1, dataTypeBits = -1, bpp = -1, paletteSize = -1;
    std::vector<unsigned char> palette;
    std::vector<std::vector<unsigned char>> rows;
    std::int32_t rowBytes = -1;
    // Empty by default, in which case setProperty refuses every kind.
    std::vector<int> acceptedKinds; // property kinds setProperty accepts
    std::vector<int> heldKinds; // properties currently set
    int resets = 0;
    bool stoppedEarly = false;
};

// Keeps all it is told in the log, so the results survive the frame. Two frames on one log
// overwrite each other's values.
class TestWriteFrame final : public WriteImageFileFrameInterface {
public:
    explicit TestWriteFrame(WriteLog& log) : mLog(log) {}
    void setDimensions(std::int32_t h, std::int32_t w) override
    {
        mLog.calls.push_back("dimensions");
        mLog.height = h;
        mLog.width = w;
    }
    void setModelKind(std::int32_t k) override
    {
        mLog.calls.push_back("kind");
        mLog.kind = k;
    }
    void setDataTypeBits(std::int32_t b) override
    {
        mLog.calls.push_back("dataTypeBits");
        mLog.dataTypeBits = b;
    }
    void setBitsPerPixel(std::int32_t b) override
    {
        mLog.calls.push_back("bpp");
        mLog.bpp = b;
    }
    void setPaletteSize(std::int32_t n) override
    {
        mLog.calls.push_back("paletteSize");
        mLog.paletteSize = n;
    }
    void setPalette(const unsigned char* rgb) override
    {
        mLog.calls.push_back("palette");
        // The length comes from the earlier setPaletteSize call: 2 entries copy 6 bytes. If no
        // size was set, the -1 is raised to 0 and nothing is copied.
        mLog.palette.assign(rgb, rgb + std::max(mLog.paletteSize, 0) * 3);
    }
    FormatCodecPropertySetIterator* propertySet() override { return new FormatCodecPropertySetIterator(); }
    FormatCodecPropertyInterface* propertyByName(const StringBuffer*) override { return nullptr; }
    FormatCodecPropertyInterface* propertyByKind(std::int32_t) override { return nullptr; }
    bool setProperty(const FormatCodecPropertyInterface* p) override
    {
        // Null and kinds not listed are refused. Of an accepted property just the kind is noted,
        // once per call, so setting it twice lists it twice.
        if (!p ||
            std::find(mLog.acceptedKinds.begin(), mLog.acceptedKinds.end(), p->getKind()) == mLog.acceptedKinds.end())
            return false;
        mLog.heldKinds.push_back(p->getKind());
        return true;
    }
    void resetProperties() override
    {
        ++mLog.resets;
        mLog.heldKinds.clear();
    }
    // False until both the kind and the dimensions have been set, because the log starts with -1
    // in them.
    bool isValid() override { return mLog.kind >= 0 && mLog.width >= 1 && mLog.height >= 1; }

private:
    WriteLog& mLog;
};

class TestWriteFile final : public WriteImageFileBase {
public:
    TestWriteFile(ImageFormatCodec* codec, WriteLog& log) : WriteImageFileBase(codec), mLog(log) {}
    WriteImageFileFrameInterface* createFrame() override { return new TestWriteFrame(mLog); }
    // Ignores the frame and takes size and data from the iterator: begin, then the rows with
    // nextRow between them, then end, which is also called after an early stop.
    std::int32_t writeFrame(WriteImageFileFrameInterface*, RowIteratorInterface* rows) override
    {
        mLog.rowBytes = rows->rowBytes();
        // At least one byte, so that an empty row does not ask for an empty buffer.
        DataBuffer row(std::max(rows->rowBytes(), 1));
        rows->begin();
        const std::int32_t h = rows->height();
        for (std::int32_t r = 0; r < h; ++r) {
            rows->readRow(row);
            // Copied out for each row, since the same buffer takes the next one.
            mLog.rows.emplace_back(row.data(), row.data() + rows->rowBytes());
            // Not called after the last row: 3 rows mean 3 reads and 2 advances. An answer of
            // false ends the loop with the rows read so far.
            if (r + 1 < h && !rows->nextRow()) {
                mLog.stoppedEarly = true;
                break;
            }
        }
        rows->end();
        // A fixed answer that does not depend on what was written, so a test can recognise it when
        // a caller passes it on.
        return 42;
    }

private:
    WriteLog& mLog;
};

// A codec whose identification answer, lateness, failure and API version are chosen by the test.
class TestCodec : public ImageFormatCodec {
public:
    // Without a catalogue, identify gives the chosen answer for any file path, while opening for
    // reading yields null.
    explicit TestCodec(Catalogue* catalogue = nullptr, std::int32_t answer = 0, bool late = false)
        : ImageFormatCodec(",6,0,1,2,345,0,007,TestCodec,IVRAVANTHEBUILD"), mCatalogue(catalogue), mAnswer(answer),
          mLate(late)
    {
    }

    void apiVersion(std::int32_t& major, std::int32_t& minor) override
    {
        major = mApiMajor;
        minor = 0;
    }
    bool isLateProbe() override { return mLate; }
    std::int32_t extensionCount() override { return 1; }
    bool extension(std::int32_t, StringBuffer& out) override
    {
        out = StringBuffer::fromUtf8("tst");
        return true;
    }
    bool formatName(StringBuffer& out) override
    {
        out = StringBuffer::fromUtf8("Test");
        return true;
    }
    bool formatDescription(StringBuffer& out) override { return formatName(out); }
    std::int32_t identify(const FileSpecifier& file, CorrelationSearchContext*) override
    {
        // Noted before anything can throw or return, so failed probes are counted too.
        identified.push_back(file.path().toUtf16());
        ++identifyCalls;
        if (mThrows)
            throw FormatCodecException("Corrupt image file", 3);
        if (file.kind() != FileSpecifier::kFilePath)
            return 2;
        // With a catalogue, an unknown path gets 2 in place of the configured answer; without one
        // the lookup is skipped.
        if (mCatalogue && !mCatalogue->files.count(file.path().toUtf16()))
            return 2;
        return mAnswer;
    }
    // Needs at least 1 x 1 pixels and a model kind other than the one set through refusesKind.
    bool isWritable(const DataModel& model, std::int32_t width, std::int32_t height) override
    {
        return width >= 1 && height >= 1 && model.modelKind() != mRefusedKind;
    }
    ReadImageFileInterface* openReadWithContext(const FileSpecifier& file, CorrelationSearchContext*) override
    {
        // Both misses, no catalogue or a specifier that is not a path, end in null rather than an
        // exception.
        if (!mCatalogue || file.kind() != FileSpecifier::kFilePath)
            return nullptr;
        auto it = mCatalogue->files.find(file.path().toUtf16());
        if (it == mCatalogue->files.end())
            return nullptr;
        ++mCatalogue->opens;
        return new TestReadFile(this, file, it->second, *mCatalogue);
    }
    ReadImageFileInterface* reopenRead(const ReadImageFileInterface* file) override
    {
        // Counts the request before the base class handles it, whatever comes of it.
        if (mCatalogue)
            ++mCatalogue->reopens;
        return ImageFormatCodec::reopenRead(file);
    }
    // Null until writesTo has supplied a log.
    WriteImageFileInterface* createWriteFile() override { return mLog ? new TestWriteFile(this, *mLog) : nullptr; }

    // This and the following setters return the codec itself, so that a test can chain them.
    TestCodec& throwing(bool t)
    {
        mThrows = t;
        return *this;
    }
    TestCodec& apiMajor(std::int32_t m)
    {
        mApiMajor = m;
        return *this;
    }
    TestCodec& writesTo(WriteLog* log)
    {
        mLog = log;
        return *this;
    }
    TestCodec& refusesKind(std::uint32_t kind)
    {
        mRefusedKind = kind;
        return *this;
    }
    TestCodec& plainFrames(bool plain)
    {
        mPlainFrames = plain;
        return *this;
    }
    bool makesPlainFrames() const { return mPlainFrames; }

    // Paths in the order they were probed, repeats included.
    std::vector<std::u16string> identified;
    int identifyCalls = 0;

private:
    Catalogue* mCatalogue;
    std::int32_t mAnswer;
    bool mLate;
    bool mThrows = false;
    bool mPlainFrames = false;
    std::int32_t mApiMajor = 6;
    WriteLog* mLog = nullptr;
    std::uint32_t mRefusedKind = 0xffffffffu;
};

// A stream that holds nothing; the streaming codec below only needs its identity.
class NullStream final : public SeekableDataStreamInterface {
public:
    // Reports -1 bytes, the same count the write stream of SafeOutputFile gives at its end.
    void read(int, void*, int& bytesRead) override { bytesRead = -1; }
    bool write(int, const void*) override { return true; }
    bool open(int) override { return true; }
    bool rewind() override { return true; }
    bool close() override { return true; }
    std::int64_t seek(std::int64_t, int) override { return 0; }
    void setFile(FileSpecifier, bool) override {}
};

// A test codec that also reads and writes streams (capability 6); a stream reads as `frames`.
class StreamingTestCodec final : public TestCodec, public ImageFormatCodecStreamingInterface {
public:
    // The log given here serves stream output. Output without a stream uses the log from writesTo,
    // which has to be set separately.
    StreamingTestCodec(Catalogue* catalogue, std::vector<FrameSpec> frames, WriteLog* log)
        : TestCodec(catalogue, 0), mFrames(std::move(frames)), mStreamLog(log)
    {
    }
    using TestCodec::createWriteFile;
    using TestCodec::openRead;
    bool supportsCapability(std::int32_t capability) override { return capability == kCodecCapabilityStreams; }
    ReadImageFileInterface* openRead(SeekableDataStreamInterface* stream) override;
    WriteImageFileInterface* createWriteFile(DataStreamInterface* stream) override
    {
        // Adds 1 for a real stream and 0 for null; a write file is made in both cases, so the log
        // must not be null.
        streamsWritten += stream != nullptr;
        return new TestWriteFile(this, *mStreamLog);
    }
    int streamsWritten = 0;

private:
    // Read files refer to this vector, so the codec must outlive what it opened from streams.
    std::vector<FrameSpec> mFrames;
    // Keeps the alive counts of stream reads apart from those of the catalogue passed in.
    Catalogue mOwnCatalogue;
    WriteLog* mStreamLog;
};

inline ReadImageFileInterface* StreamingTestCodec::openRead(SeekableDataStreamInterface* stream)
{
    if (!stream)
        return nullptr;
    // The stream's content is not looked at. The specifier stays empty because there is no path,
    // and opens is not raised.
    return new TestReadFile(this, FileSpecifier(), mFrames, mOwnCatalogue);
}

inline ImageFormatCodec* TestReadFile::formatCodec() { return mCodec; }

inline ReadImageFileFrameInterface* TestReadFile::openFrame(std::int32_t index)
{
    // Checked before the vector is indexed; an index outside the frames, negative ones included,
    // gives null.
    if (index < 0 || index >= frameCount())
        return nullptr;
    // Asked at each call, so a change through plainFrames affects frames opened afterwards, also
    // from files already open.
    if (mCodec->makesPlainFrames())
        return new PlainFrame(mFrames[index], index, mCatalogue);
    return new TestFrame(mFrames[index], index, mCatalogue);
}

} // namespace fwtest
