/*
 * Tests the STL reader on binary and ASCII files: good files, damaged ones, cut-off ones, and
 * files written by the writer or by admesh. Each case turns bytes or a file into a device and
 * reads it once through readDevice, which gathers the mesh, status flags, format and header into a
 * ReadResult. Expected results come from the test data builders in stltest and meshtest, and every
 * mesh that reads is checked for soundness with QUARN_CHECK_MESH. Format 1 is binary, 2 is ASCII
 * and 0 is neither. A failed read must give a null mesh, at least one status flag and no partial
 * result.
 */
#include "geom/formats/stlreader.h"
#include "geom/formats/stlwriter.h"
#include "geom/mesh/stlmesh.h"

#include "meshbuilders.h"
#include "meshcheck.h"
#include "messagecapture.h"
#include "stltestdata.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

using geom::Facet;
using geom::StlMesh;
using geom::StlReader;
using geom::Vector3f;
using meshtest::floatBits;

// Lets StlReader::Statuses be a QTest data column and be compared with QFETCH in the data-driven
// tests.
Q_DECLARE_METATYPE(StlReader::Statuses)

namespace {

// Everything one read yields, taken from the reader before it goes out of scope with its device.
struct ReadResult
{
    // Owns the mesh that read() returns; null when the read failed.
    std::unique_ptr<StlMesh> mesh;
    StlReader::Statuses status;
    // 0 until a read succeeds, 1 for binary and 2 for ASCII, as the tests below expect.
    int format = 0;
    QByteArray header;
};

// Makes one read() call and then queries the reader, so status, format and header describe that
// call. The raw mesh pointer is handed to the unique_ptr at once, so the caller owns it.
ReadResult readDevice(QIODevice *device)
{
    StlReader reader(device);
    ReadResult result;
    result.mesh.reset(reader.read());
    result.status = reader.status();
    result.format = reader.format();
    result.header = reader.header();
    return result;
}

// QBuffer needs a non-const QByteArray, so it gets a local copy and the caller's bytes stay const.
// The buffer is passed unopened, as readFile passes its file.
ReadResult readBytes(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    return readDevice(&buffer);
}

// The QFile is passed closed: writeThenRead and peerFiles need the reader to read such a file.
// deviceProblems shows a missing path ending in NotReadable.
ReadResult readFile(const QString &path)
{
    QFile file(path);
    return readDevice(&file);
}

// Status expected when a header or count names more data than the device holds.
const StlReader::Statuses truncated = StlReader::Truncated | StlReader::NotReadable;
// Status expected when the data is too short even for a header.
const StlReader::Statuses tooShort = StlReader::InvalidFormat | StlReader::NotReadable;

Vector3f v(float x, float y, float z)
{
    return Vector3f(x, y, z);
}

// The payload is ORed into the low bits of a fixed NaN pattern. Different payloads give NaNs whose
// bits differ, which signedZeroAndNaN uses to tell vertices apart by bits.
float nanWithPayload(quint32 payload)
{
    return meshtest::floatFromBits(0x7FC00000u | payload);
}

// Whole facets around vertex lines, three per facet, inside "solid NAME" and "endsolid NAME".
QByteArray solidOf(const QList<QByteArray> &vertexLines, const QByteArray &name = "s")
{
    // With the default name the first line is "solid s".
    QByteArray text = "solid " + name + "\n";
    // The condition stops before a partial group. With 12 lines, i takes 0, 3, 6 and 9 and gives
    // four facets; with 13 lines the last line is dropped.
    for (int i = 0; i + 2 < vertexLines.size(); i += 3)
        text += "facet normal 0 0 0\nouter loop\n" + vertexLines[i] + "\n" + vertexLines[i + 1] + "\n" +
                vertexLines[i + 2] + "\nendloop\nendfacet\n";
    return text + "endsolid " + name + "\n";
}

// Unit cube as ASCII with the solid name "cube". The line end can be changed, for example "\r\n"
// for CR LF rows.
QByteArray cubeText(const QByteArray &eol = "\n")
{
    return stltest::asciiStl(meshtest::unitCube(), "cube", eol);
}

// A comma-decimal C locale for LC_NUMERIC: an installed one, else one built with localedef into
// `dir`. Empty when none can be had.
QByteArray commaLocale(const QString &dir)
{
    // Several spellings are tried because systems name the same UTF-8 locale differently.
    const char *const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                      "nl_NL.UTF-8"};
    for (const char *name : candidates) {
        // Each probe is switched straight back to "C", so the process keeps the C numeric locale
        // until the test sets the found one itself.
        if (std::setlocale(LC_NUMERIC, name)) {
            std::setlocale(LC_NUMERIC, "C");
            return name;
        }
    }
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty())
        return QByteArray();
    QProcess process;
    // Compiles a de_DE locale into dir. The timeout allows for slow localedef runs.
    process.start(localedef, {"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    if (!process.waitForFinished(60000))
        return QByteArray();
    // Points the C library's locale lookup at dir, so setlocale can find the locale just compiled
    // there. The setlocale check below is the real test of success: a finished localedef process
    // may still have failed.
    qputenv("LOCPATH", dir.toLocal8Bit());
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return QByteArray();
    std::setlocale(LC_NUMERIC, "C");
    return "de_DE.UTF-8";
}

} // namespace

// One private slot per test case. Each *_data slot fills the table for the slot of the same name.
class TestStlReader : public QObject
{
    Q_OBJECT

private slots:
    void binaryFiles_data();
    void binaryFiles();
    void countFields_data();
    void countFields();
    void asciiFiles_data();
    void asciiFiles();
    void unitCube_data();
    void unitCube();
    void signedZeroAndNaN();
    void asciiSpecialNumbers();
    void numbersIgnoreLocale();
    void failedAsciiAttemptLeavesNoSolid();
    void sameMeshWhateverTheOrder();
    void writeThenRead();
    void prefixesFailCleanly();
    void damagedFilesDoNotCrash();
    void readsOnce();
    void deviceProblems();
    void peerFiles();
};

