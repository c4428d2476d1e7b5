/*
 * Implements inclusive integer rectangles and a tolerance-based vector of doubles. Rectangle
 * arithmetic widens to 64 bits and clamps on the way back. Vector directions rest on length() and
 * angle(): the comparisons of direction work on unit() copies, and angleToward() combines rotate()
 * with angle(). Results that should be zero but carry rounding noise are snapped, so that later
 * tests see clean axes.
 */
#include "core/base/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ivra {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThreeHalfPi = 4.71238898038469;

std::int32_t clampToInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t sideOf(std::int32_t low, std::int32_t high)
{
    // Columns 0 to 9 give 10. The empty rectangle gives -4294967294, which only 64 bits can hold,
    // and so becomes 0.
    const std::int64_t side = static_cast<std::int64_t>(high) - low + 1;
    return side > 0 ? clampToInt32(side) : 0;
}

} // namespace

Offset rectEndFromOriginAndSize(Offset origin, Size size)
{
    // Origin 5 with width 10 ends at 14; width 0 ends at 4, before the origin, which isEmpty()
    // recognises.
    return Offset(clampToInt32(static_cast<std::int64_t>(origin.x) + size.width - 1),
                  clampToInt32(static_cast<std::int64_t>(origin.y) + size.height - 1));
}

void IntRect::set(Offset origin, Size size)
{
    const Offset end = rectEndFromOriginAndSize(origin, size);
    x0 = origin.x;
    y0 = origin.y;
    x1 = end.x;
    y1 = end.y;
}

Size IntRect::size() const { return Size(sideOf(x0, x1), sideOf(y0, y1)); }

void IntRect::setEmpty() { *this = IntRect(); }

bool IntRect::intersects(const IntRect& other) const
{
    if (other.x0 > x1 || other.y0 > y1 || other.x1 < x0 || other.y1 < y0)
        return false;
    // An empty rectangle can pass the test above: columns 5..3 against 0..9 are not apart, but the
    // common part would run from 5 to 3.
    return std::max(x0, other.x0) <= std::min(x1, other.x1) && std::max(y0, other.y0) <= std::min(y1, other.y1);
}

bool IntRect::intersection(const IntRect& other, IntRect& out) const
{
    if (!intersects(other))
        return false;
    // The result is complete before it is assigned, so out may be one of the two inputs.
    out = IntRect(std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1));
    return true;
}

void Vector2d::set(double ax, double ay)
{
    x = ax;
    y = ay;
}

Vector2d& Vector2d::assign(const Vector2d& other)
{
    x = other.x;
    y = other.y;
    return *this;
}

Vector2d& Vector2d::transform(const double m[9])
{
    // Both sums are taken before x or y changes, since each needs the old pair.
    const double a = m[0] * x + m[1] * y;
    const double b = m[3] * x + m[4] * y;
    if (m[6] == 0.0 && m[7] == 0.0 && m[8] == 1.0) {
        x = a;
        y = b;
        return *this;
    }
    const double w = m[6] * x + m[7] * y + m[8];
    // A point mapped to infinity has no finite image; keep the vector rather than make NaNs.
    if (w == 0.0)
        return *this;
    x = a / w;
    y = b / w;
    return *this;
}

Vector2d& Vector2d::rotate(double angle)
{
    if (angle == 0.0)
        return *this;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double nx = x * c - y * s;
    double ny = x * s + y * c;
    // Turning (1, 0) by a quarter circle leaves about 6e-17 in x, because kHalfPi is not exact;
    // this makes it 0.
    if (std::fabs(nx) < kTolerance)
        nx = 0.0;
    if (std::fabs(ny) < kTolerance)
        ny = 0.0;
    x = nx;
    y = ny;
    return *this;
}

double Vector2d::length() const { return std::sqrt(x * x + y * y); }

double Vector2d::angle() const
{
    // Handled apart because y / x would divide by zero or nearly so.
    if (std::fabs(x) <= kTolerance)
        return y >= 0.0 ? kHalfPi : kThreeHalfPi;
    double a = std::atan(y / x);
    if (std::fabs(a) <= kTolerance)
        a = 0.0;
    // atan covers only the right half-plane, so a negative x adds half a turn. This must come
    // before the test for a negative angle: (-1, 1) goes from -pi/4 to 3 pi/4 and is done, while
    // (1, -1) goes from -pi/4 to 7 pi/4.
    if (x < 0.0)
        a += kPi;
    if (a < 0.0)
        a += kTwoPi;
    return a;
}

