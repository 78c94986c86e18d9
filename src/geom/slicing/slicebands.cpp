// Bands of surface lost all round a part: the two loops that bound one joined by the band between
// them where the join is clear, or the heights between them kept, so that the layers there are
// told; and the rims of a bore whose wall was lost, whose layers are told.

#include "geom/slicing/boxgrid_p.h"
#include "geom/slicing/fillwork_p.h"
#include "geom/slicing/slicebands_p.h"

#include "geom/core/facet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace geom {

namespace {

// The two rims of a band lost face each other: their caps' normals lie within this angle
// (radians) of the line between their middles, and of each other's opposite.
const double facingAngle = M_PI / 4.0;
// A loop whose cap faces up or down within this angle bounds a band of wall lost between heights.
const double uprightAngle = M_PI / 18.0;
// The rims of a bore lie straight across from each other: the line between their middles within
// this angle (radians) of their normals, which lie within it of opposite ways.
const double alignedAngle = M_PI / 90.0;
// Two holes facing each other bound a band lost only where each lies over this share of the
// smaller at least, seen from above.
const double overShare = 0.5;
// The key corners of a loop that may bound a band lost at least.
// note: a loop of three corners folded back is mostly a lone facet amid a larger hole; a mesh that
// lost half its facets has thousands, and a band of wall lost round a triangle is rare.
const size_t minBandKeys = 4;
// Key corners of two alike loops meet within the plane tolerance, twice, and this share of the
// larger loop's size.
const double alikeShare = 1e-4;

Point3d pointOf(const Vector3f &v)
{
    return {double(v.x), double(v.y), double(v.z)};
}

using Box = BoxGrid::Box;

// The flat loops of every batch, in the batches' order, read where they were found.
// note: gathered into one list, the flat loops of a torus less a third of its facets (7 MiB) took
// as long to copy as to find.
class FlatLoopList
{
public:
    explicit FlatLoopList(const std::vector<std::vector<FlatLoop>> &batches)
    {
        for (const std::vector<FlatLoop> &batch : batches) {
            for (const FlatLoop &loop : batch)
                m_loops.push_back(&loop);
        }
    }
    size_t size() const { return m_loops.size(); }
    bool empty() const { return m_loops.empty(); }
    const FlatLoop &operator[](size_t i) const { return *m_loops[i]; }

private:
    std::vector<const FlatLoop *> m_loops;
};

} // namespace

void FillWork::findFlatLoops(quint32 b)
{
    std::vector<FlatLoop> &flat = flatLoops[b];
    std::vector<Point3d> points;
    const Batch &batch = batches[b];
    // note: only what is written is brought in; grown by doubling, the lists of a torus less a
    // third of its facets were copied over pages brought in for them, a tenth of its faults.
    flat.reserve(size_t(std::count_if(batch.fills.cbegin(), batch.fills.cend(),
                                      [](const Fill &fill) { return fill.cornerCount >= minBandKeys; })));
    for (quint32 k = 0; k < quint32(batch.fills.size()); ++k) {
        const Fill &fill = batch.fills[k];
        if (fill.cornerCount < minBandKeys)
            continue;
        points.clear();
        for (quint32 c = 0; c < fill.cornerCount; ++c)
            points.push_back(pointOf(t.vertex(batch.corners[fill.firstCorner + c])));
        const int n = int(points.size());
        // Newell's normal, in the fill's turn: the way its cap faces.
        Point3d normal, middle, low = points[0], high = points[0];
        for (int i = 0; i < n; ++i) {
            const Point3d &p = points[size_t(i)], &r = points[size_t((i + 1) % n)];
            normal = normal +
                     Point3d((p.y - r.y) * (p.z + r.z), (p.z - r.z) * (p.x + r.x), (p.x - r.x) * (p.y + r.y));
            middle = middle + p * (1.0 / n);
            low = Point3d::lowest(low, p);
            high = Point3d::highest(high, p);
        }
        const double length = normal.length();
        if (!(length > 0.0))
            continue;
        normal = normal * (1.0 / length);
        const bool inPlane = std::all_of(points.cbegin(), points.cend(), [&](const Point3d &p) {
            return std::abs((p - middle).dot(normal)) <= planeTolerance;
        });
        if (!inPlane && !fill.across)
            continue;
        // The key corners: those off the line through their neighbours.
        std::vector<int> keys;
        for (int i = 0; i < n; ++i) {
            const Point3d &before = points[size_t((i + n - 1) % n)], &at = points[size_t(i)],
                          &after = points[size_t((i + 1) % n)];
            const Point3d along = after - before;
            const double span = along.length();
            const double off = span > 0.0 ? (at - before).cross(along).length() / span : 0.0;
            if (off > planeTolerance || (at - before).dot(along) < 0.0 || (at - after).dot(along) > 0.0)
                keys.push_back(i);
        }
        if (keys.size() < minBandKeys)
            continue;
        std::vector<FlatLoop> &list = inPlane ? flat : acrossLoops[b];
        list.push_back({b << 24 | k, normal, middle, low, high, (high - low).length(), std::move(keys)});
        if (!fill.folded)
            classifyCap(list.back(), !inPlane);
    }
}