// Rows give raw bytes, the exact expected status, the facet count (-1 means no mesh) and the exact
// list of warnings.
void TestStlReader::binaryFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<StlReader::Statuses>("status");
    QTest::addColumn<int>("facets");
    QTest::addColumn<QStringList>("warnings");

    const QString alignment = QStringLiteral("Invalid STL data alignment");
    const QString small = QStringLiteral("STL smaller than minimum file size");
    const QVector<Facet> cube = meshtest::unitCube();
    // Four facets are the smallest count here that gives no minimum-size warning; the zero- and
    // one-facet rows do.
    const QVector<Facet> four = cube.mid(0, 4);

    // Empty and 40-byte inputs have no complete 80-byte header. 80 bytes have a header but no
    // 4-byte count field, so that case is reported as Truncated and not as InvalidFormat.
    QTest::newRow("empty device") << QByteArray() << tooShort << -1 << QStringList{alignment, small};
    QTest::newRow("half a header") << QByteArray(40, 'x') << tooShort << -1 << QStringList{alignment, small};
    QTest::newRow("no count") << QByteArray(80, 'x') << truncated << -1 << QStringList{alignment, small};
    QTest::newRow("count 0") << stltest::binaryStl({}) << StlReader::Statuses() << 0 << QStringList{small};
    QTest::newRow("one facet") << stltest::binaryStl(cube.mid(0, 1)) << StlReader::Statuses() << 1
                               << QStringList{small};
    QTest::newRow("four facets") << stltest::binaryStl(four) << StlReader::Statuses() << 4 << QStringList();
    // The count says 5 but four records follow, so the read is refused before any facet is read,
    // and without warnings.
    QTest::newRow("count one above the records")
        << stltest::binaryStl(four, {}, {}, 5) << truncated << -1 << QStringList();
    // Five stray bytes make no whole record: the alignment warning is given, and the four records
    // still read.
    QTest::newRow("stray bytes after the records")
        << stltest::binaryStl(four) + "stray" << StlReader::Statuses() << 4 << QStringList{alignment};
    // 0x40000000 is 1073741824, just above one billion, so the reader refuses it before looking
    // for that much data.
    QTest::newRow("count above a billion")
        << stltest::binaryStl(four, {}, {}, 0x40000000) << truncated << -1
        << QStringList{QStringLiteral("Will not attempt to read past 1 billion facets")};
    // Thirteen facets are written. The degenerate one, with two equal corners, is dropped with a
    // warning, leaving the cube's 12.
    QTest::newRow("facet with a repeated corner")
        << stltest::binaryStl(cube + QVector<Facet>{Facet(v(5, 5, 5), v(5, 5, 5), v(6, 6, 6))})
        << StlReader::Statuses() << 12 << QStringList{QStringLiteral("Clean indices dropped 1 item.")};
    // A header that begins with "solid" must not make the file read as ASCII: the ASCII attempt
    // fails and the binary attempt reads all 12 facets.
    QTest::newRow("solid header on a binary file")
        << stltest::binaryStl(cube, {}, "solid cube") << StlReader::Statuses() << 12 << QStringList();
    QTest::newRow("solid header and a line end")
        << stltest::binaryStl(cube, {}, "solid cube\nfacet normal 0 0 1\n") << StlReader::Statuses() << 12
        << QStringList();
    // Headers whose bytes pass as a solid's name: the ASCII attempt still fails, at the end of the
    // data (the cube's records hold no LF byte) or at the first line after an LF, and the file
    // reads as binary.
    QVERIFY(!stltest::binaryStl(cube).mid(80).contains('\n'));
    QTest::newRow("solid header with a UTF-8 name") << stltest::binaryStl(cube, {},
                                                                          "solid Halterung_Gr\xc3\xb6\xc3\x9f"
                                                                          "e_2")
                                                    << StlReader::Statuses() << 12 << QStringList();
    QTest::newRow("solid header of high and zero bytes")
        << stltest::binaryStl(cube, {}, "solid " + QByteArray(37, '\xe9') + QByteArray(37, '\0'))
        << StlReader::Statuses() << 12 << QStringList();
    QTest::newRow("solid header, a line end and high bytes")
        << stltest::binaryStl(cube, {}, "solid \xe9t\xe9\n\xe9t\xe9") << StlReader::Statuses() << 12
        << QStringList();
    QTest::newRow("solid header holding a whole empty solid")
        << stltest::binaryStl(cube, {}, "solid \xe9t\xe9\nendsolid \xe9t\xe9\n") << StlReader::Statuses()
        << 12 << QStringList();
}

// The message capture is created before the read, so warnings from both the ASCII and the binary
// attempt are compared in order.
void TestStlReader::binaryFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(StlReader::Statuses, status);
    QFETCH(int, facets);
    QFETCH(QStringList, warnings);

    meshtest::MessageCapture capture({QtWarningMsg});
    const ReadResult result = readBytes(bytes);
    QCOMPARE(capture.messages(), warnings);
    QCOMPARE(result.status, status);
    // A null mesh is expected exactly when the row says -1. Those rows stop here, after checking
    // status and warnings.
    QCOMPARE(bool(result.mesh), facets >= 0);
    if (facets < 0)
        return;
    QCOMPARE(result.format, 1);
    // A binary read reports the file's first 80 bytes unchanged as its header.
    QCOMPARE(result.header, bytes.left(80));
    QCOMPARE(result.mesh->indices().size(), facets);
    QUARN_CHECK_MESH(*result.mesh);
}

void TestStlReader::countFields_data()
{
    QTest::addColumn<qint64>("count");
    // A cube file is 84 + 12 * 50 = 684 bytes. Forty-nine stray bytes are one short of a 50-byte
    // record, so the record count stays 12.
    QTest::addColumn<int>("stray"); // bytes behind the twelve records of the unit cube
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("warnings");

    const QString alignment = QStringLiteral("Invalid STL data alignment");
    // Builds the exact warning text for a count below the 12 records, for example "STL facet count
    // 10 is below the file's whole records (12): all are read".
    const auto below = [](int count) {
        return QStringLiteral("STL facet count %1 is below the file's whole records (12): all are read")
            .arg(count);
    };
    QTest::newRow("count 0") << qint64(0) << 0 << true << QStringList{below(0)};
    QTest::newRow("count below the records") << qint64(10) << 0 << true << QStringList{below(10)};
    QTest::newRow("count of the records") << qint64(12) << 0 << true << QStringList();
    QTest::newRow("count above the records") << qint64(13) << 0 << false << QStringList();
    // With both stray bytes and a low count, the alignment warning comes first and the count
    // warning second.
    QTest::newRow("count below, stray bytes") << qint64(1) << 49 << true << QStringList{alignment, below(1)};
    QTest::newRow("count of the records, stray bytes") << qint64(12) << 49 << true << QStringList{alignment};
    // The stray bytes make up no record that the count could name.
    QTest::newRow("count above, stray bytes") << qint64(13) << 49 << false << QStringList{alignment};
}

