/*
 * Checks StlMesh, a merged and indexed triangle mesh, against hand-worked figures and against a
 * plain reimplementation of its vertex merge. Most cases build a mesh from facet lists through
 * meshtest::meshFrom or addFacets, or from raw lists through setData. They then inspect the sorted
 * vertex list, the index list (each triple rotated smallest first and sorted), and the figures:
 * area, volume, bounds, radius and attribute mask. QUARN_CHECK_MESH is then run on the result.
 * referenceBuild and sameVertexBits let mergeMatchesOrderedMap compare the builder bit for bit,
 * and signedVolume gives a winding-sensitive volume computed apart from the mesh. QtTest runs each
 * slot once per row that the matching _data slot adds.
 */
#include "geom/core/affinemap.h"
#include "geom/mesh/stlmesh.h"
#include "geom/mesh/stlmesh_p.h"
#include "geom/mesh/stlmeshbuilder.h"
#include "geom/mesh/vertexorder.h"

#include "meshbuilders.h"
#include "meshcheck.h"
#include "messagecapture.h"

#include <QRandomGenerator>
#include <QReadWriteLock>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using geom::Facet;
using geom::IndexedFacet;
using geom::StlMesh;
using geom::Vector3f;
using meshtest::floatBits;
using meshtest::floatFromBits;
using meshtest::indexedFacet;

Q_DECLARE_METATYPE(QVector<geom::Facet>)
Q_DECLARE_METATYPE(QVector<geom::Vector3f>)
Q_DECLARE_METATYPE(QVector<geom::IndexedFacet>)
Q_DECLARE_METATYPE(geom::AffineMap)

namespace {

using MeshPtr = std::unique_ptr<StlMesh>;

// Positive infinity, for the corners that are not finite in nanVertices and
// cornersThatAreNotNumbersLeftOut.
const float Inf = std::numeric_limits<float>::infinity();

bool sameVertexBits(const Vector3f &p, const Vector3f &q)
{
    // Compares raw bit patterns rather than with ==, so -0 and +0 differ and two NaNs match only
    // if their bits match; with == a NaN would never equal itself and the signed zeros would
    // always match.
    return floatBits(p.x) == floatBits(q.x) && floatBits(p.y) == floatBits(q.y) &&
           floatBits(p.z) == floatBits(q.z);
}

// The signed volume of the facets in double: positive for a closed surface wound outward.
double signedVolume(const StlMesh &mesh)
{
    // Each term is p·(q×r)/6, the signed volume of the tetrahedron from the origin to the facet.
    // For example, p=(0,0,1), q=(1,0,1), r=(0,1,1) gives 1·(1·1−0·0)/6 = 1/6, and reversing the
    // winding negates it.
    double sum = 0;
    const QVector<Vector3f> &v = mesh.vertices();
    for (const IndexedFacet &f : mesh.indices()) {
        const Vector3f &p = v[f.a], &q = v[f.b], &r = v[f.c];
        // Every product is taken in double, so the sum does not share the float rounding of the
        // mesh's own volume().
        sum += (double(p.x) * (double(q.y) * r.z - double(q.z) * r.y) -
                double(p.y) * (double(q.x) * r.z - double(q.z) * r.x) +
                double(p.z) * (double(q.x) * r.y - double(q.y) * r.x)) /
               6;
    }
    return sum;
}

// The merge the builder stands for, written the plain way: an ordered map from coordinates to the
// index first given, then the map's keys (those a valid facet uses) as the vertex list and the
// facets renumbered, rotated, stripped of invalid facets and stably sorted.
void referenceBuild(const QVector<Facet> &facets, const QVector<quint16> &attributes,
                    QVector<Vector3f> &vertices, QVector<IndexedFacet> &indices)
{
    // The comparator is vertexLess, so keys that compare equal under it merge into one entry, and
    // the map is iterated in vertex order.
    std::map<Vector3f, int, bool (*)(const Vector3f &, const Vector3f &)> map(geom::vertexLess);
    QVector<IndexedFacet> raw;
    auto indexOf = [&map](const Vector3f &v) {
        // emplace does nothing for a key already present, so a vertex keeps the index of its first
        // appearance, and the stored key keeps the first-seen coordinates (this is what decides
        // between -0 and +0).
        const auto inserted = map.emplace(v, int(map.size()));
        return inserted.first->second;
    };
    for (int i = 0; i < facets.size(); ++i) {
        IndexedFacet f;
        // Corners are resolved c, b, a. This makes the first-seen key for coordinates that compare
        // equal the one signedZeroKeepsFirstSeen expects of the mesh.
        f.c = indexOf(facets[i].vertex[2]);
        f.b = indexOf(facets[i].vertex[1]);
        f.a = indexOf(facets[i].vertex[0]);
        // With no attributes every facet gets 0; otherwise attributes must have an entry for each
        // facet.
        f.attribute = attributes.isEmpty() ? 0 : attributes[i];
        raw.append(f);
    }
    // Vertices named only by facets with a repeated index go with those facets.
    QVector<bool> used(int(map.size()), false);
    // A vertex is marked only by a facet with three distinct indices, so a vertex named only by
    // facets with a repeated index is left unmarked and gets no place in the vertex list.
    for (const IndexedFacet &f : qAsConst(raw)) {
        if (f.a != f.b && f.b != f.c && f.a != f.c)
            used[f.a] = used[f.b] = used[f.c] = true;
    }
    // Maps a map index to its place in the final vertex list; unmarked vertices stay at -1.
    QVector<int> position(int(map.size()), -1);
    vertices.clear();
    // The map is walked in vertexLess order, so the kept vertices come out sorted and are numbered
    // densely from 0.
    for (const auto &entry : map) {
        if (!used[entry.second])
            continue;
        position[entry.second] = vertices.size();
        vertices.append(entry.first);
    }
    indices.clear();
    // After renumbering, a facet with distinct indices still has distinct ones, because all its
    // vertices were marked. A facet that had a repeated index still has one, since equal old
    // indices map to equal new ones (both -1 if unmarked), so the check below drops just those
    // facets.
    for (IndexedFacet f : raw) {
        f.a = position[f.a];
        f.b = position[f.b];
        f.c = position[f.c];
        if (f.a == f.b || f.b == f.c || f.a == f.c)
            continue;
        // Rotating the smallest index to the front keeps the winding. For example, (2,0,1) becomes
        // (0,1,2), as in setData's first row.
        geom::rotateSmallestFirst(f.a, f.b, f.c);
        indices.append(f);
    }
    // The sort is stable, so facets with the same triple keep their input order, which is what the
    // "repeats adjacent, stable" row of setData expects from the mesh.
    std::stable_sort(indices.begin(), indices.end(), geom::facetLess);
}

} // namespace

// Each private slot is one QtTest case, and a slot named X_data supplies the rows that X runs once
// each.
class TestStlMesh : public QObject
{
    Q_OBJECT

private slots:
    void facetRecord();
    void degenerateOrSmall_data();
    void degenerateOrSmall();
    void emptyMesh();
    void buildFromFacets_data();
    void buildFromFacets();
    void mergeMatchesOrderedMap_data();
    void mergeMatchesOrderedMap();
    void appendingInStepsEqualsOneBuild();
    void builderWithBase();
    void signedZeroKeepsFirstSeen_data();
    void signedZeroKeepsFirstSeen();
    void nanVertices();
    void cornersThatAreNotNumbersLeftOut_data();
    void cornersThatAreNotNumbersLeftOut();
    void setData_data();
    void setData();
    void setDataRefusesMissingData();
    void appendMesh();
    void addFacetsPadsAttributes();
    void vertexQueries();
    void facetQueries();
    void copyHasOwnLock();
    void attributeMask();
    void flatSquareStatistics();
    void transformed_data();
    void transformed();
    void transformedStatisticsOnly();
    void placedInDouble_data();
    void placedInDouble();
    void scaleAndTranslate();
    void derivedLists();
    void facetsMappedByMatrix();
    void removeDuplicateFacets();
    void torusIsClosed();
};

