#include "slcreader.h"

#include "layertruth.h"
#include "meshbuilders.h"
#include "meshcheck.h"
#include "messagecapture.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/contour.h"
#include "geom/slicing/slcwriter.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/sliceextraction_p.h"
#include "geom/slicing/tessellator.h"
#include "geom/slicing/tolerantslicer.h"
#include "geom/slicing/tolerantslicer_p.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

Q_DECLARE_METATYPE(QVector<geom::Facet>)
Q_DECLARE_METATYPE(geom::TolerantSlicer::Losses)

using geom::Slice;
using geom::StlMesh;
using geom::TolerantSlicer;
using geom::Vector3f;

namespace {

// The layers of a run and how it ended.
struct Run
{
    QList<Slice> slices;
    TolerantSlicer::Outcome outcome = TolerantSlicer::Layers;
    TolerantSlicer::Losses losses;
    QVector<QPair<float, float>> told;
};

// Slices like the export: tolerance 0.001, the cut in the middle of each layer.
Run exportRun(StlMesh *mesh, float thickness, bool merge = false, int rule = 2)
{
    TolerantSlicer slicer(mesh, 0.001);
    slicer.setSampleOffset(thickness / 2.0);
    slicer.setMergeContours(merge);
    slicer.setWindingRule(rule);
    Run run;
    run.slices = slicer.extractSlices(thickness);
    run.outcome = slicer.outcome();
    run.losses = slicer.losses();
    run.told = slicer.incompleteLayers();
    slicer.setParent(nullptr);
    return run;
}

QList<Slice> sliceLikeExport(StlMesh *mesh, float thickness, bool merge = false, int rule = 2)
{
    return exportRun(mesh, thickness, merge, rule).slices;
}

std::unique_ptr<StlMesh> meshOf(const QVector<geom::Facet> &facets)
{
    std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(facets));
    return mesh;
}

double netArea(const Slice &s)
{
    double a = 0.0;
    for (int i = 0; i < s.contourCount(); ++i)
        a += s.contour(i)->area();
    return a;
}

int countMatching(const QStringList &messages, const QString &start)
{
    int n = 0;
    for (const QString &m : messages)
        n += m.startsWith(start) ? 1 : 0;
    return n;
}

double volumeOf(const QList<Slice> &slices)
{
    double volume = 0.0;
    for (const Slice &s : slices)
        volume += netArea(s) * double(s.thickness());
    return volume;
}

QByteArray slcBytes(const QList<Slice> &slices)
{
    QBuffer buffer;
    SlcWriter writer(&buffer);
    writer.writeSlices(slices, false);
    writer.finish();
    return buffer.data();
}

// The facets less `removed` per mille of them taken at random, and then `repeats` of the rest,
// chosen at random, written a second time at the end. The same on every platform.
QVector<geom::Facet> damaged(const QVector<geom::Facet> &facets, int removed, int repeats, unsigned seed)
{
    std::mt19937 random(seed);
    QVector<geom::Facet> out;
    for (const geom::Facet &f : facets) {
        if (int(random() % 1000) >= removed)
            out.append(f);
    }
    const int kept = out.size();
    for (int i = 0; i < repeats; ++i)
        out.append(out.at(int(random() % unsigned(kept))));
    return out;
}

// The facets with their corners written apart, as STL holds each facet's own copy of a corner and
// exporters that tessellate or move facets one by one round the copies differently: each copy, with
// the chance `share`, moved on each axis by one float unit in the last place either way (`reach` 0)
// or by up to `reach` either way. The same on every platform.
QVector<geom::Facet> writtenApart(QVector<geom::Facet> facets, double share, double reach, unsigned seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&random] { return double(random()) / 4294967296.0; };
    const float infinity = std::numeric_limits<float>::infinity();
    for (geom::Facet &f : facets) {
        for (Vector3f &v : f.vertex) {
            if (uniform() >= share)
                continue;
            for (float *c : {&v.x, &v.y, &v.z}) {
                if (reach == 0.0)
                    *c = std::nextafter(*c, random() % 2 ? infinity : -infinity);
                else
                    *c = float(double(*c) + reach * (2 * uniform() - 1));
            }
        }
    }
    return facets;
}

// The facets 200 times taller, their corners at heights of whole multiples of 20: edges over 100
// long whose ends lie where a level may be cut 0.0005 above them. The cut's tolerance takes an edge
// that stops that short of a level as a crack end.
QVector<geom::Facet> taller(QVector<geom::Facet> facets)
{
    for (geom::Facet &f : facets) {
        for (Vector3f &v : f.vertex)
            v.z = std::round(v.z * 10.0f) * 20.0f;
    }
    return facets;
}

// The facets with every seventh one turned over: turned against its neighbours.
QVector<geom::Facet> everySeventhTurned(QVector<geom::Facet> facets)
{
    for (int i = 0; i < facets.size(); i += 7)
        facets[i] = meshtest::reversed({facets.at(i)}).first();
    return facets;
}

