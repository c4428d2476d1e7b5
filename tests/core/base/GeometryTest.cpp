/*
 * Checks integer rectangles and two-dimensional vectors, mostly at the edges of their number
 * ranges. Rectangles include both corners, so size and corner differ by one, and results that
 * leave the 32-bit range are clamped. Vectors work in doubles with a small tolerance: tiny
 * components snap to zero, and equality and nearness differ only at the tolerance itself. Angles
 * are in radians and grow counter-clockwise with y pointing up.
 */
#include "core/base/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using Ivra::IntRect;
using Ivra::Offset;
using Ivra::Size;
using Ivra::Vector2d;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(IntRectTest, OriginAndSizeGiveInclusiveCorners)
{
    // The far corner is origin + size - 1: 10 + 5 - 1 = 14 and 20 + 1 - 1 = 20.
    const IntRect r(Offset(10, 20), Size(5, 1));
    EXPECT_EQ(r, IntRect(10, 20, 14, 20));
    EXPECT_EQ(r.size(), Size(5, 1));
    EXPECT_EQ(r.origin(), Offset(10, 20));

    IntRect s;
    s.set(Offset(-3, -4), Size(1, 2));
    EXPECT_EQ(s, IntRect(-3, -4, -3, -3));
}

TEST(IntRectTest, EmptyRectangleHasExtremeCornersAndZeroSize)
{
    // Starts from a real rectangle so that setEmpty has corners to overwrite. The empty form has
    // its corners inverted, and the default constructor gives the same one.
    IntRect r(0, 0, 9, 9);
    r.setEmpty();
    EXPECT_EQ(r, IntRect(kMax, kMax, kMin, kMin));
    EXPECT_EQ(r, IntRect());
    EXPECT_TRUE(r.isEmpty());
    // x1 - x0 + 1 would overflow i32 here.
    EXPECT_EQ(r.size(), Size(0, 0));
}

TEST(IntRectTest, SizesAtTheLimitsDoNotOverflow)
{
    // The true width is 2^32, which does not fit, so it is clamped to kMax.
    EXPECT_EQ(IntRect(kMin, kMin, kMax, kMax).size(), Size(kMax, kMax));
    // In x the end would be kMax - 1 + 10 - 1, past the limit, and is clamped to kMax; in y it is
    // 0 + kMax - 1, which fits.
    const IntRect r(Offset(kMax - 1, 0), Size(10, kMax));
    EXPECT_EQ(r.x1, kMax);
    EXPECT_EQ(r.y1, kMax - 1);
    // A zero size puts the end one before the origin. At kMin that would wrap around, so the end
    // stays at kMin.
    EXPECT_EQ(Ivra::rectEndFromOriginAndSize(Offset(kMin, 0), Size(0, 1)), Offset(kMin, 0));
}

// The common part is compared only when intersects is true. The name becomes part of the test
// name, so it may hold only letters, digits and underscores.
struct IntersectCase {
    const char* name;
    IntRect a;
    IntRect b;
    bool intersects;
    IntRect common;
};

class IntRectIntersectTest : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(IntRectIntersectTest, AnswersAndCommonPart)
{
    const IntersectCase& c = GetParam();
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    // On a miss the output argument must keep its old value, so it starts with a recognisable
    // rectangle.
    const IntRect untouched(1, 2, 3, 4);
    IntRect out = untouched;
    EXPECT_EQ(c.a.intersection(c.b, out), c.intersects);
    EXPECT_EQ(out, c.intersects ? c.common : untouched);
}

