/*
 * Tests the conversion of an StlMesh between its indexed facet list and a stripped form made of
 * triangle strips plus groups of leftover triangles, and back again. Helpers flatten a stripped
 * form into sorted oriented triples with the strip parity rule, render either form as a compact
 * string, and build meshes with varied attribute words so attributes are followed too.
 * checkRoundTrip is the shared check: it compares the expanded strips with the mesh's own triples,
 * bounds each strip's length, and rebuilds a mesh from the stripped form. Other tests cover
 * hand-built stripped forms, a file written by the admesh tool, and an allocation failure forced
 * by a data-size limit.
 */
#include "geom/formats/stlreader.h"
#include "geom/mesh/stlmesh.h"

#include "meshbuilders.h"
#include "meshcheck.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <algorithm>
#include <array>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC marks AddressSanitizer builds with __SANITIZE_ADDRESS__; Clang is asked through
// __has_feature, which is only tested once it is known to exist.
#define QUARN_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_HAS_ASAN 1
#endif
#endif
#ifndef QUARN_HAS_ASAN
// Every other build gets 0, so the flag can be tested with #if everywhere.
#define QUARN_HAS_ASAN 0
#endif

using geom::IndexedFacet;
using geom::StlMesh;
using geom::StrippedFacets;
using geom::StripVertex;
using geom::Vector3f;
using meshtest::indexedFacet;

