// The holes of a damaged mesh filled with their most plausible triangulation before slicing, and
// how far the fills that do not stand apart may lead a level's cut astray.

#include "geom/slicing/tolerantslicer_p.h"

#include "geom/core/facet.h"
#include "geom/core/workerthreads.h"
#include "platform/processors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace geom {

namespace {

// The holes filled by one item of the helper threads, and the helpers at most.
const quint32 loopsPerItem = 256;
// The triangles of plausible fills kept per hole at most; beyond, its bound stands for them.
const size_t maxKeptTriangles = 2048;
// A hole whose cut may stray by less than this share of the model's bounds (its width times its
// depth) keeps only its bound.
const double negligibleShare = 1e-6;
// A fill lies in the planes round its hole within this share of the model's size at least.
const double planeShare = 1e-5;

// The fills of a run of loops, in loop order: per fill its loop and where its triangles (corners
// by their place in the loop) and plausible alternatives start.
struct FillBatch
{
    struct Fill
    {
        quint32 loop;
        quint32 firstCorner;
        quint32 firstTriangle;
        quint32 firstAlternative;
        float bound;
        quint32 apex;
    };
    std::vector<Fill> fills;
    std::vector<quint32> corners;
    std::vector<HoleFill::Triangle> triangles;
    std::vector<HoleFill::Alternative> alternatives;
    std::vector<Vector3f> apexes;

    // The corners of fill k, as the mesh's vertices in the fill's turn.
    void cornersOf(size_t k, std::vector<quint32> &out) const
    {
        const quint32 end = k + 1 < fills.size() ? fills[k + 1].firstCorner : quint32(corners.size());
        out.assign(corners.begin() + fills[k].firstCorner, corners.begin() + end);
    }
    quint32 triangleEnd(size_t k) const
    {
        return k + 1 < fills.size() ? fills[k + 1].firstTriangle : quint32(triangles.size());
    }
    quint32 alternativeEnd(size_t k) const
    {
        return k + 1 < fills.size() ? fills[k + 1].firstAlternative : quint32(alternatives.size());
    }
};

} // namespace

