// Moving, turning, scaling and mirroring the model: the transform panel and its dialog driven by
// keys and clicks, the window's undoable commands, lay-flat, and saving what is shown.
#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "app/transformpanel.h"
#include "app/translatetoorigindialog.h"
#include "batchfixtures.h"
#include "geom/mesh/stlmesh.h"
#include "mainwindowfixture.h"
#include "meshbuilders.h"
#include "modaldialoganswerer.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QUndoStack>
#include <QVector3D>
#include <QtTest>

#include <cstring>
#include <memory>

using widgettest::chooseFile;
using widgettest::chooseItem;
using widgettest::ModalDialogAnswerer;
using widgettest::retype;

using Offsets = QList<qreal>;
// Registers the list of reals as a metatype so it can serve as a QTest data column, be fetched
// with QFETCH, and be compared against signal arguments.
Q_DECLARE_METATYPE(Offsets)

class TestMainWindowTransform : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function: it wipes stored settings and resets the default locale to
    // C, so a test that changes the locale and fails before restoring it cannot affect the next
    // test.
    void init();
    void uniformScaleFillsAndApplyResets();
    void applyScaleModifiers_data();
    void applyScaleModifiers();
    void returnAndArrowsEmit_data();
    void returnAndArrowsEmit();
    void axisButtonsStayExclusive_data();
    void axisButtonsStayExclusive();
    void fieldsReadTheCLocale();
    void originDialogKeepsOneChoicePerAxis();
    void translateToOrigin_data();
    void translateToOrigin();
    void undoRedoSwapsExactMatrices();
    void turnsAndScalesAboutTheModelOrigin();
    void pushAfterUndosDropsTheRedo();
    void noModelNoCommand();
    void layFacetFlat_data();
    void layFacetFlat();
    void transformedModelSavesAsShown_data();
    void transformedModelSavesAsShown();

private:
    // Read the window's private d object directly, so checks see the exact model matrix, undo
    // stack, loaded mesh and scene bounds rather than what the widgets display.
    static QMatrix4x4 modelMatrix(const MainWindow *window) { return window->d->modelMatrix; }
    static QUndoStack *undoStack(const MainWindow *window) { return window->d->undoStack; }
    static const geom::StlMesh *mesh(const MainWindow *window) { return window->d->mesh.get(); }
    static geom::Cuboid sceneBounds(const MainWindow *window) { return window->d->sceneBounds; }
};

namespace {

// Looks a widget up by object name. On a miss it warns with the name and returns null, so a later
// failure can be traced to the lookup that went wrong.
template <typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Shows and activates a standalone panel and waits until it is active. Key clicks and the focus
// and selection checks need an active window; if activation times out, the helper only warns and
// the test goes on.
std::unique_ptr<TransformPanel> shownPanel()
{
    auto panel = std::make_unique<TransformPanel>();
    panel->show();
    panel->activateWindow();
    if (!QTest::qWaitForWindowActive(panel.get()))
        qWarning("panel not active");
    return panel;
}

// Turns each argument of one spied emission into a double, so an emission of scale(2, 2, 2)
// compares equal to Offsets{2, 2, 2} whatever the argument types are.
Offsets argumentsOf(const QList<QVariant> &signal)
{
    Offsets values;
    for (const QVariant &v : signal)
        values << v.toDouble();
    return values;
}

// A box from (-1, 0, 0) to (5, 2, 3): wider in X than in Y, not centred on the origin.
QVector<geom::Facet> fixtureBox()
{
    return meshtest::box(geom::Vector3f(-1, 0, 0), geom::Vector3f(5, 2, 3));
}

// Writes the fixture box as an STL into the given folder, normally a QTemporaryDir, and opens a
// main window on that file. A failed write only warns, and the window is still created.
std::unique_ptr<MainWindow> windowWithBox(const QString &folder)
{
    const QString path = folder + QStringLiteral("/box.stl");
    if (!batchtest::writeStl(path, fixtureBox()))
        qWarning("fixture not written");
    return widgettest::mainWindowWith(path);
}

// Compares the raw bits of the 16 floats, which is stricter than value equality: -0.0 differs from
// 0.0. The matrix's internal type flags are not compared, so undo is held to restoring exactly the
// same numbers.
bool sameBits(const QMatrix4x4 &a, const QMatrix4x4 &b)
{
    return std::memcmp(a.constData(), b.constData(), 16 * sizeof(float)) == 0;
}

QVector3D toQ(const geom::Vector3f &v)
{
    return QVector3D(v.x, v.y, v.z);
}

// The outward unit normal of every facet in world space, whatever the matrix's handedness.
QVector<QVector3D> worldNormals(const geom::StlMesh *mesh, const QMatrix4x4 &model)
{
    QVector<QVector3D> normals;
    // A mirroring matrix has a negative determinant and reverses the winding, so the cross product
    // would point inward. Multiplying by -1 in that case keeps every normal pointing outward.
    const float side = model.determinant() < 0 ? -1.0f : 1.0f;
    for (const geom::IndexedFacet &f : mesh->indices()) {
        const QVector3D a = model.map(toQ(mesh->vertices().at(f.a)));
        const QVector3D b = model.map(toQ(mesh->vertices().at(f.b)));
        const QVector3D c = model.map(toQ(mesh->vertices().at(f.c)));
        // Each normal is taken from the three mapped vertices in index order, cross(b - a, c - a),
        // and is then normalised to unit length.
        normals << side * QVector3D::crossProduct(b - a, c - a).normalized();
    }
    return normals;
}

// Measures Euclidean distance. A tolerance of 0 demands exact equality, as the bounds check
// against the panel uses.
bool near(const QVector3D &a, const QVector3D &b, float tolerance = 1e-5f)
{
    return (a - b).length() <= tolerance;
}

} // namespace

