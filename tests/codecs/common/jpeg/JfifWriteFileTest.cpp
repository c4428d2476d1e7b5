/*
 * Writes small JPEG files through the codec and judges them from outside: by libjpeg through
 * oracle(), by Pillow and ImageMagick where installed, and by the codec's own reader. The fixture
 * opens a session for each test and offers write(), which takes a generated pattern through
 * writer, frame and rows and returns the path of the finished file. Most checks then look at one
 * part of that file, such as its tables, density, comments or pixels. The remaining tests cover
 * what the writer or frame refuses, and whether it answers with a return value or an exception.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "codecs/framework/kit/WriteFrameBase.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "tests/codecs/common/jpeg/JfifTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/framework/support/Tools.h"

using namespace jfiftest;

namespace {

class JfifWriteFileTest : public testing::Test {
protected:
    void SetUp() override { Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0); }
    void TearDown() override { Ivra::destroySession(); }

    // Writes w x h rows (RGBA, or gray when kind is 3) with the given properties set on the frame.
    std::string write(const std::string& name, int kind, int w, int h,
                      const std::vector<const Ivra::FormatCodecPropertyInterface*>& properties = {})
    {
        std::unique_ptr<Ivra::WriteImageFileInterface> writer(mCodec.createWriteFile());
        EXPECT_TRUE(writer->setOutputFile(mFolder.spec(name)));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
        // Height comes first here, while MemoryRows and isWritable take the width first.
        frame->setDimensions(h, w);
        // The kind goes in ahead of the depths because a gray frame throws on 32 data type bits
        // and on 24 bits per pixel.
        frame->setModelKind(kind);
        frame->setDataTypeBits(kind == 3 ? 8 : 32);
        frame->setBitsPerPixel(kind == 3 ? 8 : 24);
        for (const auto* p : properties)
            EXPECT_TRUE(frame->setProperty(p));
        // Colour rows carry four bytes a pixel although the frame is told 24 bits: the fourth byte
        // is alpha, which the JPEG does not keep.
        MemoryRows rows(w, h, kind == 3 ? 1 : 4, kind == 3 ? gray(w, h) : rampRgba(w, h));
        // Zero is also the answer to a null argument or a foreign frame, so it does not prove that
        // a file was written; the callers have to look at the file itself.
        EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0);
        // The writer and frame are destroyed on return, so a caller reads the file after the
        // writer is gone.
        return mFolder.file(name);
    }

    // One byte a pixel. At 61 x 37 the highest value is 60 * 2 + 36 * 3 = 228, so the mask does
    // not wrap there; a larger picture gets jumps from 255 to 0, which a lossy codec blurs and the
    // difference limits may not allow.
    static std::vector<unsigned char> gray(int w, int h)
    {
        std::vector<unsigned char> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v.push_back(static_cast<unsigned char>((x * 2 + y * 3) & 0xFF));
        return v;
    }

    JfifFormatCodec mCodec;
    IvraTest::TempFolder mFolder;
};

// Luminance table libjpeg makes for a quality.
std::vector<unsigned> libjpegTable(int quality)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    // jpeg_set_defaults picks its settings by the input colour space, so that has to be set before
    // the call, and the quality after it, since the defaults fill in tables of their own.
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Copied out before the destroy call, which frees the tables. Table 0 in this order matches
    // OracleImage::quant0, so the two compare directly.
    std::vector<unsigned> t(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    jpeg_destroy_compress(&c);
    return t;
}

// Mean and largest absolute difference of two byte sequences of one length.
void differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, double& mean, int& largest)
{
    mean = 0;
    largest = 0;
    // The loop runs over a, so b must hold at least as many bytes.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        mean += d;
        largest = std::max(largest, d);
    }
    // An empty a gives 0 / 0, a NaN mean, and the callers' EXPECT_LT then fails rather than
    // passing on no data.
    mean /= double(a.size());
}

// Expects whole pixels, that is a length divisible by four.
std::vector<unsigned char> dropAlpha(const std::vector<unsigned char>& rgba)
{
    std::vector<unsigned char> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

TEST_F(JfifWriteFileTest, WrittenFilesDecodeInPillowAndImageMagickCloseToTheSource)
{
    // Asks the same /usr/bin/python3 that runs the decode below, so that Pillow in some other
    // Python installation does not count.
    const bool pil = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    const bool magick = IvraTest::toolAvailable("convert");
    if (!pil && !magick)
        GTEST_SKIP() << "neither Pillow nor ImageMagick";
    // Neither side is a multiple of 8 (61 is 7 * 8 + 5, 37 is 4 * 8 + 5), so the last blocks of
    // each row and column are only partly covered by the picture.
    const int w = 61, h = 37;
    for (int kind : {1, 3}) {
        const std::string path = write("out.jpg", kind, w, h);
        const std::vector<unsigned char> source = kind == 3 ? gray(w, h) : dropAlpha(rampRgba(w, h));
        const std::string raw = mFolder.file("out.raw");
        std::vector<std::string> commands;
        // The size assertion inside the script makes Python exit with an error, which the check of
        // the exit status below turns into a test failure.
        if (pil)
            commands.push_back("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
                               "'); assert im.size == (" + std::to_string(w) + ", " + std::to_string(h) + "); open('" +
                               raw + "', 'wb').write(im.convert('" + (kind == 3 ? "L" : "RGB") + "').tobytes())\"");
        if (magick)
            commands.push_back(std::string("convert ") + path + " -depth 8 " + (kind == 3 ? "gray:" : "rgb:") + raw);
        for (const std::string& command : commands) {
            // Both tools write to the same raw file; without the removal, output left by the first
            // could pass for output of the second.
            std::remove(raw.c_str());
            ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
            const std::string bytes = readBytes(raw);
            // Must hold before differences(), which indexes the decoded bytes by the length of the
            // source.
            ASSERT_EQ(bytes.size(), source.size()) << command;
            double mean = 0;
            int largest = 0;
            differences(source, std::vector<unsigned char>(bytes.begin(), bytes.end()), mean, largest);
            // JPEG is lossy, so a single sample may be well off while the average has to stay
            // small.
            EXPECT_LT(mean, 2.5) << command;
            EXPECT_LT(largest, 40) << command;
        }
    }
}

TEST_F(JfifWriteFileTest, QualityPropertySetsTheTablesAndDefaultIsSeventyFive)
{
    JfifCompression quality;
    ASSERT_TRUE(quality.setValue(90));
    // The header alone is enough, as the tables precede the image data. Comparing tables instead
    // of pixels allows an exact match with what libjpeg makes for the same quality.
    EXPECT_EQ(oracle(readBytes(write("q90.jpg", 1, 16, 16, {&quality})), false).quant0, libjpegTable(90));
    EXPECT_EQ(oracle(readBytes(write("q75.jpg", 1, 16, 16)), false).quant0, libjpegTable(75));
}

TEST_F(JfifWriteFileTest, DensityReachesTheHeaderInItsOwnUnits)
{
    // The property and the JFIF header number their units differently: 2 turns into the header's 1
    // (per inch) and 1 into its 2 (per centimetre). A density of zero on one axis discards both
    // values and gives unit 0 with 1 to 1, while unit 0 with 3 and 2 is kept as a bare aspect
    // ratio.
    struct Case {
        int unit;
        double x, y;
        int headerUnit, headerX, headerY;
    } cases[] = {{2, 300, 300, 1, 300, 300}, {1, 118, 59, 2, 118, 59}, {2, 0, 300, 0, 1, 1}, {0, 3, 2, 0, 3, 2}};
    for (const Case& c : cases) {
        JfifDensity density;
        density.setUnit(c.unit);
        density.setDensity(c.x, c.y);
        const OracleImage o = oracle(readBytes(write("d.jpg", 3, 8, 8, {&density})), false);
        EXPECT_EQ(o.densityUnit, c.headerUnit) << c.unit << " " << c.x;
        EXPECT_EQ(o.xDensity, c.headerX);
        EXPECT_EQ(o.yDensity, c.headerY);
    }
}

TEST_F(JfifWriteFileTest, CommentsAreWrittenWithTheirTerminatorsAndReadBack)
{
    const JfifComment first(Ivra::AsciiStringBuffer("abc"), 65530);
    // The source of this clone is a temporary that ends with the statement, so the clone has to
    // hold the text by itself until the write.
    const std::unique_ptr<JfifComment> second(JfifComment(Ivra::AsciiStringBuffer("de"), 65530).clone());
    const std::string path = write("c.jpg", 1, 8, 8, {&first, second.get()});
    // The lengths are spelled out because a std::string made from a plain literal would stop at
    // the terminator: "abc" is stored as four bytes, "de" as three. The order is that of the
    // properties.
    EXPECT_EQ(oracle(readBytes(path), false).comments,
              (std::vector<std::string>{std::string("abc\0", 4), std::string("de\0", 3)}));

    std::unique_ptr<Ivra::ReadImageFileInterface> file(mCodec.openRead(Ivra::FileSpecifier::fromPath(path)));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    // The cast below relies on this count: with just the two comments in the set, index 1 must be
    // the second one.
    ASSERT_EQ(set->getCount(), 2);
    Ivra::StringBuffer text;
    static_cast<JfifComment*>(set->propertyAt(1))->getValue(text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), std::size_t(text.length())),
              std::string("de\0", 3));
}

TEST_F(JfifWriteFileTest, ProgressiveRequestMakesAProgressiveFileThatDecodesLikeTheSource)
{
    JfifProgressiveOutput progressive;
    progressive.setValue(true);
    // The clone is what gets written, so the test also fails if cloning loses the value.
    const std::unique_ptr<Ivra::FormatCodecPropertyInterface> copy(progressive.clone());
    const OracleImage on = oracle(readBytes(write("p.jpg", 1, 40, 24, {copy.get()})));
    // Written without the property, to show that the default is not progressive.
    const OracleImage off = oracle(readBytes(write("s.jpg", 1, 40, 24)));
    EXPECT_TRUE(on.progressive);
    EXPECT_FALSE(off.progressive);
    double mean = 0;
    int largest = 0;
    // The oracle decodes colour files to three components, hence the source without its alpha.
    differences(on.pixels, dropAlpha(rampRgba(40, 24)), mean, largest);
    EXPECT_LT(mean, 2.5);
}

TEST_F(JfifWriteFileTest, SecondWriteLeavesTheFileAsTheFirstWroteIt)
{
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(mCodec.createWriteFile());
    ASSERT_TRUE(writer->setOutputFile(mFolder.spec("once.jpg")));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(3);
    frame->setDimensions(8, 8);
    MemoryRows rows(8, 8, 1, gray(8, 8));
    writer->writeFrame(frame.get(), &rows);
    // Read while the writer still exists, so the file has to be complete as soon as writeFrame
    // returns.
    const std::string first = mFolder.read("once.jpg");
    // All black, so the bytes would change if the second write reached the file.
    MemoryRows again(8, 8, 1, std::vector<unsigned char>(64, 0));
    EXPECT_EQ(writer->writeFrame(frame.get(), &again), 0);
    // Released before the second read so that anything done on destruction would show as well.
    writer.reset();
    EXPECT_EQ(mFolder.read("once.jpg"), first);
    EXPECT_TRUE(oracle(first).ok);
}

// A stream that refuses every write.
class RefusingStream : public Ivra::DataStreamInterface {
public:
    // Opening, rewinding and closing succeed, which leaves the refused write as the cause of the
    // failure.
    void read(int, void*, int& got) override { got = -1; }
    bool write(int, const void*) override { return false; }
    bool open(int) override { return true; }
    bool rewind() override { return true; }
    bool close() override { return true; }
};

TEST_F(JfifWriteFileTest, LibraryFailuresThrowCorruptImageFile)
{
    auto expectCorrupt = [](Ivra::WriteImageFileInterface& writer, Ivra::RowIteratorInterface& rows, int h) {
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer.createFrame());
        frame->setModelKind(1);
        frame->setDimensions(h, 300);
        try {
            writer.writeFrame(frame.get(), &rows);
            // Reached only when writeFrame returns normally; the lambda then still ends without a
            // second report.
            ADD_FAILURE() << "write reported success";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getErrorCode(), 8);
            EXPECT_STREQ(e.what(), "Corrupt image file");
        }
    };
    RefusingStream refusing;
    std::unique_ptr<Ivra::WriteImageFileInterface> toStream(mCodec.createWriteFile(&refusing));
    MemoryRows rows(300, 200, 4, rampRgba(300, 200));
    expectCorrupt(*toStream, rows, 200);

    // Fewer rows than the frame's height.
    std::unique_ptr<Ivra::WriteImageFileInterface> toFile(mCodec.createWriteFile());
    // MemoryRows::nextRow answers true even past its end, so height(), 10 against the frame's 20,
    // is how the writer can tell that the rows run out.
    ASSERT_TRUE(toFile->setOutputFile(mFolder.spec("short.jpg")));
    MemoryRows shortRows(300, 10, 4, rampRgba(300, 10));
    expectCorrupt(*toFile, shortRows, 20);
    // Checked while the writer is alive: the partial file must be gone once the exception has
    // arrived, not just after destruction.
    EXPECT_FALSE(mFolder.exists("short.jpg"));
}

TEST_F(JfifWriteFileTest, IsWritableByModelAndSize)
{
    // Colour passes with 24 or 32 bits and gray with 8, but gray with the colour data type does
    // not, nor does kind 2. The longest side is 65500, libjpeg's own limit, and it holds for width
    // and height alike; zero is refused.
    struct Case {
        std::uint32_t kind, dataType, bits;
        int w, h;
        bool writable;
    } cases[] = {
        {1, 3, 24, 640, 480, true}, {1, 3, 32, 640, 480, true},  {3, 1, 8, 640, 480, true},
        {2, 1, 8, 640, 480, false}, {1, 3, 24, 65500, 1, true},  {1, 3, 24, 65501, 1, false},
        {1, 3, 24, 0, 10, false},   {3, 1, 8, 10, 65501, false}, {3, 3, 8, 10, 10, false},
    };
    for (const Case& c : cases) {
        const Ivra::DataModel model(c.kind, 3, c.dataType, c.bits);
        EXPECT_EQ(mCodec.isWritable(model, c.w, c.h), c.writable) << c.kind << " " << c.bits << " " << c.w;
    }
}

TEST_F(JfifWriteFileTest, FrameRefusesDepthsAndPalettes)
{
    JfifWriteFileFrame frame(nullptr);
    frame.setModelKind(3);
    EXPECT_THROW(frame.setDataTypeBits(32), Ivra::FormatCodecException);
    EXPECT_NO_THROW(frame.setDataTypeBits(8));
    EXPECT_THROW(frame.setBitsPerPixel(24), Ivra::FormatCodecException);
    EXPECT_THROW(frame.setPaletteSize(2), Ivra::FormatCodecException);
    // Kind 2 is accepted by the setter and shows only afterwards: the size is valid, yet the model
    // code is 0 and the frame is not valid.
    JfifWriteFileFrame palette(nullptr);
    palette.setModelKind(2);
    palette.setDimensions(4, 4);
    EXPECT_EQ(palette.modelCode(), 0);
    EXPECT_FALSE(palette.isValid());

    Ivra::StringBuffer name;
    // Looked up by the resource string, so the test does not depend on the wording of the name.
    Ivra::LoadCodecResourceString(JfifResource::kQualityName, name);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame.propertyByName(&name));
    auto* quality = dynamic_cast<JfifCompression*>(p.get());
    // Null both when no property was found and when it has another type.
    ASSERT_NE(quality, nullptr);
    // Starts outside the expected range, so a getRange that sets nothing is noticed.
    int lo = -1, hi = -1;
    quality->getRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
}

} // namespace

namespace {

// A valid frame of some other codec.
class ForeignFrame : public Ivra::WriteFrameBase {
public:
    // Has a size that fits the rows and calls itself valid, so the writer can refuse it only for
    // being of another type.
    ForeignFrame() : WriteFrameBase(nullptr) { setDimensions(8, 8); }
    void setModelKind(std::int32_t) override {}
    void setBitsPerPixel(std::int32_t) override {}
    void setPaletteSize(std::int32_t) override {}
    void setPalette(const unsigned char*) override {}
    void resetProperties() override {}
    bool isValid() override { return true; }
    std::int32_t bitsForSideFiles() const override { return 8; }
};

// What writeFrame answers for each refused call: 0 without writing, or the text it throws.
TEST_F(JfifWriteFileTest, RefusedWritesAnswerZeroOrInvalidParameter)
{
    MemoryRows rows(8, 8, 1, std::vector<unsigned char>(64, 9));
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(mCodec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setModelKind(3);
    frame->setDimensions(8, 8);
    // These three calls come before any output file is set and still answer 0 instead of throwing,
    // so the null and type checks must precede the one for the file.
    EXPECT_EQ(writer->writeFrame(nullptr, &rows), 0);
    EXPECT_EQ(writer->writeFrame(frame.get(), nullptr), 0);
    ForeignFrame foreign;
    EXPECT_EQ(writer->writeFrame(&foreign, &rows), 0);
    auto expectInvalidParameter = [&](Ivra::WriteImageFileFrameInterface* f) {
        try {
            writer->writeFrame(f, &rows);
            ADD_FAILURE() << "no exception";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getErrorCode(), 6);
            EXPECT_STREQ(e.what(), "Invalid parameter");
        }
    };
    // No output file set yet.
    expectInvalidParameter(frame.get());
    ASSERT_TRUE(writer->setOutputFile(mFolder.spec("r.jpg")));
    // Has neither kind nor size, which makes it invalid.
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> invalid(writer->createFrame());
    expectInvalidParameter(invalid.get());
    // The refused calls must not use up the writer: the same one still writes here, and the decode
    // below proves it, since 0 alone would not.
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0);
    EXPECT_TRUE(oracle(mFolder.read("r.jpg")).ok);
    // Once written, an invalid frame is a second frame like any other.
    EXPECT_EQ(writer->writeFrame(invalid.get(), &rows), 0);
}

} // namespace
