/*
 * Exercises the resize factory and the filters it chains, using synthetic row sources that record
 * how they are read. A test builds a source, hands it to createScaleFilter or straight to a
 * filter, drains the result with pullAll, then checks the chain's make-up, size, pixels and the
 * source's read and skip counts. Ownership follows the result: a non-null chain deletes its
 * source, while a null return or the input itself leaves the source with the caller. Expected
 * pixels come from index formulas for point sampling and from a double-precision resize of the
 * same stages for the kernel passes.
 */
#include "filters/ScaleFactory.h"

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/ResampleReference.h"
#include "filters/Scale.h"
#include "filters/ScalePlan.h"
#include "filters/XResampler.h"
#include "filters/YResampler.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

using namespace ResampleReference;
using Ivra::DataBuffer;
using Ivra::DataModel;
using Ivra::RowProviderInterface;
using Ivra::Size;

// Rows made by a function of (row, bytes); checks the rows are pulled in order and never past
// the end, and counts reads. With `composer`, also a row composer that counts skips.
class GeneratedSource : public RowProviderInterface {
public:
    using Fill = std::function<void(int row, std::uint8_t* data)>;
    // The model is cloned, so callers may pass a temporary or a local. The fill is stored and runs
    // only when rows are pulled, so whatever it captures by reference must outlive the chain that
    // owns this source.
    GeneratedSource(const DataModel& model, int width, int height, Fill fill)
        : mModel(model.clone()), mWidth(width), mHeight(height), mFill(std::move(fill))
    {
    }
    void getNextRow(DataBuffer& row) override
    {
        // EXPECT does not stop the function, so the test on mNext below is still needed to keep
        // the fill from being asked for a row that does not exist.
        EXPECT_LT(mNext, mHeight) << "row pulled past the end";
        EXPECT_GE(row.size(), getRowBytes());
        if (mNext < mHeight) {
            mFill(mNext, row.data());
        }
        // Counted even for a pull past the end, so the reads checks in the tests fail as well.
        ++reads;
        ++mNext;
    }
    std::int32_t getRowsRemaining() override { return mHeight - mNext; }
    Size getSize() override { return {mWidth, mHeight}; }
    DataModel* getDataModel() override { return mModel.get(); }
    // The fill may write this many bytes and no more; the width is in pixels, so a 64-pixel
    // bitonal row is 8 bytes.
    std::int64_t getRowBytes() override { return DataModel::rowBytes(mWidth, mModel->dataType()); }

    int reads = 0;
    int skips = 0;

protected:
    // Moves on without running the fill. There is no range check here: a skip past the end shows
    // up as reads plus skips exceeding the height, which several tests compare.
    void advance()
    {
        ++skips;
        ++mNext;
    }

private:
    std::unique_ptr<DataModel> mModel;
    int mWidth, mHeight;
    Fill mFill;
    // Index of the next row. Reads and skips both advance it, so it equals their sum and the fill
    // sees the true row number even after rows were skipped.
    int mNext = 0;
};

// Adds the skipping interface to the same source. Tests choose between the two classes to decide
// whether a filter can pass over rows without reading them.
class ComposerSource final : public GeneratedSource, public Ivra::RowComposer {
public:
    using GeneratedSource::GeneratedSource;
    // Shares the base's row position, so a skip followed by a read delivers the row after the
    // skipped one.
    void skipRow() override { advance(); }
};

// Pulls every row into exactly sized buffers, so a sanitizer build sees any overrun.
std::vector<std::vector<std::uint8_t>> pullAll(RowProviderInterface& p)
{
    std::vector<std::vector<std::uint8_t>> out;
    const std::int64_t bytes = p.getRowBytes();
    DataBuffer row(bytes);
    // Taken once before the loop, because the count falls as rows are pulled; testing it live
    // against r would stop halfway.
    const int rows = p.getRowsRemaining();
    for (int r = 0; r < rows; ++r) {
        // The buffer is reused, so without this fill a byte the filter forgot to write would still
        // hold the previous row's value and could pass for a correct one.
        std::memset(row.data(), 0xEE, static_cast<size_t>(bytes));
        p.getNextRow(row);
        out.emplace_back(row.data(), row.data() + bytes);
    }
    EXPECT_EQ(p.getRowsRemaining(), 0);
    return out;
}

// Class names of a chain, outermost first, down to (not including) the source.
std::vector<std::string> chainOf(RowProviderInterface* p)
{
    // The walk ends at the first provider that is not an ImageFilter, which is how the source
    // stays out of the list. A null pointer gives an empty list, so comparing names of a missing
    // chain fails without crashing.
    std::vector<std::string> names;
    while (auto* f = dynamic_cast<Ivra::ImageFilter*>(p)) {
        if (dynamic_cast<Ivra::Scale*>(f))
            names.push_back("Scale");
        else if (dynamic_cast<Ivra::RgbXResampler*>(f))
            names.push_back("RgbX");
        else if (dynamic_cast<Ivra::RgbYResampler*>(f))
            names.push_back("RgbY");
        else if (dynamic_cast<Ivra::GrayXResampler*>(f))
            names.push_back("GrayX");
        else if (dynamic_cast<Ivra::GrayYResampler*>(f))
            names.push_back("GrayY");
        else if (dynamic_cast<Ivra::BitonalXResampler*>(f))
            names.push_back("BitonalX");
        else
            names.push_back("other");
        if (f->inputCount() == 0) {
            break;
        }
        // Only the first input is followed; that is enough for the linear chains tested here.
        p = f->getInput(0);
    }
    return names;
}

// Sets all four bytes of each pixel to v, the fourth included. The caller keeps ownership until it
// calls release() to hand the source to a filter.
std::unique_ptr<GeneratedSource> flatRgb(int w, int h, std::uint8_t v = 0x55)
{
    return std::make_unique<GeneratedSource>(
        Ivra::RgbModel(), w, h, [w, v](int, std::uint8_t* d) { std::memset(d, v, static_cast<size_t>(w) * 4); });
}

