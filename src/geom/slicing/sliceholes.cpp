// The holes of a damaged mesh filled with their most plausible surface before slicing, in stages:
// the boundary loops that can be followed, each filled on its own (on several threads), the two
// loops of a band of surface lost joined by the band, the fills that would share an edge dropped,
// and the fills' facets added to the tables; and how far the fills that do not stand apart may lead
// a level's cut astray.

#include "geom/slicing/fillwork_p.h"

#include "geom/core/cuboid.h"
#include "geom/core/facet.h"
#include "geom/core/workerthreads.h"
#include "platform/largeblock.h"
#include "platform/processors.h"

#include <QtDebug>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace geom {

namespace {

// The triangles of plausible fills kept per hole at most; beyond, its bound stands for them.
const size_t maxKeptTriangles = 2048;
// A hole whose cut may stray by less than this share of its part's bounds (their width times their
// depth) keeps only its bound.
const double negligibleShare = 1e-6;
// A fill lies in the planes round its hole within this share of its part's size at least, and within
// this many float steps of its part's coordinates (roundingReach()).
const double planeShare = 1e-5;
const double planeSteps = 16.0;
// The work of filling a loop of n corners: the search over its triangulations takes time cubic in
// its corners, up to those searched whole; a longer loop is split in parts of about that many.
// Fills are shared out over the helper threads in items of about itemWork, where the loops' work
// comes to some items at least.
const double loopOverhead = 512.0;
const double itemWork = 4.0 * 64.0 * 64.0 * 64.0;
const double parallelWork = 4.0 * itemWork;
// The items per helper thread: enough that a lane which drew slow loops does not hold up the run.
const double itemsPerLane = 8.0;
// The fills' facets are added to the tables on the helper threads from this many on.
const size_t parallelFacets = 16384;

double loopWork(size_t corners)
{
    const double n = double(corners);
    return loopOverhead + (n <= 64.0 ? n * n * n : n * 64.0 * 64.0);
}

} // namespace

bool FillWork::run()
{
    followLoops();
    if (loopStart.size() < 2)
        return false;
    // Each hole's tolerances from the bounds of its part of the mesh, not the mesh's: a speck far
    // out would widen them for every hole.
    // note: the plausible fills of a hole whose cut may stray by less than a millionth of its part's
    // bounds (their width times their depth) are not listed: a torus of a million facets less a
    // third of them has 150000 such holes, whose fills would take 50 MiB, and their bounds add up to
    // less than a hundredth of any level.
    // note: a fill triangle lies in a plane round the hole when its corners lie within half the
    // height quantum of it, within some float steps of its part's coordinates, or within a
    // hundred-thousandth of its part's size on a large part (the rounding of a CAD export's corners
    // is some millionths of it): a chamfer of a tenth of a millimetre stands apart from the face
    // beside it, a long sliver across it does not hide it. With the hole's own size instead, a torus
    // of a million facets less half of them took a tenth longer, more of its holes filled as curved.
    const platform::LargeVector<quint32> partOf = MeshRepairs::meshParts(t);
    platform::LargeVector<quint32> boundsOf(partOf.size(), Tables::noRecord);
    std::vector<Cuboid> bounds;
    const auto firstCorner = [this](quint32 l) {
        return t.corner(t.idAt(t.cracks.positions[loopRanks[loopStart[l]]]));
    };
    const quint32 loops = quint32(loopStart.size() - 1);
    for (quint32 l = 0; l < loops; ++l) {
        quint32 &slot = boundsOf[partOf[firstCorner(l)]];
        if (slot == Tables::noRecord) {
            slot = quint32(bounds.size());
            bounds.emplace_back();
        }
    }
    for (quint32 v = 0; v < quint32(partOf.size()); ++v) {
        if (boundsOf[partOf[v]] != Tables::noRecord)
            bounds[boundsOf[partOf[v]]].expand(t.vertex(v));
    }
    loopTolerances.resize(loops);
    for (quint32 l = 0; l < loops; ++l) {
        const Cuboid &box = bounds[boundsOf[partOf[firstCorner(l)]]];
        const Vector3f size = box.max() - box.min(), &p = box.min(), &q = box.max();
        const double magnitude = std::max(
            {std::abs(p.x), std::abs(p.y), std::abs(p.z), std::abs(q.x), std::abs(q.y), std::abs(q.z)});
        loopTolerances[l] = {
            std::max(roundingReach(magnitude, t.tolerance, planeSteps), planeShare * size.length()),
            2.0 * negligibleShare * double(size.x) * double(size.y)};
        planeTolerance = std::max(planeTolerance, loopTolerances[l].first);
    }
    fillLoops();
    joinBands();
    boundGuessedCaps();
    // The flat loops serve the bands and the caps alone.
    std::vector<std::vector<FlatLoop>>().swap(flatLoops);
    std::vector<std::vector<FlatLoop>>().swap(acrossLoops);
    if (!bands.fills.empty())
        batches.push_back(std::move(bands));
    dropCrossingFills();
    return addFills();
}