// The STL facet record: normal from the winding, area, flip, and no guard for degenerate facets.
void TestStlMesh::facetRecord()
{
    // The normal comes from the winding: (1,0,0)×(0,1,0) = (0,0,1), and the area is half the cross
    // product's length, 0.5.
    Facet f(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0));
    QCOMPARE(f.normal, Vector3f(0, 0, 1));
    QCOMPARE(f.area(), 0.5);
    QCOMPARE(f.crossProduct(), Vector3f(0, 0, 1));
    // After flip, corners 1 and 2 are swapped and the normal points the other way.
    f.flip();
    QCOMPARE(f.vertex[1], Vector3f(0, 1, 0));
    QCOMPARE(f.vertex[2], Vector3f(1, 0, 0));
    QCOMPARE(f.normal, Vector3f(0, 0, -1));
    QCOMPARE(f.computedNormal(), Vector3f(0, 0, -1));

    // The 2D corners are lifted to z = 3, and the area is half of 2·2 = 2.
    const Facet lifted(geom::Vector2f(0, 0), geom::Vector2f(2, 0), geom::Vector2f(0, 2), 3);
    QCOMPARE(lifted.vertex[2], Vector3f(0, 2, 3));
    QCOMPARE(lifted.normal, Vector3f(0, 0, 1));
    QCOMPARE(lifted.area(), 2.0);
    // A normal passed in is stored as given, even though the winding gives (0,0,1).
    const Facet given(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(7, 8, 9));
    QCOMPARE(given.normal, Vector3f(7, 8, 9));

    // With two equal corners the cross product is zero, the stored normal comes out not finite and
    // the area is 0.
    const Facet degenerate(Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(0, 1, 0));
    QVERIFY(!std::isfinite(degenerate.normal.x));
    QCOMPARE(degenerate.area(), 0.0);
}

// A facet lacks a direction by its own shape, never by its size: the same facet in any unit gets
// the same verdict.
void TestStlMesh::degenerateOrSmall_data()
{
    QTest::addColumn<QVector<Vector3f>>("corners");
    QTest::addColumn<bool>("degenerate");
    QTest::addColumn<Vector3f>("normal");

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3f up(0, 0, 1);
    // The same three shapes at every scale from 1e-15 to 1e4; a row's verdict must not change with
    // s.
    for (const float s : {1e-15f, 1e-4f, 1.0f, 1e4f}) {
        const QByteArray at = " at " + QByteArray::number(double(s));
        QTest::newRow("right triangle" + at)
            << QVector<Vector3f>{Vector3f(0, 0, 0), Vector3f(s, 0, 0), Vector3f(0, s, 0)} << false << up;
        // sine 2.5e-7 at the first corner
        QTest::newRow("sliver 1 by 8" + at)
            << QVector<Vector3f>{Vector3f(0, 0, 0), Vector3f(4 * s, 0, 0), Vector3f(8 * s, 2e-6f * s, 0)}
            << true << Vector3f();
        // sine 2.5e-5: thin, but its direction is sound
        QTest::newRow("thin 1 by 8" + at)
            << QVector<Vector3f>{Vector3f(0, 0, 0), Vector3f(4 * s, 0, 0), Vector3f(8 * s, 2e-4f * s, 0)}
            << false << up;
    }
    // A 1e-6 edge beside a right angle is not degenerate: the verdict follows the angle, not the
    // length ratio of the edges.
    QTest::newRow("needle, short edge at the first corner")
        << QVector<Vector3f>{Vector3f(0, 0, 0), Vector3f(1e-6f, 0, 0), Vector3f(0, 1, 0)} << false << up;
    QTest::newRow("collinear") << QVector<Vector3f>{Vector3f(1, 1, 1), Vector3f(2, 2, 2), Vector3f(3, 3, 3)}
                               << true << Vector3f();
    QTest::newRow("two equal corners")
        << QVector<Vector3f>{Vector3f(1, 2, 3), Vector3f(1, 2, 3), Vector3f(0, 1, 0)} << true << Vector3f();
    // A NaN or infinite corner makes the facet degenerate, and its normal() is the zero vector.
    QTest::newRow("nan corner") << QVector<Vector3f>{Vector3f(0, 0, 0), Vector3f(nan, 0, 0),
                                                     Vector3f(0, 1, 0)}
                                << true << Vector3f();
    QTest::newRow("infinite corner") << QVector<Vector3f>{Vector3f(0, 0, 0), Vector3f(inf, 0, 0),
                                                          Vector3f(0, 1, 0)}
                                     << true << Vector3f();
}

void TestStlMesh::degenerateOrSmall()
{
    QFETCH(QVector<Vector3f>, corners);
    QFETCH(bool, degenerate);
    QFETCH(Vector3f, normal);
    // facetCross gives both the verdict and the normal; for a degenerate facet normal() returns
    // the zero vector, as every degenerate row expects.
    const geom::FacetCross cross = geom::facetCross(corners[0], corners[1], corners[2]);
    QCOMPARE(cross.degenerate, degenerate);
    QCOMPARE(cross.normal(), normal);
}

void TestStlMesh::emptyMesh()
{
    StlMesh mesh;
    QVERIFY(mesh.vertices().isEmpty());
    QVERIFY(mesh.indices().isEmpty());
    // A null box starts with min at the largest float and max at its negation, so the first point
    // added sets both.
    QVERIFY(mesh.bounds().isNull());
    QCOMPARE(mesh.bounds().min().x, std::numeric_limits<float>::max());
    QCOMPARE(mesh.bounds().max().z, -std::numeric_limits<float>::max());
    // With no facets every mask word has all bits set; the attributeMask case shows that a present
    // attribute clears its bit.
    for (int w = 0; w < geom::StlMeshPrivate::AttributeMaskWords; ++w)
        QCOMPARE(mesh.attributeMask()[w], 0xFFFFFFFFu);
    QCOMPARE(mesh.radius(), 0.0);
    QCOMPARE(mesh.area(), 0.0);
    QCOMPARE(mesh.volume(), 0.0);
    // Order 2 is the canonical sorted order that facetQueries sorts back to.
    QCOMPARE(mesh.indexOrder(), 2);
    QUARN_CHECK_MESH(mesh);

    // Building and clearing return to the same state.
    mesh.addFacets(meshtest::unitCube());
    // clear must leave the mesh in the same state as a new one, figures included.
    mesh.clear();
    QVERIFY(mesh.vertices().isEmpty() && mesh.indices().isEmpty() && mesh.bounds().isNull());
    QCOMPARE(mesh.area(), 0.0);
    QUARN_CHECK_MESH(mesh);
}

void TestStlMesh::buildFromFacets_data()
{
    QTest::addColumn<QVector<Facet>>("facets");
    QTest::addColumn<int>("facetCount");
    QTest::addColumn<int>("vertexCount");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("volume");
    QTest::addColumn<QString>("warning");

    // Three right triangles with legs 1 (1.5 together) and an equilateral face of side √2 (√3/2),
    // with the volume 1/6.
    const double tetraArea = 1.5 + std::sqrt(3.0) / 2;
    QTest::newRow("tetrahedron") << meshtest::tetrahedron() << 4 << 4 << 0 << tetraArea << 1.0 / 6
                                 << QString();
    QTest::newRow("unit cube") << meshtest::unitCube() << 12 << 8 << 0 << 6.0 << 1.0 << QString();
    // The expected volume is still 1.0 with every facet reversed, so volume() is checked as
    // positive whichever way the facets face.
    QTest::newRow("cube wound inward")
        << meshtest::reversed(meshtest::unitCube()) << 12 << 8 << 0 << 6.0 << 1.0 << QString();
    // All 24 facets are kept and 12 are counted as duplicates, but area and volume are those of
    // one cube: the figures count a repeated facet once.
    QTest::newRow("cube, every facet twice")
        << meshtest::repeatedCube() << 24 << 8 << 12 << 6.0 << 1.0 << QString();
    // Area 2·(2·3 + 2·4 + 3·4) = 52, volume 2·3·4 = 24.
    QTest::newRow("box 2x3x4 off origin") << meshtest::box(Vector3f(-1, 5, 10), Vector3f(1, 8, 14)) << 12 << 8
                                          << 0 << 52.0 << 24.0 << QString();
    QTest::newRow("open strip") << meshtest::openStrip(5) << 5 << 7 << 0 << 2.5 << 0.0 << QString();
    // A 3 by 2 sheet has 4·3 = 12 grid vertices and 6 squares of two facets each, area 6 and
    // volume 0.
    QTest::newRow("sheet 3x2") << meshtest::sheet(3, 2) << 12 << 12 << 0 << 6.0 << 0.0 << QString();
    // Open surfaces: the volume is that of the cones from the first vertex, (0, -1, 0) for the fan.
    QTest::newRow("non-manifold fan")
        << meshtest::nonManifoldFan() << 4 << 5 << 0 << 2.0 << 1.0 / 6 << QString();
    // One facet with a repeated corner is dropped with the warning; the sliver is kept but adds no
    // area.
    QTest::newRow("degenerate and sliver") << meshtest::degenerateFacets() << 2 << 4 << 0 << 0.5 << 0.0
                                           << QStringLiteral("Clean indices dropped 1 item.");
}