namespace {

using Triple = std::array<qint32, 3>;

// Returns the triple after geom::rotateSmallestFirst has reordered it in place, so strip triangles
// can be compared with facets stored in that form.
Triple rotated(qint32 a, qint32 b, qint32 c)
{
    geom::rotateSmallestFirst(a, b, c);
    return {a, b, c};
}

// The oriented triangles of the stripped form, read with the strip parity rule on its own.
std::vector<Triple> expanded(const StrippedFacets &s)
{
    std::vector<Triple> out;
    for (int i = 0; i < s.stripCount(); ++i) {
        const StripVertex *strip = s.strip(i);
        // Each element from the third on closes one triangle with the two before it, so a strip of
        // n elements yields n - 2 triangles and strips under three yield none.
        for (int k = 2; k < s.stripLength(i); ++k) {
            const qint32 x = strip[k - 2].index, y = strip[k - 1].index, z = strip[k].index;
            // Triangles at odd positions have their first two corners swapped to keep one winding:
            // strip 0 1 2 3 gives (0, 1, 2) at k = 2 and (2, 1, 3), rotated to (1, 3, 2), at k =
            // 3.
            out.push_back(k % 2 == 0 ? rotated(x, y, z) : rotated(y, x, z));
        }
    }
    for (const QVector<IndexedFacet> &group : s.triangles) {
        for (const IndexedFacet &f : group)
            out.push_back(rotated(f.a, f.b, f.c));
    }
    // Sorting makes the result independent of strip and group order, so it can be compared with
    // triplesOf.
    std::sort(out.begin(), out.end());
    return out;
}

// Unlike expanded, the triples are not rotated, so the comparison in checkRoundTrip holds only
// when the mesh stores each facet already in the rotated form.
std::vector<Triple> triplesOf(const QVector<IndexedFacet> &facets)
{
    std::vector<Triple> out;
    for (const IndexedFacet &f : facets)
        out.push_back({f.a, f.b, f.c});
    std::sort(out.begin(), out.end());
    return out;
}

// Each strip element shows as index/attribute and each group facet as its three indices then
// /attribute, as in S[0/0 1/0 2/7 3/9].
QString describe(const StrippedFacets &s)
{
    QStringList parts;
    for (int i = 0; i < s.stripCount(); ++i) {
        QStringList elements;
        for (int k = 0; k < s.stripLength(i); ++k)
            elements << QStringLiteral("%1/%2").arg(s.strip(i)[k].index).arg(s.strip(i)[k].attribute);
        parts << QStringLiteral("S[%1]").arg(elements.join(QLatin1Char(' ')));
    }
    for (const QVector<IndexedFacet> &group : s.triangles) {
        QStringList facets;
        for (const IndexedFacet &f : group)
            facets << QStringLiteral("%1 %2 %3/%4").arg(f.a).arg(f.b).arg(f.c).arg(f.attribute);
        parts << QStringLiteral("G[%1]").arg(facets.join(QLatin1String(", ")));
    }
    return parts.join(QLatin1Char(' '));
}

QString describe(const QVector<IndexedFacet> &facets)
{
    QStringList out;
    for (const IndexedFacet &f : facets)
        out << QStringLiteral("%1 %2 %3/%4").arg(f.a).arg(f.b).arg(f.c).arg(f.attribute);
    return out.join(QLatin1String(", "));
}

QVector<Vector3f> points(int count)
{
    QVector<Vector3f> out;
    for (int i = 0; i < count; ++i)
        out.append(Vector3f(float(i % 5), float(i / 5), float(i)));
    return out;
}

// A copy of the mesh whose facet i carries a varied attribute word, upper bits included.
std::unique_ptr<StlMesh> withAttributes(const StlMesh &mesh)
{
    QVector<IndexedFacet> facets = mesh.indices();
    for (int i = 0; i < facets.size(); ++i)
        facets[i].attribute = (quint32(i) * 2654435761u) & 0x7FFFFFFFu;
    auto out = std::make_unique<StlMesh>();
    out->setData(mesh.vertices(), facets);
    return out;
}

// The facet list a round trip must give: repeated triples all carry the first one's word.
QVector<IndexedFacet> firstAttributeOfRepeats(QVector<IndexedFacet> facets)
{
    for (int i = 1; i < facets.size(); ++i) {
        // Only neighbours are compared, so repeats must sit next to each other as in a sorted
        // list; since facets[i - 1] was already updated, a run of three all end with the first
        // word.
        if (geom::sameTriple(facets[i], facets[i - 1]))
            facets[i].attribute = facets[i - 1].attribute;
    }
    return facets;
}

// Writes the facets as ASCII STL with every float written exactly.
bool writeAsciiStl(const QString &path, const QVector<geom::Facet> &facets)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "solid peer\n";
    // Nine significant digits are enough to write any float so that reading it back gives the same
    // value.
    const auto number = [](float v) { return QString::number(double(v), 'g', 9); };
    for (const geom::Facet &f : facets) {
        out << " facet normal " << number(f.normal.x) << ' ' << number(f.normal.y) << ' '
            << number(f.normal.z) << "\n  outer loop\n";
        for (const Vector3f &v : f.vertex)
            out << "   vertex " << number(v.x) << ' ' << number(v.y) << ' ' << number(v.z) << '\n';
        out << "  endloop\n endfacet\n";
    }
    out << "endsolid peer\n";
    // A failed write shows in the stream status, so the caller learns of it instead of reading a
    // short file.
    return out.status() == QTextStream::Ok;
}

#if !QUARN_HAS_ASAN
// A figure of /proc/self/status in kilobytes, or -1.
qint64 statusKilobytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    // -1 when the file cannot be read or no line starts with the key.
    return -1;
}

// note: large blocks always get mappings of their own, so that no room freed by earlier tests can
// serve the stripper when a test limits the data size.
const int largeBlocksMapped = mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif

} // namespace

class TestStlMeshStrip : public QObject
{
    Q_OBJECT

private slots:
    void twoFacets();
    void emptyMesh();
    void fromStrippedFacets_data();
    void fromStrippedFacets();
    void roundTrip_data();
    void roundTrip();
    void peerToolFile();
    void facetMissingFromList();
    void failureGivesEmptyResult();

private:
    void checkRoundTrip(const StlMesh &mesh);
};