void FillWork::followLoops()
{
    // The cycles of the steps forward, of 3 to HoleFill::maxCorners records. A way that leaves the
    // loop (a junction, facets turned against each other) or runs on too long is no hole to fill.
    const quint32 count = quint32(t.cracks.positions.size());
    // note: grown as they were followed, the lists of the loops of a torus that lost a third of its
    // facets took 800 page faults, 10 ms on the virtual machines here, on one thread: each rank
    // lies in one loop at most, and a loop has three ranks at least.
    std::vector<bool> seen(count, false);
    loopRanks.reserve(count);
    loopStart.reserve(count / 3 + 1);
    std::vector<quint32> way;
    for (quint32 first = 0; first < count; ++first) {
        if (seen[first])
            continue;
        way.clear();
        quint32 rank = first;
        while (rank != Tables::noLoopStep && !seen[rank] && way.size() <= size_t(HoleFill::maxCorners)) {
            seen[rank] = true;
            way.push_back(rank);
            rank = t.cracks.loopSteps[rank].next[0];
        }
        if (rank != first || way.size() < 3 || way.size() > size_t(HoleFill::maxCorners))
            continue;
        loopStart.push_back(quint32(loopRanks.size()));
        loopRanks.insert(loopRanks.end(), way.begin(), way.end());
    }
    loopStart.push_back(quint32(loopRanks.size()));
}

void FillWork::fillLoops()
{
    unsigned lanes = 1;
    const std::vector<quint32> itemStart = shareOutLoops(&lanes);
    const quint32 items = quint32(itemStart.size() - 1);
    batches.assign(items, Batch());
    flatLoops.assign(items, std::vector<FlatLoop>());
    acrossLoops.assign(items, std::vector<FlatLoop>());
    WorkerTeam team(lanes);
    team.run(items, [&](quint32 item) { fillItem(itemStart[item], itemStart[item + 1], batches[item]); });
    // The loops that lie in one plane, for the bands' stage, once every fill is made.
    // note: on one thread, that was two thirds of the bands' time on a torus less a third of its
    // facets; found with each item's fills, the lists raised the slicer's peak there by 4 MiB.
    team.run(items, [&](quint32 item) { findFlatLoops(item); });
}

std::vector<quint32> FillWork::shareOutLoops(unsigned *lanes) const
{
    const quint32 loops = quint32(loopStart.size() - 1);
    double total = 0.0;
    for (quint32 l = 0; l < loops; ++l)
        total += loopWork(loopStart[l + 1] - loopStart[l]);
    *lanes = total >= parallelWork ? std::min(platform::usableProcessors(), Tables::maxLanes) : 1u;
    const double perItem = std::max(itemWork, total / (double(*lanes) * itemsPerLane));
    std::vector<quint32> itemStart{0};
    double run = 0.0;
    for (quint32 l = 0; l < loops; ++l) {
        run += loopWork(loopStart[l + 1] - loopStart[l]);
        if (run >= perItem && l + 1 < loops) {
            itemStart.push_back(l + 1);
            run = 0.0;
        }
    }
    itemStart.push_back(loops);
    return itemStart;
}

