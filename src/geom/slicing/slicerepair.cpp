// The repairs of a mesh with open edges before its holes are sought: corners of open edges that lie
// closer than a layer can show are welded (facets written apart), and the facets at an edge of
// three or more are paired as the bodies they bound meet there.

#include "geom/core/counttext.h"
#include "geom/core/workerthreads.h"
#include "geom/slicing/disjointsets_p.h"
#include "geom/slicing/slicerepair_p.h"
#include "geom/slicing/tolerantslicer_p.h"
#include "platform/largeblock.h"
#include "platform/processors.h"

#include <QtDebug>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_set>

namespace geom {

namespace {

using Tables = TolerantSlicerPrivate;

// note: at large coordinates a float's own step is coarser than half the height quantum; corners
// this many steps apart there are one corner written twice. Those welded more than crackSteps apart
// were not written apart by a float's rounding alone: the layers through them are told.
const double weldSteps = 16.0;
const double crackSteps = 4.0;
// The cells in which corners to weld are sought are this many times the reach across, or
// as few as fit twice the length of a typical open edge, but never fewer than two.
const double cellReaches = 32.0;
const double leastCellReaches = 2.0;
const double cellEdges = 2.0;
// The corners of open edges from which their cells are sorted on several processors, and the
// shares of them per processor.
const size_t parallelPoints = 1u << 16;
const size_t sharesPerLane = 4;
// The facets, about, whose open edges tell a typical one's length.
const quint32 sampledFacets = 4096;
// Two facets round an edge whose directions from it differ by less than this (radians) lie on one
// another: their order round the edge, and so their pairing, is not known.
const double alikeTurn = 1e-7;

// The cell of a coordinate already divided by the cell's size.
qint64 cellOf(double scaled)
{
    // Far outside the slicer's heights a cell is as good as any: the corners there are not cut.
    const double limit = 4e18;
    return qint64(std::max(-limit, std::min(limit, std::floor(scaled))));
}

// The corners of open edges by the cell of a grid they lie in: their places in the list sorted by
// the cells' keys, each cell's corners side by side.
// note: a table of the cells, read at random, was most of the weld's time on a mesh that lost a
// third of its facets (600000 corners of open edges); sorted, a corner finds the others of its
// own cell beside it, and looks further only where it lies within reach of a neighbour cell.
class CellGrid
{
public:
    // The points from first up to last.
    CellGrid(const platform::LargeVector<Vector3f> &points, size_t first, size_t last, double size,
             WorkerTeam &team)
        : m_scale(1.0 / size)
        , m_team(team)
    {
        m_sorted.resize(last - first);
        team.runParts(m_sorted.size(), shares(), [&](quint32, quint64 from, quint64 to) {
            for (quint32 k = quint32(first + from); k < quint32(first + to); ++k) {
                qint64 c[3];
                cellsOf(points[k], c);
                m_sorted[k - first] = {key(c[0], c[1], c[2]), k};
            }
        });
        // note: a mesh's vertices come by height, so the keys (height first) come in runs of one
        // layer of cells; sorting each run alone took a quarter of sorting all at once on a mesh
        // with 600000 corners of open edges. Points that come in another order are sorted whole.
        // The runs are shared out over the processors where they are many: sorted on one, they
        // were a fifth of the weld of a scan of 4.4 M facets written apart.
        // Where each run starts, and the end of the last.
        std::vector<size_t> runStarts{0};
        for (size_t end = 1; end <= m_sorted.size(); ++end) {
            if (end < m_sorted.size() && m_sorted[end].first >> 42 == m_sorted[end - 1].first >> 42)
                continue;
            if (end < m_sorted.size() && m_sorted[end].first >> 42 < m_sorted[end - 1].first >> 42) {
                std::sort(m_sorted.begin(), m_sorted.end());
                return;
            }
            runStarts.push_back(end);
        }
        // Each share sorts the runs that start within its part of the points.
        team.runParts(m_sorted.size(), shares(), [&](quint32, quint64 from, quint64 to) {
            for (auto run = std::lower_bound(runStarts.cbegin(), runStarts.cend() - 1, from);
                 run != runStarts.cend() - 1 && *run < to; ++run)
                std::sort(m_sorted.begin() + qptrdiff(run[0]), m_sorted.begin() + qptrdiff(run[1]));
        });
    }
    // Calls visit(k, l) once for every two points k and l that lie in one cell, or in neighbouring
    // cells within reach (a share of a cell's size) of the side between them; on the team's lanes at
    // once, in no set order.
    template <typename Visit>
    void pairs(const platform::LargeVector<Vector3f> &points, double reach, const Visit &visit) const
    {
        m_team.runParts(m_sorted.size(), shares(), [&](quint32, quint64 from, quint64 to) {
            pairsIn(points, reach, size_t(from), size_t(to), visit);
        });
    }

private:
    // Points from this many on are sorted and paired on several lanes, in this many shares a lane.
    quint32 shares() const
    {
        return m_sorted.size() >= parallelPoints ? quint32(m_team.lanes() * sharesPerLane) : 1u;
    }
    // pairs() of the points sorted at places from up to to.
    template <typename Visit>
    void pairsIn(const platform::LargeVector<Vector3f> &points, double reach, size_t from, size_t to,
                 const Visit &visit) const
    {
        const double margin = reach * m_scale;
        for (size_t i = from; i < to; ++i) {
            const auto [own, k] = m_sorted[i];
            for (size_t j = i + 1; j < m_sorted.size() && m_sorted[j].first == own; ++j)
                visit(k, m_sorted[j].second);
            const Vector3f &p = points[k];
            const double at[3] = {double(p.x) * m_scale, double(p.y) * m_scale, double(p.z) * m_scale};
            qint64 cell[3], side[3];
            for (int a = 0; a < 3; ++a) {
                cell[a] = cellOf(at[a]);
                const double inside = at[a] - std::floor(at[a]);
                side[a] = inside < margin ? -1 : (inside > 1.0 - margin ? 1 : 0);
            }
            if (!side[0] && !side[1] && !side[2])
                continue;
            // Of two neighbouring cells, the one of the lesser key looks into the other.
            for (int mask = 1; mask < 8; ++mask) {
                if (((mask & 1) && !side[0]) || ((mask & 2) && !side[1]) || ((mask & 4) && !side[2]))
                    continue;
                const quint64 other =
                    key(cell[0] + ((mask & 1) ? side[0] : 0), cell[1] + ((mask & 2) ? side[1] : 0),
                        cell[2] + ((mask & 4) ? side[2] : 0));
                if (other <= own)
                    continue;
                for (size_t j = firstFrom(i, other); j < m_sorted.size() && m_sorted[j].first == other; ++j)
                    visit(k, m_sorted[j].second);
            }
        }
    }
    // The place of the first point at or past place `from` whose cell's key is key or more.
    // note: a neighbour cell lies near in the list, in the same layer of cells or the next; a search
    // from the place in steps that double reads a few lines of it, where a search of the rest of the
    // list read its far end at random for every corner near a side.
    size_t firstFrom(size_t from, quint64 key) const
    {
        size_t low = from, step = 1;
        while (low + step < m_sorted.size() && m_sorted[low + step].first < key) {
            low += step;
            step *= 2;
        }
        const auto end = m_sorted.cbegin() + qptrdiff(std::min(m_sorted.size(), low + step + 1));
        return size_t(
            std::lower_bound(m_sorted.cbegin() + qptrdiff(low), end, std::make_pair(key, quint32(0))) -
            m_sorted.cbegin());
    }
    void cellsOf(const Vector3f &p, qint64 (&c)[3]) const
    {
        c[0] = cellOf(double(p.x) * m_scale);
        c[1] = cellOf(double(p.y) * m_scale);
        c[2] = cellOf(double(p.z) * m_scale);
    }
    // The cell's key: 21 bits of each coordinate, the height's first, counted from 2^20 cells below
    // the origin, so that keys rise with the height there. Cells 2^21 apart share one, and their
    // corners are told apart by their distance.
    static quint64 key(qint64 x, qint64 y, qint64 z)
    {
        const quint64 mask = (quint64(1) << 21) - 1, below = quint64(1) << 20;
        return ((quint64(z) + below) & mask) << 42 | ((quint64(x) + below) & mask) << 21 |
               ((quint64(y) + below) & mask);
    }