void TestStlMeshStrip::twoFacets()
{
    StlMesh mesh;
    mesh.setData(points(4), {indexedFacet(0, 1, 2, 7), indexedFacet(1, 3, 2, 9)});
    const StrippedFacets s = mesh.toStrippedFacets();
    // The two facets share edge 1-2, so they form one strip of four; the first two elements carry
    // 0 and each later one carries the attribute of the triangle it closes.
    QCOMPARE(describe(s), QStringLiteral("S[0/0 1/0 2/7 3/9]"));

    StlMesh back;
    back.fromStrippedFacets(mesh.vertices(), s);
    QCOMPARE(describe(back.indices()), QStringLiteral("0 1 2/7, 1 3 2/9"));
    QUARN_CHECK_MESH(back);
}

void TestStlMeshStrip::emptyMesh()
{
    StlMesh mesh;
    const StrippedFacets s = mesh.toStrippedFacets();
    QCOMPARE(s.stripCount(), 0);
    QVERIFY(s.triangles.isEmpty());

    StlMesh back;
    // Three points but no facets: the rebuilt mesh keeps no vertices, since vertices that no facet
    // uses are dropped.
    back.fromStrippedFacets(points(3), s);
    QVERIFY(back.vertices().isEmpty());
    QVERIFY(back.indices().isEmpty());
    QUARN_CHECK_MESH(back);
}

Q_DECLARE_METATYPE(StrippedFacets)
Q_DECLARE_METATYPE(QVector<geom::Facet>)

void TestStlMeshStrip::fromStrippedFacets_data()
{
    QTest::addColumn<int>("vertexCount");
    QTest::addColumn<StrippedFacets>("stripped");
    QTest::addColumn<QString>("facets");

    const auto strip = [](std::initializer_list<std::pair<qint32, quint32>> elements) {
        QVector<StripVertex> out;
        for (const auto &e : elements) {
            StripVertex v;
            v.index = e.first;
            v.attribute = e.second;
            out.append(v);
        }
        return out;
    };

    StrippedFacets three;
    three.appendStrip(strip({{0, 0}, {1, 0}, {2, 5}}));
    QTest::newRow("strip of three") << 3 << three << "0 1 2/5";

    StrippedFacets shortStrips;
    shortStrips.appendStrip(strip({{0, 1}, {1, 1}}));
    shortStrips.appendStrip(strip({}));
    shortStrips.appendStrip(strip({{2, 0}, {0, 0}, {1, 4}}));
    QTest::newRow("strips under three add nothing") << 3 << shortStrips << "0 1 2/4";

    StrippedFacets unused;
    unused.appendStrip(strip({{4, 0}, {2, 0}, {6, 3}, {5, 8}}));
    // Vertices 0, 1 and 3 go; 2, 4, 5, 6 become 0, 1, 2, 3: facets (4, 2, 6) and (6, 2, 5).
    QTest::newRow("unused vertices dropped") << 7 << unused << "0 2 3/8, 0 3 1/3";

    StrippedFacets outside;
    // With three vertices, strip triangle (2, 1, 9) and group facets (-1, 0, 1) and (1, 2, 3) each
    // name an index outside 0..2 and are dropped; (0, 1, 2)/1 and (0, 2, 1)/6 remain.
    outside.appendStrip(strip({{0, 0}, {1, 0}, {2, 1}, {9, 2}}));
    outside.triangles = {{indexedFacet(0, 2, 1, 6), indexedFacet(-1, 0, 1, 6), indexedFacet(1, 2, 3, 7)}};
    QTest::newRow("indices outside dropped") << 3 << outside << "0 1 2/1, 0 2 1/6";

    StrippedFacets repeated;
    repeated.appendStrip(strip({{0, 0}, {1, 0}, {2, 1}, {0, 2}, {1, 3}}));
    // The result lists every triangle, repeats unmerged and each with its own attribute, ordered
    // by triple across strips and groups; (2, 1, 3) comes out as 1 3 2.
    repeated.triangles = {{indexedFacet(1, 2, 0, 4)}, {indexedFacet(2, 1, 3, 5)}};
    // The strip gives (0, 1, 2), (2, 1, 0) and (2, 0, 1), the first and the last the same triple.
    QTest::newRow("repeats and groups kept")
        << 4 << repeated << "0 1 2/1, 0 1 2/3, 0 1 2/4, 0 2 1/2, 1 3 2/5";
}