// Every whole record is read, whatever the count field says below their number, and the reader
// says what the count field said; a count above the records is refused before any is read.
void TestStlReader::countFields()
{
    QFETCH(qint64, count);
    QFETCH(int, stray);
    QFETCH(bool, read);
    QFETCH(QStringList, warnings);
    const QVector<Facet> cube = meshtest::unitCube();
    // The stray bytes are 0x7f so that they are neither LF nor an ASCII line an attempt could take
    // for text.
    const QByteArray bytes = stltest::binaryStl(cube, {}, {}, count) + QByteArray(stray, '\x7f');

    meshtest::MessageCapture capture({QtWarningMsg});
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    StlReader reader(&buffer);
    const std::unique_ptr<StlMesh> mesh(reader.read());
    QCOMPARE(capture.messages(), warnings);
    QCOMPARE(bool(mesh), read);
    if (!read) {
        // A refused count gives the same status as a truncated file.
        QCOMPARE(reader.status(), truncated);
        return;
    }
    // countField reports the header's count as written, while recordCount reports the 12 records
    // found from the file size.
    QCOMPARE(reader.countField(), quint32(count));
    QCOMPARE(reader.recordCount(), quint32(cube.size()));
    QCOMPARE(mesh->indices().size(), cube.size());
    QCOMPARE(mesh->vertices().size(), 8);
    // The unit cube has six unit faces, so an area of exactly 6 shows that all 12 records were
    // read whole.
    QCOMPARE(mesh->area(), 6.0);
    QUARN_CHECK_MESH(*mesh);
}