std::vector<std::pair<Point3d, Point3d>> FillWork::crackBounds() const
{
    // Each crack's bounds, in the order of the vertices that name the cracks.
    // note: a sort of the crack records by their crack was nine tenths of the bands' time on a
    // torus that lost half its facets; the cracks are numbered through a table over the vertices.
    const quint32 none = Tables::noRecord;
    std::vector<quint32> number(t.cracks.crackOf.size(), none);
    for (const quint32 pos : t.cracks.positions)
        number[t.cracks.crackOf.at(t.corner(t.idAt(pos)))] = 0;
    quint32 cracks = 0;
    for (quint32 &n : number) {
        if (n != none)
            n = cracks++;
    }
    std::vector<std::pair<Point3d, Point3d>> bounds(cracks);
    std::vector<bool> started(cracks, false);
    for (const quint32 pos : t.cracks.positions) {
        const quint32 id = t.idAt(pos);
        const quint32 k = number[t.cracks.crackOf.at(t.corner(id))];
        const Point3d a = pointOf(t.vertex(t.corner(id))),
                      b = pointOf(t.vertex(t.corner(Tables::nextId(id))));
        if (!started[k])
            bounds[k] = {Point3d::lowest(a, b), Point3d::highest(a, b)};
        started[k] = true;
        bounds[k].first = Point3d::lowest(bounds[k].first, Point3d::lowest(a, b));
        bounds[k].second = Point3d::highest(bounds[k].second, Point3d::highest(a, b));
    }
    return bounds;
}

bool FillWork::inFlatFace(const FlatLoop &loop) const
{
    // The facets round every corner lie in the loop's plane.
    const Fill &fill = batches[loop.fill >> 24].fills[loop.fill & 0xFFFFFFu];
    std::vector<quint32> passed;
    for (quint32 k = loopStart[fill.loop]; k < loopStart[fill.loop + 1]; ++k) {
        passed.clear();
        t.turnRound(t.cracks.positions[loopRanks[k]], true, &passed);
        for (const quint32 f : passed) {
            for (quint32 c = 0; c < 3; ++c) {
                if (std::abs((pointOf(t.vertex(t.corner(4 * f + c))) - loop.middle).dot(loop.normal)) >
                    planeTolerance)
                    return false;
            }
        }
    }
    return true;
}

