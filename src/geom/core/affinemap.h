#pragma once

#include "geom/core/vector3f.h"

#include <array>

namespace geom {

// An affine map of 3D points held in double precision, p' = L p + t: a linear part L (3x3) and a
// translation t. It places a model so that each of its corners is computed once from the float
// coordinates as read and rounded once to float, however many maps were composed into it. Plain
// value; the identity by default.
class AffineMap
{
public:
    AffineMap() = default;

    // The move by (x, y, z).
    static AffineMap translation(double x, double y, double z);
    // The scaling by the factors along the axes; a negative factor mirrors.
    static AffineMap scaling(double x, double y, double z);
    // The right-handed turn by `degrees` about the axis (x, y, z) through the origin; the axis need
    // not be of unit length. A whole number of quarter turns has the exact sine and cosine (0 and
    // +-1), and an axis along a coordinate axis leaves that coordinate's terms exactly 0 and 1. A
    // zero angle, or an axis of zero or no finite length, gives the identity.
    static AffineMap rotation(double degrees, double x, double y, double z);

    // This map acting about the point c instead of the origin: T(c) * this * T(-c).
    AffineMap about(const std::array<double, 3> &c) const;
    // This map applied after `first`.
    AffineMap operator*(const AffineMap &first) const;
    // Element by element (-0 equals 0).
    bool operator==(const AffineMap &other) const;
    bool operator!=(const AffineMap &other) const { return !(*this == other); }

    bool isIdentity() const;
    // True when the linear part is the identity: the map only moves.
    bool isTranslation() const;
    // True when the map turns a model inside out: the determinant of the linear part is below 0.
    bool isMirroring() const;
    // Row r (0 to 2) and column c: 0 to 2 the linear part, 3 the translation.
    double operator()(int row, int column) const { return m_m[row][column]; }

    // The point mapped in double, not rounded.
    std::array<double, 3> mapped(const std::array<double, 3> &p) const;
    // The corner mapped in double and rounded once to float. Each coordinate sums only the terms
    // whose factor is not 0, first term first, so a coordinate that is not a number reaches only
    // the coordinates that depend on it, and an identity row keeps -0. A result that is not a
    // number because of such a coordinate takes that coordinate's bits (the first one's): a moved,
    // scaled or mirrored NaN keeps its payload, sign and signalling bit.
    Vector3f map(const Vector3f &p) const;
    // Maps n corners as map() does; out may be in. Nothing for n <= 0.
    void map(Vector3f *out, const Vector3f *in, int n) const;

private:
    double m_m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

} // namespace geom
