// The converters that every deep sample has, one typed test over the three samples; each
// sample's table holds its rows and expected bytes.

#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace Ivra {
namespace {

using testing::bytesOfValues;
using testing::floats;
using testing::halves;
using testing::head;
using testing::MemoryRowSource;
using testing::pullAll;

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;

// The using declarations above do not bring in the constants of the same names from the support
// header, so these do not clash with them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Bytes u16s(std::initializer_list<std::uint16_t> values) { return bytesOfValues<std::uint16_t>(values); }

// A value handed through a converter: its type and bytes before, and after.
struct ValueCase {
    // The types are PixelValue type numbers: 7 goes with one gray byte, 6 with a single bit, 4 and
    // 5 with RGB pixels, 11 to 13 with gray levels.
    std::uint32_t typeIn;
    Bytes in;
    std::uint32_t typeOut;
    Bytes out;
};

void expectValue(ColorConverter& converter, const ValueCase& c)
{
    // The converter rewrites both type and bytes in place. Just the first out.size() bytes are
    // compared, so a case may state fewer bytes than the type holds.
    PixelValue value(c.typeIn);
    std::memcpy(value.value, c.in.data(), c.in.size());
    converter.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, c.typeOut);
    EXPECT_EQ(Bytes(value.value, value.value + c.out.size()), c.out);
}

// RGB to 8-bit gray: rows of `width` pixels in, gray bytes out under channel order 1 and 2.
struct ToGrayTable {
    std::int32_t width;
    Rows rows;
    // Indexed by channel order minus one, then by row; value is indexed by the order in the same
    // way. Rows are shared by both orders, so the expectations show which sample was taken as red.
    Rows expect[2];
    ValueCase value[2];
};

// 8-bit gray and bitonal to RGB.
struct ToRgbTable {
    // What the output model must report, as opposed to the pixel data below.
    std::uint32_t kind, bits, sampleFormat;
    std::int32_t grayWidth;
    Bytes grayRow, grayExpect;
    // Alpha bytes given to the bitonal model for a clear and for a set bit; they must reappear,
    // scaled to the deep sample, in bitsExpect and black.
    std::uint32_t alpha0, alpha1;
    std::int32_t bitsWidth;
    Bytes bitsRow, bitsExpect;
    Bytes black, white;
};

// Gray levels to 8-bit gray and to RGB.
struct GrayToTable {
    std::int32_t grayWidth;
    Bytes levels, grayExpect;
    std::int32_t rgbWidth;
    Bytes rgbLevels, rgbExpect;
    // Gray has no alpha, so the RGB model reports three samples' worth of bits, 48 or 96, although
    // rgbExpect has a fourth, opaque sample per pixel.
    std::uint32_t rgbBits;
    ValueCase toGrayValue, toRgbValue;
};

// RGB to gray levels.
struct ToGrayLevelsCase {
    std::int32_t order, width;
    Rows rows;
    Rows expect;
    // Left empty where the table has no single value to check.
    std::optional<ValueCase> value;
};

// Names the converters and numbers of one sample type under common names, so that the typed tests
// can be written once. A further sample type needs the same aliases, constants and five table
// functions. The kinds and pixel types match those the models report: 7 and 4 for the RGB model,
// 10 and 11 for the gray one.
struct Deep16i {
    using Rgb = RgbModel16i;
    using Gray = RgbGrayModel16i;
    using RgbToGray = Rgb16iToGray;
    using ToRgb = ConvertToRgb16i;
    using GrayTo = ConvertGray16iTo;
    using ToGray = ConvertToGray16i;
    static constexpr std::uint32_t kRgbKind = 7, kRgbType = 4, kGrayKind = 10, kGrayType = 11;

