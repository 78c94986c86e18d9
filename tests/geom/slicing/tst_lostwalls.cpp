#include "cadparts.h"
#include "layertruth.h"
#include "meshbuilders.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/holefill.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tolerantslicer.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

Q_DECLARE_METATYPE(QVector<geom::Facet>)
Q_DECLARE_METATYPE(QVector<geom::Vector3f>)
Q_DECLARE_METATYPE(QVector<QVector<geom::Vector3f>>)

using geom::Facet;
using geom::HoleFill;
using geom::Slice;
using geom::Vector3f;

namespace {

struct Sliced
{
    QList<Slice> layers;
    QVector<QPair<float, float>> told;
};

// Sliced as the export slices, each layer cut at its middle.
Sliced sliceAsExported(const QVector<Facet> &facets, float thickness, bool merge)
{
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    geom::TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(thickness / 2.0);
    slicer.setMergeContours(merge);
    Sliced out;
    out.layers = slicer.extractSlices(thickness);
    out.told = slicer.incompleteLayers();
    slicer.setParent(nullptr);
    return out;
}

Vector3f unit(const Vector3f &v)
{
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return Vector3f(float(v.x / length), float(v.y / length), float(v.z / length));
}

// The solid of revolution about the z axis of a profile of (radius, z) points that runs from the
// axis at the bottom to the axis at the top, as `sides` quads a step round, each split in two
// facets (one where the step meets the axis), facing outward.
QVector<Facet> revolved(const QVector<QPointF> &profile, int sides)
{
    const auto at = [&](int i, int k) {
        const double a = 2 * M_PI * (k % sides) / sides, r = profile[i].x();
        // On the axis, one point (no negative zeros).
        if (r == 0.0)
            return Vector3f(0.0f, 0.0f, float(profile[i].y()));
        return Vector3f(float(r * std::cos(a)), float(r * std::sin(a)), float(profile[i].y()));
    };
    QVector<Facet> out;
    for (int i = 0; i + 1 < profile.size(); ++i) {
        for (int k = 0; k < sides; ++k) {
            const Vector3f a = at(i, k), b = at(i, k + 1), c = at(i + 1, k + 1), d = at(i + 1, k);
            if (profile[i].x() > 0.0)
                out.append(Facet(a, b, c));
            if (profile[i + 1].x() > 0.0)
                out.append(Facet(a, c, d));
        }
    }
    return out;
}

// A base of 12 x 6 x 2 and a post 1 thick on it at x = 0, its top slanted from z 10 at x = 0 to 11
// at x = 1: the profile A(0, 0) B(12, 0) C(12, 2) D(1, 2) E(1, 11) F(0, 10) in x and z, and where
// the post's side is not one face with the base's, G(0, 2) after F; extruded along y from 0 to 6,
// its ends the triangles ABC, ACD and ADF, FDE, or ADG, GDE, GEF.
QVector<Facet> slantedPost(bool flush)
{
    const float xs[7] = {0, 12, 12, 1, 1, 0, 0}, zs[7] = {0, 0, 2, 2, 11, 10, 2};
    const int corners = flush ? 6 : 7;
    const auto at = [&](int k, float y) { return Vector3f(xs[k], y, zs[k]); };
    const QVector<std::array<int, 3>> ends =
        flush ? QVector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {5, 3, 4}}
              : QVector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 6}, {6, 3, 4}, {6, 4, 5}};
    QVector<Facet> out;
    for (const auto &t : ends) {
        out.append(Facet(at(t[0], 0), at(t[1], 0), at(t[2], 0)));
        out.append(Facet(at(t[0], 6), at(t[2], 6), at(t[1], 6)));
    }
    for (int k = 0; k < corners; ++k) {
        const int next = (k + 1) % corners;
        out.append(Facet(at(k, 0), at(k, 6), at(next, 6)));
        out.append(Facet(at(k, 0), at(next, 6), at(next, 0)));
    }
    return out;
}

// Whether a facet is one of the slanted post's upright ones above its base.
bool postWall(const Facet &f)
{
    return f.crossProduct().z == 0.0f &&
           std::all_of(std::begin(f.vertex), std::end(f.vertex),
                       [](const Vector3f &v) { return v.x >= 0.0f && v.x <= 1.0f; }) &&
           std::any_of(std::begin(f.vertex), std::end(f.vertex),
                       [](const Vector3f &v) { return v.z > 2.0f; });
}

