/*
 * Checks how DDS headers are classified, measured and read, using small files written to a
 * temporary folder. Each test fills in a Header, build() joins it to the data, and the result is
 * opened through DDSSurfaceFile or through the codec. identify sorts files by number: 0 is
 * readable, 1 is recognised but not readable, 2 is not DDS and 3 is corrupt. Row tests follow the
 * order of file, frame, row iterator, then begin, readRow and nextRow, and end.
 */
#include "codecs/common/dds/DDSBlockDecoder.h"
#include "codecs/common/dds/DDSFormatCodec.h"
#include "codecs/common/dds/DDSSurfaceFile.h"
#include "codecs/common/dds/DDSTestFiles.h"
#include "codecs/framework/support/TempFolder.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ddstest;

namespace {

class DDSSurfaceFileTest : public testing::Test {
protected:
    // With the default name each call replaces the file of the call before, so a test that needs
    // two files at once must name them.
    Ivra::FileSpecifier write(const Bytes& bytes, const std::string& name = "t.dds")
    {
        save(folder.file(name), bytes);
        return folder.spec(name);
    }
    IvraTest::TempFolder folder;
    DDSFormatCodec codec;
};

TEST_F(DDSSurfaceFileTest, MagicAndMoreThanHeaderBytesMakeADDSFile)
{
    Bytes bytes = build(Header{}, {});
    // The 128 header bytes alone are not enough; at least one byte of data must follow.
    EXPECT_FALSE(DDSSurfaceFile::isDDSFile(write(bytes)));
    bytes.push_back(0);
    EXPECT_TRUE(DDSSurfaceFile::isDDSFile(write(bytes)));
    bytes[0] = 'X';
    EXPECT_FALSE(DDSSurfaceFile::isDDSFile(write(bytes)));
    EXPECT_FALSE(DDSSurfaceFile::isDDSFile(folder.spec("missing.dds")));
    EXPECT_EQ(codec.identify(folder.spec("missing.dds"), nullptr), 2);
}

// All three answer 2, not 3: a wrong structure size or a bump map flag means that the file is not
// taken for DDS at all, rather than for a damaged one.
TEST_F(DDSSurfaceFileTest, BadHeaderSizesAndBumpMapsAreNotDDS)
{
    Header bad;
    bad.size = 120;
    EXPECT_EQ(codec.identify(write(build(bad, Bytes(8))), nullptr), 2);
    Header badFormat;
    badFormat.pixelFormatSize = 24;
    EXPECT_EQ(codec.identify(write(build(badFormat, Bytes(8))), nullptr), 2);
    Header bump;
    bump.pixelFlags = 0x80000;
    EXPECT_EQ(codec.identify(write(build(bump, Bytes(8))), nullptr), 2);
}

// code is the expected formatCode(). DXT formats keep their FourCC as the code, and 40 stands for
// a format that matches no table entry.
struct FormatCase {
    const char* name;
    Header header;
    std::int32_t code;
    std::int32_t identifyAnswer;
};

// The base is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class DDSPixelFormatTest : public DDSSurfaceFileTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(DDSPixelFormatTest, ClassifiesByTableAndIdentifies)
{
    const FormatCase& c = GetParam();
    // Leaves 16 bytes for each of the 4 x 4 pixels, so that a shortage of data cannot turn the
    // answer into 3.
    const auto spec = write(build(c.header, Bytes(4 * 4 * 16)));
    DDSSurfaceFile file;
    ASSERT_TRUE(file.open(spec));
    EXPECT_EQ(file.formatCode(), c.code);
    EXPECT_EQ(codec.identify(spec, nullptr), c.identifyAnswer);
}

Header withFourCC(std::uint32_t code)
{
    Header h;
    h.fourCC = code;
    return h;
}

// A FourCC is its four characters with the first in the lowest byte: "DXT1" is 0x31545844. ATI2,
// 0x32495441, lies between DXT1 and DXT5, so a range check would accept it; the codes have to be
// compared one by one.
INSTANTIATE_TEST_SUITE_P(
    Table, DDSPixelFormatTest,
    testing::Values(
        FormatCase{"R5G6B5", uncompressed(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), 8, 0},
        FormatCase{"A1R5G5B5", uncompressed(0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), 0, 0},
        FormatCase{"X8B8G8R8", uncompressed(0x40, 32, 0xFF, 0xFF00, 0xFF0000, 0), 11, 0},
        FormatCase{"A8R8G8B8", uncompressed(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 6, 0},
        FormatCase{"A8L8", uncompressed(0x20001, 16, 0xFF, 0, 0, 0xFF00), 3, 0},
        FormatCase{"L16", uncompressed(0x20000, 16, 0xFFFF, 0, 0, 0), 14, 0},
        // An integer red channel is 16-bit gray, not half float.
        FormatCase{"R16", uncompressed(0x40, 16, 0xFFFF, 0, 0, 0), 14, 0}, FormatCase{"R16F", withFourCC(111), 18, 0},
        FormatCase{"DXT5", withFourCC(0x35545844), 0x35545844, 0},
        // Formats no data model holds are recognised, not readable.
        FormatCase{"G16R16F", withFourCC(112), 28, 1},
        FormatCase{"A2R10G10B10", uncompressed(0x41, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), 16, 1},
        FormatCase{"G32R32F", withFourCC(115), 23, 1},
        FormatCase{"UnknownMasks", uncompressed(0x40, 32, 0xFF00, 0xFF, 0xFF0000, 0), 40, 1},
        FormatCase{"NoFormatFlags", uncompressed(0, 32, 0, 0, 0, 0), 40, 1},
        FormatCase{"DXT1", withFourCC(0x31545844), 0x31545844, 0},
        FormatCase{"DXT2", withFourCC(0x32545844), 0x32545844, 0},
        FormatCase{"DXT3", withFourCC(0x33545844), 0x33545844, 0},
        FormatCase{"DXT4", withFourCC(0x34545844), 0x34545844, 0},
        FormatCase{"UnknownFourCC", withFourCC(0x30315844), 40, 1},
        // FourCCs that fall numerically between DXT1 and DXT5 are not DXT.
        FormatCase{"ATI2", withFourCC(0x32495441), 40, 1}, FormatCase{"BC5U", withFourCC(0x55354342), 40, 1},
        FormatCase{"BC4U", withFourCC(0x55344342), 40, 1}, FormatCase{"ATI1", withFourCC(0x31495441), 40, 1},
        FormatCase{"DXT1PlusOne", withFourCC(0x31545845), 40, 1},
        FormatCase{"DXT5MinusOne", withFourCC(0x35545843), 40, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// pixel holds the bytes in file order, lowest first, and rgba the four bytes expected after
// conversion.
struct ConvertCase {
    const char* name;
    Header header;
    Bytes pixel;
    unsigned char rgba[4];
};

class DDSConvertTest : public DDSSurfaceFileTest, public testing::WithParamInterface<ConvertCase> {};

TEST_P(DDSConvertTest, OnePixelExpandsByBitReplication)
{
    const ConvertCase& c = GetParam();
    Header h = c.header;
    h.width = h.height = 1;
    Bytes data = c.pixel;
    // Padding to 16 bytes gives a one-byte pixel enough data behind it too.
    data.resize(16, 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(write(build(h, data))));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    EXPECT_EQ(frame->modelKind(), 1);
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    Ivra::DataBuffer out(rows->rowBytes());
    rows->begin();
    rows->readRow(out);
    rows->end();
    EXPECT_EQ(Bytes(out.data(), out.data() + 4), Bytes(c.rgba, c.rgba + 4));
}

// Narrow channels are widened by repeating their bits. The R5G6B5 bytes 0x1F, 0x84 form 0x841F:
// red 16 gives 0x84, green 32 gives 0x82 and blue 31 gives 0xFF. In R3G3B2, 0xA5 has red 101,
// which becomes 10110110 = 0xB6. Without an alpha mask alpha is 255.
INSTANTIATE_TEST_SUITE_P(
    Table, DDSConvertTest,
    testing::Values(
        ConvertCase{"X8R8G8B8",
                    uncompressed(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0),
                    {0x30, 0x20, 0x10, 0x00},
                    {0x10, 0x20, 0x30, 255}},
        ConvertCase{"A4L4", uncompressed(0x20001, 8, 0xF, 0, 0, 0xF0), {0x3C}, {0xCC, 0xCC, 0xCC, 0x33}},
        ConvertCase{"R5G6B5", uncompressed(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), {0x1F, 0x84}, {0x84, 0x82, 0xFF, 255}},
        ConvertCase{"A1R5G5B5", uncompressed(0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), {0x00, 0xFC}, {0xFF, 0, 0, 0xFF}},
        ConvertCase{"R3G3B2", uncompressed(0x40, 8, 0xE0, 0x1C, 0x3, 0), {0xA5}, {0xB6, 0x24, 0x55, 255}},
        ConvertCase{"R8G8B8", uncompressed(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), {1, 2, 3}, {3, 2, 1, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Level 0 is 6 x 6, or 2 x 2 blocks of 8 bytes; the 3 x 3 and 1 x 1 levels still take a whole
// block each. Level 2 therefore starts 32 + 8 = 40 bytes after the header.
TEST_F(DDSSurfaceFileTest, DXT1SizesCountWholeBlocksPerLevel)
{
    Header h;
    h.width = h.height = 6;
    h.flags |= 0x20000;
    h.mipCount = 3;
    DDSSurfaceFile file;
    ASSERT_TRUE(file.open(write(build(h, Bytes(32 + 8 + 8)))));
    EXPECT_EQ(file.surfaceSize(0), 32);
    EXPECT_EQ(file.surfaceSize(1), 8);
    EXPECT_EQ(file.surfaceSize(2), 8);
    EXPECT_EQ(file.surfaceOffset(0, 2), 128 + 40);
    EXPECT_FALSE(file.isDamaged());
}

TEST_F(DDSSurfaceFileTest, MipCountNeedsItsFlagAndIsBoundedBySize)
{
    struct Case {
        std::uint32_t flags, count;
        std::int32_t levels;
    };
    // The first row lacks the 0x20000 flag, so its count of 5 is ignored. A count of 0 means one
    // level, and a huge count is cut to 7, the number of steps from 64 down to 1.
    const Case cases[] = {{0x1007, 5, 1}, {0x21007, 5, 5}, {0x21007, 0, 1}, {0x21007, 0xFFFFFFFF, 7}};
    for (const Case& c : cases) {
        Header h;
        h.width = 64;
        h.height = 16;
        h.flags = c.flags;
        h.mipCount = c.count;
        const auto spec = write(build(h, Bytes(4096)));
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        ASSERT_EQ(file->frameCount(), c.levels) << c.flags << " " << c.count;
        // Level 3 of 64 x 16 is 64 >> 3 = 8 columns by 16 >> 3 = 2 rows.
        if (c.levels == 5) {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(3));
            std::int32_t rows = 0, columns = 0;
            frame->dimensions(rows, columns);
            EXPECT_EQ(columns, 8);
            EXPECT_EQ(rows, 2);
        }
    }
}

// Each header here claims an impossible size or more data than the 64 bytes that follow it. The
// claim has to be caught by the size arithmetic itself, before a buffer of that size is requested.
TEST_F(DDSSurfaceFileTest, HostileSizesAreRefusedBeforeAnyAllocation)
{
    struct Case {
        const char* name;
        Header header;
    };
    Header wide;
    wide.width = 0x7FFFFFFF;
    Header zero;
    zero.height = 0;
    Header pitch = uncompressed(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    pitch.flags |= 0x8;
    pitch.pitch = 0xFFFFFFF0;
    pitch.height = 4096;
    Header volume;
    volume.flags |= 0x800000;
    volume.depth = 0x40000000;
    volume.caps2 = 0x200000;
    Header tallCube;
    tallCube.height = tallCube.width = 1u << 23;
    tallCube.caps2 = 0xFE00;
    // A plausible size: 256 x 256 blocks of 8 bytes need 524288 bytes, and just the file length
    // shows that they are not there.
    Header shortData;
    shortData.width = shortData.height = 1024;
    // Stored sizes whose product passes 63 bits (and one that wraps to exactly 0).
    Header overflow = uncompressed(0x40, 0xFFFFFFF8, 0xFF0000, 0xFF00, 0xFF, 0);
    overflow.width = 196672;
    overflow.height = 16775232;
    // 2^19 bits are 2^16 bytes a pixel; times 2^24 * 2^24 pixels that makes 2^64 bytes, which
    // wraps to 0 in 64 bits and would then seem to fit in any file.
    Header wrapsToZero = uncompressed(0x40, 1u << 19, 0xFF0000, 0xFF00, 0xFF, 0);
    wrapsToZero.width = wrapsToZero.height = 1u << 24;
    const Case cases[] = {
        {"wide", wide},         {"zero", zero},           {"pitch", pitch},       {"volume", volume},
        {"tallCube", tallCube}, {"shortData", shortData}, {"overflow", overflow}, {"wrapsToZero", wrapsToZero}};
    for (const Case& c : cases) {
        const auto spec = write(build(c.header, Bytes(64)));
        EXPECT_EQ(codec.identify(spec, nullptr), 3) << c.name;
        try {
            std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(spec));
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": opened";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Corrupt image file") << c.name;
        }
        DDSSurfaceFile file;
        // The result is not checked: whatever open answers, both readers must return null.
        file.open(spec);
        EXPECT_EQ(file.readEncodedLevel(0), nullptr) << c.name;
        EXPECT_EQ(file.readDecodedLevel(0), nullptr) << c.name;
    }
}

TEST_F(DDSSurfaceFileTest, MissingLowerLevelFailsOnlyThatFrame)
{
    Header h;
    h.width = h.height = 8;
    h.flags |= 0x20000;
    h.mipCount = 4;
    // Level 0 (32 bytes) and level 1 (8) present; level 2 cut short.
    const auto spec = write(build(h, Bytes(32 + 8 + 4)));
    // identify asks for a complete top level only, so a file cut further down still counts as
    // readable.
    EXPECT_EQ(codec.identify(spec, nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame1(file->openFrame(1));
    std::unique_ptr<Ivra::RowIteratorInterface> ok(frame1->createRowIterator());
    // Opening a frame and creating its iterator succeed even for a missing level; the data is
    // fetched, and its absence noticed, in begin.
    EXPECT_NO_THROW(ok->begin());
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame2(file->openFrame(2));
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame2->createRowIterator());
    try {
        rows->begin();
        FAIL() << "begin read a level that is not there";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_STREQ(e.what(), "NULL data");
        EXPECT_EQ(e.getErrorCode(), 8);
    }
    // Reading without a level is refused too, not an over-read.
    Ivra::DataBuffer buffer(64);
    EXPECT_THROW(rows->readRow(buffer), Ivra::FormatCodecException);
}

TEST_F(DDSSurfaceFileTest, VolumeLevelsHoldAllSlicesOfALevelTogether)
{
    // 4 x 4 x 4 L8 with 3 levels: 4 slices of 16 bytes, 2 of 4, 1 of 1.
    Header h = uncompressed(0x20000, 8, 0xFF, 0, 0, 0);
    // Combines the depth flag 0x800000 with the mip count flag 0x20000.
    h.flags |= 0x820000;
    h.depth = 4;
    h.mipCount = 3;
    h.caps2 = 0x200000;
    Bytes data;
    // Each byte holds its own offset, so a delivered value tells where it was read from.
    for (int i = 0; i < 64 + 8 + 1; ++i)
        data.push_back(static_cast<unsigned char>(i));
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(write(build(h, data))));
    ASSERT_EQ(file->frameCount(), 3);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(1));
    std::int32_t rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 4); // two slices of two rows
    EXPECT_EQ(frame->modelKind(), 3);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    Ivra::DataBuffer out(it->rowBytes());
    it->begin();
    for (int r = 0; r < 4; ++r) {
        if (r)
            it->nextRow();
        it->readRow(out);
        // Level 1 starts after the 4 * 16 = 64 bytes of level 0 and has two bytes a row. Row 2 is
        // the first row of the second slice and begins with 68.
        EXPECT_EQ(out.data()[0], 64 + 2 * r);
        EXPECT_EQ(out.data()[1], 64 + 2 * r + 1);
    }
    it->end();
}

TEST_F(DDSSurfaceFileTest, L16DeliversStoredWordsPastAWiderPitch)
{
    Header h = uncompressed(0x20000, 16, 0xFFFF, 0, 0, 0);
    h.width = 3;
    h.height = 2;
    h.flags |= 0x8;
    h.pitch = 8; // two padding bytes a row
    const Bytes data = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(write(build(h, data))));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    EXPECT_EQ(frame->modelKind(), 10);
    EXPECT_EQ(frame->bitsPerPixel(), 16);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    // The iterator reports the 3 * 2 = 6 pixel bytes, not the stored pitch of 8.
    EXPECT_EQ(it->rowBytes(), 6);
    Ivra::DataBuffer out(8);
    it->begin();
    it->readRow(out);
    EXPECT_EQ(Bytes(out.data(), out.data() + 6), Bytes({1, 2, 3, 4, 5, 6}));
    // The second row must be taken from byte 8, one pitch further on; stepping by 6 would deliver
    // the 0xEE padding.
    it->nextRow();
    it->readRow(out);
    EXPECT_EQ(Bytes(out.data(), out.data() + 6), Bytes({7, 8, 9, 10, 11, 12}));
    it->end();
}

TEST_F(DDSSurfaceFileTest, RegionDeliversItsColumnsOfItsRows)
{
    Header h = uncompressed(0x20000, 8, 0xFF, 0, 0, 0);
    h.width = h.height = 64;
    Bytes data(64 * 64);
    // Neighbouring bytes and neighbouring rows differ, so a region shifted by one column or one
    // row is noticed.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(write(build(h, data))));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    // Corners are given as row, then column, and the end corner is included: 20 - 5 + 1 = 16 rows
    // and 38 - 7 + 1 = 32 columns.
    region->setRegionStart(5, 7);
    region->setRegionEnd(20, 38);
    EXPECT_EQ(region->height(), 16);
    EXPECT_EQ(region->width(), 32);
    Ivra::DataBuffer out(region->rowBytes());
    region->begin();
    region->readRow(out);
    EXPECT_EQ(Bytes(out.data(), out.data() + 32), Bytes(data.begin() + 5 * 64 + 7, data.begin() + 5 * 64 + 39));
    region->end();
    // Corners are clamped into the frame.
    region->setRegionStart(-4, -4);
    region->setRegionEnd(1000, 1000);
    EXPECT_EQ(region->height(), 64);
    EXPECT_EQ(region->width(), 64);
}

TEST_F(DDSSurfaceFileTest, SubSamplingChoosesLevelsAroundTheRatio)
{
    Header h;
    h.width = h.height = 1024;
    h.flags |= 0x20000;
    h.mipCount = 11;
    // Adds up all 11 levels so that the file is complete; the levels below 4 x 4 still count one
    // block each.
    std::int64_t bytes = 0;
    for (int l = 0; l < 11; ++l)
        bytes += dxtSurfaceBytes(std::max(1, 1024 >> l), std::max(1, 1024 >> l), kFourCCDXT1);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(write(build(h, Bytes(std::size_t(bytes))))));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    auto* sub = dynamic_cast<Ivra::SubSamplingInterface*>(frame.get());
    Ivra::Size finer, coarser;
    // 300 falls between two levels: the next smaller one is returned as coarser, the next larger
    // as finer. An exact match such as 256 gives the same level for both.
    sub->chooseSubSampling({1024, 1024}, {300, 300}, finer, coarser);
    EXPECT_EQ(coarser, Ivra::Size(256, 256));
    EXPECT_EQ(finer, Ivra::Size(512, 512));
    sub->chooseSubSampling({1024, 1024}, {256, 256}, finer, coarser);
    EXPECT_EQ(coarser, Ivra::Size(256, 256));
    EXPECT_EQ(finer, Ivra::Size(256, 256));
    // Here the width asks for enlargement and the height for reduction, and the full size is kept.
    sub->chooseSubSampling({1024, 1024}, {2000, 100}, finer, coarser);
    EXPECT_EQ(coarser, Ivra::Size(1024, 1024));
    // A size no level has is refused when reading starts.
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    // The setter takes the size without complaint; it is compared with the levels in begin.
    dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(it.get())->setSubSampling({300, 300});
    EXPECT_THROW(it->begin(), Ivra::FormatCodecException);
}

} // namespace
