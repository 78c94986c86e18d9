/*
 * Routes the view's mouse, wheel, key and context-menu events to the matching signal when a slot
 * listens and the view is not hidden, and otherwise to the built-in navigation handlers. With a
 * delay set on m_delayedMouseTimer, a press is kept as a copy and emitted only when the timer
 * fires; a move or a release stops the timer first. The default handlers work as follows: right
 * drags rotate around a picked pivot, middle drags and the wheel zoom, and left drags pan so that
 * the picked point stays under the pointer, with optional pointer wrap at the edges. Rectangle
 * selection freezes a darkened copy of the frame, hides the GL window and lets paintEvent draw the
 * rubber band until the release emits the rectangle. The current cursor is held as a pointer to
 * one of the cursor fields.
 */
#include "view/glwidget.h"

#include "view/glwindow.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

// Navigation input: event routing, the delayed press, rotation, pan, zoom, pointer wrap-around,
// rectangle selection and cursors.

namespace {

// Turntable turns 2 × 180/π ≈ 114.6 degrees per device unit, and the other two rotation modes
// double the radian angle they measure.
const float MouseSensitivity = 2.0f;
const double RadiansToDegrees = 57.29577951308232;
// trackballPoint places a point on the sphere while its squared distance is at most the half
// value, and on a hyperbola beyond that. At d2 = 0.4802 both give z ≈ 0.693, so the surface has no
// step.
const float TrackballRadiusSquared = 0.9604f;
const float TrackballHalfRadiusSquared = 0.4802f;

} // namespace

// ---------------------------------------------------------------------------------------------
// Event routing

template <typename Signal>
bool GLWidget::isConnected(Signal signal) const
{
    return isSignalConnected(QMetaMethod::fromSignal(signal));
}

void GLWidget::mousePressEvent(QMouseEvent *event)
{
    // With no listener, or while the view is hidden, the press goes straight to the default
    // navigation and no delay applies.
    if (!isConnected(&GLWidget::mousePress) || isViewHidden()) {
        handleMousePress(event, nullptr);
        return;
    }
    m_dragging = true;
    // An interval below one millisecond turns the delay off, and the press is emitted at once.
    if (m_delayedMouseTimer->interval() < 1) {
        emit mousePress(event);
        return;
    }
    // A second press while one is pending replaces it, and m_moved records whether the pointer
    // moved between the two. For example, presses at (10,10) and then (12,10) give true.
    if (m_delayedMouseTimer->isActive()) {
        m_delayedMouseTimer->stop();
        m_moved = event->pos() != m_pendingPress.pos();
    } else {
        m_moved = false;
    }
    // The event object lives only for this call, so it is copied. The copy starts unaccepted,
    // which marks it as still outstanding for the timer slot and for the first move.
    m_pendingPress = QMouseEvent(event->type(), event->localPos(), event->windowPos(), event->screenPos(),
                                 event->button(), event->buttons(), event->modifiers());
    m_pendingPress.setAccepted(false);
    m_delayedMouseTimer->start();
}

void GLWidget::on_delayedMouseTimer_timeout()
{
    // The held press is emitted only if nothing has claimed it yet. Marking it accepted afterwards
    // makes any later timeout do nothing.
    if (!m_pendingPress.isAccepted() && m_pendingPress.type() == QEvent::MouseButtonPress) {
        emit mousePress(&m_pendingPress);
        m_pendingPress.setAccepted(true);
    }
}

void GLWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton)
        m_dragging = true;
    m_delayedMouseTimer->stop();
    if (isConnected(&GLWidget::mouseMove) && !isViewHidden())
        emit mouseMove(event);
    else
        handleMouseMove(event);
}

void GLWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Marking the stored press accepted keeps handleMouseMove from replaying it after the button
    // is up.
    m_pendingPress.setAccepted(true);
    m_dragging = false;
    m_delayedMouseTimer->stop();
    if (isConnected(&GLWidget::mouseRelease) && !isViewHidden())
        emit mouseRelease(event);
    else
        handleMouseRelease(event);
}

void GLWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (isConnected(&GLWidget::mouseDoubleClicked))
        emit mouseDoubleClicked(event);
}

void GLWidget::wheelEvent(QWheelEvent *event)
{
    if (isConnected(&GLWidget::mouseWheel) && !isViewHidden())
        emit mouseWheel(event);
    else
        handleWheel(event);
}

void GLWidget::keyPressEvent(QKeyEvent *event)
{
    if (isConnected(&GLWidget::keyPress))
        emit keyPress(event);
    else
        QWidget::keyPressEvent(event);
}

void GLWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (isConnected(&GLWidget::keyRelease))
        emit keyRelease(event);
    else
        QWidget::keyReleaseEvent(event);
}

void GLWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // Only menus that were not opened by the mouse go to the signal, and only when the current
    // pointer lies inside the widget. Mouse menus take the QWidget path.
    if (event->reason() != QContextMenuEvent::Mouse && isConnected(&GLWidget::contextMenu)) {
        const QPoint position = mapFromGlobal(QCursor::pos());
        if (rect().contains(position)) {
            emit contextMenu(position);
            return;
        }
    }
    QWidget::contextMenuEvent(event);
}

void GLWidget::paintEvent(QPaintEvent *)
{
    // This widget paints only while the view is hidden for rectangle selection.
    if (!isViewHidden())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_backdropImage);
    if (property("ShowRectangle").toBool()) {
        // The rectangle runs from the press to the live pointer. The bright frame is copied into
        // it over the darkened backdrop, and the outline's width and height minus one keep it
        // inside that area.
        const QRect selection = QRect(m_pressPosition, mapFromGlobal(QCursor::pos())).normalized();
        painter.drawImage(selection, m_frameImage, selection);
        painter.setPen(QColor(255, 255, 255, 96));
        painter.drawRect(selection.left(), selection.top(), selection.width() - 1, selection.height() - 1);
    }
}

void GLWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The frozen picture of a rectangle selection no longer fits the view.
    if (!m_frameImage.isNull() && m_frameImage.size() != event->size())
        setRectangularSelect(false);
}

// ---------------------------------------------------------------------------------------------
// Default navigation

QVector3D GLWidget::trackballPoint(const QPointF &point, bool clamp) const
{
    // Pixels map to device units in [-1, 1] with y pointing up. For example, x = 150 in a
    // 200-pixel view gives (300 − 200) / 200 = 0.5. std::max guards a zero-sized view.
    const float x = float((2.0 * point.x() - width()) / std::max(1, width()));
    const float y = float((height() - 2.0 * point.y()) / std::max(1, height()));
    const float d2 = x * x + y * y;
    float z = 0.0f;
    // Without clamp, a point outside the sphere zone keeps z = 0, which handleMousePress treats as
    // a press on the rim.
    if (d2 <= TrackballHalfRadiusSquared)
        z = std::sqrt(std::max(0.0f, TrackballRadiusSquared - d2));
    else if (clamp && d2 > 0.0f)
        z = TrackballHalfRadiusSquared / std::sqrt(d2);
    return QVector3D(x, y, z).normalized();
}

