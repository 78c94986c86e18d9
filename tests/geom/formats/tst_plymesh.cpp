#include "geom/formats/plystream.h"
#include "geom/formats/stlreader.h"
#include "geom/mesh/stlmesh.h"
#include "meshbuilders.h"
#include "meshcheck.h"
#include "plysupport.h"
#include "stltestdata.h"

#include <QBuffer>
#include <QFile>
#include <QMetaType>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <stdexcept>
#include <sys/resource.h>

using geom::IndexedFacet;
using geom::PlyElement;
using geom::PlyProperty;
using geom::PlyStream;
using geom::StlMesh;
using geom::Vector3f;
using plytest::MessageLog;
using stltest::asciiStl;
using stltest::binaryStl;

namespace {

const PlyStream::Format formats[] = {PlyStream::Ascii, PlyStream::BinaryLittleEndian,
                                     PlyStream::BinaryBigEndian};

const char *formatName(PlyStream::Format format)
{
    return PlyStream::formatNames.at(format).constData();
}

std::unique_ptr<StlMesh> readStl(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    geom::StlReader reader(&buffer);
    return std::unique_ptr<StlMesh>(reader.read());
}

// A copy of mesh whose facets carry the given 32-bit attribute words.
std::unique_ptr<StlMesh> withAttributes(const StlMesh &mesh, const QVector<quint32> &attributes)
{
    QVector<IndexedFacet> facets = mesh.indices();
    for (int i = 0; i < facets.size(); ++i)
        facets[i].attribute = attributes.value(i % attributes.size());
    auto result = std::make_unique<StlMesh>();
    result->setData(mesh.vertices(), facets);
    return result;
}

QByteArray saveToBytes(const StlMesh &mesh, PlyStream::Format format,
                       const QByteArray &comment = QByteArray())
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    PlyStream stream(&buffer);
    stream.setFormat(PlyStream::FormatSpec(format, "1.0"));
    stream.setComment(comment, true);
    if (!stream.saveMesh(&mesh))
        return QByteArray();
    return bytes;
}

bool loadFromBytes(QByteArray bytes, StlMesh &mesh, QByteArray *comment = nullptr)
{
    QBuffer buffer(&bytes);
    PlyStream stream(&buffer);
    const bool ok = stream.loadMesh(&mesh);
    if (comment)
        *comment = stream.comment(true);
    return ok;
}

QVector<QVector<int>> triples(const StlMesh &mesh)
{
    QVector<QVector<int>> result;
    for (const IndexedFacet &f : mesh.indices())
        result.append({f.a, f.b, f.c, int(f.attribute)});
    return result;
}

bool sameVertices(const QVector<Vector3f> &a, const QVector<Vector3f> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
            return false;
    }
    return true;
}

bool sameFacets(const QVector<IndexedFacet> &a, const QVector<IndexedFacet> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].a != b[i].a || a[i].b != b[i].b || a[i].c != b[i].c || a[i].attribute != b[i].attribute)
            return false;
    }
    return true;
}

// A file of the given schema whose values are written by PlyStream's own value API, so that the
// same content can be had in every encoding.
QByteArray buildFile(PlyStream::Format format, const QList<PlyElement> &elements,
                     const QVector<double> &values)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    PlyStream stream(&buffer);
    stream.setFormat(PlyStream::FormatSpec(format, "1.0"));
    stream.setElements(elements);
    for (double v : values)
        stream.save(v);
    return stream.status() == QDataStream::Ok ? bytes : QByteArray();
}

// The values one after another in little-endian byte order.
template <typename T>
QByteArray littleEndian(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (T v : values) {
        char raw[sizeof(T)];
        qToLittleEndian(v, raw);
        bytes.append(raw, int(sizeof(T)));
    }
    return bytes;
}

// A PLY file of the vertices and faces (each a list of corners, "list uchar int vertex_indices")
// in the format; a vertexCount of 0 or more is written into the header in place of the data's.
QByteArray meshFile(PlyStream::Format format, const QVector<Vector3f> &vertices,
                    const QVector<QVector<int>> &faces, int vertexCount = -1)
{
    const QList<PlyElement> elements = {
        PlyElement("vertex", vertices.size(),
                   {PlyProperty(0, QMetaType::Float, "x"), PlyProperty(0, QMetaType::Float, "y"),
                    PlyProperty(0, QMetaType::Float, "z")}),
        PlyElement("face", faces.size(), {PlyProperty(QMetaType::UChar, QMetaType::Int, "vertex_indices")}),
    };
    QVector<double> values;
    for (const Vector3f &v : vertices)
        values << v.x << v.y << v.z;
    for (const QVector<int> &face : faces) {
        values << face.size();
        for (int corner : face)
            values << corner;
    }
    QByteArray bytes = buildFile(format, elements, values);
    if (vertexCount >= 0) {
        bytes.replace("\nelement vertex " + QByteArray::number(vertices.size()) + '\n',
                      "\nelement vertex " + QByteArray::number(vertexCount) + '\n');
    }
    return bytes;
}

// The unit cube's 8 vertices and 12 faces as the mesh holds them, or with the vertices in reverse
// order (the origin last) and the faces' corners renumbered to match.
void unitCubeLists(QVector<Vector3f> &vertices, QVector<QVector<int>> &faces, bool reversed = false)
{
    const std::unique_ptr<StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    vertices = cube->vertices();
    const int n = vertices.size();
    if (reversed)
        std::reverse(vertices.begin(), vertices.end());
    const auto place = [n, reversed](int i) { return reversed ? n - 1 - i : i; };
    faces.clear();
    for (const IndexedFacet &f : cube->indices())
        faces.append({place(f.a), place(f.b), place(f.c)});
}