void TestMainWindowTransform::init()
{
    QSettings().clear();
    QLocale::setDefault(QLocale::c());
}

// Walks the scale fields through uniform and per-axis modes, checking what Apply emits and how the
// fields reset afterwards.
void TestMainWindowTransform::uniformScaleFillsAndApplyResets()
{
    const auto panel = shownPanel();
    auto *x = child<QLineEdit>(panel.get(), "scaleXLineEdit");
    auto *y = child<QLineEdit>(panel.get(), "scaleYLineEdit");
    auto *z = child<QLineEdit>(panel.get(), "scaleZLineEdit");
    auto *apply = child<QToolButton>(panel.get(), "applyScaleToolButton");
    auto *uniform = child<QCheckBox>(panel.get(), "uniformScaleCheckBox");
    QSignalSpy scaled(panel.get(), &TransformPanel::scale);
    // At the start, uniform scaling is on, so only X is editable, and Apply stays disabled until a
    // factor other than 1 is typed.
    QVERIFY(!apply->isEnabled());
    QVERIFY(!y->isEnabled() && !z->isEnabled());

    // While uniform is on, typing in X copies the same text into Y and Z.
    retype(x, QStringLiteral("2"));
    QCOMPARE(y->text(), QStringLiteral("2"));
    QCOMPARE(z->text(), QStringLiteral("2"));
    QVERIFY(apply->isEnabled());
    // After applying, all three fields reset to "1.0000" and Apply disables again. X takes focus
    // with its text selected, so the next typing replaces it.
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(scaled.size(), 1);
    QCOMPARE(argumentsOf(scaled.takeFirst()), (Offsets{2, 2, 2}));
    for (QLineEdit *edit : {x, y, z})
        QCOMPARE(edit->text(), QStringLiteral("1.0000"));
    QVERIFY(!apply->isEnabled());
    QVERIFY(x->hasFocus());
    QCOMPARE(x->selectedText(), QStringLiteral("1.0000"));

    // Return applies as well; a factor of 0 counts as 1, and all zeros cannot be applied.
    QTest::mouseClick(uniform, Qt::LeftButton);
    QVERIFY(y->isEnabled() && z->isEnabled());
    QCOMPARE(y->text(), QStringLiteral("1.0000"));
    // With X at 0 and Y at 5, Return emits {1, 5, 1}: the zero in X becomes 1, and Z is still 1.
    retype(x, QStringLiteral("0"));
    retype(y, QStringLiteral("5"));
    QTest::keyClick(y, Qt::Key_Return);
    QCOMPARE(scaled.size(), 1);
    QCOMPARE(argumentsOf(scaled.takeFirst()), (Offsets{1, 5, 1}));
    // Once all three fields are 0, Apply disables and Return in Z emits nothing.
    for (QLineEdit *edit : {x, y, z})
        retype(edit, QStringLiteral("0"));
    QVERIFY(!apply->isEnabled());
    QTest::keyClick(z, Qt::Key_Return);
    QCOMPARE(scaled.size(), 0);

    // Uniform again copies X into both.
    retype(x, QStringLiteral("3"));
    QTest::mouseClick(uniform, Qt::LeftButton);
    QCOMPARE(y->text(), QStringLiteral("3"));
    QCOMPARE(z->text(), QStringLiteral("3"));
    QVERIFY(!y->isEnabled() && !z->isEnabled());
}

// Shift applies the reciprocal of each factor: 2 becomes 0.5, 4 becomes 0.25, and 1 stays 1. Alt
// emits the plain factors but leaves the fields and Apply as they were.
void TestMainWindowTransform::applyScaleModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Offsets>("expected");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain") << int(Qt::NoModifier) << Offsets{2, 4, 1} << false;
    QTest::newRow("shift applies the inverse") << int(Qt::ShiftModifier) << Offsets{0.5, 0.25, 1} << false;
    QTest::newRow("alt keeps the fields") << int(Qt::AltModifier) << Offsets{2, 4, 1} << true;
}