void TestStlMeshStrip::fromStrippedFacets()
{
    QFETCH(int, vertexCount);
    QFETCH(StrippedFacets, stripped);
    QFETCH(QString, facets);

    StlMesh mesh;
    mesh.fromStrippedFacets(points(vertexCount), stripped);
    QCOMPARE(describe(mesh.indices()), facets);
    QUARN_CHECK_MESH(mesh);
}

void TestStlMeshStrip::roundTrip_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<int>("invalidFacets");

    QTest::newRow("tetrahedron") << meshtest::tetrahedron() << 0;
    QTest::newRow("cube") << meshtest::unitCube() << 0;
    QTest::newRow("open strip") << meshtest::openStrip(11) << 0;
    QTest::newRow("open sheet") << meshtest::sheet(13, 7) << 0;
    QTest::newRow("reversed sheet") << meshtest::reversed(meshtest::sheet(5, 9)) << 0;
    QTest::newRow("torus") << meshtest::Torus(20000).facets() << 0;
    // The 1 is the number of facets meshFrom is expected to drop here, which roundTrip turns into
    // the warning it expects.
    QTest::newRow("degenerate facets") << meshtest::degenerateFacets() + meshtest::sheet(3, 3) << 1;
    QTest::newRow("repeated cube") << meshtest::repeatedCube() << 0;
    QTest::newRow("non-manifold fan") << meshtest::nonManifoldFan() + meshtest::unitCube() << 0;
    QTest::newRow("cube and its reverse")
        << meshtest::unitCube() + meshtest::reversed(meshtest::unitCube()) << 0;
}

void TestStlMeshStrip::roundTrip()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(int, invalidFacets);
    // The expected warning must be registered before meshFrom, which emits it; a count of one
    // takes the singular wording.
    if (invalidFacets > 0)
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(invalidFacets == 1
                           ? QStringLiteral("Clean indices dropped 1 item.")
                           : QStringLiteral("Clean indices dropped %1 items.").arg(invalidFacets)));
    std::unique_ptr<StlMesh> soup(meshtest::meshFrom(facets));
    QVERIFY(!soup->indices().isEmpty());
    // The round trip runs on a copy with varied attributes, so attribute handling is checked and
    // not only geometry.
    checkRoundTrip(*withAttributes(*soup));
}

void TestStlMeshStrip::checkRoundTrip(const StlMesh &mesh)
{
    const StrippedFacets s = mesh.toStrippedFacets();
    // Every facet of the mesh must appear in the stripped form as often as in the mesh, with its
    // orientation, and no other triangle may appear.
    QVERIFY(expanded(s) == triplesOf(mesh.indices()));
    for (int i = 0; i < s.stripCount(); ++i) {
        // Strips must hold 2 to 8 triangles and begin with two elements that close no triangle and
        // so carry attribute 0.
        QVERIFY(s.stripLength(i) >= 4 && s.stripLength(i) <= 10);
        QCOMPARE(s.strip(i)[0].attribute, 0u);
        QCOMPARE(s.strip(i)[1].attribute, 0u);
    }
    // A second conversion must give the identical result, element order and attributes included.
    QCOMPARE(describe(mesh.toStrippedFacets()), describe(s));

    StlMesh back;
    back.fromStrippedFacets(mesh.vertices(), s);
    // Rebuilding with the mesh's own vertices must keep them all, so the mesh is expected to hold
    // no unused vertex.
    QCOMPARE(back.vertices(), mesh.vertices());
    // Attributes come back per triple, so a repeated triple gets the word of its first occurrence.
    QCOMPARE(describe(back.indices()), describe(firstAttributeOfRepeats(mesh.indices())));
    QUARN_CHECK_MESH(back);
}

