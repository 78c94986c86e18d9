#include "geom/mesh/facetlocator.h"
#include "geom/mesh/stlmesh.h"

#include "meshbuilders.h"
#include "meshcheck.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using geom::FacetLocator;
using geom::StlMesh;
using geom::Vector3f;
using util2D::Ray3d;
using util2D::RayTriangleHit;

Q_DECLARE_METATYPE(QVector<geom::Facet>)

namespace {

// The nearest hit in [from, to] by testing every facet, as the locator's answer must be.
FacetLocator::Hit everyFacet(const StlMesh &mesh, const Ray3d &ray, double from, double to,
                             const FacetLocator::Filter &filter = FacetLocator::Filter())
{
    FacetLocator::Hit best;
    const QVector<Vector3f> &v = mesh.vertices();
    for (int i = 0; i < mesh.indices().size(); ++i) {
        const geom::IndexedFacet &f = mesh.indices().at(i);
        RayTriangleHit at;
        if (!util2D::rayHitsTriangle(ray, v.at(f.a), v.at(f.b), v.at(f.c), &at) || at.t < from || at.t > to)
            continue;
        if ((best.facet < 0 || at.t < best.at.t) && (!filter || filter(i, at)))
            best = {i, at};
    }
    return best;
}

Ray3d rayThrough(const Vector3f &from, const Vector3f &to)
{
    return {{from.x, from.y, from.z}, {double(to.x) - from.x, double(to.y) - from.y, double(to.z) - from.z}};
}

float randomIn(QRandomGenerator &random, float low, float high)
{
    return low + float(random.generateDouble()) * (high - low);
}

} // namespace

// The locator finds facets by place; every answer is held to a test of every facet.
class TestFacetLocator : public QObject
{
    Q_OBJECT

private slots:
    void nearestHitAsEveryFacet_data();
    void nearestHitAsEveryFacet();
    void rangeAndFilter();
    void cornersThatAreNotNumbersLeftOut();
    void emptyMesh();
};

void TestFacetLocator::nearestHitAsEveryFacet_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<int>("rays");
    QTest::newRow("torus") << meshtest::Torus(20000).facets() << 600;
    // Sorted and boxed on several threads where the machine has them.
    QTest::newRow("large torus") << meshtest::Torus(300000).facets() << 60;
    // Long slivers across the whole plane beside small squares: boxes of very different sizes.
    QVector<geom::Facet> slivers = meshtest::sheet(40, 40);
    slivers << geom::Facet(Vector3f(-1, 0.5f, 0.25f), Vector3f(41, 0.6f, 0.25f), Vector3f(41, 39.4f, 0.26f));
    QTest::newRow("sheet and slivers") << slivers << 600;
    QTest::newRow("box") << meshtest::box(Vector3f(-30, -20, -15), Vector3f(30, 20, 15)) << 600;
    // A model in metres far from the origin, where the float steps are coarse for its size.
    QTest::newRow("small torus far out") << [] {
        QVector<geom::Facet> facets = meshtest::scaled(meshtest::Torus(5000).facets(), 1e-3f);
        for (geom::Facet &f : facets) {
            for (Vector3f &corner : f.vertex)
                corner += Vector3f(1000, -2000, 300);
        }
        return facets;
    }() << 600;
}

void TestFacetLocator::nearestHitAsEveryFacet()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(int, rays);
    const std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(facets));
    QUARN_CHECK_MESH(*mesh);
    const FacetLocator locator(*mesh);
    QCOMPARE(locator.facetCount(), mesh->indices().size());

    // Rays from around the model to points inside its box, and grazing ones along its faces.
    const geom::Cuboid &bounds = mesh->bounds();
    const Vector3f low = bounds.min(), high = bounds.max();
    const Vector3f size = high - low;
    QRandomGenerator random(80);
    int hits = 0;
    for (int i = 0; i < rays; ++i) {
        const Vector3f target(randomIn(random, low.x, high.x), randomIn(random, low.y, high.y),
                              randomIn(random, low.z, high.z));
        Vector3f from(randomIn(random, low.x - size.x, high.x + size.x),
                      randomIn(random, low.y - size.y, high.y + size.y),
                      randomIn(random, low.z - size.z, high.z + size.z));
        if (i % 5 == 0)
            from.z = target.z; // level rays
        const Ray3d ray = rayThrough(from, target);
        const FacetLocator::Hit expected = everyFacet(*mesh, ray, 0, 3);
        const FacetLocator::Hit got = locator.nearestHit(ray, 0, 3);
        QCOMPARE(got.facet >= 0, expected.facet >= 0);
        if (expected.facet < 0)
            continue;
        ++hits;
        // Two facets may share the nearest point (an edge): the same t either way.
        QVERIFY2(got.facet == expected.facet || got.at.t == expected.at.t,
                 qPrintable(QStringLiteral("ray %1: facet %2 at %3, expected %4 at %5")
                                .arg(i)
                                .arg(got.facet)
                                .arg(got.at.t, 0, 'g', 17)
                                .arg(expected.facet)
                                .arg(expected.at.t, 0, 'g', 17)));
    }
    QVERIFY2(hits > rays / 6, qPrintable(QString::number(hits)));
}