// Corners are inclusive, so rectangles that both contain column 7 share a strip one column wide,
// while one ending at 6 and one starting at 7 share nothing. An empty rectangle does not even meet
// itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntRectIntersectTest,
    ::testing::Values(IntersectCase{"Overlap", IntRect(0, 0, 9, 9), IntRect(5, 5, 20, 20), true, IntRect(5, 5, 9, 9)},
                      IntersectCase{"Contained", IntRect(0, 0, 9, 9), IntRect(2, 3, 4, 5), true, IntRect(2, 3, 4, 5)},
                      IntersectCase{"SharedColumn", IntRect(0, 0, 7, 9), IntRect(7, 2, 12, 4), true,
                                    IntRect(7, 2, 7, 4)},
                      IntersectCase{"TouchingColumns", IntRect(0, 0, 6, 9), IntRect(7, 0, 12, 9), false, {}},
                      IntersectCase{"TouchingRows", IntRect(0, 0, 9, 6), IntRect(0, 7, 9, 9), false, {}},
                      IntersectCase{"EmptyWithRect", IntRect(), IntRect(0, 0, 9, 9), false, {}},
                      IntersectCase{"EmptyWithItself", IntRect(), IntRect(), false, {}},
                      IntersectCase{"WholePlane", IntRect(kMin, kMin, kMax, kMax), IntRect(-1, -1, 1, 1), true,
                                    IntRect(-1, -1, 1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

struct AngleCase {
    const char* name;
    double x, y;
    double angle;
};

class Vector2dAngleTest : public ::testing::TestWithParam<AngleCase> {};

// The cases expect angles from 0 up to, but not including, a full turn, so a negative atan2 result
// gains 2 pi. Components within the tolerance count as zero: (1, -1e-12) answers 0 instead of
// almost 2 pi, and (1e-11, -5) answers exactly 3 pi / 2. The zero vector answers pi / 2.
TEST_P(Vector2dAngleTest, DirectionAngle)
{
    const AngleCase& c = GetParam();
    EXPECT_DOUBLE_EQ(Vector2d(c.x, c.y).angle(), c.angle);
}

// Expected values are the angles of the directions, not of our computation (atan2 for the
// general cases, as a script would give them).
INSTANTIATE_TEST_SUITE_P(Cases, Vector2dAngleTest,
                         ::testing::Values(AngleCase{"Zero", 0, 0, kPi / 2}, AngleCase{"Down", 0, -1, 3 * kPi / 2},
                                           AngleCase{"Left", -1, 0, kPi}, AngleCase{"AlmostRight", 1, -1e-12, 0},
                                           AngleCase{"DownRight", 1, -1, 7 * kPi / 4},
                                           AngleCase{"UpLeft", -1, 1, 3 * kPi / 4},
                                           AngleCase{"DownLeft", -2, -1, std::atan2(-1.0, -2.0) + 2 * kPi},
                                           AngleCase{"NearVertical", 1e-11, -5, 3 * kPi / 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Vector2dTest, RotateSnapsTinyComponentsToZero)
{
    Vector2d v(1, 0);
    v.rotate(kPi / 2);
    // The cosine of this kPi / 2 is about 6e-17 in doubles, so the exact comparison with 0 holds
    // only because of the snapping.
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 1.0);

    Vector2d w(3, 4);
    w.rotate(0.0);
    EXPECT_EQ(w.x, 3.0);
    EXPECT_EQ(w.y, 4.0);

    Vector2d u(2, 0);
    u.rotate(kPi);
    EXPECT_DOUBLE_EQ(u.x, -2.0);
    EXPECT_EQ(u.y, 0.0);
}

TEST(Vector2dTest, NormalizeSnapsToAxesAndLeavesTinyVectors)
{
    Vector2d v(3, 4);
    v.normalize();
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);

    // A vector shorter than the tolerance is left as it is, since dividing by such a length would
    // turn noise into a direction.
    Vector2d tiny(1e-11, 0);
    tiny.normalize();
    EXPECT_EQ(tiny.x, 1e-11);
    EXPECT_EQ(tiny.y, 0.0);

    // The tiny component becomes exactly 0 and the other exactly 1, with no rounding left over.
    Vector2d axis(5, 1e-12);
    axis.normalize();
    EXPECT_EQ(axis.x, 1.0);
    EXPECT_EQ(axis.y, 0.0);

    Vector2d down(-1e-12, -7);
    down.normalize();
    EXPECT_EQ(down.x, 0.0);
    EXPECT_EQ(down.y, -1.0);

    const Vector2d zero(0, 0);
    const Vector2d u = zero.unit();
    EXPECT_EQ(u.x, 0.0);
    EXPECT_EQ(u.y, 0.0);

    // unit() returns a new vector and leaves its source alone, unlike normalize().
    const Vector2d keep(0, 9);
    EXPECT_EQ(keep.unit().y, 1.0);
    EXPECT_EQ(keep.y, 9.0);
}

TEST(Vector2dTest, AngleToClampsTheCosine)
{
    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleTo(Vector2d(-1, 0)), kPi);
    // Opposite vectors whose computed cosine falls just below -1 (found with a script).
    const Vector2d a(0.8782983255570211, -0.23759152462357513);
    const Vector2d b(-a.x * 7, -a.y * 7);
    // Confirms the premise first: rounding really pushes this quotient below -1, where acos would
    // give NaN without the clamp.
    ASSERT_LT(a.dot(b) / (a.length() * b.length()), -1.0);
    EXPECT_EQ(a.angleTo(b), kPi);
    // acos near 1 magnifies rounding: codirectional vectors give a few 1e-8.
    EXPECT_NEAR(Vector2d(2, 2).angleTo(Vector2d(1, 1)), 0.0, 1e-7);
    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleTo(Vector2d(0, 3)), kPi / 2);
    // No direction: a finite answer instead of NaN.
    EXPECT_EQ(Vector2d(0, 0).angleTo(Vector2d(1, 0)), 0.0);
}

TEST(Vector2dTest, AngleTowardIsCounterClockwise)
{
    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleToward(Vector2d(0, 1)), kPi / 2);
    // Turning from up to right is a quarter turn clockwise, hence three quarters
    // counter-clockwise; angleTo would give the smaller angle.
    EXPECT_DOUBLE_EQ(Vector2d(0, 1).angleToward(Vector2d(1, 0)), 3 * kPi / 2);
    EXPECT_NEAR(Vector2d(-1, -1).angleToward(Vector2d(1, -1)), kPi / 2, 1e-12);
}

