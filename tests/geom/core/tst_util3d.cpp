/*
 * Tests the util2D geometry helpers on float points against references recomputed in double with
 * the small P3 type. It covers point-on-line and direction tests, projections onto lines, rays,
 * segments and planes, and intersections of lines, rays and segments with spheres, general planes
 * and axis planes. It also covers ray-triangle hits in float (front side, t >= 0) and in double
 * (either side, any t), and triangle area, signed volume and normal. Most slots are data-driven:
 * the _data slot gives inputs and expected hit counts, and the test slot recomputes the expected
 * point from the same inputs and compares it within tolerances scaled to the size of the input.
 */
#include "geom/core/util3d.h"

#include "guardedfloats.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using geom::Sphere;
using geom::Vector3f;
using util2D::Intersection3f;

namespace {

// A double-precision point for the references.
struct P3
{
    // Double coordinates, so the references add no float rounding beyond what the inputs already
    // carry.
    double x, y, z;
    P3(double ax, double ay, double az)
        : x(ax)
        , y(ay)
        , z(az)
    {}
    explicit P3(const Vector3f &v)
        : x(v.x)
        , y(v.y)
        , z(v.z)
    {}
    P3 operator+(const P3 &o) const { return P3(x + o.x, y + o.y, z + o.z); }
    P3 operator-(const P3 &o) const { return P3(x - o.x, y - o.y, z - o.z); }
    P3 operator*(double s) const { return P3(x * s, y * s, z * s); }
    double dot(const P3 &o) const { return x * o.x + y * o.y + z * o.z; }
    P3 cross(const P3 &o) const { return P3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    double length() const { return std::sqrt(dot(*this)); }
};

// Each coordinate is compared on its own against an absolute tolerance.
bool near(const Vector3f &got, const P3 &expected, double tolerance)
{
    return std::fabs(got.x - expected.x) <= tolerance && std::fabs(got.y - expected.y) <= tolerance &&
           std::fabs(got.z - expected.z) <= tolerance;
}

QByteArray text(const Vector3f &v)
{
    return "(" + QByteArray::number(v.x, 'g', 9) + ", " + QByteArray::number(v.y, 'g', 9) + ", " +
           QByteArray::number(v.z, 'g', 9) + ")";
}

QByteArray text(const Intersection3f &r)
{
    // The hit count, then both points, for failure messages.
    return QByteArray::number(r.count) + " " + text(r.first) + " " + text(r.second);
}

// Parameters t of the points a + t (b - a) on the sphere, ascending; one for a tangent line.
QVector<double> referenceSphereParameters(const P3 &a, const P3 &b, double radius, const P3 &centre)
{
    // Solves |a + t d - centre|^2 = r^2 as qa t^2 + qb t + qc = 0. Example, the "x axis from
    // outside" row: d = (1,0,0) and f = (-2,0,0), so qa = 1, qb = -4, qc = 3, disc = 4, and the
    // roots t = 1 and t = 3 give (-1,0,0) and (1,0,0).
    const P3 d = b - a;
    const P3 f = a - centre;
    const double qa = d.dot(d), qb = 2 * f.dot(d), qc = f.dot(f) - radius * radius;
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0)
        return {};
    // A discriminant within 1e-9 of qb^2 counts as a tangent with one root. Example, the
    // "touching" row: qa = 100, qb = -100, qc = 25 gives disc = 0 and t = 0.5, the point (0,1,0).
    if (disc <= 1e-9 * qb * qb)
        return {-qb / (2 * qa)};
    const double s = std::sqrt(disc);
    return {(-qb - s) / (2 * qa), (-qb + s) / (2 * qa)};
}

} // namespace

class TestUtil3D : public QObject
{
    Q_OBJECT

private slots:
    void lineTests_data();
    void lineTests();
    void projections_data();
    void projections();
    void planeProjection();
    void spheres_data();
    void spheres();
    void sphereBasics();
    void planes_data();
    void planes();
    void axisPlanes_data();
    void axisPlanes();
    void segmentZPlane_data();
    void segmentZPlane();
    void rayTriangle_data();
    void rayTriangle();
    void sharedEdgeLeavesNoGap();
    void triangleMeasures_data();
    void triangleMeasures();
};

