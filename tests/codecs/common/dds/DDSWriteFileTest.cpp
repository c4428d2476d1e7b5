/*
 * Checks the DDS writer by writing frames into a temporary folder and comparing header fields and
 * data with what the input should give. TestRows supplies rows whose bytes can be computed again,
 * and the fixture's write makes the codec calls in order: create the file, set the output, create
 * a frame, set its kind and properties, write. Several tests then read the result back with the
 * same codec. The later ones cover refused arguments, failed writes and the writable models.
 */
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSProperties.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/common/dds/DDSTestFiles.h"
#include "codecs/framework/support/TempFolder.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

using namespace ddstest;

namespace {

// Rows of a given size; pixel byte i of row r is (r * 31 + i) mod 251. Can fail at a row.
class TestRows : public Ivra::RowIteratorInterface {
public:
    // With the default failAt of -1 no row fails, because mRow starts at 0 and only counts up
    // until begin resets it.
    TestRows(int rows, int columns, int rowBytes, int failAt = -1)
        : mRows(rows), mColumns(columns), mRowBytes(rowBytes), mFailAt(failAt)
    {
    }
    std::int32_t rowBytes() override { return mRowBytes; }
    void readRow(Ivra::DataBuffer& out) override
    {
        if (mRow == mFailAt)
            throw Ivra::FormatCodecException("Corrupt image file", 3);
        for (int i = 0; i < mRowBytes; ++i)
            out.data()[i] = byteAt(mRow, i);
    }
    bool nextRow() override
    {
        ++mRow;
        // True even past the last row, so the writer has to stop by height().
        return true;
    }
    std::int32_t height() override { return mRows; }
    std::int32_t width() override { return mColumns; }
    void begin() override { mRow = 0; }
    void end() override {}
    // Static so that tests can compute expected bytes without an iterator. Row 9, byte 3 gives
    // (279 + 3) % 251 = 31.
    static unsigned char byteAt(int row, int i) { return static_cast<unsigned char>((row * 31 + i) % 251); }

private:
    int mRows, mColumns, mRowBytes, mFailAt, mRow = 0;
};

class DDSWriteFileTest : public testing::Test {
protected:
    // Returns what writeFrame returns: the tests expect 1 for a written file and 0 when the output
    // cannot be created, while other failures arrive as exceptions. The tests load the file while
    // the file and frame members are still alive, so it has to be complete once writeFrame
    // returns.
    std::int32_t write(int kind, Ivra::RowIteratorInterface& rows,
                       std::initializer_list<const Ivra::FormatCodecPropertyInterface*> properties = {},
                       const std::string& name = "out.dds")
    {
        file.reset(codec.createWriteFile());
        file->setOutputFile(folder.spec(name));
        frame.reset(file->createFrame());
        frame->setModelKind(kind);
        for (const auto* p : properties)
            frame->setProperty(p);
        return file->writeFrame(frame.get(), &rows);
    }
    // Members go in reverse order at the end of a test: the frame, the file, the codec, and last
    // the folder they wrote into.
    IvraTest::TempFolder folder;
    DDSFormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> file;
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame;
};

TEST_F(DDSWriteFileTest, GrayImageWritesPackedLuminanceRows)
{
    // Seven one-byte pixels in rows of eight bytes: the last byte of each row is padding, and the
    // size of 5 x 7 = 35 data bytes checked below shows that it was dropped.
    TestRows rows(5, 7, 8);
    ASSERT_EQ(write(3, rows), 1);
    const Bytes out = load(folder.file("out.dds"));
    ASSERT_EQ(out.size(), 128u + 35u);
    EXPECT_EQ(get32(out, 0), 0x20534444u);
    // The usual 0x1007 plus 0x8, the flag saying that the pitch field is filled in.
    EXPECT_EQ(get32(out, 8), 0x100Fu);
    EXPECT_EQ(get32(out, 20), 7u); // pitch of a packed row
    EXPECT_EQ(get32(out, 80), 0x20000u);
    EXPECT_EQ(get32(out, 88), 8u);
    EXPECT_EQ(get32(out, 92), 0xFFu);
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(out[128 + r * 7 + x], TestRows::byteAt(r, x));
    // The codec reads it back unchanged.
    std::unique_ptr<Ivra::ReadImageFileInterface> back(codec.openRead(folder.spec("out.dds")));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> f(back->openFrame(0));
    EXPECT_EQ(f->modelKind(), 3);
}

TEST_F(DDSWriteFileTest, CubeMapRowsBecomeSixFaces)
{
    const DDSImageTypeProperty cube(1);
    // Six faces of 64 x 64 stacked in one column: 6 x 64 = 384 rows of 64 x 4 = 256 bytes.
    TestRows rows(384, 64, 256);
    ASSERT_EQ(write(1, rows, {&cube}), 1);
    const Bytes out = load(folder.file("out.dds"));
    EXPECT_EQ(get32(out, 12), 64u);
    EXPECT_EQ(get32(out, 16), 64u);
    EXPECT_EQ(get32(out, 108), 0x1008u);
    // The cube map bit 0x200 plus the six face bits 0x400 to 0x8000, which add up to 0xFC00.
    EXPECT_EQ(get32(out, 112), 0xFE00u);
    EXPECT_EQ(out.size(), 128u + 6 * 64 * 256);
    // Stored B, G, R, A, declared as such.
    EXPECT_EQ(get32(out, 92), 0xFF0000u);
    // The red mask picks the third byte of a pixel, so source bytes 0 and 2 trade places on the
    // way to the file.
    EXPECT_EQ(out[128 + 0], TestRows::byteAt(0, 2));
    EXPECT_EQ(out[128 + 2], TestRows::byteAt(0, 0));
    std::unique_ptr<Ivra::ReadImageFileInterface> back(codec.openRead(folder.spec("out.dds")));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> f(back->openFrame(0));
    std::int32_t h = 0, w = 0;
    f->dimensions(h, w);
    EXPECT_EQ(h, 384);
    EXPECT_EQ(w, 64);
}

TEST_F(DDSWriteFileTest, ImageTypeCountsOnlyAsFirstProperty)
{
    // flat comes first and decides: cube is ignored, the height stays 384 and the cube map bits
    // stay clear.
    const DDSImageTypeProperty flat(0), cube(1);
    TestRows rows(384, 64, 256);
    ASSERT_EQ(write(1, rows, {&flat, &cube}), 1);
    const Bytes out = load(folder.file("out.dds"));
    EXPECT_EQ(get32(out, 12), 384u);
    EXPECT_EQ(get32(out, 112), 0u);
}

TEST_F(DDSWriteFileTest, EncodedDataPassesThrough)
{
    // A 256 x 256 DXT1 surface has 64 x 64 blocks of 8 bytes, which is 32768.
    Bytes blocks(32768);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<unsigned char>(i * 13);
    DDSEncodedDataProperty encoded;
    encoded.fourCC = 0x31545844;
    encoded.width = encoded.height = 256;
    encoded.depth = 1;
    encoded.size = 32768;
    encoded.data = blocks.data();
    // The output has to equal blocks, not these pixels; the rows only give writeFrame a valid
    // iterator.
    TestRows rows(256, 256, 1024);
    ASSERT_EQ(write(0, rows, {&encoded}), 1);
    Bytes out = load(folder.file("out.dds"));
    // 0x1007 plus 0x80000: the pitch field holds the byte size of the whole surface instead of a
    // row.
    EXPECT_EQ(get32(out, 8), 0x81007u);
    EXPECT_EQ(get32(out, 20), 32768u);
    EXPECT_EQ(get32(out, 84), 0x31545844u);
    EXPECT_EQ(Bytes(out.begin() + 128, out.end()), blocks);

    // A cube map takes six surfaces of the given size from the data.
    Bytes faces(6 * 32768, 0x5A);
    encoded.data = faces.data();
    const DDSImageTypeProperty cube(1);
    // The image type has to lead the list here too. encoded.size stays at one face, 32768,
    // although the data now holds six, and the header repeats that single size.
    ASSERT_EQ(write(0, rows, {&cube, &encoded}, "cube.dds"), 1);
    out = load(folder.file("cube.dds"));
    EXPECT_EQ(out.size(), 128u + 6 * 32768);
    EXPECT_EQ(get32(out, 20), 32768u);
    EXPECT_EQ(codec.identify(folder.spec("cube.dds"), nullptr), 0);
}

TEST_F(DDSWriteFileTest, EncodedDataFromAReadFrameCopiesTheFile)
{
    const std::string source = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/dds/data/im-dxt5-37x29.dds";
    std::unique_ptr<Ivra::ReadImageFileInterface> in(codec.openRead(Ivra::FileSpecifier::fromPath(source)));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> inFrame(in->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(inFrame->propertySet());
    ASSERT_EQ(props->getCount(), 2);
    // Matches the source's 37 x 29 at four bytes a pixel: 37 x 4 = 148.
    TestRows rows(29, 37, 148);
    // The properties are passed on in the order the read frame lists them, which matters because
    // an image type counts only in first place.
    ASSERT_EQ(write(0, rows, {props->propertyAt(0), props->propertyAt(1)}), 1);
    const Bytes original = load(source), copy = load(folder.file("out.dds"));
    EXPECT_EQ(Bytes(copy.begin() + 128, copy.end()), Bytes(original.begin() + 128, original.end()));
}

TEST_F(DDSWriteFileTest, ArgumentErrorsRaiseTheirCodes)
{
    TestRows rows(4, 4, 16);
    file.reset(codec.createWriteFile());
    file->setOutputFile(folder.spec("out.dds"));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> f(file->createFrame());
    f->setModelKind(1);
    // Gives -1 when nothing is thrown, a value that none of the expected codes equals.
    const auto codeOf = [&](Ivra::WriteImageFileFrameInterface* fr, Ivra::RowIteratorInterface* r) {
        try {
            file->writeFrame(fr, r);
        } catch (const Ivra::FormatCodecException& e) {
            return e.getErrorCode();
        }
        return -1;
    };
    EXPECT_EQ(codeOf(nullptr, &rows), 0);
    EXPECT_EQ(codeOf(f.get(), nullptr), 0);
    TestRows empty(0, 4, 16);
    EXPECT_EQ(codeOf(f.get(), &empty), 2);
    TestRows narrow(4, 4, 8); // fewer row bytes than four pixels of RGBA
    EXPECT_EQ(codeOf(f.get(), &narrow), 2);
    // The four refused calls above must not count as a written frame, or this first real one would
    // already fail as a second.
    ASSERT_EQ(file->writeFrame(f.get(), &rows), 1);
    try {
        file->writeFrame(f.get(), &rows);
        FAIL();
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_STREQ(e.what(), "DDS does not support multiple frames");
        EXPECT_EQ(e.getErrorCode(), 5);
    }
    // Kind 0 without encoded data has nothing to write.
    std::unique_ptr<Ivra::WriteImageFileInterface> other(codec.createWriteFile());
    other->setOutputFile(folder.spec("other.dds"));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> plain(other->createFrame());
    EXPECT_THROW(other->writeFrame(plain.get(), &rows), Ivra::FormatCodecException);
}

TEST_F(DDSWriteFileTest, FailedWriteKeepsTheFileThatWasThere)
{
    save(folder.file("out.dds"), Bytes{1, 2, 3});
    TestRows empty(0, 4, 16);
    EXPECT_THROW(write(1, empty), Ivra::FormatCodecException);
    EXPECT_EQ(load(folder.file("out.dds")), Bytes({1, 2, 3}));
    // Throws when row 9 is read, after nine good rows, so the failure comes in the middle of the
    // pixel data.
    TestRows failing(16, 4, 16, 9);
    EXPECT_THROW(write(1, failing), Ivra::FormatCodecException);
    EXPECT_EQ(load(folder.file("out.dds")), Bytes({1, 2, 3}));
    // Nothing is left beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    TestRows rows(4, 4, 16);
    // A missing folder is reported by the return value, not by an exception, and the writer must
    // not create the folder.
    EXPECT_EQ(write(1, rows, {}, "no-such-folder/out.dds"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.file("no-such-folder")));
}

TEST_F(DDSWriteFileTest, WritableModelsMatchTheDeclaredPixelFormats)
{
    // bits is the size of a whole pixel, so one kind can be writable at one depth and not at
    // another: kind 7 passes at 64 bits and fails at 48.
    struct Case {
        std::uint32_t kind, bits;
        bool writable;
    };
    const Case cases[] = {{1, 32, true},  {1, 24, true}, {3, 8, true},   {2, 8, false},  {4, 1, false},
                          {6, 32, false}, {7, 64, true}, {7, 48, false}, {9, 96, false}, {11, 16, true}};
    for (const Case& c : cases) {
        const Ivra::DataModel model(c.kind, 3, 3, c.bits);
        EXPECT_EQ(codec.isWritable(model, 10, 10), c.writable) << c.kind << "/" << c.bits;
    }
}

} // namespace
