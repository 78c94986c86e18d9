#include "geom/slicing/holefill.h"

#include "geom/core/facet.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cmath>
#include <limits>

namespace geom {

namespace {

// Planes round a hole whose normals lie within this angle (radians) of each other, and whose
// offsets differ by no more than the rounding of the corners, are one plane.
const double alikePlanes = 0.5 * M_PI / 180.0;
// A triangle turned from a plane through one of its corners by an angle whose sine exceeds twice
// the plane tolerance over its least height has a corner farther off the plane than the tolerance;
// it is tried against the planes round it only within this many times that sine.
const double turnMargin = 2.0;
// Added to every triangle's turn in the measure of a curved hole: of fills that turn alike, the one
// of least area.
const double areaTurn = 0.01;
// A triangle whose area is below this share of its longest side's square is flat: its corners lie
// on one line as far as float coordinates tell.
const double flatShare = 1e-5;
// A diagonal of a curved hole is plausible when the best triangulation through it measures at most
// this many times the fill.
// note: the two triangulations of a quad on a smooth surface differ by a few per cent; twice the fill
// leaves the near ties of smooth holes plausible.
const double plausibleFactor = 2.0;
// A fill of four corners whose two triangles turn from each other by less than this (as the distance
// between their unit normals, 60 degrees) covers a skew quad of one surface (a twisted wall's quad
// folds by some 50 degrees where its width is many times its height), not the corner where two
// faces meet.
const double quadFold = 1.0;
// The fill turns back onto the facets round the hole by more than this on average (a right angle,
// as the distance between unit normals): the loop bounds a patch of the mesh (an island in a larger
// hole, a lone facet), not a hole.
const double foldedTurn = M_SQRT2;
// A fill of a curved hole whose triangles turn from the facets round them by more than this (60
// degrees) over most of its area, with no lost corner found that it stands for, lies across the part
// where a wall was lost (a band of a tube's wall, its rims capped), or stands for a face lost whole
// between edges of the part.
const double acrossTurn = 1.0;
// A lost corner is sought only where a fill triangle lies off the planes round it by more than
// this share of its longest side: a smooth surface's fill lies off them by less, and there the
// search, over every three of the planes round the hole, came to a tenth of the fills' time.
const double cornerShare = 0.0087;
// A surface bulges smoothly off a fill triangle by at most this share of the triangle's longest
// side: a smooth surface's bulge over a hole is some thousandths of its width, a lost edge's
// a good part of it.
const double smoothBulge = 0.05;
// The planes round a hole among which a lost corner is searched at most: those of a curved surface
// are many, and meet at no corner.
const size_t maxApexPlanes = 12;

// Loops of more corners are split by a short diagonal until the parts are this small, and each part
// filled alone: the search over all triangulations takes time cubic in the corners.
// note: a split loop's bound covers every triangulation, not only the plausible ones: with parts of
// 32 corners, a cup less half its facets was told off on every layer, though no layer was; with 64,
// on a quarter of them, and a torus of a million facets less half of them sliced a quarter slower.
const int exactCorners = 64;
// A diagonal at most this many times the shortest is nearly as short.
const double nearlyShortest = 1.02;
// The normals of each corner taken a plane at a time for every triangle on a side at once, at most:
// a smooth surface's corners have six facets or so, a flat face's corner one normal.
const int paddedNormals = 8;

const double infinity = std::numeric_limits<double>::infinity();
// A chain's measure not yet figured: every measure is a sum of areas, never negative.
const double unfigured = -1.0;
// Two unit normals within a hundredth of a degree of each other count once.
const double alikeNormals = 1.0 - 1.5e-8;

// No corner of the loop.
const quint16 noCorner = 0xFFFF;
// levelFaces not yet asked of a corner.
const quint8 noLevelFaces = 0xFF;

inline size_t tripleIndex(int a, int b, int c)
{
    return size_t(c) * size_t(c - 1) * size_t(c - 2) / 6 + size_t(b) * size_t(b - 1) / 2 + size_t(a);
}

// How far v lies off the plane through `at` across the unit normal m.
inline double planeOffset(const Vector3f &at, const Vector3f &m, const Vector3f &v)
{
    return std::abs((double(v.x) - at.x) * m.x + (double(v.y) - at.y) * m.y + (double(v.z) - at.z) * m.z);
}

inline double distance(const Vector3f &a, const Vector3f &b)
{
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The figures of a row of triangles a, b, c over a < count, for HoleFill::tableRow().
// note: plain loops over a, one quantity at a time, on pointers that the compiler may take for
// apart, so that it takes several triangles in each instruction; every sum and product is in the
// order of the scalar one, so each triangle's figures are the same to the bit.
using Corner = std::array<double, 3>;

// triangleCrossWide(a, b, c) of every a.
void rowCross(size_t count, const double *__restrict x, const double *__restrict y,
              const double *__restrict z, Corner b, Corner c, double *__restrict nx, double *__restrict ny,
              double *__restrict nz)
{
    for (size_t a = 0; a < count; ++a) {
        const double px = b[0] - x[a], py = b[1] - y[a], pz = b[2] - z[a];
        const double qx = c[0] - x[a], qy = c[1] - y[a], qz = c[2] - z[a];
        nx[a] = py * qz - pz * qy;
        ny[a] = pz * qx - px * qz;
        nz[a] = px * qy - py * qx;
    }
}

// Twice the area, and the longest side of a, b, c from those of a to b, a to c and b to c.
void rowTwiceLongest(size_t count, const double *__restrict nx, const double *__restrict ny,
                     const double *__restrict nz, const double *__restrict toB, const double *__restrict toC,
                     double sideBC, double *__restrict twice, double *__restrict longest)
{
    for (size_t a = 0; a < count; ++a) {
        twice[a] = std::sqrt(nx[a] * nx[a] + ny[a] * ny[a] + nz[a] * nz[a]);
        const double side = toB[a] < toC[a] ? toC[a] : toB[a];
        longest[a] = side < sideBC ? sideBC : side;
    }
}

// Whether sides a to b and a to c may be drawn and the triangle is not flat.
void rowUsable(size_t count, const quint8 *__restrict toB, const quint8 *__restrict toC,
               const double *__restrict twice, const double *__restrict longest, qint32 *__restrict usable)
{
    for (size_t a = 0; a < count; ++a)
        usable[a] = qint32(twice[a] > flatShare * longest[a] * longest[a]);
    for (size_t a = 0; a < count; ++a)
        usable[a] &= qint32(toB[a] & toC[a]);
}

// The unit normal in float; the nearest cosine starts below any.
void rowUnit(size_t count, const double *__restrict nx, const double *__restrict ny,
             const double *__restrict nz, const double *__restrict twice, float *__restrict ux,
             float *__restrict uy, float *__restrict uz, float *__restrict nearest)
{
    for (size_t a = 0; a < count; ++a) {
        ux[a] = float(nx[a] / twice[a]);
        uy[a] = float(ny[a] / twice[a]);
        uz[a] = float(nz[a] / twice[a]);
        nearest[a] = -1.0f;
    }
}

// The nearest cosine with the normal m, one for all.
void rowNearest(size_t count, const float *__restrict ux, const float *__restrict uy,
                const float *__restrict uz, Vector3f m, float *__restrict nearest)
{
    for (size_t a = 0; a < count; ++a)
        nearest[a] = std::max(nearest[a], ux[a] * m.x + uy[a] * m.y + uz[a] * m.z);
}

// The nearest cosine with a normal of each a's own.
void rowNearestEach(size_t count, const float *__restrict ux, const float *__restrict uy,
                    const float *__restrict uz, const float *__restrict mx, const float *__restrict my,
                    const float *__restrict mz, float *__restrict nearest)
{
    for (size_t a = 0; a < count; ++a)
        nearest[a] = std::max(nearest[a], ux[a] * mx[a] + uy[a] * my[a] + uz[a] * mz[a]);
}

// The area of each triangle that may be used; infinite for the others.
void rowArea(size_t count, const qint32 *__restrict usable, const double *__restrict twice,
             float *__restrict area)
{
    for (size_t a = 0; a < count; ++a)
        area[a] = usable[a] ? float(0.5 * twice[a]) : std::numeric_limits<float>::infinity();
}

// The turn of a triangle from the nearest cosine of its normal with a facet's round it (the
// distance between the unit normals).
inline float turnOf(float nearest)
{
    return std::sqrt(std::max(0.0f, 2.0f - 2.0f * nearest));
}

// The measure of a triangle of a curved hole that may be used, from its area and the nearest
// cosine.
inline float measureOf(float area, float nearest)
{
    return area * (turnOf(nearest) + float(areaTurn));
}

// The measure of each triangle of a curved hole; infinite for one that may not be used.
void rowMeasure(size_t count, const float *__restrict area, const float *__restrict nearest,
                float *__restrict measure)
{
    for (size_t a = 0; a < count; ++a) {
        measure[a] = area[a] < std::numeric_limits<float>::infinity()
                         ? measureOf(area[a], nearest[a])
                         : std::numeric_limits<float>::infinity();
    }
}

// Whether a triangle turns from a facet by so little that it may lie in its plane, from twice its
// area, its longest side and the nearest cosine of its normal with the facet's: within an angle
// whose sine is twice the plane tolerance over the least height (twice the area over the longest
// side), by a margin.
inline bool mayLieInPlane(double twice, double longest, float nearest, double planeTolerance)
{
    const double sine = std::min(1.0, turnMargin * 2.0 * planeTolerance * longest / twice);
    return nearest > 0.0f && double(nearest) * double(nearest) >= 1.0 - sine * sine;
}

} // namespace

bool HoleFill::bestTriangulation(int n, const std::vector<float> &measure)
{
    const auto at = [n](int i) { return i >= n ? i - n : i; };
    const auto slot = [n](int i, int length) { return size_t(i) * size_t(n) + size_t(length); };
    // best(i, L): the least measure of the chain of L sides from corner i, closed by the edge from
    // its last corner back to i; apex(i, L) the offset of the third corner of its triangle on that
    // edge.
    m_best.assign(size_t(n) * size_t(n), infinity);
    m_apex.assign(size_t(n) * size_t(n), 0);
    for (int i = 0; i < n; ++i)
        m_best[slot(i, 1)] = 0.0;
    // note: the search is cubic in the corners, and on a mesh that lost half its facets the most
    // of the fills' time: a chain that does not wrap round corner 0 has its triangles' corners in
    // order, whose index is a sum of parts that step along.
    std::vector<size_t> &pairs = m_pairsBelow;
    pairs.resize(size_t(n));
    for (int k = 0; k < n; ++k)
        pairs[size_t(k)] = size_t(k) * size_t(k - 1) / 2;
    for (int length = 2; length < n; ++length) {
        for (int i = 0; i < n; ++i) {
            const int j = at(i + length);
            if (length < n - 1 && !m_allowed[size_t(i) * size_t(n) + size_t(j)])
                continue;
            double best = infinity;
            int apex = 0;
            const double *before = &m_best[slot(i, 0)];
            if (i + length < n) {
                const size_t base = tripleIndex(0, 0, j) + size_t(i);
                for (int s = 1; s < length; ++s) {
                    const double first = before[s];
                    if (first == infinity)
                        continue;
                    const double total = first + m_best[slot(i + s, length - s)] +
                                         double(measure[base + pairs[size_t(i + s)]]);
                    if (total < best) {
                        best = total;
                        apex = s;
                    }
                }
            } else {
                // The chain wraps: j lies before i. An apex before the wrap lies after i, in order
                // (j, i, k); one after it before j, in order (k, j, i).
                const size_t afterI = pairs[size_t(i)] + size_t(j);
                const size_t beforeJ = tripleIndex(0, 0, i) + pairs[size_t(j)];
                for (int s = 1; s < length; ++s) {
                    const double first = before[s];
                    if (first == infinity)
                        continue;
                    const int k = i + s < n ? i + s : i + s - n;
                    const size_t triple = i + s < n ? tripleIndex(0, 0, k) + afterI : beforeJ + size_t(k);
                    const double total = first + m_best[slot(k, length - s)] + double(measure[triple]);
                    if (total < best) {
                        best = total;
                        apex = s;
                    }
                }
            }
            m_best[slot(i, length)] = best;
            m_apex[slot(i, length)] = quint16(apex);
        }
    }
    return m_best[slot(0, n - 1)] < infinity;
}

bool HoleFill::bestPlaneTriangulation(int n)
{
    const auto slot = [n](int i, int length) { return size_t(i) * size_t(n) + size_t(length); };
    // Per side or diagonal p < q, the third corners of the triangles in planes on it, in order.
    const size_t pairs = size_t(n) * size_t(n);
    m_onPair.assign(pairs + 1, 0);
    for (const Triangle &t : m_planeTriangles) {
        ++m_onPair[size_t(t[0]) * size_t(n) + size_t(t[1]) + 1];
        ++m_onPair[size_t(t[0]) * size_t(n) + size_t(t[2]) + 1];
        ++m_onPair[size_t(t[1]) * size_t(n) + size_t(t[2]) + 1];
    }
    for (size_t p = 0; p < pairs; ++p)
        m_onPair[p + 1] += m_onPair[p];
    m_pairApexes.resize(m_onPair[pairs]);
    // The triangles come in order of their last corner, then their middle one, then their first:
    // each pair's apexes fall in order.
    m_pairNext.assign(m_onPair.begin(), m_onPair.end() - 1);
    for (size_t i = 0; i < m_planeTriangles.size(); ++i) {
        const Triangle &t = m_planeTriangles[i];
        const float measure = m_planeAreas[i];
        m_pairApexes[m_pairNext[size_t(t[0]) * size_t(n) + size_t(t[1])]++] = {t[2], measure};
        m_pairApexes[m_pairNext[size_t(t[0]) * size_t(n) + size_t(t[2])]++] = {t[1], measure};
        m_pairApexes[m_pairNext[size_t(t[1]) * size_t(n) + size_t(t[2])]++] = {t[0], measure};
    }
    m_best.assign(size_t(n) * size_t(n), unfigured);
    m_apex.assign(size_t(n) * size_t(n), 0);
    for (int i = 0; i < n; ++i)
        m_best[slot(i, 1)] = 0.0;
    return planeChain(n, 0, n - 1) < infinity;
}

double HoleFill::planeChain(int n, int i, int length)
{
    const size_t chain = size_t(i) * size_t(n) + size_t(length);
    if (m_best[chain] != unfigured)
        return m_best[chain];
    // As bestTriangulation() with every triangle out of the planes infinite: the same sums, tried
    // in the same order, over the triangles in planes alone. The chains on either side of each
    // such triangle are figured when first needed, the one beyond only where the one before has a
    // triangulation.
    // note: figured for every chain, shortest first, the search passed over chains that no
    // triangulation of the hole's through planes holds, most of its time on a torus less half
    // its facets, where the loops run to dozens of corners.
    const int j = i + length < n ? i + length : i + length - n;
    double least = infinity;
    int apex = 0;
    if (length == n - 1 || m_allowed[size_t(i) * size_t(n) + size_t(j)]) {
        const size_t pair = size_t(std::min(i, j)) * size_t(n) + size_t(std::max(i, j));
        const PairApex *first = m_pairApexes.data() + m_onPair[pair],
                       *last = m_pairApexes.data() + m_onPair[pair + 1];
        const auto tryApex = [&](const PairApex &on) {
            const int k = on.apex;
            const int s = k > i ? k - i : k + n - i;
            const double before = planeChain(n, i, s);
            if (before == infinity)
                return;
            const double total = before + planeChain(n, k, length - s) + double(on.measure);
            if (total < least) {
                least = total;
                apex = s;
            }
        };
        // The apexes within the chain from i forward to j: between them where it does not wrap;
        // after i, then before j, where it does. A pair's apexes rise, so each run is one stretch
        // of its list.
        if (i < j) {
            const PairApex *on = first;
            while (on != last && on->apex < i)
                ++on;
            for (; on != last && on->apex < j; ++on)
                tryApex(*on);
        } else {
            const PairApex *after = last;
            while (after != first && after[-1].apex > i)
                --after;
            for (const PairApex *on = after; on != last; ++on)
                tryApex(*on);
            for (const PairApex *on = first; on != last && on->apex < j; ++on)
                tryApex(*on);
        }
    }
    m_best[chain] = least;
    m_apex[chain] = quint16(apex);
    return least;
}

void HoleFill::tableRow(int n, int b, int c)
{
    TriangleRow &row = m_row;
    const size_t count = size_t(b), stride = size_t(n);
    const double *x = row.x.data(), *y = row.y.data(), *z = row.z.data();
    const double *lengthB = &m_lengths[size_t(b) * stride], *lengthC = &m_lengths[size_t(c) * stride];
    rowCross(count, x, y, z, {x[b], y[b], z[b]}, {x[c], y[c], z[c]}, row.nx.data(), row.ny.data(),
             row.nz.data());
    rowTwiceLongest(count, row.nx.data(), row.ny.data(), row.nz.data(), lengthB, lengthC, lengthB[c],
                    row.twice.data(), row.longest.data());
    rowUsable(count, &m_allowed[size_t(b) * stride], &m_allowed[size_t(c) * stride], row.twice.data(),
              row.longest.data(), row.usable.data());
    rowArea(count, row.usable.data(), row.twice.data(), &m_area[tripleIndex(0, b, c)]);
}

bool HoleFill::triangleShape(const std::vector<Vector3f> &corners, int a, int b, int c,
                             std::array<double, 3> *cross, double *twice, double *longest) const
{
    const size_t n = corners.size();
    if (!m_allowed[size_t(b) * n + size_t(a)] || !m_allowed[size_t(c) * n + size_t(a)])
        return false;
    *cross = triangleCrossWide(corners[size_t(a)], corners[size_t(b)], corners[size_t(c)]);
    const auto [nx, ny, nz] = *cross;
    *twice = std::sqrt(nx * nx + ny * ny + nz * nz);
    *longest = std::max({m_lengths[size_t(b) * n + size_t(a)], m_lengths[size_t(c) * n + size_t(a)],
                         m_lengths[size_t(b) * n + size_t(c)]});
    return *twice > flatShare * *longest * *longest;
}

float HoleFill::nearestCosine(int a, int b, int c, double nx, double ny, double nz, double twice) const
{
    const float ux = float(nx / twice), uy = float(ny / twice), uz = float(nz / twice);
    float nearest = -1.0f;
    for (const int k : {a, b, c}) {
        for (quint32 i = m_normalStart[size_t(k)]; i < m_normalStart[size_t(k) + 1]; ++i) {
            const Vector3f &m = m_normals[i];
            nearest = std::max(nearest, ux * m.x + uy * m.y + uz * m.z);
        }
    }
    return nearest;
}

float HoleFill::triangleTurn(const std::vector<Vector3f> &corners, int a, int b, int c) const
{
    const auto [nx, ny, nz] = triangleCrossWide(corners[size_t(a)], corners[size_t(b)], corners[size_t(c)]);
    const double twice = std::sqrt(nx * nx + ny * ny + nz * nz);
    return turnOf(nearestCosine(a, b, c, nx, ny, nz, twice));
}

void HoleFill::measureRow(int n, int b, int c, int padded)
{
    TriangleRow &row = m_row;
    const size_t count = size_t(b), stride = size_t(n);
    rowUnit(count, row.nx.data(), row.ny.data(), row.nz.data(), row.twice.data(), row.ux.data(),
            row.uy.data(), row.uz.data(), row.nearest.data());
    for (const int k : {b, c}) {
        for (quint32 i = m_normalStart[size_t(k)]; i < m_normalStart[size_t(k) + 1]; ++i)
            rowNearest(count, row.ux.data(), row.uy.data(), row.uz.data(), m_normals[i], row.nearest.data());
    }
    for (int s = 0; s < padded; ++s) {
        const float *plane = &m_padded[size_t(s) * 3 * stride];
        rowNearestEach(count, row.ux.data(), row.uy.data(), row.uz.data(), plane, plane + stride,
                       plane + 2 * stride, row.nearest.data());
    }
    for (size_t a = 0; a < count; ++a) {
        for (quint32 i = m_normalStart[a] + quint32(padded); i < m_normalStart[a + 1]; ++i) {
            const Vector3f &m = m_normals[i];
            row.nearest[a] = std::max(row.nearest[a], row.ux[a] * m.x + row.uy[a] * m.y + row.uz[a] * m.z);
        }
    }
    const size_t base = tripleIndex(0, b, c);
    rowMeasure(count, &m_area[base], row.nearest.data(), &m_measure[base]);
}

void HoleFill::takeFill(int n)
{
    const auto at = [n](int i) { return i >= n ? i - n : i; };
    m_fill.clear();
    std::vector<std::pair<int, int>> &chains = m_chains;
    chains.assign(1, {0, n - 1});
    while (!chains.empty()) {
        const auto [i, length] = chains.back();
        chains.pop_back();
        if (length < 2)
            continue;
        const int s = m_apex[size_t(i) * size_t(n) + size_t(length)];
        int t[3] = {i, at(i + s), at(i + length)};
        std::sort(t, t + 3);
        m_fill.push_back({quint16(t[0]), quint16(t[1]), quint16(t[2])});
        chains.push_back({i, s});
        chains.push_back({at(i + s), length - s});
    }
    std::sort(m_fill.begin(), m_fill.end());
}

bool HoleFill::isFolded(const std::vector<Vector3f> &corners, bool *across) const
{
    double area = 0.0, turned = 0.0, far = 0.0;
    for (const Triangle &t : m_fill) {
        const double each = double(m_area[tripleIndex(t[0], t[1], t[2])]);
        const double turn = double(triangleTurn(corners, t[0], t[1], t[2]));
        area += each;
        turned += each * turn;
        far += turn > acrossTurn ? each : 0.0;
    }
    *across = far > 0.5 * area;
    return turned > foldedTurn * area;
}

bool HoleFill::isFlat(const std::vector<Vector3f> &corners) const
{
    // Newell's normal of the loop, and how far its corners lie off the plane through their middle.
    double normal[3] = {0.0, 0.0, 0.0}, middle[3] = {0.0, 0.0, 0.0};
    const size_t n = corners.size();
    for (size_t k = 0; k < n; ++k) {
        const Vector3f &p = corners[k], &q = corners[k + 1 < n ? k + 1 : 0];
        normal[0] += (double(p.y) - q.y) * (double(p.z) + q.z);
        normal[1] += (double(p.z) - q.z) * (double(p.x) + q.x);
        normal[2] += (double(p.x) - q.x) * (double(p.y) + q.y);
        middle[0] += double(p.x) / double(n);
        middle[1] += double(p.y) / double(n);
        middle[2] += double(p.z) / double(n);
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.0))
        return false;
    return std::all_of(corners.cbegin(), corners.cend(), [&](const Vector3f &p) {
        const double off = ((double(p.x) - middle[0]) * normal[0] + (double(p.y) - middle[1]) * normal[1] +
                            (double(p.z) - middle[2]) * normal[2]) /
                           length;
        return std::abs(off) <= m_planeTolerance;
    });
}

double HoleFill::stray(const std::vector<Vector3f> &corners, const int (&abc)[3]) const
{
    // Against the plane of each facet at a corner, through that corner and facing the triangle's way:
    // how far its other corners lie off the plane.
    const std::array<double, 3> n =
        triangleCrossWide(corners[size_t(abc[0])], corners[size_t(abc[1])], corners[size_t(abc[2])]);
    double least = infinity;
    for (int k = 0; k < 3; ++k)
        least = std::min(least, offPlanes(abc[k], corners[size_t(abc[k])], corners[size_t(abc[(k + 1) % 3])],
                                          corners[size_t(abc[(k + 2) % 3])], n));
    return least;
}

quint8 HoleFill::levelEnds(const std::vector<Vector3f> &corners, const int (&abc)[3])
{
    // A surface that bulges as a smooth one does keeps under a flat face beside it that faces up (or
    // over one that faces down); to rise past it, it would turn along an edge, which no bulge
    // stands for. Only faces level in the model's own coordinates count: a dome's crest whose
    // facets round to one height is no flat top.
    if (!m_levelFaces)
        return 0;
    // note: a face level in the model is level in the slicer's rounded heights too, so its normal
    // has no part across; a corner without such a normal is not asked about (on a curved surface,
    // asking turned round every corner of most holes once more).
    const auto faces = [this](int k) {
        quint8 &known = m_levelFacesOf[size_t(k)];
        if (known == noLevelFaces) {
            const auto first = m_normals.cbegin() + qptrdiff(m_normalStart[size_t(k)]);
            const auto last = m_normals.cbegin() + qptrdiff(m_normalStart[size_t(k) + 1]);
            known = std::any_of(first, last, [](const Vector3f &m) { return m.x == 0.0f && m.y == 0.0f; })
                        ? m_levelFaces(k)
                        : quint8(0);
        }
        return known;
    };
    const float top =
        std::max({corners[size_t(abc[0])].z, corners[size_t(abc[1])].z, corners[size_t(abc[2])].z});
    const float bottom =
        std::min({corners[size_t(abc[0])].z, corners[size_t(abc[1])].z, corners[size_t(abc[2])].z});
    bool levelTop = true, levelBottom = true;
    for (const int k : abc) {
        const float z = corners[size_t(k)].z;
        levelTop = levelTop && (z != top || (faces(k) & LevelTop));
        levelBottom = levelBottom && (z != bottom || (faces(k) & LevelBottom));
    }
    return quint8((levelTop ? LevelTop : 0) | (levelBottom ? LevelBottom : 0));
}

double HoleFill::offPlanes(int k, const Vector3f &at, const Vector3f &one, const Vector3f &two,
                           const std::array<double, 3> &facing) const
{
    double least = infinity;
    for (quint32 i = m_normalStart[size_t(k)]; i < m_normalStart[size_t(k) + 1]; ++i) {
        const Vector3f &m = m_normals[i];
        if (facing[0] * m.x + facing[1] * m.y + facing[2] * m.z <= 0.0)
            continue;
        least = std::min(least, std::max(planeOffset(at, m, one), planeOffset(at, m, two)));
    }
    return least;
}

HoleFill::Result HoleFill::fillTriangle(const std::vector<Vector3f> &corners)
{
    // The one facet lost, unless the loop bounds a patch of the mesh; where it lies off the planes
    // round it, the mesh may have lost a corner there instead.
    const Vector3f &p = corners[0], &q = corners[1], &r = corners[2];
    const auto [nx, ny, nz] = triangleCrossWide(p, q, r);
    const double twice = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double longest = std::max({distance(p, q), distance(p, r), distance(q, r)});
    if (!(twice > flatShare * longest * longest))
        return NoTriangulation;
    double nearest = -1.0;
    for (const Vector3f &m : m_normals)
        nearest = std::max(nearest, (nx * m.x + ny * m.y + nz * m.z) / twice);
    if (std::sqrt(std::max(0.0, 2.0 - 2.0 * nearest)) > foldedTurn)
        return Folded;
    m_fill.push_back({0, 1, 2});
    m_bound = cornerBound(corners);
    if (m_hasApex)
        m_alternatives.push_back({{0, 1, 2}, true, 0, 0.0f});
    return Filled;
}

HoleFill::Result HoleFill::fill(const std::vector<Vector3f> &corners,
                                const std::function<void(int, std::vector<Vector3f> &)> &normals,
                                const std::function<bool(int, int)> &allowed)
{
    const int n = int(corners.size());
    m_fill.clear();
    m_alternatives.clear();
    m_bound = 0.0;
    m_beside = 0.0;
    m_reachAbove = 0.0;
    m_reachBelow = 0.0;
    m_hasApex = false;
    m_across = false;
    if (n < 3 || n > maxCorners)
        return TooLarge;
    m_levelFacesOf.assign(size_t(n), noLevelFaces);
    gatherNormals(n, normals);
    return chooseFill(corners, allowed);
}

HoleFill::Result HoleFill::chooseFill(const std::vector<Vector3f> &corners,
                                      const std::function<bool(int, int)> &allowed)
{
    const int n = int(corners.size());
    // The one facet lost, unless the loop bounds a patch of the mesh.
    if (n == 3)
        return fillTriangle(corners);
    // Too many corners to search every triangulation: split by short diagonals.
    if (n > exactCorners)
        return fillLarge(corners, allowed);
    setUpSearch(corners, allowed);
    // A flat loop: every triangulation lies in its plane and cuts a level alike, and a lost corner
    // would have bent a face whose edges lie in one plane; the fill of least area is sure.
    if (isFlat(corners)) {
        tableAll(n, false);
        return solve(corners, m_area);
    }
    // Planes: where triangles in the planes of the facets round the hole cover it, the least area
    // among them; every other such triangulation is as plausible.
    findPlaneTriangles(corners);
    const bool planesCover =
        std::all_of(m_sideInPlane.cbegin(), m_sideInPlane.cend(), [](quint8 in) { return in != 0; });
    if (planesCover && bestPlaneTriangulation(n))
        return fillInPlanes(corners);
    // A curved hole, or one that lost a corner: the least measure, and the others within twice it.
    return fillCurved(corners);
}

void HoleFill::gatherNormals(int n, const std::function<void(int, std::vector<Vector3f> &)> &normals)
{
    // Each corner's normals once: the facets of a flat face round a corner share one.
    m_normals.clear();
    m_normalStart.assign(size_t(n) + 1, 0);
    for (int k = 0; k < n; ++k) {
        const size_t first = m_normals.size();
        normals(k, m_normals);
        size_t kept = first;
        for (size_t i = first; i < m_normals.size(); ++i) {
            const Vector3f &m = m_normals[i];
            const bool known = std::any_of(
                m_normals.begin() + qptrdiff(first), m_normals.begin() + qptrdiff(kept),
                [&m](const Vector3f &o) {
                    return double(o.x) * m.x + double(o.y) * m.y + double(o.z) * m.z >= alikeNormals;
                });
            if (!known)
                m_normals[kept++] = m;
        }
        m_normals.resize(kept);
        m_normalStart[size_t(k) + 1] = quint32(m_normals.size());
    }
}

void HoleFill::setUpSearch(const std::vector<Vector3f> &corners, const std::function<bool(int, int)> &allowed)
{
    const int n = int(corners.size());
    // Which corner pairs may be edges: the loop's own sides always, diagonals as the caller says.
    m_allowed.assign(size_t(n) * size_t(n), 0);
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            const bool side = b == a + 1 || (a == 0 && b == n - 1);
            const quint8 ok = side || allowed(a, b) ? 1 : 0;
            m_allowed[size_t(a) * size_t(n) + size_t(b)] = ok;
            m_allowed[size_t(b) * size_t(n) + size_t(a)] = ok;
        }
    }
    m_planeTriangles.clear();
    m_planeAreas.clear();
    m_lengths.resize(size_t(n) * size_t(n));
    for (int a = 0; a < n; ++a) {
        for (int b = a; b < n; ++b) {
            const double d = distance(corners[size_t(a)], corners[size_t(b)]);
            m_lengths[size_t(a) * size_t(n) + size_t(b)] = d;
            m_lengths[size_t(b) * size_t(n) + size_t(a)] = d;
        }
    }
    m_sideInPlane.assign(size_t(n), 0);
    // note: the cosines with the normals round the corners were most of the search's time on a
    // mesh that lost half its facets. A curved hole takes them in float on the unit normal, for all
    // the triangles on a side (b, c) at once: those of b and c alike for every a, and those of each
    // a from a table of its normals padded alike for all corners (with NaN, which no maximum
    // takes), a plane at a time; the corners of more normals than the table holds take the rest one
    // by one. The plane test takes them for the triangles it tries alone.
    TriangleRow &row = m_row;
    if (row.x.size() < size_t(n))
        row.resize(size_t(n));
    m_paddedCount = std::min(paddedNormals, [&] {
        quint32 most = 0;
        for (int k = 0; k < n; ++k)
            most = std::max(most, m_normalStart[size_t(k) + 1] - m_normalStart[size_t(k)]);
        return int(most);
    }());
    const float none = std::numeric_limits<float>::quiet_NaN();
    m_padded.assign(size_t(m_paddedCount) * 3 * size_t(n), none);
    for (int k = 0; k < n; ++k) {
        const quint32 first = m_normalStart[size_t(k)];
        const int count = std::min(m_paddedCount, int(m_normalStart[size_t(k) + 1] - first));
        for (int s = 0; s < count; ++s) {
            const Vector3f &m = m_normals[first + quint32(s)];
            float *plane = &m_padded[size_t(s) * 3 * size_t(n)];
            plane[k] = m.x;
            plane[size_t(n) + size_t(k)] = m.y;
            plane[2 * size_t(n) + size_t(k)] = m.z;
        }
        row.x[size_t(k)] = corners[size_t(k)].x;
        row.y[size_t(k)] = corners[size_t(k)].y;
        row.z[size_t(k)] = corners[size_t(k)].z;
    }
}