void TestUtil3D::lineTests_data()
{
    QTest::addColumn<Vector3f>("p");
    QTest::addColumn<Vector3f>("q");
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("onLine");
    QTest::addColumn<bool>("sameDirection");
    QTest::addColumn<bool>("farther");
    QTest::newRow("q beyond p") << Vector3f(1, 2, 3) << Vector3f(2, 4, 6) << Vector3f() << 0 << true << true
                                << true;
    QTest::newRow("q nearer") << Vector3f(2, 4, 6) << Vector3f(1, 2, 3) << Vector3f() << 0 << true << true
                              << false;
    QTest::newRow("q behind a") << Vector3f(1, 2, 3) << Vector3f(-2, -4, -6) << Vector3f() << 0 << true
                                << false << false;
    // With flag 2 only distances count: q = (-2,-4,-6) is twice as far from a as p, so it is
    // farther although it points the other way.
    QTest::newRow("distances only") << Vector3f(1, 2, 3) << Vector3f(-2, -4, -6) << Vector3f() << 2 << true
                                    << false << true;
    QTest::newRow("off the line") << Vector3f(1, 2, 3) << Vector3f(2, 4, 7) << Vector3f() << 0 << false
                                  << false << false;
    // With flag 1 the off-line point (2, 4, 7) is expected to count as in the same direction and
    // farther, where flag 0 rejects it.
    QTest::newRow("off the line, signs only")
        << Vector3f(1, 2, 3) << Vector3f(2, 4, 7) << Vector3f() << 1 << false << true << true;
    // Relative to a = (10,10,10), p - a = (1,-2,3) and q - a = (2,-4,6), twice as far along the
    // same line.
    QTest::newRow("moved base") << Vector3f(11, 8, 13) << Vector3f(12, 6, 16) << Vector3f(10, 10, 10) << 0
                                << true << true << true;
}

void TestUtil3D::lineTests()
{
    QFETCH(Vector3f, p);
    QFETCH(Vector3f, q);
    QFETCH(Vector3f, a);
    QFETCH(int, flags);
    QFETCH(bool, onLine);
    QFETCH(bool, sameDirection);
    QFETCH(bool, farther);
    QCOMPARE(util2D::isOnLine(p, q, a), onLine);
    QCOMPARE(util2D::isSameDirection(p, q, a, flags), sameDirection);
    QCOMPARE(util2D::isFartherOnRay(p, q, a, flags), farther);
}

void TestUtil3D::projections_data()
{
    QTest::addColumn<Vector3f>("p");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<int>("segmentCount");
    QTest::addColumn<int>("rayCount");
    QTest::newRow("inside") << Vector3f(1, 5, -2) << Vector3f(4, 0, 0) << Vector3f() << 1 << 1;
    QTest::newRow("at b") << Vector3f(4, 5, -2) << Vector3f(4, 0, 0) << Vector3f() << 1 << 1;
    // t = (p - a) · (b - a) / |b - a|^2 = 36 / 16 = 2.25: on the ray but past the segment's end.
    QTest::newRow("beyond b") << Vector3f(9, 5, -2) << Vector3f(4, 0, 0) << Vector3f() << 0 << 1;
    // t = -4 / 16 = -0.25: before a, so neither the ray nor the segment keeps the foot.
    QTest::newRow("behind a") << Vector3f(-1, 5, -2) << Vector3f(4, 0, 0) << Vector3f() << 0 << 0;
    QTest::newRow("oblique, moved") << Vector3f(3.5f, -1, 7) << Vector3f(4, 4, 4) << Vector3f(1, 2, 3) << 1
                                    << 1;
    // Squared length 1e-5 or less: the segment is its start point.
    QTest::newRow("short") << Vector3f(3, 4, 5) << Vector3f(1.003f, 1, 1) << Vector3f(1, 1, 1) << 0 << 0;
}

// The foot against the double reference, and kept when the count is 0.
void TestUtil3D::projections()
{
    QFETCH(Vector3f, p);
    QFETCH(Vector3f, b);
    QFETCH(Vector3f, a);
    QFETCH(int, segmentCount);
    QFETCH(int, rayCount);
    const P3 d = P3(b) - P3(a);
    // The threshold is tested on the squared length rounded to float, matching the float test
    // under test: the "short" row's 9e-6 counts as degenerate, and the reference then takes p
    // itself.
    const bool degenerate = float(d.dot(d)) <= 1e-5f;
    // The unclamped foot a + t (b - a); the count, not the point, tells whether t falls inside the
    // segment or ray.
    const P3 foot = degenerate ? P3(p) : P3(a) + d * ((P3(p) - P3(a)).dot(d) / d.dot(d));

    const Intersection3f s = util2D::projectOnSegment(p, b, a);
    QCOMPARE(s.count, segmentCount);
    // A projection is one point, so first and second must coincide.
    QVERIFY2(near(s.first, foot, 1e-5) && s.first == s.second, text(s));
    const Intersection3f r = util2D::projectOnRay(p, b, a);
    QCOMPARE(r.count, rayCount);
    // The ray and the line return the same foot as the segment, even in rows where their counts
    // differ.
    QVERIFY(r.first == s.first);
    QVERIFY(util2D::projectOnLine(p, b, a) == s.first);
}

