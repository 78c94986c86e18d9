#pragma once

#include "geom/core/rectangle.h"
#include "geom/slicing/bucketlists_p.h"
#include "geom/slicing/slicebands_p.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace geom {

// Boxes by the cells of a grid over x and y that they reach into: those that reach a box are
// among those listed in the cells it covers, in order.
// note: the lists are counted, then placed, in one array: a list per cell, grown box by box, and
// a copy of the flat loops' boxes took two thirds of the bands' time on a torus less a third of
// its facets (50000 flat loops).
class BoxGrid
{
public:
    // A box by its lowest and highest corners.
    using Box = std::pair<Point3d, Point3d>;

    // The grid of boxes 0 to count - 1, box k being boxOf(k), in cells of which `across` span the
    // extent's longer side. Where the boxes would be listed in more than `most` cells in all (boxes
    // round boxes, each over most of the grid), none is: the grid is full, and every box is near
    // any other.
    template <typename BoxOf>
    BoxGrid(quint32 count, const BoxOf &boxOf, const Box &extent, int across = 256,
            size_t most = std::numeric_limits<size_t>::max())
        : m_stamps(count, 0)
    {
        m_low = extent.first;
        const double width = std::max(extent.second.x - m_low.x, 1e-9);
        const double depth = std::max(extent.second.y - m_low.y, 1e-9);
        m_cell = std::max(width, depth) / double(std::max(across, 1));
        m_columns = cellsAlong(width);
        m_rows = cellsAlong(depth);
        size_t listings = 0;
        for (quint32 k = 0; k < count && listings <= most; ++k)
            listings += cellsUnder(boxOf(k));
        if (listings > most) {
            m_full = true;
            return;
        }
        listByBucket(
            count, size_t(m_columns) * size_t(m_rows),
            [&](quint32 k, const auto &cell) { eachCell(boxOf(k), cell); }, m_start, m_boxes);
    }
    // Calls visit(k) once for every box k that may reach into the box: all of them where the grid
    // is full.
    template <typename Visit>
    void near(const Box &box, const Visit &visit) const
    {
        if (m_full) {
            for (quint32 k = 0; k < quint32(m_stamps.size()); ++k)
                visit(k);
            return;
        }
        ++m_stamp;
        eachCell(box, [&](size_t cell) {
            for (quint32 i = m_start[cell]; i < m_start[cell + 1]; ++i) {
                const quint32 k = m_boxes[i];
                if (m_stamps[k] != m_stamp) {
                    m_stamps[k] = m_stamp;
                    visit(k);
                }
            }
        });
    }

    // How many boxes the cells that the box covers list, a box once per cell, counted up to `most`
    // at least: what near() of the box walks.
    size_t listed(const Box &box, size_t most) const
    {
        if (m_full)
            return m_stamps.size();
        size_t count = 0;
        eachCell(box, [&](size_t cell) {
            count += m_start[cell + 1] - m_start[cell];
            return count < most;
        });
        return count;
    }

private:
    // The cells along a side of the extent, one at least: an extent that is not finite is one cell.
    int cellsAlong(double length) const
    {
        const double cells = length / m_cell;
        return cells >= 0.0 && cells < 65536.0 ? int(cells) + 1 : 1;
    }
    // The cell of a coordinate from the low side, clamped to the grid's last; a box that is not
    // finite is in none.
    static int cellOf(double offset, double cell, int cells)
    {
        const double at = offset / cell;
        return at >= double(cells - 1) ? cells - 1 : at > 0.0 ? int(at) : 0;
    }
    // The cell range of the box, or false for a box that is not finite.
    bool cellRange(const Box &box, int *firstColumn, int *lastColumn, int *firstRow, int *lastRow) const
    {
        for (const double c : {box.first.x, box.first.y, box.second.x, box.second.y}) {
            if (!std::isfinite(c))
                return false;
        }
        *firstColumn = cellOf(box.first.x - m_low.x, m_cell, m_columns);
        *lastColumn = cellOf(box.second.x - m_low.x, m_cell, m_columns);
        *firstRow = cellOf(box.first.y - m_low.y, m_cell, m_rows);
        *lastRow = cellOf(box.second.y - m_low.y, m_cell, m_rows);
        return true;
    }
    // How many cells the box covers.
    size_t cellsUnder(const Box &box) const
    {
        int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
        if (!cellRange(box, &c0, &c1, &r0, &r1) || c1 < c0 || r1 < r0)
            return 0;
        return size_t(c1 - c0 + 1) * size_t(r1 - r0 + 1);
    }
    // Calls cell(c) for every cell c the box covers; a cell() that returns a bool stops the visit
    // with false.
    template <typename Cell>
    void eachCell(const Box &box, const Cell &cell) const
    {
        int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
        if (!cellRange(box, &c0, &c1, &r0, &r1))
            return;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const size_t at = size_t(r) * size_t(m_columns) + size_t(c);
                if constexpr (std::is_same_v<decltype(cell(at)), bool>) {
                    if (!cell(at))
                        return;
                } else {
                    cell(at);
                }
            }
        }
    }

    Point3d m_low;
    double m_cell = 1.0;
    int m_columns = 1;
    int m_rows = 1;
    // Where each cell's boxes start in m_boxes, and the end of the last's.
    std::vector<quint32> m_start;
    std::vector<quint32> m_boxes;
    mutable std::vector<quint32> m_stamps;
    mutable quint32 m_stamp = 0;
    bool m_full = false;
};