TEST(ScaleFactoryTest, SameSizeReturnsTheInputItself)
{
    // Stays in a unique_ptr because the factory returns this very pointer; wrapping the result in
    // a second owner would delete it twice.
    auto src = flatRgb(30, 20);
    for (int kernel : {0, 6}) {
        EXPECT_EQ(Ivra::createScaleFilter(src.get(), {30, 20}, kernel, true, false, false, nullptr), src.get());
    }
}

TEST(ScaleFactoryTest, ChainsFollowTheStagingRules)
{
    struct Case {
        int sw, sh, tw, th;
        std::vector<std::string> chain;
    };
    // Names run from the output back to the source, so RgbY, RgbX, Scale means point sampling runs
    // first, then the X pass, then the Y pass. The 20 to 400 enlargement has point sampling at
    // both ends. An exact half and a slight reduction (1000 to 980) are left to point sampling
    // alone.
    for (const Case& c : {Case{4000, 3000, 250, 200, {"RgbY", "RgbX", "Scale"}},
                          Case{20, 20, 400, 400, {"Scale", "RgbX", "RgbY", "Scale"}},
                          Case{1000, 800, 500, 400, {"Scale"}}, Case{1000, 800, 980, 790, {"Scale"}}}) {
        // Released because the chain becomes the owner; the raw pointer is good only while the
        // chain lives.
        auto* src = flatRgb(c.sw, c.sh).release();
        std::unique_ptr<RowProviderInterface> chain(
            Ivra::createScaleFilter(src, {c.tw, c.th}, 6, true, false, false, nullptr));
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chainOf(chain.get()), c.chain);
        EXPECT_EQ(chain->getSize(), (Size{c.tw, c.th}));
        EXPECT_TRUE(chain->isValid());
    }
}

TEST(ScaleFactoryTest, GrayWithPartialAlphaUsesTheRgbPassesOnlyWhenAskedTo)
{
    Ivra::RgbGrayModel gray;
    // Gives gray level 10 an alpha of 128. Each source pixel is level 10, so the expected output
    // is the same flat value whatever weights the kernel uses.
    gray.setAlphaOf(10, 128);
    for (bool alpha : {false, true}) {
        auto* src = new GeneratedSource(gray, 300, 300, [](int, std::uint8_t* d) { std::memset(d, 10, 300); });
        std::unique_ptr<RowProviderInterface> chain(
            Ivra::createScaleFilter(src, {100, 100}, 6, true, alpha, false, nullptr));
        ASSERT_NE(chain, nullptr);
        // The first name is the outermost filter, whose format decides how the rows below are
        // indexed: four bytes a pixel for RgbY, one for GrayY.
        EXPECT_EQ(chainOf(chain.get())[0], alpha ? "RgbY" : "GrayY");
        const auto rows = pullAll(*chain);
        if (alpha) {
            // Pixel 50 starts at byte 200 of its row and its alpha is byte 203.
            EXPECT_EQ(rows[50][4 * 50 + 3], 128) << "the level's alpha is resampled with it";
            EXPECT_EQ(rows[50][4 * 50], 10);
        } else {
            EXPECT_EQ(rows[50][50], 10);
        }
    }
}

TEST(ScaleFactoryTest, BitonalHalfComesOutAsGray)
{
    // A row is 64 pixels in 8 bytes. Odd rows are all ones; even rows repeat four zeros and four
    // ones, so both directions have something to average.
    auto* src = new GeneratedSource(Ivra::BitonalModel(), 64, 64,
                                    [](int r, std::uint8_t* d) { std::memset(d, r % 2 ? 0xFF : 0x0F, 8); });
    std::unique_ptr<RowProviderInterface> chain(Ivra::createScaleFilter(src, {32, 32}, 6, true, false, false, nullptr));
    ASSERT_NE(chain, nullptr);
    // The X pass runs first and turns bits into gray bytes, which lets an ordinary gray Y pass
    // follow. The same exact half on RGB, in the staging test above, takes a single point-sampling
    // step instead.
    EXPECT_EQ(chainOf(chain.get()), (std::vector<std::string>{"GrayY", "BitonalX"}));
    EXPECT_EQ(chain->getDataModel()->modelKind(), Ivra::ModelKind::kGray);
    const auto rows = pullAll(*chain);
    EXPECT_EQ(rows.size(), 32u);
}

TEST(ScaleFactoryTest, ModelsWithoutPassesGiveNullAndKeepTheInput)
{
    // A stand-in with the 16-bit gray kind: point sampling works, kernel passes do not exist.
    const DataModel gray16(Ivra::ModelKind::kGray16i, 3, Ivra::DataType::k16Bit, 16);
    // Kept in a unique_ptr because the expected null return leaves the source with the caller. The
    // height ratio of 0.3 is what calls for a kernel pass; the exact half below does not.
    auto src = std::make_unique<GeneratedSource>(gray16, 1000, 1000, [](int, std::uint8_t*) {});
    EXPECT_EQ(Ivra::createScaleFilter(src.get(), {500, 300}, 6, true, false, false, nullptr), nullptr);
    // Handed over raw, since this call is expected to succeed and the chain then owns the source.
    auto* src2 = new GeneratedSource(gray16, 1000, 1000, [](int, std::uint8_t*) {});
    std::unique_ptr<RowProviderInterface> chain(
        Ivra::createScaleFilter(src2, {500, 500}, 6, true, false, false, nullptr));
    EXPECT_EQ(chainOf(chain.get()), (std::vector<std::string>{"Scale"}));
    // A void value with anything but plain float data.
    const float v = 0.0f;
    // The pointer to v is what makes this call fail: the same flat RGB source is resized without
    // trouble elsewhere when the void value is null.
    auto rgb = flatRgb(100, 100);
    EXPECT_EQ(Ivra::createScaleFilter(rgb.get(), {20, 20}, 6, true, false, false, &v), nullptr);
    // Plain 8-bit samples have no colour model to resample under.
    const DataModel plain8(0, 3, Ivra::DataType::k8Bit, 8);
    auto p8 = std::make_unique<GeneratedSource>(plain8, 100, 100, [](int, std::uint8_t*) {});
    EXPECT_EQ(Ivra::createScaleFilter(p8.get(), {20, 20}, 6, true, false, false, nullptr), nullptr);
}