void GLWidget::handleMousePress(QMouseEvent *event, float *depth)
{
    // During selection, only the first press fixes the corner of the rectangle.
    if (isViewHidden()) {
        if (!property("ShowRectangle").toBool()) {
            m_pressPosition = event->pos();
            setProperty("ShowRectangle", true);
        }
        return;
    }
    if (m_lockedView) {
        emit lockedViewMousePress(event);
        refresh();
        m_lastPointerPosition = event->pos();
        return;
    }
    m_moved = false;
    m_lastPointerPosition = event->pos();
    const QPointF position = event->localPos();
    const Qt::MouseButtons buttons = event->buttons();
    // A drag goes on from where a running animation was heading; the pivot and the pan anchor
    // are read from a frame of that camera.
    settleCamera(!depth && (buttons & (Qt::RightButton | Qt::LeftButton)));
    if (buttons & Qt::RightButton) {
        float d = 0.0f;
        // A depth supplied by the caller is used directly; otherwise unprojectPixel finds the
        // point and reports its depth through d.
        if (depth) {
            d = *depth;
            m_rotationCenter = unproject(position, d);
        } else {
            m_rotationCenter = unprojectPixel(position, &d);
        }
        // A depth of 1 or more, or one within 1e-5 of zero, is not used as a pivot, and rotation
        // falls back to the scene centre.
        if (d >= 1.0f || std::fabs(d) <= 1e-5f)
            m_rotationCenter = m_camera.sceneCenter;
        // note: the pivot is not drawn, so a window that shows this camera is not drawn again: a
        // frame here held up the drag's first one by a whole frame where frames are slow.
        if (!(m_drawnFrame == frameCamera()))
            refresh();
        // The cursor chosen here also picks the formula in handleMouseMove. The tilt cursor leads
        // to the trackball branch, and the rotate cursor leads to the screen-axis branch.
        const bool rim = m_rotationMode == RotateTrackball && trackballPoint(position, false).z() == 0.0f &&
                         !(event->modifiers() & Qt::ShiftModifier);
        setCursorShape(rim ? &m_tiltCursor : &m_rotateCursor);
    } else if (buttons & Qt::MiddleButton) {
        setCursorShape(&m_zoomCursor);
    } else if (buttons & Qt::LeftButton) {
        // The anchor fixes the depth whose pixel size drives the pan in handleMouseMove.
        m_panAnchor = depth ? unproject(position, *depth) : unprojectPixel(position);
        if (!m_mouseSelect)
            setCursorShape(&m_panCursor);
    }
}