void HoleFill::markFill(int n)
{
    m_fillApex.assign(size_t(n) * size_t(n), noCorner);
    for (const Triangle &t : m_fill)
        m_fillApex[size_t(t[0]) * size_t(n) + size_t(t[2])] = t[1];
}

template <typename Visit>
void HoleFill::listPlausible(int n, const Visit &visit)
{
    // note: each side or diagonal a < c joins the first and last corners of one fill triangle at
    // most, the one whose third corner lies between them; found by a search of the fill, the
    // triangles listed took a twentieth of the fills' time on a torus less half its facets.
    markFill(n);
    for (int span = 2; span < n; ++span) {
        for (int a = 0; a + span < n; ++a) {
            const int c = a + span;
            if (!edge(n, a, c))
                continue;
            for (int b = a + 1; b < c; ++b) {
                if (!edge(n, a, b) || !edge(n, b, c) ||
                    m_measure[tripleIndex(a, b, c)] == std::numeric_limits<float>::infinity())
                    continue;
                const Triangle t{quint16(a), quint16(b), quint16(c)};
                m_alternatives.push_back({t, ofFill(n, t), 0, 0.0f});
                visit(t, m_alternatives.back().inFill);
            }
        }
    }
}

HoleFill::Result HoleFill::solve(const std::vector<Vector3f> &corners, const std::vector<float> &measure)
{
    const int n = int(corners.size());
    if (!bestTriangulation(n, measure))
        return NoTriangulation;
    takeFill(n);
    if (!isFolded(corners, &m_across))
        return Filled;
    m_fill.clear();
    return Folded;
}