// Point sampling of the photo: rows by floor((i + 0.5) x ratio), columns by trunc(i x ratio + 0.5).
TEST(ScaleFactoryTest, PointSamplingMatchesTheIndexFormulasExactly)
{
    // The fill below reads the photo by reference, so the photo is declared outside the loop and
    // outlives every chain.
    const Photo photo = loadRose();
    for (auto [tw, th] : {std::pair{97, 61}, std::pair{500, 333}, std::pair{13, 300}}) {
        auto* src = new ComposerSource(Ivra::RgbModel(), photo.width, photo.height, [&](int r, std::uint8_t* d) {
            for (int x = 0; x < photo.width; ++x) {
                std::memcpy(d + 4 * x, &photo.rgb[(r * photo.width + x) * 3], 3);
                // Stores the column number in the fourth byte, so the output tells directly which
                // source column was picked, even where neighbouring colours match. The comparison
                // with sx below holds only for photos up to 256 pixels wide, as the value is cut
                // to a byte.
                d[4 * x + 3] = static_cast<std::uint8_t>(x);
            }
        });
        std::unique_ptr<RowProviderInterface> chain(
            Ivra::createScaleFilter(src, {tw, th}, 0, true, false, false, nullptr));
        const auto rows = pullAll(*chain);
        const double ry = double(photo.height) / th, rx = double(photo.width) / tw;
        for (int y = 0; y < th; ++y) {
            // With 100 source rows and 50 target rows the ratio is 2: target row 0 takes
            // floor(1.0) = 1 and row 49 takes floor(99.0) = 99. The minimum guards the last row
            // against rounding up in the product.
            const int sy = std::min(static_cast<int>(std::floor((y + 0.5) * ry)), photo.height - 1);
            for (int x = 0; x < tw; ++x) {
                int sx;
                // Integer halving: for a target of 97 this branch covers sources up to 48 pixels
                // wide. Such widths need their own rule, because the formula in the other branch
                // could give an index equal to the width.
                if (photo.width <= tw / 2) {
                    // Repeat mode: source pixel k covers the output run of its count.
                    sx = -1;
                    int sum = 0;
                    for (int k = 0; k < photo.width && sx < 0; ++k) {
                        // The sum is the first output column after pixel k's run. For 2 pixels
                        // stretched to 5, the ends are trunc(3.0) = 3 and trunc(5.5) = 5, so pixel
                        // 0 fills columns 0 to 2 and pixel 1 fills 3 and 4.
                        sum = static_cast<int>(std::trunc((k + 1) * (double(tw) / photo.width) + 0.5));
                        if (x < sum)
                            sx = k;
                    }
                } else {
                    // Here rx is above 0.5, so the last column gives width - rx + 0.5, which is
                    // below the width, and the index stays in range.
                    sx = x == 0 ? 0 : static_cast<int>(std::trunc(x * rx + 0.5));
                }
                ASSERT_EQ(0, std::memcmp(&rows[y][4 * x], &photo.rgb[(sy * photo.width + sx) * 3], 3))
                    << tw << "x" << th << " at " << x << "," << y;
                ASSERT_EQ(rows[y][4 * x + 3], sx);
            }
        }
        // Rows may stay untouched after the last sampled one, hence an upper bound and not an
        // equality. The source is still alive because the chain holds it until the end of the loop
        // body.
        EXPECT_LE(src->reads + src->skips, photo.height);
    }
}

// ---- Mitchell over the photo in every family the factory builds ----

struct FamilyCase {
    // One pixel format with all the test needs to know about it: how a photo value becomes a
    // stored sample, how samples are written and read as bytes, and how the reference must round
    // to match the format.
    const char* name;
    std::function<std::unique_ptr<DataModel>()> model;
    int bytes; // bytes a pixel (0: bitonal)
    int channels; // channels compared
    // Maps a photo value of 0 to 255 to the exact number the format will store. The reference
    // starts from this result, so any rounding by the format has to happen here as well.
    std::function<double(double photo, int c, int x, int y)> toSample;
    // px points at the pixel and c is the channel, except for bitonal, where px is the start of
    // the row and c carries the column.
    std::function<void(std::uint8_t* px, int c, double v)> store;
    std::function<double(const std::uint8_t* px, int c)> load; // from the output row
    // Differs from bytes for bitonal, which goes in as bits and comes out as one gray byte a
    // pixel.
    int outBytes;
    // The second argument is the channel, needed where channels have different ranges, as in 5-6-5
    // pixels.
    std::function<double(double, int)> quantise; // storage of the first pass
    // Largest difference allowed: 1 level for 8-bit data (float and fixed-point weights against
    // exact ones); 2 units for 16-bit integers and 5-bit fields, where a rounding flip in the
    // first pass can add to one in the second; relative for float and half.
    double tolerance;
    // Passed on to the reference resize; only the plain float family sets it.
    bool rangeClamp = false;
};

// Rounds halves up, then limits to 0 and hi: 254.5 becomes 255, and -0.7 becomes trunc(-0.2),
// which is 0.
double clampRound(double s, double hi) { return std::clamp(std::trunc(s + 0.5), 0.0, hi); }