// Fails reads or writes past `limit` bytes by throwing, as a broken driver or allocator might.
class ExplodingDevice : public QIODevice
{
public:
    ExplodingDevice(const QByteArray &data, qint64 limit)
        : m_data(data)
        , m_limit(limit)
    {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - pos());
        if (pos() + n > m_limit)
            throw std::runtime_error("device exploded");
        memcpy(out, m_data.constData() + pos(), size_t(qMax<qint64>(n, 0)));
        return qMax<qint64>(n, 0);
    }
    qint64 writeData(const char *, qint64 n) override
    {
        m_written += n;
        if (m_written > m_limit)
            throw std::runtime_error("device exploded");
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_limit;
    qint64 m_written = 0;
};

// Caps the address space for its lifetime, so that an allocation sized by a damaged count fails
// instead of passing unnoticed on an overcommitting system. Not under AddressSanitizer, which
// reserves far more address space for its shadow memory.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(qint64 extraBytes)
    {
#if !defined(__SANITIZE_ADDRESS__)
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &m_old) != 0)
            return;
        const QRegularExpression vmSize("VmSize:\\s+(\\d+) kB");
        const QRegularExpressionMatch match = vmSize.match(QString::fromLatin1(status.readAll()));
        if (!match.hasMatch())
            return;
        rlimit capped = m_old;
        capped.rlim_cur = rlim_t(match.captured(1).toLongLong() * 1024 + extraBytes);
        if (m_old.rlim_cur != RLIM_INFINITY && m_old.rlim_cur < capped.rlim_cur)
            return;
        m_active = setrlimit(RLIMIT_AS, &capped) == 0;
#else
        Q_UNUSED(extraBytes);
#endif
    }
    ~AddressSpaceCap()
    {
        if (m_active)
            setrlimit(RLIMIT_AS, &m_old);
    }

private:
    rlimit m_old{};
    bool m_active = false;
};

QString assimpProgram()
{
    return QStandardPaths::findExecutable("assimp");
}

// Runs assimp with the arguments; its standard output, or a null string when it failed.
QString runAssimp(const QStringList &arguments)
{
    QProcess process;
    process.start(assimpProgram(), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

int assimpFigure(const QString &info, const char *label)
{
    const QRegularExpression re(QLatin1String("\\n") + QLatin1String(label) + QLatin1String(":\\s+(\\d+)"));
    const QRegularExpressionMatch match = re.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The unit cube as an OBJ file of six quads, outward winding.
QByteArray cubeObj()
{
    return "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
           "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
}

} // namespace

class TestPlyMesh : public QObject
{
    Q_OBJECT

private slots:
    void saveSmallMesh();
    void schemaTypes_data();
    void schemaTypes();
    void wideIndices();
    void roundTrip_data();
    void roundTrip();
    void triangulation_data();
    void triangulation();
    void lostFacesAreCounted_data();
    void lostFacesAreCounted();
    void countsOffTheData_data();
    void countsOffTheData();
    void foreignProperties_data();
    void foreignProperties();
    void damagedFiles_data();
    void damagedFiles();
    void binaryPrefixesFail_data();
    void binaryPrefixesFail();
    void unreadableHeaderClearsMesh();
    void secondCall();
    void exceptionInTask();
    void progressWhileSaving();
    void assimpReadsOurFiles();
    void weReadAssimpFiles_data();
    void weReadAssimpFiles();
};

void TestPlyMesh::saveSmallMesh()
{
    StlMesh mesh;
    mesh.setData({Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)}, {IndexedFacet{0, 1, 2, 0}});
    QCOMPARE(saveToBytes(mesh, PlyStream::Ascii),
             QByteArray("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                        "property float z\nelement face 1\nproperty list uchar ushort vertex_indices\n"
                        "end_header\n0 0 0\n0 1 0\n1 0 0\n3 0 1 2\n"));
    QVERIFY(!PlyStream(nullptr).saveMesh(nullptr));
    QVERIFY(!PlyStream(nullptr).loadMesh(nullptr));
}

void TestPlyMesh::schemaTypes_data()
{
    QTest::addColumn<QVector<quint32>>("attributes");
    QTest::addColumn<QByteArray>("faceSchema");

    QTest::newRow("no attributes") << QVector<quint32>{0} << QByteArray("list uchar ushort vertex_indices");
    QTest::newRow("16-bit attributes")
        << QVector<quint32>{0, 5, 0} << QByteArray("list uchar ushort vertex_indices, ushort attribute");
    QTest::newRow("wider attribute") << QVector<quint32>{0, 5, 70000}
                                     << QByteArray("list uchar ushort vertex_indices, uint attribute");
}

void TestPlyMesh::schemaTypes()
{
    QFETCH(QVector<quint32>, attributes);
    QFETCH(QByteArray, faceSchema);

    std::unique_ptr<StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    std::unique_ptr<StlMesh> mesh = withAttributes(*cube, attributes);
    QBuffer buffer;
    PlyStream stream(&buffer);
    QVERIFY(stream.saveMesh(mesh.get()));
    QCOMPARE(plytest::describe(stream.elements()),
             "vertex 8: float x, float y, float z | face 12: " + faceSchema);
}

void TestPlyMesh::wideIndices()
{
    std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(meshtest::sheet(256, 256)));
    QCOMPARE(mesh->vertices().size(), 257 * 257);
    const QByteArray bytes = saveToBytes(*mesh, PlyStream::BinaryLittleEndian);
    QVERIFY(bytes.contains("\nproperty list uchar uint vertex_indices\n"));
    StlMesh loaded;
    QVERIFY(loadFromBytes(bytes, loaded));
    QVERIFY(sameVertices(loaded.vertices(), mesh->vertices()));
    QVERIFY(sameFacets(loaded.indices(), mesh->indices()));
}