bool FillWork::alikeLoops(const FlatLoop &a, const FlatLoop &b, int *shift) const
{
    // Key corner i of loop a lands on loop b's key corner s - i when a is moved onto b and scaled
    // about its middle by the ratio of their sizes: the loops run opposite ways round the band, as
    // the rims of a prism do.
    const int m = int(a.keys.size());
    if (int(b.keys.size()) != m)
        return false;
    const auto key = [&](const FlatLoop &loop, int i) {
        const Batch &batch = batches[loop.fill >> 24];
        const Fill &fill = batch.fills[loop.fill & 0xFFFFFFu];
        return pointOf(t.vertex(batch.corners[fill.firstCorner + quint32(loop.keys[size_t(i)])]));
    };
    Point3d ca, cb;
    for (int i = 0; i < m; ++i) {
        ca = ca + key(a, i) * (1.0 / m);
        cb = cb + key(b, i) * (1.0 / m);
    }
    double ra = 0.0, rb = 0.0;
    for (int i = 0; i < m; ++i) {
        ra += (key(a, i) - ca).length();
        rb += (key(b, i) - cb).length();
    }
    if (!(ra > 0.0))
        return false;
    const double scale = rb / ra;
    const double within = 2.0 * planeTolerance + alikeShare * std::max(a.size, b.size);
    for (int s = 0; s < m; ++s) {
        bool fits = true;
        for (int i = 0; i < m && fits; ++i)
            fits = (cb + (key(a, i) - ca) * scale - key(b, ((s - i) % m + m) % m)).length() <= within;
        if (fits) {
            *shift = s;
            return true;
        }
    }
    return false;
}

void FillWork::addBand(const FlatLoop &a, const FlatLoop &b, int shift)
{
    // The band: between key corners k and k + 1 of a, and their images on b (which run the other
    // way), the corners of both loops merged by how far along the side they lie.
    Batch &ba = batches[a.fill >> 24], &bb = batches[b.fill >> 24];
    Fill &fa = ba.fills[a.fill & 0xFFFFFFu], &fb = bb.fills[b.fill & 0xFFFFFFu];
    Fill &band = bands.add(fa.loop, false);
    band.band = true;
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
    const auto pointAt = [&](bool ofA, int c) {
        const Batch &batch = ofA ? ba : bb;
        const Fill &fill = ofA ? fa : fb;
        return pointOf(t.vertex(batch.corners[fill.firstCorner + quint32(c)]));
    };
    const int m = int(a.keys.size());
    const auto imageOf = [&](int key) { return b.keys[size_t(((shift - key) % m + m) % m)]; };
    std::vector<int> chainA, chainB;
    for (int key = 0; key < m; ++key) {
        // The chain of a from key corner to the next, and that of b from the image of the next to the
        // image of this one (b's own turn), each by how far along it lies.
        chainA.clear();
        chainB.clear();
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
        const auto along = [&](bool ofA, const std::vector<int> &chain, size_t at, bool back) {
            const Point3d from = pointAt(ofA, chain[back ? chain.size() - 1 : 0]);
            const Point3d to = pointAt(ofA, chain[back ? 0 : chain.size() - 1]);
            const double span = (to - from).length();
            return span > 0.0 ? (pointAt(ofA, chain[at]) - from).length() / span : 0.0;
        };
        // From a's first corner and b's last, each step one triangle: on along a, or on back along
        // b, whichever corner comes first.
        size_t ia = 0, ib = chainB.size() - 1;
        while (ia + 1 < chainA.size() || ib > 0) {
            const bool onA = ib == 0 || (ia + 1 < chainA.size() && along(true, chainA, ia + 1, false) <=
                                                                       along(false, chainB, ib - 1, true));
            if (onA) {
                bands.triangles.push_back(
                    {quint16(chainA[ia]), quint16(chainA[ia + 1]), quint16(int(na) + chainB[ib])});
                ++ia;
            } else {
                bands.triangles.push_back(
                    {quint16(chainA[ia]), quint16(int(na) + chainB[ib - 1]), quint16(int(na) + chainB[ib])});
                --ib;
            }
            ++band.triangleCount;
        }
    }
    // The loops' own fills give way to the band.
    fa.dropped = fb.dropped = true;
}