// Copies bytes instead of casting the pointer, since row data carries no promise of alignment for
// T. T must be trivially copyable.
template <typename T> T loadAs(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void storeAs(std::uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }

std::vector<FamilyCase> familyCases()
{
    auto q8 = [](double s, int) { return clampRound(s, 255); };
    auto byteLoad = [](const std::uint8_t* p, int c) { return double(p[c]); };
    auto byteStore = [](std::uint8_t* p, int c, double v) { p[c] = static_cast<std::uint8_t>(v); };
    std::vector<FamilyCase> f;
    // The fourth channel gets its own pattern of column and row, so a pass that mixed alpha with a
    // colour channel or left it alone would be noticed.
    f.push_back({"rgb", [] { return std::unique_ptr<DataModel>(new Ivra::RgbModel()); }, 4, 4,
                 [](double v, int c, int x, int y) { return c < 3 ? v : double((x * 3 + y * 5) % 256); }, byteStore,
                 byteLoad, 4, q8, 1.0});
    f.push_back({"gray", [] { return std::unique_ptr<DataModel>(new Ivra::RgbGrayModel()); }, 1, 1,
                 [](double v, int, int, int) { return v; }, byteStore, byteLoad, 1, q8, 1.0});
    f.push_back({"bitonal", [] { return std::unique_ptr<DataModel>(new Ivra::BitonalModel()); }, 0, 1,
                 [](double v, int, int, int) { return v > 127 ? 255.0 : 0.0; },
                 [](std::uint8_t* row, int x, double v) {
                     // The leftmost pixel is the highest bit: column 10 goes to byte 1 with mask
                     // 0x80 >> 2 = 0x20. Bits are only ever set, so the row must be cleared first.
                     if (v > 0)
                         row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                 },
                 byteLoad, 1, q8, 1.0});
    // Values times 16 reach 255 * 16 = 4080, inside the 12-bit limit of 4095 that the quantiser
    // applies.
    f.push_back({"data16", [] { return std::make_unique<DataModel>(0, 3, Ivra::DataType::k16Bit, 12); }, 2, 1,
                 [](double v, int, int, int) { return v * 16; },
                 [](std::uint8_t* p, int, double v) { storeAs<std::uint16_t>(p, static_cast<std::uint16_t>(v)); },
                 [](const std::uint8_t* p, int) { return double(loadAs<std::uint16_t>(p)); }, 2,
                 [](double s, int) { return clampRound(s, 4095); }, 1.0});
    // Plain float data, no void value.
    f.push_back({"float32", [] { return std::make_unique<DataModel>(0, 6, Ivra::DataType::k32Bit, 32); }, 4, 1,
                 [](double v, int, int, int) { return double(float(v * 10.0 + 5.0)); },
                 [](std::uint8_t* p, int, double v) { storeAs<float>(p, static_cast<float>(v)); },
                 [](const std::uint8_t* p, int) { return double(loadAs<float>(p)); }, 4,
                 [](double s, int) { return double(float(s)); }, 1e-2, true});
    // Channels sit at bits 0, 5 and 11 with 5, 6 and 5 bits. White gives 31, 63 and 31.
    f.push_back({"rgb565", [] { return std::unique_ptr<DataModel>(new Ivra::RgbModel5b(0, 1, 2)); }, 2, 3,
                 [](double v, int c, int, int) { return std::floor(v / 255.0 * (c == 1 ? 63 : 31)); },
                 [](std::uint8_t* p, int c, double v) {
                     std::uint16_t s = loadAs<std::uint16_t>(p);
                     const int shift = c == 0 ? 0 : c == 1 ? 5 : 11;
                     // Each channel is merged into the word left by the one before, so this too
                     // relies on the row being zeroed before the first store.
                     s = static_cast<std::uint16_t>(s | (static_cast<int>(v) << shift));
                     storeAs(p, s);
                 },
                 [](const std::uint8_t* p, int c) {
                     const std::uint16_t s = loadAs<std::uint16_t>(p);
                     return double(c == 0 ? s & 31 : c == 1 ? (s >> 5) & 63 : s >> 11);
                 },
                 2, [](double s, int c) { return std::clamp(std::trunc(s + 0.5), 0.0, c == 1 ? 63.0 : 31.0); }, 2.0});
    // Times 257 spreads 0 to 255 over the full 16 bits, as 255 * 257 = 65535. The reference rounds
    // with nearbyint, which sends ties to even in the default rounding mode, unlike clampRound.
    f.push_back(
        {"int16", [] { return std::unique_ptr<DataModel>(new Ivra::RgbModel16i(64)); }, 8, 4,
         [](double v, int c, int x, int y) { return (c < 3 ? v : double((x + y) % 256)) * 257.0; },
         [](std::uint8_t* p, int c, double v) { storeAs<std::uint16_t>(p + 2 * c, static_cast<std::uint16_t>(v)); },
         [](const std::uint8_t* p, int c) { return double(loadAs<std::uint16_t>(p + 2 * c)); }, 8,
         [](double s, int) { return std::clamp(std::nearbyint(s), 0.0, 65535.0); }, 2.0});
    // Samples run from 0 to 6, so most of the range lies above 1.0. They are rounded through half
    // here, as the source will store them, and the quantiser limits results to the largest finite
    // half, 65504.
    f.push_back({"half", [] { return std::unique_ptr<DataModel>(new Ivra::RgbModel16f()); }, 8, 4,
                 [](double v, int, int, int) { return double(float(Imath::half(float(v / 255.0 * 6.0)))); },
                 [](std::uint8_t* p, int c, double v) { storeAs(p + 2 * c, Imath::half(static_cast<float>(v))); },
                 [](const std::uint8_t* p, int c) { return double(float(loadAs<Imath::half>(p + 2 * c))); }, 8,
                 [](double s, int) { return double(float(Imath::half(float(std::clamp(s, -65504.0, 65504.0))))); },
                 0.01});
    // The quantiser cuts off negatives, which Mitchell's negative lobes can produce beside strong
    // edges, but sets no upper limit, so values above 1.0 pass through.
    f.push_back({"float", [] { return std::unique_ptr<DataModel>(new Ivra::RgbModel32f()); }, 16, 4,
                 [](double v, int, int, int) { return double(float(v / 255.0 * 6.0)); },
                 [](std::uint8_t* p, int c, double v) { storeAs(p + 4 * c, static_cast<float>(v)); },
                 [](const std::uint8_t* p, int c) { return double(loadAs<float>(p + 4 * c)); }, 16,
                 [](double s, int) { return double(float(std::max(s, 0.0))); }, 1e-4});
    return f;
}

// Rounded luma of one pixel. The weights add up to 1, so white stays 255 and the result fits a
// byte.
double photoGray(const Photo& p, int x, int y)
{
    const std::uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    return std::trunc(0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2] + 0.5);
}