void HoleFill::tableAll(int n, bool measured)
{
    const size_t triples = size_t(n) * size_t(n - 1) * size_t(n - 2) / 6;
    m_area.assign(triples, std::numeric_limits<float>::infinity());
    if (measured)
        m_measure.assign(triples, std::numeric_limits<float>::infinity());
    for (int c = 2; c < n; ++c) {
        for (int b = 1; b < c; ++b) {
            if (!edge(n, b, c))
                continue;
            tableRow(n, b, c);
            if (measured)
                measureRow(n, b, c, m_paddedCount);
        }
    }
}

bool HoleFill::liesInPlane(const int (&abc)[3], double nx, double ny, double nz) const
{
    for (int e = 0; e < 3; ++e) {
        const int k = abc[e];
        const quint64 both = quint64(1) << abc[(e + 1) % 3] | quint64(1) << abc[(e + 2) % 3];
        // No plane round the corner holds both the others.
        if ((m_nearCorners[size_t(k)] & both) != both)
            continue;
        for (quint32 i = m_normalStart[size_t(k)]; i < m_normalStart[size_t(k) + 1]; ++i) {
            const Vector3f &m = m_normals[i];
            if ((m_within[i] & both) == both && nx * m.x + ny * m.y + nz * m.z > 0.0)
                return true;
        }
    }
    return false;
}

