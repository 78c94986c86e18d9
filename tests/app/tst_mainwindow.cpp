/*
 * Qt Test cases for the main window, seen as a user sees it: its action states, menus, tool tips
 * and information panel after a fresh start. Other cases cover the colour settings the window
 * reads and writes, what closing stores and a restart restores, and how file-open and drag events
 * are routed. init clears QSettings before every row, so each window starts from its defaults.
 * cleanup deletes the top-level MainWindows that file-open events created. The screenshot cases
 * save pictures into the artefact folder from artefactPath.
 */
#include "app/colorsetting.h"
#include "app/colorwidget.h"
#include "app/mainwindow.h"
#include "mainwindowfixture.h"
#include "modaldialoganswerer.h"
#include "view/glwidget.h"

#include <QDockWidget>
#include <QFileOpenEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>
#include <QTreeWidget>
#include <QUndoStack>
#include <QWindow>
#include <QtTest>

#include <memory>

using widgettest::ModalDialogAnswerer;

// Each private slot is a test case; a _data slot fills the rows for its namesake.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshActionStates_data();
    void freshActionStates();
    void freshWindow();
    void toolTips_data();
    void toolTips();
    void colorSettingsRead_data();
    void colorSettingsRead();
    void colorSettingsWritten();
    void closeWritesExactlyTheViewKeysAndLayout();
    void restartRestoresLayoutFlagsAndRecentFiles();
    void undoShortcutWinsInDockFields();
    void fileOpenEventFindsAWindow();
    void dragEnter_data();
    void dragEnter();
    void informationPanel_data();
    void informationPanel();
    void screenshotOfTheEmptyWindow();
    void firstStartShowsEveryRowAndTheDockSplitterMoves();
    void newsModuleFoundOrMissing();
};

namespace {

// Collects every top-level MainWindow, hidden or shown, including those created by file-open
// events and not by the test.
QList<MainWindow *> mainWindows()
{
    QList<MainWindow *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            result.append(window);
    }
    return result;
}

// Warns when the name is missing, so a null result comes with the name that was asked for.
template <class T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// The information panel's rows live in a QTreeWidget inside the property browser. The result is
// null when either is absent.
QTreeWidget *informationTree(QWidget *window)
{
    auto *browser = window->findChild<QWidget *>(QStringLiteral("informationPropertyBrowser"));
    return browser ? browser->findChild<QTreeWidget *>() : nullptr;
}

// Separators are written as "-", so a menu's layout compares as one string list.
QStringList menuTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Returns the absolute path even when the write fails; the warning is the only sign of the
// failure.
QString writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qWarning("cannot write %s", qPrintable(path));
    return QFileInfo(path).absoluteFilePath();
}

// An undo step that only counts.
class CountingCommand : public QUndoCommand
{
public:
    // The counter must outlive the command, because undo and redo change it through the pointer.
    explicit CountingCommand(int *count)
        : m_count(count)
    {}
    void undo() override { --*m_count; }
    void redo() override { ++*m_count; }

private:
    int *m_count;
};

QString toolTip(const QString &image, const QString &title, const QString &statusTip)
{
    // Builds the exact rich text the window is expected to produce. The image part is added only
    // for a non-null path, and the status tip only when not empty.
    QString tip = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                 "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
                                 "<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body>");
    if (!image.isNull())
        tip += QStringLiteral("<img src=\"%1\" /> ").arg(image);
    tip += QStringLiteral("<b>%1</b>").arg(title);
    if (!statusTip.isEmpty())
        tip += QStringLiteral("<br />") + statusTip;
    return tip + QStringLiteral("</body></html>");
}

// Where a screenshot goes: the folder that the environment's QUARN_ARTEFACT_DIR names (the runs
// under other fonts have one each), else the test's own.
QString artefactPath(const QString &name)
{
    // The compile-time QUARN_ARTEFACT_DIR is used only when the environment variable is unset.
    return qEnvironmentVariable("QUARN_ARTEFACT_DIR", QStringLiteral(QUARN_ARTEFACT_DIR)) + QLatin1Char('/') +
           name;
}

} // namespace

void TestMainWindow::init()
{
    QSettings().clear();
}

void TestMainWindow::cleanup()
{
    // Windows that the file-open event created.
    qDeleteAll(mainWindows());
}

