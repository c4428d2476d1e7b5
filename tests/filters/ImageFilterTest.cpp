/*
 * Exercises how a row filter takes ownership of its inputs, puts a colour converter in front of an
 * input whose model differs from the required one, and reports size, validity and errors. Sources
 * count their pulls and deletions in a Counters object, which each test declares before the
 * filters so that it outlives them. Rows are pulled from the outermost filter, and deleting that
 * filter deletes the chain behind it. An input refused by connectInput stays with the caller,
 * while one refused by a PassFilter constructor is deleted. The converter tests apply the same
 * ownership rules to makeConverter.
 */
#include "core/rows/ImageFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/Exceptions.h"
#include "filters/FilterTestSupport.h"

using namespace FilterTest;
using Ivra::DataModel;
using Ivra::ImageFilterException;
using Ivra::PixelValue;
using Ivra::RowProviderInterface;
using Ivra::Size;

namespace {

// Runs f and returns the code of the ImageFilterException it throws, or -1 if nothing is thrown.
// The codes expected in these tests are 0 and up, so -1 matches none of them. Another exception
// type is not caught here and fails the test.
int filterErrorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ImageFilterException& e) {
        return e.getErrorCode();
    }
    return -1;
}

// Returns the message by value, because the text from what() belongs to the exception, which is
// gone once the handler ends.
std::string filterErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ImageFilterException& e) {
        return e.what();
    }
    return "";
}

