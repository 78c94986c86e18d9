/*
 * Qt Test cases for slicing an opened model into an SLC file through the main window's export
 * dialog. Most cases write an STL model into a temporary directory, open it in a window, and drive
 * the dialog through exportTo, which fills the form, presses OK and returns every message box that
 * a ModalDialogAnswerer saw. The written file is parsed back with readSlcFile and checked layer by
 * layer. init clears QSettings before each row, so every dialog starts from the form's defaults
 * and the settings case reads back only what it stored. Failure cases also list the directory, so
 * a leftover or staged file is caught.
 */
#include "app/exportslicesdialog.h"
#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "batchfixtures.h"
#include "framegrab.h"
#include "geom/slicing/tolerantslicer.h"
#include "mainwindowfixture.h"
#include "meshbuilders.h"
#include "meshcheck.h"
#include "modaldialoganswerer.h"
#include "scratchmount.h"
#include "slcreader.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>

#include <unistd.h>

// Lets QTest data columns carry whole facet lists, as the no-layer and loss cases do.
Q_DECLARE_METATYPE(QVector<geom::Facet>)

using widgettest::ModalDialogAnswerer;

// Each private slot is a test case. A slot ending in _data fills the rows for the slot of the same
// name, and init runs before every row.
class TestExportSlices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unitChangeConvertsTheThickness_data();
    void unitChangeConvertsTheThickness();
    void settings();
    void exportAskForTheTarget_data();
    void exportAskForTheTarget();
    void exportWritesLayers_data();
    void exportWritesLayers();
    void cancelWritesNothing();
    void refusedExports_data();
    void refusedExports();
    void noLayerKeepsTheFile_data();
    void noLayerKeepsTheFile();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void lossesAreToldAfterWriting_data();
    void lossesAreToldAfterWriting();
};

namespace {

// Searches all descendants for an object of type T with that name. The result is null when there
// is none.
template <typename T>
T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Returns the entries in box order, so a preset list can be compared as a whole.
QStringList items(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The thickness presets expected in millimetres, in order; inchPresets are those for inches. The
// conversion cases compare the list after each unit change against these two lists.
const QStringList metricPresets = {"0.0127", "0.01905", "0.0254", "0.0381", "0.05",
                                   "0.0508", "0.0762",  "0.1",    "0.127",  "0.5"};
const QStringList inchPresets = {"0.0005", "0.00075", "0.001", "0.0015", "0.002", "0.003", "0.01", "0.05"};

// A message box is closed by OK; any other dialog (the progress dialog) is left alone.
ModalDialogAnswerer::Answer acknowledge()
{
    return [](QWidget *dialog) {
        if (qobject_cast<QMessageBox *>(dialog))
            ModalDialogAnswerer::click(QMessageBox::Ok)(dialog);
    };
}

// The export form's choices for one run. The defaults are 0.1-thick layers, unit index 0 (mm),
// merged contours, and winding rule index 2.
struct Options
{
    QString thickness = QStringLiteral("0.1");
    int units = 0;
    bool merge = true;
    int windingRule = 2;
};

// The message boxes of one export: their title and text.
using Messages = QList<QPair<QString, QString>>;

// Runs one export of the window's model to target with the options, as a user would after the
// file dialog; during the run, onProgress sees the progress dialog, and each message box goes to
// answer.
Messages exportTo(MainWindow *window, const QString &target, const Options &options,
                  const std::function<void(QProgressDialog *)> &onProgress = {},
                  const ModalDialogAnswerer::Answer &answer = acknowledge())
{
    // Opening the dialog directly skips the Save As step. The target is set as the SaveFileName
    // property, which exportAskForTheTarget shows the action filling in from the file dialog.
    auto *dialog = child<ExportSlicesDialog>(window, "exportSlicesDialog");
    dialog->setProperty("SaveFileName", target);
    dialog->open();
    child<QComboBox>(dialog, "unitsComboBox")->setCurrentIndex(options.units);
    // The thickness goes in as typed text, so values such as "thin" or "inf" reach the dialog's
    // own checks.
    child<QComboBox>(dialog, "thicknessComboBox")->setEditText(options.thickness);
    child<QGroupBox>(dialog, "mergeContoursGroupBox")->setChecked(options.merge);
    child<QComboBox>(dialog, "windingRuleComboBox")->setCurrentIndex(options.windingRule);
    // Called before OK is clicked, so the hook can connect to the window's progress dialog before
    // any layer is written.
    if (onProgress)
        onProgress(window->findChild<QProgressDialog *>());

    // The same answer is given four times, once for each modal dialog the answerer may meet during
    // the run.
    ModalDialogAnswerer answerer({answer, answer, answer, answer});
    // The dialogs raised by the export are answered from inside this click. Because of that,
    // seen() already holds all of them when the click returns.
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    Messages messages;
    // Only message boxes are reported; the progress dialog is seen too, but it is filtered out
    // here.
    for (const ModalDialogAnswerer::Seen &seen : answerer.seen()) {
        if (seen.className == QLatin1String("QMessageBox"))
            messages.append({seen.title, seen.text});
    }
    return messages;
}

// An unreadable file gives an SlcFile whose error is set and whose other fields are left default.
// Callers can therefore compare error against an empty string in every case.
slctest::SlcFile readSlcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        slctest::SlcFile unread;
        unread.error = QStringLiteral("not readable");
        return unread;
    }
    return slctest::readSlc(file.readAll());
}