void TestMainWindow::freshActionStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("checked");

    // One row per action: its expected enabled, visible and checked state in a fresh, shown
    // window.
    const struct
    {
        const char *name;
        bool enabled, visible, checked;
    } rows[] = {
        {"action_Open", true, true, false},
        {"action_Close", false, true, false},
        {"action_Save_As", false, true, false},
        {"action_Export_Slices", false, true, false},
        {"action_Quarn", false, true, false},
        {"action_Unquarn", false, false, false}, // a hidden action counts as disabled
        {"action_Ruler", false, true, false},
        {"action_Line_Rendering", true, true, false},
        {"action_Hidden_Line_Rendering", false, true, false},
        {"action_Wireframe_Rendering", true, true, false},
        {"action_X_Ray_Shading", true, true, false},
        {"action_Perspective", true, true, false},
        {"action_Show_Flipped_Facets", true, true, true},
        {"action_Show_Origin", true, true, false},
        {"action_Mouse_Wrap_Around", true, true, false},
        {"action_Information", true, true, true},
        {"action_News", true, true, false},
        {"action_Reset", true, true, false},
    };
    // The action's object name serves as both the row tag and the name looked up.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.enabled << row.visible << row.checked;
}

void TestMainWindow::freshActionStates()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(bool, checked);
    MainWindow window;
    // The window is shown and exposed before the check, so action states set while it is shown are
    // the ones compared.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *action = window.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->isVisible(), visible);
    QCOMPARE(action->isChecked(), checked);
}

void TestMainWindow::freshWindow()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvan Quarn (STL Compressor/Viewer)"));
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QVERIFY(!window.hasCurrentFile());
    QVERIFY(!window.isBusy());
    QVERIFY(child<QProgressBar>(&window, "progressBar")->isHidden());

    auto *view = child<GLWidget>(&window, "widget");
    QVERIFY(view);
    // The standard view index is computed from the camera's current orientation.
    QCOMPARE(view->standardViewIndex(view->cameraOrientation()), 7); // isometric

    QCOMPARE(menuTexts(window.menuBar()->actions()),
             (QStringList{"&File", "&Edit", "&Options", "&View", "&Help"}));
    QCOMPARE(menuTexts(child<QMenu>(&window, "menu_View")->actions()),
             (QStringList{"Information", "Transform Panel", "-", "File", "Camera", "Clip", "Tools", "News",
                          "-", "&Reset"}));
    const QList<QAction *> viewEntries = child<QMenu>(&window, "menu_View")->actions();
    // Entry 7 of the View menu list is "News", its toggle for the news toolbar.
    QVERIFY(!viewEntries.at(7)->isVisible()); // the news toolbar's toggle
    QCOMPARE(viewEntries.at(0)->statusTip(), QStringLiteral("Toggle Information panel"));
    QCOMPARE(viewEntries.at(4)->statusTip(), QStringLiteral("Toggle Camera toolbar"));

    const QList<QAction *> edit = child<QMenu>(&window, "menu_Edit")->actions();
    QCOMPARE(edit.size(), 2);
    QCOMPARE(edit.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(edit.at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));

    // Five hidden recent-file entries and a separator before Exit.
    const QStringList file = menuTexts(child<QMenu>(&window, "menu_File")->actions());
    // The last seven File entries: five recent-file slots with empty text, a separator, and Exit.
    QCOMPARE(file.mid(file.size() - 7), (QStringList{"", "", "", "", "", "-", "E&xit"}));
    // mid(size - 7, 5) picks exactly the five recent-file slots.
    for (QAction *action : child<QMenu>(&window, "menu_File")->actions().mid(file.size() - 7, 5))
        QVERIFY(!action->isVisible());

    // The information panel: empty values, rows collapsed, the clip slider at the top.
    auto *tree = informationTree(&window);
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 7);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        QVERIFY(!item->isExpanded());
        const auto *editor = qobject_cast<QLineEdit *>(tree->itemWidget(item, 1));
        QVERIFY(editor);
        QVERIFY2(editor->text().isEmpty(), qPrintable(item->text(0)));
    }
    auto *slider = child<QSlider>(&window, "clipSlider");
    QCOMPARE(slider->value(), slider->maximum());
    // The slider's range runs up to 1e9, and a fresh window starts it at that maximum.
    QCOMPARE(slider->maximum(), 1000000000);
}

void TestMainWindow::toolTips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ampersand and dots removed")
        << "action_Open" << toolTip(":/resources/images/open.png", "Open", "Open a model");
    // The Unquarn action shares the quarn picture, and its tip shows that picture's path.
    QTest::newRow("shared icon finds its first file")
        << "action_Unquarn"
        << toolTip(":/resources/images/quarn.png", "Unquarn", "Decompress the model to a new file");
    // The News tip has no image part, so a null image string is passed.
    QTest::newRow("wide picture gets no image")
        << "action_News" << toolTip(QString(), "News", "Show the latest news or announcements from Orvan");
}

