/*
 * Writes generated images through the PNG writer and checks the files with decoders that do not
 * share its code, then with the codec's own reader. pattern() builds an image, write() copies its
 * settings to a frame and lets the writer pull the rows, and expectedPixels() works out what an
 * outside decoder should see. The parameterised test runs this path for each model kind, with and
 * without interlacing. The later tests cover refused writes, frame validity, failed output and
 * writing to a stream; where the state of one writer matters, they set up the writer and frame by
 * hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "codecs/common/png/PngTestSupport.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

using pngtest::fixture;

namespace {

// A directory of its own for one test, removed with everything in it when the object goes out of
// scope, also when an ASSERT returns early.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pngwrite-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// The kind sets the row layout: 1 has four bytes a pixel, 2 one palette index a byte, 3 one grey
// byte, and 4 eight pixels a byte with the leftmost in the high bit.
struct Image {
    std::int32_t kind;
    std::int32_t bitsPerPixel;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::vector<unsigned char>> rows;
    std::vector<unsigned char> palette; // 3 bytes an entry
};

// The image depends on the arguments alone, so a failure can be repeated. Kind 2 needs entries
// above 0, because indices are taken modulo that number.
Image pattern(std::int32_t kind, std::int32_t bits, std::int32_t width, std::int32_t height, int entries = 0)
{
    Image img{kind, bits, width, height, {}, {}};
    // At width 29 this gives 116 bytes for kind 1, 4 for kind 4 and 29 for kinds 2 and 3.
    std::int32_t rowBytes = kind == 1 ? width * 4 : kind == 4 ? (width + 7) / 8 : width;
    for (std::int32_t y = 0; y < height; ++y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
        // Mixing column and row makes neighbouring rows differ, so swapped or repeated rows would
        // be noticed. Byte 2 of row 3 is 62 + 51 + 6 = 119.
        for (std::int32_t i = 0; i < rowBytes; ++i)
            row[std::size_t(i)] = static_cast<unsigned char>((i * 31 + y * 17 + (i * y) % 7) & 0xFF);
        if (kind == 2)
            for (auto& v : row)
                v = static_cast<unsigned char>(v % entries);
        // Clears the bits after the last pixel, since the reader delivers them as 0 and rows are
        // compared as whole bytes. At width 29 five pixels remain and the mask is 0xF8.
        if (kind == 4 && width % 8 != 0)
            row.back() &= static_cast<unsigned char>(0xFF << (8 - width % 8));
        // The fourth byte of a 24-bit pixel is filler, and the reader returns it as 0xFF. With 32
        // bits it keeps the varied values and serves as alpha.
        if (kind == 1 && bits == 24)
            for (std::size_t i = 3; i < row.size(); i += 4)
                row[i] = 0xFF;
        img.rows.push_back(std::move(row));
    }
    // Entry 1 is (50, 246, 13). Larger values wrap to a byte: the red of entry 6 is 300 - 256 =
    // 44.
    for (int i = 0; i < entries; ++i)
        img.palette.insert(img.palette.end(),
                           {static_cast<unsigned char>(i * 50), static_cast<unsigned char>(255 - i * 9),
                            static_cast<unsigned char>(i * 13)});
    return img;
}

// Writes through the codec's writer the way the write descriptor drives it.
std::int32_t write(PngFormatCodec& codec, const std::string& path, const Image& img,
                   const std::vector<const Ivra::FormatCodecPropertyInterface*>& properties = {})
{
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    writer->setOutputFile(Ivra::FileSpecifier::fromPath(path));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(img.kind);
    // Height comes first here, whereas Image and pattern() put width first.
    frame->setDimensions(img.height, img.width);
    // Describes the rows handed in, not the file. A 2-bit or 4-bit palette image still brings one
    // byte for each index, and its depth in the file goes through setBitsPerPixel.
    frame->setDataTypeBits(img.kind == 4 ? 1 : 8);
    frame->setBitsPerPixel(img.bitsPerPixel);
    // The size counts entries, not bytes. It is 0 for an image without a palette.
    frame->setPaletteSize(std::int32_t(img.palette.size() / 3));
    frame->setPalette(img.palette.data());
    for (auto* p : properties)
        EXPECT_TRUE(frame->setProperty(p));
    pngtest::MemoryRows rows(img.rows, img.width);
    std::int32_t answer = writer->writeFrame(frame.get(), &rows);
    // A completed write must end the iterator. When writeFrame throws, this check is skipped and
    // the exception reaches the test. The writer is destroyed on return, before the caller looks
    // at the file.
    EXPECT_TRUE(rows.ended());
    return answer;
}

// Error output is merged in, so a failed check can print the tool's full report. The exit status
// is not passed on; callers look for phrases in the text.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    return out;
}

// Unlike run(), this leaves error output out, since it would mix with the pixels. It reads with
// fread because pixel data may contain zero bytes, which would cut a C string short.
std::vector<unsigned char> runBinary(const std::string& command)
{
    std::vector<unsigned char> out;
    if (FILE* p = popen(command.c_str(), "r")) {
        unsigned char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        pclose(p);
    }
    return out;
}

// What an independent decoder must see: 8-bit grey or RGB(A) pixels of the rows handed in.
std::vector<unsigned char> expectedPixels(const Image& img)
{
    std::vector<unsigned char> out;
    for (const auto& row : img.rows)
        for (std::int32_t x = 0; x < img.width; ++x) {
            // Pixel 10 is in byte 1 at shift 7 - 2 = 5. A set bit is white, 255.
            if (img.kind == 4)
                out.push_back((row[std::size_t(x / 8)] >> (7 - x % 8)) & 1 ? 255 : 0);
            else if (img.kind == 3)
                out.push_back(row[std::size_t(x)]);
            else if (img.kind == 2)
                out.insert(out.end(), img.palette.begin() + row[std::size_t(x)] * 3,
                           img.palette.begin() + row[std::size_t(x)] * 3 + 3);
            else
                out.insert(out.end(), row.begin() + x * 4, row.begin() + x * 4 + (img.bitsPerPixel == 32 ? 4 : 3));
        }
    return out;
}

// The shell returns 0 if it finds the tool. Without it the pngcheck part of the round trip is
// skipped and the other checks still run.
bool havePngcheck() { return std::system("command -v pngcheck > /dev/null 2>&1") == 0; }

// The first fields describe the image to build, the last two the header expected in the file.
// pngColorType uses PNG's numbers: 0 grey, 2 RGB, 3 palette, 6 RGB with alpha. The name also
// becomes the file name and the test name, so it must be unique and made of letters and digits.
struct WriteCase {
    const char* name;
    std::int32_t kind;
    std::int32_t bits;
    int entries;
    bool interlaced;
    int pngColorType;
    int pngDepth;
};

class PngWriteFileRoundTripTest : public testing::TestWithParam<WriteCase> {};

} // namespace

// Written files pass pngcheck, have the expected header, and read back as the rows handed in.
TEST_P(PngWriteFileRoundTripTest, PassesCheckerAndReadsBackIdentical)
{
    const WriteCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file(std::string(c.name) + ".png");
    PngFormatCodec codec;
    // 29 is not a multiple of 8, so bitonal rows end in 3 unused bits and that edge is tested too.
    Image img = pattern(c.kind, c.bits, 29, 19, c.entries);
    PngInterlacing interlacing;
    interlacing.setValue(c.interlaced);
    PngTransparency alpha(6);
    std::vector<const Ivra::FormatCodecPropertyInterface*> props{&interlacing};
    // Alpha has to be asked for. A 32-bit image without this property is written as plain RGB,
    // which a later test checks.
    if (c.pngColorType == 6)
        props.push_back(&alpha);
    ASSERT_EQ(write(codec, path, img, props), 0);

    pngtest::RawImage raw;
    ASSERT_TRUE(pngtest::decodeWithLibpng(path, raw));
    EXPECT_EQ(raw.colorType, c.pngColorType);
    EXPECT_EQ(raw.depth, c.pngDepth);
    if (havePngcheck()) {
        std::string report = run("pngcheck -v '" + path + "'");
        EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
        EXPECT_NE(report.find(c.interlaced ? "interlaced" : "non-interlaced"), std::string::npos) << report;
        EXPECT_NE(report.find("IEND"), std::string::npos);
    }

    // ImageMagick decodes the same pixels.
    const char* map = c.kind >= 3 ? "gray" : (c.kind == 1 && c.bits == 32) ? "rgba" : "rgb";
    // Writes bare samples to standard output, one byte each, so 1-bit pixels arrive as 0 or 255.
    // There is no fallback as there is for pngcheck: without the tool the result is empty and the
    // comparison fails.
    auto magick = runBinary("convert '" + path + "' -depth 8 " + map + ":- 2>/dev/null");
    EXPECT_EQ(magick, expectedPixels(img));

    auto file = std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    auto back = pngtest::readAllRows(*frame);
    // Whole rows can be compared because pattern() already set the filler and unused bits to what
    // the reader delivers.
    EXPECT_EQ(back, img.rows);
    if (c.kind == 2) {
        std::vector<unsigned char> palette(img.palette.size());
        frame->copyPalette(frame->paletteSize(), palette.data());
        EXPECT_EQ(palette, img.palette);
    }
}

// Each kind appears with and without interlacing. The palettes of 3 and 200 entries do not fill
// their depths of 2 and 8 bits, so the comparison also covers palettes shorter than the depth
// allows.
INSTANTIATE_TEST_SUITE_P(
    Models, PngWriteFileRoundTripTest,
    testing::Values(WriteCase{"rgb24", 1, 24, 0, false, 2, 8}, WriteCase{"rgb24adam7", 1, 24, 0, true, 2, 8},
                    WriteCase{"rgba32", 1, 32, 0, false, 6, 8}, WriteCase{"rgba32adam7", 1, 32, 0, true, 6, 8},
                    WriteCase{"gray8", 3, 8, 0, false, 0, 8}, WriteCase{"gray8adam7", 3, 8, 0, true, 0, 8},
                    WriteCase{"bitonal", 4, 1, 0, false, 0, 1}, WriteCase{"bitonaladam7", 4, 1, 0, true, 0, 1},
                    WriteCase{"palette4", 2, 4, 16, false, 3, 4}, WriteCase{"palette4adam7", 2, 4, 16, true, 3, 4},
                    WriteCase{"palette2", 2, 2, 3, false, 3, 2}, WriteCase{"palette8", 2, 8, 200, true, 3, 8}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(PngWriteFileTest, ThirtyTwoBitRgbWithoutAlphaPropertyIsWrittenAsRgb)
{
    TempDir dir;
    PngFormatCodec codec;
    // The rows carry varied fourth bytes, yet no property is passed to write(), so colour type 2
    // is expected.
    Image img = pattern(1, 32, 8, 4);
    ASSERT_EQ(write(codec, dir.file("a.png"), img), 0);
    pngtest::RawImage raw;
    ASSERT_TRUE(pngtest::decodeWithLibpng(dir.file("a.png"), raw));
    EXPECT_EQ(raw.colorType, 2);
    // ImageMagick agrees on the header it reads.
    std::string info = run("identify -format '%wx%h %[channels]' '" + dir.file("a.png") + "'");
    EXPECT_NE(info.find("8x4 srgb"), std::string::npos) << info;
}

TEST(PngWriteFileTest, SecondWriteFrameWritesNothing)
{
    TempDir dir;
    PngFormatCodec codec;
    Image img = pattern(3, 8, 5, 5);
    // write() makes a new writer on each call, so the writer is set up by hand here to be used
    // twice.
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    writer->setOutputFile(Ivra::FileSpecifier::fromPath(dir.file("once.png")));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(3);
    frame->setDimensions(5, 5);
    frame->setDataTypeBits(8);
    frame->setBitsPerPixel(8);
    pngtest::MemoryRows rows(img.rows, 5);
    ASSERT_EQ(writer->writeFrame(frame.get(), &rows), 0);
    auto size = std::filesystem::file_size(dir.file("once.png"));
    // Fresh rows are needed because the first set is already marked as ended. If ended() is still
    // false afterwards, the second call did not finish a pass over them.
    pngtest::MemoryRows again(img.rows, 5);
    EXPECT_EQ(writer->writeFrame(frame.get(), &again), 0);
    EXPECT_FALSE(again.ended());
    EXPECT_EQ(std::filesystem::file_size(dir.file("once.png")), size);
    // On a writer that has already written, a null frame gets the same answer, 0.
    EXPECT_EQ(writer->writeFrame(nullptr, &again), 0);
}

TEST(PngWriteFileTest, FrameValidityAndOutputSpecifiers)
{
    PngFormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    EXPECT_EQ(writer->fileSpecifier().kind(), 1);
    // An empty specifier is refused with false, not with an exception.
    EXPECT_FALSE(writer->setOutputFile(Ivra::FileSpecifier()));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    // A new frame becomes valid once dimensions, data type bits and model kind are set; bits per
    // pixel and a palette are not needed for that. Validity follows the current values, so a
    // height of 0 takes it away again.
    EXPECT_FALSE(frame->isValid());
    frame->setDimensions(3, 3);
    frame->setDataTypeBits(8);
    EXPECT_FALSE(frame->isValid());
    frame->setModelKind(3);
    EXPECT_TRUE(frame->isValid());
    frame->setDimensions(0, 3);
    EXPECT_FALSE(frame->isValid());
}

TEST(PngWriteFileTest, UnwritablePathFailsAndFailedWriteLeavesNoFile)
{
    TempDir dir;
    PngFormatCodec codec;
    Image img = pattern(3, 8, 4, 4);
    // The parent folder does not exist, so the output cannot be created.
    EXPECT_THROW(write(codec, dir.file("no/such/folder.png"), img), Ivra::IVRAException);
    // A palette image without a palette is refused by the library: no half-written file stays.
    Image broken = pattern(2, 8, 4, 4, 1);
    // The image is built with one entry because the modulo in pattern() needs a divisor; its
    // indices are therefore all 0. Emptying the palette afterwards makes write() pass a size of 0.
    broken.palette.clear();
    EXPECT_THROW(write(codec, dir.file("broken.png"), broken), Ivra::FormatCodecException);
    EXPECT_FALSE(std::filesystem::exists(dir.file("broken.png")));
}

TEST(PngWriteFileTest, IsWritableForTheFourModelKinds)
{
    PngFormatCodec codec;
    // Kinds 0 and 5 to 7 lie outside the accepted range of 1 to 4, so both of its edges are
    // tested. With 0 as the second argument every one of the eight kinds is refused.
    for (std::uint32_t kind = 0; kind < 8; ++kind) {
        Ivra::DataModel model(kind, 0, 1);
        EXPECT_EQ(codec.isWritable(model, 1, 1), kind >= 1 && kind <= 4) << kind;
        EXPECT_FALSE(codec.isWritable(model, 0, 1));
    }
}

TEST(PngWriteFileTest, StreamWriterWritesIntoTheCallersStream)
{
    // Collects what the writer sends, in order. It is declared before the writer and so outlives
    // it.
    class Sink : public Ivra::DataStreamInterface {
    public:
        std::vector<unsigned char> bytes;
        // Answers each read with a count of -1, so a writer that tried to read back its output
        // would get no data.
        void read(int, void*, int& got) override { got = -1; }
        bool write(int n, const void* d) override
        {
            auto* p = static_cast<const unsigned char*>(d);
            bytes.insert(bytes.end(), p, p + n);
            return true;
        }
        bool open(int) override { return true; }
        bool rewind() override { return true; }
        bool close() override { return true; }
    } sink;
    PngFormatCodec codec;
    Image img = pattern(3, 8, 6, 3);
    // The stream is the output, so setOutputFile is not called.
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile(&sink));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(3);
    frame->setDimensions(3, 6);
    frame->setDataTypeBits(8);
    frame->setBitsPerPixel(8);
    pngtest::MemoryRows rows(img.rows, 6);
    ASSERT_EQ(writer->writeFrame(frame.get(), &rows), 0);
    // The collected bytes are read back after writeFrame has returned, when the PNG is complete.
    codectest::MemoryStream in(sink.bytes.data(), sink.bytes.size());
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&in));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> back(file->openFrame(0));
    EXPECT_EQ(pngtest::readAllRows(*back), img.rows);
}

// Refused and impossible writes: 0 without writing, -1 without an output file, and "Corrupt
// image file" for a frame that is not valid.
TEST(PngWriteFileTest, RefusedWritesAndMissingOutput)
{
    TempDir dir;
    PngFormatCodec codec;
    Image img = pattern(3, 8, 4, 4);
    pngtest::MemoryRows rows(img.rows, 4);
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(3);
    frame->setDimensions(4, 4);
    frame->setDataTypeBits(8);
    frame->setBitsPerPixel(8);
    // The two null arguments are tried before an output is set and still give 0, so they are
    // judged ahead of the missing output, which gives -1 below.
    EXPECT_EQ(writer->writeFrame(nullptr, &rows), 0);
    EXPECT_EQ(writer->writeFrame(frame.get(), nullptr), 0);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), -1);
    // One check covers the three calls above: none of them ended the rows, so the same object can
    // be passed again.
    EXPECT_FALSE(rows.ended());
    ASSERT_TRUE(writer->setOutputFile(Ivra::FileSpecifier::fromPath(dir.file("r.png"))));
    // A frame with none of its values set is not valid. The output is set by now, so the exception
    // is due to the frame and not to a missing file.
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> invalid(writer->createFrame());
    try {
        writer->writeFrame(invalid.get(), &rows);
        ADD_FAILURE() << "no exception";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(e.getErrorCode(), 8);
    }
    // The refused frame must not leave a file behind, although the output path was accepted.
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.png")));
}