namespace {

// Whether the caps of two flat loops face each other across the band between them.
bool faceEachOther(const FlatLoop &a, const FlatLoop &b, double planeTolerance)
{
    const double facing = std::cos(facingAngle);
    const Point3d d = b.middle - a.middle;
    const double length = d.length();
    return length > planeTolerance && a.normal.dot(d) >= facing * length &&
           -b.normal.dot(d) >= facing * length && -a.normal.dot(b.normal) >= facing;
}

// Straight across from each other, their caps facing away: the rims of a hole into the part (a
// bore, a socket, a box's hollow) whose wall was lost.
bool faceAway(const FlatLoop &a, const FlatLoop &b, double planeTolerance)
{
    const double aligned = std::cos(alignedAngle);
    const Point3d d = b.middle - a.middle;
    const double length = d.length();
    return length > planeTolerance && -a.normal.dot(b.normal) >= aligned &&
           -a.normal.dot(d) >= aligned * length;
}

bool upright(const FlatLoop &a)
{
    return std::abs(a.normal.z) >= std::cos(uprightAngle);
}

// The one seen from above over the other, by at least overShare of the smaller: the rims of a band
// lost lie one over the other (two holes facing each other across a hollow rarely).
bool overlapping(const FlatLoop &a, const FlatLoop &b)
{
    const double x = std::min(a.high.x, b.high.x) - std::max(a.low.x, b.low.x);
    const double y = std::min(a.high.y, b.high.y) - std::max(a.low.y, b.low.y);
    const double smaller =
        std::min((a.high.x - a.low.x) * (a.high.y - a.low.y), (b.high.x - b.low.x) * (b.high.y - b.low.y));
    return x > 0.0 && y > 0.0 && x * y >= overShare * smaller;
}

// The heights strictly between two loops, lowest first: none where they lie within the plane
// tolerance of each other.
bool heightsBetween(const FlatLoop &a, const FlatLoop &b, double planeTolerance, double *from, double *to)
{
    *from = std::min(a.high.z, b.high.z);
    *to = std::max(a.low.z, b.low.z);
    return *to - *from > planeTolerance;
}

} // namespace

// The flat loops of a fill, the grids of their bounds and of the cracks' bounds, and the loops
// taken by a band so far: what the passes of joinBands() search.
class FillWork::BandSearch
{
public:
    BandSearch(FillWork &work, const FlatLoopList &flat)
        : w(work)
        , loops(flat)
        , tolerance(work.planeTolerance)
        , used(flat.size(), false)
        , rimOf(flat.size(), noRim)
    {
        // The grids of boxes lie over the flat loops' bounds (a box beyond them is listed in the
        // cells at their edge).
        extent = {flat[0].low, flat[0].high};
        for (size_t i = 0; i < flat.size(); ++i)
            extent = {Point3d::lowest(extent.first, flat[i].low),
                      Point3d::highest(extent.second, flat[i].high)};
        // The flat loops by their count of key corners, in order.
        byKeys.resize(flat.size());
        for (size_t i = 0; i < flat.size(); ++i)
            byKeys[i] = i;
        std::stable_sort(byKeys.begin(), byKeys.end(),
                         [&flat](size_t a, size_t b) { return flat[a].keys.size() < flat[b].keys.size(); });
    }

    // A loop folded back and an alike loop facing it, or straight across from it facing away: the
    // band between them is the surface lost.
    void joinAlike()
    {
        for (size_t i = 0; i < loops.size(); ++i) {
            const FlatLoop &a = loops[i];
            if (used[i] || !fillOf(a).folded || island(a))
                continue;
            int shift = 0;
            const size_t best = nearestAlike(
                i,
                [&](const FlatLoop &x, const FlatLoop &y) {
                    return faceEachOther(x, y, tolerance) || faceAway(x, y, tolerance);
                },
                &shift);
            if (best < loops.size()) {
                used[i] = used[best] = true;
                w.addBand(a, loops[best], shift);
                w.boundBulge(a, loops[best]);
            }
        }
    }

