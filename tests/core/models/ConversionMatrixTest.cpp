// The conversion matrix of the twelve colour models as one table: which kinds each model converts
// to and from, which filter each create operation builds, and a known pixel through every filter.
//
// To add a model: give its kind a maker in makeModel(), its row in kMatrix, and its pixels in
// kPixelCases. Kinds without a maker are represented by StandInModel, a model of that kind with
// no conversions of its own, so every row is checked against all twelve kinds.

#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel10.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/HdrToDisplay.h"

#include "core/models/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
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
    // The base gets fixed format values; only the kind matters to the models this one is paired
    // with.
    explicit StandInModel(std::uint32_t kind) : DataModel(kind, 3, 3, 32), mStandInKind(kind) {}
    std::uint32_t modelKind() const override { return mStandInKind; }
    DataModel* clone() const override { return new StandInModel(mStandInKind); }
    bool canConvertTo(ColorModelInterface*) override { return false; }
    // Handing the input back unchanged is how a create operation says it built nothing, so the
    // caller still holds exactly one object to delete.
    RowProviderInterface* createConverterTo(ColorModelInterface*, RowProviderInterface* in) override { return in; }
    bool canConvertFrom(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(ColorModelInterface*, RowProviderInterface* in) override { return in; }

private:
    std::uint32_t mStandInKind;
};

