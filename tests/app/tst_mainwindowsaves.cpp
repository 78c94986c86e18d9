// What the window's saves write: every corner of a model as read, bit for bit, in every format and
// from the compress button, and the corners of a placed model computed once from the file in
// double. The files are read back by small readers of this test's own, written from the formats'
// layouts, so that the program's readers are not the judge of its writers.
#include "app/mainwindow.h"
#include "batch/processworkqueue.h"
#include "geom/formats/qrntestsupport.h"
#include "mainwindowfixture.h"
#include "meshbuilders.h"
#include "modaldialoganswerer.h"

#include <QAction>
#include <QDataStream>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

using widgettest::chooseFile;
using widgettest::chooseItem;
using widgettest::ModalDialogAnswerer;
using widgettest::retype;

namespace {

// A corner as the bits of its three coordinates, and a facet as its corners in winding order with
// its attribute word.
using Corner = std::array<quint32, 3>;
struct Face
{
    std::array<Corner, 3> corners;
    quint32 attribute = 0;
};

// The facets as sorted texts, each turned (winding kept) to start at its least corner: equal for two
// files that hold the same facets with the same corners and words, in any order.
QStringList facetTexts(const QVector<Face> &faces)
{
    QStringList texts;
    for (const Face &face : faces) {
        QStringList corners;
        for (const Corner &c : face.corners)
            corners << QStringLiteral("%1 %2 %3")
                           .arg(c[0], 8, 16, QLatin1Char('0'))
                           .arg(c[1], 8, 16, QLatin1Char('0'))
                           .arg(c[2], 8, 16, QLatin1Char('0'));
        const int first = int(std::min_element(corners.cbegin(), corners.cend()) - corners.cbegin());
        std::rotate(corners.begin(), corners.begin() + first, corners.end());
        texts << corners.join(QStringLiteral(", ")) + QStringLiteral(" #%1").arg(face.attribute);
    }
    texts.sort();
    return texts;
}

// The same with every corner mapped.
QVector<Face> mapped(QVector<Face> faces, const std::function<Corner(const Corner &)> &map)
{
    for (Face &face : faces) {
        for (Corner &c : face.corners)
            c = map(c);
    }
    return faces;
}

// A binary STL file: 80 header bytes, a count, then per facet a normal, three corners and a word.
QByteArray stlBytes(const QVector<Face> &faces)
{
    QByteArray bytes(80, ' ');
    bytes.replace(0, 13, "saves fixture");
    QDataStream out(&bytes, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(faces.size());
    for (const Face &face : faces) {
        out << quint32(0) << quint32(0) << quint32(0);
        for (const Corner &c : face.corners)
            out << c[0] << c[1] << c[2];
        out << quint16(face.attribute);
    }
    return bytes;
}

QVector<Face> readStl(const QByteArray &bytes)
{
    QVector<Face> faces;
    if (bytes.size() < 84)
        return faces;
    const quint32 count = qFromLittleEndian<quint32>(bytes.constData() + 80);
    if (bytes.size() != 84 + 50 * qint64(count))
        return faces;
    for (quint32 i = 0; i < count; ++i) {
        const char *record = bytes.constData() + 84 + 50 * i;
        Face face;
        for (int k = 0; k < 3; ++k) {
            for (int a = 0; a < 3; ++a)
                face.corners[k][a] = qFromLittleEndian<quint32>(record + 12 + 12 * k + 4 * a);
        }
        face.attribute = qFromLittleEndian<quint16>(record + 48);
        faces << face;
    }
    return faces;
}

// A PLY file with a vertex element (x, y, z as float, nothing else) and a face element (a list of
// corner indices, optionally an attribute word), in any of the three encodings.
class PlyReader
{
public:
    explicit PlyReader(const QByteArray &bytes)
        : m_bytes(bytes)
    {}

    QVector<Face> faces()
    {
        QVector<Face> result;
        if (!readHeader())
            return result;
        QVector<Corner> vertices;
        for (qint64 i = 0; i < m_vertexCount && m_ok; ++i) {
            Corner c{};
            for (int a = 0; a < 3; ++a)
                c[a] = floatBits();
            vertices << c;
        }
        for (qint64 i = 0; i < m_faceCount && m_ok; ++i) {
            Face face;
            for (const Property &p : m_faceProperties) {
                if (p.list) {
                    const quint64 n = integer(p.countType);
                    if (n != 3) {
                        m_ok = false;
                        break;
                    }
                    for (int k = 0; k < 3; ++k) {
                        const quint64 index = integer(p.type);
                        if (index >= quint64(vertices.size())) {
                            m_ok = false;
                            break;
                        }
                        face.corners[k] = vertices.at(int(index));
                    }
                } else {
                    const quint64 value = integer(p.type);
                    if (p.name == "attribute")
                        face.attribute = quint32(value);
                }
            }
            result << face;
        }
        skipBlanks();
        if (!m_ok || m_pos != m_bytes.size())
            return QVector<Face>();
        return result;
    }

private:
    struct Property
    {
        QByteArray name;
        QByteArray type;
        QByteArray countType;
        bool list = false;
    };

    bool readHeader()
    {
        const int end = m_bytes.indexOf("end_header\n");
        if (!m_bytes.startsWith("ply\n") || end < 0)
            return false;
        m_pos = end + 11;
        QByteArray element;
        for (const QByteArray &line : m_bytes.left(end).split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.value(0) == "format") {
                m_format = words.value(1);
            } else if (words.value(0) == "element") {
                element = words.value(1);
                (element == "vertex" ? m_vertexCount : m_faceCount) = words.value(2).toLongLong();
            } else if (words.value(0) == "property") {
                Property p;
                p.list = words.value(1) == "list";
                p.countType = p.list ? words.value(2) : QByteArray();
                p.type = p.list ? words.value(3) : words.value(1);
                p.name = words.last();
                if (element == "vertex" && (p.type != "float" || p.list))
                    return false;
                if (element == "face")
                    m_faceProperties << p;
            }
        }
        return m_format == "ascii" || m_format == "binary_little_endian" || m_format == "binary_big_endian";
    }

    bool ascii() const { return m_format == "ascii"; }

    QByteArray token()
    {
        skipBlanks();
        const int start = m_pos;
        while (m_pos < m_bytes.size() && quint8(m_bytes.at(m_pos)) > ' ')
            ++m_pos;
        if (m_pos == start)
            m_ok = false;
        return m_bytes.mid(start, m_pos - start);
    }

    void skipBlanks()
    {
        if (!ascii())
            return;
        while (m_pos < m_bytes.size() && quint8(m_bytes.at(m_pos)) <= ' ')
            ++m_pos;
    }

    quint64 raw(int size)
    {
        if (m_pos + size > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        const char *p = m_bytes.constData() + m_pos;
        m_pos += size;
        quint64 v = 0;
        for (int i = 0; i < size; ++i) {
            const int byte = m_format == "binary_big_endian" ? i : size - 1 - i;
            v = (v << 8) | quint8(p[byte]);
        }
        return v;
    }

    quint32 floatBits()
    {
        if (!ascii())
            return quint32(raw(4));
        const QByteArray text = token();
        char *end = nullptr;
        const double value = std::strtod(text.constData(), &end);
        m_ok = m_ok && end && *end == '\0';
        return meshtest::floatBits(float(value));
    }

    quint64 integer(const QByteArray &type)
    {
        if (ascii())
            return token().toULongLong(&m_ok);
        if (type == "uchar" || type == "uint8" || type == "char" || type == "int8")
            return raw(1);
        if (type == "ushort" || type == "uint16" || type == "short" || type == "int16")
            return raw(2);
        return raw(4);
    }

    QByteArray m_bytes;
    int m_pos = 0;
    bool m_ok = true;
    QByteArray m_format;
    qint64 m_vertexCount = 0;
    qint64 m_faceCount = 0;
    QVector<Property> m_faceProperties;
};

// A compressed file of version 7 with its vertices stored plain: inside the gzip member the magic,
// the version, 80 bytes of text, cipher number 0 and the vertex list, then the strips and the
// groups of loose facets, every triangle with a 16-bit word.
QVector<Face> readQrn(const QByteArray &file)
{
    const QByteArray bytes = qrntest::gunzip(file);
    QVector<Face> faces;
    int pos = 0;
    bool ok = true;
    const auto take = [&](int size) -> quint64 {
        if (pos + size > bytes.size()) {
            ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | quint8(bytes.at(pos + i));
        pos += size;
        return v;
    };
    if (!bytes.startsWith("QRNK"))
        return faces;
    pos = 4;
    if (take(4) != 7)
        return faces;
    pos += 80;
    if (take(2) != 0)
        return faces;
    QVector<Corner> vertices(int(take(4)));
    for (Corner &c : vertices) {
        for (quint32 &a : c)
            a = quint32(take(4));
    }
    if ((take(2) & 7) != 1)
        return faces;
    const auto corner = [&](quint64 index) {
        if (index >= quint64(vertices.size())) {
            ok = false;
            return Corner{};
        }
        return vertices.at(int(index));
    };
    // Each element from the third closes a triangle with the two before it, every second one
    // turned, so that all keep the strip's winding.
    for (quint64 strips = take(4); strips > 0 && ok; --strips) {
        const quint64 length = take(4);
        std::array<quint64, 2> window{take(4), take(4)};
        for (quint64 k = 2; k < length && ok; ++k) {
            const quint64 next = take(4);
            Face face;
            face.corners = {corner(window[0]), corner(window[1]), corner(next)};
            face.attribute = quint32(take(2));
            faces << face;
            window[k % 2 == 0 ? 0 : 1] = next;
        }
    }
    for (quint64 groups = take(4); groups > 0 && ok; --groups) {
        for (quint64 n = take(4) / 3; n > 0 && ok; --n) {
            Face face;
            for (Corner &c : face.corners)
                c = corner(take(4));
            face.attribute = quint32(take(2));
            faces << face;
        }
    }
    if (!ok || pos != bytes.size())
        return QVector<Face>();
    return faces;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The facets of a saved file by its suffix.
QVector<Face> facesOf(const QString &path)
{
    const QByteArray bytes = readAll(path);
    if (path.endsWith(QLatin1String(".qrn")))
        return readQrn(bytes);
    if (path.endsWith(QLatin1String(".ply")))
        return PlyReader(bytes).faces();
    return readStl(bytes);
}

Corner cornerOf(const geom::Vector3f &v)
{
    return {meshtest::floatBits(v.x), meshtest::floatBits(v.y), meshtest::floatBits(v.z)};
}

QVector<Face> facesFrom(const QVector<geom::Facet> &facets)
{
    QVector<Face> faces;
    for (int i = 0; i < facets.size(); ++i) {
        Face face;
        for (int k = 0; k < 3; ++k)
            face.corners[k] = cornerOf(facets[i].vertex[k]);
        // note: words of both bytes and of every facet its own, so that a lost or moved one shows.
        face.attribute = quint32((0x9E37u * quint32(i + 1)) & 0xFFFFu);
        faces << face;
    }
    return faces;
}

// A box of 10 x 20 x 5 moved by (100.3, -7.77, 3.141): corners whose last bits a float centring
// and moving back changes.
QVector<Face> movedBox()
{
    QVector<geom::Facet> box = meshtest::box(geom::Vector3f(0, 0, 0), geom::Vector3f(10, 20, 5));
    for (geom::Facet &f : box) {
        for (geom::Vector3f &v : f.vertex)
            v = geom::Vector3f(float(v.x + 100.3), float(v.y - 7.77), float(v.z + 3.141));
    }
    return facesFrom(box);
}

// The L bracket of bench/cad as openscad exports it, from 0 to 60 in x: corners as a CAD program
// gives them, many with bits below the centre's last one. Read from openscad's ASCII STL by the
// words after "vertex"; empty when openscad cannot make it.
QVector<Face> openscadBracket()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bracket.stl"));
    QProcess openscad;
    openscad.start(QStringLiteral("openscad"),
                   {QStringLiteral("-o"), path, QStringLiteral(QUARN_BRACKET_SCAD)});
    if (!openscad.waitForFinished(60000) || openscad.exitCode() != 0)
        return {};
    QVector<Face> faces;
    Face face;
    int corners = 0;
    for (const QByteArray &line : readAll(path).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) != "vertex" || words.size() != 4)
            continue;
        for (int a = 0; a < 3; ++a)
            face.corners[corners][a] = meshtest::floatBits(std::strtof(words.at(a + 1).constData(), nullptr));
        if (++corners == 3) {
            face.attribute = quint32(faces.size() + 1);
            faces << face;
            corners = 0;
        }
    }
    return faces;
}

const quint32 quietNaN = 0x7fc00000u;
const quint32 quietNaNWithPayload = 0xffc12345u; // negative, with a payload
const quint32 signallingNaN = 0x7fa00001u;
const quint32 infinity = 0x7f800000u;
const quint32 negativeInfinity = 0xff800000u;
const quint32 negativeZero = 0x80000000u;

// A cube of 10 whose low x is -0, with corners that are not numbers (a quiet NaN, a negative one
// with a payload, a signalling one) and infinite ones, each in a facet of its own.
QVector<Face> notNumbers()
{
    QVector<geom::Facet> cube = meshtest::box(geom::Vector3f(0, 0, 0), geom::Vector3f(10, 10, 10));
    QVector<Face> faces = facesFrom(cube);
    for (Face &face : faces) {
        for (Corner &c : face.corners) {
            if (c[0] == 0)
                c[0] = negativeZero;
        }
    }
    faces[0].corners[1][2] = quietNaN;
    faces[2].corners[0][1] = quietNaNWithPayload;
    faces[4].corners[1][2] = signallingNaN;
    faces[6].corners[2][0] = infinity;
    faces[8].corners[0][2] = negativeInfinity;
    return faces;
}

// The fixture the row names; an empty list when its maker or file is not there.
QVector<Face> fixture(const QString &name)
{
    if (name == QLatin1String("box moved off the origin"))
        return movedBox();
    if (name == QLatin1String("openscad bracket from 0 to 60"))
        return openscadBracket();
    if (name == QLatin1String("corners not numbers and infinite"))
        return notNumbers();
    const QString bunny = qEnvironmentVariable("QUARN_BUNNY_STL");
    return bunny.isEmpty() ? QVector<Face>() : readStl(readAll(bunny));
}

// The saves of the window: the Save As filter and PLY encoding, or the compress button.
struct Save
{
    const char *name;
    const char *suffix;
    const char *filter;
    const char *encoding;
};

const Save saves[] = {
    {"stl", ".stl", "STL Files (*.stl)", nullptr},
    {"qrn", ".qrn", "Quarn Files (*.qrn)", nullptr},
    {"ply big-endian", ".ply", "Polygon Files (*.ply)", "Binary Big Endian"},
    {"ply little-endian", ".ply", "Polygon Files (*.ply)", "Binary Little Endian"},
    {"ply ascii", ".ply", "Polygon Files (*.ply)", "Text Ascii"},
    {"compress button", ".qrn", nullptr, nullptr},
};

const Save &saveNamed(const QString &name)
{
    for (const Save &save : saves) {
        if (name == QLatin1String(save.name))
            return save;
    }
    return saves[0];
}

// Saves the window's model under folder/saved + the suffix; its path.
QString saveAs(MainWindow &window, const QString &folder, const Save &save)
{
    const QString path = folder + QStringLiteral("/saved") + QLatin1String(save.suffix);
    ModalDialogAnswerer answerer(
        {chooseFile(path, save.filter ? QString::fromLatin1(save.filter) : QString()),
         chooseItem(save.encoding ? QString::fromLatin1(save.encoding) : QString())});
    const char *action = save.filter ? "action_Save_As" : "action_Quarn";
    window.findChild<QAction *>(QLatin1String(action))->trigger();
    return path;
}

// Text spells a number, not its bits: a NaN is written "nan", which every reader of the text
// takes for a quiet NaN without payload; finite values and infinities are spelled exactly.
Corner asText(const Corner &c)
{
    Corner out = c;
    for (quint32 &a : out) {
        if (std::isnan(meshtest::floatFromBits(a)))
            a = quietNaN;
    }
    return out;
}

void clickPanel(MainWindow &window, const char *button)
{
    QTest::mouseClick(window.findChild<QToolButton *>(QLatin1String(button)), Qt::LeftButton);
}

void typeInPanel(MainWindow &window, const char *field, const QString &text)
{
    retype(window.findChild<QLineEdit *>(QLatin1String(field)), text);
}

// A corner moved as the panel moves it below, computed here from the file's coordinate in double
// and rounded once; a coordinate that is not a number stays as it is.
Corner translated(const Corner &c)
{
    const std::array<double, 3> offset{100.3, -7.77, 3.141};
    Corner out = c;
    for (int a = 0; a < 3; ++a) {
        const float v = meshtest::floatFromBits(c[a]);
        if (!std::isnan(v))
            out[a] = meshtest::floatBits(float(double(v) + offset[a]));
    }
    return out;
}

// The plane of a mirror in x: the middle of the x extent, in float, of the facets whose corners are
// all finite points (the box of a mesh leaves the others out).
float centreX(const QVector<Face> &faces)
{
    float low = std::numeric_limits<float>::max();
    float high = -low;
    for (const Face &face : faces) {
        bool finite = true;
        for (const Corner &c : face.corners) {
            for (quint32 a : c)
                finite = finite && std::isfinite(meshtest::floatFromBits(a));
        }
        for (const Corner &c : face.corners) {
            const float x = meshtest::floatFromBits(c[0]);
            if (finite) {
                low = std::min(low, x);
                high = std::max(high, x);
            }
        }
    }
    return (low + high) / 2;
}

} // namespace

