#pragma once

#include "geom/core/vector3f.h"
#include "geom/slicing/heightquantum_p.h"

#include <QtGlobal>

#include <array>
#include <functional>
#include <vector>

namespace geom {

// The most plausible surface across a hole of a mesh: a triangulation of the hole's boundary loop
// that adds no corner, as a mesh repair fills a small hole. Also tells how sure that choice is: how
// far the cut of a level with another plausible surface may lie from the fill's.
//
// Two kinds of surface are told apart:
// - Planes: where the hole can be covered by triangles that each lie in the plane of a facet that
//   meets one of its corners (the facets a part exported from a CAD program loses lay in the planes
//   of their neighbours), the fill is the triangulation of such triangles of least area, and every
//   other one is as plausible: the cuts of all are compared level by level (cutRange).
// - Otherwise (a curved surface, or a corner lost with the facets): the fill is the triangulation of
//   least measure, a triangle's measure its area times (the angle by which it turns from the
//   nearest plane of the facets at its corners plus a hundredth of a radian). Any other
//   triangulation lies between the two planes parallel to the fill's mean plane that hold every
//   corner, so its cut within the strip they leave on a level; and a triangle of the fill that lies
//   off every plane round it may stand where the mesh lost a corner, so its cut may stray as far.
//   bound() adds both up.
//
// note: the least sum over the triangulations is found exactly from those of the loop's sub-chains,
// in time cubic and memory quadratic in the corners; a loop of more than 64 corners is first split
// by short diagonals, and then only the bound says how far other surfaces may lie.
class HoleFill
{
public:
    // Loops of more corners are not filled: they stay cracks.
    static constexpr int maxCorners = 400;

    // Corners a, b, c of a triangle by their place in the loop, a < b < c, turned as the loop.
    using Triangle = std::array<quint16, 3>;
    // A triangle of a plausible fill, whether it is one of the fill's, and by how much the cut of a
    // curved surface that lost a corner there may bulge from its own (twice the area per unit of the
    // cut's length; 0 where it lies in a plane round the hole).
    struct Alternative
    {
        Triangle corners;
        bool inFill;
        // LevelTop where the triangle's highest corners lie in level faces facing up, LevelBottom
        // where its lowest lie in level faces facing down (setLevelFaces): its bulge reaches no
        // further that way.
        quint8 levelEnds;
        float sag;
    };
    enum LevelEnd : quint8
    {
        LevelTop = 1,
        LevelBottom = 2
    };

    enum Result
    {
        Filled,
        TooLarge,        // more than maxCorners corners, or fewer than 3
        NoTriangulation, // every triangulation needs a diagonal that is not allowed, or a flat triangle
        Folded,          // the best triangulation turns back onto the facets round the hole
    };

    // levelFaces(k): LevelTop where a facet of the model at corner k lies level at its height facing
    // up (its corners at one height exactly, as a flat top's are), LevelBottom where one facing down
    // does; asked of the corners where a fill triangle's bulge would reach past them. Unset, or
    // returning 0, no face stops a bulge.
    void setLevelFaces(std::function<quint8(int)> levelFaces) { m_levelFaces = std::move(levelFaces); }

    // Corners in the turn of the fill: against the mesh's open edges, so that the fill's boundary
    // edges are their twins. normals(k, out) appends the unit normals of the mesh's facets that meet
    // at corner k; allowed(a, b) whether the diagonal between corners a < b may be an edge (not an
    // edge of the mesh already, nor between two copies of one vertex).
    Result fill(const std::vector<Vector3f> &corners,
                const std::function<void(int, std::vector<Vector3f> &)> &normals,
                const std::function<bool(int, int)> &allowed);
    // A bound (see bound()) at or below which the plausible fills of a hole are not listed: the
    // bound stands for them.
    void setNegligible(double twiceArea) { m_negligible = twiceArea; }
    // How far a corner may lie off a plane and still lie in it: a length small against the layers
    // and the part, not an angle (a long sliver across a bevel turns by little from the face it
    // leaves, yet lies far off it at its end).
    void setPlaneTolerance(double distance) { m_planeTolerance = distance; }

