#include "geom/slicing/holefill.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using geom::HoleFill;
using geom::Vector3f;

namespace {

// n corners on an ellipse of radii 30 and 20 round (5, -3, z), counter-clockwise seen from above,
// lifted by z(x, y); the ellipse keeps the chords of the loop from being all alike.
template <typename Height>
std::vector<Vector3f> ellipseLoop(int n, const Height &z)
{
    std::vector<Vector3f> corners;
    for (int k = 0; k < n; ++k) {
        const double t = 2.0 * M_PI * k / n;
        const double x = 5.0 + 30.0 * std::cos(t), y = -3.0 + 20.0 * std::sin(t);
        corners.emplace_back(float(x), float(y), float(z(x, y)));
    }
    return corners;
}

// A plane tilted from the levels (no level crosses a level hole).
double flatHeight(double x, double y)
{
    return 7.0 + 0.5 * x - 0.2 * y;
}

// A saddle over the ellipse: 4 up and down across it.
double saddleHeight(double x, double y)
{
    return 4.0 * ((x - 5.0) * (x - 5.0) / 900.0 - (y + 3.0) * (y + 3.0) / 400.0);
}

// The unit normal, facing up, of the surface z(x, y) at (x, y).
template <typename Height>
Vector3f upNormal(const Height &z, double x, double y)
{
    const double h = 1e-4;
    const double dx = (z(x + h, y) - z(x - h, y)) / (2 * h), dy = (z(x, y + h) - z(x, y - h)) / (2 * h);
    const double l = std::sqrt(dx * dx + dy * dy + 1.0);
    return Vector3f(float(-dx / l), float(-dy / l), float(1.0 / l));
}

// What is wrong with the fill as a triangulation of the loop, or empty: n - 2 triangles of corners
// a < b < c, each side of the loop in one of them and each diagonal in two, all facing up.
QString triangulationFault(const std::vector<Vector3f> &corners, const std::vector<HoleFill::Triangle> &fill)
{
    const int n = int(corners.size());
    if (int(fill.size()) != n - 2)
        return QStringLiteral("%1 triangles for %2 corners").arg(fill.size()).arg(n);
    std::map<std::pair<int, int>, int> edges;
    for (const HoleFill::Triangle &t : fill) {
        if (!(t[0] < t[1] && t[1] < t[2] && t[2] < n))
            return QStringLiteral("triangle %1 %2 %3 out of order").arg(t[0]).arg(t[1]).arg(t[2]);
        ++edges[{t[0], t[1]}];
        ++edges[{t[1], t[2]}];
        ++edges[{t[0], t[2]}];
        const Vector3f &p = corners[t[0]], &q = corners[t[1]], &r = corners[t[2]];
        const double up =
            (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x);
        if (!(up > 0.0))
            return QStringLiteral("triangle %1 %2 %3 faces down").arg(t[0]).arg(t[1]).arg(t[2]);
    }
    for (const auto &edge : edges) {
        const int a = edge.first.first, b = edge.first.second;
        const bool side = b == a + 1 || (a == 0 && b == n - 1);
        if (edge.second != (side ? 1 : 2))
            return QStringLiteral("edge %1 %2 in %3 triangles").arg(a).arg(b).arg(edge.second);
    }
    return QString();
}

// The area of the loop seen from above, by the shoelace formula.
double shadowArea(const std::vector<Vector3f> &corners)
{
    double twice = 0.0;
    for (size_t k = 0; k < corners.size(); ++k) {
        const Vector3f &p = corners[k], &q = corners[(k + 1) % corners.size()];
        twice += double(p.x) * q.y - double(q.x) * p.y;
    }
    return 0.5 * twice;
}

double shadowArea(const std::vector<Vector3f> &corners, const std::vector<HoleFill::Triangle> &fill)
{
    double sum = 0.0;
    for (const HoleFill::Triangle &t : fill)
        sum += shadowArea({corners[t[0]], corners[t[1]], corners[t[2]]});
    return sum;
}

} // namespace

class TestHoleFill : public QObject
{
    Q_OBJECT

private slots:
    void fillsLoopsOfEverySize_data();
    void fillsLoopsOfEverySize();
    void countsEveryNormalOfACorner_data();
    void countsEveryNormalOfACorner();
    void splitLoopRangeHoldsEveryTriangulation();
    void keepsToAllowedDiagonals();
    void sliverAcrossABevel();
    void bulgeStopsAtALevelFace();
    void refusesLoopsOutOfRange();
};