// A closed 10-unit cube standing on the origin. At the default 0.1 thickness it gives 100 layers.
QVector<geom::Facet> cube10()
{
    return meshtest::box(geom::Vector3f(0, 0, 0), geom::Vector3f(10, 10, 10));
}

// A torus less about half of its facets, taken at random (the same on every platform).
QVector<geom::Facet> halfTorus()
{
    // The fixed seed 11 gives the same draw sequence every run. A facet is kept when its draw is
    // odd.
    const QVector<geom::Facet> all = meshtest::Torus(4000, 30.0, 10.0).facets();
    std::mt19937 random(11);
    QVector<geom::Facet> kept;
    for (const geom::Facet &f : all) {
        if (random() % 2)
            kept.append(f);
    }
    return kept;
}

// A window with the facets opened from model.stl in dir; null when the file cannot be written.
std::unique_ptr<MainWindow> windowWithModel(const QTemporaryDir &dir, const QVector<geom::Facet> &facets)
{
    const QString model = dir.filePath(QStringLiteral("model.stl"));
    // Callers QVERIFY the result, so a failed write ends the row instead of opening no model.
    return batchtest::writeStl(model, facets) ? widgettest::mainWindowWith(model) : nullptr;
}

} // namespace

void TestExportSlices::init()
{
    // Each row starts with no stored settings, so dialogs and windows show their defaults, and
    // stored keys come only from the row itself.
    QSettings().clear();
}

// Columns: the unit index before the change (0 mm, 1 inch), the typed thickness, and the text
// expected after switching to the other unit. At 25.4 mm per inch, 0.0254 mm becomes 0.001 inch,
// and 10 inch becomes 254 mm, shown as "254." with its point. 2.54000 mm becomes 0.1 with its
// zeros dropped. Text that is not a number, or is empty, stays as typed.
void TestExportSlices::unitChangeConvertsTheThickness_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("converted");

    QTest::newRow("mm to inch") << 0 << "0.0254"
                                << "0.001";
    QTest::newRow("inch to mm") << 1 << "0.001"
                                << "0.0254";
    QTest::newRow("inch to mm, 0.002") << 1 << "0.002"
                                       << "0.0508";
    QTest::newRow("whole number keeps its point") << 1 << "10"
                                                  << "254.";
    QTest::newRow("trailing zeros dropped") << 0 << "2.54000"
                                            << "0.1";
    QTest::newRow("not a number kept") << 0 << "thin"
                                       << "thin";
    QTest::newRow("empty kept") << 1 << ""
                                << "";
}

void TestExportSlices::unitChangeConvertsTheThickness()
{
    QFETCH(int, from);
    QFETCH(QString, text);
    QFETCH(QString, converted);
    ExportSlicesDialog dialog;
    auto *units = child<QComboBox>(&dialog, "unitsComboBox");
    auto *thickness = child<QComboBox>(&dialog, "thicknessComboBox");
    // The starting unit is set before the text, so the conversion below acts only on the switch at
    // 1 - from.
    units->setCurrentIndex(from);
    thickness->setEditText(text);

    units->setCurrentIndex(1 - from);
    QCOMPARE(thickness->currentText(), converted);
    // After the switch, the presets and isMetric follow the new unit. A switch from inch (from ==
    // 1) therefore leaves the dialog metric.
    QCOMPARE(items(thickness), from == 0 ? inchPresets : metricPresets);
    QCOMPARE(dialog.isMetric(), from == 1);

    // Switching back restores the first unit's presets; the converted text is not checked a second
    // time.
    units->setCurrentIndex(from);
    QCOMPARE(items(thickness), from == 0 ? metricPresets : inchPresets);
}

