/*
 * Exercises ProcessWorkQueue and BatchProcessor on real files built in temporary folders, then
 * checks each job's activity, percent and message, the failed count and what ended up on disk.
 * Most tests build a job list with jobList, hand it to a queue with no dialog, and call run on the
 * test thread, so every job has finished when run returns. answerBeforeWaitIsNotLost instead runs
 * the queue on a pool thread and answers its overwrite question from other threads. The
 * BatchProcessor tests drive the whole headless program through the application's event loop.
 * initTestCase must come first: failureAtCompletionKeepsOutput lowers the process's file size
 * limit, and without SIGXFSZ ignored that would end the process rather than make writes fail.
 */
#include "batch/batchprocessor.h"
#include "batch/batchprogressdialog.h"
#include "batch/processworkqueue.h"

#include "batchfixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace batchtest;

namespace {

// Builds a new list with one job per entry, taking the kind from the first field and the source
// path from the second and leaving every other field at its default; each test hands the pointer
// straight to ProcessWorkQueue and never deletes it.
BatchJobList *jobList(const QVector<QPair<int, QString>> &entries)
{
    auto *jobs = new BatchJobList;
    for (const auto &entry : entries) {
        BatchJob job;
        job.kind = entry.first;
        job.source = QFileInfo(entry.second);
        jobs->append(job);
    }
    return jobs;
}

// Lowers the limit on the size of files this process writes while it exists, so that writes
// beyond it fail (SIGXFSZ is ignored by the test).
class FileSizeLimit
{
public:
    // Lowers only the soft limit and keeps the hard one, so no privilege is needed, and the
    // destructor may raise the soft limit back because it never exceeds the hard one.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        // When setrlimit refuses, applied() reports false and the caller skips its test instead of
        // running without a limit.
        m_applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    bool applied() const { return m_applied; }

private:
    // The limits found at construction, put back whole by the destructor.
    rlimit m_old;
    bool m_applied = false;
};

// The folder's files with their contents, to see whether anything changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // QDir::Hidden brings in dot-named files too, so a leftover hidden temporary still shows up as
    // a change between two snapshots.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readAll(QDir(folder).filePath(name)));
    return files;
}

} // namespace

// Each slot is one test function; the _data slots feed rows to the slot of the same name through
// QFETCH.
class TestProcessWorkQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void failures_data();
    void failures();
    void existingOutputReplacedWithoutDialog();
    void linkedFolderAndDotDot_data();
    void linkedFolderAndDotDot();
    void linkedFolderKeptInNames();
    void damagedSourceKeepsOutput_data();
    void damagedSourceKeepsOutput();
    void failureAtCompletionKeepsOutput_data();
    void failureAtCompletionKeepsOutput();
    void zeroPaddedSourceReads();
    void cancelBeforeFirstJob();
    void answerBeforeWaitIsNotLost();
    void processorExitCode_data();
    void processorExitCode();
    void processorWaitsForWorker();
};

void TestProcessWorkQueue::initTestCase()
{
    // The default action for SIGXFSZ ends the process; once it is ignored, a write past
    // RLIMIT_FSIZE fails with EFBIG, and the queue can report that like any other write error.
    std::signal(SIGXFSZ, SIG_IGN);
    // Settings made here are process-wide and hold for every test function that runs after this
    // one.
    QCoreApplication::setApplicationName(QStringLiteral("Quarn"));
    qApp->setProperty("FullApplicationName", QStringLiteral("Orvan Quarn"));
}

