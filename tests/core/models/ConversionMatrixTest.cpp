// The conversion matrix of the twelve colour models as one table: which kinds each model converts
// to and from, which filter each create operation builds, and a known pixel through every filter.
//
// To add a model: give its kind a maker in makeModel(), its row in kMatrix, and its pixels in
// kPixelCases. Kinds without a maker are represented by StandInModel, a model of that kind with
// no conversions of its own, so every row is checked against all twelve kinds.

#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel5b.h"
#include "core/models/RgbPaletteModel.h"

#include "core/models/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using namespace Ivra;
using ModelTest::MemorySource;

class StandInModel : public DataModel, public ColorModelInterface {
public:
    explicit StandInModel(std::uint32_t kind) : DataModel(kind, 3, 3, 32), standInKind_(kind) {}
    std::uint32_t modelKind() const override { return standInKind_; }
    DataModel* clone() const override { return new StandInModel(standInKind_); }
    bool canConvertTo(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterTo(ColorModelInterface*, RowProviderInterface* in) override { return in; }
    bool canConvertFrom(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(ColorModelInterface*, RowProviderInterface* in) override { return in; }

private:
    std::uint32_t standInKind_;
};

// A colour-model side without a data-model side.
class NotADataModel : public ColorModelInterface {
public:
    bool canConvertTo(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterTo(ColorModelInterface*, RowProviderInterface* in) override { return in; }
    bool canConvertFrom(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(ColorModelInterface*, RowProviderInterface* in) override { return in; }
};

const std::uint32_t kTwoColours[2] = {0xFF0000FFu, 0x0000FF00u}; // opaque red, transparent green

// A model of the kind (channel order where the model has one); a stand-in for kinds not built here.
std::unique_ptr<DataModel> makeModel(int kind, int channelOrder = 1)
{
    switch (kind) {
    case 1:
        return std::make_unique<RgbModel>(1, channelOrder);
    case 2:
        return std::make_unique<RgbPaletteModel>(2, kTwoColours);
    case 3:
        return std::make_unique<RgbGrayModel>();
    case 4:
        return std::make_unique<BitonalModel>();
    case 5:
        return std::make_unique<RgbModel5b>(1, channelOrder, 1);
    default:
        return std::make_unique<StandInModel>(kind);
    }
}

ColorModelInterface* colourSide(DataModel* m) { return dynamic_cast<ColorModelInterface*>(m); }

struct MatrixRow {
    int kind;
    std::set<int> to;
    std::map<int, std::type_index> toFilter;
    std::set<int> from;
    std::map<int, std::type_index> fromFilter;
};

void PrintTo(const MatrixRow& row, std::ostream* os) { *os << "kind " << row.kind; }

std::type_index T(const std::type_info& t) { return std::type_index(t); }

const std::vector<MatrixRow> kMatrix = {
    {1, {1, 3}, {{3, T(typeid(RgbToGray))}},
     {1, 2, 3, 4}, {{2, T(typeid(ConvertToRgb))}, {3, T(typeid(ConvertToRgb))}, {4, T(typeid(ConvertToRgb))}}},
    {2, {1, 3}, {{1, T(typeid(ConvertPaletteTo))}, {3, T(typeid(ConvertPaletteTo))}},
     {3, 4}, {{3, T(typeid(ConvertToPalette))}, {4, T(typeid(ConvertToPalette))}}},
    {3, {1, 2, 4}, {{1, T(typeid(ConvertGrayTo))}, {2, T(typeid(ConvertGrayTo))}, {4, T(typeid(ConvertGrayTo))}},
     {1, 2, 4}, {{1, T(typeid(ConvertToGray))}, {2, T(typeid(ConvertToGray))}, {4, T(typeid(ConvertToGray))}}},
    {4, {1, 2, 3}, {{1, T(typeid(ConvertBitonalTo))}, {2, T(typeid(ConvertBitonalTo))}, {3, T(typeid(ConvertBitonalTo))}},
     {3}, {{3, T(typeid(GrayToBitonal))}}},
    {5, {1, 3, 5}, {{1, T(typeid(Rgb5bToRgb8))}, {3, T(typeid(Rgb5bToGray))}},
     {4, 5}, {{4, T(typeid(ConvertToRgb5b))}}},
};

class ConversionMatrixTest : public ::testing::TestWithParam<MatrixRow> {};

TEST_P(ConversionMatrixTest, RowMatchesTableAgainstAllTwelveKinds)
{
    const MatrixRow& row = GetParam();
    auto model = makeModel(row.kind);
    ColorModelInterface* self = colourSide(model.get());
    ASSERT_NE(self, nullptr);
    ASSERT_EQ(static_cast<int>(model->modelKind()), row.kind);

    for (int other = 1; other <= 12; ++other) {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " with kind " + std::to_string(other));
        auto otherModel = makeModel(other);
        ColorModelInterface* peer = colourSide(otherModel.get());
        EXPECT_EQ(self->canConvertTo(peer), row.to.count(other) == 1);
        EXPECT_EQ(self->canConvertFrom(peer), row.from.count(other) == 1);

        // To: the input has this model.
        auto* input = new MemorySource(*model, 2, {{0, 0, 0, 0, 0, 0, 0, 0}});
        RowProviderInterface* result = self->createConverterTo(peer, input);
        auto filter = row.toFilter.find(other);
        if (filter == row.toFilter.end()) {
            EXPECT_EQ(result, input);
        } else {
            ASSERT_NE(result, input);
            EXPECT_EQ(std::type_index(typeid(*result)), filter->second);
        }
        delete result; // a converter deletes its input with it

        // From: the input has the other model.
        input = new MemorySource(*otherModel, 2, {{0, 0, 0, 0, 0, 0, 0, 0}});
        result = self->createConverterFrom(peer, input);
        filter = row.fromFilter.find(other);
        if (filter == row.fromFilter.end()) {
            EXPECT_EQ(result, input);
        } else {
            ASSERT_NE(result, input);
            EXPECT_EQ(std::type_index(typeid(*result)), filter->second);
        }
        delete result; // a converter deletes its input with it
    }
}

TEST_P(ConversionMatrixTest, ArgumentWithoutDataModelSideIsRefusedAndInputReturned)
{
    auto model = makeModel(GetParam().kind);
    ColorModelInterface* self = colourSide(model.get());
    NotADataModel stranger;
    EXPECT_FALSE(self->canConvertTo(&stranger));
    EXPECT_FALSE(self->canConvertFrom(&stranger));
    MemorySource input(*model, 1, {{0}});
    EXPECT_EQ(self->createConverterTo(&stranger, &input), &input);
    EXPECT_EQ(self->createConverterFrom(&stranger, &input), &input);
}

INSTANTIATE_TEST_SUITE_P(Models, ConversionMatrixTest, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

// A known row through one converter. `viaFrom` builds it with the target model's
// createConverterFrom, otherwise with the source model's createConverterTo.
struct PixelCase {
    std::string name;
    std::function<std::unique_ptr<DataModel>()> source;
    std::function<std::unique_ptr<DataModel>()> target;
    bool viaFrom;
    std::int32_t width;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;  // the row's leading bytes
    std::uint32_t outKind, outBits; // model of the converter's rows
    std::uint32_t outOrder;
};

auto rgb(int alpha, int order) { return [=] { return std::unique_ptr<DataModel>(new RgbModel(alpha, order)); }; }
auto gray() { return [] { return std::unique_ptr<DataModel>(new RgbGrayModel()); }; }
auto grayWithAlpha(std::uint8_t level, std::uint8_t alpha)
{
    return [=] {
        auto m = std::make_unique<RgbGrayModel>();
        m->setAlphaOf(level, alpha);
        return std::unique_ptr<DataModel>(std::move(m));
    };
}
auto palette() { return [] { return std::unique_ptr<DataModel>(new RgbPaletteModel(2, kTwoColours)); }; }
auto bitonal() { return [] { return std::unique_ptr<DataModel>(new BitonalModel()); }; }
auto rgb5b(int order, int layout)
{
    return [=] { return std::unique_ptr<DataModel>(new RgbModel5b(layout == 1, order, layout)); };
}

const std::vector<PixelCase> kPixelCases = {
    // 8-bit RGB to gray, red in the first byte under order 1, in the third under order 2.
    {"RgbToGrayOrder1", rgb(1, 1), gray(), false, 2, {255, 0, 0, 255, 10, 20, 30, 0}, {76, 18}, 3, 8, 1},
    {"RgbToGrayOrder2", rgb(1, 2), gray(), false, 2, {255, 0, 0, 255, 30, 20, 10, 0}, {29, 18}, 3, 8, 1},
    {"GrayFromRgbOrder1", rgb(0, 1), gray(), true, 1, {0, 0, 255, 255}, {29}, 3, 8, 1},
    {"GrayFromRgbOrder2", rgb(0, 2), gray(), true, 1, {0, 0, 255, 255}, {76}, 3, 8, 1},
    // Gray to RGB: 24 bits with all alphas opaque, 32 bits when a level has alpha.
    {"GrayToRgbOpaque", gray(), rgb(1, 1), false, 2, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}, 1, 24, 1},
    {"GrayToRgbAlpha", grayWithAlpha(7, 100), rgb(1, 2), false, 2, {7, 8}, {7, 7, 7, 100, 8, 8, 8, 255}, 1, 32, 1},
    {"RgbFromGray", grayWithAlpha(7, 100), rgb(1, 1), true, 1, {7}, {7, 7, 7, 100}, 1, 32, 1},
    {"GrayToPalette", gray(), palette(), false, 2, {200, 3}, {200, 3}, 2, 8, 1},
    {"GrayToBitonal", gray(), bitonal(), false, 3, {128, 127, 255}, {0xA0}, 4, 1, 1},
    {"BitonalFromGray", gray(), bitonal(), true, 3, {128, 127, 255}, {0xA0}, 4, 1, 1},
    {"PaletteFromGray", gray(), palette(), true, 2, {200, 3}, {200, 3}, 2, 8, 1},
    // Palette: index 1 is transparent green; an index past the two entries is opaque black.
    {"PaletteToRgb", palette(), rgb(1, 1), false, 3, {0, 1, 9}, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255}, 1, 32, 1},
    {"RgbFromPalette", palette(), rgb(1, 1), true, 3, {0, 1, 9}, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255}, 1, 32, 1},
    {"PaletteToGray", palette(), gray(), false, 3, {0, 1, 9}, {76, 150, 0}, 3, 8, 1},
    {"GrayFromPalette", palette(), gray(), true, 3, {0, 1, 9}, {76, 150, 0}, 3, 8, 1},
    // Bitonal: 0xA5 is white, black, white, black, black, white, black, white.
    {"BitonalToGray", bitonal(), gray(), false, 8, {0xA5}, {255, 0, 255, 0, 0, 255, 0, 255}, 3, 8, 1},
    {"GrayFromBitonal", bitonal(), gray(), true, 3, {0xA5}, {255, 0, 255}, 3, 8, 1},
    {"BitonalToRgb", bitonal(), rgb(0, 2), false, 2, {0x80}, {255, 255, 255, 255, 0, 0, 0, 255}, 1, 32, 1},
    {"RgbFromBitonal", bitonal(), rgb(0, 2), true, 2, {0x40}, {0, 0, 0, 255, 255, 255, 255, 255}, 1, 32, 1},
    {"BitonalToPalette", bitonal(), palette(), false, 3, {0xA0}, {1, 0, 1}, 2, 8, 1},
    {"PaletteFromBitonal", bitonal(), palette(), true, 3, {0xA0}, {1, 0, 1}, 2, 8, 1},
    {"Rgb5bFromBitonal", bitonal(), rgb5b(1, 1), true, 2, {0x80}, {0xFF, 0xFF, 0x00, 0x80}, 5, 16, 2},
    // 5-bit RGB: 0x001F has its low field full (red under order 1, blue under 2); 0xF800 of 5:6:5
    // has its high field full.
    {"Rgb5bToGrayOrder1", rgb5b(1, 1), gray(), false, 1, {0x1F, 0x80}, {76}, 3, 8, 1},
    {"Rgb5bToGrayOrder2", rgb5b(2, 1), gray(), false, 1, {0x1F, 0x80}, {29}, 3, 8, 1},
    {"Rgb5bToRgb8Order1", rgb5b(1, 2), rgb(1, 1), false, 1, {0x00, 0xF8}, {0, 0, 255, 255}, 1, 32, 1},
    {"Rgb5bToRgb8Order2", rgb5b(2, 2), rgb(1, 1), false, 1, {0x00, 0xF8}, {255, 0, 0, 255}, 1, 32, 1},
    {"Rgb5bToRgb8AlphaBit", rgb5b(1, 1), rgb(1, 1), false, 2, {0xFF, 0x7F, 0xFF, 0xFF},
     {255, 255, 255, 0, 255, 255, 255, 255}, 1, 32, 1},
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class ConversionPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(ConversionPixelTest, KnownRowConvertsToKnownBytes)
{
    const PixelCase& c = GetParam();
    auto source = c.source();
    auto target = c.target();
    auto* input = new MemorySource(*source, c.width, {c.in, c.in});
    RowProviderInterface* made = c.viaFrom
                                     ? colourSide(target.get())->createConverterFrom(colourSide(source.get()), input)
                                     : colourSide(source.get())->createConverterTo(colourSide(target.get()), input);
    ASSERT_NE(made, input);
    std::unique_ptr<RowProviderInterface> converter(made);

    DataModel* out = converter->getDataModel();
    EXPECT_EQ(out->modelKind(), c.outKind);
    EXPECT_EQ(out->bitsPerPixel(), c.outBits);
    EXPECT_EQ(out->channelOrder(), c.outOrder);
    EXPECT_EQ(converter->getRowsRemaining(), 2);
    EXPECT_TRUE(converter->isValid());

    const auto rows = ModelTest::pullAll(*converter);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(input->pulls, 2);
    EXPECT_EQ(converter->getRowsRemaining(), 0);
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), c.out.size());
        EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + c.out.size()), c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, ConversionPixelTest, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return info.param.name; });

} // namespace