void TestPlyMesh::roundTrip_data()
{
    QTest::addColumn<QByteArray>("stl");
    QTest::addColumn<QVector<quint32>>("attributes");
    QTest::addColumn<int>("format");

    const QVector<quint16> words = {0, 1, 2, 3, 0, 0xFFFF, 7, 8, 9, 10, 11, 12};
    const QByteArray binary = binaryStl(meshtest::unitCube(), words);
    const QByteArray ascii = asciiStl(meshtest::Torus(200).facets());
    const QByteArray empty; // stands for a mesh without facets
    for (PlyStream::Format format : formats) {
        QTest::addRow("binary STL with attribute words, %s", formatName(format))
            << binary << QVector<quint32>() << int(format);
        QTest::addRow("ASCII STL torus, %s", formatName(format))
            << ascii << QVector<quint32>() << int(format);
        QTest::addRow("attributes above 16 bits, %s", formatName(format))
            << binary << QVector<quint32>{0x12345, 0, 0x7FFFFFFF} << int(format);
        QTest::addRow("empty mesh, %s", formatName(format)) << empty << QVector<quint32>() << int(format);
    }
}

void TestPlyMesh::roundTrip()
{
    QFETCH(QByteArray, stl);
    QFETCH(QVector<quint32>, attributes);
    QFETCH(int, format);

    std::unique_ptr<StlMesh> source = stl.isEmpty() ? std::make_unique<StlMesh>() : readStl(stl);
    QVERIFY(source);
    if (!attributes.isEmpty())
        source = withAttributes(*source, attributes);
    QUARN_CHECK_MESH(*source);

    const QByteArray comment = "from part.stl\nquality 100% \xe9t\xe9";
    const QByteArray bytes = saveToBytes(*source, PlyStream::Format(format), comment);
    QVERIFY(!bytes.isEmpty());
    StlMesh loaded;
    QByteArray loadedComment;
    MessageLog log;
    QVERIFY(loadFromBytes(bytes, loaded, &loadedComment));
    QVERIFY2(log.messages().isEmpty(), qPrintable(log.messages().join('\n')));
    QUARN_CHECK_MESH(loaded);
    QVERIFY(sameVertices(loaded.vertices(), source->vertices()));
    QVERIFY(sameFacets(loaded.indices(), source->indices()));
    QCOMPARE(loaded.area(), source->area());
    QCOMPARE(loaded.volume(), source->volume());
    QCOMPARE(loadedComment, comment);
}

void TestPlyMesh::triangulation_data()
{
    QTest::addColumn<QByteArray>("faces");
    QTest::addColumn<QVector<QVector<int>>>("expected");
    QTest::addColumn<int>("warnings");

    QTest::newRow("quad") << QByteArray("4 0 1 2 3\n") << QVector<QVector<int>>{{0, 1, 3, 0}, {1, 2, 3, 0}}
                          << 1;
    QTest::newRow("pentagon") << QByteArray("5 0 1 2 3 4\n")
                              << QVector<QVector<int>>{{0, 1, 4, 0}, {1, 2, 3, 0}, {1, 3, 4, 0}} << 1;
    QTest::newRow("hexagon") << QByteArray("6 0 1 2 3 4 5\n")
                             << QVector<QVector<int>>{{0, 1, 5, 0}, {1, 2, 4, 0}, {1, 4, 5, 0}, {2, 3, 4, 0}}
                             << 1;
    QTest::newRow("two pentagons warn once")
        << QByteArray("5 0 1 2 3 4\n5 5 4 3 2 1\n")
        << QVector<QVector<int>>{{0, 1, 4, 0}, {1, 2, 3, 0}, {1, 3, 4, 0},
                                 {1, 4, 2, 0}, {1, 5, 4, 0}, {2, 4, 3, 0}}
        << 1;
    QTest::newRow("too few corners") << QByteArray("2 0 1\n0\n3 0 1 2\n")
                                     << QVector<QVector<int>>{{0, 1, 2, 0}} << 0;
}

void TestPlyMesh::triangulation()
{
    QFETCH(QByteArray, faces);
    QFETCH(QVector<QVector<int>>, expected);
    QFETCH(int, warnings);

    // Vertices ascending in z, so that their positions survive the mesh's ordering.
    QByteArray file = plytest::header("ascii", "element vertex 6\nproperty float x\nproperty float y\n"
                                               "property float z\nelement face " +
                                                   QByteArray::number(faces.count('\n')) +
                                                   "\nproperty list uchar int vertex_indices\n") +
                      "0 0 0\n1 0 1\n1 1 2\n0 1 3\n-1 1 4\n-1 0 5\n" + faces;
    StlMesh mesh;
    MessageLog log;
    QVERIFY(loadFromBytes(file, mesh));
    QCOMPARE(triples(mesh), expected);
    QCOMPARE(log.messages().count(
                 "warning: PlyStream.loadMesh faces with more than 3 vertices are assumed to be convex"),
             warnings);
    QCOMPARE(log.messages().size(), warnings);
}