void FillWork::fillItem(quint32 first, quint32 end, Batch &batch)
{
    // note: grown fill by fill, the batches' tables were copied as they grew, a tenth of the page
    // faults of filling the holes of a torus that lost a third of its facets.
    batch.reserve(end - first, loopStart[end] - loopStart[first]);
    HoleFill hole;
    // The loop being filled, its corners in the fill's turn and their records.
    quint32 loop = 0;
    std::vector<quint32> corners, passed;
    std::vector<Vector3f> points;
    std::vector<std::pair<quint32, quint32>> buckets;
    hole.setLevelFaces([&](int k) { return levelFaces(sideRecord(loop, k), passed); });
    // note: made anew for each loop, the two functions took a heap block each.
    const std::function<void(int, std::vector<Vector3f> &)> normals = [&](int k, std::vector<Vector3f> &out) {
        facetNormals(sideRecord(loop, k), passed, out);
    };
    // A diagonal on an edge of the mesh would join three facets: the records of each corner as the
    // smaller vertex of their edges tell.
    const std::function<bool(int, int)> allowed = [&](int a, int b) {
        const quint32 u = corners[size_t(a)], v = corners[size_t(b)];
        return u != v && !t.hasEdge(buckets[size_t(u < v ? a : b)], std::max(u, v));
    };
    for (loop = first; loop < end; ++loop) {
        if (!loopCorners(loop, corners))
            continue;
        points.clear();
        for (const quint32 v : corners)
            points.push_back(t.vertex(v));
        hole.setPlaneTolerance(loopTolerances[loop].first);
        hole.setNegligible(loopTolerances[loop].second);
        buckets.clear();
        if (corners.size() > 3) {
            for (const quint32 v : corners)
                buckets.push_back(t.recordsFrom(v));
        }
        const HoleFill::Result result = hole.fill(points, normals, allowed);
        if (result == HoleFill::Filled || result == HoleFill::Folded)
            keepFill(batch, loop, corners, hole, result == HoleFill::Folded);
    }
}

quint32 FillWork::sideRecord(quint32 loop, int k) const
{
    const quint32 n = loopStart[loop + 1] - loopStart[loop];
    return t.cracks.positions[loopRanks[loopStart[loop] + n - 1 - quint32(k)]];
}

bool FillWork::loopCorners(quint32 loop, std::vector<quint32> &corners) const
{
    const quint32 begin = loopStart[loop], end = loopStart[loop + 1];
    corners.clear();
    for (quint32 k = end; k-- > begin;) {
        const quint32 id = t.idAt(t.cracks.positions[loopRanks[k]]);
        const quint32 next = t.idAt(t.cracks.positions[loopRanks[k + 1 < end ? k + 1 : begin]]);
        if (t.corner(Tables::nextId(id)) != t.corner(next)) {
            corners.clear();
            return false;
        }
        corners.push_back(t.corner(Tables::nextId(id)));
    }
    return true;
}

bool FillWork::hasCorners(quint32 facet) const
{
    const quint32 vertexCount = quint32(t.vertexHeights.size());
    return t.corner(4 * facet) < vertexCount && t.corner(4 * facet + 1) < vertexCount &&
           t.corner(4 * facet + 2) < vertexCount;
}

quint8 FillWork::levelFaces(quint32 record, std::vector<quint32> &passed) const
{
    passed.clear();
    t.turnRound(record, true, &passed);
    quint8 faces = 0;
    for (const quint32 f : passed) {
        if (f >= t.meshFacetCount || !hasCorners(f))
            continue;
        const Vector3f &a = t.vertices.at(int(t.corner(4 * f))), &b = t.vertices.at(int(t.corner(4 * f + 1))),
                       &c = t.vertices.at(int(t.corner(4 * f + 2)));
        if (a.z != b.z || b.z != c.z)
            continue;
        const double up = triangleCrossWide(a, b, c)[2];
        faces |= up > 0.0 ? HoleFill::LevelTop : up < 0.0 ? HoleFill::LevelBottom : 0;
    }
    return faces;
}

void FillWork::facetNormals(quint32 record, std::vector<quint32> &passed, std::vector<Vector3f> &out) const
{
    passed.clear();
    t.turnRound(record, true, &passed);
    for (const quint32 f : passed) {
        if (!hasCorners(f))
            continue;
        const auto [nx, ny, nz] = t.facetCross(f);
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0.0 && std::isfinite(length))
            out.push_back(Vector3f(float(nx / length), float(ny / length), float(nz / length)));
    }
}

