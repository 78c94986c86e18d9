// The nearest open end of a crack on one level, for the slicer's crack bridges.

#include "geom/slicing/crackends_p.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace geom {

namespace {

// Ends per cell along the level's contours, and cells per end at most.
const double endsPerCell = 4.0;
const double cellsPerEnd = 2.0;
// A rounded distance is at least this share of the square of the exact one: each float coordinate
// difference is off by at most 2^-24 of itself.
const double roundedShare = 1.0 - 1e-6;

// The cell index of coordinate v in a grid from low in cells of 1 / perLength, clamped to the count.
int cellIndex(float v, double low, double perLength, int count)
{
    const double cell = (double(v) - low) * perLength;
    if (!(cell >= 0.0))
        return 0;
    return cell >= double(count - 1) ? count - 1 : int(cell);
}

} // namespace

void CrackEnds::clear()
{
    m_nodes.clear();
    m_cellStart.clear();
    m_cellUnused.clear();
    m_allCellUnused.clear();
    m_used.clear();
    m_unused = 0;
    m_positions.clear();
    m_nodeOf.clear();
    m_nodeCell.clear();
    m_spanStart.clear();
    m_spanWidth = 1;
    m_built = false;
}

int CrackEnds::column(float x) const
{
    return cellIndex(x, m_left, m_perSide, m_columns);
}

int CrackEnds::row(float y) const
{
    return cellIndex(y, m_bottom, m_perSide, m_rows);
}

void CrackEnds::build(const std::vector<End> &ends)
{
    clear();
    const quint32 n = quint32(ends.size());
    m_positions.reserve(n);
    for (const End &end : ends)
        m_positions.push_back(end.position);

    // The grid: cells of a few ends each along a curve that spans the ends' bounds, unless that
    // makes more cells than cellsPerEnd per end.
    double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
    for (quint32 i = 0; i < n; ++i) {
        const double x = ends[i].point.x, y = ends[i].point.y;
        left = i == 0 ? x : std::min(left, x);
        right = i == 0 ? x : std::max(right, x);
        bottom = i == 0 ? y : std::min(bottom, y);
        top = i == 0 ? y : std::max(top, y);
    }
    const double width = right - left, height = top - bottom;
    double side = std::max(endsPerCell * (width + height) / std::max(1u, n),
                           std::sqrt(width * height / (cellsPerEnd * std::max(1u, n))));
    if (!(side > 0.0) || !std::isfinite(side))
        side = 1.0;
    m_left = left;
    m_bottom = bottom;
    m_side = side;
    m_perSide = 1.0 / side;
    m_columns = int(std::min(width / side + 1.0, double(n) + 1.0));
    m_rows = int(std::min(height / side + 1.0, double(n) + 1.0));
    // note: cell sides are computed in double from float points; a millionth of the grid's
    // distance from the origin covers their rounding many times over.
    m_slack = 1e-6 * (std::abs(left) + std::abs(bottom) + width + height + side);

    // A counting sort by cell; ends come in index order, so each cell's stay in it.
    const size_t cells = size_t(m_columns) * size_t(m_rows);
    m_cellStart.assign(cells + 1, 0u);
    for (const End &end : ends)
        ++m_cellStart[cellOf(end.point) + 1];
    for (size_t c = 0; c < cells; ++c)
        m_cellStart[c + 1] += m_cellStart[c];
    m_nodes.resize(n);
    m_nodeOf.assign(n, 0u);
    m_nodeCell.assign(n, 0u);
    std::vector<quint32> next(m_cellStart.begin(), m_cellStart.end() - 1);
    for (quint32 i = 0; i < n; ++i) {
        const quint32 cell = cellOf(ends[i].point);
        const quint32 node = next[cell]++;
        m_nodes[node] = {ends[i].crack, i, ends[i].point};
        m_nodeOf[i] = node;
        m_nodeCell[node] = cell;
    }
    m_allCellUnused.resize(cells);
    for (size_t c = 0; c < cells; ++c)
        m_allCellUnused[c] = m_cellStart[c + 1] - m_cellStart[c];
    m_cellUnused = m_allCellUnused;
    m_used.assign(n, quint8(0));
    m_unused = n;

    if (n > 0) {
        const quint64 range = quint64(m_positions.back()) - m_positions.front() + 1;
        m_spanWidth = quint32((range + n - 1) / n);
        m_spanStart.assign(size_t(n) + 1, n);
        for (quint32 i = n; i-- > 0;)
            m_spanStart[(m_positions[i] - m_positions.front()) / m_spanWidth] = i;
        for (quint32 span = n; span-- > 0;)
            m_spanStart[span] = std::min(m_spanStart[span], m_spanStart[span + 1]);
    }
    m_built = true;
}