void TestPlyMesh::lostFacesAreCounted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("facets");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("shortFaces");

    const QByteArray vertexSchema =
        "element vertex 6\nproperty float x\nproperty float y\nproperty float z\n";
    const auto ascii = [&vertexSchema](const QByteArray &faces) {
        return plytest::header("ascii", vertexSchema + "element face " +
                                            QByteArray::number(faces.count('\n')) +
                                            "\nproperty list uchar int vertex_indices\n") +
               "0 0 0\n1 0 1\n1 1 2\n0 1 3\n-1 1 4\n-1 0 5\n" + faces;
    };
    QTest::newRow("all within") << ascii("3 0 1 2\n3 0 2 3\n") << 2 << 0 << 0;
    QTest::newRow("past the end") << ascii("3 0 1 2\n3 0 1 6\n") << 1 << 1 << 0;
    QTest::newRow("negative") << ascii("3 0 1 2\n3 0 1 -1\n") << 1 << 1 << 0;
    QTest::newRow("two faces past the end") << ascii("3 0 1 2\n3 6 1 2\n3 0 1 60\n") << 1 << 2 << 0;
    // Split (0, 1, 9) and (9, 1, 2): both name the missing corner.
    QTest::newRow("quad with a missing corner") << ascii("4 0 1 2 9\n") << 0 << 2 << 0;
    // Split (0, 1, 4), (4, 1, 3) and (1, 9, 3): one does.
    QTest::newRow("pentagon with a missing corner") << ascii("5 0 1 9 3 4\n") << 2 << 1 << 0;
    const QByteArray binaryVertices =
        littleEndian<float>({0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 1, 3, -1, 1, 4, -1, 0, 5});
    QTest::newRow("past the end and above the signed range, binary")
        << plytest::header("binary_little_endian",
                           vertexSchema + "element face 3\nproperty list uchar uint vertex_indices\n") +
               binaryVertices + "\x03" + littleEndian<quint32>({0, 1, 2}) + "\x03" +
               littleEndian<quint32>({0, 1, 6}) + "\x03" + littleEndian<quint32>({0, 1, 0xFFFFFFFFu})
        << 1 << 2 << 0;

    // The cube with faces of fewer than three corners: none gives a facet, each is counted.
    QVector<Vector3f> vertices;
    QVector<QVector<int>> cube;
    unitCubeLists(vertices, cube);
    for (PlyStream::Format format : formats) {
        QTest::addRow("faces of 0, 1 and 2 corners, %s", formatName(format))
            << meshFile(format, vertices, cube + QVector<QVector<int>>{{}, {4}, {0, 1}}) << 12 << 0 << 3;
        QTest::addRow("face of 2 corners first, %s", formatName(format))
            << meshFile(format, vertices, QVector<QVector<int>>{{6, 7}} + cube) << 12 << 0 << 1;
        QTest::addRow("faces of 1 corner and past the end, %s", formatName(format))
            << meshFile(format, vertices, cube + QVector<QVector<int>>{{7}, {0, 1, 8}, {7}}) << 12 << 1 << 2;
        // Split (0, 1, 9), (9, 1, 2): two facets lost; the face of no corner is one face.
        QTest::addRow("quad past the end and a face of no corner, %s", formatName(format))
            << meshFile(format, vertices, cube + QVector<QVector<int>>{{0, 1, 2, 9}, {}}) << 12 << 2 << 1;
    }
}

// Facets whose face names a vertex the file does not have, and faces of fewer than three corners,
// are left out of the mesh, and counted, so that the caller can tell them.
void TestPlyMesh::lostFacesAreCounted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, facets);
    QFETCH(int, dropped);
    QFETCH(int, shortFaces);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    PlyStream stream(&buffer);
    StlMesh mesh;
    MessageLog log;
    QVERIFY2(stream.loadMesh(&mesh), qPrintable(log.messages().join('\n')));
    QCOMPARE(mesh.indices().size(), facets);
    QCOMPARE(stream.droppedFacetCount(), dropped);
    QCOMPARE(stream.shortFaceCount(), shortFaces);
    QUARN_CHECK_MESH(mesh);
}