void TestStlMeshStrip::peerToolFile()
{
    const QString admesh = QStandardPaths::findExecutable(QStringLiteral("admesh"));
    // Without admesh on the search path the test is skipped rather than failed.
    if (admesh.isEmpty())
        QSKIP("admesh is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.stl"));
    const QString written = dir.filePath(QStringLiteral("peer.stl"));
    QVERIFY(writeAsciiStl(source, meshtest::Torus(3000).facets() + meshtest::sheet(4, 3)));

    QProcess peer;
    // admesh reads the ASCII file and writes it back as binary STL, so the reader gets a file
    // produced outside this code.
    peer.start(admesh, {QStringLiteral("--write-binary-stl=") + written, source});
    // waitForFinished takes milliseconds, so the tool gets a minute at most.
    QVERIFY(peer.waitForFinished(60000));
    QCOMPARE(peer.exitCode(), 0);

    QFile file(written);
    geom::StlReader reader(&file);
    std::unique_ptr<StlMesh> mesh(reader.read());
    QVERIFY(mesh);
    QCOMPARE(reader.format(), 1);
    QVERIFY(mesh->indices().size() >= 3000);
    checkRoundTrip(*mesh);
    // The first check keeps the attributes the reader produced; the second replaces them with
    // varied words.
    checkRoundTrip(*withAttributes(*mesh));
}

void TestStlMeshStrip::facetMissingFromList()
{
    // In attribute order the facet list no longer suits the search by triple: emitted triangles
    // go unfound, take attribute 0 and are never looked up past the end of the list.
    StlMesh strip;
    strip.setData(points(4), {indexedFacet(0, 1, 2, 9), indexedFacet(1, 3, 2, 7)});
    strip.sortIndices(0);
    // The strip still forms from the triples, but every element carries 0 because neither triangle
    // is found.
    QCOMPARE(describe(strip.toStrippedFacets()), QStringLiteral("S[3/0 2/0 1/0 0/0]"));

    StlMesh group;
    group.setData(points(6), {indexedFacet(0, 1, 2, 9), indexedFacet(3, 4, 5, 7)});
    group.sortIndices(0);
    // The group keeps both facets, each with 0 in place of 9 and 7.
    QCOMPARE(describe(group.toStrippedFacets()), QStringLiteral("G[3 4 5/0, 0 1 2/0]"));
}

void TestStlMeshStrip::failureGivesEmptyResult()
{
#if QUARN_HAS_ASAN
    QSKIP("a data-size limit cannot be combined with AddressSanitizer");
#else
    std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(meshtest::Torus(400000).facets()));
    const int vertexCount = mesh->vertices().size();
    const int facetCount = mesh->indices().size();
    // The critical message names the mesh's vertex and facet counts, which are read before the
    // limit is set.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("StlMesh: toStrippedFacets VertexCount(%1) "
                                                                  "IndicesCount(%2)")
                                                       .arg(vertexCount)
                                                       .arg(facetCount)));

    // note: the stripper's tables need tens of megabytes for this mesh; a data-size limit a few
    // megabytes above what the process holds now makes one of its allocations fail.
    const qint64 dataBytes = statusKilobytes("VmData:") * 1024;
    QVERIFY(dataBytes > 0);
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_DATA, &saved), 0);
    rlimit limited = saved;
    // The limit is the current data size plus 8 MiB; only the soft limit is lowered, so it can be
    // raised back.
    limited.rlim_cur = rlim_t(dataBytes + 8 * 1024 * 1024);
    QCOMPARE(setrlimit(RLIMIT_DATA, &limited), 0);
    const StrippedFacets s = mesh->toStrippedFacets();
    // The saved limits are restored right after the call and before any check, so a failing
    // comparison cannot leave later allocations under the limit.
    QCOMPARE(setrlimit(RLIMIT_DATA, &saved), 0);

    // A failed allocation yields an empty stripped form, with neither strips nor groups.
    QCOMPARE(s.stripCount(), 0);
    QVERIFY(s.triangles.isEmpty());
    // The read lock was released: a writer gets through.
    mesh->clear();
    QVERIFY(mesh->indices().isEmpty());
#endif
}

QTEST_GUILESS_MAIN(TestStlMeshStrip)
#include "tst_stlmesh_strip.moc"