void TestStlMesh::buildFromFacets()
{
    QFETCH(QVector<Facet>, facets);
    QFETCH(int, facetCount);
    QFETCH(int, vertexCount);
    QFETCH(int, duplicates);
    QFETCH(double, area);
    QFETCH(double, volume);
    QFETCH(QString, warning);

    // ignoreMessage expects the warning, and the row fails if the warning is not given.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    MeshPtr mesh(meshtest::meshFrom(facets));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), facetCount);
    QCOMPARE(mesh->vertices().size(), vertexCount);
    QCOMPARE(mesh->duplicateFacetCount(), duplicates);
    // The area tolerance is relative; the volume tolerance falls back to 1e-5 absolute when the
    // volume is 0 or less than 1.
    QVERIFY2(qAbs(mesh->area() - area) <= 1e-5 * area, qPrintable(QString::number(mesh->area(), 'g', 10)));
    QVERIFY2(qAbs(mesh->volume() - volume) <= 1e-5 * qMax(volume, 1.0),
             qPrintable(QString::number(mesh->volume(), 'g', 10)));
}

void TestStlMesh::mergeMatchesOrderedMap_data()
{
    QTest::addColumn<int>("facetCount");
    QTest::addColumn<int>("grid");
    QTest::addColumn<bool>("withNaN");

    // Small grids force many repeats; the larger ones take the radix path of the vertex sort.
    QTest::newRow("few vertices") << 40 << 3 << false;
    // With NaN rows the two odd values become NaNs of different bit patterns, so both merges must
    // order and merge NaNs the same way.
    QTest::newRow("many vertices") << 6000 << 30 << false;
    QTest::newRow("many vertices, NaN") << 6000 << 30 << true;
    QTest::newRow("few vertices, NaN") << 60 << 4 << true;
    // Over 2^18 vertices the sort's passes are shared out in slices.
    QTest::newRow("sliced sort") << 150000 << 200 << false;
    QTest::newRow("sliced sort, NaN") << 150000 << 200 << true;
}

void TestStlMesh::mergeMatchesOrderedMap()
{
    QFETCH(int, facetCount);
    QFETCH(int, grid);
    QFETCH(bool, withNaN);

    // Seeded from the row's facet count, so each row draws the same facets on every run.
    QRandomGenerator random(1234 + facetCount);
    const float nanA = floatFromBits(0x7FC00001u), nanB = floatFromBits(0xFFC00000u);
    // k runs over grid + 4 values: k == grid gives -0, k == grid + 1 and grid + 2 give the odd
    // values, and the rest map to quarter steps around 0. For example, with grid 3, k = 0, 1, 2, 6
    // give -0.25, 0, 0.25 and 1.25.
    auto coordinate = [&]() -> float {
        const int k = int(random.bounded(grid + 4));
        // -0 beside the +0 of k == grid / 2, so signed zeros meet in the merge.
        if (k == grid)
            return -0.0f;
        if (k == grid + 1)
            return withNaN ? nanA : 1.0f / 3;
        // A tiny negative value, so the merge order has something just below zero.
        if (k == grid + 2)
            return withNaN ? nanB : -1e-30f;
        return float(k - grid / 2) * 0.25f;
    };
    QVector<Facet> facets;
    QVector<quint16> attributes;
    for (int i = 0; i < facetCount; ++i) {
        Facet f;
        for (Vector3f &v : f.vertex)
            v = Vector3f(coordinate(), coordinate(), coordinate());
        facets.append(f);
        // Attributes 0 to 3, so the attribute each merged facet carries is checked too.
        attributes.append(quint16(random.bounded(4)));
    }
    QVector<Vector3f> vertices;
    QVector<IndexedFacet> indices;
    // The reference gets the same facets and attributes and fills the expected lists.
    referenceBuild(facets, attributes, vertices, indices);

    MeshPtr mesh(new StlMesh);
    {
        // Random corners give facets with repeated vertices, whose dropping is reported; the
        // capture holds those messages while the mesh is built.
        meshtest::MessageCapture catcher;
        mesh->addFacets(facets, attributes);
    }
    QCOMPARE(mesh->vertices().size(), vertices.size());
    for (int i = 0; i < vertices.size(); ++i)
        QVERIFY2(sameVertexBits(mesh->vertices()[i], vertices[i]), qPrintable(QString::number(i)));
    QCOMPARE(mesh->indices().size(), indices.size());
    for (int i = 0; i < indices.size(); ++i) {
        const IndexedFacet &f = mesh->indices()[i], &g = indices[i];
        // sameTriple compares the indices only, so the attribute is compared on its own.
        QVERIFY2(geom::sameTriple(f, g) && f.attribute == g.attribute, qPrintable(QString::number(i)));
    }
    if (!withNaN)
        QUARN_CHECK_MESH(*mesh);
}

void TestStlMesh::appendingInStepsEqualsOneBuild()
{
    // The second call merges into the finished first mesh through the base path.
    meshtest::Torus torus(2000);
    const QVector<Facet> all = torus.facets();
    // The first third and the rest. The second addFacets merges into a finished mesh, yet the
    // result must equal one build exactly, vertex order included.
    const QVector<Facet> first = all.mid(0, all.size() / 3);
    const QVector<Facet> rest = all.mid(all.size() / 3);
    MeshPtr whole(meshtest::meshFrom(all));
    MeshPtr steps(meshtest::meshFrom(first));
    QUARN_CHECK_MESH(*steps);
    steps->addFacets(rest);
    QUARN_CHECK_MESH(*steps);
    QCOMPARE(steps->vertices().size(), whole->vertices().size());
    QCOMPARE(steps->vertices(), whole->vertices());
    QCOMPARE(steps->indices().size(), whole->indices().size());
    QVERIFY(std::equal(steps->indices().begin(), steps->indices().end(), whole->indices().begin(),
                       geom::sameTriple));
    // Exact equality: the figures must not depend on how the facets were split between calls.
    QCOMPARE(steps->area(), whole->area());
}

void TestStlMesh::builderWithBase()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::unitCube()));
    // The builder is based on the mesh's vertex list, so a lookup of an existing vertex returns
    // that vertex's index and new vertices are numbered after it.
    geom::StlMeshBuilder builder(&mesh->vertices());
    QCOMPARE(builder.vertexCount(), 8);
    // A base vertex keeps its position; a new one gets the next index.
    QCOMPARE(builder.vertexIndex(Vector3f(1, 1, 1)), mesh->indexOfVertex(Vector3f(1, 1, 1)));
    // The first new vertex gets 8, the next index after the 8 cube corners, and asking again
    // returns the same index.
    QCOMPARE(builder.vertexIndex(Vector3f(2, 0, 0)), 8);
    QCOMPARE(builder.vertexIndex(Vector3f(2, 0, 0)), 8);
    // Two distinct coordinates have been looked up so far, (1,1,1) and (2,0,0), one base and one
    // new.
    QCOMPARE(builder.mappedVertexCount(), 2);
    // A tent over the cube's +x face: two new vertices, one shared edge.
    builder.addFacet(Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 0, 1), 5);
    // (1,0,0) and (1,0,1) are cube corners, (2,0,0) is already 8, and (2,0,1) becomes 9, giving 10
    // vertices.
    builder.addFacet(Vector3f(1, 0, 1), Vector3f(2, 0, 0), Vector3f(2, 0, 1), 6);
    QCOMPARE(builder.vertexCount(), 10);
    // The two built facets join the 12 of the cube, so 14 in all.
    mesh->append(builder);
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->vertices().size(), 10);
    QCOMPARE(mesh->indices().size(), 14);
    // The builder is restarted over the grown mesh.
    QVERIFY(builder.facets().isEmpty());
    // After append the builder is empty and based on the grown list, so it counts the 10 vertices
    // as base.
    QCOMPARE(builder.vertexCount(), 10);
    QCOMPARE(builder.baseVertices(), &mesh->vertices());

    // An empty builder changes nothing.
    const double area = mesh->area();
    // Appending an empty builder leaves figures and facets as they were.
    mesh->append(builder);
    QCOMPARE(mesh->area(), area);
    QCOMPARE(mesh->indices().size(), 14);
}