void TestStlReader::asciiFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A vertex count is only checked when the file reads. Rows with -1 carry 0 there.
    QTest::addColumn<int>("facets"); // -1: not ASCII, the binary attempt fails
    QTest::addColumn<int>("vertices");

    const QVector<Facet> cube = meshtest::unitCube();
    const QByteArray lf = cubeText();
    const QByteArray crlf = cubeText("\r\n");

    QTest::newRow("LF") << lf << 12 << 8;
    QTest::newRow("CR LF") << crlf << 12 << 8;
    // The last "\n" is dropped, so the file ends right after the name of the end line.
    QTest::newRow("no final line end") << lf.chopped(1) << 12 << 8;
    QTest::newRow("end line without name") << stltest::asciiStl(cube, "cube", "\n", "endsolid") << 12 << 8;
    QTest::newRow("no end line") << stltest::asciiStl(cube, "cube", "\n", "") << 12 << 8;
    QTest::newRow("no name") << stltest::asciiStl(cube, "", "\n") << 12 << 8;
    QTest::newRow("empty lines after the end") << lf + "\n\n" << 12 << 8;
    QTest::newRow("white space after the end") << crlf + "  \r\n\t\r\n   " << 12 << 8;
    // Both solids go into one mesh, and their shared cube corners merge, which is why there are 8
    // vertices and not more.
    QTest::newRow("two solids, shared vertices")
        << stltest::asciiStl(cube.mid(0, 6), "a") + stltest::asciiStl(cube.mid(6), "b") << 12 << 8;
    QTest::newRow("two solids, blank line between")
        << stltest::asciiStl(cube.mid(0, 6), "a", "\r\n") + "\r\n" +
               stltest::asciiStl(cube.mid(6), "b", "\r\n")
        << 12 << 8;
    // The name is 700 bytes and the normal line has 600 spaces before its last number, so lines
    // longer than any short buffer must still parse. The row also has tabs inside "outer loop" and
    // the number written "1e0".
    QTest::newRow("tabs and long lines")
        << QByteArray("solid " + QByteArray(700, 'c') + "\n\tfacet normal 0 0 1" + QByteArray(600, ' ') +
                      "1\n\t outer \tloop\n\t vertex\t0 0 0\nvertex 1 0 0\nvertex 0 1e0 0\n endloop \n"
                      "endfacet\nendsolid t\n")
        << 1 << 3;
    QTest::newRow("blank lines inside a facet")
        << QByteArray("solid t\nfacet normal 0 0 1\n\nouter loop\nvertex 0 0 0\n \nvertex 1 0 0\n"
                      "vertex 0 1 0\nendloop\n\t\nendfacet\n\nendsolid t\n")
        << 1 << 3;
    QTest::newRow("blanks before the other lines")
        << QByteArray("solid t\n \t facet normal 0 0 1\n  outer loop\n\tvertex 0 0 0\n   vertex 1 0 0\n"
                      " vertex 0 1 0\n endloop\n\t endfacet\n  endsolid t\n")
        << 1 << 3;
    // The end line's name need not match the solid line's name, and the facet line may be a bare
    // "facet" with no normal.
    QTest::newRow("end line with another name")
        << QByteArray("solid a\nfacet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                      "endfacet\n  endsolid b\n")
        << 1 << 3;
    // Zero facets and zero vertices still give a mesh, because nothing in this file is cut off.
    QTest::newRow("empty solid") << QByteArray("solid\nendsolid\n") << 0 << 0;
    // The solid and end lines carry a name in the user's language, as CAD programs write it.
    const QByteArray utf8 = "Halterung_Gr\xc3\xb6\xc3\x9f"
                            "e_2";
    const QByteArray latin1 = "Halterung_Gr\xf6\xdf"
                              "e_2";
    QTest::newRow("UTF-8 name") << stltest::asciiStl(cube, utf8) << 12 << 8;
    QTest::newRow("UTF-8 name, CR LF") << stltest::asciiStl(cube, utf8, "\r\n") << 12 << 8;
    QTest::newRow("Latin-1 name") << stltest::asciiStl(cube, latin1) << 12 << 8;
    QTest::newRow("UTF-8 end line of another name")
        << stltest::asciiStl(cube, "a", "\n", "endsolid " + utf8) << 12 << 8;
    QTest::newRow("two solids of UTF-8 names")
        << stltest::asciiStl(cube.mid(0, 6), utf8) + stltest::asciiStl(cube.mid(6), latin1) << 12 << 8;
    // Bytes 0, 1, 0x7f and 0xff are allowed inside the solid name. The CR row near the end shows
    // that a CR there is not.
    QTest::newRow("control bytes in the name")
        << stltest::asciiStl(cube, QByteArray("a\0b\x01\x7f\xff", 6)) << 12 << 8;
    // Lines of four pieces: the rest of each line is more of its name.
    QTest::newRow("UTF-8 name over several pieces of a line")
        << stltest::asciiStl(cube, utf8.repeated(100)) << 12 << 8;

    // Not ASCII: the binary attempt reads these and finds them too short.
    QTest::newRow("upper-case SOLID") << lf.toUpper() << -1 << 0;
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + lf << -1 << 0;
    QTest::newRow("text after the end") << lf + "extra\n" << -1 << 0;
    QTest::newRow("control byte") << QByteArray("solid t\nvertex 0 0 0\x01\nendsolid t\n") << -1 << 0;
    QTest::newRow("CR only") << cubeText("\r") << -1 << 0;
    // A solid line is read from its line's first byte: blanks before it make the file no ASCII one.
    QTest::newRow("blank line first") << "\n" + lf << -1 << 0;
    QTest::newRow("space before solid") << " " + lf << -1 << 0;
    QTest::newRow("tab before the second solid")
        << stltest::asciiStl(cube.mid(0, 6), "a") + "\t" + stltest::asciiStl(cube.mid(6), "b") << -1 << 0;

    // Offset of the second facet's facet line: the first "facet normal" after the first
    // "endfacet".
    const int secondFacet = lf.indexOf("facet normal", lf.indexOf("endfacet"));
    const int endLine = lf.indexOf("endsolid");
    // Damaged ASCII fails whole, and the binary attempt finds no binary file either. Cut inside a
    // facet: the read fails rather than give the facets before it.
    QTest::newRow("cut in the first facet's normal") << lf.left(lf.indexOf("normal") + 3) << -1 << 0;
    QTest::newRow("cut after outer loop") << lf.left(lf.indexOf("loop") + 5) << -1 << 0;
    QTest::newRow("cut inside a vertex line") << lf.left(lf.indexOf("vertex", secondFacet) + 9) << -1 << 0;
    QTest::newRow("cut after the third vertex") << lf.left(lf.indexOf("endloop", secondFacet)) << -1 << 0;
    QTest::newRow("cut inside endloop") << lf.left(lf.indexOf("endloop", secondFacet) + 4) << -1 << 0;
    QTest::newRow("cut inside endfacet") << lf.left(lf.indexOf("endfacet", secondFacet) + 5) << -1 << 0;
    QTest::newRow("cut one byte short") << lf.left(endLine - 2) << -1 << 0;
    // Cut before the first facet: nothing says that the solid was meant to be empty.
    QTest::newRow("cut inside the solid line") << lf.left(8) << -1 << 0;
    QTest::newRow("cut after the solid line") << lf.left(lf.indexOf("facet")) << -1 << 0;
    // A whole cube followed by a second solid line with no facets fails the whole file, not just
    // the second solid.
    QTest::newRow("second solid cut before its first facet") << lf + "solid b\n" << -1 << 0;
    // Cut between whole facets, or inside the end line: the facets are all there.
    QTest::newRow("cut after the first facet") << lf.left(secondFacet) << 1 << 3;
    // endLine + 5 keeps "endso". Because the cut is past the last facet, all 12 facets count.
    QTest::newRow("cut inside the end line") << lf.left(endLine + 5) << 12 << 8;
    QTest::newRow("cut before the last line end") << lf.chopped(1) << 12 << 8;
    // Inside a facet only its vertex lines are read; the other lines there are passed over.
    const QByteArray triangle = solidOf({"vertex 0 0 0", "vertex 1 0 0", "vertex 0 1 0"});
    // Removing the loop lines still leaves three vertex lines between facet and endfacet, and that
    // is enough to read.
    QTest::newRow("no outer loop") << QByteArray(triangle).replace("outer loop\n", "") << 1 << 3;
    QTest::newRow("no loop lines")
        << QByteArray(triangle).replace("outer loop\n", "").replace("endloop\n", "") << 1 << 3;
    QTest::newRow("colour line of an exporter inside each facet")
        << QByteArray(lf).replace("outer loop", "color 1 0 0\n  outer loop") << 12 << 8;
    QTest::newRow("other lines between the vertices")
        << QByteArray(triangle).replace("vertex 1 0 0\n",
                                        "vertex 1 0 0\n" + QByteArray(600, 'x') + "\nOUTER LOOP\n")
        << 1 << 3;
    // What is cut or malformed stays refused: a facet of other than three vertices (a misspelt or
    // upper-case keyword leaves it two or none), a vertex line whose three numbers do not all
    // convert, a facet that another one or the end line interrupts.
    QByteArray misspelt = lf;
    // Only the first vertex line of the second facet is misspelt, so that facet has two vertices
    // and the whole file is refused.
    misspelt.replace(misspelt.indexOf("vertex", secondFacet), 6, "vertx ");
    QTest::newRow("misspelt vertex keyword") << misspelt << -1 << 0;
    QTest::newRow("vertex line with two numbers")
        << QByteArray("solid t\nfacet\nouter loop\nvertex 0 0\nvertex 0 0 0\nvertex 1 0 0\nendloop\n"
                      "endfacet\n")
        << -1 << 0;
    QTest::newRow("vertex line with a word for a number")
        << QByteArray(triangle).replace("vertex 1 0 0", "vertex 1 zero 0") << -1 << 0;
    QTest::newRow("four vertices") << QByteArray(triangle).replace("endloop", "vertex 1 1 0\nendloop") << -1
                                   << 0;
    QTest::newRow("two vertices") << QByteArray(triangle).replace("vertex 0 1 0\n", "") << -1 << 0;
    QTest::newRow("no vertex") << QByteArray("solid t\nfacet normal 0 0 1\nouter loop\nendloop\nendfacet\n")
                               << -1 << 0;
    QTest::newRow("upper-case VERTEX")
        << solidOf({"VERTEX 0 0 0", "VERTEX 1 0 0", "VERTEX 0 1 0"}) << -1 << 0;
    // The first facet's endfacet is cut out, so its facet line is followed by another facet line.
    QTest::newRow("facet without endfacet before the next")
        << lf.left(lf.indexOf("endfacet")) + lf.mid(secondFacet) << -1 << 0;
    QTest::newRow("end line inside a facet")
        << QByteArray("solid t\nfacet\nouter loop\nvertex 0 0 0\nendsolid t\n") << -1 << 0;
    QTest::newRow("end line after three vertices")
        << QByteArray("solid t\nfacet\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendsolid t\n") << -1 << 0;
    // Outside a facet nothing but the facet line and the end line may stand.
    QTest::newRow("vertex outside a facet")
        << QByteArray("solid t\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendsolid t\n") << -1 << 0;
    QTest::newRow("text between facets")
        << lf.left(secondFacet) + "colour red\n" + lf.mid(secondFacet) << -1 << 0;
    QTest::newRow("endfacet between facets")
        << lf.left(secondFacet) + "endfacet\n" + lf.mid(secondFacet) << -1 << 0;
    // Every line but the solid and end lines keeps the byte check, which a binary file fails.
    QTest::newRow("byte above 0x7F in a facet line")
        << QByteArray(lf).insert(lf.indexOf('\n', lf.indexOf("facet normal")), " \xc3\xa9") << -1 << 0;
    QTest::newRow("byte above 0x7F in a vertex line")
        << QByteArray(triangle).replace("vertex 1 0 0", "vertex 1 0 0 \xb0") << -1 << 0;
    QTest::newRow("byte above 0x7F in a line after the end") << lf + "\xc3\xa9\n" << -1 << 0;
    QTest::newRow("control byte on a line of its own between facets")
        << lf.left(secondFacet) + "\f\n" + lf.mid(secondFacet) << -1 << 0;
    // A CR alone inside the name breaks the solid line in the middle of the name, unlike the CR LF
    // at its end.
    QTest::newRow("CR inside the name") << stltest::asciiStl(cube, "a\rb") << -1 << 0;
}

