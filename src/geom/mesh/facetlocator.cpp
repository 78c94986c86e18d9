#include "geom/mesh/facetlocator.h"

#include "geom/mesh/stlmesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace geom {

namespace {

constexpr int CurveBits = 10; // per axis: 2^30 cells along the curve
constexpr quint32 CurveCells = 1u << CurveBits;
constexpr int RadixBits = 10;

// The low ten bits of v moved to every third bit.
quint32 spreadBits(quint32 v)
{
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

// Stable sort of the keys by their bits from `low` up to `high`, ten at a time.
void radixSort(std::vector<quint64> &keys, int low, int high)
{
    std::vector<quint64> scratch(keys.size());
    std::vector<size_t> counts(size_t(1) << RadixBits);
    for (int shift = low; shift < high; shift += RadixBits) {
        std::fill(counts.begin(), counts.end(), 0);
        const quint64 mask = (quint64(1) << RadixBits) - 1;
        for (quint64 key : keys)
            ++counts[(key >> shift) & mask];
        size_t start = 0;
        for (size_t &count : counts) {
            const size_t n = count;
            count = start;
            start += n;
        }
        for (quint64 key : keys)
            scratch[counts[(key >> shift) & mask]++] = key;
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
        if (d == 0) {
            if (o < min[k] || o > max[k])
                return false;
            continue;
        }
        double t0 = (min[k] - o) / d;
        double t1 = (max[k] - o) / d;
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

FacetLocator::FacetLocator(const StlMesh &mesh)
    : m_vertices(mesh.vertices())
    , m_facets(mesh.indices())
{
    const int count = m_facets.size();
    const auto corner = [this](qint32 i) -> const Vector3f & { return m_vertices.at(i); };

    // The curve runs over the box of the facets' centres.
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float high[3] = {-low[0], -low[1], -low[2]};
    const auto centreOf = [&](const IndexedFacet &f, int axis) {
        const float a = component(corner(f.a), axis), b = component(corner(f.b), axis),
                    c = component(corner(f.c), axis);
        return 0.5f * std::min({a, b, c}) + 0.5f * std::max({a, b, c});
    };
    std::vector<quint64> keys;
    keys.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const IndexedFacet &f = m_facets.at(i);
        if (!isFinitePoint(corner(f.a)) || !isFinitePoint(corner(f.b)) || !isFinitePoint(corner(f.c)))
            continue;
        for (int axis = 0; axis < 3; ++axis) {
            const float centre = centreOf(f, axis);
            low[axis] = std::min(low[axis], centre);
            high[axis] = std::max(high[axis], centre);
        }
        keys.push_back(quint64(i));
    }
    for (quint64 &key : keys) {
        const IndexedFacet &f = m_facets.at(int(key));
        quint32 code = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double extent = double(high[axis]) - low[axis];
            const double place = extent > 0 ? (double(centreOf(f, axis)) - low[axis]) / extent : 0.0;
            const quint32 cell = std::min(CurveCells - 1, quint32(place * CurveCells));
            code |= spreadBits(cell) << axis;
        }
        key |= quint64(code) << 32;
    }
    // Equal codes keep the facet list's order, which already runs along the sorted vertices.
    radixSort(keys, 32, 32 + 3 * CurveBits);
    m_order.reserve(keys.size());
    for (quint64 key : keys)
        m_order.push_back(qint32(key & 0xffffffffu));
    keys = std::vector<quint64>();
    buildLevels();
}

int FacetLocator::leafEnd(int leaf) const
{
    return std::min(int(m_order.size()), (leaf + 1) * LeafSize);
}

void FacetLocator::buildLevels()
{
    const int leaves = (int(m_order.size()) + LeafSize - 1) / LeafSize;
    if (leaves == 0)
        return;
    std::vector<Box> boxes(static_cast<size_t>(leaves));
    for (int leaf = 0; leaf < leaves; ++leaf) {
        Box &box = boxes[size_t(leaf)];
        std::fill(std::begin(box.min), std::end(box.min), std::numeric_limits<float>::max());
        std::fill(std::begin(box.max), std::end(box.max), -std::numeric_limits<float>::max());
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
    m_levels.push_back(std::move(boxes));
    while (m_levels.back().size() > 1) {
        const std::vector<Box> &below = m_levels.back();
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
    qint64 bytes = qint64(m_order.capacity()) * qint64(sizeof(qint32));
    for (const std::vector<Box> &level : m_levels)
        bytes += qint64(level.capacity()) * qint64(sizeof(Box));
    return bytes;
}

FacetLocator::Hit FacetLocator::nearestHit(const util2D::Ray3d &ray, double from, double to,
                                           const Filter &filter) const
{
    Hit best;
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
                if (at.t < from || at.t > limit || (best.facet >= 0 && at.t >= best.at.t))
                    continue;
                if (filter && !filter(facet, at))
                    continue;
                best = {facet, at};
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
        if (found == 2 && children[0].entry < children[1].entry)
            std::swap(children[0], children[1]);
        for (int c = 0; c < found; ++c)
            stack[size_t(size++)] = children[c];
    }
    return best;
}

} // namespace geom
