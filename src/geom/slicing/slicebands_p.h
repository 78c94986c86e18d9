#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace geom {

// A point or vector of three doubles, for the geometry of the holes' loops.
struct Point3d
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Point3d() = default;
    Point3d(double px, double py, double pz)
        : x(px)
        , y(py)
        , z(pz)
    {}
    Point3d operator+(const Point3d &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3d operator-(const Point3d &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3d operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const Point3d &o) const { return x * o.x + y * o.y + z * o.z; }
    Point3d cross(const Point3d &o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const { return std::sqrt(dot(*this)); }
    static Point3d lowest(const Point3d &a, const Point3d &b)
    {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    }
    static Point3d highest(const Point3d &a, const Point3d &b)
    {
        return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    }
};

// Two unit vectors across the unit vector axis, square to it and to each other, turning round it
// counter-clockwise seen from its tip (first, second, axis): the frame in which angles round the
// axis are measured.
inline void frameAcross(const Point3d &axis, Point3d *first, Point3d *second)
{
    Point3d e(std::abs(axis.x) < 0.6 ? 1.0 : 0.0,
              std::abs(axis.x) >= 0.6 && std::abs(axis.y) < 0.6 ? 1.0 : 0.0,
              std::abs(axis.x) >= 0.6 && std::abs(axis.y) >= 0.6 ? 1.0 : 0.0);
    e = e - axis * e.dot(axis);
    *first = e * (1.0 / e.length());
    *second = axis.cross(*first);
}

// A loop of a hole as the band stage sees it (slicebands.cpp): flat, its corners within the plane
// tolerance of one plane (or one whose fill lies across the part, HoleFill::across); its fill (the
// batch in the top byte, the fill's place in it below), the unit normal of its cap (the fill in its
// turn), its middle, bounds and size, and its key corners: the corners where it turns, by their
// place in the loop. Where its cap guesses (slicecaps.cpp), the side of its plane that the wall
// lost went on to: 1 along the normal, -1 against it; and whether it is a hole in a flat face,
// every facet round it in its plane.
struct FlatLoop
{
    quint32 fill;
    Point3d normal;
    Point3d middle;
    Point3d low;
    Point3d high;
    double size;
    std::vector<int> keys;
    qint8 open = 0;
    bool inFace = false;
};

} // namespace geom