// Unlike binaryFiles, failing rows here only need the NotReadable flag among their statuses.
// Successful rows need no warnings and no status at all.
void TestStlReader::asciiFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, facets);
    QFETCH(int, vertices);

    meshtest::MessageCapture capture({QtWarningMsg});
    const ReadResult result = readBytes(bytes);
    if (facets < 0) {
        QVERIFY(!result.mesh);
        QVERIFY(result.status & StlReader::NotReadable);
        QCOMPARE(result.format, 0);
        return;
    }
    QCOMPARE(capture.messages(), QStringList());
    QCOMPARE(result.status, StlReader::Statuses());
    QVERIFY(result.mesh);
    QCOMPARE(result.format, 2);
    // An ASCII read has no header bytes and reports 80 spaces instead.
    QCOMPARE(result.header, QByteArray(80, ' '));
    QCOMPARE(result.mesh->indices().size(), facets);
    QCOMPARE(result.mesh->vertices().size(), vertices);
    QUARN_CHECK_MESH(*result.mesh);
}

void TestStlReader::unitCube_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("binary") << stltest::binaryStl(meshtest::unitCube());
    QTest::newRow("ASCII") << cubeText();
    QTest::newRow("ASCII, UTF-8 name") << stltest::asciiStl(meshtest::unitCube(), "W\xc3\xbcrfel");
    QTest::newRow("ASCII, Latin-1 name") << stltest::asciiStl(meshtest::unitCube(), "W\xfc"
                                                                                    "rfel");
    // Facets with reversed winding must still come out at volume 1, not -1, under the tolerance
    // below.
    QTest::newRow("binary, inside out") << stltest::binaryStl(meshtest::reversed(meshtest::unitCube()));
}

void TestStlReader::unitCube()
{
    QFETCH(QByteArray, bytes);
    const ReadResult result = readBytes(bytes);
    QVERIFY(result.mesh);
    QUARN_CHECK_MESH(*result.mesh);
    QCOMPARE(result.mesh->vertices().size(), 8);
    QCOMPARE(result.mesh->indices().size(), 12);
    // Tolerances of 1e-5 allow for float rounding in the sums of area and volume.
    QVERIFY(qAbs(result.mesh->area() - 6) < 1e-5);
    QVERIFY(qAbs(result.mesh->volume() - 1) < 1e-5);
}

void TestStlReader::signedZeroAndNaN()
{
    const float nanA = nanWithPayload(1);
    const float nanB = nanWithPayload(2);
    // Facet corners are taken third first: the first origin seen is the -0 one of facet 0.
    const QVector<Facet> facets{
        Facet(v(-0.0f, 0, 0), v(1, 0, 0), v(0, 1, 0)), Facet(v(0, 0, 0), v(0, 1, 0), v(0, 0, 1)),
        Facet(v(nanA, 5, 5), v(6, 5, 5), v(5, 6, 5)),  Facet(v(nanA, 5, 5), v(5, 6, 5), v(6, 5, 6)),
        Facet(v(nanB, 5, 5), v(6, 5, 5), v(5, 6, 6)),
    };
    // Five facets with 15 corners. The two zeros and the two copies of nanA each merge into one
    // vertex by their bits, while nanB stays apart.
    const ReadResult result = readBytes(stltest::binaryStl(facets));
    QVERIFY(result.mesh);
    QCOMPARE(result.mesh->indices().size(), 5);
    const QVector<Vector3f> &vertices = result.mesh->vertices();
    // origin, (1,0,0), (0,1,0), (0,0,1), two NaN vertices, (6,5,5), (5,6,5), (6,5,6), (5,6,6)
    QCOMPARE(vertices.size(), 10);
    int origins = 0, nans = 0;
    for (const Vector3f &p : vertices) {
        // The == test matches both +0 and -0, so this counts every origin. signbit then shows that
        // the one kept is the -0.
        if (p.x == 0 && p.y == 0 && p.z == 0) {
            ++origins;
            QVERIFY(std::signbit(p.x));
        }
        if (std::isnan(p.x)) {
            ++nans;
            // Compared by bits because NaN never equals itself, and to show each payload came
            // through unchanged.
            QVERIFY(floatBits(p.x) == floatBits(nanA) || floatBits(p.x) == floatBits(nanB));
        }
    }
    QCOMPARE(origins, 1);
    QCOMPARE(nans, 2);
    // NaN sorts after every number: the NaN vertices (z = 5) come after the other z = 5 vertices.
    QVERIFY(std::isnan(vertices[6].x));
    QVERIFY(std::isnan(vertices[7].x));
    QCOMPARE(vertices[5].x, 6.0f);
    QCOMPARE(vertices[8].z, 6.0f);
}