bool TolerantSlicerPrivate::fillHoles()
{
    const quint32 count = quint32(crackPositions.size());
    if (count == 0)
        return false;
    // The loops: the cycles of the steps forward, of 3 to HoleFill::maxCorners records. A way that
    // leaves the loop (a junction, facets turned against each other) or runs on too long is no hole
    // to fill.
    std::vector<quint8> seen(count, 0);
    std::vector<quint32> loopRanks, loopStart, way;
    for (quint32 first = 0; first < count; ++first) {
        if (seen[first])
            continue;
        way.clear();
        quint32 rank = first;
        while (rank != noLoopStep && !seen[rank] && way.size() <= size_t(HoleFill::maxCorners)) {
            seen[rank] = 1;
            way.push_back(rank);
            rank = loopSteps[rank].next[0];
        }
        if (rank != first || way.size() < 3 || way.size() > size_t(HoleFill::maxCorners))
            continue;
        loopStart.push_back(quint32(loopRanks.size()));
        loopRanks.insert(loopRanks.end(), way.begin(), way.end());
    }
    const quint32 loops = quint32(loopStart.size());
    loopStart.push_back(quint32(loopRanks.size()));
    if (loops == 0)
        return false;

    // The corners of loop l in the fill's turn (against the loop), as mesh vertices; empty where the
    // records do not join end to start.
    const auto cornersOf = [&](quint32 l, std::vector<quint32> &corners) {
        corners.clear();
        const quint32 begin = loopStart[l], end = loopStart[l + 1];
        for (quint32 k = end; k-- > begin;) {
            const quint32 id = idAt(crackPositions[loopRanks[k]]);
            const quint32 next = idAt(crackPositions[loopRanks[k + 1 < end ? k + 1 : begin]]);
            if (corner(nextId(id)) != corner(next)) {
                corners.clear();
                return;
            }
            corners.push_back(corner(nextId(id)));
        }
    };
    // The unit normal of facet f, or false for a flat one.
    const auto normalOf = [this](quint32 f, Vector3f *normal) {
        const auto [nx, ny, nz] =
            triangleCrossWide(vertex(corner(4 * f)), vertex(corner(4 * f + 1)), vertex(corner(4 * f + 2)));
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(length > 0.0) || !std::isfinite(length))
            return false;
        *normal = Vector3f(float(nx / length), float(ny / length), float(nz / length));
        return true;
    };

    // note: the plausible fills of a hole whose cut may stray by less than a millionth of the model's
    // bounds are not listed: a torus of a million facets less a third of them has 150000 such holes,
    // whose fills would take 50 MiB, and their bounds add up to less than a hundredth of any level.
    const double negligible = 2.0 * negligibleShare * extentArea;
    // note: a fill triangle lies in a plane round the hole when its corners lie within half the
    // height quantum of it, or within a hundred-thousandth of the model's size on a large model
    // (the rounding of a CAD export's corners is some millionths of it): a chamfer of a tenth of
    // a millimetre stands apart from the face beside it, a long sliver across it does not hide it.
    const double planeTolerance = std::max(0.5 * tolerance, planeShare * extentDiagonal);
    const unsigned lanes = loops >= 2 * loopsPerItem ? std::min(platform::usableProcessors(), maxLanes) : 1u;
    WorkerTeam team(lanes);
    const quint32 items = (loops + loopsPerItem - 1) / loopsPerItem;
    std::vector<FillBatch> batches(items);
    team.run(items, [&](quint32 item) {
        FillBatch &batch = batches[item];
        HoleFill hole;
        hole.setNegligible(negligible);
        hole.setPlaneTolerance(planeTolerance);
        std::vector<quint32> corners, passed;
        std::vector<Vector3f> points;
        std::vector<std::pair<quint32, quint32>> buckets;
        const quint32 end = std::min(loops, (item + 1) * loopsPerItem);
        for (quint32 l = item * loopsPerItem; l < end; ++l) {
            cornersOf(l, corners);
            if (corners.empty())
                continue;
            const int n = int(corners.size());
            points.clear();
            for (const quint32 v : corners)
                points.push_back(vertex(v));
            // Corner k of the fill is the end of the loop's record n - 1 - k: the facets round it
            // are those turned through from that record on to the next.
            const quint32 begin = loopStart[l];
            const auto normals = [&](int k, std::vector<Vector3f> &out) {
                passed.clear();
                turnRound(crackPositions[loopRanks[begin + quint32(n - 1 - k)]], true, &passed);
                for (const quint32 f : passed) {
                    Vector3f normal;
                    if (normalOf(f, &normal))
                        out.push_back(normal);
                }
            };
            // A diagonal on an edge of the mesh would join three facets: the records of each corner
            // as the smaller vertex of their edges tell.
            buckets.clear();
            if (n > 3) {
                for (const quint32 v : corners)
                    buckets.push_back(recordsFrom(v));
            }
            const auto allowed = [&](int a, int b) {
                const quint32 u = corners[size_t(a)], v = corners[size_t(b)];
                return u != v && !hasEdge(buckets[size_t(u < v ? a : b)], std::max(u, v));
            };
            const HoleFill::Result result = hole.fill(points, normals, allowed);
            if (result != HoleFill::Filled)
                continue;
            batch.fills.push_back({l, quint32(batch.corners.size()), quint32(batch.triangles.size()),
                                   quint32(batch.alternatives.size()), float(hole.bound()),
                                   hole.hasApex() ? quint32(batch.apexes.size()) : noApex});
            if (hole.hasApex())
                batch.apexes.push_back(hole.apex());
            batch.corners.insert(batch.corners.end(), corners.begin(), corners.end());
            batch.triangles.insert(batch.triangles.end(), hole.triangles().begin(), hole.triangles().end());
            // Plausible fills too many to keep are not gathered either: on a torus of a million
            // facets less half of them, 2.3 M of the 5.4 M triangles gathered were not kept.
            if (hole.alternatives().size() <= maxKeptTriangles)
                batch.alternatives.insert(batch.alternatives.end(), hole.alternatives().begin(),
                                          hole.alternatives().end());
        }
    });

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
    std::vector<Diagonal> diagonals;
    std::vector<std::pair<const FillBatch *, size_t>> fills;
    std::vector<quint32> corners;
    for (const FillBatch &batch : batches) {
        for (size_t k = 0; k < batch.fills.size(); ++k) {
            const quint32 fill = quint32(fills.size());
            fills.push_back({&batch, k});
            batch.cornersOf(k, corners);
            const int n = int(corners.size());
            for (quint32 t = batch.fills[k].firstTriangle; t < batch.triangleEnd(k); ++t) {
                const HoleFill::Triangle &triangle = batch.triangles[t];
                for (const auto &[a, b] : {std::pair<int, int>{triangle[0], triangle[1]},
                                           {triangle[1], triangle[2]},
                                           {triangle[0], triangle[2]}}) {
                    if (b == a + 1 || (a == 0 && b == n - 1))
                        continue;
                    const quint32 u = corners[size_t(a)], v = corners[size_t(b)];
                    diagonals.push_back({std::min(u, v), std::max(u, v), fill});
                }
            }
        }
    }
    std::sort(diagonals.begin(), diagonals.end());
    std::vector<bool> dropped(fills.size(), false);
    for (size_t k = 1; k < diagonals.size(); ++k) {
        const Diagonal &a = diagonals[k - 1], &b = diagonals[k];
        if (a.low == b.low && a.high == b.high && a.fill != b.fill)
            dropped[b.fill] = true;
    }

    // The fills join the tables after the mesh's records, each half-edge linked to its twin: the
    // open record across a side, or the fill's other half-edge on a diagonal.
    // note: a build of the tables over the mesh's facets and the fills' sorted them all again, a
    // fifth of the tracing of a torus of a million facets less a third of them.
    std::vector<std::pair<quint32, quint32>> distant;
    std::vector<UncertainHole> uncertain;
    std::vector<quint32> uncertainCorners;
    std::vector<HoleFill::Alternative> uncertainTriangles;
    std::vector<Vector3f> apexes;
    std::vector<std::pair<std::pair<int, int>, quint32>> diagonalRecords;
    const quint32 meshRecords = quint32(edgeIds.size());
    size_t fillFacetTotal = 0;
    size_t alternativeTotal = 0;
    for (const FillBatch &batch : batches) {
        fillFacetTotal += batch.triangles.size();
        alternativeTotal += batch.alternatives.size();
    }
    // note: grown by doubling, the plausible fills kept took three times their size at the peak.
    uncertainTriangles.reserve(alternativeTotal);
    fillCorners.reserve(4 * fillFacetTotal);
    fillFlags.reserve(3 * fillFacetTotal);
    fillLinks.reserve(3 * fillFacetTotal);
    distant.reserve(size_t(openRecords));
    quint32 filled = 0;
    for (size_t k = 0; k < fills.size(); ++k) {
        if (dropped[k])
            continue;
        const FillBatch &batch = *fills[k].first;
        const size_t at = fills[k].second;
        const quint32 l = batch.fills[at].loop;
        batch.cornersOf(at, corners);
        const int n = int(corners.size());
        if (quint64(facetCount) + (batch.triangleEnd(at) - batch.fills[at].firstTriangle) >= maxFacets)
            break;
        ++filled;
        diagonalRecords.clear();
        for (quint32 t = batch.fills[at].firstTriangle; t < batch.triangleEnd(at); ++t) {
            const HoleFill::Triangle &triangle = batch.triangles[t];
            const quint32 base = quint32(fillFlags.size());
            for (int c = 0; c < 3; ++c)
                fillCorners.push_back(corners[triangle[size_t(c)]]);
            fillCorners.push_back(0);
            ++facetCount;
            for (int c = 0; c < 3; ++c) {
                const int from = triangle[size_t(c)], to = triangle[size_t((c + 1) % 3)];
                const float za = height(corners[size_t(from)]), zb = height(corners[size_t(to)]);
                const quint32 pos = meshRecords + base + quint32(c);
                fillFlags.push_back(quint8((za < zb ? Ascending : za > zb ? Descending : 0) | Distant));
                fillLinks.push_back(noRecord);
                // A side from corner k to the next runs against the loop's record n - 1 - k.
                if (to == (from + 1) % n) {
                    const quint32 twin = crackPositions[loopRanks[loopStart[l] + quint32(n - 1 - from)]];
                    fillLinks.back() = twin;
                    edgeFlags[twin] |= Distant;
                    distant.emplace_back(twin, pos);
                    continue;
                }
                const std::pair<int, int> key(std::min(from, to), std::max(from, to));
                const auto other = std::find_if(diagonalRecords.cbegin(), diagonalRecords.cend(),
                                                [&key](const auto &d) { return d.first == key; });
                if (other == diagonalRecords.cend()) {
                    diagonalRecords.push_back({key, pos});
                } else {
                    fillLinks.back() = other->second;
                    fillLinks[other->second - meshRecords] = pos;
                }
            }
        }
        const quint32 first = batch.fills[at].firstAlternative, end = batch.alternativeEnd(at);
        const float bound = batch.fills[at].bound;
        if (!(bound > 0.0f))
            continue;
        float low = height(corners[0]), high = low;
        for (const quint32 v : corners) {
            low = std::min(low, height(v));
            high = std::max(high, height(v));
        }
        // (Plausible fills past maxKeptTriangles were not gathered.)
        const bool kept = first < end;
        const quint32 apex = batch.fills[at].apex;
        uncertain.push_back({low, high, bound, quint32(uncertainCorners.size()),
                             quint32(uncertainTriangles.size()), quint16(kept ? corners.size() : 0),
                             quint16(kept ? end - first : 0),
                             kept && apex != noApex ? quint32(apexes.size()) : noApex});
        if (!kept)
            continue;
        if (apex != noApex)
            apexes.push_back(batch.apexes[apex]);
        uncertainCorners.insert(uncertainCorners.end(), corners.begin(), corners.end());
        uncertainTriangles.insert(uncertainTriangles.end(), batch.alternatives.begin() + first,
                                  batch.alternatives.begin() + end);
    }
    if (filled == 0)
        return false;
    std::vector<FillBatch>().swap(batches);
    // note: a level that walks across a filled hole asks for the fill's records at the mesh's; a
    // rank among the positions finds them at once, where a search of the sorted pairs took a tenth
    // of the tracing of a torus less a third of its facets.
    std::sort(distant.begin(), distant.end());
    distantRanks.assign(meshRecords);
    distantTwins.clear();
    distantTwins.reserve(distant.size());
    for (const auto &[pos, twin] : distant) {
        distantRanks.insert(pos);
        distantTwins.push_back(twin);
    }
    distantRanks.countUp();
    std::vector<std::pair<quint32, quint32>>().swap(distant);
    // The cracks left, the loops that could not be filled.
    remakeCrackTables();
    uncertainHoles.swap(uncertain);
    holeCorners.swap(uncertainCorners);
    holeTriangles.swap(uncertainTriangles);
    holeApexes.swap(apexes);
    indexHoles();
    return true;
}