void TestExportSlices::settings()
{
    {
        // First start: the form's defaults, and a neutral name for the non-zero rule.
        ExportSlicesDialog dialog;
        auto *winding = child<QComboBox>(&dialog, "windingRuleComboBox");
        QCOMPARE(child<QComboBox>(&dialog, "unitsComboBox")->currentText(), QStringLiteral("mm"));
        QCOMPARE(child<QComboBox>(&dialog, "thicknessComboBox")->currentText(), QStringLiteral("0.0127"));
        QCOMPARE(items(child<QComboBox>(&dialog, "thicknessComboBox")), metricPresets);
        QVERIFY(dialog.mergeContours());
        QCOMPARE(winding->currentText(), QStringLiteral("Positive (Default)"));
        QCOMPARE(winding->itemText(1), QStringLiteral("Non-Zero"));
        // sliceThickness reads the text as a float; 0.0127 is the first metric preset.
        QCOMPARE(dialog.sliceThickness(), 0.0127f);
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    }

    // Destroying the first dialog may store its options, as closeWritesExactlyTheViewKeysAndLayout
    // shows. Clearing again leaves only what acceptance writes below.
    QSettings().clear();
    ExportSlicesDialog dialog;
    dialog.open();
    child<QComboBox>(&dialog, "unitsComboBox")->setCurrentIndex(1);
    child<QComboBox>(&dialog, "thicknessComboBox")->setEditText(QStringLiteral("0.0033"));
    child<QGroupBox>(&dialog, "mergeContoursGroupBox")->setChecked(false);
    child<QComboBox>(&dialog, "windingRuleComboBox")->setCurrentIndex(4);
    // Written on acceptance, while the dialog lives on.
    dialog.accept();
    {
        QSettings settings;
        // The thickness is stored as its text, so "0.0033" comes back unchanged rather than as a
        // rounded float.
        QCOMPARE(settings.value("ExportSlicesDialog/Units").toInt(), 1);
        QCOMPARE(settings.value("ExportSlicesDialog/SliceThickness").toString(), QStringLiteral("0.0033"));
        QCOMPARE(settings.value("ExportSlicesDialog/MergeContours").toBool(), false);
        QCOMPARE(settings.value("ExportSlicesDialog/WindingRule").toInt(), 4);
    }

    // A new dialog shows the stored choice: inch presets and exactly the stored text.
    ExportSlicesDialog restored;
    QVERIFY(!restored.isMetric());
    QCOMPARE(items(child<QComboBox>(&restored, "thicknessComboBox")), inchPresets);
    QCOMPARE(child<QComboBox>(&restored, "thicknessComboBox")->currentText(), QStringLiteral("0.0033"));
    QVERIFY(!restored.mergeContours());
    QCOMPARE(restored.windingRule(), 4);

    // Foreign stored values leave the getters in range.
    QSettings().setValue("ExportSlicesDialog/Units", 7);
    QSettings().setValue("ExportSlicesDialog/WindingRule", -3);
    ExportSlicesDialog foreign;
    QVERIFY(foreign.isMetric());
    QCOMPARE(foreign.windingRule(), 2);
}

void TestExportSlices::exportAskForTheTarget_data()
{
    QTest::addColumn<bool>("answer");
    // A cancelled file dialog must show no options dialog; a chosen file must show one, which is
    // then rejected.
    QTest::newRow("cancelled file dialog") << false;
    QTest::newRow("chosen file") << true;
}

void TestExportSlices::exportAskForTheTarget()
{
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("bracket.rev.stl"));
    QVERIFY(batchtest::writeStl(model, cube10()));
    const auto window = widgettest::mainWindowWith(model);
    const QString chosen = dir.filePath(QStringLiteral("chosen.slc"));

    QString proposed;
    // The file dialog is the only dialog expected. proposed captures its suggested path before
    // anything is typed.
    ModalDialogAnswerer answerer({[&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        proposed = files->selectedFiles().value(0);
        if (!answer) {
            files->reject();
            return;
        }
        // DontConfirmOverwrite prevents a second box if chosen.slc exists. The name is typed into
        // the dialog's own name field, as a user would type it.
        files->setOption(QFileDialog::DontConfirmOverwrite);
        files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("chosen.slc"));
        // QFileDialog::accept is protected. Calling it through QDialog still reaches the file
        // dialog's override, which takes the typed name.
        static_cast<QDialog *>(files)->accept();
    }});
    window->findChild<QAction *>(QStringLiteral("action_Export_Slices"))->trigger();
    QCOMPARE(answerer.seen().value(0).title, QStringLiteral("Save As"));
    // The proposal drops everything from the first dot of the model's name: bracket.rev.stl gives
    // bracket.slc. Comparing QFileInfo objects hides differences in how the path is written.
    QCOMPARE(QFileInfo(proposed), QFileInfo(dir.filePath(QStringLiteral("bracket.slc"))));

    auto *dialog = child<ExportSlicesDialog>(window.get(), "exportSlicesDialog");
    QCOMPARE(dialog->isVisible(), answer);
    if (answer) {
        QCOMPARE(QFileInfo(dialog->property("SaveFileName").toString()), QFileInfo(chosen));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // Rejecting the options exports nothing.
        dialog->reject();
    }
    // Neither branch writes anything: cancelling stops at the file dialog, and rejecting stops at
    // the options dialog.
    QVERIFY(!QFile::exists(chosen));
}

