/*
 * Sends tiny in-memory images through DisplayPipe and checks the bytes it delivers and its two
 * transparency flags. The helper run wraps raw bytes and a model as a row source, pulls rows until
 * none remain, and only then reads the flags, so they reflect the whole image. The tests vary the
 * model, its channel order and the host format to show when red and blue trade places and which
 * alpha values set which flag.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "host/DisplayPipe.h"
#include "host/StaticBuffer.h"

using namespace Pelk::Devices;

namespace {

// The flags are independent and both may be set. As the cases below show, fully means that at
// least one pixel has alpha 0, not that the whole image is invisible; partly means that some alpha
// lies between the extremes.
struct Flags {
    bool fully;
    bool partly;
    std::vector<unsigned char> block;
};

// Two rows of two pixels through the pipe into one block.
Flags run(Ivra::DataModel* model, std::vector<unsigned char> rows, _EFormat format, int width = 2, int height = 2)
{
    DisplayPipe pipe(new HostTest::BlockRows(model, width, height, std::move(rows)), format);
    EXPECT_TRUE(pipe.connected());
    const std::int64_t rowBytes = pipe.getRowBytes();
    // The block is sized before the loop, while getRowsRemaining still gives the full height; it
    // falls as rows are taken.
    std::vector<unsigned char> block(static_cast<std::size_t>(rowBytes * pipe.getRowsRemaining()));
    StaticBuffer buffer(block.data(), rowBytes);
    while (pipe.getRowsRemaining() > 0) {
        pipe.getNextRow(buffer);
        // Moves the target on by one row; otherwise the next row would be written over this one.
        buffer.advance(rowBytes);
    }
    return {pipe.fullyTransparent(), pipe.partlyTransparent(), block};
}

// One pixel per alpha value. The three colour bytes differ, so an exchange of the outer two is
// visible in the result.
std::vector<unsigned char> rgba(std::vector<unsigned char> alphas)
{
    std::vector<unsigned char> rows;
    for (unsigned char a : alphas) {
        rows.insert(rows.end(), {10, 20, 30, a});
    }
    return rows;
}

} // namespace

struct AlphaCase {
    std::vector<unsigned char> alphas;
    bool fully;
    bool partly;
};

class DisplayPipeAlphaTest : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(DisplayPipeAlphaTest, RecordsTransparencyOfRgba)
{
    const AlphaCase& c = GetParam();
    Flags f = run(new Ivra::RgbModel(1, 1), rgba(c.alphas), FormatR8G8B8A8);
    EXPECT_EQ(f.fully, c.fully);
    EXPECT_EQ(f.partly, c.partly);
}

// In the last row, 0 sets fully while 1 and 254 set partly, so even the values next to the
// extremes count as partial.
INSTANTIATE_TEST_SUITE_P(Alphas, DisplayPipeAlphaTest,
                         ::testing::Values(AlphaCase{{255, 255, 255, 255}, false, false},
                                           AlphaCase{{255, 255, 0, 255}, true, false},
                                           AlphaCase{{255, 128, 255, 255}, false, true},
                                           AlphaCase{{0, 1, 255, 254}, true, true}));

TEST(DisplayPipeTest, ExchangesRedAndBlueOnlyWhenOrdersDiffer)
{
    // Order 2 into a red-first format turns 10, 20, 30 into 30, 20, 10 and leaves alpha in place;
    // the same rows into a blue-first format pass unchanged.
    Flags swapped = run(new Ivra::RgbModel(1, 2), rgba({255, 255, 255, 255}), FormatR8G8B8A8);
    EXPECT_EQ(std::vector<unsigned char>(swapped.block.begin(), swapped.block.begin() + 4),
              (std::vector<unsigned char>{30, 20, 10, 255}));
    Flags kept = run(new Ivra::RgbModel(1, 2), rgba({255, 255, 255, 255}), FormatB8G8R8A8);
    EXPECT_EQ(std::vector<unsigned char>(kept.block.begin(), kept.block.begin() + 4),
              (std::vector<unsigned char>{10, 20, 30, 255}));
}

TEST(DisplayPipeTest, TwentyFourBitRgbIsNeverTransparentButStillSwapped)
{
    // With 1 as the model's first argument, the fourth bytes 0, 0, 7, 0 would set both flags; with
    // 0 they are not taken as alpha.
    Flags f = run(new Ivra::RgbModel(0, 2), rgba({0, 0, 7, 0}), FormatR8G8B8A8);
    EXPECT_FALSE(f.fully);
    EXPECT_FALSE(f.partly);
    EXPECT_EQ(f.block[0], 30);
}

TEST(DisplayPipeTest, FiveBitRowsTakeTheTargetsChannelOrder)
{
    // Red high (order 2, as 5:6:5 BMPs store it) delivered as R5G6B5 (red in the low field).
    const std::uint16_t red565 = 0xF800, greenBlue565 = 0x07E0 | 0x0001;
    // Even pixels are pure red and odd ones full green plus the lowest blue bit, so the first two
    // pixels cover all three fields.
    std::vector<unsigned char> six(16);
    for (int p = 0; p < 8; ++p)
        std::memcpy(six.data() + 2 * p, p % 2 ? &greenBlue565 : &red565, 2);
    Flags b = run(new Ivra::RgbModel5b(0, 2, 2), six, FormatR5G6B5);
    std::uint16_t first = 0, second = 0;
    std::memcpy(&first, b.block.data(), 2);
    std::memcpy(&second, b.block.data() + 2, 2);
    EXPECT_EQ(first, 0x001F);
    // Green keeps its middle field while blue's bit 0 moves to bit 11: 0x07E1 becomes 0x0FE0.
    EXPECT_EQ(second, 0x07E0 | 0x0800);

    // Blue low with alpha (order 2) is the host's B5G5R5A1: nothing moves; order 1 swaps.
    const std::uint16_t red1555 = 0x8000 | 0x7C00;
    std::vector<unsigned char> five(16);
    for (int p = 0; p < 8; ++p)
        std::memcpy(five.data() + 2 * p, &red1555, 2);
    Flags same = run(new Ivra::RgbModel5b(1, 2, 1), five, FormatB5G5R5A1);
    std::memcpy(&first, same.block.data(), 2);
    EXPECT_EQ(first, red1555);
    Flags other = run(new Ivra::RgbModel5b(1, 1, 1), five, FormatB5G5R5A1);
    std::memcpy(&first, other.block.data(), 2);
    // The alpha bit stays on top while red moves from the upper to the lower five bits: 0xFC00
    // becomes 0x801F.
    EXPECT_EQ(first, 0x8000 | 0x001F);
    EXPECT_FALSE(other.fully);
}

TEST(DisplayPipeTest, FiveBitLayoutsAndFloatAlphas)
{
    // 1:5:5:5 with one alpha bit clear: both flags; 5:6:5 never.
    std::vector<unsigned char> five(16, 0xff);
    // On a little-endian machine this is the high byte of the first pixel, so 0xFFFF becomes
    // 0x7FFF and only its alpha bit is cleared.
    five[1] = 0x7f;
    Flags a = run(new Ivra::RgbModel5b(1, 1, 1), five, FormatB5G5R5A1);
    EXPECT_TRUE(a.fully);
    EXPECT_TRUE(a.partly);
    std::vector<unsigned char> six(16, 0);
    Flags b = run(new Ivra::RgbModel5b(0, 1, 2), six, FormatR5G6B5);
    EXPECT_FALSE(b.fully);
    EXPECT_FALSE(b.partly);

    // Float alphas above 1, below 0 or not a number all count as partly transparent. Only the last
    // pixel carries the value, so the flag must come from that one.
    for (float alpha : {1.5f, NAN, -0.25f}) {
        std::vector<unsigned char> rows(64, 0);
        for (int p = 0; p < 4; ++p) {
            const float px[4] = {0.0f, 0.0f, 0.0f, p == 3 ? alpha : 1.0f};
            std::memcpy(rows.data() + 16 * p, px, 16);
        }
        Flags f = run(new Ivra::RgbModel32f(1, 1), rows, FormatR32G32B32A32F);
        EXPECT_FALSE(f.fully) << alpha;
        EXPECT_TRUE(f.partly) << alpha;
    }

    std::vector<unsigned char> halves(32, 0);
    for (int p = 0; p < 4; ++p) {
        // An alpha of exactly 0 sets fully alone. It is the fourth half of the pixel, hence offset
        // 6 of 8.
        const std::uint16_t a16 = Imath::half(p == 0 ? 0.0f : 1.0f).bits();
        std::memcpy(halves.data() + 8 * p + 6, &a16, 2);
    }
    Flags h = run(new Ivra::RgbModel16f(1, 1), halves, FormatR16G16B16A16F);
    EXPECT_TRUE(h.fully);
    EXPECT_FALSE(h.partly);
}

TEST(DisplayPipeTest, WideRgbRowsBlueFirstAreDeliveredRedFirst)
{
    // What the half/float converters deliver (blue first) for the red-first wide host formats.
    std::vector<unsigned char> floats(64);
    for (int p = 0; p < 4; ++p) {
        const float px[4] = {0.25f, 0.5f, 2.0f, 1.0f}; // blue, green, red, alpha
        std::memcpy(floats.data() + 16 * p, px, 16);
    }
    Flags f = run(new Ivra::RgbModel32f(1, 2), floats, FormatR32G32B32A32F);
    float got[4];
    // Reads the second pixel, 16 bytes in, to show that the exchange does not stop after the
    // first.
    std::memcpy(got, f.block.data() + 16, 16);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], 0.5f);
    EXPECT_EQ(got[2], 0.25f);
    EXPECT_EQ(got[3], 1.0f);

    std::vector<unsigned char> halves(32);
    for (int p = 0; p < 4; ++p) {
        const std::uint16_t px[4] = {Imath::half(0.25f).bits(), Imath::half(0.5f).bits(), Imath::half(2.0f).bits(),
                                     Imath::half(1.0f).bits()};
        std::memcpy(halves.data() + 8 * p, px, 8);
    }
    Flags h = run(new Ivra::RgbModel16f(1, 2), halves, FormatR16G16B16A16F);
    std::uint16_t bits[4];
    // Offset 24 is the fourth pixel, so the second row is covered too.
    std::memcpy(bits, h.block.data() + 24, 8);
    EXPECT_EQ(bits[0], Imath::half(2.0f).bits());
    EXPECT_EQ(bits[2], Imath::half(0.25f).bits());
    // Red first already: kept.
    Flags kept = run(new Ivra::RgbModel16f(1, 1), halves, FormatR16G16B16A16F);
    std::memcpy(bits, kept.block.data(), 8);
    EXPECT_EQ(bits[0], Imath::half(0.25f).bits());
}