// A torus of rings x sides quads, vertex (i, j) at angle 2 pi i / rings round the axis and
// 2 pi j / sides round the tube; quad (i, j) is split into A B C and A C D, with A = (i, j),
// B = (i + 1, j), C = (i + 1, j + 1) and D = (i, j + 1), so it holds facets 2 (sides i + j) + 0, 1.
QVector<geom::Facet> quadTorus(int rings, int sides, double major, double minor)
{
    const auto at = [=](int i, int j) {
        const double u = 2 * M_PI * (i % rings) / rings, v = 2 * M_PI * (j % sides) / sides;
        const double w = major + minor * std::cos(v);
        return Vector3f(float(w * std::cos(u)), float(w * std::sin(u)), float(minor * std::sin(v)));
    };
    QVector<geom::Facet> facets;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            facets.append(geom::Facet(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            facets.append(geom::Facet(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    }
    return facets;
}

// A sphere of the radius about the origin, of rings bands from pole to pole and segments facets
// round each: a fan at each pole, quads split in two between, every facet turned outwards.
QVector<geom::Facet> uvSphere(double radius, int segments, int rings)
{
    const auto at = [=](int i, int j) {
        // One point for each pole: sines of 0 and pi would give each facet of a fan its own.
        if (i == 0 || i == rings)
            return Vector3f(0, 0, float(i == 0 ? radius : -radius));
        const double theta = M_PI * i / rings, phi = 2 * M_PI * (j % segments) / segments;
        return Vector3f(float(radius * std::sin(theta) * std::cos(phi)),
                        float(radius * std::sin(theta) * std::sin(phi)), float(radius * std::cos(theta)));
    };
    QVector<geom::Facet> facets;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            if (i + 1 < rings)
                facets.append(geom::Facet(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            if (i > 0)
                facets.append(geom::Facet(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    }
    return facets;
}

// A prism from z0 to z1 over a convex polygon of corners in counter-clockwise order, its sides
// first (rows of them from the bottom, two facets each per side, side i from corner i to corner
// i + 1), then its caps as fans round the middle.
QVector<geom::Facet> prismOver(const QVector<QPointF> &corners, const QPointF &middle, double z0, double z1,
                               int rows = 1)
{
    const int sides = corners.size();
    const auto corner = [&](int i, int row) {
        const QPointF &c = corners.at(i % sides);
        return Vector3f(float(c.x()), float(c.y()), float(row == rows ? z1 : z0 + (z1 - z0) * row / rows));
    };
    const auto centre = [&](double z) { return Vector3f(float(middle.x()), float(middle.y()), float(z)); };
    QVector<geom::Facet> facets;
    for (int row = 0; row < rows; ++row) {
        for (int i = 0; i < sides; ++i) {
            facets.append(geom::Facet(corner(i, row), corner(i + 1, row), corner(i + 1, row + 1)));
            facets.append(geom::Facet(corner(i, row), corner(i + 1, row + 1), corner(i, row + 1)));
        }
    }
    for (int i = 0; i < sides; ++i) {
        facets.append(geom::Facet(centre(z1), corner(i, rows), corner(i + 1, rows)));
        facets.append(geom::Facet(centre(z0), corner(i + 1, 0), corner(i, 0)));
    }
    return facets;
}

// A prism of the height over a regular polygon of the given sides and radius about the origin.
QVector<geom::Facet> prism(int sides, double radius, double height)
{
    QVector<QPointF> corners;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * M_PI * i / sides;
        corners.append(QPointF(radius * std::cos(a), radius * std::sin(a)));
    }
    return prismOver(corners, QPointF(0, 0), 0.0, height);
}

// The facets less those whose corners all pass the test.
template <typename Test>
QVector<geom::Facet> without(const QVector<geom::Facet> &facets, Test test)
{
    QVector<geom::Facet> kept;
    for (const geom::Facet &f : facets) {
        if (!test(f.vertex[0]) || !test(f.vertex[1]) || !test(f.vertex[2]))
            kept.append(f);
    }
    return kept;
}

// A slab 10 long, 10 high and width thick, hollowed by a cavity 9 by 9 by a third of its width
// whose long sides run through corners 0.9 apart: simplifying drops the slab's thin outline, and
// keeps the cavity's, whose trace does not start at a corner.
QVector<geom::Facet> hollowSlab(double width)
{
    const QVector<QPointF> outline{{0, 0}, {10, 0}, {10, width}, {0, width}};
    QVector<QPointF> cavity;
    for (int i = 0; i < 10; ++i)
        cavity.append(QPointF(0.5 + 0.9 * i, width / 3));
    for (int i = 0; i < 10; ++i)
        cavity.append(QPointF(9.5 - 0.9 * i, 2 * width / 3));
    const QPointF middle(5, width / 2);
    return prismOver(outline, middle, 0, 10) + meshtest::reversed(prismOver(cavity, middle, 0.5, 9.5));
}

// Parts as CAD programs export them: few large flat facets meeting at sharp edges, every face
// triangulated between its own corners alone (long slivers), each corner computed once so that the
// faces that share it hold the same bits.

// A regular polygon of the segments about centre, its corners at centre + radius (cos a u + sin a v).
QVector<Vector3f> ring(const Vector3f &centre, const Vector3f &u, const Vector3f &v, double radius,
                       int segments)
{
    QVector<Vector3f> corners;
    for (int k = 0; k < segments; ++k) {
        const double a = 2 * M_PI * k / segments, c = radius * std::cos(a), s = radius * std::sin(a);
        corners.append(Vector3f(float(centre.x + c * u.x + s * v.x), float(centre.y + c * u.y + s * v.y),
                                float(centre.z + c * u.z + s * v.z)));
    }
    return corners;
}

// The corners moved by the offset.
QVector<Vector3f> shifted(QVector<Vector3f> corners, const Vector3f &offset)
{
    for (Vector3f &c : corners)
        c += offset;
    return corners;
}

// The triangles of a flat face bounded by its outline and holes (corners in either turn), each turned
// to face along the normal.
void appendFace(QVector<geom::Facet> &out, const QList<QVector<Vector3f>> &contours, const Vector3f &normal)
{
    geom::Tessellator tessellator(geom::Tessellator::Odd);
    for (const geom::Facet &f : tessellator.triangulate(contours, normal)) {
        const Vector3f n = f.crossProduct();
        const bool along = double(n.x) * normal.x + double(n.y) * normal.y + double(n.z) * normal.z > 0.0;
        out.append(along ? geom::Facet(f.vertex[0], f.vertex[1], f.vertex[2])
                         : geom::Facet(f.vertex[0], f.vertex[2], f.vertex[1]));
    }
}

// The wall of a hole between two rings of corresponding corners that run counter-clockwise about the
// axis pointing from `from` to `to`: quads split in two, facing the axis.
void appendBore(QVector<geom::Facet> &out, const QVector<Vector3f> &from, const QVector<Vector3f> &to)
{
    const int n = from.size();
    for (int k = 0; k < n; ++k) {
        const Vector3f &a = from.at((k + 1) % n), &b = from.at(k), &c = to.at(k), &d = to.at((k + 1) % n);
        out.append(geom::Facet(a, b, c));
        out.append(geom::Facet(a, c, d));
    }
}

// A block of 60 x 40 x 30 bored through along x by a 96-gon of radius 9 about its middle: the x ends
// are faces with a polygonal hole. Volume 72000 less the bore's.
QVector<geom::Facet> boredBlock()
{
    const float x1 = 60, y1 = 40, z1 = 30;
    const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const QVector<Vector3f> near = ring(Vector3f(0, 20, 15), y, z, 9.0, 96);
    const QVector<Vector3f> far = shifted(near, Vector3f(x1, 0, 0));
    const auto at = [](float px, float py, float pz) { return Vector3f(px, py, pz); };
    QVector<geom::Facet> facets;
    appendFace(facets, {{at(0, 0, 0), at(x1, 0, 0), at(x1, y1, 0), at(0, y1, 0)}}, -z);
    appendFace(facets, {{at(0, 0, z1), at(x1, 0, z1), at(x1, y1, z1), at(0, y1, z1)}}, z);
    appendFace(facets, {{at(0, 0, 0), at(x1, 0, 0), at(x1, 0, z1), at(0, 0, z1)}}, -y);
    appendFace(facets, {{at(0, y1, 0), at(x1, y1, 0), at(x1, y1, z1), at(0, y1, z1)}}, y);
    appendFace(facets, {{at(0, 0, 0), at(0, y1, 0), at(0, y1, z1), at(0, 0, z1)}, near}, -x);
    appendFace(facets, {{at(x1, 0, 0), at(x1, y1, 0), at(x1, y1, z1), at(x1, 0, z1)}, far}, x);
    appendBore(facets, near, far);
    return facets;
}

// An L bracket: the profile of a plate 60 long and 6 thick and a wall 6 thick rising to 45, drawn
// across y 0 to 40, with a 64-gon hole of radius 6 through the plate at (38, 20) and one of radius 7
// through the wall at (y 20, z 28).
QVector<geom::Facet> lBracket()
{
    const float length = 60, depth = 40, thick = 6, height = 45;
    const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const QVector<Vector3f> plateLow = ring(Vector3f(38, 20, 0), x, y, 6.0, 64);
    const QVector<Vector3f> plateHigh = shifted(plateLow, Vector3f(0, 0, thick));
    const QVector<Vector3f> wallOut = ring(Vector3f(0, 20, 28), y, z, 7.0, 64);
    const QVector<Vector3f> wallIn = shifted(wallOut, Vector3f(thick, 0, 0));
    const auto profile = [&](float py) {
        return QVector<Vector3f>{Vector3f(0, py, 0),          Vector3f(length, py, 0),
                                 Vector3f(length, py, thick), Vector3f(thick, py, thick),
                                 Vector3f(thick, py, height), Vector3f(0, py, height)};
    };
    const auto at = [](float px, float py, float pz) { return Vector3f(px, py, pz); };
    QVector<geom::Facet> facets;
    appendFace(facets, {profile(0)}, -y);
    appendFace(facets, {profile(depth)}, y);
    appendFace(facets, {{at(0, 0, 0), at(length, 0, 0), at(length, depth, 0), at(0, depth, 0)}, plateLow},
               -z);
    appendFace(
        facets,
        {{at(thick, 0, thick), at(length, 0, thick), at(length, depth, thick), at(thick, depth, thick)},
         plateHigh},
        z);
    appendFace(facets,
               {{at(length, 0, 0), at(length, depth, 0), at(length, depth, thick), at(length, 0, thick)}}, x);
    appendFace(facets, {{at(0, 0, 0), at(0, depth, 0), at(0, depth, height), at(0, 0, height)}, wallOut}, -x);
    appendFace(
        facets,
        {{at(thick, 0, thick), at(thick, depth, thick), at(thick, depth, height), at(thick, 0, height)},
         wallIn},
        x);
    appendFace(facets,
               {{at(0, 0, height), at(thick, 0, height), at(thick, depth, height), at(0, depth, height)}}, z);
    appendBore(facets, plateLow, plateHigh);
    appendBore(facets, wallOut, wallIn);
    return facets;
}

// A thin-walled cup of 160 segments: outside a cone from radius 18 at z 0 to 22 at z 45, inside one
// from 17.2 at z 1.5 (the floor) to 21.2 at z 45, a flat rim between. The bottom and the floor are
// triangulated in strips across the disc, zig-zag from corner 0, as CAD exporters do: slivers of the
// disc's width, each on one side of the polygon (the two at the strip's ends on two).
struct Cup
{
    static constexpr int segments = 160;
    QVector<Vector3f> outerFoot, outerTop, innerFoot, innerTop;
    QVector<geom::Facet> facets;

    // The strip's triangle on the side from corner k to corner k + 1 of the floor, 0 < k < segments / 2,
    // is (k, k + 1, segments - 1 - k); the one before it, across its edge from corner k, is
    // (k, segments - 1 - k, segments - k).
    static int across(int k) { return segments - 1 - k; }

    // With a split, each outer foot fans to three corners of the rim, its own and two more that far
    // on (radians; back where negative) and twice that far, as where a lip's face cuts the rim in a
    // CAD export.
    explicit Cup(double split = 0.0)
    {
        const Vector3f x(1, 0, 0), y(0, 1, 0);
        outerFoot = ring(Vector3f(0, 0, 0), x, y, 18.0, segments);
        outerTop = ring(Vector3f(0, 0, 45), x, y, 22.0, segments);
        innerFoot = ring(Vector3f(0, 0, 1.5f), x, y, 17.2, segments);
        innerTop = ring(Vector3f(0, 0, 45), x, y, 21.2, segments);
        const auto quad = [this](const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d) {
            facets.append(geom::Facet(a, b, c));
            facets.append(geom::Facet(a, c, d));
        };
        // The outer rim's corners turned by an angle; of each foot's three, the first and last
        // counter-clockwise.
        const auto turned = [&](double by) {
            return ring(Vector3f(0, 0, 45), Vector3f(float(std::cos(by)), float(std::sin(by)), 0),
                        Vector3f(float(-std::sin(by)), float(std::cos(by)), 0), 22.0, segments);
        };
        const QVector<Vector3f> middle = split != 0.0 ? turned(split) : outerTop;
        const QVector<Vector3f> far = split != 0.0 ? turned(2.0 * split) : outerTop;
        const QVector<Vector3f> &before = split < 0.0 ? far : outerTop, &after = split < 0.0 ? outerTop : far;
        for (int k = 0; k < segments; ++k) {
            const int l = (k + 1) % segments;
            quad(outerFoot.at(k), outerFoot.at(l), before.at(l), after.at(k));
            quad(innerFoot.at(l), innerFoot.at(k), innerTop.at(k), innerTop.at(l));
            quad(after.at(k), before.at(l), innerTop.at(l), innerTop.at(k));
            if (split != 0.0) {
                facets.append(geom::Facet(outerFoot.at(k), after.at(k), middle.at(k)));
                facets.append(geom::Facet(outerFoot.at(k), middle.at(k), before.at(k)));
                facets.append(geom::Facet(before.at(k), middle.at(k), innerTop.at(k)));
                facets.append(geom::Facet(middle.at(k), after.at(k), innerTop.at(k)));
            }
        }
        strips(outerFoot, true);
        strips(innerFoot, false);
    }

private:
    // The zig-zag over a counter-clockwise polygon: facing up, or down.
    void strips(const QVector<Vector3f> &disc, bool down)
    {
        int low = 0, high = disc.size() - 1;
        for (bool fromLow = true; high - low >= 2; fromLow = !fromLow) {
            const Vector3f &a = disc.at(low), &b = disc.at(fromLow ? low + 1 : high - 1), &c = disc.at(high);
            facets.append(down ? geom::Facet(a, c, b) : geom::Facet(a, b, c));
            if (fromLow)
                ++low;
            else
                --high;
        }
    }
};

// The area of a regular polygon of the segments inscribed in a circle of the radius.
double polygonArea(double radius, int segments)
{
    return 0.5 * segments * radius * radius * std::sin(2 * M_PI / segments);
}

// The volume of a frustum between similar polygons of the areas, the height apart.
double frustumVolume(double low, double high, double height)
{
    return height / 3 * (low + high + std::sqrt(low * high));
}

using meshtest::cutArea;

// A run's layers held to the intact model's cut where the slicer cuts them: those more than 1 % off,
// those of them not told, and the heights where the model has material that hold no layer.
struct Judgement
{
    QStringList wrong, untold, missing;
};

Judgement judge(const Run &run, const QVector<geom::Facet> &intact, float thickness)
{
    const double offset = thickness / 2.0, tolerance = 0.001;
    Judgement judgement;
    for (const Slice &s : run.slices) {
        const double truth = cutArea(intact, double(TolerantSlicer::cutHeight(s.z(), offset, tolerance)));
        const double area = netArea(s);
        const QString line = QStringLiteral("z %1: %2 for %3").arg(s.z()).arg(area).arg(truth);
        if (std::abs(area - truth) <= 0.01 * std::abs(truth))
            continue;
        judgement.wrong << line;
        if (!run.told.contains(qMakePair(s.z(), s.thickness())))
            judgement.untold << line;
    }
    if (run.slices.isEmpty())
        return judgement;
    // The layers run on from the first in steps of the thickness: every height of those steps from
    // below the model to its top whose level cuts the intact model holds one.
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    for (const geom::Facet &f : intact) {
        for (const Vector3f &v : f.vertex) {
            low = std::min(low, v.z);
            high = std::max(high, v.z);
        }
    }
    const double first = run.slices.first().z();
    for (int k = int(std::floor((low - first) / thickness)) - 1; first + k * double(thickness) <= high; ++k) {
        const float z = float(first + k * double(thickness));
        if (std::any_of(run.slices.cbegin(), run.slices.cend(),
                        [&](const Slice &s) { return std::abs(s.z() - z) < thickness / 4; }))
            continue;
        const double truth = cutArea(intact, double(TolerantSlicer::cutHeight(z, offset, tolerance)));
        if (truth != 0.0)
            judgement.missing << QStringLiteral("z %1: %2").arg(z).arg(truth);
    }
    return judgement;
}

// Whether some facet is not one of the intact model's, turned as there (one turned over, say): only
// then may a layer be told as facing inward.
bool turnedAgainst(const QVector<geom::Facet> &facets, const QVector<geom::Facet> &intact)
{
    using Key = std::array<float, 9>;
    const auto keys = [](const QVector<geom::Facet> &list) {
        std::vector<Key> out;
        out.reserve(size_t(list.size()));
        for (const geom::Facet &f : list) {
            const Vector3f &a = f.vertex[0], &b = f.vertex[1], &c = f.vertex[2];
            out.push_back({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    const std::vector<Key> own = keys(facets), model = keys(intact);
    return !std::includes(model.cbegin(), model.cend(), own.cbegin(), own.cend());
}

// A box 12 on a side of squares 0.2 across, less those of a window from 2 to 10 across and up its
// -y side: a hole of 160 corners, more than a fill takes, so the levels through it bridge it. The
// bridges run where the side did.
QVector<geom::Facet> boxWithWindow()
{
    QVector<QPointF> square;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < 60; ++i) {
            const double t = 0.2 * i;
            const QPointF along[4] = {{t, 0}, {12, t}, {12 - t, 12}, {0, 12 - t}};
            square << along[side];
        }
    }
    return without(prismOver(square, QPointF(6, 6), 0.0, 12.0, 60), [](const Vector3f &v) {
        return v.y == 0.0f && v.x >= 2.0f && v.x <= 10.0f && v.z >= 2.0f && v.z <= 10.0f;
    });
}

// The box less its first side facet (one whose normal is horizontal): one crack.
QVector<geom::Facet> crackedBox(const Vector3f &min, const Vector3f &max)
{
    QVector<geom::Facet> facets = meshtest::box(min, max);
    for (int i = 0; i < facets.size(); ++i) {
        if (facets[i].normal.z == 0.0f) {
            facets.removeAt(i);
            break;
        }
    }
    return facets;
}

// The 10 mm cube less its first side facet, whose neighbour across the diagonal is there twice.
QVector<geom::Facet> cubeWithTwinOverHole()
{
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    const geom::Facet hole = facets.at(4), twin = facets.at(5);
    Q_ASSERT(hole.normal.y < 0 && twin.normal.y < 0); // the -y side, split along one diagonal
    facets.removeAt(4);
    facets.append(twin);
    return facets;
}

// A box with a facet inside it over three of its corners, two of whose edges are edges of the
// box's facets and the third open: the facets round each of those edges are paired by their turn,
// the inner one with a side of the box, and the hole left beside it is filled.
QVector<geom::Facet> boxCutByInnerFacet(const Vector3f &min, const Vector3f &max)
{
    QVector<geom::Facet> facets = meshtest::box(min, max);
    facets.append(geom::Facet(min, Vector3f(min.x, max.y, min.z), Vector3f(max.x, min.y, max.z)));
    return facets;
}

// The box from (0, 0, 0) to (10, 10, 10) with the facets at the given places there a second time,
// turned the other way: three facets or more on each of their edges, and none open. Less the box's
// own facets at the places lost, in falling order.
QVector<geom::Facet> boxWithFacetsTwiceTurned(std::initializer_list<int> places,
                                              std::initializer_list<int> lost = {})
{
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    for (const int k : places) {
        const geom::Facet &f = facets.at(k);
        facets.append(geom::Facet(f.vertex[0], f.vertex[2], f.vertex[1]));
    }
    for (const int k : lost)
        facets.removeAt(k);
    return facets;
}

// A box with one facet more, lying on its +x face across that face's other diagonal and facing out:
// three facets on two of the face's edges, and no contour of the box closes.
QVector<geom::Facet> boxWithFacetAcrossFace(const Vector3f &min, const Vector3f &max)
{
    QVector<geom::Facet> facets = meshtest::box(min, max);
    facets.append(geom::Facet(Vector3f(max.x, max.y, min.z), Vector3f(max.x, min.y, max.z),
                              Vector3f(max.x, min.y, min.z)));
    return facets;
}

// More parts as CAD programs export them. Where an edge of one face ends on an edge of another, its
// end is among that face's corners as well, so that no edge ends inside another (no T-junction):
// the meshes are closed.

// The corner over the plan point at height z.
Vector3f above(const QPointF &p, double z)
{
    return Vector3f(float(p.x()), float(p.y()), float(z));
}

// The corners over a plan outline at height z.
QVector<Vector3f> above(const QVector<QPointF> &outline, double z)
{
    QVector<Vector3f> corners;
    for (const QPointF &p : outline)
        corners.append(above(p, z));
    return corners;
}

// The corners of a rectangle in the plan, counter-clockwise from (x0, y0).
QVector<QPointF> rectangle(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The area of a plan polygon, positive when its corners run counter-clockwise.
double planArea(const QVector<QPointF> &outline)
{
    double twice = 0.0;
    for (int k = 0; k < outline.size(); ++k) {
        const QPointF &p = outline.at(k), &q = outline.at((k + 1) % outline.size());
        twice += p.x() * q.y() - p.y() * q.x();
    }
    return twice / 2;
}

// The outer side of a solid between two rings of corresponding corners that run counter-clockwise
// about the axis from `low` to `high`: the wall of a bore whose rings are given the other way round,
// which turns it outward.
void appendSide(QVector<geom::Facet> &out, const QVector<Vector3f> &low, const QVector<Vector3f> &high)
{
    appendBore(out, high, low);
}

// A stepped shaft lying along x, as a CAD program exports one: a 72-gon of radius 6 from x 0 to 20,
// a collar of radius 9 from there to x 30, their corners at the same angles, the collar's face
// towards the shaft a ring of quads between them.
QVector<geom::Facet> steppedShaft()
{
    const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const QVector<Vector3f> shaftStart = ring(Vector3f(0, 0, 0), y, z, 6.0, 72);
    const QVector<Vector3f> shaftEnd = shifted(shaftStart, Vector3f(20, 0, 0));
    const QVector<Vector3f> collarStart = ring(Vector3f(20, 0, 0), y, z, 9.0, 72);
    const QVector<Vector3f> collarEnd = shifted(collarStart, Vector3f(10, 0, 0));
    QVector<geom::Facet> facets;
    appendFace(facets, {shaftStart}, -x);
    appendSide(facets, shaftStart, shaftEnd);
    appendBore(facets, collarStart, shaftEnd);
    appendSide(facets, collarStart, collarEnd);
    appendFace(facets, {collarEnd}, x);
    return facets;
}

// The upright walls from z0 to z1 over a plan outline, a rectangular face per side, each facing to
// the right of its side: outward round a counter-clockwise outline, into the hole round a clockwise
// one.
void appendWalls(QVector<geom::Facet> &out, const QVector<QPointF> &outline, double z0, double z1)
{
    const int n = outline.size();
    for (int k = 0; k < n; ++k) {
        const QPointF &p = outline.at(k), &q = outline.at((k + 1) % n);
        appendFace(out, {{above(p, z0), above(q, z0), above(q, z1), above(p, z1)}},
                   Vector3f(float(q.y() - p.y()), float(p.x() - q.x()), 0.0f));
    }
}

// A prism from z0 to z1 over a plan outline (counter-clockwise) less the holes (clockwise): two caps
// with holes, and the walls.
QVector<geom::Facet> extrusion(const QVector<QPointF> &outline, const QList<QVector<QPointF>> &holes,
                               double z0, double z1)
{
    QVector<geom::Facet> facets;
    QList<QVector<Vector3f>> bottom{above(outline, z0)}, top{above(outline, z1)};
    for (const QVector<QPointF> &hole : holes) {
        bottom.append(above(hole, z0));
        top.append(above(hole, z1));
    }
    appendFace(facets, bottom, Vector3f(0, 0, -1));
    appendFace(facets, top, Vector3f(0, 0, 1));
    appendWalls(facets, outline, z0, z1);
    for (const QVector<QPointF> &hole : holes)
        appendWalls(facets, hole, z0, z1);
    return facets;
}

// A slab over the rectangle from (0, 0) to (width, depth), `height` high, its top edges chamfered at
// 45 degrees by `chamfer` (and its bottom edges too when `below`), as the hull of two boxes is
// exported: the chamfers of two sides meet on the slanting edge between them. Its top face is left
// open over the plan polygons `feet`, where bodies stand on it.
void appendChamferedSlab(QVector<geom::Facet> &out, double width, double depth, double height, double chamfer,
                         bool below, const QList<QVector<QPointF>> &feet)
{
    const QVector<QPointF> outer = rectangle(0, 0, width, depth);
    const QVector<QPointF> inner = rectangle(chamfer, chamfer, width - chamfer, depth - chamfer);
    const double low = below ? chamfer : 0.0, high = height - chamfer;
    const Vector3f up(0, 0, 1);
    const Vector3f outward[4] = {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(-1, 0, 0)};
    for (int k = 0; k < 4; ++k) {
        const int l = (k + 1) % 4;
        if (below) {
            appendFace(out,
                       {{above(inner[k], 0), above(inner[l], 0), above(outer[l], low), above(outer[k], low)}},
                       outward[k] - up);
        }
        appendFace(
            out, {{above(outer[k], low), above(outer[l], low), above(outer[l], high), above(outer[k], high)}},
            outward[k]);
        appendFace(out,
                   {{above(outer[k], high), above(outer[l], high), above(inner[l], height),
                     above(inner[k], height)}},
                   outward[k] + up);
    }
    appendFace(out, {above(below ? inner : outer, 0)}, -up);
    QList<QVector<Vector3f>> top{above(inner, height)};
    for (const QVector<QPointF> &foot : feet)
        top.append(above(foot, height));
    appendFace(out, top, up);
}

// A plate with ribs and a rail over them, their union as a CAD program exports it: a base plate of
// 60 x 40 x 4 chamfered 1 at 45 degrees above and below; five ribs from y 4 to 36 and z 4 to 16, rib
// i from x 6 + 11 i, 0.8 + 0.1 i wide; a cross rib from x 3 to 57 and y 18 to 19.2 through them, as
// high; and a rail from x 3 to 57 and y 2 to 4, z 16 to 19, its top edges chamfered 1, that meets
// the rest only along the ribs' top front edges: each of those five edges is shared by four facets,
// the rib's top and front and the rail's bottom and back. 244 facets, ten of them on the ribs' top
// without area (corners in a line), as the tessellator leaves them.
struct RibbedPlate
{
    static constexpr int ribs = 5;
    static constexpr double base = 4, top = 16, crossFrom = 18, crossTo = 19.2, railFrom = 2, railTo = 4;
    static double ribFrom(int i) { return 6 + 11 * i; }
    static double ribTo(int i) { return ribFrom(i) + 0.8 + 0.1 * i; }

    QVector<geom::Facet> facets;

    RibbedPlate()
    {
        const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
        // The feet of the ribs and the cross rib, one cross-shaped outline counter-clockwise.
        QVector<QPointF> foot{{3, crossFrom}};
        for (int i = 0; i < ribs; ++i)
            foot << QPointF(ribFrom(i), crossFrom) << QPointF(ribFrom(i), railTo) << QPointF(ribTo(i), railTo)
                 << QPointF(ribTo(i), crossFrom);
        foot << QPointF(57, crossFrom) << QPointF(57, crossTo);
        for (int i = ribs - 1; i >= 0; --i)
            foot << QPointF(ribTo(i), crossTo) << QPointF(ribTo(i), 36) << QPointF(ribFrom(i), 36)
                 << QPointF(ribFrom(i), crossTo);
        foot << QPointF(3, crossTo);
        appendChamferedSlab(facets, 60, 40, base, 1, true, {foot});
        appendWalls(facets, foot, base, top);
        appendFace(facets, {above(foot, top)}, z);

        // The rail's end profile in (x, z), and at its back and bottom the ribs' front edges as well.
        const QVector<QPointF> profile{{3, top}, {57, top}, {57, 18}, {56, 19}, {4, 19}, {3, 18}};
        const auto across = [](const QVector<QPointF> &xz, double py) {
            QVector<Vector3f> corners;
            for (const QPointF &p : xz)
                corners.append(Vector3f(float(p.x()), float(py), float(p.y())));
            return corners;
        };
        QVector<QPointF> back = profile.mid(0, 1), bottom{{3, railFrom}, {57, railFrom}, {57, railTo}};
        for (int i = 0; i < ribs; ++i)
            back << QPointF(ribFrom(i), top) << QPointF(ribTo(i), top);
        back += profile.mid(1);
        for (int i = ribs - 1; i >= 0; --i)
            bottom << QPointF(ribTo(i), railTo) << QPointF(ribFrom(i), railTo);
        bottom << QPointF(3, railTo);
        appendFace(facets, {across(profile, railFrom)}, -y);
        appendFace(facets, {across(back, railTo)}, y);
        appendFace(facets, {above(bottom, top)}, -z);
        appendFace(facets, {above(rectangle(4, railFrom, 56, railTo), 19)}, z);
        const auto corner = [](double px, double py, double pz) {
            return Vector3f(float(px), float(py), float(pz));
        };
        for (const bool right : {false, true}) {
            const double end = right ? 57 : 3, inset = right ? 56 : 4;
            const Vector3f out = right ? x : -x;
            appendFace(facets,
                       {{corner(end, railFrom, top), corner(end, railTo, top), corner(end, railTo, 18),
                         corner(end, railFrom, 18)}},
                       out);
            appendFace(facets,
                       {{corner(end, railFrom, 18), corner(end, railTo, 18), corner(inset, railTo, 19),
                         corner(inset, railFrom, 19)}},
                       out + z);
        }
    }

    static double volume()
    {
        // Each chamfered course of the plate a prismatoid: h / 6 (bottom + 4 middle + top).
        const double course = (58.0 * 38.0 + 4 * 59.0 * 39.0 + 60.0 * 40.0) / 6;
        double widths = 0.0;
        for (int i = 0; i < ribs; ++i)
            widths += ribTo(i) - ribFrom(i);
        const double ribsVolume = widths * (36 - railTo) * (top - base);
        const double cross = (54 - widths) * (crossTo - crossFrom) * (top - base);
        const double rail = (54.0 * 2 + (54.0 + 52.0) / 2) * (railTo - railFrom);
        return 2 * course + 60.0 * 40.0 * 2 + ribsVolume + cross + rail;
    }
};

// A plate of 80 x 20 x 5 whose top edges are chamfered 1 at 45 degrees, with a rib from x 10 to 70
// and y 9 to 11 standing 10 high on its top: the top's triangles along its long edges are long
// slivers.
QVector<geom::Facet> chamferedPlate()
{
    const QVector<QPointF> rib = rectangle(10, 9, 70, 11);
    QVector<geom::Facet> facets;
    appendChamferedSlab(facets, 80, 20, 5, 1, false, {rib});
    appendWalls(facets, rib, 5, 15);
    appendFace(facets, {above(rib, 15)}, Vector3f(0, 0, 1));
    return facets;
}

// A cap screw: a shank of radius 5 (48 sides) from z 0 to 20, a head of radius 8.5 (64 sides) from
// 20 to 27.5 with a cone to radius 7.8 at 28.2 on it, and a hexagon socket of radius 4 from z 22 open
// through the top. The head's underside is the ring between the shank and the head.
struct CapScrew
{
    static constexpr int shankSides = 48, headSides = 64;
    QVector<geom::Facet> facets;

    CapScrew()
    {
        const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
        const auto at = [&](double height, double radius, int sides) {
            return ring(Vector3f(0, 0, float(height)), x, y, radius, sides);
        };
        const QVector<Vector3f> foot = at(0, 5, shankSides), neck = at(20, 5, shankSides);
        const QVector<Vector3f> under = at(20, 8.5, headSides), crown = at(27.5, 8.5, headSides);
        const QVector<Vector3f> top = at(28.2, 7.8, headSides);
        const QVector<Vector3f> socketFloor = at(22, 4, 6), socketTop = at(28.2, 4, 6);
        appendFace(facets, {foot}, -z);
        appendSide(facets, foot, neck);
        appendFace(facets, {under, neck}, -z);
        appendSide(facets, under, crown);
        appendSide(facets, crown, top);
        appendFace(facets, {top, socketTop}, z);
        appendBore(facets, socketFloor, socketTop);
        appendFace(facets, {socketFloor}, z);
    }

    static double volume()
    {
        return 20 * polygonArea(5, shankSides) + 7.5 * polygonArea(8.5, headSides) +
               frustumVolume(polygonArea(8.5, headSides), polygonArea(7.8, headSides), 0.7) -
               6.2 * polygonArea(4, 6);
    }
};

// A tray: a box of 40 x 30 x 20 hollowed from the top, its walls and floor 1.6 thick.
QVector<geom::Facet> tray()
{
    const QVector<QPointF> outer = rectangle(0, 0, 40, 30), inner = rectangle(1.6, 1.6, 38.4, 28.4);
    QVector<QPointF> hole = inner;
    std::reverse(hole.begin(), hole.end());
    QVector<geom::Facet> facets;
    appendFace(facets, {above(outer, 0)}, Vector3f(0, 0, -1));
    appendWalls(facets, outer, 0, 20);
    appendFace(facets, {above(outer, 20), above(inner, 20)}, Vector3f(0, 0, 1));
    appendWalls(facets, hole, 1.6, 20);
    appendFace(facets, {above(inner, 1.6)}, Vector3f(0, 0, 1));
    return facets;
}

// The outline of a gear of 12 teeth, counter-clockwise: each tooth rises from radius 8 to 10 over 6
// degrees, keeps 10 over 6 and falls back over 6, and 12 degrees of root lie between teeth.
QVector<QPointF> gearOutline()
{
    QVector<QPointF> outline;
    for (int tooth = 0; tooth < 12; ++tooth) {
        for (int k = 0; k < 4; ++k) {
            const double a = (30.0 * tooth + 6.0 * k) * M_PI / 180, r = k == 1 || k == 2 ? 10.0 : 8.0;
            outline.append(QPointF(r * std::cos(a), r * std::sin(a)));
        }
    }
    return outline;
}

// A gear 16 high bored through by a 24-gon of radius 3.
QVector<geom::Facet> gear()
{
    QVector<QPointF> bore;
    for (int k = 24; k > 0; --k)
        bore.append(QPointF(3 * std::cos(2 * M_PI * k / 24), 3 * std::sin(2 * M_PI * k / 24)));
    return extrusion(gearOutline(), {bore}, 0, 16);
}

// A plate of `across` by `across` square washers 3 high, 2 wide with a bore of 1, on a pitch of 3:
// a layer of many contours, each hole within its own washer's bounds alone.
QVector<geom::Facet> washers(int across)
{
    QVector<geom::Facet> facets;
    for (int i = 0; i < across; ++i) {
        for (int j = 0; j < across; ++j) {
            const double x = 3.0 * i, y = 3.0 * j;
            const QVector<QPointF> bore{
                {x + 0.5, y + 0.5}, {x + 0.5, y + 1.5}, {x + 1.5, y + 1.5}, {x + 1.5, y + 0.5}};
            facets += extrusion(rectangle(x, y, x + 2, y + 2), {bore}, 0, 3);
        }
    }
    return facets;
}

// A block of 30 x 20 x 12 notched from its +y side: the notch from x 10 to 20 and y 8 up.
QVector<QPointF> notchedOutline()
{
    return {{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 8}, {10, 8}, {10, 20}, {0, 20}};
}

} // namespace

class TestTolerantSlicer : public QObject
{
    Q_OBJECT

private slots:
    void cube();
    void gapBetweenCubes();
    void crackIsBridged();
    void sharedEdgeJunction();
    void torusRingsAndHoles();
    void cadPartsAreClosed_data();
    void cadPartsAreClosed();
    void cubeLessTwoFacets_data();
    void cubeLessTwoFacets();
    void writtenApartSlicesAsWelded_data();
    void writtenApartSlicesAsWelded();
    void farFromTheOrigin_data();
    void farFromTheOrigin();
    void closedPartKeepsItsCorners();
    void shortOpenEdgeStaysApart();
    void damagedMeshes_data();
    void damagedMeshes();
    void damagedLayersTrueOrTold_data();
    void damagedLayersTrueOrTold();
    void partLessItsSideWalls_data();
    void partLessItsSideWalls();
    void sameLayersOnOneProcessor_data();
    void sameLayersOnOneProcessor();
    void repeatsInAnyOrder();
    void incompleteLayersAreCompleted();
    void rebuildKeepsCrackTraversal_data();
    void rebuildKeepsCrackTraversal();
    void loopStepsBothWays_data();
    void loopStepsBothWays();
    void mirroredCopy();
    void mergeUnitesOverlaps();
    void mergeUnitesOverlapsAmongMany_data();
    void mergeUnitesOverlapsAmongMany();
    void cancelFromSliceReady();
    void cancelFromSliceReadyOnHoles();
    void faultKeepsLayersMade();
    void faultAfterCancelIsACancel();
    void refusedInput_data();
    void refusedInput();
    void lossesAreCounted_data();
    void lossesAreCounted();
    void lossTextLeadsWithTheCause_data();
    void lossTextLeadsWithTheCause();
    void badFacetsAreSkipped();
    void settings();
    void fixtureBytes();
};

void TestTolerantSlicer::cube()
{
    auto mesh = meshOf(meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10)));
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture;
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(0.5);
    QSignalSpy ready(&slicer, &TolerantSlicer::sliceReady);
    QSignalSpy finished(&slicer, &TolerantSlicer::extractFinished);
    const QList<Slice> slices = slicer.extractSlices(1.0f);
    QCOMPARE(slices.size(), 10);
    for (int i = 0; i < slices.size(); ++i) {
        QCOMPARE(slices[i].z(), float(i));
        QCOMPARE(slices[i].thickness(), 1.0f);
        QCOMPARE(slices[i].contourCount(), 1);
        QCOMPARE(slices[i].contour(0)->points().size(), 4);
        QCOMPARE(slices[i].contour(0)->area(), 100.0); // counter-clockwise
    }
    QCOMPARE(ready.size(), 10);
    QCOMPARE(ready.last().at(0).toInt(), 10);
    QCOMPARE(ready.last().at(1).toInt(), 11);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), 10);
    QVERIFY(capture.messages().isEmpty());
    QCOMPARE(slicer.crackCount(), 0);
    QVERIFY(!slicer.hasOddJunctions());
    QVERIFY(slicer.incompleteLayers().isEmpty());

    const Slice one = slicer.extractSlice(4.2f);
    QCOMPARE(one.contourCount(), 1);
    QCOMPARE(slicer.extractSlice(20.0f).contourCount(), 0);

    // More levels than the visit stamps count before they start again: no facet looks visited
    // from an earlier level.
    slicer.setSampleOffset(0.01);
    const QList<Slice> thin = slicer.extractSlices(0.02f);
    QCOMPARE(thin.size(), 500);
    for (const Slice &s : thin) {
        QCOMPARE(s.contourCount(), 1);
        QCOMPARE(s.contour(0)->area(), 100.0);
    }
}

void TestTolerantSlicer::gapBetweenCubes()
{
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(4, 4, 2));
    facets += meshtest::box(Vector3f(0, 0, 5), Vector3f(4, 4, 8));
    auto mesh = meshOf(facets);
    const QList<Slice> slices = sliceLikeExport(mesh.get(), 1.0f);
    QCOMPARE(slices.size(), 8);
    for (int i = 0; i < slices.size(); ++i) {
        const bool inGap = i >= 2 && i < 5;
        QCOMPARE(slices[i].contourCount(), inGap ? 0 : 1);
        QCOMPARE(netArea(slices[i]), inGap ? 0.0 : 16.0);
    }
}

void TestTolerantSlicer::crackIsBridged()
{
    auto mesh = meshOf(crackedBox(Vector3f(0, 0, 0), Vector3f(10, 10, 10)));
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(0.5);
    const QList<Slice> slices = slicer.extractSlices(1.0f);
    QCOMPARE(slices.size(), 10);
    for (const Slice &s : slices) {
        QCOMPARE(s.contourCount(), 1);
        QVERIFY(qAbs(s.contour(0)->area() - 100.0) < 1e-3);
    }
    QCOMPARE(countMatching(capture.messages(), "Automatic crack traversal count: 1"), 1);
    QCOMPARE(countMatching(capture.messages(), "Incomplete contour"), 0);
    QCOMPARE(slicer.crackCount(), 1);
}

void TestTolerantSlicer::sharedEdgeJunction()
{
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    facets += meshtest::box(Vector3f(1, 1, 0), Vector3f(2, 2, 1));
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture;
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(0.05);
    slicer.setSimplifyTolerance(0.0);
    const QList<Slice> slices = slicer.extractSlices(0.1f);
    QCOMPARE(slices.size(), 10);
    for (const Slice &s : slices) {
        QVERIFY(s.contourCount() >= 1);
        QVERIFY(qAbs(netArea(s) - 2.0) < 1e-4);
    }
    QVERIFY(!slicer.hasOddJunctions());
    QVERIFY(capture.messages().isEmpty());

    // A facet at the shared edge turned over: the edge's facets cannot all be paired by their
    // directions, every layer is told, and for the branching edge, not for holes the mesh lacks.
    QVector<geom::Facet> turned = facets;
    const auto atEdge = [](const Vector3f &v) { return v.x == 1.0f && v.y == 1.0f; };
    const auto edgeFacet = std::find_if(turned.begin(), turned.end(), [&](const geom::Facet &f) {
        return int(atEdge(f.vertex[0])) + int(atEdge(f.vertex[1])) + int(atEdge(f.vertex[2])) == 2;
    });
    QVERIFY(edgeFacet != turned.end());
    std::swap(edgeFacet->vertex[1], edgeFacet->vertex[2]);
    auto turnedMesh = meshOf(turned);
    TolerantSlicer turnedSlicer(turnedMesh.get(), 0.001);
    turnedSlicer.setSampleOffset(0.05);
    turnedSlicer.setSimplifyTolerance(0.0);
    const QList<Slice> turnedSlices = turnedSlicer.extractSlices(0.1f);
    QCOMPARE(turnedSlices.size(), 10);
    QCOMPARE(turnedSlicer.losses().untrueLayers, 10);
    QVERIFY(!turnedSlicer.losses().holes);
    const QString summary = TolerantSlicer::lossText(turnedSlicer.losses()).summary;
    QVERIFY2(summary.contains(QLatin1String("branching edges")), qPrintable(summary));
    turnedSlicer.setParent(nullptr);

    // Three facets on one edge make an odd junction.
    auto fan = meshOf(meshtest::nonManifoldFan().mid(0, 3));
    TolerantSlicer fanSlicer(fan.get(), 0.001);
    QVERIFY(fanSlicer.hasOddJunctions());
    fanSlicer.setParent(nullptr);
}

void TestTolerantSlicer::torusRingsAndHoles()
{
    const meshtest::Torus torus(4000, 40.0, 12.0);
    auto mesh = meshOf(torus.facets());
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture;
    const float thickness = 0.1f;
    const QList<Slice> slices = sliceLikeExport(mesh.get(), thickness);
    QVERIFY(capture.messages().isEmpty());
    QCOMPARE(slices.size(), 240);
    double volume = 0.0;
    for (const Slice &s : slices) {
        QCOMPARE(s.contourCount(), 2);
        const double a0 = s.contour(0)->area(), a1 = s.contour(1)->area();
        QVERIFY(qMin(a0, a1) < 0.0); // the hole, clockwise
        QVERIFY(qMax(a0, a1) > 0.0); // the outer ring, counter-clockwise
        QVERIFY(qMax(a0, a1) > -qMin(a0, a1));
        volume += (a0 + a1) * thickness;
    }
    // The layers of 0.1 add up to the mesh's volume to about 1e-5: a fault of 0.1 % shows.
    QVERIFY2(qAbs(volume - mesh->volume()) / mesh->volume() < 1e-3, qPrintable(QString::number(volume)));
}

void TestTolerantSlicer::cadPartsAreClosed_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<double>("volume");
    QTest::newRow("bored block") << boredBlock() << 60.0 * 40.0 * 30.0 - 60.0 * polygonArea(9.0, 96);
    QTest::newRow("L bracket") << lBracket()
                               << (60.0 * 6.0 + 6.0 * 39.0) * 40.0 - 6.0 * polygonArea(6.0, 64) -
                                      6.0 * polygonArea(7.0, 64);
    QTest::newRow("thin-walled cup") << Cup().facets
                                     << frustumVolume(polygonArea(18.0, Cup::segments),
                                                      polygonArea(22.0, Cup::segments), 45.0) -
                                            frustumVolume(polygonArea(17.2, Cup::segments),
                                                          polygonArea(21.2, Cup::segments), 43.5);
    // Four facets on each of five edges (the rail on the ribs): an even number, no odd junction.
    QTest::newRow("ribbed plate with a rail") << RibbedPlate().facets << RibbedPlate::volume();
    QTest::newRow("chamfered plate with a rib")
        << chamferedPlate()
        << 80.0 * 20.0 * 4.0 + (80.0 * 20.0 + 4 * 79.0 * 19.0 + 78.0 * 18.0) / 6 + 60.0 * 2.0 * 10.0;
    QTest::newRow("cap screw") << CapScrew().facets << CapScrew::volume();
    QTest::newRow("tray") << tray() << 40.0 * 30.0 * 20.0 - 36.8 * 26.8 * 18.4;
    QTest::newRow("gear") << gear() << 16 * (planArea(gearOutline()) - polygonArea(3, 24));
    QTest::newRow("notched block") << extrusion(notchedOutline(), {}, 0, 12)
                                   << 12 * planArea(notchedOutline());
    QTest::newRow("stepped shaft") << steppedShaft()
                                   << 20.0 * polygonArea(6.0, 72) + 10.0 * polygonArea(9.0, 72);
}

// The parts that damaged rows hold to their cut are closed and face outward: no crack, no edge of
// three facets, and the volume of their solid.
void TestTolerantSlicer::cadPartsAreClosed()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(double, volume);
    QVERIFY(facets.size() < 2000);
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), facets.size());
    QVERIFY2(qAbs(mesh->volume() - volume) <= 1e-5 * volume,
             qPrintable(QStringLiteral("%1 for %2").arg(mesh->volume(), 0, 'g', 9).arg(volume, 0, 'g', 9)));
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setParent(nullptr);
    QCOMPARE(slicer.crackCount(), 0);
    QVERIFY(!slicer.hasOddJunctions());
}