void TestStlReader::asciiSpecialNumbers()
{
    // Twelve lines give four facets. "0.0 0 0" and ".0 1 0" repeat the first facet's corners, so
    // only (0,0,1) is new, making 4. The 7-row adds 3. 1e39 overflows to infinity, 1e-50
    // underflows to 0, and the hex float 0x1.8p1 is 1.5 * 2 = 3, so the 9-row adds 3 more: 10 in
    // all.
    const QByteArray text =
        solidOf({"vertex -0 0 0", "vertex 1e0 0 0", "vertex 0 +1 0", "vertex 0.0 0 0", "vertex 0 0 1.",
                 "vertex .0 1 0", "vertex nan 7 7", "vertex 8 7 7", "vertex 7 8 7", "vertex 1e39 9 9",
                 "vertex 1e-50 9 9", "vertex 0x1.8p1 9 9"});
    const ReadResult result = readBytes(text);
    QVERIFY(result.mesh);
    const QVector<Vector3f> &vertices = result.mesh->vertices();
    QCOMPARE(result.mesh->indices().size(), 4);
    QCOMPARE(vertices.size(), 4 + 3 + 3);
    int index = result.mesh->indexOfVertex(v(0, 0, 0));
    QVERIFY(index >= 0);
    // The "-0" in the first facet comes before the "0.0" of the second, so the origin that is kept
    // has its sign bit set.
    QVERIFY(std::signbit(vertices[index].x));
    QVERIFY(result.mesh->indexOfVertex(v(0, 1, 0)) >= 0);
    QVERIFY(result.mesh->indexOfVertex(v(std::numeric_limits<float>::infinity(), 9, 9)) >= 0);
    QVERIFY(result.mesh->indexOfVertex(v(3, 9, 9)) >= 0);
    QVERIFY(result.mesh->indexOfVertex(v(0, 9, 9)) >= 0);
    bool nanSeen = false;
    for (const Vector3f &p : vertices)
        nanSeen = nanSeen || (std::isnan(p.x) && p.y == 7);
    QVERIFY(nanSeen);
}

void TestStlReader::numbersIgnoreLocale()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray locale = commaLocale(dir.path());
    if (locale.isEmpty())
        QSKIP("no comma-decimal locale available");
    const QByteArray text = solidOf({"vertex 1.5 0.25 0", "vertex 2.5 0.25 0", "vertex 1.5 1.75 -0.5e1"});
    // The comma locale is set before both the probe and the read, and reset to "C" before any
    // QCOMPARE. A failing check then cannot leave the locale set for the tests that follow.
    QVERIFY(std::setlocale(LC_NUMERIC, locale.constData()));
    float probe = 0;
    // Under a comma-decimal locale, %g stops at the point and leaves 1. That value is checked
    // below and proves the locale was really in force during the read.
    std::sscanf("1.5", "%g", &probe);
    const ReadResult result = readBytes(text);
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(probe, 1.0f); // the locale is in force: the C library stops at the point
    QVERIFY(result.mesh);
    QCOMPARE(result.mesh->indices().size(), 1);
    QVERIFY(result.mesh->indexOfVertex(v(1.5f, 0.25f, 0)) >= 0);
    // "-0.5e1" must read as -5, so exponents also parse regardless of the locale.
    QVERIFY(result.mesh->indexOfVertex(v(1.5f, 1.75f, -5)) >= 0);
}

void TestStlReader::failedAsciiAttemptLeavesNoSolid()
{
    // A binary file whose header holds a whole ASCII facet; the count field then fails the ASCII
    // attempt, and the binary attempt must start from an empty mesh.
    const QByteArray head =
        "solid\nfacet\nouter loop\nvertex 7 7 7\nvertex 8 7 7\nvertex 7 8 7\nendloop\nendfacet\n";
    // The ASCII facet must fit inside the 80-byte header. The bytes that come after it, starting
    // with the count field, then end the ASCII attempt.
    QVERIFY(head.size() < 80);
    const QVector<Facet> cube = meshtest::unitCube();
    const ReadResult result = readBytes(stltest::binaryStl(cube, {}, head));
    QCOMPARE(result.status, StlReader::Statuses());
    QVERIFY(result.mesh);
    QCOMPARE(result.format, 1);
    QCOMPARE(result.mesh->indices().size(), 12);
    QCOMPARE(result.mesh->vertices().size(), 8);
    // Had the facet from the ASCII attempt stayed, (7,7,7) would be a vertex and the counts above
    // would be too high.
    QCOMPARE(result.mesh->indexOfVertex(v(7, 7, 7)), -1);
    QUARN_CHECK_MESH(*result.mesh);
}

