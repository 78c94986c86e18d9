#include "cadparts.h"
#include "layertruth.h"
#include "meshbuilders.h"
#include "meshcheck.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/contour.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tolerantslicer.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QVector<geom::Facet>)

using geom::Facet;
using geom::Slice;
using geom::Vector2f;
using geom::Vector3f;

namespace {

// The volume from the areas of the facets' cuts, for a mesh whose corners all lie at the heights of
// `steps` even steps from z0 to z1: within a step each cut's corners move linearly with height, so
// its area is quadratic there and Simpson's rule over the step is exact.
double volumeOfCuts(const QVector<Facet> &facets, double z0, double z1, int steps)
{
    double volume = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double low = z0 + (z1 - z0) * k / steps, high = z0 + (z1 - z0) * (k + 1) / steps;
        const double e = 1e-9 * (high - low);
        volume += (high - low) / 6.0 *
                  (meshtest::cutArea(facets, low + e) + 4.0 * meshtest::cutArea(facets, 0.5 * (low + high)) +
                   meshtest::cutArea(facets, high - e));
    }
    return volume;
}

Slice squareLayer(float z, float side)
{
    Slice layer(z, 1.0f);
    layer.contours().append(geom::Contour(
        QVector<Vector2f>{Vector2f(0, 0), Vector2f(side, 0), Vector2f(side, side), Vector2f(0, side)}));
    return layer;
}

} // namespace

// The parts of cadparts.h, which the slicer's tests damage: each is sound when intact (closed, facing
// outward, a finished mesh) and encloses the volume figured by hand; each damage takes the facets
// it names and no others; and the layer truth tells layers off, told and missing apart.
class TestCadParts : public QObject
{
    Q_OBJECT

private slots:
    void intactPartsAreSound_data();
    void intactPartsAreSound();
    void twistedTubeIsItsSquareRing();
    void damageTakesWhatItNames_data();
    void damageTakesWhatItNames();
    void layerTruthTellsOffToldAndMissing();
    void intactLayersHoldToTheirCut_data();
    void intactLayersHoldToTheirCut();
};

void TestCadParts::intactPartsAreSound_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<int>("facetCount");
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("within");

    // The three boxes of the fin abut: nothing overlaps.
    QTest::newRow("fin") << meshtest::fin() << 28 << 12.0 * 6 * 2 + 0.6 * 6 * 10 + 0.6 * 6 * 2 << 1e-6;
    QTest::newRow("countersunk plate")
        << meshtest::CountersunkPlate().facets() << -1 << meshtest::CountersunkPlate::volume() << 1e-6;
    QTest::newRow("two boxes") << meshtest::twoBoxes(false) << 24 << 2000.0 << 1e-9;
    // The box's 12 facets, 17 bands of 72 and two ends of 34.
    QTest::newRow("spherical cavity") << meshtest::SphericalCavity().facets() << 12 + 17 * 72 + 2 * 34
                                      << meshtest::SphericalCavity::volume() << 1e-6;
    // The speck 1e6 out: its corners are singles 1/16 apart there, edges of 1 exact.
    QTest::newRow("two boxes beside a far speck")
        << meshtest::twoBoxes(false, 1e6) << 28 << 2000.0 + 1.0 / 6 << 1e-9;
    // The quads are skew by the pitch: split by one diagonal the wire bows in, by the other out, each by
    // 7.5e-4 of the chords' solid.
    QTest::newRow("helical spring") << meshtest::HelicalSpring().facets() << 4 * 36 * 10 * 2 + 2 * 8
                                    << meshtest::HelicalSpring::chordVolume() << 1e-3;
    // The tube's volume by its cuts, which twistedTubeIsItsSquareRing holds to the square ring.
    QTest::newRow("twisted tube") << meshtest::TwistedTube().facets() << 30 * 16 + 16
                                  << volumeOfCuts(meshtest::TwistedTube().facets(), 0, 30, 30) << 1e-6;
}

void TestCadParts::intactPartsAreSound()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(int, facetCount);
    QFETCH(double, volume);
    QFETCH(double, within);

    if (facetCount >= 0)
        QCOMPARE(facets.size(), facetCount);
    const QString problem = meshtest::closedOutwardProblem(facets);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), facets.size());
    const double enclosed = meshtest::enclosedVolume(facets);
    QVERIFY2(std::abs(enclosed - volume) <= within * volume,
             qPrintable(QStringLiteral("%1 for %2").arg(enclosed, 0, 'g', 10).arg(volume, 0, 'g', 10)));
    // The mesh sums its volume in single precision, about a far corner for the speck.
    QVERIFY2(std::abs(mesh->volume() - volume) <= std::max(within, 2e-5) * volume,
             qPrintable(QStringLiteral("%1 for %2").arg(mesh->volume(), 0, 'g', 10).arg(volume, 0, 'g', 10)));
}

