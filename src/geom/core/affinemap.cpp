/*
 * Implements AffineMap as a 3x4 double matrix whose fourth row is taken to be (0, 0, 0, 1). The
 * static builders fill the linear part or the translation column of an identity map, and operator*
 * and about() combine maps. mapped() works in double throughout. map() adds only the terms with a
 * nonzero factor and rounds each coordinate to float once. It also passes a NaN input through by
 * its bits.
 */
#include "geom/core/affinemap.h"

#include <cmath>
#include <cstring>

namespace geom {

namespace {

constexpr double DegreesToRadians = 3.14159265358979323846 / 180.0;

// The sine and cosine of a turn by `degrees`, exact for whole quarter turns: computed ones leave
// terms of about 1e-16 where 0 belongs, and those carry a coordinate that is not a number into
// the others.
void sineCosine(double degrees, double &s, double &c)
{
    // fmod keeps the sign of degrees, so turn lies strictly between -360 and 360: 450 gives 90 and
    // -270 gives -270, and both take the exact branch for a quarter turn.
    const double turn = std::fmod(degrees, 360.0);
    if (turn == 90 || turn == -270) {
        s = 1;
        c = 0;
    } else if (turn == -90 || turn == 270) {
        s = -1;
        c = 0;
    } else if (turn == 180 || turn == -180) {
        s = 0;
        c = -1;
    } else {
        s = std::sin(turn * DegreesToRadians);
        c = std::cos(turn * DegreesToRadians);
    }
}

} // namespace

AffineMap AffineMap::translation(double x, double y, double z)
{
    AffineMap m;
    m.m_m[0][3] = x;
    m.m_m[1][3] = y;
    m.m_m[2][3] = z;
    return m;
}

AffineMap AffineMap::scaling(double x, double y, double z)
{
    AffineMap m;
    m.m_m[0][0] = x;
    m.m_m[1][1] = y;
    m.m_m[2][2] = z;
    return m;
}

AffineMap AffineMap::rotation(double degrees, double x, double y, double z)
{
    const double length = std::sqrt(x * x + y * y + z * z);
    // Any whole number of full turns (0, 360, -720) counts as no turn, and the negated comparison
    // also sends a NaN length to the identity.
    if (!std::isfinite(degrees) || std::fmod(degrees, 360.0) == 0 || !std::isfinite(length) || !(length > 0))
        return AffineMap();
    // A unit axis skips the division, and an axis such as (0, 0, 2) becomes exactly (0, 0, 1).
    if (length != 1) {
        x /= length;
        y /= length;
        z /= length;
    }
    double s = 0;
    double c = 1;
    sineCosine(degrees, s, c);
    const double ic = 1 - c;
    AffineMap m;
    // The axis-angle rotation matrix. For the z axis and 90 degrees (s = 1, c = 0, ic = 1), row 0
    // is (0, -1, 0) and row 1 is (1, 0, 0), so (1, 0, 0) maps to (0, 1, 0).
    m.m_m[0][0] = x * x * ic + c;
    m.m_m[0][1] = x * y * ic - z * s;
    m.m_m[0][2] = x * z * ic + y * s;
    m.m_m[1][0] = y * x * ic + z * s;
    m.m_m[1][1] = y * y * ic + c;
    m.m_m[1][2] = y * z * ic - x * s;
    m.m_m[2][0] = x * z * ic - y * s;
    m.m_m[2][1] = y * z * ic + x * s;
    m.m_m[2][2] = z * z * ic + c;
    return m;
}

AffineMap AffineMap::about(const std::array<double, 3> &c) const
{
    AffineMap m = *this;
    // Adding c - this(c) to the translation makes c a fixed point. For a half turn about z with c
    // = (1, 0, 0), moved is (-1, 0, 0) and the translation grows by (2, 0, 0).
    const std::array<double, 3> moved = mapped(c);
    for (int r = 0; r < 3; ++r)
        m.m_m[r][3] += c[size_t(r)] - moved[size_t(r)];
    return m;
}

AffineMap AffineMap::operator*(const AffineMap &first) const
{
    AffineMap m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The translation column becomes this map's translation plus L times first's
            // translation, which matches the implicit fourth row.
            double sum = c == 3 ? m_m[r][3] : 0.0;
            for (int k = 0; k < 3; ++k)
                sum += m_m[r][k] * first.m_m[k][c];
            m.m_m[r][c] = sum;
        }
    }
    return m;
}

bool AffineMap::operator==(const AffineMap &other) const
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m_m[r][c] != other.m_m[r][c])
                return false;
        }
    }
    return true;
}

bool AffineMap::isIdentity() const
{
    return *this == AffineMap();
}

bool AffineMap::isTranslation() const
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (m_m[r][c] != (r == c ? 1.0 : 0.0))
                return false;
        }
    }
    return true;
}

bool AffineMap::isMirroring() const
{
    const double(&a)[3][4] = m_m;
    // Cofactor expansion along the first row, so scaling(-1, 1, 1) gives -1.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    return det < 0;
}

std::array<double, 3> AffineMap::mapped(const std::array<double, 3> &p) const
{
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[size_t(r)] = ((m_m[r][0] * p[0] + m_m[r][1] * p[1]) + m_m[r][2] * p[2]) + m_m[r][3];
    return out;
}

Vector3f AffineMap::map(const Vector3f &p) const
{
    const float in[3] = {p.x, p.y, p.z};
    float out[3];
    for (int r = 0; r < 3; ++r) {
        const double *row = m_m[r];
        double sum = 0;
        bool started = false;
        // Records the column of the first NaN that has a nonzero factor; a NaN whose factor is 0
        // is ignored.
        int notANumber = -1;
        for (int c = 0; c < 3; ++c) {
            if (row[c] == 0)
                continue;
            if (std::isnan(in[c])) {
                if (notANumber < 0)
                    notANumber = c;
                continue;
            }
            // note: the first term starts the sum instead of adding to 0, which would turn -0 to +0.
            const double term = row[c] * double(in[c]);
            sum = started ? sum + term : term;
            started = true;
        }
        if (notANumber >= 0) {
            // note: copied as bits: any arithmetic, or widening to double, makes a signalling NaN quiet.
            std::memcpy(&out[r], &in[notANumber], sizeof(float));
            continue;
        }
        // The translation comes last, and a zero translation is skipped so that a -0 sum stays -0.
        if (row[3] != 0)
            sum = started ? sum + row[3] : row[3];
        out[r] = float(sum);
    }
    return Vector3f(out[0], out[1], out[2]);
}

void AffineMap::map(Vector3f *out, const Vector3f *in, int n) const
{
    // Each result is computed in full before it is stored, so out may alias in.
    for (int i = 0; i < n; ++i)
        out[i] = map(in[i]);
}

} // namespace geom