void TestTolerantSlicer::cubeLessTwoFacets_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    const QVector<geom::Facet> cube = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    // box() gives each side as two facets, in this order of the sides.
    const char *const sides[] = {"-z", "+z", "-y", "+y", "-x", "+x"};
    for (int i = 0; i < cube.size(); ++i) {
        for (int j = i + 1; j < cube.size(); ++j) {
            int shared = 0;
            for (const Vector3f &v : cube.at(i).vertex)
                shared += int(std::count(std::begin(cube.at(j).vertex), std::end(cube.at(j).vertex), v));
            const char *const where = i / 2 == j / 2 ? "one side"
                                      : shared == 2  ? "at an edge"
                                      : shared == 1  ? "at a corner"
                                                     : "apart";
            QVector<geom::Facet> less = cube;
            less.removeAt(j);
            less.removeAt(i);
            QTest::addRow("%s %d and %s %d, %s", sides[i / 2], i % 2 + 1, sides[j / 2], j % 2 + 1, where)
                << less;
        }
    }
}

// The cube less any two of its facets: each hole lies in the planes of the sides round it, whose fill
// gives the lost facets back, so every layer is the cube's cut and nothing is told (two facets at an
// edge once lost up to 12 % of every layer, told as true).
void TestTolerantSlicer::cubeLessTwoFacets()
{
    QFETCH(QVector<geom::Facet>, facets);
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    for (const bool merge : {false, true}) {
        const Run run = exportRun(mesh.get(), 1.0f, merge);
        QCOMPARE(run.outcome, TolerantSlicer::Layers);
        QCOMPARE(run.slices.size(), 10);
        for (const Slice &s : run.slices) {
            const double area = netArea(s);
            QVERIFY2(
                qAbs(area - 100.0) <= 0.1,
                qPrintable(QStringLiteral("z %1%2: %3").arg(s.z()).arg(merge ? ", merged" : "").arg(area)));
        }
        QVERIFY2(run.told.isEmpty(), qPrintable(QStringLiteral("%1 layers told").arg(run.told.size())));
        QCOMPARE(run.losses.untrueLayers, 0);
        const TolerantSlicer::LossText text = TolerantSlicer::lossText(run.losses);
        QVERIFY2(text.summary.isEmpty() && text.details.isEmpty(), qPrintable(text.summary + text.details));
    }
}

void TestTolerantSlicer::writtenApartSlicesAsWelded_data()
{
    QTest::addColumn<QVector<geom::Facet>>("intact");
    QTest::addColumn<QVector<geom::Facet>>("facets");
    const struct
    {
        const char *name;
        QVector<geom::Facet> facets;
    } parts[] = {{"bored block", boredBlock()},
                 {"L bracket", lBracket()},
                 {"thin-walled cup", Cup().facets},
                 {"ribbed plate", RibbedPlate().facets},
                 {"cap screw", CapScrew().facets}};
    // The share of the corner copies moved, and how far: a float unit in the last place (0), or up to
    // so far on each axis. A ten-thousandth of a millimetre is a two-thousandth of the layer.
    const struct
    {
        const char *name;
        double share, reach;
    } moves[] = {{"one corner copy in ten a unit in the last place", 0.1, 0.0},
                 {"one corner copy in a hundred a unit in the last place", 0.01, 0.0},
                 {"every corner copy a unit in the last place", 1.0, 0.0},
                 {"every corner copy by up to 1e-5", 1.0, 1e-5},
                 {"every corner copy by up to 1e-4", 1.0, 1e-4}};
    for (const auto &part : parts) {
        for (const auto &move : moves) {
            QTest::addRow("%s, %s", part.name, move.name)
                << part.facets << writtenApart(part.facets, move.share, move.reach, 7);
        }
    }
    // Far out, where a unit in the last place is some thousandths: the corners' own reach welds the
    // copies, which no float's rounding writes wider apart than is told.
    for (const float out : {16000.0f, 1e5f}) {
        QVector<geom::Facet> far = boredBlock();
        for (geom::Facet &f : far) {
            for (Vector3f &v : f.vertex)
                v.x += out;
        }
        QTest::addRow("bored block %g out, every corner copy a unit in the last place", double(out))
            << far << writtenApart(far, 1.0, 0.0, 7);
    }
    // Enough corners that they are sought, sorted and paired on several processors where there are.
    const QVector<geom::Facet> torus = quadTorus(250, 200, 30.0, 10.0);
    QTest::newRow("torus of 100 000 facets, every corner copy by up to 1e-5")
        << torus << writtenApart(torus, 1.0, 1e-5, 7);
}

// An intact part whose facets do not quite meet, as STL files written by exporters that tessellate
// or move each facet on its own hold it, has cracks finer than any layer can show, not holes: it is
// sliced as the part whose corners meet, layer by layer, nothing told. Once the cracks were filled
// as holes, and most layers came out off and told, or were not written.
void TestTolerantSlicer::writtenApartSlicesAsWelded()
{
    QFETCH(QVector<geom::Facet>, intact);
    QFETCH(QVector<geom::Facet>, facets);
    const float thickness = 0.2f;
    auto welded = meshOf(intact), apart = meshOf(facets);
    QUARN_CHECK_MESH(*welded);
    QUARN_CHECK_MESH(*apart);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    // Sliced as the export does, but without simplifying: which points simplification keeps turns
    // on a unit in the last place, and changes a layer of the cup's thin wall by up to 0.3 %.
    const auto exact = [thickness](StlMesh *mesh) {
        TolerantSlicer slicer(mesh, 0.001);
        slicer.setParent(nullptr);
        slicer.setSampleOffset(thickness / 2.0);
        slicer.setSimplifyTolerance(0.0);
        Run run;
        run.slices = slicer.extractSlices(thickness);
        run.outcome = slicer.outcome();
        run.losses = slicer.losses();
        run.told = slicer.incompleteLayers();
        return run;
    };
    const Run whole = exact(welded.get());
    const Run run = exact(apart.get());
    QVERIFY2(run.outcome == TolerantSlicer::Layers, qPrintable(TolerantSlicer::outcomeText(run.outcome)));

    // Each layer is cut where the welded part's is and holds as many contours; its area is the
    // intact cut's to 1 %, and the welded part's to 1e-3. Corners joined anywhere within the moves
    // change the layers by a fifth of that at most (a vertex's height may round the other way).
    QStringList off;
    for (int i = 0; i < std::max(run.slices.size(), whole.slices.size()); ++i) {
        if (i >= run.slices.size() || i >= whole.slices.size()) {
            off << QStringLiteral("layer %1 of %2 for %3")
                       .arg(i)
                       .arg(run.slices.size())
                       .arg(whole.slices.size());
            continue;
        }
        const Slice &s = run.slices.at(i), &w = whole.slices.at(i);
        const float level = TolerantSlicer::cutHeight(s.z(), thickness / 2.0, 0.001);
        const double area = netArea(s), expected = netArea(w), truth = cutArea(intact, double(level));
        if (level != TolerantSlicer::cutHeight(w.z(), thickness / 2.0, 0.001) ||
            s.contourCount() != w.contourCount() || std::abs(area - expected) > 1e-3 * std::abs(expected) ||
            std::abs(area - truth) > 0.01 * std::abs(truth)) {
            off << QStringLiteral("z %1: %2 in %3 contours for %4 in %5 at z %6")
                       .arg(s.z())
                       .arg(area)
                       .arg(s.contourCount())
                       .arg(expected)
                       .arg(w.contourCount())
                       .arg(w.z());
        }
    }
    QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("%1 of %2 layers off (%3 told): ")
                                           .arg(off.size())
                                           .arg(whole.slices.size())
                                           .arg(run.told.size()) +
                                       off.mid(0, 5).join(QStringLiteral("; "))));
    QVERIFY2(run.told.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 layers told").arg(run.told.size()).arg(run.slices.size())));
    QCOMPARE(run.losses.untrueLayers, 0);
    const TolerantSlicer::LossText text = TolerantSlicer::lossText(run.losses);
    QVERIFY2(text.isEmpty(), qPrintable(text.summary));
}

// The facets mirrored across the plane y = 0, turned to face outward still.
QVector<geom::Facet> mirroredInY(const QVector<geom::Facet> &facets)
{
    const auto mirrored = [](const Vector3f &v) { return Vector3f(v.x, -v.y, v.z); };
    QVector<geom::Facet> out;
    for (const geom::Facet &f : facets)
        out.append(geom::Facet(mirrored(f.vertex[0]), mirrored(f.vertex[2]), mirrored(f.vertex[1])));
    return out;
}

void TestTolerantSlicer::farFromTheOrigin_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    const struct
    {
        const char *name;
        QVector<geom::Facet> facets;
    } parts[] = {{"thin-walled cup", Cup().facets},
                 {"thin-walled cup, its rim split", mirroredInY(Cup(1e-3).facets)},
                 {"bored block", boredBlock()},
                 {"L bracket", lBracket()},
                 {"cap screw", CapScrew().facets}};
    const Vector3f offsets[] = {{1e5f, 5e4f, 0.0f}, {-7e4f, 2e4f, 0.0f}};
    for (const auto &part : parts) {
        for (const Vector3f &offset : offsets) {
            QVector<geom::Facet> moved = part.facets;
            for (geom::Facet &f : moved) {
                for (Vector3f &v : f.vertex)
                    v += offset;
            }
            QTest::addRow("%s at %g, %g", part.name, double(offset.x), double(offset.y)) << moved;
        }
    }
}

// A closed part placed far from the origin, as an export in a site's own coordinates holds it, is
// sliced true to its cut, nothing told. There a float step is some thousandths of a millimetre, and
// the cuts of the edges that fan out from a corner just below a level fall on one point: once taken
// for the walk's way back to its start, they closed a contour of three points and left the rest of
// the outline open, and the layers were told or, with the inner wall of a cup lost, wrong untold.
void TestTolerantSlicer::farFromTheOrigin()
{
    QFETCH(QVector<geom::Facet>, facets);
    const float thickness = 0.2f;
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const Run run = exportRun(mesh.get(), thickness);
    QVERIFY2(run.outcome == TolerantSlicer::Layers, qPrintable(TolerantSlicer::outcomeText(run.outcome)));
    const Judgement judgement = judge(run, facets, thickness);
    QVERIFY2(
        judgement.wrong.isEmpty(),
        qPrintable(
            QStringLiteral("%1 layers off (%2 told): ").arg(judgement.wrong.size()).arg(run.told.size()) +
            judgement.wrong.mid(0, 5).join(QStringLiteral("; "))));
    QVERIFY2(judgement.missing.isEmpty(), qPrintable(judgement.missing.join(QStringLiteral("; "))));
    QVERIFY2(run.told.isEmpty(), qPrintable(QStringLiteral("%1 layers told").arg(run.told.size())));
    QCOMPARE(run.losses.untrueLayers, 0);
}

// The corners of a closed part stay where they are when cracks elsewhere in the mesh are closed:
// the bored block beside a box whose facets are written apart holds in each layer the points it holds
// alone, bit for bit. Sliced without simplifying, which keeps points by where a contour starts, and
// that follows the order of the mesh's vertices.
void TestTolerantSlicer::closedPartKeepsItsCorners()
{
    const QVector<geom::Facet> block = boredBlock();
    const QVector<geom::Facet> box =
        writtenApart(meshtest::box(Vector3f(70, 0, 0), Vector3f(80, 40, 30)), 1.0, 0.0, 3);
    auto alone = meshOf(block), beside = meshOf(block + box);
    QUARN_CHECK_MESH(*alone);
    QUARN_CHECK_MESH(*beside);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    // The block's points in each layer, sorted.
    const auto pointsOf = [](StlMesh *mesh) {
        TolerantSlicer slicer(mesh, 0.001);
        slicer.setParent(nullptr);
        slicer.setSampleOffset(0.1);
        slicer.setSimplifyTolerance(0.0);
        QVector<QVector<QPair<float, float>>> layers;
        for (const Slice &s : slicer.extractSlices(0.2f)) {
            QVector<QPair<float, float>> points;
            for (int i = 0; i < s.contourCount(); ++i) {
                for (const geom::Vector2f &p : s.contour(i)->points()) {
                    if (p.x < 65.0f)
                        points.append(qMakePair(p.x, p.y));
                }
            }
            std::sort(points.begin(), points.end());
            layers.append(points);
        }
        return layers;
    };
    const QVector<QVector<QPair<float, float>>> own = pointsOf(alone.get()), shared = pointsOf(beside.get());
    QCOMPARE(shared.size(), own.size());
    int moved = 0;
    for (int i = 0; i < own.size(); ++i)
        moved += shared.at(i) != own.at(i) ? 1 : 0;
    QVERIFY2(moved == 0, qPrintable(QStringLiteral("%1 of %2 layers moved").arg(moved).arg(own.size())));
}

// Two corners closer than the weld distance but joined by an open edge are the model's own: a
// needle facet lost from the side of a box leaves an open edge 0.0003 long, within the 0.0005 the
// weld joins, and its ends stay apart, while a corner copy of the top written 1e-5 aside is welded.
// Welded, the needle's ends would leave the facet beside it two corners in one. Every layer is the
// box's 10 x 10, nothing told.
void TestTolerantSlicer::shortOpenEdgeStaysApart()
{
    QVector<geom::Facet> facets;
    for (const geom::Facet &f : meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10))) {
        if (f.vertex[0].x != 0.0f || f.vertex[1].x != 0.0f || f.vertex[2].x != 0.0f)
            facets.append(f);
    }
    // The side x = 0 as a fan round two corners 0.0003 apart, its facets facing -x; the needle
    // between b, q and p is lost.
    const Vector3f a(0, 0, 0), b(0, 10, 0), c(0, 10, 10), d(0, 0, 10), p(0, 5, 5), q(0, 5, 5.0003f);
    for (const auto &[u, v, w] :
         {std::array<Vector3f, 3>{a, b, p}, {b, c, q}, {c, d, q}, {d, a, p}, {d, p, q}}) {
        geom::Facet f(u, v, w);
        if (f.crossProduct().x > 0.0f)
            f.flip();
        facets.append(f);
    }
    // One corner copy of the top's (10, 10, 10) written 1e-5 aside.
    const auto top = std::find_if(facets.begin(), facets.end(), [](const geom::Facet &f) {
        return f.vertex[0].z == 10.0f && f.vertex[1].z == 10.0f && f.vertex[2].z == 10.0f;
    });
    QVERIFY(top != facets.end());
    for (Vector3f &v : top->vertex) {
        if (v == Vector3f(10, 10, 10))
            v.x -= 1e-5f;
    }
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const Run run = exportRun(mesh.get(), 0.5f);
    QCOMPARE(
        countMatching(capture.messages(), QStringLiteral("TolerantSlicer.weldCracks welded 1 corner of")), 1);
    QCOMPARE(run.outcome, TolerantSlicer::Layers);
    QCOMPARE(run.slices.size(), 20);
    for (const Slice &s : run.slices) {
        QCOMPARE(s.contourCount(), 1);
        QVERIFY2(std::abs(netArea(s) - 100.0) < 1e-3, qPrintable(QString::number(netArea(s))));
    }
    QVERIFY2(run.told.isEmpty(), qPrintable(QStringLiteral("%1 layers told").arg(run.told.size())));
}