void HoleFill::findPlaneTriangles(const std::vector<Vector3f> &corners)
{
    const int n = int(corners.size());
    // Which corners lie within the plane tolerance of the plane of each facet round the loop,
    // through that facet's corner, a bit per corner: the triangles that may lie in a plane ask for
    // them many times over.
    // note: taken for each triangle anew, these distances were an eighth of the fills' time on a
    // torus that lost half its facets, and read from a table of them, a tenth still.
    static_assert(exactCorners <= 64, "a corner's bit in a word");
    m_within.assign(m_normals.size(), 0);
    m_nearCorners.assign(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        for (quint32 i = m_normalStart[size_t(k)]; i < m_normalStart[size_t(k) + 1]; ++i) {
            quint64 within = 0;
            for (int j = 0; j < n; ++j)
                within |= quint64(planeOffset(corners[size_t(k)], m_normals[i], corners[size_t(j)]) <=
                                  m_planeTolerance)
                          << j;
            m_within[i] = within;
            m_nearCorners[size_t(k)] |= m_within[i];
        }
    }
    m_nearOf.assign(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        for (quint64 near = m_nearCorners[size_t(k)]; near != 0; near &= near - 1u)
            m_nearOf[qCountTrailingZeroBits(near)] |= quint64(1) << k;
    }

    // The triangles that lie in a plane round the hole, with their areas, and whether each side of
    // the loop is a side of one: where one is not, no triangulation of such triangles covers the
    // hole.
    // note: figured for every triangle of the hole before this test, the table of areas was nearly
    // a third of the fills' time on a torus less half its facets, where most holes are covered by
    // triangles in the planes round them; the few tried here are figured one at a time.
    for (int c = 2; c < n; ++c) {
        for (int b = 1; b < c; ++b) {
            if (!edge(n, b, c))
                continue;
            // The corners a that some plane round a, b or c may hold with the other two: the plane
            // test runs for those alone.
            // note: on a curved surface few triangles lie in a plane round them; tried corner by
            // corner, the test was over a quarter of the search's own time on a torus less half its
            // facets, and a tenth while the corners near planes of b and of c were sought a corner
            // at a time.
            quint64 near = ((m_nearCorners[size_t(b)] >> c) & 1u ? m_nearCorners[size_t(b)] : 0u) |
                           ((m_nearCorners[size_t(c)] >> b) & 1u ? m_nearCorners[size_t(c)] : 0u) |
                           (m_nearOf[size_t(b)] & m_nearOf[size_t(c)]);
            near &= (quint64(1) << b) - 1u;
            for (; near != 0; near &= near - 1u) {
                const int a = int(qCountTrailingZeroBits(near));
                std::array<double, 3> cross;
                double twice = 0.0, longest = 0.0;
                if (!triangleShape(corners, a, b, c, &cross, &twice, &longest))
                    continue;
                const auto [nx, ny, nz] = cross;
                const int abc[3] = {a, b, c};
                if (liesInPlane(abc, nx, ny, nz) &&
                    mayLieInPlane(twice, longest, nearestCosine(a, b, c, nx, ny, nz, twice),
                                  m_planeTolerance)) {
                    m_planeTriangles.push_back({quint16(a), quint16(b), quint16(c)});
                    m_planeAreas.push_back(float(0.5 * twice));
                    // Side k runs from corner k to k + 1, side n - 1 from the last corner to the first.
                    m_sideInPlane[size_t(a)] |= quint8(b == a + 1);
                    m_sideInPlane[size_t(b)] |= quint8(c == b + 1);
                    m_sideInPlane[size_t(n - 1)] |= quint8(a == 0 && c == n - 1);
                }
            }
        }
    }
}