    static ToGrayTable toGray()
    {
        // Full red gives 0.299 * 255 = 76.2, cut to 76; read as blue under order 2 it gives 0.114
        // * 255 = 29.1, cut to 29. Green gives 149 in both orders. 512 / 257 is just under 2 and
        // becomes 1, so levels are truncated, not rounded. White with alpha 0 still gives 255:
        // alpha plays no part.
        return {3,
                {u16s({65535, 0, 0, 65535, 65535, 65535, 65535, 0, 257, 257, 257, 65535}),
                 u16s({0, 0, 0, 0, 0, 65535, 0, 0, 512, 512, 512, 512})},
                {{{76, 255, 1}, {0, 149, 1}}, {{29, 255, 1}, {0, 149, 1}}},
                {{4, u16s({65535, 0, 0, 0}), 7, {76}}, {4, u16s({65535, 0, 0, 0}), 7, {29}}}};
    }
    static ToRgbTable toRgb()
    {
        // A gray byte is multiplied by 257, so 255 becomes 65535 and 1 becomes 257. 0xA0 holds the
        // bits 1, 0, 1 from the top: set bits are white with alpha 128 * 257, the clear one is
        // black with alpha 0.
        return {7,
                64,
                3,
                2,
                {255, 1},
                u16s({65535, 65535, 65535, 65535, 257, 257, 257, 65535}),
                0,
                128,
                3,
                {0xA0},
                u16s({65535, 65535, 65535, 128 * 257, 0, 0, 0, 0, 65535, 65535, 65535, 128 * 257}),
                u16s({0, 0, 0, 0}),
                u16s({65535, 65535, 65535, 65535})};
    }
    static GrayToTable grayTo()
    {
        // 257 is the lowest level that reaches 1, and 256 falls to 0. The RGB row has four levels,
        // but the expected bytes cover the first two pixels.
        return {4,  u16s({65535, 257, 256, 0}), {255, 1, 0, 0},
                4,  u16s({65535, 257, 256, 0}), u16s({65535, 65535, 65535, 65535, 257, 257, 257, 65535}),
                48, {11, u16s({257}), 7, {1}},  {11, u16s({65535}), 4, u16s({65535, 65535, 65535, 65535})}};
    }
    static std::vector<ToGrayLevelsCase> toGrayLevels()
    {
        std::vector<ToGrayLevelsCase> cases;
        for (std::int32_t order : {1, 2}) {
            // The first sample is red under order 1 and blue under order 2; 0.299 and 0.114 of
            // 65535, to the nearest whole number, are 19595 and 7471. White with alpha 0 and black
            // with full alpha show again that alpha does not count.
            const std::uint16_t red = order == 1 ? 19595 : 7471;
            cases.push_back({order,
                             1,
                             {u16s({65535, 0, 0, 0}), u16s({65535, 65535, 65535, 0}), u16s({0, 0, 0, 65535})},
                             {u16s({red}), u16s({65535}), u16s({0})},
                             ValueCase{4, u16s({65535, 0, 0, 0}), 11, u16s({red})}});
        }
        return cases;
    }
};

struct Deep16f {
    using Rgb = RgbModel16f;
    using Gray = RgbGrayModel16f;
    using RgbToGray = Rgb16fToGray;
    using ToRgb = ConvertToRgb16f;
    using GrayTo = ConvertGray16fTo;
    using ToGray = ConvertToGray16f;
    static constexpr std::uint32_t kRgbKind = 8, kRgbType = 4, kGrayKind = 11, kGrayType = 12;

    static ToGrayTable toGray()
    {
        // Levels outside the unit range clamp to 0 and 255.
        const Bytes clamped = {255, 0, 127, 255, 0, 0};
        // 0.5 * 255 = 127.5 is cut to 127, 1.5 is held at 255 and -1 at 0, and a NaN sample gives
        // 0. Apart from the NaN one, these pixels have equal samples, so both orders share one
        // expectation; the single red value tells the orders apart.
        return {
            6,
            {halves({1, 1, 1, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 1, kNaN, 0, 0, 1, -1, -1, -1, 1})},
            {{clamped}, {clamped}},
            {{4, halves({1, 0, 0, 0}), 7, {76}}, {4, halves({1, 0, 0, 0}), 7, {29}}}};
    }
    static ToRgbTable toRgb()
    {
        // The clear bit's alpha of 51 is neither 0 nor 255, so it shows that the model's alpha is
        // scaled, 51 / 255 = 0.2, and not replaced by a fixed one. 0x80 gives a set bit, then a
        // clear one.
        return {8,
                64,
                5,
                2,
                {255, 0},
                halves({1, 1, 1, 1, 0, 0, 0, 1}),
                51,
                255,
                2,
                {0x80},
                halves({1, 1, 1, 1, 0, 0, 0, static_cast<float>(51 / 255.0)}),
                halves({0, 0, 0, static_cast<float>(51 / 255.0)}),
                halves({1, 1, 1, 1})};
    }
    static GrayToTable grayTo()
    {
        // On the way to bytes infinity ends at 255 and NaN at 0. On the way to RGB nothing is
        // clamped: a level of 3 stays 3 in the three colour samples, with alpha 1.
        return {6,
                halves({1, 0.5f, 1.5f, -0.25f, kNaN, kInf}),
                {255, 127, 255, 0, 0, 255},
                2,
                halves({1, 3}),
                halves({1, 1, 1, 1, 3, 3, 3, 1}),
                48,
                {12, halves({1}), 7, {255}},
                {12, halves({1}), 4, halves({1, 1, 1, 1})}};
    }
    static std::vector<ToGrayLevelsCase> toGrayLevels()
    {
        // Order 2: the third sample is red. Levels above 1.0 are kept.
        return {{2, 3, {halves({1, 1, 1, 1, 0, 0, 1, 1, 2, 2, 2, 1})}, {halves({1, 0.299f, 2})}, std::nullopt}};
    }
};