void TestTolerantSlicer::damagedMeshes_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<float>("thickness");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("layers");
    QTest::addColumn<int>("contours");  // per layer, or -1
    QTest::addColumn<double>("volume"); // of the layers, to 1e-3, or NaN
    // When given: the same SLC bytes as this mesh (the damaged one without its repeats).
    QTest::addColumn<QVector<geom::Facet>>("reference");

    const double nan = std::nan("");
    const QVector<geom::Facet> none;
    const int layers = TolerantSlicer::Layers;

    // Repeated facets over missing ones hid the cracks.
    QVector<geom::Facet> cube = cubeWithTwinOverHole();
    QVector<geom::Facet> cubeReference = cube.mid(0, cube.size() - 1);
    QTest::newRow("cube less a side facet, its twin twice (was 0 layers)")
        << cube << 1.0f << layers << 10 << 1 << 1000.0 << cubeReference;
    const meshtest::Torus torus(4000, 30.0, 10.0);
    const double torusVolume = volumeOf(sliceLikeExport(meshOf(torus.facets()).get(), 0.5f, true));
    const QVector<geom::Facet> holed = damaged(torus.facets(), 50, 0, 1);
    QTest::newRow("torus less 5 %, 5 % of the rest twice (was 171 open contours, 23 % more volume)")
        << damaged(holed, 0, holed.size() / 20, 2) << 0.5f << layers << 40 << 2 << torusVolume << holed;
    QTest::newRow("torus less 5 %, 95 facets twice (was 68 open contours, holes lost)")
        << damaged(holed, 0, 95, 3) << 0.5f << layers << 40 << 2 << torusVolume << holed;

    // Heavy damage (one crack spans the mesh) is checked layer by layer in damagedLayersTrueOrTold.

    // No layer: the outcome says why (each was an empty list, or empty layers, without a word).
    QTest::newRow("layer thicker than twice the model")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10)) << 25.0f << int(TolerantSlicer::MissesModel)
        << 0 << -1 << nan << none;
    QTest::newRow("model above the range")
        << meshtest::box(Vector3f(0, 0, 20000), Vector3f(10, 10, 20010)) << 1.0f
        << int(TolerantSlicer::OutOfRange) << 0 << -1 << nan << none;
    QTest::newRow("model below the range")
        << meshtest::box(Vector3f(0, 0, -20010), Vector3f(10, 10, -20000)) << 1.0f
        << int(TolerantSlicer::OutOfRange) << 0 << -1 << nan << none;
    QTest::newRow("wall of 0.005, below the simplification")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 0.005f, 10)) << 1.0f
        << int(TolerantSlicer::ContoursTooSmall) << 0 << -1 << nan << none;
    QTest::newRow("wall of 0.02, exact") << meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 0.02f, 10)) << 1.0f
                                         << layers << 10 << 1 << 2.0 << none;
    QTest::newRow("lone standing facet, a wall without thickness")
        << QVector<geom::Facet>{geom::Facet(Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(5, 0, 10))}
        << 1.0f << int(TolerantSlicer::ContoursTooSmall) << 0 << -1 << nan << none;
    // Its hole filled with the same square turned over, the sheet is cut out along a line and back
    // past the corner of the diagonal.
    QTest::newRow("standing square of two facets, a sheet without thickness (was 10 layers without area)")
        << QVector<geom::Facet>{geom::Facet(Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 0, 10)),
                                geom::Facet(Vector3f(0, 0, 0), Vector3f(10, 0, 10), Vector3f(0, 0, 10))}
        << 1.0f << int(TolerantSlicer::ContoursTooSmall) << 0 << -1 << nan << none;
    // Each facet twice, turned both ways: every cut vanishes, and the search for a first layer
    // climbs the whole torus, after a layer's worth of levels a layer at a time.
    QTest::newRow("torus holding each facet twice, turned both ways")
        << torus.facets() + meshtest::reversed(torus.facets()) << 0.5f << int(TolerantSlicer::TurnedCopies)
        << 0 << -1 << nan << none;
    // The same 5000 up, in layers thinner than half a float's step there: a step up by a layer
    // left the search where it was, for ever.
    QVector<geom::Facet> farTwice = torus.facets() + meshtest::reversed(torus.facets());
    for (geom::Facet &f : farTwice) {
        for (Vector3f &v : f.vertex)
            v.z += 5000.0f;
    }
    QTest::newRow("the same 5000 up in layers of 0.0002 (was a search without end)")
        << farTwice << 0.0002f << int(TolerantSlicer::TurnedCopies) << 0 << -1 << nan << none;
    // Its cuts closed no contour: it was refused for holes or branching edges.
    const QVector<geom::Facet> box10 = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    QTest::newRow("box holding each facet twice, turned both ways")
        << box10 + meshtest::reversed(box10) << 1.0f << int(TolerantSlicer::TurnedCopies) << 0 << -1 << nan
        << none;
    // A needle narrower than the contour tolerance under a plate thinner than a layer: the search
    // for the first layer climbs past the needle a layer at a time, and must not step over the
    // plate.
    QTest::newRow("needle under a plate thinner than a layer")
        << meshtest::box(Vector3f(5, 5, 0), Vector3f(5.005f, 5.005f, 5)) +
               meshtest::box(Vector3f(0, 0, 5.2f), Vector3f(10, 10, 5.4f))
        << 1.0f << layers << 2 << -1 << 100.0 << none;
    QTest::newRow("hollow slab thinner than the contour tolerance (was told inside out)")
        << hollowSlab(0.006) << 1.0f << int(TolerantSlicer::ContoursTooSmall) << 0 << -1 << nan << none;
    QTest::newRow("cube wound inward (was blamed on holes)")
        << meshtest::reversed(meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10))) << 1.0f
        << int(TolerantSlicer::InsideOut) << 10 << 0 << 0.0 << none;
    QTest::newRow("box cut by an inner facet (was 10 empty layers)")
        << boxCutByInnerFacet(Vector3f(0, 0, 0), Vector3f(10, 10, 10)) << 1.0f << layers << 10 << 1 << 1000.0
        << none;
    // The facets turned the other way are a sheet without volume, which vanishes: where they meet
    // one another, they are paired with one another, not with the box's facets they repeat.
    const QVector<geom::Facet> plainBox = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    QTest::newRow("box with a -x facet twice, turned the other way (was no layer)")
        << boxWithFacetsTwiceTurned({9}) << 1.0f << layers << 10 << 1 << 1000.0 << plainBox;
    QTest::newRow("box with a facet of each face round a corner twice, turned (was cut into, untold)")
        << boxWithFacetsTwiceTurned({0, 7, 10}) << 1.0f << layers << 10 << 1 << 1000.0 << plainBox;
    QTest::newRow("box with its top and bottom twice, turned the other way (was lost, untold)")
        << boxWithFacetsTwiceTurned({0, 1, 2, 3}) << 1.0f << layers << 10 << 1 << 1000.0 << plainBox;
    QTest::newRow("box with a facet across a face")
        << boxWithFacetAcrossFace(Vector3f(0, 0, 0), Vector3f(10, 10, 10)) << 1.0f
        << int(TolerantSlicer::OpenContours) << 10 << 0 << 0.0 << none;
}

void TestTolerantSlicer::damagedMeshes()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(float, thickness);
    QFETCH(int, outcome);
    QFETCH(int, layers);
    QFETCH(int, contours);
    QFETCH(double, volume);
    QFETCH(QVector<geom::Facet>, reference);
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const Run run = exportRun(mesh.get(), thickness, true);
    const QList<Slice> &slices = run.slices;

    QCOMPARE(int(run.outcome), outcome);
    QCOMPARE(TolerantSlicer::outcomeText(run.outcome).isEmpty(), outcome == TolerantSlicer::Layers);
    QCOMPARE(slices.size(), layers);
    if (outcome == TolerantSlicer::Layers)
        QCOMPARE(countMatching(capture.messages(), "Incomplete contour"), 0);
    for (const Slice &s : slices) {
        if (contours >= 0)
            QCOMPARE(s.contourCount(), contours);
    }
    if (!std::isnan(volume))
        QVERIFY2(qAbs(volumeOf(slices) - volume) <= 1e-3 * qMax(1.0, volume),
                 qPrintable(QString::number(volumeOf(slices), 'g', 9)));
    const QByteArray bytes = slcBytes(slices);
    if (!reference.isEmpty()) {
        auto plain = meshOf(reference);
        QCOMPARE(bytes, slcBytes(sliceLikeExport(plain.get(), thickness, true)));
    }
}

// A rib, x 0 to 1, y 0 to 10, z 0 to 10, and a rail, x -2 to 3, y -2 to 0, z 10 to 12, that meets it
// only along the rib's top front edge: that edge is shared by four facets, the rib's top and front
// and the rail's bottom and back, whose faces have corners at both its ends. 28 facets, each face
// in triangles of its own corners. Less the facets round the corner (1, 0, 10) of the rib's top on
// the shared edge, of the rib's front off it, and of the rail's back off it, where asked.
QVector<geom::Facet> ribUnderRail(bool lessAtCorner = false)
{
    using V = Vector3f;
    const V corner(1, 0, 10);
    const V lost[][3] = {{corner, V(0, 10, 10), V(0, 0, 10)},
                         {V(0, 0, 0), V(1, 0, 0), corner},
                         {corner, V(3, 0, 12), V(3, 0, 10)}};
    QVector<geom::Facet> facets;
    const auto add = [&](const V &a, const V &b, const V &c) {
        for (const auto &f : lost) {
            if (lessAtCorner && a == f[0] && b == f[1] && c == f[2])
                return;
        }
        facets << geom::Facet(a, b, c);
    };
    const auto quad = [&add](const V &a, const V &b, const V &c, const V &d) {
        add(a, b, c);
        add(a, c, d);
    };
    // The rib, each face counter-clockwise seen from outside; its top and front split from the
    // corner.
    quad(corner, V(1, 10, 10), V(0, 10, 10), V(0, 0, 10));
    add(V(0, 0, 0), V(1, 0, 0), corner);
    add(V(0, 0, 0), corner, V(0, 0, 10));
    quad(V(0, 0, 0), V(0, 10, 0), V(1, 10, 0), V(1, 0, 0));
    quad(V(1, 0, 0), V(1, 10, 0), V(1, 10, 10), corner);
    quad(V(0, 10, 0), V(0, 0, 0), V(0, 0, 10), V(0, 10, 10));
    quad(V(1, 10, 0), V(0, 10, 0), V(0, 10, 10), V(1, 10, 10));
    // The rail: its bottom and back with corners at the ends of the rib's edge.
    add(V(-2, -2, 10), corner, V(3, -2, 10));
    add(V(3, -2, 10), corner, V(3, 0, 10));
    add(V(-2, -2, 10), V(0, 0, 10), corner);
    add(V(-2, -2, 10), V(-2, 0, 10), V(0, 0, 10));
    add(corner, V(3, 0, 12), V(3, 0, 10));
    add(V(0, 0, 10), V(3, 0, 12), corner);
    add(V(0, 0, 10), V(-2, 0, 12), V(3, 0, 12));
    add(V(-2, 0, 10), V(-2, 0, 12), V(0, 0, 10));
    quad(V(-2, -2, 12), V(3, -2, 12), V(3, 0, 12), V(-2, 0, 12));
    quad(V(-2, -2, 10), V(3, -2, 10), V(3, -2, 12), V(-2, -2, 12));
    quad(V(3, -2, 10), V(3, 0, 10), V(3, 0, 12), V(3, -2, 12));
    quad(V(-2, 0, 10), V(-2, -2, 10), V(-2, -2, 12), V(-2, 0, 12));
    return facets;
}