HoleFill::Result HoleFill::fillInPlanes(const std::vector<Vector3f> &corners)
{
    const int n = int(corners.size());
    takeFill(n);
    // Every triangulation of such triangles is plausible; where the fill is the only one, or all lie
    // in one plane, the fill is sure. They are taken in order of span, as listPlausible() lists
    // them: by span alone, the order of their last corner, then their middle one, keeps that of
    // their first among those of one span.
    if (m_planeTriangles.size() == m_fill.size())
        return Filled;
    std::vector<quint32> &spanStart = m_spanStart, &order = m_order;
    spanStart.assign(size_t(n) + 1, 0);
    for (const Triangle &t : m_planeTriangles)
        ++spanStart[size_t(t[2] - t[0]) + 1];
    for (size_t span = 1; span < spanStart.size(); ++span)
        spanStart[span] += spanStart[span - 1];
    order.resize(m_planeTriangles.size());
    for (quint32 i = 0; i < quint32(m_planeTriangles.size()); ++i) {
        const Triangle &t = m_planeTriangles[i];
        order[spanStart[size_t(t[2] - t[0])]++] = i;
    }
    // One plane: every corner of the plausible triangles within the plane tolerance of it.
    std::vector<Vector3f> &among = m_someCorners;
    std::vector<quint8> &taken = m_taken;
    among.clear();
    taken.assign(size_t(n), 0);
    for (const quint32 i : order) {
        for (const int k : m_planeTriangles[i]) {
            if (!taken[size_t(k)])
                among.push_back(corners[size_t(k)]);
            taken[size_t(k)] = 1;
        }
    }
    if (isFlat(among))
        return Filled;
    m_bound = 2.0 * stripArea(corners, fillNormal(corners, nullptr));
    if (m_bound <= m_negligible)
        return Filled;
    markFill(n);
    for (const quint32 i : order)
        m_alternatives.push_back({m_planeTriangles[i], ofFill(n, m_planeTriangles[i]), 0, 0.0f});
    return Filled;
}