TEST(Vector2dTest, ParallelCodirectionalNearAndEqual)
{
    // Parallel accepts opposite directions, while codirectional also needs the same sense.
    EXPECT_TRUE(Vector2d(1, 1).isParallel(Vector2d(-2, -2)));
    EXPECT_FALSE(Vector2d(1, 1).isCodirectional(Vector2d(-2, -2)));
    EXPECT_TRUE(Vector2d(1, 1).isCodirectional(Vector2d(3, 3)));
    EXPECT_FALSE(Vector2d(1, 0).isParallel(Vector2d(1, 1)));

    // A difference of exactly the tolerance is near but not equal.
    const Vector2d a(0.0, 0.0);
    const Vector2d b(1e-10, 0.0);
    EXPECT_TRUE(a.isNear(b));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    // Each component differs by 5e-11, under the tolerance of 1e-10, so the vectors are equal
    // although their values are not identical.
    EXPECT_TRUE(a == Vector2d(5e-11, -5e-11));
    EXPECT_FALSE(a.isNear(Vector2d(0, 2e-10)));
}

TEST(Vector2dTest, NearestAxisKeepsLengthAndSign)
{
    // The vector turns onto the axis of its larger component, keeping that component's sign and
    // the full length. On a tie x wins: (3, -3) becomes (sqrt(18), 0).
    const Vector2d a = Vector2d(3, -3).nearestAxis();
    EXPECT_DOUBLE_EQ(a.x, std::sqrt(18.0));
    EXPECT_EQ(a.y, 0.0);
    const Vector2d b = Vector2d(-1, 2).nearestAxis();
    EXPECT_EQ(b.x, 0.0);
    EXPECT_DOUBLE_EQ(b.y, std::sqrt(5.0));
    const Vector2d c = Vector2d(-4, 3).nearestAxis();
    EXPECT_DOUBLE_EQ(c.x, -5.0);
    const Vector2d d = Vector2d(1, -6).nearestAxis();
    EXPECT_DOUBLE_EQ(d.y, -std::sqrt(37.0));
}

TEST(Vector2dTest, TransformIgnoresTranslationAndDividesByW)
{
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vector2d v(2.5, -7);
    v.transform(identity);
    EXPECT_EQ(v.x, 2.5);
    EXPECT_EQ(v.y, -7.0);

    // Matrices are stored row by row, so the offsets 100 and -50 sit in the third column and must
    // not move a direction.
    const double translate[9] = {1, 0, 100, 0, 1, -50, 0, 0, 1};
    v.transform(translate);
    EXPECT_EQ(v.x, 2.5);
    EXPECT_EQ(v.y, -7.0);

    // The rows give 0 * 3 - 1 * 4 = -4 and 2 * 3 + 0 * 4 = 6.
    const double affine[9] = {0, -1, 0, 2, 0, 0, 0, 0, 1};
    Vector2d r(3, 4);
    r.transform(affine);
    EXPECT_EQ(r.x, -4.0);
    EXPECT_EQ(r.y, 6.0);

    // w = 0.5 x + 1 = 2 at (2, 1).
    const double projective[9] = {1, 0, 0, 0, 1, 0, 0.5, 0, 1};
    Vector2d p(2, 1);
    p.transform(projective);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 0.5);

    // w = 0: no finite image, the vector stays.
    const double vanishing[9] = {1, 0, 0, 0, 1, 0, 1, 0, 0};
    Vector2d z(0, 3);
    z.transform(vanishing);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 3.0);
}

TEST(Vector2dTest, ArithmeticAndPoints)
{
    Vector2d v(1, 2);
    const Vector2d w(3, -1);
    EXPECT_TRUE(v + w == Vector2d(4, 1));
    EXPECT_TRUE(v - w == Vector2d(-2, 3));
    EXPECT_TRUE(-v == Vector2d(-1, -2));
    EXPECT_TRUE(v * 2.0 == Vector2d(2, 4));
    EXPECT_TRUE(v / 4.0 == Vector2d(0.25, 0.5));
    EXPECT_TRUE(v.perpendicular() == Vector2d(-2, 1));
    EXPECT_DOUBLE_EQ(v.dot(w), 1.0);
    // The steps run (1, 2) to (4, 1), (3, 0), (9, 0) and finally (4.5, 0).
    v += w;
    v -= Vector2d(1, 1);
    v *= 3.0;
    v /= 2.0;
    EXPECT_TRUE(v == Vector2d(4.5, 0));
    v.negate();
    EXPECT_TRUE(v == Vector2d(-4.5, 0));

    const Ivra::Point2d p(10, 20);
    const Ivra::Point2d sum = Vector2d(1, 2) + p;
    // The point is subtracted from the vector, so the result is 1 - 10 = -9 and 2 - 20 = -18.
    const Ivra::Point2d diff = Vector2d(1, 2) - p;
    EXPECT_EQ(sum.x, 11.0);
    EXPECT_EQ(sum.y, 22.0);
    EXPECT_EQ(diff.x, -9.0);
    EXPECT_EQ(diff.y, -18.0);

    const Ivra::Point3d origin;
    EXPECT_EQ(origin.x, 0.0);
    EXPECT_EQ(origin.y, 0.0);
    EXPECT_EQ(origin.z, 0.0);
}

} // namespace
