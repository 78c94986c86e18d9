/*
 * Builds and queries a tree of boxes over a mesh's facets, for finding the nearest facet a ray
 * meets. The constructor skips facets with a non-finite corner and takes the box of the remaining
 * facets' centres. It gives each facet a 30-bit curve code from its centre's place in that box and
 * radix-sorts the codes, keeping the facet positions in m_order. buildLevels then boxes every
 * LeafSize facets of that order and pairs boxes level by level up to one root. nearestHit walks
 * that tree depth first and narrows its range as hits are found; large meshes are split over a
 * WorkerTeam's lanes, four parts per lane.
 */
#include "geom/mesh/facetlocator.h"

#include "geom/core/workerthreads.h"
#include "geom/mesh/stlmesh.h"
#include "platform/processors.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace geom {

namespace {

constexpr int CurveBits = 10; // per axis: 2^30 cells along the curve
constexpr quint32 CurveCells = 1u << CurveBits;
// Ten-bit digits: the three passes from bit 32 cover the 30 code bits, with 1024 counters per
// part.
constexpr int RadixBits = 10;
constexpr size_t RadixDigits = size_t(1) << RadixBits;
// Below this many facets the build runs on the calling thread alone.
constexpr int ParallelFacets = 200000;
// Caps the lanes a large build uses, whatever the processor count.
constexpr unsigned MaxLanes = 8;
// The key of a facet left out, dropped once sorted.
constexpr quint64 LeftOut = ~quint64(0);

// The low ten bits of v moved to every third bit.
quint32 spreadBits(quint32 v)
{
    // Worked example: v = 5 (bits 0 and 2) gives bits 0 and 6, so 65. Masking first keeps any
    // higher bits from landing in the result.
    v &= CurveCells - 1;
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

bool isFinitePoint(const Vector3f &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float component(const Vector3f &v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Stable sort of the keys by their bits from `low` up to `high`, ten at a time, each pass shared
// out in the team's parts: every part counts its digits, then moves its keys to where the parts
// before it and the smaller digits end.
void radixSort(std::vector<quint64> &keys, int low, int high, WorkerTeam &team, quint32 parts)
{
    std::vector<quint64> scratch(keys.size());
    std::vector<size_t> counts(size_t(parts) * RadixDigits);
    const quint64 count = keys.size();
    // The 64-bit product keeps count * part from overflowing; part `parts` ends exactly at count.
    const auto partBegin = [count, parts](quint32 part) { return size_t(count * part / parts); };
    for (int shift = low; shift < high; shift += RadixBits) {
        const quint64 mask = RadixDigits - 1;
        std::fill(counts.begin(), counts.end(), 0);
        team.run(parts, [&](quint32 part) {
            size_t *own = &counts[size_t(part) * RadixDigits];
            for (size_t i = partBegin(part); i < partBegin(part + 1); ++i)
                ++own[(keys[i] >> shift) & mask];
        });
        // Offsets run digit by digit and, within a digit, part by part, so earlier parts' keys of
        // a digit land first and the sort stays stable. Example, two parts, digit 0 counts 3 and
        // 2, digit 1 counts 1 and 4: offsets 0, 3, 5, 6.
        size_t start = 0;
        for (size_t digit = 0; digit < RadixDigits; ++digit) {
            for (quint32 part = 0; part < parts; ++part) {
                size_t &c = counts[size_t(part) * RadixDigits + digit];
                const size_t n = c;
                c = start;
                start += n;
            }
        }
        team.run(parts, [&](quint32 part) {
            size_t *own = &counts[size_t(part) * RadixDigits];
            for (size_t i = partBegin(part); i < partBegin(part + 1); ++i)
                scratch[own[(keys[i] >> shift) & mask]++] = keys[i];
        });
        // After each swap `keys` holds the pass's result, so any number of passes ends in `keys`.
        keys.swap(scratch);
    }
}

// Where the ray is inside the box for t in [from, to]: the first such t goes to *entry.
bool entersBox(const float *min, const float *max, const util2D::Ray3d &ray, double from, double to,
               double *entry)
{
    // note: a facet in an axis plane has a flat box, which a ray meets at a single t; rounding
    // of the two quotients must not lose it.
    constexpr double slack = 1e-12;
    double low = from;
    double high = to;
    for (int k = 0; k < 3; ++k) {
        const double o = ray.origin[k];
        const double d = ray.direction[k];
        // A ray parallel to this slab meets the box only if its origin lies within the slab, for
        // any t.
        if (d == 0) {
            if (o < min[k] || o > max[k])
                return false;
            continue;
        }
        double t0 = (min[k] - o) / d;
        double t1 = (max[k] - o) / d;
        // A negative direction meets the max plane first.
        if (t0 > t1)
            std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
    }
    if (!(low <= high + slack * std::max(1.0, std::fabs(high))))
        return false;
    *entry = low;
    return true;
}

} // namespace

// The lists are taken as implicitly shared copies of the mesh's own.
FacetLocator::FacetLocator(const StlMesh &mesh)
    : FacetLocator(mesh.vertices(), mesh.indices())
{}

FacetLocator::FacetLocator(QVector<Vector3f> vertices, QVector<IndexedFacet> facets)
    : m_vertices(std::move(vertices))
    , m_facets(std::move(facets))
{
    const int count = m_facets.size();
    // One lane below ParallelFacets; otherwise the usable processors, at most MaxLanes.
    WorkerTeam team(count >= ParallelFacets ? std::min(platform::usableProcessors(), MaxLanes) : 1u);
    // Several parts per lane even out uneven work between lanes.
    const quint32 parts = team.lanes() == 1 ? 1u : 4 * team.lanes();
    const auto partBegin = [count, parts](quint32 part) { return int(qint64(count) * part / parts); };
    const auto finite = [this](const IndexedFacet &f) {
        return isFinitePoint(m_vertices.at(f.a)) && isFinitePoint(m_vertices.at(f.b)) &&
               isFinitePoint(m_vertices.at(f.c));
    };
    const auto centreOf = [this](const IndexedFacet &f, int axis) {
        const float a = component(m_vertices.at(f.a), axis), b = component(m_vertices.at(f.b), axis),
                    c = component(m_vertices.at(f.c), axis);
        // Halving before adding keeps min + max from overflowing near FLT_MAX.
        return 0.5f * std::min({a, b, c}) + 0.5f * std::max({a, b, c});
    };

    // The curve runs over the box of the facets' centres.
    std::vector<Box> partBoxes(parts, Box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}});
    team.run(parts, [&](quint32 part) {
        Box &box = partBoxes[part];
        for (int i = partBegin(part); i < partBegin(part + 1); ++i) {
            const IndexedFacet &f = m_facets.at(i);
            if (!finite(f))
                continue;
            for (int axis = 0; axis < 3; ++axis) {
                const float centre = centreOf(f, axis);
                box.min[axis] = std::min(box.min[axis], centre);
                box.max[axis] = std::max(box.max[axis], centre);
            }
        }
    });
    Box centres = partBoxes.front();
    for (const Box &box : partBoxes) {
        for (int axis = 0; axis < 3; ++axis) {
            centres.min[axis] = std::min(centres.min[axis], box.min[axis]);
            centres.max[axis] = std::max(centres.max[axis], box.max[axis]);
        }
    }

    // Skipped facets keep LeftOut and are dropped after the sort by comparing the whole key.
    std::vector<quint64> keys(size_t(count), LeftOut);
    team.run(parts, [&](quint32 part) {
        for (int i = partBegin(part); i < partBegin(part + 1); ++i) {
            const IndexedFacet &f = m_facets.at(i);
            if (!finite(f))
                continue;
            quint32 code = 0;
            for (int axis = 0; axis < 3; ++axis) {
                const double extent = double(centres.max[axis]) - centres.min[axis];
                const double place =
                    extent > 0 ? (double(centreOf(f, axis)) - centres.min[axis]) / extent : 0.0;
                // Shifting by axis interleaves x, y and z at bits 0, 1 and 2 of each triple.
                code |= spreadBits(std::min(CurveCells - 1, quint32(place * CurveCells))) << axis;
            }
            // The code in the high half decides the order; the low half carries the facet position
            // and is left out of the sort.
            keys[size_t(i)] = quint64(code) << 32 | quint64(i);
        }
    });
    // Equal codes keep the facet list's order, which already runs along the sorted vertices.
    radixSort(keys, 32, 32 + 3 * CurveBits, team, parts);
    m_order.reserve(keys.size());
    for (quint64 key : keys) {
        if (key != LeftOut)
            m_order.push_back(qint32(key & 0xffffffffu));
    }
    // Frees the keys before the boxes are built.
    keys = std::vector<quint64>();
    buildLevels(team);
}

int FacetLocator::leafEnd(int leaf) const
{
    // The last leaf may be short: 20 facets make leaves [0,8), [8,16), [16,20).
    return std::min(int(m_order.size()), (leaf + 1) * LeafSize);
}

void FacetLocator::buildLevels(WorkerTeam &team)
{
    // Rounds up; with no facets kept no level is built, and nearestHit then finds nothing.
    const int leaves = (int(m_order.size()) + LeafSize - 1) / LeafSize;
    if (leaves == 0)
        return;
    std::vector<Box> boxes(static_cast<size_t>(leaves));
    const quint32 parts = team.lanes() == 1 ? 1u : 4 * team.lanes();
    // Each call fills the leaf boxes in [first, end); leaves do not overlap, so parts write
    // disjoint boxes.
    team.runParts(quint64(leaves), parts, [&](quint32, quint64 first, quint64 end) {
        for (int leaf = int(first); leaf < int(end); ++leaf) {
            Box &box = boxes[size_t(leaf)];
            // Leaf boxes span every corner of their facets, not just the centres used for the
            // order.
            std::fill(std::begin(box.min), std::end(box.min), FLT_MAX);
            std::fill(std::begin(box.max), std::end(box.max), -FLT_MAX);
            for (int k = leafBegin(leaf); k < leafEnd(leaf); ++k) {
                const IndexedFacet &f = m_facets.at(m_order[size_t(k)]);
                for (qint32 index : {f.a, f.b, f.c}) {
                    const Vector3f &v = m_vertices.at(index);
                    for (int axis = 0; axis < 3; ++axis) {
                        box.min[axis] = std::min(box.min[axis], component(v, axis));
                        box.max[axis] = std::max(box.max[axis], component(v, axis));
                    }
                }
            }
        }
    });
    m_levels.push_back(std::move(boxes));
    while (m_levels.back().size() > 1) {
        const std::vector<Box> &below = m_levels.back();
        // An odd last box rises alone: 5 leaves give levels of 5, 3, 2 and 1 boxes.
        std::vector<Box> above((below.size() + 1) / 2);
        for (size_t i = 0; i < above.size(); ++i) {
            above[i] = below[2 * i];
            if (2 * i + 1 < below.size()) {
                const Box &other = below[2 * i + 1];
                for (int axis = 0; axis < 3; ++axis) {
                    above[i].min[axis] = std::min(above[i].min[axis], other.min[axis]);
                    above[i].max[axis] = std::max(above[i].max[axis], other.max[axis]);
                }
            }
        }
        m_levels.push_back(std::move(above));
    }
}

qint64 FacetLocator::byteSize() const
{
    // Counts only the order and the boxes; the vertex and facet lists are shared with the mesh.
    qint64 bytes = qint64(m_order.capacity()) * qint64(sizeof(qint32));
    for (const std::vector<Box> &level : m_levels)
        bytes += qint64(level.capacity()) * qint64(sizeof(Box));
    return bytes;
}

FacetLocator::Hit FacetLocator::nearestHit(const util2D::Ray3d &ray, double from, double to,
                                           const Filter &filter) const
{
    Hit best;
    // A negative or NaN range, like an empty tree, returns facet -1.
    if (m_levels.empty() || !(from <= to))
        return best;
    struct Node
    {
        double entry;
        int level;
        int index;
    };
    // Depth first, the nearer child first: two entries per level at most.
    std::array<Node, 2 * 64> stack;
    int size = 0;
    const int top = int(m_levels.size()) - 1;
    double entry = 0;
    if (!entersBox(m_levels[size_t(top)][0].min, m_levels[size_t(top)][0].max, ray, from, to, &entry))
        return best;
    stack[size++] = {entry, top, 0};
    double limit = to;
    while (size > 0) {
        const Node node = stack[size_t(--size)];
        // A box entered beyond the nearest hit so far cannot hold a nearer one.
        if (node.entry > limit)
            continue;
        if (node.level == 0) {
            for (int k = leafBegin(node.index); k < leafEnd(node.index); ++k) {
                const int facet = m_order[size_t(k)];
                const IndexedFacet &f = m_facets.at(facet);
                util2D::RayTriangleHit at;
                if (!util2D::rayHitsTriangle(ray, m_vertices.at(f.a), m_vertices.at(f.b), m_vertices.at(f.c),
                                             &at))
                    continue;
                // Only a strictly nearer hit replaces the best, so on equal t the first one tested
                // stays.
                if (at.t < from || at.t > limit || (best.facet >= 0 && at.t >= best.at.t))
                    continue;
                // The filter sees only hits that would otherwise become the best.
                if (filter && !filter(facet, at))
                    continue;
                best = {facet, at};
                // Later boxes and facets are tested against the shortened range [from, limit].
                limit = at.t;
            }
            continue;
        }
        const std::vector<Box> &below = m_levels[size_t(node.level - 1)];
        Node children[2];
        int found = 0;
        for (int c = 2 * node.index; c < std::min(2 * node.index + 2, int(below.size())); ++c) {
            if (entersBox(below[size_t(c)].min, below[size_t(c)].max, ray, from, limit, &entry))
                children[found++] = {entry, node.level - 1, c};
        }
        // The nearer child is pushed last, so it is popped and searched first.
        if (found == 2 && children[0].entry < children[1].entry)
            std::swap(children[0], children[1]);
        for (int c = 0; c < found; ++c)
            stack[size_t(size++)] = children[c];
    }
    return best;
}

} // namespace geom