// The parameter is the target width and height; the source is always the photo.
class ScaleFactoryMitchellTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ScaleFactoryMitchellTest, PhotoResizeStaysWithinToleranceOfIndependentResize)
{
    const Photo photo = loadRose();
    const int sw = photo.width, sh = photo.height;
    const auto [tw, th] = GetParam();
    for (const FamilyCase& fam : familyCases()) {
        SCOPED_TRACE(fam.name);
        Plane src{sw, sh, fam.channels, std::vector<double>(static_cast<size_t>(sw) * sh * fam.channels)};
        for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
                for (int c = 0; c < fam.channels; ++c) {
                    // A fourth channel has no photo value and starts at 0. The rgb and int16
                    // families replace it with their own pattern, while half and float keep the 0.
                    const double pv =
                        fam.channels == 1 ? photoGray(photo, x, y) : (c < 3 ? photo.rgb[(y * sw + x) * 3 + c] : 0.0);
                    src.at(x, y, c) = fam.toSample(pv, c, x, y);
                }
            }
        }
        const auto model = fam.model();
        // The fill uses src, fam and model by reference. All three are declared before the chain
        // in this loop body or outside it, so the chain is destroyed first.
        auto* source = new ComposerSource(*model, sw, sh, [&](int r, std::uint8_t* d) {
            // Bitonal and 5-6-5 stores add bits to what is already there; without the clearing,
            // leftovers in the row buffer would be merged into the samples.
            std::memset(d, 0, static_cast<size_t>(DataModel::rowBytes(sw, model->dataType())));
            for (int x = 0; x < sw; ++x) {
                for (int c = 0; c < fam.channels; ++c) {
                    if (fam.bytes == 0) {
                        fam.store(d, x, src.at(x, r, c));
                    } else {
                        fam.store(d + static_cast<size_t>(x) * fam.bytes, c, src.at(x, r, c));
                    }
                }
            }
        });
        std::unique_ptr<RowProviderInterface> chain(
            Ivra::createScaleFilter(source, {tw, th}, 6, true, false, false, nullptr));
        ASSERT_NE(chain, nullptr);
        const auto rows = pullAll(*chain);
        EXPECT_LE(source->reads + source->skips, sh);

        // The same passes in the same order, in double precision.
        Ivra::ScaleModelInfo info{static_cast<int>(model->modelKind()), static_cast<int>(model->dataType()),
                                  static_cast<int>(model->sampleFormat()), false};
        // Called with the same sizes, kernel and staging flag as the factory above. The reference
        // follows this plan, so the test judges the arithmetic of the passes and not the choice of
        // stages, which the staging test covers.
        const auto plan = Ivra::planScale(sw, sh, tw, th, 6, true, false, info, false);
        Plane ref = src;
        for (const auto& st : plan.stages) {
            ASSERT_NE(st.kind, Ivra::ScaleStage::Kind::Point) << "sizes chosen for kernel passes only";
            const bool x = st.kind == Ivra::ScaleStage::Kind::XPass;
            // Each pass works on the quantised output of the one before, so the reference also
            // repeats the rounding between the two passes, not just the final one.
            ref = resampleAxis(ref, x ? st.width : st.height, x, fam.quantise, fam.rangeClamp);
        }
        // Exact rounding ties may be broken either way by the fixed-point passes.
        const TieSpan span = tieSpan(
            [&](const Quantiser& q) {
                // Each run starts again from the untouched source, because the whole resize has to
                // be repeated under the quantiser it is given.
                Plane p = src;
                for (const auto& st : plan.stages) {
                    const bool x = st.kind == Ivra::ScaleStage::Kind::XPass;
                    p = resampleAxis(p, x ? st.width : st.height, x, q, fam.rangeClamp);
                }
                return p;
            },
            fam.quantise);
        double worst = 0;
        bool above1 = false;
        for (int y = 0; y < th; ++y) {
            for (int x = 0; x < tw; ++x) {
                for (int c = 0; c < fam.channels; ++c) {
                    const double want = ref.at(x, y, c);
                    const double have = fam.load(&rows[y][static_cast<size_t>(x) * fam.outBytes], c);
                    // A tolerance below 1 is relative, otherwise absolute. With 0.01, a wanted
                    // value of 5 allows 0.05, while a wanted 0.2 still allows 0.01, because the
                    // divisor does not drop below 1.
                    const double scale = fam.tolerance < 1 ? std::max(1.0, std::fabs(want)) : 1.0;
                    worst = std::max(worst, span.distance(have, x, y, c) / scale);
                    // Gathered for each family but tested only for half and float, where a stray
                    // clamp to 1.0 would otherwise show up merely as a large difference.
                    above1 = above1 || have > 1.5;
                }
            }
        }
        EXPECT_LE(worst, fam.tolerance);
        if (std::string(fam.name) == "half" || std::string(fam.name) == "float") {
            EXPECT_TRUE(above1) << "values above 1.0 must survive both passes";
        }
    }
}

// Reductions below 0.38 and enlargements of 1.5 or more: kernel passes without point sampling.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleFactoryMitchellTest,
                         ::testing::Values(std::pair{70, 46}, std::pair{331, 223}, std::pair{400, 40}));

// ---- extreme shapes through the factory ----

struct Shape {
    // Source width and height, then target width and height.
    int sw, sh, tw, th;
};

class ScaleFactoryShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(ScaleFactoryShapeTest, ResizesWithinTheRowsAndReadsEachRowOnce)
{
    const Shape s = GetParam();
    // Unstaged chains put the kernel passes straight onto the extreme sizes.
    for (bool staged : {true, false}) {
        for (int kernel : {0, 1, 5, 6}) {
            for (int family = 0; family < 3; ++family) {
                // Declared before the chain because the fill reads it by reference while rows are
                // pulled.
                std::unique_ptr<DataModel> model;
                if (family == 0)
                    model.reset(new Ivra::RgbModel());
                if (family == 1)
                    model.reset(new Ivra::RgbGrayModel());
                if (family == 2)
                    model.reset(new Ivra::BitonalModel());
                const int sw = s.sw;
                auto* src = new GeneratedSource(*model, s.sw, s.sh, [sw, &model](int r, std::uint8_t* d) {
                    // Alternate rows differ, and 0x40 read as bits is one set pixel in eight, so
                    // the same fill serves all three families.
                    std::memset(d, r & 1 ? 0xFF : 0x40,
                                static_cast<size_t>(DataModel::rowBytes(sw, model->dataType())));
                });
                std::unique_ptr<RowProviderInterface> chain(
                    Ivra::createScaleFilter(src, {s.tw, s.th}, kernel, staged, false, false, nullptr));
                ASSERT_NE(chain, nullptr);
                ASSERT_TRUE(chain->isValid());
                EXPECT_EQ(chain->getSize(), (Size{s.tw, s.th}));
                const auto rows = pullAll(*chain);
                EXPECT_EQ(rows.size(), static_cast<size_t>(s.th));
                // An upper bound only: point sampling may finish without needing the last source
                // rows. Their order is checked by the source itself.
                EXPECT_LE(src->reads, s.sh);
            }
        }
    }
}

TEST(ScaleFactoryTest, PaletteAndTwentyFourBitRgbGoThroughTheRgbPasses)
{
    std::vector<std::uint32_t> entries(256);
    for (int i = 0; i < 256; ++i) {
        // Opaque entries with red rising as blue falls: entry 10 is 0xFF0A00F5, and red plus blue
        // is 10 + 245 = 255.
        entries[i] = 0xFF000000u | static_cast<std::uint32_t>(i) << 16 | static_cast<std::uint32_t>(255 - i);
    }
    // Indices wrap at 256, where red and blue swap extremes. Their sum is 255 on both sides of the
    // jump, so the sum stays a valid check there, whereas resampling the raw indices would give
    // wrong colours.
    auto* pal = new GeneratedSource(Ivra::RgbPaletteModel(256, entries.data()), 300, 200, [](int r, std::uint8_t* d) {
        for (int x = 0; x < 300; ++x)
            d[x] = static_cast<std::uint8_t>(x + r);
    });
    std::unique_ptr<RowProviderInterface> chain(Ivra::createScaleFilter(pal, {90, 60}, 6, true, false, false, nullptr));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->getDataModel()->modelKind(), Ivra::ModelKind::kRgb);
    // Four bytes a pixel; an opaque palette converts to (and stays) 24 bits per pixel.
    EXPECT_EQ(chain->getDataModel()->dataType(), Ivra::DataType::k32Bit);
    EXPECT_EQ(chain->getRowBytes(), 90 * 4);
    const auto rows = pullAll(*chain);
    // Opaque palette: alpha stays 255, red + blue stays near 255 (a linear ramp).
    for (int x = 5; x < 85; ++x) {
        EXPECT_EQ(rows[30][4 * x + 3], 255);
        // Red and blue are rounded separately, so the sum may be off by one for each.
        EXPECT_NEAR(rows[30][4 * x] + rows[30][4 * x + 2], 255, 2) << x;
    }

    auto* rgb24 = new GeneratedSource(Ivra::RgbModel(0, 1), 300, 200, [](int, std::uint8_t* d) {
        for (int x = 0; x < 300; ++x) {
            d[4 * x] = static_cast<std::uint8_t>(x);
            d[4 * x + 1] = 7;
            d[4 * x + 2] = 9;
            d[4 * x + 3] = 255;
        }
    });
    // reset deletes the previous chain together with the palette source, so pal must not be used
    // from here on.
    chain.reset(Ivra::createScaleFilter(rgb24, {90, 60}, 6, true, false, false, nullptr));
    ASSERT_NE(chain, nullptr);
    const auto rows24 = pullAll(*chain);
    EXPECT_EQ(rows24[10][4 * 40 + 3], 255) << "the fourth byte of 24-bit pixels stays 255";
    // A constant channel must come out unchanged, which fails if the weights do not add up to one
    // or the channels are mixed up.
    EXPECT_EQ(rows24[10][4 * 40 + 1], 7);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScaleFactoryShapeTest,
                         ::testing::Values(Shape{1, 3000, 2000, 1}, Shape{3000, 1, 1, 2000}, Shape{1, 1, 4096, 4096},
                                           Shape{65535, 1, 1, 1}, Shape{1, 1000, 100, 1000}, Shape{1000, 1, 1000, 100},
                                           Shape{7, 3, 900, 700}));

// ---- the filters on their own ----

TEST(ScaleTest, TargetBelowOneGivesAnInvalidFilterThatStillOwnsItsInput)
{
    // The source is released to the filter even though a target width of 0 makes the filter
    // invalid. If the filter did not delete it, only a leak-checking build would tell.
    Ivra::Scale s(flatRgb(10, 10).release(), {0, 5});
    EXPECT_FALSE(s.isValid());
    Ivra::Scale t(flatRgb(10, 10).release(), {5, 5});
    EXPECT_TRUE(t.isValid());
}

TEST(ScaleTest, ComposerInputSkipsRowsThatAreNotSampled)
{
    auto* src =
        new ComposerSource(Ivra::RgbGrayModel(), 8, 1000, [](int r, std::uint8_t* d) { std::memset(d, r & 0xFF, 8); });
    Ivra::Scale s(src, {8, 500});
    const auto rows = pullAll(s);
    // The ratio is 2, so target row y takes floor((y + 0.5) * 2): rows 1, 3, 5 and on to 999. The
    // 500 odd rows are read and the 500 even ones skipped, which leaves no row over.
    EXPECT_EQ(rows[0][0], 1);
    EXPECT_EQ(rows[1][0], 3);
    EXPECT_EQ(src->reads, 500);
    EXPECT_EQ(src->skips, 500);
}