void TestPlyMesh::countsOffTheData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("facets");
    QTest::addColumn<int>("shortFaces");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QStringList>("critical"); // the critical messages, in order

    const QString misfit = QStringLiteral("PlyStream.loadMesh the header's counts do not fit the data");
    const auto pastTheData = [](int length) {
        return QStringLiteral("PlyStream.load list length %1 exceeds the data left").arg(length);
    };
    // The cube's faces, as the mesh orders them, begin with (0, 1, 3) and (0, 2, 6); its last
    // vertex is (1, 1, 1), or the origin when reversed. Every face is 13 bytes in binary.
    QVector<Vector3f> vertices, reversed;
    QVector<QVector<int>> faces, reversedFaces;
    unitCubeLists(vertices, faces);
    unitCubeLists(reversed, reversedFaces, true);
    const QVector<QVector<int>> twoCorners = {{0, 1}};
    const QVector<QVector<int>> pastTheEnd = {{0, 1, 8}};
    // A ninth vertex, in binary the bytes 00 00 00 40 three times (little-endian).
    const QVector<Vector3f> withNinth = vertices + QVector<Vector3f>{Vector3f(2, 2, 2)};

    const QStringList none;
    QTest::newRow("vertex count of the data, ascii")
        << meshFile(PlyStream::Ascii, vertices, faces, 8) << true << 12 << 0 << 0 << none;
    // The first face line is read as a vertex, and the last face finds no line.
    QTest::newRow("vertex count one above, ascii")
        << meshFile(PlyStream::Ascii, vertices, faces, 9) << false << 0 << 0 << 0 << none;
    QTest::newRow("vertex count two above, ascii")
        << meshFile(PlyStream::Ascii, vertices, faces, 10) << false << 0 << 0 << 0 << none;
    QTest::newRow("vertex count one above, last vertex unused, ascii")
        << meshFile(PlyStream::Ascii, withNinth, faces, 10) << false << 0 << 0 << 0 << none;
    // The last vertex line is read as a face of 1 corner (1 1 1) or none (0 0 0), and the last
    // face line is left.
    QTest::newRow("vertex count one below, ascii")
        << meshFile(PlyStream::Ascii, vertices, faces, 7) << false << 0 << 0 << 0 << QStringList{misfit};
    QTest::newRow("vertex count one below, origin last, ascii")
        << meshFile(PlyStream::Ascii, reversed, reversedFaces, 7) << false << 0 << 0 << 0
        << QStringList{misfit};

    QTest::newRow("vertex count of the data, binary_little_endian")
        << meshFile(PlyStream::BinaryLittleEndian, vertices, faces, 8) << true << 12 << 0 << 0 << none;
    // A face's 13 bytes go 12 to the ninth vertex (and the next face's 11 to the tenth), its last
    // zero byte (and the next face's last two) to faces of no corner; the other faces are read as
    // they are and every byte is read. No face names the vertices made of face bytes, and from
    // the first of them the data reads as the twelve faces of the eight vertices left.
    QTest::newRow("vertex count one above, binary_little_endian")
        << meshFile(PlyStream::BinaryLittleEndian, vertices, faces, 9) << false << 0 << 0 << 0
        << QStringList{misfit};
    QTest::newRow("vertex count two above, binary_little_endian")
        << meshFile(PlyStream::BinaryLittleEndian, vertices, faces, 10) << false << 0 << 0 << 0
        << QStringList{misfit};
    // Two vertices that no face names, the unused ninth and the tenth made of face bytes: the
    // data reads as the faces from the tenth on.
    QTest::newRow("vertex count one above, last vertex unused, binary_little_endian")
        << meshFile(PlyStream::BinaryLittleEndian, withNinth, faces, 10) << false << 0 << 0 << 0
        << QStringList{misfit};
    // The bytes 00 00 80 3f of the coordinate 1 give faces of 0, 0 and 128 corners.
    QTest::newRow("vertex count one below, binary_little_endian")
        << meshFile(PlyStream::BinaryLittleEndian, vertices, faces, 7) << false << 0 << 0 << 0
        << QStringList{pastTheData(128)};
    // The origin's twelve zero bytes are the twelve faces the header counts, of no corner each,
    // and the faces are left behind them.
    QTest::newRow("vertex count one below, origin last, binary_little_endian")
        << meshFile(PlyStream::BinaryLittleEndian, reversed, reversedFaces, 7) << false << 0 << 0 << 0
        << QStringList{misfit};

    QTest::newRow("vertex count of the data, binary_big_endian")
        << meshFile(PlyStream::BinaryBigEndian, vertices, faces, 8) << true << 12 << 0 << 0 << none;
    // The low byte 3 of the first face's last corner starts a face of 3 corners, the bytes after
    // it lists of 6 and more corners, the last of 5 past the data.
    QTest::newRow("vertex count one above, binary_big_endian")
        << meshFile(PlyStream::BinaryBigEndian, vertices, faces, 9) << false << 0 << 0 << 0
        << QStringList{pastTheData(5)};
    QTest::newRow("vertex count two above, binary_big_endian")
        << meshFile(PlyStream::BinaryBigEndian, vertices, faces, 10) << false << 0 << 0 << 0
        << QStringList{pastTheData(5)};
    QTest::newRow("vertex count one above, last vertex unused, binary_big_endian")
        << meshFile(PlyStream::BinaryBigEndian, withNinth, faces, 10) << false << 0 << 0 << 0
        << QStringList{pastTheData(5)};
    // The bytes 3f 80 00 00 of the coordinate 1: a face of 63 corners.
    QTest::newRow("vertex count one below, binary_big_endian")
        << meshFile(PlyStream::BinaryBigEndian, vertices, faces, 7) << false << 0 << 0 << 0
        << QStringList{pastTheData(63)};
    QTest::newRow("vertex count one below, origin last, binary_big_endian")
        << meshFile(PlyStream::BinaryBigEndian, reversed, reversedFaces, 7) << false << 0 << 0 << 0
        << QStringList{misfit};

    for (PlyStream::Format format : formats) {
        const bool ascii = format == PlyStream::Ascii;
        // Well-formed files that lose faces read whole, in every encoding. An unused vertex's
        // bytes do not read as faces: in binary, 00 00 00 40 starts a face of no corner.
        QTest::addRow("face of 2 corners, last vertex named by none, %s", formatName(format))
            << meshFile(format, withNinth, faces + twoCorners) << true << 12 << 1 << 0 << none;
        // The last vertex is named, if only by a face that gives no facet.
        QTest::addRow("face of 2 corners naming the last vertex, %s", formatName(format))
            << meshFile(format, withNinth, faces + QVector<QVector<int>>{{0, 8}}) << true << 12 << 1 << 0
            << none;
        // The edges of a file that holds no facet, vertices 6 and 7 named by none.
        QTest::addRow("faces of 2 corners only, %s", formatName(format))
            << meshFile(format, vertices, {{0, 1}, {2, 3}, {4, 5}}) << true << 0 << 3 << 0 << none;
        // Behind the last element, a line end or padding is no record; in ASCII, neither is text.
        QTest::addRow("face past the end and a line end behind, %s", formatName(format))
            << meshFile(format, vertices, faces + pastTheEnd) + "\n"
            << true << 12 << 0 << 1 << none;
        QTest::addRow("face of 2 corners and padding behind, %s", formatName(format))
            << meshFile(format, vertices, faces + twoCorners) + (ascii ? " \r\n\t\n\n" : QByteArray(12, '\0'))
            << true << 12 << 1 << 0 << none;
        // A whole record behind the last element, the triangle (0, 0, 0), beside lost faces shows
        // a misfit; alone, it reads as ever.
        const QByteArray behind = ascii ? "3 0 0 0\n" : "\x03" + QByteArray(12, '\0');
        QTest::addRow("face of 2 corners and a face behind, %s", formatName(format))
            << meshFile(format, vertices, faces + twoCorners) + behind << false << 0 << 0 << 0
            << QStringList{misfit};
        QTest::addRow("face past the end and a face behind, %s", formatName(format))
            << meshFile(format, vertices, faces + pastTheEnd) + behind << false << 0 << 0 << 0
            << QStringList{misfit};
        QTest::addRow("a face behind a whole mesh, %s", formatName(format))
            << meshFile(format, vertices, faces) + behind << true << 12 << 0 << 0 << none;
    }
    QTest::newRow("text behind a face of 2 corners, ascii")
        << meshFile(PlyStream::Ascii, vertices, faces + twoCorners) + "\ncomment written by hand 2\n"
        << true << 12 << 1 << 0 << none;
}

