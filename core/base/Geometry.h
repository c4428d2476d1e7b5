#pragma once

#include <cstdint>

namespace Ivra {

// Width and height in pixels.
struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;

    constexpr Size() = default;
    constexpr Size(std::int32_t w, std::int32_t h) : width(w), height(h) {}
    constexpr bool operator==(const Size&) const = default;
};

// Column (x) and row (y) of a corner, in pixels.
struct Offset {
    std::int32_t x = 0;
    std::int32_t y = 0;

    constexpr Offset() = default;
    constexpr Offset(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}
    constexpr bool operator==(const Offset&) const = default;
};

// The inclusive end corner (origin.x + width - 1, origin.y + height - 1). Computed in 64 bits and
// clamped to the i32 range, so sizes at the limits never overflow.
Offset rectEndFromOriginAndSize(Offset origin, Size size);

// An inclusive rectangle: columns x0..x1 and rows y0..y1 both belong to it.
struct IntRect {
    static constexpr std::int32_t kEmptyLow = 0x7fffffff;
    static constexpr std::int32_t kEmptyHigh = static_cast<std::int32_t>(0x80000000u);

    std::int32_t x0 = kEmptyLow;
    std::int32_t y0 = kEmptyLow;
    std::int32_t x1 = kEmptyHigh;
    std::int32_t y1 = kEmptyHigh;

    // The empty rectangle.
    constexpr IntRect() = default;
    constexpr IntRect(std::int32_t ax0, std::int32_t ay0, std::int32_t ax1, std::int32_t ay1)
        : x0(ax0), y0(ay0), x1(ax1), y1(ay1)
    {
    }
    IntRect(Offset origin, Size size) { set(origin, size); }

    void set(Offset origin, Size size);
    Offset origin() const { return Offset(x0, y0); }
    // (x1 - x0 + 1, y1 - y0 + 1), computed in 64 bits; a side that would not be positive
    // (the empty rectangle) is 0 and one past the i32 range is clamped to it.
    Size size() const;
    void setEmpty();
    bool isEmpty() const { return x0 > x1 || y0 > y1; }

    bool intersects(const IntRect& other) const;
    // True with out = the common part when the rectangles intersect; otherwise out is untouched.
    bool intersection(const IntRect& other, IntRect& out) const;

    constexpr bool operator==(const IntRect&) const = default;
};

// A point of two doubles (the correlation code's point).
struct Point2d {
    double x = 0.0;
    double y = 0.0;

    constexpr Point2d() = default;
    constexpr Point2d(double ax, double ay) : x(ax), y(ay) {}
    void set(double ax, double ay)
    {
        x = ax;
        y = ay;
    }
};

// A point of three doubles, all 0 by default: the origin of correlations and the value of point
// properties.
struct Point3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Point3d() = default;
    constexpr Point3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

// A two-dimensional vector of doubles. Comparisons and the snapping of near-zero components use
// the tolerance kTolerance.
class Vector2d {
public:
    static constexpr double kTolerance = 1e-10;

    double x;
    double y;

    // x and y are left undefined.
    Vector2d() {}
    Vector2d(double ax, double ay) : x(ax), y(ay) {}
    Vector2d(const Vector2d& other) = default;
    Vector2d& operator=(const Vector2d& other) = default;
    virtual ~Vector2d() = default;

    virtual void set(double ax, double ay);
    virtual Vector2d& assign(const Vector2d& other);
    // Row-order 3 x 3 matrix m[0..8]: x' = (m0 x + m1 y) / w, y' = (m3 x + m4 y) / w with
    // w = m6 x + m7 y + m8 (no division when the last row is exactly 0, 0, 1). m2 and m5 take no
    // part. A w of 0 leaves the vector unchanged.
    virtual Vector2d& transform(const double m[9]);
    // Counter-clockwise by angle radians; components below the tolerance become 0.
    virtual Vector2d& rotate(double angle);
    virtual double length() const;
    // Direction in [0, 2 pi); a vector whose |x| is within the tolerance counts as vertical, so
    // the zero vector has angle pi / 2.
    virtual double angle() const;
    // Unsigned angle in [0, pi] between the two directions; 0 when either vector is zero.
    virtual double angleTo(const Vector2d& other) const;
    // Counter-clockwise angle in [0, 2 pi) from this direction to other's.
    virtual double angleToward(const Vector2d& other) const;
    // Divides by the length (unchanged when the length is within the tolerance) and snaps a
    // near-zero component to 0 and the other to exactly 1 or -1.
    virtual Vector2d& normalize();
    virtual Vector2d unit() const;
    virtual Vector2d& negate();
    // (-y, x).
    virtual Vector2d perpendicular() const;
    virtual double dot(const Vector2d& other) const;
    virtual bool isCodirectional(const Vector2d& other) const;
    virtual bool isParallel(const Vector2d& other) const;
    // Both components differ by at most the tolerance.
    virtual bool isNear(const Vector2d& other) const;
    // The vector's length along the axis of its larger component (x on a tie), with its sign.
    virtual Vector2d nearestAxis() const;
    virtual Point2d operator-(const Point2d& p) const;
    virtual Vector2d operator-(const Vector2d& other) const;
    virtual Vector2d operator-() const;
    virtual Vector2d& operator-=(const Vector2d& other);
    virtual Vector2d operator+(const Vector2d& other) const;
    virtual Point2d operator+(const Point2d& p) const;
    virtual Vector2d& operator+=(const Vector2d& other);
    virtual Vector2d operator*(const double& s) const;
    virtual Vector2d& operator*=(const double& s);
    virtual Vector2d operator/(const double& s) const;
    virtual Vector2d& operator/=(const double& s);
    // Both components differ by strictly less than the tolerance.
    virtual bool operator==(const Vector2d& other) const;
    virtual bool operator!=(const Vector2d& other) const;
};

} // namespace Ivra