void TestMainWindow::toolTips()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    MainWindow window;
    QCOMPARE(window.findChild<QAction *>(name)->toolTip(), expected);
}

void TestMainWindow::colorSettingsRead_data()
{
    // Only "#" plus eight lower-case hex digits (#aarrggbb) or a stored QColor is read. Upper
    // case, six or nine digits, a colour name, or leading blanks all give the default.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QColor>("expected");
    const QColor def(1, 1, 1);
    QTest::newRow("absent") << QVariant() << def;
    // #ff102030 is alpha ff with red 10, green 20 and blue 30 in hex.
    QTest::newRow("opaque text") << QVariant(QStringLiteral("#ff102030")) << QColor(0x10, 0x20, 0x30);
    QTest::newRow("alpha text") << QVariant(QStringLiteral("#80000000")) << QColor(0, 0, 0, 128);
    QTest::newRow("colour value") << QVariant(QColor(1, 2, 3, 4)) << QColor(1, 2, 3, 4);
    QTest::newRow("upper case") << QVariant(QStringLiteral("#FF102030")) << def;
    QTest::newRow("six digits") << QVariant(QStringLiteral("#102030")) << def;
    QTest::newRow("nine digits") << QVariant(QStringLiteral("#ff1020304")) << def;
    QTest::newRow("colour name") << QVariant(QStringLiteral("blue")) << def;
    QTest::newRow("blank around") << QVariant(QStringLiteral(" #ff102030")) << def;
}

void TestMainWindow::colorSettingsRead()
{
    QFETCH(QVariant, stored);
    QFETCH(QColor, expected);
    QSettings settings;
    // The absent row stores nothing, so the default comes from a missing key.
    if (stored.isValid())
        settings.setValue(QStringLiteral("GLWidget/FillColor"), stored);
    QCOMPARE(readColorSetting(settings, QStringLiteral("GLWidget/FillColor"), QColor(1, 1, 1)), expected);
}

void TestMainWindow::colorSettingsWritten()
{
    {
        QSettings settings;
        writeColorSetting(settings, QStringLiteral("GLWidget/FillColor"), QColor(255, 170, 0));
        writeColorSetting(settings, QStringLiteral("GLWidget/EdgeColor"), QColor(0, 0, 0, 128));
        // Written as lower-case #aarrggbb: (255, 170, 0) fully opaque gives #ffffaa00.
        QCOMPARE(settings.value(QStringLiteral("GLWidget/FillColor")).toString(),
                 QStringLiteral("#ffffaa00"));
        QCOMPARE(settings.value(QStringLiteral("GLWidget/EdgeColor")).toString(),
                 QStringLiteral("#80000000"));
        QCOMPARE(readColorSetting(settings, QStringLiteral("GLWidget/EdgeColor"), Qt::white),
                 QColor(0, 0, 0, 128));
        // Upper case is not accepted, so this stored text gives the view's default back-fill
        // colour.
        settings.setValue(QStringLiteral("GLWidget/BackFillColor"), QStringLiteral("#FFFFAA00"));
    }
    // The window hands the stored colours to the preferences' swatches; a bad text gives the
    // view's default.
    MainWindow window;
    // Reads the colour shown by the named swatch in the window's preferences.
    const auto swatchColor = [&window](const char *name) {
        return window.findChild<ColorWidget *>(QLatin1String(name))->currentColor();
    };
    QCOMPARE(swatchColor("fillColor"), QColor(255, 170, 0));
    QCOMPARE(swatchColor("backFillColor"), GLWidget::defaultBackFillColor);
    // The x-ray colour was never stored, so it shows the view's default.
    QCOMPARE(swatchColor("xRayFillColor"), GLWidget::defaultXRayFillColor);
}