void TestExportSlices::exportWritesLayers_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("units");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QByteArray>("header");

    // The header's UNIT word follows the units index: 0 gives MM and 1 gives INCH.
    const QByteArray mm("-SLCVER 2.0 -UNIT MM -TYPE PART");
    const QByteArray inch("-SLCVER 2.0 -UNIT INCH -TYPE PART");
    QTest::newRow("cube, mm") << "cube" << 0 << false << mm;
    QTest::newRow("cube, inch") << "cube" << 1 << false << inch;
    QTest::newRow("cube, mirrored") << "cube" << 0 << true << mm;
    QTest::newRow("torus") << "torus" << 0 << false << mm;
    QTest::newRow("torus, mirrored") << "torus" << 0 << true << mm;
}

void TestExportSlices::exportWritesLayers()
{
    QFETCH(QString, shape);
    QFETCH(int, units);
    QFETCH(bool, mirrored);
    QFETCH(QByteArray, header);
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("model.stl"));
    const bool cube = shape == QLatin1String("cube");
    // The torus lies around the z axis, 24 high; its middle layers are rings with a hole.
    const QVector<geom::Facet> facets = cube ? cube10() : meshtest::Torus(2000, 40.0, 12.0).facets();
    // One layer per thickness, each cut half a thickness above its bottom, up to the top.
    int layers = 0;
    {
        // A layer is cut at (k + 0.5) times the thickness while that stays below the top, so there
        // are ceil(h / 0.1 - 0.5) layers. The cube (h = 10) gives ceil(99.5) = 100, and the torus
        // (h = 24) gives 240. The 1e-6 stops a value that lands exactly on a whole number from
        // rounding up to one extra layer.
        const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
        // An empty string from checkMesh means the built mesh has no defect, so any fault in the
        // file comes from the export.
        QCOMPARE(meshtest::checkMesh(*mesh), QString());
        const double height = mesh->bounds().max().z - mesh->bounds().min().z;
        layers = int(std::ceil(height / 0.1 - 0.5 - 1e-6));
    }
    QVERIFY(batchtest::writeStl(model, facets));
    const auto window = widgettest::mainWindowWith(model);
    // Scaling x by -1 mirrors the model, which reverses its facets' winding. The checks below
    // expect the same contour orientation either way.
    if (mirrored)
        window->on_transformPanel_scale(-1, 1, 1);
    // The matrix and the undo count are recorded here, so the end of the case can prove the export
    // changed neither.
    const QMatrix4x4 matrix = window->d->modelMatrix;
    const int undoCount = window->d->undoStack->count();

    const QString target = dir.filePath(QStringLiteral("model.slc"));
    Options options;
    // The inch row expects the same 100 layers: the coordinates are read in the file's unit, and
    // only the header changes.
    options.units = units;
    // A good export raises no message box at all.
    QCOMPARE(exportTo(window.get(), target, options), Messages());

    const slctest::SlcFile slc = readSlcFile(target);
    QCOMPARE(slc.error, QString());
    QCOMPARE(slc.headerText, header);
    // Zero trailing bytes means nothing follows the last layer the reader understood.
    QCOMPARE(slc.trailingBytes, 0);
    QCOMPARE(slc.layers.size(), layers);
    for (int i = 0; i < slc.layers.size(); ++i) {
        const slctest::Layer &layer = slc.layers[i];
        // Layers must be evenly spaced at 0.1 from the first one, within 1e-3.
        QVERIFY2(qAbs(layer.z - (slc.layers[0].z + 0.1f * i)) < 1e-3f, qPrintable(QString::number(i)));
        if (cube) {
            QCOMPARE(layer.boundaries.size(), 1);
            const slctest::Boundary &square = layer.boundaries[0];
            QVERIFY(square.isClosed());
            // Counter-clockwise, mirrored or not.
            QVERIFY2(qAbs(square.area() - 100.0) < 1e-3, qPrintable(QString::number(square.area())));
            for (int v = 0; v < square.vertexCount(); ++v) {
                // qAbs folds the mirrored cube's x range of -10..0 back onto 0..10, so one range
                // check serves both rows.
                const float x = qAbs(square.xy[2 * v]);
                const float y = square.xy[2 * v + 1];
                // Every vertex must lie on one of the square's four sides, within 1e-4.
                const auto onEdge = [](float c) { return qAbs(c) < 1e-4f || qAbs(c - 10) < 1e-4f; };
                QVERIFY(x > -1e-4f && x < 10 + 1e-4f && y > -1e-4f && y < 10 + 1e-4f);
                QVERIFY2(onEdge(x) || onEdge(y), qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
            }
        }
    }
    if (!cube) {
        // The middle layer: an outer ring counter-clockwise and its hole clockwise.
        const slctest::Layer &middle = slc.layers[layers / 2];
        QCOMPARE(middle.boundaries.size(), 2);
        const double a0 = middle.boundaries[0].area();
        const double a1 = middle.boundaries[1].area();
        // One signed area is positive and the other negative, so the two boundaries wind in
        // opposite directions.
        QVERIFY2(qMax(a0, a1) > 0 && qMin(a0, a1) < 0, qPrintable(QStringLiteral("%1 %2").arg(a0).arg(a1)));
        // The positive (outer) area must be larger in size than the hole's.
        QVERIFY(qMax(a0, a1) > -qMin(a0, a1));
    }
    // The model is left as it was.
    QCOMPARE(window->d->modelMatrix, matrix);
    QCOMPARE(window->d->undoStack->count(), undoCount);
    // Only model.stl and model.slc remain, so no staged file was left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestExportSlices::cancelWritesNothing()
{
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("cube.stl"));
    QVERIFY(batchtest::writeStl(model, cube10()));
    const auto window = widgettest::mainWindowWith(model);
    const QString target = dir.filePath(QStringLiteral("cube.slc"));

    QStringList labels;
    int cancelledAt = 0;
    int highest = 0;
    // The hook connects to the progress bar, so each layer's value change is seen while the export
    // runs.
    const Messages messages = exportTo(window.get(), target, Options(), [&](QProgressDialog *progress) {
        auto *bar = progress->findChild<QProgressBar *>();
        auto *label = progress->findChild<QLabel *>();
        // The label is read at each value change, so labels records the text shown for every layer
        // in order.
        connect(bar, &QProgressBar::valueChanged, progress, [=, &labels, &cancelledAt, &highest](int value) {
            labels << label->text();
            highest = std::max(highest, value);
            // A click on Cancel once the first layer shows, delivered by the event processing
            // that follows a later layer: layers that do not change the dialog must process
            // events too, or the click would wait for the last layer.
            if (value >= 1 && cancelledAt == 0) {
                cancelledAt = value;
                // The zero-delay timer defers the click until the export next processes events, as
                // a user's click would arrive.
                QTimer::singleShot(0, progress, [progress] {
                    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
                });
            }
        });
    });
    // The cancel is requested at the first layer (value 1).
    QCOMPARE(cancelledAt, 1);
    // Staying below 100 shows the export stopped before the cube's last layer.
    QVERIFY2(highest < 100, qPrintable(QString::number(highest)));
    QCOMPARE(messages, Messages({{QStringLiteral("Export Slices"),
                                  QStringLiteral("The operation has been cancelled.")}}));
    // The totals are the slicer's own count.
    QVERIFY2(labels.value(0).startsWith(QStringLiteral("Exporting slice 1 of 10")),
             qPrintable(labels.join('|')));
    // The label names only the target's file name, not its folder.
    QVERIFY(labels.value(0).endsWith(QStringLiteral(" to cube.slc...")));
    QVERIFY(!window->findChild<QProgressDialog *>()->isVisible());
    // Only the model remains, so a cancelled export leaves no partial or staged SLC file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("cube.stl")});

    // The next export is not taken for cancelled.
    QCOMPARE(exportTo(window.get(), target, Options()), Messages());
    // The full 100 layers are written, so the earlier cancel did not carry over into this run.
    QCOMPARE(readSlcFile(target).layers.size(), 100);
}

