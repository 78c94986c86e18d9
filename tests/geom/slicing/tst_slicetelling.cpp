#include "cadparts.h"
#include "layertruth.h"
#include "meshbuilders.h"
#include "messagecapture.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tolerantslicer.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QVector<geom::Facet>)

using geom::Facet;
using geom::TolerantSlicer;
using geom::Vector3f;

namespace {

// A run sliced as the export slices (each layer cut at its middle), held to the intact part's cut.
struct Run
{
    QList<geom::Slice> layers;
    QVector<QPair<float, float>> told;
    TolerantSlicer::Losses losses;
    meshtest::LayerTruth truth;
    TolerantSlicer::LossText text;
};

Run sliceAsExported(const QVector<Facet> &facets, const QVector<Facet> &intact, float thickness,
                    bool merge = false)
{
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    TolerantSlicer slicer(mesh.get(), 0.001);
    slicer.setSampleOffset(thickness / 2.0);
    slicer.setMergeContours(merge);
    Run run;
    run.layers = slicer.extractSlices(thickness);
    run.told = slicer.incompleteLayers();
    run.losses = slicer.losses();
    slicer.setParent(nullptr);
    run.truth = meshtest::holdLayers(run.layers, run.told, intact, thickness, thickness / 2.0);
    run.text = TolerantSlicer::lossText(run.losses);
    return run;
}

QVector<Facet> moved(QVector<Facet> facets, const Vector3f &by)
{
    for (Facet &f : facets) {
        for (Vector3f &v : f.vertex)
            v += by;
    }
    return facets;
}

// The facets less about one in twenty, picked by their place: the same damage wherever it runs.
QVector<Facet> lessSome(const QVector<Facet> &facets, quint32 salt)
{
    QVector<Facet> out;
    for (int k = 0; k < facets.size(); ++k) {
        quint32 h = quint32(k) * 2654435761u ^ salt * 2246822519u;
        h = (h ^ (h >> 15)) * 2246822519u;
        if ((h ^ (h >> 13)) % 100u >= 5u)
            out.append(facets.at(k));
    }
    return out;
}

// A sphere of `rings` rings of `segments` quads about its centre, facing outward (or inward, a
// hollow's walls, when `inward`).
QVector<Facet> sphere(const Vector3f &centre, float radius, int segments, int rings, bool inward)
{
    const auto at = [&](int ring, int segment) {
        const double polar = M_PI * ring / rings, azimuth = 2 * M_PI * segment / segments;
        return centre + Vector3f(float(radius * std::sin(polar) * std::cos(azimuth)),
                                 float(radius * std::sin(polar) * std::sin(azimuth)),
                                 float(radius * std::cos(polar)));
    };
    QVector<Facet> out;
    for (int ring = 0; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            const Vector3f a = at(ring, segment), b = at(ring + 1, segment), c = at(ring + 1, segment + 1),
                           d = at(ring, segment + 1);
            if (ring > 0)
                out.append(inward ? Facet(a, d, b) : Facet(a, b, d));
            if (ring + 1 < rings)
                out.append(inward ? Facet(b, d, c) : Facet(b, c, d));
        }
    }
    return out;
}

// Whether a facet lies on a side of the box from (0, 0, 0) to (side, side, side) that stands upright.
bool onUprightSide(const Facet &f, float side)
{
    for (const auto coordinate : {&Vector3f::x, &Vector3f::y}) {
        for (const float at : {0.0f, side}) {
            if (f.vertex[0].*coordinate == at && f.vertex[1].*coordinate == at &&
                f.vertex[2].*coordinate == at)
                return true;
        }
    }
    return false;
}

} // namespace

// What the slicer tells of its layers: the weld's reach taken from the corners it joins, the causes it
// names, and the layers that simplifying moved.
class TestSliceTelling : public QObject
{
    Q_OBJECT

private slots:
    void weldReachIsTheCornersOwn_data();
    void weldReachIsTheCornersOwn();
    void insideOutOnlyWhereFacetsFaceInward_data();
    void insideOutOnlyWhereFacetsFaceInward();
    void movedLayersAreTold_data();
    void movedLayersAreTold();
};

void TestSliceTelling::weldReachIsTheCornersOwn_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<QVector<Facet>>("intact");
    QTest::addColumn<int>("told");
    QTest::addColumn<int>("welded");

    // Two boxes 1 apart, each less the triangle of its wall that faces the other's: two holes facing
    // each other across the gap, each filled on its own.
    QTest::newRow("two boxes") << meshtest::twoBoxes(true) << meshtest::twoBoxes(false) << 0 << 0;
    // A speck of four facets a million units out once widened the weld to 1.9 units everywhere: the
    // holes were welded into one contour, 50 layers 3.7 % off, untold. Its corners are no open
    // edge's, and widen nothing.
    QTest::newRow("two boxes beside a far speck")
        << meshtest::twoBoxes(true, 1e6) << meshtest::twoBoxes(false, 1e6) << 0 << 0;
    // The speck less a facet: its corners are open edges', and their reach and their hole's
    // tolerances are their own.
    QTest::newRow("two boxes beside a far speck less a facet")
        << meshtest::twoBoxes(true, 1e6).mid(0, 25) << meshtest::twoBoxes(false, 1e6) << 0 << 0;
    // The boxes themselves a million units out, where a float's step is 1/16: 16 steps span the
    // gap, and the weld joins the holes' three corners across it. The layers through them are told.
    const Vector3f far(1e6f, 0.0f, 0.0f);
    QTest::newRow("two boxes a million units out")
        << moved(meshtest::twoBoxes(true), far) << moved(meshtest::twoBoxes(false), far) << 50 << 3;
}

