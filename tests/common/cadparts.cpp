#include "cadparts.h"

#include "meshbuilders.h"

#include "geom/slicing/tessellator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

using geom::Facet;
using geom::Vector3f;

namespace meshtest {

namespace {

// The triangles of a flat face bounded by its outline and holes, each turned to face along the
// normal.
void appendFace(QVector<Facet> &out, const QList<QVector<Vector3f>> &contours, const Vector3f &normal)
{
    geom::Tessellator tessellator(geom::Tessellator::Odd);
    for (const Facet &f : tessellator.triangulate(contours, normal)) {
        const Vector3f n = f.crossProduct();
        const bool along = double(n.x) * normal.x + double(n.y) * normal.y + double(n.z) * normal.z > 0.0;
        out.append(along ? Facet(f.vertex[0], f.vertex[1], f.vertex[2])
                         : Facet(f.vertex[0], f.vertex[2], f.vertex[1]));
    }
}

// The area of a regular polygon of `sides` corners on a circle of the radius.
double polygonArea(double radius, int sides)
{
    return 0.5 * sides * radius * radius * std::sin(2 * M_PI / sides);
}

double toRadians(double degrees)
{
    return degrees * M_PI / 180.0;
}

bool sameCorners(const Facet &a, const Facet &b)
{
    return a.vertex[0] == b.vertex[0] && a.vertex[1] == b.vertex[1] && a.vertex[2] == b.vertex[2];
}

} // namespace

QVector<Facet> without(const QVector<Facet> &facets, const std::function<bool(const Facet &)> &lost)
{
    QVector<Facet> kept;
    for (const Facet &f : facets) {
        if (!lost(f))
            kept.append(f);
    }
    return kept;
}

QString closedOutwardProblem(const QVector<Facet> &facets)
{
    // Each directed edge counted: closed and consistently turned means every edge is run once each
    // way.
    using Point = std::tuple<quint32, quint32, quint32>;
    const auto key = [](const Vector3f &v) { return Point(floatBits(v.x), floatBits(v.y), floatBits(v.z)); };
    std::map<std::pair<Point, Point>, int> runs;
    for (const Facet &f : facets) {
        for (int k = 0; k < 3; ++k)
            ++runs[{key(f.vertex[k]), key(f.vertex[(k + 1) % 3])}];
    }
    for (const auto &run : runs) {
        const auto back = runs.find({run.first.second, run.first.first});
        const int against = back == runs.end() ? 0 : back->second;
        if (run.second != 1 || against != 1) {
            const Point &p = run.first.first;
            return QStringLiteral("an edge from (%1, %2, %3) is run %4 times one way and %5 the other")
                .arg(double(floatFromBits(std::get<0>(p))))
                .arg(double(floatFromBits(std::get<1>(p))))
                .arg(double(floatFromBits(std::get<2>(p))))
                .arg(run.second)
                .arg(against);
        }
    }
    const double volume = enclosedVolume(facets);
    if (!(volume > 0.0))
        return QStringLiteral("the facets enclose a volume of %1: they face inward").arg(volume);
    return QString();
}

double enclosedVolume(const QVector<Facet> &facets)
{
    double six = 0.0;
    for (const Facet &f : facets) {
        const Vector3f &a = f.vertex[0], &b = f.vertex[1], &c = f.vertex[2];
        six += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    return six / 6.0;
}

// The profile in x and z, counter-clockwise: A(0, 0) B(12, 0) C(12, 2) D(0.6, 2) E(0.6, 12)
// F(-0.6, 12) G(-0.6, 10) H(0, 10); its end caps are six triangles between those corners alone, two
// of which, ADH and HDE, lie within the fin.
QVector<Facet> fin()
{
    const float xs[8] = {0.0f, 12.0f, 12.0f, 0.6f, 0.6f, -0.6f, -0.6f, 0.0f};
    const float zs[8] = {0.0f, 0.0f, 2.0f, 2.0f, 12.0f, 12.0f, 10.0f, 10.0f};
    const auto at = [&](int k, float y) { return Vector3f(xs[k], y, zs[k]); };
    const int caps[6][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 7}, {7, 3, 4}, {7, 4, 5}, {7, 5, 6}};
    QVector<Facet> out;
    for (const auto &t : caps) {
        // Counter-clockwise in x and z faces -y.
        out.append(Facet(at(t[0], 0.0f), at(t[1], 0.0f), at(t[2], 0.0f)));
        out.append(Facet(at(t[0], 6.0f), at(t[2], 6.0f), at(t[1], 6.0f)));
    }
    for (int k = 0; k < 8; ++k) {
        const int next = (k + 1) % 8;
        appendQuad(out, at(k, 0.0f), at(k, 6.0f), at(next, 6.0f), at(next, 0.0f));
    }
    return out;
}

bool finWall(const Facet &facet)
{
    const Vector3f n = facet.crossProduct();
    if (n.z != 0.0f)
        return false;
    return std::all_of(std::begin(facet.vertex), std::end(facet.vertex),
                       [](const Vector3f &v) { return v.x >= 0.0f && v.x <= 0.6f; });
}

Vector3f TwistedTube::corner(bool inner, int k, int step) const
{
    // The outline counter-clockwise from (-h, -h), turned clockwise as it rises.
    const double h = (inner ? innerSide : outerSide) / 2.0;
    const double x = (k % 4 == 0 || k % 4 == 3) ? -h : h, y = k % 4 < 2 ? -h : h;
    const double a = -toRadians(twist) * step / steps, c = std::cos(a), s = std::sin(a);
    return Vector3f(float(c * x - s * y), float(s * x + c * y), float(height * step / steps));
}

QVector<Facet> TwistedTube::quad(bool inner, int side, int step) const
{
    const Vector3f a = corner(inner, side, step), b = corner(inner, side + 1, step),
                   c = corner(inner, side + 1, step + 1), d = corner(inner, side, step + 1);
    QVector<Facet> out;
    // Both split from a to c; the inner wall faces the axis.
    if (inner)
        appendQuad(out, a, d, c, b);
    else
        appendQuad(out, a, b, c, d);
    return out;
}

QVector<Facet> TwistedTube::facets() const
{
    QVector<Facet> out;
    for (int side = 0; side < 4; ++side) {
        for (int step = 0; step < steps; ++step)
            out += quad(false, side, step) + quad(true, side, step);
        for (int end : {0, steps}) {
            // The ring between the two squares, a trapezoid a side, facing down at the foot.
            const Vector3f o0 = corner(false, side, end), o1 = corner(false, side + 1, end),
                           i1 = corner(true, side + 1, end), i0 = corner(true, side, end);
            if (end == 0)
                appendQuad(out, o0, i0, i1, o1);
            else
                appendQuad(out, o0, o1, i1, i0);
        }
    }
    return out;
}

QVector<Facet> TwistedTube::withoutWall(bool inner, double z0, double z1) const
{
    QVector<Facet> lost;
    for (int side = 0; side < 4; ++side) {
        for (int step = 0; step < steps; ++step) {
            const double low = height * step / steps, high = height * (step + 1) / steps;
            if (low >= z0 && high <= z1)
                lost += quad(inner, side, step);
        }
    }
    return without(facets(), [&lost](const Facet &f) {
        return std::any_of(lost.cbegin(), lost.cend(), [&f](const Facet &g) { return sameCorners(f, g); });
    });
}

QVector<Facet> TwistedTube::withoutQuad(bool inner, int side, int step) const
{
    const QVector<Facet> lost = quad(inner, side, step);
    return without(facets(), [&lost](const Facet &f) {
        return std::any_of(lost.cbegin(), lost.cend(), [&f](const Facet &g) { return sameCorners(f, g); });
    });
}

double CountersunkPlate::topRadius()
{
    return boreRadius + (4.6 - boreRadius) * (thickness - boreTop) / 2.41;
}

namespace {

QVector<Vector3f> plateRing(double radius, double z)
{
    QVector<Vector3f> ring;
    for (int k = 0; k < CountersunkPlate::sides; ++k) {
        const double a = 2 * M_PI * k / CountersunkPlate::sides;
        ring.append(
            Vector3f(float(15.0 + radius * std::cos(a)), float(10.0 + radius * std::sin(a)), float(z)));
    }
    return ring;
}

// The wall of a hole between two rings counter-clockwise about +z, from `low` up to `high`, facing
// the axis.
QVector<Facet> holeWall(const QVector<Vector3f> &low, const QVector<Vector3f> &high)
{
    QVector<Facet> out;
    const int n = low.size();
    for (int k = 0; k < n; ++k)
        appendQuad(out, low.at((k + 1) % n), low.at(k), high.at(k), high.at((k + 1) % n));
    return out;
}

enum PlatePart
{
    PlateFaces = 1,
    PlateBore = 2,
    PlateCone = 4,
};

QVector<Facet> plate(int parts)
{
    const QVector<Vector3f> foot = plateRing(CountersunkPlate::boreRadius, 0.0),
                            waist = plateRing(CountersunkPlate::boreRadius, CountersunkPlate::boreTop),
                            mouth = plateRing(CountersunkPlate::topRadius(), CountersunkPlate::thickness);
    const float t = float(CountersunkPlate::thickness);
    const Vector3f corners[4] = {Vector3f(0, 0, 0), Vector3f(30, 0, 0), Vector3f(30, 20, 0),
                                 Vector3f(0, 20, 0)};
    QVector<Facet> out;
    if (parts & PlateFaces) {
        QVector<Vector3f> bottom, top;
        for (const Vector3f &c : corners) {
            bottom.append(c);
            top.append(Vector3f(c.x, c.y, t));
        }
        appendFace(out, {bottom, foot}, Vector3f(0, 0, -1));
        appendFace(out, {top, mouth}, Vector3f(0, 0, 1));
        for (int k = 0; k < 4; ++k) {
            const Vector3f &p = corners[k], &q = corners[(k + 1) % 4];
            appendQuad(out, p, q, Vector3f(q.x, q.y, t), Vector3f(p.x, p.y, t));
        }
    }
    if (parts & PlateBore)
        out += holeWall(foot, waist);
    if (parts & PlateCone)
        out += holeWall(waist, mouth);
    return out;
}

} // namespace

QVector<Facet> CountersunkPlate::facets() const
{
    return plate(PlateFaces | PlateBore | PlateCone);
}

QVector<Facet> CountersunkPlate::withoutBore() const
{
    return plate(PlateFaces | PlateCone);
}

QVector<Facet> CountersunkPlate::withoutCone() const
{
    return plate(PlateFaces | PlateBore);
}

double CountersunkPlate::volume()
{
    const double bore = polygonArea(boreRadius, sides), mouth = polygonArea(topRadius(), sides);
    const double cone = (thickness - boreTop) / 3.0 * (bore + mouth + std::sqrt(bore * mouth));
    return 30.0 * 20.0 * thickness - bore * boreTop - cone;
}

Vector3f SphericalCavity::corner(int ring, int k)
{
    const double polar = M_PI * (ring + 0.5) / rings, a = 2 * M_PI * k / around;
    const double r = radius * std::sin(polar);
    return Vector3f(float(15.0 + r * std::cos(a)), float(15.0 + r * std::sin(a)),
                    float(15.0 + radius * std::cos(polar)));
}

QVector<Facet> SphericalCavity::facets() const
{
    QVector<Facet> out = box(Vector3f(0, 0, 0), Vector3f(float(side), float(side), float(side)));
    // Facing the middle: a band's quad runs clockwise seen from outside the sphere.
    for (int ring = 0; ring + 1 < rings; ++ring) {
        for (int k = 0; k < around; ++k)
            appendQuad(out, corner(ring, k), corner(ring, (k + 1) % around),
                       corner(ring + 1, (k + 1) % around), corner(ring + 1, k));
    }
    // The ends, fans from their first corner: the top facing down, the bottom up.
    for (int k = 1; k + 1 < around; ++k) {
        out.append(Facet(corner(0, 0), corner(0, k + 1), corner(0, k)));
        out.append(Facet(corner(rings - 1, 0), corner(rings - 1, k), corner(rings - 1, k + 1)));
    }
    return out;
}

QVector<Facet> SphericalCavity::withoutBand(double z0, double z1) const
{
    const QVector<Facet> all = facets();
    const int blockFacets = 12;
    QVector<Facet> out = all.mid(0, blockFacets);
    for (int i = blockFacets; i < all.size(); ++i) {
        const Facet &f = all[i];
        if (!std::all_of(std::begin(f.vertex), std::end(f.vertex),
                         [&](const Vector3f &v) { return v.z >= z0 && v.z <= z1; }))
            out.append(f);
    }
    return out;
}

double SphericalCavity::volume()
{
    double sphere = 0.0;
    for (int ring = 0; ring + 1 < rings; ++ring) {
        const Vector3f a = corner(ring, 0), b = corner(ring + 1, 0);
        const double ra = std::hypot(double(a.x) - 15.0, double(a.y) - 15.0),
                     rb = std::hypot(double(b.x) - 15.0, double(b.y) - 15.0);
        const double lower = polygonArea(ra, around), upper = polygonArea(rb, around);
        sphere += (double(a.z) - b.z) / 3.0 * (lower + upper + std::sqrt(lower * upper));
    }
    return side * side * side - sphere;
}

QVector<Facet> twoBoxes(bool lessFacing, double speckAt)
{
    // box() writes its +x side as facets 10 and 11 and its -x side as 8 and 9; facets 10 and 9 are
    // the triangles of their sides where y >= z, so that the two holes face each other.
    QVector<Facet> left = box(Vector3f(0, 0, 0), Vector3f(10, 10, 10)),
                   right = box(Vector3f(11, 0, 0), Vector3f(21, 10, 10));
    if (lessFacing) {
        left.remove(10);
        right.remove(9);
    }
    QVector<Facet> out = left + right;
    if (speckAt != 0.0) {
        const Vector3f o(float(10.5 + speckAt), 5.0f, 5.0f);
        const Vector3f a = o + Vector3f(1, 0, 0), b = o + Vector3f(0, 1, 0), c = o + Vector3f(0, 0, 1);
        out += QVector<Facet>{Facet(o, b, a), Facet(o, a, c), Facet(o, c, b), Facet(a, b, c)};
    }
    return out;
}

Vector3f HelicalSpring::corner(int step, int side) const
{
    // The turn's angle from the step within its turn, so that both ends lie in the plane y = 0.
    const double a = 2 * M_PI * (step % steps) / steps, b = 2 * M_PI * side / sides;
    const double w = radius + wire * std::cos(b);
    return Vector3f(float(w * std::cos(a)), float(w * std::sin(a)),
                    float(1.0 + pitch * step / steps + wire * std::sin(b)));
}

QVector<Facet> HelicalSpring::facets() const
{
    QVector<Facet> out;
    const int last = turns * steps;
    for (int i = 0; i < last; ++i) {
        for (int j = 0; j < sides; ++j)
            appendQuad(out, corner(i + 1, j), corner(i + 1, (j + 1) % sides), corner(i, (j + 1) % sides),
                       corner(i, j));
    }
    // The caps in the plane y = 0: the section runs counter-clockwise in x and z, which faces -y,
    // as the foot does; the top end faces +y.
    for (int j = 1; j + 1 < sides; ++j) {
        out.append(Facet(corner(0, 0), corner(0, j), corner(0, j + 1)));
        out.append(Facet(corner(last, 0), corner(last, j + 1), corner(last, j)));
    }
    return out;
}

double HelicalSpring::chordVolume()
{
    return turns * steps * std::sin(2 * M_PI / steps) * polygonArea(wire, sides) * radius;
}

} // namespace meshtest