    // A loop folded back with no alike loop: where its cap faces up or down, the heights between it
    // and the nearest loop that faces it from above or below, over it, are told.
    void tellFolded()
    {
        for (size_t i = 0; i < loops.size(); ++i) {
            const FlatLoop &a = loops[i];
            if (used[i] || !fillOf(a).folded || !upright(a) || island(a))
                continue;
            const bool up = a.normal.z > 0.0;
            const FlatLoop *partner = nullptr;
            double nearest = std::numeric_limits<double>::infinity();
            flatNear().near({a.low, a.high}, [&](quint32 k) {
                const FlatLoop &b = loops[k];
                const double gap = up ? b.low.z - a.high.z : a.low.z - b.high.z;
                const bool over =
                    b.low.x < a.high.x && a.low.x < b.high.x && b.low.y < a.high.y && a.low.y < b.high.y;
                if (&b != &a && gap > tolerance && gap < nearest && over &&
                    (up ? b.normal.z < 0.0 : b.normal.z > 0.0)) {
                    nearest = gap;
                    partner = &b;
                }
            });
            if (partner)
                tellBetween(a, *partner);
        }
    }

    // Two holes whose caps face each other, alike or not both in flat faces, or two alike in flat
    // faces straight across from each other facing away: a band lost (the ribs between a plate and
    // a rail, a thread's flanks), a bore that lost its wall, or two holes in the faces of a hollow or
    // opposite each other. Which cannot be told, so the layers between them are. (Two holes in flat
    // faces across a gap, unlike, are two holes.)
    void tellFacing()
    {
        for (size_t i = 0; i < loops.size(); ++i) {
            const FlatLoop &a = loops[i];
            if (used[i] || fillOf(a).folded || !upright(a))
                continue;
            const bool up = a.normal.z > 0.0;
            const FlatLoop *partner = nullptr;
            double nearest = std::numeric_limits<double>::infinity();
            flatNear().near({a.low, a.high}, [&](quint32 j) {
                const FlatLoop &b = loops[j];
                int shift = 0;
                if (j == i || used[j] || fillOf(b).folded)
                    return;
                const double gap = up ? b.low.z - a.high.z : a.low.z - b.high.z;
                if (upright(b) && faceEachOther(a, b, tolerance) && overlapping(a, b) && gap > tolerance &&
                    gap < nearest) {
                    nearest = gap;
                    partner = &b;
                }
                if (j > i && faceAway(a, b, tolerance) && b.keys.size() == a.keys.size() &&
                    w.alikeLoops(a, b, &shift) && w.inFlatFace(a) && w.inFlatFace(b))
                    pairRims(i, j);
            });
            int shift = 0;
            if (partner && ((partner->keys.size() == a.keys.size() && w.alikeLoops(a, *partner, &shift)) ||
                            !w.inFlatFace(a) || !w.inFlatFace(*partner)))
                tellBetween(a, *partner);
        }
    }

private:
    static constexpr quint32 noRim = std::numeric_limits<quint32>::max();

