#include "core/base/Exceptions.h"
#include "core/models/ColorModelConverter.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel10.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel32f.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Ivra {
namespace {

using testing::KindOnlyModel;
using testing::MemoryRowSource;
using testing::NotAModel;

// Table rows fill these fields by position, and seven of them share one type, so a swapped pair
// still compiles. RgbModel10(0, 1) reads as kind 6, pixel type 3, data type 3, 30 bits, sample
// format 3, channel order 1, tile class 2.
struct AttributeCase {
    const char* name;
    // Returns a new object that the caller must own; the test puts it straight into a unique_ptr.
    std::function<DataModel*()> make;
    std::uint32_t kind, pixelType, dataType, bitsPerPixel, sampleFormat, channelOrder, tileClass;
};

class DeepModelAttributesTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(DeepModelAttributesTest, ModelAndItsCloneReportTheTable)
{
    const AttributeCase& c = GetParam();
    std::unique_ptr<DataModel> model(c.make());
    std::unique_ptr<DataModel> copy(model->clone());
    // Model and clone run through the same checks, so an attribute that clone() drops or resets
    // shows up as a mismatch with the table.
    for (const DataModel* m : {model.get(), copy.get()}) {
        EXPECT_EQ(m->modelKind(), c.kind);
        EXPECT_EQ(m->pixelType(), c.pixelType);
        EXPECT_EQ(m->dataType(), c.dataType);
        EXPECT_EQ(m->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(m->channelOrder(), c.channelOrder);
        EXPECT_EQ(m->layoutCode(), 0u);
        EXPECT_EQ(m->preferredTileSizeClass(), c.tileClass);
    }
    EXPECT_EQ(model->sampleFormat(), c.sampleFormat);
    EXPECT_TRUE(model->equals(*copy));
    // equals() ignores the C++ class, so the dynamic type is compared separately; a clone()
    // inherited from a base would fail here.
    EXPECT_EQ(typeid(*model), typeid(*copy));
    EXPECT_NE(dynamic_cast<ColorModelInterface*>(copy.get()), nullptr);
}

// With two constructor arguments the first is the alpha flag and the second the channel order; a
// single argument is a bit count. Any non-zero alpha counts as present, so RgbModel16i(5, 1) has
// 64 bits like RgbModel16i(1, 1). Bit counts are not taken literally: RgbModel16i(32) reports 64
// and RgbModel32f(64) reports 128, while RgbModel16i(48) stays at 48. RgbModel16f(64) differs from
// the default model in its sample format, 3 instead of 5.
INSTANTIATE_TEST_SUITE_P(
    Models, DeepModelAttributesTest,
    ::testing::Values(
        AttributeCase{"Rgb10Default", [] { return new RgbModel10(); }, 6, 3, 3, 32, 3, 1, 2},
        AttributeCase{"Rgb10NoAlpha", [] { return new RgbModel10(0, 1); }, 6, 3, 3, 30, 3, 1, 2},
        AttributeCase{"Rgb10BlueFirst", [] { return new RgbModel10(1, 2); }, 6, 3, 3, 32, 3, 2, 2},
        AttributeCase{"Rgb16iNoAlpha", [] { return new RgbModel16i(0, 1); }, 7, 4, 4, 48, 3, 1, 1},
        AttributeCase{"Rgb16iBlueFirst", [] { return new RgbModel16i(1, 2); }, 7, 4, 4, 64, 3, 2, 1},
        AttributeCase{"Rgb16iOddAlpha", [] { return new RgbModel16i(5, 1); }, 7, 4, 4, 64, 3, 1, 1},
        AttributeCase{"Rgb16iBits32", [] { return new RgbModel16i(32); }, 7, 4, 4, 64, 3, 1, 1},
        AttributeCase{"Rgb16iBits48", [] { return new RgbModel16i(48); }, 7, 4, 4, 48, 3, 1, 1},
        AttributeCase{"Rgb16fDefault", [] { return new RgbModel16f(); }, 8, 4, 4, 64, 5, 1, 1},
        AttributeCase{"Rgb16fAlphaOrder", [] { return new RgbModel16f(1, 1); }, 8, 4, 4, 64, 5, 1, 1},
        AttributeCase{"Rgb16fBits64", [] { return new RgbModel16f(64); }, 8, 4, 4, 64, 3, 1, 1},
        AttributeCase{"Rgb16fNoAlphaBlueFirst", [] { return new RgbModel16f(0, 2); }, 8, 4, 4, 48, 5, 2, 1},
        AttributeCase{"Rgb32fDefault", [] { return new RgbModel32f(); }, 9, 5, 5, 128, 3, 1, 0},
        AttributeCase{"Rgb32fNoAlpha", [] { return new RgbModel32f(0, 1); }, 9, 5, 5, 96, 3, 1, 0},
        AttributeCase{"Rgb32fBlueFirst", [] { return new RgbModel32f(1, 2); }, 9, 5, 5, 128, 3, 2, 0},
        AttributeCase{"Rgb32fNoAlphaBlueFirst", [] { return new RgbModel32f(0, 2); }, 9, 5, 5, 96, 3, 2, 0},
        AttributeCase{"Rgb32fBits64", [] { return new RgbModel32f(64); }, 9, 5, 5, 128, 3, 1, 0},
        AttributeCase{"Gray16i", [] { return new RgbGrayModel16i(); }, 10, 11, 2, 16, 3, 0, 2},
        AttributeCase{"Gray16f", [] { return new RgbGrayModel16f(); }, 11, 12, 2, 16, 3, 0, 2},
        AttributeCase{"Gray32f", [] { return new RgbGrayModel32f(); }, 12, 13, 3, 32, 3, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepModelsTest, ChannelOrdersOtherThanOneAndTwoThrowTheModelsMessage)
{
    auto messageOf = [](auto&& make) -> std::string {
        try {
            make();
        } catch (const IVRAException& e) {
            return e.what();
        }
        // A constructor that accepts the bad order yields this text, so the comparison fails with
        // a readable message. Exceptions of other types are not caught here and fail the test by
        // themselves.
        return "no exception";
    };
    EXPECT_EQ(messageOf([] { RgbModel10(1, 0); }), "RgbModel10::constructor invalid channel order");
    EXPECT_EQ(messageOf([] { RgbModel16i(1, 3); }), "RgbModel16i::constructor invalid channel order");
    EXPECT_EQ(messageOf([] { RgbModel16f(0, -1); }), "RgbModel16f::constructor invalid channel order");
    EXPECT_EQ(messageOf([] { RgbModel32f(1, 5); }), "RgbModel32f::constructor invalid channel order");
}

TEST(DeepModelsTest, EqualityFollowsKindDataTypeAndBitsOnly)
{
    EXPECT_FALSE(RgbGrayModel16i().equals(RgbGrayModel16f()));
    // Both have pixel type 4, data type 4 and 64 bits; kind 7 against kind 8 is the sole
    // difference of the three compared attributes.
    EXPECT_FALSE(RgbModel16i(64).equals(RgbModel16f(64)));
    EXPECT_EQ(RgbModel16i(64).pixelType(), RgbModel16f(64).pixelType());
    EXPECT_TRUE(RgbModel16f().equals(RgbModel16f(1, 1)));
    // Sample formats 5 and 3 differ here, yet the models are equal; the next line does the same
    // for channel orders 1 and 2.
    EXPECT_TRUE(RgbModel16f().equals(RgbModel16f(64)));
    EXPECT_TRUE(RgbModel32f(0, 1).equals(RgbModel32f(0, 2)));
    EXPECT_FALSE(RgbModel32f(0, 1).equals(RgbModel32f(1, 1)));
    EXPECT_FALSE(RgbModel10(0, 1).equals(RgbModel10(1, 1)));
    // Row length comes from the data type, not from bitsPerPixel: 3 pixels of data type 5 take 3 *
    // 16 = 48 bytes, so a 96-bit model without alpha still stores four floats per pixel.
    EXPECT_EQ(DataModel::rowBytes(3, RgbModel32f().dataType()), 48);

    // Alpha, order and sample format are all set away from at least one other constructor's
    // result, so a clone built with default arguments would report 64 bits and order 1.
    std::unique_ptr<DataModel> clone(RgbModel16f(0, 2).clone());
    EXPECT_EQ(clone->bitsPerPixel(), 48u);
    EXPECT_EQ(clone->channelOrder(), 2u);
    EXPECT_EQ(clone->sampleFormat(), 5u);
}

// ---- the conversion matrix of these models

struct MatrixCase {
    // The can sets and the filter sets differ where a conversion is allowed but needs no work:
    // RgbModel10 accepts its own kind 6, yet hands the input back for it.
    const char* name;
    std::function<DataModel*()> make;
    std::set<std::uint32_t> to; // canConvertTo
    std::set<std::uint32_t> toFilter; // createConverterTo builds a filter
    std::set<std::uint32_t> from; // canConvertFrom
    std::set<std::uint32_t> fromFilter;
};

class DeepModelMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

// Data type of a source of the given kind, so that converters built over it read whole rows.
std::uint32_t dataTypeOfKind(std::uint32_t kind)
{
    // The values agree with the attribute table: kinds 6 and 12 use data type 3, kinds 7 and 8 use
    // 4, kind 9 uses 5. Kind 0 falls to the default.
    switch (kind) {
    case 4: return 0;
    case 2:
    case 3: return 1;
    case 5:
    case 10:
    case 11: return 2;
    case 1:
    case 6:
    case 12: return 3;
    case 7:
    case 8: return 4;
    case 9: return 5;
    default: return 1;
    }
}

TEST_P(DeepModelMatrixTest, AnswersAndBuildsExactlyTheListedConversions)
{
    const MatrixCase& c = GetParam();
    std::unique_ptr<DataModel> owner(c.make());
    // A sideways cast from the DataModel base to the colour interface of the same object; owner
    // keeps the ownership.
    auto* model = dynamic_cast<ColorModelInterface*>(owner.get());
    ASSERT_NE(model, nullptr);
    for (std::uint32_t kind = 0; kind <= 12; ++kind) {
        // Lives on the stack for one pass of the loop, and both converters made against it are
        // deleted before it goes.
        KindOnlyModel other(kind, dataTypeOfKind(kind));
        EXPECT_EQ(model->canConvertTo(&other), c.to.count(kind) == 1) << "to " << kind;
        EXPECT_EQ(model->canConvertFrom(&other), c.from.count(kind) == 1) << "from " << kind;

        // To: the input has this model; from: the input has the other model.
        auto* toInput = new MemoryRowSource(*owner, 3, {{}, {}});
        RowProviderInterface* to = model->createConverterTo(&other, toInput);
        if (c.toFilter.count(kind)) {
            ASSERT_NE(to, toInput) << "to " << kind;
            EXPECT_EQ(to->getSize(), (Size{3, 2}));
            EXPECT_EQ(to->getDataModel()->modelKind(), kind);
            EXPECT_EQ(to->getRowsRemaining(), 2);
        } else {
            EXPECT_EQ(to, toInput) << "to " << kind;
        }
        // One delete covers both outcomes: the pointer is either the input itself or a converter
        // that has taken the input over. Deleting toInput as well would free it twice.
        delete to;

        auto* fromInput = new MemoryRowSource(other, 3, {{}, {}});
        RowProviderInterface* from = model->createConverterFrom(&other, fromInput);
        if (c.fromFilter.count(kind)) {
            ASSERT_NE(from, fromInput) << "from " << kind;
            EXPECT_EQ(from->getDataModel()->modelKind(), owner->modelKind());
            EXPECT_EQ(from->getRowsRemaining(), 2);
        } else {
            EXPECT_EQ(from, fromInput) << "from " << kind;
        }
        delete from;
    }

    // Without a DataModel part there is no kind to read, so both questions must be answered with
    // no and the input must come back. One source serves both calls because neither may take it
    // over.
    NotAModel notAModel;
    EXPECT_FALSE(model->canConvertTo(&notAModel));
    EXPECT_FALSE(model->canConvertFrom(&notAModel));
    auto* input = new MemoryRowSource(*owner, 1, {{}});
    EXPECT_EQ(model->createConverterTo(&notAModel, input), input);
    EXPECT_EQ(model->createConverterFrom(&notAModel, input), input);
    delete input;
}

// The four sets are to, to with a filter, from, from with a filter. The RGB models list their own
// kind in the can sets and leave it out of the filter sets; the gray models do not list theirs at
// all.
INSTANTIATE_TEST_SUITE_P(
    Models, DeepModelMatrixTest,
    ::testing::Values(
        MatrixCase{"Rgb10", [] { return new RgbModel10(); }, {3, 1, 8, 9, 6}, {3, 1, 8, 9}, {4, 3, 6}, {4, 3}},
        MatrixCase{"Rgb16i", [] { return new RgbModel16i(1, 1); }, {3, 1, 7}, {3, 1}, {4, 3, 7}, {4, 3}},
        MatrixCase{"Rgb16f", [] { return new RgbModel16f(); }, {3, 1, 8, 9}, {3, 1, 9}, {4, 3, 8}, {4, 3}},
        MatrixCase{"Rgb32f", [] { return new RgbModel32f(); }, {3, 1, 8, 9}, {3, 1, 8}, {4, 3, 9}, {4, 3}},
        MatrixCase{"Gray16i", [] { return new RgbGrayModel16i(); }, {7, 3}, {7, 3}, {7}, {7}},
        MatrixCase{"Gray16f", [] { return new RgbGrayModel16f(); }, {8, 3}, {8, 3}, {8}, {8}},
        MatrixCase{"Gray32f", [] { return new RgbGrayModel32f(); }, {9, 3}, {9, 3}, {9}, {9}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 16-bit integer RGB to 8-bit RGB

struct ToRgb8Case {
    const char* name;
    std::int32_t alpha, channelOrder;
};

class Rgb16iToRgb8Test : public ::testing::TestWithParam<ToRgb8Case> {};

// Every 16-bit level in every channel, against v / 257 truncated in floating point: what the 16-bit
// gray converters give and ImageMagick 6 (Q16) writes as 8-bit samples of 16-bit data.
TEST_P(Rgb16iToRgb8Test, EveryLevelTruncatesToItsEightBitLevel)
{
    const ToRgb8Case& c = GetParam();
    constexpr std::int32_t kWidth = 65536;
    auto sample = [](std::uint32_t v, int channel) -> std::uint16_t {
        // Each channel runs through all 65536 levels once in its own order: odd multipliers
        // permute the 16-bit values. Neighbouring samples therefore differ, and a mixed-up channel
        // is noticed.
        const std::uint32_t mixed[4] = {v, 65535 - v, (v * 7919u) & 0xFFFFu, (v * 40503u + 12345u) & 0xFFFFu};
        return static_cast<std::uint16_t>(mixed[channel]);
    };
    std::vector<std::uint8_t> in(8 * std::size_t(kWidth));
    for (std::uint32_t v = 0; v < 65536; ++v)
        for (int ch = 0; ch < 4; ++ch) {
            // Samples are stored low byte first, two bytes each and four to a pixel, so pixel v
            // begins at byte 8 * v.
            in[8 * v + 2 * ch] = static_cast<std::uint8_t>(sample(v, ch));
            in[8 * v + 2 * ch + 1] = static_cast<std::uint8_t>(sample(v, ch) >> 8);
        }
    auto* rows = new MemoryRowSource(RgbModel16i(c.alpha, c.channelOrder), kWidth, {in});
    RgbModel target(1, 1);
    RgbModel16i model(c.alpha, c.channelOrder);
    std::unique_ptr<RowProviderInterface> converter(model.createConverterTo(&target, rows));
    ASSERT_NE(converter.get(), rows);
    const DataModel* out = converter->getDataModel();
    EXPECT_EQ(out->modelKind(), 1u);
    // The target was built with order 1 and alpha, but the output follows the source model in
    // both: order 2 stays 2, and a source without alpha gives 24 bits.
    EXPECT_EQ(out->channelOrder(), static_cast<std::uint32_t>(c.channelOrder));
    EXPECT_EQ(out->bitsPerPixel(), c.alpha ? 32u : 24u);

    DataBuffer row;
    row.allocate(converter->getRowBytes());
    converter->getNextRow(row);
    const std::uint8_t* px = row.buffer();
    for (std::uint32_t v = 0; v < 65536; ++v)
        for (int ch = 0; ch < 4; ++ch) {
            const std::uint32_t s = sample(v, ch);
            // 256 gives 0, 257 gives 1, 65534 gives 254 and 65535 gives 255. Without alpha the
            // fourth byte is still written, as 255, so pixels stay four bytes apart even at 24
            // bits.
            const std::uint32_t want =
                ch == 3 && c.alpha == 0 ? 255u : static_cast<std::uint32_t>(std::floor(s / 257.0));
            ASSERT_EQ(px[4 * v + ch], want) << "level " << s << " channel " << ch;
        }

    // A single value (a clear or key colour) converts as the rows do.
    PixelValue value(PixelType::kRaw64);
    // Pixel 40000 starts with samples 40000 and 25535, which become 155 and 99. The value is
    // converted in place and must match the four bytes the row conversion wrote for that pixel.
    std::memcpy(value.value, in.data() + 8 * 40000, 8);
    dynamic_cast<ColorConverter&>(*converter).forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, PixelType::kRgba8);
    EXPECT_EQ(0, std::memcmp(value.value, px + 4 * 40000, 4));
}

INSTANTIATE_TEST_SUITE_P(Models, Rgb16iToRgb8Test,
                         ::testing::Values(ToRgb8Case{"AlphaRedFirst", 1, 1}, ToRgb8Case{"AlphaBlueFirst", 1, 2},
                                           ToRgb8Case{"OpaqueRedFirst", 0, 1}, ToRgb8Case{"OpaqueBlueFirst", 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Ivra