void TestMainWindow::closeWritesExactlyTheViewKeysAndLayout()
{
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSettings().clear(); // whatever building the window stored is not the close's
        window.close();
    }
    QSettings settings;
    QStringList keys = settings.allKeys();
    keys.sort();
    // The export dialog, destroyed with the window, keeps its options too.
    QCOMPARE(keys, (QStringList{"ExportSlicesDialog/MergeContours", "ExportSlicesDialog/SliceThickness",
                                "ExportSlicesDialog/Units", "ExportSlicesDialog/WindingRule",
                                "GLWidget/BackFaceCulling", "GLWidget/HiddenLines", "GLWidget/Lines",
                                "GLWidget/MouseWrapAround", "GLWidget/MultiSampling", "GLWidget/Perspective",
                                "GLWidget/ShowOrigin", "GLWidget/Wireframe", "GLWidget/XRayShading",
                                "MainWindow/WindowState"}));
    // Line rendering is off in a fresh window, and the close stores it as false.
    QCOMPARE(settings.value(QStringLiteral("GLWidget/Lines")).toBool(), false);
}

void TestMainWindow::restartRestoresLayoutFlagsAndRecentFiles()
{
    QTemporaryDir dir;
    // The ampersand in R&D.stl tests escaping: the recent-file entry must show it as "&&".
    const QString first = writeFile(dir.filePath(QStringLiteral("R&D.stl")), 10);
    const QString second = writeFile(dir.filePath(QStringLiteral("b.stl")), 10);
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child<QToolBar>(&window, "toolsToolBar")->toggleViewAction()->trigger();
        child<GLWidget>(&window, "widget")->setPerspective(true);
        // Opening first, second, first moves first back to the top without repeating it, leaving
        // exactly two entries.
        window.setCurrentFile(first);
        window.setCurrentFile(second);
        window.setCurrentFile(first);
        // The title shows the raw file name, with no escaping.
        QCOMPARE(window.windowTitle(), QStringLiteral("R&D.stl - Orvan Quarn (STL Compressor/Viewer)"));
        window.close();
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(child<QToolBar>(&window, "toolsToolBar")->isHidden());
    QVERIFY(!child<QToolBar>(&window, "cameraToolBar")->isHidden());
    QVERIFY(child<QAction>(&window, "action_Perspective")->isChecked());
    // The restart restores the layout, the flags and the recent list, but not the current file, so
    // the title is the bare one.
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvan Quarn (STL Compressor/Viewer)"));

    auto *menu = child<QMenu>(&window, "menu_File");
    // The menu's aboutToShow is emitted by hand, the same signal the menu sends when it opens.
    emit menu->aboutToShow();
    const QList<QAction *> entries = menu->actions();
    const int exit = entries.indexOf(child<QAction>(&window, "action_Exit"));
    // Exit is preceded by a separator, so the five slots run from exit - 6 to exit - 2.
    const QList<QAction *> recent = entries.mid(exit - 6, 5);
    QCOMPARE(recent.at(0)->text(), QStringLiteral("&1 R&&D.stl"));
    QCOMPARE(recent.at(0)->data().toString(), first);
    QCOMPARE(recent.at(0)->statusTip(), QDir::toNativeSeparators(first));
    QCOMPARE(recent.at(1)->text(), QStringLiteral("&2 b.stl"));
    QVERIFY(recent.at(0)->isVisible() && recent.at(1)->isVisible());
    QVERIFY(!recent.at(2)->isVisible());
}

void TestMainWindow::undoShortcutWinsInDockFields()
{
    MainWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    int steps = 0;
    auto *stack = child<QUndoStack>(&window, "undoStack");
    // Pushing runs redo once, so the counter reads 1 before the shortcut.
    stack->push(new CountingCommand(&steps));
    QCOMPARE(steps, 1);

    auto *edit = child<QLineEdit>(&window, "translateXLineEdit");
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // A typed character gives the field something of its own to undo.
    QTest::keyClicks(edit, QStringLiteral("5"));
    const QString typed = edit->text();
    // Ctrl+Z in a dock field must reach the window's undo stack: the counter drops to 0 and the
    // stack index moves back to 0.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(steps, 0);
    QCOMPARE(stack->index(), 0);
    QCOMPARE(edit->text(), typed); // the field's own undo did not run
}