HoleFill::Result HoleFill::fillCurved(const std::vector<Vector3f> &corners)
{
    const int n = int(corners.size());
    tableAll(n, true);
    const Result solved = solve(corners, m_measure);
    if (solved != Filled)
        return solved;
    // The other plausible triangulations: those whose diagonals each lie in one that measures at
    // most twice the fill, and both of a skew quad (a CAD program splits one either way, whatever its
    // neighbours lean to): four corners whose fill folds by little and lies in no plane round it (two
    // facets of two faces). They differ from the fill only over the corners of their triangles that
    // are not the fill's.
    const double limit = plausibleFactor * m_best[size_t(n - 1)];
    const bool skewQuad =
        n == 4 &&
        std::none_of(m_fill.cbegin(), m_fill.cend(),
                     [&](const Triangle &t) {
                         return std::find(m_planeTriangles.cbegin(), m_planeTriangles.cend(), t) !=
                                m_planeTriangles.cend();
                     }) &&
        [&] {
            std::array<double, 3> unit[2];
            for (int k = 0; k < 2; ++k) {
                const Triangle &t = m_fill[size_t(k)];
                unit[k] = triangleCrossWide(corners[t[0]], corners[t[1]], corners[t[2]]);
                const double length =
                    std::sqrt(unit[k][0] * unit[k][0] + unit[k][1] * unit[k][1] + unit[k][2] * unit[k][2]);
                for (double &e : unit[k])
                    e /= length;
            }
            const double x = unit[0][0] - unit[1][0], y = unit[0][1] - unit[1][1],
                         z = unit[0][2] - unit[1][2];
            return std::sqrt(x * x + y * y + z * z) < quadFold;
        }();
    for (int a = 0; a < n; ++a) {
        for (int b = a + 2; b < n; ++b) {
            if (a == 0 && b == n - 1)
                continue;
            const int length = b - a;
            const bool ok = (skewQuad && m_allowed[size_t(a) * size_t(n) + size_t(b)]) ||
                            m_best[size_t(a) * size_t(n) + size_t(length)] +
                                    m_best[size_t(b) * size_t(n) + size_t(n - length)] <=
                                limit;
            m_allowed[size_t(a) * size_t(n) + size_t(b)] = ok ? 1 : 0;
            m_allowed[size_t(b) * size_t(n) + size_t(a)] = ok ? 1 : 0;
        }
    }
    std::vector<Vector3f> &differing = m_someCorners;
    std::vector<quint8> &taken = m_taken;
    differing.clear();
    taken.assign(size_t(n), 0);
    listPlausible(n, [&](const Triangle &t, bool inFill) {
        if (inFill)
            return;
        for (const int k : t) {
            if (!taken[size_t(k)])
                differing.push_back(corners[size_t(k)]);
            taken[size_t(k)] = 1;
        }
    });
    const double others = differing.empty() ? 0.0 : 2.0 * stripArea(differing, fillNormal(corners, &taken));
    m_bound = others + cornerBound(corners);
    m_across = m_across && !m_hasApex;
    // Where only the fill is plausible, no corner was found and it lies in the planes round it (no
    // triangle sags), the fill is sure.
    if ((m_bound == 0.0 && !m_hasApex) || m_bound <= m_negligible) {
        m_alternatives.clear();
        m_hasApex = false;
    }
    return Filled;
}

HoleFill::Result HoleFill::fillLarge(const std::vector<Vector3f> &corners,
                                     const std::function<bool(int, int)> &allowed)
{
    // The parts, each a list of the loop's corners in its order, and the fill of each.
    const int n = int(corners.size());
    std::vector<std::vector<int>> parts(1);
    for (int k = 0; k < n; ++k)
        parts[0].push_back(k);
    HoleFill part;
    std::vector<Vector3f> points;
    for (size_t p = 0; p < parts.size(); ++p) {
        std::vector<int> loop = parts[p];
        const int m = int(loop.size());
        if (m > exactCorners) {
            // Of the allowed diagonals that leave a quarter of the corners or more on either side, the
            // shortest, or among those nearly as short the one that splits the loop most evenly.
            // note: the diagonals of a scan's hole are often nearly alike; the shortest alone would
            // be chosen by the rounding of the corners, and the fill and its bound with it.
            std::vector<std::pair<double, std::pair<int, int>>> diagonals;
            double shortest = infinity;
            for (int a = 0; a < m; ++a) {
                for (int b = a + std::max(2, m / 4); b <= a + m - std::max(2, m / 4) && b < m; ++b) {
                    const int u = loop[size_t(a)], v = loop[size_t(b)];
                    if (u == v || !allowed(std::min(u, v), std::max(u, v)))
                        continue;
                    const double length = distance(corners[size_t(u)], corners[size_t(v)]);
                    diagonals.push_back({length, {a, b}});
                    shortest = std::min(shortest, length);
                }
            }
            if (diagonals.empty())
                return NoTriangulation;
            int cutA = -1, cutB = -1, evenness = -1;
            double cutLength = infinity;
            for (const auto &diagonal : diagonals) {
                if (diagonal.first > nearlyShortest * shortest)
                    continue;
                const int a = diagonal.second.first, b = diagonal.second.second;
                const int smaller = std::min(b - a, m - (b - a));
                if (smaller > evenness || (smaller == evenness && diagonal.first < cutLength)) {
                    evenness = smaller;
                    cutLength = diagonal.first;
                    cutA = a;
                    cutB = b;
                }
            }
            parts.emplace_back(loop.begin() + cutA, loop.begin() + cutB + 1);
            std::vector<int> rest(loop.begin() + cutB, loop.end());
            rest.insert(rest.end(), loop.begin(), loop.begin() + cutA + 1);
            parts.push_back(rest);
            continue;
        }
        points.clear();
        for (const int k : loop)
            points.push_back(corners[size_t(k)]);
        const auto normals = [&](int j, std::vector<Vector3f> &out) {
            const int k = loop[size_t(j)];
            out.insert(out.end(), m_normals.begin() + m_normalStart[size_t(k)],
                       m_normals.begin() + m_normalStart[size_t(k) + 1]);
        };
        const auto partAllowed = [&](int a, int b) {
            const int u = loop[size_t(a)], v = loop[size_t(b)];
            return u != v && allowed(std::min(u, v), std::max(u, v));
        };
        // A part that turns back onto the facets round the hole: so does the whole loop's fill.
        const Result result = part.fill(points, normals, partAllowed);
        if (result != Filled) {
            m_fill.clear();
            return result == Folded ? Folded : NoTriangulation;
        }
        for (const Triangle &t : part.triangles()) {
            int c[3] = {loop[t[0]], loop[t[1]], loop[t[2]]};
            // The part keeps the loop's turn; its corners in the loop's order from the smallest.
            std::rotate(c, std::min_element(c, c + 3), c + 3);
            m_fill.push_back({quint16(c[0]), quint16(c[1]), quint16(c[2])});
        }
    }
    std::sort(m_fill.begin(), m_fill.end());
    // Every other triangulation lies between the planes that hold every corner (in a flat loop's
    // plane, and cuts a level alike). The parts' own plausible fills are not listed: the fill's
    // triangles with their sag where they lie off the planes round the hole stand beside the bound.
    m_alternatives.clear();
    m_hasApex = false;
    if (!isFlat(corners)) {
        m_beside = 2.0 * stripArea(corners, fillNormal(corners, nullptr));
        m_bound = m_beside + cornerBound(corners);
    }
    return Filled;
}

