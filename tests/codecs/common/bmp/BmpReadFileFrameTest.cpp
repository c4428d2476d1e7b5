/*
 * Runs two checks over a table of BMP fixture files. One cuts a copy short and expects a
 * FormatCodecException, the other reads a region and compares it with the same rectangle taken
 * from the full rows. Both open the file through BmpReadFileFrame and use the bmptest helpers to
 * collect rows, so they depend on the fixtures folder being present in the source tree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "BmpTestSupport.h"
#include "codecs/common/bmp/BmpReadFileFrame.h"
#include "codecs/common/bmp/BmpRowIterators.h"
#include "core/contracts/FileSpecifier.h"
#include "core/base/Exceptions.h"

namespace {

// name is the file name without ".bmp", and also the source of the test's name and of its
// temporary file. modelKind tells the region test how wide a pixel is in a delivered row.
struct Fixture {
    const char* name;
    int modelKind;
    int bits; // reported
    int orientation;
};

// Files written by Pillow, ImageMagick and the generator's own encoder (fixtures/make_fixtures.py);
// their pixels against the tools' decode are rows of the conformance table (ConformanceRows.inc).
const Fixture kFixtures[] = {
    {"pil-1bit", 4, 1, 0},
    {"pil-8bit-gray", 3, 8, 0},
    {"pil-8bit-palette", 2, 8, 0},
    {"pil-24bit", 1, 24, 0},
    {"pil-32bit", 1, 32, 0},
    {"magick-4bit", 2, 4, 0},
    {"magick-rle8", 2, 8, 2},
    {"own-1bit-colors", 2, 8, 0},
    {"own-1bit-colors-topdown", 2, 8, 2},
    {"own-4bit", 2, 4, 0},
    {"own-4bit-topdown", 2, 4, 2},
    {"own-4bit-gray", 3, 4, 0},
    {"own-4bit-gray-topdown", 3, 4, 2},
    {"own-8bit", 2, 8, 0},
    {"own-8bit-topdown", 2, 8, 2},
    {"own-24bit", 1, 24, 0},
    {"own-24bit-topdown", 1, 24, 2},
    {"own-16bit-555", 5, 15, 0},
    {"own-16bit-565", 5, 16, 0},
    {"own-16bit-565-v4", 5, 16, 0},
    {"own-rle8", 2, 8, 2},
    {"own-rle8-delta", 2, 8, 2},
    {"own-rle4", 2, 4, 2},
    {"own-rle4-delta", 2, 4, 2},
};

class BmpReadFileFrameFixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(BmpReadFileFrameFixtureTest, TruncatedCopyFailsInsteadOfPadding)
{
    const Fixture& f = GetParam();
    auto bytes = bmptest::readFile(bmptest::fixturePath(std::string(f.name) + ".bmp"));
    const std::string cut = ::testing::TempDir() + "bmp-cut-" + f.name + ".bmp";
    bytes.resize(bytes.size() * 2 / 3);
    bmptest::writeFile(cut, bytes);
    // Opening and reading are both inside the block, because the test accepts the exception from
    // either: what matters is that no pixels come back from a file cut to two thirds.
    EXPECT_THROW(
        {
            BmpReadFileFrame frame(Ivra::FileSpecifier::fromPath(cut), nullptr);
            bmptest::frameToRgb(frame);
        },
        Ivra::FormatCodecException);
}

TEST_P(BmpReadFileFrameFixtureTest, SubRegionEqualsTheCrop)
{
    const Fixture& f = GetParam();
    BmpReadFileFrame frame(Ivra::FileSpecifier::fromPath(bmptest::fixturePath(std::string(f.name) + ".bmp")), nullptr);
    std::unique_ptr<Ivra::RowIteratorInterface> whole(frame.createRowIterator());
    std::unique_ptr<Ivra::RowIteratorInterface> part(frame.createRowIterator());
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(part.get());
    // Run-length rows have no regions; bitonal regions are checked by the conformance table.
    if (!region || f.modelKind == 4)
        return;
    const int bytesPerPixel = f.modelKind == 1 ? 4 : f.modelKind == 5 ? 2 : 1;
    // Region ends are inclusive: rows 2..5 are 4 rows and columns 3..11 are 9 pixels. Column 3 is
    // odd, so in a 4-bit file the region starts in the middle of a stored byte.
    const int r0 = 2, r1 = 5, c0 = 3, c1 = 11;
    // The region is set before readRows(), which sizes its buffer from rowBytes() and then calls
    // begin().
    region->setRegionStart(r0, c0);
    region->setRegionEnd(r1, c1);
    EXPECT_EQ(part->height(), r1 - r0 + 1);
    EXPECT_EQ(part->width(), c1 - c0 + 1);
    const auto all = bmptest::readRows(*whole);
    const auto cut = bmptest::readRows(*part);
    ASSERT_EQ(cut.size(), std::size_t(r1 - r0 + 1));
    for (int y = r0; y <= r1; ++y) {
        const auto& full = all[std::size_t(y)];
        // Only the bytes of real pixels are compared, not row padding. For kind 1 that is 9 * 4 =
        // 36 bytes, taken from offset 12 up to 48 of the full row.
        EXPECT_EQ(
            std::vector<unsigned char>(cut[std::size_t(y - r0)].begin(),
                                       cut[std::size_t(y - r0)].begin() + (c1 - c0 + 1) * bytesPerPixel),
            std::vector<unsigned char>(full.begin() + c0 * bytesPerPixel, full.begin() + (c1 + 1) * bytesPerPixel))
            << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpReadFileFrameFixtureTest, ::testing::ValuesIn(kFixtures), [](const auto& info) {
    std::string n;
    // Test names may not contain hyphens, so "pil-8bit-gray" becomes "pil8bitgray". Names must
    // still differ once the punctuation is gone.
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            n += *p;
    return n;
});

} // namespace