TEST(XResamplerTest, KernelSevenBuildsAnInvalidPassWithoutWeights)
{
    // Kernels 0 to 6 are the ones used in the other tests; 7 lies just past them. The pass reports
    // the size asked for although it is not valid, so the size alone does not show that a filter
    // is usable.
    Ivra::GrayXResampler x(new GeneratedSource(Ivra::RgbGrayModel(), 10, 4, [](int, std::uint8_t*) {}), 20, 7);
    EXPECT_FALSE(x.isValid());
    EXPECT_EQ(x.getSize(), (Size{20, 4}));
}

TEST(XResamplerTest, RefusedConnectionThrowsNoValidInputs)
{
    const DataModel plain(0, 3, Ivra::DataType::k8Bit, 8);
    // The refusal comes out of the constructor, so there is no filter object to ask for isValid(),
    // and the error code is the only thing left to check.
    try {
        Ivra::GrayXResampler x(new GeneratedSource(plain, 10, 4, [](int, std::uint8_t*) {}), 20, 6);
        FAIL() << "expected an exception";
    } catch (const Ivra::ImageFilterException& e) {
        EXPECT_EQ(e.getErrorCode(), 1);
    }
}

TEST(XResamplerTest, SkipRowOverAComposerPassesWithoutReading)
{
    auto* src = new ComposerSource(Ivra::RgbModel(), 10, 3, [](int, std::uint8_t* d) { std::memset(d, 1, 40); });
    Ivra::RgbXResampler x(src, 37, 6);
    DataBuffer scratch(8); // smaller than a row: skipRow must not write it
    // An X pass yields one row for each input row, so skipping an output row can be handed to the
    // source as one skip. The reads count staying at 0 shows that no row was resampled and thrown
    // away.
    x.skipRow(scratch);
    EXPECT_EQ(x.getRowsRemaining(), 2);
    EXPECT_EQ(src->skips, 1);
    EXPECT_EQ(src->reads, 0);
    x.skipRow(scratch);
    x.skipRow(scratch);
    x.skipRow(scratch); // no rows left: nothing happens
    EXPECT_EQ(x.getRowsRemaining(), 0);
    EXPECT_EQ(src->skips, 3);
}

TEST(XResamplerTest, BitonalPassTurnsValuesAndModelToGray)
{
    Ivra::BitonalModel bitonal;
    // Makes level 0 transparent, so the checks below can tell whether the gray model took over the
    // alpha of both levels or started from defaults.
    bitonal.setAlphaOf(0, 0);
    Ivra::BitonalXResampler x(new GeneratedSource(bitonal, 16, 2,
                                                  [](int, std::uint8_t* d) {
                                                      d[0] = 0;
                                                      // Sets only the last of the 16 pixels: byte 1,
                                                      // lowest bit. The last output column, centred at
                                                      // 39.5 * 16 / 40 = 15.8, falls inside that pixel.
                                                      d[1] = 1;
                                                  }),
                              40, 6);
    const auto* gray = dynamic_cast<const Ivra::RgbGrayModel*>(x.getDataModel());
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->modelKind(), Ivra::ModelKind::kGray);
    EXPECT_EQ(gray->alphaOf(0), 0);
    EXPECT_EQ(gray->alphaOf(1), 255);
    Ivra::PixelValue v(Ivra::PixelType::kBitonal);
    v.data()[0] = 1;
    // Converts the value's type and keeps the number: a set bit becomes gray level 1, not 255,
    // matching the alpha entries 0 and 1 checked above.
    x.forwardToInputFilter(v);
    EXPECT_EQ(v.pixelType, Ivra::PixelType::kGray8);
    EXPECT_EQ(v.data()[0], 1);
    const auto rows = pullAll(x);
    EXPECT_GT(rows[0][39], 0) << "the mirrored last bit reaches the last column";
}

TEST(XResamplerTest, DeepPassesConvertTheirInputFirst)
{
    {
        Ivra::RgbFloatXResampler x(
            new GeneratedSource(Ivra::RgbGrayModel(), 10, 3, [](int, std::uint8_t* d) { std::memset(d, 255, 10); }), 20,
            6);
        EXPECT_EQ(x.getDataModel()->modelKind(), Ivra::ModelKind::kRgb32f);
        const auto rows = pullAll(x);
        float v[4];
        // A pixel is four floats, 16 bytes, so this is pixel 7 of row 1. Full 8-bit white must
        // arrive as exactly 1.0 after conversion and resampling.
        std::memcpy(v, &rows[1][16 * 7], 16);
        EXPECT_FLOAT_EQ(v[0], 1.0f);
    }
    {
        // Looks only at the model, so the conversion must already be in place once the constructor
        // returns, before any row is pulled.
        Ivra::RgbHalfYResampler y(
            new GeneratedSource(Ivra::RgbGrayModel(), 10, 30, [](int, std::uint8_t* d) { std::memset(d, 9, 10); }), 50,
            6);
        EXPECT_EQ(y.getDataModel()->modelKind(), Ivra::ModelKind::kRgb16f);
    }
    {
        // 8-bit RGB converts to float RGB as well.
        Ivra::RgbFloatXResampler x(flatRgb(10, 3, 255).release(), 20, 6);
        EXPECT_EQ(x.getDataModel()->modelKind(), Ivra::ModelKind::kRgb32f);
        const auto rows = pullAll(x);
        float v[4];
        // Pixel 19 is the last column, where the kernel reaches past the edge; flat input must
        // still give 1.0 there.
        std::memcpy(v, &rows[2][16 * 19], 16);
        EXPECT_FLOAT_EQ(v[1], 1.0f);
    }
    {
        Ivra::RgbInt16XResampler z(
            new GeneratedSource(Ivra::RgbGrayModel(), 10, 3, [](int, std::uint8_t* d) { std::memset(d, 9, 10); }), 30,
            1);
        EXPECT_EQ(z.getDataModel()->modelKind(), Ivra::ModelKind::kRgb16i);
    }
}