void FillWork::keepFill(Batch &batch, quint32 loop, const std::vector<quint32> &corners, const HoleFill &hole,
                        bool folded)
{
    const quint32 n = quint32(corners.size());
    Fill &fill = batch.add(loop, folded);
    fill.cornerCount = n;
    batch.corners.insert(batch.corners.end(), corners.begin(), corners.end());
    for (quint32 k = 0; k < n; ++k) {
        batch.nextCorners.push_back(quint16((k + 1) % n));
        batch.sideTwins.push_back(sideRecord(loop, int(k)));
    }
    if (folded)
        return;
    fill.bound = float(hole.bound());
    fill.beside = float(hole.beside());
    fill.reachAbove = float(hole.reachAbove());
    fill.reachBelow = float(hole.reachBelow());
    fill.across = hole.across();
    fill.triangleCount = quint32(hole.triangles().size());
    batch.triangles.insert(batch.triangles.end(), hole.triangles().begin(), hole.triangles().end());
    if (hole.hasApex()) {
        fill.apex = quint32(batch.apexes.size());
        batch.apexes.push_back(hole.apex());
    }
    // Plausible fills too many to keep are not gathered either: on a torus of a million facets less
    // half of them, 2.3 M of the 5.4 M triangles gathered were not kept.
    if (hole.alternatives().size() <= maxKeptTriangles) {
        fill.firstAlternative = quint32(batch.alternatives.size());
        fill.alternativeCount = quint32(hole.alternatives().size());
        batch.alternatives.insert(batch.alternatives.end(), hole.alternatives().begin(),
                                  hole.alternatives().end());
    }
}

void FillWork::dropCrossingFills()
{
    // A new edge of two fills (holes that touch at two corners) would join four facets: the later
    // fill is dropped, and its hole bridged.
    struct Diagonal
    {
        quint32 low;
        quint32 high;
        quint32 fill;
        bool operator<(const Diagonal &o) const
        {
            return std::tie(low, high, fill) < std::tie(o.low, o.high, o.fill);
        }
    };
    // note: only a diagonal between two corners that several fills share can be another fill's
    // too; listing those alone, a torus that lost half its facets sorted a fortieth of the diagonals.
    platform::LargeVector<quint8> sharing(t.vertexHeights.size(), 0);
    for (const Batch &batch : batches) {
        for (const Fill &fill : batch.fills) {
            if (fill.folded || fill.dropped)
                continue;
            for (quint32 k = fill.firstCorner; k < fill.firstCorner + fill.cornerCount; ++k) {
                if (batch.corners[k] < sharing.size())
                    sharing[batch.corners[k]] = quint8(std::min(int(sharing[batch.corners[k]]) + 1, 2));
            }
        }
    }
    const auto shared = [&sharing](quint32 v) { return v >= sharing.size() || sharing[v] > 1; };
    std::vector<Diagonal> diagonals;
    std::vector<Fill *> order;
    for (Batch &batch : batches) {
        for (Fill &fill : batch.fills) {
            if (fill.folded || fill.dropped)
                continue;
            const quint32 id = quint32(order.size());
            order.push_back(&fill);
            for (quint32 k = fill.firstTriangle; k < fill.firstTriangle + fill.triangleCount; ++k) {
                const Triangle &triangle = batch.triangles[k];
                for (int e = 0; e < 3; ++e) {
                    const quint16 a = triangle[size_t(e)], b = triangle[size_t((e + 1) % 3)];
                    if (batch.nextCorners[fill.firstCorner + a] == b ||
                        batch.nextCorners[fill.firstCorner + b] == a)
                        continue;
                    const quint32 u = batch.corners[fill.firstCorner + a],
                                  v = batch.corners[fill.firstCorner + b];
                    if (shared(u) && shared(v))
                        diagonals.push_back({std::min(u, v), std::max(u, v), id});
                }
            }
        }
    }
    std::sort(diagonals.begin(), diagonals.end());
    for (size_t k = 1; k < diagonals.size(); ++k) {
        const Diagonal &a = diagonals[k - 1], &b = diagonals[k];
        if (a.low == b.low && a.high == b.high && a.fill != b.fill)
            order[b.fill]->dropped = true;
    }
}