void TestExportSlices::refusedExports_data()
{
    QTest::addColumn<QString>("thickness");
    QTest::addColumn<QString>("text");

    const QString thickness = QStringLiteral("The slice thickness must be a number above 0.");
    // Zero, negative, non-numeric and infinite thicknesses all give the same refusal.
    QTest::newRow("zero thickness") << "0" << thickness;
    QTest::newRow("negative thickness") << "-0.1" << thickness;
    QTest::newRow("thickness not a number") << "thin" << thickness;
    QTest::newRow("infinite thickness") << "inf" << thickness;
    // At 1e-9 the 10-unit cube would need about 1e10 layers, which is refused with its own text.
    QTest::newRow("too many layers") << "1e-9"
                                     << "Model is too large to slice.";
}

void TestExportSlices::refusedExports()
{
    QFETCH(QString, thickness);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("cube.stl"));
    QVERIFY(batchtest::writeStl(model, cube10()));
    // The read-only bystander file must come through every refusal byte for byte.
    const QByteArray kept("kept as it was");
    const QString readOnly = dir.filePath(QStringLiteral("readonly.slc"));
    QVERIFY(batchtest::writeAll(readOnly, kept));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto window = widgettest::mainWindowWith(model);

    Options options;
    options.thickness = thickness;
    const Messages messages = exportTo(window.get(), dir.filePath(QStringLiteral("cube.slc")), options);
    QCOMPARE(messages, Messages({{QStringLiteral("Export Slices"), text}}));
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    // No cube.slc appears: a refused export creates nothing.
    QCOMPARE(files, QStringList({QStringLiteral("cube.stl"), QStringLiteral("readonly.slc")}));
    QFile file(readOnly);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kept);
}

