// The tables of the tolerant slicer and the tracing of one level into closed contours.

#include "geom/slicing/tolerantslicer_p.h"

#include "geom/core/util3d.h"
#include "geom/core/workerthreads.h"
#include "geom/mesh/stlmesh.h"
#include "geom/slicing/contour.h"
#include "geom/slicing/contoursimplify.h"
#include "geom/slicing/planar_p.h"
#include "geom/slicing/slice.h"
#include "platform/processors.h"

#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace geom {

namespace {

// Faces around one vertex that the step along a boundary loop turns through at most.
const int maxTurns = 1024;
// The records round a hole that its check follows one way at most, where the tracing gave up at
// maxLoopSteps: a window of 100 by 100 facets in a wall.
const int maxChordSteps = 1024;
// The records round a hole from one bridge end to the other and back from which its bridge is
// checked: a missing facet's cut is its bridge (3 records), and the cut across a quad of two missing
// facets strays from the bridge only by its bend (4 or 5).
const quint32 minChordSteps = 6;
// A loop partner not yet followed; no table reaches this size.
const quint32 unknownPartner = 0xFFFFFFFFu;
// A boundary loop that cannot be followed on from a crack record.
const quint32 noLoopStep = BitRanks::none;
// The loop steps of this many crack records or more are built by several threads, each taking
// slicesPerLane shares in turn, on at most maxLanes processors.
const quint32 parallelSteps = 1u << 16;
const quint32 slicesPerLane = 4;
const unsigned maxLanes = 8;
// The facets from which a mesh's levels are shared out over helper lanes.
// note: the lanes meet at every level, and on the virtual machines here each meeting wakes threads
// that start late; a torus of 20 k facets still traced 5 to 10 % faster on them, but a fuzzed
// mesh of 64 facets climbing through many levels took ten times as long as on one thread.
const quint32 minLaneFacets = 4096;

inline double roundHalfAway(double v)
{
    return std::round(v);
}

inline bool finite(const Vector3f &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void TolerantSlicerPrivate::buildVertexTable()
{
    vertexHeights.clear();
    vertexHeights.reserve(size_t(vertices.size()));
    double lowX = 0.0, highX = 0.0, lowY = 0.0, highY = 0.0;
    bool any = false;
    for (const Vector3f &v : qAsConst(vertices)) {
        vertexHeights.push_back(float(roundHalfAway(double(v.z) / tolerance) * tolerance));
        if (!finite(v))
            continue;
        lowX = any ? std::min(lowX, double(v.x)) : double(v.x);
        highX = any ? std::max(highX, double(v.x)) : double(v.x);
        lowY = any ? std::min(lowY, double(v.y)) : double(v.y);
        highY = any ? std::max(highY, double(v.y)) : double(v.y);
        any = true;
    }
    // Segment areas about a point amid the model stay of the size of its layers, and so does the
    // rounding of their sum.
    middleX = 0.5 * (lowX + highX);
    middleY = 0.5 * (lowY + highY);
}

void TolerantSlicerPrivate::skipFacet(quint32 facet)
{
    for (quint32 c = 0; c < 3; ++c)
        edgeFlags[positions[3 * facet + c]] |= SkipFacet;
}

void TolerantSlicerPrivate::markRepeatedFacets(std::vector<bool> &leftOut) const
{
    // A facet's key: its corners turned so that the smallest index comes first.
    const auto key = [this](quint32 f) {
        const quint32 a = corner(4 * f), b = corner(4 * f + 1), c = corner(4 * f + 2);
        if (a <= b && a <= c)
            return std::array<quint32, 3>{a, b, c};
        if (b <= c)
            return std::array<quint32, 3>{b, c, a};
        return std::array<quint32, 3>{c, a, b};
    };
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
    std::vector<quint32> order;
    for (quint32 f = 0; f < facetCount; ++f) {
        if (!leftOut[f])
            order.push_back(f);
    }
    std::sort(order.begin(), order.end(), [&key](quint32 f, quint32 g) {
        const auto kf = key(f), kg = key(g);
        return kf < kg || (kf == kg && f < g);
    });
    for (size_t i = 1; i < order.size(); ++i) {
        if (key(order[i]) == key(order[i - 1]))
            leftOut[order[i]] = true;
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
    for (quint32 f = 0; f < facetCount; ++f) {
        for (quint32 c = 0; c < 3 && !leftOut[f]; ++c) {
            const quint32 v = corner(4 * f + c);
            if (v >= vertexCount || !finite(vertices.at(int(v))) || !std::isfinite(vertexHeights[v]))
                leftOut[f] = true;
        }
        if (leftOut[f])
            ++badFacets;
    }
    if (badFacets > 0)
        qWarning("TolerantSlicer.prepareMesh skipping %u facets with a vertex index out of range or a vertex "
                 "that is not finite",
                 badFacets);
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
    std::vector<quint32>().swap(start);

    quint32 prevA = 0, prevB = 0;
    lowestCut = 0.0f;
    highestCut = -1.0f;
    bool anyCut = false;
    for (size_t pos = 0; pos < n; ++pos) {
        const quint32 id = edgeIds[pos];
        // The key again from the corners: positions are overwritten below as the inverse fills.
        const bool skipped = leftOut[id >> 2];
        const quint32 a = skipped ? 0xFFFFFFFFu : std::min(corner(id), corner(nextId(id)));
        const quint32 b = skipped ? id : std::max(corner(id), corner(nextId(id)));
        if (pos == 0 || a != prevA || b != prevB)
            ++edgeGroupCounter;
        prevA = a;
        prevB = b;
        quint8 flags = (edgeGroupCounter & 1) ? quint8(GroupParity) : quint8(0);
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
}

void TolerantSlicerPrivate::linkHalfEdges()
{
    const quint32 n = quint32(edgeIds.size());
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
        if (j.size() & 1) {
            hasOddJunctions = true;
            break;
        }
    }
}

quint32 TolerantSlicerPrivate::link(quint32 pos) const
{
    const quint8 flags = flagsAt(pos);
    if (flags & PartnerAfter)
        return pos + 1;
    if (flags & PartnerBefore)
        return pos - 1;
    if (flags & Crack)
        return crackOf.at(corner(idAt(pos)));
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
        crackTables();
    } catch (...) {
        crackTablesFailed = true;
        freeCrackTables();
        throw;
    }
}

void TolerantSlicerPrivate::freeCrackTables()
{
    std::vector<quint32>().swap(crackOf);
    std::vector<quint32>().swap(crackPositions);
    std::vector<LoopStep>().swap(loopSteps);
    std::vector<quint8>().swap(openEdges);
    std::vector<quint32>().swap(pinchEdges);
    pinchVertices.clear();
    crackRanks.clear();
}

void TolerantSlicerPrivate::crackTables()
{
    const quint32 n = quint32(edgeIds.size());
    const auto isOpen = [this](quint32 pos) {
        return !(edgeFlags[pos] & (Junction | SkipFacet | PartnerAfter | PartnerBefore));
    };
    // A crack is a set of open records joined by shared vertices: each open record unites its two
    // vertices, and a crack is named by the root of its vertices, which crackOf keeps per vertex.
    // note: flat arrays over the vertices, since on a mesh that lost many facets nearly half of its
    // records are open; per record lists or a hash of them outweighed the mesh.
    std::vector<quint32> root(vertexHeights.size());
    for (quint32 v = 0; v < quint32(root.size()); ++v)
        root[v] = v;
    const auto find = [&root](quint32 v) {
        while (root[v] != v) {
            root[v] = root[root[v]];
            v = root[v];
        }
        return v;
    };
    openEdges.assign(root.size(), quint8(0));
    size_t open = 0;
    for (quint32 pos = 0; pos < n; ++pos) {
        if (!isOpen(pos))
            continue;
        ++open;
        const quint32 id = edgeIds[pos];
        const quint32 from = corner(id), to = corner(nextId(id));
        for (const quint32 v : {from, to})
            openEdges[v] = quint8(std::min(int(openEdges[v]) + 1, 255));
        const quint32 a = find(from), b = find(to);
        if (a != b)
            root[std::max(a, b)] = std::min(a, b);
    }
    // Four slots per vertex where two holes meet, filled in position order.
    pinchVertices.assign(root.size());
    quint32 pinches = 0;
    for (quint32 v = 0; v < quint32(root.size()); ++v) {
        if (openEdges[v] == 4) {
            pinchVertices.insert(v);
            ++pinches;
        }
    }
    pinchVertices.countUp();
    pinchEdges.assign(size_t(pinches) * 4, BitRanks::none);
    // A lone open edge, touching no other, leaves its facet out of tracing; the records of a larger
    // crack are marked.
    crackPositions.clear();
    crackPositions.reserve(open);
    crackRanks.assign(n);
    for (TraceLane &lane : traceLanes)
        lane.levelEnds.valid = false;
    ahead.levelEnds.valid = false;
    for (quint32 pos = 0; pos < n; ++pos) {
        if (!isOpen(pos))
            continue;
        const quint32 id = edgeIds[pos];
        const quint32 from = corner(id), to = corner(nextId(id));
        for (const quint32 v : {from, to}) {
            if (openEdges[v] != 4)
                continue;
            quint32 slot = 4 * pinchVertices.rank(v);
            while (pinchEdges[slot] != BitRanks::none)
                ++slot;
            pinchEdges[slot] = pos;
        }
        const bool lone = from == to ? openEdges[from] == 2 : openEdges[from] == 1 && openEdges[to] == 1;
        if (lone) {
            skipFacet(id >> 2);
        } else {
            edgeFlags[pos] |= Junction | Crack;
            crackRanks.insert(pos);
            crackPositions.push_back(pos);
        }
    }
    // Every vertex of a crack has open edges, and one of them is its root.
    int cracks = 0;
    for (size_t v = 0; v < root.size(); ++v)
        cracks += openEdges[v] > 0 && root[v] == v ? 1 : 0;
    crackRanks.countUp();
    for (quint32 v = 0; v < quint32(root.size()); ++v)
        root[v] = find(v);
    crackOf.swap(root);
    buildLoopSteps();
    std::vector<quint8>().swap(openEdges);
    std::vector<quint32>().swap(pinchEdges);
    pinchVertices.clear();
    // The tables are complete: from here on a level may hop across the cracks.
    crackCount = cracks;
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

float TolerantSlicerPrivate::levelAt(float z) const
{
    return TolerantSlicer::cutHeight(z, sampleOffset, tolerance);
}

TolerantSlicerPrivate::LevelCounts
TolerantSlicerPrivate::traceLevel(float z, quint32 *cursor, Pairing pairing,
                                  std::vector<WalkedContour> *walked, int laneIndex, bool onLane,
                                  const std::function<void()> &alongside, quint32 endsFrom)
{
    LevelCounts counts;
    LevelTrace trace;
    trace.level = levelAt(z);
    trace.scanStart = std::min(*cursor, endsFrom);
    trace.pairing = pairing;
    TraceLane &lane = traceLanes[laneIndex];
    trace.lane = &lane;
    if (lane.visited.size() != facetCount) {
        lane.visited.assign(facetCount, quint8(0));
        lane.generation = 0;
    }
    if (++lane.generation == 0) {
        std::fill(lane.visited.begin(), lane.visited.end(), quint8(0));
        lane.generation = 1;
    }
    const quint32 n = quint32(edgeIds.size());
    if (*cursor >= n || running.loadRelaxed() == 0)
        return counts;

    const auto walkLevel = [&]() {
        bool held = true;
        for (quint32 pos = *cursor; pos < n; ++pos) {
            if (pos != *cursor && running.loadRelaxed() == 0)
                break;
            const quint32 id = idAt(pos);
            const quint8 flags = flagsAt(pos);
            if (!(flags & (Ascending | Descending)) || (flags & SkipFacet) || lane.isVisited(id))
                continue;
            const float za = height(corner(id));
            const float zb = height(corner(nextId(id)));
            // Records come in order of their lower end: past the first one above the level, none crosses.
            if (std::min(za, zb) > trace.level)
                break;
            if (trace.level > std::max(za, zb))
                continue;
            if (held) {
                *cursor = pos;
                held = false;
            }

            ++counts.walks;
            trace.contourChords = trace.chords.size();
            const bool closed = walkContour(pos, trace);
            counts.addBridges(trace);
            // The contour's turn as it will be oriented.
            const double turn = trace.vote < 0 ? -1.0 : 1.0;
            if (!closed)
                trace.chords.resize(trace.contourChords);
            for (size_t c = trace.contourChords; c < trace.chords.size(); ++c)
                trace.chords[c].turn = turn;
            if (closed) {
                // The contour as it will be oriented, less its bridges: what its facets' segments add.
                const double area = turn * planar::signedArea(trace.points.constData(), trace.points.size());
                counts.area += area;
                counts.imbalance += area - turn * trace.bridgeArea;
            }
            if (trace.points.size() <= 2)
                continue;
            if (!closed) {
                qWarning("Incomplete contour stopped at %.3f, %.3f, %.3f.", double(trace.points.last().x),
                         double(trace.points.last().y), double(trace.level));
                ++counts.incomplete;
                continue;
            }
            // Out to a point and straight back: a sliver without area, which simplifying would
            // drop. A facet whose two cut edges both border holes is bridged to itself so on heavy
            // damage (two thirds of the contours on a torus less 60 % of its facets), and a wall
            // without thickness is cut so.
            if (trace.points.size() == 3 && trace.points.last() == trace.points.first()) {
                ++counts.vanished;
                continue;
            }
            if (walked) {
                walked->push_back({QVector<Vector2f>(), trace.vote});
                walked->back().points.swap(trace.points);
            }
        }
    };
    // note: on a mesh with cracks the level's check is summed on a second lane while the level is
    // walked: the walks write only what the sums do not read once the crack traversal is built. A
    // level that takes no bridge drops the sums; on one processor they are made only when needed.
    SegmentSums sums;
    const bool beside = !onLane && pairing == Pairing::Nearest && crackCount > 0;
    if (beside && !lanes && facetCount >= minLaneFacets && platform::usableProcessors() > 1)
        lanes = std::make_unique<WorkerTeam>(std::min(platform::usableProcessors(), 4u));
    if (beside && lanes) {
        lanes->run(alongside ? 3 : 2, [&](quint32 item) {
            if (item == 0)
                walkLevel();
            else if (item == 1)
                sums = sumSegmentsAside(trace.scanStart, trace.level);
            else
                alongside();
        });
    } else {
        walkLevel();
        if (alongside)
            alongside();
    }
    // Without a bridge every closed contour is a chain of the level's own segments.
    if (counts.bridges > 0) {
        if (!onLane)
            balanceLevel(trace, counts, sums);
        counts.chords.swap(trace.chords);
    }
    return counts;
}

void TolerantSlicerPrivate::balanceLevel(const LevelTrace &trace, LevelCounts &counts,
                                         const SegmentSums &sums)
{
    // A bridge was taken, so the level's ends are those kept; the segments of a retried level are
    // summed once.
    LevelEnds &levelEnds = trace.lane->levelEnds;
    if (!levelEnds.balanced) {
        levelEnds.sums = sums.done ? sums : sumSegments(trace.scanStart, trace.level);
        levelEnds.balanced = true;
    }
    applySums(counts, levelEnds.sums);
}

void TolerantSlicerPrivate::applySums(LevelCounts &counts, const SegmentSums &sums)
{
    counts.imbalance -= sums.twice * 0.5;
    counts.segmentScale = 0.5 * sums.scale;
}

TolerantSlicerPrivate::SegmentSums TolerantSlicerPrivate::sumSegmentsAside(quint32 scanStart,
                                                                           float level) const
{
    try {
        return sumSegments(scanStart, level);
    } catch (const std::out_of_range &) {
        // Summed again, and thrown, should a bridge need the sums.
        return SegmentSums();
    }
}

TolerantSlicerPrivate::SegmentSums TolerantSlicerPrivate::sumSegments(quint32 scanStart, float level) const
{
    // Each facet the level cuts once, at its ascending edge: its segment runs from the cut of its
    // descending edge to that of its ascending one, as an outward facet's does round a solid
    // counter-clockwise.
    const quint32 n = quint32(edgeIds.size());
    SegmentSums sums;
    for (quint32 pos = scanStart; pos < n; ++pos) {
        const quint8 flags = flagsAt(pos);
        if (!(flags & Ascending) || (flags & SkipFacet))
            continue;
        const quint32 id = idAt(pos);
        if (height(corner(id)) > level)
            break;
        if (height(corner(nextId(id))) < level)
            continue;
        const quint32 other = height(corner(prevId(id))) > level ? prevId(id) : nextId(id);
        Vector2f up, down;
        if (!cut(id, level, &up) || !cut(other, level, &down))
            continue;
        const double segment = crossAboutMiddle(down, up);
        sums.twice += segment;
        sums.scale += std::abs(segment);
    }
    sums.done = true;
    return sums;
}

bool TolerantSlicerPrivate::walkContour(quint32 start, LevelTrace &trace)
{
    QVector<Vector2f> &points = trace.points;
    points.clear();
    trace.vote = 0;
    static_cast<BridgeCounts &>(trace) = BridgeCounts();
    trace.bridgeArea = 0.0;
    quint32 current = start;
    for (;;) {
        const quint32 currentId = idAt(current);
        quint8 currentFlags = flagsAt(current);
        Vector2f p;
        if (!cut(currentId, trace.level, &p))
            return false;
        trace.vote += (currentFlags & Ascending) ? 1 : -1;
        trace.lane->markVisited(currentId);
        points.append(p);
        if (points.size() > 2 && p == points.first())
            return true;

        if (!(currentFlags & (Junction | PartnerAfter | PartnerBefore))) {
            if (crackCount == -1) {
                buildCrackTraversal();
                qDebug("Automatic crack traversal count: %d", crackCount);
            }
            currentFlags = flagsAt(current);
            if ((currentFlags & SkipFacet) || !(currentFlags & Junction))
                return false;
        }

        const Step step = (currentFlags & Crack)
                              ? crackHop(current, trace)
                              : nextNeighbour(current, currentId, currentFlags, start, trace);
        if (step.kind != Step::Next)
            return step.kind == Step::Closed;
        current = step.next;
    }
}

TolerantSlicerPrivate::Step TolerantSlicerPrivate::crackHop(quint32 current, LevelTrace &trace)
{
    if (!trace.endsReady)
        collectCrackEnds(trace);
    LevelEnds &levelEnds = trace.lane->levelEnds;
    CrackEnds &ends = levelEnds.ends;
    const int here = ends.indexOf(current);
    if (here != CrackEnds::none)
        ends.markUsed(here);
    // The ends the hole's boundary loop leads to, through the vertices above and below the level.
    const quint32 none = quint32(edgeIds.size());
    const LoopEnd up = cachedLoopPartner(levelEnds, current, here, true, trace.level);
    const LoopEnd down = cachedLoopPartner(levelEnds, current, here, false, trace.level);
    const quint32 above = up.position, below = down.position;
    // The loop's end, where a pairing along the loop takes it, else the nearest.
    const auto free = [&ends](const LoopEnd &end) {
        return end.index != CrackEnds::none && !ends.isUsed(end.index) ? end.index : CrackEnds::none;
    };
    int best = CrackEnds::none;
    if (trace.pairing != Pairing::Nearest)
        best = free(trace.pairing == Pairing::LoopAbove ? up : down);
    if (best == CrackEnds::none)
        best = ends.nearest(link(current), trace.points.last());
    if (best == CrackEnds::none)
        return {Step::Stop, 0};
    if (trace.pairing == Pairing::Nearest) {
        // A pairing along the loops that takes every hop as this one did traces the same level.
        const int alongAbove = free(up), alongBelow = free(down);
        trace.otherAbove += alongAbove != CrackEnds::none && alongAbove != best ? 1 : 0;
        trace.otherBelow += alongBelow != CrackEnds::none && alongBelow != best ? 1 : 0;
    }
    // A bridge to an end that neither way round the hole leads to crosses the model, unless the
    // loop could not be followed.
    const quint32 reached = ends.position(best);
    if ((above < none || below < none) && reached != above && reached != below)
        ++trace.strays;
    // Both ways round the hole lead to an end, and not to the same: the hole holds a saddle, and
    // which pair the model's cut joins is not known.
    const Vector2f from = trace.points.last();
    if (above < none && below < none && above != below) {
        ++trace.ambiguous;
        // note: the other pairing of the saddle changes the level's area by that of the four ends'
        // quadrilateral, which two sides from here bound (a hole narrow against the layer is
        // bridged either way alike); an end of the other way that is not one of the level's
        // stakes the whole layer.
        const LoopEnd &other = reached == above ? down : up;
        if (other.index == CrackEnds::none || (reached != above && reached != below)) {
            trace.stake = std::numeric_limits<double>::infinity();
        } else {
            const double span = std::sqrt(CrackEnds::distance(from, ends.point(best))) +
                                std::sqrt(CrackEnds::distance(from, ends.point(other.index)));
            trace.stake += 0.5 * span * span;
        }
    }
    // A hole whose loop meets the level at these two ends alone, and leads round it past more than a
    // strip of two missing facets: its cut may stray from the bridge. Where one way round is too
    // long to follow here, the check follows it further.
    const bool alongAbove = above == reached || (above == none && below == reached);
    const bool alongBelow = below == reached || (below == none && above == reached);
    if (alongAbove && alongBelow && up.steps + down.steps >= minChordSteps)
        trace.chords.push_back({current, reached, from, ends.point(best), up.steps, down.steps, 0.0});
    // A straight bridge across the crack, then on through the facet of the end reached.
    trace.points.append(ends.point(best));
    ++trace.bridges;
    trace.bridgeArea += 0.5 * crossAboutMiddle(from, ends.point(best));
    ends.markUsed(best);
    return {Step::Next, exitEdge(ends.position(best), trace.level)};
}

quint32 TolerantSlicerPrivate::boundaryStep(quint32 pos, bool forward) const
{
    const quint32 none = quint32(edgeIds.size());
    const quint32 id = idAt(pos);
    // Round the vertex through the facets that share it, edge to partner, until an open edge.
    quint32 next = none;
    quint32 edge = forward ? nextId(id) : prevId(id);
    for (int turn = 0; turn < maxTurns; ++turn) {
        const quint32 at = positionOf(edge);
        const quint8 flags = flagsAt(at);
        if ((flags & Crack) || !(flags & (Junction | PartnerAfter | PartnerBefore))) {
            next = at;
            break;
        }
        if (!(flags & (PartnerAfter | PartnerBefore)))
            return none;
        const quint32 twin = idAt(link(at));
        if (corner(twin) != corner(nextId(edge)))
            return none;
        edge = forward ? nextId(twin) : prevId(twin);
    }
    const quint32 pivot = forward ? corner(nextId(id)) : corner(id);
    if (next == none || openEdges.at(pivot) <= 2)
        return next;
    // note: where two holes meet at a vertex, turning round it through the facets reaches the edge
    // of the other hole; the loop goes on across the gap, by the one other edge that leaves the
    // vertex (forward) or enters it. Where more meet, which gap is which takes the geometry, and
    // the loop is not followed.
    if (openEdges[pivot] != 4)
        return none;
    quint32 across = none;
    const quint32 first = 4 * pinchVertices.rank(pivot);
    for (quint32 k = first; k < first + 4; ++k) {
        const quint32 candidate = pinchEdges[k];
        const quint32 other = idAt(candidate);
        const bool sameRole = forward ? corner(other) == pivot : corner(nextId(other)) == pivot;
        if (candidate != next && candidate != pos && sameRole)
            across = across == none ? candidate : none + 1;
    }
    return across < none ? across : none;
}

void TolerantSlicerPrivate::buildLoopSteps()
{
    const quint32 count = quint32(crackPositions.size());
    // note: the steps are left unset until the threads fill them: on a machine whose page faults
    // are slow (9 us a page on the virtual machines here) setting the 16 MiB of a 1 M torus less
    // 60 % of its facets on one thread took 27 ms, as long as all the steps.
    std::vector<LoopStep>().swap(loopSteps);
    loopSteps.resize(size_t(count));
    // note: each step turns round a vertex through records spread over the tables, so the build
    // waits on memory; on a torus that lost a third of its facets it took nearly half as long as
    // tracing the whole intact torus, and shared out over the processors a fraction of that.
    WorkerTeam team(count >= parallelSteps ? std::min(platform::usableProcessors(), maxLanes) : 1u);
    const quint32 slices = team.lanes() * slicesPerLane;
    const auto eachRank = [&](const auto &step) {
        team.run(slices, [&](quint32 slice) {
            const quint32 end = quint32(quint64(count) * (slice + 1) / slices);
            for (quint32 rank = quint32(quint64(count) * slice / slices); rank < end; ++rank)
                step(rank);
        });
    };
    // Where more than two open edges meet at the vertex a record leaves (holes touch there), its
    // step back is turned for; elsewhere it is filled from the step forward of the one before it.
    eachRank([&](quint32 rank) {
        const quint32 pos = crackPositions[rank];
        const quint32 id = idAt(pos);
        const float a = height(corner(id)), b = height(corner(nextId(id)));
        const bool turnBack = turnEveryBackStep || openEdges.at(corner(id)) > 2;
        loopSteps[rank] = LoopStep(crackRanks.rank(boundaryStep(pos, true)),
                                   turnBack ? crackRanks.rank(boundaryStep(pos, false)) : noLoopStep,
                                   std::min(a, b), std::max(a, b));
    });
    if (turnEveryBackStep)
        return;
    // note: at a vertex with two open edges, the turn forward from the one that enters it through
    // the facets round it reaches the one that leaves it exactly when the turn back from that one
    // reaches the first, through the same facets the other way; a third open edge at the vertex
    // breaks that. So each step back there has one writer at most, and half of the turns are
    // saved: 30 ms of the tracing of a 1 M torus less half its facets on one processor.
    eachRank([&](quint32 rank) {
        const quint32 next = loopSteps[rank].next[0];
        if (next != noLoopStep && openEdges.at(corner(nextId(idAt(crackPositions[rank])))) <= 2)
            loopSteps[next].next[1] = rank;
    });
}

quint32 TolerantSlicerPrivate::loopPartner(quint32 pos, bool above, float level, quint32 *steps,
                                           bool *backAlike, int limit) const
{
    const quint32 none = quint32(edgeIds.size());
    const quint32 start = crackRanks.rank(pos);
    if (start == BitRanks::none)
        return none;
    const size_t way = loopWay(pos, above);
    quint32 rank = start;
    bool alike = true;
    for (int walked = 0; walked < limit; ++walked) {
        const quint32 from = rank;
        rank = loopSteps[rank].next[way];
        if (rank == noLoopStep || rank == start)
            return none;
        const LoopStep &step = loopSteps[rank];
        alike = alike && step.next[1 - way] == from;
        if (step.low < level && step.high > level) {
            if (steps)
                *steps = quint32(walked + 1);
            if (backAlike)
                *backAlike = alike;
            return crackPositions[rank];
        }
    }
    return none;
}

void TolerantSlicerPrivate::loopPath(quint32 pos, bool above, quint32 steps,
                                     std::vector<Vector3f> &path) const
{
    path.clear();
    // Forward along the loop each record leads on from its end vertex, backward from its start.
    const size_t way = loopWay(pos, above);
    quint32 rank = crackRanks.rank(pos);
    quint32 record = pos;
    for (quint32 k = 0; k < steps; ++k) {
        const quint32 id = idAt(record);
        path.push_back(vertex(way == 0 ? corner(nextId(id)) : corner(id)));
        rank = loopSteps.at(rank).next[way];
        record = crackPositions.at(rank);
    }
}

void TolerantSlicerPrivate::chordRange(const Chord &chord, float level, ChordScratch &scratch, double *low,
                                       double *high) const
{
    // A way too long to follow while tracing is followed here, further; where it leads elsewhere,
    // or further still, the hole is not the chord's alone, or too large to tell, and nothing is said.
    quint32 stepsAbove = chord.stepsAbove, stepsBelow = chord.stepsBelow;
    for (const bool up : {true, false}) {
        quint32 &steps = up ? stepsAbove : stepsBelow;
        if (steps == 0 && loopPartner(chord.from, up, level, &steps, nullptr, maxChordSteps) != chord.to) {
            *low = *high = 0.0;
            return;
        }
    }
    std::vector<Vector3f> &above = scratch.above, &below = scratch.below;
    loopPath(chord.from, true, stepsAbove, above);
    loopPath(chord.from, false, stepsBelow, below);
    const size_t k = above.size(), m = below.size();
    // note: the missing facets join the way above to the way below; each facet the level cuts has a
    // corner on each way, and its cut runs from one joining edge to the next, so the model's cut
    // across the hole is a path through the cuts of segments above[i] to below[j] with i and j
    // rising step by step. Twice the least and the most signed area such paths add, cell by cell,
    // row by row: the rows hold the cuts and sums of row i - 1 ahead of column j, those of row i
    // before it.
    std::vector<Vector2f> &cuts = scratch.cuts;
    std::vector<double> &least = scratch.least, &most = scratch.most;
    cuts.resize(m);
    least.assign(m, 0.0);
    most.assign(m, 0.0);
    for (size_t i = 0; i < k; ++i) {
        for (size_t j = 0; j < m; ++j) {
            if (i == 0 && j == 0) {
                cuts[0] = chord.start;
                continue;
            }
            // The cut of the segment from above[i] to below[j] with the level.
            const Vector3f &u = above[i], &w = below[j];
            const float t = (level - w.z) / (u.z - w.z);
            const Vector2f cut =
                i + 1 == k && j + 1 == m ? chord.end : Vector2f(w.x + t * (u.x - w.x), w.y + t * (u.y - w.y));
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            // On from the cell before along either way.
            const auto from = [&](size_t before) {
                const double step = crossAboutMiddle(cuts[before], cut);
                lo = std::min(lo, least[before] + step);
                hi = std::max(hi, most[before] + step);
            };
            if (i > 0)
                from(j);
            if (j > 0)
                from(j - 1);
            cuts[j] = cut;
            least[j] = lo;
            most[j] = hi;
        }
    }
    // Closed by the bridge back to its start.
    const double back = crossAboutMiddle(chord.end, chord.start);
    *low = 0.5 * (least.back() + back);
    *high = 0.5 * (most.back() + back);
}

double TolerantSlicerPrivate::chordSpread(const std::vector<Chord> &chords, float level) const
{
    // The least and the most the level's area may differ by, each chord taken by its contour's turn.
    ChordScratch scratch;
    double least = 0.0, most = 0.0;
    for (const Chord &chord : chords) {
        double low = 0.0, high = 0.0;
        chordRange(chord, level, scratch, &low, &high);
        least += chord.turn > 0.0 ? low : -high;
        most += chord.turn > 0.0 ? high : -low;
    }
    return std::max(-least, most);
}

TolerantSlicerPrivate::LoopEnd TolerantSlicerPrivate::cachedLoopPartner(LevelEnds &levelEnds, quint32 pos,
                                                                        int index, bool above,
                                                                        float level) const
{
    if (index == CrackEnds::none)
        return followLoop(levelEnds, pos, above, level);
    LoopEnd &known = (above ? levelEnds.above : levelEnds.below)[size_t(index)];
    if (known.position == unknownPartner)
        known = followLoop(levelEnds, pos, above, level);
    return known;
}

TolerantSlicerPrivate::LoopEnd TolerantSlicerPrivate::followLoop(const LevelEnds &levelEnds, quint32 pos,
                                                                 bool above, float level,
                                                                 bool *backAlike) const
{
    quint32 steps = 0;
    const quint32 partner = loopPartner(pos, above, level, &steps, backAlike);
    const bool found = partner < quint32(edgeIds.size());
    return LoopEnd{partner, found ? levelEnds.ends.indexOf(partner) : CrackEnds::none, steps};
}

void TolerantSlicerPrivate::prefetchEnds(float z, quint32 scanStart, bool withLoops)
{
    LevelTrace trace;
    trace.level = levelAt(z);
    trace.scanStart = scanStart;
    trace.lane = &ahead;
    LevelEnds &ends = ahead.levelEnds;
    try {
        collectCrackEnds(trace);
        // note: where each step of a loop from one end to its partner leads back from the next,
        // the way back from the partner that goes round the same side of the level is that path,
        // and it stops at the end when the end's edge crosses the level (the walks stop only at
        // such edges; an end whose edge stops just short of the level, taken by the cut's
        // tolerance, is passed over). So the partner's is filled along, and half of the walks
        // are saved.
        for (int i = 0; withLoops && i < ends.ends.count(); ++i) {
            const quint32 pos = ends.ends.position(i);
            const LoopStep &own = loopSteps[crackRanks.rank(pos)];
            const bool crosses = own.low < trace.level && own.high > trace.level;
            for (const bool above : {true, false}) {
                LoopEnd &known = (above ? ends.above : ends.below)[size_t(i)];
                if (known.position != unknownPartner)
                    continue;
                bool backAlike = false;
                known = followLoop(ends, pos, above, trace.level, &backAlike);
                if (!crosses || !backAlike || known.index == CrackEnds::none ||
                    loopWay(known.position, above) == loopWay(pos, above))
                    continue;
                LoopEnd &back = (above ? ends.above : ends.below)[size_t(known.index)];
                if (back.position == unknownPartner)
                    back = LoopEnd{pos, i, known.steps};
            }
        }
    } catch (const std::exception &) {
        // Collected again, and thrown, when the level is traced.
        ends.valid = false;
    }
}

void TolerantSlicerPrivate::collectCrackEnds(LevelTrace &trace)
{
    trace.endsReady = true;
    // The ends from a later start are those of an earlier one at or past it, in the same order;
    // the retries of a level find the ends and the loops they lead to as the first tracing left them.
    LevelEnds &levelEnds = trace.lane->levelEnds;
    CrackEnds &kept = levelEnds.ends;
    if (levelEnds.holds(trace.level, trace.scanStart) &&
        (kept.count() == 0 || kept.position(0) >= trace.scanStart)) {
        kept.resetUsed();
        return;
    }
    // note: the cut takes parameters up to 1e-5 outside an edge, so an edge whose lower end lies
    // that fraction of its height above the level still yields a point; the scan goes on past the
    // level by twice that fraction of the model's height. An edge whose upper end lies below the
    // level by twice that, and by twice that fraction of the level's own size (a nearly flat edge
    // is cut where an end is fuzzily at the level), yields none and is passed over.
    // Only the crack records are visited, by their heights in the loop table: the lower ends
    // ascend with the position (left-out facets last), so the first one past the reach ends the
    // scan as it would among all records.
    const float span = std::max(0.0f, highestCut - lowestCut);
    const float reachAbove = trace.level + 2e-5f * span;
    // Not valid while rebuilt: a build that throws leaves the ends of no level.
    levelEnds.valid = false;
    const float reachBelow = trace.level - 2e-5f * (span + std::abs(trace.level));
    std::vector<CrackEnds::End> &ends = trace.lane->found;
    ends.clear();
    const quint32 count = quint32(crackPositions.size());
    for (quint32 rank =
             quint32(std::lower_bound(crackPositions.cbegin(), crackPositions.cend(), trace.scanStart) -
                     crackPositions.cbegin());
         rank < count; ++rank) {
        const LoopStep &step = loopSteps[rank];
        if (step.low > reachAbove)
            break;
        if (step.high < reachBelow)
            continue;
        const quint32 pos = crackPositions[rank];
        const quint8 flags = flagsAt(pos);
        if (flags & SkipFacet)
            continue;
        const quint32 id = idAt(pos);
        Vector2f p;
        if (!(flags & (Ascending | Descending)) || !cut(id, trace.level, &p))
            continue;
        ends.push_back({pos, crackOf.at(corner(id)), p});
    }
    kept.build(ends);
    levelEnds.above.assign(ends.size(), LoopEnd{unknownPartner, CrackEnds::none, 0});
    levelEnds.below.assign(ends.size(), LoopEnd{unknownPartner, CrackEnds::none, 0});
    levelEnds.balanced = false;
    levelEnds.level = trace.level;
    levelEnds.scanStart = trace.scanStart;
    levelEnds.valid = true;
}

// note: inlined into the walk, which takes this step at every facet; as a call it cost 4 % of the
// tracing of an intact mesh.
Q_ALWAYS_INLINE TolerantSlicerPrivate::Step
TolerantSlicerPrivate::nextNeighbour(quint32 current, quint32 currentId, quint8 currentFlags, quint32 start,
                                     LevelTrace &trace)
{
    const quint32 n = quint32(edgeIds.size());
    // Neighbours across the edge: the junction's members or the partner.
    const quint32 *neighbours = nullptr;
    int neighbourCount = 0;
    const quint32 partner = link(current);
    if (currentFlags & Junction) {
        const QVector<quint32> &members = junctions.at(int(partner));
        neighbours = members.constData();
        neighbourCount = members.size();
    } else {
        neighbours = &partner;
        neighbourCount = 1;
    }
    const quint32 currentFacet = currentId >> 2;
    const quint32 currentThird = corner(prevId(currentId));
    const bool currentAscending = (currentFlags & Ascending) != 0;
    int counted = neighbourCount;
    quint32 taken = n;
    quint32 remembered = n;
    for (int k = 0; k < neighbourCount && taken == n; ++k) {
        const quint32 np = neighbours[k];
        const quint32 nid = idAt(np);
        const quint8 nflags = flagsAt(np);
        if ((nid >> 2) == currentFacet)
            continue;
        const float na = height(corner(nid));
        const float nb = height(corner(nextId(nid)));
        const bool crosses = std::min(na, nb) <= trace.level && std::max(na, nb) >= trace.level &&
                             (nflags & (Ascending | Descending));
        const quint32 candidate = crosses ? exitEdge(np, trace.level) : np;
        if (trace.points.size() > 2 && sameEdge(candidate, start)) {
            trace.lane->markVisited(idAt(candidate));
            return {Step::Closed, 0};
        }
        if (trace.lane->isVisited(idAt(candidate)))
            continue;
        // Opposite directions on the edge, as on a consistently oriented surface.
        const bool passes = currentAscending ? (nflags & Descending) != 0 : !(nflags & Descending);
        if (corner(prevId(nid)) == currentThird) {
            // The same three vertices the other way round: the test alone decides, and a facet
            // taken replaces the point of the current one.
            if (passes) {
                trace.points.removeLast();
                taken = candidate;
            } else {
                --counted;
            }
            continue;
        }
        if (passes)
            taken = candidate;
        else if (remembered == n)
            remembered = candidate;
    }
    // A plain edge is followed even against the direction test; a junction is not.
    if (taken == n && counted < 2)
        taken = remembered;
    if (taken == n || taken == current)
        return {Step::Stop, 0};
    return {Step::Next, taken};
}

void TolerantSlicerPrivate::finishLevel(std::vector<WalkedContour> &walked, Slice &slice,
                                        LevelCounts &counts) const
{
    for (WalkedContour &contour : walked)
        finishContour(contour.points, contour.vote, slice, counts);
}

void TolerantSlicerPrivate::finishContour(QVector<Vector2f> &points, int vote, Slice &slice,
                                          LevelCounts &counts) const
{
    if (vote < 0)
        std::reverse(points.begin(), points.end());
    const double traced = planar::signedArea(points.constData(), points.size());
    Rectangle bounds;
    bounds.expand(points);
    counts.extents.push_back({traced, bounds});
    if (simplifyTolerance > double(1e-5f)) {
        simplifyContour(points, simplifyTolerance);
        points = snapToGrid(points, gridStep, nullptr);
        simplifyContour(points, simplifyTolerance);
    } else {
        points = snapToGrid(points, gridStep, nullptr);
    }
    counts.tracedArea += std::abs(traced);
    if (points.size() <= 2) {
        ++counts.vanished;
        counts.changedArea += std::abs(traced);
        return;
    }
    counts.changedArea += std::abs(traced - planar::signedArea(points.constData(), points.size()));
    Contour contour;
    contour.points() = points;
    slice.contours().append(contour);
}

} // namespace geom
