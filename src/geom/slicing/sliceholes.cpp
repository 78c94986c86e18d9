// The holes of a damaged mesh filled with their most plausible surface before slicing, in stages:
// the boundary loops that can be followed, each filled on its own (on several threads), the two
// loops of a band of surface lost joined by the band, the fills that would share an edge dropped,
// and the fills' facets added to the tables; and how far the fills that do not stand apart may lead
// a level's cut astray.

#include "geom/slicing/tolerantslicer_p.h"

#include "geom/core/facet.h"
#include "geom/core/workerthreads.h"
#include "platform/processors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace geom {

namespace {

// The triangles of plausible fills kept per hole at most; beyond, its bound stands for them.
const size_t maxKeptTriangles = 2048;
// A hole whose cut may stray by less than this share of the model's bounds (its width times its
// depth) keeps only its bound.
const double negligibleShare = 1e-6;
// A fill lies in the planes round its hole within this share of the model's size at least.
const double planeShare = 1e-5;
// The work of filling a loop of n corners: the search over its triangulations takes time cubic in
// its corners, up to those searched whole; a longer loop is split in parts of about that many.
// Fills are shared out over the helper threads in items of about itemWork, where the loops' work
// comes to some items at least.
const double loopOverhead = 512.0;
const double itemWork = 4.0 * 64.0 * 64.0 * 64.0;
const double parallelWork = 4.0 * itemWork;
// The items per helper thread: enough that a lane which drew slow loops does not hold up the run.
const double itemsPerLane = 8.0;
// The two rims of a band lost face each other: their caps' normals lie within this angle
// (radians) of the line between their middles, and of each other's opposite.
const double facingAngle = M_PI / 4.0;
// A loop whose cap faces up or down within this angle bounds a band of wall lost between heights.
const double uprightAngle = M_PI / 18.0;
// The rims of a bore lie straight across from each other: the line between their middles within
// this angle (radians) of their normals, which lie within it of opposite ways.
const double alignedAngle = M_PI / 90.0;
// The key corners of a loop that may bound a band lost at least.
const size_t minBandKeys = 4;

double loopWork(size_t corners)
{
    const double n = double(corners);
    return loopOverhead + (n <= 64.0 ? n * n * n : n * 64.0 * 64.0);
}

struct Vec
{
    double x = 0.0, y = 0.0, z = 0.0;
    Vec() = default;
    Vec(double px, double py, double pz)
        : x(px)
        , y(py)
        , z(pz)
    {}
    explicit Vec(const Vector3f &v)
        : x(v.x)
        , y(v.y)
        , z(v.z)
    {}
    Vec operator+(const Vec &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator-(const Vec &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const Vec &o) const { return x * o.x + y * o.y + z * o.z; }
    Vec cross(const Vec &o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const { return std::sqrt(dot(*this)); }
};

// A loop as the band stage sees it: flat (its corners within the plane tolerance of one plane), the
// unit normal of its cap (the fill in its turn), its middle, bounds and size, and its key corners:
// the corners where it turns, by their place in the loop.
struct FlatLoop
{
    quint32 fill;
    Vec normal;
    Vec middle;
    Vec low;
    Vec high;
    double size;
    std::vector<int> keys;
};

} // namespace

// The work of one fill of the holes, stage to stage.
struct TolerantSlicerPrivate::FillWork
{
    // The loops that can be followed: loop l holds the crack ranks loopStart[l] up to
    // loopStart[l + 1] of loopRanks, in the loops' own turn.
    std::vector<quint32> loopRanks;
    std::vector<quint32> loopStart;

    // A surface across one hole, or across the band between two loops: its corners (mesh
    // vertices in the fill's turn, against the loops), its triangles (corners by their place,
    // turned as the fill), and per corner the corner after it along its own loop and the open
    // record across the side between them; the triangles of its plausible fills and the bound of
    // how far a level's cut may stray from it, and the corner the mesh may have lost in it.
    struct Fill
    {
        quint32 loop;
        quint32 firstCorner;
        quint32 cornerCount;
        quint32 firstTriangle;
        quint32 triangleCount;
        quint32 firstAlternative;
        quint32 alternativeCount;
        float bound;
        // How far beyond the corners' heights a surface across the hole may reach (HoleFill::reach).
        float reach;
        quint32 apex;
        // The loop's cap would turn back onto the mesh's own facets: no fill of its own.
        bool folded;
        bool dropped;
    };
    using Triangle = std::array<quint16, 3>;
    // The fills made by one item of the helper threads (or the bands joined), in loop order.
    struct Batch
    {
        std::vector<Fill> fills;
        std::vector<quint32> corners;
        std::vector<quint16> nextCorners;
        std::vector<quint32> sideTwins;
        std::vector<Triangle> triangles;
        std::vector<HoleFill::Alternative> alternatives;
        std::vector<Vector3f> apexes;

