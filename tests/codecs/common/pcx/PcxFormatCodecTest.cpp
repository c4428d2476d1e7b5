/*
 * Checks the PCX writer against fixed bytes, against other programs and against the codec's own
 * reader. writePcx() sends a PcxImage through the writer into a memory stream and returns the
 * file. expectedRgba() works out from the same image the pixels a reader should show, so the
 * expectation never passes through the codec. pattern() builds the images for the parameterised
 * test, which also reads each row back. Apart from these, one test pins down header, runs and
 * trailer, and another the error codes of setters and writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/ByteFixtures.h"
#include "codecs/common/pcx/PcxFormatCodec.h"
#include "codecs/common/pcx/PcxProperties.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/VectorRows.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The height is the number of rows. The density is only borrowed and must outlive the call to
// writePcx.
struct PcxImage {
    int kind;
    int width;
    std::vector<Bytes> rows; // library rows: indices or gray levels, or packed bits (1 = white)
    Bytes palette; // 256 rgb triples for kind 2
    const PcxDensityProperty* density = nullptr;
};

Bytes writePcx(const PcxImage& im)
{
    PcxFormatCodec codec;
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    frame->setDimensions(std::int32_t(im.rows.size()), im.width);
    frame->setModelKind(im.kind);
    if (im.kind == 2) {
        // The writer accepts no palette image with fewer than 256 entries, and setPalette gets no
        // length, so the palette must hold all 768 bytes.
        frame->setPaletteSize(256);
        frame->setPalette(im.palette.data());
    }
    if (im.density) {
        EXPECT_TRUE(frame->setProperty(im.density));
    }
    codectest::VectorRows rows(im.rows, im.width);
    // Success is 1 here, whereas the JPEG writer answers 0.
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    return out.bytes();
}

Bytes expectedRgba(const PcxImage& im)
{
    Bytes out;
    for (const Bytes& r : im.rows)
        for (int x = 0; x < im.width; ++x) {
            if (im.kind == 4) {
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                const unsigned char v = (r[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                out.insert(out.end(), {v, v, v, 255});
            } else if (im.kind == 2) {
                const unsigned char* e = &im.palette[3 * r[x]];
                out.insert(out.end(), {e[0], e[1], e[2], 255});
            } else {
                out.insert(out.end(), {r[x], r[x], r[x], 255});
            }
        }
    return out;
}

PcxImage pattern(int kind, int width)
{
    PcxImage im{kind, width, {}, {}};
    // The three components follow different formulas, so swapped channels show up.
    for (int i = 0; i < 256; ++i)
        im.palette.insert(im.palette.end(), {uint8_t(i * 5), uint8_t(255 - i), uint8_t(i ^ 0x55)});
    // The first rows are constant and test the runs. At width 70 a run has to be split, as one
    // count reaches 63 at most, and 200 has both top bits set, so even a single one needs a count
    // byte.
    for (int y = 0; y < 9; ++y) {
        Bytes row;
        if (kind == 4) {
            for (int b = 0; b < (width + 7) / 8; ++b)
                row.push_back(uint8_t(y < 3 ? 0xFF : 0x5A ^ (b * 13 + y)));
        } else {
            for (int x = 0; x < width; ++x)
                row.push_back(uint8_t(y < 2 ? 200 : x * 13 + y * 7)); // runs, then gradients
        }
        im.rows.push_back(row);
    }
    return im;
}

} // namespace

TEST(PcxWriteFileTest, SmallGrayImageIsEncodedByteForByte)
{
    const Bytes f = writePcx(PcxImage{3, 2, {{10, 10}, {200, 201}}, {}});
    // 128 bytes of header, 6 of row data, then a marker byte with 768 bytes of palette.
    ASSERT_EQ(f.size(), 128u + 6 + 769);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66] | (f[67] << 8), 2);
    // The pair of tens becomes count 2 (0xC2) and the value. 200 and 201 stand alone but would be
    // read as counts themselves, so each follows a 0xC1.
    EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 134), (Bytes{0xC2, 0x0A, 0xC1, 0xC8, 0xC1, 0xC9}));
    EXPECT_EQ(f[134], 0x0C);
    EXPECT_EQ(f[134 + 1 + 3 * 77], 77) << "gray ramp trailer";

    PcxDensityProperty dpi(300, 300);
    PcxImage one{3, 1, {{5}}, {}, &dpi};
    const Bytes g = writePcx(one);
    // Low byte first: 300 is stored as 0x2C, 0x01.
    EXPECT_EQ(g[12] | (g[13] << 8), 300);
    EXPECT_EQ(g[14] | (g[15] << 8), 300);
}

TEST(PcxWriteFileTest, ChecksAndSettersAnswerWithTheirCodes)
{
    PcxFormatCodec codec;
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    // Gives -1 when nothing is thrown, so a call that wrongly succeeds fails the comparison.
    auto code = [](auto&& call) {
        try {
            call();
        } catch (const Ivra::FormatCodecException& e) {
            return e.getErrorCode();
        }
        return -1;
    };
    EXPECT_EQ(code([&] { frame->setDimensions(1, 65537); }), 9);
    EXPECT_EQ(code([&] { frame->setModelKind(1); }), 6);
    frame->setModelKind(2);
    EXPECT_EQ(code([&] { frame->setBitsPerPixel(1); }), 7);
    frame->setDimensions(2, 4);
    // Neither size is refused here; the wrong count comes out only in writeFrame, with code 4.
    frame->setPaletteSize(300);
    frame->setPaletteSize(16);
    codectest::VectorRows rows(std::vector<Bytes>(2, Bytes(4, 1)), 4);
    EXPECT_EQ(code([&] { file->writeFrame(frame.get(), &rows); }), 4) << "a palette image needs 256 entries";
    frame->setPaletteSize(256);
    // The refused write has not used up the file. After this one succeeds, another throws code 5.
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    EXPECT_EQ(code([&] { file->writeFrame(frame.get(), &rows); }), 5);
}

class PcxWrittenFileTest : public ::testing::TestWithParam<PcxImage> {};

// Our files read identically in ImageMagick and Pillow (a set bit of a 1-bit file is white, as
// the black and white entries of its header palette say) and in our own reader.
TEST_P(PcxWrittenFileTest, ReadsBackInTwoIndependentReaders)
{
    const PcxImage& im = GetParam();
    // The process id keeps test processes running side by side out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("ivra-pcx-write-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "out.pcx";
    const Bytes bytes = writePcx(im);
    bytefixtures::writeFile(path.string(), bytes);
    const Bytes expected = expectedRgba(im);
    // ImageMagick 6 shows a set bit of a 1-bit PCX black whatever the palette says; netpbm and
    // Pillow follow the palette. For 1-bit files netpbm stands in for ImageMagick.
    if (im.kind == 4)
        EXPECT_EQ(codectest::netpbmPcxRgba(path.string()), expected);
    else
        EXPECT_EQ(codectest::magickRgba(path.string()), expected);
    EXPECT_EQ(codectest::pillowRgba(path.string()), expected);

    PcxFormatCodec codec;
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(path.string()), nullptr), Ivra::IdentifyAnswer::kReadable);
    codectest::MemoryStream in(bytes);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&in));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->modelKind(), im.kind);
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    Ivra::DataBuffer buffer(rows->rowBytes());
    rows->begin();
    for (std::size_t y = 0; y < im.rows.size(); ++y) {
        // begin() already stands on the first row, so nextRow() belongs only between rows.
        if (y > 0)
            rows->nextRow();
        rows->readRow(buffer);
        Bytes want = im.rows[y];
        // The pattern sets bits past the width and the reader must clear them: for width 21 the
        // last byte keeps 5 bits, mask 0xF8. Width 16 has to skip this, as a shift by 8 would
        // clear a full byte.
        if (im.kind == 4 && im.width % 8)
            want.back() &= static_cast<unsigned char>(0xFF << (8 - im.width % 8)); // bits past the width
        // Compares only the bytes the image has, as the reader's row may be longer.
        EXPECT_EQ(Bytes(buffer.data(), buffer.data() + want.size()), want) << y;
    }
    rows->end();
    fs::remove_all(dir);
}

// Width 70 exceeds one run's limit, 21 ends inside a byte and 16 on a byte boundary.
INSTANTIATE_TEST_SUITE_P(Models, PcxWrittenFileTest,
                         ::testing::Values(pattern(2, 70), pattern(3, 33), pattern(4, 21), pattern(4, 16)));
