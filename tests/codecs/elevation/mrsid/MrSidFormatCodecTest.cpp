/*
 * Tests how the MrSID codec recognises, opens and decodes images, using computed pixels in place
 * of a real decoder. TestKit becomes the kit's current provider and hands out a SyntheticSource,
 * and Opened then goes through the codec from file to frame to row iterator. The kit must
 * therefore be installed before Opened is built. Test, kit and source share one Scene by
 * reference, so a test can shape the image and count decodes. Expected pixels come from the same
 * formula the source uses, by way of expectedRows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/mrsid/MrSidFormatCodec.h"
#include "codecs/elevation/mrsid/MrSidReadFile.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/Exceptions.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "platform/mrsid/MrSidKit.h"
#include "tests/codecs/support/CodecFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The sample the synthetic kit serves at a level, column, row and band.
unsigned sampleAt(int level, int x, int y, int band, bool wide)
{
    // One step in column, row, band or level shifts an 8-bit sample by 7, 13, 50 or 100, so a read
    // that is off by one shows up as wrong bytes. At level 0, column 63, row 39, band 0 the sum is
    // 948, stored as 180. The wide form gives 5550 there, which needs both bytes.
    return wide ? unsigned(x * 7 + y * 131 + level * 1000 + band) & 0xFFFF
                : unsigned(x * 7 + y * 13 + band * 50 + level * 100) & 0xFF;
}

// A synthetic image of the test kit; counts the scenes decoded.
struct Scene {
    int width = 64, height = 40;
    int colorSpace = LizardTech::kColorSpaceGray;
    int dataType = LizardTech::kDataTypeUint8;
    double minimumMagnification = 0.125; // three levels
    LizardTech::GeoCoordinates geo;
    bool locked = false;
    int reads = 0;
};

// Holds the Scene by reference and copies nothing from it, so the Scene must outlive the source
// and a later change to it is visible at once.
class SyntheticSource : public LizardTech::ImageSource {
public:
    explicit SyntheticSource(Scene& s) : mScene(s) {}
    std::int32_t width() const override { return mScene.width; }
    std::int32_t height() const override { return mScene.height; }
    LizardTech::PixelProperties pixelProperties() const override { return {mScene.colorSpace, mScene.dataType}; }
    double minimumMagnification() const override { return mScene.minimumMagnification; }
    LizardTech::GeoCoordinates geoCoordinates() const override { return mScene.geo; }
    bool locked() const override { return mScene.locked; }
    int read(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t columns, std::int32_t rows,
             unsigned char* out) override
    {
        ++mScene.reads;
        const LizardTech::PixelProperties p = pixelProperties();
        const bool wide = p.bytesPerSample() == 2;
        // Pixels are written row by row with their bands side by side and no padding. The fourth
        // byte of an RGB pixel must thus be added by the iterator, not by the kit.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                for (int b = 0; b < p.bands(); ++b) {
                    const unsigned v = sampleAt(level, x + c, y + r, b, wide);
                    if (wide) {
                        // Both bytes go out in native order, just as expectedRows builds them, so
                        // the comparison holds on little and big endian machines.
                        const std::uint16_t w = std::uint16_t(v);
                        std::memcpy(out, &w, 2);
                        out += 2;
                    } else {
                        *out++ = static_cast<unsigned char>(v);
                    }
                }
        return LizardTech::kStatusOk;
    }

private:
    Scene& mScene;
};

// Installs a provider serving one scene for the test's lifetime.
class TestKit : public LizardTech::ImageSourceProvider {
public:
    // The replaced provider is kept so that the destructor can put it back. Kits must be destroyed
    // in reverse order of construction, or a stale provider would be reinstated.
    explicit TestKit(Scene& s) : mScene(s) { mPrevious = LizardTech::setImageSourceProvider(this); }
    ~TestKit() override { LizardTech::setImageSourceProvider(mPrevious); }
    int open(const LizardTech::FileSpecification&, std::unique_ptr<LizardTech::ImageSource>& out) override
    {
        // The file specification is ignored: whatever the file holds, the caller gets a new source
        // over the same Scene.
        out = std::make_unique<SyntheticSource>(mScene);
        return LizardTech::kStatusOk;
    }

private:
    Scene& mScene;
    LizardTech::ImageSourceProvider* mPrevious;
};

// An image opened from file to row iterator. Members are destroyed in reverse order, so the
// iterator goes before its frame, the frame before the file object, and the codec and temporary
// file last. The single byte 'x' suffices as content because TestKit doesn't look at it.
struct Opened {
    codectest::TempFile file{Bytes{'x'}, ".sid"};
    MrSidFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> read;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
    std::unique_ptr<MrSidRowIteratorUC> rows;
    Opened()
    {
        read.reset(codec.openRead(file.spec()));
        frame.reset(read->openFrame(0));
        // Stays null when the frame gives no iterator, as for an unknown sample type, so tests
        // that read rows assert on it first.
        rows.reset(dynamic_cast<MrSidRowIteratorUC*>(frame->createRowIterator()));
    }
};

// Rows the kit would give for a window of a level, bytesPerPixel wide (0xFF padding for RGB).
Bytes expectedRows(const Scene& s, int level, int x0, int y0, int columns, int rows, int bytesPerPixel)
{
    Bytes out;
    const bool wide = s.dataType == LizardTech::kDataTypeUint16;
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + columns; ++x) {
            // Wide pixels take band 0 alone, which is enough because the 16-bit scenes here are
            // gray.
            if (wide) {
                const std::uint16_t w = std::uint16_t(sampleAt(level, x, y, 0, true));
                out.insert(out.end(), reinterpret_cast<const unsigned char*>(&w),
                           reinterpret_cast<const unsigned char*>(&w) + 2);
            } else if (bytesPerPixel == 4) {
                for (int b = 0; b < 3; ++b)
                    out.push_back(static_cast<unsigned char>(sampleAt(level, x, y, b, false)));
                out.push_back(0xFF);
            } else {
                out.push_back(static_cast<unsigned char>(sampleAt(level, x, y, 0, false)));
            }
        }
    return out;
}

// Runs without a TestKit, so the codec has no decoder to turn to and must answer from the leading
// bytes and the extension.
TEST(MrSidFormatCodecTest, RealMrSidFilesAreRecognisedAndRefused)
{
    const Bytes mrsid{'m', 's', 'i', 'd', 0, 1, 2, 3};
    // Signature and extension must both match. Letter case of the extension doesn't matter,
    // ".sidx" is not accepted as a longer ".sid", and a file that ends after two signature bytes
    // is not taken for MrSID.
    struct Case {
        Bytes bytes;
        const char* extension;
        std::int32_t answer;
    } cases[] = {
        {mrsid, ".sid", Ivra::IdentifyAnswer::kUnsupportedVariant},
        {mrsid, ".SID", Ivra::IdentifyAnswer::kUnsupportedVariant},
        {mrsid, ".sidx", Ivra::IdentifyAnswer::kNotThisFormat},
        {mrsid, ".tif", Ivra::IdentifyAnswer::kNotThisFormat},
        {Bytes{'I', 'I', 42, 0}, ".sid", Ivra::IdentifyAnswer::kNotThisFormat},
        {Bytes{'m', 's'}, ".sid", Ivra::IdentifyAnswer::kNotThisFormat},
    };
    MrSidFormatCodec codec;
    for (const Case& c : cases) {
        codectest::TempFile f(c.bytes, c.extension);
        EXPECT_EQ(codec.identify(f.spec(), nullptr), c.answer) << c.extension;
    }
    codectest::TempFile f(mrsid, ".sid");
    try {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        FAIL() << "a MrSID file opened without a decoder";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_NE(std::string(e.what()).find("no MrSID decoder is available"), std::string::npos) << e.what();
    }
    // With a foreign signature the open itself succeeds and the refusal comes later, as a null
    // frame. A real signature throws in openRead instead.
    codectest::TempFile other(Bytes{'I', 'I', 42, 0}, ".sid");
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(other.spec()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->openFrame(0), nullptr);
}

TEST(MrSidReadFileFrameTest, ModelFollowsTheKitImage)
{
    // The last row uses 7, a data type the codec doesn't handle: identify answers 1, the frame
    // reports 64 bits per pixel and there is no row iterator. The 16-bit row is the one case that
    // also carries the sample format property, kind 14.
    struct Case {
        int colorSpace, dataType;
        std::int32_t answer, modelKind, dataTypeCode, bits;
        bool sampleFormat;
    } cases[] = {
        {LizardTech::kColorSpaceGray, LizardTech::kDataTypeUint8, 0, 3, 1, 8, false},
        {LizardTech::kColorSpaceGray, LizardTech::kDataTypeUint16, 0, 0, 2, 16, true},
        {LizardTech::kColorSpaceRgb, LizardTech::kDataTypeUint8, 0, 1, 3, 24, false},
        {LizardTech::kColorSpaceGray, 7, 1, 0, 4, 64, false},
    };
    for (const Case& c : cases) {
        Scene s;
        s.colorSpace = c.colorSpace;
        s.dataType = c.dataType;
        TestKit kit(s);
        Opened o;
        EXPECT_EQ(o.codec.identify(o.file.spec(), nullptr), c.answer);
        EXPECT_EQ(o.frame->modelKind(), c.modelKind);
        EXPECT_EQ(o.frame->dataType(), c.dataTypeCode);
        EXPECT_EQ(o.frame->bitsPerPixel(), c.bits);
        EXPECT_EQ(o.rows == nullptr, c.bits == 64);
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> format(o.frame->propertyByKind(14));
        EXPECT_EQ(format != nullptr, c.sampleFormat);
    }
    // A locked image is refused by identify even though its pixel type is supported.
    Scene locked;
    locked.locked = true;
    TestKit kit(locked);
    Opened o;
    EXPECT_EQ(o.codec.identify(o.file.spec(), nullptr), Ivra::IdentifyAnswer::kUnsupportedVariant);
}

// Full size, a region, RGB padding and 16-bit samples, read across several strips.
TEST(MrSidRowIteratorUCTest, DeliversTheKitsRowsAcrossStrips)
{
    struct Case {
        int colorSpace, dataType, bytesPerPixel;
        int r0, c0, r1, c1;
    } cases[] = {
        {LizardTech::kColorSpaceGray, LizardTech::kDataTypeUint8, 1, 0, 0, 39, 63},
        {LizardTech::kColorSpaceGray, LizardTech::kDataTypeUint8, 1, 3, 5, 32, 20},
        {LizardTech::kColorSpaceRgb, LizardTech::kDataTypeUint8, 4, 1, 2, 38, 60},
        {LizardTech::kColorSpaceGray, LizardTech::kDataTypeUint16, 2, 0, 10, 39, 63},
    };
    for (const Case& c : cases) {
        Scene s;
        s.colorSpace = c.colorSpace;
        s.dataType = c.dataType;
        TestKit kit(s);
        Opened o;
        ASSERT_TRUE(o.rows);
        o.rows->setRegionStart(c.r0, c.c0);
        o.rows->setRegionEnd(c.r1, c.c1);
        // Region ends are inclusive, hence the added one: rows 3 to 32 make 30 rows and columns 5
        // to 20 make 16.
        const int columns = c.c1 - c.c0 + 1, rows = c.r1 - c.r0 + 1;
        o.rows->setStripBytes(std::int64_t(columns) * c.bytesPerPixel * 10); // ten-row strips
        // Cleared after opening so that the count covers the row reads alone.
        s.reads = 0;
        const Bytes got = codectest::readAllRows(*o.rows);
        EXPECT_EQ(got, expectedRows(s, 0, c.c0, c.r0, columns, rows, c.bytesPerPixel)) << c.r0 << "," << c.c0;
        // One decode per strip, rounded up: 30 rows take 3 reads, while 38 rows take 4, the last
        // strip holding 8.
        EXPECT_EQ(s.reads, (rows + 9) / 10);
        EXPECT_EQ(o.rows->rowBytes(), columns * c.bytesPerPixel);
    }
}

TEST(MrSidRowIteratorUCTest, SubSampledReadsDecodeTheChosenLevel)
{
    Scene s;
    TestKit kit(s);
    Opened o;
    auto* reducer = dynamic_cast<Ivra::SubSamplingInterface*>(o.frame.get());
    ASSERT_TRUE(reducer);
    Ivra::Size delivered, sub;
    // Going from 40 rows to 10 is a factor of 4, which is level 2, within the three levels that a
    // minimum magnification of 0.125 allows.
    ASSERT_TRUE(reducer->chooseSubSampling({64, 40}, {16, 10}, delivered, sub));
    EXPECT_EQ(delivered, Ivra::Size(16, 10));
    o.rows->setSubSampling(sub);
    EXPECT_EQ(o.rows->height(), 10);
    EXPECT_EQ(o.rows->width(), 16);
    const Bytes got = codectest::readAllRows(*o.rows);
    EXPECT_EQ(o.rows->level(), 2);
    EXPECT_EQ(got, expectedRows(s, 2, 0, 0, 16, 10, 1));

    // Not smaller in both directions: no sub-sampling.
    o.rows->setSubSampling({64, 10});
    EXPECT_EQ(o.rows->height(), 40);
}

// The scene offers 64x40, 32x20, 16x10 and 8x5. A request must be smaller in both directions to be
// reduced, so 100x10 gets full size. For 30x15, between two levels, the delivered size is the
// smaller neighbour and the sub-sampling size the larger. A request of 2x2 stops at the smallest
// level.
TEST(MrSidReadFileFrameTest, SubSamplingChoiceBracketsThePowersOfTwo)
{
    Scene s;
    TestKit kit(s);
    Opened o;
    auto* reducer = dynamic_cast<Ivra::SubSamplingInterface*>(o.frame.get());
    struct Case {
        Ivra::Size requested, delivered, sub;
    } cases[] = {
        {{64, 40}, {64, 40}, {64, 40}}, {{100, 10}, {64, 40}, {64, 40}}, {{32, 20}, {32, 20}, {32, 20}},
        {{30, 15}, {16, 10}, {32, 20}}, {{2, 2}, {8, 5}, {8, 5}},
    };
    for (const Case& c : cases) {
        Ivra::Size delivered, sub;
        EXPECT_TRUE(reducer->chooseSubSampling({64, 40}, c.requested, delivered, sub));
        EXPECT_EQ(delivered, c.delivered) << c.requested.width;
        EXPECT_EQ(sub, c.sub) << c.requested.width;
    }
}

TEST(MrSidRowIteratorUCTest, LevelAndStripHeightRules)
{
    // Halvings are rounded to a near level and held to the levels available. 1000 to 400 rows is a
    // factor of 2.5 and gives level 2, while 450 rows, about 2.2, gives level 1. 10 rows would
    // need far more halvings and stays at 2; asking for more rows than the region has, 3000, also
    // gives 2.
    struct Level {
        int regionRows, subRows, levels, level;
    } levels[] = {{1000, 300, 2, 2},  {1000, 330, 2, 2}, {1000, 400, 2, 2}, {1000, 450, 2, 1},
                  {1000, 3000, 2, 2}, {1000, 10, 2, 2},  {1000, 999, 3, 0}, {1000, 125, 5, 3}};
    for (const Level& l : levels)
        EXPECT_EQ(MrSidRowIteratorUC::chooseLevel(l.regionRows, l.subRows, l.levels), l.level) << l.subRows;
    // The results fit a budget of 200 MiB, or 209715200 bytes: divided by 100000 it gives 2097
    // rows. At 30000000 it would give 6, so the minimum of 10 applies. A region of 5 rows caps the
    // strip at 5.
    EXPECT_EQ(MrSidRowIteratorUC::stripHeight(100000, 1000000), 2097);
    EXPECT_EQ(MrSidRowIteratorUC::stripHeight(30000000, 100), 10);
    EXPECT_EQ(MrSidRowIteratorUC::stripHeight(100, 5), 5);
}

TEST(MrSidCorrelationTest, ExplicitGeoCoordinatesGiveTheLowerLeftCorner)
{
    Scene s;
    s.geo = {500000.0, 4200000.0, 2.0, -2.0, 0.0, 0.0, false};
    {
        TestKit kit(s);
        Opened o;
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o.frame->propertyByKind(7));
        const auto* c = dynamic_cast<const Ivra::FormatCodecCorrelation*>(p.get());
        ASSERT_TRUE(c);
        Ivra::Point3d origin;
        c->getOrigin(origin);
        // The kit's coordinates name the centre of the upper left pixel, while the origin is the
        // outer corner of the lower left one. Half a pixel of size 2 to the left gives 499999; 39
        // rows down plus half a pixel gives 4199921.
        EXPECT_DOUBLE_EQ(origin.x, 500000.0 - 1.0);
        EXPECT_DOUBLE_EQ(origin.y, 4200000.0 - 2.0 * 39.5);
        EXPECT_DOUBLE_EQ(c->getScale().x, 2.0);
        EXPECT_DOUBLE_EQ(c->getScale().y, 2.0);
        double r = 1;
        EXPECT_DOUBLE_EQ(c->getRotation(r), 0.0);
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(o.frame->propertySet());
        EXPECT_EQ(set->getCount(), 1);
    }
    // The same numbers marked as implicit must no longer be offered as a correlation. The first
    // kit has left its scope by now, so the second one is installed on its own.
    s.geo.implicit = true;
    TestKit kit(s);
    Opened o;
    EXPECT_EQ(std::unique_ptr<Ivra::FormatCodecPropertyInterface>(o.frame->propertyByKind(7)), nullptr);
}

} // namespace