    const Fill &fillOf(const FlatLoop &loop) const
    {
        return w.batches[loop.fill >> 24].fills[loop.fill & 0xFFFFFFu];
    }
    // note: made when first asked for: a mesh that lost a third of its facets has 300000 crack
    // records, and mostly no loop that could bound a band.
    const BoxGrid &cracksNear()
    {
        if (!crackGrid) {
            cracks = w.crackBounds();
            crackGrid = std::make_unique<BoxGrid>(
                quint32(cracks.size()), [this](quint32 k) -> const Box & { return cracks[k]; }, extent);
        }
        return *crackGrid;
    }
    const BoxGrid &flatNear()
    {
        if (!flatGrid) {
            flatGrid = std::make_unique<BoxGrid>(
                quint32(loops.size()), [this](quint32 k) { return Box(loops[k].low, loops[k].high); },
                extent);
        }
        return *flatGrid;
    }
    // A lone patch amid a hole: within the bounds of another crack.
    bool island(const FlatLoop &a)
    {
        const double d = tolerance;
        bool within = false;
        cracksNear().near({a.low, a.high}, [&](quint32 k) {
            const Point3d &low = cracks[k].first, &high = cracks[k].second;
            const bool own = low.x == a.low.x && low.y == a.low.y && low.z == a.low.z && high.x == a.high.x &&
                             high.y == a.high.y && high.z == a.high.z;
            within =
                within || (!own && low.x - d <= a.low.x && a.high.x <= high.x + d && low.y - d <= a.low.y &&
                           a.high.y <= high.y + d && low.z - d <= a.low.z && a.high.z <= high.z + d);
        });
        return within;
    }
    // The nearest loop not taken, of as many key corners, alike and placed as accept says.
    template <typename Accept>
    size_t nearestAlike(size_t i, const Accept &accept, int *shift) const
    {
        const auto same = std::equal_range(byKeys.cbegin(), byKeys.cend(), i, [this](size_t x, size_t y) {
            return loops[x].keys.size() < loops[y].keys.size();
        });
        size_t best = loops.size();
        double bestDistance = std::numeric_limits<double>::infinity();
        for (auto at = same.first; at != same.second; ++at) {
            const size_t j = *at;
            const double distance = (loops[j].middle - loops[i].middle).length();
            int s = 0;
            if (j == i || used[j] || distance >= bestDistance || !accept(loops[i], loops[j]) ||
                !w.alikeLoops(loops[i], loops[j], &s))
                continue;
            best = j;
            bestDistance = distance;
            *shift = s;
        }
        return best;
    }
    void tellBetween(const FlatLoop &a, const FlatLoop &b)
    {
        double from = 0.0, to = 0.0;
        if (heightsBetween(a, b, tolerance, &from, &to))
            w.lostBands.push_back({float(from), float(to)});
    }
    // The rims, each listed when first paired, and widened to every rim it is paired with.
    // note: on a torus of 16 M facets less a third of them, the holes at the top and the bottom of
    // its tube are alike and lie in faces flat within the plane tolerance (the facets round them
    // are a twentieth of a millimetre across); told between, every layer was told, though a band
    // between rims so small could change none by a ten-thousandth.
    void pairRims(size_t i, size_t j)
    {
        double from = 0.0, to = 0.0;
        if (!heightsBetween(loops[i], loops[j], tolerance, &from, &to))
            return;
        for (const size_t k : {i, j}) {
            if (rimOf[k] == noRim) {
                rimOf[k] = quint32(w.rims.size());
                const FlatLoop &loop = loops[k];
                w.rims.push_back(
                    {float(from), float(to), float((loop.high.x - loop.low.x) * (loop.high.y - loop.low.y))});
            }
            HoleFills::Rim &rim = w.rims[rimOf[k]];
            rim.low = std::min(rim.low, float(from));
            rim.high = std::max(rim.high, float(to));
        }
    }

    FillWork &w;
    const FlatLoopList &loops;
    const double tolerance;
    Box extent;
    std::vector<Box> cracks;
    std::unique_ptr<BoxGrid> crackGrid;
    std::unique_ptr<BoxGrid> flatGrid;
    std::vector<size_t> byKeys;
    std::vector<bool> used;
    std::vector<quint32> rimOf;
};

void FillWork::joinBands()
{
    // note: where a band of surface is lost all round a part (the side of a shank, the walls of a
    // box), the cap of at least one of its two loops would lie on the part's own facets, turned
    // the other way, and the two caps face each other across the band: no solid has such a
    // surface. Where the two loops are alike (the one a copy of the other, moved, or also scaled
    // about its middle, as the ends of a prism or a frustum), the band between them is the surface
    // lost, and joins them; so it does between the rims of a hole into the part whose wall was lost
    // (a socket's bottom and its opening, their caps facing away). Otherwise the layers between
    // the loops lack the band's piece of the model, and are told. A lone patch amid a hole (an
    // island) folds back the same way: it lies within the bounds of another crack, and bounds no
    // band.
    const FlatLoopList flat(flatLoops);
    if (flat.empty())
        return;
    BandSearch search(*this, flat);
    search.joinAlike();
    search.tellFolded();
    search.tellFacing();
}

} // namespace geom