// The bounds of a layer's contours by the cells of a grid: those that may hold a point, or a
// rectangle whose lowest corner is that point, among them. Each is listed widened by more than
// the float tolerance of Rectangle's and Contour's containment tests, so that none that holds
// the point by those tests is missed.
// note: tested against every other, the contours of a plate of 10000 tubes took 22 s to slice
// in 50 layers (4.3 s by the grid), and those of 10000 pins with one facet turned over 43 s (2.1 s).
class LayerGrid
{
public:
    // The grid of rectangles 0 to count - 1, full where they would be listed in more than
    // `perRectangle` cells each on average.
    template <typename RectangleOf>
    LayerGrid(quint32 count, const RectangleOf &rectangleOf, size_t perRectangle = 64)
        : m_grid(
              count, [&](quint32 k) { return widened(rectangleOf(k)); }, extentOf(count, rectangleOf),
              int(std::ceil(std::sqrt(double(count)))), perRectangle * size_t(count))
    {}
    // Calls visit(k) once for every rectangle k that may hold the point.
    template <typename Visit>
    void near(const Vector2f &p, const Visit &visit) const
    {
        const Point3d at(double(p.x), double(p.y), 0.0);
        m_grid.near({at, at}, visit);
    }
    // Calls visit(k) once for every rectangle k that may meet the rectangle r, and more.
    template <typename Visit>
    void near(const Rectangle &r, const Visit &visit) const
    {
        m_grid.near(widened(r), visit);
    }
    // How many rectangles near() of the rectangle walks, counted up to `most` at least.
    size_t listed(const Rectangle &r, size_t most) const { return m_grid.listed(widened(r), most); }
    // The rectangle as listed: widened by more than the tolerance of the containment tests.
    static BoxGrid::Box widened(const Rectangle &r)
    {
        const auto out = [](double v, double way) { return v + way * (1e-4 * std::abs(v) + 1e-30); };
        return {Point3d(out(r.min().x, -1.0), out(r.min().y, -1.0), 0.0),
                Point3d(out(r.max().x, 1.0), out(r.max().y, 1.0), 0.0)};
    }

private:
    template <typename RectangleOf>
    static BoxGrid::Box extentOf(quint32 count, const RectangleOf &rectangleOf)
    {
        BoxGrid::Box extent{Point3d(0.0, 0.0, 0.0), Point3d(0.0, 0.0, 0.0)};
        bool any = false;
        for (quint32 k = 0; k < count; ++k) {
            const Rectangle &r = rectangleOf(k);
            if (!r.isValid() || !std::isfinite(r.min().x) || !std::isfinite(r.min().y) ||
                !std::isfinite(r.max().x) || !std::isfinite(r.max().y))
                continue;
            const BoxGrid::Box box = widened(r);
            extent = any ? BoxGrid::Box{Point3d::lowest(extent.first, box.first),
                                        Point3d::highest(extent.second, box.second)}
                         : box;
            any = true;
        }
        return extent;
    }

    BoxGrid m_grid;
};

} // namespace geom
