/*
 * Exercises the batch progress dialog on its own and as driven by the batch processor and work
 * queue, checking its labels, bar, title and buttons and the message boxes that end or interrupt a
 * batch. Direct tests call the dialog's batch_ slots and read its child widgets by object name
 * through small helpers. End-to-end tests write STL or QRN files into a temporary folder, start
 * the processor with a command line, then run the application event loop until the processor exits
 * it with a code. A BoxAnswerer polls for modal message boxes on a timer, answers each from a
 * planned list and records what it showed, so no question or final box blocks a test. initTestCase
 * fixes the locale and the application names, which the expected number formats and titles depend
 * on.
 */
#include "batch/batchprocessor.h"
#include "batch/batchprogressdialog.h"
#include "batch/processworkqueue.h"

#include "batchfixtures.h"
#include "stltestdata.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

using namespace batchtest;

namespace {

// Answer that presses Escape instead of a button.
constexpr int Escape = -1;

// Answers every message box that comes up, with the planned answers in turn (then Ok), and
// records titles and texts.
class BoxAnswerer : public QObject
{
public:
    // The timer starts at once and fires every 20 ms for the answerer's whole life, so the
    // answerer must exist before the boxes it should answer appear.
    explicit BoxAnswerer(QList<int> answers)
        : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(20);
    }

    // One entry per answered box, in the order the boxes appeared; all five lists stay
    // index-aligned because answer appends to each of them together.
    QStringList titles;
    QStringList texts;
    // The informative text, which the tests read as the visible list of failures.
    QStringList details;
    QStringList hidden; // the texts under the details button
    QList<QMessageBox::Icon> icons;
    // The last box as it was drawn.
    QImage shot;

private:
    // Runs on each timer tick in the main thread. The answered property marks a box already
    // handled, so a box that is still the active modal widget on a later tick is neither recorded
    // nor answered twice.
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        titles << box->windowTitle();
        texts << box->text();
        details << box->informativeText();
        hidden << box->detailedText();
        icons << box->icon();
        // Grabbed before the click, while the box is still up; each answer overwrites the previous
        // image.
        shot = box->grab().toImage();
        // Once the plan runs out every further box gets Ok: with answers {Yes}, the replace
        // question gets Yes and the final box Ok.
        const int planned = m_answers.isEmpty() ? int(QMessageBox::Ok) : m_answers.takeFirst();
        // A box that was not planned for has not the planned button: it is escaped, and the test
        // sees it among the titles.
        QAbstractButton *button =
            planned == Escape ? nullptr : box->button(QMessageBox::StandardButton(planned));
        // Escape, or a planned button the box lacks, sends the Escape key instead of clicking.
        if (button)
            button->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    }

    // Consumed from the front, one per box.
    QList<int> m_answers;
    QTimer m_timer;
};

// Returns the first top-level BatchProgressDialog, or null when there is none; end-to-end tests
// need it because the processor creates its own dialog.
BatchProgressDialog *findDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<BatchProgressDialog *>(widget))
            return dialog;
    }
    return nullptr;
}

// A missing label yields a text naming it, so a failed comparison shows which label was absent.
QString labelText(QWidget *dialog, const char *name)
{
    const auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

int barValue(QWidget *dialog)
{
    return dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"))->value();
}

// The whole button box is checked, not just Cancel: the tests expect it disabled once cancelling
// or stopping begins.
bool buttonsEnabled(QWidget *dialog)
{
    return dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->isEnabled();
}

// Runs the application's event loop, as the program does, until the processor ends it with its
// exit code; 99 when it does not within the time.
int runLoop()
{
    // A one-minute single-shot guard: if the processor never exits the loop, exit code 99 ends it
    // so the test fails instead of hanging.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    timeout.start(60000);
    return QCoreApplication::exec();
}

// Paths of a.stl and b.stl in folder, written from first and second; empty when a write fails.
QStringList writeTwoModels(const QTemporaryDir &folder, const QVector<geom::Facet> &first,
                           const QVector<geom::Facet> &second)
{
    // Both names come from folder, and the tests later look for the a.qrn and b.qrn outputs in the
    // same folder.
    const QString a = folder.filePath(QStringLiteral("a.stl"));
    const QString b = folder.filePath(QStringLiteral("b.stl"));
    if (!writeStl(a, first) || !writeStl(b, second))
        return {};
    return {a, b};
}

// Starts the compression of files as the program's command line does; what start returns.
int startCompress(BatchProcessor &processor, const QStringList &files)
{
    // The first argument stands for the program name, as in argv, and the files follow the
    // -compress switch. start's result is widened to int so it compares against a plain integer.
    return int(processor.start(QStringList{QStringLiteral("quarn"), QStringLiteral("-compress")} + files));
}

// Formats a byte count the way the dialog is expected to show sizes below a kilobyte: two decimals
// in the default locale, so 700 gives "700.00 B".
QString bytesText(qint64 bytes)
{
    return QLocale().toString(double(bytes), 'f', 2) + QStringLiteral(" B");
}

} // namespace