void TestProcessWorkQueue::roundTrip()
{
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("Model.STL"));
    // The double suffix checks that only the last suffix is swapped: scan.final.qrn must become
    // scan.final.stl, not scan.stl.
    const QString scan = dir.filePath(QStringLiteral("scan.final.qrn"));
    QVERIFY(writeStl(model, meshtest::unitCube(), "cube header"));
    QVERIFY(writeQrn(scan, meshtest::tetrahedron(), "tetra comment"));

    // One job of each kind in a single queue, so both directions are checked in one run.
    ProcessWorkQueue queue(jobList({{BatchJob::Compress, model}, {BatchJob::Decompress, scan}}), nullptr);
    QSignalSpy complete(&queue, &ProcessWorkQueue::processingComplete);
    QSignalSpy stopped(&queue, &ProcessWorkQueue::workProcessStopped);
    queue.run();
    // Exactly one completion and one stop signal for the whole batch, not one per job.
    QCOMPARE(complete.count(), 1);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(queue.failedCount(), 0);
    for (const BatchJob &job : queue.jobs()) {
        QCOMPARE(job.activity, QStringLiteral("Complete"));
        QCOMPARE(int(job.percent), 100);
        QVERIFY(job.message.isEmpty());
    }

    // The STL header becomes the compressed file's text and the text the STL header.
    QByteArray comment;
    const auto compressed = readQrn(dir.filePath(QStringLiteral("Model.qrn")), &comment);
    const std::unique_ptr<geom::StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    QCOMPARE(compareMeshes(compressed.get(), cube.get()), QString());
    // The binary STL header is a fixed 80 bytes, so the 11-byte header written above comes back as
    // the text padded with 69 spaces.
    QCOMPARE(comment, QByteArray("cube header").leftJustified(80, ' '));

    QByteArray header;
    const auto decompressed = readStl(dir.filePath(QStringLiteral("scan.final.stl")), &header);
    const std::unique_ptr<geom::StlMesh> tetra(meshtest::meshFrom(meshtest::tetrahedron()));
    QCOMPARE(compareMeshes(decompressed.get(), tetra.get()), QString());
    // Only a prefix is checked, because the text written into the STL header comes back padded to
    // its fixed size.
    QVERIFY(header.startsWith("tetra comment"));

    // Neither successful job may leave a temporary file behind in the folder.
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

void TestProcessWorkQueue::failures_data()
{
    // kind is the job's direction, fixture names how the bad source is made in failures(), and
    // reason is text the failure message must contain.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing STL") << int(BatchJob::Compress) << "missing"
                                 << "(File does not exist)";
    QTest::newRow("STL shorter than its header") << int(BatchJob::Compress) << "short"
                                                 << "(Incorrect format)";
    QTest::newRow("missing compressed file") << int(BatchJob::Decompress) << "missing"
                                             << "(File does not exist)";
    QTest::newRow("truncated compressed file") << int(BatchJob::Decompress) << "truncated"
                                               << "(Corrupted data)";
    QTest::newRow("text in place of a compressed file") << int(BatchJob::Decompress) << "text"
                                                        << "(Incorrect format)";
    QTest::newRow("compress onto a folder") << int(BatchJob::Compress) << "folder"
                                            << "Unable to write";
    QTest::newRow("decompress onto a folder") << int(BatchJob::Decompress) << "folder"
                                              << "Unable to write";
}

void TestProcessWorkQueue::failures()
{
    QFETCH(int, kind);
    QFETCH(QString, fixture);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const bool compress = kind == BatchJob::Compress;
    const QString source = dir.filePath(compress ? QStringLiteral("bad.stl") : QStringLiteral("bad.qrn"));
    const QString output = dir.filePath(compress ? QStringLiteral("bad.qrn") : QStringLiteral("bad.stl"));
    // The "missing" fixture writes nothing, so the source simply does not exist.
    if (fixture == QLatin1String("short")) {
        QVERIFY(writeAll(source, "abc"));
    } else if (fixture == QLatin1String("text")) {
        QVERIFY(writeAll(source, "not a compressed mesh file at all, just some words"));
    } else if (fixture == QLatin1String("truncated")) {
        // An 8 by 8 sheet gives a file large enough that cutting it in half leaves a valid start
        // with its end gone.
        QVERIFY(writeQrn(source, meshtest::sheet(8, 8)));
        const QByteArray whole = readAll(source);
        QVERIFY(writeAll(source, whole.left(whole.size() / 2)));
    } else if (fixture == QLatin1String("folder")) {
        // For the folder case the source is valid; what fails is the write, because a folder
        // stands under the output's name.
        QVERIFY(compress ? writeStl(source, meshtest::unitCube()) : writeQrn(source, meshtest::unitCube()));
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(output).fileName()));
    }
    const QString good = dir.filePath(QStringLiteral("good.stl"));
    QVERIFY(writeStl(good, meshtest::tetrahedron()));

    // A good job comes after the bad one, to show that a failure does not stop the rest of the
    // batch.
    ProcessWorkQueue queue(jobList({{kind, source}, {BatchJob::Compress, good}}), nullptr);
    queue.run();

    const BatchJobList jobs = queue.jobs();
    QCOMPARE(queue.failedCount(), 1);
    QCOMPARE(jobs[0].activity, QStringLiteral("Failed"));
    QCOMPARE(int(jobs[0].percent), 100);
    QVERIFY2(jobs[0].message.contains(reason), qPrintable(jobs[0].message));
    // The message has to name the source file, checked through the "bad." prefix both names share.
    QVERIFY2(jobs[0].message.contains(QStringLiteral("bad.")), qPrintable(jobs[0].message));
    // The folder that blocked the output must still be there, and in no case may a regular file
    // appear under the output's name.
    QCOMPARE(QFileInfo(output).isDir(), fixture == QLatin1String("folder"));
    QCOMPARE(QFileInfo(output).isFile(), false);
    // The batch goes on after a failed file.
    QCOMPARE(jobs[1].activity, QStringLiteral("Complete"));
    QVERIFY(readQrn(dir.filePath(QStringLiteral("good.qrn"))));
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