bool FillWork::addFills()
{
    // The fills join the tables after the mesh's records, each half-edge linked to its twin: the
    // open record across a side, or the fill's other half-edge on a diagonal.
    // note: a build of the tables over the mesh's facets and the fills' sorted them all again, a
    // fifth of the tracing of a torus of a million facets less a third of them.
    // note: each batch is added on a helper thread into its own places; added one fill after the
    // other on one thread, the fills of a torus of a million facets less half of them took a tenth
    // of its tracing.
    HoleFills made;
    made.lostBands.swap(lostBands);
    made.rims.swap(rims);
    made.indexRims();
    const quint32 meshRecords = quint32(t.edgeIds.size());
    const size_t batchCount = batches.size();
    shares.assign(batchCount + 1, Share());
    taken.assign(batchCount, 0);
    quint64 facetTotal = t.facetCount;
    bool full = false;
    for (size_t b = 0; b < batchCount; ++b) {
        Share next = shares[b];
        for (const Fill &fill : batches[b].fills) {
            if (!fill.folded && !fill.dropped) {
                full = full || facetTotal + fill.triangleCount >= Tables::maxFacets;
                if (full)
                    break;
                facetTotal += fill.triangleCount;
                next.facets += fill.triangleCount;
                if (fill.bound > 0.0f) {
                    ++next.uncertain;
                    if (fill.alternativeCount > 0) {
                        next.holeCorners += fill.cornerCount;
                        next.apexes += fill.apex != HoleFills::noApex ? 1 : 0;
                    }
                }
            }
            ++taken[b];
        }
        shares[b + 1] = next;
    }
    const Share &total = shares[batchCount];
    made.corners.resize(4 * total.facets);
    made.flags.resize(3 * total.facets);
    made.links.resize(3 * total.facets);
    made.uncertain.resize(total.uncertain);
    made.holeCorners.resize(total.holeCorners);
    made.alternatives.resize(batchCount);
    for (size_t b = 0; b < batchCount; ++b)
        made.alternatives[b].swap(batches[b].alternatives);
    made.apexes.resize(total.apexes);
    added.assign(batchCount, Added());
    {
        WorkerTeam team(
            total.facets >= parallelFacets ? std::min(platform::usableProcessors(), Tables::maxLanes) : 1u);
        team.run(quint32(batchCount), [&](quint32 b) { addBatch(b, made); });
    }
    t.facetCount = quint32(facetTotal);
    quint32 filled = 0;
    size_t distantCount = 0;
    for (const Added &batch : added) {
        filled += batch.filled;
        distantCount += batch.distant.size();
        made.bandFacets.insert(made.bandFacets.end(), batch.bandFacets.begin(), batch.bandFacets.end());
        if (batch.low <= batch.high)
            t.widenCuts(batch.low, batch.high);
    }
    if (filled == 0 && made.lostBands.empty() && made.rims.empty())
        return false;
    // The levels of a band lost are cut too: they are layers of the model, told.
    for (const auto &[low, high] : made.lostBands)
        t.widenCuts(low, high);
    for (const HoleFills::Rim &rim : made.rims)
        t.widenCuts(rim.low, rim.high);
    std::vector<Batch>().swap(batches);
    // note: a level that walks across a filled hole asks for the fill's records at the mesh's; a
    // rank among the positions finds them at once, where a search of the sorted pairs took a tenth
    // of the tracing of a torus less a third of its facets.
    made.distantRanks.assign(meshRecords);
    for (const Added &batch : added) {
        for (const auto &[pos, twin] : batch.distant)
            made.distantRanks.insert(pos);
    }
    made.distantRanks.countUp();
    made.distantTwins.resize(distantCount);
    for (const Added &batch : added) {
        for (const auto &[pos, twin] : batch.distant)
            made.distantTwins[made.distantRanks.rank(pos)] = twin;
    }
    std::vector<Added>().swap(added);
    t.fills = std::move(made);
    // The cracks left, the loops that could not be filled.
    t.remakeCrackTables();
    t.indexHoles();
    return true;
}