void TestUtil3D::planeProjection()
{
    // The foot on the plane z = 2 with a normal of length 3.
    const Vector3f foot = util2D::projectOnPlane(Vector3f(1, 2, 7), Vector3f(0, 0, 3), Vector3f(5, 5, 2));
    QVERIFY(foot == Vector3f(1, 2, 2));
    // (p - o) · n / |n|^2 = 15 / 9 = 5/3: the distance 5 measured in normal lengths of 3.
    QCOMPARE(util2D::normalParameter(Vector3f(1, 2, 7), Vector3f(0, 0, 3), Vector3f(5, 5, 2)), 5.0f / 3.0f);
    // An oblique plane: the foot lies in it and p - foot is along n.
    const Vector3f n(1, -2, 0.5f), o(0.5f, 1, -1), p(4, 3, 2);
    const Vector3f f = util2D::projectOnPlane(p, n, o);
    // The foot lies in the plane, and p - foot is parallel to n, since its cross product with n
    // vanishes.
    QVERIFY(std::fabs((P3(f) - P3(o)).dot(P3(n))) <= 1e-5);
    QVERIFY((P3(p) - P3(f)).cross(P3(n)).length() <= 1e-5);
    // A zero normal moves nothing.
    QCOMPARE(util2D::normalParameter(p, Vector3f(1e-6f, 0, -1e-6f)), 0.0f);
    QVERIFY(util2D::projectOnPlane(p, Vector3f(0, 0, 0), o) == p);
}

void TestUtil3D::spheres_data()
{
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<double>("radius");
    QTest::addColumn<Vector3f>("centre");
    QTest::newRow("x axis from outside") << Vector3f(-2, 0, 0) << Vector3f(-1, 0, 0) << 1.0 << Vector3f();
    // The roots are t = -3 and t = -1, both behind a: the line has two points, the ray and segment
    // none.
    QTest::newRow("x axis backwards") << Vector3f(2, 0, 0) << Vector3f(3, 0, 0) << 1.0 << Vector3f();
    QTest::newRow("oblique, moved") << Vector3f(3, -4, 2.5f) << Vector3f(-1, 2, 1) << 2.5
                                    << Vector3f(1, 0.5f, 1.5f);
    QTest::newRow("starting inside") << Vector3f(1.2f, 0.6f, 1.2f) << Vector3f(4.2f, 1.6f, 3.2f) << 2.5
                                     << Vector3f(1, 0.5f, 1.5f);
    // One root lies below 0 and one above 1, so only the ray keeps a point and the segment keeps
    // none.
    QTest::newRow("both ends inside")
        << Vector3f(0.5f, 0, 1) << Vector3f(1.5f, 1, 2) << 2.5 << Vector3f(1, 0.5f, 1.5f);
    QTest::newRow("through to the far side")
        << Vector3f(-3, -3, -3) << Vector3f(3, 3.5f, 2) << 2.0 << Vector3f();
    QTest::newRow("touching") << Vector3f(-5, 1, 0) << Vector3f(5, 1, 0) << 1.0 << Vector3f();
    QTest::newRow("missing") << Vector3f(-5, 2, 0) << Vector3f(5, 2, 0) << 1.0 << Vector3f();
}

// Line, ray and segment against the quadratic solved in double: the line's first point is the root
// nearer to a, the ray keeps t >= 0, the segment 0 <= t < 1.
void TestUtil3D::spheres()
{
    QFETCH(Vector3f, a);
    QFETCH(Vector3f, b);
    QFETCH(double, radius);
    QFETCH(Vector3f, centre);
    QVector<double> ts = referenceSphereParameters(P3(a), P3(b), radius, P3(centre));
    // Sorting by |t| puts first the root nearer to a in parameter, which is where the line's first
    // point must lie; the non-negative roots keep ascending order, so ray[0] is the first ahead of
    // a.
    std::sort(ts.begin(), ts.end(), [](double x, double y) { return std::fabs(x) < std::fabs(y); });
    const P3 d = P3(b) - P3(a);
    auto pointAt = [&](double t) { return P3(a) + d * t; };
    // The tolerance grows with the length of b - a, since points are found by scaling it by t.
    const double tolerance = 1e-5 * (1 + d.length());

    const Intersection3f line = util2D::intersectLineSphere(a, b, radius, centre);
    QVERIFY2(line.count == ts.size(), text(line));
    if (line.count > 0) {
        QVERIFY2(near(line.first, pointAt(ts[0]), tolerance), text(line));
        QVERIFY2(near(line.second, pointAt(ts.back()), tolerance), text(line));
    }

    QVector<double> ray, segment;
    // The ray keeps t >= 0 and the segment 0 <= t < 1, so a root at exactly t = 1 (as in the "x
    // axis from outside" row) belongs to the ray only.
    for (double t : ts) {
        if (t >= 0)
            ray.append(t);
        if (t >= 0 && t < 1)
            segment.append(t);
    }
    const Intersection3f r = util2D::intersectRaySphere(a, b, radius, centre);
    QVERIFY2(r.count == ray.size(), text(r));
    if (r.count > 0)
        QVERIFY2(near(r.first, pointAt(ray[0]), tolerance), text(r));
    const Intersection3f s = util2D::intersectSegmentSphere(a, b, radius, centre);
    QVERIFY2(s.count == segment.size(), text(s));
    if (s.count > 0)
        QVERIFY2(near(s.first, pointAt(segment[0]), tolerance), text(s));

    // The Sphere overload, with its radius rounded to float, must give the same results.
    const Sphere sphere(centre, float(radius));
    QVERIFY(util2D::intersectLineSphere(a, b, sphere).first == line.first);
    QCOMPARE(util2D::intersectRaySphere(a, b, sphere).count, r.count);
    QCOMPARE(util2D::intersectSegmentSphere(a, b, sphere).count, s.count);
}