void TestMainWindowTransform::applyScaleModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(Offsets, expected);
    QFETCH(bool, kept);
    const auto panel = shownPanel();
    auto *apply = child<QToolButton>(panel.get(), "applyScaleToolButton");
    // Turns uniform off so that X and Y can hold different factors.
    QTest::mouseClick(child<QCheckBox>(panel.get(), "uniformScaleCheckBox"), Qt::LeftButton);
    retype(child<QLineEdit>(panel.get(), "scaleXLineEdit"), QStringLiteral("2"));
    retype(child<QLineEdit>(panel.get(), "scaleYLineEdit"), QStringLiteral("4"));
    QSignalSpy scaled(panel.get(), &TransformPanel::scale);
    QTest::mouseClick(apply, Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(scaled.size(), 1);
    QCOMPARE(argumentsOf(scaled.takeFirst()), expected);
    QCOMPARE(child<QLineEdit>(panel.get(), "scaleYLineEdit")->text(),
             kept ? QStringLiteral("4") : QStringLiteral("1.0000"));
    QCOMPARE(apply->isEnabled(), kept);
    // A second plain click emits again only if Alt kept Apply enabled. Otherwise Apply is disabled
    // after the reset, and the click emits nothing.
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(scaled.size(), kept ? 1 : 0);
}

// Each row names either a field that gets Return or a button that gets clicked, together with the
// signal and the arguments expected. The setup types translation (1, 2, 3) and picks the Y axis
// for both rotate and mirror.
void TestMainWindowTransform::returnAndArrowsEmit_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<Offsets>("expected");
    for (const char *field : {"translateXLineEdit", "translateYLineEdit", "translateZLineEdit"}) {
        // Return in any one of the three translate fields sends the whole vector. Shift+Return
        // negates it.
        QTest::addRow("return in %s", field)
            << field << QString() << int(Qt::NoModifier) << "translate" << Offsets{1, 2, 3};
        QTest::addRow("shift+return in %s", field)
            << field << QString() << int(Qt::ShiftModifier) << "translate" << Offsets{-1, -2, -3};
    }
    QTest::newRow("translate up") << QString() << "translateUpToolButton" << int(Qt::NoModifier)
                                  << "translate" << Offsets{1, 2, 3};
    // The down arrow always negates, so Shift neither flips it back nor doubles the effect.
    QTest::newRow("translate down, shift ignored")
        << QString() << "translateDownToolButton" << int(Qt::ShiftModifier) << "translate"
        << Offsets{-1, -2, -3};
    // Rotate carries the angle first, then the axis. The angle field is not typed in the setup, so
    // its initial text gives the 45. The Y axis comes from the rotateY click.
    QTest::newRow("return in angle") << "rotateLineEdit" << QString() << int(Qt::NoModifier) << "rotate"
                                     << Offsets{45, 0, 1, 0};
    QTest::newRow("shift+return in angle")
        << "rotateLineEdit" << QString() << int(Qt::ShiftModifier) << "rotate" << Offsets{-45, 0, 1, 0};
    QTest::newRow("rotate up") << QString() << "rotateUpToolButton" << int(Qt::NoModifier) << "rotate"
                               << Offsets{45, 0, 1, 0};
    QTest::newRow("rotate down") << QString() << "rotateDownToolButton" << int(Qt::NoModifier) << "rotate"
                                 << Offsets{-45, 0, 1, 0};
    // Mirroring is emitted as a scale with -1 on the chosen axis.
    QTest::newRow("mirror") << QString() << "applyMirrorToolButton" << int(Qt::NoModifier) << "scale"
                            << Offsets{1, -1, 1};
}

