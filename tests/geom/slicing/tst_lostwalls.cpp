#include "cadparts.h"
#include "layertruth.h"

#include "geom/slicing/holefill.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(QVector<geom::Vector3f>)
Q_DECLARE_METATYPE(QVector<QVector<geom::Vector3f>>)

using geom::Facet;
using geom::HoleFill;
using geom::Vector3f;

namespace {

Vector3f unit(const Vector3f &v)
{
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return Vector3f(float(v.x / length), float(v.y / length), float(v.z / length));
}

} // namespace

// Where a mesh lost both facets of one skew quad of a twisted wall, the slicer compares the quad's
// two diagonals.
class TestLostWalls : public QObject
{
    Q_OBJECT

private slots:
    void quadComparesBothDiagonals_data();
    void quadComparesBothDiagonals();
};

void TestLostWalls::quadComparesBothDiagonals_data()
{
    QTest::addColumn<QVector<Vector3f>>("corners");
    QTest::addColumn<QVector<QVector<Vector3f>>>("normals");

    // The tube's quads, split from a lower corner to the upper corner on the next side, among
    // neighbours split alike; the loop runs as the lost facets (p0, p1, p2) and (p0, p2, p3) do,
    // against the mesh's open edges.
    const meshtest::TwistedTube tube;
    for (const bool inner : {false, true}) {
        const QVector<Facet> lost = tube.quad(inner, 1, 7), rest = tube.withoutQuad(inner, 1, 7);
        const QVector<Vector3f> corners{lost[0].vertex[0], lost[0].vertex[1], lost[0].vertex[2],
                                        lost[1].vertex[2]};
        QVector<QVector<Vector3f>> normals;
        for (const Vector3f &at : corners) {
            normals.append(QVector<Vector3f>());
            for (const Facet &f : rest) {
                if (std::find(std::begin(f.vertex), std::end(f.vertex), at) != std::end(f.vertex))
                    normals.last().append(unit(f.crossProduct()));
            }
        }
        QTest::newRow(inner ? "twisted tube's inner quad" : "twisted tube's outer quad")
            << corners << normals;
    }
    // A quad with one corner raised, whose neighbours across each side lean half a degree off the
    // triangle of the diagonal from corner 0 that holds the side: that diagonal turns from them by
    // far less than the other, whose triangles a CAD program may have written all the same.
    const QVector<Vector3f> skew{Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 10, 2),
                                 Vector3f(0, 10, 0)};
    QVector<QVector<Vector3f>> leaning(4);
    for (int k = 0; k < 4; ++k) {
        const Vector3f &a = skew[k], &b = skew[(k + 1) % 4];
        // The triangle of the diagonal 0-2 that holds side k, k + 1.
        const Vector3f n = k < 2 ? unit(Facet(skew[0], skew[1], skew[2]).crossProduct())
                                 : unit(Facet(skew[0], skew[2], skew[3]).crossProduct());
        const Vector3f u = unit(Vector3f(b.x - a.x, b.y - a.y, b.z - a.z));
        const double turn = 0.5 * M_PI / 180.0;
        const Vector3f across(u.y * n.z - u.z * n.y, u.z * n.x - u.x * n.z, u.x * n.y - u.y * n.x);
        const Vector3f side(float(n.x * std::cos(turn) + across.x * std::sin(turn)),
                            float(n.y * std::cos(turn) + across.y * std::sin(turn)),
                            float(n.z * std::cos(turn) + across.z * std::sin(turn)));
        leaning[k].append(side);
        leaning[(k + 1) % 4].append(side);
    }
    QTest::newRow("skew quad leaning with one diagonal") << skew << leaning;
}

// A hole of four corners is filled by one of its two diagonals and the other is compared with it at
// every level that crosses it: the range of a level's cut holds both triangulations' cuts, figured
// here from their facets.
void TestLostWalls::quadComparesBothDiagonals()
{
    QFETCH(QVector<Vector3f>, corners);
    QFETCH(QVector<QVector<Vector3f>>, normals);

    const std::vector<Vector3f> loop(corners.cbegin(), corners.cend());
    HoleFill hole;
    const auto normalsAt = [&](int k, std::vector<Vector3f> &out) {
        out.insert(out.end(), normals[k].cbegin(), normals[k].cend());
    };
    QCOMPARE(hole.fill(loop, normalsAt, [](int, int) { return true; }), HoleFill::Filled);
    QCOMPARE(hole.triangles().size(), size_t(2));
    QVERIFY(hole.bound() > 0.0);
    const QVector<Facet> byFirst{Facet(loop[0], loop[1], loop[2]), Facet(loop[0], loop[2], loop[3])};
    const QVector<Facet> bySecond{Facet(loop[0], loop[1], loop[3]), Facet(loop[1], loop[2], loop[3])};
    const bool filledByFirst = hole.triangles()[0] == HoleFill::Triangle{0, 1, 2};
    double low = loop[0].z, high = loop[0].z;
    for (const Vector3f &v : loop) {
        low = std::min(low, double(v.z));
        high = std::max(high, double(v.z));
    }
    HoleFill::CutScratch scratch;
    for (int step = 1; step < 10; ++step) {
        const float z = float(low + (high - low) * step / 10.0);
        double fill = 0.0, least = 0.0, most = 0.0;
        HoleFill::cutRange(loop.data(), 4, hole.alternatives().data(), hole.alternatives().size(), z, 0.0,
                           0.0, scratch, &fill, &least, &most);
        const double first = 2.0 * meshtest::cutArea(byFirst, double(z));
        const double second = 2.0 * meshtest::cutArea(bySecond, double(z));
        QVERIFY(std::abs(first - second) > 1e-3);
        const double within = 1e-9 * (std::abs(first) + std::abs(second));
        QVERIFY2(std::abs(fill - (filledByFirst ? first : second)) <= within,
                 qPrintable(QStringLiteral("z %1: fill %2 for %3").arg(z).arg(fill).arg(first)));
        QVERIFY2(least <= std::min(first, second) + within && most >= std::max(first, second) - within,
                 qPrintable(QStringLiteral("z %1: %2 to %3 for %4 and %5")
                                .arg(z)
                                .arg(least)
                                .arg(most)
                                .arg(first)
                                .arg(second)));
    }
}

QTEST_GUILESS_MAIN(TestLostWalls)
#include "tst_lostwalls.moc"