void TestProcessWorkQueue::existingOutputReplacedWithoutDialog()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.stl"));
    QVERIFY(writeStl(source, meshtest::unitCube()));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("a.qrn")), "old"));

    // With nullptr in place of a dialog, the test expects the existing a.qrn to be replaced
    // without fileExistPrompt being emitted.
    ProcessWorkQueue queue(jobList({{BatchJob::Compress, source}}), nullptr);
    QSignalSpy prompts(&queue, &ProcessWorkQueue::fileExistPrompt);
    queue.run();
    QCOMPARE(prompts.count(), 0);
    QCOMPARE(queue.jobs()[0].activity, QStringLiteral("Complete"));
    QVERIFY(readQrn(dir.filePath(QStringLiteral("a.qrn"))));
}

void TestProcessWorkQueue::linkedFolderAndDotDot_data()
{
    QTest::addColumn<int>("kind");
    // Whether other/sub, where the name cleaned as text leads, exists and holds another model
    // under the source's name and a file under the output's.
    QTest::addColumn<bool>("decoy");
    // Each direction runs with and without the decoy folder, so a path cleaned as text would
    // either hit the decoy's files or need a folder that does not exist.
    QTest::newRow("compress") << int(BatchJob::Compress) << true;
    QTest::newRow("decompress") << int(BatchJob::Decompress) << true;
    QTest::newRow("compress, no folder the text names") << int(BatchJob::Compress) << false;
    QTest::newRow("decompress, no folder the text names") << int(BatchJob::Decompress) << false;
}

// With other/link a link to ../real/sub, the system reads other/link/../sub/h.qrn as
// real/sub/h.qrn: the batch reads that file and writes its output beside it, and touches nothing
// in other/sub.
void TestProcessWorkQueue::linkedFolderAndDotDot()
{
    QFETCH(int, kind);
    QFETCH(bool, decoy);
    QTemporaryDir dir;
    const bool compress = kind == BatchJob::Compress;
    const QString source = compress ? QStringLiteral("h.stl") : QStringLiteral("h.qrn");
    const QString output = compress ? QStringLiteral("h.qrn") : QStringLiteral("h.stl");
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real/sub")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
    // The target is relative to the link's own folder, so other/link leads to real/sub.
    QVERIFY(QFile::link(QStringLiteral("../real/sub"), dir.filePath(QStringLiteral("other/link"))));
    const QString real = dir.filePath(QStringLiteral("real/sub/"));
    QVERIFY(compress ? writeStl(real + source, meshtest::unitCube())
                     : writeQrn(real + source, meshtest::unitCube()));
    const QString wrong = dir.filePath(QStringLiteral("other/sub/"));
    if (decoy) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other/sub")));
        QVERIFY(compress ? writeStl(wrong + source, meshtest::tetrahedron())
                         : writeQrn(wrong + source, meshtest::tetrahedron()));
        QVERIFY(writeAll(wrong + output, "another file"));
    }

    // Cleaned as text, this path would be other/sub/h.*, but the system follows the link first and
    // reaches real/sub/h.*.
    ProcessWorkQueue queue(jobList({{kind, dir.filePath(QStringLiteral("other/link/../sub/")) + source}}),
                           nullptr);
    queue.run();
    const BatchJob job = queue.jobs()[0];
    QVERIFY2(job.message.isEmpty(), qPrintable(job.message));
    QCOMPARE(job.activity, QStringLiteral("Complete"));
    const std::unique_ptr<geom::StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    // The output beside the real source must be the converted cube, not the decoy's tetrahedron.
    QCOMPARE(compareMeshes(readMesh(real + output).get(), cube.get()), QString());
    if (decoy) {
        QCOMPARE(readAll(wrong + output), QByteArray("another file"));
        QVERIFY(temporaryFiles(wrong).isEmpty());
    } else {
        // Without the decoy, the batch must not have created the folder that the text-cleaned path
        // names.
        QVERIFY(!QFileInfo::exists(wrong));
    }
    QVERIFY(temporaryFiles(real).isEmpty());
}

