// The main window's files: opening, closing, saving, the wait for a task, the busy filter, the
// reload question and drops.

#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "app/servingevents.h"
#include "batch/failuretext.h"
#include "batch/resolvedpath.h"
#include "batch/stagedoutput.h"
#include "geom/core/counttext.h"
#include "geom/formats/plystream.h"
#include "geom/formats/qrnreader.h"
#include "geom/formats/qrnwriter.h"
#include "geom/formats/stlreader.h"
#include "geom/formats/stlwriter.h"
#include "geom/mesh/stlmesh.h"
#include "io/gzipfile.h"
#include "ui_mainwindow.h"
#include "view/viewlog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <new>

namespace {

const QString lastDirectoryKey = QStringLiteral("MainWindow/LastDirectory");
// The progress bar runs from 0 to this during every file operation.
constexpr int progressMaximum = 1000;
// The progress bar is updated this often while a task runs.
constexpr int progressIntervalMs = 200;

// The formats of the models that the window opens and saves, in the order of the Save As
// filters. A file's format is the one its name's suffix says: the program opens a file by it.
enum ModelFormat
{
    StlFormat,
    QrnFormat,
    PlyFormat
};
const char *const formatSuffixes[] = {".stl", ".qrn", ".ply"};

// The format whose suffix ends `fileName` (in any case); -1 for none.
int formatOfName(const QString &fileName)
{
    for (int format = StlFormat; format <= PlyFormat; ++format) {
        if (fileName.endsWith(QLatin1String(formatSuffixes[format]), Qt::CaseInsensitive))
            return format;
    }
    return -1;
}

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

bool insideDialog(const QObject *object)
{
    for (; object; object = object->parent()) {
        if (qobject_cast<const QDialog *>(object))
            return true;
    }
    return false;
}

// Stands on the application for one file operation: wait cursor, progress bar, and no user
// input outside dialogs, so that nothing changes the mesh a task is reading or filling.
class BusyAppFilter : public QObject
{
public:
    explicit BusyAppFilter(QProgressBar *progressBar)
        : m_progressBar(progressBar)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(this);
        m_progressBar->setRange(0, progressMaximum);
        m_progressBar->setValue(0);
        m_progressBar->show();
    }

    ~BusyAppFilter() override
    {
        m_progressBar->hide();
        m_progressBar->setMaximum(0);
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
            // A shortcut goes to its action, not to a widget; the window's own (Ctrl+W, Ctrl+Z)
            // would otherwise change the mesh under the running task.
            return !insideDialog(receiver);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
            // Input reaches the QWindow before the widget; the test applies at the widget, so a
            // dialog's window is not stopped on its way there.
            if (!receiver->isWidgetType())
                return false;
            return !insideDialog(receiver);
        default:
            return QObject::eventFilter(receiver, event);
        }
    }

private:
    QProgressBar *m_progressBar;
};

// One load or save: the busy filter and the window's flag that refuses other file operations.
class FileOperation
{
public:
    FileOperation(bool &running, QProgressBar *progressBar)
        : m_running(running)
        , m_filter(new BusyAppFilter(progressBar))
    {
        m_running = true;
    }
    ~FileOperation() { m_running = false; }
    FileOperation(const FileOperation &) = delete;
    FileOperation &operator=(const FileOperation &) = delete;

private:
    bool &m_running;
    std::unique_ptr<BusyAppFilter> m_filter;
};

// Runs the task on a thread of its own while the GUI thread serves its events and sets the
// progress bar from progress() (0 to progressMaximum) every interval; when the system refuses the
// thread, the task runs here. A task that throws gives `failed`.
template <typename T>
T runServingEvents(const std::function<T()> &task, QProgressBar *progressBar,
                   const std::function<double()> &progress, T failed)
{
    T result = failed;
    try {
        ::runServingEvents(
            [&result, &task] { result = task(); }, progressIntervalMs,
            [&] { progressBar->setValue(int(qBound(0.0, progress(), double(progressMaximum)))); });
    } catch (...) {
        return failed;
    }
    return result;
}