// Each private slot is a Qt Test function; a slot with a matching _data slot runs once per row
// that slot adds.
class TestBatchProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialState();
    void sizes_data();
    void sizes();
    void progress_data();
    void progress();
    void fileName();
    void stopped_data();
    void stopped();
    void closedTwice();
    void replaceQuestion_data();
    void replaceQuestion();
    void progressAndTotalsShow();
    void cancelEndsWithMessage_data();
    void cancelEndsWithMessage();
    void failuresEndWithWarning();
    void countFieldToldAtTheEnd_data();
    void countFieldToldAtTheEnd();
    void manyFailuresGoUnderDetails();
    void readOnlyOutputFailsUnasked();
    void closedTwiceDuringBatch();
};

void TestBatchProgressDialog::initTestCase()
{
    // US English gives comma grouping and dot decimals, as in the expected "1,024.00 B".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication::setApplicationName(QStringLiteral("Quarn"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvan"));
    // The full name that the file-name title and the final box titles end with.
    qApp->setProperty("FullApplicationName", QStringLiteral("Orvan Quarn"));
}

void TestBatchProgressDialog::initialState()
{
    // A fresh dialog, never shown or fed, must show its placeholder state.
    BatchProgressDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("BatchProgressDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("1%  Compressing sample.qrn"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(labelText(&dialog, "elapsedTimeLabel"), QStringLiteral("00:00:00"));
    QCOMPARE(labelText(&dialog, "filesLabel"), QStringLiteral("0 / 0"));
    QCOMPARE(labelText(&dialog, "activityLabel"), QStringLiteral("Ready"));
    // Before any update the sizes read "0 B" and the ratio "0 %", unlike the "0.00 B" and "N/A"
    // that an update with zeros gives in sizes.
    QCOMPARE(labelText(&dialog, "decompressedSizeLabel"), QStringLiteral("0 B"));
    QCOMPARE(labelText(&dialog, "compressionRatioLabel"), QStringLiteral("0 %"));
    QCOMPARE(labelText(&dialog, "compressedSizeLabel"), QStringLiteral("0 B"));
    QCOMPARE(labelText(&dialog, "fileLabel"), QString());
    QCOMPARE(barValue(&dialog), 0);
    const auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // Cancel is the one button offered.
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Cancel));
}

void TestBatchProgressDialog::sizes_data()
{
    QTest::addColumn<qint64>("compressed");
    QTest::addColumn<qint64>("decompressed");
    QTest::addColumn<QString>("compressedText");
    QTest::addColumn<QString>("decompressedText");
    QTest::addColumn<QString>("ratio");

    // Zero decompressed bytes gives N/A rather than a division by zero.
    QTest::newRow("nothing yet") << qint64(0) << qint64(0) << "0.00 B"
                                 << "0.00 B"
                                 << "N/A";
    // 1024 bytes still shows in B, with a grouping comma, while 1536 in the next row becomes 1.50
    // KB; the ratio 512 / 1024 is 50.00 %.
    QTest::newRow("1024 bytes stay in B") << qint64(512) << qint64(1024) << "512.00 B"
                                          << "1,024.00 B"
                                          << "50.00 %";
    // The ratio is compressed over decompressed: 1536 / 3145728 * 100 = 0.0488, shown as 0.05 %;
    // 1536 / 1024 gives 1.50 KB.
    QTest::newRow("kilobytes and megabytes") << qint64(1536) << qint64(3 * 1048576) << "1.50 KB"
                                             << "3.00 MB"
                                             << "0.05 %";
    // 5 * 536870912 = 2684354560 bytes, 2.5 times 1024^3, shown as 2.50 GB.
    QTest::newRow("gigabytes") << qint64(5) * 536870912 << qint64(5) * 536870912 << "2.50 GB"
                               << "2.50 GB"
                               << "100.00 %";
    // The largest qint64 is just under 2^63 bytes and rounds to 8.00 EB; over one decompressed
    // byte the ratio is that count times 100, built with QString::number so the expected text has
    // no grouping commas.
    QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << qint64(1) << "8.00 EB"
                                   << "1.00 B"
                                   << QString::number(double(std::numeric_limits<qint64>::max()) * 100.0, 'f',
                                                      2) +
                                          " %";
}