void TestStlReader::sameMeshWhateverTheOrder()
{
    // A closed surface in surface order, shuffled, and as ASCII: one and the same finished mesh.
    const meshtest::Torus torus(3000);
    QVector<Facet> facets = torus.facets();
    const std::unique_ptr<StlMesh> built(meshtest::meshFrom(facets));
    const ReadResult ordered = readBytes(stltest::binaryStl(facets));
    // A fixed seed makes the shuffle the same on every run, so a failure can be reproduced.
    QRandomGenerator random(42);
    std::shuffle(facets.begin(), facets.end(), random);
    const ReadResult shuffled = readBytes(stltest::binaryStl(facets));
    const ReadResult text = readBytes(stltest::asciiStl(facets, "torus", "\r\n"));
    for (const ReadResult *r : {&ordered, &shuffled, &text}) {
        QVERIFY(r->mesh);
        QUARN_CHECK_MESH(*r->mesh);
        // Equal vertex lists, in order, show that the reader's vertex order depends on the
        // coordinates and not on the order of the facets.
        QCOMPARE(r->mesh->vertices(), built->vertices());
        QCOMPARE(r->mesh->indices().size(), built->indices().size());
        QVERIFY(std::equal(r->mesh->indices().begin(), r->mesh->indices().end(), built->indices().begin(),
                           geom::sameTriple));
        // Exact equality is expected, not a tolerance, because the finished mesh and its lists are
        // the same.
        QCOMPARE(r->mesh->volume(), built->volume());
        QCOMPARE(r->mesh->area(), built->area());
    }
    QCOMPARE(ordered.mesh->vertices().size(), int(torus.vertexCount()));
    // A faceted torus only comes near the ideal one, so 5% is allowed.
    QVERIFY(qAbs(ordered.mesh->volume() - torus.idealVolume()) < 0.05 * torus.idealVolume());
}

void TestStlReader::writeThenRead()
{
    const std::unique_ptr<StlMesh> mesh(meshtest::meshFrom(meshtest::Torus(2000).facets()));
    for (int i = 0; i < mesh->indices().size(); ++i)
        mesh->indices()[i].attribute = quint32(i * 37) & 0xFFFF;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("torus.stl");
    {
        QFile file(path);
        geom::StlWriter writer(&file);
        writer.setHeader("round trip");
        QCOMPARE(writer.write(*mesh), mesh->indices().size());
    }
    const ReadResult result = readFile(path);
    QVERIFY(result.mesh);
    // The writer pads the header to 80 bytes with spaces, and the reader returns all of them.
    QCOMPARE(result.header, QByteArray("round trip").leftJustified(80, ' '));
    QCOMPARE(result.mesh->vertices(), mesh->vertices());
    QCOMPARE(result.mesh->indices().size(), mesh->indices().size());
    for (int i = 0; i < mesh->indices().size(); ++i) {
        const geom::IndexedFacet &a = result.mesh->indices()[i];
        const geom::IndexedFacet &b = mesh->indices()[i];
        QVERIFY(geom::sameTriple(a, b));
        QCOMPARE(a.attribute, b.attribute);
    }
    QCOMPARE(result.mesh->volume(), mesh->volume());
}

void TestStlReader::prefixesFailCleanly()
{
    // Every strict prefix of a binary tetrahedron must fail with Truncated or InvalidFormat, and
    // none may give a partial mesh.
    const QByteArray binary = stltest::binaryStl(meshtest::tetrahedron());
    // Swallows the warnings of hundreds of failing reads without checking them.
    meshtest::MessageCapture quiet;
    for (int n = 0; n < binary.size(); ++n) {
        const ReadResult result = readBytes(binary.left(n));
        QVERIFY2(!result.mesh, qPrintable(QString::number(n)));
        QVERIFY(result.status & (StlReader::Truncated | StlReader::InvalidFormat));
    }
    // An ASCII prefix reads only when it ends between whole facets, after the first one (or
    // inside the end line): then it holds every facet whose "endfacet" line it holds whole. A
    // name in UTF-8 may be cut inside a character.
    for (const QByteArray &name : {QByteArray("part"), QByteArray("Gr\xc3\xb6\xc3\x9f"
                                                                  "e")}) {
        const QByteArray text = stltest::asciiStl(meshtest::tetrahedron(), name);
        const int endLine = text.indexOf("endsolid");
        // n runs up to the full length, so the whole file is one of the prefixes and must read
        // with every facet.
        for (int n = 0; n <= text.size(); ++n) {
            const QByteArray prefix = text.left(n);
            // The last line needs no line end.
            const QByteArray lines = prefix.endsWith("endfacet") ? prefix + '\n' : prefix;
            // The 9 skipped below is the length of "endfacet\n". The prefix reads if nothing but
            // blanks follows the last complete endfacet, or if it reaches past the start of
            // "endsolid". For example, a prefix ending with the first "endfacet\n" and some
            // indentation reads with one facet.
            const int lastFacetEnd = lines.lastIndexOf("endfacet\n");
            const int wholeFacets = lines.count("endfacet\n");
            const bool reads =
                (lastFacetEnd >= 0 && lines.mid(lastFacetEnd + 9).trimmed().isEmpty()) || n > endLine;
            const ReadResult result = readBytes(prefix);
            // The failure message names the solid name and the prefix length, so a failing cut can
            // be found again.
            QVERIFY2(bool(result.mesh) == reads, qPrintable(name + ' ' + QByteArray::number(n)));
            if (reads) {
                QCOMPARE(result.format, 2);
                QCOMPARE(result.mesh->indices().size(), wholeFacets);
                QUARN_CHECK_MESH(*result.mesh);
            }
        }
    }
}

void TestStlReader::damagedFilesDoNotCrash()
{
    // A fixed seed keeps the 600 damaged files the same on every run.
    QRandomGenerator random(7);
    const QByteArray files[] = {stltest::binaryStl(meshtest::unitCube()), cubeText("\r\n")};
    meshtest::MessageCapture quiet;
    for (const QByteArray &original : files) {
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = original;
            const int flips = 1 + random.bounded(4);
            for (int k = 0; k < flips; ++k)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            if (random.bounded(4) == 0)
                bytes.truncate(random.bounded(bytes.size()));
            const ReadResult result = readBytes(bytes);
            // Refusing a damaged file is always accepted. Only meshes that do read are checked.
            if (!result.mesh)
                continue;
            // note: a flipped exponent byte can give coordinates near the float limit, where the
            // mesh's single-precision statistics overflow and the checker's double sums do not;
            // the lists must still be sound.
            const QString problem = meshtest::checkMesh(*result.mesh);
            const geom::Cuboid &box = result.mesh->bounds();
            const bool extreme = !(std::fabs(box.min().x) < 1e15f && std::fabs(box.min().y) < 1e15f &&
                                   std::fabs(box.min().z) < 1e15f && std::fabs(box.max().x) < 1e15f &&
                                   std::fabs(box.max().y) < 1e15f && std::fabs(box.max().z) < 1e15f);
            const bool statistic =
                problem.startsWith("area") || problem.startsWith("volume") || problem.startsWith("radius");
            // A problem report is only allowed when the coordinates are extreme and the report
            // concerns area, volume or radius. Any other problem fails the test.
            QVERIFY2(problem.isEmpty() || (extreme && statistic), qPrintable(problem));
        }
    }
}