void TestStlMesh::signedZeroKeepsFirstSeen_data()
{
    QTest::addColumn<float>("firstSeen");
    QTest::addColumn<float>("later");
    // Both orders, so the kept sign is seen to follow the first seen value and not a fixed one.
    QTest::newRow("-0 first") << -0.0f << 0.0f;
    QTest::newRow("+0 first") << 0.0f << -0.0f;
}

void TestStlMesh::signedZeroKeepsFirstSeen()
{
    QFETCH(float, firstSeen);
    QFETCH(float, later);
    // The third vertex of a facet is resolved first.
    const QVector<Facet> facets = {
        Facet(Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(firstSeen, firstSeen, firstSeen)),
        Facet(Vector3f(later, later, later), Vector3f(0, 1, 0), Vector3f(0, 0, 1)),
    };
    // The two facets share (0,1,0) and the origin, giving 4 vertices.
    MeshPtr mesh(meshtest::meshFrom(facets));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->vertices().size(), 4);
    // The lookup with the other sign still finds the vertex, since -0 and +0 compare equal; the
    // stored bits are those first seen.
    const int origin = mesh->indexOfVertex(Vector3f(later, later, later));
    QVERIFY(origin >= 0);
    QCOMPARE(floatBits(mesh->vertices()[origin].x), floatBits(firstSeen));
    QCOMPARE(floatBits(mesh->vertices()[origin].z), floatBits(firstSeen));
}

void TestStlMesh::nanVertices()
{
    // Two NaNs with different bits, which stay separate vertices.
    const float nanA = floatFromBits(0x7FC00000u), nanB = floatFromBits(0x7FC00001u);
    const QVector<Facet> facets = {
        Facet(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(nanA, 0, 0)),
        Facet(Vector3f(1, 0, 0), Vector3f(0, 0, 0), Vector3f(nanA, 0, 0)), // the same NaN vertex
        Facet(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(nanB, 0, 0)), // another NaN
        Facet(Vector3f(0, 0, 0), Vector3f(0, 0, Inf), Vector3f(0, 1, 0)),
        Facet(Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, nanA)),
    };
    MeshPtr mesh(meshtest::meshFrom(facets));
    // (0,0,0), (1,0,0), (0,1,0), two x-NaN vertices, then z = inf, then z = NaN.
    const QVector<Vector3f> &v = mesh->vertices();
    // nanA is used twice but stored once; nanB is its own vertex; 3 finite and 4 non-finite make
    // 7.
    QCOMPARE(v.size(), 7);
    QCOMPARE(mesh->indices().size(), 5);
    QCOMPARE(floatBits(v[3].x), floatBits(nanA));
    QCOMPARE(floatBits(v[4].x), floatBits(nanB));
    QCOMPARE(v[5].z, Inf);
    QCOMPARE(floatBits(v[6].z), floatBits(nanA));
    // A NaN is found only by its exact bits: a third NaN pattern is not a vertex.
    QCOMPARE(mesh->indexOfVertex(Vector3f(nanB, 0, 0)), 4);
    QCOMPARE(mesh->indexOfVertex(Vector3f(floatFromBits(0x7FC00002u), 0, 0)), -1);
    // Every facet has a corner that is not a finite point: the figures leave them all out.
    QCOMPARE(mesh->nonFiniteFacetCount(), 5);
    // With every facet left out, the bounds stay null and area and radius are 0.
    QVERIFY(mesh->bounds().isNull());
    QCOMPARE(mesh->area(), 0.0);
    QCOMPARE(mesh->radius(), 0.0);
    QUARN_CHECK_MESH(*mesh);
}

void TestStlMesh::cornersThatAreNotNumbersLeftOut_data()
{
    QTest::addColumn<QVector<int>>("facets"); // of the cube, each given a corner that is not a number
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("axis");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("NaN z") << QVector<int>{0} << nan << 2;
    QTest::newRow("infinite z") << QVector<int>{5} << Inf << 2;
    // The vertex sorts first, before every finite one.
    QTest::newRow("infinite z below") << QVector<int>{0} << -Inf << 2;
    // Corner 1 of the chosen facets gets the value on the given axis.
    QTest::newRow("infinite x below, two facets") << QVector<int>{0, 7} << -Inf << 0;
}

// Facets with a corner that is not a finite point are counted and left out of bounds, radius and
// area, the transformed figures included; the other facets' figures stay as they were.
void TestStlMesh::cornersThatAreNotNumbersLeftOut()
{
    QFETCH(QVector<int>, facets);
    QFETCH(float, value);
    QFETCH(int, axis);
    QVector<Facet> cube = meshtest::box(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    for (const int f : facets) {
        // Each corner changed is a new vertex; the cube's own corner at that place stays in other
        // facets.
        Vector3f &corner = cube[f].vertex[1];
        (axis == 0 ? corner.x : axis == 1 ? corner.y : corner.z) = value;
    }
    MeshPtr mesh(meshtest::meshFrom(cube));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), 12);
    // Each changed facet has one corner that is not finite, so it counts once.
    QCOMPARE(mesh->nonFiniteFacetCount(), facets.size());
    // Every corner of the cube is a corner of another facet too.
    QCOMPARE(mesh->bounds().min(), Vector3f(0, 0, 0));
    QCOMPARE(mesh->bounds().max(), Vector3f(10, 10, 10));
    // 5√3 is half the box diagonal √300, as radius is half the diagonal in the other radius checks
    // too.
    QVERIFY(qAbs(mesh->radius() - 5 * std::sqrt(3.0)) < 1e-5);
    // Each 10 by 10 face is two facets of area 50, and each changed facet takes its 50 out.
    QCOMPARE(mesh->area(), 600.0 - 50 * facets.size());
    // The volume stays finite because the changed facets are left out of it.
    QVERIFY(std::isfinite(mesh->volume()));

    QMatrix4x4 m;
    // The rotation is applied first, then the move: (x,y,z) goes to (1−y, 2+x, 3+z). So x spans
    // −9..1 and z spans 3..13, which are the values checked below.
    m.translate(1, 2, 3);
    m.rotate(90, 0, 0, 1);
    // A transform that computes only the figures keeps the count of facets that are not finite and
    // still leaves them out of the bounds and area.
    MeshPtr stats(mesh->transformed(m, true));
    QCOMPARE(stats->nonFiniteFacetCount(), facets.size());
    QVERIFY(stats->bounds().isValid());
    QVERIFY(qAbs(stats->bounds().min().x - -9) < 1e-5 && qAbs(stats->bounds().max().z - 13) < 1e-5);
    QVERIFY(qAbs(stats->area() - mesh->area()) < 1e-3);
}