// Through a linked folder with no ".." behind it, the output is written where the link leads and
// named as the user named the source, link and all.
void TestProcessWorkQueue::linkedFolderKeptInNames()
{
    QTemporaryDir dir;
    // The canonical name of the temporary folder, so that links in the system's temporary path
    // itself cannot change the names compared below.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir(root).mkpath(QStringLiteral("real")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("w")));
    // w/link leads to real, and both jobs name their sources through it with no ".." after the
    // link.
    QVERIFY(QFile::link(QStringLiteral("../real"), root + QStringLiteral("/w/link")));
    QVERIFY(writeStl(root + QStringLiteral("/real/a.stl"), meshtest::unitCube()));
    QVERIFY(writeStl(root + QStringLiteral("/real/b.stl"), meshtest::tetrahedron()));
    // No write bit: refused for any user, so that the refusal names the output.
    QVERIFY(writeAll(root + QStringLiteral("/real/b.qrn"), "old"));
    // Owner-read only, so the replacement is refused and the refusal message has to name the
    // output.
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/real/b.qrn"), QFile::ReadOwner));

    const QString linked = root + QStringLiteral("/w/link/");
    ProcessWorkQueue queue(jobList({{BatchJob::Compress, linked + QStringLiteral("a.stl")},
                                    {BatchJob::Compress, linked + QStringLiteral("b.stl")}}),
                           nullptr);
    // The first job succeeds and the second fails on the read-only output, so one run shows both
    // the written file and the message.
    queue.run();
    const BatchJobList jobs = queue.jobs();
    QCOMPARE(jobs[0].activity, QStringLiteral("Complete"));
    const std::unique_ptr<geom::StlMesh> cube(meshtest::meshFrom(meshtest::unitCube()));
    QCOMPARE(compareMeshes(readQrn(root + QStringLiteral("/real/a.qrn")).get(), cube.get()), QString());
    // The output is named through w/link as the user gave the source, not as real/b.qrn, even
    // though the file lives in real.
    QCOMPARE(jobs[1].message, QStringLiteral("Unable to write \"%1b.qrn\" (Permission denied).").arg(linked));
    // The failed write leaves the existing output untouched.
    QCOMPARE(readAll(root + QStringLiteral("/real/b.qrn")), QByteArray("old"));
    QVERIFY(temporaryFiles(root + QStringLiteral("/real")).isEmpty());
}

void TestProcessWorkQueue::damagedSourceKeepsOutput_data()
{
    // damage selects how the file is changed below, and reason is the text the failure message
    // must end with, just before its final full stop.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("gzip trailer cut off") << "cut trailer"
                                          << "(Corrupted data)";
    QTest::newRow("two files joined") << "joined"
                                      << "(Corrupted data)";
    QTest::newRow("facet naming a missing vertex") << "index"
                                                   << "(Corrupted data: 1 facet refers to missing vertices)";
    QTest::newRow("enciphered") << "enciphered"
                                << "(Enciphered, cannot be read without its key)";
    // The gzip check fails: the data is damaged, whatever the content seemed to say where the
    // read stopped.
    QTest::newRow("enciphered, gzip check fails") << "enciphered, check"
                                                  << "(Corrupted data)";
    QTest::newRow("cipher field changed, gzip check fails") << "cipher field"
                                                            << "(Corrupted data)";
    QTest::newRow("zero padding, then a byte") << "padding and byte"
                                               << "(Corrupted data)";
}

