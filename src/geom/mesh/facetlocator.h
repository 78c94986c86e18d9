#pragma once

#include "geom/core/util3d.h"
#include "geom/core/vector3f.h"
#include "geom/mesh/indexedfacet.h"

#include <QVector>

#include <functional>
#include <vector>

namespace geom {

class StlMesh;
class WorkerTeam;

// The facets of a mesh by place, to find what a ray meets without testing every facet: a tree of
// boxes over the facets taken in the order of their centres along a space-filling curve. Built
// once for a mesh whose vertices and facets do not change afterwards; it shares the mesh's lists
// (implicitly shared copies), so it stays sound if the mesh goes, but a mesh edited later needs
// a new locator. About 10 bytes per facet of its own. Facets with a corner that is not a finite
// point are left out. Takes no lock; queries may run on several threads at once. A large mesh is
// sorted on several threads.
class FacetLocator
{
public:
    explicit FacetLocator(const StlMesh &mesh);
    // The same for the facets over the vertices given; a copy of the mesh's own lists leaves the
    // mesh free to go or change while the locator is built on another thread.
    FacetLocator(QVector<Vector3f> vertices, QVector<IndexedFacet> facets);

    struct Hit
    {
        int facet = -1; // position in the mesh's facet list; -1 when nothing was hit
        util2D::RayTriangleHit at;
    };
    // Whether a hit counts, for a caller that leaves some facets or parts of them out.
    using Filter = std::function<bool(int facet, const util2D::RayTriangleHit &at)>;

    // The hit of the ray with the smallest t in [from, to] among the facets (either side) that
    // the filter takes; every hit counts without a filter.
    Hit nearestHit(const util2D::Ray3d &ray, double from, double to, const Filter &filter = Filter()) const;

    // The facets in the tree, and the bytes the tree itself holds.
    int facetCount() const { return int(m_order.size()); }
    qint64 byteSize() const;

private:
    struct Box
    {
        float min[3];
        float max[3];
    };

    void buildLevels(WorkerTeam &team);
    // The facets of leaf i: positions [first, last) of m_order.
    int leafBegin(int leaf) const { return leaf * LeafSize; }
    int leafEnd(int leaf) const;

    static constexpr int LeafSize = 8;

    QVector<Vector3f> m_vertices;
    QVector<IndexedFacet> m_facets;
    // Facet positions in curve order.
    std::vector<qint32> m_order;
    // m_levels[0] holds the boxes of the leaves, LeafSize facets of m_order each; every level
    // above holds the boxes of pairs of the one below, up to a single box.
    std::vector<std::vector<Box>> m_levels;
};

} // namespace geom