void TestHoleFill::fillsLoopsOfEverySize_data()
{
    QTest::addColumn<int>("corners");
    QTest::addColumn<bool>("flat");
    // Searched whole up to 64 corners, split above; 400 is the most filled.
    for (const int n : {3, 5, 40, 64, 65, 130, 400}) {
        QTest::addRow("flat, %d corners", n) << n << true;
        QTest::addRow("saddle, %d corners", n) << n << false;
    }
}

void TestHoleFill::fillsLoopsOfEverySize()
{
    QFETCH(int, corners);
    QFETCH(bool, flat);
    const auto height = flat ? flatHeight : saddleHeight;
    const std::vector<Vector3f> loop = ellipseLoop(corners, height);
    const auto normals = [&](int k, std::vector<Vector3f> &out) {
        out.push_back(upNormal(height, double(loop[size_t(k)].x), double(loop[size_t(k)].y)));
    };
    HoleFill hole;
    QCOMPARE(hole.fill(loop, normals, [](int, int) { return true; }), HoleFill::Filled);
    const QString fault = triangulationFault(loop, hole.triangles());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Every triangulation of the loop covers its shadow once.
    QVERIFY(std::fabs(shadowArea(loop, hole.triangles()) - shadowArea(loop)) <= 1e-9 * shadowArea(loop));
    if (flat) {
        // Every fill of a flat hole cuts a level alike: sure, at every size.
        QCOMPARE(hole.bound(), 0.0);
        QVERIFY(hole.alternatives().empty());
        QVERIFY(!hole.hasApex());
    } else if (corners > 3) {
        // The saddle rises and falls by 8 over the hole: other fills cut a level elsewhere.
        QVERIFY2(hole.bound() > 0.0 || !hole.alternatives().empty(), "a curved hole's fill is told sure");
    }
}

void TestHoleFill::countsEveryNormalOfACorner_data()
{
    QTest::addColumn<int>("down");
    // Normals are taken a few at a time for many triangles at once, and the rest one by one.
    for (const int down : {1, 7, 8, 12})
        QTest::addRow("%d facing down first", down) << down;
}

void TestHoleFill::countsEveryNormalOfACorner()
{
    // The corners of a curved hole but the first also meet facets facing down, listed before the
    // one that lies along the surface: a fill triangle turns from the nearest of them wherever it
    // stands in the list, so the fill is the one that the surface's normals alone give (without
    // them, every triangle would turn back onto the facets round the hole).
    QFETCH(int, down);
    const std::vector<Vector3f> loop = ellipseLoop(40, saddleHeight);
    const auto surface = [&](int k) {
        return upNormal(saddleHeight, double(loop[size_t(k)].x), double(loop[size_t(k)].y));
    };
    HoleFill plain, crowded;
    const auto any = [](int, int) { return true; };
    QCOMPARE(plain.fill(
                 loop, [&](int k, std::vector<Vector3f> &out) { out.push_back(surface(k)); }, any),
             HoleFill::Filled);
    const auto withDown = [&](int k, std::vector<Vector3f> &out) {
        for (int j = 0; k > 0 && j < down; ++j) {
            const double t = 0.5 * j, l = std::sqrt(10.0);
            out.emplace_back(float(std::cos(t) / l), float(std::sin(t) / l), float(-3.0 / l));
        }
        out.push_back(surface(k));
    };
    QCOMPARE(crowded.fill(loop, withDown, any), HoleFill::Filled);
    QCOMPARE(crowded.triangles(), plain.triangles());
    QCOMPARE(crowded.bound(), plain.bound());
    QCOMPARE(crowded.alternatives().size(), plain.alternatives().size());
}

