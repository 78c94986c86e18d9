#pragma once

#include "geom/core/vector2f.h"
#include "geom/slicing/planar_p.h"

#include <QtGlobal>

#include <vector>

namespace geom {

// The open ends of one level: the crack records whose edge the level cuts, each with its crack and
// its cut point. Answers the nearest unused end of a crack to a point from a grid of square cells
// over the ends, searched in rings round the point's cell.
//
// note: the distance is the one the bridging has always used, coordinate differences in float and
// their squares summed in double, and of equally distant ends the one at the lower record position
// wins; so the answer is the end a scan of the level's ends in table order would pick, and the
// rings stop only by bounds that hold for that rounded distance.
// note: the ends of a level lie along its contours, a curve, so the cells are sized for a few ends
// each along it; a 2-d tree answered alike, but its build took a tenth of a damaged torus's tracing.
class CrackEnds
{
public:
    struct End
    {
        quint32 position;
        quint32 crack;
        Vector2f point;
    };
    // Ends are named by their index in the list given to build.
    static constexpr int none = -1;

    // Takes the ends, in ascending record position, and builds the grid.
    void build(const std::vector<End> &ends);
    // Forgets every end; isBuilt() is false until the next build.
    void clear();
    bool isBuilt() const { return m_built; }
    int count() const { return int(m_nodes.size()); }

    // The end at the record position, or none.
    int indexOf(quint32 position) const;
    quint32 position(int index) const { return m_positions[size_t(index)]; }
    quint32 crack(int index) const { return m_nodes[m_nodeOf[size_t(index)]].crack; }
    Vector2f point(int index) const { return m_nodes[m_nodeOf[size_t(index)]].point; }
    // The nearest unused end of the crack to p, or none.
    int nearest(quint32 crack, const Vector2f &p) const;
    // Leaves the end out of later answers; an end already used changes nothing.
    void markUsed(int index);
    // Every end unused again, as after build.
    void resetUsed();

    // The rounded squared distance of the bridging.
    static double distance(const Vector2f &a, const Vector2f &b) { return planar::squaredLength(a - b); }

private:
    struct Node
    {
        quint32 crack;
        quint32 index; // the end's index: its rank in position order
        Vector2f point;
    };
    struct Best
    {
        double distance = 0.0;
        quint32 node = 0;
        bool found = false;
    };

    // The column and row of the cell that holds p, or the nearest cell when p lies outside.
    int column(float x) const;
    int row(float y) const;
    quint32 cellOf(const Vector2f &p) const
    {
        return quint32(row(p.y)) * quint32(m_columns) + quint32(column(p.x));
    }
    void searchCell(int column, int row, quint32 crack, const Vector2f &p, Best &best) const;

    // The nodes in cell order, each cell's in index order, and the first node of each cell (one past
    // the last cell's last); per node its cell.
    std::vector<Node> m_nodes;
    std::vector<quint32> m_cellStart;
    std::vector<quint32> m_nodeCell;
    // Per cell its unused ends, and as after build; per node whether its end is used.
    std::vector<quint32> m_cellUnused;
    std::vector<quint32> m_allCellUnused;
    std::vector<quint8> m_used;
    quint32 m_unused = 0;
    // The grid: its lower left corner, the side of a cell, columns and rows, and a length below which
    // rounding cannot move a point across a cell's side (see nearest).
    double m_left = 0.0;
    double m_bottom = 0.0;
    double m_side = 1.0;
    double m_perSide = 1.0;
    int m_columns = 1;
    int m_rows = 1;
    double m_slack = 0.0;
    // Per end index its record position (ascending) and its node.
    std::vector<quint32> m_positions;
    std::vector<quint32> m_nodeOf;
    // The first end index of each of count() equal spans of positions from the first end's on,
    // and one past the last span: indexOf looks in one span, of about one end on average.
    std::vector<quint32> m_spanStart;
    quint32 m_spanWidth = 1;
    bool m_built = false;
};

} // namespace geom
