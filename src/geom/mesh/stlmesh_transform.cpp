/*
 * Makes transformed copies of a mesh, moves and scales a mesh in place, and reads its facets,
 * normals and attribute words out as flat lists. A transformed copy gets its vertices mapped here;
 * placeVertices then puts them in, rewinds its facets when the map mirrors, reindexes it and
 * recomputes its statistics. A statistics-only copy keeps the figures but drops its vertex list.
 * Most readers hold the mesh's read lock, and translate and scale hold its write lock.
 * removeDuplicateFacets builds the shortened list under the read lock and swaps it in under the
 * write lock.
 */
#include "geom/mesh/stlmesh.h"

#include "geom/core/affinemap.h"
#include "geom/core/utiltx.h"
#include "geom/mesh/stlmesh_p.h"

#include <QReadLocker>
#include <QWriteLocker>
#include <algorithm>
#include <cmath>

namespace geom {

namespace {

Facet facetAt(const Vector3f *v, const IndexedFacet &f)
{
    return Facet(v[f.a], v[f.b], v[f.c]);
}

// Gives the copy of a mesh the mapped vertices and the figures they make; the facets are wound the
// other way when the map mirrors, so that they still face outwards.
void placeVertices(StlMeshPrivate *c, QVector<Vector3f> mapped, const Cuboid &bounds, bool mirrors,
                   bool statisticsOnly)
{
    c->vertices = std::move(mapped);
    if (!statisticsOnly) {
        // A mirroring map reverses each facet's turning sense; swapping two corners turns it back,
        // so normals from the corner order still point outwards.
        if (mirrors) {
            for (IndexedFacet &f : c->indices)
                std::swap(f.b, f.c);
        }
        c->reindex(true);
    }
    c->updateStatistics(bounds);
    // Freed only after updateStatistics, which needs the mapped vertices for the radius, area and
    // volume.
    if (statisticsOnly)
        c->vertices = QVector<Vector3f>();
}

} // namespace

StlMesh *StlMesh::transformed(const QMatrix4x4 &m, bool statisticsOnly) const
{
    QReadLocker locker(d->lock);
    StlMesh *copy = new StlMesh(*this);
    // An identity or degenerate matrix gives a plain copy, with the original vertices and
    // statistics.
    if (m.isIdentity() || utilTX::isDegenerate(m))
        return copy;

    Cuboid bounds;
    QVector<Vector3f> mapped(d->vertices.size());
    // The mapping also gathers the bounds of the mapped vertices, which are handed on as the
    // statistics' starting bounds.
    utilTX::map3Df(reinterpret_cast<float *>(mapped.data()), m,
                   reinterpret_cast<const float *>(d->vertices.constData()), d->vertices.size(), &bounds);
    placeVertices(copy->d, std::move(mapped), bounds, utilTX::isMirroring(m), statisticsOnly);
    return copy;
}

StlMesh *StlMesh::transformed(const AffineMap &m, bool statisticsOnly) const
{
    QReadLocker locker(d->lock);
    StlMesh *copy = new StlMesh(*this);
    if (m.isIdentity())
        return copy;

    QVector<Vector3f> mapped(d->vertices.size());
    m.map(mapped.data(), d->vertices.constData(), d->vertices.size());
    // A default Cuboid is passed; when it is not valid, the statistics pass takes the bounds from
    // the vertices themselves.
    placeVertices(copy->d, std::move(mapped), Cuboid(), m.isMirroring(), statisticsOnly);
    return copy;
}

Cuboid StlMesh::mappedBounds(const QMatrix4x4 &m) const
{
    if (m.isIdentity())
        return d->bounds;
    return utilTX::mapBounds3Df(m, reinterpret_cast<const float *>(d->vertices.constData()),
                                d->vertices.size());
}

void StlMesh::translate(const Vector3f &delta)
{
    QWriteLocker locker(d->lock);
    for (Vector3f &v : d->vertices)
        v += delta;
    d->bounds.translate(delta);
}

void StlMesh::scale(float s)
{
    QWriteLocker locker(d->lock);
    for (Vector3f &v : d->vertices)
        v *= s;
    d->bounds *= s;
    d->radius *= s;
    // Area grows with the square and volume with the cube, so s = 2 multiplies the area by 4 and
    // the volume by 8.
    d->area *= double(s * s);
    d->volume *= std::pow(double(s), 3.0);
}

QVector<Facet> StlMesh::facets(bool withNormals) const
{
    QReadLocker locker(d->lock);
    QVector<Facet> result;
    result.reserve(d->indices.size());
    const Vector3f *v = d->vertices.constData();
    for (const IndexedFacet &f : qAsConst(d->indices)) {
        if (withNormals)
            result.append(facetAt(v, f));
        else
            result.append(Facet(v[f.a], v[f.b], v[f.c], Vector3f::Zero));
    }
    return result;
}

QVector<Facet> StlMesh::facets(const QMatrix4x4 &m) const
{
    // Checked before taking the lock, since facets(true) takes the read lock itself.
    if (m.isIdentity())
        return facets(true);
    QReadLocker locker(d->lock);
    QVector<Vector3f> mapped(d->vertices.size());
    utilTX::map3Df(reinterpret_cast<float *>(mapped.data()), m,
                   reinterpret_cast<const float *>(d->vertices.constData()), d->vertices.size());
    QVector<Facet> result;
    result.reserve(d->indices.size());
    for (const IndexedFacet &f : qAsConst(d->indices))
        result.append(facetAt(mapped.constData(), f));
    return result;
}

QVector<Vector3f> StlMesh::facetNormals(double length) const
{
    QReadLocker locker(d->lock);
    QVector<Vector3f> result;
    result.reserve(d->indices.size());
    const Vector3f *v = d->vertices.constData();
    // A length of about zero asks for the unnormalised cross product of each facet.
    const bool raw = std::fabs(length) <= 1e-12;
    for (const IndexedFacet &f : qAsConst(d->indices)) {
        const FacetCross cross = facetCross(v[f.a], v[f.b], v[f.c]);
        result.append(raw ? cross.n : cross.normal(length));
    }
    return result;
}

QVector<quint32> StlMesh::attributes() const
{
    QReadLocker locker(d->lock);
    QVector<quint32> result;
    result.reserve(d->indices.size());
    for (const IndexedFacet &f : qAsConst(d->indices))
        result.append(f.attribute);
    return result;
}

QVector<quint16> StlMesh::attributeWords(bool upper) const
{
    QReadLocker locker(d->lock);
    QVector<quint16> result;
    result.reserve(d->indices.size());
    for (const IndexedFacet &f : qAsConst(d->indices))
        result.append(quint16(upper ? f.attribute >> 16 : f.attribute & 0xFFFFu));
    return result;
}

QVector<QSet<int>> StlMesh::vertexAdjacency() const
{
    QVector<QSet<int>> result(d->vertices.size());
    const IndexedFacet *f = d->indices.constData();
    // Each vertex's set collects the positions of the facets that use it as a corner.
    for (int i = 0; i < d->indices.size(); ++i) {
        result[f[i].a].insert(i);
        result[f[i].b].insert(i);
        result[f[i].c].insert(i);
    }
    return result;
}

int StlMesh::removeDuplicateFacets()
{
    QVector<IndexedFacet> kept;
    int oldCount = 0;
    {
        QReadLocker locker(d->lock);
        oldCount = d->indices.size();
        // The duplicate count from updateStatistics is zero, so there is nothing to drop.
        if (oldCount == 0 || d->duplicateFacetCount == 0)
            return 0;
        kept.reserve(oldCount - d->duplicateFacetCount);
        for (const IndexedFacet &f : qAsConst(d->indices)) {
            // Only a facet equal to the one just kept is dropped, as updateStatistics counts only
            // repeats of the previous facet; the last repeat's attribute survives.
            if (!kept.isEmpty() && sameTriple(kept.last(), f))
                kept.last().attribute = f.attribute;
            else
                kept.append(f);
        }
    }
    QWriteLocker locker(d->lock);
    d->indices = std::move(kept);
    d->duplicateFacetCount = 0;
    // For facets A, A, B the kept list is A, B, and 1 is returned.
    return oldCount - d->indices.size();
}

void StlMesh::setAttribute(quint32 attribute)
{
    for (IndexedFacet &f : d->indices)
        f.attribute = attribute;
    // The attribute mask is rebuilt to hold only the one value every facet now carries.
    d->resetAttributeMask();
    d->markAttribute(attribute);
}

} // namespace geom