// A header whose counts misalign the data reads the bytes of one element as another's: that is
// refused, not read as a mesh short of some faces; a well-formed file that loses faces reads as
// it always did. The header is read first, as the window does.
void TestPlyMesh::countsOffTheData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, facets);
    QFETCH(int, shortFaces);
    QFETCH(int, dropped);
    QFETCH(QStringList, critical);
    QVERIFY(!bytes.isEmpty());

    QBuffer buffer(&bytes);
    PlyStream stream(&buffer);
    StlMesh mesh;
    MessageLog log;
    QCOMPARE(stream.processHeader() && stream.loadMesh(&mesh), ok);
    QUARN_CHECK_MESH(mesh);
    QStringList criticals;
    for (const QString &m : log.messages()) {
        if (m.startsWith(QLatin1String("critical: ")))
            criticals << m.mid(10);
    }
    QCOMPARE(criticals, critical);
    if (!ok)
        return;
    QCOMPARE(mesh.indices().size(), facets);
    QCOMPARE(stream.shortFaceCount(), shortFaces);
    QCOMPARE(stream.droppedFacetCount(), dropped);
}

void TestPlyMesh::foreignProperties_data()
{
    QTest::addColumn<int>("format");
    for (PlyStream::Format format : formats)
        QTest::newRow(formatName(format)) << int(format);
}

void TestPlyMesh::foreignProperties()
{
    QFETCH(int, format);

    // Extra vertex scalars and lists, a corner list under another "vertex_ind" name, a uchar
    // attribute, extra face values and a trailing element of lists are all read over.
    const QList<PlyElement> elements = {
        PlyElement("vertex", 3,
                   {PlyProperty(0, QMetaType::Double, "z"), PlyProperty(0, QMetaType::Float, "nx"),
                    PlyProperty(QMetaType::UChar, QMetaType::Float, "tex"),
                    PlyProperty(0, QMetaType::Float, "x"), PlyProperty(0, QMetaType::Short, "y")}),
        PlyElement("face", 1,
                   {PlyProperty(0, QMetaType::Float, "quality"),
                    PlyProperty(QMetaType::Int, QMetaType::Int, "vertex_index"),
                    PlyProperty(0, QMetaType::UChar, "attribute"),
                    PlyProperty(QMetaType::UShort, QMetaType::Char, "rgb")}),
        PlyElement(
            "edge", 2,
            {PlyProperty(QMetaType::UChar, QMetaType::Int, "ends"), PlyProperty(0, QMetaType::Int, "w")}),
    };
    const QVector<double> values = {
        0.5,  9, 2, 1, 2, 1, 2, // vertex 0: z, nx, tex [1 2], x, y
        1.5,  9, 0, 4, 5,       // vertex 1
        2.5,  9, 1, 7, 6, 7,    // vertex 2
        0.25, 3, 0, 1, 2, 7, 3, 1, 2, 3, 2, 0, 1, 5, 0, 6,
    };
    const QByteArray bytes = buildFile(PlyStream::Format(format), elements, values);
    QVERIFY(!bytes.isEmpty());
    StlMesh mesh;
    QVERIFY(loadFromBytes(bytes, mesh));
    QUARN_CHECK_MESH(mesh);
    QVERIFY(
        sameVertices(mesh.vertices(), {Vector3f(1, 2, 0.5f), Vector3f(4, 5, 1.5f), Vector3f(6, 7, 2.5f)}));
    QCOMPARE(triples(mesh), QVector<QVector<int>>({{0, 1, 2, 7}}));

    // A scalar named vertex_indices is not a corner list: no facets.
    QByteArray scalar =
        plytest::header("ascii", "element vertex 3\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 1\nproperty int vertex_indices\n") +
        "0 0 0\n1 0 0\n0 1 0\n3\n";
    StlMesh none;
    QVERIFY(loadFromBytes(scalar, none));
    QCOMPARE(none.indices().size(), 0);

    // A further face element without a corner list gives no facets, not the last face again.
    QByteArray twoFaceElements =
        plytest::header("ascii", "element vertex 3\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                                 "element face 2\nproperty uchar attribute\n") +
        "0 0 0\n1 0 1\n0 1 2\n3 0 1 2\n5\n6\n"; // z ascending: indices stay
    StlMesh one;
    QVERIFY(loadFromBytes(twoFaceElements, one));
    QCOMPARE(triples(one), QVector<QVector<int>>({{0, 1, 2, 0}}));
}

void TestPlyMesh::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("facets");
    QTest::addColumn<QString>("message");

    const QByteArray vertexSchema =
        "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    const QByteArray le = "binary_little_endian";
    const auto leFloats = littleEndian<float>;
    const auto leUints = littleEndian<quint32>;
    const QByteArray leVertices = leFloats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const QByteArray asciiVertices = "0 0 0\n1 0 0\n0 1 0\n";
    const QByteArray uintFaces = "property list uint uint vertex_indices\n";

    QTest::newRow("huge list length, binary")
        << plytest::header(le, vertexSchema + "element face 2\n" + uintFaces) + leVertices +
               leUints({3, 0, 1, 2, 0x7FFFFFFF, 0, 1, 2})
        << false << 1 << "PlyStream.load list length 2147483647 exceeds the data left";
    QTest::newRow("huge list length, ascii")
        << plytest::header("ascii", vertexSchema + "element face 2\n" + uintFaces) + asciiVertices +
               "3 0 1 2\n4000000000 0 1 2\n"
        << false << 1 << "PlyStream.load invalid list length -294967296";
    QTest::newRow("huge vertex count")
        << plytest::header(le,
                           "element vertex 2000000000\nproperty float x\nproperty float y\nproperty float z\n"
                           "element face 1\n" +
                               uintFaces) +
               leVertices
        << false << 0 << QString();
    QTest::newRow("huge face count, binary")
        << plytest::header(le, vertexSchema + "element face 2000000000\n" + uintFaces) + leVertices +
               leUints({3, 0, 1, 2})
        << false << 1 << QString();
    QTest::newRow("huge face count, ascii")
        << plytest::header("ascii", vertexSchema + "element face 2000000000\n" + uintFaces) + asciiVertices +
               "3 0 1 2\n"
        << false << 1 << QString();
    QTest::newRow("count-0 elements")
        << plytest::header(le, "element vertex 0\nproperty float x\nelement face 0\n" + uintFaces) << true
        << 0 << QString();
    QTest::newRow("count-0 elements, ascii")
        << plytest::header("ascii", "element edge 0\nproperty int w\nelement vertex 0\nproperty float x\n"
                                    "element face 0\n" +
                                        uintFaces)
        << true << 0 << QString();
    QTest::newRow("count-0 element between")
        << plytest::header("ascii", vertexSchema +
                                        "element edge 0\nproperty list uchar int e\nelement face 1\n" +
                                        uintFaces) +
               asciiVertices + "3 0 1 2\n"
        << true << 1 << QString();
    QTest::newRow("cut inside face data, binary")
        << plytest::header(le, vertexSchema + "element face 2\n" + uintFaces) + leVertices +
               leUints({3, 0, 1, 2, 3, 2}).chopped(2)
        << false << 1 << QString();
    QTest::newRow("cut inside face data, ascii")
        << plytest::header("ascii", vertexSchema + "element face 2\n" + uintFaces) + asciiVertices +
               "3 0 1 2\n3 2 1"
        << false << 1 << QString();
    QTest::newRow("cut inside vertex data")
        << plytest::header(le, vertexSchema + "element face 1\n" + uintFaces) + leVertices.left(17) << false
        << 0 << QString();
    QByteArray junk;
    for (int i = 0; i < 65536; ++i)
        junk += char((i * 131 + 7) % 251);
    QTest::newRow("header that never ends")
        << "ply\nformat binary_little_endian 1.0\n" + vertexSchema + "element face 1\n" + uintFaces + junk
        << false << 0 << QString();
    QTest::newRow("header of one line") << QByteArray("ply\n") << false << 0 << QString();
    QTest::newRow("wrong format line")
        << "ply\nformat binary_little 1.0\n" + vertexSchema + "end_header\n" + leVertices << false << 0
        << "PlyStream.loadHeader invalid line 2: format binary_little 1.0";
    QTest::newRow("corrupt ascii number")
        << plytest::header("ascii", vertexSchema + "element face 1\n" + uintFaces) +
               "0 0 0\n1 0 0\n0 1 zero\n3 0 1 2\n"
        << false << 0 << QString();
}