void TestStlMesh::setData_data()
{
    QTest::addColumn<QVector<Vector3f>>("vertices");
    QTest::addColumn<QVector<IndexedFacet>>("indices");
    QTest::addColumn<QVector<Vector3f>>("expectedVertices");
    QTest::addColumn<QVector<IndexedFacet>>("expectedIndices");
    QTest::addColumn<QString>("warning");

    // Sorted by z, then x, then y: p0, p1, p2, p3, then high.
    const Vector3f p0(0, 0, 0), p1(1, 0, 0), p2(1, 1, 0), p3(0, 0, 1), high(5, 5, 5); // in vertex order
    // The rotation brings 0 to the front, and bit 31 of the attribute is cleared, so 0x80000007
    // becomes 7.
    QTest::newRow("rotated smallest first, bit 31 cleared")
        << QVector<Vector3f>{p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(2, 0, 1, 0x80000007u)}
        << QVector<Vector3f>{p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(0, 1, 2, 7)} << QString();
    // (2,1,0) rotates to (0,2,1) and (1,2,0) to (0,1,2); opposite windings are kept as two facets
    // and sorted.
    QTest::newRow("both windings kept, sorted")
        << QVector<Vector3f>{p0, p1, p2}
        << QVector<IndexedFacet>{indexedFacet(2, 1, 0, 1), indexedFacet(1, 2, 0, 2)}
        << QVector<Vector3f>{p0, p1, p2}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 2, 2), indexedFacet(0, 2, 1, 1)} << QString();
    // The reversed vertices are renumbered 0→3, 1→2, 2→1, 3→0. So (0,1,2) becomes (3,2,1) and
    // rotates to (1,3,2), and (1,2,3) becomes (2,1,0), rotated to (0,2,1), which sorts first.
    QTest::newRow("vertices sorted by z, x, y")
        << QVector<Vector3f>{p3, p2, p1, p0}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 2), indexedFacet(1, 2, 3)}
        << QVector<Vector3f>{p0, p1, p2, p3}
        << QVector<IndexedFacet>{indexedFacet(0, 2, 1), indexedFacet(1, 3, 2)} << QString();
    // Index 9 and -1 fall outside the list, and those facets go without a warning.
    QTest::newRow("out of range dropped silently")
        << QVector<Vector3f>{p0, p1, p2}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 2), indexedFacet(0, 1, 9), indexedFacet(-1, 0, 1)}
        << QVector<Vector3f>{p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(0, 1, 2)} << QString();
    // (4,4,7) has a repeated index and is reported. With it gone, the vertices at 3 to 7 are
    // unused, even though 3 and 7 are equal to p3 and 4 to 6 are equal, so only p0 to p2 remain.
    QTest::newRow("repeated index dropped with warning")
        << QVector<Vector3f>{p0, p1, p2, p3, high, high, high, p3}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 2), indexedFacet(4, 4, 7)}
        << QVector<Vector3f>{p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(0, 1, 2)}
        << QStringLiteral("Clean indices dropped 1 item.");
    // high is unused and removed, so every index drops by one.
    QTest::newRow("unused vertex removed")
        << QVector<Vector3f>{high, p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(1, 2, 3)}
        << QVector<Vector3f>{p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(0, 1, 2)} << QString();
    // setData does not merge equal coordinates. The two p1 keep their input order (1 then 3) at
    // places 1 and 2, so (0,1,2) becomes (0,1,3) and (0,2,3) becomes (0,3,2).
    QTest::newRow("equal vertices both kept")
        << QVector<Vector3f>{p0, p1, p2, p1}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 2), indexedFacet(0, 2, 3)}
        << QVector<Vector3f>{p0, p1, p1, p2}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 3), indexedFacet(0, 3, 2)} << QString();
    // With its only facet dropped, no vertex is used, and both lists end up empty.
    QTest::newRow("every facet dropped")
        << QVector<Vector3f>{p0, p1, p2} << QVector<IndexedFacet>{indexedFacet(1, 1, 2)}
        << QVector<Vector3f>{} << QVector<IndexedFacet>{} << QStringLiteral("Clean indices dropped 1 item.");
    // Three rotations of (0,1,2) become the same triple; the stable sort keeps their attributes in
    // input order, 1, 3, 4.
    QTest::newRow("repeats adjacent, stable")
        << QVector<Vector3f>{p0, p1, p2, p3}
        << QVector<IndexedFacet>{indexedFacet(1, 2, 0, 1), indexedFacet(0, 1, 3, 2), indexedFacet(2, 0, 1, 3),
                                 indexedFacet(0, 1, 2, 4)}
        << QVector<Vector3f>{p0, p1, p2, p3}
        << QVector<IndexedFacet>{indexedFacet(0, 1, 2, 1), indexedFacet(0, 1, 2, 3), indexedFacet(0, 1, 2, 4),
                                 indexedFacet(0, 1, 3, 2)}
        << QString();
}

void TestStlMesh::setData()
{
    QFETCH(QVector<Vector3f>, vertices);
    QFETCH(QVector<IndexedFacet>, indices);
    QFETCH(QVector<Vector3f>, expectedVertices);
    QFETCH(QVector<IndexedFacet>, expectedIndices);
    QFETCH(QString, warning);

    StlMesh mesh;
    // The capture collects messages during setData, so the warnings are compared exactly: none, or
    // the one given.
    meshtest::MessageCapture catcher;
    mesh.setData(vertices, indices);
    QCOMPARE(catcher.messages(), warning.isEmpty() ? QStringList() : QStringList(warning));
    // AllowEqualVertices is needed for the row whose two equal vertices are both kept.
    QUARN_CHECK_MESH(mesh, meshtest::AllowEqualVertices);
    QCOMPARE(mesh.vertices(), expectedVertices);
    QCOMPARE(mesh.indices().size(), expectedIndices.size());
    for (int i = 0; i < expectedIndices.size(); ++i) {
        QVERIFY2(geom::sameTriple(mesh.indices()[i], expectedIndices[i]) &&
                     mesh.indices()[i].attribute == expectedIndices[i].attribute,
                 qPrintable(QString::number(i)));
    }
}

void TestStlMesh::setDataRefusesMissingData()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::unitCube()));
    const Vector3f v[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    const IndexedFacet f[1] = {indexedFacet(0, 1, 2)};
    // A null vertex list empties the mesh, the cube before it included.
    mesh->setData(nullptr, 3, f, 1);
    QVERIFY(mesh->indices().isEmpty() && mesh->vertices().isEmpty());
    QUARN_CHECK_MESH(*mesh);
    // A facet count of 0 leaves no facets even though the pointer is valid.
    mesh->setData(v, 3, f, 0);
    QVERIFY(mesh->indices().isEmpty());
    // Valid data gives the one triangle with area 0.5.
    mesh->setData(v, 3, f, 1);
    QCOMPARE(mesh->indices().size(), 1);
    QCOMPARE(mesh->area(), 0.5);
    QUARN_CHECK_MESH(*mesh);
}

void TestStlMesh::appendMesh()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::unitCube()));
    MeshPtr other(meshtest::meshFrom(meshtest::box(Vector3f(3, 0, 0), Vector3f(4, 2, 1))));
    // The boxes do not touch: 12 + 12 facets, 8 + 8 vertices, volume 1 + 2·1·1 = 3.
    mesh->append(*other);
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), 24);
    QCOMPARE(mesh->vertices().size(), 16);
    QVERIFY(qAbs(mesh->volume() - 3.0) < 1e-5);
    QCOMPARE(mesh->bounds().max(), Vector3f(4, 2, 1));

    // Touching boxes: equal coordinates from both meshes stay as separate vertices.
    MeshPtr touching(meshtest::meshFrom(meshtest::box(Vector3f(1, 0, 0), Vector3f(2, 1, 1))));
    MeshPtr cube(meshtest::meshFrom(meshtest::unitCube()));
    // The four shared corners at x = 1 appear twice: append does not merge with the existing
    // vertices, hence AllowEqualVertices.
    cube->append(*touching);
    QUARN_CHECK_MESH(*cube, meshtest::AllowEqualVertices);
    QCOMPARE(cube->vertices().size(), 16);
    QVERIFY(qAbs(cube->volume() - 2.0) < 1e-5);

    // Into an empty mesh.
    StlMesh empty;
    // Appending into an empty mesh gives the other mesh's vertex list as it is.
    empty.append(*other);
    QUARN_CHECK_MESH(empty);
    QCOMPARE(empty.vertices(), other->vertices());
}

void TestStlMesh::addFacetsPadsAttributes()
{
    // One attribute for three facets: the first facet gets 9 and the other two get 0.
    MeshPtr mesh(meshtest::meshFrom(meshtest::openStrip(3), {9}));
    QUARN_CHECK_MESH(*mesh);
    // openStrip's first facet holds the vertex (0, 0, 0).
    const IndexedFacet *first = mesh->findFacet(meshtest::openStrip(3)[0]);
    // findFacet returns the end pointer when no facet matches.
    QVERIFY(first != mesh->indices().constEnd());
    QCOMPARE(first->attribute, 9u);
    int zeros = 0;
    for (const IndexedFacet &f : mesh->indices())
        zeros += f.attribute == 0;
    QCOMPARE(zeros, 2);

    // An empty facet list changes nothing.
    const double area = mesh->area();
    // Adding an empty list leaves the figures as they were.
    mesh->addFacets(QVector<Facet>());
    QCOMPARE(mesh->area(), area);
}