// The weld joins corners of open edges within a reach of their own coordinates: half the height
// quantum near the origin, some float steps far out. Each layer is right, or told.
void TestSliceTelling::weldReachIsTheCornersOwn()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(QVector<Facet>, intact);
    QFETCH(int, told);
    QFETCH(int, welded);

    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    for (const bool merge : {false, true}) {
        const Run run = sliceAsExported(facets, intact, 0.2f, merge);
        QCOMPARE(run.layers.size(), 50);
        QVERIFY2(run.truth.sound(), qPrintable(run.truth.faults()));
        QCOMPARE(run.told.size(), told);
        QCOMPARE(run.losses.weldedCorners, welded);
        if (welded > 0) {
            QVERIFY2(
                run.text.details.contains(QStringLiteral("%1 corners of open edges lay so close to others "
                                                         "that they were welded to them")
                                              .arg(welded)),
                qPrintable(run.text.details));
            QVERIFY2(run.text.summary.contains(QStringLiteral("the mesh has holes")),
                     qPrintable(run.text.summary));
        }
    }
}

void TestSliceTelling::insideOutOnlyWhereFacetsFaceInward_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<QVector<Facet>>("intact");
    QTest::addColumn<bool>("insideOut");

    // The band's rims, broken by the facets lost beside them, are capped: the levels between the
    // caps meet no hole and hold only the inner wall's contour, which faces inward. The tube was told
    // it is inside out.
    const meshtest::TwistedTube tube;
    QTest::newRow("twisted tube less a band of its outer wall and some more")
        << lessSome(tube.withoutWall(false, 10, 20), 1) << tube.facets() << false;
    // The cavity's walls face into it, enclosing less than nothing, within the block's bounds: a hollow.
    const QVector<Facet> block = meshtest::box(Vector3f(0, 0, 0), Vector3f(30, 30, 30));
    const QVector<Facet> cavity = sphere(Vector3f(15, 15, 15), 10, 36, 18, true);
    QTest::newRow("block with a cavity less its upright sides and some more")
        << lessSome(meshtest::without(block, [](const Facet &f) { return onUprightSide(f, 30); }) + cavity, 3)
        << block + cavity << false;
    // A box wound inward beside the tube: its layers face inward where they meet no hole, and say so.
    const QVector<Facet> box = meshtest::box(Vector3f(40, 0, 0), Vector3f(50, 10, 30));
    QTest::newRow("the tube beside a box wound inward")
        << lessSome(tube.withoutWall(false, 10, 20), 1) + meshtest::reversed(box) << tube.facets() + box
        << true;
}

// The warning blames a layer facing inward on the mesh's winding only where a part of the mesh faces
// inward; its layers are right or told all the same.
void TestSliceTelling::insideOutOnlyWhereFacetsFaceInward()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(QVector<Facet>, intact);
    QFETCH(bool, insideOut);

    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    for (const bool merge : {false, true}) {
        const Run run = sliceAsExported(facets, intact, 0.2f, merge);
        QVERIFY(!run.text.isEmpty());
        QCOMPARE(run.text.summary.contains(QStringLiteral("inside out")), insideOut);
        QCOMPARE(run.losses.inwardLayers > 0, insideOut);
        if (!insideOut)
            QVERIFY2(run.truth.sound(), qPrintable(run.truth.faults()));
    }
}

void TestSliceTelling::movedLayersAreTold_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<float>("thickness");
    // Whether simplifying moves a layer by more than 1 %.
    QTest::addColumn<bool>("moved");

    // The top layer, at z 17.849, grazes the wire's last turn: simplified, it is 1.8 to 4.3 % off.
    QTest::newRow("helical spring") << meshtest::HelicalSpring().facets() << 0.2f << true;
    // The layers that graze the ball's poles, a 64-gon of radius 0.5 simplified.
    QTest::newRow("ball of 8 mm") << sphere(Vector3f(0, 0, 0), 4, 64, 32, false) << 0.05f << true;
    // Walls of 0.2: each contour changes by more than 1 % of its own area, some layers' net area too.
    QTest::newRow("twisted tube a tenth of its size")
        << meshtest::scaled(meshtest::TwistedTube().facets(), 0.1f) << 0.02f << true;
    QTest::newRow("countersunk plate") << meshtest::CountersunkPlate().facets() << 0.2f << false;
}

// An intact part's layer that simplifying moved by more than 1 % off the model's cut is told, and no
// layer within 1 % of it is.
void TestSliceTelling::movedLayersAreTold()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(float, thickness);
    QFETCH(bool, moved);

    meshtest::MessageCapture capture({QtDebugMsg, QtWarningMsg});
    for (const bool merge : {false, true}) {
        const Run run = sliceAsExported(facets, facets, thickness, merge);
        QVERIFY2(run.truth.sound(), qPrintable(run.truth.faults()));
        QStringList needless;
        for (const auto &[z, height] : run.told) {
            const QString at = QStringLiteral("z %1:").arg(double(z));
            if (std::none_of(run.truth.off.cbegin(), run.truth.off.cend(),
                             [&at](const QString &line) { return line.startsWith(at); }))
                needless << at;
        }
        QVERIFY2(needless.isEmpty(), qPrintable(needless.join(' ')));
        QCOMPARE(!run.told.isEmpty(), moved);
        QCOMPARE(run.losses.untrueLayers, 0);
    }
}

QTEST_GUILESS_MAIN(TestSliceTelling)
#include "tst_slicetelling.moc"