// A compressed file that is damaged, or cannot be read whole, fails and leaves the existing
// output as it was.
void TestProcessWorkQueue::damagedSourceKeepsOutput()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("m.qrn"));
    const QString output = dir.filePath(QStringLiteral("m.stl"));
    // Both the plain and the enciphered writer start from the same 8 by 9 sheet.
    const QVector<geom::Facet> facets = meshtest::sheet(8, 9);
    if (damage.startsWith(QLatin1String("enciphered"))) {
        QVERIFY(writeEncipheredQrn(source, facets, "secret"));
    } else {
        QVERIFY(writeQrn(source, facets));
    }
    const QByteArray written = readAll(source);
    if (damage == QLatin1String("cut trailer")) {
        // Drops the last 8 bytes, the gzip trailer that holds the CRC-32 and the size of the
        // content.
        QVERIFY(writeAll(source, written.left(written.size() - 8)));
    } else if (damage == QLatin1String("joined")) {
        // Two whole copies back to back; the test expects the second copy to count as damage, not
        // as a second file to read.
        QVERIFY(writeAll(source, written + written));
    } else if (damage == QLatin1String("enciphered, check")) {
        QByteArray changed = written;
        // Flips the low bit of the first trailer byte, which lies in the CRC-32, so the content
        // reads fully but fails the gzip check.
        changed[changed.size() - 8] = char(changed[changed.size() - 8] ^ 0x01);
        QVERIFY(writeAll(source, changed));
    } else if (damage == QLatin1String("cipher field")) {
        // The cipher field (behind magic, version and text) names a cipher: the file seems
        // enciphered, but its gzip trailer still holds the check of the original content.
        QByteArray content = readGzip(source);
        // The test relies on the cipher field holding zero in a plain file, and sets it to one
        // below.
        QCOMPARE(content.at(88), '\0');
        content[88] = '\x01';
        QVERIFY(writeGzip(source, content));
        // Recompresses the changed content, then puts the original trailer back, so the stored
        // CRC-32 and size describe the unchanged content and the check fails.
        QVERIFY(writeAll(source, readAll(source).chopped(8) + written.right(8)));
    } else if (damage == QLatin1String("padding and byte")) {
        // Zero padding alone is accepted (see zeroPaddedSourceReads); a non-zero byte after it
        // turns the padding into damage.
        QVERIFY(writeAll(source, written + QByteArray(512, '\0') + 'x'));
    } else if (damage == QLatin1String("index")) {
        // The first index of the first strip: behind magic, version, text, cipher field, the
        // vertex list, the flags word, the strip count and the strip's length.
        QByteArray content = readGzip(source);
        const qint32 vertexCount = qFromLittleEndian<qint32>(content.constData() + 90);
        const int at = 94 + 12 * vertexCount + 2 + 4 + 4;
        // at - 8 is the strip count in the layout above; it must be positive so that a first strip
        // exists to alter.
        QVERIFY(qFromLittleEndian<qint32>(content.constData() + at - 8) > 0);
        // vertexCount + 5 names a vertex past the end of the list, which the expected message
        // reports as one facet referring to missing vertices.
        qToLittleEndian<qint32>(vertexCount + 5, content.data() + at);
        QVERIFY(writeGzip(source, content));
    }
    // An existing output with known content, so the test can see that a failed decompression
    // leaves it as it was.
    QVERIFY(writeAll(output, "old"));

    ProcessWorkQueue queue(jobList({{BatchJob::Decompress, source}}), nullptr);
    queue.run();
    const BatchJob job = queue.jobs()[0];
    QCOMPARE(job.activity, QStringLiteral("Failed"));
    QVERIFY2(job.message.endsWith(reason + QLatin1Char('.')), qPrintable(job.message));
    QCOMPARE(queue.failedCount(), 1);
    QCOMPARE(readAll(output), QByteArray("old"));
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

void TestProcessWorkQueue::failureAtCompletionKeepsOutput_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("triangles");
    // The writers keep small files in buffers, so the failure comes when the file is completed
    // and closed, after the writer itself reported success; large ones fail while written.
    QTest::newRow("compressed file fails at close") << int(BatchJob::Compress) << 0;
    QTest::newRow("compressed file fails while written") << int(BatchJob::Compress) << 60000;
    QTest::newRow("STL file fails at completion") << int(BatchJob::Decompress) << 0;
    QTest::newRow("STL file fails while written") << int(BatchJob::Decompress) << 60000;
}

