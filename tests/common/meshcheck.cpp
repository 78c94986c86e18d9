/*
 * Checks a finished StlMesh against its invariants and returns the first broken one as text, or an
 * empty string when all hold. checkMesh runs checkVertices, then checkFacets, then checkStatistics
 * unless ListsOnly is set, and stops at the first message. A later check can therefore rely on an
 * earlier one: checkStatistics indexes the vertex list only after checkFacets has shown that every
 * index is in range. The figures are recomputed independently, in double, from the vertex and
 * facet lists. The bounds must match the mesh's own bit for bit; radius, area and volume must
 * match within float-rounding tolerances.
 */
#include "meshcheck.h"

#include "meshbuilders.h"

#include "geom/mesh/vertexorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using geom::IndexedFacet;
using geom::Vector3f;

namespace meshtest {

namespace {

// Formats a point for failure messages.
QString text(const Vector3f &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(double(v.x)).arg(double(v.y)).arg(double(v.z));
}

QString facetText(const IndexedFacet &f)
{
    // The attribute word is printed in hex, so flag bits such as bit 31 are readable.
    return QStringLiteral("(%1, %2, %3; %4)").arg(f.a).arg(f.b).arg(f.c).arg(f.attribute, 0, 16);
}

// Compares bit patterns, so -0 differs from +0 and two NaNs are equal only with the same payload
// and sign; the bounds must match to that level, not just numerically.
bool sameBits(float p, float q)
{
    return floatBits(p) == floatBits(q);
}

// Exact equality is tested first so that equal infinities pass: their difference is NaN, which
// fails any <= test.
bool near(double value, double reference, double tolerance)
{
    return value == reference || std::fabs(value - reference) <= tolerance;
}

QString checkVertices(const geom::StlMesh &mesh, int options)
{
    const QVector<Vector3f> &v = mesh.vertices();
    // Compares each neighbour pair; an empty or one-vertex list passes.
    for (int i = 1; i < v.size(); ++i) {
        if (geom::vertexLess(v[i], v[i - 1]))
            return QStringLiteral("vertex %1 %2 sorts before vertex %3 %4")
                .arg(i)
                .arg(text(v[i]))
                .arg(i - 1)
                .arg(text(v[i - 1]));
        // v[i] < v[i - 1] was rejected above, so v[i - 1] not less than v[i] means the two compare
        // equal in vertexLess's order.
        if (!(options & AllowEqualVertices) && !geom::vertexLess(v[i - 1], v[i]))
            return QStringLiteral("vertices %1 and %2 are equal %3").arg(i - 1).arg(i).arg(text(v[i]));
    }
    return QString();
}

QString checkFacets(const geom::StlMesh &mesh)
{
    const QVector<IndexedFacet> &facets = mesh.indices();
    const int vertexCount = mesh.vertices().size();
    if (mesh.indexOrder() != 2)
        return QStringLiteral("index order is %1, not 2").arg(mesh.indexOrder());
    std::vector<bool> used(size_t(vertexCount), false);
    for (int i = 0; i < facets.size(); ++i) {
        const IndexedFacet &f = facets[i];
        // Only a is tested against 0, and only b and c against the count. The canonical test below
        // needs a < b and a < c, which puts a below the count and b and c above 0, so a negative b
        // passes here but fails there.
        if (f.a < 0 || f.b >= vertexCount || f.c >= vertexCount)
            return QStringLiteral("facet %1 %2 indexes outside %3 vertices")
                .arg(i)
                .arg(facetText(f))
                .arg(vertexCount);
        // Canonical means a is strictly the smallest index and b differs from c, so all three are
        // distinct. For example, (2, 5, 3) passes, while (5, 2, 3) and (2, 3, 3) fail.
        if (!(f.a < f.b && f.a < f.c) || f.b == f.c)
            return QStringLiteral("facet %1 %2 is not canonical").arg(i).arg(facetText(f));
        if (f.attribute & geom::FacetPendingMark)
            return QStringLiteral("facet %1 %2 keeps bit 31").arg(i).arg(facetText(f));
        if (i > 0 && geom::facetLess(f, facets[i - 1]))
            return QStringLiteral("facet %1 %2 sorts before facet %3 %4")
                .arg(i)
                .arg(facetText(f))
                .arg(i - 1)
                .arg(facetText(facets[i - 1]));
        // Reached only after the range and canonical tests, so all three indices lie in [0,
        // vertexCount).
        used[size_t(f.a)] = used[size_t(f.b)] = used[size_t(f.c)] = true;
    }
    // Any vertex that no facet references breaks the invariant.
    for (int i = 0; i < vertexCount; ++i) {
        if (!used[size_t(i)])
            return QStringLiteral("vertex %1 %2 is used by no facet").arg(i).arg(text(mesh.vertices()[i]));
    }
    return QString();
}

bool finitePoint(const Vector3f &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

QString checkStatistics(const geom::StlMesh &mesh)
{
    const QVector<Vector3f> &v = mesh.vertices();
    const QVector<IndexedFacet> &facets = mesh.indices();
    // The figures leave out the facets with a corner that is not a finite point: the box and the
    // radius are then those of the other facets' corners, in facet order; without such facets,
    // those of the vertices, in vertex order (the order decides the sign of a zero in the box).
    const auto finiteFacet = [&v](const IndexedFacet &f) {
        return finitePoint(v[f.a]) && finitePoint(v[f.b]) && finitePoint(v[f.c]);
    };
    // By default the bounds come from every vertex; only when some facet has a non-finite corner
    // are the corners gathered facet by facet instead.
    QVector<Vector3f> corners = v;
    if (!std::all_of(facets.begin(), facets.end(), finiteFacet)) {
        corners.clear();
        for (const IndexedFacet &f : facets) {
            if (finiteFacet(f))
                corners << v[f.a] << v[f.b] << v[f.c];
        }
    }

    geom::Cuboid box;
    box.expand(corners);
    for (int i = 0; i < 3; ++i) {
        if (!sameBits(box.data()[i], mesh.bounds().data()[i]) ||
            !sameBits(box.data()[i + 3], mesh.bounds().data()[i + 3]))
            return QStringLiteral("bounds %1-%2 differ from the corners' box %3-%4")
                .arg(text(mesh.bounds().min()))
                .arg(text(mesh.bounds().max()))
                .arg(text(box.min()))
                .arg(text(box.max()));
    }

    // Stays 0 when there are no corners; otherwise it is the largest distance, in double, from the
    // box centre to any corner.
    double radius = 0;
    if (!corners.isEmpty()) {
        const Vector3f c = box.center();
        for (const Vector3f &p : corners) {
            const double dx = double(p.x) - c.x, dy = double(p.y) - c.y, dz = double(p.z) - c.z;
            radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    // The tolerance is 1e-6 of the radius plus 1e-12, so a zero radius (no corners, or a single
    // point) must come out as 0 up to that absolute slack.
    if (!near(mesh.radius(), radius, 1e-6 * radius + 1e-12))
        return QStringLiteral("radius %1, expected %2")
            .arg(mesh.radius(), 0, 'g', 10)
            .arg(radius, 0, 'g', 10);

    // The first finite vertex is the apex of the signed tetrahedra summed for the volume. Keeping
    // the apex near the mesh keeps the terms small; with no finite vertex, a default-constructed
    // point is used.
    const auto apex = std::find_if(v.begin(), v.end(), finitePoint);
    const Vector3f origin = apex == v.end() ? Vector3f() : *apex;
    // One bit per 16-bit attribute value: 2048 words of 32 bits hold 65536 bits. All bits start
    // set, and each attribute seen clears its own, so a set bit marks a value that no facet
    // carries. For example, attribute 37 clears bit 5 of word 1.
    quint32 mask[2048];
    std::fill(mask, mask + 2048, 0xFFFFFFFFu);
    int repeats = 0;
    int notFinite = 0;
    double area = 0, volume = 0, areaScale = 0, volumeScale = 0;
    for (int i = 0; i < facets.size(); ++i) {
        const IndexedFacet &f = facets[i];
        // The facets are sorted, so copies of one triple sit next to each other. A copy counts
        // once as a repeat and is left out of both the mask and the sums.
        if (i > 0 && geom::sameTriple(f, facets[i - 1])) {
            ++repeats;
            continue;
        }
        // Done before the finiteness test, so a facet with a non-finite corner still marks its
        // attribute as used.
        mask[(f.attribute & 0xFFFFu) >> 5] &= ~(1u << (f.attribute & 31u));
        if (!finiteFacet(f)) {
            ++notFinite;
            continue;
        }
        const Vector3f &p0 = v[f.a], &p1 = v[f.b], &p2 = v[f.c];
        // The library's rule says which facets are degenerate; the sums are formed here in double.
        if (geom::facetCross(p0, p1, p2).degenerate)
            continue;
        // e1 and e2 are the edges from p0. Their cross product n has length twice the area, and
        // (p0 - origin) · n / 6 is the signed volume of the tetrahedron from the apex. Example:
        // the triangle (0,0,3), (1,0,3), (0,1,3) with apex 0 gives n = (0,0,1), area 0.5 and
        // contribution 0.5.
        const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double d[3] = {double(p0.x) - origin.x, double(p0.y) - origin.y, double(p0.z) - origin.z};
        const double contribution = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / 6;
        area += 0.5 * length;
        volume += contribution;
        // areaScale matches area because every length is non-negative. volumeScale adds
        // |contribution| plus area times the apex distance for each facet, so the volume tolerance
        // grows with the size of the cancelling terms rather than with the result.
        areaScale += 0.5 * length;
        volumeScale +=
            std::fabs(contribution) + 0.5 * length * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    if (repeats != mesh.duplicateFacetCount())
        return QStringLiteral("duplicate facet count %1, expected %2")
            .arg(mesh.duplicateFacetCount())
            .arg(repeats);
    if (notFinite != mesh.nonFiniteFacetCount())
        return QStringLiteral("facets with corners that are not finite %1, expected %2")
            .arg(mesh.nonFiniteFacetCount())
            .arg(notFinite);
    for (int w = 0; w < 2048; ++w) {
        if (mask[w] != mesh.attributeMask()[w])
            return QStringLiteral("attribute mask word %1 is %2, expected %3")
                .arg(w)
                .arg(mesh.attributeMask()[w], 8, 16, QLatin1Char('0'))
                .arg(mask[w], 8, 16, QLatin1Char('0'));
    }
    // Float facet sums against double ones: a few units of float rounding per facet.
    if (!near(mesh.area(), area, 1e-5 * areaScale))
        return QStringLiteral("area %1, expected %2").arg(mesh.area(), 0, 'g', 12).arg(area, 0, 'g', 12);
    // The double sum's sign is dropped, so an inward-wound mesh is expected to report the same
    // positive volume.
    if (!near(mesh.volume(), std::fabs(volume), 1e-5 * volumeScale))
        return QStringLiteral("volume %1, expected %2")
            .arg(mesh.volume(), 0, 'g', 12)
            .arg(std::fabs(volume), 0, 'g', 12);
    return QString();
}

} // namespace

QString checkMesh(const geom::StlMesh &mesh, int options)
{
    // A statistics-only mesh must hold no vertices; none of its figures are checked here.
    if (options & StatisticsOnly) {
        if (!mesh.vertices().isEmpty())
            return QStringLiteral("a statistics-only mesh holds %1 vertices").arg(mesh.vertices().size());
        return QString();
    }
    QString problem = checkVertices(mesh, options);
    if (problem.isEmpty())
        problem = checkFacets(mesh);
    if (problem.isEmpty() && !(options & ListsOnly))
        problem = checkStatistics(mesh);
    return problem;
}

} // namespace meshtest
