/*
 * Pins down the values that the JPEG codec's property objects store, refuse and copy. The numbers
 * are spelled out because callers see them directly: kinds, ranges, defaults and the 16-bit
 * density. Clones are checked through the base interface pointer, where a lost derived class would
 * show.
 */
#include <gtest/gtest.h>

#include <memory>

#include "codecs/common/jpeg/JfifProperties.h"

namespace {

TEST(JfifDensityTest, SetDensityTruncatesAndKeepsTheLowSixteenBits)
{
    // The fraction goes first, then the value wraps modulo 65536: 70000 - 65536 = 4464, and -1
    // becomes 65535. Such input is still accepted, as setDensity returns true.
    struct Case {
        double x, y, storedX, storedY;
    } cases[] = {{300.9, 72.2, 300, 72}, {70000, 1, 4464, 1}, {-1, 5, 65535, 5}, {0.5, 65535.9, 0, 65535}};
    for (const Case& c : cases) {
        JfifDensity d;
        EXPECT_TRUE(d.setDensity(c.x, c.y));
        double x = -1, y = -1;
        d.getDensity(x, y);
        EXPECT_EQ(x, c.storedX) << c.x;
        EXPECT_EQ(y, c.storedY) << c.y;
    }
}

TEST(JfifDensityTest, NewDensityStartsAtItsDefaults)
{
    JfifDensity d;
    double x = 0, y = 0;
    int unit = -1;
    d.getDensity(x, y);
    d.getUnit(unit);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(d.getKind(), 3);
    EXPECT_GT(d.getName()->length(), 2);
}

TEST(JfifCompressionTest, RangeDefaultAndRefusals)
{
    JfifCompression q;
    int lo = -1, hi = -1, def = -1;
    q.getRange(lo, hi);
    q.getDefault(def);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(def, 100);
    EXPECT_EQ(q.getValue(), 100);
    // Both neighbours of the range are refused, and the old value must survive the refusal.
    EXPECT_FALSE(q.setValue(101));
    EXPECT_FALSE(q.setValue(-1));
    EXPECT_EQ(q.getValue(), 100);
    EXPECT_TRUE(q.setValue(0));
    EXPECT_EQ(q.getKind(), 2);
}

TEST(JfifPropertyTest, ClonesKeepTheirClassAndValues)
{
    JfifDensity d;
    d.setUnit(2);
    d.setDensity(96, 48);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> dc(d.clone());
    double x = 0, y = 0;
    // Has to hold before the static_cast below, which does no check of its own.
    ASSERT_NE(dynamic_cast<JfifDensity*>(dc.get()), nullptr);
    static_cast<JfifDensity*>(dc.get())->getDensity(x, y);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 48);

    JfifComment c(Ivra::AsciiStringBuffer("hello"), 65500);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> cc(c.clone());
    ASSERT_NE(dynamic_cast<JfifComment*>(cc.get()), nullptr);
    EXPECT_NE(dynamic_cast<JfifProperty*>(cc.get()), nullptr);
    // The limit comes from the constructor's second argument and must travel with the clone.
    EXPECT_EQ(static_cast<JfifComment*>(cc.get())->getMaxLength(), 65500);

    JfifProgressiveOutput p;
    p.setValue(true);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> pc(p.clone());
    auto* pp = dynamic_cast<JfifProgressiveOutput*>(pc.get());
    ASSERT_NE(pp, nullptr);
    // Starts as the opposite of the expected value, so a getValue that writes nothing fails.
    bool v = false;
    pp->getValue(v);
    EXPECT_TRUE(v);
    EXPECT_NE(dynamic_cast<JfifProperty*>(pc.get()), nullptr);
}

} // namespace