void TestBatchProgressDialog::sizes()
{
    QFETCH(qint64, compressed);
    QFETCH(qint64, decompressed);
    QFETCH(QString, compressedText);
    QFETCH(QString, decompressedText);
    QFETCH(QString, ratio);

    BatchProgressDialog dialog;
    // Both sizes come in one call, and the ratio label is derived from them.
    dialog.batch_updateCompressionState(compressed, decompressed);
    QCOMPARE(labelText(&dialog, "compressedSizeLabel"), compressedText);
    QCOMPARE(labelText(&dialog, "decompressedSizeLabel"), decompressedText);
    QCOMPARE(labelText(&dialog, "compressionRatioLabel"), ratio);
}

void TestBatchProgressDialog::progress_data()
{
    // Each inner list is the three arguments of one batch_updateProgresses call, applied in order.
    QTest::addColumn<QList<QList<int>>>("updates");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("files");

    QTest::newRow("before the first file") << QList<QList<int>>{{0, 0, 3}} << 0 << "0 / 3";
    // The expected bars match progress over all files: the second of three at half is (1 + 0.5) /
    // 3 = 50 %.
    QTest::newRow("second of three at half") << QList<QList<int>>{{0, 0, 3}, {50, 2, 3}} << 50 << "2 / 3";
    // The third file starting is 2 / 3, truncated to 66.
    QTest::newRow("third starting") << QList<QList<int>>{{0, 3, 3}} << 66 << "3 / 3";
    // The last file at 100 leaves the bar at 50; filling it is left to the stop, as stopped
    // checks.
    QTest::newRow("last finished keeps the bar")
        << QList<QList<int>>{{50, 2, 3}, {100, 3, 3}} << 50 << "3 / 3";
    // A file count of zero must leave the bar at 0 rather than divide by zero.
    QTest::newRow("no files") << QList<QList<int>>{{0, 0, 0}} << 0 << "0 / 0";
}

void TestBatchProgressDialog::progress()
{
    QFETCH(QList<QList<int>>, updates);
    QFETCH(int, bar);
    QFETCH(QString, files);

    BatchProgressDialog dialog;
    for (const QList<int> &u : updates)
        dialog.batch_updateProgresses(qint8(u[0]), u[1], u[2]);
    QCOMPARE(barValue(&dialog), bar);
    QCOMPARE(labelText(&dialog, "filesLabel"), files);
}

void TestBatchProgressDialog::fileName()
{
    BatchProgressDialog dialog;
    dialog.batch_updateFileName(QStringLiteral("model.stl"));
    // Naming a file replaces the initial percentage title with the file name followed by the full
    // application name.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("model.stl - Orvan Quarn"));
    QCOMPARE(labelText(&dialog, "fileLabel"), QStringLiteral("model.stl"));
    dialog.batch_updateActivity(QStringLiteral("Compressing"));
    QCOMPARE(labelText(&dialog, "activityLabel"), QStringLiteral("Compressing"));
}

void TestBatchProgressDialog::stopped_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("activity");
    QTest::newRow("completed") << false << "Completed";
    QTest::newRow("cancelled") << true << "Cancelled";
}

void TestBatchProgressDialog::stopped()
{
    QFETCH(bool, cancel);
    QFETCH(QString, activity);

    BatchProgressDialog dialog;
    dialog.batch_workProcessRunning();
    dialog.batch_updateProgresses(50, 1, 2);
    // reject marks the batch as cancelled by the user, which turns the final activity from
    // Completed into Cancelled.
    if (cancel)
        dialog.reject();
    dialog.batch_workProcessStopped();
    QCOMPARE(labelText(&dialog, "activityLabel"), activity);
    // Stopping fills the bar whatever progress was last reported, here 50.
    QCOMPARE(barValue(&dialog), 100);
    QVERIFY(!buttonsEnabled(&dialog));
    // Later publications do not move the finished bar back.
    dialog.batch_updateProgresses(100, 2, 2);
    QCOMPARE(barValue(&dialog), 100);
}

