#pragma once

#include "geom/core/facet.h"

#include <QString>
#include <QVector>

#include <functional>

// Parts as a CAD program exports them, made in code: each corner computed once, so that the facets
// that share it hold the same bits, and each face triangulated between its own corners. Intact,
// every part is closed and faces outward; each comes with the damage that the slicer must either
// mend or tell: walls lost whole, one skew quad of a twisted wall, facets facing across a gap
// beside a speck far out.
namespace meshtest {

// The facets for which `lost` holds taken out.
QVector<geom::Facet> without(const QVector<geom::Facet> &facets,
                             const std::function<bool(const geom::Facet &)> &lost);

// An empty string when every edge is held by exactly two facets that run it in opposite directions
// (corners equal to the bit) and the facets enclose a positive volume; else the first fault.
QString closedOutwardProblem(const QVector<geom::Facet> &facets);

// The signed volume the facets enclose (positive for a closed mesh facing outward), in double.
double enclosedVolume(const QVector<geom::Facet> &facets);

// A fin standing flush with its base's side: a base of 12 x 6 x 2, a fin 0.6 thick on it up to z 12
// whose side at x = 0 is one face with the base's, and a lip from x -0.6 to 0 between z 10 and 12:
// the profile in x and z extruded along y from 0 to 6, 28 facets. Volume 12 * 6 * 2 + 0.6 * 6 * 10
// + 0.6 * 6 * 2, the three boxes abutting.
QVector<geom::Facet> fin();
// Whether a facet is one of the fin's 8 upright ones with 0 <= x <= 0.6: its sides at x = 0 (one
// face with the base's) and x = 0.6, and the two triangles of each end cap that lie within the fin.
bool finWall(const geom::Facet &facet);

// A square tube 30 across with walls 2 thick, twisted clockwise (seen from above) by 60 degrees over
// its height of 30 in 30 steps: each wall a band of skew quads, each quad two facets split from its
// lower corner on one side to its upper corner on the next. Its cut at each step's height is the
// square ring, 30 * 30 - 26 * 26.
class TwistedTube
{
public:
    static constexpr double outerSide = 30.0, innerSide = 26.0, height = 30.0, twist = 60.0;
    static constexpr int steps = 30;

    QVector<geom::Facet> facets() const;
    // Less the inner (or outer) wall's quads between heights z0 and z1 (80 facets for 10 to 20).
    QVector<geom::Facet> withoutWall(bool inner, double z0, double z1) const;
    // Less the two facets of one quad: on the inner (or outer) wall, its side `side` (0 to 3), the
    // step from `step` to step + 1.
    QVector<geom::Facet> withoutQuad(bool inner, int side, int step) const;
    // The quad's two facets, as facets() holds them.
    QVector<geom::Facet> quad(bool inner, int side, int step) const;
    static double sectionArea() { return outerSide * outerSide - innerSide * innerSide; }

private:
    geom::Vector3f corner(bool inner, int k, int step) const;
};

// A plate of 30 x 20 x 4 with a countersunk hole at (15, 10): a bore of radius 2.2 up to z 1.6, then a
// cone widening at 45 degrees (radius 2.2 to 4.6 over 2.41) up to the top, 32 sides each; the faces
// with the hole triangulated by the tessellator.
class CountersunkPlate
{
public:
    static constexpr int sides = 32;
    static constexpr double boreRadius = 2.2, boreTop = 1.6, thickness = 4.0;
    // The cone's radius at the top face.
    static double topRadius();

    QVector<geom::Facet> facets() const;
    // Less the bore's 64 upright facets, or the cone's 64.
    QVector<geom::Facet> withoutBore() const;
    QVector<geom::Facet> withoutCone() const;
    // The plate less the bore's prism and the cone's frustum, their sections regular polygons.
    static double volume();
};

// A block of 30 x 30 x 30 holding a closed spherical cavity of radius 10 at its middle, its sphere
// as a CAD program tessellates one: 18 rings of 36 corners, ring i at 10 (i + 0.5) degrees from the
// top, each band between two rings of quads split in two facets and each end a flat 36-gon, all
// facing the sphere's middle.
class SphericalCavity
{
public:
    static constexpr int rings = 18, around = 36;
    static constexpr double side = 30.0, radius = 10.0;

    QVector<geom::Facet> facets() const;
    // Less the sphere's facets whose corners all lie between heights z0 and z1.
    QVector<geom::Facet> withoutBand(double z0, double z1) const;
    // The block less the sphere's stack of frustums, a band between two rings each.
    static double volume();

private:
    static geom::Vector3f corner(int ring, int k);
};

// Two boxes of 10 one apart (x from 0 to 10 and from 11 to 21), when `lessFacing` each less one facet
// of the walls that face each other, the triangles where y >= z, so that the holes face each other
// across the gap; beside a speck when speckAt is not 0: a tetrahedron of four facets, edges 1 along
// the axes, speckAt along x from the boxes' middle at its height.
QVector<geom::Facet> twoBoxes(bool lessFacing, double speckAt = 0.0);

// A helical spring: a 10-gon of radius 1 in the plane through the axis swept along a helix of
// radius 8 and pitch 4 over 4 turns in 36 steps a turn, its two ends closed by flat caps; the lowest
// corner at z 1 - sin 72 degrees. Each skew quad is split from its upper corner on one side to its
// lower corner on the next; its volume lies within 1e-3 of that of the same sweep without pitch,
// 144 sin(10 degrees) times the 10-gon's area times 8, the chords' solid.
class HelicalSpring
{
public:
    static constexpr int turns = 4, steps = 36, sides = 10;
    static constexpr double radius = 8.0, pitch = 4.0, wire = 1.0;

    QVector<geom::Facet> facets() const;
    static double chordVolume();

private:
    geom::Vector3f corner(int step, int side) const;
};

} // namespace meshtest