void TestMainWindowTransform::returnAndArrowsEmit()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(int, modifiers);
    QFETCH(QString, signal);
    QFETCH(Offsets, expected);
    const auto panel = shownPanel();
    retype(child<QLineEdit>(panel.get(), "translateXLineEdit"), QStringLiteral("1"));
    retype(child<QLineEdit>(panel.get(), "translateYLineEdit"), QStringLiteral("2"));
    retype(child<QLineEdit>(panel.get(), "translateZLineEdit"), QStringLiteral("3"));
    QTest::mouseClick(child<QToolButton>(panel.get(), "rotateYToolButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(panel.get(), "mirrorYToolButton"), Qt::LeftButton);
    QSignalSpy translated(panel.get(), &TransformPanel::translate);
    QSignalSpy rotated(panel.get(), &TransformPanel::rotate);
    QSignalSpy scaled(panel.get(), &TransformPanel::scale);

    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (!field.isEmpty()) {
        auto *edit = child<QLineEdit>(panel.get(), qPrintable(field));
        // Focus is given to the field first, so the Return arrives just as it would for a user
        // typing there.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return, mods);
    } else {
        QTest::mouseClick(child<QToolButton>(panel.get(), qPrintable(button)), Qt::LeftButton, mods);
    }
    // Picks the spy by name. Any name other than "translate" or "rotate" falls through to the
    // scale spy.
    QSignalSpy &wanted = signal == QLatin1String("translate") ? translated
                         : signal == QLatin1String("rotate")  ? rotated
                                                              : scaled;
    // Exactly one signal may fire across all three spies, so a single key or click never triggers
    // two operations.
    QCOMPARE(translated.size() + rotated.size() + scaled.size(), 1);
    QCOMPARE(wanted.size(), 1);
    QCOMPARE(argumentsOf(wanted.takeFirst()), expected);
}

// Rotate starts with Z checked and mirror with X. Clicking the checked button again leaves it
// checked, so a group never ends up with no axis chosen.
void TestMainWindowTransform::axisButtonsStayExclusive_data()
{
    QTest::addColumn<QStringList>("group");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("checked");
    const QStringList rotate{"rotateXToolButton", "rotateYToolButton", "rotateZToolButton"};
    const QStringList mirror{"mirrorXToolButton", "mirrorYToolButton", "mirrorZToolButton"};
    QTest::newRow("rotate: start") << rotate << QStringList() << "rotateZToolButton";
    QTest::newRow("rotate: the checked one again")
        << rotate << QStringList{"rotateZToolButton"} << "rotateZToolButton";
    QTest::newRow("rotate: X then Y")
        << rotate << QStringList{"rotateXToolButton", "rotateYToolButton"} << "rotateYToolButton";
    QTest::newRow("mirror: start") << mirror << QStringList() << "mirrorXToolButton";
    QTest::newRow("mirror: the checked one again")
        << mirror << QStringList{"mirrorXToolButton"} << "mirrorXToolButton";
    QTest::newRow("mirror: Z") << mirror << QStringList{"mirrorZToolButton"} << "mirrorZToolButton";
}

void TestMainWindowTransform::axisButtonsStayExclusive()
{
    QFETCH(QStringList, group);
    QFETCH(QStringList, clicks);
    QFETCH(QString, checked);
    const auto panel = shownPanel();
    for (const QString &name : clicks)
        QTest::mouseClick(child<QToolButton>(panel.get(), qPrintable(name)), Qt::LeftButton);
    for (const QString &name : group)
        QCOMPARE(child<QToolButton>(panel.get(), qPrintable(name))->isChecked(), name == checked);
}

// Sets a German default locale, which uses a comma as the decimal separator. The field's validator
// still has to accept only the C form "1.5".
void TestMainWindowTransform::fieldsReadTheCLocale()
{
    // A comma-decimal default locale must not let "1,5" through to a reader that sees 0.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto panel = shownPanel();
    auto *edit = child<QLineEdit>(panel.get(), "translateXLineEdit");
    int position = 0;
    QString text = QStringLiteral("1,5");
    QVERIFY(edit->validator()->validate(text, position) != QValidator::Acceptable);
    text = QStringLiteral("1.5");
    QCOMPARE(edit->validator()->validate(text, position), QValidator::Acceptable);

    QSignalSpy translated(panel.get(), &TransformPanel::translate);
    retype(edit, QStringLiteral("1.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(translated.size(), 1);
    QCOMPARE(translated.first().at(0).toDouble(), 1.5);

    // "1,5" goes through retype and Return. Whatever the field ends up emitting, no translation
    // may carry 0.
    retype(edit, QStringLiteral("1,5"));
    QTest::keyClick(edit, Qt::Key_Return);
    for (const QList<QVariant> &signal : translated)
        QVERIFY(signal.at(0).toDouble() != 0);
    // Restores the C locale. The next test's init resets it again in any case.
    QLocale::setDefault(QLocale::c());
}

// The dialog's selection encodes each axis as -1 for min, -2 for none, 0 for centre and 1 for max,
// as the clicks below show. It starts with min on all three axes.
void TestMainWindowTransform::originDialogKeepsOneChoicePerAxis()
{
    const auto panel = shownPanel();
    auto *dialog = child<TranslateToOriginDialog>(panel.get(), "translateToOriginDialog");
    QTest::mouseClick(child<QToolButton>(panel.get(), "translateToOriginToolButton"), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    // The dialog is not modal, so the test carries on while it stays open.
    QVERIFY(!dialog->isModal());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->selection(), geom::Vector3f(-1, -1, -1));

    const auto click = [dialog](const char *name) {
        auto *button = child<QRadioButton>(dialog, name);
        // Clicks at the button's centre, so the press lands on the radio control itself.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    };
    click("zNoneRadioButton");
    // Choosing none for Z changes only Z, and it unchecks zMin, so each axis holds exactly one
    // choice.
    QCOMPARE(dialog->selection(), geom::Vector3f(-1, -1, -2));
    QCOMPARE(child<QRadioButton>(dialog, "zMinRadioButton")->isChecked(), false);
    click("xMinRadioButton");
    QVERIFY(child<QRadioButton>(dialog, "xMinRadioButton")->isChecked());
    QCOMPARE(dialog->selection(), geom::Vector3f(-1, -1, -2));

    // Emitting linkActivated stands in for a click on the label's link. Each link sets all three
    // axes at once, and repeating a link changes nothing.
    emit child<QLabel>(dialog, "centerLabel")->linkActivated(QStringLiteral("center"));
    QCOMPARE(dialog->selection(), geom::Vector3f(0, 0, 0));
    emit child<QLabel>(dialog, "centerLabel")->linkActivated(QStringLiteral("center"));
    QCOMPARE(dialog->selection(), geom::Vector3f(0, 0, 0));
    emit child<QLabel>(dialog, "noneLabel")->linkActivated(QStringLiteral("none"));
    QCOMPARE(dialog->selection(), geom::Vector3f(-2, -2, -2));
    emit child<QLabel>(dialog, "maxLabel")->linkActivated(QStringLiteral("max"));
    QCOMPARE(dialog->selection(), geom::Vector3f(1, 1, 1));
    int checkedCount = 0;
    for (QRadioButton *button : dialog->findChildren<QRadioButton *>())
        checkedCount += button->isChecked() ? 1 : 0;
    // Three checked radio buttons means exactly one per axis after the bulk changes.
    QCOMPARE(checkedCount, 3);
    dialog->close();
}

// Apply emits and keeps the dialog open, so it is clicked twice. OK emits once and closes the
// dialog. Cancel closes it without emitting.
void TestMainWindowTransform::translateToOrigin_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("emitted");
    QTest::newRow("apply twice") << "Apply" << 2;
    QTest::newRow("ok") << "OK" << 1;
    QTest::newRow("cancel") << "Cancel" << 0;
}

void TestMainWindowTransform::translateToOrigin()
{
    QFETCH(QString, button);
    QFETCH(int, emitted);
    const auto panel = shownPanel();
    // With bounds (-5, -2, 0) to (5, 4, 10), X is left at its default of min, so it moves by -(-5)
    // = 5. Y is set to centre, so it moves by -((-2 + 4) / 2) = -1. Z is set to none and moves by
    // 0. That gives {5, -1, 0}.
    panel->setBoundsMinimum(geom::Vector3f(-5, -2, 0));
    panel->setBoundsMaximum(geom::Vector3f(5, 4, 10));
    auto *dialog = child<TranslateToOriginDialog>(panel.get(), "translateToOriginDialog");
    QTest::mouseClick(child<QToolButton>(panel.get(), "translateToOriginToolButton"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    for (const char *name : {"yCenterRadioButton", "zNoneRadioButton"}) {
        auto *radio = child<QRadioButton>(dialog, name);
        QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, radio->rect().center());
    }
    QSignalSpy translated(panel.get(), &TransformPanel::translate);
    auto *box = child<QDialogButtonBox>(dialog, "buttonBox");
    const QDialogButtonBox::StandardButton which = button == QLatin1String("Apply") ? QDialogButtonBox::Apply
                                                   : button == QLatin1String("OK")  ? QDialogButtonBox::Ok
                                                                                   : QDialogButtonBox::Cancel;
    QTest::mouseClick(box->button(which), Qt::LeftButton);
    if (which == QDialogButtonBox::Apply) {
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(box->button(which), Qt::LeftButton);
    } else {
        QVERIFY(!dialog->isVisible());
    }
    QCOMPARE(translated.size(), emitted);
    for (const QList<QVariant> &signal : translated)
        QCOMPARE(argumentsOf(signal), (Offsets{5, -1, 0}));
    dialog->close();
}

// Two real edits, a 33.3 degree turn about X and then a scale, give two commands. Undo and redo
// must restore the matrix bit for bit and bring the scene bounds back with it.
void TestMainWindowTransform::undoRedoSwapsExactMatrices()
{
    QTemporaryDir dir;
    const auto window = windowWithBox(dir.path());
    auto *panel = child<TransformPanel>(window.get(), "transformPanel");
    QTest::mouseClick(child<QToolButton>(panel, "rotateXToolButton"), Qt::LeftButton);
    retype(child<QLineEdit>(panel, "rotateLineEdit"), QStringLiteral("33.3"));
    QTest::keyClick(child<QLineEdit>(panel, "rotateLineEdit"), Qt::Key_Return);
    const QMatrix4x4 before = modelMatrix(window.get());
    const geom::Cuboid boundsBefore = sceneBounds(window.get());
    retype(child<QLineEdit>(panel, "scaleXLineEdit"), QStringLiteral("1.7"));
    QTest::keyClick(child<QLineEdit>(panel, "scaleXLineEdit"), Qt::Key_Return);
    const QMatrix4x4 after = modelMatrix(window.get());
    QVERIFY(!sameBits(before, after));
    QCOMPARE(undoStack(window.get())->count(), 2);

    auto *undo = window->findChild<QAction *>(QStringLiteral("action_Undo"));
    auto *redo = window->findChild<QAction *>(QStringLiteral("action_Redo"));
    // Uses the window's Undo or Redo action when it is found, and otherwise drives the stack
    // directly, so the matrices are checked either way.
    const auto trigger = [&](QAction *named, QUndoStack *stack, bool forward) {
        if (named)
            named->trigger();
        else if (forward)
            stack->redo();
        else
            stack->undo();
    };
    trigger(undo, undoStack(window.get()), false);
    QVERIFY(sameBits(modelMatrix(window.get()), before));
    QCOMPARE(sceneBounds(window.get()).min(), boundsBefore.min());
    QCOMPARE(sceneBounds(window.get()).max(), boundsBefore.max());
    trigger(redo, undoStack(window.get()), true);
    QVERIFY(sameBits(modelMatrix(window.get()), after));
    // A second undo and redo round must land on the very same bits, so repeated round trips do not
    // build up rounding error.
    trigger(undo, undoStack(window.get()), false);
    trigger(redo, undoStack(window.get()), true);
    QVERIFY(sameBits(modelMatrix(window.get()), after));

    // A null change is still a step of its own.
    QTest::mouseClick(child<QToolButton>(panel, "translateUpToolButton"), Qt::LeftButton);
    // The translate fields were never typed into here, so nothing moves. The step is still counted
    // and the bits stay the same.
    QCOMPARE(undoStack(window.get())->count(), 3);
    QVERIFY(sameBits(modelMatrix(window.get()), after));
}

// Turning and scaling pivot on the box centre. The 90 degree turn uses the default Z axis, and the
// scale is uniform by default.
void TestMainWindowTransform::turnsAndScalesAboutTheModelOrigin()
{
    QTemporaryDir dir;
    const auto window = windowWithBox(dir.path());
    auto *panel = child<TransformPanel>(window.get(), "transformPanel");
    // The box's centre, its model origin, starts at (2, 1, 1.5).
    retype(child<QLineEdit>(panel, "translateXLineEdit"), QStringLiteral("10"));
    // The move of +10 in X puts the centre at (12, 1, 1.5) and the box at X 9..15. Turning 90
    // degrees about Z swaps the half-widths 3 and 1, giving X 11..13 and Y -2..4, while Z stays
    // 0..3.
    QTest::keyClick(child<QLineEdit>(panel, "translateXLineEdit"), Qt::Key_Return);
    retype(child<QLineEdit>(panel, "rotateLineEdit"), QStringLiteral("90"));
    QTest::keyClick(child<QLineEdit>(panel, "rotateLineEdit"), Qt::Key_Return);
    geom::Cuboid bounds = sceneBounds(window.get());
    QVERIFY(near(toQ(bounds.min()), QVector3D(11, -2, 0), 1e-4f));
    QVERIFY(near(toQ(bounds.max()), QVector3D(13, 4, 3), 1e-4f));

    retype(child<QLineEdit>(panel, "scaleXLineEdit"), QStringLiteral("2"));
    // Uniform scale 2 doubles the half-extents to 2, 6 and 3 around (12, 1, 1.5), giving (10, -5,
    // -1.5) to (14, 7, 4.5). The matrix's translation column stays at the centre.
    QTest::mouseClick(child<QToolButton>(panel, "applyScaleToolButton"), Qt::LeftButton);
    bounds = sceneBounds(window.get());
    QVERIFY(near(toQ(bounds.min()), QVector3D(10, -5, -1.5f), 1e-4f));
    QVERIFY(near(toQ(bounds.max()), QVector3D(14, 7, 4.5f), 1e-4f));
    QVERIFY(near(modelMatrix(window.get()).column(3).toVector3D(), QVector3D(12, 1, 1.5f), 1e-4f));

    // The transform panel was handed the same bounds.
    QVERIFY(near(toQ(panel->boundsMinimum()), toQ(bounds.min()), 0));
    QVERIFY(near(toQ(panel->boundsMaximum()), toQ(bounds.max()), 0));
}

// Three moves of +1 in Z, then two undos, leave index 1 with one redo available. Pushing a
// rotation discards that redo, leaving two commands with the index at 2.
void TestMainWindowTransform::pushAfterUndosDropsTheRedo()
{
    QTemporaryDir dir;
    const auto window = windowWithBox(dir.path());
    auto *panel = child<TransformPanel>(window.get(), "transformPanel");
    auto *up = child<QToolButton>(panel, "translateUpToolButton");
    retype(child<QLineEdit>(panel, "translateZLineEdit"), QStringLiteral("1"));
    const QMatrix4x4 start = modelMatrix(window.get());
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(up, Qt::LeftButton);
    QUndoStack *stack = undoStack(window.get());
    stack->undo();
    stack->undo();
    QVERIFY(stack->canRedo());
    QTest::mouseClick(child<QToolButton>(panel, "rotateUpToolButton"), Qt::LeftButton);
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->index(), 2);
    QVERIFY(!stack->canRedo());
    stack->undo();
    // Undoing the rotation and the remaining move returns exactly to the matrix from before any
    // click.
    stack->undo();
    QVERIFY(sameBits(modelMatrix(window.get()), start));

    // Closing the file forgets the steps and the placement.
    window->closeFile();
    QCOMPARE(stack->count(), 0);
    QVERIFY(modelMatrix(window.get()).isIdentity());
}

// A window with no model loaded must ignore panel clicks and facet requests. It pushes no command
// and keeps the identity matrix.
void TestMainWindowTransform::noModelNoCommand()
{
    const auto window = widgettest::shownMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *panel = child<TransformPanel>(window.get(), "transformPanel");
    QTest::mouseClick(child<QToolButton>(panel, "translateUpToolButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(panel, "rotateUpToolButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(panel, "applyMirrorToolButton"), Qt::LeftButton);
    window->rotateFacetDownward(0);
    QCOMPARE(undoStack(window.get())->count(), 0);
    QVERIFY(modelMatrix(window.get()).isIdentity());
}

// Each mirror case is run with the side (+X) facet, the top (+Z) facet, the bottom facet that
// already faces down, and no facet. Only the first two need a turn, so only they push a command.
void TestMainWindowTransform::layFacetFlat_data()
{
    QTest::addColumn<QString>("mirror");
    QTest::addColumn<QVector3D>("facing"); // the facets' outward normal in world space; 0: none
    QTest::addColumn<int>("commands");
    // The box (-1, 0, 0) to (5, 2, 3); the facet that the view picks is given by its position.
    for (const QString &mirror : {QString(), QStringLiteral("X"), QStringLiteral("Z")}) {
        const QString prefix =
            mirror.isEmpty() ? QStringLiteral("box") : QStringLiteral("mirrored in ") + mirror;
        QTest::addRow("%s: side facet", qPrintable(prefix)) << mirror << QVector3D(1, 0, 0) << 1;
        QTest::addRow("%s: top facet", qPrintable(prefix)) << mirror << QVector3D(0, 0, 1) << 1;
        QTest::addRow("%s: bottom facet", qPrintable(prefix)) << mirror << QVector3D(0, 0, -1) << 0;
        QTest::addRow("%s: no facet", qPrintable(prefix)) << mirror << QVector3D() << 0;
    }
}

void TestMainWindowTransform::layFacetFlat()
{
    QFETCH(QString, mirror);
    QFETCH(QVector3D, facing);
    QFETCH(int, commands);
    QTemporaryDir dir;
    const auto window = windowWithBox(dir.path());
    auto *panel = child<TransformPanel>(window.get(), "transformPanel");
    // Mirroring before the lay-flat gives the matrix a negative determinant. Its command is pushed
    // before the baseline count is taken.
    if (!mirror.isEmpty()) {
        const QString name = QStringLiteral("mirror%1ToolButton").arg(mirror);
        QTest::mouseClick(child<QToolButton>(panel, qPrintable(name)), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(panel, "applyMirrorToolButton"), Qt::LeftButton);
    }
    QUndoStack *stack = undoStack(window.get());
    const int before = stack->count();
    const QMatrix4x4 start = modelMatrix(window.get());
    // The facets of the side that faces that way: the first is the one picked.
    QVector<int> side;
    // Normals come from the current matrix, so a facet is chosen by the direction it faces in the
    // world, even after mirroring.
    const QVector<QVector3D> normals = worldNormals(mesh(window.get()), start);
    for (int i = 0; i < normals.size(); ++i) {
        if (!facing.isNull() && near(normals.at(i), facing))
            side << i;
    }
    // Every requested direction must match at least one facet of the box, and the null vector
    // matches none.
    QCOMPARE(side.isEmpty(), facing.isNull());

    if (side.isEmpty()) {
        // With no facet, both out-of-range indices are tried, one below zero and one just past the
        // end. Neither may push a command.
        window->rotateFacetDownward(-1);
        window->rotateFacetDownward(normals.size());
    } else {
        window->rotateFacetDownward(side.first());
    }
    QCOMPARE(stack->count(), before + commands);
    if (commands == 0) {
        QVERIFY(sameBits(modelMatrix(window.get()), start));
        return;
    }
    const QVector<QVector3D> turned = worldNormals(mesh(window.get()), modelMatrix(window.get()));
    // Every facet on that side, not only the one picked, must end up facing straight down (0, 0,
    // -1) within 1e-6. This shows the whole side turned as a rigid body.
    for (int i : side)
        QVERIFY2(near(turned.at(i), QVector3D(0, 0, -1), 1e-6f),
                 qPrintable(QStringLiteral("facet %1 faces (%2, %3, %4)")
                                .arg(i)
                                .arg(turned.at(i).x())
                                .arg(turned.at(i).y())
                                .arg(turned.at(i).z())));
    // The turn is about the model origin, and one undo brings the placement back exactly.
    QVERIFY(near(modelMatrix(window.get()).column(3).toVector3D(), start.column(3).toVector3D(), 1e-5f));
    stack->undo();
    QVERIFY(sameBits(modelMatrix(window.get()), start));
}

void TestMainWindowTransform::transformedModelSavesAsShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("plyFormat");
    QTest::newRow("stl") << "moved.stl"
                         << "STL Files (*.stl)" << QString();
    QTest::newRow("ply") << "moved.ply"
                         << "Polygon Files (*.ply)"
                         << "Binary Little Endian";
    QTest::newRow("qrn") << "moved.qrn"
                         << "Quarn Files (*.qrn)" << QString();
}

// Moves the model by (7, 0, -2) in X and Z, turns it 30 degrees about Z, mirrors it in Y and
// scales it by 1.5, making four commands. The mirror makes the determinant negative.
void TestMainWindowTransform::transformedModelSavesAsShown()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, plyFormat);
    QTemporaryDir dir;
    const auto window = windowWithBox(dir.path());
    auto *panel = child<TransformPanel>(window.get(), "transformPanel");
    retype(child<QLineEdit>(panel, "translateXLineEdit"), QStringLiteral("7"));
    retype(child<QLineEdit>(panel, "translateZLineEdit"), QStringLiteral("-2"));
    QTest::mouseClick(child<QToolButton>(panel, "translateUpToolButton"), Qt::LeftButton);
    retype(child<QLineEdit>(panel, "rotateLineEdit"), QStringLiteral("30"));
    QTest::mouseClick(child<QToolButton>(panel, "rotateUpToolButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(panel, "mirrorYToolButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(panel, "applyMirrorToolButton"), Qt::LeftButton);
    retype(child<QLineEdit>(panel, "scaleXLineEdit"), QStringLiteral("1.5"));
    QTest::mouseClick(child<QToolButton>(panel, "applyScaleToolButton"), Qt::LeftButton);
    QCOMPARE(undoStack(window.get())->count(), 4);
    QVERIFY(modelMatrix(window.get()).determinant() < 0);
    const geom::Cuboid shown = sceneBounds(window.get());
    // The mesh holds the untransformed box of 6 × 2 × 3 = 36. A uniform 1.5 scale multiplies the
    // volume by 3.375, giving 121.5, and the turn and mirror do not change its size.
    const double volume = mesh(window.get())->volume() * 1.5 * 1.5 * 1.5;

    const QString path = QFileInfo(dir.filePath(name)).absoluteFilePath();
    {
        // The answerer lives only in this block. It picks the path and filter in the file dialog
        // and then the PLY encoding item, and it is destroyed right after Save As.
        ModalDialogAnswerer answerer({chooseFile(path, filter), chooseItem(plyFormat)});
        window->findChild<QAction *>(QStringLiteral("action_Save_As"))->trigger();
    }
    QVERIFY(QFileInfo::exists(path));
    window->openFile(path);
    // Reopening starts with an empty undo stack, and the saved geometry alone must reproduce the
    // bounds that were on screen.
    QCOMPARE(undoStack(window.get())->count(), 0);
    const geom::Cuboid reopened = sceneBounds(window.get());
    QVERIFY(near(toQ(reopened.min()), toQ(shown.min()), 1e-4f));
    QVERIFY(near(toQ(reopened.max()), toQ(shown.max()), 1e-4f));
    // A positive volume within 0.1% of the expected value shows the facets still wind outward
    // after the mirror.
    QVERIFY(volume > 0);
    QVERIFY(qAbs(mesh(window.get())->volume() - volume) < 1e-3 * volume);

    if (name.endsWith(QLatin1String(".stl"))) {
        // An independent check of the facets' orientation.
        QProcess admesh;
        // Runs the admesh tool on the saved STL and waits up to 30 seconds. Its report must show
        // zero reversed facets and zero backwards edges.
        admesh.start(QStringLiteral("admesh"), {path});
        QVERIFY(admesh.waitForFinished(30000));
        const QString report = QString::fromLocal8Bit(admesh.readAllStandardOutput());
        QRegularExpression reversed(QStringLiteral("Facets reversed\\s*:\\s*(\\d+)"));
        QRegularExpression backwards(QStringLiteral("Backwards edges\\s*:\\s*(\\d+)"));
        const QRegularExpressionMatch r = reversed.match(report);
        const QRegularExpressionMatch b = backwards.match(report);
        QVERIFY2(r.hasMatch() && b.hasMatch(), qPrintable(report));
        QCOMPARE(r.captured(1).toInt(), 0);
        QCOMPARE(b.captured(1).toInt(), 0);
    }
}

QTEST_MAIN(TestMainWindowTransform)
#include "tst_mainwindowtransform.moc"