void TestBatchProgressDialog::closedTwice()
{
    BatchProgressDialog dialog;
    QSignalSpy cancels(&dialog, &BatchProgressDialog::cancelProcess);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Closing asks to cancel rather than closing: the dialog stays up, says Cancelling and
    // disables its buttons.
    dialog.close();
    QCOMPARE(labelText(&dialog, "activityLabel"), QStringLiteral("Cancelling"));
    QVERIFY(!buttonsEnabled(&dialog));
    dialog.close();
    // Each close emits cancelProcess again, so a receiver can get repeated cancel requests.
    QCOMPARE(cancels.count(), 2);
    QVERIFY(dialog.isVisible());
    // The result is Rejected although the dialog is still visible.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestBatchProgressDialog::replaceQuestion_data()
{
    // answers is the plan for the boxes, questions how many boxes must come up, and activities
    // each job's final activity in the order a, b, c.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("activities");
    QTest::addColumn<bool>("cancelled");

    // Three jobs with existing outputs: a.stl, b.stl, and c.stl, which cannot be read.
    QTest::newRow("Yes asks again") << QList<int>{QMessageBox::Yes, QMessageBox::Yes} << 2
                                    << QStringList{"Complete", "Complete", "Failed"} << false;
    QTest::newRow("Yes to All") << QList<int>{QMessageBox::YesToAll} << 1
                                << QStringList{"Complete", "Complete", "Failed"} << false;
    QTest::newRow("No asks again") << QList<int>{QMessageBox::No, QMessageBox::No} << 2
                                   << QStringList{"Skipped", "Skipped", "Failed"} << false;
    // c.stl is not even read: it would fail otherwise.
    QTest::newRow("No to All") << QList<int>{QMessageBox::NoToAll} << 1
                               << QStringList{"Skipped", "Skipped", "Skipped"} << false;
    QTest::newRow("Yes, then No to All") << QList<int>{QMessageBox::Yes, QMessageBox::NoToAll} << 2
                                         << QStringList{"Complete", "Skipped", "Skipped"} << false;
    // Cancel stops the batch at the first question: a keeps its in-progress activity and b and c
    // get none.
    QTest::newRow("Cancel") << QList<int>{QMessageBox::Cancel} << 1 << QStringList{"Compressing", "", ""}
                            << true;
    QTest::newRow("Escape is Cancel")
        << QList<int>{Escape} << 1 << QStringList{"Compressing", "", ""} << true;
}

void TestBatchProgressDialog::replaceQuestion()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, activities);
    QFETCH(bool, cancelled);

    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.stl"));
    const QString b = dir.filePath(QStringLiteral("b.stl"));
    const QString c = dir.filePath(QStringLiteral("c.stl"));
    QVERIFY(writeStl(a, meshtest::unitCube()));
    QVERIFY(writeStl(b, meshtest::tetrahedron()));
    QVERIFY(writeAll(c, "not an STL file"));
    // Each output already exists holding the three bytes "old", which is why the question reports
    // Size: 3.00 B.
    for (const char *name : {"a.qrn", "b.qrn", "c.qrn"})
        QVERIFY(writeAll(dir.filePath(QLatin1String(name)), "old"));

    BatchProgressDialog dialog;
    auto *jobs = new BatchJobList;
    // Three compress jobs, one per source, in the order a, b, c.
    for (const QString &source : {a, b, c}) {
        BatchJob job;
        job.kind = BatchJob::Compress;
        job.source = QFileInfo(source);
        jobs->append(job);
    }
    ProcessWorkQueue queue(jobs, &dialog);
    // The spy watches whichever end signal the row expects.
    QSignalSpy ended(&queue, cancelled ? &ProcessWorkQueue::processingCancelled
                                       : &ProcessWorkQueue::processingComplete);
    dialog.show();
    BoxAnswerer answerer(answers);
    // run goes to a pool thread so the main thread keeps turning events: the answerer's timer must
    // fire for the questions to be answered.
    QFuture<void> future = QtConcurrent::run(&queue, &ProcessWorkQueue::run);
    // Spins the event loop for up to 30 s until the one end signal arrives.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    // Ensures run has returned before the jobs are read.
    future.waitForFinished();

    QCOMPARE(answerer.titles.size(), questions);
    QCOMPARE(answerer.titles.first(), QStringLiteral("a.qrn - Confirm File Replace - Quarn"));
    QVERIFY(answerer.texts.first().startsWith(QStringLiteral("The destination file already exists.")));
    QVERIFY(answerer.texts.first().contains(QStringLiteral("File name: a.qrn")));
    QVERIFY(answerer.texts.first().contains(QStringLiteral("Size: 3.00 B")));

    const BatchJobList done = queue.jobs();
    QStringList actual;
    for (const BatchJob &job : done)
        actual << job.activity;
    QCOMPARE(actual, activities);
    const QStringList outputs{dir.filePath(QStringLiteral("a.qrn")), dir.filePath(QStringLiteral("b.qrn")),
                              dir.filePath(QStringLiteral("c.qrn"))};
    for (int i = 0; i < outputs.size(); ++i) {
        // A replaced output no longer holds "old" and must read back as a QRN; skipped, failed or
        // unreached outputs keep the old bytes.
        const bool replaced = activities[i] == QLatin1String("Complete");
        QCOMPARE(readAll(outputs[i]) != "old", replaced);
        if (replaced)
            QVERIFY(readQrn(outputs[i]));
    }
    QCOMPARE(queue.failedCount(), activities.count(QStringLiteral("Failed")));
    // QTRY lets pending events reach the dialog before its final activity is compared.
    QTRY_COMPARE(labelText(&dialog, "activityLabel"),
                 cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Completed"));
    QVERIFY(!buttonsEnabled(&dialog));
    // No temporary output may be left, whatever each job's outcome.
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

void TestBatchProgressDialog::progressAndTotalsShow()
{
    QTemporaryDir dir;
    const QStringList files = writeTwoModels(dir, meshtest::unitCube(), meshtest::tetrahedron());
    QCOMPARE(files.size(), 2);
    const QString &a = files[0];
    const QString &b = files[1];

    // An empty plan answers the final box with Ok.
    BoxAnswerer answerer({});
    int exitCode = -1;
    {
        BatchProcessor processor;
        // Every end-to-end test expects 1 from start; the batch's outcome comes later as the
        // loop's exit code.
        QCOMPARE(startCompress(processor, files), 1);
        BatchProgressDialog *dialog = findDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        // Blocks until the processor exits the loop; the final box has been answered by then.
        exitCode = runLoop();

        // The totals are the sizes on disk of both inputs and both outputs.
        const qint64 stlBytes = QFileInfo(a).size() + QFileInfo(b).size();
        const qint64 qrnBytes = QFileInfo(dir.filePath(QStringLiteral("a.qrn"))).size() +
                                QFileInfo(dir.filePath(QStringLiteral("b.qrn"))).size();
        // Keeping both under 1024 keeps the labels in B, which bytesText assumes.
        QVERIFY(stlBytes < 1024 && qrnBytes < 1024);
        QCOMPARE(labelText(dialog, "filesLabel"), QStringLiteral("2 / 2"));
        QCOMPARE(labelText(dialog, "activityLabel"), QStringLiteral("Completed"));
        QCOMPARE(labelText(dialog, "decompressedSizeLabel"), bytesText(stlBytes));
        QCOMPARE(labelText(dialog, "compressedSizeLabel"), bytesText(qrnBytes));
        QCOMPARE(labelText(dialog, "compressionRatioLabel"),
                 QString::number(double(qrnBytes) / double(stlBytes) * 100.0, 'f', 2) + QStringLiteral(" %"));
        // After the batch the file label and title still name the last file.
        QCOMPARE(labelText(dialog, "fileLabel"), QStringLiteral("b.stl"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("b.stl - Orvan Quarn"));
        QCOMPARE(barValue(dialog), 100);
        QVERIFY(!buttonsEnabled(dialog));
    }
    // 0 for a batch without failures.
    QCOMPARE(exitCode, 0);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Finished - Orvan Quarn")});
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Batch processing complete.")});
    QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{QMessageBox::Information});
    // No informative text when nothing failed.
    QCOMPARE(answerer.details, QStringList{QString()});
    // Leaving the block destroys the processor, and no dialog may remain.
    QVERIFY(!findDialog());
}

void TestBatchProgressDialog::cancelEndsWithMessage_data()
{
    // Files that fail (missing) before a.stl, whose replace question is cancelled, and files
    // after it, which the cancel leaves unread.
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("text");
    // a.stl alone, cancelled: one file, not processed.
    QTest::newRow("the only file") << 0 << 0
                                   << "Batch processing cancelled. The only file was not processed.";
    // a.stl and two files after it: all three count as not processed.
    QTest::newRow("files after the cancelled one")
        << 0 << 2 << "Batch processing cancelled. 3 of 3 files not processed.";
    // Two missing files, a.stl and three after: six files, two failed, four (a and the three
    // later) not processed.
    QTest::newRow("failed files before, files after")
        << 2 << 3 << "Batch processing cancelled. 2 of 6 files failed, 4 not processed.";
}

// A cancelled batch counts the files it left as they were beside those that failed: the file of
// the cancelled question and every file after it.
void TestBatchProgressDialog::cancelEndsWithMessage()
{
    QFETCH(int, failing);
    QFETCH(int, after);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < failing; ++i)
        files << dir.filePath(QStringLiteral("gone%1.stl").arg(i));
    const QString a = dir.filePath(QStringLiteral("a.stl"));
    QVERIFY(writeStl(a, meshtest::unitCube()));
    // The existing a.qrn makes a.stl bring the replace question that is answered with Cancel.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("a.qrn")), "old"));
    files << a;
    for (int i = 0; i < after; ++i) {
        files << dir.filePath(QStringLiteral("later%1.stl").arg(i));
        QVERIFY(writeStl(files.last(), meshtest::tetrahedron()));
    }

    BoxAnswerer answerer({QMessageBox::Cancel});
    int exitCode = -1;
    {
        BatchProcessor processor;
        QCOMPARE(startCompress(processor, files), 1);
        exitCode = runLoop();
        // The dialog is looked up after the loop; it still exists while the processor lives.
        BatchProgressDialog *dialog = findDialog();
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "activityLabel"), QStringLiteral("Cancelled"));
    }
    // A cancel alone exits with 0; earlier failures make it 1.
    QCOMPARE(exitCode, failing > 0 ? 1 : 0);
    QCOMPARE(answerer.titles, (QStringList{QStringLiteral("a.qrn - Confirm File Replace - Quarn"),
                                           QStringLiteral("Cancelled - Orvan Quarn")}));
    QCOMPARE(answerer.texts.last(), text);
    QCOMPARE(answerer.icons.last(), failing > 0 ? QMessageBox::Warning : QMessageBox::Information);
    // The informative text has one line per failed file and none for the files not processed.
    QCOMPARE(answerer.details.last().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), failing);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("a.qrn"))), QByteArray("old"));
    for (int i = 0; i < after; ++i)
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("later%1.qrn").arg(i))));
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
    // The final box is saved as an image only for the row with both failed and unread files, into
    // the artefact folder the build defines.
    if (failing > 0 && after > 0) {
        QVERIFY(QDir().mkpath(QStringLiteral(QUARN_ARTEFACT_DIR)));
        QVERIFY(answerer.shot.save(QStringLiteral(QUARN_ARTEFACT_DIR "/batch-cancelled.png")));
    }
}