void TestHoleFill::splitLoopRangeHoldsEveryTriangulation()
{
    // A loop too long to search whole is split in parts, and lists only its fill's triangles, for
    // their sag; no plausible fill is known beyond them, so the range of a level's cut that they
    // give, widened by beside(), must hold the cut of every triangulation of the loop, such as the
    // fan from any of its corners.
    const int n = 130;
    const std::vector<Vector3f> loop = ellipseLoop(n, saddleHeight);
    const auto normals = [&](int k, std::vector<Vector3f> &out) {
        out.push_back(upNormal(saddleHeight, double(loop[size_t(k)].x), double(loop[size_t(k)].y)));
    };
    HoleFill hole;
    QCOMPARE(hole.fill(loop, normals, [](int, int) { return true; }), HoleFill::Filled);
    QVERIFY(!hole.alternatives().empty());
    QVERIFY(hole.beside() > 0.0 && hole.beside() <= hole.bound());
    HoleFill::CutScratch scratch;
    for (const int from : {0, 33, 65, 97}) {
        std::vector<HoleFill::Alternative> fan;
        for (int k = 1; k + 1 < n; ++k) {
            int c[3] = {from, (from + k) % n, (from + k + 1) % n};
            std::rotate(c, std::min_element(c, c + 3), c + 3);
            fan.push_back({{quint16(c[0]), quint16(c[1]), quint16(c[2])}, true, 0, 0.0f});
        }
        for (double z = -3.9; z < 4.0; z += 0.1) {
            double fill = 0.0, low = 0.0, high = 0.0, fanCut = 0.0, ignored = 0.0;
            HoleFill::cutRange(loop.data(), n, hole.alternatives().data(), hole.alternatives().size(),
                               float(z), 0.0, 0.0, scratch, &fill, &low, &high);
            HoleFill::cutRange(loop.data(), n, fan.data(), fan.size(), float(z), 0.0, 0.0, scratch, &fanCut,
                               &ignored, &ignored);
            QVERIFY2(fanCut >= low - hole.beside() && fanCut <= high + hole.beside(),
                     qPrintable(QStringLiteral("fan from corner %1, z %2: %3 outside %4 .. %5 and %6 beside")
                                    .arg(from)
                                    .arg(z)
                                    .arg(fanCut)
                                    .arg(low)
                                    .arg(high)
                                    .arg(hole.beside())));
        }
    }
}

void TestHoleFill::keepsToAllowedDiagonals()
{
    // Diagonals from corner 0 and from corner 50 are edges of the mesh already: the fill goes round
    // them, whole and split alike.
    for (const int n : {40, 100}) {
        const std::vector<Vector3f> loop = ellipseLoop(n, saddleHeight);
        const auto normals = [&](int k, std::vector<Vector3f> &out) {
            out.push_back(upNormal(saddleHeight, double(loop[size_t(k)].x), double(loop[size_t(k)].y)));
        };
        const auto allowed = [](int a, int b) { return a != 0 && b != 50 && a != 50; };
        HoleFill hole;
        QCOMPARE(hole.fill(loop, normals, allowed), HoleFill::Filled);
        const QString fault = triangulationFault(loop, hole.triangles());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        for (const HoleFill::Triangle &t : hole.triangles()) {
            for (const auto &edge :
                 {std::make_pair(t[0], t[1]), std::make_pair(t[1], t[2]), std::make_pair(t[0], t[2])}) {
                const int a = edge.first, b = edge.second;
                const bool side = b == a + 1 || (a == 0 && b == n - 1);
                QVERIFY2(side || (a != 0 && a != 50 && b != 50),
                         qPrintable(QStringLiteral("%1 corners: diagonal %2 %3").arg(n).arg(a).arg(b)));
            }
        }
    }
}

// A plate's top face (z 4) meets a chamfer 0.4 wide and 0.4 down along the edge y 1, over 80 long;
// the hole is a sliver of the top face along that edge and the chamfer facet beside it. The other
// diagonal's triangles, of less area, turn from the top face by less than half a degree, yet end
// 0.4 below it: they lie in no plane round the hole, and the fill is the two facets lost, sure.
void TestHoleFill::sliverAcrossABevel()
{
    const Vector3f a(40, 1.1f, 4), b(0, 1, 4), d(80, 0.6f, 3.6f), c(80, 1, 4);
    const std::vector<Vector3f> loop{a, b, d, c};
    const Vector3f top(0, 0, 1), bevel(0, float(-M_SQRT1_2), float(M_SQRT1_2)), side(0, -1, 0);
    const std::vector<std::vector<Vector3f>> round{{top}, {top, bevel}, {bevel, side}, {top, bevel}};
    const auto normals = [&](int k, std::vector<Vector3f> &out) {
        out.insert(out.end(), round[size_t(k)].begin(), round[size_t(k)].end());
    };
    HoleFill hole;
    QCOMPARE(hole.fill(loop, normals, [](int, int) { return true; }), HoleFill::Filled);
    const std::vector<HoleFill::Triangle> lost{{0, 1, 3}, {1, 2, 3}};
    QCOMPARE(hole.triangles(), lost);
    QCOMPARE(hole.bound(), 0.0);
    QVERIFY(hole.alternatives().empty());
}