// What a load gives: the mesh, or a reason; the text it carries; facets it had to leave out, and
// PLY faces of fewer than three corners; for a binary STL file read past its count field, what
// the field said (countFieldText).
struct Loaded
{
    std::unique_ptr<geom::StlMesh> mesh;
    QByteArray header;
    QString failure;
    int droppedFacets = 0;
    int shortFaces = 0;
    QString countField;
};

// The model as it stands, for a save: the mesh as read itself while the placement is the identity,
// so that its corners and attribute words go out bit for bit, else a copy placed in double. Made
// inside the save's task, as placing is a pass over the whole mesh and a sort.
class PlacedModel
{
public:
    PlacedModel(const geom::StlMesh &read, const geom::AffineMap &placement)
        : m_copy(placement.isIdentity() ? nullptr : read.transformed(placement, false))
        , m_mesh(m_copy ? m_copy.get() : &read)
    {}
    const geom::StlMesh &mesh() const { return *m_mesh; }

private:
    std::unique_ptr<geom::StlMesh> m_copy;
    const geom::StlMesh *m_mesh;
};

// The readers' progress: the device's position over the file's size on disk.
std::function<double()> positionProgress(const QIODevice &device, qint64 fileSize)
{
    const double size = double(qMax<qint64>(fileSize, 1));
    return [&device, size] { return double(device.pos()) / size * progressMaximum; };
}

Loaded loadQrn(const QString &fileName, qint64 fileSize, QProgressBar *progressBar, QStatusBar *statusBar)
{
    Loaded loaded;
    GZipFile file(fileName);
    geom::QrnReader reader(&file);
    auto mesh = std::make_unique<geom::StlMesh>();
    statusBar->showMessage(trMain("Decompressing from Quarn file..."));
    geom::StlMesh *target = mesh.get();
    const std::function<geom::QrnReader::Status()> task = [&reader, target] {
        try {
            return reader.read(target);
        } catch (const std::bad_alloc &) {
            return geom::QrnReader::OutOfMemory;
        } catch (const std::exception &) {
            return geom::QrnReader::NotReadable;
        }
    };
    // The compressed position, since the uncompressed size is not known before the end.
    const double size = double(qMax<qint64>(fileSize, 1));
    const auto progress = [&file, size] { return double(file.compressedPos()) / size * progressMaximum; };
    const geom::QrnReader::Status status =
        runServingEvents(task, progressBar, progress, geom::QrnReader::NotReadable);
    if (status != geom::QrnReader::Done) {
        loaded.failure = trMain(readFailureText(reader, status).toUtf8().constData());
        return loaded;
    }
    loaded.mesh = std::move(mesh);
    loaded.header = reader.comment();
    loaded.droppedFacets = reader.droppedFacetCount();
    return loaded;
}

Loaded loadStl(const QString &fileName, qint64 fileSize, QProgressBar *progressBar, QStatusBar *statusBar)
{
    Loaded loaded;
    QFile file(fileName);
    geom::StlReader reader(&file);
    statusBar->showMessage(trMain("Loading from Stereolithography file..."));
    bool outOfMemory = false;
    const std::function<geom::StlMesh *()> task = [&reader, &outOfMemory]() -> geom::StlMesh * {
        try {
            return reader.read();
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
            return nullptr;
        } catch (const std::exception &) {
            return nullptr;
        }
    };
    loaded.mesh.reset(
        runServingEvents<geom::StlMesh *>(task, progressBar, positionProgress(file, fileSize), nullptr));
    if (!loaded.mesh) {
        const geom::StlReader::Statuses status =
            outOfMemory ? geom::StlReader::Statuses(geom::StlReader::OutOfMemory) : reader.status();
        loaded.failure = trMain(readFailureText(status).toUtf8().constData());
        return loaded;
    }
    loaded.header = reader.header();
    loaded.countField = countFieldText(reader);
    return loaded;
}