// A ray straight through a box meets its near face and its far face: the range and the filter
// choose between them.
void TestFacetLocator::rangeAndFilter()
{
    const std::unique_ptr<StlMesh> mesh(
        meshtest::meshFrom(meshtest::box(Vector3f(0, 0, 0), Vector3f(60, 40, 30))));
    QUARN_CHECK_MESH(*mesh);
    const FacetLocator locator(*mesh);
    // From z = 50 down to z = -50: the top at t = 0.2, the bottom at t = 0.5.
    const Ray3d ray = rayThrough(Vector3f(21, 13, 50), Vector3f(21, 13, -50));
    const auto zOf = [&](const FacetLocator::Hit &hit) { return 50 - 100 * hit.at.t; };

    FacetLocator::Hit hit = locator.nearestHit(ray, 0, 1);
    QCOMPARE(zOf(hit), 30.0);
    QVERIFY(hit.at.front);
    hit = locator.nearestHit(ray, 0.25, 1);
    QCOMPARE(zOf(hit), 0.0);
    QVERIFY(!hit.at.front);
    QCOMPARE(locator.nearestHit(ray, 0, 0.15).facet, -1);
    // The ends of the range count.
    QCOMPARE(zOf(locator.nearestHit(ray, 0.5, 0.5)), 0.0);
    QCOMPARE(locator.nearestHit(ray, 0.6, 0.4).facet, -1);

    const FacetLocator::Filter backFaces = [](int, const RayTriangleHit &at) { return !at.front; };
    hit = locator.nearestHit(ray, 0, 1, backFaces);
    QCOMPARE(zOf(hit), 0.0);
    QCOMPARE(hit.facet, everyFacet(*mesh, ray, 0, 1, backFaces).facet);
    const FacetLocator::Filter none = [](int, const RayTriangleHit &) { return false; };
    QCOMPARE(locator.nearestHit(ray, 0, 1, none).facet, -1);
}

void TestFacetLocator::cornersThatAreNotNumbersLeftOut()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QVector<geom::Facet> facets = meshtest::box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    facets << geom::Facet(Vector3f(0, 0, nan), Vector3f(1, 0, 2), Vector3f(0, 1, 2))
           << geom::Facet(Vector3f(0.2f, 0.2f, 2), Vector3f(std::numeric_limits<float>::infinity(), 0, 2),
                          Vector3f(0, 1, 2));
    const std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(facets));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), 14);
    const FacetLocator locator(*mesh);
    QCOMPARE(locator.facetCount(), 12);
    const FacetLocator::Hit hit =
        locator.nearestHit(rayThrough(Vector3f(0.25f, 0.25f, 5), Vector3f(0.25f, 0.25f, 0)), 0, 1);
    QVERIFY(hit.facet >= 0);
    QCOMPARE(5 - 5 * hit.at.t, 1.0);
}

void TestFacetLocator::emptyMesh()
{
    const StlMesh mesh;
    const FacetLocator locator(mesh);
    QCOMPARE(locator.facetCount(), 0);
    QCOMPARE(locator.nearestHit(rayThrough(Vector3f(0, 0, 1), Vector3f(0, 0, 0)), 0, 1).facet, -1);
}

QTEST_GUILESS_MAIN(TestFacetLocator)
#include "tst_facetlocator.moc"
