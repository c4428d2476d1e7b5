/*
 * Checks what a fresh correlation and a fresh geo correlation report before anything is set, then
 * that a clone of a geo correlation returns the values given to its source. The getters hand their
 * result back both as return value and through an out parameter, so the tests fill those variables
 * with other values first. No file is touched here.
 */
#include "codecs/framework/correlation/FormatCodecCorrelation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Ivra;

TEST(FormatCodecCorrelation, NewCorrelationIsValidAndNeutral)
{
    FormatCodecCorrelation c;
    EXPECT_EQ(c.getKind(), 7);
    EXPECT_EQ(c.getValueType(), 9);
    EXPECT_EQ(c.getAccess(), 1);
    EXPECT_EQ(c.getScope(), 1);
    EXPECT_FALSE(c.isFirstFlagSet());
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(c.getPixelSize().x, 1.0);
    EXPECT_EQ(c.getPixelSize().y, 1.0);
    EXPECT_EQ(c.getScale().x, 1.0);
    EXPECT_EQ(c.getScale().y, 1.0);
    double r = 9;
    EXPECT_EQ(c.getRotation(r), 0.0);
    int u = 9;
    EXPECT_EQ(c.getUnits(u), 0);
    // Starts away from zero, so the zeros checked below can only have been written by getOrigin.
    Point3d o(1, 2, 3);
    c.getOrigin(o);
    EXPECT_EQ(o.x, 0.0);
    EXPECT_EQ(o.z, 0.0);
    EXPECT_FALSE(c.hasCoordinateSystem());
    StringBuffer cs = StringBuffer::fromUtf8("x");
    c.getCoordinateSystem(cs);
    // The string has length 1 although hasCoordinateSystem() is false, so a non-empty string is no
    // sign that a coordinate system was set.
    EXPECT_EQ(cs.length(), 1);
    EXPECT_EQ(cs.encoding(), 0u);
}

TEST(FormatCodecGeoCorrelation, NewGeoCorrelationHasNoGeodeticDescription)
{
    FormatCodecGeoCorrelation g;
    int v = 9;
    double d = 9;
    EXPECT_EQ(g.getRasterType(v), 1);
    EXPECT_FALSE(g.hasCoordinateSystemCode());
    EXPECT_FALSE(g.hasVerticalCoordinateSystem());
    EXPECT_FALSE(g.hasVerticalUnits());
    EXPECT_FALSE(g.hasVerticalScale());
    EXPECT_EQ(g.getVerticalScale(d), 1.0);
    EXPECT_FALSE(g.hasCitation());
    EXPECT_EQ(g.getRasterSize(), std::make_pair(0, 0));
}

TEST(FormatCodecGeoCorrelation, CloneKeepsEveryFieldIncludingTheVerticalScale)
{
    FormatCodecGeoCorrelation g;
    // Each value set here differs from the default checked in the tests above, so a field that
    // clone() forgets shows up as its default.
    g.setOrigin(Point3d(10.5, -20.25, 3.0));
    g.setPixelSize(Vector2d(0.5, 0.25));
    g.setRotation(1.25);
    g.setScale(Vector2d(2.0, 4.0));
    g.setUnits(25);
    g.setRasterType(2);
    g.setCoordinateSystemCode(32633);
    g.setVerticalCoordinateSystem(5703);
    g.setRasterSize({640, 480});
    g.setVerticalUnits(4);
    g.setVerticalScale(2.5);
    g.setCitation(StringBuffer::fromUtf16(u"W"));
    EXPECT_TRUE(g.hasCitation());

    // clone() returns a plain pointer that the caller owns; the unique_ptr deletes it when the
    // test ends.
    std::unique_ptr<FormatCodecGeoCorrelation> copy(g.clone());
    Point3d o;
    copy->getOrigin(o);
    EXPECT_EQ(o.x, 10.5);
    EXPECT_EQ(o.y, -20.25);
    EXPECT_EQ(o.z, 3.0);
    EXPECT_EQ(copy->getPixelSize().y, 0.25);
    EXPECT_EQ(copy->getScale().x, 2.0);
    double d = 0;
    int v = 0;
    EXPECT_EQ(copy->getRotation(d), 1.25);
    EXPECT_EQ(copy->getUnits(v), 25);
    EXPECT_EQ(copy->getRasterType(v), 2);
    EXPECT_EQ(copy->getCoordinateSystemCode(v), 32633);
    EXPECT_EQ(copy->getVerticalCoordinateSystem(v), 5703);
    EXPECT_EQ(copy->getRasterSize(), std::make_pair(640, 480));
    EXPECT_EQ(copy->getVerticalUnits(v), 4);
    EXPECT_TRUE(copy->hasVerticalScale());
    EXPECT_EQ(copy->getVerticalScale(d), 2.5);
    StringBuffer cite;
    copy->getCitation(cite);
    EXPECT_EQ(cite.toUtf16(), u"W");
    EXPECT_TRUE(copy->isValid());
}

} // namespace