void TestPlyMesh::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, facets);
    QFETCH(QString, message);

    StlMesh mesh;
    MessageLog log;
    {
        AddressSpaceCap cap(qint64(1) << 30);
        QCOMPARE(loadFromBytes(bytes, mesh), ok);
    }
    QCOMPARE(mesh.indices().size(), facets);
    QUARN_CHECK_MESH(mesh);
    QVERIFY2(!log.contains("PlyStream: "), qPrintable(log.messages().join('\n')));
    if (!message.isEmpty())
        QVERIFY2(log.contains(message), qPrintable(log.messages().join('\n')));
}

void TestPlyMesh::binaryPrefixesFail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("facets");

    const std::unique_ptr<StlMesh> tetrahedron(meshtest::meshFrom(meshtest::tetrahedron()));
    const std::unique_ptr<StlMesh> withWords = withAttributes(*tetrahedron, {1, 0, 70000, 2});
    // The faces are followed by an element that the mesh reads over, so that a cut behind the
    // last facet still falls inside the file's data.
    const QList<PlyElement> trailing = {
        PlyElement("vertex", 3,
                   {PlyProperty(0, QMetaType::Float, "x"), PlyProperty(0, QMetaType::Float, "y"),
                    PlyProperty(0, QMetaType::Float, "z")}),
        PlyElement("face", 1, {PlyProperty(QMetaType::UChar, QMetaType::Int, "vertex_indices")}),
        PlyElement("edge", 2, {PlyProperty(QMetaType::UChar, QMetaType::Int, "ends")}),
    };
    const QVector<double> values = {0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0, 1, 2, 2, 0, 1, 2, 1, 2};
    for (PlyStream::Format format : {PlyStream::BinaryLittleEndian, PlyStream::BinaryBigEndian}) {
        QTest::addRow("mesh with attributes, %s", formatName(format)) << saveToBytes(*withWords, format) << 4;
        QTest::addRow("element behind the faces, %s", formatName(format))
            << buildFile(format, trailing, values) << 1;
    }
}

// A binary file holds exactly the bytes its header counts, so every proper prefix is damaged: the
// load must fail, whatever of the mesh it read before the cut, and leave a sound mesh. Both roads
// are taken: the mesh load alone, and the header first, as the window reads a file.
void TestPlyMesh::binaryPrefixesFail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, facets);

    QVERIFY(!bytes.isEmpty());
    StlMesh whole;
    QVERIFY(loadFromBytes(bytes, whole));
    QCOMPARE(whole.indices().size(), facets);

    MessageLog log;
    for (int n = 0; n < bytes.size(); ++n) {
        QByteArray prefix = bytes.left(n);
        const QString where = QString("prefix of %1 bytes").arg(n);
        StlMesh mesh;
        QVERIFY2(!loadFromBytes(prefix, mesh), qPrintable(where));
        QVERIFY(mesh.indices().size() <= facets);
        QUARN_CHECK_MESH(mesh);

        QBuffer buffer(&prefix);
        PlyStream stream(&buffer);
        StlMesh headerFirst;
        QVERIFY2(!(stream.processHeader() && stream.loadMesh(&headerFirst)), qPrintable(where));
        QUARN_CHECK_MESH(headerFirst);
    }
    QVERIFY2(!log.contains("PlyStream: "), qPrintable(log.messages().join('\n')));
}

void TestPlyMesh::unreadableHeaderClearsMesh()
{
    std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(meshtest::unitCube()));
    QVERIFY(!loadFromBytes("solid cube\nendsolid cube\n", *mesh));
    QCOMPARE(mesh->vertices().size(), 0);
    QCOMPARE(mesh->indices().size(), 0);
}