// A batch with failed files ends in a warning that counts them and names each with its reason,
// as standard error does without a window: the file explorer's road shows nothing else.
void TestBatchProgressDialog::failuresEndWithWarning()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.qrn"));
    const QString joined = dir.filePath(QStringLiteral("joined.qrn"));
    const QString missing = dir.filePath(QStringLiteral("missing.qrn"));
    QVERIFY(writeQrn(good, meshtest::unitCube()));
    // joined holds two QRN files back to back, which must be reported as corrupted data.
    QVERIFY(writeAll(joined, readAll(good) + readAll(good)));

    BoxAnswerer answerer({});
    int exitCode = -1;
    {
        BatchProcessor processor;
        // Four arguments follow -decompress, yet the final text counts three files: notes.txt is
        // listed among the reasons without being counted.
        QCOMPARE(processor.start({QStringLiteral("quarn"), QStringLiteral("-decompress"), good, joined,
                                  missing, QStringLiteral("notes.txt")}),
                 qint8(1));
        exitCode = runLoop();
    }
    QCOMPARE(exitCode, 1);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Finished - Orvan Quarn")});
    QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("2 of 3 files failed.")});
    QCOMPARE(answerer.details.value(0).split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("Unable to open \"%1\" (Corrupted data).").arg(joined),
                          QStringLiteral("Unable to open \"%1\" (File does not exist).").arg(missing),
                          QStringLiteral("Skipped \"notes.txt\": not a compressed mesh file")}));
    // Three lines fit in the box, so nothing goes under the details button.
    QVERIFY(answerer.hidden.value(0).isEmpty());
    QVERIFY(readStl(dir.filePath(QStringLiteral("good.stl"))));
    QVERIFY(QDir().mkpath(QStringLiteral(QUARN_ARTEFACT_DIR)));
    QVERIFY(answerer.shot.save(QStringLiteral(QUARN_ARTEFACT_DIR "/batch-failures.png")));
}