void TestTolerantSlicer::damagedLayersTrueOrTold_data()
{
    QTest::addColumn<QVector<geom::Facet>>("intact");
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<float>("thickness");
    QTest::addColumn<bool>("merge");
    // Whether every layer must be true and none told; else each layer is true or listed as
    // incomplete.
    QTest::addColumn<bool>("allTrue");

    // Its crack's end on the outer wall was bridged to the nearer end on the inner wall: ring and
    // hole became one contour, +96 % and +135 % at z 5.489 and 6.489.
    const QVector<geom::Facet> small = quadTorus(10, 10, 30.0, 10.0);
    QVector<geom::Facet> cracked;
    for (int i = 0; i < small.size(); ++i) {
        if (i != 106 && i != 122 && i != 124 && i != 125)
            cracked.append(small.at(i));
    }
    QTest::newRow("10 x 10 torus less 4 facets") << small << cracked << 1.0f << false << true;
    QTest::newRow("10 x 10 torus less 4 facets, merged") << small << cracked << 1.0f << true << true;
    QTest::newRow("10 x 10 torus") << small << small << 1.0f << false << true;

    // Facets of about 1 mm: the narrowest layer, a band of 3.7 at the tube's top, is several wide.
    const QVector<geom::Facet> torus = meshtest::Torus(20000, 30.0, 10.0).facets();
    for (const int percent : {10, 20, 30, 50}) {
        for (const unsigned seed : {11u, 12u, 13u}) {
            for (const bool merge : {false, true}) {
                const QVector<geom::Facet> holed = damaged(torus, 10 * percent, 0, seed);
                QTest::addRow("torus less %d %%, seed %u%s", percent, seed, merge ? ", merged" : "")
                    << torus << holed << 0.5f << merge << (percent <= 20);
            }
        }
    }
    const QVector<geom::Facet> holed = damaged(torus, 200, 0, 14);
    QTest::newRow("torus less 20 %, 5 % of the rest twice")
        << torus << damaged(holed, 0, holed.size() / 20, 15) << 0.5f << true << true;

    // Parts as CAD programs export them, less 5 to 30 % of their facets. These draws leave every flat
    // side a facet, so each hole lies in the planes of the facets round it (or on the cup's cones,
    // between its neighbours), and its fill is the surface lost: every layer true, nothing told.
    const QVector<geom::Facet> block = boredBlock(), bracket = lBracket(), cupFacets = Cup().facets;
    const struct
    {
        const char *name;
        const QVector<geom::Facet> &facets;
        float thickness;
    } parts[] = {
        {"bored block", block, 0.3f}, {"L bracket", bracket, 0.5f}, {"thin-walled cup", cupFacets, 0.3f}};
    for (const auto &part : parts) {
        for (const int percent : {5, 10, 20, 30}) {
            for (const unsigned seed : {1u, 2u, 3u}) {
                const QVector<geom::Facet> less = damaged(part.facets, 10 * percent, 0, seed);
                for (const bool merge : {false, true}) {
                    QTest::addRow("%s less %d %%, seed %u%s", part.name, percent, seed,
                                  merge ? ", merged" : "")
                        << part.facets << less << part.thickness << merge << true;
                }
            }
        }
    }
    // The top and the +y side lost whole, and the edge between them with them: no fill can know where it
    // ran, and the layers, most of them off, are told.
    QTest::newRow("bored block less 30 %, seed 12, its top and a side lost")
        << block << damaged(block, 300, 0, 12) << 0.3f << false << false;
    // The wall's end beyond its hole lost all round (the end face, both sides from the hole to the end,
    // the top of the hole, and the corner of the hole's top on one side): a band round the wall whose
    // two loops, below it and above it, were each filled as a cap across the wall, the caps facing
    // each other across the band. The layers through the caps were told; the one at z 27.5, between
    // them, lacked the piece of wall beyond the hole, half the layer (78.1 for 156.1), and was not.
    // Two loops that bound a band are joined by it, or every layer between them is told.
    QTest::newRow("L bracket less 40 %, seed 10, the wall's end by its hole lost")
        << bracket << damaged(bracket, 400, 0, 10) << 0.5f << false << false;

    // The cup less four facets round the foot of its inner wall: two neighbouring slivers of the wall,
    // each its full height (the two of one quad, or one of each of two quads), and the two slivers of
    // the floor at their foot (the strip's one on the quad's side and the one before it), one hole
    // from the rim down the wall and across the floor. Its fill is the surface lost, with nothing to
    // tell.
    const Cup cup;
    const int k = 40;
    const QVector<Vector3f> foot{cup.innerFoot.at(k), cup.innerFoot.at(k + 1),
                                 cup.innerFoot.at(Cup::across(k)), cup.innerFoot.at(Cup::across(k) + 1)};
    const auto lessAmong = [&](const QVector<Vector3f> &corners) {
        return without(cup.facets, [&](const Vector3f &v) { return corners.contains(v); });
    };
    const QVector<geom::Facet> lessQuad =
        lessAmong(foot + QVector<Vector3f>{cup.innerTop.at(k), cup.innerTop.at(k + 1)});
    const QVector<geom::Facet> lessAcross =
        lessAmong(foot + QVector<Vector3f>{cup.innerTop.at(k - 1), cup.innerTop.at(k)});
    QCOMPARE(lessQuad.size(), cup.facets.size() - 4);
    QCOMPARE(lessAcross.size(), cup.facets.size() - 4);
    for (const bool merge : {false, true}) {
        QTest::addRow("cup less an inner wall quad and the floor's two facets at its foot%s",
                      merge ? ", merged" : "")
            << cup.facets << lessQuad << 0.2f << merge << true;
        QTest::addRow("cup less slivers of two inner wall quads and the floor's two facets at their foot%s",
                      merge ? ", merged" : "")
            << cup.facets << lessAcross << 0.2f << merge << true;
    }

    // Wound inside out, whole or one part of two: its contours held holes where the model holds
    // material (merged, nothing), written as true.
    const QVector<geom::Facet> cube = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    const QVector<geom::Facet> beside = meshtest::box(Vector3f(20, 0, 0), Vector3f(30, 10, 10));
    QTest::newRow("cube wound inward") << cube << meshtest::reversed(cube) << 1.0f << false << false;
    // A lone standing facet across the inward part: cut out and straight back, a sliver of no area
    // whose bounds held the inward part's, which then passed for a hole in it (3 of 10 layers not
    // told). The facet stands on the diagonal through the origin, so its cut adds no area.
    const QVector<geom::Facet> across = meshtest::box(Vector3f(20, 20, 0), Vector3f(30, 30, 10));
    const QVector<geom::Facet> wall{
        geom::Facet(Vector3f(18, 18, 0), Vector3f(32, 32, 0), Vector3f(25, 25, 10))};
    QTest::newRow("cube beside a cube wound inward, a lone facet across it")
        << cube + across + wall << cube + meshtest::reversed(across) + wall << 1.0f << false << false;
    for (const bool merge : {false, true}) {
        QTest::addRow("cube beside a cube wound inward%s", merge ? ", merged" : "")
            << cube + beside << cube + meshtest::reversed(beside) << 1.0f << merge << false;
    }

    // Two whole sides of a coarse prism missing: the model's cut across the hole bends at a corner
    // the straight bridge leaves out. Was written as true, every layer 7 % off.
    const QVector<geom::Facet> octagon = prism(8, 10.0, 10.0);
    QTest::newRow("octagonal prism less two sides") << octagon << octagon.mid(4) << 1.0f << false << false;

    // A square window in a flat side, 80 by 80 of its squares: the model's cut across it is the
    // straight bridge, yet its loops lead 90 to 230 records round it each way, and every layer
    // through it was told as one whose holes were too large to check.
    QVector<QPointF> square, circle;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < 120; ++i) {
            const double t = 0.1 * i;
            const QPointF along[4] = {{t, 0}, {12, t}, {12 - t, 12}, {0, 12 - t}};
            square << along[side];
        }
    }
    const QVector<geom::Facet> box = prismOver(square, QPointF(6, 6), 0.0, 12.0, 120);
    QTest::newRow("box with a window in a flat side") << box << without(box, [](const Vector3f &v) {
        return v.y == 0.0f && v.x >= 2.0f && v.x <= 10.0f && v.z >= 2.0f && v.z <= 10.0f;
    }) << 1.0f << false << true;
    // The same window in a round side, 10 high: the bridge cuts off a segment of each layer's disc,
    // 3 %. Its loop leads 270 records round it above the lowest layer's level and below the
    // highest's, more than a tracing follows, and those two layers were written as true.
    for (int i = 0; i < 480; ++i)
        circle << QPointF(6 * std::cos(2 * M_PI * i / 480), 6 * std::sin(2 * M_PI * i / 480));
    const QVector<geom::Facet> drum = prismOver(circle, QPointF(0, 0), 0.0, 12.0, 120);
    QTest::newRow("cylinder with a window in its side") << drum << without(drum, [](const Vector3f &v) {
        const double a = std::atan2(double(v.y), double(v.x));
        return a >= -1e-6 && a <= M_PI / 3 + 1e-6 && v.z >= 1.0f && v.z <= 11.0f;
    }) << 1.0f << false << false;

    // Whether facets a and b share an edge (two corners).
    const auto adjacent = [](const geom::Facet &a, const geom::Facet &b) {
        int shared = 0;
        for (const Vector3f &v : a.vertex)
            shared += int(std::count(std::begin(b.vertex), std::end(b.vertex), v));
        return shared == 2;
    };
    const auto lessTwo = [](const QVector<geom::Facet> &facets, int i, int j) {
        QVector<geom::Facet> less = facets;
        less.removeAt(std::max(i, j));
        less.removeAt(std::min(i, j));
        return less;
    };

    // The ribbed plate less any two facets that share an edge, its loops passing the edges of four
    // facets under the rail. Pairs on the ribs, such as the two on the upright edge where a rib meets
    // the cross rib towards the rail, were bridged straight across: 46 to 50 of the 95 layers up to
    // 38 % off, told as true; other pairs 1 to 4.6 % off, untold. The corners' pairs merged as well.
    const RibbedPlate ribbed;
    const QVector<geom::Facet> &plate = ribbed.facets;
    for (int i = 0; i < plate.size(); ++i) {
        for (int j = i + 1; j < plate.size(); ++j) {
            if (adjacent(plate.at(i), plate.at(j)))
                QTest::addRow("ribbed plate less facets %d and %d", i, j)
                    << plate << lessTwo(plate, i, j) << 0.2f << false << false;
        }
    }
    for (int i = 0; i < RibbedPlate::ribs; ++i) {
        for (const bool right : {false, true}) {
            const QPointF corner(right ? RibbedPlate::ribTo(i) : RibbedPlate::ribFrom(i),
                                 RibbedPlate::crossFrom);
            const Vector3f low = above(corner, RibbedPlate::base), high = above(corner, RibbedPlate::top);
            QVector<geom::Facet> less;
            for (const geom::Facet &f : plate) {
                const auto has = [&f](const Vector3f &v) {
                    return std::find(std::begin(f.vertex), std::end(f.vertex), v) != std::end(f.vertex);
                };
                if (!has(low) || !has(high))
                    less.append(f);
            }
            QCOMPARE(less.size(), plate.size() - 2);
            QTest::addRow("ribbed plate less the facets in the %s corner of rib %d and the cross rib, merged",
                          right ? "right" : "left", i)
                << plate << less << 0.2f << true << false;
        }
    }

    // A rib with a rail lying on its top front edge, less the facets at the rib's top front corner of
    // its top, its front and the rail's back: three holes meet there, two in the rib and one in the
    // rail. Taken in turn round the facets' normal at the corner, the holes of the two bodies were
    // joined, and the fills across both had 9 right layers of 60 told. Mirrored too, which turns
    // that order round.
    const QVector<geom::Facet> rail = ribUnderRail();
    const QVector<geom::Facet> less = ribUnderRail(true);
    QCOMPARE(less.size(), rail.size() - 3);
    QTest::newRow("rib under a rail less three facets at a corner") << rail << less << 0.2f << false << true;
    QTest::newRow("rib under a rail less three facets at a corner, mirrored")
        << mirroredInY(rail) << mirroredInY(less) << 0.2f << false << true;

    // The chamfered plate less a triangle of its top along one of the top's edges and the chamfer
    // facet across that edge: a hole of four corners whose other diagonal runs from the rib's corner
    // down across the bevel. Along the plate's long edge that fill is a long sliver that passed for
    // lying in the top's plane, taken as sure: four layers 1.8 to 18 % short, untold.
    const QVector<geom::Facet> chamfered = chamferedPlate();
    for (int i = 0; i < chamfered.size(); ++i) {
        for (int j = 0; j < chamfered.size(); ++j) {
            const geom::Facet &top = chamfered.at(i), &bevel = chamfered.at(j);
            const auto level = [](const geom::Facet &f) {
                return f.vertex[0].z == f.vertex[1].z && f.vertex[1].z == f.vertex[2].z;
            };
            const float bevelLow = std::min({bevel.vertex[0].z, bevel.vertex[1].z, bevel.vertex[2].z});
            if (!level(top) || top.vertex[0].z != 5.0f || level(bevel) || bevelLow != 4.0f ||
                !adjacent(top, bevel))
                continue;
            for (const bool merge : {false, true}) {
                QTest::addRow("chamfered plate less the top's facet %d and the chamfer's facet %d%s", i, j,
                              merge ? ", merged" : "")
                    << chamfered << lessTwo(chamfered, i, j) << 0.2f << merge << false;
            }
        }
    }

    // The cap screw less its shank's side, 96 facets, or its head's, 128: a band of wall lost all
    // round between two loops. Less the shank's, the first layer was sought from the head up, the
    // shank left out untold (43 layers of 141); less the head's, each rim was filled as a cap, one of
    // them on the head's underside turned the other way: 10 layers of the head empty and untold, the
    // other 27 told as inside out.
    const CapScrew screw;
    const auto lessBand = [&screw](double radius, float z0, float z1) {
        QVector<geom::Facet> kept;
        for (const geom::Facet &f : screw.facets) {
            bool onBand = true;
            for (const Vector3f &v : f.vertex)
                onBand = onBand && std::abs(std::hypot(double(v.x), double(v.y)) - radius) < 1e-4 &&
                         (v.z == z0 || v.z == z1);
            if (!onBand || (f.vertex[0].z == f.vertex[1].z && f.vertex[1].z == f.vertex[2].z))
                kept.append(f);
        }
        return kept;
    };
    const QVector<geom::Facet> shankless = lessBand(5.0, 0.0f, 20.0f), headless = lessBand(8.5, 20.0f, 27.5f);
    QCOMPARE(shankless.size(), screw.facets.size() - 2 * CapScrew::shankSides);
    QCOMPARE(headless.size(), screw.facets.size() - 2 * CapScrew::headSides);
    for (const bool merge : {false, true}) {
        QTest::addRow("cap screw less its shank's side%s", merge ? ", merged" : "")
            << screw.facets << shankless << 0.2f << merge << false;
        QTest::addRow("cap screw less its head's side%s", merge ? ", merged" : "")
            << screw.facets << headless << 0.2f << merge << false;
    }

    // The tray less its four outer walls: the floor's 8 layers were not written, the walls' told as
    // inside out (merged, no layer was made).
    const QVector<geom::Facet> trayFacets = tray();
    QVector<geom::Facet> wallless;
    for (const geom::Facet &f : trayFacets) {
        const auto all = [&f](const std::function<bool(const Vector3f &)> &test) {
            return std::all_of(std::begin(f.vertex), std::end(f.vertex), test);
        };
        const bool outer = all([](const Vector3f &v) { return v.x == 0.0f; }) ||
                           all([](const Vector3f &v) { return v.x == 40.0f; }) ||
                           all([](const Vector3f &v) { return v.y == 0.0f; }) ||
                           all([](const Vector3f &v) { return v.y == 30.0f; });
        if (!outer || all([&f](const Vector3f &v) { return v.z == f.vertex[0].z; }))
            wallless.append(f);
    }
    QCOMPARE(wallless.size(), trayFacets.size() - 8);
    for (const bool merge : {false, true}) {
        QTest::addRow("tray less its outer walls%s", merge ? ", merged" : "")
            << trayFacets << wallless << 0.2f << merge << false;
    }
    // A block 20 x 20 x 10 bored through by a square that lost its wall: the caps across its rims,
    // alike and straight across from each other, may stand for a bore's wall lost or for two holes.
    // A bore 6 wide takes a tenth of each layer, and the layers between, most of them off, are told;
    // one 0.2 wide takes a ten-thousandth, and no layer is told (all were, though none was off).
    for (const double side : {6.0, 0.2}) {
        const double low = 10.0 - side / 2, high = 10.0 + side / 2;
        const QVector<geom::Facet> bored =
            extrusion({{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                      {{{low, low}, {low, high}, {high, high}, {high, low}}}, 0, 10);
        QVector<geom::Facet> wallLost;
        for (const geom::Facet &f : bored) {
            const bool inside = std::all_of(std::begin(f.vertex), std::end(f.vertex), [&](const Vector3f &v) {
                return v.x >= float(low) && v.x <= float(high) && v.y >= float(low) && v.y <= float(high);
            });
            if (!inside)
                wallLost.append(f);
        }
        QCOMPARE(wallLost.size(), bored.size() - 8);
        for (const bool merge : {false, true}) {
            QTest::addRow("block bored %g wide less the bore's wall%s", side, merge ? ", merged" : "")
                << bored << wallLost << 0.2f << merge << (side < 1.0);
        }
    }
    // The tray with its inner walls' facets turned over, all but the first (the walls' layers were
    // written solid, untold: each such contour is turned as most of its facets face), all (each
    // such contour turned alike all round, and solid too), or only the first (as most face, right,
    // and nothing to tell).
    QVector<int> innerWalls;
    for (int at = 0; at < trayFacets.size(); ++at) {
        const Vector3f *v = trayFacets.at(at).vertex;
        const auto all = [v](const std::function<bool(const Vector3f &)> &test) {
            return std::all_of(v, v + 3, test);
        };
        const bool inner = all([](const Vector3f &p) { return p.x == 1.6f; }) ||
                           all([](const Vector3f &p) { return p.x == 38.4f; }) ||
                           all([](const Vector3f &p) { return p.y == 1.6f; }) ||
                           all([](const Vector3f &p) { return p.y == 28.4f; });
        if (inner && !all([v](const Vector3f &p) { return p.z == v[0].z; }))
            innerWalls.append(at);
    }
    QCOMPARE(innerWalls.size(), 8);
    const auto turnedWalls = [&](int from, int to) {
        QVector<geom::Facet> facets = trayFacets;
        for (int place = from; place < to; ++place)
            std::swap(facets[innerWalls.at(place)].vertex[1], facets[innerWalls.at(place)].vertex[2]);
        return facets;
    };
    // A box with facets held again turned over, one of the box's own lost: the copies and what
    // they alone hold are left out, and the hole filled. With the first of the box's bottom
    // facets lost, its copy was taken for a facet of the box and the copies kept: with the bottom,
    // a +y and a -x facet twice, every layer was told; with all but the second facets of the top
    // and of +x twice, the box was lost, untold. With eight facets twice and a -y facet lost, the
    // box's three others are held by its facets alone, and must not be left out with them.
    const QVector<geom::Facet> plainBox = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    const struct
    {
        const char *name;
        QVector<geom::Facet> facets;
    } twiceLessSome[] = {{"box with its bottom, a +y and a -x facet twice turned, a bottom facet lost",
                          boxWithFacetsTwiceTurned({0, 1, 7, 9}, {0})},
                         {"box with ten facets twice turned, a bottom facet lost",
                          boxWithFacetsTwiceTurned({0, 1, 2, 4, 5, 6, 7, 8, 9, 10}, {0})},
                         {"box with eight facets twice turned, a -y facet lost",
                          boxWithFacetsTwiceTurned({0, 1, 2, 6, 7, 8, 9, 10}, {4})}};
    for (const auto &twice : twiceLessSome) {
        for (const bool merge : {false, true}) {
            QTest::addRow("%s%s", twice.name, merge ? ", merged" : "")
                << plainBox << twice.facets << 0.2f << merge << true;
        }
    }

    for (const bool merge : {false, true}) {
        QTest::addRow("tray with its inner walls turned over but a facet%s", merge ? ", merged" : "")
            << trayFacets << turnedWalls(1, 8) << 0.2f << merge << false;
        QTest::addRow("tray with its inner walls turned over%s", merge ? ", merged" : "")
            << trayFacets << turnedWalls(0, 8) << 0.2f << merge << false;
        QTest::addRow("tray with a facet of its inner walls turned over%s", merge ? ", merged" : "")
            << trayFacets << turnedWalls(0, 1) << 0.2f << merge << true;
    }

    // A torus (R 30, r 10) of 200 x 200 quads less squares of 4 x 4 quads every 5: the bound on a
    // fill's sag left out how far a bulge moves the cut sideways where the surface is nearly level,
    // and the four layers grazing the tube's top and bottom were 1.3 to 2.6 % off, untold. It shows
    // what the torus of 400 x 400 quads less squares of 8 x 8 every 10 shows (three layers 1.6 to
    // 2.3 % off), its holes as large, with a quarter of the facets, sliced in a third of the time
    // under the sanitizers. The torus whole tells nothing.
    const int quads = 200;
    const QVector<geom::Facet> fine = quadTorus(quads, quads, 30.0, 10.0);
    QVector<geom::Facet> squares;
    for (int i = 0; i < quads; ++i) {
        for (int j = 0; j < quads; ++j) {
            if (i % 5 < 4 && j % 5 < 4)
                continue;
            squares << fine.at(2 * (quads * i + j)) << fine.at(2 * (quads * i + j) + 1);
        }
    }
    QTest::newRow("200 x 200 torus less squares of 4 x 4 quads") << fine << squares << 0.2f << false << false;
    QTest::newRow("200 x 200 torus") << fine << fine << 0.2f << false << true;

    // The shaft lying along x less the facets of one step of its 72-gon near the top (100 to 105
    // degrees), from the shaft's end to the collar's face, that face's with them: a hole round the
    // inner corner of the step, whose fill is the surface lost. The bound of a curved surface's bulge
    // took the whole length of the shaft's facet, and twice the bulge, for the layer that grazes the
    // facet's top edge, where the part of the facet that lies near the layer in height is a corner,
    // and told a true layer.
    const QVector<geom::Facet> shaft = steppedShaft();
    const QVector<geom::Facet> stepless = without(shaft, [](const Vector3f &v) {
        const double angle = std::atan2(double(v.z), double(v.y)) * 180 / M_PI;
        return v.x <= 20.0f && angle > 99.9 && angle < 105.1;
    });
    QCOMPARE(stepless.size(), shaft.size() - 4);
    QTest::newRow("stepped shaft less a step by the collar") << shaft << stepless << 0.2f << false << true;

    // Two blocks that touch along a vertical edge, one of the four facets there turned over. The
    // levels took a facet of the other block at that edge by its direction: one block was lost from
    // every layer, untold (its x side or y side turned), or no layer was made (the other's).
    QVector<geom::Facet> blocks = meshtest::box(Vector3f(0, 0, 0), Vector3f(20, 20, 10));
    blocks += meshtest::box(Vector3f(20, 20, 0), Vector3f(40, 40, 10));
    int turned = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        const auto atEdge = [&](const Vector3f &v) { return v.x == 20.0f && v.y == 20.0f; };
        const geom::Facet &f = blocks.at(i);
        if (int(atEdge(f.vertex[0])) + int(atEdge(f.vertex[1])) + int(atEdge(f.vertex[2])) < 2)
            continue;
        QVector<geom::Facet> flipped = blocks;
        std::swap(flipped[i].vertex[1], flipped[i].vertex[2]);
        QTest::addRow("blocks touching along an edge, facet %d there turned over", ++turned)
            << blocks << flipped << 0.2f << false << false;
    }
    QCOMPARE(turned, 4);

    // Two blocks that touch along a face, each keeping its facets there, less any one facet. At an
    // edge of that face the facets of both blocks lie on one another and were left unordered: less
    // a facet of the first block's sides at such an edge, no layer was made or every layer was
    // told; less one of the second block's sides or of its face against the first, every layer
    // was told, or lost the second block, twice untold.
    QVector<geom::Facet> pressed = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    pressed += meshtest::box(Vector3f(10, 0, 0), Vector3f(20, 10, 10));
    for (int i = 0; i < pressed.size(); ++i) {
        QVector<geom::Facet> lessOne = pressed;
        lessOne.remove(i);
        QTest::addRow("blocks touching along a face less facet %d", i)
            << pressed << lessOne << 0.2f << false << true;
    }
}

// Each layer of a damaged mesh against the intact model's cut where the slicer cuts it: within
// 1 %, or listed among the incomplete layers and told.
void TestTolerantSlicer::damagedLayersTrueOrTold()
{
    QFETCH(QVector<geom::Facet>, intact);
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(float, thickness);
    QFETCH(bool, merge);
    QFETCH(bool, allTrue);
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const Run run = exportRun(mesh.get(), thickness, merge);
    QCOMPARE(run.outcome, TolerantSlicer::Layers);

    const Judgement judgement = judge(run, intact, thickness);
    QVERIFY2(judgement.untold.isEmpty(), qPrintable(judgement.untold.join(QStringLiteral("; "))));
    // No height where the model has material is left without a layer (the screw less its shank's
    // side was sliced from its head up, untold).
    QVERIFY2(judgement.missing.isEmpty(),
             qPrintable(QStringLiteral("no layer at ") + judgement.missing.join(QStringLiteral("; "))));
    if (allTrue) {
        QVERIFY2(judgement.wrong.isEmpty(), qPrintable(judgement.wrong.join(QStringLiteral("; "))));
        // Told where nothing is wrong: a hole whose other plausible fills could change the layer by
        // more than 1 %; in these rows no hole leaves that doubt.
        QVERIFY2(
            run.told.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 layers told").arg(run.told.size()).arg(run.slices.size())));
    }
    QCOMPARE(run.losses.untrueLayers, run.told.size());
    const TolerantSlicer::LossText text = TolerantSlicer::lossText(run.losses);
    QCOMPARE(text.isEmpty(), run.told.isEmpty());
    // The torus is 100 units across: what its holes cost is not blamed on its size.
    QVERIFY2(!text.summary.contains(QLatin1String("small for its unit")), qPrintable(text.summary));
    // Where every facet faces as the intact model's, what the holes cost is not blamed on facets
    // facing inward (the tray less its outer walls was told to turn its facets outward).
    if (!turnedAgainst(facets, intact)) {
        QCOMPARE(run.losses.inwardLayers, 0);
        QVERIFY2(!text.summary.contains(QLatin1String("inside out")), qPrintable(text.summary));
    }
}

void TestTolerantSlicer::partLessItsSideWalls_data()
{
    QTest::addColumn<QVector<geom::Facet>>("intact");
    QTest::addColumn<bool>("merge");
    const QVector<geom::Facet> block = extrusion(notchedOutline(), {}, 0, 12);
    for (const bool merge : {false, true}) {
        QTest::addRow("gear 16 high%s", merge ? ", merged" : "") << gear() << merge;
        QTest::addRow("notched block 12 high%s", merge ? ", merged" : "") << block << merge;
    }
}

// A part that lost every side wall keeps only its flat top and bottom, yet it still spans its
// height: the mesh has holes, and the user must be told so. Either outcome keeps that promise and
// both are taken: layers, each true to the intact cut or told, one at every height with material
// (the two caps' rims bound a band whose walls a fill can give back); or no layer with a contour,
// and a reason that names the holes. The height tolerance or facets facing inward are no reason
// (the gear was refused as below the height tolerance).
void TestTolerantSlicer::partLessItsSideWalls()
{
    QFETCH(QVector<geom::Facet>, intact);
    QFETCH(bool, merge);
    QVector<geom::Facet> caps;
    for (const geom::Facet &f : intact) {
        if (f.vertex[0].z == f.vertex[1].z && f.vertex[1].z == f.vertex[2].z)
            caps.append(f);
    }
    QVERIFY(caps.size() < intact.size());
    auto mesh = meshOf(caps);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const float thickness = 0.2f;
    const Run run = exportRun(mesh.get(), thickness, merge);
    const QString why = TolerantSlicer::outcomeText(run.outcome);
    QVERIFY2(run.outcome != TolerantSlicer::BelowTolerance, qPrintable(why));
    if (run.outcome != TolerantSlicer::Layers) {
        QVERIFY2(why.contains(QLatin1String("holes")), qPrintable(why));
        QVERIFY2(!why.contains(QLatin1String("height tolerance")) &&
                     !why.contains(QLatin1String("inside out")),
                 qPrintable(why));
        return;
    }
    const Judgement judgement = judge(run, intact, thickness);
    QVERIFY2(judgement.untold.isEmpty(), qPrintable(judgement.untold.join(QStringLiteral("; "))));
    QVERIFY2(judgement.missing.isEmpty(),
             qPrintable(QStringLiteral("no layer at ") + judgement.missing.join(QStringLiteral("; "))));
    QCOMPARE(run.losses.inwardLayers, 0);
    const TolerantSlicer::LossText text = TolerantSlicer::lossText(run.losses);
    QVERIFY2(!text.summary.contains(QLatin1String("inside out")), qPrintable(text.summary));
    if (!run.told.isEmpty())
        QVERIFY2(text.summary.contains(QLatin1String("holes")), qPrintable(text.summary));
}

// The holes filled on several processors give the layers, the told list and the losses that one
// processor gives, filling them one after the other.
void TestTolerantSlicer::sameLayersOnOneProcessor_data()
{
    QTest::addColumn<int>("processors");
    for (const int processors : {2, 3, 4})
        QTest::addRow("%d processors", processors) << processors;
}

void TestTolerantSlicer::sameLayersOnOneProcessor()
{
    QFETCH(int, processors);
    cpu_set_t all;
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < processors)
        QSKIP("not so many processors here");
    // The first usable processors, as many as asked, and the first alone.
    cpu_set_t some, one;
    CPU_ZERO(&some);
    CPU_ZERO(&one);
    for (int cpu = 0, taken = 0; taken < processors; ++cpu) {
        if (!CPU_ISSET(cpu, &all))
            continue;
        if (taken == 0)
            CPU_SET(cpu, &one);
        CPU_SET(cpu, &some);
        ++taken;
    }

    const QVector<geom::Facet> torus = meshtest::Torus(20000, 30.0, 10.0).facets();
    // Layers cut 0.0005 above corners, whose edges stop just short of them (the retraces of one
    // processor once began their scans past some of them, and bridged otherwise).
    const QVector<geom::Facet> tall = taller(damaged(torus, 300, 0, 23));
    const struct
    {
        QVector<geom::Facet> facets;
        float thickness;
        double offset;
    } cases[] = {{damaged(torus, 300, 0, 21), 0.5f, 0.25},
                 {damaged(torus, 500, 0, 21), 0.5f, 0.25},
                 {tall, 20.0f, 0.0},
                 // Enough fills that their facets are added on several threads, and enough corners
                 // written apart that the weld sorts their cells on several.
                 {damaged(meshtest::Torus(40000, 30.0, 10.0).facets(), 500, 0, 25), 2.0f, 0.5},
                 {writtenApart(meshtest::Torus(33000, 30.0, 10.0).facets(), 1.0, 0.0, 9), 2.0f, 0.5}};
    for (const auto &sliced : cases) {
        auto mesh = meshOf(sliced.facets);
        const float thickness = sliced.thickness;
        const double offset = sliced.offset;
        struct Result
        {
            QByteArray bytes;
            QVector<QPair<float, float>> told;
            int untrue;
            int vanished;
            // What the slicer logged: the levels traced ahead on a helper report nothing twice
            // and nothing of a level that is not kept.
            QStringList log;
        };
        const auto slice = [&mesh, thickness, offset](const cpu_set_t &on) {
            const bool pinned = sched_setaffinity(0, sizeof on, &on) == 0;
            meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
            TolerantSlicer slicer(mesh.get(), 0.001);
            slicer.setParent(nullptr);
            slicer.setSampleOffset(offset);
            const QList<Slice> slices = slicer.extractSlices(thickness);
            const Result result{slcBytes(slices), slicer.incompleteLayers(), slicer.losses().untrueLayers,
                                slicer.losses().vanishedContours, capture.messages()};
            return pinned ? result : Result();
        };
        const Result many = slice(some);
        const Result single = slice(one);
        QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
        QVERIFY(!many.bytes.isEmpty());
        QCOMPARE(single.bytes, many.bytes);
        QCOMPARE(single.told, many.told);
        QCOMPARE(single.untrue, many.untrue);
        QCOMPARE(single.vanished, many.vanished);
        QCOMPARE(single.log, many.log);
    }
}