void GLWidget::handleMouseMove(QMouseEvent *event)
{
    if (isViewHidden()) {
        update();
        return;
    }
    if (m_lockedView)
        return;
    // A press held back by the delay reaches the default navigation before the first move is
    // applied, so the pivot and the anchor come from the press position.
    if (!m_pendingPress.isAccepted()) {
        m_pendingPress.setAccepted(true);
        handleMousePress(&m_pendingPress, nullptr);
    }
    // An animation started during the drag would take the camera back on its next step.
    animateFlush(true);
    m_moved = true;
    const QPoint position = event->pos();
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::RightButton) {
        const auto device = [this](const QPoint &p) {
            return QPointF((2.0 * p.x() - width()) / std::max(1, width()),
                           (height() - 2.0 * p.y()) / std::max(1, height()));
        };
        const QPointF a = device(position);
        const QPointF b = device(m_lastPointerPosition);
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool trackball = m_rotationMode == RotateTrackball && !shift &&
                               QRect(0, 0, width() - 1, height() - 1).contains(position) &&
                               m_currentCursor != &m_rotateCursor;
        if (m_rotationMode != RotateTrackball)
            setCursorShape(&m_rotateCursor);
        QQuaternion r;
        if (m_rotationMode == RotateTurntable) {
            const QVector3D right = m_camera.orientation.rotatedVector(QVector3D(1, 0, 0));
            const QVector3D up = m_camera.orientation.rotatedVector(QVector3D(0, 1, 0));
            const QVector3D z = up.z() < 0.0f ? QVector3D(0, 0, -1) : QVector3D(0, 0, 1);
            // Yaw turns around world z, which is flipped when the camera's up vector points down,
            // and pitch turns around the camera's right axis. For example, a 100-pixel drag in an
            // 800-pixel view is 0.25 units, about 28.6 degrees.
            const float degreesPerUnit = MouseSensitivity * 180.0f / 3.1415927f;
            r = QQuaternion::fromAxisAndAngle(z, -degreesPerUnit * float(a.x() - b.x())) *
                QQuaternion::fromAxisAndAngle(right, degreesPerUnit * float(a.y() - b.y()));
        } else if (trackball) {
            const QVector3D p0 = trackballPoint(m_lastPointerPosition, true);
            const QVector3D p1 = trackballPoint(position, true);
            // The cross product of the two unit points, taken into world space, is the axis. Its
            // length is the sine of the angle between them, clamped to 1 before asin.
            const QVector3D axis = m_camera.orientation.rotatedVector(QVector3D::crossProduct(p0, p1));
            const double angle = std::asin(std::min(1.0, double(axis.length())));
            r = QQuaternion::fromAxisAndAngle(axis.normalized(),
                                              float(-MouseSensitivity * angle * RadiansToDegrees));
        } else {
            // The axis lies in the view plane at a right angle to the drag, and the angle in
            // radians is the drag length in device units.
            const QVector3D axis = m_camera.orientation.rotatedVector(
                QVector3D(float(-(a.y() - b.y())), float(a.x() - b.x()), 0.0f));
            const double angle = std::hypot(a.x() - b.x(), a.y() - b.y());
            r = QQuaternion::fromAxisAndAngle(axis.normalized(),
                                              float(-MouseSensitivity * angle * RadiansToDegrees));
        }
        if (event->modifiers() & Qt::ControlModifier)
            m_rotationCenter = m_camera.sceneCenter;
        m_camera.orientation = (r * m_camera.orientation).normalized();
        // Without Shift the camera position orbits the pivot too; with Shift only the orientation
        // turns.
        if (!shift)
            m_camera.position = r.rotatedVector(m_camera.position - m_rotationCenter) + m_rotationCenter;
        refresh();
    } else if (buttons & Qt::MiddleButton) {
        setCursorShape(&m_zoomCursor);
        // Each pixel is 0.01 of zoom about the view centre, so moving up 50 pixels gives 0.5. The
        // direction is reversed when zoom is inverted.
        const int dy = m_mouseZoomInverted ? position.y() - m_lastPointerPosition.y()
                                           : m_lastPointerPosition.y() - position.y();
        zoomToViewPoint(QPointF(width() / 2.0, height() / 2.0), dy * 0.01f, false);
        refresh();
    } else if (buttons & Qt::LeftButton) {
        const QPointF size = pixelSizeAt(m_panAnchor);
        // The camera moves against the pointer by the world size of one pixel at the anchor depth.
        // Screen y grows downward, so y keeps its sign.
        const QVector3D move(float(-(position.x() - m_lastPointerPosition.x()) * size.x()),
                             float((position.y() - m_lastPointerPosition.y()) * size.y()), 0.0f);
        m_camera.position += m_camera.orientation.rotatedVector(move);
        setCursorShape(&m_panCursor);
        refresh();
    }

    // Wrap-around: the inner rectangle shrinks by a pixel on an axis that moved, so a pointer
    // placed on the opposite edge does not wrap straight back.
    int left = 0;
    int right = width() - 1;
    int top = 0;
    int bottom = height() - 1;
    if (width() - 1 > 1 && position.x() != m_lastPointerPosition.x()) {
        left = 1;
        right = width() - 2;
    }
    if (height() - 1 > 1 && position.y() != m_lastPointerPosition.y()) {
        top = 1;
        bottom = height() - 2;
    }
    const QRect inner(QPoint(left, top), QPoint(right, bottom));
    // Take a width of 800 with x moved, so the inner x range is 1..798. A pointer at 0 wraps to
    // ((0 − 1) mod 798) + 1 = 798, and one at 799 wraps to 1.
    if (m_mouseWrapAround && buttons != Qt::NoButton && !inner.contains(position)) {
        const auto wrap = [](int value, int low, int high) {
            const int span = high - low + 1;
            return ((value - low) % span + span) % span + low;
        };
        const QPoint wrapped(wrap(position.x(), left, right), wrap(position.y(), top, bottom));
        // Storing the wrapped point makes the next delta start where the pointer was placed, not
        // across the jump.
        m_lastPointerPosition = wrapped;
        QCursor::setPos(mapToGlobal(wrapped));
    } else {
        m_lastPointerPosition = position;
    }
}