void TestBatchProgressDialog::countFieldToldAtTheEnd_data()
{
    QTest::addColumn<QStringList>("files"); // "streamed.stl", with a count field of 0, or "gone.stl"
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("text");
    QTest::newRow("the only file") << QStringList{"streamed.stl"} << QMessageBox::Information
                                   << "Batch processing complete.";
    QTest::newRow("beside a failed file")
        << QStringList{"gone.stl", "streamed.stl"} << QMessageBox::Warning << "1 of 2 files failed.";
    QTest::newRow("the only file failed")
        << QStringList{"gone.stl"} << QMessageBox::Warning << "The only file failed.";
}

// A file read whole past its count field is compressed and told in the final box, after the
// failures: the file explorer's road sees nothing else.
void TestBatchProgressDialog::countFieldToldAtTheEnd()
{
    QFETCH(QStringList, files);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString streamed = dir.filePath(QStringLiteral("streamed.stl"));
    // The STL holds the cube's facets, 12 as the expected note says, while its header count is
    // written as 0.
    QVERIFY(writeAll(streamed, stltest::binaryStl(meshtest::unitCube(), {}, {}, 0)));
    QStringList paths;
    QStringList lines;
    for (const QString &file : files) {
        paths << dir.filePath(file);
        // A reason line is expected for each missing file; the empty placeholder for streamed.stl
        // is dropped next.
        lines << (file == QLatin1String("gone.stl")
                      ? QStringLiteral("Unable to open \"%1\" (File does not exist).").arg(paths.last())
                      : QString());
    }
    // The failure lines come first, and the count-field note is appended after them.
    lines.removeAll(QString());
    if (files.contains(QStringLiteral("streamed.stl")))
        lines << QStringLiteral(
                     "\"%1\" was compressed whole: it holds 12 facets, though its header counts 0.")
                     .arg(streamed);

    BoxAnswerer answerer({});
    int exitCode = -1;
    {
        BatchProcessor processor;
        QCOMPARE(startCompress(processor, paths), 1);
        exitCode = runLoop();
    }
    // The note alone does not make the exit code 1; a Warning row expects a failure.
    QCOMPARE(exitCode, icon == QMessageBox::Warning ? 1 : 0);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Finished - Orvan Quarn")});
    QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{icon});
    QCOMPARE(answerer.texts, QStringList{text});
    QCOMPARE(answerer.details.value(0).split(QLatin1Char('\n')), lines);
    if (files.contains(QStringLiteral("streamed.stl"))) {
        const auto mesh = readQrn(dir.filePath(QStringLiteral("streamed.qrn")));
        QVERIFY(mesh);
        // The output holds all 12 facets in spite of the zero count.
        QCOMPARE(mesh->indices().size(), 12);
    }
    QVERIFY(QDir().mkpath(QStringLiteral(QUARN_ARTEFACT_DIR)));
    // Each row saves its own image, named after its data tag with spaces turned into dashes.
    QVERIFY(answerer.shot.save(QStringLiteral(QUARN_ARTEFACT_DIR "/batch-count-field-%1.png")
                                   .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'))));
}

// A box does not scroll: past a dozen lines the list is cut and given whole under the details.
void TestBatchProgressDialog::manyFailuresGoUnderDetails()
{
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral("quarn"), QStringLiteral("-compress")};
    QStringList reasons;
    // Fifteen missing files, three more than the twelve lines the box lists.
    for (int i = 0; i < 15; ++i) {
        arguments << dir.filePath(QStringLiteral("gone%1.stl").arg(i));
        reasons << QStringLiteral("Unable to open \"%1\" (File does not exist).").arg(arguments.last());
    }
    BoxAnswerer answerer({});
    int exitCode = -1;
    {
        BatchProcessor processor;
        QCOMPARE(processor.start(arguments), qint8(1));
        exitCode = runLoop();
    }
    QCOMPARE(exitCode, 1);
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("15 of 15 files failed.")});
    // The box lists the first 12 reasons and a line counting the other 15 - 12 = 3.
    QCOMPARE(answerer.details.value(0).split(QLatin1Char('\n')),
             reasons.mid(0, 12) + QStringList{QStringLiteral("... and 3 more (see the details).")});
    // The details hold all 15 reasons.
    QCOMPARE(answerer.hidden.value(0).split(QLatin1Char('\n')), reasons);
}