// A facet list out of the mesh's order: a repeat is found wherever it lies and however its corners
// are turned.
void TestTolerantSlicer::repeatsInAnyOrder()
{
    auto sorted = meshOf(cubeWithTwinOverHole());
    StlMesh raw;
    raw.vertices() = sorted->vertices();
    QVector<geom::IndexedFacet> indices = sorted->indices();
    std::reverse(indices.begin(), indices.end());
    for (int i = 0; i < indices.size(); i += 2)
        indices[i] = meshtest::indexedFacet(indices[i].b, indices[i].c, indices[i].a);
    raw.indices() = indices;
    meshtest::MessageCapture capture;
    TolerantSlicer slicer(&raw, 0.001);
    slicer.setParent(nullptr);
    slicer.setSampleOffset(0.5);
    // The lists were set by hand: the mesh has no bounds to slice between.
    const QList<Slice> slices = slicer.extractSlices(0.0f, 10.0f, 1.0f);
    QVERIFY2(capture.messages().isEmpty(), qPrintable(capture.messages().join('|')));
    QCOMPARE(slices.size(), 10);
    for (const Slice &s : slices) {
        QCOMPARE(s.contourCount(), 1);
        QVERIFY(qAbs(netArea(s) - 100.0) < 1e-3);
    }
}

// A layer that leaves a contour open is completed by a union with the nearest complete layer: the
// one below, or for the layers before the first complete one, that layer; those are announced
// only once it is traced. Beside a closed box, two boxes whose contours never close.
void TestTolerantSlicer::incompleteLayersAreCompleted()
{
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    facets += boxWithFacetAcrossFace(Vector3f(20, 0, 0), Vector3f(24, 4, 4));
    facets += boxWithFacetAcrossFace(Vector3f(20, 0, 6), Vector3f(24, 4, 8));
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture;
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(0.5);
    // Each announcement with the number of incomplete layers traced by then.
    QVector<QPair<int, int>> announced;
    const QMetaObject::Connection announcing =
        connect(&slicer, &TolerantSlicer::sliceReady, &slicer, [&](int id, int total) {
            QCOMPARE(total, 11);
            announced.append({id, slicer.incompleteLayers().size()});
        });
    const QList<Slice> slices = slicer.extractSlices(1.0f);

    QCOMPARE(slicer.outcome(), TolerantSlicer::Layers);
    QVector<QPair<float, float>> incomplete;
    for (const float z : {0.0f, 1.0f, 2.0f, 3.0f, 6.0f, 7.0f})
        incomplete.append({z, 1.0f});
    QCOMPARE(slicer.incompleteLayers(), incomplete);
    QCOMPARE(countMatching(capture.messages(), "Incomplete contour"), 6);
    QCOMPARE(slices.size(), 10);
    for (int i = 0; i < slices.size(); ++i) {
        QCOMPARE(slices[i].z(), float(i));
        QCOMPARE(slices[i].thickness(), 1.0f);
        QCOMPARE(slices[i].contourCount(), 1);
        QCOMPARE(netArea(slices[i]), 100.0);
    }
    const QVector<QPair<int, int>> expected = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4},
                                               {6, 4}, {7, 5}, {8, 6}, {9, 6}, {10, 6}};
    QCOMPARE(announced, expected);

    // The list is the last run's, as the losses are: a run over complete layers alone lists none.
    disconnect(announcing);
    QCOMPARE(slicer.extractSlices(4.0f, 6.0f, 1.0f).size(), 2);
    QCOMPARE(slicer.losses().untrueLayers, 0);
    QVERIFY(slicer.incompleteLayers().isEmpty());
}

void TestTolerantSlicer::rebuildKeepsCrackTraversal_data()
{
    QTest::addColumn<bool>("replaceMesh");
    QTest::addColumn<bool>("builtBefore");
    QTest::newRow("setMesh after the traversal") << true << true;
    QTest::newRow("setMesh before any traversal") << true << false;
    QTest::newRow("setTolerance after the traversal") << false << true;
    QTest::newRow("setTolerance before any traversal") << false << false;
}

// A new mesh or tolerance rebuilds the tables, and the crack traversal at once when there was one;
// otherwise the first crack met builds it.
void TestTolerantSlicer::rebuildKeepsCrackTraversal()
{
    QFETCH(bool, replaceMesh);
    QFETCH(bool, builtBefore);
    const Vector3f min(0, 0, 0), max(6, 6, 6);
    auto first =
        meshOf(replaceMesh ? meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10)) : crackedBox(min, max));
    auto cracked = meshOf(crackedBox(min, max));
    TolerantSlicer slicer(first.get(), 0.001);
    slicer.setSampleOffset(0.5);
    if (builtBefore)
        QCOMPARE(slicer.crackCount(), replaceMesh ? 0 : 1);
    if (replaceMesh)
        slicer.setMesh(cracked.get());
    else
        slicer.setTolerance(0.01);

    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const QList<Slice> slices = slicer.extractSlices(1.0f);
    QCOMPARE(countMatching(capture.messages(), "Automatic crack traversal count: 1"), builtBefore ? 0 : 1);
    QCOMPARE(countMatching(capture.messages(), "Incomplete contour"), 0);
    QCOMPARE(slicer.crackCount(), 1);
    QCOMPARE(slices.size(), 6);
    for (const Slice &s : slices) {
        QCOMPARE(s.contourCount(), 1);
        QVERIFY(qAbs(netArea(s) - 36.0) < 1e-3);
    }
    QCOMPARE(slicer.mesh(), replaceMesh ? cracked.get() : first.get());
    QCOMPARE(slicer.parent(), first.get());
    QCOMPARE(slicer.tolerance(), replaceMesh ? 0.001 : 0.01);
}

void TestTolerantSlicer::loopStepsBothWays_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    const QVector<geom::Facet> torus = meshtest::Torus(20000, 30.0, 10.0).facets();
    QTest::newRow("torus less 30 %") << damaged(torus, 300, 0, 31);
    // Holes meet at many vertices: four open edges there, the step across the gap.
    QTest::newRow("torus less 60 %") << damaged(torus, 600, 0, 32);
    // Facets turned against their neighbours stop the turn round a vertex, either way.
    QTest::newRow("torus less 30 %, every seventh facet turned over")
        << everySeventhTurned(damaged(torus, 300, 0, 33));
    // A third facet on an edge beside a hole: a junction in the way of the turn.
    QVector<geom::Facet> fins = damaged(torus, 300, 0, 34);
    for (int i = 0, n = fins.size(); i < n; i += 11) {
        const geom::Facet &f = fins.at(i);
        fins.append(geom::Facet(f.vertex[0], f.vertex[1], f.vertex[2] + Vector3f(0.0f, 0.0f, 3.0f)));
    }
    QTest::newRow("torus less 30 %, fins on every eleventh facet") << fins;
}

// The steps along the holes' boundary loops, taken from the other open edge where two meet at a
// vertex, matched once per vertex where holes meet, and back filled from the steps forward, are
// those found by turning round every vertex, record by record, either way.
void TestTolerantSlicer::loopStepsBothWays()
{
    QFETCH(QVector<geom::Facet>, facets);
    auto mesh = meshOf(facets);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const auto steps = [&mesh](bool turnEveryStep) {
        geom::TolerantSlicerPrivate tables(nullptr, mesh.get(), 0.001);
        tables.turnEveryStep = turnEveryStep;
        tables.prepareMesh();
        // The steps along the loops of the mesh's own holes, before they are filled.
        tables.crackTables();
        return tables.cracks.loopSteps;
    };
    const auto filled = steps(false), turned = steps(true);
    QVERIFY(filled.size() > 1000);
    QCOMPARE(filled.size(), turned.size());
    int back = 0;
    for (size_t r = 0; r < filled.size(); ++r) {
        const auto &a = filled[r], &b = turned[r];
        QVERIFY2(a.next[0] == b.next[0] && a.next[1] == b.next[1] && a.low == b.low && a.high == b.high,
                 qPrintable(QStringLiteral("record %1: %2 %3 for %4 %5")
                                .arg(r)
                                .arg(a.next[0])
                                .arg(a.next[1])
                                .arg(b.next[0])
                                .arg(b.next[1])));
        back += b.next[1] != 0xFFFFFFFFu ? 1 : 0;
    }
    // Most records lead on along their loop.
    QVERIFY(back > int(filled.size()) / 2);
}

void TestTolerantSlicer::mirroredCopy()
{
    const meshtest::Torus torus(2000, 20.0, 6.0);
    QVector<geom::Facet> facets = torus.facets();
    facets += meshtest::box(Vector3f(30, -3, -5), Vector3f(36, 3, 5));
    auto mesh = meshOf(facets);
    QMatrix4x4 mirror;
    mirror.scale(-1.0f, 1.0f, 1.0f);
    std::unique_ptr<StlMesh> mirrored(mesh->transformed(mirror));
    QUARN_CHECK_MESH(*mirrored);
    const QList<Slice> a = sliceLikeExport(mesh.get(), 0.5f);
    const QList<Slice> b = sliceLikeExport(mirrored.get(), 0.5f);
    QCOMPARE(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        QCOMPARE(a[i].z(), b[i].z());
        QCOMPARE(a[i].contourCount(), b[i].contourCount());
        QVERIFY(qAbs(netArea(a[i]) - netArea(b[i])) < 1e-3 * qMax(1.0, netArea(a[i])));
        // The outlines cover the mirrored region: the bounds are the mirrored bounds.
        const geom::Rectangle ra = a[i].bounds(), rb = b[i].bounds();
        const float snap = 0.0011f;
        QVERIFY(qAbs(ra.min().x + rb.max().x) <= snap && qAbs(ra.max().x + rb.min().x) <= snap);
        QVERIFY(qAbs(ra.min().y - rb.min().y) <= snap && qAbs(ra.max().y - rb.max().y) <= snap);
        // The same contours with the same orientations: outer rings positive, holes negative.
        QVector<double> areasA, areasB;
        for (int k = 0; k < a[i].contourCount(); ++k) {
            areasA << a[i].contour(k)->area();
            areasB << b[i].contour(k)->area();
        }
        std::sort(areasA.begin(), areasA.end());
        std::sort(areasB.begin(), areasB.end());
        for (int k = 0; k < areasA.size(); ++k)
            QVERIFY(qAbs(areasA[k] - areasB[k]) < 1e-3 * qMax(1.0, qAbs(areasA[k])));
    }
}

void TestTolerantSlicer::mergeUnitesOverlaps()
{
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(4, 4, 2));
    facets += meshtest::box(Vector3f(2, 2, 0), Vector3f(6, 6, 2));
    auto mesh = meshOf(facets);
    const QList<Slice> plain = sliceLikeExport(mesh.get(), 1.0f, false);
    QCOMPARE(plain.size(), 2);
    QCOMPARE(plain[0].contourCount(), 2);
    QCOMPARE(netArea(plain[0]), 32.0);
    const QList<Slice> merged = sliceLikeExport(mesh.get(), 1.0f, true, 2);
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged[0].contourCount(), 1);
    QCOMPARE(netArea(merged[0]), 28.0);
    const QList<Slice> odd = sliceLikeExport(mesh.get(), 1.0f, true, 0);
    QCOMPARE(odd[0].contourCount(), 2); // the overlap drops out: two L shapes
    QCOMPARE(netArea(odd[0]), 24.0);
}

// A layer of many contours is merged a group of contours whose bounds meet at a time: contours that
// overlap, directly or through others, are merged together, as the rule asks.
void TestTolerantSlicer::mergeUnitesOverlapsAmongMany_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("contours");
    QTest::addColumn<double>("area");
    // 40 pairs of boxes of 4 by 4 overlapping by 2 by 2, the pairs 10 apart: each pair one contour of
    // 28, or two L shapes of 12 under the odd rule.
    QVector<geom::Facet> pairs;
    for (int k = 0; k < 40; ++k) {
        pairs += meshtest::box(Vector3f(10.0f * k, 0, 0), Vector3f(10.0f * k + 4, 4, 2));
        pairs += meshtest::box(Vector3f(10.0f * k + 2, 2, 0), Vector3f(10.0f * k + 6, 6, 2));
    }
    QTest::newRow("pairs of overlapping boxes") << pairs << 2 << 40 << 40 * 28.0;
    QTest::newRow("pairs of overlapping boxes, odd rule") << pairs << 0 << 80 << 40 * 24.0;
    // 80 boxes of 4 by 4, each overlapping the next by 1: one contour of 241 by 4, or 80 pieces with
    // the overlaps left out.
    QVector<geom::Facet> chain;
    for (int k = 0; k < 80; ++k)
        chain += meshtest::box(Vector3f(3.0f * k, 0, 0), Vector3f(3.0f * k + 4, 4, 2));
    // 40 square tubes round each other, 0.5 thick and 0.5 apart: merged at once, as grouping them
    // would take longer.
    QVector<geom::Facet> rings;
    double ringArea = 0.0;
    for (int k = 0; k < 40; ++k) {
        const double outer = k + 1.0, inner = k + 0.5;
        const QVector<QPointF> bore{{-inner, -inner}, {-inner, inner}, {inner, inner}, {inner, -inner}};
        rings += extrusion(rectangle(-outer, -outer, outer, outer), {bore}, 0, 2);
        ringArea += 4.0 * (outer * outer - inner * inner);
    }
    QTest::newRow("tubes round tubes") << rings << 2 << 80 << ringArea;
    QTest::newRow("chain of overlapping boxes") << chain << 2 << 1 << 241 * 4.0;
    QTest::newRow("chain of overlapping boxes, odd rule") << chain << 0 << 80 << 80 * 16.0 - 79 * 2 * 4.0;
}

void TestTolerantSlicer::mergeUnitesOverlapsAmongMany()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(int, rule);
    QFETCH(int, contours);
    QFETCH(double, area);
    auto mesh = meshOf(facets);
    const QList<Slice> merged = sliceLikeExport(mesh.get(), 1.0f, true, rule);
    QCOMPARE(merged.size(), 2);
    for (const Slice &layer : merged) {
        QCOMPARE(layer.contourCount(), contours);
        QVERIFY2(std::abs(netArea(layer) - area) < 1e-6 * area, qPrintable(QString::number(netArea(layer))));
    }
}

void TestTolerantSlicer::cancelFromSliceReady()
{
    auto mesh = meshOf(meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10)));
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(0.5);
    QSignalSpy finished(&slicer, &TolerantSlicer::extractFinished);
    connect(&slicer, &TolerantSlicer::sliceReady, &slicer, [&](int id, int) {
        if (id == 3)
            slicer.cancelExtract();
    });
    const QList<Slice> slices = slicer.extractSlices(1.0f);
    QCOMPARE(slices.size(), 3);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), 3);
    // Layers were made, but not all: the run counts as cancelled.
    QCOMPARE(slicer.outcome(), TolerantSlicer::Cancelled);
    // The next run starts afresh.
    QCOMPARE(slicer.extractSlices(2.0f, 4.0f, 1.0f).size(), 2);
    QCOMPARE(slicer.outcome(), TolerantSlicer::Layers);
}

// On a mesh with holes, a cancel from a layer's announcement stops the run before the next layer,
// with the layers a whole run makes.
void TestTolerantSlicer::cancelFromSliceReadyOnHoles()
{
    auto mesh = meshOf(damaged(meshtest::Torus(20000, 30.0, 10.0).facets(), 250, 0, 22));
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setParent(nullptr);
    slicer.setSampleOffset(0.075);
    const QList<Slice> whole = slicer.extractSlices(0.15f);
    QCOMPARE(slicer.outcome(), TolerantSlicer::Layers);
    for (const int at : {20, 37, 62, 80, 116}) {
        QSignalSpy finished(&slicer, &TolerantSlicer::extractFinished);
        int announced = 0;
        const QMetaObject::Connection cancel =
            connect(&slicer, &TolerantSlicer::sliceReady, &slicer, [&](int id, int) {
                ++announced;
                if (id == at)
                    slicer.cancelExtract();
            });
        const QList<Slice> stopped = slicer.extractSlices(0.15f);
        disconnect(cancel);
        QCOMPARE(slicer.outcome(), TolerantSlicer::Cancelled);
        QCOMPARE(stopped.size(), at);
        QCOMPARE(announced, at);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), at);
        QCOMPARE(slcBytes(stopped), slcBytes(whole.mid(0, at)));
    }
}

namespace {

// Slices the mesh as the export does (the thickness, its half as the sample offset) through the
// slicer's tables, with a call after each layer's announcement that may change them; the layers and
// how the run ended.
QList<Slice> sliceTables(const StlMesh *mesh, float thickness,
                         const std::function<void(int, geom::TolerantSlicerPrivate &)> &announced,
                         TolerantSlicer::Outcome *outcome)
{
    TolerantSlicer owner(nullptr, 0.001);
    geom::TolerantSlicerPrivate tables(&owner, mesh, 0.001);
    tables.sampleOffset = thickness / 2.0;
    tables.prepareMesh();
    QObject::connect(&owner, &TolerantSlicer::sliceReady, &owner,
                     [&](int id, int) { announced(id, tables); });
    tables.running.storeRelaxed(1);
    geom::SliceExtraction run(tables, thickness);
    const geom::Cuboid box = mesh->bounds();
    if (run.begin(box.min().z, box.max().z + thickness))
        run.cutLayers();
    const QList<Slice> slices = run.end();
    *outcome = tables.outcome;
    return slices;
}

} // namespace

// A fault inside the tables once a layer is made stops the run with the layers made before it, each
// whole and as a run without the fault makes it. The level above the announced layer was traced
// beside that layer's finishing, before the fault: where the fault is in what only tracing reads
// (the records' positions), its layer is made and the fault stops the next one; where it is in what
// the levels' checks read too (the records' flags), the check of that level's bridges, made as it
// is finished, may meet it first, and then that layer is not made.
void TestTolerantSlicer::faultKeepsLayersMade()
{
    auto mesh = meshOf(damaged(meshtest::Torus(20000, 30.0, 10.0).facets(), 500, 0, 21));
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const float thickness = 0.5f;
    TolerantSlicer::Outcome outcome = TolerantSlicer::Layers;
    const QList<Slice> whole = sliceTables(
        mesh.get(), thickness, [](int, geom::TolerantSlicerPrivate &) {}, &outcome);
    QCOMPARE(outcome, TolerantSlicer::Layers);
    QVERIFY(whole.size() > 20);
    for (const bool tracingOnly : {true, false}) {
        for (int faultAfter = 5; faultAfter <= 15; ++faultAfter) {
            const QList<Slice> stopped = sliceTables(
                mesh.get(), thickness,
                [&](int id, geom::TolerantSlicerPrivate &tables) {
                    if (id != faultAfter)
                        return;
                    if (tracingOnly)
                        std::vector<quint32>().swap(tables.positions);
                    else
                        std::vector<quint8>().swap(tables.edgeFlags);
                },
                &outcome);
            QCOMPARE(outcome, TolerantSlicer::Fault);
            if (tracingOnly)
                QCOMPARE(stopped.size(), faultAfter + 1);
            else
                QVERIFY2(stopped.size() == faultAfter + 1 || stopped.size() == faultAfter,
                         qPrintable(QString::number(stopped.size())));
            QCOMPARE(slcBytes(stopped), slcBytes(whole.mid(0, stopped.size())));
        }
    }
    QCOMPARE(countMatching(capture.messages(), "TolerantSlicer.extractSlices stopped after"), 22);
}

// A cancel from a layer's announcement stops the run there, cancelled, before the next level meets
// a fault (here: the facets that only the next level cuts lost their records' positions after the
// layer before); without the cancel the fault stops the run.
void TestTolerantSlicer::faultAfterCancelIsACancel()
{
    const QVector<geom::Facet> facets = damaged(meshtest::Torus(20000, 30.0, 10.0).facets(), 500, 0, 21);
    auto mesh = meshOf(facets);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const float thickness = 0.5f;
    TolerantSlicer::Outcome outcome = TolerantSlicer::Layers;
    const QList<Slice> whole = sliceTables(
        mesh.get(), thickness, [](int, geom::TolerantSlicerPrivate &) {}, &outcome);
    const auto cutOf = [&](int layer) {
        return TolerantSlicer::cutHeight(whole.at(layer - 1).z(), thickness / 2.0, 0.001);
    };
    // Whether a facet of corners at heights a, b and c is cut by the level of the layer after
    // `layer` and lies wholly above that of `layer`.
    const auto nextOnly = [&](int layer, float a, float b, float c) {
        const float low = std::min({a, b, c}), high = std::max({a, b, c});
        return low > cutOf(layer) && low < cutOf(layer + 1) && high > cutOf(layer + 1);
    };
    int tried = 0;
    for (int at = 5; at + 1 < whole.size() && tried < 3; ++at) {
        if (std::none_of(facets.cbegin(), facets.cend(), [&](const geom::Facet &f) {
                return nextOnly(at, f.vertex[0].z, f.vertex[1].z, f.vertex[2].z);
            }))
            continue;
        ++tried;
        const auto breakNext = [&](geom::TolerantSlicerPrivate &tables) {
            for (quint32 f = 0; f < tables.meshFacetCount; ++f) {
                if (nextOnly(at, tables.height(tables.corner(4 * f)), tables.height(tables.corner(4 * f + 1)),
                             tables.height(tables.corner(4 * f + 2)))) {
                    for (quint32 k = 0; k < 3; ++k)
                        tables.positions[3 * f + k] = 0xFFFFFFF0u;
                }
            }
        };
        for (const bool cancel : {false, true}) {
            const QList<Slice> stopped = sliceTables(
                mesh.get(), thickness,
                [&](int id, geom::TolerantSlicerPrivate &tables) {
                    if (id == at - 1)
                        breakNext(tables);
                    if (id == at && cancel)
                        tables.running.storeRelaxed(0);
                },
                &outcome);
            // Without the cancel the broken records are met: the next level fails.
            QCOMPARE(outcome, cancel ? TolerantSlicer::Cancelled : TolerantSlicer::Fault);
            QCOMPARE(stopped.size(), at);
            QCOMPARE(slcBytes(stopped), slcBytes(whole.mid(0, at)));
        }
    }
    QCOMPARE(tried, 3);
    QCOMPARE(countMatching(capture.messages(), "TolerantSlicer.extractSlices stopped after"), 3);
}