void TolerantSlicerPrivate::indexHoles()
{
    uncertainIndex.build(
        quint32(uncertainHoles.size()), [this](quint32 k) { return uncertainHoles[k].low; },
        [this](quint32 k) { return uncertainHoles[k].high; });
    // The fills' facets are asked for by levels that bridge cracks left open; without cracks, only
    // by the rare level that faces inward, which looks through them all.
    fillIndex.clear();
    if (openRecords == 0)
        return;
    std::vector<std::pair<float, float>> spans(fillFlags.size() / 3);
    for (quint32 k = 0; k < quint32(spans.size()); ++k)
        spans[k] = {fillSpan(k, false), fillSpan(k, true)};
    fillIndex.build(
        quint32(spans.size()), [&spans](quint32 k) { return spans[k].first; },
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
    bool crosses = false;
    const auto test = [&](quint32 k) {
        crosses = crosses || (fillSpan(k, false) < level && level < fillSpan(k, true));
    };
    if (fillIndex.isBuilt())
        fillIndex.near(level, test);
    else
        for (quint32 k = 0; k < quint32(fillFlags.size() / 3) && !crosses; ++k)
            test(k);
    return crosses;
}

void TolerantSlicerPrivate::holeRange(float level, double allowance, double *least, double *most) const
{
    *least = *most = 0.0;
    const auto crosses = [&](const UncertainHole &hole) { return hole.low < level && hole.high > level; };
    // note: the holes of a smooth surface lie nearly flat, and their bounds add up to a small share of
    // a level; on a torus of a million facets less half of them, summing the bounds first saved nine
    // tenths of the exact ranges.
    double bounds = 0.0;
    uncertainIndex.near(level, [&](quint32 k) {
        if (crosses(uncertainHoles[k]))
            bounds += 0.5 * double(uncertainHoles[k].bound);
    });
    if (bounds <= allowance) {
        *least = -bounds;
        *most = bounds;
        return;
    }
    HoleFill::CutScratch scratch;
    std::vector<Vector3f> corners;
    uncertainIndex.near(level, [&](quint32 k) {
        const UncertainHole &hole = uncertainHoles[k];
        if (!crosses(hole))
            return;
        if (hole.triangles == 0) {
            *least -= 0.5 * double(hole.bound);
            *most += 0.5 * double(hole.bound);
            return;
        }
        corners.clear();
        for (quint32 c = 0; c < hole.corners; ++c)
            corners.push_back(vertex(holeCorners[hole.firstCorner + c]));
        double fill = 0.0, low = 0.0, high = 0.0;
        HoleFill::cutRange(corners.data(), int(hole.corners), &holeTriangles[hole.firstTriangle],
                           hole.triangles, level, middleX, middleY, scratch, &fill, &low, &high);
        if (hole.apex != noApex) {
            const double fan = HoleFill::fanCut(corners.data(), int(hole.corners), holeApexes[hole.apex],
                                                level, middleX, middleY);
            low = std::min(low, fan);
            high = std::max(high, fan);
        }
        *least += 0.5 * (low - fill);
        *most += 0.5 * (high - fill);
    });
}

} // namespace geom