void TestUtil3D::sphereBasics()
{
    const Vector3f c(1, 2, 3);
    QVERIFY(util2D::isOnSphere(Vector3f(1, 2, 5), 2, c));
    QVERIFY(!util2D::isOnSphere(Vector3f(1, 2, 5.001f), 2, c));
    // (1, 2, 13) lies 10 above the centre; scaled to radius 2 that becomes (1, 2, 5). The centre
    // itself has no direction and is returned unchanged.
    QVERIFY(util2D::closestPointOnSphere(Vector3f(1, 2, 13), 2, c) == Vector3f(1, 2, 5));
    QVERIFY(util2D::closestPointOnSphere(c, 2, c) == c);
    // A line whose ends coincide is its start point: on the sphere or nothing.
    QCOMPARE(util2D::intersectLineSphere(Vector3f(1, 2, 5), Vector3f(1, 2, 5), 2, c).count, 1);
    QCOMPARE(util2D::intersectLineSphere(Vector3f(1, 2, 4), Vector3f(1, 2, 4), 2, c).count, 0);
}

void TestUtil3D::planes_data()
{
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<Vector3f>("n");
    QTest::addColumn<Vector3f>("o");
    QTest::addColumn<int>("rayCount");
    QTest::addColumn<int>("segmentCount");
    // t = (0 - 5) / (4 - 5) = 5: the ray meets z = 0 far past b, and the segment does not reach
    // it.
    QTest::newRow("ahead of the segment")
        << Vector3f(0, 0, 5) << Vector3f(0, 0, 4) << Vector3f(0, 0, 1) << Vector3f() << 1 << 0;
    // t = (0.5 - 1) * 2 / (-2 * 2) = 0.25, the point (1.25, 1.5, 0.5) inside the segment.
    QTest::newRow("crossing") << Vector3f(1, 1, 1) << Vector3f(2, 3, -1) << Vector3f(0, 0, 2)
                              << Vector3f(0, 0, 0.5f) << 1 << 1;
    QTest::newRow("oblique, moved") << Vector3f(3, -2, 7) << Vector3f(1, 1, -2) << Vector3f(0.3f, -0.4f, 1.2f)
                                    << Vector3f(1, 1, 1) << 1 << 1;
    // t is about -1e-6, just before a; the row expects a hit, and the reference clamps it to a.
    QTest::newRow("a 1e-6 from the plane")
        << Vector3f(0, 0, 1e-6f) << Vector3f(1, 0, 1) << Vector3f(0, 0, 1) << Vector3f() << 1 << 1;
    // t is about 1.000005, just past b; it is likewise expected as a hit, clamped to b.
    QTest::newRow("ending 5e-6 short")
        << Vector3f(0, 0, 1) << Vector3f(0, 0, 5e-6f) << Vector3f(0, 0, 1) << Vector3f() << 1 << 1;
    QTest::newRow("behind") << Vector3f(0, 0, 1) << Vector3f(0, 0, 2) << Vector3f(0, 0, 1) << Vector3f() << 0
                            << 0;
    QTest::newRow("parallel") << Vector3f(0, 0, 1) << Vector3f(1, 0, 1) << Vector3f(0, 0, 1) << Vector3f()
                              << 0 << 0;
    QTest::newRow("in the plane") << Vector3f(1, 2, 0) << Vector3f(3, 4, 0) << Vector3f(0, 0, 1) << Vector3f()
                                  << 2 << 2;
    QTest::newRow("zero normal") << Vector3f(1, 2, 0) << Vector3f(3, 4, 0) << Vector3f(0, 1e-6f, 0)
                                 << Vector3f() << 0 << 0;
}

