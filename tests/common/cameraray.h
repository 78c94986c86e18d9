#pragma once

// The ray through a window point as the view's camera figures give it, in double: the truth that
// picking tests hold the view's own rays and picked points to. Header only; the including test
// links the view.

#include "view/glwidget.h"

#include <cmath>

namespace cameratest {

// A point or direction in double.
struct D3
{
    double x = 0, y = 0, z = 0;
    D3 operator+(const D3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(const D3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }
    double dot(const D3 &o) const { return x * o.x + y * o.y + z * o.z; }
    D3 cross(const D3 &o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const { return std::sqrt(dot(*this)); }
};

inline D3 d3(const QVector3D &v)
{
    return {v.x(), v.y(), v.z()};
}

// v turned by the unit quaternion q.
inline D3 turned(const QQuaternion &q, const D3 &v)
{
    const D3 u{q.x(), q.y(), q.z()};
    const D3 t = u.cross(v) * 2.0;
    return v + t * double(q.scalar()) + u.cross(t);
}

// origin + t direction: from the eye (perspective) or from the camera's plane (parallel).
struct CameraRay
{
    D3 origin;
    D3 direction;

    D3 at(double t) const { return origin + direction * t; }
};

// The ray through the window point (x, y), pixels from the top left: (i + 0.5, j + 0.5) is the
// centre of pixel (i, j).
inline CameraRay cameraRay(const GLWidget &view, double x, double y)
{
    const double ndcX = 2 * x / view.width() - 1;
    const double ndcY = 1 - 2 * y / view.height();
    const QQuaternion q = view.cameraOrientation();
    const D3 eye = d3(view.cameraPosition());
    if (view.perspective()) {
        // A view narrower than high keeps the field of view across its width.
        const double tangent = std::tan(double(view.fieldOfView()) / 2);
        const double aspect = view.aspectRatio();
        const D3 direction = aspect < 1 ? D3{ndcX * tangent, ndcY * tangent / aspect, -1}
                                        : D3{ndcX * aspect * tangent, ndcY * tangent, -1};
        return {eye, turned(q, direction)};
    }
    const QPointF half = view.orthoHalfSize();
    return {eye + turned(q, {ndcX * half.x(), ndcY * half.y(), 0}), turned(q, {0, 0, -1})};
}

} // namespace cameratest