    // The fill's triangles, once Filled.
    const std::vector<Triangle> &triangles() const { return m_fill; }
    // The triangles of the plausible fills, the fill's among them, in order of their span (c - a),
    // each with its sag; empty where the fill is sure or bound() stands for them (a negligible
    // bound). A loop split in parts lists only the fill's triangles, where they sag.
    const std::vector<Alternative> &alternatives() const { return m_alternatives; }
    // Twice the area by which a level's cut with a plausible surface may differ from the fill's at
    // most, once Filled: 0 where the fill is sure.
    double bound() const { return m_bound; }
    // The part of bound() that the alternatives do not stand for, once Filled: where a loop split in
    // parts lists the fill's triangles for their sag, how far another triangulation may cut a level
    // from the fill; 0 where the alternatives hold every plausible fill.
    double beside() const { return m_beside; }
    // How far above its corners' heights, and how far below, a curved surface across the hole may
    // reach (its bulge off the fill), once Filled: levels that far from the hole may cut it.
    double reachAbove() const { return m_reachAbove; }
    double reachBelow() const { return m_reachBelow; }
    // The corner the mesh may have lost inside the hole, where its facets' planes meet at one: the
    // fan from it to the loop's sides is a plausible surface too, compared level by level
    // (alternatives() then hold the fill's triangles).
    bool hasApex() const { return m_hasApex; }
    Vector3f apex() const { return m_corner; }
    // Whether most of the fill turns far from the facets round it, with no lost corner it would
    // stand for, once Filled: across a loop that lies in no plane, it lies across the part where a
    // wall was lost (or stands for a face lost whole between edges of the part), and guesses.
    bool across() const { return m_across; }