// At each step's height the tube's cut is the square ring, and its volume by its cuts is the mesh's.
void TestCadParts::twistedTubeIsItsSquareRing()
{
    const QVector<Facet> tube = meshtest::TwistedTube().facets();
    for (int step = 0; step <= meshtest::TwistedTube::steps; ++step) {
        const double z = std::min(std::max(step * 1.0, 1e-7), 30.0 - 1e-7);
        QVERIFY2(std::abs(meshtest::cutArea(tube, z) - meshtest::TwistedTube::sectionArea()) < 1e-3,
                 qPrintable(QStringLiteral("z %1: %2").arg(z).arg(meshtest::cutArea(tube, z))));
    }
    // Between steps the skew quads' facets bow the walls: the middle's cut is not the ring's.
    QVERIFY(std::abs(meshtest::cutArea(tube, 0.5) - meshtest::TwistedTube::sectionArea()) > 0.1);
    const double volume = volumeOfCuts(tube, 0, 30, meshtest::TwistedTube::steps);
    QVERIFY(std::abs(meshtest::enclosedVolume(tube) - volume) < 1e-6 * volume);
}

void TestCadParts::damageTakesWhatItNames_data()
{
    QTest::addColumn<QVector<Facet>>("intact");
    QTest::addColumn<QVector<Facet>>("damaged");
    QTest::addColumn<int>("lost");

    const meshtest::TwistedTube tube;
    const meshtest::CountersunkPlate plate;
    QTest::newRow("fin less its walls")
        << meshtest::fin() << meshtest::without(meshtest::fin(), meshtest::finWall) << 8;
    QTest::newRow("tube less its inner wall from 10 to 20")
        << tube.facets() << tube.withoutWall(true, 10, 20) << 80;
    QTest::newRow("tube less its outer wall from 10 to 20")
        << tube.facets() << tube.withoutWall(false, 10, 20) << 80;
    QTest::newRow("tube less a quad") << tube.facets() << tube.withoutQuad(true, 2, 14) << 2;
    QTest::newRow("plate less its bore") << plate.facets() << plate.withoutBore() << 64;
    QTest::newRow("plate less its cone") << plate.facets() << plate.withoutCone() << 64;
    QTest::newRow("boxes less a facet of each facing wall")
        << meshtest::twoBoxes(false) << meshtest::twoBoxes(true) << 2;
}

// The damaged part is the intact one less exactly the facets named, and those lie where named.
void TestCadParts::damageTakesWhatItNames()
{
    QFETCH(QVector<Facet>, intact);
    QFETCH(QVector<Facet>, damaged);
    QFETCH(int, lost);

    QCOMPARE(intact.size() - damaged.size(), lost);
    const auto same = [](const Facet &a, const Facet &b) {
        return a.vertex[0] == b.vertex[0] && a.vertex[1] == b.vertex[1] && a.vertex[2] == b.vertex[2];
    };
    int kept = 0;
    for (const Facet &f : damaged)
        kept +=
            std::any_of(intact.cbegin(), intact.cend(), [&](const Facet &g) { return same(f, g); }) ? 1 : 0;
    QCOMPARE(kept, damaged.size());
    QVERIFY(!meshtest::closedOutwardProblem(damaged).isEmpty());
}

// Layers of a box 10 high and 10 across at thickness 1, made by hand: one right, one off and told,
// one off and untold, one not written.
void TestCadParts::layerTruthTellsOffToldAndMissing()
{
    const QVector<Facet> box = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    QList<Slice> layers;
    for (int z = 0; z < 10; ++z) {
        if (z != 7)
            layers << squareLayer(float(z), z == 3 ? 9.0f : z == 5 ? 7.0f : 10.0f);
    }
    const QVector<QPair<float, float>> told{{3.0f, 1.0f}};
    const meshtest::LayerTruth truth = meshtest::holdLayers(layers, told, box, 1.0f, 0.5);
    QCOMPARE(truth.off, QStringList({"z 3: 81 for 100", "z 5: 49 for 100"}));
    QCOMPARE(truth.untold, QStringList({"z 5: 49 for 100"}));
    QCOMPARE(truth.missing, QStringList({"z 7: 100"}));
    QVERIFY(!truth.sound());

    // A run that wrote nothing misses every layer of the model.
    QCOMPARE(meshtest::holdLayers({}, {}, box, 1.0f, 0.5).missing.size(), 10);
}

void TestCadParts::intactLayersHoldToTheirCut_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<float>("thickness");

    QTest::newRow("fin") << meshtest::fin() << 0.1f;
    QTest::newRow("twisted tube") << meshtest::TwistedTube().facets() << 0.2f;
    QTest::newRow("countersunk plate") << meshtest::CountersunkPlate().facets() << 0.2f;
    QTest::newRow("two boxes") << meshtest::twoBoxes(false) << 0.2f;
}

// Sliced like the export, the intact parts' layers are their cuts: the parts and the truth agree
// with the slicer where nothing is lost.
void TestCadParts::intactLayersHoldToTheirCut()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(float, thickness);

    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    geom::TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(thickness / 2.0);
    const QList<Slice> layers = slicer.extractSlices(thickness);
    const meshtest::LayerTruth truth =
        meshtest::holdLayers(layers, slicer.incompleteLayers(), facets, thickness, thickness / 2.0);
    slicer.setParent(nullptr);
    QVERIFY(!layers.isEmpty());
    QVERIFY2(truth.off.isEmpty() && truth.missing.isEmpty(),
             qPrintable(truth.faults() + truth.off.join(' ')));
}

QTEST_GUILESS_MAIN(TestCadParts)
#include "tst_cadparts.moc"