Loaded loadPly(const QString &fileName, qint64 fileSize, QProgressBar *progressBar, QStatusBar *statusBar)
{
    Loaded loaded;
    const QString incorrectFormat = trMain("Incorrect format");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.failure = trMain("Not readable");
        return loaded;
    }
    geom::PlyStream stream(&file);
    try {
        if (!stream.processHeader()) {
            loaded.failure = incorrectFormat;
            return loaded;
        }
    } catch (const std::exception &e) {
        loaded.failure = QString::fromLocal8Bit(e.what());
        return loaded;
    }
    statusBar->showMessage(trMain("Loading from Polygon file..."));
    auto mesh = std::make_unique<geom::StlMesh>();
    geom::StlMesh *target = mesh.get();
    // Null: the mesh was read.
    const std::function<QString()> task = [&stream, target, incorrectFormat] {
        try {
            return stream.loadMesh(target) ? QString() : incorrectFormat;
        } catch (const std::bad_alloc &) {
            return trMain("Not enough memory");
        } catch (const std::exception &e) {
            return QString::fromLocal8Bit(e.what());
        }
    };
    loaded.failure = runServingEvents(task, progressBar, positionProgress(file, fileSize), incorrectFormat);
    if (!loaded.failure.isNull())
        return loaded;
    loaded.mesh = std::move(mesh);
    loaded.droppedFacets = stream.droppedFacetCount();
    loaded.shortFaces = stream.shortFaceCount();
    loaded.header = stream.comment(false);
    if (!loaded.header.isEmpty()) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(loaded.header, '%');
        if (!decoded.isEmpty())
            loaded.header = decoded;
    }
    return loaded;
}

// The names the text in a file dialog's field means as the system reads it: relative to the folder
// shown, and to the home folder for "~/". None for an empty field or a quoted list.
QStringList typedReadings(const QFileDialog &dialog)
{
    const auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString text = field ? field->text() : QString();
    if (text.isEmpty() || text.contains(QLatin1Char('"')))
        return {};
    QStringList readings{dialog.directory().filePath(text)};
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        readings << QDir::homePath() + text.mid(1);
    return readings;
}

// The name a file dialog was given. The dialog looks a typed name up in its file system model,
// which cleans it as text: with a ".." behind a linked folder, its choice is then another file
// than the one the system opens for the text. The text is taken instead where, cleaned so, it is
// the dialog's choice: relative to the folder shown, or to the home folder for "~/". Anything else
// (a name picked from the list, whose field then holds that name; a quoted list; "~user" or a
// variable, which the dialog expands) is the dialog's choice.
QString typedName(const QFileDialog &dialog)
{
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty())
        return chosen;
    const QStringList readings = typedReadings(dialog);
    for (const QString &typed : readings) {
        if (QDir::cleanPath(typed) == QDir::cleanPath(chosen))
            return typed;
    }
    return chosen;
}

// The window's file dialog. Qt's own Open dialog finds a typed name by the text cleaned, and
// where no folder bears that name (other/sub, for other/link/../sub/x.stl with other/link a link
// elsewhere) it finds nothing: its Open button stays disabled, and Return enters the nearest
// folder it knows instead of opening the file the system gives for the text. A typed name with a
// ".." that the system reads as a file is opened so; every other name is the dialog's to judge.
class FileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // Keeps the Open button enabled for a typed name that accept() opens; call once the modes are
    // set.
    void watchOpenButton()
    {
        auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        m_openButton = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!field || !m_openButton || acceptMode() != AcceptOpen)
            return;
        // note: connected after the dialog's own update of the button, which runs first.
        connect(field, &QLineEdit::textChanged, this, [this] { enableOpenButton(); });
        m_openButton->installEventFilter(this);
    }
    // The file accept() opened for the typed text; null where the dialog chose.
    QString typedFile() const { return m_typedFile; }

    void accept() override
    {
        const QString file = typedFileToOpen();
        if (file.isNull()) {
            QFileDialog::accept();
            return;
        }
        m_typedFile = file;
        QDialog::accept();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The dialog updates the button on many occasions (its list loading or selecting too).
        if (watched != m_openButton)
            return QFileDialog::eventFilter(watched, event);
        if (event->type() == QEvent::EnabledChange)
            enableOpenButton();
        return false;
    }

private:
    QString typedFileToOpen() const
    {
        const auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (acceptMode() != AcceptOpen || !field ||
            !field->text().split(QLatin1Char('/')).contains(QLatin1String("..")))
            return QString();
        const QStringList readings = typedReadings(*this);
        for (const QString &typed : readings) {
            if (QFileInfo(typed).isFile())
                return typed;
        }
        return QString();
    }

    void enableOpenButton()
    {
        if (m_openButton && !m_openButton->isEnabled() && !typedFileToOpen().isNull())
            m_openButton->setEnabled(true);
    }

    QPointer<QPushButton> m_openButton;
    QString m_typedFile;
};

} // namespace