double Vector2d::angleTo(const Vector2d& other) const
{
    const double lengths = length() * other.length();
    // No direction to measure from: answer 0 instead of NaN.
    if (lengths == 0.0)
        return 0.0;
    const double c = dot(other) / lengths;
    // Rounding can push the cosine of nearly parallel vectors just past 1 or -1, where acos would
    // give NaN.
    if (c > 1.0)
        return 0.0;
    if (c < -1.0)
        return kPi;
    return std::acos(c);
}

double Vector2d::angleToward(const Vector2d& other) const
{
    Vector2d copy(other);
    // Turning other back by this vector's angle puts this direction on the positive x axis, so the
    // angle that remains is the difference. From (0, 1) to (-1, 0), the copy becomes (0, 1) and
    // the answer is pi / 2.
    copy.rotate(-angle());
    return copy.angle();
}

Vector2d& Vector2d::normalize()
{
    const double len = length();
    // Too short to give a reliable direction; unit() therefore returns such a vector as it is, not
    // with length 1.
    if (len <= kTolerance)
        return *this;
    x /= len;
    y /= len;
    if (std::fabs(x) <= kTolerance) {
        x = 0.0;
        if (std::fabs(y) > kTolerance)
            y = y > 0.0 ? 1.0 : -1.0;
    }
    if (std::fabs(y) <= kTolerance) {
        y = 0.0;
        if (std::fabs(x) > kTolerance)
            x = x > 0.0 ? 1.0 : -1.0;
    }
    return *this;
}

Vector2d Vector2d::unit() const
{
    Vector2d copy(*this);
    copy.normalize();
    return copy;
}

Vector2d& Vector2d::negate()
{
    x = -x;
    y = -y;
    return *this;
}

Vector2d Vector2d::perpendicular() const { return Vector2d(-y, x); }

double Vector2d::dot(const Vector2d& other) const { return x * other.x + y * other.y; }

// Two zero vectors count as codirectional, since their unit() copies are equal; a zero vector and
// (1, 0) do not.
bool Vector2d::isCodirectional(const Vector2d& other) const { return (unit() - other.unit()).length() <= kTolerance; }

bool Vector2d::isParallel(const Vector2d& other) const
{
    const Vector2d a = unit();
    Vector2d b = other.unit();
    // Opposite directions are parallel too: for (1, 0) and (-2, 0) the second unit vector is
    // flipped to (1, 0) before comparing.
    if (a.dot(b) < 0.0)
        b.negate();
    return (a - b).length() <= kTolerance;
}

bool Vector2d::isNear(const Vector2d& other) const
{
    return std::fabs(x - other.x) <= kTolerance && std::fabs(y - other.y) <= kTolerance;
}

Vector2d Vector2d::nearestAxis() const
{
    const double len = length();
    // (3, -4) has length 5 and a larger y, so it becomes (0, -5).
    if (std::fabs(x) >= std::fabs(y))
        return Vector2d(x < 0.0 ? -len : len, 0.0);
    return Vector2d(0.0, y < 0.0 ? -len : len);
}

Point2d Vector2d::operator-(const Point2d& p) const
{
    Point2d r;
    r.set(x - p.x, y - p.y);
    return r;
}

Vector2d Vector2d::operator-(const Vector2d& other) const { return Vector2d(x - other.x, y - other.y); }

Vector2d Vector2d::operator-() const { return Vector2d(-x, -y); }

Vector2d& Vector2d::operator-=(const Vector2d& other)
{
    x -= other.x;
    y -= other.y;
    return *this;
}

Vector2d Vector2d::operator+(const Vector2d& other) const { return Vector2d(x + other.x, y + other.y); }

Point2d Vector2d::operator+(const Point2d& p) const
{
    Point2d r;
    r.set(x + p.x, y + p.y);
    return r;
}

Vector2d& Vector2d::operator+=(const Vector2d& other)
{
    x += other.x;
    y += other.y;
    return *this;
}

Vector2d Vector2d::operator*(const double& s) const { return Vector2d(x * s, y * s); }

Vector2d& Vector2d::operator*=(const double& s)
{
    x *= s;
    y *= s;
    return *this;
}

Vector2d Vector2d::operator/(const double& s) const { return Vector2d(x / s, y / s); }

Vector2d& Vector2d::operator/=(const double& s)
{
    x /= s;
    y /= s;
    return *this;
}

bool Vector2d::operator==(const Vector2d& other) const
{
    // Equality within a tolerance is not transitive: x values 0, 0.6e-10 and 1.2e-10 match their
    // neighbours, but the first and last differ. Don't use it where a strict equivalence is
    // needed, as for hash keys.
    return std::fabs(x - other.x) < kTolerance && std::fabs(y - other.y) < kTolerance;
}

bool Vector2d::operator!=(const Vector2d& other) const { return !(*this == other); }

} // namespace Ivra