void GLWidget::handleMouseRelease(QMouseEvent *event)
{
    if (isViewHidden()) {
        QRect selection = QRect(m_pressPosition, event->pos()).normalized();
        // With the middle button, the view zooms to the box and listeners get an empty rectangle.
        // The bool tells them whether the left button made the selection.
        if (event->button() == Qt::MiddleButton) {
            zoomToBox(selection, true);
            selection = QRect();
        }
        emit rectangleSelected(event->button() == Qt::LeftButton, selection);
        setRectangularSelect(false);
        return;
    }
    if (m_lockedView) {
        emit lockedViewMouseRelease(event);
        refresh();
        m_lastPointerPosition = event->pos();
        return;
    }
    // A release with no move since the press is a click. After a right drag, the new orientation
    // is reported as its conjugate.
    if (!m_moved)
        emit mouseClicked(event);
    else if (event->button() == Qt::RightButton)
        emit rotationChanged(m_camera.orientation.conjugated());
    m_lastPointerPosition = event->pos();
    setCursorShape(&m_defaultCursor);
    refresh(true);
}

void GLWidget::handleWheel(QWheelEvent *event)
{
    if (m_lockedView)
        return;
    setCursorShape(&m_defaultCursor);
    // Only the sign counts, so each wheel event zooms by a fixed 0.2 step at the pointer.
    int delta = event->angleDelta().y();
    if (m_mouseZoomInverted)
        delta = -delta;
    const float factor = delta > 0 ? 0.2f : -0.2f;
    const bool animate = m_camera.perspective && m_animation && m_animateZoom;
    zoomToViewPoint(event->position(), factor, animate);
}

// ---------------------------------------------------------------------------------------------
// Rectangle selection and cursors

void GLWidget::selectRectangle()
{
    setRectangularSelect(true);
}

void GLWidget::setRectangularSelect(bool enabled)
{
    // Asking for the current state does nothing, so the toggled signal fires only on a change.
    if (isViewHidden() == enabled)
        return;
    if (enabled) {
        setProperty("GrabFrameBuffer", true);
        refresh(true);
        m_backdropImage = m_frameImage.copy();
        // The frozen picture is shown darkened behind the selection.
        const bool alpha = m_backdropImage.hasAlphaChannel();
        for (int y = 0; y < m_backdropImage.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(m_backdropImage.scanLine(y));
            for (int x = 0; x < m_backdropImage.width(); ++x) {
                const QRgb p = line[x];
                // Every channel is halved, and alpha is forced opaque where the image has alpha.
                // Without alpha, one shift and mask halve all four bytes at once: 0xFFC08040
                // becomes 0x7F604020.
                line[x] = alpha ? qRgba(qRed(p) >> 1, qGreen(p) >> 1, qBlue(p) >> 1, 255)
                                : ((p >> 1) & 0x7f7f7f7fu);
            }
        }
        m_glWindow->swapBuffers();
        m_glWindow->swapBuffers();
        setMouseSelect(true);
        m_glWindow->hide();
        // repaint draws the frozen picture at once instead of waiting for the event queue.
        repaint();
    } else {
        m_frameImage = QImage();
        m_backdropImage = QImage();
        setMouseSelect(false);
        m_glWindow->show();
        setProperty("ShowRectangle", false);
    }
    emit rectangularSelectToggled(enabled);
}

void GLWidget::setCursorShape(QCursor *cursor)
{
    // Cursors are compared by address, so only a change reaches updateCursor.
    if (m_currentCursor == cursor)
        return;
    m_currentCursor = cursor;
    updateCursor();
}

void GLWidget::updateCursor()
{
    if (m_currentCursor == &m_defaultCursor) {
        setCursor(m_mouseSelect ? m_crosshairCursor : m_defaultCursor);
        return;
    }
    // With model cursors, the rotate, pan and zoom shapes are replaced by their model variants,
    // and any other shape, tilt included, is set as it is.
    if (m_modelCursors) {
        if (m_currentCursor == &m_rotateCursor)
            setCursor(m_rotateModelCursor);
        else if (m_currentCursor == &m_panCursor)
            setCursor(m_panModelCursor);
        else if (m_currentCursor == &m_zoomCursor)
            setCursor(m_zoomModelCursor);
        else
            setCursor(*m_currentCursor);
    } else {
        setCursor(*m_currentCursor);
    }
}

void GLWidget::resetCursor()
{
    setCursorShape(&m_defaultCursor);
}