QString askFileName(QWidget *parent, QFileDialog::AcceptMode mode, const QString &caption,
                    const QString &start, const QString &filters, QString *selectedFilter)
{
    FileDialog dialog(parent, caption, start, filters);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.watchOpenButton();
    // note: as the static functions do, the start's file is selected again once the mode is set;
    // without that the list kept the start's row selected behind a name put in the field later,
    // and the dialog chose that row.
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        dialog.selectFile(QFileInfo(start).fileName());
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.typedFile().isNull() ? typedName(dialog) : dialog.typedFile();
}

void MainWindow::openFile(const QString &fileName)
{
    // A running load or save owns the window's mesh until it ends.
    if (d->fileOperationRunning)
        return;
    // The file the system opens for the name, named so: through a linked folder and "..", the
    // name cleaned as text would be another file, recorded, watched and offered for saving.
    const QString path = resolvedPath(fileName);
    const QFileInfo info(path);
    // Told before anything is closed; a pipe or device is never opened, as it could block the
    // window for ever.
    const QString refused = sourceFailureText(path);
    if (!refused.isNull()) {
        QMessageBox::critical(this, tr("Open"),
                              tr("Unable to open \"%1\". %2.")
                                  .arg(QDir::toNativeSeparators(path), trMain(refused.toUtf8().constData())),
                              QMessageBox::Ok);
        // A file that only lacks permission may be readable again later.
        if (!info.isFile())
            removeRecentFile(fileName);
        return;
    }
    using Reader = Loaded (*)(const QString &, qint64, QProgressBar *, QStatusBar *);
    const Reader readers[] = {loadStl, loadQrn, loadPly};
    const int format = formatOfName(fileName);
    // Checked before anything is closed: a name that cannot be read costs the user nothing.
    if (format < 0) {
        QMessageBox::critical(this, tr("Open - Error"),
                              tr("Cannot open file with unsupported file extension."), QMessageBox::Ok);
        return;
    }
    const Reader reader = readers[format];

    Loaded loaded;
    {
        FileOperation operation(d->fileOperationRunning, d->progressBar);
        loaded = reader(path, info.size(), d->progressBar, statusBar());
        // The open model is replaced only by one that was read: a failed load keeps it.
        if (loaded.mesh) {
            qCDebug(lcTiming, "model read: %d %s", int(loaded.mesh->indices().size()),
                    byCount(loaded.mesh->indices().size(), "facet", "facets"));
            discardFile();
            d->readMesh = std::move(loaded.mesh);
            d->headerBytes = loaded.header;
            const geom::Cuboid bounds = d->readMesh->bounds();
            const geom::Vector3f centre((bounds.min().x + bounds.max().x) / 2,
                                        (bounds.min().y + bounds.max().y) / 2,
                                        (bounds.min().z + bounds.max().z) / 2);
            // The view's copy shares the facets; only its vertices are moved, which costs their
            // last bits, so nothing saved or measured is taken from it.
            d->mesh.reset(d->readMesh->clone());
            d->mesh->translate(geom::Vector3f(-centre.x, -centre.y, -centre.z));
            d->centre = centre;
            d->modelMatrix.translate(centre.x, centre.y, centre.z);
            // Built once the model's first frame is drawn, so that the first pick under the cursor
            // seldom waits for it.
            d->locatorWanted = true;
            setCurrentFile(path);
            updateClipSliderRange();
            clipNothingOfTheModel();
            GLWidget *view = m_ui->widget;
            view->makeCurrent();
            // The standard views below are framed on the new scene's centre and radius.
            on_widget_configureScene(view);
            view->setViewingAngle(0, false);
            view->setViewingAngle(7, false);
            if (info.isAbsolute())
                QSettings().setValue(lastDirectoryKey, info.dir().path());
            statusBar()->clearMessage();
            view->refresh();
            activateWindow();
        } else {
            statusBar()->clearMessage();
        }
    }
    if (!loaded.failure.isNull()) {
        QMessageBox::critical(this, tr("Open - Error"),
                              tr("Unable to open \"%1\" (%2).").arg(info.fileName(), loaded.failure),
                              QMessageBox::Ok);
        return;
    }
    // Told once the model shows, in one box: a warning when the model is not all the file holds.
    QStringList losses;
    QStringList notes;
    QStringList left;
    if (loaded.droppedFacets > 0) {
        left << countText(loaded.droppedFacets, tr("1 facet that refers to missing vertices"),
                          tr("%1 facets that refer to missing vertices"));
    }
    if (loaded.shortFaces > 0) {
        left << countText(loaded.shortFaces, tr("1 face of fewer than three corners"),
                          tr("%1 faces of fewer than three corners"));
    }
    if (!left.isEmpty())
        losses << tr("\"%1\" was opened without %2.").arg(info.fileName(), left.join(tr(" and ")));
    if (d->readMesh && d->readMesh->nonFiniteFacetCount() > 0) {
        losses << countText(d->readMesh->nonFiniteFacetCount(),
                            tr("\"%2\" holds corners that are not numbers, in 1 facet: the measures of the "
                               "information panel leave it out and give no volume."),
                            tr("\"%2\" holds corners that are not numbers, in %1 facets: the measures of the "
                               "information panel leave them out and give no volume."))
                      .arg(info.fileName());
    }
    if (!loaded.countField.isNull())
        notes << tr("\"%1\" was opened whole: %2.").arg(info.fileName(), loaded.countField);
    if (losses.isEmpty() && notes.isEmpty())
        return;
    QMessageBox box(losses.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, tr("Open"),
                    (losses + notes).join(QStringLiteral("\n\n")), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::closeFile()
{
    // A running save is reading the mesh.
    if (d->fileOperationRunning)
        return;
    discardFile();
}

void MainWindow::discardFile()
{
    // The locator's build works on copies of the lists, not on the mesh; it is joined here so that
    // the model it was for goes with its memory.
    d->locatorBuild.reset();
    d->facetLocator.reset();
    d->locatorFailed = false;
    d->locatorWanted = false;
    d->mesh.reset();
    d->readMesh.reset();
    // The arrays' buffer objects live in the view's context.
    m_ui->widget->makeCurrent();
    d->displayCache.clear();
    d->modelMatrix.setToIdentity();
    d->placement = geom::AffineMap();
    d->centre = geom::Vector3f(0, 0, 0);
    d->undoStack->clear();
    setCurrentFile(QString());
    updateClipSliderRange();
    d->clipSlider->setSingleStep(0);
    d->clipSlider->setPageStep(0);
    d->clipSlider->setValue(d->clipSlider->maximum());
    GLWidget *view = m_ui->widget;
    view->makeCurrent();
    view->setViewingAngle(0, false);
    view->setViewingAngle(7, false);
    statusBar()->clearMessage();
}

void MainWindow::on_action_Open_triggered()
{
    const QStringList filters = {tr("All Supported Files (*.qrn *.stl *.ply)"), tr("STL Files (*.stl)"),
                                 tr("Quarn Files (*.qrn)"), tr("Polygon Files (*.ply)")};
    const QString fileName =
        askFileName(this, QFileDialog::AcceptOpen, tr("Open"), QSettings().value(lastDirectoryKey).toString(),
                    filters.join(QLatin1String(";;")));
    if (!fileName.isEmpty())
        openFile(fileName);
}

void MainWindow::on_action_Close_triggered()
{
    closeFile();
}

void MainWindow::on_action_Quarn_triggered()
{
    const QFileInfo info(d->currentFile);
    const QString fileName =
        askFileName(this, QFileDialog::AcceptSave, tr("Save As"),
                    info.path() + QLatin1Char('/') + info.baseName() + ".qrn", tr("Quarn Files (*.qrn)"));
    // The action names the format, so the name follows it: the program opens a file by its
    // suffix, and compressed data under ".stl" would be a file it cannot read back.
    saveInFormat(withSuffix(fileName, QLatin1String(formatSuffixes[QrnFormat])), QrnFormat);
}

void MainWindow::on_action_Unquarn_triggered()
{
    const QFileInfo info(d->currentFile);
    const QString fileName = askFileName(this, QFileDialog::AcceptSave, tr("Save As"),
                                         info.path() + QLatin1Char('/') + info.baseName() + ".stl",
                                         tr("Binary STL Files (*.stl)"));
    saveInFormat(withSuffix(fileName, QLatin1String(formatSuffixes[StlFormat])), StlFormat);
}

QString MainWindow::withSuffix(const QString &typed, const QString &suffix)
{
    if (typed.isNull() || typed.endsWith(suffix, Qt::CaseInsensitive))
        return typed;
    const QString fileName = typed + suffix;
    // The dialog asked about replacing the name as typed, not this one. A file that may not be
    // replaced is not offered: the save tells why it fails.
    if (QFileInfo::exists(fileName) && StagedOutput::refusal(fileName).isNull() &&
        QMessageBox::warning(
            this, tr("Save As"),
            tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(fileName).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    return fileName;
}

void MainWindow::on_action_Save_As_triggered()
{
    const QStringList filters = {tr("STL Files (*.stl)"), tr("Quarn Files (*.qrn)"),
                                 tr("Polygon Files (*.ply)")};
    const QString pattern =
        QStringLiteral("*.") + d->currentFile.mid(d->currentFile.lastIndexOf(QLatin1Char('.')) + 1);
    QString selected = pattern;
    for (const QString &filter : filters) {
        if (filter.contains(pattern, Qt::CaseInsensitive)) {
            selected = filter;
            break;
        }
    }
    QString fileName = askFileName(this, QFileDialog::AcceptSave, tr("Save As"), d->currentFile,
                                   filters.join(QLatin1String(";;")), &selected);
    if (fileName.isNull())
        return;
    // A typed suffix of ours decides the format, not the filter, which may be left from the
    // current file: other data under the suffix would be a file the program cannot read back.
    int format = formatOfName(fileName);
    if (format < 0) {
        format = filters.indexOf(selected);
        if (format < 0)
            return;
        fileName = withSuffix(fileName, QLatin1String(formatSuffixes[format]));
    }
    saveInFormat(fileName, format);
}

void MainWindow::saveInFormat(const QString &fileName, int format)
{
    if (fileName.isNull())
        return;
    switch (format) {
    case StlFormat:
        save(fileName, tr("Saving to Stereolithography file..."),
             [this](const QString &name) { return writeStlFile(name); });
        break;
    case QrnFormat:
        save(fileName, tr("Compressing to Quarn file..."),
             [this](const QString &name) { return writeQrnFile(name); });
        break;
    case PlyFormat: {
        const QStringList formats = {tr("Binary Big Endian"), tr("Binary Little Endian"), tr("Text Ascii")};
        bool accepted = false;
        const QString encoding =
            QInputDialog::getItem(this, tr("Save As"), tr("Polygon format"), formats, 1, false, &accepted);
        if (!accepted)
            return;
        const int index = formats.indexOf(encoding);
        save(fileName, tr("Saving to Polygon file..."),
             [this, index](const QString &name) { return writePlyFile(name, index); });
        break;
    }
    default:
        break;
    }
}

void MainWindow::save(const QString &fileName, const QString &status,
                      const std::function<QString(const QString &)> &write)
{
    if (fileName.isNull() || !d->readMesh || d->fileOperationRunning)
        return;
    QString failure;
    {
        FileOperation operation(d->fileOperationRunning, d->progressBar);
        statusBar()->showMessage(status);
        const QString path = resolvedPath(fileName);
        failure = write(path);
        if (failure.isNull())
            setCurrentFile(path);
        statusBar()->showMessage(failure, 5000);
    }
    if (!failure.isNull()) {
        QMessageBox::critical(this, tr("Save As"),
                              tr("Unable to save \"%1\" (%2).").arg(QFileInfo(fileName).fileName(), failure),
                              QMessageBox::Ok);
    }
}

QString MainWindow::writeQrnFile(const QString &fileName)
{
    return StagedOutput::write<GZipFile>(fileName, [this](GZipFile &file) {
        // The writer is a child of the device and goes first.
        geom::QrnWriter writer(&file);
        writer.setComment(d->headerBytes);
        const geom::StlMesh *read = d->readMesh.get();
        const geom::AffineMap placement = d->placement;
        const std::function<geom::QrnWriter::Status()> task = [&writer, read, placement] {
            try {
                const PlacedModel placed(*read, placement);
                return writer.write(&placed.mesh());
            } catch (const std::exception &) {
                return geom::QrnWriter::Failed;
            }
        };
        const geom::QrnWriter::Status status = runServingEvents(
            task, d->progressBar, [&writer] { return double(progressMaximum) * writer.progress(); },
            geom::QrnWriter::Failed);
        return status == geom::QrnWriter::Done ? QString()
                                               : tr(writeFailureText(status).toUtf8().constData());
    });
}

QString MainWindow::writeStlFile(const QString &fileName)
{
    return StagedOutput::write<QFile>(fileName, [this](QFile &file) {
        geom::StlWriter writer(&file);
        writer.setHeader(d->headerBytes);
        const geom::StlMesh *read = d->readMesh.get();
        const geom::AffineMap placement = d->placement;
        const std::function<int()> task = [&writer, read, placement] {
            try {
                const PlacedModel placed(*read, placement);
                return writer.write(placed.mesh());
            } catch (const std::exception &) {
                return -1;
            }
        };
        const int written = runServingEvents(
            task, d->progressBar, [&writer] { return double(progressMaximum) * writer.progress(); }, -1);
        // finish() writes the count and closes the device; a failed write leaves that to the
        // writer's destructor and the temporary file is dropped.
        const bool complete = written == read->indices().size() && writer.finish();
        return complete ? QString() : tr(writeFailureText(writer).toUtf8().constData());
    });
}

QString MainWindow::writePlyFile(const QString &fileName, int format)
{
    return StagedOutput::write<QFile>(fileName, [this, format](QFile &file) {
        geom::PlyStream stream(&file);
        if (format >= 0)
            stream.setFormat(geom::PlyStream::FormatSpec(geom::PlyStream::Format(format), "1.0"));
        if (!d->headerBytes.isEmpty()) {
            stream.setComment(d->headerBytes, false);
            if (stream.comment(false).isEmpty())
                stream.setComment(d->headerBytes, true);
        }
        const geom::StlMesh *read = d->readMesh.get();
        const geom::AffineMap placement = d->placement;
        const std::function<QString()> task = [&stream, read, placement] {
            try {
                const PlacedModel placed(*read, placement);
                return stream.saveMesh(&placed.mesh()) ? QString() : trMain("Write failed");
            } catch (const std::bad_alloc &) {
                return trMain("Not enough memory");
            } catch (const std::exception &e) {
                return QString::fromLocal8Bit(e.what());
            }
        };
        return runServingEvents(
            task, d->progressBar, [&stream] { return double(progressMaximum) * stream.progress(); },
            tr("Write failed"));
    });
}

void MainWindow::on_fileSystemWatcher_fileChanged(const QString &path)
{
    // One question at a time for the whole program.
    static bool questionOpen = false;
    if (!QFile::exists(path) || d->fileOperationRunning || isBusy() || questionOpen)
        return;
    questionOpen = true;
    const QMessageBox::StandardButton answer =
        QMessageBox::information(this, tr("Reload File?"),
                                 tr("File %1 has been modified.\nDo you want to reload it?")
                                     .arg(QDir::toNativeSeparators(d->currentFile)),
                                 QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        openFile(QString(d->currentFile));
    questionOpen = false;
    // A file replaced by a rename drops out of the watcher; keep watching the name.
    if (hasCurrentFile() && !d->fileSystemWatcher->files().contains(d->currentFile) &&
        QFile::exists(d->currentFile))
        d->fileSystemWatcher->addPath(d->currentFile);
}

void MainWindow::fileOperationFinished()
{
    if (QObject *operation = sender())
        operation->deleteLater();
    statusBar()->clearMessage();
    d->progressBar->hide();
    delete d->busyFilter;
    d->busyFilter = nullptr;
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime->hasUrls() && !mime->urls().isEmpty()) {
        // Queued: the drag's source waits for the drop to be handled, not for the file to load.
        const QString fileName = mime->urls().first().toLocalFile();
        QMetaObject::invokeMethod(
            this, [this, fileName] { openFile(fileName); }, Qt::QueuedConnection);
    }
    event->acceptProposedAction();
}