void TestExportSlices::noLayerKeepsTheFile_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    // Lifting the model through its matrix lets the out-of-range row move the model without
    // changing the facets.
    QTest::addColumn<float>("lift"); // added to z by the model matrix
    QTest::addColumn<QString>("thickness");
    // The outcome is stored as an int and cast back to the slicer's Outcome enum in the test.
    QTest::addColumn<int>("outcome");

    // A thickness of 25 puts the only cut at 12.5, above the 10-high cube, so no layer meets the
    // model.
    QTest::newRow("layer thicker than twice the model")
        << cube10() << 0.0f << "25" << int(geom::TolerantSlicer::MissesModel);
    QTest::newRow("model above the heights that can be sliced")
        << cube10() << 20000.0f << "0.1" << int(geom::TolerantSlicer::OutOfRange);
    // The box is only 0.005 deep in y, below the contour tolerance.
    QTest::newRow("walls thinner than the contour tolerance")
        << meshtest::box(geom::Vector3f(0, 0, 0), geom::Vector3f(10, 0.005f, 10)) << 0.0f << "0.1"
        << int(geom::TolerantSlicer::ContoursTooSmall);
    QTest::newRow("cube wound inside out")
        << meshtest::reversed(cube10()) << 0.0f << "0.1" << int(geom::TolerantSlicer::InsideOut);
}

// An export that makes no layer says why and leaves the file of that name as it was: no empty
// file, no staged file.
void TestExportSlices::noLayerKeepsTheFile()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(float, lift);
    QFETCH(QString, thickness);
    QFETCH(int, outcome);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("model.slc"));
    const QByteArray kept("an earlier export");
    // An earlier export stands at the target, so the row can show that it survives unchanged.
    QVERIFY(batchtest::writeAll(target, kept));
    const auto window = windowWithModel(dir, facets);
    QVERIFY(window);
    window->on_transformPanel_translate(0, 0, lift);

    Options options;
    options.thickness = thickness;
    const Messages messages = exportTo(window.get(), target, options, {}, [](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            QVERIFY(saveArtefact(box->grab().toImage(), rowPicture(QStringLiteral("exportslices-nolayer-"))));
            ModalDialogAnswerer::click(QMessageBox::Ok)(box);
        }
    });
    // The expected text is the slicer's own wording for the outcome. It must start with the common
    // prefix that the check on the next line requires.
    const QString reason = geom::TolerantSlicer::outcomeText(geom::TolerantSlicer::Outcome(outcome));
    QVERIFY(reason.startsWith(QStringLiteral("No layer was made: ")));
    QCOMPARE(messages, Messages({{QStringLiteral("Export Slices"), reason}}));
    QVERIFY(!window->findChild<QProgressDialog *>()->isVisible());
    // Hidden is included so that a hidden staged file would also show up in the listing.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, QStringList({QStringLiteral("model.slc"), QStringLiteral("model.stl")}));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kept);
}