int CrackEnds::indexOf(quint32 position) const
{
    if (m_positions.empty() || position < m_positions.front() || position > m_positions.back())
        return none;
    const quint32 span = (position - m_positions.front()) / m_spanWidth;
    const auto first = m_positions.begin() + m_spanStart[span];
    const auto last = m_positions.begin() + m_spanStart[span + 1];
    const auto it = std::lower_bound(first, last, position);
    return it != last && *it == position ? int(it - m_positions.begin()) : none;
}

void CrackEnds::searchCell(int column, int row, quint32 crack, const Vector2f &p, Best &best) const
{
    const size_t cell = size_t(row) * size_t(m_columns) + size_t(column);
    if (m_cellUnused[cell] == 0)
        return;
    for (quint32 node = m_cellStart[cell]; node < m_cellStart[cell + 1]; ++node) {
        const Node &candidate = m_nodes[node];
        if (m_used[node] || candidate.crack != crack)
            continue;
        const double d = distance(candidate.point, p);
        if (!best.found || d < best.distance ||
            (d == best.distance && candidate.index < m_nodes[best.node].index)) {
            best.distance = d;
            best.node = node;
            best.found = true;
        }
    }
}

int CrackEnds::nearest(quint32 crack, const Vector2f &p) const
{
    if (m_unused == 0)
        return none;
    const int cx = column(p.x), cy = row(p.y);
    Best best;
    // Ring r holds the cells r columns or rows from p's cell; every cell r or more away lies beyond
    // one of the four lines r cells out that still have cells past them.
    for (int r = 0;; ++r) {
        const bool toLeft = cx - r >= 0, toRight = cx + r < m_columns;
        const bool below = cy - r >= 0, above = cy + r < m_rows;
        if (!toLeft && !toRight && !below && !above)
            break;
        if (r == 0) {
            searchCell(cx, cy, crack, p, best);
            continue;
        }
        if (best.found) {
            double gap = std::numeric_limits<double>::infinity();
            if (toLeft)
                gap = std::min(gap, double(p.x) - (m_left + double(cx - r + 1) * m_side));
            if (toRight)
                gap = std::min(gap, m_left + double(cx + r) * m_side - double(p.x));
            if (below)
                gap = std::min(gap, double(p.y) - (m_bottom + double(cy - r + 1) * m_side));
            if (above)
                gap = std::min(gap, m_bottom + double(cy + r) * m_side - double(p.y));
            gap -= m_slack;
            // Equal distances are searched, for the tie on position.
            if (gap > 0.0 && gap * gap * roundedShare > best.distance)
                break;
        }
        const int firstColumn = std::max(cx - r, 0), lastColumn = std::min(cx + r, m_columns - 1);
        if (below) {
            for (int x = firstColumn; x <= lastColumn; ++x)
                searchCell(x, cy - r, crack, p, best);
        }
        if (above) {
            for (int x = firstColumn; x <= lastColumn; ++x)
                searchCell(x, cy + r, crack, p, best);
        }
        const int firstRow = std::max(cy - r + 1, 0), lastRow = std::min(cy + r - 1, m_rows - 1);
        for (int y = firstRow; y <= lastRow; ++y) {
            if (toLeft)
                searchCell(cx - r, y, crack, p, best);
            if (toRight)
                searchCell(cx + r, y, crack, p, best);
        }
    }
    return best.found ? int(m_nodes[best.node].index) : none;
}

void CrackEnds::resetUsed()
{
    m_cellUnused = m_allCellUnused;
    std::fill(m_used.begin(), m_used.end(), quint8(0));
    m_unused = quint32(m_nodes.size());
}

void CrackEnds::markUsed(int index)
{
    const quint32 node = m_nodeOf[size_t(index)];
    if (m_used[node])
        return;
    m_used[node] = 1;
    --m_cellUnused[m_nodeCell[node]];
    --m_unused;
}

} // namespace geom
