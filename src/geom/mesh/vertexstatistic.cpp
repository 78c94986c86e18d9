#include "geom/mesh/vertexstatistic.h"

#include "geom/core/facet.h"
#include "geom/core/workerthreads.h"
#include "geom/mesh/stlmesh_p.h"

#include <algorithm>
#include <cmath>

namespace geom {

namespace {

// note: the single-precision value nearest one third, as the volume sum is formed in float.
constexpr float OneThird = 0.33333334f;

inline bool isFinitePoint(const Vector3f &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

void VertexStatistic::run()
{
    StlMeshPrivate &r = *m_record;
    if (!r.bounds.isValid())
        r.bounds.expand(r.vertices);
    r.radius = 0;
    const Vector3f &mn = r.bounds.min();
    const Vector3f &mx = r.bounds.max();
    const float cx = (mn.x + mx.x) * 0.5f;
    const float cy = (mn.y + mx.y) * 0.5f;
    const float cz = (mn.z + mx.z) * 0.5f;
    double largest = 0;
    for (const Vector3f &v : qAsConst(r.vertices)) {
        const double dx = v.x - cx;
        const double dy = v.y - cy;
        const double dz = v.z - cz;
        largest = std::max(largest, dx * dx + dy * dy + dz * dz);
    }
    r.radius = std::sqrt(largest);
}

void StlMeshPrivate::updateStatistics(const Cuboid &startBounds)
{
    bounds = startBounds;
    VertexStatistic statistic(this);
    BackgroundWork vertexPass([&statistic] { statistic.run(); });

    resetAttributeMask();
    duplicateFacetCount = 0;
    nonFiniteFacetCount = 0;
    double areaSum = 0;
    double volumeSum = 0;
    const Vector3f *v = vertices.constData();
    // The apex of the volume's tetrahedra: the first vertex that is a finite point, which is the
    // first vertex of a mesh that holds no other.
    int apex = 0;
    while (apex < vertices.size() && !isFinitePoint(v[apex]))
        ++apex;
    const Vector3f origin = apex < vertices.size() ? v[apex] : Vector3f();
    qint32 pa = -1, pb = -1, pc = -1;
    for (const IndexedFacet &f : qAsConst(indices)) {
        if (f.a == pa && f.b == pb && f.c == pc) {
            ++duplicateFacetCount;
            continue;
        }
        markAttribute(f.attribute);

        // A degenerate facet (a sliver) adds neither area nor volume.
        const Vector3f &p0 = v[f.a];
        const FacetCross cross = facetCross(p0, v[f.b], v[f.c]);
        if (!cross.degenerate) {
            const float length = float(std::sqrt(cross.squaredLength));
            const Vector3f u = cross.n / length;
            const Vector3f d = p0 - origin;
            const float halfLength = 0.5f * length;
            areaSum += halfLength;
            volumeSum += ((d.x * u.x + d.y * u.y) + d.z * u.z) * halfLength * OneThird;
        } else if (!isFinitePoint(p0) || !isFinitePoint(v[f.b]) || !isFinitePoint(v[f.c])) {
            // note: a corner that is not a finite point makes the cross product so, and the facet
            // degenerate; only those facets need the test.
            ++nonFiniteFacetCount;
        }
        pa = f.a;
        pb = f.b;
        pc = f.c;
    }
    volume = std::fabs(volumeSum);
    area = std::fabs(areaSum);
    vertexPass.wait();
    // note: rare, so paid for only when it happens: an infinite corner would stretch the box and
    // the radius to infinity (and the view's frame with them), a NaN one skew them.
    if (nonFiniteFacetCount > 0)
        measureFiniteFacets();
}

void StlMeshPrivate::measureFiniteFacets()
{
    const Vector3f *v = vertices.constData();
    const auto finiteFacet = [v](const IndexedFacet &f) {
        return isFinitePoint(v[f.a]) && isFinitePoint(v[f.b]) && isFinitePoint(v[f.c]);
    };
    bounds.reset();
    for (const IndexedFacet &f : qAsConst(indices)) {
        if (finiteFacet(f)) {
            bounds.expand(v[f.a]);
            bounds.expand(v[f.b]);
            bounds.expand(v[f.c]);
        }
    }
    const Vector3f centre = bounds.center();
    double largest = 0;
    for (const IndexedFacet &f : qAsConst(indices)) {
        if (!finiteFacet(f))
            continue;
        for (const qint32 corner : {f.a, f.b, f.c}) {
            const double dx = v[corner].x - centre.x;
            const double dy = v[corner].y - centre.y;
            const double dz = v[corner].z - centre.z;
            largest = std::max(largest, dx * dx + dy * dy + dz * dz);
        }
    }
    radius = std::sqrt(largest);
}

} // namespace geom