class TestMainWindowSaves : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void savesWriteTheCornersAsRead_data();
    void savesWriteTheCornersAsRead();
    void placedModelsAreComputedOnce_data();
    void placedModelsAreComputedOnce();
};

void TestMainWindowSaves::init()
{
    QSettings().clear();
}

void TestMainWindowSaves::savesWriteTheCornersAsRead_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("save");
    for (const char *model : {"box moved off the origin", "openscad bracket from 0 to 60",
                              "corners not numbers and infinite", "bunny"}) {
        for (const Save &save : saves)
            QTest::addRow("%s, %s", model, save.name)
                << QString::fromLatin1(model) << QString::fromLatin1(save.name);
    }
}

// A model opened and saved unchanged comes out with the corners and words of the file read.
void TestMainWindowSaves::savesWriteTheCornersAsRead()
{
    QFETCH(QString, model);
    QFETCH(QString, save);
    const QVector<Face> faces = fixture(model);
    if (faces.isEmpty())
        QSKIP("no openscad to make the bracket, or QUARN_BUNNY_STL names no binary STL file");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.stl"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stlBytes(faces)) > 0);
    file.close();
    // The fixture reads back as written.
    QCOMPARE(facetTexts(readStl(readAll(source))), facetTexts(faces));

    const auto window = widgettest::mainWindowWith(source);
    QVERIFY(window->hasCurrentFile());
    const Save &how = saveNamed(save);
    const QString saved = saveAs(*window, dir.path(), how);
    QVERIFY(QFileInfo::exists(saved));
    const QVector<Face> written = facesOf(saved);
    QCOMPARE(written.size(), faces.size());
    if (how.encoding && QByteArray(how.encoding) == "Text Ascii")
        QCOMPARE(facetTexts(written), facetTexts(mapped(faces, asText)));
    else
        QCOMPARE(facetTexts(written), facetTexts(faces));

    // The window and the batch's -compress write one model alike: the same content in the gzip
    // member.
    if (QLatin1String(how.suffix) == QLatin1String(".qrn")) {
        auto *jobs = new BatchJobList;
        BatchJob job;
        job.kind = BatchJob::Compress;
        job.source = QFileInfo(source);
        jobs->append(job);
        ProcessWorkQueue queue(jobs, nullptr);
        queue.run();
        QCOMPARE(queue.failedCount(), 0);
        const QByteArray batch = qrntest::gunzip(readAll(dir.filePath(QStringLiteral("source.qrn"))));
        QVERIFY(!batch.isEmpty());
        QVERIFY(qrntest::gunzip(readAll(saved)) == batch);
    }
}