void TestPlyMesh::secondCall()
{
    std::unique_ptr<StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    const QByteArray once = saveToBytes(*cube, PlyStream::BinaryBigEndian);

    // Saving twice, or after a header written by hand, leaves one complete file.
    QByteArray twice;
    QBuffer buffer(&twice);
    PlyStream writer(&buffer);
    writer.setFormat(PlyStream::FormatSpec(PlyStream::BinaryBigEndian, "1.0"));
    writer.setElements({PlyStream::defaultVertexElement, PlyStream::defaultFaceElement});
    QVERIFY(writer.processHeader());
    QVERIFY(writer.saveMesh(cube.get()));
    QVERIFY(writer.saveMesh(cube.get()));
    QCOMPARE(twice, once);

    // Loading twice reads the file again from its start; the comment is not doubled.
    QByteArray bytes = saveToBytes(*cube, PlyStream::Ascii, "note");
    QBuffer in(&bytes);
    PlyStream reader(&in);
    QVERIFY(reader.processHeader());
    StlMesh first, second;
    QVERIFY(reader.loadMesh(&first));
    QVERIFY(reader.loadMesh(&second));
    QVERIFY(sameFacets(first.indices(), cube->indices()));
    QVERIFY(sameFacets(second.indices(), cube->indices()));
    QCOMPARE(reader.comment(), QByteArray("note"));
}

void TestPlyMesh::exceptionInTask()
{
    std::unique_ptr<StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    const QByteArray bytes = saveToBytes(*cube, PlyStream::Ascii);

    MessageLog log;
    ExplodingDevice input(bytes, bytes.indexOf("end_header") + 20);
    QVERIFY(input.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    PlyStream reader(&input);
    StlMesh mesh;
    QFuture<bool> loading = QtConcurrent::run(&reader, &PlyStream::loadMesh, &mesh);
    QCOMPARE(loading.result(), false);
    QCOMPARE(log.messages(), QStringList{"critical: PlyStream: device exploded"});
    QVERIFY(reader.status() != QDataStream::Ok);

    log.clear();
    ExplodingDevice output(QByteArray(), 200);
    QVERIFY(output.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    PlyStream writer(&output);
    QFuture<bool> saving =
        QtConcurrent::run(&writer, &PlyStream::saveMesh, static_cast<const StlMesh *>(cube.get()));
    QCOMPARE(saving.result(), false);
    QCOMPARE(log.messages(), QStringList{"critical: PlyStream: device exploded"});
}

void TestPlyMesh::progressWhileSaving()
{
    std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(meshtest::Torus(20000).facets()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    PlyStream writer(&buffer);
    writer.setFormat(PlyStream::FormatSpec(PlyStream::Ascii, "1.0"));
    QFuture<bool> saving =
        QtConcurrent::run(&writer, &PlyStream::saveMesh, static_cast<const StlMesh *>(mesh.get()));
    QVERIFY(plytest::progressRisesSteadily(writer, [&saving] { return saving.isFinished(); }));
    QVERIFY(saving.result());
    QCOMPARE(writer.progress(), 1.0f);
}

void TestPlyMesh::assimpReadsOurFiles()
{
    if (assimpProgram().isEmpty())
        QSKIP("assimp is not installed (Debian package assimp-utils)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<StlMesh> torus(meshtest::meshFrom(meshtest::Torus(400).facets()));
    std::unique_ptr<StlMesh> mesh = withAttributes(*torus, {0, 3, 70000});
    for (PlyStream::Format format : formats) {
        const QString path = dir.filePath(QStringLiteral("torus-%1.ply").arg(formatName(format)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        PlyStream stream(&file);
        stream.setFormat(PlyStream::FormatSpec(format, "1.0"));
        QVERIFY(stream.saveMesh(mesh.get()));
        file.close();

        const QString info = runAssimp({"info", path});
        QVERIFY2(!info.isEmpty(), formatName(format));
        QCOMPARE(assimpFigure(info, "Vertices"), mesh->vertices().size());
        QCOMPARE(assimpFigure(info, "Faces"), mesh->indices().size());
    }
}

void TestPlyMesh::weReadAssimpFiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("exporter");
    QTest::addColumn<int>("warnings");

    for (const char *exporter : {"ply", "plyb"}) {
        QTest::addRow("STL, %s", exporter) << "cube.stl" << asciiStl(meshtest::unitCube()) << exporter << 0;
        QTest::addRow("OBJ quads, %s", exporter) << "cube.obj" << cubeObj() << exporter << 1;
    }
}

void TestPlyMesh::weReadAssimpFiles()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, content);
    QFETCH(QString, exporter);
    QFETCH(int, warnings);

    if (assimpProgram().isEmpty())
        QSKIP("assimp is not installed (Debian package assimp-utils)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile in(dir.filePath(source));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(content);
    in.close();
    const QString target = dir.filePath("out.ply");
    QVERIFY(!runAssimp({"export", in.fileName(), target, "-f" + exporter}).isNull());

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PlyStream stream(&file);
    QVERIFY(stream.processHeader());
    const int fileVertices = PlyStream::elementByName(stream.elements(), "vertex").count;
    StlMesh mesh;
    MessageLog log;
    QVERIFY(stream.loadMesh(&mesh));
    QCOMPARE(log.messages().size(), warnings);
    QUARN_CHECK_MESH(mesh, meshtest::AllowEqualVertices);
    QCOMPARE(mesh.indices().size(), 12);
    QCOMPARE(mesh.vertices().size(), fileVertices);
    QCOMPARE(mesh.bounds().min().x, 0.0f);
    QCOMPARE(mesh.bounds().min().y, 0.0f);
    QCOMPARE(mesh.bounds().min().z, 0.0f);
    QCOMPARE(mesh.bounds().max().x, 1.0f);
    QCOMPARE(mesh.bounds().max().y, 1.0f);
    QCOMPARE(mesh.bounds().max().z, 1.0f);
    QVERIFY(qAbs(mesh.area() - 6.0) < 1e-5);
    QVERIFY(qAbs(mesh.volume() - 1.0) < 1e-5);
}

QTEST_GUILESS_MAIN(TestPlyMesh)
#include "tst_plymesh.moc"
