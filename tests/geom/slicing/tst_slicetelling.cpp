#include "cadparts.h"
#include "layertruth.h"
#include "meshbuilders.h"
#include "messagecapture.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tolerantslicer.h"

#include <QtTest>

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

} // namespace

// What the slicer tells of its layers: the weld's reach taken from the corners it joins, the causes it
// names, and the layers that simplifying moved.
class TestSliceTelling : public QObject
{
    Q_OBJECT

private slots:
    void weldReachIsTheCornersOwn_data();
    void weldReachIsTheCornersOwn();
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

QTEST_GUILESS_MAIN(TestSliceTelling)
#include "tst_slicetelling.moc"