// A colour model that converts nothing.
class NoConversionModel : public DataModel, public Ivra::ColorModelInterface {
public:
    NoConversionModel() : DataModel(Ivra::ModelKind::kBitonal, 3, 0, 1) {}
    DataModel* clone() const override { return new NoConversionModel(); }
    // With this and canConvertFrom both false, neither side of a connection to a different colour
    // model offers a converter, so the connection has to be refused.
    bool canConvertTo(Ivra::ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterTo(Ivra::ColorModelInterface*, RowProviderInterface* in) override
    {
        return in;
    }
    bool canConvertFrom(Ivra::ColorModelInterface*) override { return false; }
    RowProviderInterface* createConverterFrom(Ivra::ColorModelInterface*, RowProviderInterface* in) override
    {
        return in;
    }
};

TEST(ImageFilterTest, ChainOfTwoConvertersPullsEachSourceRowOnceAndDeletesAsOne)
{
    Counters counters;
    auto* source = new CountingSource(TestGrayModel(), Size(5, 7), &counters);
    // Gray -> RGB (found on the required model's side), then RGB -> gray (the input's side).
    TestRgbModel rgb;
    TestGrayModel gray;
    auto* toRgb = new PassFilter(source, &rgb);
    RowProviderInterface* toRgbConverter = toRgb->getInput(0);
    ASSERT_NE(toRgbConverter, source);
    EXPECT_EQ(toRgbConverter->getRowsRemaining(), 7);
    EXPECT_EQ(toRgbConverter->getDataModel()->modelKind(), Ivra::ModelKind::kRgb);
    auto* outer = new PassFilter(toRgb, &gray);
    EXPECT_NE(outer->getInput(0), toRgb);
    EXPECT_EQ(outer->getDataModel()->modelKind(), Ivra::ModelKind::kGray);
    // Rows are padded: five gray bytes take 8 here, and nine take 16 in a later test.
    EXPECT_EQ(outer->getRowBytes(), 8);

    const auto rows = pullAll(*outer);
    ASSERT_EQ(rows.size(), 7u);
    // Seven pulls for seven rows show that neither converter reads a source row twice or skips
    // one.
    EXPECT_EQ(counters.pulls, 7);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(rows[r][i], (r * 16 + i) & 0xFF) << "row " << r << " pixel " << i;

    EXPECT_EQ(counters.deletions, 0);
    delete outer; // the sanitizer build checks that the converters and filters go too
    EXPECT_EQ(counters.deletions, 1);
}

TEST(ImageFilterTest, InputArrayGrowsByFiveKeepingOrderAndDeletesEachOnce)
{
    Counters counters;
    auto filter = std::make_unique<BareFilter>();
    std::vector<RowProviderInterface*> connected;
    // Eleven inputs go past two growth steps of five. Comparing all the earlier pointers after
    // each connection catches an entry lost or reordered when the array grows.
    for (int i = 0; i < 11; ++i) {
        RowProviderInterface* p = new CountingSource(TestGrayModel(), Size(2, 2), &counters);
        RowProviderInterface* given = p;
        ASSERT_TRUE(filter->connectInput(p));
        EXPECT_EQ(p, given);
        connected.push_back(p);
        EXPECT_EQ(filter->inputCount(), i + 1);
        for (int j = 0; j <= i; ++j)
            ASSERT_EQ(filter->getInput(j), connected[j]) << "after " << i + 1 << " inputs";
    }
    filter.reset();
    EXPECT_EQ(counters.deletions, 11);
}

TEST(ImageFilterTest, ConnectInputHandsBackTheInsertedConverter)
{
    Counters counters;
    BareFilter filter;
    TestGrayModel gray;
    TestRgbModel rgb;

    RowProviderInterface* same = new CountingSource(gray, Size(3, 1), &counters);
    RowProviderInterface* const sameGiven = same;
    ASSERT_TRUE(filter.connectInput(same, &gray));
    EXPECT_EQ(same, sameGiven);

    RowProviderInterface* other = new CountingSource(gray, Size(3, 1), &counters);
    RowProviderInterface* const otherGiven = other;
    ASSERT_TRUE(filter.connectInput(other, &rgb));
    EXPECT_NE(other, otherGiven);
    // connectInput takes the pointer by reference, so the caller's variable now names the inserted
    // converter, the same object that getInput returns. The source sits behind it.
    EXPECT_NE(dynamic_cast<TestGrayToRgb*>(other), nullptr);
    EXPECT_EQ(filter.getInput(1), other);
    EXPECT_EQ(filter.inputCount(), 2);
}

TEST(ImageFilterTest, RefusedConnectionLeavesTheInputWithTheCaller)
{
    Counters counters;
    BareFilter filter;
    TestRgbModel rgb;
    // A plain model has no colour side, so nothing converts it.
    RowProviderInterface* plain = new CountingSource(DataModel(0, 3, 1, 8), Size(3, 1), &counters);
    RowProviderInterface* const given = plain;
    // A refusal returns false without throwing, leaves the pointer and the input count alone and
    // deletes nothing, so the caller still has to delete the source.
    EXPECT_FALSE(filter.connectInput(plain, &rgb));
    EXPECT_EQ(plain, given);
    EXPECT_EQ(filter.inputCount(), 0);
    EXPECT_EQ(counters.deletions, 0);
    delete plain;

    // Both models have colour sides, but neither converts to or from the other.
    RowProviderInterface* rgbSource = new CountingSource(rgb, Size(3, 1), &counters);
    RowProviderInterface* const rgbGiven = rgbSource;
    NoConversionModel bitonal;
    EXPECT_FALSE(filter.connectInput(rgbSource, &bitonal));
    EXPECT_EQ(rgbSource, rgbGiven);
    EXPECT_EQ(filter.inputCount(), 0);
    delete rgbSource;
    EXPECT_EQ(counters.deletions, 2);
}

TEST(ImageFilterTest, AdoptedInputIsDeletedWhenRefused)
{
    Counters counters;
    TestRgbModel rgb;
    auto* plain = new CountingSource(DataModel(0, 3, 1, 8), Size(3, 1), &counters);
    // The constructor owns plain even though it fails, so the source is already deleted when the
    // exception arrives. A delete in this test would be a second one.
    EXPECT_EQ(filterErrorCode([&] { PassFilter f(plain, &rgb); }), 1);
    EXPECT_EQ(counters.deletions, 1);
}

TEST(ImageFilterTest, InitAndQueryErrorsCarryTheirCodes)
{
    Counters counters;
    TestGrayModel gray;

    BareFilter empty;
    EXPECT_EQ(filterErrorCode([&] { empty.init(Size(1, 1)); }), 1);
    EXPECT_EQ(filterErrorText([&] { empty.init(Size(1, 1)); }), "No valid inputs");
    EXPECT_EQ(filterErrorCode([&] { empty.getInput(0); }), 1);
    // Code 0 marks a query made before init, while code 1 above means that there is no input to
    // use.
    EXPECT_EQ(filterErrorCode([&] { empty.getSize(); }), 0);
    EXPECT_EQ(filterErrorText([&] { empty.getSize(); }), "Init has not been called");
    EXPECT_EQ(filterErrorCode([&] { empty.getDataModel(); }), 0);
    EXPECT_EQ(filterErrorCode([&] { empty.getRowBytes(); }), 0);

    BareFilter two;
    two.adoptInput(new CountingSource(gray, Size(4, 4), &counters));
    two.adoptInput(new CountingSource(gray, Size(4, 4), &counters));
    // The one-argument init takes its model from the single input. With two inputs there is no
    // single model to take, and the result is code 3.
    EXPECT_EQ(filterErrorCode([&] { two.init(Size(4, 4)); }), 3);
    EXPECT_EQ(filterErrorText([&] { two.init(Size(4, 4)); }), "Too many connected inputs");
    // The two-argument form does not look at the inputs.
    two.init(Size(9, 2), gray);
    EXPECT_EQ(two.getSize(), Size(9, 2));
    EXPECT_EQ(two.getRowBytes(), 16);
    EXPECT_EQ(filterErrorCode([&] { two.init(Size(4, 4), gray); }), 4);
    // This filter still has two inputs, so getting this text instead of the one above shows that
    // the check for a repeated init comes before the input count check.
    EXPECT_EQ(filterErrorText([&] { two.init(Size(4, 4)); }), "Init has already been called");

    BareFilter one;
    one.adoptInput(new CountingSource(gray, Size(4, 4), &counters));
    one.init(Size(2, 3));
    EXPECT_EQ(one.getSize(), Size(2, 3));
    // The filter holds its own copy of the input's model: a different object that compares equal.
    EXPECT_NE(one.getDataModel(), one.getInput(0)->getDataModel());
    EXPECT_TRUE(one.getDataModel()->equals(gray));
    EXPECT_EQ(filterErrorCode([&] { one.init(Size(2, 3)); }), 4);
}

TEST(ImageFilterTest, SpansAreForwardedOnlyToOneInputOfTheSameSize)
{
    Counters counters;
    TestGrayModel gray;
    std::int32_t first = -1, count = -1;

    PassFilter same(new ClippedSource(gray, Size(10, 2), &counters));
    // With one input of the filter's own size, columns mean the same on both sides, so the input's
    // answers pass through unchanged: first 3, count 2, and two ranges in total.
    EXPECT_TRUE(same.hasClippedRows());
    EXPECT_FALSE(same.getValidRange(first, count));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(same.getValidRangeCount(), 2);
    same.relayNotice();
    EXPECT_EQ(counters.relays, 1);

    BareFilter resized;
    resized.adoptInput(new ClippedSource(gray, Size(10, 2), &counters));
    resized.init(Size(7, 2), gray);
    EXPECT_FALSE(resized.hasClippedRows());
    // The filter is 7 wide and its input 10, so the input's columns do not apply. The filter
    // reports one range over its own full width instead, starting at 0 with count 7.
    EXPECT_TRUE(resized.getValidRange(first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(resized.getValidRangeCount(), 1);
    resized.relayNotice();
    // Relaying a notice needs a single input but not an equal size: the count rises here although
    // the ranges were not forwarded.
    EXPECT_EQ(counters.relays, 2);

    BareFilter two;
    // Both inputs have the filter's size, so the second input alone is what stops ranges and
    // notices from being forwarded.
    two.adoptInput(new ClippedSource(gray, Size(7, 2), &counters));
    two.adoptInput(new ClippedSource(gray, Size(7, 2), &counters));
    two.init(Size(7, 2), gray);
    EXPECT_FALSE(two.hasClippedRows());
    EXPECT_EQ(two.getValidRangeCount(), 1);
    two.relayNotice();
    EXPECT_EQ(counters.relays, 2);
}

TEST(ImageFilterTest, ValidOnlyWhenInitialisedWithValidInputs)
{
    Counters counters;
    TestGrayModel gray;
    BareFilter none;
    EXPECT_FALSE(none.isValid());
    none.init(Size(1, 1), gray);
    EXPECT_FALSE(none.isValid());

    BareFilter notInit;
    notInit.adoptInput(new CountingSource(gray, Size(1, 1), &counters));
    EXPECT_FALSE(notInit.isValid());
    notInit.init(Size(1, 1));
    EXPECT_TRUE(notInit.isValid());

    BareFilter two;
    two.adoptInput(new CountingSource(gray, Size(1, 1), &counters));
    auto* bad = new CountingSource(gray, Size(1, 1), &counters);
    bad->valid = false;
    // One invalid input is enough to make the filter invalid, even though the other one is valid
    // and init succeeds.
    two.adoptInput(bad);
    two.init(Size(1, 1), gray);
    EXPECT_FALSE(two.isValid());
}

TEST(ImageFilterTest, PixelValuesAreConvertedByEveryFilterUpstream)
{
    Counters counters;
    TestGrayModel gray;
    TestRgbModel rgb;

    PassFilter overSource(new CountingSource(gray, Size(1, 1), &counters));
    PixelValue untouched(Ivra::PixelType::kGray8);
    untouched.value[0] = 200;
    overSource.forwardToInputFilter(untouched);
    EXPECT_EQ(untouched.pixelType, Ivra::PixelType::kGray8);
    EXPECT_EQ(untouched.value[0], 200);

    // Gray source -> gray to RGB -> pass filter: the value leaves in the RGB representation.
    PassFilter rgbSide(new CountingSource(gray, Size(1, 1), &counters), &rgb);
    PixelValue v(Ivra::PixelType::kGray8);
    v.value[0] = 200;
    // The value starts in the source's representation and the inserted converter changes it on the
    // way out: gray 200 becomes (200, 200, 200, 255).
    rgbSide.forwardToInputFilter(v);
    EXPECT_EQ(v.pixelType, Ivra::PixelType::kRgba8);
    EXPECT_EQ(v.value[0], 200);
    EXPECT_EQ(v.value[1], 200);
    EXPECT_EQ(v.value[2], 200);
    EXPECT_EQ(v.value[3], 255);

    // Through both converters, and into the outer one's representation again.
    auto* inner = new PassFilter(new CountingSource(gray, Size(1, 1), &counters), &rgb);
    PassFilter grayAgain(inner, &gray);
    PixelValue w(Ivra::PixelType::kGray8);
    w.value[0] = 90;
    // Gray 90 becomes (90, 90, 90, 255) in the inner converter, and the outer one averages it back
    // to 270 / 3 = 90.
    grayAgain.forwardToInputFilter(w);
    EXPECT_EQ(w.pixelType, Ivra::PixelType::kGray8);
    EXPECT_EQ(w.value[0], 90);

    // A value of a type a converter does not read passes through it.
    PixelValue other(Ivra::PixelType::kGray32f);
    other.set(0.5f);
    rgbSide.forwardToInputFilter(other);
    EXPECT_EQ(other.pixelType, Ivra::PixelType::kGray32f);
    EXPECT_EQ(other.get<float>(), 0.5f);
}

// A converter whose set-up fails after it has taken its input.
class FailingConverter : public Ivra::ColorConverter {
public:
    FailingConverter(RowProviderInterface* input, const DataModel* required) : ColorConverter(input, 0, required)
    {
        inputModel();
        // The base class is fully built when this throws, so C++ runs its destructor, and the
        // input it took is deleted with it. makeConverter must not delete that input again.
        throw ImageFilterException("set-up failed", 99);
    }
    void getNextRow(Ivra::DataBuffer&) override {}
    void convertPixelValue(PixelValue&) override {}
};

TEST(ColorConverterTest, FailedConstructionDeletesTheInputOnce)
{
    Counters counters;
    TestGrayModel gray;
    TestRgbModel rgb;
    // Fails after connecting: the input is deleted with the half-built converter.
    EXPECT_EQ(filterErrorCode([&] {
                  Ivra::makeConverter<FailingConverter>(new CountingSource(gray, Size(2, 2), &counters),
                                                        static_cast<const DataModel*>(nullptr));
              }),
              99);
    EXPECT_EQ(counters.deletions, 1);
    // Fails to connect (a plain input cannot become RGB): "No valid inputs", input deleted.
    EXPECT_EQ(filterErrorCode([&] {
                  Ivra::makeConverter<FailingConverter>(
                      new CountingSource(DataModel(0, 3, 1, 8), Size(2, 2), &counters),
                      static_cast<const DataModel*>(&rgb));
              }),
              1);
    // Code 1 instead of 99 means that the throw in the constructor body was not reached. Even on
    // this earlier failure the input is deleted exactly once.
    EXPECT_EQ(counters.deletions, 2);
}

TEST(ColorConverterTest, ShortInputRowsAreReadAsZerosNotPastTheBuffer)
{
    Counters counters;
    // An 8-bit plain input of width 5 has rows of 8 bytes; the RGBA reader needs 20.
    auto* input = new CountingSource(DataModel(0, 3, 1, 8), Size(5, 2), &counters);
    std::unique_ptr<RowProviderInterface> converter(Ivra::makeConverter<TestRgbToGray>(input, 3u));
    EXPECT_EQ(converter->getRowsRemaining(), 2);
    const auto rows = pullAll(*converter);
    ASSERT_EQ(rows.size(), 2u);
    // Row 0 holds bytes 0..7 then zeros: pixel 0 = (0+1+2)/3, pixel 1 = (4+5+6)/3, the rest 0.
    EXPECT_EQ(rows[0][0], 1);
    EXPECT_EQ(rows[0][1], 5);
    EXPECT_EQ(rows[0][2], 0);
    EXPECT_EQ(rows[0][3], 0);
    EXPECT_EQ(rows[0][4], 0);
    // The missing bytes are filled with zeros and not fetched from the next row: two output rows
    // cost two pulls.
    EXPECT_EQ(counters.pulls, 2);
}

TEST(ColorConverterTest, WideningConverterFillsTheCallersRowInPlace)
{
    Counters counters;
    std::unique_ptr<RowProviderInterface> converter(
        Ivra::makeConverter<TestGrayToRgb>(new CountingSource(TestGrayModel(), Size(3, 1), &counters), 1u));
    // Three pixels of four bytes make 12, padded to 16. The comparison below stops at byte 12 so
    // that it does not depend on the padding.
    EXPECT_EQ(converter->getRowBytes(), 16);
    const auto rows = pullAll(*converter);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<unsigned char> expected = {0, 0, 0, 255, 1, 1, 1, 255, 2, 2, 2, 255};
    EXPECT_EQ(std::vector<unsigned char>(rows[0].begin(), rows[0].begin() + 12), expected);
    EXPECT_EQ(converter->getRowsRemaining(), 0);
}

} // namespace