void TestProcessWorkQueue::failureAtCompletionKeepsOutput()
{
    QFETCH(int, kind);
    QFETCH(int, triangles);
    QTemporaryDir dir;
    const bool compress = kind == BatchJob::Compress;
    const QString source = dir.filePath(compress ? QStringLiteral("m.stl") : QStringLiteral("m.qrn"));
    const QString output = dir.filePath(compress ? QStringLiteral("m.qrn") : QStringLiteral("m.stl"));
    const QVector<geom::Facet> facets =
        triangles > 0 ? meshtest::Torus(triangles).facets() : meshtest::unitCube();
    QVERIFY(compress ? writeStl(source, facets) : writeQrn(source, facets));
    QVERIFY(writeAll(output, "old"));

    // The queue is built before the limit is lowered, so only the writes made during run meet the
    // 16-byte limit.
    ProcessWorkQueue queue(jobList({{kind, source}}), nullptr);
    {
        const FileSizeLimit limit(16);
        // QSKIP returns from the test function, and the destructor still restores the old limit on
        // the way out.
        if (!limit.applied())
            QSKIP("the file size limit cannot be lowered here");
        queue.run();
    }
    const BatchJob job = queue.jobs()[0];
    QCOMPARE(job.activity, QStringLiteral("Failed"));
    QVERIFY2(job.message.startsWith(QStringLiteral("Unable to write")), qPrintable(job.message));
    // The system's own text for the error, as for a full disk.
    QVERIFY2(job.message.endsWith(QStringLiteral("(%1).").arg(qt_error_string(EFBIG))),
             qPrintable(job.message));
    QCOMPARE(queue.failedCount(), 1);
    QCOMPARE(readAll(output), QByteArray("old"));
    // The output is left as it was, and the temporary written for it is removed.
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

// A compressed file with the zero bytes that some copying and transfer tools leave behind it
// reads as gzip reads it.
void TestProcessWorkQueue::zeroPaddedSourceReads()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("m.qrn"));
    QVERIFY(writeQrn(source, meshtest::tetrahedron()));
    // Appends 4096 zero bytes after the gzip stream, and the decompression must still complete.
    QVERIFY(writeAll(source, readAll(source) + QByteArray(4096, '\0')));

    ProcessWorkQueue queue(jobList({{BatchJob::Decompress, source}}), nullptr);
    queue.run();
    QCOMPARE(queue.jobs()[0].activity, QStringLiteral("Complete"));
    QCOMPARE(queue.failedCount(), 0);
    const auto decompressed = readStl(dir.filePath(QStringLiteral("m.stl")));
    const std::unique_ptr<geom::StlMesh> tetra(meshtest::meshFrom(meshtest::tetrahedron()));
    QCOMPARE(compareMeshes(decompressed.get(), tetra.get()), QString());
}

void TestProcessWorkQueue::cancelBeforeFirstJob()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.stl"));
    QVERIFY(writeStl(source, meshtest::unitCube()));

    ProcessWorkQueue queue(jobList({{BatchJob::Compress, source}}), nullptr);
    QSignalSpy cancelled(&queue, &ProcessWorkQueue::processingCancelled);
    QSignalSpy complete(&queue, &ProcessWorkQueue::processingComplete);
    // Cancels before run, so the queue has to check for cancellation before its first job.
    queue.on_progressDialog_cancelProcess();
    queue.run();
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(complete.count(), 0);
    // Empty activity shows the job was never started, and no output was created.
    QVERIFY(queue.jobs()[0].activity.isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a.qrn"))));
}