void TestExportSlices::failedWriteSaysWhy_data()
{
    // Where the target lies, and the reason the box gives.
    QTest::addColumn<QString>("where");
    // The reasons are the system's error texts for each failure, shown in brackets in the box.
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing folder"
                                    << "No such file or directory";
    QTest::newRow("read-only file") << "read-only file"
                                    << "Permission denied";
    QTest::newRow("read-only file system") << "read-only file system"
                                           << "Read-only file system";
    QTest::newRow("full disk") << "full disk"
                               << "No space left on device";
}

// An export that cannot write its file says why in its box, as the window's saves do, and leaves
// the file of that name as it was, with no temporary file beside it. The boxes are saved as
// pictures.
void TestExportSlices::failedWriteSaysWhy()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("cube.stl"));
    QVERIFY(batchtest::writeStl(model, cube10()));
    QString folder = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The old file and three pages to spare; the layers of 0.01 take about 60 kB.
    std::unique_ptr<mounttest::SmallFileSystem> disk;
    // Only the two file-system rows need a small mounted file system at the out folder; the other
    // rows write to the temporary directory.
    if (where.endsWith(QLatin1String("file system")) || where == QLatin1String("full disk")) {
        disk = std::make_unique<mounttest::SmallFileSystem>(folder, 4 * ::sysconf(_SC_PAGESIZE));
        // Where mounting is not possible, those rows are skipped rather than failed.
        if (!disk->isMounted())
            QSKIP(mounttest::NoMountSkip);
    }
    const QByteArray kept("an earlier export");
    // The missing-folder row points the target into a folder that does not exist. Every other row
    // first writes the earlier export there.
    if (where == QLatin1String("missing folder"))
        folder = dir.filePath(QStringLiteral("missing"));
    else
        QVERIFY(batchtest::writeAll(folder + QStringLiteral("/cube.slc"), kept));
    const QString target = folder + QStringLiteral("/cube.slc");
    if (where == QLatin1String("read-only file"))
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    else if (where == QLatin1String("read-only file system"))
        QVERIFY(disk->makeReadOnly());
    const auto window = widgettest::mainWindowWith(model);

    Options options;
    // At 0.01 the 10-unit cube needs 1000 layers, enough to overflow the small disk in the
    // full-disk row.
    options.thickness = QStringLiteral("0.01");
    const Messages messages = exportTo(window.get(), target, options, {}, [](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            QVERIFY(saveArtefact(box->grab().toImage(), rowPicture(QStringLiteral("exportslices-failure-"))));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            ModalDialogAnswerer::click(QMessageBox::Ok)(box);
        }
    });
    // The box names only the file, with the system's reason in brackets.
    QCOMPARE(messages, Messages({{QStringLiteral("Export Slices"),
                                  QStringLiteral("Unable to write \"cube.slc\" (%1).").arg(reason)}}));
    // The missing folder leaves nothing to read; in every other row the earlier export is intact.
    QCOMPARE(batchtest::readAll(target), where == QLatin1String("missing folder") ? QByteArray() : kept);
    // A failed write must not leave a temporary file in the target's folder.
    QVERIFY(batchtest::temporaryFiles(folder).isEmpty());
    QVERIFY(!window->findChild<QProgressDialog *>()->isVisible());
}