    double m_scale;
    WorkerTeam &m_team;
    platform::LargeVector<std::pair<quint64, quint32>> m_sorted;
};

// Lowers *at to value where value is less, in one step against other threads.
void lowerTo(float *at, float value)
{
    float seen;
    __atomic_load(at, &seen, __ATOMIC_RELAXED);
    while (value < seen &&
           !__atomic_compare_exchange(at, &seen, &value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

double distance(const Vector3f &a, const Vector3f &b)
{
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The largest magnitude of a point's finite coordinates.
double magnitude(const Vector3f &p)
{
    double most = 0.0;
    for (const float c : {p.x, p.y, p.z})
        most = std::isfinite(c) ? std::max(most, double(std::abs(c))) : most;
    return most;
}

// The signed solid angle under which triangle abc is seen from p, positive where p lies on the side
// its corners turn clockwise: summed over a closed mesh whose facets face outward, 4 pi inside it
// and 0 outside.
double solidAngle(const std::array<double, 3> &p, const Vector3f &a, const Vector3f &b, const Vector3f &c)
{
    const double ax = a.x - p[0], ay = a.y - p[1], az = a.z - p[2];
    const double bx = b.x - p[0], by = b.y - p[1], bz = b.z - p[2];
    const double cx = c.x - p[0], cy = c.y - p[1], cz = c.z - p[2];
    const double la = std::sqrt(ax * ax + ay * ay + az * az), lb = std::sqrt(bx * bx + by * by + bz * bz),
                 lc = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double volume = ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
    const double below = la * lb * lc + (ax * bx + ay * by + az * bz) * lc +
                         (ax * cx + ay * cy + az * cz) * lb + (bx * cx + by * cy + bz * cz) * la;
    return 2.0 * std::atan2(volume, below);
}

// The place of each facet in a list of facets with their copies, in order of facet, looked up by
// facet; the list's size for a facet not in it.
class FacetPlaces
{
public:
    FacetPlaces(const std::vector<std::pair<quint32, quint32>> &list, quint32 facetCount)
        : m_place(facetCount, none)
        , m_size(list.size())
    {
        for (size_t k = 0; k < list.size(); ++k)
            m_place[list[k].first] = quint32(k);
    }
    size_t operator()(quint32 f) const
    {
        return f < m_place.size() && m_place[f] != none ? size_t(m_place[f]) : m_size;
    }

private:
    static constexpr quint32 none = std::numeric_limits<quint32>::max();
    std::vector<quint32> m_place;
    size_t m_size;
};

} // namespace

bool MeshRepairs::weldCracks(TolerantSlicerPrivate &t)
{
    const quint32 n = quint32(t.edgeIds.size());
    const quint32 vertexCount = quint32(t.vertexHeights.size());
    // The corners of open edges, by the facets' records in their order; the lengths of the open
    // edges of some facets spread evenly over them tell a typical one.
    // note: in the records' order, each open record read its facet's corners at random: that was
    // half of the weld's time on a torus that lost a third of its facets.
    platform::LargeVector<quint8> isOpen(vertexCount, 0);
    // The facets whose records the tables hold.
    const quint32 tabled = n / 3;
    const quint32 every = std::max(1u, tabled / sampledFacets);
    // note: on one thread the scan, the grid and its pairs were a tenth of the tracing of a torus
    // that lost a third of its facets. Facets of two lanes share corners, which either may mark.
    // The team serves the grid too, whose corners are two per record at most.
    WorkerTeam team(
        2 * quint64(n) >= parallelPoints ? std::min(platform::usableProcessors(), Tables::maxLanes) : 1u);
    const quint32 parts = quint32(team.lanes() * sharesPerLane);
    std::vector<std::vector<double>> sampled(parts);
    // Calls visit(f, a, b) for each open record of the facets from up to to, a and b the corners of
    // its edge.
    const auto eachOpenRecord = [&t](quint64 from, quint64 to, const auto &visit) {
        for (quint32 f = quint32(from); f < quint32(to); ++f) {
            for (quint32 c = 0; c < 3; ++c) {
                if (t.isOpenRecord(t.positions[3 * f + c]))
                    visit(f, t.corner(4 * f + c), t.corner(Tables::nextId(4 * f + c)));
            }
        }
    };
    team.runParts(tabled, parts, [&](quint32 part, quint64 from, quint64 to) {
        eachOpenRecord(from, to, [&](quint32 f, quint32 a, quint32 b) {
            for (const quint32 v : {a, b})
                __atomic_store_n(&isOpen[v], quint8(1), __ATOMIC_RELAXED);
            if (f % every != 0)
                return;
            const double length = distance(t.vertices.at(int(a)), t.vertices.at(int(b)));
            if (std::isfinite(length))
                sampled[part].push_back(length);
        });
    });
    std::vector<double> lengths;
    for (const std::vector<double> &some : sampled)
        lengths.insert(lengths.end(), some.begin(), some.end());
    const size_t openCount = size_t(std::count(isOpen.cbegin(), isOpen.cend(), quint8(1)));
    if (openCount < 2)
        return false;
    // The reach of two corners is their own, roundingReach() of their larger coordinate: a corner far
    // out does not widen it for the others. Cells must fit the reach, so the corners go by the binade
    // of their own reach over half the quantum (0 where it is that), each binade in a grid of its own
    // with the binade below, whose corners may lie within reach of its own.
    const double least = halfQuantum(t.tolerance);
    const auto reachOf = [&t](const Vector3f &p, const Vector3f &q, double steps) {
        return roundingReach(std::max(magnitude(p), magnitude(q)), t.tolerance, steps);
    };
    const auto binadeOf = [&](quint32 v) {
        const double own = roundingReach(magnitude(t.vertices.at(int(v))), t.tolerance, weldSteps);
        return own > least ? 1 + std::ilogb(own / least) : 0;
    };
    platform::LargeVector<quint32> open;
    open.reserve(openCount);
    for (quint32 v = 0; v < vertexCount; ++v) {
        if (isOpen[v])
            open.push_back(v);
    }
    // In the vertices' order within a binade: a cluster welds to its lowest vertex.
    const auto byBinade = [&](quint32 u, quint32 v) { return binadeOf(u) < binadeOf(v); };
    if (!std::is_sorted(open.cbegin(), open.cend(), byBinade))
        std::stable_sort(open.begin(), open.end(), byBinade);
    platform::LargeVector<Vector3f> points;
    points.reserve(openCount);
    for (const quint32 v : open)
        points.push_back(t.vertices.at(int(v)));

    // Each corner, in that order, takes the later corners within reach that no earlier one took: a
    // cluster spans twice the reach at most, and welds to its first corner, whose height the others
    // then share. Corners joined by an open edge stay apart: an edge that short, or a corner that
    // close to one, is the model's own, so two corners are welded only within half the shortest open
    // edge at either.
    // note: where the open edges are shorter than the reach (a scan in metres, whose height
    // tolerance is a millimetre), cells of 32 reaches held thousands of corners, each compared with
    // every other, and the pairs within reach, kept until the shortest edges were known, came to
    // 250 MiB: a scan of 4.4 M facets less half of them took 40 s to weld.
    double typical = std::numeric_limits<double>::infinity();
    if (!lengths.empty()) {
        const auto middle = lengths.begin() + qptrdiff(lengths.size() / 2);
        std::nth_element(lengths.begin(), middle, lengths.end());
        typical = *middle;
    }
    // Each binade's grid, the place of its first own corner and the reach of its farthest.
    std::deque<CellGrid> grids;
    std::vector<std::pair<quint32, double>> gridOwn;
    for (size_t first = 0, below = 0; first < open.size();) {
        const int binade = binadeOf(open[first]);
        const size_t end = size_t(std::find_if(open.cbegin() + qptrdiff(first), open.cend(),
                                               [&](quint32 v) { return binadeOf(v) != binade; }) -
                                  open.cbegin());
        const double reach = std::ldexp(least, binade);
        const double cell =
            std::max(leastCellReaches * reach, std::min(cellReaches * reach, cellEdges * typical));
        const bool next = first > 0 && binadeOf(open[first - 1]) + 1 == binade;
        grids.emplace_back(points, next ? below : first, end, cell, team);
        gridOwn.push_back({quint32(first), reach});
        below = first;
        first = end;
    }
    // Calls visit(k, l) for the corners k and l within some grid's reach, on the team's lanes.
    const auto eachPair = [&](const auto &visit) {
        for (size_t g = 0; g < grids.size(); ++g) {
            grids[g].pairs(points, gridOwn[g].second, [&](quint32 k, quint32 l) {
                if (std::max(k, l) >= gridOwn[g].first)
                    visit(k, l);
            });
        }
    };
    const double farthest = gridOwn.back().second;
    // The corners within reach of each, the later ones only, grouped by the earlier: counted on a
    // first visit of the grids, placed on a second.
    // note: kept and sorted as pairs, the corners of a torus of a million facets written apart (a
    // vertex in six copies, 7.5 M pairs) took two thirds of the weld's time, and on a scan of 4.4 M
    // facets written apart they raised the slicer's peak by a sixth.
    platform::LargeVector<quint32> laterStart(open.size() + 2, 0);
    platform::LargeVector<quint32> later;
    {
        // The corners within reach of another, and the shortest open edge at each of them.
        // note: sought for every corner, the shortest edges took a quarter of the weld on a torus
        // that lost a third of its facets, where no corner lies within reach of another: lowering
        // a corner's shortest edge is one step that no other lane may split, and those steps held
        // up the lanes' reads.
        const quint8 nearOther = 2;
        quint8 anyNear = 0;
        eachPair([&](quint32 k, quint32 l) {
            if (!(distance(points[k], points[l]) <= reachOf(points[k], points[l], weldSteps)))
                return;
            __atomic_store_n(&isOpen[open[k]], nearOther, __ATOMIC_RELAXED);
            __atomic_store_n(&isOpen[open[l]], nearOther, __ATOMIC_RELAXED);
            __atomic_store_n(&anyNear, quint8(1), __ATOMIC_RELAXED);
        });
        if (!anyNear)
            return false;
        platform::LargeVector<float> shortest(vertexCount, std::numeric_limits<float>::infinity());
        team.runParts(tabled, parts, [&](quint32, quint64 from, quint64 to) {
            eachOpenRecord(from, to, [&](quint32, quint32 a, quint32 b) {
                if (isOpen[a] != nearOther && isOpen[b] != nearOther)
                    return;
                const float length = float(distance(t.vertices.at(int(a)), t.vertices.at(int(b))));
                for (const quint32 v : {a, b}) {
                    if (isOpen[v] == nearOther)
                        lowerTo(&shortest[v], length);
                }
            });
        });
        const auto weldable = [&](quint32 k, quint32 l) {
            const double apart = distance(points[k], points[l]);
            return apart <= reachOf(points[k], points[l], weldSteps) &&
                   !(apart > 0.5 * double(std::min(shortest[open[k]], shortest[open[l]])));
        };
        // The corners within reach of one are counted, then placed, by whichever lane finds them;
        // each group's order is left to chance, but not what the weld below makes of it.
        eachPair([&](quint32 k, quint32 l) {
            if (weldable(k, l))
                __atomic_fetch_add(&laterStart[std::min(k, l) + 2], 1u, __ATOMIC_RELAXED);
        });
        quint64 total = 0;
        for (quint32 &start : laterStart) {
            total += start;
            start = quint32(std::min<quint64>(total, std::numeric_limits<quint32>::max()));
        }
        if (total == 0)
            return false;
        // Some four thousand million pairs: a corner shared by tens of thousands of facets, each
        // written apart, far past any mesh a slicer meets. Its cracks are left to be told as holes.
        if (total >= std::numeric_limits<quint32>::max()) {
            qWarning("TolerantSlicer.weldCracks too many corners within %g of each other to weld", farthest);
            return false;
        }
        later.resize(laterStart.back());
        eachPair([&](quint32 k, quint32 l) {
            if (weldable(k, l))
                later[__atomic_fetch_add(&laterStart[std::min(k, l) + 1], 1u, __ATOMIC_RELAXED)] =
                    std::max(k, l);
        });
    }
    grids.clear();
    const quint32 none = Tables::noRecord;
    platform::LargeVector<quint32> weldTo(open.size(), none);
    quint32 welded = 0;
    // Corners welded wider apart than a crack.
    const quint8 wide = 3;
    bool anyWide = false;
    for (quint32 k = 0; k < quint32(open.size()); ++k) {
        if (weldTo[k] != none)
            continue;
        for (quint32 i = laterStart[k]; i < laterStart[k + 1]; ++i) {
            const quint32 l = later[i];
            if (weldTo[l] != none)
                continue;
            weldTo[l] = open[k];
            ++welded;
            if (distance(points[k], points[l]) > reachOf(points[k], points[l], crackSteps)) {
                isOpen[open[k]] = isOpen[open[l]] = wide;
                anyWide = true;
            }
        }
    }
    if (welded == 0)
        return false;

    platform::LargeVector<quint32> target(vertexCount);
    for (quint32 v = 0; v < vertexCount; ++v)
        target[v] = v;
    for (size_t k = 0; k < open.size(); ++k) {
        if (weldTo[k] != none)
            target[open[k]] = weldTo[k];
    }
    // The heights of the open edges at corners welded wide: the layers through them are told.
    if (anyWide) {
        eachOpenRecord(0, tabled, [&](quint32, quint32 a, quint32 b) {
            if (isOpen[a] == wide || isOpen[b] == wide) {
                for (const quint32 v : {a, b, target[a], target[b]}) {
                    wideSpan.first = std::min(wideSpan.first, t.height(v));
                    wideSpan.second = std::max(wideSpan.second, t.height(v));
                }
            }
        });
    }
    std::vector<quint32> corners(size_t(t.meshFacetCount) * 4);
    for (size_t k = 0; k < corners.size(); ++k) {
        const quint32 word = t.facetCorners[k];
        corners[k] = (k & 3) != 3 && word < vertexCount ? target[word] : word;
    }
    weldedCorners.swap(corners);
    t.facetCorners = weldedCorners.data();
    weldedVertices = welded;
    qDebug("TolerantSlicer.weldCracks welded %u %s of open edges within %g of another", welded,
           byCount(welded, "corner", "corners"), farthest);

    t.junctions.clear();
    std::vector<std::pair<quint32, quint32>>().swap(t.junctionOf);
    t.buildHalfEdges();
    t.linkHalfEdges();
    return true;
}

platform::LargeVector<quint32> MeshRepairs::meshParts(const TolerantSlicerPrivate &t)
{
    const quint32 vertexCount = quint32(t.vertices.size());
    DisjointSets sets(vertexCount);
    for (quint32 f = 0; f < t.meshFacetCount; ++f) {
        const quint32 a = t.corner(4 * f), b = t.corner(4 * f + 1), c = t.corner(4 * f + 2);
        if (a < vertexCount && b < vertexCount && c < vertexCount && !t.facetSkipped(f)) {
            sets.join(a, b);
            sets.join(a, c);
        }
    }
    return std::move(sets).takeNames();
}

void MeshRepairs::pairJunctions(TolerantSlicerPrivate &t, bool inconsistentOnly)
{
    if (t.junctions.isEmpty())
        return;
    QList<QVector<quint32>> kept;
    std::vector<quint32> keptIndex(size_t(t.junctions.size()), Tables::noRecord);
    struct Member
    {
        quint32 id;
        quint8 flags;
        double turn;
        bool forward;
    };
    std::vector<Member> members;
    for (int j = 0; j < t.junctions.size(); ++j) {
        const QVector<quint32> &records = t.junctions.at(j);
        const quint32 first = records.front();
        // The members lie side by side in the table, on one edge.
        const bool together = records.back() - first + 1 == quint32(records.size());
        const quint32 id0 = t.edgeIds[first];
        const quint32 u = std::min(t.corner(id0), t.corner(Tables::nextId(id0)));
        const quint32 v = std::max(t.corner(id0), t.corner(Tables::nextId(id0)));
        // The turn of each facet round the edge from u to v, seen along it, counter-clockwise: a
        // facet that runs along the edge faces the way of rising turn, one that runs against it the
        // other way.
        const Vector3f pu = t.vertices.at(int(u)), pv = t.vertices.at(int(v));
        const double e[3] = {double(pv.x) - pu.x, double(pv.y) - pu.y, double(pv.z) - pu.z};
        const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        bool known = together && length > 0.0;
        members.clear();
        if (known) {
            Point3d b1, b2;
            frameAcross(Point3d(e[0] / length, e[1] / length, e[2] / length), &b1, &b2);
            for (const quint32 pos : records) {
                const quint32 id = t.edgeIds[pos];
                const Vector3f w = t.vertices.at(int(t.corner(Tables::prevId(id))));
                const Point3d d(double(w.x) - pu.x, double(w.y) - pu.y, double(w.z) - pu.z);
                const double x = d.dot(b1);
                const double y = d.dot(b2);
                known = known && (x != 0.0 || y != 0.0) && !(t.edgeFlags[pos] & Tables::SkipFacet);
                members.push_back({id, t.edgeFlags[pos], std::atan2(y, x), t.corner(id) == u});
            }
        }
        if (known) {
            std::sort(members.begin(), members.end(),
                      [](const Member &a, const Member &b) { return a.turn < b.turn; });
            // note: two bodies that touch along a face (an assembly written unmerged) each keep their
            // facets there, lying on one another and running opposite ways along its edges. The one
            // that runs along the edge bounds the body on its side of lesser turn, the one against
            // it the body beyond, so the one along comes first. With either of the bodies' outer
            // facets at such an edge lost, leaving them unordered left the edge unpaired: the walk
            // round the lost facet's hole turned onto the other body's facet there and lost that
            // body's cut, untold. Facets alike otherwise (running the same way, or more than two)
            // cannot be ordered.
            const size_t m = members.size();
            const auto gapAfter = [&](size_t k) {
                return (k + 1 < m ? members[k + 1].turn : members[0].turn + 2 * M_PI) - members[k].turn;
            };
            for (size_t k = 0; k < m && known; ++k) {
                if (gapAfter(k) > alikeTurn)
                    continue;
                known = k + 1 < m && members[k].forward != members[k + 1].forward &&
                        gapAfter(k + 1) > alikeTurn && (k > 0 || gapAfter(m - 1) > alikeTurn);
                if (known && !members[k].forward)
                    std::swap(members[k], members[k + 1]);
                ++k;
            }
        }
        // The solid behind a facet that runs against the edge lies on its side of rising turn, up to
        // the next facet round, which bounds it when that one runs along the edge: the two are one
        // body's surface across the edge.
        std::vector<std::pair<size_t, size_t>> pairs;
        if (known) {
            const size_t m = members.size();
            for (size_t k = 0; k < m; ++k) {
                if (!members[k].forward && members[(k + 1) % m].forward)
                    pairs.push_back({k, (k + 1) % m});
            }
        }
        const bool allPaired = 2 * pairs.size() == members.size();
        if (pairs.empty() || (inconsistentOnly && allPaired)) {
            keptIndex[size_t(j)] = quint32(kept.size());
            kept.append(records);
            continue;
        }
        // The pairs side by side, partners, then the facets left, whose edge is open.
        std::vector<bool> paired(members.size(), false);
        quint32 pos = first;
        const auto place = [&](const Member &member, quint8 link) {
            const quint8 own =
                member.flags & quint8(Tables::Ascending | Tables::Descending | Tables::SkipFacet);
            t.edgeIds[pos] = member.id;
            t.edgeFlags[pos] = quint8(own | link);
            t.positions[3 * (member.id >> 2) + (member.id & 3)] = pos;
            ++pos;
        };
        for (const auto &[back, along] : pairs) {
            place(members[back], Tables::PartnerAfter);
            place(members[along], Tables::PartnerBefore);
            paired[back] = paired[along] = true;
        }
        for (size_t k = 0; k < members.size(); ++k) {
            if (!paired[k])
                place(members[k], 0);
        }
    }
    if (kept.size() == t.junctions.size())
        return;
    std::vector<std::pair<quint32, quint32>> of;
    for (const auto &[pos, index] : t.junctionOf) {
        if (keptIndex[index] != Tables::noRecord)
            of.emplace_back(pos, keptIndex[index]);
    }
    t.junctionOf.swap(of);
    t.junctions.swap(kept);
    t.countOpenRecords();
}

std::vector<std::pair<quint32, quint32>> MeshRepairs::turnedCopies(const TolerantSlicerPrivate &t)
{
    // A facet and its copy turned over both have a record on each edge they share with a third
    // facet, so both are junction facets.
    std::vector<std::pair<std::array<quint32, 3>, quint32>> keys;
    keys.reserve(t.junctionFacets.size());
    for (const quint32 f : t.junctionFacets) {
        if (f < t.meshFacetCount)
            keys.push_back({t.facetKey(f, false), f});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<quint32, quint32>> turned;
    for (const auto &key : keys) {
        const std::array<quint32, 3> copyKey = t.facetKey(key.second, true);
        const auto copy = std::lower_bound(keys.cbegin(), keys.cend(), std::make_pair(copyKey, quint32(0)));
        if (copy != keys.cend() && copy->first == copyKey)
            turned.push_back({key.second, copy->second});
    }
    std::sort(turned.begin(), turned.end());
    return turned;
}

int MeshRepairs::turnedShellFacets(const TolerantSlicerPrivate &t)
{
    // The facets held twice, once turned over, where the two are both kept or both left out by the
    // repair of holes (a part written facing both ways that has a hole, which is a sheet with a
    // rim): a facet kept whose copy was left out is held once, and one left out as a repeat when the
    // tables were made is no part of them.
    // note: a sheet written facing both ways was told beside an intact cube, and left out untold
    // beside a holed one.
    const auto keyed = [&t](quint32 f) { return t.positions[3 * f] < t.keyedRecords; };
    std::vector<std::pair<quint32, quint32>> turned;
    for (const auto &pair : turnedCopies(t)) {
        if (keyed(pair.first) && keyed(pair.second) &&
            t.facetSkipped(pair.first) == t.facetSkipped(pair.second))
            turned.push_back(pair);
    }
    if (turned.empty())
        return 0;
    // note: found by a search of the list, the places took most of the count on a torus of a
    // million facets held twice.
    const FacetPlaces indexOf(turned, t.meshFacetCount);
    // The parts: such facets joined where they share an edge. A part open along an edge (one that
    // only a facet and its copy of the part hold) is a sheet with a rim; one whose every rim edge a
    // kept facet without a copy holds too lies between bodies, each with its own facets there (two
    // bodies pressed together along a face, a wall joined all round inside a solid), and is no
    // part held twice.
    // note: a box held twice that shared one edge with a cube, ignored for that edge, was lost
    // from every layer, untold.
    DisjointSets parts(turned.size());
    std::vector<quint32> rims(turned.size(), 0), joinedRims(turned.size(), 0);
    const auto edgeOf = [&t](quint32 pos) {
        const quint32 id = t.edgeIds[pos], a = t.corner(id), b = t.corner(Tables::nextId(id));
        return std::make_pair(std::min(a, b), std::max(a, b));
    };
    for (quint32 k = 0; k < quint32(turned.size()); ++k) {
        for (quint32 c = 0; c < 3; ++c) {
            const quint32 pos = t.positions[3 * turned[k].first + c];
            const auto edge = edgeOf(pos);
            quint32 first = pos, last = pos + 1;
            while (first > 0 && edgeOf(first - 1) == edge)
                --first;
            while (last < t.keyedRecords && edgeOf(last) == edge)
                ++last;
            quint32 held = 0, others = 0;
            for (quint32 other = first; other < last; ++other) {
                const size_t at = indexOf(t.edgeIds[other] >> 2);
                if (at != turned.size()) {
                    parts.join(quint32(at), k);
                    ++held;
                } else if (!(t.edgeFlags[other] & Tables::SkipFacet)) {
                    ++others;
                }
            }
            if (held <= 2) {
                ++rims[k];
                joinedRims[k] += others > 0 ? 1 : 0;
            }
        }
    }
    for (quint32 k = 0; k < quint32(turned.size()); ++k) {
        const quint32 r = parts.find(k);
        if (r != k) {
            rims[r] += rims[k];
            joinedRims[r] += joinedRims[k];
        }
    }
    const auto between = [&](quint32 r) { return rims[r] > 0 && joinedRims[r] == rims[r]; };

    // Nor is a part that lies in the material of the rest of the mesh (a body that fills a hollow,
    // whose facets the hollow's repeat turned over): the layers hold it. The winding number of the
    // rest about points of the part (facet and copy cancel in it) tells: the part lies in the rest's
    // material where no point lies clearly outside it and one clearly inside (a point on the rest's
    // surface, as where the part rests on it, tells neither).
    // note: a cube whose hollow a box filled exactly was told that a part of it is held twice; a box
    // held twice resting on a cube, whose one point lay on the cube's top, was lost untold.
    std::vector<std::vector<quint32>> members(turned.size());
    for (quint32 k = 0; k < quint32(turned.size()); ++k) {
        if (!between(parts.find(k)))
            members[parts.find(k)].push_back(k);
    }
    // A few points of each part, spread over its facets. A part with a point outside the box of the
    // rest's corners lies outside its material; the others are weighed by solid angles, as far as a
    // budget goes: the parts beyond it are taken to lie in material, untold, rather than told at
    // random.
    // note: a point weighed for each of 64 bodies filling the hollows of a slab of 2 M facets took
    // five times the slicing of the slab.
    constexpr int pointsPerPart = 4;
    constexpr double budget = 4e7;
    const quint32 vertexCount = quint32(t.vertices.size());
    const auto isRest = [&](quint32 f) {
        return !t.facetSkipped(f) && indexOf(f) == turned.size() && t.corner(4 * f) < vertexCount &&
               t.corner(4 * f + 1) < vertexCount && t.corner(4 * f + 2) < vertexCount;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    std::array<double, 3> low{infinity, infinity, infinity}, high{-infinity, -infinity, -infinity};
    quint64 restFacets = 0;
    for (quint32 f = 0; f < t.meshFacetCount; ++f) {
        if (!isRest(f))
            continue;
        ++restFacets;
        for (quint32 c = 0; c < 3; ++c) {
            const Vector3f &v = t.vertices[int(t.corner(4 * f + c))];
            const double xyz[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                low[size_t(k)] = std::min(low[size_t(k)], xyz[k]);
                high[size_t(k)] = std::max(high[size_t(k)], xyz[k]);
            }
        }
    }
    struct Point
    {
        std::array<double, 3> at;
        quint32 part;
    };
    std::vector<Point> points;
    std::vector<quint8> tested(turned.size(), 0), outside(turned.size(), 0), inside(turned.size(), 0);
    for (quint32 r = 0; r < quint32(turned.size()); ++r) {
        const std::vector<quint32> &part = members[r];
        if (part.empty())
            continue;
        const size_t count = std::min<size_t>(part.size(), pointsPerPart);
        std::vector<std::array<double, 3>> own;
        for (size_t i = 0; i < count; ++i) {
            const quint32 f = turned[part[i * part.size() / count]].first;
            std::array<double, 3> sum{};
            for (quint32 c = 0; c < 3; ++c) {
                const Vector3f &v = t.vertices[int(t.corner(4 * f + c))];
                sum[0] += double(v.x) / 3.0;
                sum[1] += double(v.y) / 3.0;
                sum[2] += double(v.z) / 3.0;
            }
            own.push_back(sum);
        }
        const bool beyond = std::any_of(own.cbegin(), own.cend(), [&](const std::array<double, 3> &p) {
            return p[0] < low[0] || p[0] > high[0] || p[1] < low[1] || p[1] > high[1] || p[2] < low[2] ||
                   p[2] > high[2];
        });
        if (beyond) {
            tested[r] = outside[r] = 1;
            continue;
        }
        if (double(points.size() + count) * double(restFacets) > budget)
            continue;
        tested[r] = 1;
        for (const std::array<double, 3> &p : own)
            points.push_back({p, r});
    }
    // The sums in parts of the facets, each part's own, added in order: the same on any number of
    // threads.
    constexpr quint32 sumParts = 64;
    std::vector<double> partial(size_t(sumParts) * points.size(), 0.0);
    if (!points.empty()) {
        WorkerTeam team(restFacets * points.size() >= 1000000
                            ? std::min(platform::usableProcessors(), Tables::maxLanes)
                            : 1u);
        team.runParts(t.meshFacetCount, sumParts, [&](quint32 at, quint64 from, quint64 to) {
            double *sums = &partial[size_t(at) * points.size()];
            for (quint32 f = quint32(from); f < quint32(to); ++f) {
                if (!isRest(f))
                    continue;
                const Vector3f &va = t.vertices[int(t.corner(4 * f))],
                               &vb = t.vertices[int(t.corner(4 * f + 1))],
                               &vc = t.vertices[int(t.corner(4 * f + 2))];
                for (size_t i = 0; i < points.size(); ++i)
                    sums[i] += solidAngle(points[i].at, va, vb, vc);
            }
        });
    }
    std::vector<double> winding(points.size(), 0.0);
    for (quint32 at = 0; at < sumParts; ++at) {
        for (size_t i = 0; i < points.size(); ++i)
            winding[i] += partial[size_t(at) * points.size() + i];
    }
    // Per part, whether a point lies clearly outside the rest's material, and one clearly inside.
    for (size_t i = 0; i < points.size(); ++i) {
        const double w = std::abs(winding[i]) / (4.0 * M_PI);
        outside[points[i].part] |= w < 0.25 ? 1 : 0;
        inside[points[i].part] |= w > 0.75 ? 1 : 0;
    }
    int held = 0;
    for (quint32 k = 0; k < quint32(turned.size()); ++k) {
        const quint32 r = parts.find(k);
        held += tested[r] && (outside[r] || !inside[r]) ? 1 : 0;
    }
    return held;
}

void MeshRepairs::dropTurnedSheets(TolerantSlicerPrivate &t)
{
    // note: a box with three of its facets round one corner held again turned over had every edge
    // the copies share paired copy to copy, as the box's own facets there are paired. The copies
    // made one sheet whose rim was filled by a cap across the box's corner, inside it, which the
    // sheet turned over then cut out of every layer, untold: nothing bounds a fill to lie on the
    // facets the sheet repeats, the one cap that closes it to nothing.
    const std::vector<std::pair<quint32, quint32>> turned = turnedCopies(t);
    if (turned.empty())
        return;
    // The place of each in the list.
    // note: looked up by a search of the list while the sheets were walked, the places took two
    // fifths of the tracing of a torus of a million facets with half of them held again turned over.
    const FacetPlaces indexOf(turned, t.meshFacetCount);
    const auto partnerOf = [&t](quint32 pos) {
        return t.edgeFlags[pos] & (Tables::PartnerAfter | Tables::PartnerBefore) ? t.edgeIds[t.link(pos)] >> 2
                                                                                 : Tables::noRecord;
    };
    // The sheets: such facets joined by the edges they are paired across, with their loners,
    // facets without a copy paired with such facets alone and open elsewhere (the copy of a facet
    // the mesh lost as well, which has no twin left). A sheet is left out where it is paired with
    // no other facet but those it repeats and its loners, and has a rim: an open edge, or one
    // paired with the facet it repeats (a facet beside it lost), which opens. The sheets without
    // loners are taken first; then those with them, the smaller first, each kept where the sheet
    // it repeats was left out (a part mostly held twice, facets of both lost).
    // note: with a facet lost beside such a sheet, a copy paired with the facet it repeats joined
    // the sheet to that hole.
    // note: a chamfered plate with twenty of its facets held again turned over, some of them lost,
    // kept the sheet for their copies and lost its bottom fifteen layers, untold.
    // note: a box with eight of its facets held again turned over and one of the other four lost
    // had the other three loners of the sheet of the eight; taken first, that sheet was left out,
    // then the copies, and the box was lost, untold.
    const auto isLoner = [&](quint32 g) {
        for (quint32 c = 0; c < 3; ++c) {
            const quint32 pos = t.positions[3 * g + c];
            if (t.isOpenRecord(pos))
                continue;
            const quint32 partner = partnerOf(pos);
            if (partner == Tables::noRecord || indexOf(partner) == turned.size())
                return false;
        }
        return true;
    };
    struct Sheet
    {
        std::vector<quint32> facets; // those with copies, then the loners
        size_t withCopies = 0;
        std::vector<quint32> rims;
        bool joined = false, open = false;
    };
    std::vector<quint32> walk;
    std::unordered_set<quint32> lonersMet;
    // Walks the sheet of turned[first], marking its facets with copies in seen.
    const auto walkSheet = [&](size_t first, std::vector<quint8> &seen) {
        Sheet sheet;
        std::vector<quint32> loners;
        seen[first] = 1;
        sheet.facets.assign(1, turned[first].first);
        walk.assign(1, turned[first].first);
        // The whole sheet is walked, so that no part of it is taken for a sheet of its own.
        for (size_t k = 0; k < walk.size(); ++k) {
            const quint32 f = walk[k];
            // A loner has no copy.
            const size_t at = indexOf(f);
            const quint32 twin = at < turned.size() ? turned[at].second : Tables::noRecord;
            for (quint32 c = 0; c < 3; ++c) {
                const quint32 pos = t.positions[3 * f + c];
                if (t.isOpenRecord(pos)) {
                    sheet.open = true;
                    continue;
                }
                // Not open and not paired: a junction whose facets could not be paired.
                const quint32 g = partnerOf(pos);
                if (g == Tables::noRecord) {
                    sheet.joined = true;
                    continue;
                }
                const size_t other = indexOf(g);
                if (other == turned.size()) {
                    if (!isLoner(g)) {
                        sheet.joined = true;
                    } else if (lonersMet.insert(g).second) {
                        loners.push_back(g);
                        walk.push_back(g);
                    }
                } else if (g == twin) {
                    sheet.rims.push_back(t.link(pos));
                } else if (!seen[other]) {
                    seen[other] = 1;
                    sheet.facets.push_back(g);
                    walk.push_back(g);
                }
            }
        }
        sheet.withCopies = sheet.facets.size();
        sheet.facets.insert(sheet.facets.end(), loners.cbegin(), loners.cend());
        for (const quint32 g : loners)
            lonersMet.erase(g);
        return sheet;
    };
    quint32 dropped = 0;
    const auto drop = [&](const Sheet &sheet) {
        for (const quint32 f : sheet.facets)
            t.skipFacet(f);
        for (const quint32 pos : sheet.rims)
            t.edgeFlags[pos] &= quint8(~(Tables::PartnerAfter | Tables::PartnerBefore));
        dropped += quint32(sheet.facets.size());
    };
    const auto droppable = [](const Sheet &sheet) {
        return !sheet.joined && (sheet.open || !sheet.rims.empty());
    };
    std::vector<quint8> decided(turned.size(), 0), seen(turned.size(), 0);
    for (size_t first = 0; first < turned.size(); ++first) {
        if (seen[first])
            continue;
        const Sheet sheet = walkSheet(first, seen);
        if (sheet.facets.size() != sheet.withCopies)
            continue;
        for (const quint32 f : sheet.facets)
            decided[indexOf(f)] = 1;
        if (droppable(sheet))
            drop(sheet);
    }
    std::vector<Sheet> withLoners;
    seen = decided;
    for (size_t first = 0; first < turned.size(); ++first) {
        if (!seen[first]) {
            Sheet sheet = walkSheet(first, seen);
            if (droppable(sheet))
                withLoners.push_back(std::move(sheet));
        }
    }
    std::stable_sort(withLoners.begin(), withLoners.end(),
                     [](const Sheet &a, const Sheet &b) { return a.facets.size() < b.facets.size(); });
    for (const Sheet &sheet : withLoners) {
        const auto begin = sheet.facets.cbegin(), end = begin + qptrdiff(sheet.withCopies);
        if (std::none_of(begin, end, [&](quint32 f) { return t.facetSkipped(turned[indexOf(f)].second); }))
            drop(sheet);
    }
    if (dropped == 0)
        return;
    qDebug("TolerantSlicer.dropTurnedSheets left out %u %s turned over against others", dropped,
           byCount(dropped, "facet", "facets"));
    t.countOpenRecords();
}

} // namespace geom
