#pragma once
// The raster-edit properties RLC and IG4 share: one property per edit record, carrying the
// record's flag, shape and values. Marker is the codec's marker base (RlcProperty, Ig4Property),
// constructed from the property's code.

#include <algorithm>
#include <array>

#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "core/base/Geometry.h"

template <class Marker> class RasterEditProperty : public Ivra::FormatCodecPropertyInterface, public Marker {
public:
    bool flag() const noexcept { return mFlag; }
    int shape() const noexcept { return mShape; }
    // Polygons: the points in use (0 until set).
    int pointCount() const noexcept { return mPointCount; }
    Ivra::Vector2d point(int j) const
    {
        return j >= 0 && j < RasterEdit::kMaxPolygonPoints ? mPoints[std::size_t(j)] : Ivra::Vector2d(0.0, 0.0);
    }
    // The shape's values: a rectangle's four, or those after the centre point (one for a
    // circle, two for a donut, four for an arc); 0 outside them.
    double value(int i) const { return i >= 0 && i < 4 ? mValues[std::size_t(i)] : 0.0; }
    Ivra::Vector2d centre() const { return mPoints[0]; }

    // Polygons: false without points or for a count outside 1 to 10; else keeps that many.
    bool setPolygonPoints(int count, const Ivra::Vector2d* points)
    {
        if (!points || count < 1 || count > RasterEdit::kMaxPolygonPoints)
            return false;
        std::copy(points, points + count, mPoints.begin());
        mPointCount = count;
        return true;
    }

protected:
    // scope < 0 keeps the base's.
    RasterEditProperty(unsigned nameResource, int code, int scopeWord, const RasterEdit& edit)
        : Marker(code), mFlag(edit.flag), mShape(edit.shape)
    {
        loadNameAndDescription(nameResource, nameResource + 1);
        kind = Ivra::kPropertyKindGeneric;
        valueType = Ivra::kValueTypeOpaque;
        access = 1;
        if (scopeWord >= 0)
            scope = scopeWord;
        mPoints.fill(Ivra::Vector2d(0.0, 0.0));
        if (edit.shape == RasterEditShape::kPolygon) {
            std::array<Ivra::Vector2d, RasterEdit::kMaxPolygonPoints> points;
            for (int j = 0; j < RasterEdit::kMaxPolygonPoints; ++j)
                points[std::size_t(j)] = edit.point(j);
            setPolygonPoints(edit.pointCount, points.data());
        } else if (edit.shape == RasterEditShape::kRectangle) {
            std::copy(edit.values.begin(), edit.values.begin() + 4, mValues.begin());
        } else {
            mPoints[0] = edit.point(0);
            std::copy(edit.values.begin() + 2, edit.values.begin() + 6, mValues.begin());
            const int used = edit.shape == RasterEditShape::kCircle ? 1 : edit.shape == RasterEditShape::kDonut ? 2 : 4;
            std::fill(mValues.begin() + used, mValues.end(), 0.0);
        }
    }

private:
    bool mFlag;
    int mShape;
    std::array<Ivra::Vector2d, RasterEdit::kMaxPolygonPoints> mPoints{};
    int mPointCount = 0;
    std::array<double, 4> mValues{};
};

// The edit of one shape over the codec's edit class Base: name resource NameBase + 2 * Shape,
// code CodeBase + Shape, scope word Scope (< 0: the base's).
template <class Base, unsigned NameBase, int CodeBase, int Scope, int Shape> class RasterShapeEdit final : public Base {
public:
    explicit RasterShapeEdit(const RasterEdit& edit) : Base(NameBase + 2 * Shape, CodeBase + Shape, Scope, edit) {}
    RasterShapeEdit* clone() const override { return new RasterShapeEdit(*this); }
};