void TestTolerantSlicer::refusedInput_data()
{
    QTest::addColumn<float>("from");
    QTest::addColumn<float>("to");
    QTest::addColumn<float>("thickness");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("outcome");
    const float nan = std::nanf("");
    const int invalid = TolerantSlicer::InvalidInput;
    QTest::newRow("zero thickness") << 0.0f << 10.0f << 0.0f << "cube" << 1 << invalid;
    QTest::newRow("negative thickness") << 0.0f << 10.0f << -1.0f << "cube" << 1 << invalid;
    QTest::newRow("NaN thickness") << 0.0f << 10.0f << nan << "cube" << 1 << invalid;
    QTest::newRow("infinite thickness") << 0.0f << 10.0f << float(INFINITY) << "cube" << 1 << invalid;
    QTest::newRow("NaN range") << nan << 10.0f << 1.0f << "cube" << 1 << invalid;
    QTest::newRow("infinite range") << 0.0f << float(INFINITY) << 1.0f << "cube" << 1 << invalid;
    QTest::newRow("empty range") << 0.5f << 0.5f << 1.0f << "cube" << 0 << invalid;
    QTest::newRow("too many layers") << -16384.0f << 16384.0f << 1e-6f << "cube" << 1
                                     << int(TolerantSlicer::TooManyLayers);
    QTest::newRow("no facets") << 0.0f << 10.0f << 1.0f << "none" << 0 << int(TolerantSlicer::NoFacets);
    QTest::newRow("flat") << 0.0f << 10.0f << 1.0f << "flat" << 0 << int(TolerantSlicer::Flat);
    // Its height of 0.0003 rounds away: not flat, but below the height tolerance (was told flat).
    QTest::newRow("height below the tolerance")
        << 0.0f << 10.0f << 1.0f << "sliver" << 0 << int(TolerantSlicer::BelowTolerance);
}

// Input that cannot be sliced ends at once with an empty list, one extractFinished(0) and the
// reason.
void TestTolerantSlicer::refusedInput()
{
    QFETCH(float, from);
    QFETCH(float, to);
    QFETCH(float, thickness);
    QFETCH(QString, shape);
    QFETCH(int, warnings);
    QFETCH(int, outcome);
    auto mesh =
        meshOf(shape == QLatin1String("cube")     ? meshtest::unitCube()
               : shape == QLatin1String("flat")   ? meshtest::sheet(3, 2)
               : shape == QLatin1String("sliver") ? meshtest::box(Vector3f(0, 0, 0), Vector3f(1, 1, 0.0003f))
                                                  : QVector<geom::Facet>());
    meshtest::MessageCapture capture;
    TolerantSlicer slicer(mesh.get(), 0.001);
    QSignalSpy finished(&slicer, &TolerantSlicer::extractFinished);
    QVERIFY(slicer.extractSlices(from, to, thickness).isEmpty());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), 0);
    QCOMPARE(capture.messages().size(), warnings);
    QCOMPARE(int(slicer.outcome()), outcome);
    QVERIFY(!TolerantSlicer::outcomeText(slicer.outcome()).isEmpty());

    TolerantSlicer none(nullptr, 0.001);
    QVERIFY(none.extractSlices(1.0f).isEmpty());
    QCOMPARE(none.outcome(), TolerantSlicer::NoFacets);
}

void TestTolerantSlicer::lossesAreCounted_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    // The model as meant, whose cut each layer is held to; empty for the facets themselves.
    QTest::addColumn<QVector<geom::Facet>>("intact");
    QTest::addColumn<float>("thickness");
    QTest::addColumn<int>("vanished"); // or -1: any number
    QTest::addColumn<int>("emptyLayers");
    QTest::addColumn<double>("uncutBottom");
    QTest::addColumn<int>("droppedLayers");
    // The layers off the model, each once (not true to its cut, or changed by the tolerances), and
    // of them those told as facing inward where the mesh has no hole.
    QTest::addColumn<int>("off");
    QTest::addColumn<int>("inward");
    // The warning's summary, or empty where the losses are those of an ordinary model and untold;
    // and a line of its details, lengths in millimetres.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("figure");
    const QVector<geom::Facet> same;
    const QString small = QStringLiteral(
        "The layers were written, but they are not all true to the model: the model is very small for "
        "its unit (a model in metres, for instance). Scale the model up in the transform panel.");
    const QString holes = QStringLiteral(
        "The layers were written, but they are not all true to the model: the mesh has holes. Repair the "
        "mesh.");
    const QString insideOut = QStringLiteral(
        "The layers were written, but they are not all true to the model: the mesh, or a part of it, is "
        "inside out (its facets face inward). Turn the facets outward.");
    const QString holesAndInsideOut = QStringLiteral(
        "The layers were written, but they are not all true to the model: the mesh has holes, and the "
        "mesh, or a part of it, is inside out (its facets face inward). Repair the mesh, and turn the "
        "facets outward.");
    // The model is 10 units or more across: its parts are small, not the model for its unit.
    const QString fine = QStringLiteral(
        "The layers were written, but they are not all true to the model: parts of the model are too "
        "fine for the slicer's contour tolerance.");
    const QString tolerances = QStringLiteral(
        "The slicer's tolerances are lengths in the model's unit: 0.01 mm for contours, 0.001 mm for "
        "heights.");

    const QVector<geom::Facet> cube = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    const QVector<geom::Facet> beside = meshtest::box(Vector3f(20, 0, 0), Vector3f(30, 10, 10));
    const meshtest::Torus torus(4000, 40.0, 12.0);
    QTest::newRow("cube of 10 mm") << cube << same << 0.1f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString()
                                   << QString();
    // A model lower than its one layer, which is thicker than the whole model: in a unit too large
    // for it, and in its own (the cube was not told at all). A sheet one layer high is as meant.
    const QString lower = QStringLiteral(
        "The layers were written, but they are not all true to the model: the model is lower than one "
        "layer");
    const QString heights = QStringLiteral("The model is 0.15 mm high, its layers 0.2 mm thick.");
    QTest::newRow("cube lower than a layer")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(0.15f, 0.15f, 0.15f)) << same << 0.2f << 0 << 0 << 0.0
        << 0 << 0 << 0
        << lower +
               " and very small for its unit (a model in metres, for instance). Scale the model up in the "
               "transform panel."
        << heights;
    QTest::newRow("sheet lower than a layer")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(20, 20, 0.15f)) << same << 0.2f << 0 << 0 << 0.0 << 0
        << 0 << 0 << lower + ". Choose thinner layers, or scale the model up in the transform panel."
        << heights;
    QTest::newRow("sheet one layer high") << meshtest::box(Vector3f(0, 0, 0), Vector3f(20, 20, 0.2f)) << same
                                          << 0.2f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    QTest::newRow("torus in millimetres")
        << torus.facets() << same << 0.1f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    QTest::newRow("torus less 5 %") << damaged(torus.facets(), 50, 0, 1) << torus.facets() << 0.1f << -1 << 0
                                    << 0.0 << 0 << 0 << 0 << QString() << QString();
    // A cube less every facet round a corner: its lost corner is not on the loop round the hole, whose
    // fill cuts the corner off; the layers through it are told.
    QVector<geom::Facet> cornerless;
    for (const geom::Facet &f : cube) {
        if (std::none_of(std::begin(f.vertex), std::end(f.vertex),
                         [](const Vector3f &v) { return v == Vector3f(10, 10, 10); }))
            cornerless.append(f);
    }
    QTest::newRow("cube less its facets round a corner")
        << cornerless << cube << 1.0f << -1 << 0 << 0.0 << 0 << 10 << 0 << holes
        << "10 layers meet holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: they were completed from a neighbouring layer or hold a guess across the holes.";
    // One wall of 0.005 vanishes in every layer beside a cube that keeps its own: a small share.
    QTest::newRow("thin wall beside a cube")
        << cube + meshtest::box(Vector3f(20, 0, 0), Vector3f(30, 0.005f, 10)) << same << 1.0f << 10 << 0
        << 0.0 << 0 << 0 << 0 << QString() << QString();
    // Each layer of the needle is empty and changed: counted once.
    QTest::newRow("needle on a cube")
        << cube + meshtest::box(Vector3f(5, 5, 10), Vector3f(5.005f, 5.005f, 15)) << same << 1.0f << 5 << 5
        << 0.0 << 0 << 5 << 0 << fine << "5 layers that cut the model hold no contour.";
    // The first layer is searched upward past the needle; its bottom lies 4.5 above the model's.
    // No layer lost a contour (the levels passed over were counted, 4500 of them).
    QTest::newRow("needle under a cube")
        << meshtest::box(Vector3f(5, 5, 0), Vector3f(5.005f, 5.005f, 5)) +
               meshtest::box(Vector3f(0, 0, 5), Vector3f(10, 10, 15))
        << same << 1.0f << 0 << 0 << 4.5 << 0 << 0 << 0
        << "The layers were written, but they do not hold all of the model: parts of the model are too "
           "fine for the slicer's contour tolerance."
        << "No layer holds the lowest 4.5 mm of the model.";
    // The layers of the small torus above the cube change by more than 1 %, all layers by far less.
    QVector<geom::Facet> above = meshtest::scaled(torus.facets(), 0.01f);
    for (geom::Facet &f : above) {
        for (Vector3f &v : f.vertex)
            v += Vector3f(5, 5, 10.5f);
    }
    QTest::newRow("small torus above a cube")
        << cube + above << same << 0.05f << 0 << 0 << 0.0 << 0 << 4 << 0 << fine << tolerances;
    QTest::newRow("torus of a hundredth")
        << meshtest::scaled(torus.facets(), 0.01f) << same << 0.01f << 0 << 0 << 0.0 << 0 << 24 << 0 << small
        << "24 of the 24 layers are not true to the model.";
    // Its contours are its cuts turned round: what simplifying took of them counts (was told only
    // that it is inside out).
    const QVector<geom::Facet> smallBox =
        meshtest::box(Vector3f(0.7f, -0.1f, -0.12f), Vector3f(0.9f, 0.1f, 0.12f));
    QTest::newRow("torus of a hundredth wound inward beside a box")
        << meshtest::reversed(meshtest::scaled(torus.facets(), 0.01f)) + smallBox
        << meshtest::scaled(torus.facets(), 0.01f) + smallBox << 0.01f << 0 << 0 << 0.0 << 0 << 24 << 24
        << "The layers were written, but they are not all true to the model: the model is very small for its "
           "unit (a model in metres, for instance), and the mesh, or a part of it, is inside out (its facets "
           "face inward). Scale the model up in the transform panel, and turn the facets outward."
        << "24 layers face inward: their contours hold holes where the model holds material, or nothing "
           "once merged.";
    // Layers of many contours, whose holes are found within the outer contours' bounds by a grid of
    // them: a washer wound inward stands apart, and so do the rings of a washer with a facet turned
    // over, whose turns are checked against the rings round them.
    const QVector<geom::Facet> plate = washers(12);
    QTest::newRow("144 washers") << plate << same << 1.0f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString()
                                 << QString();
    const int oneWasher = plate.size() / 144;
    QTest::newRow("144 washers, one wound inward")
        << plate.mid(0, 77 * oneWasher) + meshtest::reversed(plate.mid(77 * oneWasher, oneWasher)) +
               plate.mid(78 * oneWasher)
        << plate << 1.0f << 0 << 0 << 0.0 << 0 << 3 << 3 << insideOut
        << "3 layers face inward: their contours hold holes where the model holds material, or nothing once "
           "merged.";
    QVector<geom::Facet> turnedOver = plate;
    turnedOver[40 * oneWasher + oneWasher - 1] =
        meshtest::reversed({turnedOver[40 * oneWasher + oneWasher - 1]})[0];
    QTest::newRow("144 washers, a wall facet turned over")
        << turnedOver << plate << 1.0f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    // A prism whose edge rises by 0.0005 at y 100, within the float tolerance of its height, beside
    // boxes whose bottoms lie at y 100.0002 and a washer with a facet turned over, whose rings' turns
    // are checked against the contours round them: the winding test of the prism's three points
    // passes over that edge, and held the boxes' first points (was told as facing inward with 61
    // contours, not with 65).
    for (const int boxes : {58, 70}) {
        QVector<geom::Facet> scene = extrusion({{0, 100}, {10, 100.0005}, {5, 110}}, {}, 0, 3);
        for (int i = 0; i < boxes; ++i)
            scene += extrusion(rectangle(60 + 3 * i, 100.0002, 61 + 3 * i, 101.0002), {}, 0, 3);
        QVector<geom::Facet> washer = washers(1);
        for (geom::Facet &f : washer) {
            for (Vector3f &v : f.vertex)
                v += Vector3f(float(60 + 3 * boxes), 100.0f, 0.0f);
        }
        const QVector<geom::Facet> whole = scene + washer;
        washer.last() = meshtest::reversed({washer.last()}).first();
        QTest::addRow(
            "edge rising within the tolerance beside %d boxes and a washer with a facet turned over", boxes)
            << scene + washer << whole << 1.0f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    }
    const QVector<geom::Facet> smallCube = meshtest::box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    QTest::newRow("layers twice the height rounding")
        << smallCube << same << 0.002f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    QTest::newRow("layers thinner than the height rounding")
        << smallCube << same << 0.0005f << 0 << 0 << 0.0 << 0 << 0 << 0
        << "The layers were written, but they are not all true to the model: the layers are thinner than "
           "the slicer's height rounding. Choose thicker layers, or scale the model up in the transform "
           "panel."
        << "The layers are thinner than the 0.001 mm to which heights are rounded, so neighbouring "
           "layers may be cut at the same height.";
    // The hollow's facets repeat the body's turned over, but the body lies in the cube's material:
    // the layers hold it (was told as held twice).
    const QVector<geom::Facet> core = meshtest::box(Vector3f(10, 10, 10), Vector3f(20, 20, 20));
    QTest::newRow("body filling a cube's hollow")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(30, 30, 30)) + meshtest::reversed(core) + core << same
        << 1.0f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    // Each of 81 bodies fills its hollow in a slab: every part lies in material, tested each (was
    // told from the 65th on).
    QVector<geom::Facet> inserts = meshtest::box(Vector3f(0, 0, 0), Vector3f(100, 100, 5));
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            const QVector<geom::Facet> insert =
                meshtest::box(Vector3f(2 + 11 * i, 2 + 11 * j, 1), Vector3f(8 + 11 * i, 8 + 11 * j, 4));
            inserts += meshtest::reversed(insert) + insert;
        }
    }
    QTest::newRow("slab with 81 bodies filling its hollows")
        << inserts << same << 1.0f << 0 << 0 << 0.0 << 0 << 0 << 0 << QString() << QString();
    // A sheet written facing both ways encloses nothing: told alike whether or not the mesh has
    // holes, whose repair leaves both sides out (was told beside an intact cube only).
    QVector<geom::Facet> sheet;
    for (const geom::Facet &f : meshtest::box(Vector3f(20, 0, 0), Vector3f(30, 1, 10))) {
        if (f.vertex[0].y == 0.0f && f.vertex[1].y == 0.0f && f.vertex[2].y == 0.0f)
            sheet << f;
    }
    const QString heldTwice = QStringLiteral(
        "The layers were written, but they do not hold all of the model: a part of the mesh is held twice, "
        "once turned over, so that its cuts enclose nothing. Repair the mesh.");
    // The box's cuts and those of its copy cancel: the layers hold the cube alone (was untold).
    QTest::newRow("box held twice, once turned over, beside a cube")
        << cube + beside + meshtest::reversed(beside) << same << 1.0f << -1 << 0 << 0.0 << 0 << 0 << 0
        << heldTwice << "24 facets lie in parts of the mesh held twice, once turned over.";
    // Sharing an edge with the cube, or resting on its top, the box is still held twice (was lost
    // untold, and blamed on parts too fine).
    const QVector<geom::Facet> edgeBox = meshtest::box(Vector3f(10, 0, 0), Vector3f(20, 5, 10));
    QTest::newRow("box held twice sharing an edge with a cube")
        << cube + edgeBox + meshtest::reversed(edgeBox) << same << 1.0f << -1 << 0 << 0.0 << 0 << 0 << 0
        << heldTwice << "24 facets lie in parts of the mesh held twice, once turned over.";
    const QVector<geom::Facet> topBox = meshtest::box(Vector3f(3, 3, 10), Vector3f(7, 7, 15));
    QTest::newRow("box held twice resting on a cube")
        << cube + topBox + meshtest::reversed(topBox) << same << 1.0f << -1 << 0 << 0.0 << 0 << 0 << 0
        << heldTwice << "24 facets lie in parts of the mesh held twice, once turned over.";
    QTest::newRow("sheet facing both ways beside a cube")
        << cube + sheet + meshtest::reversed(sheet) << same << 1.0f << -1 << 0 << 0.0 << 0 << 0 << 0
        << heldTwice << "4 facets lie in parts of the mesh held twice, once turned over.";
    QTest::newRow("sheet facing both ways beside a cube less a facet")
        << crackedBox(Vector3f(0, 0, 0), Vector3f(10, 10, 10)) + sheet + meshtest::reversed(sheet) << cube
        << 1.0f << -1 << 0 << 0.0 << 0 << 0 << 0 << heldTwice
        << "4 facets lie in parts of the mesh held twice, once turned over.";
    // Each box has its own facets where they touch, the same corners turned over: no part is held
    // twice.
    QTest::newRow("boxes pressed together along a face")
        << cube + meshtest::box(Vector3f(10, 0, 0), Vector3f(20, 10, 10)) << same << 1.0f << 0 << 0 << 0.0
        << 0 << 0 << 0 << QString() << QString();
    QTest::newRow("cube beside a cube wound inward")
        << cube + meshtest::reversed(beside) << cube + beside << 1.0f << 0 << 0 << 0.0 << 0 << 10 << 10
        << insideOut
        << "10 layers face inward: their contours hold holes where the model holds material, or nothing "
           "once merged.";
    // The prism's 10 layers are told for its holes, the cube's 10 for facing inward.
    const QVector<geom::Facet> upper = meshtest::box(Vector3f(50, 0, 20), Vector3f(60, 10, 30));
    QTest::newRow("prism less two sides under a cube wound inward")
        << prism(8, 10.0, 10.0).mid(4) + meshtest::reversed(upper) << prism(8, 10.0, 10.0) + upper << 1.0f
        << 0 << 0 << 0.0 << 0 << 20 << 10 << holesAndInsideOut
        << "10 layers face inward where the mesh has no hole: their contours hold holes where the model "
           "holds material, or nothing once merged.";
    // A bridge or a fill across a hole may turn a contour round: a layer that faces inward where it
    // meets one is told for the holes, here the fill of the missing facet in every layer.
    QTest::newRow("cube less a facet beside a cube wound inward")
        << crackedBox(Vector3f(0, 0, 0), Vector3f(10, 10, 10)) + meshtest::reversed(beside) << cube + beside
        << 1.0f << 0 << 0 << 0.0 << 0 << 10 << 0 << holes << "10 of the 10 layers are not true to the model.";
    // The 8 layers through the window bridge it; the 4 below and above it meet no hole.
    const QVector<geom::Facet> tall = meshtest::box(Vector3f(20, 0, 0), Vector3f(30, 10, 12));
    QTest::newRow("box with a window beside a box wound inward")
        << boxWithWindow() + meshtest::reversed(tall)
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(12, 12, 12)) + tall << 1.0f << 0 << 0 << 0.0 << 0 << 12
        << 4 << holesAndInsideOut
        << "8 layers meet holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: they were completed from a neighbouring layer or hold a guess across the holes.";
    // Cut up to 16384: 4 of the 8 layers of 100. Moved to the origin, the box is cut whole.
    QTest::newRow("model partly above the heights that can be sliced")
        << meshtest::box(Vector3f(0, 0, 16000), Vector3f(10, 10, 16800)) << same << 100.0f << 0 << 0 << 0.0
        << 4 << 0 << 0
        << "The layers were written, but they do not hold all of the model: the model lies far from the "
           "origin for its unit. Move the model to the origin in the transform panel."
        << "The slicer cuts only between -16384 and 16384 mm: 4 layers of the model lie outside and were "
           "not cut.";
    // Standing on the origin, 20000 tall: a part in a unit far too small, though centred it would
    // be cut whole. Its 4 layers from 16000 up are cut at their middles, above 16384.
    QTest::newRow("model standing on the origin, taller than the heights above it")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 20000)) << same << 1000.0f << 0 << 0 << 0.0 << 4
        << 0 << 0
        << "The layers were written, but they do not hold all of the model: the model is very large for "
           "its unit. Scale the model down in the transform panel."
        << "The slicer cuts only between -16384 and 16384 mm: 4 layers of the model lie outside and were "
           "not cut.";
    // Reaching 1e30 up, some 1e30 layers of 1 lie outside: more than the count holds.
    QTest::newRow("model reaching far past the heights that can be sliced")
        << meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 1e30f)) << same << 1.0f << 0 << 0 << 0.0
        << INT_MAX << 0 << 0
        << "The layers were written, but they do not hold all of the model: the model is very large for "
           "its unit. Scale the model down in the transform panel."
        << "The slicer cuts only between -16384 and 16384 mm: at least 2147483647 layers of the model lie "
           "outside and were not cut.";
    // Taller than the heights that can be sliced: no move brings it in whole.
    QTest::newRow("model taller than the heights that can be sliced")
        << meshtest::box(Vector3f(0, 0, -20000), Vector3f(10, 10, 20000)) << same << 1000.0f << 0 << 0 << 0.0
        << 7 << 0 << 0
        << "The layers were written, but they do not hold all of the model: the model is very large for "
           "its unit. Scale the model down in the transform panel."
        << "The slicer cuts only between -16384 and 16384 mm: 7 layers of the model lie outside and were "
           "not cut.";
    // Simplifying takes little from the outline of each wall of a tube in inches, a 160-gon of 18 mm
    // round a 48-gon of 17.2, and more than 1 % from the wall between them in 32 layers (which, turns
    // on where each contour starts): once left untold, the contours' changes taken against their own
    // sizes.
    QVector<QPointF> outer, inner;
    for (int i = 0; i < 160; ++i)
        outer.append(QPointF(18.0 * std::cos(2 * M_PI * i / 160), 18.0 * std::sin(2 * M_PI * i / 160)));
    for (int i = 0; i < 48; ++i)
        inner.append(QPointF(17.2 * std::cos(2 * M_PI * i / 48), 17.2 * std::sin(2 * M_PI * i / 48)));
    const QVector<geom::Facet> tube = prismOver(outer, QPointF(0, 0), 0.0, 45.0) +
                                      meshtest::reversed(prismOver(inner, QPointF(0, 0), 1.5, 43.5));
    QTest::newRow("thin-walled tube in inches") << meshtest::scaled(tube, float(1.0 / 25.4)) << same << 0.008f
                                                << 0 << 0 << 0.0 << 0 << 32 << 0 << small << tolerances;
    // Only the top layer, which grazes the pole, changes by more than 1 % (2.4 %, a 64-gon of radius
    // 0.5 simplified): a sphere of 20 mm is not small for its unit (a bunny of 155 mm was told it is).
    QTest::newRow("sphere of 20 mm")
        << uvSphere(10.0, 64, 32) << same << 0.05f << 0 << 0 << 0.0 << 0 << 1 << 0
        << "The layers were written, but they are not all true to the model: a layer that cuts little of "
           "the model, as where one grazes its top or bottom, changes noticeably with the slicer's "
           "contour tolerance."
        << "1 of the 400 layers is not true to the model.";
    // The same sphere 16000 up, where a float's step is 0.002: some levels fall on the corners'
    // heights and their contours stay open. The mesh is closed, and that is told as its distance from
    // the origin (was as branching edges, to be repaired).
    QVector<geom::Facet> farSphere = uvSphere(10.0, 32, 16);
    for (geom::Facet &f : farSphere) {
        for (Vector3f &v : f.vertex)
            v.z += 16000.0f;
    }
    QTest::newRow("sphere of 20 mm 16000 up")
        << farSphere << same << 0.01f << -1 << 0 << 0.0 << 0 << 12 << 0
        << "The layers were written, but they are not all true to the model: layers that cut little of the "
           "model, as where they graze its top or bottom, change noticeably with the slicer's contour "
           "tolerance, and the model lies far from the origin for its unit. Move the model to the origin "
           "in the transform panel."
        << "2 layers lie more than 8192 mm from the origin, where single precision cannot hold their cuts "
           "apart from the model's corners: contours may stay open there.";
    // Both layers that graze a ball of 8 mm at its poles change by more than 1 %: two of 160 layers
    // were once a broad change, and the ball was told it is small for its unit.
    QTest::newRow("ball of 8 mm")
        << uvSphere(4.0, 64, 32) << same << 0.05f << 0 << 0 << 0.0 << 0 << 2 << 0
        << "The layers were written, but they are not all true to the model: layers that cut little of the "
           "model, as where they graze its top or bottom, change noticeably with the slicer's contour "
           "tolerance."
        << "2 of the 160 layers are not true to the model.";
}