void TestMainWindowSaves::placedModelsAreComputedOnce_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected"); // "translated", "mirrored" or "as read"
    for (const char *model :
         {"box moved off the origin", "openscad bracket from 0 to 60", "corners not numbers and infinite"}) {
        const QString name = QString::fromLatin1(model);
        QTest::addRow("%s, translated", model) << name << QStringList{"translate"} << "translated";
        QTest::addRow("%s, mirrored", model) << name << QStringList{"mirror"} << "mirrored";
        QTest::addRow("%s, translated and undone", model)
            << name << QStringList{"translate", "undo"} << "as read";
        QTest::addRow("%s, turned, mirrored, scaled, all undone", model)
            << name << QStringList{"rotate", "mirror", "scale", "undo", "undo", "undo"} << "as read";
        QTest::addRow("%s, translated, undone and redone", model)
            << name << QStringList{"translate", "undo", "redo"} << "translated";
    }
}

// A model moved or mirrored through the transform panel is saved with each corner computed from
// the file's coordinates in double and rounded once; undoing every step saves the file's bits.
void TestMainWindowSaves::placedModelsAreComputedOnce()
{
    QFETCH(QString, model);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    const QVector<Face> faces = fixture(model);
    if (faces.isEmpty())
        QSKIP("no openscad to make the bracket");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.stl"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stlBytes(faces)) > 0);
    file.close();
    const auto window = widgettest::mainWindowWith(source);
    QVERIFY(window->hasCurrentFile());

    for (const QString &step : steps) {
        if (step == QLatin1String("translate")) {
            typeInPanel(*window, "translateXLineEdit", QStringLiteral("100.3"));
            typeInPanel(*window, "translateYLineEdit", QStringLiteral("-7.77"));
            typeInPanel(*window, "translateZLineEdit", QStringLiteral("3.141"));
            clickPanel(*window, "translateUpToolButton");
        } else if (step == QLatin1String("mirror")) {
            clickPanel(*window, "mirrorXToolButton");
            clickPanel(*window, "applyMirrorToolButton");
        } else if (step == QLatin1String("rotate")) {
            typeInPanel(*window, "rotateLineEdit", QStringLiteral("33.3"));
            clickPanel(*window, "rotateUpToolButton");
        } else if (step == QLatin1String("scale")) {
            typeInPanel(*window, "scaleXLineEdit", QStringLiteral("1.7"));
            clickPanel(*window, "applyScaleToolButton");
        } else {
            // The Edit menu's entries, found by their shortcuts.
            const QKeySequence keys(step == QLatin1String("undo") ? QStringLiteral("Ctrl+Z")
                                                                  : QStringLiteral("Ctrl+Shift+Z"));
            QAction *entry = nullptr;
            for (QAction *candidate : window->findChild<QMenu *>(QStringLiteral("menu_Edit"))->actions()) {
                if (candidate->shortcut() == keys)
                    entry = candidate;
            }
            QVERIFY(entry && entry->isEnabled());
            entry->trigger();
        }
    }

    QVector<Face> wanted = faces;
    if (expected == QLatin1String("translated")) {
        wanted = mapped(faces, translated);
    } else if (expected == QLatin1String("mirrored")) {
        const double plane = centreX(faces);
        // The mirror turns the winding over: a facet's second and third corner change places.
        wanted = mapped(faces, [plane](const Corner &c) {
            Corner out = c;
            const float x = meshtest::floatFromBits(c[0]);
            if (!std::isnan(x))
                out[0] = meshtest::floatBits(float(2 * plane - double(x)));
            return out;
        });
        for (Face &face : wanted)
            std::swap(face.corners[1], face.corners[2]);
    }
    for (const char *save : {"stl", "compress button", "ply little-endian"}) {
        const QString saved = saveAs(*window, dir.path(), saveNamed(QLatin1String(save)));
        QVERIFY2(QFileInfo::exists(saved), save);
        const QVector<Face> written = facesOf(saved);
        QCOMPARE(written.size(), faces.size());
        QCOMPARE(facetTexts(written), facetTexts(wanted));
    }
}

int main(int argc, char *argv[])
{
    return widgettest::windowTestMain<TestMainWindowSaves>(argc, argv);
}

#include "tst_mainwindowsaves.moc"