void TestMainWindow::fileOpenEventFindsAWindow()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.stl"));
    const QString present = writeFile(dir.filePath(QStringLiteral("present.stl")), 10);
    // The path names a missing file, so each open raises a box. The box's parent shows which
    // window took the event.
    const auto sendOpen = [&missing] {
        QFileOpenEvent event(missing);
        QCoreApplication::sendEvent(qApp, &event);
    };

    // Both windows are created with new and stay hidden; cleanup deletes them.
    auto *withFile = new MainWindow;
    withFile->setCurrentFile(present);
    auto *empty = new MainWindow;
    {
        // The first window without a file gets it, even while hidden, and comes back.
        ModalDialogAnswerer answerer;
        sendOpen();
        QCOMPARE(mainWindows().size(), 2);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).parent.data(), empty);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Open"));
        QVERIFY(answerer.seen().at(0).text.contains(QDir::toNativeSeparators(missing)));
        QVERIFY(empty->isVisible());
        QVERIFY(!withFile->isVisible());
    }
    {
        // A window busy with a file operation is skipped: a new window takes the file.
        child<QProgressBar>(empty, "progressBar")->show();
        QVERIFY(empty->isBusy());
        ModalDialogAnswerer answerer;
        sendOpen();
        // A third MainWindow now exists: the busy window was skipped and a new one was created.
        QCOMPARE(mainWindows().size(), 3);
        QCOMPARE(answerer.seen().size(), 1);
        MainWindow *created = qobject_cast<MainWindow *>(answerer.seen().at(0).parent.data());
        QVERIFY(created && created != empty && created != withFile);
        QVERIFY(created->isVisible());
    }
}

void TestMainWindow::dragEnter_data()
{
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("file urls") << true << true;
    QTest::newRow("plain text only") << false << false;
}

void TestMainWindow::dragEnter()
{
    QFETCH(bool, withUrls);
    QFETCH(bool, accepted);
    MainWindow window;
    QMimeData data;
    // Only mime data carrying URLs is accepted; the same path as plain text is refused.
    if (withUrls)
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/part.stl"))});
    else
        data.setText(QStringLiteral("/tmp/part.stl"));
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
    QCOMPARE(event.isAccepted(), accepted);
}

void TestMainWindow::informationPanel_data()
{
    // The size is shown in bytes below 1024, otherwise shifted down to whole KB or MB. 1536 bytes
    // shows "1 KB", and 3 MB + 5 bytes shows "3 MB".
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sizeText");
    QTest::newRow("empty file") << qint64(0) << "0 bytes";
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023 bytes";
    QTest::newRow("shift truncates") << qint64(1536) << "1 KB";
    QTest::newRow("megabytes") << qint64(3 * 1024 * 1024 + 5) << "3 MB";
}

void TestMainWindow::informationPanel()
{
    QFETCH(qint64, size);
    QFETCH(QString, sizeText);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("part.stl")), size);
    MainWindow window;
    // The C locale fixes how numbers are written, so the size text compares exactly.
    window.setLocale(QLocale::c());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setCurrentFile(path);

    auto *tree = informationTree(&window);
    QCOMPARE(tree->columnCount(), 2);
    // The dock asks for the width of the columns.
    const QSize hint = window.findChild<QWidget *>(QStringLiteral("informationPropertyBrowser"))->sizeHint();
    // The browser's width hint must equal the header's full length plus both tree frames, so the
    // dock can fit the columns.
    QCOMPARE(hint.width(), tree->header()->length() + 2 * tree->frameWidth());
    QStringList labels;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        labels << tree->topLevelItem(i)->text(0);
    QCOMPARE(labels, (QStringList{"X", "Y", "Z", "Triangles", "Surface Area", "Volume", "File"}));
    QTreeWidgetItem *x = tree->topLevelItem(0);
    QCOMPARE(x->childCount(), 3);
    QCOMPARE(x->child(0)->text(0), QStringLiteral("Delta"));
    QCOMPARE(x->child(2)->text(0), QStringLiteral("Max"));

    QTreeWidgetItem *file = tree->topLevelItem(6);
    QCOMPARE(file->childCount(), 2);
    QCOMPARE(file->child(0)->text(0), QStringLiteral("Size"));
    QCOMPARE(file->child(1)->text(0), QStringLiteral("Date Modified"));
    const auto editorOf = [tree](QTreeWidgetItem *item) {
        return qobject_cast<QLineEdit *>(tree->itemWidget(item, 1));
    };
    QLineEdit *fileEditor = editorOf(file);
    QVERIFY(fileEditor);
    QCOMPARE(fileEditor->text(), QDir::toNativeSeparators(path));
    QCOMPARE(editorOf(file->child(0))->text(), sizeText);
    QVERIFY(!editorOf(file->child(1))->text().isEmpty());
    QVERIFY(editorOf(x)->text().isEmpty()); // no mesh, no measures

    // Read-only, but the text can be selected for copying.
    QVERIFY(fileEditor->isReadOnly());
    fileEditor->setFocus();
    fileEditor->selectAll();
    QCOMPARE(fileEditor->selectedText(), fileEditor->text());
    // The typed "x" is dropped because the field is read-only, even though its text can be
    // selected.
    QTest::keyClicks(fileEditor, QStringLiteral("x"));
    QCOMPARE(fileEditor->text(), QDir::toNativeSeparators(path));

    // An empty current file clears the path and its size.
    window.setCurrentFile(QString());
    QVERIFY(fileEditor->text().isEmpty());
    QVERIFY(editorOf(file->child(0))->text().isEmpty());
}

