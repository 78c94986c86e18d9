/*
 * Drives a GLWidget showing a cube with synthetic mouse and wheel events sent straight to the
 * widget, then checks the camera, the emitted signals and the cursor. Qt Test calls init before
 * every test function and cleanup after it, so each test starts from a fresh 200 by 200 widget
 * with multisampling and animation off. The send helper builds one mouse event whose local and
 * global positions match. The drag helper chains a press, a move to the midpoint, a move to the
 * end and a release. Events go through sendEvent, so their effects can be checked right after each
 * call without running the event loop.
 */
#include "cubeowner.h"
#include "view/glwidget.h"
#include "view/glwindow.h"

#include <QtTest>

// QSignalSpy stores signal arguments as QVariant, so QMouseEvent * has to be known to the
// meta-type system; this declaration and the registration in init let a spy record any spied
// signal that carries one.
Q_DECLARE_METATYPE(QMouseEvent *)

// Navigation through synthetic mouse and wheel events on a view that shows a unit cube.
class TestGLInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clickWithoutMotion();
    void rotation_data();
    void rotation();
    void shiftRotatesInPlace();
    void rotationPressDrawsNothing();
    void pan();
    void wheelZoom_data();
    void wheelZoom();
    void lockedView();
    void delayedPress();
    void wrapAround();
    void rectangleSelection();