void FillWork::addBatch(quint32 b, HoleFills &made)
{
    const quint32 meshRecords = quint32(t.edgeIds.size());
    const Batch &batch = batches[b];
    Added &out = added[b];
    Share at = shares[b];
    // The corners' heights, read once per fill: each is asked for by two sides or more.
    std::vector<float> heights;
    std::vector<std::pair<std::pair<int, int>, quint32>> diagonalRecords;
    // Each side of a fill runs against an open record.
    size_t sides = 0;
    for (quint32 f = 0; f < taken[b]; ++f)
        sides += batch.fills[f].folded || batch.fills[f].dropped ? 0 : batch.fills[f].cornerCount;
    out.distant.reserve(sides);
    for (quint32 f = 0; f < taken[b]; ++f) {
        const Fill &fill = batch.fills[f];
        if (fill.folded || fill.dropped)
            continue;
        const quint32 *corners = batch.corners.data() + fill.firstCorner;
        heights.clear();
        for (quint32 k = 0; k < fill.cornerCount; ++k)
            heights.push_back(t.height(corners[k]));
        const quint16 *next = batch.nextCorners.data() + fill.firstCorner;
        const quint32 *twins = batch.sideTwins.data() + fill.firstCorner;
        ++out.filled;
        diagonalRecords.clear();
        for (quint32 k = fill.firstTriangle; k < fill.firstTriangle + fill.triangleCount; ++k, ++at.facets) {
            const Triangle &triangle = batch.triangles[k];
            const quint32 base = quint32(3 * at.facets);
            if (fill.band)
                out.bandFacets.push_back(base / 3);
            for (int c = 0; c < 3; ++c)
                made.corners[4 * at.facets + size_t(c)] = corners[triangle[size_t(c)]];
            made.corners[4 * at.facets + 3] = 0;
            for (int c = 0; c < 3; ++c) {
                const int from = triangle[size_t(c)], to = triangle[size_t((c + 1) % 3)];
                const float za = heights[size_t(from)], zb = heights[size_t(to)];
                const quint32 pos = meshRecords + base + quint32(c);
                const int way = za < zb ? Tables::Ascending : za > zb ? Tables::Descending : 0;
                made.flags[base + quint32(c)] = quint8(way | Tables::Distant);
                quint32 &link = made.links[base + quint32(c)];
                link = Tables::noRecord;
                if (za != zb) {
                    out.low = std::min(out.low, std::min(za, zb));
                    out.high = std::max(out.high, std::max(za, zb));
                }
                // A side runs against the open record across it.
                if (next[from] == to) {
                    const quint32 twin = twins[from];
                    link = twin;
                    t.edgeFlags[twin] |= Tables::Distant;
                    out.distant.emplace_back(twin, pos);
                    continue;
                }
                const std::pair<int, int> key(std::min(from, to), std::max(from, to));
                const auto other = std::find_if(diagonalRecords.cbegin(), diagonalRecords.cend(),
                                                [&key](const auto &d) { return d.first == key; });
                if (other == diagonalRecords.cend()) {
                    diagonalRecords.push_back({key, pos});
                } else {
                    link = other->second;
                    made.links[other->second - meshRecords] = pos;
                }
            }
        }
        if (!(fill.bound > 0.0f))
            continue;
        // The levels that may cut the hole: within its corners' heights, the reach of a bulge
        // beyond them, and the corner it may have lost.
        float low = *std::min_element(heights.cbegin(), heights.cend());
        float high = *std::max_element(heights.cbegin(), heights.cend());
        // note: the reach is figured in double and rounded to float, and so is each end: an end
        // past the corners is moved out by two steps of a float more, so that no level the bulge
        // reaches falls just beyond it.
        const float outward = std::numeric_limits<float>::infinity();
        if (fill.reachBelow > 0.0f)
            low = std::nextafter(std::nextafter(low - fill.reachBelow, -outward), -outward);
        if (fill.reachAbove > 0.0f)
            high = std::nextafter(std::nextafter(high + fill.reachAbove, outward), outward);
        if (fill.apex != HoleFills::noApex) {
            low = std::min(low, batch.apexes[fill.apex].z);
            high = std::max(high, batch.apexes[fill.apex].z);
        }
        // (Plausible fills past maxKeptTriangles were not gathered.)
        const bool kept = fill.alternativeCount > 0;
        made.uncertain[at.uncertain++] = {
            low,
            high,
            fill.bound,
            kept ? fill.beside : 0.0f,
            quint32(at.holeCorners),
            kept ? made.alternatives[b].data() + fill.firstAlternative : nullptr,
            quint16(kept ? fill.cornerCount : 0),
            quint16(kept ? fill.alternativeCount : 0),
            kept && fill.apex != HoleFills::noApex ? quint32(at.apexes) : HoleFills::noApex};
        if (!kept)
            continue;
        if (fill.apex != HoleFills::noApex)
            made.apexes[at.apexes++] = batch.apexes[fill.apex];
        std::copy(corners, corners + fill.cornerCount, made.holeCorners.begin() + qptrdiff(at.holeCorners));
        at.holeCorners += fill.cornerCount;
    }
}