void TestExportSlices::lossesAreToldAfterWriting_data()
{
    QTest::addColumn<QVector<geom::Facet>>("facets");
    QTest::addColumn<float>("lift"); // added to z by the model matrix
    QTest::addColumn<QString>("thickness");
    QTest::addColumn<int>("units"); // 0 millimetres, 1 inches
    // The box's text, the cause and what to do, and a phrase of a line of its details.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("figure");
    // The same summary is shared by both rows that use the scaled-down torus.
    const QString small = QStringLiteral(
        "The layers were written, but they are not all true to the model: the model is very small for "
        "its unit (a model in metres, for instance). Scale the model up in the transform panel.");

    // A torus of 104 mm stored in metres, sliced at 1 mm: its tube is 24 layers high. The model's
    // coordinates are in the unit chosen for the file, and so are the lengths told.
    const QVector<geom::Facet> metres = meshtest::scaled(meshtest::Torus(2000, 40.0, 12.0).facets(), 0.001f);
    QTest::newRow("model in metres") << metres << 0.0f << "0.001" << 0 << small
                                     << "The slicer's tolerances are lengths in the model's unit: 0.01 "
                                        "mm for contours, 0.001 mm for heights.";
    QTest::newRow("model in metres, exported in inches")
        << metres << 0.0f << "0.001" << 1 << small
        << "The slicer's tolerances are lengths in the model's unit: 0.01 inch for contours, 0.001 inch "
           "for heights.";
    // The cube spans 16380 to 16390, and cuts above 16384 are dropped. That leaves 6 units at 0.1
    // thickness, which gives 60 layers lost.
    QTest::newRow("model partly above the heights that can be sliced")
        << cube10() << 16380.0f << "0.1" << 0
        << "The layers were written, but they do not hold all of the model: the model lies far from the "
           "origin for its unit. Move the model to the origin in the transform panel."
        << "The slicer cuts only between -16384 and 16384 mm: 60 layers of the model lie outside and "
           "were not cut.";
    // Was written without a word, its layers up to 16 times off or empty.
    QTest::newRow("torus with half its facets missing")
        << halfTorus() << 0.0f << "0.5" << 0
        << "The layers were written, but they are not all true to the model: the mesh has holes. Repair "
           "the mesh."
        << " layers meet holes in the mesh (missing facets) that no fill or bridge closed as the model "
           "would: ";
    // At 0.5 thickness the reversed 10-high box contributes 20 inward-facing layers.
    QTest::newRow("cube beside a cube wound inside out")
        << cube10() + meshtest::reversed(meshtest::box(geom::Vector3f(20, 0, 0), geom::Vector3f(30, 10, 10)))
        << 0.0f << "0.5" << 0
        << "The layers were written, but they are not all true to the model: the mesh, or a part of it, "
           "is inside out (its facets face inward). Turn the facets outward."
        << "20 layers face inward: their contours hold holes where the model holds material, or nothing "
           "once merged.";
}

// An export whose layers are not all true to the model writes its file and then says why and what
// to do, the figures under the box's details; the box is saved as a picture with its details
// hidden and shown.
void TestExportSlices::lossesAreToldAfterWriting()
{
    QFETCH(QVector<geom::Facet>, facets);
    QFETCH(float, lift);
    QFETCH(QString, thickness);
    QFETCH(int, units);
    QFETCH(QString, summary);
    QFETCH(QString, figure);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("model.slc"));
    const auto window = windowWithModel(dir, facets);
    QVERIFY(window);
    window->on_transformPanel_translate(0, 0, lift);

    Options options;
    options.thickness = thickness;
    options.units = units;
    slctest::SlcFile written;
    QString details;
    // The hook does all the checks while the warning box is open, then answers OK.
    const Messages messages = exportTo(window.get(), target, options, {}, [&](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            // Told once the file is in place.
            written = readSlcFile(target);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            details = box->detailedText();
            QVERIFY(saveArtefact(box->grab().toImage(), rowPicture(QStringLiteral("exportslices-losses-"))));
            const QList<QAbstractButton *> buttons = box->buttons();
            // The button with ActionRole is taken as the one that shows the details. It is
            // clicked, and processEvents lets the box lay out again before the second picture.
            const auto more = std::find_if(buttons.cbegin(), buttons.cend(), [box](QAbstractButton *b) {
                return box->buttonRole(b) == QMessageBox::ActionRole;
            });
            QVERIFY(more != buttons.cend());
            (*more)->click();
            QCoreApplication::processEvents();
            QVERIFY(saveArtefact(box->grab().toImage(),
                                 rowPicture(QStringLiteral("exportslices-losses-details-"))));
            ModalDialogAnswerer::click(QMessageBox::Ok)(box);
        }
    });
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first, QStringLiteral("Export Slices"));
    QCOMPARE(messages.first().second, summary);
    // The figure may be only a phrase of one line of the details; any line containing it passes.
    const QStringList lines = details.split(QLatin1Char('\n'));
    QVERIFY2(
        std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(figure); }),
        qPrintable(details));
    QCOMPARE(written.error, QString());
    QVERIFY(!written.layers.isEmpty());
    // The file read after the box closes has as many layers as the one read during it, so
    // answering the box changed nothing.
    QCOMPARE(readSlcFile(target).layers.size(), written.layers.size());
    // Only the model and its SLC remain, with no hidden staged file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

int main(int argc, char *argv[])
{
    // Before any thread starts: the full and read-only file systems are mounted in a namespace of
    // the test's own.
    mounttest::enterPrivateMounts();
    // Private mounts are entered before windowTestMain starts any thread.
    return widgettest::windowTestMain<TestExportSlices>(argc, argv);
}

#include "tst_exportslices.moc"