void TestUtil3D::planes()
{
    QFETCH(Vector3f, a);
    QFETCH(Vector3f, b);
    QFETCH(Vector3f, n);
    QFETCH(Vector3f, o);
    QFETCH(int, rayCount);
    QFETCH(int, segmentCount);
    const P3 d = P3(b) - P3(a);
    // For the parallel and zero-normal rows t is not finite, but those rows expect no single hit
    // and never use it.
    const double t = (P3(o) - P3(a)).dot(P3(n)) / d.dot(P3(n));
    const P3 expected = P3(a) + d * std::clamp(t, 0.0, 1.0);

    const Intersection3f r = util2D::intersectRayPlane(a, b, n, o);
    QVERIFY2(r.count == rayCount, text(r));
    if (rayCount == 1)
        QVERIFY2(near(r.first, P3(a) + d * std::max(t, 0.0), 1e-5), text(r));
    const Intersection3f s = util2D::intersectSegmentPlane(a, b, n, o);
    QVERIFY2(s.count == segmentCount, text(s));
    if (segmentCount == 1)
        QVERIFY2(near(s.first, expected, 1e-5), text(s));
    // A segment lying in the plane is returned whole: both ends unchanged, count 2.
    if (segmentCount == 2)
        QVERIFY(s.first == a && s.second == b);
}

void TestUtil3D::axisPlanes_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("hit");
    QTest::newRow("z beyond b") << 2 << Vector3f(0, 0, 0) << Vector3f(0, 0, 1) << 5.0f << true;
    QTest::newRow("z moving away") << 2 << Vector3f(0, 0, 0) << Vector3f(0, 0, 1) << -5.0f << false;
    // A rise in z of only 5e-6 along the direction counts as parallel: no hit.
    QTest::newRow("z parallel") << 2 << Vector3f(0, 0, 0) << Vector3f(1, 1, 5e-6f) << 1.0f << false;
    QTest::newRow("z oblique") << 2 << Vector3f(1, -2, 3) << Vector3f(2, 2, 1) << 0.5f << true;
    // d = (1, 4, -2) and t = (7.25 - 1) / 1 = 6.25, so the hit is (7.25, 23, -9.5).
    QTest::newRow("x oblique") << 0 << Vector3f(1, -2, 3) << Vector3f(2, 2, 1) << 7.25f << true;
    QTest::newRow("y at a") << 1 << Vector3f(1, -2, 3) << Vector3f(2, 2, 1) << -2.0f << true;
    // t = (-3 + 2) / 4 = -0.25, behind a, so no hit.
    QTest::newRow("y behind") << 1 << Vector3f(1, -2, 3) << Vector3f(2, 2, 1) << -3.0f << false;
}

void TestUtil3D::axisPlanes()
{
    QFETCH(int, axis);
    QFETCH(Vector3f, a);
    QFETCH(Vector3f, b);
    QFETCH(float, value);
    QFETCH(bool, hit);
    const Intersection3f r = axis == 0   ? util2D::intersectRayXPlane(a, b, value)
                             : axis == 1 ? util2D::intersectRayYPlane(a, b, value)
                                         : util2D::intersectRayZPlane(a, b, value);
    QCOMPARE(r.count, hit ? 1 : 0);
    if (hit) {
        const P3 pa(a), d = P3(b) - P3(a);
        const double ak = axis == 0 ? pa.x : axis == 1 ? pa.y : pa.z;
        const double dk = axis == 0 ? d.x : axis == 1 ? d.y : d.z;
        QVERIFY2(near(r.first, pa + d * ((value - ak) / dk), 1e-5), text(r));
    }
}