void TestStlMesh::vertexQueries()
{
    // The box corners sorted by z: the four at z = 1 take indices 0 to 3, the four at z = 3 take 4
    // to 7.
    MeshPtr mesh(meshtest::meshFrom(meshtest::box(Vector3f(0, 0, 1), Vector3f(2, 2, 3))));
    QCOMPARE(mesh->indexOfVertex(Vector3f(0, 0, 1)), 0);
    QCOMPARE(mesh->indexOfVertex(Vector3f(2, 2, 3)), 7);
    QCOMPARE(mesh->indexOfVertex(Vector3f(1, 1, 1)), -1);
    // lowerVertexIndex gives the first index whose z is at least the value, and upperVertexIndex
    // the first whose z is greater. So 2 and 3 both give 4, and 4 gives 8, past the end.
    QCOMPARE(mesh->lowerVertexIndex(0.0f), 0);
    QCOMPARE(mesh->lowerVertexIndex(1.0f), 0);
    QCOMPARE(mesh->lowerVertexIndex(2.0f), 4);
    QCOMPARE(mesh->lowerVertexIndex(4.0f), 8);
    QCOMPARE(mesh->upperVertexIndex(1.0f), 4);
    QCOMPARE(mesh->upperVertexIndex(3.0f), 8);
    QCOMPARE(mesh->upperVertexIndex(0.5f), 0);
    StlMesh empty;
    // An empty mesh answers 0 for both.
    QCOMPARE(empty.upperVertexIndex(1.0f), 0);
    QCOMPARE(empty.lowerVertexIndex(1.0f), 0);
}

void TestStlMesh::facetQueries()
{
    QVector<Vector3f> v;
    // x = i makes every vertex distinct and already in vertex order, so setData keeps the indices
    // as given.
    for (int i = 0; i < 10; ++i)
        v.append(Vector3f(float(i), float(i * i % 7), 0));
    StlMesh mesh;
    // (2,9,5) is already smallest first; sorted, the list is (0,1,2), (2,9,5), (3,4,5), (6,7,8).
    mesh.setData(v, {indexedFacet(2, 9, 5, 1), indexedFacet(0, 1, 2, 2), indexedFacet(3, 4, 5, 3),
                     indexedFacet(6, 7, 8, 4)});
    const IndexedFacet *end = mesh.indices().constEnd();
    // Any rotation of a stored triple finds it.
    QVERIFY(mesh.findFacet(5, 2, 9) != end);
    QCOMPARE(mesh.findFacet(5, 2, 9)->attribute, 1u);
    QCOMPARE(mesh.findFacet(9, 5, 2), mesh.findFacet(2, 9, 5));
    QVERIFY(mesh.findFacet(5, 9, 2) == end); // the opposite winding is not stored
    QCOMPARE(mesh.indexOfFacet(1, 2, 0), 0);
    // (3,5,4) is (3,4,5) with the opposite winding, so it is not found.
    QCOMPARE(mesh.indexOfFacet(3, 5, 4), -1);
    QCOMPARE(mesh.lowerBound(5, 9, 2), 1); // (2, 5, 9) comes before (2, 9, 5)
    QCOMPARE(mesh.lowerBound(0, 0, 0), 0);
    // (8,9,7) rotates to (7,8,9), which sorts after every stored facet.
    QCOMPARE(mesh.lowerBound(8, 9, 7), 4);
    // The lookup by coordinates finds the facet through its vertices, and a corner that is not a
    // vertex gives -1.
    QCOMPARE(mesh.indexOfFacet(Facet(v[5], v[2], v[9])), 1);
    QCOMPARE(mesh.indexOfFacet(Facet(v[5], Vector3f(7, 7, 7), v[9])), -1);

    // Another order: lookups scan, and sorting back restores the canonical list.
    const QVector<IndexedFacet> canonical = mesh.indices();
    // In order 0 the facet with attribute 1 comes first, and the lookups below still find facets.
    mesh.sortIndices(0);
    QCOMPARE(mesh.indexOrder(), 0);
    QCOMPARE(mesh.indices()[0].attribute, 1u);
    QCOMPARE(mesh.findFacet(9, 5, 2)->attribute, 1u);
    QCOMPARE(mesh.indexOfFacet(4, 5, 3), 2);
    mesh.sortIndices(1);
    QCOMPARE(mesh.indexOrder(), 1);
    QCOMPARE(mesh.indices()[0].attribute, 2u);
    // 7 is not an order, so the call leaves order 1 in place.
    mesh.sortIndices(7);
    QCOMPARE(mesh.indexOrder(), 1);
    mesh.sortIndices(2);
    QCOMPARE(mesh.indexOrder(), 2);
    // Sorting back with order 2 gives the same triples as before.
    QVERIFY(std::equal(canonical.begin(), canonical.end(), mesh.indices().begin(), geom::sameTriple));
}

void TestStlMesh::copyHasOwnLock()
{
    QObject parent;
    auto *mesh = new StlMesh(&parent);
    mesh->addFacets(meshtest::tetrahedron(), {3, 3, 4, 5});
    // The copy takes the same QObject parent as the original.
    StlMesh copy(*mesh);
    QCOMPARE(copy.parent(), &parent);
    QCOMPARE(copy.vertices(), mesh->vertices());
    QCOMPARE(copy.volume(), mesh->volume());
    QCOMPARE(copy.radius(), mesh->radius());
    // 2048 words of 32 bits, one bit for each 16-bit attribute value.
    QVERIFY(std::equal(copy.attributeMask(), copy.attributeMask() + 2048, mesh->attributeMask()));
    QUARN_CHECK_MESH(copy);

    // Holding the copy's lock does not block the original.
    QReadWriteLock *copyLock = geom::StlMeshPrivate::get(&copy)->lock;
    QReadWriteLock *meshLock = geom::StlMeshPrivate::get(mesh)->lock;
    QVERIFY(copyLock != meshLock);
    QWriteLocker locker(copyLock);
    // With the copy's write lock held, the original can still be locked at once.
    QVERIFY(meshLock->tryLockForWrite());
    meshLock->unlock();
    // clone also works while the copy's lock is held, and the clone keeps the parent.
    std::unique_ptr<StlMesh> clone(mesh->clone());
    QCOMPARE(clone->indices().size(), 4);
    QCOMPARE(clone->parent(), &parent);
}

void TestStlMesh::attributeMask()
{
    // Attribute a clears bit a % 32 of word a / 32. So 0 gives word 0 = 0xFFFFFFFE, 33 gives word
    // 1 bit 1, and 65535 gives word 2047 bit 31.
    MeshPtr mesh(meshtest::meshFrom(meshtest::tetrahedron(), {0, 33, 33, 0xFFFF}));
    const quint32 *mask = mesh->attributeMask();
    QCOMPARE(mask[0], 0xFFFFFFFEu);
    QCOMPARE(mask[1], 0xFFFFFFFDu);
    QCOMPARE(mask[2047], 0x7FFFFFFFu);
    for (int w = 2; w < 2047; ++w)
        QCOMPARE(mask[w], 0xFFFFFFFFu);

    // A sliver marks its attribute but adds no area.
    QVector<Facet> sliver = {Facet(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 1e-6f, 0))};
    // Attribute 40 is word 1, bit 8.
    MeshPtr thin(meshtest::meshFrom(sliver, {40}));
    QCOMPARE(thin->attributeMask()[1], ~(1u << 8));
    // The sliver's attribute is in the mask, but its area is not counted.
    QCOMPARE(thin->area(), 0.0);
    QUARN_CHECK_MESH(*thin);
}

void TestStlMesh::flatSquareStatistics()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::sheet(2, 2)));
    QCOMPARE(mesh->bounds().min(), Vector3f(0, 0, 0));
    QCOMPARE(mesh->bounds().max(), Vector3f(2, 2, 0));
    // √2 is half the diagonal √8 of the 2 by 2 square.
    QCOMPARE(mesh->radius(), std::sqrt(2.0));
    QCOMPARE(mesh->volume(), 0.0);
    QUARN_CHECK_MESH(*mesh);
}

void TestStlMesh::transformed_data()
{
    QTest::addColumn<QMatrix4x4>("matrix");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<double>("volumeFactor");

    QMatrix4x4 identity;
    // volumeFactor is |det| of the matrix: (−2)³ gives 8, and 0.01³ gives 1e-6.
    QTest::newRow("identity") << identity << false << 1.0;
    QMatrix4x4 translation;
    translation.translate(10, -20, 30);
    QTest::newRow("translation") << translation << true << 1.0;
    QMatrix4x4 rotation;
    rotation.rotate(90, 0, 0, 1);
    QTest::newRow("rotation about z") << rotation << true << 1.0;
    QMatrix4x4 mirrorX;
    mirrorX.scale(-1, 1, 1);
    QTest::newRow("mirror x") << mirrorX << true << 1.0;
    QMatrix4x4 mirrorAll;
    mirrorAll.scale(-2, -2, -2);
    QTest::newRow("mirror all axes, scale 2") << mirrorAll << true << 8.0;
    QMatrix4x4 small;
    small.scale(0.01f);
    // A uniform scale of 0.01 is applied even though it is small; a scale of 1e-6 on one axis only
    // is refused.
    QTest::newRow("uniform scale 0.01 is applied") << small << true << 1e-6;
    QMatrix4x4 flat;
    flat.scale(1, 1, 1e-6f);
    QTest::newRow("near-flat scale is refused") << flat << false << 1.0;
    QMatrix4x4 singular;
    singular.scale(1, 0, 1);
    QTest::newRow("singular matrix is refused") << singular << false << 1.0;
}