    // Scratch of cutRange, kept between calls.
    struct CutScratch
    {
        std::vector<double> least;
        std::vector<double> most;
    };
    // Twice the signed area, about (originX, originY), of the cut of the level with the fill
    // (fillCut) and the least and the most that a plausible fill may give (low, high): each
    // triangle the level crosses adds its segment from the cut of the edge on which it goes down
    // to that on which it goes up, as a facet facing outward does round a solid. The triangles are
    // alternatives(), count of them; corners as in fill().
    static void cutRange(const Vector3f *corners, int cornerCount, const Alternative *triangles, size_t count,
                         float level, double originX, double originY, CutScratch &scratch, double *fillCut,
                         double *low, double *high);
    // Twice the signed area as cutRange of the cut of the fan from the apex to every side of the loop.
    static double fanCut(const Vector3f *corners, int cornerCount, const Vector3f &apex, float level,
                         double originX, double originY);

private:
    // The choice of a fill, once the corners' normals are gathered: by the loop's size and shape,
    // which kind of hole it is and so how it is filled and how sure the fill is. A loop of three
    // corners is the one facet lost; one of more corners than are searched whole is split; a flat
    // loop takes the fill of least area, sure; a loop that triangles in the planes round it cover
    // takes the least area among them, all of them plausible; any other is curved, or lost a
    // corner, and takes the least measure, with the triangulations within twice it plausible.
    Result chooseFill(const std::vector<Vector3f> &corners, const std::function<bool(int, int)> &allowed);
    // The unit normals round each corner, each once, into m_normals (m_normalStart).
    void gatherNormals(int n, const std::function<void(int, std::vector<Vector3f> &)> &normals);
    // The tables of the search: the edges allowed, the corners' distances, the rows' coordinates and
    // padded normals.
    void setUpSearch(const std::vector<Vector3f> &corners, const std::function<bool(int, int)> &allowed);
    // Whether corners a and b of a loop of n may be joined.
    bool edge(int n, int a, int b) const { return m_allowed[size_t(a) * size_t(n) + size_t(b)] != 0; }
    // Marks the fill's triangles by their first and last corners; whether a triangle is one.
    void markFill(int n);
    bool ofFill(int n, const Triangle &t) const
    {
        return m_fillApex[size_t(t[0]) * size_t(n) + size_t(t[2])] == t[1];
    }
    // Lists every triangle of a measure whose edges may be drawn, in order of span, marked where it
    // is one of the fill's, into the alternatives, and shows each to visit(triangle, inFill).
    template <typename Visit>
    void listPlausible(int n, const Visit &visit);
    // The triangulation of least measure, unless none has one or it turns back onto the facets
    // round the hole.
    Result solve(const std::vector<Vector3f> &corners, const std::vector<float> &measure);
    // Every triangle's area, and where measured its measure in a curved hole, a row at a time.
    void tableAll(int n, bool measured);
    // Whether the triangle abc, facing along the cross product nx, ny, nz, lies in the plane of a
    // facet at one of its corners that faces its way, within the plane tolerance.
    bool liesInPlane(const int (&abc)[3], double nx, double ny, double nz) const;
    // The triangles that lie in a plane round the hole (m_planeTriangles, m_planeAreas), and which
    // sides of the loop they cover (m_sideInPlane).
    void findPlaneTriangles(const std::vector<Vector3f> &corners);
    // The fill of the triangles in planes found, and its plausible others.
    Result fillInPlanes(const std::vector<Vector3f> &corners);
    // The fill of a curved hole, or one that lost a corner, its plausible others and its bound.
    Result fillCurved(const std::vector<Vector3f> &corners);
    // Twice the signed area about the origin of the segment of triangle a, b, c at the level, from
    // the cut of the edge on which it goes down to that on which it goes up, and its length where
    // asked; 0 where it is not cut.
    static double segmentCut(const Vector3f &a, const Vector3f &b, const Vector3f &c, float level,
                             double originX, double originY, double *length = nullptr);
    // Whether the fill turns back onto the facets round the hole; and whether most of its area turns
    // far from them.
    bool isFolded(const std::vector<Vector3f> &corners, bool *across) const;
    // Whether the loop's corners lie in one plane, within the plane tolerance.
    bool isFlat(const std::vector<Vector3f> &corners) const;
    // fill() of a loop of more corners than are searched whole: split by short diagonals, each part
    // filled alone.
    Result fillLarge(const std::vector<Vector3f> &corners, const std::function<bool(int, int)> &allowed);
    // fill() of a loop of three corners.
    Result fillTriangle(const std::vector<Vector3f> &corners);
    // What a corner lost inside the hole could change at most: the fan from an apex found, or the
    // sag of a curved surface; sets the apex, or the sag of the fill's triangles among the
    // alternatives.
    double cornerBound(const std::vector<Vector3f> &corners);
    // A point near the hole where three of the planes round it meet, from which a fan to every side
    // of the loop lies in those planes.
    bool findApex(const std::vector<Vector3f> &corners, Vector3f *apex) const;
    // Whether the triangle of the side from corner pk to qk and the apex lies in the plane of a
    // facet at one of the side's corners.
    bool fanInPlane(const Vector3f &p, const Vector3f &q, const Vector3f &apex, int pk, int qk) const;
    // The least measure of a triangulation whose triangles take their measure from measure
    // (infinite for one that may not be used), into m_best and m_apex; false when there is none.
    bool bestTriangulation(int n, const std::vector<float> &measure);
    // bestTriangulation() of the triangles in planes round the hole (m_planeTriangles) alone, each
    // measured by its area: it tries those alone, and figures only the chains it needs
    // (planeChain()); m_apex holds the fill's, not every chain's.
    bool bestPlaneTriangulation(int n);
    // The least measure of the chain of the given length from corner i, closed by the edge back to
    // i, over triangles in planes, figured once (and the chains within it first) into m_best and
    // m_apex.
    double planeChain(int n, int i, int length);
    // The fill from m_apex.
    void takeFill(int n);
    // For every triangle a, b, c with a < b: into m_row its cross product, twice its area, its
    // longest side and whether it may be used (its sides allowed, not flat); into m_area its area,
    // infinite for one that may not be used.
    void tableRow(int n, int b, int c);
    // The cross product, twice the area and the longest side of the triangle of corners a < b < c,
    // and whether it may be used: its sides from a allowed, and not flat. The same figures as a
    // row's, to the bit.
    bool triangleShape(const std::vector<Vector3f> &corners, int a, int b, int c,
                       std::array<double, 3> *cross, double *twice, double *longest) const;
    // The nearest cosine of the unit normal of the triangle of corners a, b, c (from its cross
    // product and twice its area) with the normals round its corners.
    float nearestCosine(int a, int b, int c, double nx, double ny, double nz, double twice) const;
    // The turn of the triangle of corners a, b, c from the nearest plane round it, as a row finds it.
    float triangleTurn(const std::vector<Vector3f> &corners, int a, int b, int c) const;
    // For every triangle a, b, c with a < b, from the row tableRow() just made: into m_measure its
    // measure in a curved hole, from the nearest cosine of its unit normal with the normals round
    // its corners (the first `padded` of a's a plane at a time); infinite for one that may not be
    // used.
    // note: only a curved hole needs every triangle's turn: most holes of a fine mesh, curved or
    // not, are covered by triangles in the planes round them.
    void measureRow(int n, int b, int c, int padded);
    // How far the other corners of the triangle of corners abc lie off the plane of a facet at one of
    // its corners, through that corner, at least; infinite where none faces its way.
    double stray(const std::vector<Vector3f> &corners, const int (&abc)[3]) const;
    // The LevelEnd flags of the triangle of corners abc.
    quint8 levelEnds(const std::vector<Vector3f> &corners, const int (&abc)[3]);
    // The least, over the planes through corner k (at) of the facets there that face as facing does,
    // of how far the farther of one and two lies off it; infinite where none faces that way.
    double offPlanes(int k, const Vector3f &at, const Vector3f &one, const Vector3f &two,
                     const std::array<double, 3> &facing) const;
    // The area of the strip that the planes across the normal that hold every corner leave on a
    // level, within the corners' bounds.
    static double stripArea(const std::vector<Vector3f> &corners, const std::array<double, 3> &normal);
    // The sum of the normals (twice the areas) of the fill's triangles, of those with two corners
    // marked in among where it is given.
    std::array<double, 3> fillNormal(const std::vector<Vector3f> &corners,
                                     const std::vector<quint8> *among) const;