private:
    void send(QEvent::Type type, const QPoint &position, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void drag(const QPoint &from, const QPoint &to, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Created in init and deleted and reset in cleanup, so no widget outlives a test function.
    GLWidget *m_widget = nullptr;
};

void TestGLInput::init()
{
    qRegisterMetaType<QMouseEvent *>();
    m_widget = new GLWidget;
    // With animation off, camera changes are complete when the call returns, so the checks after
    // each event do not wait for an animation.
    m_widget->setMultiSampling(false);
    m_widget->setAnimationEnabled(false);
    new CubeOwner(m_widget);
    m_widget->resize(200, 200);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    // Exposure alone does not mean GL has been set up; QTRY_VERIFY keeps polling until
    // initialization has run, up to its default timeout.
    QTRY_VERIFY(m_widget->isGLInitialized());
    // sqrt(3) / 2 ≈ 0.866 is half the space diagonal of a unit cube, which is the radius of the
    // sphere around it.
    m_widget->setSceneRadius(float(std::sqrt(3.0) / 2.0));
    m_widget->setViewingAngle(7);
    m_widget->refresh(true);
}

void TestGLInput::cleanup()
{
    delete m_widget;
    m_widget = nullptr;
}

void TestGLInput::send(QEvent::Type type, const QPoint &position, Qt::MouseButton button,
                       Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // The global position is derived through mapToGlobal, so code that reads either position sees
    // the same point.
    QMouseEvent event(type, position, m_widget->mapToGlobal(position), button, buttons, modifiers);
    // sendEvent delivers synchronously, and the event on the stack stays owned by the caller.
    QApplication::sendEvent(m_widget, &event);
}

void TestGLInput::drag(const QPoint &from, const QPoint &to, Qt::MouseButton button,
                       Qt::KeyboardModifiers modifiers)
{
    // The press reports the button as both the trigger and the held set. The moves report NoButton
    // as the trigger with the button still held, and the release reports the button with nothing
    // held. For (100, 100) to (140, 100) the middle move lands at (120, 100).
    send(QEvent::MouseButtonPress, from, button, button, modifiers);
    const QPoint middle = (from + to) / 2;
    send(QEvent::MouseMove, middle, Qt::NoButton, button, modifiers);
    send(QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
    send(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
}

// A press and release at one point count as one click. They must emit no rotationChanged, and
// compareViewStates must return 0 because the view is unchanged.
void TestGLInput::clickWithoutMotion()
{
    QSignalSpy clicked(m_widget, &GLWidget::mouseClicked);
    QSignalSpy rotated(m_widget, &GLWidget::rotationChanged);
    const ViewState before = m_widget->toViewState();
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(rotated.count(), 0);
    QCOMPARE(GLWidget::compareViewStates(m_widget->toViewState(), before), 0);
}

void TestGLInput::rotation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("level");    // the horizon stays level
    // A value of 0 skips the axis check, as the turntable row does.
    QTest::addColumn<int>("aboutView"); // 1: the turn is mostly about the line of sight, -1: across it

    QTest::newRow("free") << int(GLWidget::RotateFree) << QPoint(100, 100) << QPoint(130, 120) << false << -1;
    QTest::newRow("turntable") << int(GLWidget::RotateTurntable) << QPoint(100, 100) << QPoint(130, 120)
                               << true << 0;
    QTest::newRow("trackball centre")
        << int(GLWidget::RotateTrackball) << QPoint(100, 100) << QPoint(130, 120) << false << -1;
    // The press lands near the top-right corner of the 200-pixel view and the drag goes 50 px
    // straight down.
    QTest::newRow("trackball rim") << int(GLWidget::RotateTrackball) << QPoint(190, 10) << QPoint(190, 60)
                                   << false << 1;
}

void TestGLInput::rotation()
{
    QFETCH(int, mode);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, level);
    QFETCH(int, aboutView);
    // The mode is stored in the table as an int and cast back to the enum here.
    m_widget->setRotationMode(GLWidget::RotationMode(mode));
    QSignalSpy clicked(m_widget, &GLWidget::mouseClicked);
    QSignalSpy rotated(m_widget, &GLWidget::rotationChanged);
    const QQuaternion before = m_widget->cameraOrientation();

    send(QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    // Only the rim row checks that the press switched the cursor to the tilt image.
    if (QByteArray(QTest::currentDataTag()) == "trackball rim")
        QCOMPARE(m_widget->cursor().pixmap().toImage(),
                 QPixmap(":/resources/cursors/cursor_tilt.png").toImage());
    // Pivot and distance are read after the press and before any move, because the orbit is
    // checked against the pivot as it stands once the press is handled.
    const QVector3D pivot = m_widget->rotationCenter();
    const float distance = (m_widget->cameraPosition() - pivot).length();
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);

    const QQuaternion after = m_widget->cameraOrientation();
    QVERIFY(!qFuzzyCompare(after, before));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(rotated.count(), 1);
    // The one emitted rotation carries the conjugate of the final camera orientation, which for a
    // unit quaternion is its inverse.
    QVERIFY(qFuzzyCompare(rotated.first().at(0).value<QQuaternion>(), after.conjugated()));
    // The camera orbits the pivot picked under the pointer at the press.
    QVERIFY(std::fabs((m_widget->cameraPosition() - pivot).length() - distance) < 1e-4f * distance);
    // This is the camera's right axis in world space; a zero z component means the horizon is
    // level. Free and trackball turns must tilt it by more than 1e-3.
    const QVector3D right = after.rotatedVector(QVector3D(1, 0, 0));
    if (level)
        QVERIFY2(std::fabs(right.z()) < 1e-4f, qPrintable(QString::number(right.z())));
    else
        QVERIFY(std::fabs(right.z()) > 1e-3f);
    // How much of the turn is about the line of sight: nearly all at the trackball's rim.
    const QQuaternion turn = after * before.conjugated();
    // turn is the world-space rotation from before to after, and its vector part points along the
    // turn axis. The dot product with the initial line of sight (−z rotated by before) gives the
    // absolute cosine between the axis and that line, where 1 is a pure roll. The rim row needs
    // more than 0.75 and the free and centre rows need less than 0.5.
    const float alongView = std::fabs(
        QVector3D::dotProduct(turn.vector().normalized(), before.rotatedVector(QVector3D(0, 0, -1))));
    if (aboutView > 0)
        QVERIFY2(alongView > 0.75f, qPrintable(QString::number(alongView)));
    else if (aboutView < 0)
        QVERIFY2(alongView < 0.5f, qPrintable(QString::number(alongView)));
}

// Shift with the right button turns the camera about its own position: the position compares equal
// while the orientation changes.
void TestGLInput::shiftRotatesInPlace()
{
    const QVector3D position = m_widget->cameraPosition();
    const QQuaternion orientation = m_widget->cameraOrientation();
    drag(QPoint(100, 100), QPoint(140, 100), Qt::RightButton, Qt::ShiftModifier);
    QCOMPARE(m_widget->cameraPosition(), position);
    QVERIFY(!qFuzzyCompare(m_widget->cameraOrientation(), orientation));
}

void TestGLInput::rotationPressDrawsNothing()
{
    // The press of a rotation changes no picture; only the moves draw, so the first move's frame
    // does not wait for one of the press.
    QTRY_VERIFY(m_widget->isSettled());
    // The pause lets any frame that is already scheduled land before the spy starts counting.
    QTest::qWait(50);
    QSignalSpy frames(m_widget, &GLWidget::renderScene);
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    // 200 ms gives a frame caused by the press time to appear, and none may.
    QTest::qWait(200);
    QCOMPARE(frames.count(), 0);
    send(QEvent::MouseMove, QPoint(120, 110), Qt::NoButton, Qt::RightButton);
    QTRY_VERIFY(frames.count() > 0);
    send(QEvent::MouseButtonRelease, QPoint(120, 110), Qt::RightButton, Qt::NoButton);
    QTRY_VERIFY(m_widget->isSettled());
}

void TestGLInput::pan()
{
    const QVector3D position = m_widget->cameraPosition();
    // Read before the drag, this is the world size of one pixel along each view axis.
    const QPointF pixel = m_widget->pixelSize();
    drag(QPoint(100, 100), QPoint(130, 90), Qt::LeftButton);
    // The scene follows the pointer: the camera moves against the drag in its own axes.
    const QVector3D moved =
        m_widget->cameraOrientation().conjugated().rotatedVector(m_widget->cameraPosition() - position);
    // For a drag 30 px right and 10 px up, the expected camera offset in its own axes is
    // (−30·px.x, −10·px.y, 0); the conjugated orientation maps the world offset into those axes.
    QVERIFY(std::fabs(moved.x() - float(-30 * pixel.x())) < 1e-4f);
    QVERIFY(std::fabs(moved.y() - float(-10 * pixel.y())) < 1e-4f);
    QVERIFY(std::fabs(moved.z()) < 1e-5f);
}

void TestGLInput::wheelZoom_data()
{
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("zoomsIn");
    // One wheel notch of 120 multiplies the zoom by 1.2, and the inverted setting divides it by
    // 1.2 instead.
    QTest::newRow("normal") << false << true;
    QTest::newRow("inverted") << true << false;
}

void TestGLInput::wheelZoom()
{
    QFETCH(bool, inverted);
    QFETCH(bool, zoomsIn);
    m_widget->setMouseZoomInverted(inverted);
    const float zoom = m_widget->zoom();
    // angleDelta (0, 120) is one standard notch away from the user, with no pixel delta.
    QWheelEvent event(QPointF(100, 100), QPointF(m_widget->mapToGlobal(QPoint(100, 100))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_widget, &event);
    if (zoomsIn)
        QCOMPARE(m_widget->zoom(), zoom * 1.2f);
    else
        QCOMPARE(m_widget->zoom(), zoom / 1.2f);
}

// In a locked view each right and left drag only emits the locked-view press and release signals,
// two of each in all. The drags produce no click, and neither they nor the wheel change the view
// state.
void TestGLInput::lockedView()
{
    m_widget->setLockedView(true);
    QSignalSpy pressed(m_widget, &GLWidget::lockedViewMousePress);
    QSignalSpy released(m_widget, &GLWidget::lockedViewMouseRelease);
    QSignalSpy clicked(m_widget, &GLWidget::mouseClicked);
    const ViewState before = m_widget->toViewState();
    drag(QPoint(100, 100), QPoint(150, 140), Qt::RightButton);
    drag(QPoint(100, 100), QPoint(150, 140), Qt::LeftButton);
    QWheelEvent wheel(QPointF(100, 100), QPointF(m_widget->mapToGlobal(QPoint(100, 100))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_widget, &wheel);
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(released.count(), 2);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(GLWidget::compareViewStates(m_widget->toViewState(), before), 0);
    // The camera still sits at the saved state's centre plus offset.
    QCOMPARE(m_widget->cameraPosition(), before.center + before.offset);
}

void TestGLInput::delayedPress()
{
    QSignalSpy pressed(m_widget, &GLWidget::mousePress);
    m_widget->setDelayedMouseTimerInterval(100);

    // A press that stays emits the press signal once the interval has passed.
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    // With a 100 ms interval the press is not signalled during sendEvent; QTRY_COMPARE then waits
    // until it is.
    QCOMPARE(pressed.count(), 0);
    QTRY_COMPARE(pressed.count(), 1);
    send(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton);

    // A press followed by a move is handled by the move itself and never signalled.
    const QVector3D position = m_widget->cameraPosition();
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(120, 100), Qt::NoButton, Qt::LeftButton);
    // 250 ms is well past the 100 ms interval, so a count still at 1 shows that the move cancelled
    // the pending signal.
    QTest::qWait(250);
    QCOMPARE(pressed.count(), 1);
    QVERIFY(m_widget->cameraPosition() != position); // the pending press started a pan
    send(QEvent::MouseButtonRelease, QPoint(120, 100), Qt::LeftButton, Qt::NoButton);

    // Without a delay the press is signalled at once.
    m_widget->setDelayedMouseTimerInterval(0);
    send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    // With interval 0 the press is signalled before sendEvent returns.
    QCOMPARE(pressed.count(), 2);
    send(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton);
}

void TestGLInput::wrapAround()
{
    m_widget->setMouseWrapAround(true);
    send(QEvent::MouseButtonPress, QPoint(190, 100), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(199, 100), Qt::NoButton, Qt::LeftButton);
    // With wrap-around on, reaching the last column (199) of the 200-pixel widget moves the cursor
    // to x 1, and reaching column 0 moves it to 198. QTRY is needed because moving the cursor goes
    // through the window system.
    QTRY_COMPARE(m_widget->mapFromGlobal(QCursor::pos()), QPoint(1, 100));
    send(QEvent::MouseMove, QPoint(0, 100), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(m_widget->mapFromGlobal(QCursor::pos()), QPoint(198, 100));
    send(QEvent::MouseButtonRelease, QPoint(198, 100), Qt::LeftButton, Qt::NoButton);

    // Without the flag the pointer stays where it went.
    m_widget->setMouseWrapAround(false);
    // The cursor is parked at a known point, so an unchanged position afterwards shows that the
    // move past the right edge to x 205 moved nothing.
    QCursor::setPos(m_widget->mapToGlobal(QPoint(50, 50)));
    send(QEvent::MouseButtonPress, QPoint(190, 100), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(205, 100), Qt::NoButton, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(m_widget->mapFromGlobal(QCursor::pos()), QPoint(50, 50));
    send(QEvent::MouseButtonRelease, QPoint(205, 100), Qt::LeftButton, Qt::NoButton);
}

void TestGLInput::rectangleSelection()
{
    QSignalSpy toggled(m_widget, &GLWidget::rectangularSelectToggled);
    QSignalSpy selected(m_widget, &GLWidget::rectangleSelected);
    QSignalSpy frames(m_widget, &GLWidget::frameBufferReady);
    // Entering the mode is synchronous: it emits toggled(true) and one frameBufferReady, hides the
    // view, and keeps a frozen frame the size of the widget.
    m_widget->selectRectangle();
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.first().at(0).toBool(), true);
    QCOMPARE(frames.count(), 1);
    QVERIFY(m_widget->isViewHidden());
    QCOMPARE(m_widget->frameImage().size(), QSize(200, 200));
    const QImage frozen = m_widget->grab().toImage();
    saveArtefact(frozen, "input_rectangle_backdrop");

    const ViewState before = m_widget->toViewState();
    // The drag goes up and to the left from (80, 60) to (20, 120). The reported rectangle is
    // normalized to top-left (20, 60) and bottom-right (80, 120).
    send(QEvent::MouseButtonPress, QPoint(80, 60), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(40, 90), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(20, 120), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().at(0).toBool(), true);
    QCOMPARE(selected.first().at(1).toRect(), QRect(QPoint(20, 60), QPoint(80, 120)));
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.last().at(0).toBool(), false);
    QVERIFY(!m_widget->isViewHidden());
    // Ending the selection emits toggled(false), releases the frozen frame and leaves the view
    // state as it was.
    QVERIFY(m_widget->frameImage().isNull());
    QCOMPARE(GLWidget::compareViewStates(m_widget->toViewState(), before), 0);

    // A resize ends a selection whose picture no longer fits.
    QTest::qWait(50); // the surface is back on screen
    m_widget->selectRectangle();
    QCOMPARE(frames.count(), 2);
    QVERIFY(m_widget->isViewHidden());
    m_widget->resize(150, 200);
    QTRY_VERIFY(!m_widget->isViewHidden());
    // The second selectRectangle brings the toggle count to 3, and the selection ended by the
    // resize adds the fourth.
    QCOMPARE(toggled.count(), 4);
}

QTEST_MAIN(TestGLInput)
#include "tst_glinput.moc"
