/*
 * Drives the PICT codec over fixture files and altered byte buffers, and calls its colour transfer
 * function directly. The reading tests identify a file, open it, open frame 0 and turn the
 * iterator's rows into RGB, which is compared with a stored RGBA decode or with the pixels of
 * another file. The refusal tests expect identify answers other than 0 and, for the fixtures
 * listed with answer 1 or 3, an exception once a frame is opened. Fixture paths are built from
 * IVRA_SOURCE_DIR, so the source tree must be present when the tests run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "codecs/common/pict/PictFormatCodec.h"
#include "codecs/document/ig4/Ig4FormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "core/base/DataBuffer.h"
#include "tests/codecs/support/CodecFiles.h"
#include "core/base/Exceptions.h"
#include "core/base/StringBuffer.h"

namespace {

using codectest::readFile;

struct TempFile : codectest::TempFile {
    explicit TempFile(const std::vector<unsigned char>& bytes) : codectest::TempFile(bytes, ".pict") {}
};

std::vector<unsigned char> readRows(Ivra::RowIteratorInterface& it) { return codectest::readAllRows(it); }

std::string fixture(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/pict/fixtures/" + name;
}

// The frame's pixels as RGB (palette frames through their palette).
std::vector<unsigned char> frameRgb(Ivra::ReadImageFileFrameInterface& frame)
{
    // Each call makes a new iterator, so one frame can be passed in repeatedly and is read from
    // its first row each time. The iterator is freed on return, while the frame stays the
    // caller's.
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    const std::vector<unsigned char> rows = readRows(*it);
    std::vector<unsigned char> rgb;
    if (frame.modelKind() == 2) {
        // Room for 256 entries keeps every one-byte index inside the array even when the frame's
        // palette is shorter, and the zero fill makes an entry that copyPalette leaves alone come
        // out black. Index 2 takes bytes 6, 7 and 8.
        unsigned char palette[256 * 3] = {};
        frame.copyPalette(frame.paletteSize(), palette);
        for (unsigned char i : rows)
            rgb.insert(rgb.end(), palette + 3 * i, palette + 3 * i + 3);
    } else {
        // Frames without a palette deliver four bytes per pixel, although the tests expect them to
        // report 24 bits. The first three bytes are kept and the fourth has to be 255.
        for (std::size_t k = 0; k < rows.size(); k += 4) {
            rgb.insert(rgb.end(), rows.begin() + long(k), rows.begin() + long(k) + 3);
            EXPECT_EQ(rows[k + 3], 255);
        }
    }
    return rgb;
}

std::vector<unsigned char> referenceRgb(const std::string& name)
{
    const std::vector<unsigned char> rgba = readFile(fixture(name + ".rgba"));
    std::vector<unsigned char> rgb;
    // The k + 4 bound drops an incomplete pixel at the end of the file instead of reading beyond
    // it. Alpha is left out so that the result has the same layout as that of frameRgb.
    for (std::size_t k = 0; k + 4 <= rgba.size(); k += 4)
        rgb.insert(rgb.end(), rgba.begin() + long(k), rgba.begin() + long(k) + 3);
    return rgb;
}

struct PictCase {
    const char* name;
    int version;
    int modelKind; // 2 palette (depth 8), 1 RGB (depth 24)
    int height, width;
};

// Made by fixtures/make_fixtures.sh: im-* by ImageMagick, pbm-* by netpbm (references:
// ImageMagick's decode, equal to the source image for both 8-bit files), own-* by make_own.py.
const PictCase kCases[] = {
    {"im-8bit", 2, 2, 23, 37},        {"pbm-8bit", 2, 2, 23, 37},        {"im-32bit", 2, 1, 29, 41},
    {"own-v1-bitmap", 1, 2, 120, 48}, {"own-v1-indexed", 1, 2, 5, 300},  {"own-v2-rgb16", 2, 1, 9, 40},
    {"own-v2-argb32", 2, 1, 12, 30},  {"own-v2-two-maps", 2, 1, 10, 30},
};

class PictReadTest : public testing::TestWithParam<PictCase> {};

TEST_P(PictReadTest, ReadsAsTheReferenceDecode)
{
    const PictCase& c = GetParam();
    const auto spec = Ivra::FileSpecifier::fromPath(fixture(std::string(c.name) + ".pict"));
    PictFormatCodec codec;
    // A file that is not readable ends the test here, before openRead and openFrame. The probe
    // further down must reach the same answer by its own route.
    ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
    Ivra::FileProbe probe(spec);
    EXPECT_EQ(codec.identifyFromProbe(probe, nullptr), Ivra::IdentifyAnswer::kReadable);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    ASSERT_EQ(file->frameCount(), 1);
    // openFrame counts from 0, so index 1 is already past the end of a one-frame file and gives
    // null, not an exception. The frameIndex of the opened frame counts from 1 instead.
    EXPECT_EQ(file->openFrame(1), nullptr);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frameIndex(), 1);
    EXPECT_EQ(frame->modelKind(), c.modelKind);
    EXPECT_EQ(frame->bitsPerPixel(), c.modelKind == 2 ? 8 : 24);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(frameRgb(*frame), referenceRgb(c.name));
    // A second iterator of the frame reads the same rows again.
    EXPECT_EQ(frameRgb(*frame), referenceRgb(c.name));
}

// Googletest accepts only letters, digits and underscores in the name of a parameterised test, so
// im-8bit has to become im_8bit.
INSTANTIATE_TEST_SUITE_P(Fixtures, PictReadTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == '-')
            ch = '_';
    return n;
});

TEST(PictFormatCodecTest, TwoWritersOfOnePictureReadIdentically)
{
    PictFormatCodec codec;
    std::vector<unsigned char> pixels[2];
    const char* names[2] = {"im-8bit.pict", "pbm-8bit.pict"};
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(
            codec.openRead(Ivra::FileSpecifier::fromPath(fixture(names[i]))));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        pixels[i] = frameRgb(*frame);
    }
    EXPECT_EQ(pixels[0], pixels[1]);
    // Two empty results would also compare equal, so the comparison means something only when
    // pixels were really read.
    EXPECT_FALSE(pixels[0].empty());
}

TEST(PictFormatCodecTest, IndexedMapAtAnOffsetLandsThereInTheIndexes)
{
    PictFormatCodec codec;
    const auto spec = Ivra::FileSpecifier::fromPath(fixture("own-v2-offset.pict"));
    ASSERT_EQ(codec.identify(spec, nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_EQ(frame->modelKind(), 2);
    EXPECT_EQ(frame->paletteSize(), 40);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    const std::vector<unsigned char> rows = readRows(*it);
    ASSERT_EQ(rows.size(), 20u * 220u);
    // The map sits at row 3, column 5 (its first index is not 0); the rest of the frame is
    // index 0.
    EXPECT_NE(rows[3 * 220 + 5] | rows[3 * 220 + 6] | rows[3 * 220 + 7], 0);
    // Counts the index 0 pixels outside the map, which covers rows 3 to 8 and columns 5 to 204.
    // The expected total is 4400 pixels of the frame less 6 * 200 = 1200 of the map, which is
    // 3200, so a single stray pixel outside the map fails the test.
    std::size_t zeros = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 220; ++x)
            if (y < 3 || y >= 9 || x < 5 || x >= 205)
                zeros += rows[std::size_t(y * 220 + x)] == 0;
    EXPECT_EQ(zeros, 20u * 220u - 6u * 200u);
}

struct IdentifyCase {
    const char* name;
    int answer;
};

// Answer 1 stands with pictures that can be parsed but not delivered as a raster, and answer 3
// with data that breaks off or contradicts its own lengths. A new fixture belongs under the answer
// that fits this split.
const IdentifyCase kIdentify[] = {
    {"own-v2-moved", 1}, // drawn elsewhere than its source
    {"own-v2-lines", 1}, // no raster drawing
    {"hostile-frame-huge", 1}, // a canvas beyond the allocation cap
    {"hostile-comment-past-end", 3}, // a comment longer than the file
    {"hostile-long-op-past-end", 3}, // a version-2 opcode's 4-byte length past the end
    {"hostile-region-size-1", 3}, // a region shorter than its own size field
    {"hostile-table-65536", 3}, // a colour table longer than the file
    {"hostile-rows-cut", 3}, // packed rows cut by the end of the file
};

class PictIdentifyTest : public testing::TestWithParam<IdentifyCase> {};

TEST_P(PictIdentifyTest, AnswersAndRefusesToOpenAFrame)
{
    const auto spec = Ivra::FileSpecifier::fromPath(fixture(std::string(GetParam().name) + ".pict"));
    PictFormatCodec codec;
    EXPECT_EQ(codec.identify(spec, nullptr), GetParam().answer);
    // openRead has to succeed even for these files, because the refusal is expected from
    // openFrame. An exception thrown here would fail the test, as this call lies outside
    // EXPECT_THROW.
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file->openFrame(0)), Ivra::FormatCodecException);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PictIdentifyTest, testing::ValuesIn(kIdentify));

TEST(PictFormatCodecTest, HeaderTestRefusesWhatIsNotAPicture)
{
    const std::vector<unsigned char> good = readFile(fixture("own-v1-indexed.pict"));
    PictFormatCodec codec;
    ASSERT_EQ(PictFormatCodec::identifyBytes(good.data(), std::int64_t(good.size())), 0);
    // The bytes are taken by value, so each case hands over its own buffer and the good picture
    // stays intact for the next alteration.
    auto answer = [&](std::vector<unsigned char> bytes) {
        return PictFormatCodec::identifyBytes(bytes.data(), std::int64_t(bytes.size()));
    };
    // 1024 bytes are still too few to count as a picture. The truncation loop at the end therefore
    // starts at 1025.
    EXPECT_EQ(answer(std::vector<unsigned char>(good.begin(), good.begin() + 1024)), 2);
    std::vector<unsigned char> flat = good;
    // The picture follows a 512-byte preamble: a two-byte size, then top, left, bottom and right
    // of two bytes each. Top thus lies at offset 2 and bottom at offset 6, and copying both bytes
    // gives a frame of height 0.
    flat[512 + 6] = flat[512 + 2]; // bottom = top
    flat[512 + 7] = flat[512 + 3];
    EXPECT_EQ(answer(flat), 2);
    std::vector<unsigned char> longer = good;
    longer.push_back(0); // a version-1 size word that is not the file size less 512
    EXPECT_EQ(answer(longer), 2);
    std::vector<unsigned char> v3 = readFile(fixture("im-8bit.pict"));
    v3[512 + 12] = 3; // 0x11 0x03
    EXPECT_EQ(answer(v3), 2);
    // Every truncation of a good picture gives a clear answer.
    const std::vector<unsigned char> two = readFile(fixture("im-32bit.pict"));
    // The cuts fall at 1025, 1122, 1219 and so on, a sample spread over the file. Neither 0 nor 1
    // is accepted for a cut file, and the failing length is printed.
    for (std::size_t cut = 1025; cut < two.size(); cut += 97) {
        const std::int32_t a = answer(std::vector<unsigned char>(two.begin(), two.begin() + long(cut)));
        EXPECT_TRUE(a == 2 || a == 3) << cut;
    }
}

// One pixel's three 16-bit components before and after a transfer, where 0 is black and 65535 is
// white.
struct ModeCase {
    int mode;
    std::uint16_t source[3];
    std::uint16_t destination[3];
    std::uint16_t expected[3];
};

// Some rows depend on all three components together: in mode 1 a source of 0, 0, 0 paints black,
// but 5, 0, 0 leaves the destination as it was. Others work on each component. Mode 34 wraps, as
// 40000 + 30000 = 70000 and 70000 - 65536 = 4464, and mode 38 wraps downwards, as 1 - 2 gives
// 65535, while mode 35 stops at 0. Mode 6 is an exclusive or, so 4 with 3 gives 7.
const ModeCase kModes[] = {
    {1, {0, 0, 0}, {100, 200, 300}, {0, 0, 0}},
    {1, {5, 0, 0}, {100, 200, 300}, {100, 200, 300}},
    {2, {65535, 65535, 65535}, {100, 200, 300}, {100, 200, 300}},
    {2, {0, 0, 0}, {100, 200, 300}, {65435, 65335, 65235}},
    {3, {0, 0, 0}, {100, 200, 300}, {65535, 65535, 65535}},
    {4, {65535, 65535, 65535}, {100, 200, 300}, {0, 0, 0}},
    {4, {0, 0, 0}, {100, 200, 300}, {65535, 65535, 65535}},
    {4, {7, 7, 7}, {100, 200, 300}, {100, 200, 300}},
    {5, {65535, 65535, 65535}, {1, 2, 3}, {0, 0, 0}},
    {6, {1, 2, 4}, {3, 3, 3}, {2, 1, 7}},
    {7, {65535, 65535, 65535}, {1, 2, 3}, {65535, 65535, 65535}},
    {32, {60000, 0, 0}, {1000, 0, 0}, {1000, 0, 0}}, // op colour black: the weight is 0
    {33, {40000, 0, 0}, {30000, 0, 0}, {0, 0, 0}}, // pinned at the op colour
    {34, {40000, 0, 0}, {30000, 0, 0}, {4464, 0, 0}},
    {35, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}},
    {36, {65535, 65535, 65535}, {1, 2, 3}, {1, 2, 3}},
    {36, {9, 8, 7}, {1, 2, 3}, {9, 8, 7}},
    {37, {100, 200, 300}, {150, 150, 150}, {150, 200, 300}},
    {38, {2, 0, 0}, {1, 0, 0}, {65535, 0, 0}},
    {39, {100, 200, 300}, {150, 150, 150}, {100, 150, 150}},
    {10, {65535, 0, 0}, {1, 2, 3}, {65535, 65535, 65535}},
    {10, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}},
};

class PictTransferModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(PictTransferModeTest, CombinesAsTheModeSays)
{
    const ModeCase& c = GetParam();
    PictPicture::Pen pen;
    // Only the mode is set, so the rest of the pen keeps its defaults. The rows for modes 32 and
    // 33 rely on the default operation colour being black.
    pen.mode = c.mode;
    // transfer combines in place, so it works on a copy of the constant test parameter.
    std::uint16_t d[3] = {c.destination[0], c.destination[1], c.destination[2]};
    PictPicture::transfer(pen, c.source, d);
    EXPECT_EQ(d[0], c.expected[0]);
    EXPECT_EQ(d[1], c.expected[1]);
    EXPECT_EQ(d[2], c.expected[2]);
}

INSTANTIATE_TEST_SUITE_P(Modes, PictTransferModeTest, testing::ValuesIn(kModes));

TEST(PictFormatCodecTest, ConstantAnswersAndRegistration)
{
    PictFormatCodec codec;
    EXPECT_EQ(codec.extensionCount(), 2);
    Ivra::StringBuffer text, expected;
    // Index 5 is beyond the two extensions, and the codec must then supply the text of resource
    // 10104.
    codec.extension(5, text);
    Ivra::LoadCodecResourceString(10104, expected);
    EXPECT_TRUE(text == expected);
    EXPECT_TRUE(codec.supportsCapability(0));
    EXPECT_FALSE(codec.supportsCapability(6));
    EXPECT_TRUE(codec.supportsProperty(7, nullptr));
    EXPECT_FALSE(codec.supportsProperty(3, nullptr));
    EXPECT_EQ(codec.capabilities(), 1);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(
        codec.openRead(Ivra::FileSpecifier::fromPath(fixture("im-8bit.pict"))));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    EXPECT_EQ(frame->propertyByKind(3), nullptr);
    // A frame without properties still returns a set, one with a count of 0, so callers can
    // iterate without a null check.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame->propertySet());
    EXPECT_EQ(props->getCount(), 0);
    // Table 1 holds PICT right after IG4 (and BMP, TIFF, CALS and SPOT before them).
    std::int32_t at = -1;
    // The cast finds the codec by its type, so the test does not depend on a fixed position in the
    // table.
    for (std::int32_t i = 0; i < FormatCodecTable::count(); ++i)
        if (dynamic_cast<PictFormatCodec*>(FormatCodecTable::codecAt(i)))
            at = i;
    // Without a match the position is still -1, and this assertion stops the test before codecAt
    // is asked for the entry ahead of it.
    ASSERT_GE(at, 3);
    EXPECT_NE(dynamic_cast<Ig4FormatCodec*>(FormatCodecTable::codecAt(at - 1)), nullptr);
}

} // namespace

namespace {

// Found by fuzzing: an 8-bit direct pixel map (opcode 0x9A), which carries no colour table,
// drawn at depth 24 looked its indexes up in a table that did not exist.
TEST(PictFormatCodecTest, DirectMapOfEightBitsDrawsWithoutATable)
{
    const auto spec = Ivra::FileSpecifier::fromPath(fixture("finding-direct-8bit-no-table.pict"));
    PictFormatCodec codec;
    ASSERT_EQ(codec.identify(spec, nullptr), Ivra::IdentifyAnswer::kReadable);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    // Pixel values are not compared here. The test asks only that the rows can be read to the end
    // without an exception.
    EXPECT_NO_THROW(readRows(*it));
}

} // namespace