    std::vector<Triangle> m_fill;
    std::vector<Alternative> m_alternatives;
    double m_negligible = 0.0;
    // Unless one is set, half the slicer's least height quantum.
    double m_planeTolerance = halfQuantum(leastQuantum);
    double m_bound = 0.0;
    double m_beside = 0.0;
    double m_reachAbove = 0.0;
    double m_reachBelow = 0.0;
    bool m_hasApex = false;
    bool m_across = false;
    Vector3f m_corner;
    // Scratch of fill(): per triangle its area (infinite for a flat one or one over an edge that is
    // not allowed) and its measure in a curved hole; per chain the least measure and the offset of
    // the apex of its triangle on the closing edge; per corner pair whether it may be an edge.
    std::vector<float> m_area;
    // The triangles that lie in a plane round the hole, in order of their last corner, then their
    // middle one, then their first; per side or diagonal p < q (at p * n + q) where its triangles'
    // third corners start in m_pairApexes, in order, with their areas.
    std::vector<Triangle> m_planeTriangles;
    std::vector<float> m_planeAreas;
    struct PairApex
    {
        quint16 apex;
        float measure;
    };
    std::vector<quint32> m_onPair;
    std::vector<quint32> m_pairNext;
    std::vector<PairApex> m_pairApexes;
    std::vector<float> m_measure;
    std::vector<double> m_best;
    std::vector<quint16> m_apex;
    // Per side or diagonal a < c of the loop, the corner between them that makes a fill triangle
    // with it, or none (all bits set).
    std::vector<quint16> m_fillApex;
    std::vector<quint8> m_allowed;
    std::vector<double> m_lengths;
    std::vector<Vector3f> m_normals;
    std::vector<quint32> m_normalStart;
    std::function<quint8(int)> m_levelFaces;
    // What levelFaces said of each corner, or none yet (all bits set).
    std::vector<quint8> m_levelFacesOf;
    // Per normal round the loop, the corners (a bit each) that lie within the plane tolerance of
    // its plane through the normal's own corner.
    std::vector<quint64> m_within;
    // Per corner, the corners within the plane tolerance of a plane of a facet there; and the other
    // way round, the corners near whose planes it lies.
    std::vector<quint64> m_nearCorners;
    std::vector<quint64> m_nearOf;
    // The corners' coordinates, and per triangle on one side (b, c) by its third corner a, the
    // figures of tableRow().
    struct TriangleRow
    {
        std::vector<double> x, y, z;
        std::vector<double> nx, ny, nz, twice, longest;
        std::vector<float> ux, uy, uz, nearest;
        std::vector<qint32> usable;
        void resize(size_t n)
        {
            for (std::vector<double> *v : {&x, &y, &z, &nx, &ny, &nz, &twice, &longest})
                v->resize(n);
            for (std::vector<float> *v : {&ux, &uy, &uz, &nearest})
                v->resize(n);
            usable.resize(n);
        }
    };
    TriangleRow m_row;
    // Scratch kept between fills: most holes are of a handful of corners, whose fills took heap
    // blocks at every turn while they made these lists anew.
    std::vector<size_t> m_pairsBelow;
    std::vector<std::pair<int, int>> m_chains;
    std::vector<quint8> m_sideInPlane;
    std::vector<Vector3f> m_someCorners;
    std::vector<quint8> m_taken;
    std::vector<float> m_sags;
    std::vector<quint8> m_ends;
    // The triangles in planes in order of span: where each span starts, and their places.
    std::vector<quint32> m_spanStart;
    std::vector<quint32> m_order;
    // Per place s below the padded count, the s-th normal of every corner, x, y and z apart (NaN
    // where a corner has fewer).
    std::vector<float> m_padded;
    int m_paddedCount = 0;
};

} // namespace geom