void TestStlReader::readsOnce()
{
    QByteArray bytes = stltest::binaryStl(meshtest::unitCube());
    QBuffer buffer(&bytes);
    StlReader reader(&buffer);
    QCOMPARE(reader.device(), &buffer);
    // Before the first read the format is 0.
    QCOMPARE(reader.format(), 0);
    std::unique_ptr<StlMesh> first(reader.read());
    QVERIFY(first);
    QCOMPARE(first->indices().size(), 12);
    const qint64 position = buffer.pos();
    // A second read does no more reading: it returns an empty mesh, not null, and leaves the
    // buffer where it was.
    std::unique_ptr<StlMesh> second(reader.read());
    QVERIFY(second);
    QCOMPARE(second->indices().size(), 0);
    QCOMPARE(buffer.pos(), position);

    QByteArray broken("xyz");
    QBuffer brokenBuffer(&broken);
    StlReader failing(&brokenBuffer);
    meshtest::MessageCapture quiet;
    // A failed reader stays failed on a second call, and its status is still that of the first.
    QVERIFY(!failing.read());
    QVERIFY(!failing.read());
    QCOMPARE(failing.status(), tooShort);
}

void TestStlReader::deviceProblems()
{
    QTemporaryDir dir;
    QFile missing(dir.filePath("missing.stl"));
    StlReader reader(&missing);
    QVERIFY(!reader.read());
    // A file that cannot be opened gives NotReadable and no other flag.
    QCOMPARE(reader.status(), StlReader::Statuses(StlReader::NotReadable));

    // A device that is already read from: warned about, then read from where it stands for the
    // ASCII attempt and from the start for the binary one.
    QByteArray bytes = stltest::binaryStl(meshtest::unitCube());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    buffer.read(10);
    // The expected warning names the position 10 that the device had already been read to.
    QTest::ignoreMessage(QtWarningMsg, "StlReader is given a used QIODevice, position 10");
    StlReader used(&buffer);
    std::unique_ptr<StlMesh> mesh(used.read());
    QVERIFY(mesh);
    // All 12 facets read, because the binary attempt starts again from the start, as the comment
    // above says.
    QCOMPARE(mesh->indices().size(), 12);
}

void TestStlReader::peerFiles()
{
    // The test is skipped, not failed, where admesh is not installed.
    if (stltest::admeshPath().isEmpty())
        QSKIP("admesh is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const meshtest::Torus torus(4000);
    const QString source = dir.filePath("source.stl");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stltest::binaryStl(torus.facets()));
    }
    const QString ascii = dir.filePath("admesh-ascii.stl");
    const QString binary = dir.filePath("admesh-binary.stl");
    // One admesh run reads the reference torus and writes both an ASCII and a binary copy of it.
    const stltest::AdmeshReport report =
        stltest::runAdmesh({QStringLiteral("--write-ascii-stl=") + ascii,
                            QStringLiteral("--write-binary-stl=") + binary, source});
    QVERIFY(report.valid);
    // Guards the reference: admesh must have read every facet of the source file.
    QCOMPARE(report.facets, torus.facetCount());

    for (const QString &path : {ascii, binary}) {
        const ReadResult result = readFile(path);
        QVERIFY2(result.mesh, qPrintable(path));
        // The ASCII copy must read as format 2 and the binary copy as format 1.
        QCOMPARE(result.format, path == ascii ? 2 : 1);
        QUARN_CHECK_MESH(*result.mesh);
        QCOMPARE(qint64(result.mesh->indices().size()), report.facets);
        // The vertex count is compared with the torus, not with admesh, because admesh reports
        // facets and volume but the vertex count comes from the torus.
        QCOMPARE(qint64(result.mesh->vertices().size()), torus.vertexCount());
        // A relative tolerance of 1e-4 covers the rounding of admesh's printed volume.
        QVERIFY2(qAbs(result.mesh->volume() - report.volume) < 1e-4 * report.volume,
                 qPrintable(QStringLiteral("%1 %2").arg(result.mesh->volume()).arg(report.volume)));
        const geom::Cuboid &bounds = result.mesh->bounds();
        const float min[3] = {bounds.min().x, bounds.min().y, bounds.min().z};
        const float max[3] = {bounds.max().x, bounds.max().y, bounds.max().z};
        for (int axis = 0; axis < 3; ++axis) {
            // admesh prints six decimals.
            QVERIFY(qAbs(min[axis] - report.min[axis]) < 1e-5f);
            QVERIFY(qAbs(max[axis] - report.max[axis]) < 1e-5f);
        }
    }

    // A count field below the records, as streaming writers leave it: admesh reads every record.
    for (const qint64 count : {qint64(0), qint64(10)}) {
        const QString shortCount = dir.filePath(QStringLiteral("count%1.stl").arg(count));
        QFile file(shortCount);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the count field is changed. Every record of the torus is still written.
        file.write(stltest::binaryStl(torus.facets(), {}, {}, count));
        file.close();
        const stltest::AdmeshReport peer = stltest::runAdmesh({shortCount});
        QVERIFY(peer.valid);
        // The warning text must match exactly, with the written count and the torus's facet count
        // filled in, or the test fails on an unexpected message.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("STL facet count %1 is below the file's whole records "
                                                       "(%2): all are read")
                                            .arg(count)
                                            .arg(torus.facetCount())));
        const ReadResult result = readFile(shortCount);
        QVERIFY(result.mesh);
        // The reader must agree with admesh: all records are read despite the low count.
        QCOMPARE(qint64(result.mesh->indices().size()), peer.facets);
        QVERIFY(qAbs(result.mesh->volume() - peer.volume) < 1e-4 * peer.volume);
    }
}

// Runs the tests without a GUI application object, since they need no windows or event handling
// beyond the core.
QTEST_GUILESS_MAIN(TestStlReader)
#include "tst_stlreader.moc"