void TestUtil3D::segmentZPlane_data()
{
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<float>("z");
    QTest::addColumn<int>("count");
    QTest::addColumn<Vector3f>("exactPoint"); // the end returned as it is, else zero
    QTest::newRow("middle") << Vector3f(0, 0, 0) << Vector3f(0, 0, 2) << 1.0f << 1 << Vector3f();
    QTest::newRow("oblique") << Vector3f(1, 2, -1) << Vector3f(4, -3, 5) << 0.7f << 1 << Vector3f();
    QTest::newRow("downwards") << Vector3f(4, -3, 5) << Vector3f(1, 2, -1) << 0.7f << 1 << Vector3f();
    // The plane lies 1e-5 past b but is taken as touching it: b itself is the answer.
    QTest::newRow("just past b") << Vector3f(0, 0, 0) << Vector3f(0, 0, 2) << 2.00001f << 1
                                 << Vector3f(0, 0, 2);
    QTest::newRow("just before a") << Vector3f(1, 1, 1) << Vector3f(1, 1, 3) << 0.99999f << 1
                                   << Vector3f(1, 1, 1);
    QTest::newRow("beyond b") << Vector3f(0, 0, 0) << Vector3f(0, 0, 2) << 3.0f << 0 << Vector3f();
    QTest::newRow("flat in the plane")
        << Vector3f(0, 0, 1) << Vector3f(5, 5, 1) << 1.0f << 1 << Vector3f(0, 0, 1);
    // A rise of 8e-6 counts as flat, and the plane 8e-6 above b is near enough for b to be
    // returned as it is.
    QTest::newRow("flat, b in the plane")
        << Vector3f(0, 0, 1) << Vector3f(5, 5, 1.000008f) << 1.000016f << 1 << Vector3f(5, 5, 1.000008f);
    QTest::newRow("flat, elsewhere") << Vector3f(0, 0, 1) << Vector3f(5, 5, 1) << 1.5f << 0 << Vector3f();
}

void TestUtil3D::segmentZPlane()
{
    QFETCH(Vector3f, a);
    QFETCH(Vector3f, b);
    QFETCH(float, z);
    QFETCH(int, count);
    QFETCH(Vector3f, exactPoint);
    const Intersection3f r = util2D::intersectSegmentZPlane(a, b, z);
    QVERIFY2(r.count == count, text(r));
    if (count == 0)
        return;
    QVERIFY(r.first == r.second);
    // A default Vector3f in the data marks rows whose point is computed rather than an end
    // returned as it is.
    if (!(exactPoint == Vector3f())) {
        QVERIFY2(r.first == exactPoint, text(r));
    } else {
        const P3 d = P3(b) - P3(a);
        // Reference t = (z - a.z) / d.z; in the "middle" row, t = 0.5 gives (0, 0, 1).
        QVERIFY2(near(r.first, P3(a) + d * ((z - double(a.z)) / d.z), 1e-5), text(r));
    }
}

void TestUtil3D::rayTriangle_data()
{
    QTest::addColumn<Vector3f>("origin");
    QTest::addColumn<Vector3f>("direction");
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<Vector3f>("c");
    QTest::addColumn<bool>("front");  // intersectRayTriangle: from the front, at t >= 0, in float
    QTest::addColumn<bool>("either"); // rayHitsTriangle: from either side, at any t, in double
    const Vector3f o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
    const Vector3f down(0, 0, -1), up(0, 0, 1);
    // The triangle (o, x, y) has normal +z, so a ray going down from z = 1 meets its front.
    QTest::newRow("from the front") << Vector3f(0.25f, 0.25f, 1) << down << o << x << y << true << true;
    QTest::newRow("from behind") << Vector3f(0.25f, 0.25f, -1) << up << o << x << y << false << true;
    // Swapping b and c flips the normal, so the same ray now meets the back: only the either-side
    // test accepts it.
    QTest::newRow("corners swapped") << Vector3f(0.25f, 0.25f, 1) << down << o << y << x << false << true;
    QTest::newRow("through an edge") << Vector3f(0, 0.5f, 1) << down << o << x << y << true << true;
    QTest::newRow("through a corner") << Vector3f(1, 0, 1) << down << o << x << y << true << true;
    QTest::newRow("outside") << Vector3f(0.75f, 0.75f, 1) << down << o << x << y << false << false;
    // The plane is met at t = -1, behind the origin: the float test rejects it, the double test
    // takes any t.
    QTest::newRow("behind the origin") << Vector3f(0.25f, 0.25f, -1) << down << o << x << y << false << true;
    QTest::newRow("origin on the facet") << Vector3f(0.25f, 0.25f, 0) << down << o << x << y << true << true;
    QTest::newRow("parallel") << Vector3f(-1, 0.25f, 0) << x << o << x << y << false << false;
    // A sine of 1e-7: below the float test's limit, above the double one's.
    QTest::newRow("grazing") << Vector3f(-1, 0.25f, 1e-7f) << Vector3f(1, 0, -1e-7f) << o << x << y << false
                             << true;
    // The corners are collinear, so there is no plane to hit and both tests miss.
    QTest::newRow("degenerate") << Vector3f(0.25f, 0.25f, 1) << down << o << x << Vector3f(2, 0, 0) << false
                                << false;
    QTest::newRow("oblique") << Vector3f(3.36f, 4.2f, 4.88f) << Vector3f(-2.5f, -3.1f, -4.2f)
                             << Vector3f(0.3f, 0.2f, 0.1f) << Vector3f(1.2f, 0.4f, -0.3f)
                             << Vector3f(0.1f, 1.5f, 0.6f) << true << true;
    // Small facets are hit by their angle, not their size: a facet of 0.1 mm, a ray of length 1 or
    // of length 500.
    const Vector3f sx(1e-4f, 0, 0), sy(0, 1e-4f, 0);
    QTest::newRow("small facet") << Vector3f(2.5e-5f, 2.5e-5f, 1) << down << o << sx << sy << true << true;
    QTest::newRow("small facet, long ray")
        << Vector3f(2.5e-5f, 2.5e-5f, 200) << Vector3f(0, 0, -500) << o << sx << sy << true << true;
    // A hit 0.05 behind the origin is behind it, however small the facet.
    const Vector3f mx(1e-2f, 0, 0), my(0, 1e-2f, 0);
    // The hit lies at t = -0.05, behind the origin, so it must be rejected however small the facet
    // is.
    QTest::newRow("facet behind the origin")
        << Vector3f(2.5e-3f, 2.5e-3f, -0.05f) << down << o << mx << my << false << true;
    QTest::newRow("small facet behind the origin")
        << Vector3f(2.5e-5f, 2.5e-5f, -1e-3f) << down << o << sx << sy << false << true;
    // A facet of 1e-3 at coordinates of 1e4, where float steps are 1e-3 too, seen from 500 away.
    QTest::newRow("small facet far out")
        << Vector3f(10000, 20000, 530) << Vector3f(1e-7f, 2e-7f, -1) << Vector3f(10000, 20000, 30)
        << Vector3f(10000.001f, 20000, 30) << Vector3f(10000, 20000.002f, 30) << true << true;
}