void TolerantSlicerPrivate::indexHoles()
{
    fills.uncertainIndex.build(
        quint32(fills.uncertain.size()), [this](quint32 k) { return fills.uncertain[k].low; },
        [this](quint32 k) { return fills.uncertain[k].high; });
    // The bands' facets are walked from by every level that crosses them.
    fills.bandIndex.build(
        quint32(fills.bandFacets.size()), [this](quint32 k) { return fillSpan(fills.bandFacets[k], false); },
        [this](quint32 k) { return fillSpan(fills.bandFacets[k], true); });
    // The fills' facets are asked for by levels that bridge cracks left open; without cracks, only
    // by the rare level that faces inward, which looks through them all.
    fills.facetIndex.clear();
    if (openRecords == 0)
        return;
    const quint32 count = fills.facetCount();
    // note: the listing asks for each facet's span five times.
    platform::LargeVector<std::pair<float, float>> spans(count);
    for (quint32 k = 0; k < count; ++k)
        spans[k] = {fillSpan(k, false), fillSpan(k, true)};
    fills.facetIndex.build(
        count, [&spans](quint32 k) { return spans[k].first; },
        [&spans](quint32 k) { return spans[k].second; });
}

float TolerantSlicerPrivate::fillSpan(quint32 facet, bool top) const
{
    const quint32 id = 4 * (meshFacetCount + facet);
    const float a = height(corner(id)), b = height(corner(id + 1)), c = height(corner(id + 2));
    return top ? std::max({a, b, c}) : std::min({a, b, c});
}

bool TolerantSlicerPrivate::fillsCross(float level) const
{
    bool crosses = fills.inLostBand(level) || fills.rimArea(level) > 0.0;
    const auto test = [&](quint32 k) {
        crosses = crosses || (fillSpan(k, false) < level && level < fillSpan(k, true));
    };
    if (fills.facetIndex.isBuilt())
        fills.facetIndex.near(level, test);
    else
        for (quint32 k = 0; k < fills.facetCount() && !crosses; ++k)
            test(k);
    return crosses;
}

void TolerantSlicerPrivate::holeRange(float level, double noticeable, double *least, double *most) const
{
    const auto crosses = [&](const HoleFills::Uncertain &hole) {
        return hole.low < level && hole.high > level;
    };
    // note: the holes of a smooth surface lie nearly flat, and their bounds add up to a small share of
    // a level; on a torus of a million facets less half of them, summing the bounds first saved nine
    // tenths of the exact ranges. Where they do not, the holes of the largest bounds are taken
    // exactly first, until what is left cannot change whether the level is told.
    std::vector<quint32> holes;
    double bounds = 0.0;
    fills.uncertainIndex.near(level, [&](quint32 k) {
        if (crosses(fills.uncertain[k])) {
            holes.push_back(k);
            bounds += 0.5 * double(fills.uncertain[k].bound);
        }
    });
    const auto decided = [&](double rest) {
        return std::max(-(*least - rest), *most + rest) <= noticeable ||
               std::max(-*least, *most) > noticeable;
    };
    if (decided(bounds)) {
        *least -= bounds;
        *most += bounds;
        return;
    }
    std::sort(holes.begin(), holes.end(), [this](quint32 a, quint32 b) {
        return fills.uncertain[a].bound > fills.uncertain[b].bound ||
               (fills.uncertain[a].bound == fills.uncertain[b].bound && a < b);
    });
    HoleFill::CutScratch scratch;
    std::vector<Vector3f> corners;
    double rest = bounds;
    for (const quint32 k : holes) {
        const HoleFills::Uncertain &hole = fills.uncertain[k];
        rest -= 0.5 * double(hole.bound);
        if (hole.triangleCount == 0) {
            *least -= 0.5 * double(hole.bound);
            *most += 0.5 * double(hole.bound);
        } else {
            corners.clear();
            for (quint32 c = 0; c < hole.cornerCount; ++c)
                corners.push_back(vertex(fills.holeCorners[hole.firstCorner + c]));
            double fill = 0.0, low = 0.0, high = 0.0;
            HoleFill::cutRange(corners.data(), int(hole.cornerCount), hole.triangles, hole.triangleCount,
                               level, middleX, middleY, scratch, &fill, &low, &high);
            if (hole.apex != HoleFills::noApex) {
                const double fan = HoleFill::fanCut(corners.data(), int(hole.cornerCount),
                                                    fills.apexes[hole.apex], level, middleX, middleY);
                low = std::min(low, fan);
                high = std::max(high, fan);
            }
            *least += 0.5 * (low - fill - double(hole.beside));
            *most += 0.5 * (high - fill + double(hole.beside));
        }
        if (decided(std::max(rest, 0.0)))
            break;
    }
    rest = std::max(rest, 0.0);
    *least -= rest;
    *most += rest;
}

} // namespace geom