// Here the RGB pixel type is 5, where the two 16-bit samples share type 4.
struct Deep32f {
    using Rgb = RgbModel32f;
    using Gray = RgbGrayModel32f;
    using RgbToGray = Rgb32fToGray;
    using ToRgb = ConvertToRgb32f;
    using GrayTo = ConvertGray32fTo;
    using ToGray = ConvertToGray32f;
    static constexpr std::uint32_t kRgbKind = 9, kRgbType = 5, kGrayKind = 12, kGrayType = 13;

    static ToGrayTable toGray()
    {
        // The same rules as for half floats: 0.5 becomes 127, 1.5 becomes 255, and NaN becomes 0
        // in either order.
        return {4,
                {floats({1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 1, kNaN, 0, 0, 1})},
                {{{76, 127, 255, 0}}, {{29, 127, 255, 0}}},
                {{5, floats({1, 0, 0, 0}), 7, {76}}, {5, floats({1, 0, 0, 0}), 7, {29}}}};
    }
    static ToRgbTable toRgb()
    {
        // Both bits are given alpha 255, so black is opaque here, unlike in the other two tables.
        // 0x40 puts the clear bit first.
        return {9,
                128,
                3,
                2,
                {0, 255},
                floats({0, 0, 0, 1, 1, 1, 1, 1}),
                255,
                255,
                2,
                {0x40},
                floats({0, 0, 0, 1, 1, 1, 1, 1}),
                floats({0, 0, 0, 1}),
                floats({1, 1, 1, 1})};
    }
    static GrayToTable grayTo()
    {
        // 0.25 * 255 = 63.75 is cut to 63, for a row as well as for a single value. The RGB side
        // keeps 2.5 as it is.
        return {6,
                floats({1, 0.5f, 1.5f, 0.25f, -1, kNaN}),
                {255, 127, 255, 63, 0, 0},
                1,
                floats({2.5f}),
                floats({2.5f, 2.5f, 2.5f, 1}),
                96,
                {13, floats({0.25f}), 7, {63}},
                {13, floats({2.5f}), 5, floats({2.5f, 2.5f, 2.5f, 1})}};
    }
    static std::vector<ToGrayLevelsCase> toGrayLevels()
    {
        return {{1, 2, {floats({1, 1, 1, 1, 0, 0, 0, 1})}, {floats({1, 0})}, std::nullopt}};
    }
};

template <class T> class DeepSampleTest : public ::testing::Test {
};

using DeepSamples = ::testing::Types<Deep16i, Deep16f, Deep32f>;

class DeepSampleNames {
public:
    // The returned text replaces the type's index in the test names; a new sample type would fall
    // into the last branch and be called Float.
    template <class T> static std::string GetName(int)
    {
        if constexpr (std::is_same_v<T, Deep16i>)
            return "Int16";
        else if constexpr (std::is_same_v<T, Deep16f>)
            return "Half";
        else
            return "Float";
    }
};

// Must stand before the first TYPED_TEST of this fixture, which needs the type list.
TYPED_TEST_SUITE(DeepSampleTest, DeepSamples, DeepSampleNames);