// Both tests of a ray and a triangle against the double reference, where the ray's line crosses
// the triangle's plane: the float one's point at t >= 0 from the front, the double one's t, side
// and weights from either side at any t.
void TestUtil3D::rayTriangle()
{
    QFETCH(Vector3f, origin);
    QFETCH(Vector3f, direction);
    QFETCH(Vector3f, a);
    QFETCH(Vector3f, b);
    QFETCH(Vector3f, c);
    QFETCH(bool, front);
    QFETCH(bool, either);
    const Intersection3f r = util2D::intersectRayTriangle(origin, direction, a, b, c);
    QVERIFY2(r.count == (front ? 1 : 0), text(r));
    // The double test gets the same ray widened from float.
    const util2D::Ray3d ray{{origin.x, origin.y, origin.z}, {direction.x, direction.y, direction.z}};
    util2D::RayTriangleHit at;
    QCOMPARE(util2D::rayHitsTriangle(ray, a, b, c, &at), either);
    if (!either)
        return;
    // The reference normal from the corners; the ray meets the plane at t = (a - origin) · n /
    // (dir · n) and hits the front when dir · n < 0.
    const P3 n = (P3(b) - P3(a)).cross(P3(c) - P3(a));
    const P3 dir(direction);
    const double t = (P3(a) - P3(origin)).dot(n) / dir.dot(n);
    const P3 expected = P3(origin) + dir * t;
    if (front) {
        QVERIFY(dir.dot(n) < 0 && t >= 0);
        // The float point's error grows with the distance travelled, |t| times the direction's
        // length.
        QVERIFY2(near(r.first, expected, 1e-5 * (1 + std::fabs(t) * dir.length())), text(r));
    }
    // The double test's t must agree to 1e-12, relative to its size.
    QVERIFY2(std::fabs(at.t - t) <= 1e-12 * (1 + std::fabs(t)), qPrintable(QString::number(at.t, 'g', 17)));
    QCOMPARE(at.front, dir.dot(n) < 0);
    // The weights u and v rebuild the hit point as a + u (b - a) + v (c - a).
    const P3 weighted = P3(a) + (P3(b) - P3(a)) * at.u + (P3(c) - P3(a)) * at.v;
    const double scale = 1 + P3(a).length();
    QVERIFY2((weighted - expected).length() <= 1e-12 * scale,
             qPrintable(QString("%1 %2").arg(at.u, 0, 'g', 17).arg(at.v, 0, 'g', 17)));
    // The weights lie in the triangle with 1e-12 slack, so the rows through an edge or a corner
    // pass.
    QVERIFY(at.u >= -1e-12 && at.v >= -1e-12 && at.u + at.v <= 1 + 1e-12);
}