// An output that may not be replaced is not offered for replacing: its file fails at once with
// the reason, the old file stays, and the question comes only for the file that can be replaced.
void TestBatchProgressDialog::readOnlyOutputFailsUnasked()
{
    QTemporaryDir dir;
    const QStringList files = writeTwoModels(dir, meshtest::unitCube(), meshtest::tetrahedron());
    QCOMPARE(files.size(), 2);
    // Made absolute to match the path that the expected reason quotes.
    const QString locked = QFileInfo(dir.filePath(QStringLiteral("a.qrn"))).absoluteFilePath();
    const QString replaced = dir.filePath(QStringLiteral("b.qrn"));
    QVERIFY(writeAll(locked, "old"));
    QVERIFY(writeAll(replaced, "old"));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // Owner, group and others may read a.qrn but none may write it.
    QVERIFY(QFile::setPermissions(locked, readOnly));

    // One Yes, for b.qrn; a.qrn must bring no question.
    BoxAnswerer answerer({QMessageBox::Yes});
    int exitCode = -1;
    {
        BatchProcessor processor;
        QCOMPARE(startCompress(processor, files), 1);
        exitCode = runLoop();
    }
    QCOMPARE(exitCode, 1);
    QCOMPARE(answerer.titles, (QStringList{QStringLiteral("b.qrn - Confirm File Replace - Quarn"),
                                           QStringLiteral("Finished - Orvan Quarn")}));
    QCOMPARE(answerer.icons.last(), QMessageBox::Warning);
    QCOMPARE(answerer.texts.last(), QStringLiteral("1 of 2 files failed."));
    QCOMPARE(answerer.details.last(),
             QStringLiteral("Unable to write \"%1\" (Permission denied).").arg(locked));
    QCOMPARE(readAll(locked), QByteArray("old"));
    // The read-only permissions set above must remain.
    QCOMPARE(QFile::permissions(locked) & QFile::Permissions(0x7077), readOnly);
    QVERIFY(readQrn(replaced));
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

void TestBatchProgressDialog::closedTwiceDuringBatch()
{
    QTemporaryDir dir;
    // The torus is the first file, so the batch is still on it when the closes arrive.
    const QStringList files = writeTwoModels(dir, meshtest::Torus(100000).facets(), meshtest::unitCube());
    QCOMPARE(files.size(), 2);

    BoxAnswerer answerer({});
    int exitCode = -1;
    {
        BatchProcessor processor;
        QCOMPARE(startCompress(processor, files), 1);
        BatchProgressDialog *dialog = findDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Two closes during a batch ask to cancel twice; the dialog stays visible through both and
        // after the batch ends.
        dialog->close();
        dialog->close();
        QVERIFY(dialog->isVisible());
        exitCode = runLoop();
        QCOMPARE(labelText(dialog, "activityLabel"), QStringLiteral("Cancelled"));
        QVERIFY(dialog->isVisible());
    }
    // A cancel without failures exits with 0.
    QCOMPARE(exitCode, 0);
    // No replace question comes, the cancelled box alone.
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("Cancelled - Orvan Quarn")});
    // The file under way when the batch was cancelled is either finished or not written at all.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("b.qrn"))));
    QVERIFY(temporaryFiles(dir.path()).isEmpty());
}

// QTEST_MAIN creates the QApplication that the widgets and event loop need and runs every test
// slot.
QTEST_MAIN(TestBatchProgressDialog)
#include "tst_batchprogressdialog.moc"