void TestMainWindow::screenshotOfTheEmptyWindow()
{
    MainWindow window;
    // A fixed size keeps the saved screenshots comparable from run to run.
    window.resize(800, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300); // a few frames of the view
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    QVERIFY(!shot.isNull());
    const QString path = artefactPath(QStringLiteral("mainwindow-empty.png"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(shot.save(path));
    qInfo("screenshot written to %s", qPrintable(path));
}

// At the first start (no settings; the test's display is a 1280x1024 screen without a window
// manager) the information panel shows every entry, and the separator between the two docks
// trades height between them when dragged.
void TestMainWindow::firstStartShowsEveryRowAndTheDockSplitterMoves()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window's frame must fit inside the screen's available area.
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    QTreeWidget *tree = informationTree(&window);
    QCOMPARE(tree->topLevelItemCount(), 7);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        // Every top-level row must lie fully inside the viewport, with none cut off.
        QVERIFY2(tree->viewport()->rect().contains(tree->visualItemRect(item)), qPrintable(item->text(0)));
    }
    // QTRY_VERIFY waits, because the vertical scroll bar may be shown or hidden only after layout
    // settles.
    QTRY_VERIFY(!tree->verticalScrollBar()->isVisible());
    QVERIFY(!tree->horizontalScrollBar()->isVisible());
    QTest::qWait(300); // a few frames of the view
    const QString path = artefactPath(QStringLiteral("mainwindow-first-start.png"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(window.screen()->grabWindow(window.winId()).save(path));
    qInfo("screenshot written to %s", qPrintable(path));

    // Dragged through the window system, as a user drags: up gives the transform panel the
    // height, down takes it back.
    auto *information = child<QDockWidget>(&window, "informationDockWidget");
    auto *transform = child<QDockWidget>(&window, "transformDockWidget");
    const int informationHeight = information->height();
    const int transformHeight = transform->height();
    const auto dragSeparator = [&](int dy) {
        // The press point is midway between the two docks' facing edges, on the separator.
        const QPoint from(information->geometry().center().x(),
                          (information->geometry().bottom() + transform->geometry().top()) / 2);
        QWindow *handle = window.windowHandle();
        QTest::mouseMove(handle, from);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
        // Eight intermediate moves make the window system see a drag rather than a jump.
        constexpr int steps = 8;
        for (int step = 1; step <= steps; ++step)
            QTest::mouseMove(handle, from + QPoint(0, dy * step / steps));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy));
    };
    const int distance = 60;
    dragSeparator(-distance);
    // The height moves between the docks one for one: the information dock gives up exactly what
    // the transform dock gains.
    QTRY_COMPARE(information->height(), informationHeight - distance);
    QCOMPARE(transform->height(), transformHeight + distance);
    dragSeparator(distance);
    QTRY_COMPARE(information->height(), informationHeight);
    QCOMPARE(transform->height(), transformHeight);
}

// The window builds its news dialog from the module beside the program; without the module it
// works on, with the News action disabled.
void TestMainWindow::newsModuleFoundOrMissing()
{
    {
        MainWindow window;
        QVERIFY(widgettest::newsDialogOf(window));
        QVERIFY(window.findChild<QAction *>(QStringLiteral("action_News"))->isEnabled());
    }
    const QStringList paths = QCoreApplication::libraryPaths();
    // With no library paths the news module cannot be found. The warning is declared as expected,
    // and the paths are restored right after building the window.
    QCoreApplication::setLibraryPaths({});
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^MainWindow: the news cannot be shown: ")));
    MainWindow window;
    QCoreApplication::setLibraryPaths(paths);
    // Without the module the window has no news dialog, and it still shows with its News action
    // disabled.
    QVERIFY(!widgettest::newsDialogOf(window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.findChild<QAction *>(QStringLiteral("action_News"))->isEnabled());
}

int main(int argc, char *argv[])
{
    return widgettest::windowTestMain<TestMainWindow>(argc, argv);
}

#include "tst_mainwindow.moc"