void TestProcessWorkQueue::answerBeforeWaitIsNotLost()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.stl"));
    const QString b = dir.filePath(QStringLiteral("b.stl"));
    QVERIFY(writeStl(a, meshtest::unitCube()));
    QVERIFY(writeStl(b, meshtest::tetrahedron()));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("a.qrn")), "old"));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("b.qrn")), "old"));

    BatchProgressDialog dialog;
    // Two existing outputs, so the queue asks twice whenever a dialog is attached.
    ProcessWorkQueue queue(jobList({{BatchJob::Compress, a}, {BatchJob::Compress, b}}), &dialog);
    // The answer comes from another thread right after the question and before the worker
    // gets to wait for it.
    QObject::disconnect(&queue, &ProcessWorkQueue::fileExistPrompt, &dialog, nullptr);
    std::atomic<int> questions{0};
    std::vector<std::thread> answerers;
    // DirectConnection runs the lambda on the worker thread inside the emit, so the answer thread
    // starts, and sleeps 50 ms give it time to answer, before run even returns from the emit to
    // wait.
    connect(
        &queue, &ProcessWorkQueue::fileExistPrompt, &queue,
        [&](const QString &, const QString &) {
            ++questions;
            // answerers is only touched from the worker thread while run is going; the main thread
            // joins the threads only after the future has finished.
            answerers.emplace_back([&queue] { queue.on_progressDialog_fileExistResult(QMessageBox::Yes); });
            QThread::msleep(50);
        },
        Qt::DirectConnection);

    QFuture<void> future = QtConcurrent::run(&queue, &ProcessWorkQueue::run);
    // Waits up to 20 seconds while still processing events; finished records whether run ended
    // without extra help.
    const bool finished = QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
    // If the early answer was lost and run is stuck waiting, keep answering so the worker can
    // finish and the test reports a failure instead of hanging.
    while (!future.isFinished()) {
        queue.on_progressDialog_fileExistResult(QMessageBox::Yes);
        QThread::msleep(10);
    }
    // Every answer thread has to be joined before the vector and queue go out of scope.
    for (std::thread &t : answerers)
        t.join();
    QVERIFY2(finished, "an answer given before the worker waited was lost");
    // Yes is not remembered: the second file is asked about again.
    QCOMPARE(questions.load(), 2);
    for (const BatchJob &job : queue.jobs())
        QCOMPARE(job.activity, QStringLiteral("Complete"));
    QVERIFY(readQrn(dir.filePath(QStringLiteral("a.qrn"))));
    QVERIFY(readQrn(dir.filePath(QStringLiteral("b.qrn"))));
}

void TestProcessWorkQueue::processorExitCode_data()
{
    QTest::addColumn<bool>("withBadFile");
    QTest::addColumn<int>("exitCode");
    // With only good files the program exits with 0; one missing file makes it exit with 1.
    QTest::newRow("every file converted") << false << 0;
    QTest::newRow("one file failed") << true << 1;
}

void TestProcessWorkQueue::processorExitCode()
{
    QFETCH(bool, withBadFile);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.stl"));
    QVERIFY(writeStl(good, meshtest::unitCube()));
    QStringList arguments{QStringLiteral("quarn"), QStringLiteral("--headless"), QStringLiteral("-compress"),
                          good};
    if (withBadFile)
        arguments << dir.filePath(QStringLiteral("missing.stl"));

    BatchProcessor processor;
    // The arguments follow the program's headless command line: the program name, --headless, the
    // action, then the files.
    QCOMPARE(int(processor.start(arguments)), 1);
    // The application's loop, as in the program: the processor ends it with its exit code.
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // If the processor never ends the loop, the timer exits with 99, which matches neither
    // expected code, so the test fails instead of hanging.
    timeout.start(30000);
    // exec returns the code the processor passes when it ends the application's loop.
    QCOMPARE(QCoreApplication::exec(), exitCode);
    // In the failing row the good file is still converted, since the batch goes on past the
    // missing one.
    QVERIFY(readQrn(dir.filePath(QStringLiteral("good.qrn"))));
}

void TestProcessWorkQueue::processorWaitsForWorker()
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.stl"));
    const QString second = dir.filePath(QStringLiteral("second.stl"));
    // A 400000-triangle torus keeps the worker busy long enough for the processor to be destroyed
    // during the first file.
    QVERIFY(writeStl(big, meshtest::Torus(400000).facets()));
    QVERIFY(writeStl(second, meshtest::unitCube()));

    QMap<QString, QByteArray> afterShutDown;
    {
        BatchProcessor processor;
        QCOMPARE(int(processor.start({QStringLiteral("quarn"), QStringLiteral("--headless"),
                                      QStringLiteral("-compress"), big, second})),
                 1);
        // Destroyed while the worker is busy with the first file.
    }
    // Taken right after the destructor returns, to compare with the folder once every pool task
    // has ended.
    afterShutDown = snapshot(dir.path());
    // QtConcurrent tasks run on the global pool; waiting for it covers any work that outlived the
    // processor, allowing up to 60 seconds.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    // Nothing was written after the processor was gone, and no later job started.
    QCOMPARE(snapshot(dir.path()), afterShutDown);
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("second.qrn"))));
    // Whether the first file was completed depends on timing, so its output is only checked when
    // it exists, and then it must read as a whole file.
    if (QFileInfo::exists(dir.filePath(QStringLiteral("big.qrn"))))
        QVERIFY(readQrn(dir.filePath(QStringLiteral("big.qrn"))));
}

QTEST_MAIN(TestProcessWorkQueue)
#include "tst_processworkqueue.moc"