void TestStlMesh::transformed()
{
    QFETCH(QMatrix4x4, matrix);
    QFETCH(bool, applied);
    QFETCH(double, volumeFactor);

    // An asymmetric closed body, so that mapping shows in the vertex order.
    QVector<Facet> body = meshtest::box(Vector3f(0, 0, 0), Vector3f(1, 2, 3)) + meshtest::tetrahedron();
    // Facets from 12 on are the tetrahedron's, moved 5 along x clear of the box.
    for (int i = 12; i < body.size(); ++i) {
        for (Vector3f &p : body[i].vertex)
            p += Vector3f(5, 0, 0);
    }
    MeshPtr mesh(meshtest::meshFrom(body, QVector<quint16>(body.size(), 3)));
    const double volume = mesh->volume();
    // The body must start out wound outward for the later sign check to mean anything.
    QVERIFY(signedVolume(*mesh) > 0);

    MeshPtr result(mesh->transformed(matrix));
    QVERIFY(result);
    QUARN_CHECK_MESH(*result);
    // mappedBounds is compared only where the result holds the mapped vertices, that is for the
    // identity and the applied matrices.
    if (matrix.isIdentity() || applied) {
        // The box of the mapped vertices, without a copy of the mesh.
        const geom::Cuboid box = mesh->mappedBounds(matrix);
        QCOMPARE(box.min(), result->bounds().min());
        QCOMPARE(box.max(), result->bounds().max());
    }
    // A refused matrix, like the identity, gives a copy with the source's vertices and volume.
    if (!applied) {
        QCOMPARE(result->vertices(), mesh->vertices());
        QCOMPARE(result->volume(), volume);
        return;
    }
    QCOMPARE(result->indices().size(), mesh->indices().size());
    // The volume scales by |det| within a relative tolerance.
    QVERIFY2(qAbs(result->volume() - volume * volumeFactor) <= 1e-5 * volume * volumeFactor,
             qPrintable(QString::number(result->volume(), 'g', 10)));
    // Outward winding survives mirrors: the signed volume stays positive.
    QVERIFY(signedVolume(*result) > 0);
    // Every mapped vertex is present.
    for (const Vector3f &p : mesh->vertices()) {
        // Each source vertex is mapped by QMatrix4x4 and searched for in the result within 1e-5 on
        // each axis; the search goes through the whole list, as the result's order differs.
        const QVector3D q = matrix.map(QVector3D(p.x, p.y, p.z));
        const Vector3f mapped(q.x(), q.y(), q.z());
        bool found = false;
        for (const Vector3f &r : result->vertices())
            found = found || (qAbs(r.x - mapped.x) < 1e-5f && qAbs(r.y - mapped.y) < 1e-5f &&
                              qAbs(r.z - mapped.z) < 1e-5f);
        QVERIFY(found);
    }
    // The source is untouched.
    QUARN_CHECK_MESH(*mesh);
    // transformed returns a new mesh and leaves the source's volume as it was.
    QCOMPARE(mesh->volume(), volume);
}

void TestStlMesh::transformedStatisticsOnly()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::unitCube()));
    QMatrix4x4 m;
    // The unit cube goes to x −2..0, y 0..3, z 0..4: volume 24, area 2·(12+8+6) = 52, radius
    // √29/2.
    m.scale(-2, 3, 4);
    MeshPtr stats(mesh->transformed(m, true));
    QUARN_CHECK_MESH(*stats, meshtest::StatisticsOnly);
    QCOMPARE(stats->bounds().min(), Vector3f(-2, 0, 0));
    QCOMPARE(stats->bounds().max(), Vector3f(0, 3, 4));
    QVERIFY(qAbs(stats->volume() - 24.0) < 1e-4);
    QVERIFY(qAbs(stats->area() - 2 * (12 + 8 + 6.0)) < 1e-4);
    QCOMPARE(stats->radius(), std::sqrt(4.0 + 9 + 16) / 2);
    // The result of this transform keeps the source's index triples.
    QVERIFY(std::equal(stats->indices().begin(), stats->indices().end(), mesh->indices().begin(),
                       geom::sameTriple));

    // A refused matrix keeps the vertices even here.
    QMatrix4x4 flat;
    // 1e-7 on y is refused, and the vertices stay as they were even when only figures are asked
    // for.
    flat.scale(1, 1e-7f, 1);
    MeshPtr refused(mesh->transformed(flat, true));
    QCOMPARE(refused->vertices(), mesh->vertices());
}

void TestStlMesh::placedInDouble_data()
{
    QTest::addColumn<geom::AffineMap>("map");
    QTest::addColumn<double>("mirrorAt"); // the x of the mirror plane, or NaN for the move below
    QTest::newRow("identity") << geom::AffineMap() << std::nan("");
    QTest::newRow("moved") << geom::AffineMap::translation(100.3, -7.77, 3.141) << std::nan("");
    // About x = 2.25, so x goes to 4.5 − x.
    QTest::newRow("mirrored about x = 2.25")
        << geom::AffineMap::scaling(-1, 1, 1).about({2.25, 0, 0}) << 2.25;
}

// Every corner is the one the map gives in double, rounded once, and the copy is a finished mesh
// facing outwards with the attribute words; the identity copies the corners bit for bit.
void TestStlMesh::placedInDouble()
{
    QFETCH(geom::AffineMap, map);
    QFETCH(double, mirrorAt);
    // Corners with fractional values, so the effect of rounding in float or in double shows in the
    // bits.
    const QVector<Facet> body =
        meshtest::box(Vector3f(0.1f, -0.3f, 1e-3f), Vector3f(4.4f, 2.2f, 33.3f)) + meshtest::tetrahedron();
    QVector<quint16> words;
    // A distinct word per facet, so every facet can be matched by its attribute.
    for (int i = 0; i < body.size(); ++i)
        words << quint16(0xBE00 + i);
    MeshPtr mesh(meshtest::meshFrom(body, words));
    const double volume = mesh->volume();

    MeshPtr result(mesh->transformed(map));
    QUARN_CHECK_MESH(*result);
    QVERIFY(signedVolume(*result) > 0);
    QVERIFY(qAbs(result->volume() - volume) <= 1e-5 * volume);
    // The expected corner: the map worked in double, then rounded to float once.
    const auto placed = [&](const Vector3f &p) {
        if (map.isIdentity())
            return p;
        if (std::isnan(mirrorAt))
            return Vector3f(float(double(p.x) + 100.3), float(double(p.y) - 7.77),
                            float(double(p.z) + 3.141));
        return Vector3f(float(2 * mirrorAt - double(p.x)), p.y, p.z);
    };
    // The facets by corners and attribute word, the same set on both sides (the mirror turns the
    // winding, so corners are compared as sets).
    const auto facetKeys = [](const StlMesh &m, const std::function<Vector3f(const Vector3f &)> &f) {
        // Corner bits as text, sorted within a facet so the winding the mirror reverses does not
        // matter, then tagged with the attribute. The whole list is sorted too, so vertex and
        // facet order do not matter either.
        QStringList keys;
        for (const geom::IndexedFacet &facet : m.indices()) {
            QStringList corners;
            for (qint32 i : {facet.a, facet.b, facet.c}) {
                const Vector3f p = f(m.vertices().at(i));
                quint32 bits[3];
                // Reads the three coordinates' bit patterns, so the corners must match exactly.
                std::memcpy(bits, &p, sizeof bits);
                corners << QStringLiteral("%1 %2 %3").arg(bits[0]).arg(bits[1]).arg(bits[2]);
            }
            corners.sort();
            keys << corners.join(QLatin1Char('|')) + QStringLiteral(" #%1").arg(facet.attribute);
        }
        keys.sort();
        return keys;
    };
    QCOMPARE(facetKeys(*result, [](const Vector3f &p) { return p; }), facetKeys(*mesh, placed));
    // For the identity the vertex list must be byte for byte the source's.
    if (map.isIdentity())
        QVERIFY(std::memcmp(result->vertices().constData(), mesh->vertices().constData(),
                            size_t(mesh->vertices().size()) * sizeof(Vector3f)) == 0);

    // The transform that gives only figures must find the same bounds as the full one.
    MeshPtr stats(mesh->transformed(map, true));
    QCOMPARE(stats->bounds().min(), result->bounds().min());
    QCOMPARE(stats->bounds().max(), result->bounds().max());
}