        Fill &add(quint32 loop, bool folded)
        {
            fills.push_back({loop, quint32(corners.size()), 0, quint32(triangles.size()), 0,
                             quint32(alternatives.size()), 0, 0.0f, 0.0f, HoleFills::noApex, folded, false});
            return fills.back();
        }
    };
    std::vector<Batch> batches;
    // The heights between the two loops of each band lost that no clear join fills.
    std::vector<std::pair<float, float>> lostBands;
    double planeTolerance = 0.0;
    double negligible = 0.0;
};

bool TolerantSlicerPrivate::fillHoles()
{
    FillWork work;
    followLoops(work);
    if (work.loopStart.size() < 2)
        return false;
    // note: the plausible fills of a hole whose cut may stray by less than a millionth of the model's
    // bounds are not listed: a torus of a million facets less a third of them has 150000 such holes,
    // whose fills would take 50 MiB, and their bounds add up to less than a hundredth of any level.
    work.negligible = 2.0 * negligibleShare * extentArea;
    // note: a fill triangle lies in a plane round the hole when its corners lie within half the
    // height quantum of it, or within a hundred-thousandth of the model's size on a large model
    // (the rounding of a CAD export's corners is some millionths of it): a chamfer of a tenth of
    // a millimetre stands apart from the face beside it, a long sliver across it does not hide it.
    work.planeTolerance = std::max(0.5 * tolerance, planeShare * extentDiagonal);
    fillLoops(work);
    joinBands(work);
    dropCrossingFills(work);
    return addFills(work);
}

void TolerantSlicerPrivate::followLoops(FillWork &work) const
{
    // The cycles of the steps forward, of 3 to HoleFill::maxCorners records. A way that leaves the
    // loop (a junction, facets turned against each other) or runs on too long is no hole to fill.
    const quint32 count = quint32(crackPositions.size());
    std::vector<quint8> seen(count, 0);
    std::vector<quint32> way;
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
        work.loopStart.push_back(quint32(work.loopRanks.size()));
        work.loopRanks.insert(work.loopRanks.end(), way.begin(), way.end());
    }
    work.loopStart.push_back(quint32(work.loopRanks.size()));
}

void TolerantSlicerPrivate::fillLoops(FillWork &work) const
{
    const quint32 loops = quint32(work.loopStart.size() - 1);
    // The items: runs of loops of about itemWork each, in loop order.
    double total = 0.0;
    for (quint32 l = 0; l < loops; ++l)
        total += loopWork(work.loopStart[l + 1] - work.loopStart[l]);
    const unsigned lanes = total >= parallelWork ? std::min(platform::usableProcessors(), maxLanes) : 1u;
    const double perItem = std::max(itemWork, total / (double(lanes) * itemsPerLane));
    std::vector<quint32> itemStart{0};
    double run = 0.0;
    for (quint32 l = 0; l < loops; ++l) {
        run += loopWork(work.loopStart[l + 1] - work.loopStart[l]);
        if (run >= perItem && l + 1 < loops) {
            itemStart.push_back(l + 1);
            run = 0.0;
        }
    }
    itemStart.push_back(loops);
    const quint32 items = quint32(itemStart.size() - 1);
    work.batches.assign(items, FillWork::Batch());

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
    WorkerTeam team(lanes);
    team.run(items, [&](quint32 item) {
        FillWork::Batch &batch = work.batches[item];
        HoleFill hole;
        hole.setNegligible(work.negligible);
        hole.setPlaneTolerance(work.planeTolerance);
        std::vector<quint32> corners, passed;
        std::vector<Vector3f> points;
        std::vector<std::pair<quint32, quint32>> buckets;
        for (quint32 l = itemStart[item]; l < itemStart[item + 1]; ++l) {
            // The corners in the fill's turn, against the loop: corner k is the end of the loop's
            // record n - 1 - k, and the side from it to the next corner runs against that record's
            // predecessor.
            const quint32 begin = work.loopStart[l], end = work.loopStart[l + 1];
            const int n = int(end - begin);
            corners.clear();
            for (quint32 k = end; k-- > begin;) {
                const quint32 id = idAt(crackPositions[work.loopRanks[k]]);
                const quint32 next = idAt(crackPositions[work.loopRanks[k + 1 < end ? k + 1 : begin]]);
                if (corner(nextId(id)) != corner(next)) {
                    corners.clear();
                    break;
                }
                corners.push_back(corner(nextId(id)));
            }
            if (corners.empty())
                continue;
            points.clear();
            for (const quint32 v : corners)
                points.push_back(vertex(v));
            const auto normals = [&](int k, std::vector<Vector3f> &out) {
                passed.clear();
                turnRound(crackPositions[work.loopRanks[begin + quint32(n - 1 - k)]], true, &passed);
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
            if (result != HoleFill::Filled && result != HoleFill::Folded)
                continue;
            FillWork::Fill &fill = batch.add(l, result == HoleFill::Folded);
            fill.cornerCount = quint32(n);
            batch.corners.insert(batch.corners.end(), corners.begin(), corners.end());
            for (int k = 0; k < n; ++k) {
                batch.nextCorners.push_back(quint16((k + 1) % n));
                batch.sideTwins.push_back(crackPositions[work.loopRanks[begin + quint32(n - 1 - k)]]);
            }
            if (fill.folded)
                continue;
            fill.bound = float(hole.bound());
            fill.reach = float(hole.reach());
            fill.triangleCount = quint32(hole.triangles().size());
            batch.triangles.insert(batch.triangles.end(), hole.triangles().begin(), hole.triangles().end());
            if (hole.hasApex()) {
                fill.apex = quint32(batch.apexes.size());
                batch.apexes.push_back(hole.apex());
            }
            // Plausible fills too many to keep are not gathered either: on a torus of a million
            // facets less half of them, 2.3 M of the 5.4 M triangles gathered were not kept.
            if (hole.alternatives().size() <= maxKeptTriangles) {
                fill.alternativeCount = quint32(hole.alternatives().size());
                batch.alternatives.insert(batch.alternatives.end(), hole.alternatives().begin(),
                                          hole.alternatives().end());
            }
        }
    });
}

void TolerantSlicerPrivate::joinBands(FillWork &work) const
{
    // note: where a band of surface is lost all round a part (the side of a shank, the walls of a
    // box), the cap of at least one of its two loops would lie on the part's own facets, turned
    // the other way, and the two caps face each other across the band: no solid has such a
    // surface. Where the two loops are alike (the one a copy of the other, moved, or also scaled
    // about its middle, as the ends of a prism or a frustum), the band between them is the surface
    // lost, and joins them. Otherwise the layers between the loops lack the band's piece of the
    // model, and are told.
    const double planeTolerance = work.planeTolerance;
    std::vector<FlatLoop> flat;
    // The bounds of every loop, filled or not, for the islands.
    std::vector<std::pair<Vec, Vec>> bounds;
    for (quint32 l = 0; l + 1 < quint32(work.loopStart.size()); ++l) {
        Vec low, high;
        for (quint32 k = work.loopStart[l]; k < work.loopStart[l + 1]; ++k) {
            const Vec p(vertex(corner(idAt(crackPositions[work.loopRanks[k]]))));
            low = k == work.loopStart[l]
                      ? p
                      : Vec(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = k == work.loopStart[l]
                       ? p
                       : Vec(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        bounds.push_back({low, high});
    }
    std::vector<Vec> points;
    for (quint32 b = 0; b < quint32(work.batches.size()); ++b) {
        const FillWork::Batch &batch = work.batches[b];
        for (quint32 k = 0; k < quint32(batch.fills.size()); ++k) {
            const FillWork::Fill &fill = batch.fills[k];
            points.clear();
            for (quint32 c = 0; c < fill.cornerCount; ++c)
                points.push_back(Vec(vertex(batch.corners[fill.firstCorner + c])));
            const int n = int(points.size());
            // Newell's normal, in the fill's turn: the way its cap faces.
            Vec normal, middle, low = points[0], high = points[0];
            for (int i = 0; i < n; ++i) {
                const Vec &p = points[size_t(i)], &r = points[size_t((i + 1) % n)];
                normal = normal +
                         Vec((p.y - r.y) * (p.z + r.z), (p.z - r.z) * (p.x + r.x), (p.x - r.x) * (p.y + r.y));
                middle = middle + p * (1.0 / n);
                low = Vec(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                high = Vec(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            }
            const double length = normal.length();
            if (!(length > 0.0))
                continue;
            normal = normal * (1.0 / length);
            const bool inPlane = std::all_of(points.cbegin(), points.cend(), [&](const Vec &p) {
                return std::abs((p - middle).dot(normal)) <= planeTolerance;
            });
            if (!inPlane)
                continue;
            // The key corners: those off the line through their neighbours.
            std::vector<int> keys;
            for (int i = 0; i < n; ++i) {
                const Vec &before = points[size_t((i + n - 1) % n)], &at = points[size_t(i)],
                          &after = points[size_t((i + 1) % n)];
                const Vec along = after - before;
                const double span = along.length();
                const double off = span > 0.0 ? (at - before).cross(along).length() / span : 0.0;
                if (off > planeTolerance || (at - before).dot(along) < 0.0 || (at - after).dot(along) > 0.0)
                    keys.push_back(i);
            }
            if (keys.size() < 3)
                continue;
            flat.push_back({b << 24 | k, normal, middle, low, high, (high - low).length(), std::move(keys)});
        }
    }
    const auto fillOf = [&work](quint32 key) -> FillWork::Fill & {
        return work.batches[key >> 24].fills[key & 0xFFFFFFu];
    };
    const auto batchOf = [&work](quint32 key) -> FillWork::Batch & { return work.batches[key >> 24]; };
    const auto pointOf = [&](quint32 key, int c) {
        const FillWork::Batch &batch = batchOf(key);
        return Vec(vertex(batch.corners[fillOf(key).firstCorner + quint32(c)]));
    };

    // Whether key corner i of loop b is where loop a's key corner s - i lands when a is moved onto
    // b, scaled about its middle by the ratio of their sizes: the loops run opposite ways round
    // the band, as the rims of a prism do.
    const auto alike = [&](const FlatLoop &a, const FlatLoop &b, int *shift) {
        const int m = int(a.keys.size());
        if (int(b.keys.size()) != m)
            return false;
        Vec ca, cb;
        for (int i = 0; i < m; ++i) {
            ca = ca + pointOf(a.fill, a.keys[size_t(i)]) * (1.0 / m);
            cb = cb + pointOf(b.fill, b.keys[size_t(i)]) * (1.0 / m);
        }
        double ra = 0.0, rb = 0.0;
        for (int i = 0; i < m; ++i) {
            ra += (pointOf(a.fill, a.keys[size_t(i)]) - ca).length();
            rb += (pointOf(b.fill, b.keys[size_t(i)]) - cb).length();
        }
        if (!(ra > 0.0))
            return false;
        const double scale = rb / ra;
        const double within = 2.0 * planeTolerance + 1e-4 * std::max(a.size, b.size);
        for (int s = 0; s < m; ++s) {
            bool fits = true;
            for (int i = 0; i < m && fits; ++i) {
                const Vec moved = cb + (pointOf(a.fill, a.keys[size_t(i)]) - ca) * scale;
                fits = (moved - pointOf(b.fill, b.keys[size_t(((s - i) % m + m) % m)])).length() <= within;
            }
            if (fits) {
                *shift = s;
                return true;
            }
        }
        return false;
    };
    const double facing = std::cos(facingAngle);
    const auto faceEachOther = [&](const FlatLoop &a, const FlatLoop &b) {
        const Vec d = b.middle - a.middle;
        const double length = d.length();
        return length > planeTolerance && a.normal.dot(d) >= facing * length &&
               -b.normal.dot(d) >= facing * length && -a.normal.dot(b.normal) >= facing;
    };

    // The flat loops by their count of key corners, in order.
    std::vector<size_t> byKeys(flat.size());
    for (size_t i = 0; i < flat.size(); ++i)
        byKeys[i] = i;
    std::stable_sort(byKeys.begin(), byKeys.end(),
                     [&flat](size_t a, size_t b) { return flat[a].keys.size() < flat[b].keys.size(); });
    FillWork::Batch bands;
    std::vector<bool> taken(flat.size(), false);
    for (size_t i = 0; i < flat.size(); ++i) {
        const FlatLoop &a = flat[i];
        // note: a loop of three corners folded back is mostly a lone facet amid a larger hole; a
        // mesh that lost half its facets has thousands, and a band of wall lost round a triangle
        // is rare.
        if (taken[i] || !fillOf(a.fill).folded || a.keys.size() < minBandKeys)
            continue;
        // The nearest alike loop that faces it.
        size_t best = flat.size();
        int bestShift = 0;
        double bestDistance = std::numeric_limits<double>::infinity();
        const auto sameKeys =
            std::equal_range(byKeys.cbegin(), byKeys.cend(), i, [&flat](size_t x, size_t y) {
                return flat[x].keys.size() < flat[y].keys.size();
            });
        for (auto at = sameKeys.first; at != sameKeys.second; ++at) {
            const size_t j = *at;
            const FlatLoop &b = flat[j];
            int shift = 0;
            const double distance = (b.middle - a.middle).length();
            if (j == i || taken[j] || distance >= bestDistance || !faceEachOther(a, b) ||
                !alike(a, b, &shift))
                continue;
            best = j;
            bestShift = shift;
            bestDistance = distance;
        }
        if (best < flat.size()) {
            taken[i] = taken[best] = true;
            const FlatLoop &b = flat[best];
            // The band: between key corners i and i + 1 of a, and their images on b (which run the
            // other way), the corners of both loops merged by how far along the side they lie.
            FillWork::Fill &fa = fillOf(a.fill), &fb = fillOf(b.fill);
            const FillWork::Batch &ba = batchOf(a.fill), &bb = batchOf(b.fill);
            FillWork::Fill &band = bands.add(fa.loop, false);
            const quint32 na = fa.cornerCount, nb = fb.cornerCount;
            band.cornerCount = na + nb;
            for (quint32 c = 0; c < na; ++c) {
                bands.corners.push_back(ba.corners[fa.firstCorner + c]);
                bands.nextCorners.push_back(quint16(ba.nextCorners[fa.firstCorner + c]));
                bands.sideTwins.push_back(ba.sideTwins[fa.firstCorner + c]);
            }
            for (quint32 c = 0; c < nb; ++c) {
                bands.corners.push_back(bb.corners[fb.firstCorner + c]);
                bands.nextCorners.push_back(quint16(na + bb.nextCorners[fb.firstCorner + c]));
                bands.sideTwins.push_back(bb.sideTwins[fb.firstCorner + c]);
            }
            const int m = int(a.keys.size());
            const auto imageOf = [&](int key) { return b.keys[size_t(((bestShift - key) % m + m) % m)]; };
            for (int key = 0; key < m; ++key) {
                // The chain of a from key corner to the next, and that of b from the image of the
                // next to the image of this one (b's own turn), each by how far along it lies.
                std::vector<int> chainA, chainB;
                for (int c = a.keys[size_t(key)];; c = (c + 1) % int(na)) {
                    chainA.push_back(c);
                    if (c == a.keys[size_t((key + 1) % m)])
                        break;
                }
                for (int c = imageOf(key + 1);; c = (c + 1) % int(nb)) {
                    chainB.push_back(c);
                    if (c == imageOf(key))
                        break;
                }
                const auto along = [&](quint32 fillKey, const std::vector<int> &chain, int at, bool back) {
                    const Vec from = pointOf(fillKey, chain[back ? chain.size() - 1 : 0]);
                    const Vec to = pointOf(fillKey, chain[back ? 0 : chain.size() - 1]);
                    const double span = (to - from).length();
                    return span > 0.0 ? (pointOf(fillKey, chain[size_t(at)]) - from).length() / span : 0.0;
                };
                // From a's first corner and b's last, each step one triangle: on along a, or on
                // back along b, whichever corner comes first.
                size_t ia = 0, ib = chainB.size() - 1;
                while (ia + 1 < chainA.size() || ib > 0) {
                    const bool onA =
                        ib == 0 || (ia + 1 < chainA.size() && along(a.fill, chainA, int(ia + 1), false) <=
                                                                  along(b.fill, chainB, int(ib - 1), true));
                    if (onA) {
                        bands.triangles.push_back(
                            {quint16(chainA[ia]), quint16(chainA[ia + 1]), quint16(int(na) + chainB[ib])});
                        ++ia;
                    } else {
                        bands.triangles.push_back({quint16(chainA[ia]), quint16(int(na) + chainB[ib - 1]),
                                                   quint16(int(na) + chainB[ib])});
                        --ib;
                    }
                    ++band.triangleCount;
                }
            }
            // The loops' own fills give way to the band.
            fa.dropped = fb.dropped = true;
            continue;
        }
        // No alike loop: where the loop's cap faces up or down, the heights between it and the
        // nearest loop that faces it from above or below, over it, are told. A loop that lies
        // within the bounds of another is an island in that one's hole, whose fill covers it.
        if (std::abs(a.normal.z) < std::cos(uprightAngle))
            continue;
        const double t = planeTolerance;
        const bool island = std::any_of(bounds.cbegin(), bounds.cend(), [&](const std::pair<Vec, Vec> &o) {
            const Vec &low = o.first, &high = o.second;
            const bool same = low.x == a.low.x && low.y == a.low.y && low.z == a.low.z &&
                              high.x == a.high.x && high.y == a.high.y && high.z == a.high.z;
            return !same && low.x - t <= a.low.x && a.high.x <= high.x + t && low.y - t <= a.low.y &&
                   a.high.y <= high.y + t && low.z - t <= a.low.z && a.high.z <= high.z + t;
        });
        if (island)
            continue;
        const bool up = a.normal.z > 0.0;
        double nearest = std::numeric_limits<double>::infinity();
        for (const FlatLoop &b : flat) {
            const double gap = up ? b.low.z - a.high.z : a.low.z - b.high.z;
            const bool over =
                b.low.x < a.high.x && a.low.x < b.high.x && b.low.y < a.high.y && a.low.y < b.high.y;
            if (&b != &a && gap > planeTolerance && gap < nearest && over &&
                (up ? b.normal.z < 0.0 : b.normal.z > 0.0))
                nearest = gap;
        }
        if (nearest < std::numeric_limits<double>::infinity()) {
            const double from = up ? a.high.z : a.low.z - nearest;
            work.lostBands.push_back({float(from), float(from + nearest)});
        }
    }
    // Two alike loops, one straight across from the other, whose caps face away from each other:
    // two holes in opposite faces, or the rims of a bore through the part whose wall was lost. Which
    // cannot be told, so the layers between them are (a tube that lost its inner wall, a gear its
    // bore's).
    const double aligned = std::cos(alignedAngle);
    for (auto group = byKeys.cbegin(); group != byKeys.cend();) {
        const auto end = std::find_if(
            group, byKeys.cend(), [&](size_t k) { return flat[k].keys.size() != flat[*group].keys.size(); });
        for (auto at = group; at != end && flat[*at].keys.size() >= minBandKeys; ++at) {
            const FlatLoop &a = flat[*at];
            if (taken[*at] || fillOf(a.fill).folded || std::abs(a.normal.z) < std::cos(uprightAngle))
                continue;
            for (auto other = at + 1; other != end; ++other) {
                const FlatLoop &b = flat[*other];
                const Vec d = b.middle - a.middle;
                const double length = d.length();
                int shift = 0;
                if (taken[*other] || fillOf(b.fill).folded || !(length > planeTolerance) ||
                    -a.normal.dot(b.normal) < aligned || std::abs(a.normal.dot(d)) < aligned * length ||
                    a.normal.dot(d) > 0.0 || !alike(a, b, &shift))
                    continue;
                const double from = std::min(a.high.z, b.high.z), to = std::max(a.low.z, b.low.z);
                if (to - from > planeTolerance)
                    work.lostBands.push_back({float(from), float(to)});
            }
        }
        group = end;
    }
    if (!bands.fills.empty())
        work.batches.push_back(std::move(bands));
}

void TolerantSlicerPrivate::dropCrossingFills(FillWork &work) const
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
    std::vector<Diagonal> diagonals;
    std::vector<FillWork::Fill *> order;
    for (FillWork::Batch &batch : work.batches) {
        for (FillWork::Fill &fill : batch.fills) {
            if (fill.folded || fill.dropped)
                continue;
            const quint32 id = quint32(order.size());
            order.push_back(&fill);
            for (quint32 t = fill.firstTriangle; t < fill.firstTriangle + fill.triangleCount; ++t) {
                const FillWork::Triangle &triangle = batch.triangles[t];
                for (int e = 0; e < 3; ++e) {
                    const quint16 a = triangle[size_t(e)], b = triangle[size_t((e + 1) % 3)];
                    if (batch.nextCorners[fill.firstCorner + a] == b ||
                        batch.nextCorners[fill.firstCorner + b] == a)
                        continue;
                    const quint32 u = batch.corners[fill.firstCorner + a],
                                  v = batch.corners[fill.firstCorner + b];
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

bool TolerantSlicerPrivate::addFills(FillWork &work)
{
    // The fills join the tables after the mesh's records, each half-edge linked to its twin: the
    // open record across a side, or the fill's other half-edge on a diagonal.
    // note: a build of the tables over the mesh's facets and the fills' sorted them all again, a
    // fifth of the tracing of a torus of a million facets less a third of them.
    HoleFills made;
    made.lostBands.swap(work.lostBands);
    std::vector<std::pair<quint32, quint32>> distant;
    std::vector<std::pair<std::pair<int, int>, quint32>> diagonalRecords;
    const quint32 meshRecords = quint32(edgeIds.size());
    size_t facetTotal = 0, alternativeTotal = 0;
    for (const FillWork::Batch &batch : work.batches) {
        facetTotal += batch.triangles.size();
        alternativeTotal += batch.alternatives.size();
    }
    // note: grown by doubling, the plausible fills kept took three times their size at the peak.
    made.triangles.reserve(alternativeTotal);
    made.corners.reserve(4 * facetTotal);
    made.flags.reserve(3 * facetTotal);
    made.links.reserve(3 * facetTotal);
    distant.reserve(size_t(openRecords));
    quint32 filled = 0;
    std::vector<quint32> corners;
    bool full = false;
    for (const FillWork::Batch &batch : work.batches) {
        for (const FillWork::Fill &fill : batch.fills) {
            if (fill.folded || fill.dropped || full)
                continue;
            if (quint64(facetCount) + fill.triangleCount >= maxFacets) {
                full = true;
                continue;
            }
            corners.assign(batch.corners.begin() + fill.firstCorner,
                           batch.corners.begin() + fill.firstCorner + fill.cornerCount);
            const quint16 *next = batch.nextCorners.data() + fill.firstCorner;
            const quint32 *twins = batch.sideTwins.data() + fill.firstCorner;
            ++filled;
            diagonalRecords.clear();
            for (quint32 t = fill.firstTriangle; t < fill.firstTriangle + fill.triangleCount; ++t) {
                const FillWork::Triangle &triangle = batch.triangles[t];
                const quint32 base = quint32(made.flags.size());
                for (int c = 0; c < 3; ++c)
                    made.corners.push_back(corners[triangle[size_t(c)]]);
                made.corners.push_back(0);
                ++facetCount;
                for (int c = 0; c < 3; ++c) {
                    const int from = triangle[size_t(c)], to = triangle[size_t((c + 1) % 3)];
                    const float za = height(corners[size_t(from)]), zb = height(corners[size_t(to)]);
                    const quint32 pos = meshRecords + base + quint32(c);
                    made.flags.push_back(quint8((za < zb ? Ascending : za > zb ? Descending : 0) | Distant));
                    made.links.push_back(noRecord);
                    if (za != zb)
                        widenCuts(std::min(za, zb), std::max(za, zb));
                    // A side runs against the open record across it.
                    if (next[from] == to) {
                        const quint32 twin = twins[from];
                        made.links.back() = twin;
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
                        made.links.back() = other->second;
                        made.links[other->second - meshRecords] = pos;
                    }
                }
            }
            if (!(fill.bound > 0.0f))
                continue;
            // The levels that may cut the hole: within its corners' heights, the reach of a bulge
            // beyond them, and the corner it may have lost.
            float low = height(corners[0]), high = low;
            for (const quint32 v : corners) {
                low = std::min(low, height(v));
                high = std::max(high, height(v));
            }
            low -= fill.reach;
            high += fill.reach;
            if (fill.apex != HoleFills::noApex) {
                low = std::min(low, batch.apexes[fill.apex].z);
                high = std::max(high, batch.apexes[fill.apex].z);
            }
            // (Plausible fills past maxKeptTriangles were not gathered.)
            const bool kept = fill.alternativeCount > 0;
            made.uncertain.push_back(
                {low, high, fill.bound, quint32(made.holeCorners.size()), quint32(made.triangles.size()),
                 quint16(kept ? corners.size() : 0), quint16(kept ? fill.alternativeCount : 0),
                 kept && fill.apex != HoleFills::noApex ? quint32(made.apexes.size()) : HoleFills::noApex});
            if (!kept)
                continue;
            if (fill.apex != HoleFills::noApex)
                made.apexes.push_back(batch.apexes[fill.apex]);
            made.holeCorners.insert(made.holeCorners.end(), corners.begin(), corners.end());
            made.triangles.insert(made.triangles.end(), batch.alternatives.begin() + fill.firstAlternative,
                                  batch.alternatives.begin() + fill.firstAlternative + fill.alternativeCount);
        }
    }
    if (filled == 0 && made.lostBands.empty())
        return false;
    // The levels of a band lost are cut too: they are layers of the model, told.
    for (const auto &[low, high] : made.lostBands)
        widenCuts(low, high);
    std::vector<FillWork::Batch>().swap(work.batches);
    // note: a level that walks across a filled hole asks for the fill's records at the mesh's; a
    // rank among the positions finds them at once, where a search of the sorted pairs took a tenth
    // of the tracing of a torus less a third of its facets.
    std::sort(distant.begin(), distant.end());
    made.distantRanks.assign(meshRecords);
    made.distantTwins.reserve(distant.size());
    for (const auto &[pos, twin] : distant) {
        made.distantRanks.insert(pos);
        made.distantTwins.push_back(twin);
    }
    made.distantRanks.countUp();
    std::vector<std::pair<quint32, quint32>>().swap(distant);
    fills = std::move(made);
    // The cracks left, the loops that could not be filled.
    remakeCrackTables();
    indexHoles();
    return true;
}

void TolerantSlicerPrivate::indexHoles()
{
    fills.uncertainIndex.build(
        quint32(fills.uncertain.size()), [this](quint32 k) { return fills.uncertain[k].low; },
        [this](quint32 k) { return fills.uncertain[k].high; });
    // The fills' facets are asked for by every level: those that no walk from the mesh's facets
    // reached are walked from their own, and levels that bridge cracks left open check their area
    // against them.
    fills.facetIndex.clear();
    std::vector<std::pair<float, float>> spans(fills.facetCount());
    for (quint32 k = 0; k < quint32(spans.size()); ++k)
        spans[k] = {fillSpan(k, false), fillSpan(k, true)};
    fills.facetIndex.build(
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
    bool crosses = fills.inLostBand(level);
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

void TolerantSlicerPrivate::holeRange(float level, double allowance, double *least, double *most) const
{
    *least = *most = 0.0;
    const auto crosses = [&](const HoleFills::Uncertain &hole) {
        return hole.low < level && hole.high > level;
    };
    // note: the holes of a smooth surface lie nearly flat, and their bounds add up to a small share of
    // a level; on a torus of a million facets less half of them, summing the bounds first saved nine
    // tenths of the exact ranges.
    double bounds = 0.0;
    fills.uncertainIndex.near(level, [&](quint32 k) {
        if (crosses(fills.uncertain[k]))
            bounds += 0.5 * double(fills.uncertain[k].bound);
    });
    if (bounds <= allowance) {
        *least = -bounds;
        *most = bounds;
        return;
    }
    HoleFill::CutScratch scratch;
    std::vector<Vector3f> corners;
    fills.uncertainIndex.near(level, [&](quint32 k) {
        const HoleFills::Uncertain &hole = fills.uncertain[k];
        if (!crosses(hole))
            return;
        if (hole.triangleCount == 0) {
            *least -= 0.5 * double(hole.bound);
            *most += 0.5 * double(hole.bound);
            return;
        }
        corners.clear();
        for (quint32 c = 0; c < hole.cornerCount; ++c)
            corners.push_back(vertex(fills.holeCorners[hole.firstCorner + c]));
        double fill = 0.0, low = 0.0, high = 0.0;
        HoleFill::cutRange(corners.data(), int(hole.cornerCount), &fills.triangles[hole.firstTriangle],
                           hole.triangleCount, level, middleX, middleY, scratch, &fill, &low, &high);
        if (hole.apex != HoleFills::noApex) {
            const double fan = HoleFill::fanCut(corners.data(), int(hole.cornerCount),
                                                fills.apexes[hole.apex], level, middleX, middleY);
            low = std::min(low, fan);
            high = std::max(high, fan);
        }
        *least += 0.5 * (low - fill);
        *most += 0.5 * (high - fill);
    });
}

} // namespace geom