namespace {

// The longest cut of the triangle (p, q, r) at a height within [low, high], seen from above. The
// length of a cut grows linearly in height up to the middle corner's and falls beyond it.
double longestCut(const Vector3f &p, const Vector3f &q, const Vector3f &r, double low, double high)
{
    const Vector3f *abc[3] = {&p, &q, &r};
    const auto cutAt = [&](double z) {
        double x[3], y[3];
        int points = 0;
        for (int k = 0; k < 3; ++k) {
            const Vector3f &a = *abc[k], &b = *abc[(k + 1) % 3];
            const double za = a.z, zb = b.z;
            if ((za < z && zb < z) || (za > z && zb > z))
                continue;
            const double s = za == zb ? 0.0 : (z - za) / (zb - za);
            x[points] = double(a.x) + s * (double(b.x) - double(a.x));
            y[points] = double(a.y) + s * (double(b.y) - double(a.y));
            ++points;
        }
        double longest = 0.0;
        for (int i = 0; i < points; ++i)
            for (int j = i + 1; j < points; ++j)
                longest = std::max(longest, std::hypot(x[i] - x[j], y[i] - y[j]));
        return longest;
    };
    double zs[3] = {double(p.z), double(q.z), double(r.z)};
    std::sort(zs, zs + 3);
    low = std::max(low, zs[0]);
    high = std::min(high, zs[2]);
    if (!(low <= high))
        return 0.0;
    double longest = std::max(cutAt(low), cutAt(high));
    if (zs[1] > low && zs[1] < high)
        longest = std::max(longest, cutAt(zs[1]));
    return longest;
}

// How a curved surface that bulges up to half the sag off a fill triangle (p, q, r) may move a
// level's cut, as twice the area. The bulge, along the triangle's normal, lies up to the bulge over
// the sine of the triangle's tilt from the level away from it across the cuts, seen from above
// (where the surface is nearly level a bulge moves its cut far), and rises up to the bulge times
// the cosine of the tilt above or below it. Where the level crosses the triangle, its segment of
// length `length` moves sideways that far, but not past the triangle's width across the cut and
// the bulge; where the level passes within the rise of the triangle's top or bottom, the surface
// may reach it, or leave it, as far as that and along the longest cut of the triangle within the
// rise of the level. The surface rises above the triangle's top, or below its bottom, only where
// `ends` (HoleFill::LevelEnd) leaves it free to. The most over all levels where level is not a
// number.
double sagArea(const Vector3f &p, const Vector3f &q, const Vector3f &r, float sag, quint8 ends, double level,
               double length)
{
    const double bulge = 0.5 * double(sag);
    const double longest = std::max({distance(p, q), distance(p, r), distance(q, r)});
    // A bulge large against the triangle is no smooth surface's but a feature lost across the hole
    // (an edge between faces): the fills round it are judged by their planes, and its bulge counts
    // only where a level crosses the triangle, as far as it reaches.
    if (bulge > smoothBulge * longest)
        return 2.0 * bulge * (std::isnan(level) ? longest : length);
    const std::array<double, 3> n = triangleCrossWide(p, q, r);
    const double size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double across = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const double sine = size > 0.0 ? across / size : 0.0;
    const double cosine = size > 0.0 ? std::abs(n[2]) / size : 0.0;
    const double low = std::min({double(p.z), double(q.z), double(r.z)});
    const double high = std::max({double(p.z), double(q.z), double(r.z)});
    const bool any = std::isnan(level);
    const double rise = bulge * cosine;
    const double above = (ends & HoleFill::LevelTop) ? 0.0 : rise;
    const double below = (ends & HoleFill::LevelBottom) ? 0.0 : rise;
    if (!any && !(level > low - below && level < high + above))
        return 0.0;
    // The triangle's extent across its cuts (along the way it rises, seen from above) and along them.
    const double ux = across > 0.0 ? n[0] / across : 1.0, uy = across > 0.0 ? n[1] / across : 0.0;
    const double a[3] = {p.x * ux + p.y * uy, q.x * ux + q.y * uy, r.x * ux + r.y * uy};
    const double b[3] = {p.x * uy - p.y * ux, q.x * uy - q.y * ux, r.x * uy - r.y * ux};
    const double width = std::max({a[0], a[1], a[2]}) - std::min({a[0], a[1], a[2]}) + 2.0 * bulge;
    const double span = std::max({b[0], b[1], b[2]}) - std::min({b[0], b[1], b[2]}) + 2.0 * bulge;
    const double shift = sine > 0.0 ? std::min(bulge / sine, width) : width;
    if (any)
        return 2.0 * shift * span;
    const bool grazing = level < low + rise || level > high - rise;
    if (!grazing)
        return 2.0 * length * shift;
    const double reach = std::min(longestCut(p, q, r, level - rise, level + rise) + 2.0 * bulge, span);
    return 2.0 * std::max(length, reach) * shift;
}

} // namespace

double HoleFill::cornerBound(const std::vector<Vector3f> &corners)
{
    // A fill that lies off the planes round it may stand where the mesh lost a corner. Where the
    // planes of the facets round the hole meet at a point from which a fan to the loop lies in them,
    // as round the corner of a box, the fan is that corner's surface, and its cut is compared level
    // by level. Otherwise a curved surface bulges from a fill by about a quarter of how far the fill
    // lies off the planes at its corners, which its triangles keep as their sag.
    bool straying = false, cornered = false;
    double sag = 0.0;
    std::vector<float> &sags = m_sags;
    std::vector<quint8> &ends = m_ends;
    sags.clear();
    ends.clear();
    double top = corners[0].z, bottom = corners[0].z;
    for (const Vector3f &corner : corners) {
        top = std::max(top, double(corner.z));
        bottom = std::min(bottom, double(corner.z));
    }
    for (const Triangle &t : m_fill) {
        const Vector3f &p = corners[t[0]], &q = corners[t[1]], &r = corners[t[2]];
        const double longest = std::max({distance(p, q), distance(p, r), distance(q, r)});
        const int abc[3] = {t[0], t[1], t[2]};
        const double off = std::min(stray(corners, abc), longest);
        const bool off_plane = off > m_planeTolerance;
        straying = straying || off_plane;
        cornered = cornered || off > cornerShare * longest;
        sags.push_back(off_plane ? float(0.5 * off) : 0.0f);
        ends.push_back(off_plane ? levelEnds(corners, abc) : quint8(0));
        if (off_plane) {
            sag += sagArea(p, q, r, sags.back(), ends.back(), std::numeric_limits<double>::quiet_NaN(), 0.0);
            // A bulge along the triangle's normal rises above it by as much as the normal leans up,
            // but not past a face that lies level at its top or bottom; the hole's reach is that of
            // the triangle that reaches furthest past the corners' heights.
            const std::array<double, 3> n = triangleCrossWide(p, q, r);
            const double size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (size > 0.0 && 0.5 * double(sags.back()) <= smoothBulge * longest) {
                const double rise = 0.5 * double(sags.back()) * std::abs(n[2]) / size;
                if (!(ends.back() & LevelTop))
                    m_reachAbove = std::max(m_reachAbove,
                                            std::max({double(p.z), double(q.z), double(r.z)}) + rise - top);
                if (!(ends.back() & LevelBottom))
                    m_reachBelow = std::max(
                        m_reachBelow, bottom - (std::min({double(p.z), double(q.z), double(r.z)}) - rise));
            }
        }
    }
    m_hasApex = cornered && findApex(corners, &m_corner);
    if (m_hasApex) {
        m_reachAbove = 0.0;
        m_reachBelow = 0.0;
        std::vector<Vector3f> withApex = corners;
        withApex.push_back(m_corner);
        return 2.0 * stripArea(withApex, fillNormal(corners, nullptr));
    }
    if (!straying)
        return 0.0;
    // The fill's triangles carry their sag among the alternatives (listed in order of span).
    if (m_alternatives.empty()) {
        for (const Triangle &t : m_fill)
            m_alternatives.push_back({t, true, 0, 0.0f});
        std::sort(m_alternatives.begin(), m_alternatives.end(),
                  [](const Alternative &a, const Alternative &b) {
                      return a.corners[2] - a.corners[0] < b.corners[2] - b.corners[0];
                  });
    }
    for (Alternative &alternative : m_alternatives) {
        if (!alternative.inFill)
            continue;
        const auto at = std::lower_bound(m_fill.begin(), m_fill.end(), alternative.corners);
        alternative.sag = sags[size_t(at - m_fill.begin())];
        alternative.levelEnds = ends[size_t(at - m_fill.begin())];
    }
    return sag;
}