// The facets less those of `lost` (those of an intact part less its damaged copy's are the lost).
QVector<Facet> lessFacets(const QVector<Facet> &facets, const QVector<Facet> &lost)
{
    return meshtest::without(facets, [&lost](const Facet &f) {
        return std::any_of(lost.cbegin(), lost.cend(), [&f](const Facet &g) {
            return f.vertex[0] == g.vertex[0] && f.vertex[1] == g.vertex[1] && f.vertex[2] == g.vertex[2];
        });
    });
}

} // namespace

// Where a mesh lost a wall whole, or both facets of one skew quad of a twisted wall, each layer the
// slicer writes is the intact part's cut within 1 % or told, and it tells only layers that the lost
// facets' heights reach; intact, or where a band joins a wall's rims as the wall was, it tells
// nothing.
class TestLostWalls : public QObject
{
    Q_OBJECT

private slots:
    void lostWallsAreRightOrTold_data();
    void lostWallsAreRightOrTold();
    void intactPartsTellOnlyWhatIsOff_data();
    void intactPartsTellOnlyWhatIsOff();
    void straightBandTellsNothing();
    void quadComparesBothDiagonals_data();
    void quadComparesBothDiagonals();
};

void TestLostWalls::lostWallsAreRightOrTold_data()
{
    QTest::addColumn<QVector<Facet>>("intact");
    QTest::addColumn<QVector<Facet>>("damaged");
    QTest::addColumn<float>("thickness");

    const meshtest::TwistedTube tube;
    const meshtest::CountersunkPlate plate;
    // The fin's walls leave two slanted rims whose flat caps lie in no face: the layers between
    // were written empty.
    QTest::newRow("fin less its walls")
        << meshtest::fin() << meshtest::without(meshtest::fin(), meshtest::finWall) << 0.1f;
    // A post with a slanted top that lost its upright facets. Flush with its base's side, its lower
    // rim is slanted, and its cap faces the top, a patch whose outline the top's facets bound; on
    // its base, its lower rim lies in the base's top, and the layers through the top patch hold
    // nothing: walked out along it and bridged straight back, their contours vanish.
    QTest::newRow("slanted post flush with its base's side, less its walls")
        << slantedPost(true) << meshtest::without(slantedPost(true), postWall) << 0.1f;
    QTest::newRow("slanted post on its base, less its walls")
        << slantedPost(false) << meshtest::without(slantedPost(false), postWall) << 0.1f;
    // The inner wall's rims are turned 20 degrees against each other: capped, the tube was filled
    // solid between them.
    QTest::newRow("twisted tube less its inner wall")
        << tube.facets() << tube.withoutWall(true, 10, 20) << 0.2f;
    QTest::newRow("twisted tube less its outer wall")
        << tube.facets() << tube.withoutWall(false, 10, 20) << 0.2f;
    // Ragged rims, a quad lower on one side and higher on another, do not lie in one plane: their
    // fills lie across the tube.
    QVector<Facet> ragged = tube.withoutWall(true, 10, 20);
    for (const auto &[side, step] : {std::pair<int, int>{0, 9}, {2, 20}})
        ragged = lessFacets(ragged, tube.quad(true, side, step));
    QTest::newRow("twisted tube less its inner wall, ragged") << tube.facets() << ragged << 0.2f;
    // The bore's top rim borders the cone, its bottom rim the plate's underside.
    QTest::newRow("countersunk plate less its bore") << plate.facets() << plate.withoutBore() << 0.2f;
    QTest::newRow("countersunk plate less its cone") << plate.facets() << plate.withoutCone() << 0.2f;
    // Its two rims are alike, and the band between them joins them straight, where the sphere
    // bulged by a third of a millimetre.
    const meshtest::SphericalCavity cavity;
    QTest::newRow("block with a spherical cavity less a band of it")
        << cavity.facets() << cavity.withoutBand(12, 18) << 0.2f;
    // A quad's two diagonals cut the layers through it up to a few per cent apart.
    for (const int side : {0, 2}) {
        for (const int step : {5, 14}) {
            for (const bool inner : {false, true}) {
                QTest::addRow("twisted tube less the %s quad of side %d, step %d", inner ? "inner" : "outer",
                              side, step)
                    << tube.facets() << tube.withoutQuad(inner, side, step) << 0.2f;
            }
        }
    }
}

