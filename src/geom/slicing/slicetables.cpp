// The tables of the tolerant slicer: vertex heights, half-edges sorted by edge and linked, and the
// crack traversal over the open edges, whose holes are filled where they can be.

#include "geom/slicing/fillwork_p.h"

#include "geom/core/counttext.h"
#include "geom/core/facet.h"
#include "geom/core/util3d.h"
#include "geom/core/workerthreads.h"
#include "geom/mesh/stlmesh.h"
#include "geom/slicing/disjointsets_p.h"
#include "platform/largeblock.h"
#include "platform/processors.h"

#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace geom {

namespace {

// Faces around one vertex that the step along a boundary loop turns through at most.
const int maxTurns = 1024;
// The loop steps of this many crack records or more are built by several threads, each taking
// slicesPerLane shares in turn, on at most maxLanes processors.
const quint32 parallelSteps = 1u << 16;
const quint32 slicesPerLane = 4;

inline double roundHalfAway(double v)
{
    return std::round(v);
}

inline bool finite(const Vector3f &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void TolerantSlicerPrivate::prepareMesh()
{
    crackCount = -1;
    crackTablesFailed = false;
    junctions.clear();
    std::vector<std::pair<quint32, quint32>>().swap(junctionOf);
    cracks.clear();
    std::vector<quint8>().swap(visited);
    generation = 0;
    levelEnds = LevelEnds();
    std::vector<CrackEnds::End>().swap(found);
    // Freed, not only emptied: a rebuild must not hold two sets of tables at once.
    std::vector<quint32>().swap(edgeIds);
    std::vector<quint32>().swap(positions);
    std::vector<quint32>().swap(bucketEnds);
    std::vector<quint8>().swap(edgeFlags);
    std::vector<float>().swap(vertexHeights);
    facets = QVector<IndexedFacet>();
    repairs.clear();
    vertices = QVector<Vector3f>();
    fills.clear();
    incompleteLayers.clear();
    facetCount = 0;
    meshFacetCount = 0;
    badFacets = 0;
    hasOddJunctions = false;
    turnedAgainst = false;
    openAtJunctionsOnly = false;
    facetCorners = nullptr;
    lowestCut = 0.0f;
    highestCut = -1.0f;
    if (!mesh)
        return;
    facets = mesh->indices();
    vertices = mesh->vertices();
    facetCorners = reinterpret_cast<const quint32 *>(facets.constData());
    facetCount = quint32(facets.size());
    if (facetCount > maxFacets) {
        facetCount = maxFacets;
        qWarning("Stl model too large to process at once, will ignore partial");
    }
    meshFacetCount = facetCount;
    if (facetCount == 0)
        return;
    buildVertexTable();
    buildHalfEdges();
    linkHalfEdges();
}

void TolerantSlicerPrivate::tryCrackTraversal(const char *caller)
{
    try {
        buildCrackTraversal();
    } catch (const std::exception &e) {
        // A run that needs the tables stops at the same fault and says so.
        qWarning("TolerantSlicer.%s: %s", caller, e.what());
    }
}

void TolerantSlicerPrivate::buildVertexTable()
{
    vertexHeights.clear();
    vertexHeights.reserve(size_t(vertices.size()));
    double lowX = 0.0, highX = 0.0, lowY = 0.0, highY = 0.0, lowZ = 0.0, highZ = 0.0;
    bool any = false;
    for (const Vector3f &v : qAsConst(vertices)) {
        vertexHeights.push_back(float(roundHalfAway(double(v.z) / tolerance) * tolerance));
        if (!finite(v))
            continue;
        lowX = any ? std::min(lowX, double(v.x)) : double(v.x);
        highX = any ? std::max(highX, double(v.x)) : double(v.x);
        lowY = any ? std::min(lowY, double(v.y)) : double(v.y);
        highY = any ? std::max(highY, double(v.y)) : double(v.y);
        lowZ = any ? std::min(lowZ, double(v.z)) : double(v.z);
        highZ = any ? std::max(highZ, double(v.z)) : double(v.z);
        any = true;
    }
    extentDiagonal = std::sqrt((highX - lowX) * (highX - lowX) + (highY - lowY) * (highY - lowY) +
                               (highZ - lowZ) * (highZ - lowZ));
    extentHeight = highZ - lowZ;
    // Segment areas about a point amid the model stay of the size of its layers, and so does the
    // rounding of their sum.
    middleX = 0.5 * (lowX + highX);
    middleY = 0.5 * (lowY + highY);
}

void TolerantSlicerPrivate::skipFacet(quint32 facet)
{
    repairs.turnedShells = -1;
    for (quint32 c = 0; c < 3; ++c)
        edgeFlags[positions[3 * facet + c]] |= SkipFacet;
}

void TolerantSlicerPrivate::markRepeatedFacets(std::vector<bool> &leftOut) const
{
    const auto key = [this](quint32 f) { return facetKey(f, false); };
    // The mesh keeps its facets turned and sorted that way, so a repeat follows the facet it
    // repeats; only a list out of that order needs sorting.
    bool ordered = true;
    std::array<quint32, 3> previous{};
    bool havePrevious = false;
    for (quint32 f = 0; f < facetCount && ordered; ++f) {
        if (leftOut[f])
            continue;
        const std::array<quint32, 3> k = key(f);
        if (havePrevious && k == previous)
            leftOut[f] = true;
        ordered = !havePrevious || !(k < previous);
        previous = k;
        havePrevious = true;
    }
    if (ordered)
        return;

    // Out of order: the rest is sorted by key and facet, so the first of equal facets stays. The
    // repeats marked so far stay marked; each follows a facet with its key, which is sorted here.
    // note: with keys read anew in each comparison, this was half of remaking the edges once the
    // corners of a torus of a million facets written apart were welded (which leaves the facets
    // out of order).
    platform::LargeVector<std::array<quint32, 4>> order;
    order.reserve(facetCount);
    for (quint32 f = 0; f < facetCount; ++f) {
        if (!leftOut[f]) {
            const std::array<quint32, 3> k = key(f);
            order.push_back({k[0], k[1], k[2], f});
        }
    }
    std::sort(order.begin(), order.end());
    for (size_t i = 1; i < order.size(); ++i) {
        if (std::equal(order[i].begin(), order[i].begin() + 3, order[i - 1].begin()))
            leftOut[order[i][3]] = true;
    }
}

void TolerantSlicerPrivate::buildHalfEdges()
{
    const quint32 vertexCount = quint32(vertexHeights.size());
    const size_t n = size_t(facetCount) * 3;
    edgeIds.assign(n, 0u);
    positions.assign(n, 0u);
    edgeFlags.assign(n, quint8(0));

    // Facets with an index outside the vertex list or a vertex that is not finite, and repeats of
    // an earlier facet, are left out of tracing; their records get keys past every real edge, one of
    // their own each, so they neither link to real edges nor to each other. A repeat would pair up
    // with its original on an edge whose other facet is missing and hide that crack.
    std::vector<bool> leftOut(facetCount, false);
    badFacets = 0;
    // The vertices are sorted by height, and every one is a corner: the first and last finite
    // heights bound the model.
    lowestCorner = 0.0f;
    highestCorner = -1.0f;
    const auto finiteHeight = [](float z) { return std::isfinite(z); };
    const auto first = std::find_if(vertexHeights.cbegin(), vertexHeights.cend(), finiteHeight);
    const auto last = std::find_if(vertexHeights.crbegin(), vertexHeights.crend(), finiteHeight);
    if (first != vertexHeights.cend()) {
        lowestCorner = *first;
        highestCorner = *last;
    }
    for (quint32 f = 0; f < facetCount; ++f) {
        for (quint32 c = 0; c < 3 && !leftOut[f]; ++c) {
            const quint32 v = corner(4 * f + c);
            if (v >= vertexCount || !finite(vertices.at(int(v))) || !std::isfinite(vertexHeights[v]))
                leftOut[f] = true;
        }
        if (leftOut[f]) {
            ++badFacets;
            continue;
        }
        // Two corners welded into one: a sliver narrower than a layer can show, which no level
        // crosses as a facet.
        const quint32 a = corner(4 * f), b = corner(4 * f + 1), c = corner(4 * f + 2);
        leftOut[f] = a == b || b == c || a == c;
    }
    if (badFacets > 0)
        qWarning("TolerantSlicer.prepareMesh skipping %u %s with a vertex index out of range or a vertex "
                 "that is not finite",
                 badFacets, byCount(badFacets, "facet", "facets"));
    markRepeatedFacets(leftOut);

    // note: the stable sort by (smaller, larger vertex index) is a counting sort by the smaller
    // index (ids visited in ascending order keep their order), then an insertion sort by the larger
    // index inside each bucket, which holds the few edges of one vertex. Left-out facets' records follow
    // every real edge, in id order. The larger index rides in positions while the buckets are
    // sorted; the inverse overwrites it afterwards.
    std::vector<quint32> start(size_t(vertexCount) + 2, 0u);
    for (quint32 f = 0; f < facetCount; ++f) {
        for (quint32 c = 0; c < 3; ++c) {
            const quint32 id = 4 * f + c;
            ++start[leftOut[f] ? size_t(vertexCount) + 1
                               : size_t(std::min(corner(id), corner(nextId(id)))) + 1];
        }
    }
    for (size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    for (quint32 f = 0; f < facetCount; ++f) {
        for (quint32 c = 0; c < 3; ++c) {
            const quint32 id = 4 * f + c;
            const quint32 a = corner(id), b = corner(nextId(id));
            const size_t pos = start[leftOut[f] ? size_t(vertexCount) : size_t(std::min(a, b))]++;
            edgeIds[pos] = id;
            positions[pos] = leftOut[f] ? id : std::max(a, b);
        }
    }
    // start[v] is now the end of bucket v.
    size_t bucketBegin = 0;
    for (size_t v = 0; v < size_t(vertexCount); ++v) {
        const size_t bucketEnd = start[v];
        for (size_t i = bucketBegin + 1; i < bucketEnd; ++i) {
            const quint32 id = edgeIds[i], key = positions[i];
            size_t j = i;
            while (j > bucketBegin && positions[j - 1] > key) {
                edgeIds[j] = edgeIds[j - 1];
                positions[j] = positions[j - 1];
                --j;
            }
            edgeIds[j] = id;
            positions[j] = key;
        }
        bucketBegin = bucketEnd;
    }
    // Kept for the fills of a mesh with open edges, which ask which edges each corner has (and
    // freed once they are made, or at once where no edge is open).
    bucketEnds.swap(start);
    keyedRecords = quint32(n - 3 * size_t(std::count(leftOut.cbegin(), leftOut.cend(), true)));

    quint32 prevA = 0, prevB = 0;
    bool prevUp = false;
    // Counts the undirected edges; only its parity is read, so it may wrap.
    quint32 edgeGroups = 0;
    lowestCut = 0.0f;
    highestCut = -1.0f;
    bool anyCut = false;
    unevenVertices.clear();
    turnedAgainst = false;
    // The records of the edge being read, and whether two of them run along it the same way.
    quint32 groupSize = 0;
    bool groupAlike = false;
    for (size_t pos = 0; pos < n; ++pos) {
        const quint32 id = edgeIds[pos];
        // The key again from the corners: positions are overwritten below as the inverse fills.
        const bool skipped = leftOut[id >> 2];
        const quint32 a = skipped ? 0xFFFFFFFFu : std::min(corner(id), corner(nextId(id)));
        const quint32 b = skipped ? id : std::max(corner(id), corner(nextId(id)));
        const bool up = !skipped && corner(id) < corner(nextId(id));
        const bool sameEdge = pos > 0 && a == prevA && b == prevB;
        if (!sameEdge) {
            ++edgeGroups;
            turnedAgainst = turnedAgainst || (groupSize == 2 && groupAlike);
            groupSize = 0;
            groupAlike = false;
        }
        // Two of the edge's facets run along it the same way.
        const bool alike = sameEdge && up == prevUp;
        ++groupSize;
        groupAlike = groupAlike || alike;
        // An edge whose ends are one vertex, or whose facets run along it the same way.
        if (!skipped && (a == b || alike)) {
            unevenVertices.push_back(a);
            unevenVertices.push_back(b);
        }
        prevA = a;
        prevB = b;
        prevUp = up;
        quint8 flags = (edgeGroups & 1) ? quint8(GroupParity) : quint8(0);
        if (skipped) {
            flags |= SkipFacet;
        } else {
            const float za = vertexHeights[corner(id)];
            const float zb = vertexHeights[corner(nextId(id))];
            if (za < zb)
                flags |= Ascending;
            else if (za > zb)
                flags |= Descending;
            if (za != zb) {
                const float lo = std::min(za, zb), hi = std::max(za, zb);
                if (!anyCut || lo < lowestCut)
                    lowestCut = lo;
                if (!anyCut || hi > highestCut)
                    highestCut = hi;
                anyCut = true;
            }
        }
        edgeFlags[pos] = flags;
        positions[3 * (id >> 2) + (id & 3)] = quint32(pos);
    }
    turnedAgainst = turnedAgainst || (groupSize == 2 && groupAlike);
    std::sort(unevenVertices.begin(), unevenVertices.end());
    unevenVertices.erase(std::unique(unevenVertices.begin(), unevenVertices.end()), unevenVertices.end());
}

void TolerantSlicerPrivate::linkHalfEdges()
{
    const quint32 n = quint32(edgeIds.size());
    junctionVertices.clear();
    junctionFacets.clear();
    repairs.turnedShells = -1;
    if (n < 2)
        return;
    quint32 g = 0;
    for (quint32 pos = 1; pos < n; ++pos) {
        if ((edgeFlags[pos] & GroupParity) != (edgeFlags[g] & GroupParity)) {
            g = pos;
            continue;
        }
        const quint32 k = pos - g;
        if (k == 1) {
            edgeFlags[g] |= PartnerAfter;
            edgeFlags[pos] |= PartnerBefore;
        } else if (k == 2) {
            QVector<quint32> members;
            members.reserve(8);
            members << g << g + 1 << g + 2;
            const quint32 index = quint32(junctions.size());
            junctions.append(members);
            for (quint32 m = g; m <= pos; ++m) {
                edgeFlags[m] = quint8((edgeFlags[m] & ~(PartnerAfter | PartnerBefore)) | Junction);
                junctionOf.emplace_back(m, index);
            }
        } else {
            edgeFlags[pos] |= Junction;
            // The previous record is on the same edge, so its entry is the last one.
            const quint32 index = junctionOf.back().second;
            junctionOf.emplace_back(pos, index);
            QVector<quint32> &members = junctions[int(index)];
            members.insert(std::lower_bound(members.begin(), members.end(), pos), pos);
        }
    }
    for (const QVector<quint32> &j : qAsConst(junctions)) {
        hasOddJunctions = hasOddJunctions || (j.size() & 1) != 0;
        const quint32 id = edgeIds[j.front()];
        junctionVertices.push_back(corner(id));
        junctionVertices.push_back(corner(nextId(id)));
        for (const quint32 pos : j)
            junctionFacets.push_back(edgeIds[pos] >> 2);
    }
    std::sort(junctionVertices.begin(), junctionVertices.end());
    junctionVertices.erase(std::unique(junctionVertices.begin(), junctionVertices.end()),
                           junctionVertices.end());
    std::sort(junctionFacets.begin(), junctionFacets.end());
    junctionFacets.erase(std::unique(junctionFacets.begin(), junctionFacets.end()), junctionFacets.end());
    // The parity served the linking; the bit names distant partners from here on.
    openRecords = 0;
    for (quint32 pos = 0; pos < n; ++pos) {
        edgeFlags[pos] &= quint8(~GroupParity);
        openRecords += isOpenRecord(pos) ? 1 : 0;
    }
    if (openRecords == 0)
        std::vector<quint32>().swap(bucketEnds);
}

quint32 TolerantSlicerPrivate::link(quint32 pos) const
{
    const quint8 flags = flagsAt(pos);
    if (flags & PartnerAfter)
        return pos + 1;
    if (flags & PartnerBefore)
        return pos - 1;
    if (flags & Distant) {
        if (pos >= edgeIds.size())
            return fills.links.at(pos - quint32(edgeIds.size()));
        const quint32 rank = fills.distantRanks.rank(pos);
        if (rank == BitRanks::none)
            throw std::out_of_range("TolerantSlicer: record linked to no fill");
        return fills.distantTwins.at(rank);
    }
    if (flags & Crack)
        return cracks.crackOf.at(corner(idAt(pos)));
    if (flags & Junction) {
        const auto it =
            std::lower_bound(junctionOf.begin(), junctionOf.end(), std::make_pair(pos, quint32(0)));
        if (it == junctionOf.end() || it->first != pos)
            throw std::out_of_range("TolerantSlicer: junction record without a junction");
        return it->second;
    }
    return pos;
}

void TolerantSlicerPrivate::buildCrackTraversal()
{
    if (crackCount >= 0)
        return;
    if (crackTablesFailed)
        throw std::runtime_error("TolerantSlicer: the crack tables could not be built");
    // note: the build marks the crack records as it goes; a build stopped half way (no memory left
    // for a table) leaves records marked and tables missing, which a second build would take for a
    // mesh without cracks, so the tables stay unusable until the mesh's tables are made afresh.
    try {
        // Cracks first: a crack closed is no hole to fill.
        repairs.weldCracks(*this);
        MeshRepairs::pairJunctions(*this);
        MeshRepairs::dropTurnedSheets(*this);
        // note: the steps back along the loops serve the bridges of the cracks left, whose tables
        // are built again once the holes are filled.
        const int cracksFound = crackTables(false);
        if (!FillWork(*this).run())
            remakeCrackTables();
        // The tables are complete: from here on a level may hop across the cracks left.
        crackCount = cracksFound;
        std::vector<quint32>().swap(bucketEnds);
    } catch (...) {
        crackTablesFailed = true;
        cracks.clear();
        throw;
    }
}

void TolerantSlicerPrivate::remakeCrackTables()
{
    for (const quint32 pos : cracks.positions)
        edgeFlags[pos] &= quint8(~(Junction | Crack));
    cracks.clear();
    countOpenRecords();
    if (openRecords > 0)
        crackTables();
}

void TolerantSlicerPrivate::countOpenRecords()
{
    openRecords = 0;
    for (quint32 pos = 0; pos < quint32(edgeIds.size()); ++pos)
        openRecords += isOpenRecord(pos) ? 1 : 0;
}

int TolerantSlicerPrivate::crackTables(bool backward)
{
    const quint32 n = quint32(edgeIds.size());
    // A crack is a set of open records joined by shared vertices: each open record unites its two
    // vertices, and a crack is named by the least of its vertices, which cracks.crackOf keeps per vertex.
    // note: flat arrays over the vertices, since on a mesh that lost many facets nearly half of its
    // records are open; per record lists or a hash of them outweighed the mesh.
    const quint32 vertexCount = quint32(vertexHeights.size());
    // The positions of the open records, in order, and the two vertices of each.
    // note: the two passes over every record, one for the cracks and one for their marks, were half
    // of this stage's time on a torus that lost a third of its facets.
    platform::LargeVector<quint32> open;
    platform::LargeVector<std::array<quint32, 2>> ends;
    open.reserve(openRecords);
    ends.reserve(openRecords);
    for (quint32 pos = 0; pos < n; ++pos) {
        if (isOpenRecord(pos)) {
            const quint32 id = edgeIds[pos];
            open.push_back(pos);
            ends.push_back({corner(id), corner(nextId(id))});
        }
    }
    DisjointSets sets(vertexCount);
    cracks.openEdges.assign(vertexCount, quint8(0));
    for (const auto &[from, to] : ends) {
        for (const quint32 v : {from, to})
            cracks.openEdges[v] = quint8(std::min(int(cracks.openEdges[v]) + 1, 255));
        sets.join(from, to);
    }
    // The open records of each vertex where holes meet (more than two open edges), in position
    // order.
    cracks.pinchVertices.assign(vertexCount);
    quint32 pinches = 0;
    for (quint32 v = 0; v < vertexCount; ++v) {
        if (cracks.openEdges[v] > 2) {
            cracks.pinchVertices.insert(v);
            ++pinches;
        }
    }
    cracks.pinchVertices.countUp();
    cracks.pinchStart.reserve(size_t(pinches) + 1);
    cracks.pinchStart.assign(1, 0);
    for (quint32 v = 0; v < vertexCount; ++v) {
        if (cracks.openEdges[v] > 2)
            cracks.pinchStart.push_back(cracks.pinchStart.back() + cracks.openEdges[v]);
    }
    cracks.pinchEdges.assign(cracks.pinchStart.back(), BitRanks::none);
    // A lone open edge, touching no other, leaves its facet out of tracing; the records of a larger
    // crack are marked.
    cracks.positions.clear();
    cracks.positions.reserve(open.size());
    cracks.ranks.assign(n);
    levelEnds.valid = false;
    // A facet left out below closes its other open records.
    for (size_t k = 0; k < open.size(); ++k) {
        const quint32 pos = open[k];
        const auto [from, to] = ends[k];
        if (!isOpenRecord(pos))
            continue;
        const quint32 id = edgeIds[pos];
        for (const quint32 v : {from, to}) {
            if (cracks.openEdges[v] <= 2 || cracks.openEdges[v] == 255 || (from == to && v == to))
                continue;
            quint32 slot = cracks.pinchStart[cracks.pinchVertices.rank(v)];
            while (cracks.pinchEdges[slot] != BitRanks::none)
                ++slot;
            cracks.pinchEdges[slot] = pos;
        }
        const bool lone = from == to ? cracks.openEdges[from] == 2
                                     : cracks.openEdges[from] == 1 && cracks.openEdges[to] == 1;
        if (lone) {
            skipFacet(id >> 2);
        } else {
            edgeFlags[pos] |= Junction | Crack;
            cracks.ranks.insert(pos);
            cracks.positions.push_back(pos);
        }
    }
    // Every vertex of a crack has open edges, and one of them is its root.
    int named = 0;
    for (quint32 v = 0; v < vertexCount; ++v)
        named += cracks.openEdges[v] > 0 && sets.names(v) ? 1 : 0;
    cracks.ranks.countUp();
    cracks.crackOf = std::move(sets).takeNames();
    platform::LargeVector<quint32>().swap(open);
    platform::LargeVector<std::array<quint32, 2>>().swap(ends);
    buildLoopSteps(backward);
    platform::LargeVector<quint8>().swap(cracks.openEdges);
    std::vector<quint32>().swap(cracks.pinchEdges);
    std::vector<quint32>().swap(cracks.pinchStart);
    cracks.pinchVertices.clear();
    return named;
}

bool TolerantSlicerPrivate::sameEdge(quint32 a, quint32 b) const
{
    const quint32 ia = idAt(a), ib = idAt(b);
    const quint32 a0 = corner(ia), a1 = corner(nextId(ia));
    const quint32 b0 = corner(ib), b1 = corner(nextId(ib));
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

bool TolerantSlicerPrivate::cut(quint32 id, float level, Vector2f *point) const
{
    const util2D::Intersection3f hit =
        util2D::intersectSegmentZPlane(vertex(corner(id)), vertex(corner(nextId(id))), level);
    if (hit.count != 1)
        return false;
    *point = Vector2f(hit.first.x, hit.first.y);
    return true;
}

quint32 TolerantSlicerPrivate::exitEdge(quint32 pos, float level) const
{
    const quint32 id = idAt(pos);
    const quint32 third = prevId(id);
    const bool below = height(corner(third)) < level;
    const bool ascending = (flagsAt(pos) & Ascending) != 0;
    const quint32 exitId = (ascending && !below) || (!ascending && below) ? third : nextId(id);
    return positionOf(exitId);
}

quint32 TolerantSlicerPrivate::turnRound(quint32 pos, bool forward, std::vector<quint32> *passed) const
{
    const quint32 none = noRecord;
    const quint32 id = idAt(pos);
    if (passed)
        passed->push_back(id >> 2);
    quint32 edge = forward ? nextId(id) : prevId(id);
    for (int turn = 0; turn < maxTurns; ++turn) {
        const quint32 at = positionOf(edge);
        const quint8 flags = flagsAt(at);
        if ((flags & Crack) || !(flags & (Junction | PartnerAfter | PartnerBefore | Distant)))
            return at;
        if (!(flags & (PartnerAfter | PartnerBefore | Distant)))
            return none;
        const quint32 twin = idAt(link(at));
        if (corner(twin) != corner(nextId(edge)))
            return none;
        if (passed)
            passed->push_back(twin >> 2);
        edge = forward ? nextId(twin) : prevId(twin);
    }
    return none;
}

namespace {

// The fans round a vertex where bodies touch that are matched across their gaps by trying every
// matching; beyond, the order round the facets' normal holds.
const size_t maxMatchedFans = 6;
// Matchings whose gaps' turns add up to within this much are alike.
const double alikeTurns = 1e-6;

} // namespace

quint32 TolerantSlicerPrivate::boundaryStep(quint32 pos, bool forward) const
{
    const quint32 id = idAt(pos);
    const quint32 next = turnRound(pos, forward, nullptr);
    const quint32 pivot = forward ? corner(nextId(id)) : corner(id);
    if (next == noRecord || cracks.openEdges.at(pivot) <= 2)
        return next;
    std::vector<std::pair<quint32, quint32>> steps;
    gapSteps(pivot, steps);
    for (const auto &[in, out] : steps) {
        if (forward ? in == pos : out == pos)
            return forward ? out : in;
    }
    return noRecord;
}

void TolerantSlicerPrivate::gapSteps(quint32 pivot, std::vector<std::pair<quint32, quint32>> &steps) const
{
    const quint32 none = noRecord;
    steps.clear();
    // note: where holes meet at a vertex, turning round it through the facets from an edge that
    // enters it reaches the edge that leaves it on the far side of the same fan of facets, which
    // borders the next hole; a hole's own loop goes on across its gap, by the edge that leaves the
    // vertex from the next fan on. Of two fans that is the other one; where more meet, the order of
    // the fans round the vertex is a matter of geometry, and it is taken seen along the normals of
    // the facets round the vertex.
    if (cracks.openEdges[pivot] % 2 != 0 || cracks.openEdges[pivot] == 255)
        return;
    const quint32 first = cracks.pinchStart[cracks.pinchVertices.rank(pivot)];
    const quint32 end = cracks.pinchStart[cracks.pinchVertices.rank(pivot) + 1];
    // A fan per open edge that enters the vertex. Where bodies touch there the fans are matched
    // across their gaps, and two fans are each other's next: only otherwise do the facets' normals
    // order them.
    const size_t fanCount = size_t(end - first) / 2;
    const bool matched = fanCount <= maxMatchedFans &&
                         std::binary_search(junctionVertices.cbegin(), junctionVertices.cend(), pivot);
    const bool byNormal = !matched && fanCount != 2;
    // Each fan by the open edge that enters the vertex on one side and the one that leaves it on
    // the other, and the facets of all, fan by fan, where their normals are needed.
    struct Fan
    {
        quint32 in;
        quint32 out;
        double angleIn;
        double angleOut;
    };
    std::vector<Fan> fans;
    std::vector<quint32> passed;
    for (quint32 k = first; k < end; ++k) {
        const quint32 in = cracks.pinchEdges[k];
        if (corner(nextId(idAt(in))) != pivot)
            continue;
        const quint32 out = turnRound(in, true, byNormal ? &passed : nullptr);
        if (out == none || corner(idAt(out)) != pivot)
            return;
        fans.push_back({in, out, 0.0, 0.0});
    }
    if (fans.size() != fanCount)
        return;
    const Vector3f centre = vertex(pivot);
    if (matched) {
        // note: where bodies touch, the facets round the vertex are no one surface about it: the
        // order round their normal mixed the fans of a rib and of a rail lying on it (9 right layers
        // of 60 were told), and a fan may bound one gap on both sides (the rail's, less a facet
        // beside the rib). A gap is surface lost between the edge that enters the vertex and the one
        // that leaves it, going on from the facets at both: the fans are matched across the gaps so
        // that the triangles spanning them turn least from the facets beside them, which a triangle
        // laid back over its own fan does most.
        const auto towards = [&](quint32 v) {
            const Vector3f p = vertex(v);
            return Point3d(double(p.x) - centre.x, double(p.y) - centre.y, double(p.z) - centre.z);
        };
        const auto unit = [](const Point3d &v) {
            const double length = v.length();
            return length > 0.0 ? v * (1.0 / length) : v;
        };
        const auto facing = [&](quint32 record) {
            const std::array<double, 3> n = facetCross(idAt(record) >> 2);
            return unit(Point3d(n[0], n[1], n[2]));
        };
        const size_t m = fans.size();
        // Each fan's edges in and out, from the vertex, and the unit normals of the facets on them.
        std::vector<Point3d> from(m), to(m), facingIn(m), facingOut(m);
        for (size_t k = 0; k < m; ++k) {
            from[k] = towards(corner(idAt(fans[k].in)));
            to[k] = towards(corner(nextId(idAt(fans[k].out))));
            facingIn[k] = facing(fans[k].in);
            facingOut[k] = facing(fans[k].out);
        }
        // The turn of the triangle across the gap from fan k's edge in to fan j's edge out, and its
        // angle at the vertex.
        std::vector<double> turn(m * m), angle(m * m);
        for (size_t k = 0; k < m; ++k) {
            for (size_t j = 0; j < m; ++j) {
                const Point3d across = from[k].cross(to[j]);
                const Point3d n = unit(across);
                turn[k * m + j] = 2.0 - n.dot(facingIn[k]) - n.dot(facingOut[j]);
                angle[k * m + j] = std::atan2(across.length(), from[k].dot(to[j]));
            }
        }
        // note: the faces of a CAD part meet square, and a gap in one face beside a fan square to it
        // turns as much from them as one across two bodies' faces in a plane: the angles decide
        // between matchings that turn alike.
        std::vector<size_t> order(m), best;
        for (size_t k = 0; k < m; ++k)
            order[k] = k;
        double leastTurn = std::numeric_limits<double>::infinity(), leastAngle = leastTurn;
        do {
            double turned = 0.0, spanned = 0.0;
            for (size_t k = 0; k < m; ++k) {
                turned += turn[k * m + order[k]];
                spanned += angle[k * m + order[k]];
            }
            if (turned < leastTurn - alikeTurns ||
                (turned <= leastTurn + alikeTurns && spanned < leastAngle)) {
                leastTurn = std::min(leastTurn, turned);
                leastAngle = spanned;
                best = order;
            }
        } while (std::next_permutation(order.begin(), order.end()));
        for (size_t k = 0; k < best.size(); ++k)
            steps.emplace_back(fans[k].in, fans[best[k]].out);
        return;
    }
    if (fans.size() == 2) {
        steps.emplace_back(fans[0].in, fans[1].out);
        steps.emplace_back(fans[1].in, fans[0].out);
        return;
    }
    // Angles round the summed normals of the fans' facets: a basis of the plane across it.
    double normal[3] = {0.0, 0.0, 0.0};
    for (const quint32 f : passed) {
        const std::array<double, 3> n = facetCross(f);
        for (int i = 0; i < 3; ++i)
            normal[i] += n[size_t(i)];
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.0))
        return;
    Point3d e1, e2;
    frameAcross(Point3d(normal[0] / length, normal[1] / length, normal[2] / length), &e1, &e2);
    const auto angle = [&](quint32 v) {
        const Vector3f p = vertex(v);
        const Point3d d(double(p.x) - centre.x, double(p.y) - centre.y, double(p.z) - centre.z);
        return std::atan2(d.dot(e2), d.dot(e1));
    };
    // A fan runs counter-clockwise from the edge that leaves the vertex to the one that enters it.
    for (Fan &fan : fans) {
        fan.angleIn = angle(corner(idAt(fan.in)));
        fan.angleOut = angle(corner(nextId(idAt(fan.out))));
    }
    std::sort(fans.begin(), fans.end(), [](const Fan &a, const Fan &b) { return a.angleOut < b.angleOut; });
    for (size_t k = 0; k < fans.size(); ++k)
        steps.emplace_back(fans[k].in, fans[(k + 1) % fans.size()].out);
}

void TolerantSlicerPrivate::buildLoopSteps(bool backward)
{
    const quint32 count = quint32(cracks.positions.size());
    // note: the steps are left unset until the threads fill them: on a machine whose page faults
    // are slow (9 us a page on the virtual machines here) setting the 16 MiB of a 1 M torus less
    // 60 % of its facets on one thread took 27 ms, as long as all the steps.
    platform::LargeVector<CrackTables::LoopStep>().swap(cracks.loopSteps);
    cracks.loopSteps.resize(size_t(count));
    // note: each step turns round a vertex through records spread over the tables, so the build
    // waits on memory; on a torus that lost a third of its facets it took nearly half as long as
    // tracing the whole intact torus, and shared out over the processors a fraction of that.
    WorkerTeam team(count >= parallelSteps ? std::min(platform::usableProcessors(), maxLanes) : 1u);
    const quint32 slices = team.lanes() * slicesPerLane;
    const auto eachRank = [&](const auto &step) {
        team.runParts(count, slices, [&](quint32, quint64 from, quint64 to) {
            for (quint32 rank = quint32(from); rank < quint32(to); ++rank)
                step(rank);
        });
    };
    // Where a record enters a vertex with one other open edge, which leaves it, the turn round the
    // vertex through its facets reaches that edge, unless something there stops it: an edge of
    // three facets or more, of two facets that run along it the same way, or of one vertex at both
    // ends. Where holes meet at the vertex, its gaps are matched once for all the records that
    // enter it, below. Elsewhere, and round the fills (whose sides twin the mesh's records), the
    // step is turned for.
    // note: each turn reads records spread over the tables; on a torus that lost a third of its
    // facets, turning for every step took a sixth of the damaged tracing on one processor, and two
    // thirds of its records end where holes meet. The edge that leaves each vertex is listed per
    // vertex, so only where the crack records are at least a quarter as many as the vertices: on a
    // large mesh with a few holes, bringing in the pages of a list of all its vertices would cost
    // more than the turns it saves.
    const bool direct = !turnEveryStep && fills.flags.empty() && quint64(count) * 4 >= vertexHeights.size();
    const bool byVertex = !turnEveryStep;
    platform::LargeVector<quint32> leaving;
    if (direct) {
        const quint32 twoLeave = noLoopStep - 1;
        leaving.assign(vertexHeights.size(), noLoopStep);
        for (quint32 rank = 0; rank < count; ++rank) {
            quint32 &out = leaving[corner(idAt(cracks.positions[rank]))];
            out = out == noLoopStep ? rank : twoLeave;
        }
    }
    const auto stepForward = [&](quint32 pos) {
        const quint32 id = idAt(pos);
        const quint32 pivot = corner(nextId(id));
        if (byVertex && cracks.openEdges[pivot] > 2)
            return noLoopStep;
        if (!direct || cracks.openEdges[pivot] != 2 || corner(id) == pivot || leaving[pivot] >= count ||
            std::binary_search(junctionVertices.cbegin(), junctionVertices.cend(), pivot) ||
            std::binary_search(unevenVertices.cbegin(), unevenVertices.cend(), pivot))
            return cracks.ranks.rank(boundaryStep(pos, true));
        return leaving[pivot];
    };
    eachRank([&](quint32 rank) {
        const quint32 pos = cracks.positions[rank];
        const quint32 id = idAt(pos);
        const float a = height(corner(id)), b = height(corner(nextId(id)));
        cracks.loopSteps[rank] = CrackTables::LoopStep(
            stepForward(pos), backward ? cracks.ranks.rank(boundaryStep(pos, false)) : noLoopStep,
            std::min(a, b), std::max(a, b));
    });
    if (byVertex) {
        // Each record that enters a vertex where holes meet is listed there once, so each step has
        // one writer.
        const quint32 pinches = quint32(cracks.pinchStart.size() - 1);
        team.runParts(pinches, slices, [&](quint32, quint64 from, quint64 to) {
            std::vector<std::pair<quint32, quint32>> steps;
            for (quint32 k = quint32(from); k < quint32(to); ++k) {
                // The vertex, from the first of its records (none where it has too many to list).
                const quint32 pos = cracks.pinchEdges[cracks.pinchStart[k]];
                if (pos == BitRanks::none)
                    continue;
                const quint32 id = idAt(pos);
                const quint32 pivot =
                    cracks.pinchVertices.rank(corner(id)) == k ? corner(id) : corner(nextId(id));
                gapSteps(pivot, steps);
                for (const auto &[in, out] : steps) {
                    const quint32 rank = cracks.ranks.rank(in);
                    if (rank != noLoopStep)
                        cracks.loopSteps[rank].next[0] = cracks.ranks.rank(out);
                }
            }
        });
    }
}

TolerantSlicerPrivate::LoopEnd TolerantSlicerPrivate::loopPartner(quint32 pos, bool above, float level,
                                                                  int limit) const
{
    const quint32 none = noRecord;
    const quint32 start = cracks.ranks.rank(pos);
    if (start == BitRanks::none)
        return {none, 0};
    const size_t way = loopWay(pos, above);
    quint32 rank = start;
    for (int walked = 0; walked < limit; ++walked) {
        rank = cracks.loopSteps[rank].next[way];
        if (rank == noLoopStep || rank == start)
            return {none, 0};
        const CrackTables::LoopStep &step = cracks.loopSteps[rank];
        if (step.low < level && step.high > level)
            return {cracks.positions[rank], quint32(walked + 1)};
    }
    return {none, 0};
}

std::pair<quint32, quint32> TolerantSlicerPrivate::recordsFrom(quint32 v) const
{
    if (size_t(v) < bucketEnds.size())
        return {v == 0 ? 0u : std::min(bucketEnds[v - 1], keyedRecords),
                std::min(bucketEnds[v], keyedRecords)};
    // The keyed records in order of (smaller, larger) vertex of their edge: those of v as the smaller
    // lie together.
    const auto smaller = [this](quint32 pos) {
        const quint32 id = edgeIds[pos];
        return std::min(corner(id), corner(nextId(id)));
    };
    quint32 low = 0, high = keyedRecords;
    while (low < high) {
        const quint32 middle = low + (high - low) / 2;
        if (smaller(middle) < v)
            low = middle + 1;
        else
            high = middle;
    }
    quint32 end = low;
    while (end < keyedRecords && smaller(end) == v)
        ++end;
    return {low, end};
}

bool TolerantSlicerPrivate::hasEdge(const std::pair<quint32, quint32> &records, quint32 other) const
{
    for (quint32 pos = records.first; pos < records.second; ++pos) {
        const quint32 id = edgeIds[pos];
        if (std::max(corner(id), corner(nextId(id))) == other)
            return true;
    }
    return false;
}

void TolerantSlicerPrivate::loopPath(quint32 pos, bool above, quint32 steps,
                                     std::vector<Vector3f> &path) const
{
    path.clear();
    // Forward along the loop each record leads on from its end vertex, backward from its start.
    const size_t way = loopWay(pos, above);
    quint32 rank = cracks.ranks.rank(pos);
    quint32 record = pos;
    for (quint32 k = 0; k < steps; ++k) {
        const quint32 id = idAt(record);
        path.push_back(vertex(way == 0 ? corner(nextId(id)) : corner(id)));
        rank = cracks.loopSteps.at(rank).next[way];
        record = cracks.positions.at(rank);
    }
}

} // namespace geom
