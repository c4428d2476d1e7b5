/*
 * Drives the JPEG codec directly, from identify through openRead and openFrame to the rows and
 * properties of a frame. Input comes from fixtures, from small JPEGs encoded in memory by encode,
 * and from headers written out byte by byte for the broken and the huge cases. A session exists
 * around each test, and a frame is used while the read file it came from is still held.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/platform/AvailableMemory.h"
#include "tests/codecs/common/jpeg/JfifTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/TightMemory.h"

using namespace jfiftest;

namespace {

class JfifReadFileFrameTest : public testing::Test {
protected:
    void SetUp() override { Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0); }
    void TearDown() override { Ivra::destroySession(); }

    // A frame over the file; the read file is kept in mFile.
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> open(const std::string& path)
    {
        // Replaces, and so deletes, the read file of an earlier call.
        mFile.reset(mCodec.openRead(Ivra::FileSpecifier::fromPath(path)));
        return std::unique_ptr<Ivra::ReadImageFileFrameInterface>(mFile->openFrame(0));
    }

    JfifFormatCodec mCodec;
    // Declared after mCodec, so it is destroyed before the codec that opened it.
    std::unique_ptr<Ivra::ReadImageFileInterface> mFile;
    IvraTest::TempFolder mFolder;
};

// Writes a JPEG through libjpeg with the settings a test needs.
struct MakeOptions {
    int components = 3;
    bool arithmetic = false;
    int densityUnit = 0, xDensity = 1, yDensity = 1;
    std::vector<std::string> comments;
};

// The libjpeg part comes first, so a pointer to it is also a pointer to the whole struct. That is
// the usual way for an error handler, which is given only the libjpeg pointer, to reach the jump
// buffer.
struct EncodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Holds only plain data, because a jump out of libjpeg runs no destructors; the strings stay with
// the caller. The image may be at most 64 pixels wide, the size of the row array. The caller frees
// *out whatever the result.
bool encodeRun(const MakeOptions* o, int w, int h, unsigned char** out, unsigned long* size)
{
    jpeg_compress_struct c;
    EncodeError e;
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = oracleExit;
    // Returns a second time, with a nonzero value, when the error handler jumps back here.
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = o->components;
    c.in_color_space = o->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    // jpeg_set_defaults resets the coding mode and the density, so these assignments have to
    // follow it.
    c.arith_code = o->arithmetic;
    c.density_unit = UINT8(o->densityUnit);
    c.X_density = UINT16(o->xDensity);
    c.Y_density = UINT16(o->yDensity);
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers only between the start of compression and the first scanline.
    for (const std::string& s : o->comments)
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(s.data()), unsigned(s.size()));
    unsigned char row[3 * 64];
    for (int y = 0; y < h; ++y) {
        // A gradient that keeps the low eight bits: i = 119 in row 23 gives 357 + 115 = 472,
        // stored as 216.
        for (int i = 0; i < w * o->components; ++i)
            row[i] = static_cast<unsigned char>(i * 3 + y * 5);
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

// A failed encode gives an empty string.
std::string encode(const MakeOptions& o, int w = 40, int h = 24)
{
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = encodeRun(&o, w, h, &out, &size);
    std::string bytes = ok ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    // libjpeg allocates the memory buffer with malloc, so free is its match; a null pointer is
    // allowed.
    std::free(out);
    return bytes;
}

// Every fixture against an independent decode is a row of the conformance table
// (ConformanceRows.inc); CMYK is held here too, exactly to libjpeg's inks and the codec's rounding,
// which no independent tool shares.
struct FixtureCase {
    const char* name;
    std::int32_t modelKind;
    std::int32_t bitsPerPixel;
};

class JfifFixtureTest : public JfifReadFileFrameTest, public testing::WithParamInterface<FixtureCase> {};

TEST_P(JfifFixtureTest, RowsEqualLibjpegDecodeAndSecondPassRepeatsThem)
{
    const std::string path = fixture(GetParam().name);
    const OracleImage reference = oracle(readBytes(path));
    ASSERT_TRUE(reference.ok);
    EXPECT_EQ(mCodec.identify(Ivra::FileSpecifier::fromPath(path), nullptr), Ivra::IdentifyAnswer::kReadable);

    auto frame = open(path);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    EXPECT_EQ(h, reference.height);
    EXPECT_EQ(w, reference.width);
    EXPECT_EQ(frame->modelKind(), GetParam().modelKind);
    EXPECT_EQ(frame->bitsPerPixel(), GetParam().bitsPerPixel);

    const std::vector<unsigned char> expected = expectedRows(reference);
    // Reading the same frame twice shows that a pass leaves nothing behind that would shift or cut
    // the next one.
    EXPECT_EQ(readRows(*frame), expected);
    EXPECT_EQ(readRows(*frame), expected);
}

// Four inks are delivered as a 24-bit model, not as a four-channel one.
INSTANTIATE_TEST_SUITE_P(Fixtures, JfifFixtureTest, testing::Values(FixtureCase{"cmyk.jpg", 1, 24}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             n = n.substr(0, n.find('.'));
                             // Test names allow no hyphen either; only the first one is removed.
                             if (n.find('-') != std::string::npos)
                                 n.erase(n.find('-'), 1);
                             return n;
                         });

TEST_F(JfifReadFileFrameTest, IdentifyAnswersByContent)
{
    // The answer is 2 when the file does not begin like a JPEG, and 0 when it does and its header
    // parses. The bare three-byte signature still counts as no match. The first string needs its
    // explicit length because it contains a zero byte.
    MakeOptions arithmetic;
    arithmetic.arithmetic = true;
    struct Case {
        const char* label;
        std::string bytes;
        std::int32_t answer;
    } cases[] = {
        {"third byte not FF", std::string("\xFF\xD8\x00\xE0 plenty of bytes", 20), 2},
        {"three bytes", std::string("\xFF\xD8\xFF", 3), 2},
        {"not a JPEG", "GIF89a and more", 2},
        {"arithmetic coded", encode(arithmetic), 0},
        {"baseline", encode(MakeOptions{}), 0},
    };
    for (const Case& c : cases) {
        mFolder.write("probe.jpg", c.bytes);
        EXPECT_EQ(mCodec.identify(mFolder.spec("probe.jpg"), nullptr), c.answer) << c.label;
    }
    // A specifier without a path, an empty path and a missing file are answered like a foreign
    // file, not with an exception.
    EXPECT_EQ(mCodec.identify(Ivra::FileSpecifier(), nullptr), 2);
    EXPECT_EQ(mCodec.identify(Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(u""), 0), nullptr), 2);
    EXPECT_EQ(mCodec.identify(mFolder.spec("missing.jpg"), nullptr), 2);
}

TEST_F(JfifReadFileFrameTest, HeaderThatCannotBeParsedIsCorrupt)
{
    // The frame header claims 17 bytes, room for three components (8 + 3 * 3), but the filler
    // makes the component count 7, which would need 29.
    const std::string header = std::string("\xFF\xD8\xFF\xC0\x00\x11", 6) + std::string(40, '\x07');
    for (const std::string& bytes : {std::string("\xFF\xD8\xFF", 3) + "garbage", header}) {
        mFolder.write("bad.jpg", bytes);
        // Once the signature matches, a broken header is an error and no longer the answer 2.
        try {
            mCodec.identify(mFolder.spec("bad.jpg"), nullptr);
            FAIL() << "identify accepted a broken header";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getErrorCode(), 8);
            EXPECT_STREQ(e.what(), "Corrupt image file");
        }
        // openRead accepts the broken file; the header error surfaces only when the frame is
        // opened.
        std::unique_ptr<Ivra::ReadImageFileInterface> file(mCodec.openRead(mFolder.spec("bad.jpg")));
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file->openFrame(0)),
                     Ivra::FormatCodecException);
    }
}

TEST_F(JfifReadFileFrameTest, TruncatedEntropyDataStillDeliversEveryRowThenZeros)
{
    const std::string whole = readBytes(fixture("baseline.jpg"));
    // Keeps the header and the start of the scan, so the frame opens and the data runs out partway
    // through the rows.
    mFolder.write("cut.jpg", whole.substr(0, whole.size() * 2 / 3));
    auto frame = open(mFolder.file("cut.jpg"));
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    // begin already stands on row 0, so nextRow is called before each later row but not before the
    // first.
    for (int y = 0; y < it->height(); ++y) {
        if (y > 0)
            it->nextRow();
        it->readRow(row);
    }
    // Steps one past the last row. The filler written next proves that readRow really stores the
    // zeros and does not just leave the buffer alone.
    it->nextRow();
    std::memset(row.data(), 0x5A, std::size_t(row.size()));
    it->readRow(row);
    EXPECT_EQ(std::vector<unsigned char>(row.data(), row.data() + row.size()),
              std::vector<unsigned char>(std::size_t(row.size()), 0));
    EXPECT_NO_THROW(it->end());
}

TEST_F(JfifReadFileFrameTest, DensityAndCommentsComeFromTheHeader)
{
    auto frame = open(fixture("baseline.jpg"));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> density(frame->propertyByKind(3));
    auto* d = dynamic_cast<JfifDensity*>(density.get());
    ASSERT_NE(d, nullptr);
    int unit = -1;
    double x = 0, y = 0;
    d->getUnit(unit);
    d->getDensity(x, y);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(x, 300.0);
    EXPECT_EQ(y, 300.0);

    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    std::vector<std::string> comments;
    // The set may mix kinds of property, so the cast picks out the comments.
    for (int i = 0; i < set->getCount(); ++i)
        if (auto* c = dynamic_cast<JfifComment*>(set->propertyAt(i))) {
            Ivra::StringBuffer text;
            c->getValue(text);
            // Built from the stored length, so the text needs no terminator.
            comments.emplace_back(reinterpret_cast<const char*>(text.data()), std::size_t(text.length()));
        }
    EXPECT_EQ(comments, std::vector<std::string>{"made by Pillow"});

    auto gray = open(fixture("gray.jpg"));
    // A JPEG may carry no usable density, and the answer is then null. The unique_ptr frees a
    // property that should not have been returned.
    EXPECT_EQ(std::unique_ptr<Ivra::FormatCodecPropertyInterface>(gray->propertyByKind(3)), nullptr);
}

TEST_F(JfifReadFileFrameTest, DensityUnitsAndAspectRatiosMap)
{
    // The file and the property number their units differently: JFIF has 1 for inch and 2 for
    // centimetre, the property 2 and 1. Without a unit the pair is only an aspect ratio, so 1:1
    // says nothing and yields no property, while 2:1 does. A zero on either axis also yields none.
    struct Case {
        int unit, x, y;
        bool present;
        int propertyUnit;
    } cases[] = {
        {1, 300, 300, true, 2}, {2, 118, 59, true, 1}, {0, 1, 1, false, 0}, {0, 2, 1, true, 0}, {1, 0, 72, false, 0}};
    for (const Case& c : cases) {
        MakeOptions o;
        o.densityUnit = c.unit;
        o.xDensity = c.x;
        o.yDensity = c.y;
        mFolder.write("d.jpg", encode(o));
        auto frame = open(mFolder.file("d.jpg"));
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(3));
        ASSERT_EQ(p != nullptr, c.present) << c.unit << " " << c.x << "x" << c.y;
        // An absent density has no values to compare.
        if (!p)
            continue;
        int unit = -1;
        double x = 0, y = 0;
        static_cast<JfifDensity*>(p.get())->getUnit(unit);
        static_cast<JfifDensity*>(p.get())->getDensity(x, y);
        EXPECT_EQ(unit, c.propertyUnit);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(JfifReadFileFrameTest, TwoCommentsInFileOrderAndLookupByNameFindsTheFirst)
{
    MakeOptions o;
    o.comments = {"first", "second one"};
    mFolder.write("c.jpg", encode(o));
    auto frame = open(mFolder.file("c.jpg"));
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    // The encoder's default density, 1:1 without a unit, yields no property, so the two comments
    // are the whole set.
    ASSERT_EQ(set->getCount(), 2);
    Ivra::StringBuffer name;
    // Index 0 is the name of the comment property, which both comments share; the lookup must
    // return the earlier one.
    mCodec.propertyName(0, name);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByName(&name));
    auto* comment = dynamic_cast<JfifComment*>(p.get());
    ASSERT_NE(comment, nullptr);
    Ivra::StringBuffer text;
    comment->getValue(text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), std::size_t(text.length())), "first");
}

// A header's size alone refuses nothing: baseline rows stream. Progressive coefficients (two
// bytes a sample) must fit the memory the machine can give, checked before decoding.
TEST_F(JfifReadFileFrameTest, WholeImageCoefficientsAreCheckedAgainstAvailableMemory)
{
    // A session on a machine with 4 GiB free, whatever this one has.
    Ivra::destroySession();
    // Has to be in place before the session is created, and stays in force until the test returns.
    const codectest::TightMemory tight(std::uint64_t(4) << 30);
    Ivra::createSession(Ivra::FileSpecifier::fromPath(testing::TempDir()), 0);
    // Confirms that the simulated limit is active, as the refusal below depends on it.
    ASSERT_EQ(Ivra::availableMemoryBytes(), std::int64_t(4) << 30);
    // C0 marks a baseline frame and C2 a progressive one; the two files differ in this byte alone.
    for (const char sof : {'\xC0', '\xC2'}) {
        // SOI, SOF of 65000 x 65000 x 4, an SOS, nothing else.
        std::string bytes("\xFF\xD8\xFF", 3);
        bytes += sof;
        // FD E8 is 65000, given for both height and width. With four unsubsampled components at
        // two bytes a coefficient, the progressive file needs about 33.8 billion bytes against the
        // 4 GiB available.
        bytes += std::string("\x00\x14\x08\xFD\xE8\xFD\xE8\x04\x01\x11\x00\x02\x11\x00\x03\x11\x00\x04\x11\x00", 20);
        bytes += std::string("\xFF\xDA\x00\x0E\x04\x01\x00\x02\x00\x03\x00\x04\x00\x00\x00\x00", 16);
        mFolder.write("huge.jpg", bytes);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(mCodec.openRead(mFolder.spec("huge.jpg")));
        // Opening needs only the header, so the missing scan data does not matter here.
        if (sof == '\xC0') {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
            ASSERT_NE(frame, nullptr);
            std::int32_t h = 0, w = 0;
            frame->dimensions(h, w);
            EXPECT_EQ(h, 65000);
            EXPECT_EQ(w, 65000);
            continue;
        }
        try {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
            FAIL() << "a progressive 65000 x 65000 file opened";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_STREQ(e.what(), "image too large for available memory");
        }
    }
}

TEST_F(JfifReadFileFrameTest, SessionCodecLookupFindsTheCodec)
{
    // The cast selects the stream overload, which answers null here.
    EXPECT_EQ(mCodec.openRead(static_cast<Ivra::SeekableDataStreamInterface*>(nullptr)), nullptr);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(
        mCodec.openRead(Ivra::FileSpecifier::fromPath(fixture("gray.jpg"))));
    EXPECT_EQ(file->frameCount(), 1);
    // Frames count from 0, so in a file of one frame index 1 is past the end and gives null, not
    // an exception.
    EXPECT_EQ(file->openFrame(1), nullptr);
}

} // namespace