void TestLostWalls::lostWallsAreRightOrTold()
{
    QFETCH(QVector<Facet>, intact);
    QFETCH(QVector<Facet>, damaged);
    QFETCH(float, thickness);

    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const Facet &f : lessFacets(intact, damaged)) {
        for (const Vector3f &v : f.vertex) {
            low = std::min(low, double(v.z));
            high = std::max(high, double(v.z));
        }
    }
    for (const bool merge : {false, true}) {
        const Sliced run = sliceAsExported(damaged, thickness, merge);
        const meshtest::LayerTruth truth =
            meshtest::holdLayers(run.layers, run.told, intact, thickness, thickness / 2.0);
        QVERIFY2(!run.layers.isEmpty(), merge ? "merged" : "unmerged");
        QVERIFY2(truth.sound(),
                 qPrintable(QStringLiteral("%1:\n").arg(merge ? "merged" : "unmerged") + truth.faults()));
        // A layer is told only where a lost facet's heights reach, give or take a layer.
        for (const auto &[z, layer] : run.told) {
            QVERIFY2(z + layer > low && z < high + layer,
                     qPrintable(QStringLiteral("told z %1 beyond %2 to %3").arg(z).arg(low).arg(high)));
        }
    }
}

void TestLostWalls::intactPartsTellOnlyWhatIsOff_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<float>("thickness");

    QTest::newRow("fin") << meshtest::fin() << 0.1f;
    QTest::newRow("twisted tube") << meshtest::TwistedTube().facets() << 0.2f;
    QTest::newRow("countersunk plate") << meshtest::CountersunkPlate().facets() << 0.2f;
    QTest::newRow("slanted post flush with its base's side") << slantedPost(true) << 0.1f;
    QTest::newRow("slanted post on its base") << slantedPost(false) << 0.1f;
    QTest::newRow("block with a spherical cavity") << meshtest::SphericalCavity().facets() << 0.2f;
}

void TestLostWalls::intactPartsTellOnlyWhatIsOff()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(float, thickness);

    for (const bool merge : {false, true}) {
        const Sliced run = sliceAsExported(facets, thickness, merge);
        QVERIFY(!run.layers.isEmpty());
        // Only a layer that simplifying moved more than 1 % off the cut is told (the slanted post's
        // top layer, 1.01 % off), never one that a guessed cap could change.
        const meshtest::LayerTruth truth =
            meshtest::holdLayers(run.layers, run.told, facets, thickness, thickness / 2.0);
        QVERIFY2(
            run.told.size() == truth.off.size() && truth.sound(),
            qPrintable(QStringLiteral("%1 layers told, %2 off").arg(run.told.size()).arg(truth.off.size())));
    }
}

// A post chamfered top and bottom that lost its upright wall: the band joins its rims straight, as
// the wall was. The chamfers beyond the rims turn from it by 59 degrees, more than from the end
// faces beyond them, but meet both at an edge: the band is no chord of a curved surface, and nothing
// is told.
void TestLostWalls::straightBandTellsNothing()
{
    const QVector<Facet> post = revolved(
        {QPointF(0, 0), QPointF(8, 0), QPointF(10, 1.2), QPointF(10, 18.8), QPointF(8, 20), QPointF(0, 20)},
        36);
    QVERIFY(meshtest::closedOutwardProblem(post).isEmpty());
    const auto upright = [](const Facet &f) { return f.crossProduct().z == 0.0f; };
    const QVector<Facet> damaged = meshtest::without(post, upright);
    QCOMPARE(post.size() - damaged.size(), 72);
    for (const bool merge : {false, true}) {
        const Sliced run = sliceAsExported(damaged, 0.2f, merge);
        const meshtest::LayerTruth truth = meshtest::holdLayers(run.layers, run.told, post, 0.2f, 0.1);
        QVERIFY2(truth.off.isEmpty() && truth.missing.isEmpty(), qPrintable(truth.faults()));
        QVERIFY2(run.told.isEmpty(), qPrintable(QStringLiteral("%1 layers told").arg(run.told.size())));
    }
}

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