bool HoleFill::findApex(const std::vector<Vector3f> &corners, Vector3f *apex) const
{
    const int n = int(corners.size());
    // The planes round the hole, each by its unit normal and offset, alike ones once.
    struct Plane
    {
        double n[3];
        double d;
    };
    double low[3] = {infinity, infinity, infinity}, high[3] = {-infinity, -infinity, -infinity};
    for (const Vector3f &at : corners) {
        const double c[3] = {double(at.x), double(at.y), double(at.z)};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], c[i]);
            high[i] = std::max(high[i], c[i]);
        }
    }
    const double size =
        std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                  (high[2] - low[2]) * (high[2] - low[2]));
    // Planes alike in direction whose offsets differ by no more than the rounding of the corners, as
    // far from the origin as they are, are one.
    std::vector<Plane> planes;
    for (int k = 0; k < n; ++k) {
        const Vector3f &at = corners[size_t(k)];
        for (quint32 i = m_normalStart[size_t(k)]; i < m_normalStart[size_t(k) + 1]; ++i) {
            const Vector3f &m = m_normals[i];
            const Plane plane{{double(m.x), double(m.y), double(m.z)},
                              double(m.x) * at.x + double(m.y) * at.y + double(m.z) * at.z};
            const bool known = std::any_of(planes.cbegin(), planes.cend(), [&](const Plane &o) {
                return o.n[0] * plane.n[0] + o.n[1] * plane.n[1] + o.n[2] * plane.n[2] >=
                           std::cos(alikePlanes) &&
                       std::abs(o.d - plane.d) <= 1e-5 * (size + std::abs(plane.d));
            });
            if (!known)
                planes.push_back(plane);
            if (planes.size() > maxApexPlanes)
                return false;
        }
    }
    for (size_t i = 0; i < planes.size(); ++i) {
        for (size_t j = i + 1; j < planes.size(); ++j) {
            for (size_t k = j + 1; k < planes.size(); ++k) {
                // The point on all three: Cramer's rule.
                const double *a = planes[i].n, *b = planes[j].n, *c = planes[k].n;
                const double bc[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2],
                                      b[0] * c[1] - b[1] * c[0]};
                const double det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
                if (std::abs(det) < 1e-3)
                    continue;
                const double ca[3] = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2],
                                      c[0] * a[1] - c[1] * a[0]};
                const double ab[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                      a[0] * b[1] - a[1] * b[0]};
                double meet[3];
                for (int e = 0; e < 3; ++e)
                    meet[e] = (planes[i].d * bc[e] + planes[j].d * ca[e] + planes[k].d * ab[e]) / det;
                // Near the hole, off every corner.
                bool near = true;
                for (int e = 0; e < 3; ++e)
                    near = near && meet[e] >= low[e] - size && meet[e] <= high[e] + size;
                const Vector3f candidate(static_cast<float>(meet[0]), static_cast<float>(meet[1]),
                                         static_cast<float>(meet[2]));
                if (!near || std::any_of(corners.cbegin(), corners.cend(), [&](const Vector3f &v) {
                        return distance(v, candidate) <= 1e-3 * size;
                    }))
                    continue;
                // The fan from it to every side in a plane at one of the side's corners.
                bool fits = true;
                for (int s = 0; s < n && fits; ++s) {
                    const int t = s + 1 < n ? s + 1 : 0;
                    fits = fanInPlane(corners[size_t(s)], corners[size_t(t)], candidate, s, t);
                }
                if (fits) {
                    *apex = candidate;
                    return true;
                }
            }
        }
    }
    return false;
}

bool HoleFill::fanInPlane(const Vector3f &p, const Vector3f &q, const Vector3f &apex, int pk, int qk) const
{
    const std::array<double, 3> n = triangleCrossWide(p, q, apex);
    const double twice = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double longest = std::max({distance(p, q), distance(p, apex), distance(q, apex)});
    if (!(twice > flatShare * longest * longest))
        return false;
    return std::min(offPlanes(pk, p, q, apex, n), offPlanes(qk, q, p, apex, n)) <= m_planeTolerance;
}

std::array<double, 3> HoleFill::fillNormal(const std::vector<Vector3f> &corners,
                                           const std::vector<quint8> *among) const
{
    // The fill's triangles summed, those with two corners among the given ones where that is asked.
    std::array<double, 3> normal{0.0, 0.0, 0.0};
    for (const Triangle &t : m_fill) {
        if (among && (*among)[t[0]] + (*among)[t[1]] + (*among)[t[2]] < 2)
            continue;
        const std::array<double, 3> n = triangleCrossWide(corners[t[0]], corners[t[1]], corners[t[2]]);
        for (int i = 0; i < 3; ++i)
            normal[size_t(i)] += n[size_t(i)];
    }
    return normal;
}

double HoleFill::stripArea(const std::vector<Vector3f> &corners, const std::array<double, 3> &normal)
{
    double low[3] = {infinity, infinity, infinity}, high[3] = {-infinity, -infinity, -infinity};
    for (const Vector3f &corner : corners) {
        const double c[3] = {double(corner.x), double(corner.y), double(corner.z)};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], c[i]);
            high[i] = std::max(high[i], c[i]);
        }
    }
    const double spanX = high[0] - low[0], spanY = high[1] - low[1];
    double strip = spanX * spanY;
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (length > 0.0) {
        const double n[3] = {normal[0] / length, normal[1] / length, normal[2] / length};
        double near = infinity, far = -infinity;
        for (const Vector3f &corner : corners) {
            const double d = double(corner.x) * n[0] + double(corner.y) * n[1] + double(corner.z) * n[2];
            near = std::min(near, d);
            far = std::max(far, d);
        }
        // The planes' strip on a level: as wide as the planes lie apart over the sine of their tilt
        // from the level, as long as the bounds' diagonal.
        const double across = std::sqrt(n[0] * n[0] + n[1] * n[1]);
        if (across > 0.0)
            strip = std::min(strip, (far - near) / across * std::sqrt(spanX * spanX + spanY * spanY));
    }
    return strip;
}

double HoleFill::segmentCut(const Vector3f &a, const Vector3f &b, const Vector3f &c, float level,
                            double originX, double originY, double *length)
{
    const double z = level;
    double up[2] = {0.0, 0.0}, down[2] = {0.0, 0.0};
    int ups = 0, downs = 0;
    const Vector3f *abc[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        const Vector3f &p = *abc[k], &q = *abc[(k + 1) % 3];
        const bool rises = double(p.z)<z &&double(q.z)> z;
        const bool falls = double(p.z) > z && double(q.z) < z;
        if (!rises && !falls)
            continue;
        const double s = (z - double(p.z)) / (double(q.z) - double(p.z));
        double *cut = rises ? up : down;
        cut[0] = double(p.x) + s * (double(q.x) - double(p.x)) - originX;
        cut[1] = double(p.y) + s * (double(q.y) - double(p.y)) - originY;
        (rises ? ups : downs) += 1;
    }
    if (ups != 1 || downs != 1)
        return 0.0;
    if (length)
        *length = std::sqrt((up[0] - down[0]) * (up[0] - down[0]) + (up[1] - down[1]) * (up[1] - down[1]));
    return down[0] * up[1] - down[1] * up[0];
}

double HoleFill::fanCut(const Vector3f *corners, int cornerCount, const Vector3f &apex, float level,
                        double originX, double originY)
{
    double cut = 0.0;
    for (int s = 0; s < cornerCount; ++s)
        cut +=
            segmentCut(corners[s], corners[s + 1 < cornerCount ? s + 1 : 0], apex, level, originX, originY);
    return cut;
}

void HoleFill::cutRange(const Vector3f *corners, int cornerCount, const Alternative *triangles, size_t count,
                        float level, double originX, double originY, CutScratch &scratch, double *fillCut,
                        double *low, double *high)
{
    const size_t n = size_t(cornerCount);
    scratch.least.resize(n * n);
    scratch.most.resize(n * n);
    const auto slot = [n](int a, int b) { return size_t(a) * n + size_t(b); };
    // Every chain a triangle reaches starts unreached, but a side of the loop, which adds nothing.
    for (size_t k = 0; k < count; ++k) {
        const Triangle &t = triangles[k].corners;
        for (const auto &[a, b] : {std::pair<int, int>{t[0], t[1]}, {t[1], t[2]}, {t[0], t[2]}}) {
            const bool side = b == a + 1;
            scratch.least[slot(a, b)] = side ? 0.0 : infinity;
            scratch.most[slot(a, b)] = side ? 0.0 : -infinity;
        }
    }
    double fill = 0.0, sag = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const Triangle &t = triangles[k].corners;
        double length = 0.0;
        const double s = segmentCut(corners[t[0]], corners[t[1]], corners[t[2]], level, originX, originY,
                                    triangles[k].sag > 0.0f ? &length : nullptr);
        if (triangles[k].inFill) {
            fill += s;
            if (triangles[k].sag > 0.0f)
                sag += sagArea(corners[t[0]], corners[t[1]], corners[t[2]], triangles[k].sag,
                               triangles[k].levelEnds, double(level), length);
        }
        const double lo1 = scratch.least[slot(t[0], t[1])], lo2 = scratch.least[slot(t[1], t[2])];
        if (lo1 == infinity || lo2 == infinity)
            continue;
        double &lo = scratch.least[slot(t[0], t[2])];
        double &hi = scratch.most[slot(t[0], t[2])];
        lo = std::min(lo, lo1 + lo2 + s);
        hi = std::max(hi, scratch.most[slot(t[0], t[1])] + scratch.most[slot(t[1], t[2])] + s);
    }
    *fillCut = fill;
    const size_t root = slot(0, cornerCount - 1);
    *low = std::min(scratch.least[root], fill) - sag;
    *high = std::max(scratch.most[root], fill) + sag;
}

} // namespace geom