// A ray through the edge that two facets share meets one of them at least, wherever along the
// edge and from whatever direction: no pick falls through a closed surface.
void TestUtil3D::sharedEdgeLeavesNoGap()
{
    // A tilted quad at coordinates where the float corners are not round, split along a - c.
    const Vector3f a(12.345678f, -7.654321f, 30.000001f), b(71.13f, -3.07f, 41.7f), c(66.61f, 48.9f, 33.3f),
        d(8.2f, 44.44f, 21.9f);
    int missed = 0;
    // 1001 points from a to c, both ends included.
    for (int i = 0; i <= 1000; ++i) {
        const double s = i / 1000.0;
        const P3 onEdge = P3(a) + (P3(c) - P3(a)) * s;
        // Straight down, two oblique directions, and one nearly vertical.
        for (const P3 &dir : {P3(0, 0, -1), P3(0.3, -0.7, -1), P3(-0.9, 0.2, 0.4), P3(0.001, 0.002, -1)}) {
            // Each ray starts 100 direction lengths back, so it crosses the edge at t = 100.
            const P3 from = onEdge - dir * 100;
            const util2D::Ray3d ray{{from.x, from.y, from.z}, {dir.x, dir.y, dir.z}};
            // A ray counts as missed only if neither facet sharing the edge reports a hit.
            if (!util2D::rayHitsTriangle(ray, a, b, c, nullptr) &&
                !util2D::rayHitsTriangle(ray, a, c, d, nullptr))
                ++missed;
        }
    }
    QCOMPARE(missed, 0);
}

void TestUtil3D::triangleMeasures_data()
{
    QTest::addColumn<Vector3f>("a");
    QTest::addColumn<Vector3f>("b");
    QTest::addColumn<Vector3f>("c");
    QTest::addColumn<Vector3f>("origin");
    QTest::newRow("unit right triangle")
        << Vector3f(0, 0, 0) << Vector3f(1, 0, 0) << Vector3f(0, 1, 0) << Vector3f();
    QTest::newRow("lifted, origin below")
        << Vector3f(0, 0, 3) << Vector3f(1, 0, 3) << Vector3f(0, 1, 3) << Vector3f();
    QTest::newRow("facing the origin")
        << Vector3f(0, 0, 3) << Vector3f(0, 1, 3) << Vector3f(1, 0, 3) << Vector3f();
    QTest::newRow("oblique, moved origin")
        << Vector3f(1.5f, -2, 0.25f) << Vector3f(4, 1, -3) << Vector3f(-2, 3, 2) << Vector3f(0.5f, 0.5f, -7);
    QTest::newRow("degenerate") << Vector3f(1, 1, 1) << Vector3f(2, 2, 2) << Vector3f(3, 3, 3) << Vector3f();
    // The cross product 1e-30 has float squares that underflow; the normal keeps its direction.
    QTest::newRow("1e-15 across") << Vector3f(0, 0, 0) << Vector3f(1e-15f, 0, 0) << Vector3f(0, 1e-15f, 0)
                                  << Vector3f();
}

void TestUtil3D::triangleMeasures()
{
    QFETCH(Vector3f, a);
    QFETCH(Vector3f, b);
    QFETCH(Vector3f, c);
    QFETCH(Vector3f, origin);
    // m has length twice the area and points along the normal given by the winding.
    const P3 m = (P3(b) - P3(a)).cross(P3(c) - P3(a));
    const double area = 0.5 * m.length();
    // The signed volume of the tetrahedron from origin to the facet. The "lifted" row gives 0.5;
    // in "facing the origin", m = (0, 0, -1), so the volume is -0.5.
    const double volume = m.dot(P3(a) - P3(origin)) / 6.0;

    // The nine floats end at an inaccessible page: nothing beyond them is read.
    GuardedFloats abc(9);
    abc.fill({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    QVERIFY(std::fabs(util2D::triangleArea(abc.data()) - area) <= 1e-6 * (1 + area));
    float gotArea = -1, gotVolume = -1;
    util2D::triangleAreaVolume(gotArea, gotVolume, abc.data(), origin);
    // Both functions are expected to give exactly the same float area.
    QCOMPARE(gotArea, util2D::triangleArea(abc.data()));
    QVERIFY2(std::fabs(gotVolume - volume) <= 1e-5 * (1 + std::fabs(volume)), QByteArray::number(gotVolume));

    const Vector3f normal = util2D::triangleNormal(a, b, c);
    // Only the collinear "degenerate" row gives a cross product of exactly 0 in double.
    if (area == 0) {
        // A degenerate facet's normal is not finite, and its volume is exactly 0.
        QVERIFY(!std::isfinite(normal.x));
        QCOMPARE(gotVolume, 0.0f);
    } else {
        // In the "1e-15 across" row m = (0, 0, 1e-30), and the unit normal (0, 0, 1) must survive
        // although float squares of its parts underflow.
        QVERIFY2(near(normal, m * (1 / m.length()), 1e-6), text(normal));
    }
}

QTEST_GUILESS_MAIN(TestUtil3D)
#include "tst_util3d.moc"