TEST(YResamplerTest, FiveBitPassOverAnotherModelIsInvalid)
{
    // The wrong model leaves an invalid filter here and no exception, unlike the gray X pass over
    // plain data above.
    Ivra::Rgb5bYResampler y(flatRgb(10, 10).release(), 20, 6);
    EXPECT_FALSE(y.isValid());
}

TEST(YResamplerTest, MitchellEnlargementReadsEveryRowOnceInOrder)
{
    auto* src = new GeneratedSource(Ivra::RgbGrayModel(), 8, 100, [](int r, std::uint8_t* d) { std::memset(d, r, 8); });
    Ivra::GrayYResampler y(src, 200, 6);
    EXPECT_EQ(y.ringSize(), 7);
    // The window is filled by the constructor: seven source rows are gone before the first output
    // row is asked for. Code that counts reads must allow for this.
    EXPECT_EQ(src->reads, 7);
    pullAll(y);
    // The total includes the seven rows from construction, so no row is read again when the window
    // moves on.
    EXPECT_EQ(src->reads, 100);
}

TEST(YResamplerTest, ReductionOverAnXPassTakesEachRowOnce)
{
    auto* src =
        new ComposerSource(Ivra::RgbGrayModel(), 8, 4000, [](int r, std::uint8_t* d) { std::memset(d, r & 0xFF, 8); });
    // The X pass keeps the width at 8 and sits between the two only to check that the Y pass asks
    // it for each row once. The Y pass owns it, and it owns the source.
    Ivra::GrayYResampler y(new Ivra::GrayXResampler(src, 8, 1), 100, 1);
    pullAll(y);
    // Triangle at 1/40 reaches 40 rows either side of each centre, so windows overlap and no
    // row is skipped; each is read once (the source checks the order).
    EXPECT_EQ(src->skips, 0);
    EXPECT_EQ(src->reads, 4000);
}

} // namespace

namespace {

// Random sizes, kernels, models and staging: every chain gives its target size, stays inside
// its rows (sanitizer build) and pulls each source row at most once, in order.
TEST(ScaleFactoryTest, RandomResizesStayInsideTheRows)
{
    // A fixed seed makes each run the same. All choices draw on one sequence, so adding or
    // removing a call to next() changes every later case.
    std::uint32_t seed = 2024;
    auto next = [&](int n) {
        // The arithmetic wraps at 32 bits by the rules for unsigned types. The lowest bits of such
        // a generator repeat quickly, so eight are dropped before the remainder is taken.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    auto size = [&] {
        const int pick = next(10);
        // Three in ten sizes are 1 to 4, five in ten are 1 to 120 and two in ten are 1 to 700,
        // which favours tiny images, where windows overhang both edges.
        return pick < 3 ? 1 + next(4) : pick < 8 ? 1 + next(120) : 1 + next(700);
    };
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::unique_ptr<DataModel> model;
        switch (next(6)) {
        case 0: model.reset(new Ivra::RgbModel()); break;
        case 1: model.reset(new Ivra::RgbGrayModel()); break;
        case 2: model.reset(new Ivra::BitonalModel()); break;
        case 3: model.reset(new Ivra::RgbModel5b(1, 2, 1)); break;
        case 4: model.reset(new Ivra::RgbModel16f()); break;
        default: model.reset(new DataModel(0, 6, Ivra::DataType::k32Bit, 32)); break;
        }
        const int sw = size(), sh = size(), tw = size(), th = size();
        const int kernel = next(7);
        const bool staged = next(2) == 0;
        const std::int64_t bytes = DataModel::rowBytes(sw, model->dataType());
        // Only sizes and reads are checked, not pixels, so any bytes will do, even for half and
        // float models, where some patterns may not be ordinary numbers.
        auto* src = new GeneratedSource(*model, sw, sh, [bytes](int r, std::uint8_t* d) {
            for (std::int64_t b = 0; b < bytes; ++b)
                d[b] = static_cast<std::uint8_t>(b * 31 + r * 17);
        });
        SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " -> " << tw << "x" << th << " kernel " << kernel
                                          << " staged " << staged << " kind " << model->modelKind());
        RowProviderInterface* out = Ivra::createScaleFilter(src, {tw, th}, kernel, staged, false, false, nullptr);
        ASSERT_NE(out, nullptr);
        std::unique_ptr<RowProviderInterface> chain(out);
        EXPECT_EQ(chain->getSize(), (Size{tw, th}));
        // Equal sizes return the source itself. The chain pointer owns it then and frees it at the
        // end of this pass, and there is no filter to test.
        if (out == src) {
            continue;
        }
        ASSERT_TRUE(chain->isValid());
        pullAll(*chain);
        EXPECT_LE(src->reads + src->skips, sh);
    }
}

} // namespace

TEST(ScaleFactoryTest, FloatZerosAreDataWhenNoVoidValueIsGiven)
{
    // Columns alternate 0 and 10; a triangle halving averages them instead of skipping the zeros.
    const DataModel model(0, 6, Ivra::DataType::k32Bit, 32);
    // Zeros stand in every other column, so each output pixel has both values within reach of the
    // triangle.
    auto* source = new GeneratedSource(model, 8, 4, [](int, std::uint8_t* row) {
        for (int x = 0; x < 8; ++x) {
            storeAs<float>(row + 4 * x, (x % 2 == 0) ? 0.0f : 10.0f);
        }
    });
    std::unique_ptr<RowProviderInterface> chain(
        Ivra::createScaleFilter(source, Size(4, 2), 1, false, false, false, nullptr));
    ASSERT_NE(chain, nullptr);
    DataBuffer row(chain->getRowBytes());
    for (int y = 0; y < 2; ++y) {
        chain->getNextRow(row);
        for (int x = 0; x < 4; ++x) {
            const float v = loadAs<float>(row.data() + 4 * x);
            // The plain mean is 5. Leaving out the zeros would give 10 and picking single samples
            // 0 or 10, so the bounds of 2 and 8 reject both while allowing for uneven weights at
            // the edges.
            EXPECT_GT(v, 2.0f) << x;
            EXPECT_LT(v, 8.0f) << x;
        }
    }
}