void TestHoleFill::bulgeStopsAtALevelFace()
{
    // A strip lost along the side of a bar that bends round a radius of 20 below its flat top (at
    // height 15): a surface across the strip bulges off the fill as the side does. Where the top
    // face meets the strip's upper corners, the bulge rises no higher than the face, so a level just
    // above it is cut by nothing; the side's own curve alone would carry the bulge past the corners.
    // Mirrored (a floor facing down at -15, the side below it), the same holds downward.
    const float radius = 20.0f, top = 15.0f, edge = std::sqrt(radius * radius - top * top);
    const auto onSide = [&](float x, float y) { return Vector3f(x, y, std::sqrt(radius * radius - y * y)); };
    // The lower corners lie at different depths down the side, so that the loop does not lie in a plane.
    const std::vector<Vector3f> upper{{0, edge, top},   {10, edge, top},  {20, edge, top}, {30, edge, top},
                                      onSide(30, 17.5), onSide(20, 18.5), onSide(10, 17),  onSide(0, 18)};
    for (const bool mirrored : {false, true}) {
        // Mirrored through the level 0, the loop runs the other way round to keep facing out.
        std::vector<Vector3f> loop;
        for (const Vector3f &p : upper)
            loop.emplace_back(p.x, p.y, mirrored ? -p.z : p.z);
        if (mirrored)
            std::reverse(loop.begin(), loop.end());
        const float edgeHeight = mirrored ? -top : top;
        for (const bool face : {true, false}) {
            const auto normals = [&](int k, std::vector<Vector3f> &out) {
                const Vector3f &p = loop[size_t(k)];
                out.emplace_back(0.0f, p.y / radius, p.z / radius);
                if (face && p.z == edgeHeight)
                    out.emplace_back(0.0f, 0.0f, mirrored ? -1.0f : 1.0f);
            };
            HoleFill hole;
            hole.setLevelFaces([&](int k) {
                return quint8(face && loop[size_t(k)].z == edgeHeight
                                  ? (mirrored ? HoleFill::LevelBottom : HoleFill::LevelTop)
                                  : 0);
            });
            QCOMPARE(hole.fill(loop, normals, [](int, int) { return true; }), HoleFill::Filled);
            QVERIFY(hole.bound() > 0.0 && !hole.alternatives().empty());
            const double past = mirrored ? hole.reachBelow() : hole.reachAbove();
            const double far = mirrored ? hole.reachAbove() : hole.reachBelow();
            QVERIFY(far > 0.1);
            QVERIFY(face ? past == 0.0 : past > 0.1);
            // Levels from well below the loop to well above it: where the hole may change a level's
            // cut, the level lies within the reach of the corners; and the face stops the bulge past
            // the edge alone, not inside the strip.
            const double low = -top - 5.0, high = top + 5.0;
            double lowest = 1e9, highest = -1e9;
            for (const Vector3f &p : loop) {
                lowest = std::min(lowest, double(p.z));
                highest = std::max(highest, double(p.z));
            }
            HoleFill::CutScratch scratch;
            bool changedOutside = false, changedInside = false, changedPast = false;
            for (double z = low; z <= high; z += 0.01) {
                double fill = 0.0, least = 0.0, most = 0.0;
                HoleFill::cutRange(loop.data(), int(loop.size()), hole.alternatives().data(),
                                   hole.alternatives().size(), float(z), 0.0, 0.0, scratch, &fill, &least,
                                   &most);
                if (!(most > least))
                    continue;
                changedOutside =
                    changedOutside || z <= lowest - hole.reachBelow() || z >= highest + hole.reachAbove();
                changedInside = changedInside || std::abs(z - edgeHeight) < 0.1;
                changedPast = changedPast || (mirrored ? z < edgeHeight : z > edgeHeight);
            }
            QVERIFY2(!changedOutside, "a level beyond the hole's reach is changed by it");
            QVERIFY(changedInside);
            QCOMPARE(changedPast, !face);
        }
    }
}

void TestHoleFill::refusesLoopsOutOfRange()
{
    const auto normals = [](int, std::vector<Vector3f> &out) { out.push_back(Vector3f(0, 0, 1)); };
    const auto any = [](int, int) { return true; };
    HoleFill hole;
    QCOMPARE(hole.fill(ellipseLoop(HoleFill::maxCorners + 1, flatHeight), normals, any), HoleFill::TooLarge);
    QCOMPARE(hole.fill(ellipseLoop(2, flatHeight), normals, any), HoleFill::TooLarge);
    QVERIFY(hole.triangles().empty());
    // Turned against the facets round it, the fill of a flat hole would face them.
    std::vector<Vector3f> backward = ellipseLoop(30, flatHeight);
    std::reverse(backward.begin(), backward.end());
    QCOMPARE(hole.fill(backward, normals, any), HoleFill::Folded);
}

QTEST_APPLESS_MAIN(TestHoleFill)
#include "tst_holefill.moc"
