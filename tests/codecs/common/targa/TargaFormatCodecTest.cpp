/*
 * Checks that the Targa codec keeps to its own files, delivers stored pixels in both row forms and
 * writes files that other programs read back the same. The reading tests compare rows with
 * reference pixels after working out the stored order from the file's header. The writing tests
 * describe a picture as a TargaImage, pass it through writeTarga into memory, and check either
 * exact bytes or what ImageMagick and Pillow decode. There expectedRgba works out the right answer
 * from the input rows alone, so a mistake in the writer cannot hide behind the same mistake in the
 * reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/ByteFixtures.h"
#include "codecs/common/bmp/BmpFormatCodec.h"
#include "codecs/common/gif/GifFormatCodec.h"
#include "codecs/common/pcx/PcxFormatCodec.h"
#include "codecs/common/targa/TargaFormatCodec.h"
#include "codecs/common/targa/TargaProperties.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/rows/PackedRgbRows.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/VectorRows.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Ivra::FileSpecifier spec(const fs::path& p) { return Ivra::FileSpecifier::fromPath(p.string()); }

// Looks only in the directory itself, not below it, and matches the extension exactly, dot and
// case included. The order of the result is whatever the file system gives.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& extension)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == extension)
            out.push_back(e.path());
    return out;
}

const fs::path kSource = IVRA_SOURCE_DIR;

} // namespace

// Targa has no magic number and is asked late: whatever another codec's file holds, it must not
// be taken for a Targa (not even as a damaged one), and no other codec takes a Targa file.
TEST(TargaFormatCodecTest, NeverClaimsAnotherCodecsFiles)
{
    TargaFormatCodec targa;
    const std::pair<fs::path, std::string> others[] = {{kSource / "fuzz/corpus/bmp", ".bmp"},
                                                       {kSource / "fuzz/corpus/png", ".png"},
                                                       {kSource / "fuzz/corpus/jpeg", ".jpg"},
                                                       {kSource / "fuzz/corpus/dds", ".dds"},
                                                       {kSource / "tests/codecs/common/gif/data", ".gif"},
                                                       {kSource / "tests/codecs/common/pcx/data", ".pcx"},
                                                       {kSource / "fuzz/corpus/gif", ".gif"},
                                                       {kSource / "fuzz/corpus/pcx", ".pcx"}};
    int seen = 0;
    for (const auto& [dir, extension] : others)
        for (const fs::path& p : filesIn(dir, extension)) {
            EXPECT_EQ(targa.identify(spec(p), nullptr), Ivra::IdentifyAnswer::kNotThisFormat) << p;
            ++seen;
        }
    // Without a minimum count the loops above would pass on empty directories, having checked
    // nothing.
    EXPECT_GT(seen, 60);

    BmpFormatCodec bmp;
    GifFormatCodec gif;
    PcxFormatCodec pcx;
    for (const fs::path& p : filesIn(kSource / "tests/codecs/common/targa/data", ".tga")) {
        EXPECT_EQ(targa.identify(spec(p), nullptr), Ivra::IdentifyAnswer::kReadable) << p;
        // The casts give the list one element type; three pointers to different codec classes
        // could not form a braced list to loop over.
        for (Ivra::ImageFormatCodec* other :
             {static_cast<Ivra::ImageFormatCodec*>(&bmp), static_cast<Ivra::ImageFormatCodec*>(&gif),
              static_cast<Ivra::ImageFormatCodec*>(&pcx)})
            EXPECT_EQ(other->identify(spec(p), nullptr), Ivra::IdentifyAnswer::kNotThisFormat) << p;
    }
    EXPECT_TRUE(targa.isLateProbe());
}

// 24-bit rows handed over packed are the stored blue, green, red of ImageMagick's pixels, in
// stored order, raw and run-length, every origin. A raw pass reads rows where they are asked
// for: rows passed over unread, and a row read twice, packed and widened, stay in step.
TEST(TargaFormatCodecTest, PackedRowsAreTheStoredPixels)
{
    for (const char* name :
         {"hand-rgb24-origin0.tga", "hand-rgb24-origin1.tga", "hand-rgb24-origin2.tga", "hand-rgb24-origin3.tga",
          "im-rgb24.tga", "im-rgb24-rle.tga", "hand-rgb24-rle-crossing.tga"}) {
        SCOPED_TRACE(name);
        const Bytes file = bytefixtures::readFile(bytefixtures::dataPath("targa", name));
        const Bytes reference = bytefixtures::readFile(bytefixtures::dataPath("targa", std::string(name) + ".rgba"));
        // Bytes up to index 17 are read next, so the 18-byte header has to be there.
        ASSERT_GE(file.size(), 18u);
        // Width and height are little-endian 16-bit numbers, and the shift binds tighter than the
        // OR. Bytes 2C 01 give 0x2C + 256 = 300.
        const int w = file[12] | file[13] << 8, h = file[14] | file[15] << 8;
        // Byte 17 holds the origin: with bit 0x20 clear the bottom row is stored first, and with
        // bit 0x10 set each row is stored from its right end.
        const bool bottomUp = (file[17] & 0x20) == 0, rightToLeft = (file[17] & 0x10) != 0;
        ASSERT_EQ(reference.size(), std::size_t(w) * h * 4);
        // Makes h empty rows. A number does not convert implicitly to Bytes, so the braces select
        // the size constructor and not a list of one element.
        std::vector<Bytes> stored{std::size_t(h)}, widened{std::size_t(h)};
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const int y = bottomUp ? h - 1 - r : r;
                // Finds the picture pixel held at stored row r, place x. With h = 4 and w = 5, a
                // bottom-up, right-to-left file has picture row 3, column 4 at its very start.
                const unsigned char* p = &reference[(std::size_t(y) * w + (rightToLeft ? w - 1 - x : x)) * 4];
                // The reference is RGBA, so taking bytes 2, 1, 0 gives the stored blue, green,
                // red; the widened form keeps red first and gets an opaque fourth byte.
                stored[r].insert(stored[r].end(), {p[2], p[1], p[0]});
                widened[r].insert(widened[r].end(), {p[0], p[1], p[2], 255});
            }
        Bytes all;
        for (const Bytes& r : stored)
            all.insert(all.end(), r.begin(), r.end());

        TargaFormatCodec codec;
        std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(spec(bytefixtures::dataPath("targa", name))));
        ASSERT_TRUE(read);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
        ASSERT_TRUE(frame);
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        auto* packed = dynamic_cast<Ivra::PackedRgbRowSource*>(it.get());
        ASSERT_TRUE(packed);
        // Starts at the value that is not expected, so a call that leaves the order unset fails
        // the check after it.
        Ivra::PackedRgbOrder order = Ivra::PackedRgbOrder::kRedFirst;
        ASSERT_TRUE(packed->packedRgbOrder(order));
        EXPECT_EQ(order, Ivra::PackedRgbOrder::kBlueFirst);
        EXPECT_EQ(codectest::readAllPackedRows(*it), all);

        // One buffer serves both forms: it is sized for a widened row, and a packed row fills only
        // the first 3 * w bytes. The two lambdas copy out whatever the last read left there.
        Ivra::DataBuffer row(it->rowBytes());
        const auto packedRow = [&] { return Bytes(row.data(), row.data() + 3 * std::size_t(w)); };
        const auto widenedRow = [&] { return Bytes(row.data(), row.data() + 4 * std::size_t(w)); };
        // Restarts an iterator that readAllPackedRows has already run through.
        it->begin();
        for (int r = 0; r < h; ++r) {
            SCOPED_TRACE(r);
            // begin already stands on the first row, so moving on before reading row 0 would shift
            // every comparison by one.
            if (r > 0)
                it->nextRow();
            // Rows take turns by r % 3: packed then widened, passed over, widened then packed.
            // With five rows, 0 and 3 are read packed first, 1 and 4 are not read, and 2 is read
            // widened first.
            if (r % 3 == 0) {
                packed->readPackedRow(row);
                EXPECT_EQ(packedRow(), stored[r]);
                it->readRow(row);
                EXPECT_EQ(widenedRow(), widened[r]);
            } else if (r % 3 == 2) {
                it->readRow(row);
                EXPECT_EQ(widenedRow(), widened[r]);
                packed->readPackedRow(row);
                EXPECT_EQ(packedRow(), stored[r]);
            }
        }
        it->end();
    }
}

namespace {

// A picture to be written. The height is not stored but taken from the number of rows.
struct TargaImage {
    // Decides the row layout: 1 has four bytes a pixel with red first, 2 has one palette index a
    // pixel, 3 has one gray byte a pixel.
    int kind;
    int bits;
    bool transparency; // a TargaTransparency is set on the frame
    int width;
    std::vector<Bytes> rows; // library rows
    Bytes palette; // 256 rgb triples for kind 2
};

// Writes the picture as a Targa file in memory and returns its bytes. The model kind goes first
// because the bit depths accepted depend on it, and the transparency property goes last because it
// is accepted only for 32-bit true colour.
Bytes writeTarga(const TargaImage& im)
{
    TargaFormatCodec codec;
    // Declared before the file that writes to it, so it is destroyed after that file.
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    frame->setModelKind(im.kind);
    frame->setDimensions(std::int32_t(im.rows.size()), im.width);
    frame->setBitsPerPixel(im.bits);
    if (im.kind == 2) {
        frame->setPaletteSize(256);
        frame->setPalette(im.palette.data());
    }
    if (im.transparency) {
        TargaTransparency t;
        EXPECT_TRUE(frame->setProperty(&t));
    }
    codectest::VectorRows rows(im.rows, im.width);
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    return out.bytes();
}

// The picture the rows stand for, as RGBA.
Bytes expectedRgba(const TargaImage& im)
{
    Bytes out;
    for (const Bytes& r : im.rows)
        for (int x = 0; x < im.width; ++x) {
            if (im.kind == 1) {
                out.insert(out.end(),
                           {r[4 * x], r[4 * x + 1], r[4 * x + 2], im.transparency ? r[4 * x + 3] : uint8_t(255)});
            } else if (im.kind == 2) {
                // Each palette entry takes three bytes. In the gradient palette, index 2 starts at
                // byte 6 and gives 14, 253, 6.
                const unsigned char* e = &im.palette[3 * r[x]];
                out.insert(out.end(), {e[0], e[1], e[2], 255});
            } else {
                out.insert(out.end(), {r[x], r[x], r[x], 255});
            }
        }
    return out;
}

// Makes a 13 by 7 test picture in which neighbouring pixels differ, so swapped rows, columns or
// channels show up. The palette is filled for every kind, but writeTarga passes it on only for
// kind 2.
TargaImage gradient(int kind, int bits, bool transparency)
{
    TargaImage im{kind, bits, transparency, 13, {}, {}};
    // Values are meant to wrap at 256: for i = 40 the first byte is 280 - 256 = 24.
    for (int i = 0; i < 256; ++i)
        im.palette.insert(im.palette.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
    for (int y = 0; y < 7; ++y) {
        Bytes row;
        for (int x = 0; x < im.width; ++x) {
            if (kind == 1)
                row.insert(row.end(), {uint8_t(x * 19), uint8_t(y * 37), uint8_t(x * y * 11), uint8_t(x * 20 + y * 3)});
            else
                row.push_back(uint8_t(x * 17 + y * 29));
        }
        im.rows.push_back(row);
    }
    return im;
}

} // namespace

TEST(TargaWriteFileTest, SmallFilesAreLaidOutByteForByte)
{
    // 3 by 2 true colour: header, 18 bytes of rows with the second delivered row first, footer.
    TargaImage im{
        1, 24, false, 3, {{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}, {10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0}}, {}};
    Bytes f = writeTarga(im);
    // 18 bytes of header, 2 rows of 9 bytes and a 26-byte footer make 62.
    ASSERT_EQ(f.size(), 62u);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[16], 24);
    EXPECT_EQ(f[17], 0);
    // The pixels begin at 18 with the second delivered row, 10 11 12 turned to blue first; the
    // first delivered row follows 9 bytes later, at 27.
    EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 24), (Bytes{12, 11, 10, 15, 14, 13}));
    EXPECT_EQ(Bytes(f.begin() + 27, f.begin() + 30), (Bytes{3, 2, 1}));
    // The footer starts at 36 with the offset of the extension area, zero here because none is
    // written. Its signature follows at 44, after two four-byte offsets.
    EXPECT_EQ(Bytes(f.begin() + 36, f.begin() + 40), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(std::string(f.begin() + 44, f.begin() + 61), "TRUEVISION-XFILE.");

    // With alpha: 32-bit pixels, descriptor 8, the extension area at 42 declaring it.
    im.bits = 32;
    im.transparency = true;
    f = writeTarga(im);
    // 18 bytes of header, 24 of pixels, 495 of extension area and 26 of footer make 563. EF 01 at
    // offset 42 is that 495, low byte first.
    ASSERT_EQ(f.size(), 563u);
    EXPECT_EQ(f[7], 0) << "no colour map: no entry size";
    EXPECT_EQ(f[16], 32);
    EXPECT_EQ(f[17], 8);
    EXPECT_EQ(f[42], 0xEF);
    EXPECT_EQ(f[43], 0x01);
    EXPECT_EQ(f[42 + 494], 4);
    // The footer now begins at 42 + 495 = 537, and its first field points back to the extension
    // area at 42.
    EXPECT_EQ(f[537], 42);

    // 32 bits without the transparency property store no alpha.
    im.transparency = false;
    // The size is that of the 24-bit file again, so the fourth byte of each pixel was dropped and
    // no extension area was written.
    EXPECT_EQ(writeTarga(im).size(), 62u);

    // Palette images: 768 map bytes, data at 786.
    TargaImage p = gradient(2, 8, false);
    f = writeTarga(p);
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(f[5] | (f[6] << 8), 256);
    EXPECT_EQ(f[7], 24);
    // 18 + 768 = 786 bytes come before the indices, then 91 indices of one byte each and the
    // footer, 903 in all.
    EXPECT_EQ(f.size(), 786u + 13 * 7 + 26);
}

TEST(TargaWriteFileTest, SettersAndChecksRefuseWhatTargaCannotHold)
{
    TargaFormatCodec codec;
    codectest::MemoryStream out;
    std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
    EXPECT_THROW(frame->setModelKind(4), Ivra::FormatCodecException);
    frame->setModelKind(3);
    // The depth is checked against the kind already set: 24 bits is refused for kind 3, though it
    // is accepted for kind 1.
    EXPECT_THROW(frame->setBitsPerPixel(24), Ivra::FormatCodecException);
    frame->setBitsPerPixel(8);
    TargaTransparency t;
    EXPECT_FALSE(frame->setProperty(&t)) << "alpha only for 32-bit true colour";
    // The height comes first, and 70000 does not fit the header's 16-bit field. The setter takes
    // it; the refusal comes from writeFrame.
    frame->setDimensions(70000, 10);
    codectest::VectorRows rows(std::vector<Bytes>(3, Bytes(10, 1)), 10);
    EXPECT_THROW(file->writeFrame(frame.get(), &rows), Ivra::FormatCodecException);
    frame->setDimensions(3, 10);
    // The refused attempt above does not use the file up: with the size corrected, the same frame
    // and rows are written.
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    try {
        // A file takes one frame, so a second write must throw with error code 5; ADD_FAILURE is
        // reached only if nothing is thrown.
        file->writeFrame(frame.get(), &rows);
        ADD_FAILURE();
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(e.getErrorCode(), 5);
    }
}

class TargaWrittenFileTest : public ::testing::TestWithParam<TargaImage> {};

// Our files read identically in ImageMagick and Pillow, and our own reader identifies them.
TEST_P(TargaWrittenFileTest, ReadsBackInTwoIndependentReaders)
{
    const TargaImage& im = GetParam();
    // The process id keeps test processes running side by side out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("ivra-targa-write-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "out.tga";
    bytefixtures::writeFile(path.string(), writeTarga(im));
    const Bytes expected = expectedRgba(im);
    // These are EXPECT checks, so a mismatch does not return early and the directory is still
    // removed at the end.
    EXPECT_EQ(codectest::magickRgba(path.string()), expected);
    EXPECT_EQ(codectest::pillowRgba(path.string()), expected);
    TargaFormatCodec codec;
    EXPECT_EQ(codec.identify(spec(path), nullptr), Ivra::IdentifyAnswer::kReadable);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, TargaWrittenFileTest,
                         ::testing::Values(gradient(1, 24, false), gradient(1, 32, true), gradient(2, 8, false),
                                           gradient(3, 8, false)));