TYPED_TEST(DeepSampleTest, RgbToGrayReadsTheInputOrderAndClamps)
{
    const ToGrayTable t = TypeParam::toGray();
    for (std::int32_t order : {1, 2}) {
        // The converter takes the pointer over, so the source is not deleted here; it may be read
        // through this pointer as long as the converter lives.
        auto* source = new MemoryRowSource(typename TypeParam::Rgb(1, order), t.width, t.rows);
        typename TypeParam::RgbToGray converter(source);
        EXPECT_EQ(converter.getDataModel()->modelKind(), 3u);
        const auto rows = pullAll(converter);
        EXPECT_EQ(source->pulled(), static_cast<std::int32_t>(t.rows.size()));
        // Stops the test on a wrong row count, since the loop below indexes the expectations by
        // the converter's rows.
        ASSERT_EQ(rows.size(), t.rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(head(rows[r], t.expect[order - 1][r].size()), t.expect[order - 1][r]) << "order " << order;
        expectValue(converter, t.value[order - 1]);
    }
}

TYPED_TEST(DeepSampleTest, GrayAndBitonalSourcesBecomeRgbPixels)
{
    const ToRgbTable t = TypeParam::toRgb();
    // The second argument is the kind of the source, 3 for 8-bit gray and 4 for bitonal, and must
    // fit the model of the rows passed in.
    typename TypeParam::ToRgb fromGray(new MemoryRowSource(RgbGrayModel(), t.grayWidth, {t.grayRow}), 3);
    EXPECT_EQ(fromGray.getDataModel()->modelKind(), t.kind);
    EXPECT_EQ(fromGray.getDataModel()->bitsPerPixel(), t.bits);
    EXPECT_EQ(fromGray.getDataModel()->sampleFormat(), t.sampleFormat);
    EXPECT_EQ(head(pullAll(fromGray)[0], t.grayExpect.size()), t.grayExpect);

    BitonalModel bitonal;
    // The alphas have to be set before the row source is built, because it keeps a clone of the
    // model and would miss later changes.
    bitonal.setAlphaOf(0, t.alpha0);
    bitonal.setAlphaOf(1, t.alpha1);
    typename TypeParam::ToRgb fromBits(new MemoryRowSource(bitonal, t.bitsWidth, {t.bitsRow}), 4);
    EXPECT_EQ(head(pullAll(fromBits)[0], t.bitsExpect.size()), t.bitsExpect);

    // A clear bit becomes black with the bitonal alpha of 0; a gray byte of 255 becomes white;
    // a value of the output's type is left as it is.
    expectValue(fromBits, {6, {0}, TypeParam::kRgbType, t.black});
    expectValue(fromGray, {7, {255}, TypeParam::kRgbType, t.white});
    expectValue(fromGray, {TypeParam::kRgbType, {9}, TypeParam::kRgbType, {9}});
    expectValue(fromGray, {TypeParam::kRgbType, {0x12}, TypeParam::kRgbType, {0x12}});
}

TYPED_TEST(DeepSampleTest, GrayLevelsBecomeBytesAndOpaqueRgb)
{
    const GrayToTable t = TypeParam::grayTo();
    // For this converter the second argument is the kind to produce: 3 gives gray bytes, and the
    // RGB kind further down makes the same class write RGB pixels.
    typename TypeParam::GrayTo toGray(new MemoryRowSource(typename TypeParam::Gray(), t.grayWidth, {t.levels}), 3);
    EXPECT_EQ(toGray.getDataModel()->modelKind(), 3u);
    EXPECT_EQ(head(pullAll(toGray)[0], t.grayExpect.size()), t.grayExpect);

    typename TypeParam::GrayTo toRgb(new MemoryRowSource(typename TypeParam::Gray(), t.rgbWidth, {t.rgbLevels}),
                                     static_cast<std::int32_t>(TypeParam::kRgbKind));
    EXPECT_EQ(toRgb.getDataModel()->modelKind(), TypeParam::kRgbKind);
    EXPECT_EQ(toRgb.getDataModel()->bitsPerPixel(), t.rgbBits);
    EXPECT_EQ(head(pullAll(toRgb)[0], t.rgbExpect.size()), t.rgbExpect);

    expectValue(toGray, t.toGrayValue);
    expectValue(toRgb, t.toRgbValue);
}

TYPED_TEST(DeepSampleTest, RgbBecomesLevelsInTheInputOrderAndEveryRowIsPulledOnce)
{
    for (const ToGrayLevelsCase& c : TypeParam::toGrayLevels()) {
        auto* source = new MemoryRowSource(typename TypeParam::Rgb(1, c.order), c.width, c.rows);
        // Here the second argument names the source kind again, while the output is the gray kind
        // checked below.
        typename TypeParam::ToGray converter(source, static_cast<std::int32_t>(TypeParam::kRgbKind));
        // Counted before the first pull, when the converter must still offer as many rows as its
        // source.
        EXPECT_EQ(converter.getRowsRemaining(), static_cast<std::int32_t>(c.rows.size()));
        EXPECT_EQ(converter.getDataModel()->modelKind(), TypeParam::kGrayKind);
        const auto rows = pullAll(converter);
        EXPECT_EQ(source->pulled(), static_cast<std::int32_t>(c.rows.size()));
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(head(rows[r], c.expect[r].size()), c.expect[r]) << "order " << c.order;

        // A level is left as it is; an RGB value becomes a level.
        expectValue(converter, {TypeParam::kGrayType, u16s({1234}), TypeParam::kGrayType, u16s({1234})});
        // The integer table supplies a value for each order; the half and float tables leave it
        // out.
        if (c.value)
            expectValue(converter, *c.value);
    }
}

} // namespace
} // namespace Ivra