// A run that makes layers counts what the tolerances took from them and every layer off the model;
// the warning tells it only where the layers noticeably differ from the model, and leads with the
// likely cause and what to do, the figures in its details.
void TestTolerantSlicer::lossesAreCounted()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(QVector<geom::Facet>, intact);
    QFETCH(float, thickness);
    QFETCH(int, vanished);
    QFETCH(int, emptyLayers);
    QFETCH(double, uncutBottom);
    QFETCH(int, droppedLayers);
    QFETCH(int, off);
    QFETCH(int, inward);
    QFETCH(QString, summary);
    QFETCH(QString, figure);
    auto mesh = meshOf(facets);
    QUARN_CHECK_MESH(*mesh);
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    const Run run = exportRun(mesh.get(), thickness, true);
    QCOMPARE(run.outcome, TolerantSlicer::Layers);

    const TolerantSlicer::Losses &losses = run.losses;
    if (vanished >= 0)
        QCOMPARE(losses.vanishedContours, vanished);
    QCOMPARE(losses.emptyLayers, emptyLayers);
    QVERIFY2(qAbs(losses.uncutBottom - uncutBottom) < 1e-3, qPrintable(QString::number(losses.uncutBottom)));
    QCOMPARE(losses.droppedLayers, droppedLayers);
    QCOMPARE(losses.layers, run.slices.size());
    QCOMPARE(losses.untrueLayers + losses.changedLayers, off);
    QCOMPARE(losses.inwardLayers, inward);
    // Levels passed over below the first layer are no layers changed (was 4500 of the needle's 10).
    QVERIFY2(losses.reshapedLayers <= losses.layers, qPrintable(QString::number(losses.reshapedLayers)));
    // Every layer more than 1 % off the model's cut where the slicer cuts it is among those counted.
    QStringList wrong;
    for (const Slice &s : run.slices) {
        const float level = TolerantSlicer::cutHeight(s.z(), thickness / 2.0, 0.001);
        const double truth = cutArea(intact.isEmpty() ? facets : intact, double(level));
        // A cut through nothing but a part held twice is none: its sum of areas is rounding.
        if (std::abs(netArea(s) - truth) > 0.01 * std::abs(truth) + 1e-9)
            wrong << QStringLiteral("z %1: %2 for %3").arg(s.z()).arg(netArea(s)).arg(truth);
    }
    QVERIFY2(wrong.size() <= off, qPrintable(wrong.join(QStringLiteral("; "))));

    const TolerantSlicer::LossText text = TolerantSlicer::lossText(losses, QStringLiteral("mm"));
    QCOMPARE(text.summary, summary);
    if (summary.isEmpty()) {
        QVERIFY2(text.details.isEmpty(), qPrintable(text.details));
        QVERIFY2(losses.changedShare < 1e-3, qPrintable(QString::number(losses.changedShare)));
        return;
    }
    // The details count the layers off first, then give the figures, one a line.
    const QStringList lines = text.details.split(QLatin1Char('\n'));
    const QString count = QStringLiteral("%1 of the %2 layers %3 not true to the model.")
                              .arg(off)
                              .arg(losses.layers)
                              .arg(off == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    QCOMPARE(lines.first() == count, off > 0);
    QVERIFY2(lines.contains(figure), qPrintable(text.details));
    // Without a unit named, every length is told in units.
    const TolerantSlicer::LossText unnamed = TolerantSlicer::lossText(losses);
    QCOMPARE(unnamed.summary, text.summary);
    QCOMPARE(unnamed.details, QString(text.details).replace(QStringLiteral(" mm"), QStringLiteral(" units")));
}

void TestTolerantSlicer::lossTextLeadsWithTheCause_data()
{
    QTest::addColumn<TolerantSlicer::Losses>("losses");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");
    TolerantSlicer::Losses base;
    base.tolerance = 0.001;
    base.simplifyTolerance = 0.01;

    // The scanned bunny in metres sliced at 0.002 (its losses as bench_slice counted them).
    TolerantSlicer::Losses bunny = base;
    bunny.layers = 55;
    bunny.thickness = 0.002f;
    bunny.untrueLayers = 15;
    bunny.changedLayers = 38;
    bunny.reshapedLayers = 38;
    bunny.changedShare = 0.095;
    bunny.worstLayerShare = 1.0;
    bunny.vanishedContours = 35;
    bunny.emptyLayers = 3;
    bunny.uncutBottom = 0.014;
    bunny.holes = true;
    QTest::newRow("model in metres with holes")
        << bunny << QString()
        << "The layers were written, but they are not all true to the model: the model is very small for "
           "its unit (a model in metres, for instance), and the mesh has holes. Scale the model up in "
           "the transform panel, and repair the mesh."
        << "53 of the 55 layers are not true to the model.\n"
           "Simplifying the contours changed their area by 9.5 % in all, that of 38 layers by more than "
           "1 % (by up to 100.0 %).\n"
           "35 contours narrower than the contour tolerance vanished.\n"
           "3 layers that cut the model hold no contour.\n"
           "No layer holds the lowest 0.014 units of the model.\n"
           "The slicer's tolerances are lengths in the model's unit: 0.01 units for contours, 0.001 "
           "units for heights.\n"
           "15 layers meet holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: they were completed from a neighbouring layer or hold a guess across the holes.";
    // The same bunny sliced at 0.2, one layer thicker than the whole model, and at 0.05, two layers
    // (was told only of its holes at 0.2).
    TolerantSlicer::Losses bunnyInALayer = base;
    bunnyInALayer.layers = 1;
    bunnyInALayer.thickness = 0.2f;
    bunnyInALayer.untrueLayers = 1;
    bunnyInALayer.vanishedContours = 1;
    bunnyInALayer.holes = true;
    bunnyInALayer.height = 0.1207;
    bunnyInALayer.diagonal = 0.2506;
    QTest::newRow("model in metres lower than a layer, with holes")
        << bunnyInALayer << QString()
        << "The layers were written, but they are not all true to the model: the model is lower than one "
           "layer and very small for its unit (a model in metres, for instance), and the mesh has holes. "
           "Scale the model up in the transform panel, and repair the mesh."
        << "The only layer is not true to the model.\n"
           "The model is 0.1207 units high, its layers 0.2 units thick.\n"
           "1 contour narrower than the contour tolerance vanished.\n"
           "1 layer meets holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: it was completed from a neighbouring layer or holds a guess across the holes.";
    TolerantSlicer::Losses bunnyInTwoLayers = bunnyInALayer;
    bunnyInTwoLayers.layers = 2;
    bunnyInTwoLayers.thickness = 0.05f;
    bunnyInTwoLayers.vanishedContours = 0;
    bunnyInTwoLayers.changedLayers = 1;
    bunnyInTwoLayers.reshapedLayers = 1;
    bunnyInTwoLayers.changedShare = 0.355;
    bunnyInTwoLayers.worstLayerShare = 0.355;
    QTest::newRow("model in metres a few layers high, with holes")
        << bunnyInTwoLayers << QString()
        << "The layers were written, but they are not all true to the model: the model is only a few layers "
           "high and very small for its unit (a model in metres, for instance), and the mesh has holes. "
           "Scale the model up in the transform panel, and repair the mesh."
        << "2 of the 2 layers are not true to the model.\n"
           "The model is 0.1207 units high, its layers 0.05 units thick.\n"
           "Simplifying the contours changed their area by 35.5 % in all, that of 1 layer by 35.5 %.\n"
           "The slicer's tolerances are lengths in the model's unit: 0.01 units for contours, 0.001 "
           "units for heights.\n"
           "1 layer meets holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: it was completed from a neighbouring layer or holds a guess across the holes.";
    // Within the height rounding of one layer the model is one layer high, as meant.
    TolerantSlicer::Losses oneLayer = base;
    oneLayer.layers = 1;
    oneLayer.thickness = 0.2f;
    oneLayer.height = 0.1995;
    oneLayer.diagonal = 0.5;
    QTest::newRow("one layer high") << oneLayer << "mm" << QString() << QString();
    // Without holes, the layers told and not facing inward met branching edges.
    TolerantSlicer::Losses branching = base;
    branching.layers = 10;
    branching.thickness = 1.0f;
    branching.untrueLayers = 3;
    branching.uncutBottom = 1.0;
    QTest::newRow("branching edges, a layer's worth uncut")
        << branching << QString()
        << "The layers were written, but they are not all true to the model: the model is very small for "
           "its unit (a model in metres, for instance), and the mesh has branching edges. Scale the "
           "model up in the transform panel, and repair the mesh."
        << "3 of the 10 layers are not true to the model.\n"
           "No layer holds the lowest 1 unit of the model.\n"
           "The slicer's tolerances are lengths in the model's unit: 0.01 units for contours, 0.001 "
           "units for heights.\n"
           "On 3 layers contours stayed open at branching edges of the mesh (edges of three or more "
           "facets): they were completed from a neighbouring layer.";
    // A remedy with an "or" of its own beside another.
    TolerantSlicer::Losses thin = base;
    thin.layers = 2000;
    thin.thickness = 0.0005f;
    thin.untrueLayers = 1;
    thin.holes = true;
    QTest::newRow("layers thinner than the height rounding, a hole")
        << thin << "inch"
        << "The layers were written, but they are not all true to the model: the layers are thinner than "
           "the slicer's height rounding, and the mesh has holes. Choose thicker layers, or scale the "
           "model up in the transform panel, and repair the mesh."
        << "1 of the 2000 layers is not true to the model.\n"
           "The layers are thinner than the 0.001 inch to which heights are rounded, so neighbouring "
           "layers may be cut at the same height.\n"
           "1 layer meets holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: it was completed from a neighbouring layer or holds a guess across the holes.";
    // A bracket in metres sliced at 0.0002: small for its unit and in layers thinner than the
    // rounding, both named (was only the first).
    TolerantSlicer::Losses thinAndSmall = base;
    thinAndSmall.layers = 150;
    thinAndSmall.thickness = 0.0002f;
    thinAndSmall.changedLayers = 60;
    thinAndSmall.reshapedLayers = 60;
    thinAndSmall.changedShare = 0.04;
    thinAndSmall.worstLayerShare = 0.3;
    thinAndSmall.diagonal = 0.06;
    QTest::newRow("small for its unit, layers thinner than the height rounding")
        << thinAndSmall << "mm"
        << "The layers were written, but they are not all true to the model: the model is very small for "
           "its unit (a model in metres, for instance), and the layers are thinner than the slicer's "
           "height rounding. Scale the model up in the transform panel, and choose thicker layers."
        << "60 of the 150 layers are not true to the model.\n"
           "Simplifying the contours changed their area by 4.0 % in all, that of 60 layers by more than "
           "1 % (by up to 30.0 %).\n"
           "The slicer's tolerances are lengths in the model's unit: 0.01 mm for contours, 0.001 mm for "
           "heights.\n"
           "The layers are thinner than the 0.001 mm to which heights are rounded, so neighbouring "
           "layers may be cut at the same height.";
    TolerantSlicer::Losses large = base;
    large.layers = 7;
    large.thickness = 100.0f;
    large.droppedLayers = 1;
    large.untrueLayers = 1;
    large.inwardLayers = 1;
    QTest::newRow("very large, a layer inside out")
        << large << "mm"
        << "The layers were written, but they are not all true to the model: the model is very large for "
           "its unit, and the mesh, or a part of it, is inside out (its facets face inward). Scale the "
           "model down in the transform panel, and turn the facets outward."
        << "1 of the 7 layers is not true to the model.\n"
           "The slicer cuts only between -16384 and 16384 mm: 1 layer of the model lies outside and was "
           "not cut.\n"
           "1 layer faces inward: its contours hold holes where the model holds material, or nothing "
           "once merged.";
    // One layer in all, and a bottom uncut that shows as one unit in four digits.
    TolerantSlicer::Losses single = base;
    single.layers = 1;
    single.thickness = 1.0f;
    single.untrueLayers = 1;
    single.uncutBottom = 0.99996;
    single.holes = true;
    QTest::newRow("the only layer")
        << single << QString()
        << "The layers were written, but they are not all true to the model: the mesh has holes. Repair "
           "the mesh."
        << "The only layer is not true to the model.\n"
           "No layer holds the lowest 1 unit of the model.\n"
           "1 layer meets holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: it was completed from a neighbouring layer or holds a guess across the holes.";
    // Both causes ask for a repair of the mesh: it is asked once.
    TolerantSlicer::Losses twice = base;
    twice.layers = 10;
    twice.thickness = 1.0f;
    twice.untrueLayers = 2;
    twice.holes = true;
    twice.turnedFacets = 24;
    twice.diagonal = 40.0;
    QTest::newRow("a part held twice, turned over, and holes")
        << twice << "mm"
        << "The layers were written, but they are not all true to the model: a part of the mesh is held "
           "twice, once turned over, so that its cuts enclose nothing, and the mesh has holes. Repair "
           "the mesh."
        << "2 of the 10 layers are not true to the model.\n"
           "24 facets lie in parts of the mesh held twice, once turned over.\n"
           "2 layers meet holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: they were completed from a neighbouring layer or hold a guess across the holes.";
    // One facet of a part held twice: the singular.
    TolerantSlicer::Losses onceTwice = twice;
    onceTwice.turnedFacets = 1;
    QTest::newRow("one facet held twice, turned over, and holes")
        << onceTwice << "mm"
        << "The layers were written, but they are not all true to the model: a part of the mesh is held "
           "twice, once turned over, so that its cuts enclose nothing, and the mesh has holes. Repair "
           "the mesh."
        << "2 of the 10 layers are not true to the model.\n"
           "1 facet lies in a part of the mesh held twice, once turned over.\n"
           "2 layers meet holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: they were completed from a neighbouring layer or hold a guess across the holes.";
    TolerantSlicer::Losses none = base;
    none.layers = 100;
    none.thickness = 0.1f;
    none.vanishedContours = 2;
    QTest::newRow("true layers") << none << "mm" << QString() << QString();
}

// The warning names the likely causes and what to do in two sentences without a figure, and gives
// the figures in its details, lengths in the unit named.
void TestTolerantSlicer::lossTextLeadsWithTheCause()
{
    QFETCH(TolerantSlicer::Losses, losses);
    QFETCH(QString, unit);
    QFETCH(QString, summary);
    QFETCH(QString, details);
    const TolerantSlicer::LossText text = TolerantSlicer::lossText(losses, unit);
    QCOMPARE(text.summary, summary);
    QCOMPARE(text.details, details);
    QCOMPARE(text.isEmpty(), summary.isEmpty());
    QVERIFY2(!summary.contains(QRegularExpression(QStringLiteral("[0-9]"))), qPrintable(summary));
    QVERIFY2(summary.count(QStringLiteral(". ")) <= 1, qPrintable(summary));
}

// Facets with a non-finite vertex or an index outside the vertex list are left out with one
// warning; the rest of the mesh still slices, its crack bridged.
void TestTolerantSlicer::badFacetsAreSkipped()
{
    auto mesh = meshOf(meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10)));
    QVector<Vector3f> vertices = mesh->vertices();
    QVector<geom::IndexedFacet> indices = mesh->indices();
    const int bad = vertices.size();
    vertices << Vector3f(std::nanf(""), 1, 1) << Vector3f(1, 2, 1) << Vector3f(2, 2, 1);
    // Side wall facets keep the cube closed; the extra facet over the NaN vertex is left out.
    indices << meshtest::indexedFacet(bad, bad + 1, bad + 2);
    StlMesh raw;
    raw.vertices() = vertices;
    raw.indices() = indices;
    // An out-of-range index in a real facet as well.
    raw.indices()[0].c = 1 << 30;
    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    TolerantSlicer slicer(&raw, 0.001);
    slicer.setParent(nullptr);
    slicer.setSampleOffset(0.5);
    const QList<Slice> slices = slicer.extractSlices(0.0f, 10.0f, 1.0f);
    QCOMPARE(slices.size(), 10);
    QCOMPARE(countMatching(capture.messages(), "TolerantSlicer.prepareMesh skipping 2 facets"), 1);
    for (const Slice &s : slices)
        for (int i = 0; i < s.contourCount(); ++i)
            for (const geom::Vector2f &p : s.contour(i)->points())
                QVERIFY(std::isfinite(p.x) && std::isfinite(p.y));
}

void TestTolerantSlicer::settings()
{
    auto mesh = meshOf(meshtest::unitCube());
    TolerantSlicer slicer(mesh.get(), 0.0001);
    QCOMPARE(slicer.tolerance(), 0.001);
    slicer.setTolerance(0.0005);
    QCOMPARE(slicer.tolerance(), 0.001);
    slicer.setTolerance(0.01);
    QCOMPARE(slicer.tolerance(), 0.01);
    slicer.setGridStep(-1);
    QCOMPARE(slicer.gridStep(), 0.0);
    slicer.setSimplifyTolerance(std::nan(""));
    QCOMPARE(slicer.simplifyTolerance(), 0.0);
    slicer.setSampleOffset(0.25);
    slicer.setSampleOffset(std::nan(""));
    slicer.setSampleOffset(INFINITY);
    QCOMPARE(slicer.sampleOffset(), 0.25);
    QCOMPARE(slicer.mesh(), mesh.get());
    QCOMPARE(slicer.parent(), mesh.get());
    // The range is swapped when given downwards.
    slicer.setSampleOffset(0.0);
    QCOMPARE(slicer.extractSlices(1.0f, 0.0f, 0.25f).size(), 4);
}

// The SLC bytes of a fixture mesh are fixed: a change of the slicer's speed must not change them.
void TestTolerantSlicer::fixtureBytes()
{
    const meshtest::Torus torus(3000, 30.0, 10.0);
    QVector<geom::Facet> facets = torus.facets();
    facets += meshtest::box(Vector3f(-5, -5, -8), Vector3f(5, 5, 8));
    // A crack: the last facet of the torus is missing.
    facets.removeAt(torus.facets().size() - 1);
    auto mesh = meshOf(facets);
    QBuffer buffer;
    {
        meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
        const QList<Slice> slices = sliceLikeExport(mesh.get(), 0.4f, true, 2);
        SlcWriter writer(&buffer);
        QCOMPARE(writer.writeSlices(slices, false), slices.size());
        QVERIFY(writer.finish());
    }
    const slctest::SlcFile f = slctest::readSlc(buffer.data());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QCOMPARE(f.layers.size(), 49);
    double volume = 0.0;
    for (const slctest::Layer &layer : f.layers)
        for (const slctest::Boundary &b : layer.boundaries)
            volume += b.area() * 0.4;
    QVERIFY(qAbs(volume - mesh->volume()) / mesh->volume() < 0.01);
    for (const slctest::Layer &layer : f.layers)
        for (const slctest::Boundary &b : layer.boundaries)
            QVERIFY(b.isClosed());
    const QByteArray digest = QCryptographicHash::hash(buffer.data(), QCryptographicHash::Sha256).toHex();
    QCOMPARE(digest, QByteArray("f9bcba0b5b3594d6e1014279166b5544f187eb083b7f32ae59f17574ef29681d"));
}

QTEST_GUILESS_MAIN(TestTolerantSlicer)
#include "tst_tolerantslicer.moc"