// A colour-model side without a data-model side.
class NotADataModel : public ColorModelInterface {
public:
    // The class does not derive from DataModel, so a sideways cast from its ColorModelInterface to
    // DataModel gives null.
    bool canConvertTo(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterTo(ColorModelInterface*, RowProviderInterface* in) override { return in; }
    bool canConvertFrom(ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(ColorModelInterface*, RowProviderInterface* in) override { return in; }
};

// The low byte is red and the top byte alpha, so in memory on a little-endian machine the entries
// read 255, 0, 0, 255 and 0, 255, 0, 0, as the palette cases expect.
const std::uint32_t kTwoColours[2] = {0xFF0000FFu, 0x0000FF00u}; // opaque red, transparent green

// A model of the kind (channel order where the model has one); a stand-in for kinds not built here.
std::unique_ptr<DataModel> makeModel(int kind, int channelOrder = 1)
{
    // The channel order reaches only kinds 1 and 5 to 9. The palette, gray and bitonal makers
    // ignore it, so for those kinds both orders give the same model.
    switch (kind) {
    case 1: return std::make_unique<RgbModel>(1, channelOrder);
    case 2: return std::make_unique<RgbPaletteModel>(2, kTwoColours);
    case 3: return std::make_unique<RgbGrayModel>();
    case 4: return std::make_unique<BitonalModel>();
    // Layout 1 is the one with an alpha bit, which is why the alpha argument is 1 as well.
    case 5: return std::make_unique<RgbModel5b>(1, channelOrder, 1);
    case 6: return std::make_unique<RgbModel10>(1, channelOrder);
    case 7: return std::make_unique<RgbModel16i>(1, channelOrder);
    case 8: return std::make_unique<RgbModel16f>(1, channelOrder);
    case 9: return std::make_unique<RgbModel32f>(1, channelOrder);
    case 10: return std::make_unique<RgbGrayModel16i>();
    case 11: return std::make_unique<RgbGrayModel16f>();
    case 12: return std::make_unique<RgbGrayModel32f>();
    default: return std::make_unique<StandInModel>(kind);
    }
}

// The cast goes sideways between two bases of the concrete model and gives null when the model has
// no colour side. The result points into the same object, so it must not be used after the model
// is gone.
ColorModelInterface* colourSide(DataModel* m) { return dynamic_cast<ColorModelInterface*>(m); }

// One model's expected behaviour towards all kinds. A kind listed in a set but absent from the
// matching filter map is one the model accepts while its create operation returns the input as it
// is; in the table this is always the model's own kind, such as 1 to 1.
struct MatrixRow {
    int kind;
    std::set<int> to;
    // std::type_index is used because std::type_info cannot be copied into a map. It has no
    // default constructor, so entries are looked up with find(), not with operator[].
    std::map<int, std::type_index> toFilter;
    std::set<int> from;
    std::map<int, std::type_index> fromFilter;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing row would be
// printed as raw bytes.
void PrintTo(const MatrixRow& row, std::ostream* os) { *os << "kind " << row.kind; }

std::type_index T(const std::type_info& t) { return std::type_index(t); }

// The two directions are separate entries and need not mirror each other: kind 5 converts to 1,
// yet kind 1 does not convert from 5. Where both sides offer the same pair they may build
// different filters: 1 to 3 gives RgbToGray when asked of kind 1, but ConvertToGray when asked of
// kind 3. A change to one model's conversions therefore means checking the rows of both kinds.
const std::vector<MatrixRow> kMatrix = {
    {1,
     {1, 3, 8, 9},
     {{3, T(typeid(RgbToGray))}, {8, T(typeid(Rgb8ToRgb16f))}, {9, T(typeid(Rgb8ToRgb32f))}},
     {1, 2, 3, 4},
     {{2, T(typeid(ConvertToRgb))}, {3, T(typeid(ConvertToRgb))}, {4, T(typeid(ConvertToRgb))}}},
    {2,
     {1, 3},
     {{1, T(typeid(ConvertPaletteTo))}, {3, T(typeid(ConvertPaletteTo))}},
     {3, 4},
     {{3, T(typeid(ConvertToPalette))}, {4, T(typeid(ConvertToPalette))}}},
    {3,
     {1, 2, 4},
     {{1, T(typeid(ConvertGrayTo))}, {2, T(typeid(ConvertGrayTo))}, {4, T(typeid(ConvertGrayTo))}},
     {1, 2, 4},
     {{1, T(typeid(ConvertToGray))}, {2, T(typeid(ConvertToGray))}, {4, T(typeid(ConvertToGray))}}},
    {4,
     {1, 2, 3},
     {{1, T(typeid(ConvertBitonalTo))}, {2, T(typeid(ConvertBitonalTo))}, {3, T(typeid(ConvertBitonalTo))}},
     {3},
     {{3, T(typeid(GrayToBitonal))}}},
    {5,
     {1, 3, 5, 8, 9},
     {{1, T(typeid(Rgb5bToRgb8))},
      {3, T(typeid(Rgb5bToGray))},
      {8, T(typeid(Rgb5bToRgb16f))},
      {9, T(typeid(Rgb5bToRgb32f))}},
     {4, 5},
     {{4, T(typeid(ConvertToRgb5b))}}},
    {6,
     {1, 3, 6, 8, 9},
     {{1, T(typeid(Rgb10ToRgb8))},
      {3, T(typeid(Rgb10ToGray))},
      {8, T(typeid(Rgb10ToRgb16f))},
      {9, T(typeid(Rgb10ToRgb32f))}},
     {3, 4, 6},
     {{3, T(typeid(ConvertToRgb10))}, {4, T(typeid(ConvertToRgb10))}}},
    {7,
     {1, 3, 7},
     {{1, T(typeid(Rgb16iToRgb))}, {3, T(typeid(Rgb16iToGray))}},
     {3, 4, 7},
     {{3, T(typeid(ConvertToRgb16i))}, {4, T(typeid(ConvertToRgb16i))}}},
    {8,
     {1, 3, 8, 9},
     {{1, T(typeid(ConvertHDRtoDisplay))}, {3, T(typeid(Rgb16fToGray))}, {9, T(typeid(Rgb16fToRgb32f))}},
     {3, 4, 8},
     {{3, T(typeid(ConvertToRgb16f))}, {4, T(typeid(ConvertToRgb16f))}}},
    {9,
     {1, 3, 8, 9},
     {{1, T(typeid(ConvertHDRtoDisplay))}, {3, T(typeid(Rgb32fToGray))}, {8, T(typeid(Rgb32fToRgb16f))}},
     {3, 4, 9},
     {{3, T(typeid(ConvertToRgb32f))}, {4, T(typeid(ConvertToRgb32f))}}},
    {10,
     {3, 7},
     {{3, T(typeid(ConvertGray16iTo))}, {7, T(typeid(ConvertGray16iTo))}},
     {7},
     {{7, T(typeid(ConvertToGray16i))}}},
    {11,
     {3, 8},
     {{3, T(typeid(ConvertGray16fTo))}, {8, T(typeid(ConvertGray16fTo))}},
     {8},
     {{8, T(typeid(ConvertToGray16f))}}},
    {12,
     {3, 9},
     {{3, T(typeid(ConvertGray32fTo))}, {9, T(typeid(ConvertGray32fTo))}},
     {9},
     {{9, T(typeid(ConvertToGray32f))}}},
};

class ConversionMatrixTest : public ::testing::TestWithParam<MatrixRow> {};

TEST_P(ConversionMatrixTest, RowMatchesTableAgainstAllTwelveKindsInBothChannelOrders)
{
    const MatrixRow& row = GetParam();
    // Each row is tried with 2 x 2 channel orders and 12 kinds, 48 pairs in all, because neither
    // the answers nor the filter classes may depend on the channel order.
    for (int order : {1, 2})
        for (int otherOrder : {1, 2})
            for (int other = 1; other <= 12; ++other) {
                // The pairs share one test, so the trace is what tells which of them failed.
                SCOPED_TRACE("kind " + std::to_string(row.kind) + " order " + std::to_string(order) + " with kind " +
                             std::to_string(other) + " order " + std::to_string(otherOrder));
                auto model = makeModel(row.kind, order);
                ColorModelInterface* self = colourSide(model.get());
                ASSERT_NE(self, nullptr);
                // Guards the table itself: a maker placed under the wrong kind would otherwise be
                // compared with another model's row.
                ASSERT_EQ(static_cast<int>(model->modelKind()), row.kind);
                auto otherModel = makeModel(other, otherOrder);
                ColorModelInterface* peer = colourSide(otherModel.get());
                // A set counts a key as 0 or 1, so the comparison turns membership into the
                // expected answer.
                EXPECT_EQ(self->canConvertTo(peer), row.to.count(other) == 1);
                EXPECT_EQ(self->canConvertFrom(peer), row.from.count(other) == 1);

                // To: the input has this model.
                auto* input = new MemorySource(*model, 2, {{0, 0, 0, 0, 0, 0, 0, 0}});
                // No row is pulled in this test, so the eight zero bytes of the source need not
                // cover two pixels of the wide kinds; at 128 bits each those would take 32 bytes.
                RowProviderInterface* result = self->createConverterTo(peer, input);
                auto filter = row.toFilter.find(other);
                if (filter == row.toFilter.end()) {
                    // Either the input comes back itself or a converter that owns it does. In both
                    // cases the one delete below frees the source exactly once.
                    EXPECT_EQ(result, input);
                } else {
                    // Checked first, since a returned input here means that no converter was built
                    // and its type would say nothing useful.
                    ASSERT_NE(result, input);
                    // typeid of the dereferenced pointer gives the dynamic type, so the exact
                    // class is required and a subclass would fail.
                    EXPECT_EQ(std::type_index(typeid(*result)), filter->second);
                }
                delete result; // a converter deletes its input with it

                // From: the input has the other model.
                input = new MemorySource(*otherModel, 2, {{0, 0, 0, 0, 0, 0, 0, 0}});
                // The roles are swapped: this model is now the target, and the peer describes the
                // rows being read.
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
    // This source can live on the stack only because both create calls must refuse and return it.
    // A converter built around it would try to delete it.
    MemorySource input(*model, 1, {{0}});
    EXPECT_EQ(self->createConverterTo(&stranger, &input), &input);
    EXPECT_EQ(self->createConverterFrom(&stranger, &input), &input);
}

// The suffix makes test names such as Kind10, so kinds must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Models, ConversionMatrixTest, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

// A known row through one converter. `viaFrom` builds it with the target model's
// createConverterFrom, otherwise with the source model's createConverterTo.
struct PixelCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    // Source and target are kept as factories rather than models. GoogleTest copies the cases,
    // which a unique_ptr member would prevent, and each test gets fresh models that no other test
    // has changed.
    std::function<std::unique_ptr<DataModel>()> source;
    std::function<std::unique_ptr<DataModel>()> target;
    bool viaFrom;
    std::int32_t width;
    // Bytes of one source row. The test feeds the same row twice.
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out; // the row's leading bytes
    // Checked against the model that the converter reports, which can differ from the requested
    // target: Rgb5bFromBitonal asks for order 1 and gets rows in order 2.
    std::uint32_t outKind, outBits; // model of the converter's rows
    // The deep gray outputs, kinds 10 to 12, report 0. Between half and float RGB an order 1
    // source gives order 2 rows with the outer channels swapped: 1, 0.5, 0.25 becomes 0.25, 0.5,
    // 1.
    std::uint32_t outOrder;
};

auto rgb(int alpha, int order)
{
    // The arguments are captured by value, because the factory runs long after this helper has
    // returned.
    return [=] { return std::unique_ptr<DataModel>(new RgbModel(alpha, order)); };
}
// With every level opaque, a conversion to RGB needs no alpha and is expected to yield 24 bits,
// even when the target was asked for with alpha.
auto gray()
{
    return [] { return std::unique_ptr<DataModel>(new RgbGrayModel()); };
}
auto grayWithAlpha(std::uint8_t level, std::uint8_t alpha)
{
    return [=] {
        auto m = std::make_unique<RgbGrayModel>();
        // Only this level changes; the others stay opaque. With level 7 at alpha 100, the row 7, 8
        // converts to alphas 100 and 255.
        m->setAlphaOf(level, alpha);
        return std::unique_ptr<DataModel>(std::move(m));
    };
}
auto palette()
{
    return [] { return std::unique_ptr<DataModel>(new RgbPaletteModel(2, kTwoColours)); };
}
// Rows of this model hold eight pixels per byte. The levels 128, 127, 255 become the bits 1, 0, 1,
// which is 0xA0 with the five unused bits zero.
auto bitonal()
{
    return [] { return std::unique_ptr<DataModel>(new BitonalModel()); };
}
auto rgb5b(int order, int layout)
{
    // The alpha argument follows from the layout: layout 1 has three 5-bit fields and an alpha
    // bit, while layout 2 spends all 16 bits on 5:6:5 and its pixels come out opaque.
    return [=] { return std::unique_ptr<DataModel>(new RgbModel5b(layout == 1, order, layout)); };
}

// Builds a factory for the given class. The arguments are copied into it, and with none the
// model's default constructor arguments apply.
template <class Model, class... Args> auto model(Args... args)
{
    return [=] { return std::unique_ptr<DataModel>(new Model(args...)); };
}

// Little-endian bytes of 16-bit words, of halves of the given values, of floats.
std::vector<std::uint8_t> u16s(std::initializer_list<std::uint16_t> v)
{
    // An 8-bit level n corresponds to n * 257 in 16 bits. The gray cases therefore expect 65535,
    // 257 and 256 to give 255, 1 and 0, with the fraction dropped.
    std::vector<std::uint8_t> out(v.size() * 2);
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}
std::vector<std::uint8_t> halfs(std::initializer_list<float> v)
{
    std::vector<std::uint8_t> out;
    for (float f : v) {
        // Each value goes through halfBitsOf() and is stored low byte first: 1.0 is 0x3C00 and
        // becomes 0x00, 0x3C.
        const std::uint16_t h = halfBitsOf(f);
        out.push_back(static_cast<std::uint8_t>(h & 0xFF));
        out.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return out;
}
// In the gray cases a float is scaled by 255, cut off and clamped: 0.25 gives 63.75 and so 63, and
// -3 gives 0.
std::vector<std::uint8_t> f32s(std::initializer_list<float> v)
{
    std::vector<std::uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}
// Serves the 10-bit RGB words, whose top two bits are alpha. 0x7FFFFFFF has 01 there, so its 8-bit
// alpha is 85, one third of 255.
std::vector<std::uint8_t> u32s(std::initializer_list<std::uint32_t> v)
{
    std::vector<std::uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}

// Rows made from 8-bit or 5-bit RGB for this target come out in order 1 whatever the source order:
// the bytes 255, 0, 128 under order 2 become 128 / 255, 0, 1.
auto rgb16f()
{
    return [] { return std::unique_ptr<DataModel>(new RgbModel16f()); };
}
auto rgb32f()
{
    return [] { return std::unique_ptr<DataModel>(new RgbModel32f()); };
}

std::vector<std::uint8_t> floatBytes(std::initializer_list<float> values)
{
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Takes bit patterns that are already halves, unlike halfs(), which converts from float. This
// keeps the expected values independent of halfBitsOf().
std::vector<std::uint8_t> halfBytes(std::initializer_list<std::uint16_t> bits)
{
    std::vector<std::uint8_t> out(bits.size() * 2);
    std::memcpy(out.data(), std::data(bits), out.size());
    return out;
}

// Floats of 128 / 255 and 16 / 31, and the half of 128 / 255, from Python struct 'f' and 'e'.
constexpr float k128 = 0.501960813999176f;
// Expected green of the word 0x8200 in layout 1: bits 5 to 9 hold 16, the other two fields are 0
// and the top bit makes it opaque.
constexpr float k16of31 = 0.5161290168762207f;
// 0x3804 is 0.5 * (1 + 4 / 1024) = 0.501953125, the half nearest to 0.50196; neighbouring halves
// there are about 0.0005 apart.
constexpr std::uint16_t kHalf128 = 0x3804, kHalfOne = 0x3C00;

// The expected grays agree with weights of 0.299, 0.587 and 0.114 for red, green and blue, rounded
// to nearest: full red gives 76.2 and so 76, full green 150, full blue 29, and the pixel 10, 20,
// 30 gives 18.15 and so 18. Cases that differ only in channel order feed the same kind of bytes,
// so swapped red and blue shows up as 76 against 29. Many pairs appear twice, once through the
// source model and once through the target model, because different filter classes may do the
// work.
const std::vector<PixelCase> kPixelCases = {
    // 8-bit RGB to float and half, red first out; 24-bit input is opaque whatever its 4th byte.
    {"Rgb8ToRgb32fOrder1", rgb(1, 1), rgb32f(), false, 1, {255, 0, 128, 255}, floatBytes({1, 0, k128, 1}), 9, 128, 1},
    {"Rgb8ToRgb32fOrder2", rgb(1, 2), rgb32f(), false, 1, {255, 0, 128, 255}, floatBytes({k128, 0, 1, 1}), 9, 128, 1},
    {"Rgb8ToRgb32f24Bit", rgb(0, 1), rgb32f(), false, 1, {0, 0, 0, 7}, floatBytes({0, 0, 0, 1}), 9, 128, 1},
    {"Rgb8ToRgb16fOrder1",
     rgb(1, 1),
     rgb16f(),
     false,
     1,
     {255, 0, 128, 0},
     halfBytes({kHalfOne, 0, kHalf128, 0}),
     8,
     64,
     1},
    {"Rgb8ToRgb16fOrder2",
     rgb(0, 2),
     rgb16f(),
     false,
     1,
     {255, 0, 128, 0},
     halfBytes({kHalf128, 0, kHalfOne, kHalfOne}),
     8,
     64,
     1},
    // 5-bit RGB to float and half: fields / 31 (green of 5:6:5 / 63), alpha by the alpha bit.
    {"Rgb5bToRgb32fLayout1",
     rgb5b(1, 1),
     rgb32f(),
     false,
     2,
     {0x00, 0x82, 0x1F, 0x00},
     floatBytes({0, k16of31, 0, 1, 1, 0, 0, 0}),
     9,
     128,
     1},
    {"Rgb5bToRgb32fOrder2", rgb5b(2, 1), rgb32f(), false, 1, {0x1F, 0x80}, floatBytes({0, 0, 1, 1}), 9, 128, 1},
    {"Rgb5bToRgb16fLayout2Order1",
     rgb5b(1, 2),
     rgb16f(),
     false,
     1,
     {0x00, 0xF8},
     halfBytes({0, 0, kHalfOne, kHalfOne}),
     8,
     64,
     1},
    {"Rgb5bToRgb16fLayout2Order2",
     rgb5b(2, 2),
     rgb16f(),
     false,
     1,
     {0x00, 0xF8},
     halfBytes({kHalfOne, 0, 0, kHalfOne}),
     8,
     64,
     1},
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
    {"RgbFromPalette",
     palette(),
     rgb(1, 1),
     true,
     3,
     {0, 1, 9},
     {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255},
     1,
     32,
     1},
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
    {"Rgb5bToRgb8AlphaBit",
     rgb5b(1, 1),
     rgb(1, 1),
     false,
     2,
     {0xFF, 0x7F, 0xFF, 0xFF},
     {255, 255, 255, 0, 255, 255, 255, 255},
     1,
     32,
     1},
    // 10-bit RGB: bits 0-9 are red under order 1, blue under 2; alpha bits 3 are opaque.
    {"Rgb10ToGrayOrder1", model<RgbModel10>(1, 1), gray(), false, 1, u32s({0xC00003FF}), {76}, 3, 8, 1},
    {"Rgb10ToGrayOrder2", model<RgbModel10>(1, 2), gray(), false, 1, u32s({0xC00003FF}), {29}, 3, 8, 1},
    {"Rgb10ToRgb8",
     model<RgbModel10>(1, 2),
     rgb(1, 1),
     false,
     2,
     u32s({0xC00003FF, 0x7FFFFFFF}),
     {0, 0, 255, 255, 255, 255, 255, 85},
     1,
     32,
     1},
    {"Rgb10ToRgb16f", model<RgbModel10>(1, 1), model<RgbModel16f>(), false, 1, u32s({0xFFFFFFFF}), halfs({1, 1, 1, 1}),
     8, 64, 1},
    {"Rgb10ToRgb32f", model<RgbModel10>(0, 1), model<RgbModel32f>(), false, 1, u32s({0x000003FF}), f32s({1, 0, 0, 1}),
     9, 128, 1},
    {"Rgb10FromGray",
     gray(),
     model<RgbModel10>(),
     true,
     3,
     {255, 128, 1},
     u32s({0xFFFFFFFF, 0xC0000000u | (514u << 20) | (514u << 10) | 514u, 0xC0000000u | (4u << 20) | (4u << 10) | 4u}),
     6,
     32,
     1},
    // 16-bit integer RGB.
    {"Rgb16iToGrayOrder1", model<RgbModel16i>(1, 1), gray(), false, 1, u16s({65535, 0, 0, 65535}), {76}, 3, 8, 1},
    {"Rgb16iToGrayOrder2", model<RgbModel16i>(1, 2), gray(), false, 1, u16s({65535, 0, 0, 65535}), {29}, 3, 8, 1},
    {"Rgb16iFromGray",
     gray(),
     model<RgbModel16i>(1, 1),
     true,
     2,
     {255, 1},
     u16s({65535, 65535, 65535, 65535, 257, 257, 257, 65535}),
     7,
     64,
     1},
    // Half-float RGB: to 8-bit RGB through the tone curve (100 saturates whatever the dither).
    {"Rgb16fToGray",
     model<RgbModel16f>(),
     gray(),
     false,
     2,
     halfs({0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 1}),
     {127, 255},
     3,
     8,
     1},
    {"Rgb16fToRgb32fOrder1", model<RgbModel16f>(1, 1), model<RgbModel32f>(), false, 1, halfs({1, 0, 0.25f, 1}),
     f32s({0.25f, 0, 1, 1}), 9, 128, 2},
    {"Rgb16fToRgb8", model<RgbModel16f>(1, 2), rgb(1, 1), false, 1, halfs({0, 0, 100, 1}), {255, 0, 0, 255}, 1, 32, 1},
    {"Rgb16fFromGray", gray(), model<RgbModel16f>(), true, 2, {255, 0}, halfs({1, 1, 1, 1, 0, 0, 0, 1}), 8, 64, 1},
    // Float RGB.
    {"Rgb32fToGrayOrder2", model<RgbModel32f>(1, 2), gray(), false, 1, f32s({1, 0, 0, 1}), {29}, 3, 8, 1},
    {"Rgb32fToRgb16fOrder1", model<RgbModel32f>(1, 1), model<RgbModel16f>(), false, 1, f32s({1, 0.5f, 0.25f, 1}),
     halfs({0.25f, 0.5f, 1, 1}), 8, 64, 2},
    {"Rgb32fToRgb8NoAlpha",
     model<RgbModel32f>(0, 1),
     rgb(1, 1),
     false,
     1,
     f32s({100, 0, 0, 0}),
     {255, 0, 0, 255},
     1,
     24,
     1},
    {"Rgb32fFromBitonal", bitonal(), model<RgbModel32f>(), true, 2, {0x80}, f32s({1, 1, 1, 1, 0, 0, 0, 1}), 9, 128, 1},
    // Deep gray.
    {"Gray16iToGray", model<RgbGrayModel16i>(), gray(), false, 3, u16s({65535, 257, 256}), {255, 1, 0}, 3, 8, 1},
    {"Gray16iToRgb16i", model<RgbGrayModel16i>(), model<RgbModel16i>(1, 1), false, 1, u16s({1234}),
     u16s({1234, 1234, 1234, 65535}), 7, 48, 1},
    {"Gray16iFromRgb16iOrder2", model<RgbModel16i>(1, 2), model<RgbGrayModel16i>(), true, 1, u16s({65535, 0, 0, 0}),
     u16s({7471}), 10, 16, 0},
    {"Gray16fToGray", model<RgbGrayModel16f>(), gray(), false, 2, halfs({1.5f, 0.25f}), {255, 63}, 3, 8, 1},
    {"Gray16fToRgb16f", model<RgbGrayModel16f>(), model<RgbModel16f>(), false, 1, halfs({1}), halfs({1, 1, 1, 1}), 8,
     48, 1},
    {"Gray16fFromRgb16f", model<RgbModel16f>(), model<RgbGrayModel16f>(), true, 1, halfs({2, 2, 2, 1}), halfs({2}), 11,
     16, 0},
    {"Gray32fToGray", model<RgbGrayModel32f>(), gray(), false, 2, f32s({0.25f, -3}), {63, 0}, 3, 8, 1},
    {"Gray32fToRgb32f", model<RgbGrayModel32f>(), model<RgbModel32f>(), false, 1, f32s({0.5f}),
     f32s({0.5f, 0.5f, 0.5f, 1}), 9, 96, 1},
    {"Gray32fFromRgb32f", model<RgbModel32f>(), model<RgbGrayModel32f>(), true, 1, f32s({1, 1, 1, 1}), f32s({1}), 12,
     32, 0},
};

// Shows the case by name in failure output instead of dumping the bytes of its members.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class ConversionPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(ConversionPixelTest, KnownRowConvertsToKnownBytes)
{
    const PixelCase& c = GetParam();
    // Both models are declared before the converter and are thus destroyed after it.
    auto source = c.source();
    auto target = c.target();
    // Two equal rows must give two equal results, which catches state carried over from the first
    // row. The raw pointer is kept to read the pull count later; the converter owns the object.
    auto* input = new MemorySource(*source, c.width, {c.in, c.in});
    // The same source feeds either path; the flag only decides which of the two models is asked to
    // build the converter.
    RowProviderInterface* made = c.viaFrom
                                     ? colourSide(target.get())->createConverterFrom(colourSide(source.get()), input)
                                     : colourSide(source.get())->createConverterTo(colourSide(target.get()), input);
    // A returned input would mean that the pair is not converted, and the checks below would then
    // describe the source instead of a converter.
    ASSERT_NE(made, input);
    // From here the converter is freed on every exit, failed assertions included, and the source
    // along with it.
    std::unique_ptr<RowProviderInterface> converter(made);

    // Belongs to the converter, so it is read but not deleted. These checks come before any pull,
    // which is why both rows must still remain.
    DataModel* out = converter->getDataModel();
    EXPECT_EQ(out->modelKind(), c.outKind);
    EXPECT_EQ(out->bitsPerPixel(), c.outBits);
    EXPECT_EQ(out->channelOrder(), c.outOrder);
    EXPECT_EQ(converter->getRowsRemaining(), 2);
    EXPECT_TRUE(converter->isValid());

    const auto rows = ModelTest::pullAll(*converter);
    ASSERT_EQ(rows.size(), 2u);
    // Each output row must cost exactly one source row. Reading the source is still valid here
    // because the converter that owns it is alive.
    EXPECT_EQ(input->pulls, 2);
    EXPECT_EQ(converter->getRowsRemaining(), 0);
    for (const auto& row : rows) {
        // Rows can be longer than the pixels they hold, so only the leading bytes are compared.
        // The size check stops the test before the range below could run past a short row.
        ASSERT_GE(row.size(), c.out.size());
        EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + c.out.size()), c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, ConversionPixelTest, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return info.param.name; });

} // namespace