void TestStlMesh::scaleAndTranslate()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::tetrahedron()));
    const double area = mesh->area(), volume = mesh->volume(), radius = mesh->radius();
    mesh->scale(2);
    QUARN_CHECK_MESH(*mesh);
    // Scaling by 2 gives area ×4, volume ×8 and radius ×2, and the largest corner goes to (2,2,2).
    QCOMPARE(mesh->area(), area * 4);
    QCOMPARE(mesh->volume(), volume * 8);
    QCOMPARE(mesh->radius(), radius * 2);
    QCOMPARE(mesh->bounds().max(), Vector3f(2, 2, 2));

    mesh->translate(Vector3f(1, -1, 0.5f));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->bounds().min(), Vector3f(1, -1, 0.5f));
    // vertices()[0] is the smallest in vertex order, the corner at the old origin, now moved to
    // (1,−1,0.5).
    QCOMPARE(mesh->vertices()[0], Vector3f(1, -1, 0.5f));
    QCOMPARE(mesh->volume(), volume * 8);
}

void TestStlMesh::derivedLists()
{
    const QVector<Facet> facets = meshtest::degenerateFacets();
    // The regular triangle and the sliver, with the words 0x1234 and 0xFFFF.
    MeshPtr mesh(meshtest::meshFrom({facets[0], facets[2]}, {0x1234, 0xFFFF}));
    // Sets the high half of stored facet 1's attribute to 5 through the list that can be changed.
    mesh->indices()[1].attribute |= 0x00050000u;

    // With 0 the raw cross product is returned, and with 1 a unit normal. With 2.5, the checks
    // show a length of 2.5.
    const QVector<Vector3f> raw = mesh->facetNormals(0);
    QCOMPARE(raw.size(), 2);
    const QVector<Vector3f> unit = mesh->facetNormals(1);
    // The regular facet (0,0,0), (1,0,0), (0,1,0) and the sliver.
    const int regular = mesh->indexOfFacet(facets[0]);
    QVERIFY(regular >= 0);
    QCOMPARE(raw[regular], Vector3f(0, 0, 1)); // twice the area 0.5
    QCOMPARE(unit[regular], Vector3f(0, 0, 1));
    QCOMPARE(unit[1 - regular], Vector3f(0, 0, 0)); // the sliver has no direction
    QCOMPARE(mesh->facetNormals(2.5)[regular], Vector3f(0, 0, 2.5f));

    const QVector<quint32> attributes = mesh->attributes();
    QCOMPARE(attributes.size(), 2);
    // attributeWords(false) gives the low 16 bits given at build, attributeWords(true) the high 16
    // bits set above.
    QCOMPARE(mesh->attributeWords(false)[regular], quint16(0x1234));
    QCOMPARE(mesh->attributeWords(true)[regular], quint16(0));
    QCOMPARE(mesh->attributeWords(true)[1], quint16(5));
    QCOMPARE(attributes[1] >> 16, 5u);

    // facets(false) leaves each normal zero; facets(true) fills it in, and the corners follow the
    // stored a, b, c.
    const QVector<Facet> plain = mesh->facets(false);
    QCOMPARE(plain[regular].normal, Vector3f(0, 0, 0));
    const QVector<Facet> withNormals = mesh->facets(true);
    QCOMPARE(withNormals[regular].normal, Vector3f(0, 0, 1));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(withNormals[regular].vertex[k], mesh->vertices()[k == 0   ? mesh->indices()[regular].a
                                                                  : k == 1 ? mesh->indices()[regular].b
                                                                           : mesh->indices()[regular].c]);

    // Every facet takes 0x10021. In the mask only the low word 0x21 = 33 counts: word 1, bit 1.
    mesh->setAttribute(0x10021);
    for (const IndexedFacet &f : mesh->indices())
        QCOMPARE(f.attribute, 0x10021u);
    QCOMPARE(mesh->attributeMask()[1], ~2u);
    QCOMPARE(mesh->attributeMask()[0], 0xFFFFFFFFu);

    MeshPtr tetra(meshtest::meshFrom(meshtest::tetrahedron()));
    // One set of facets for each vertex; each corner of the tetrahedron is in 3 of its 4 facets.
    const QVector<QSet<int>> adjacency = tetra->vertexAdjacency();
    QCOMPARE(adjacency.size(), 4);
    for (const QSet<int> &facetsOfVertex : adjacency)
        QCOMPARE(facetsOfVertex.size(), 3);
}

void TestStlMesh::facetsMappedByMatrix()
{
    MeshPtr mesh(meshtest::meshFrom(meshtest::tetrahedron()));
    QMatrix4x4 mirror;
    mirror.scale(-1, 1, 1);
    // The corners are mapped without rewinding, so the mirror reverses the winding and the normal
    // is computed from the mapped corners.
    const QVector<Facet> mapped = mesh->facets(mirror);
    const QVector<Facet> plain = mesh->facets(true);
    QCOMPARE(mapped.size(), plain.size());
    for (int i = 0; i < mapped.size(); ++i) {
        // Same vertex order, so the normal follows the mirrored vertices.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(mapped[i].vertex[k],
                     Vector3f(-plain[i].vertex[k].x, plain[i].vertex[k].y, plain[i].vertex[k].z));
        QCOMPARE(mapped[i].normal, mapped[i].computedNormal());
    }
    // The identity matrix gives the same facets as facets(true).
    const QVector<Facet> same = mesh->facets(QMatrix4x4());
    QCOMPARE(same.size(), plain.size());
    QCOMPARE(same[0].vertex[2], plain[0].vertex[2]);
}

void TestStlMesh::removeDuplicateFacets()
{
    const QVector<Vector3f> v = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    StlMesh mesh;
    mesh.setData(v, {indexedFacet(0, 1, 2, 1), indexedFacet(1, 2, 0, 2), indexedFacet(2, 0, 1, 3),
                     indexedFacet(0, 1, 3, 4)});
    // After rotation the first three are all (0,1,2): a run of three counts two duplicates.
    QCOMPARE(mesh.duplicateFacetCount(), 2);
    // Removal returns the number removed, and a second call finds nothing.
    QCOMPARE(mesh.removeDuplicateFacets(), 2);
    QCOMPARE(mesh.indices().size(), 2);
    QCOMPARE(mesh.indices()[0].attribute, 3u);
    QCOMPARE(mesh.indices()[1].attribute, 4u);
    QCOMPARE(mesh.duplicateFacetCount(), 0);
    QCOMPARE(mesh.removeDuplicateFacets(), 0);
    // The attribute set is not recomputed (the kept facets took the last attribute of their runs), so
    // only the lists are checked here.
    QUARN_CHECK_MESH(mesh, meshtest::ListsOnly);
    // The kept facets are (0,1,2) and (0,1,3).
    QVERIFY(mesh.indices()[0].a == 0 && mesh.indices()[1].c == 3);

    MeshPtr cube(meshtest::meshFrom(meshtest::unitCube()));
    // A closed cube has no repeated facet, so nothing is removed.
    QCOMPARE(cube->removeDuplicateFacets(), 0);
    QCOMPARE(cube->indices().size(), 12);
}

void TestStlMesh::torusIsClosed()
{
    meshtest::Torus torus(20000);
    // The torus gives close to the asked-for 20000 facets, within 400.
    QVERIFY(qAbs(torus.facetCount() - 20000) < 400);
    MeshPtr mesh(meshtest::meshFrom(torus.facets()));
    QUARN_CHECK_MESH(*mesh);
    QCOMPARE(mesh->indices().size(), int(torus.facetCount()));
    // The vertex count equals the torus's own, so every corner the facets share is merged into one
    // vertex.
    QCOMPARE(mesh->vertices().size(), int(torus.vertexCount()));
    QVERIFY(signedVolume(*mesh) > 0);
    // Within 1% of the ideal torus for both volume and area.
    QVERIFY(qAbs(mesh->volume() / torus.idealVolume() - 1) < 0.01);
    QVERIFY(qAbs(mesh->area() / torus.idealArea() - 1) < 0.01);
}

// A main without a GUI application; the moc include below is needed because the QObject class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestStlMesh)
#include "tst_stlmesh.moc"
