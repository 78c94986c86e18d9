/*
 * Keeps the widget's camera (position, orientation, zoom, scene centre and radius, projection
 * kind) and turns it into GL projection and model-view matrices in setupProjection. The
 * window-to-world functions read those matrices back through gluProject and gluUnProject; pixelRay
 * instead rebuilds the ray in double from the camera's own figures. Zoom, fit and standard-view
 * functions change the camera and then either refresh or pass a start and end ViewState to
 * animate, which runs m_animation. animationRefresh then applies interpolate between
 * m_animationStart and m_animationEnd at each step. Functions that read depth or GL matrices first
 * call settleCamera, which finishes a running animation and loads matrices for the current camera.
 * The camera is written to and read from a QDataStream, and a read replaces it only when every
 * field passes its checks.
 */
#include "view/glwidget.h"

#include "geom/core/util3d.h"
#include "view/glscope.h"
#include "view/glwindow.h"

#include <QDataStream>
#include <QIODevice>
#include <QPropertyAnimation>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Camera, projection, window <-> world mapping, zoom, standard views and animation.

namespace {

// Bounds on m_camera.zoom, applied through qBound in zoomToViewPoint, zoomToBox and
// setPerspective.
const float MinZoom = 1e-5f;
const float MaxZoom = 100000.0f;
// Radii below this count as absent: cameraDistance falls back to the scene radius and
// zoomToAllImpl sets zoom to 1.
const float TinyRadius = 1e-5f;

// Relative comparison to about five digits; when either value is zero only exact equality passes,
// since the tolerance scales with the smaller magnitude. E.g. 1000 and 1000.005 compare equal
// (0.005 <= 1000 * 1e-5 = 0.01).
bool fuzzyEqualF(double a, double b)
{
    return a == b || std::fabs(a - b) <= std::min(std::fabs(a), std::fabs(b)) * 1e-5;
}

// The same relative test at twelve digits, used for quaternion components and window depths.
bool fuzzyEqualD(double a, double b)
{
    return a == b || std::fabs(a - b) <= std::min(std::fabs(a), std::fabs(b)) * 1e-12;
}

// Compares component by component, so q and -q, which turn vectors alike, count as different
// orientations here.
bool sameOrientation(const QQuaternion &a, const QQuaternion &b)
{
    return fuzzyEqualD(a.x(), b.x()) && fuzzyEqualD(a.y(), b.y()) && fuzzyEqualD(a.z(), b.z()) &&
           fuzzyEqualD(a.scalar(), b.scalar());
}

// The camera's axes in world coordinates applied to a move given in camera coordinates.
QVector3D cameraMove(const QQuaternion &orientation, double x, double y)
{
    return orientation.rotatedVector(QVector3D(float(x), float(y), 0.0f));
}

// Copies QMatrix4x4's column-major floats into the GLdouble array that the GLU calls take.
void toDoubles(const QMatrix4x4 &m, GLdouble out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = m.constData()[i];
}

// What gluProject and gluUnProject need of the frame: the widget's viewport and the matrices.
struct WindowMapping
{
    GLint viewport[4];
    GLdouble projection[16];
    GLdouble modelView[16];

    // The projection is read from GL's current matrix, so setupProjection or the overlay's glOrtho
    // must already have loaded it; the model-view comes from the caller's matrix instead of GL
    // state.
    WindowMapping(int width, int height, const QMatrix4x4 &modelViewMatrix)
        : viewport{0, 0, width, height}
    {
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        toDoubles(modelViewMatrix, modelView);
    }

    // The scene point at a GL window point (rows from the bottom) and window depth in [0, 1].
    void toScene(double x, double y, double z, double *out) const
    {
        // Zeroed first so the result is defined even if gluUnProject does not write it.
        out[0] = out[1] = out[2] = 0;
        gluUnProject(x, y, z, modelView, projection, viewport, &out[0], &out[1], &out[2]);
    }
};

// Depth-buffer units that a depth read is taken to be off at most from the surface drawn at the
// pixel's centre: rounding, float arithmetic, a multisampled pixel's resolve. A read farther off (a
// line drawn over the surface, a fill pushed back under lines at a steep slope) is for the caller
// to catch.
constexpr double DepthSpreadUnits = 16;
// Cap on the depth-buffer bits used in pixelRay's tolerance; a report of zero or of more bits is
// taken as this.
constexpr int MaxDepthBits = 24;

// v turned by the unit quaternion q, in double.
void turnToWorld(const QQuaternion &q, const double *v, double *out)
{
    const double u[3] = {q.x(), q.y(), q.z()};
    const double w = q.scalar();
    const auto cross = [](const double *a, const double *b, double *c) {
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
    };
    // Computes v + w*t + u x t with t = 2(u x v), where u is the vector part and w the scalar,
    // which turns v by a unit quaternion without building a matrix.
    double t[3];
    cross(u, v, t);
    for (double &c : t)
        c *= 2.0;
    double ut[3];
    cross(u, t, ut);
    for (int k = 0; k < 3; ++k)
        out[k] = v[k] + w * t[k] + ut[k];
}

bool isFinite(const QVector3D &v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

} // namespace

float GLWidget::aspectRatio() const
{
    // A zero-height widget gets aspect 1, so later divisions by the aspect stay finite.
    return height() > 0 ? float(width()) / float(height()) : 1.0f;
}

float GLWidget::horizontalFieldOfView() const
{
    // The horizontal half-angle satisfies tan(h/2) = aspect * tan(v/2). E.g. a 90° vertical field
    // on a 2:1 view gives 2 * atan(2) ≈ 126.9°.
    return float(2.0 * std::atan(aspectRatio() * std::tan(m_camera.fieldOfView / 2.0)));
}

QVector3D GLWidget::viewDirection() const
{
    // The camera looks down its local -Z axis, as in OpenGL eye space.
    return m_camera.orientation.rotatedVector(QVector3D(0, 0, -1));
}

float GLWidget::nearPlane() const
{
    // Depth of the scene centre along the view; the near and far planes bracket it by sceneRadius
    // * sqrt(3), the half-diagonal of a cube of half-size sceneRadius.
    const float depth = QVector3D::dotProduct(m_camera.sceneCenter - m_camera.position, viewDirection());
    const float radius = m_camera.sceneRadius * std::sqrt(3.0f);
    float nearest = depth - radius;
    // Perspective needs a positive near plane, so it is held at 0.5% of that bracket, e.g. when
    // the camera stands inside the scene. Parallel projection keeps a negative near plane, which
    // glOrtho accepts.
    if (m_camera.perspective)
        nearest = std::max(nearest, radius * 0.005f);
    return nearest;
}

float GLWidget::farPlane() const
{
    const float depth = QVector3D::dotProduct(m_camera.sceneCenter - m_camera.position, viewDirection());
    return depth + m_camera.sceneRadius * std::sqrt(3.0f);
}

QPointF GLWidget::orthoHalfSize() const
{
    // Half the shorter side of the parallel view volume is sceneRadius shrunk by zoom and
    // radiusScale; the longer side is stretched by the aspect. E.g. radius 10, zoom 2, scale 1 on
    // 800x400: size 5, aspect 2, half-size (10, 5).
    const double size = double(m_camera.sceneRadius) / m_camera.zoom / m_camera.radiusScale;
    const double aspect = aspectRatio();
    if (aspect < 1.0)
        return QPointF(size, size / aspect);
    return QPointF(size * aspect, size);
}

QPointF GLWidget::pixelSize() const
{
    const QPointF half = orthoHalfSize();
    // World size of one pixel in parallel projection: the full extent 2 * half over the pixel
    // count, with at least one pixel so an empty widget does not divide by zero.
    return QPointF(2.0 * half.x() / std::max(1, width()), 2.0 * half.y() / std::max(1, height()));
}

QPointF GLWidget::pixelSizeAt(const QVector3D &point) const
{
    // In parallel projection every depth has the same pixel size.
    if (!m_camera.perspective)
        return pixelSize();
    // In perspective the visible extent grows with the point's distance along the camera's Z axis,
    // and each extent at that distance is split over the pixel count.
    const double z = std::fabs(worldToCamera(point).z());
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    const double horizontal = 2.0 * z * std::tan(horizontalFieldOfView() / 2.0);
    const double vertical = 2.0 * z * std::tan(m_camera.fieldOfView / 2.0);
    // Width >= height here. When the view is narrower than high, setupProjection's glScalef widens
    // both visible extents by 1/aspect, so each pixel covers that much more.
    if (w - 1 >= h - 1)
        return QPointF(horizontal / w, vertical / h);
    const double aspect = aspectRatio();
    return QPointF(horizontal / (aspect * w), vertical / (aspect * h));
}

QVector3D GLWidget::worldToCamera(const QVector3D &point) const
{
    // The inverse camera transform: move to the eye, then rotate by the conjugate, which undoes a
    // unit quaternion's rotation.
    return m_camera.orientation.conjugated().rotatedVector(point - m_camera.position);
}

float GLWidget::cameraDistance(double radius) const
{
    if (radius < TinyRadius)
        radius = m_camera.sceneRadius;
    if (m_camera.perspective) {
        // Distance at which a sphere of that radius just touches a pair of view sides: r /
        // sin(half-angle). E.g. radius 1 and a 60° vertical field give 1 / sin(30°) = 2.
        const double horizontal = radius / std::sin(horizontalFieldOfView() / 2.0);
        const double vertical = radius / std::sin(m_camera.fieldOfView / 2.0);
        // With width >= height the horizontal field is wider, so its distance is smaller and max
        // picks the vertical one. When narrower than high the horizontal distance is larger and
        // min again picks the vertical one, matching setupProjection, which keeps fieldOfView
        // across the width.
        if (width() - 1 < height() - 1)
            return float(std::min(horizontal, vertical));
        return float(std::max(vertical, horizontal));
    }
    // In parallel projection distance does not change the visible size, which orthoHalfSize takes
    // from zoom; r / tan(half-angle) only sets where the camera stands relative to the near and
    // far planes.
    return float(radius / std::tan(m_camera.fieldOfView / 2.0));
}

QMatrix4x4 GLWidget::modelViewMatrix() const
{
    // While overlay mode has pushed its own matrices, callers get the model-view the overlay
    // loaded instead of the camera's.
    return m_overlayMatrixActive ? QGL::modelViewMatrix() : m_modelViewMatrix;
}

ViewState GLWidget::toViewState() const
{
    return toViewState(m_camera.sceneCenter);
}

ViewState GLWidget::toViewState(const QVector3D &center) const
{
    ViewState state;
    state.center = center;
    // The position is stored relative to the given centre, so interpolation moves the centre and
    // the camera-to-centre vector separately.
    state.offset = m_camera.position - center;
    state.orientation = m_camera.orientation;
    state.radiusScale = m_camera.radiusScale;
    state.zoom = m_camera.zoom;
    return state;
}

// Returns bit 1 when offset or zoom differ and bit 2 when orientation differs. Centre and
// radiusScale are not compared, so states that differ only in those give 0 and animate treats them
// as equal.
int GLWidget::compareViewStates(const ViewState &a, const ViewState &b)
{
    int differences = 0;
    if (!fuzzyEqualF(a.offset.x(), b.offset.x()) || !fuzzyEqualF(a.offset.y(), b.offset.y()) ||
        !fuzzyEqualF(a.offset.z(), b.offset.z()) || !fuzzyEqualF(a.zoom, b.zoom))
        differences |= 1;
    if (!sameOrientation(a.orientation, b.orientation))
        differences |= 2;
    return differences;
}

int GLWidget::standardViewIndex(const QQuaternion &q)
{
    // An orientation already in m_standardViews by operator== keeps its index; a new one is
    // appended and gets the next index.
    const int index = m_standardViews.indexOf(q);
    if (index >= 0)
        return index;
    m_standardViews << q;
    return m_standardViews.size() - 1;
}

void GLWidget::setupProjection()
{
    // Rebuilds both GL matrices from m_camera. It runs before drawing and before any matrix or
    // depth read, so those reads match the camera.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = aspectRatio();
    if (m_camera.perspective) {
        // gluPerspective takes the vertical field in degrees; a view narrower than high is then
        // scaled down in x and y, so fieldOfView applies across its width.
        gluPerspective(m_camera.fieldOfView * 180.0 / M_PI, aspect, nearPlane(), farPlane());
        if (aspect < 1.0f)
            glScalef(aspect, aspect, 1.0f);
    } else {
        const QPointF half = orthoHalfSize();
        glOrtho(-half.x(), half.x(), -half.y(), half.y(), nearPlane(), farPlane());
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Set under an identity model-view, so the light is fixed to the eye. A w of 1 makes it a
    // point light at the camera in perspective; a w of 0 makes it a directional light from the
    // viewer's side in parallel projection.
    const GLfloat light[4] = {0.0f, 0.0f, 1.0f, m_camera.perspective ? 1.0f : 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);

    // The camera's model-view moves the eye to the origin and then undoes the orientation.
    // QMatrix4x4 post-multiplies, so points are translated first and rotated second.
    m_modelViewMatrix.setToIdentity();
    m_modelViewMatrix.rotate(m_camera.orientation.conjugated());
    m_modelViewMatrix.translate(-m_camera.position);
    QGL::glLoadMatrix(m_modelViewMatrix);
}

bool GLWidget::Camera::operator==(const Camera &other) const
{
    // Exact comparison of every field, so the frame bookkeeping notices any change at all.
    return sceneCenter == other.sceneCenter && sceneRadius == other.sceneRadius &&
           fieldOfView == other.fieldOfView && position == other.position &&
           orientation == other.orientation && radiusScale == other.radiusScale && zoom == other.zoom &&
           perspective == other.perspective;
}

GLWidget::FrameCamera GLWidget::frameCamera() const
{
    // Pairs the widget size with the camera, so a resize also makes the drawn frame differ from
    // the current one.
    return {size(), m_camera};
}

bool GLWidget::isSettled() const
{
    // True when no animation runs and the last frame drawn to the window used this size and
    // camera. An empty m_drawnFrame size means no frame has been recorded yet.
    return !isAnimating() && !m_drawnFrame.size.isEmpty() && m_drawnFrame == frameCamera();
}

void GLWidget::settleCamera(bool readsDepth)
{
    // Between frames the GL matrices are those of the last frame drawn, whose camera may be an
    // animation's step or a state that a slot has replaced since; the depth buffer is that
    // frame's too.
    animateFlush(true);
    // Without a GL window, before initialisation, or during a paint, the matrices are left alone.
    if (!m_glWindow || !m_glInitialized || m_painting)
        return;
    // Only depth readers need a fresh frame. A hidden window is not repainted, so its depth buffer
    // may still belong to an older camera.
    if (readsDepth && !(m_drawnFrame == frameCamera()) && m_glWindow->isVisible())
        m_glWindow->repaint();
    makeCurrent();
    // Loads matrices for the current camera so later gluProject and gluUnProject calls read
    // matching ones.
    setupProjection();
}

// ---------------------------------------------------------------------------------------------
// Window <-> world

QVector3D GLWidget::unproject(const QPointF &point, float depth)
{
    if (!m_glWindow || !m_glInitialized)
        return QVector3D();
    makeCurrent();
    double scene[3];
    // Flips y because Qt counts rows from the top and GL from the bottom. Depth is raised to
    // m_minDepth because the scene is drawn into [m_minDepth, 1] and the range in front belongs to
    // overlays.
    WindowMapping(width(), height(), modelViewMatrix())
        .toScene(point.x(), height() - point.y(), std::max(m_minDepth, depth), scene);
    return QVector3D(float(scene[0]), float(scene[1]), float(scene[2]));
}

QPoint GLWidget::windowPixel(const QPointF &point) const
{
    // Floors to the pixel and flips the row: in a 100-row widget, y = 0.7 becomes row 99.
    return QPoint(int(std::floor(point.x())), height() - 1 - int(std::floor(point.y())));
}

float GLWidget::readDepth(const QPoint &pixel) const
{
    // Starts at the far value 1, so a read that writes nothing looks like empty background.
    float value = 1.0f;
    glReadPixels(pixel.x(), pixel.y(), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    return value;
}

QVector3D GLWidget::unprojectPixel(const QPointF &point, float *depth)
{
    if (!m_glWindow || !m_glInitialized)
        return QVector3D();
    const PixelRay pixel = pixelRay(point);
    // Depths in the overlay range are reported as 0, which zoomToViewPoint treats as no surface.
    if (depth)
        *depth = pixel.depth < m_minDepth ? 0.0f : pixel.depth;
    // The point on the near-to-far ray at the parameter the read depth maps to.
    return pixel.pointAt(pixel.surface);
}

QVector3D GLWidget::PixelRay::pointAt(double t) const
{
    // t = 0 is the near-plane point and t = 1 the far-plane point, since direction spans the whole
    // near-to-far segment.
    return QVector3D(float(ray.origin[0] + t * ray.direction[0]), float(ray.origin[1] + t * ray.direction[1]),
                     float(ray.origin[2] + t * ray.direction[2]));
}

GLWidget::PixelRay GLWidget::pixelRay(const QPointF &point)
{
    PixelRay result;
    if (!m_glWindow || !m_glInitialized)
        return result;
    makeCurrent();
    const QPoint pixel = windowPixel(point);
    // valid only says GL was available. onScene needs a depth inside the scene range below the
    // cleared far value 1, so that something was drawn at the pixel.
    result.valid = true;
    result.depth = readDepth(pixel);
    result.onScene = result.depth >= m_minDepth && result.depth < 1.0f;

    // The ray from the camera's own figures in double, as setupProjection and the camera matrix
    // place it, rather than through the frame's float matrices: the read-out shows a coordinate
    // near zero to more digits than those keep.
    const double ndcX = 2.0 * (pixel.x() + 0.5) / std::max(1, width()) - 1.0;
    const double ndcY = 2.0 * (pixel.y() + 0.5) / std::max(1, height()) - 1.0;
    const double nearest = nearPlane();
    const double farthest = farPlane();
    double start[3];
    double along[3];
    if (m_camera.perspective) {
        const double tangent = std::tan(double(m_camera.fieldOfView) / 2.0);
        const double aspect = aspectRatio();
        // A view narrower than high keeps the field of view across its width.
        const double slope[3] = {aspect < 1 ? ndcX * tangent : ndcX * tangent * aspect,
                                 aspect < 1 ? ndcY * tangent / aspect : ndcY * tangent, -1.0};
        for (int k = 0; k < 3; ++k) {
            // In perspective, start is the ray's point on the near plane (z = -near), and along
            // reaches from there to the far plane's depth along the same line through the eye.
            start[k] = slope[k] * nearest;
            along[k] = slope[k] * (farthest - nearest);
        }
    } else {
        const QPointF half = orthoHalfSize();
        // Parallel rays start on the near plane at the pixel's offset and run straight down -Z to
        // the far plane.
        const double offset[3] = {ndcX * half.x(), ndcY * half.y(), -nearest};
        const double axis[3] = {0.0, 0.0, nearest - farthest};
        std::copy(offset, offset + 3, start);
        std::copy(axis, axis + 3, along);
    }
    // Both vectors are turned into world axes; only the origin is then moved by the eye position,
    // because the direction is a difference.
    turnToWorld(m_camera.orientation, start, result.ray.origin);
    turnToWorld(m_camera.orientation, along, result.ray.direction);
    const QVector3D &eye = m_camera.position;
    result.ray.origin[0] += eye.x();
    result.ray.origin[1] += eye.y();
    result.ray.origin[2] += eye.z();

    // The scene is drawn into the depth range [minDepth, 1]; in perspective the view depth follows
    // the window depth on a hyperbola.
    const auto parameterAt = [&](double value) {
        // Maps the window depth from [m_minDepth, 1] back to [0, 1] and clamps it; parallel depth
        // is linear, so that is already the ray parameter. E.g. minDepth 0.1 and a read of 0.55
        // give 0.5.
        const double z = qBound(0.0, (value - m_minDepth) / (1.0 - m_minDepth), 1.0);
        if (!m_camera.perspective)
            return z;
        // Inverts the perspective depth: NDC z = 2z - 1 gives eye distance 2fn / ((f + n) - zndc(f
        // - n)). z = 0 gives n and z = 1 gives f, which map to parameters 0 and 1.
        const double distance =
            2.0 * farthest * nearest / ((farthest + nearest) - (2.0 * z - 1.0) * (farthest - nearest));
        return (distance - nearest) / (farthest - nearest);
    };
    // note: a float depth buffer says 32 bits, but its values come from float arithmetic on the
    // clip coordinates, good to about 24.
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    if (bits <= 0 || bits > MaxDepthBits)
        bits = MaxDepthBits;
    // Tolerance in window-depth units: with 24 bits, 16 / (2^24 - 1) ≈ 9.5e-7.
    const double spread = DepthSpreadUnits / (std::ldexp(1.0, bits) - 1.0);
    result.surface = parameterAt(result.depth);
    // surfaceLow and surfaceHigh are the ray parameters at the read depth minus and plus that
    // tolerance, clamped to [0, 1] by parameterAt.
    result.surfaceLow = parameterAt(result.depth - spread);
    result.surfaceHigh = parameterAt(result.depth + spread);
    return result;
}

QVector3D GLWidget::unprojectCenter()
{
    // Window depth 0.5 at the view's centre; in perspective the depth mapping is hyperbolic, so
    // this point lies nearer than midway between the planes.
    return unproject(QPointF(width() / 2.0, height() / 2.0), 0.5f);
}

QPointF GLWidget::project(const QVector3D &point, bool frontOnly, double *depth)
{
    // Every failure returns NaN coordinates, which callers test with std::isfinite.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QPointF result(nan, nan);
    if (!m_glWindow)
        return result;
    // With frontOnly, points at or behind the eye plane are rejected before projecting, since the
    // perspective divide would place them mirrored on screen.
    if (frontOnly && QVector3D::dotProduct(viewDirection(), point - m_camera.position) <= 0)
        return result;
    makeCurrent();
    const WindowMapping mapping(width(), height(), modelViewMatrix());
    GLdouble x = 0, y = 0, z = 0;
    const bool projected = gluProject(point.x(), point.y(), point.z(), mapping.modelView, mapping.projection,
                                      mapping.viewport, &x, &y, &z) == GL_TRUE;
    // With frontOnly a failed projection or a depth outside (0, 1) also fails; without it the
    // result stands either way.
    if (frontOnly && (!projected || !(z > 0.0 && z < 1.0)))
        return result;
    result = QPointF(x, height() - y);
    if (depth)
        *depth = z;
    return result;
}

QPointF GLWidget::projectMirrored(const QVector3D &point)
{
    double depth = 0.0;
    const QPointF p = project(point, false, &depth);
    // A depth at or past 1 comes from a point behind the eye, whose window position the
    // perspective divide flips through the centre. Mirroring about the centre puts it back on the
    // side where the point lies.
    if (depth > 1.0 || fuzzyEqualD(depth, 1.0))
        return QPointF(width() - p.x(), height() - p.y());
    return p;
}

int GLWidget::colorIdAt(const QPointF &point)
{
    // -1 while a picking pass runs or when no pick ids are registered.
    if (m_pickingActive || m_pickIds.isEmpty())
        return -1;
    makeCurrent();
    // Waits for drawing to finish, so the read sees the complete frame.
    glFinish();
    GLubyte pixel[4] = {0, 0, 0, 0};
    const QPoint at = windowPixel(point);
    const int x = at.x();
    const int y = at.y();
    // note: GL_BGRA exists from OpenGL 1.2; every driver this runs on has it, but the RGBA road
    // stays for the rest.
    if (QGLFormat::openGLVersionFlags() & QGLFormat::OpenGL_Version_1_2) {
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
    } else {
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // Swapping red and blue turns the RGBA bytes into the BGRA order of the other branch.
        std::swap(pixel[0], pixel[2]);
    }
    // Packs the bytes with blue lowest and alpha highest into one id and looks it up; an id not in
    // m_pickIds gives -1.
    const GLuint value =
        GLuint(pixel[0]) | GLuint(pixel[1]) << 8 | GLuint(pixel[2]) << 16 | GLuint(pixel[3]) << 24;
    return m_pickIds.indexOf(value);
}

float GLWidget::depthAt(const QPointF &point)
{
    // The raw window depth at the pixel, without the overlay-range handling of unprojectPixel.
    return readDepth(windowPixel(point));
}

void GLWidget::beginOverlayMode(float nearPlane, float farPlane)
{
    // Calls do not nest: a second begin is ignored, and endOverlayMode pops only once.
    if (m_overlayMatrixActive)
        return;
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // A pixel-unit ortho with y up from the bottom; the model-view below turns it so overlay y
    // counts rows from the top.
    glOrtho(0, width(), 0, height(), nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Rotating 180° about X negates y and z. Together with the translation by -height, overlay y =
    // 0 lands at the window's top edge.
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.375f, 0.375f - height(), m_minDepth);
    m_overlayMatrixActive = true;
}

void GLWidget::endOverlayMode()
{
    if (!m_overlayMatrixActive)
        return;
    // Pops in reverse order of beginOverlayMode's pushes and leaves the projection matrix mode
    // current.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    m_overlayMatrixActive = false;
}

// ---------------------------------------------------------------------------------------------
// Zoom and fit

void GLWidget::zoomToAll(bool animate)
{
    zoomToAll(m_camera.sceneCenter, m_camera.sceneRadius, animate);
}

void GLWidget::zoomToAll(QVector3D center, float radius, bool animate)
{
    // The fit looks along the direction that a running animation is heading for.
    const ViewState start = toViewState();
    // The flush jumps the camera to a running animation's end, so start above records what is
    // shown now rather than the fitted direction.
    animateFlush(true);
    if (animate && m_animation && m_animateZoom) {
        // The fit is applied without a refresh; animate then puts the camera back at start and
        // runs toward the fitted state.
        zoomToAllImpl(center, radius, true);
        this->animate(start, toViewState());
    } else {
        zoomToAllImpl(center, radius, false);
    }
}

void GLWidget::zoomToAllImpl(QVector3D center, float radius, bool animate)
{
    // Backs the camera off the centre along the current view direction by the distance that fits
    // the radius.
    const float distance = cameraDistance(radius);
    m_camera.position = center - viewDirection() * distance;
    m_camera.radiusScale = 1.0f;
    // Zoom is the scene radius over the fitted radius: fitting a part of radius 5 in a scene of
    // radius 20 gives zoom 4.
    if (radius >= TinyRadius)
        m_camera.zoom = m_camera.sceneRadius / radius;
    else
        m_camera.zoom = 1.0f;
    // An animated caller gets its redraws from the animation instead.
    if (!animate)
        refresh();
}

void GLWidget::zoomIn(bool animate)
{
    // Factor 0.2 at the view centre; it animates only if an animation exists and zoom animation is
    // on.
    zoomToViewPoint(QPointF(width() / 2.0, height() / 2.0), 0.2f, animate && m_animation && m_animateZoom);
}

void GLWidget::zoomOut(bool animate)
{
    zoomToViewPoint(QPointF(width() / 2.0, height() / 2.0), -0.2f, animate && m_animation && m_animateZoom);
}

void GLWidget::zoomToViewPoint(QPointF point, float factor, bool animate)
{
    // A zero factor would not move or zoom the camera.
    if (factor == 0.0f)
        return;
    // In parallel projection the depth under the point does not move it on screen.
    settleCamera(m_camera.perspective);
    const ViewState start = toViewState();
    if (m_camera.perspective) {
        float depth = 0.0f;
        // Perspective zoom moves the camera along the pixel's ray, toward or away from the surface
        // under it, so that point stays under the cursor.
        QVector3D target = unprojectPixel(point, &depth);
        const QVector3D nearPoint = unproject(point, 0.0f);
        const QVector3D farPoint = unproject(point, 1.0f);
        // With no surface under the pixel (far value, or overlay depth reported as 0), the target
        // becomes where the ray crosses the z = 0 plane, if it does.
        if (depth >= 1.0f || std::fabs(depth) <= 1e-5f) {
            const auto hit =
                util2D::intersectRayZPlane(geom::Vector3f(nearPoint.x(), nearPoint.y(), nearPoint.z()),
                                           geom::Vector3f(farPoint.x(), farPoint.y(), farPoint.z()), 0.0f);
            if (hit.count > 0)
                target = QVector3D(hit.first.x, hit.first.y, hit.first.z);
        }
        const QVector3D direction = (farPoint - nearPoint).normalized();
        const float distance = (m_camera.position - target).length();
        // Zooming in by f divides the distance by 1 + f; zooming out multiplies it by 1 - f. E.g.
        // distance 10 with factor 0.2 gives 8.33, and with -0.2 gives 12.
        const float newDistance = factor > 0.0f ? distance / (factor + 1.0f) : (1.0f - factor) * distance;
        float step = newDistance - distance;
        const float minimum = m_camera.sceneRadius * 0.001f;
        // Each step moves at least 0.1% of the scene radius, so zooming close to the target keeps
        // moving.
        if (std::fabs(step) < minimum)
            step = step > 0.0f ? minimum : -minimum;
        // The move is made only for a finite step, and only while the distance from the scene
        // centre plus the step stays under 1e5 in magnitude.
        if (std::isfinite(step) &&
            std::fabs(1.0f / ((m_camera.position - m_camera.sceneCenter).length() + step)) > 1e-5f)
            m_camera.position -= direction * step;
    } else {
        const QVector3D target = unprojectPixel(point);
        // In parallel projection the zoom changes first; then the target is projected again and
        // the camera slides by the screen difference, bringing the target back under the cursor.
        const float zoomed =
            factor >= 0.0f ? (factor + 1.0f) * m_camera.zoom : m_camera.zoom / (1.0f - factor);
        m_camera.zoom = qBound(MinZoom, zoomed, MaxZoom);
        // project reads GL's projection matrix, so the new zoom must be loaded first; the second
        // setupProjection loads the moved camera.
        setupProjection();
        const QPointF moved = project(target);
        const QPointF half = orthoHalfSize();
        if (std::isfinite(moved.x()) && std::isfinite(moved.y()))
            m_camera.position +=
                cameraMove(m_camera.orientation, -(point.x() - moved.x()) * 2.0 * half.x() / width(),
                           (point.y() - moved.y()) * 2.0 * half.y() / height());
        setupProjection();
    }
    if (animate)
        this->animate(start, toViewState());
    else
        refresh();
}

void GLWidget::zoomToBox(QRect box, bool animate)
{
    // Empty boxes are ignored.
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // The larger ratio is used, so the side of the box that is smaller relative to the view fills
    // it and the other may run past the edges. E.g. a 100x50 box in 800x600 gives max(12, 8) = 12.
    const double scale = std::max(double(height()) / box.height(), double(width()) / box.width());
    animateFlush(true);
    const ViewState start = toViewState();
    const QPoint center((box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2);
    if (m_camera.perspective) {
        // For a box smaller than the view (scale > 1), factor scale - 1 divides the distance to
        // the surface under the box centre by scale.
        zoomToViewPoint(center, float(scale - 1.0), false);
    } else {
        const QPointF half = orthoHalfSize();
        // Slides the camera so the box centre comes to the view centre, with pixel offsets scaled
        // to world units and y negated for top-down rows; then zoom grows by scale.
        const int dx = center.x() - (width() - 1) / 2;
        const int dy = center.y() - (height() - 1) / 2;
        m_camera.position +=
            cameraMove(m_camera.orientation, dx * 2.0 * half.x() / width(), -dy * 2.0 * half.y() / height());
        m_camera.zoom = qBound(MinZoom, float(m_camera.zoom * scale), MaxZoom);
        setupProjection();
    }
    if (animate)
        this->animate(start, toViewState());
    else
        refresh();
}

// ---------------------------------------------------------------------------------------------
// Standard views, projection and rotation mode

void GLWidget::setViewingAngle(int viewAngle, bool animate)
{
    setViewingAngle(viewAngle, m_camera.sceneCenter, m_camera.sceneRadius, animate);
}

void GLWidget::setViewingAngle(int viewAngle, QVector3D center, float radius, bool animate)
{
    // Out-of-range indices are ignored.
    if (viewAngle < 0 || viewAngle >= m_standardViews.size())
        return;
    animate = animate && m_animation;
    const ViewState start = toViewState(center);
    // Asking for the view that a running animation is heading for gives its pair, as asking again
    // once it is there does.
    animateFlush(false);
    // Asking for a view already shown (indices below 10 only) gives the index with its lowest bit
    // flipped, e.g. 2 gives 3 and 3 gives 2. If that index is past the list, the asked view stays.
    int index = viewAngle;
    if (viewAngle < 10 && sameOrientation(m_camera.orientation, m_standardViews[viewAngle]))
        index = viewAngle ^ 1;
    if (index >= m_standardViews.size())
        index = viewAngle;
    m_camera.orientation = m_standardViews[index];
    // Fits the scene from the new orientation; when animated the fit does not refresh, and animate
    // starts from the state taken before the flush.
    zoomToAllImpl(center, radius, animate);
    if (animate)
        this->animate(start, toViewState(center));
}

void GLWidget::setPerspective(bool enabled)
{
    // operator>> sets IgnorePerspectiveCall after reading a camera, so the next call only records
    // the projection kind without moving that camera. The flag is cleared here, and no refresh is
    // made.
    if (property("IgnorePerspectiveCall").toBool()) {
        setProperty("IgnorePerspectiveCall", QVariant());
        m_camera.perspective = enabled;
        return;
    }
    if (enabled != m_camera.perspective) {
        // A running animation's states belong to the projection it started in.
        settleCamera(true);
        float depth = 0.0f;
        // The pivot is the surface at the view centre, or the scene centre when nothing is drawn
        // there; the switch keeps its place on screen and its size.
        QVector3D pivot = unprojectPixel(QPointF(width() / 2.0, height() / 2.0), &depth);
        if (depth >= 1.0f || depth < m_minDepth)
            pivot = m_camera.sceneCenter;
        const double tangent = std::tan(m_camera.fieldOfView / 2.0);
        if (enabled) {
            // At distance sceneRadius / tan(half-angle) / zoom a perspective view shows the pivot
            // at the parallel size. The distance is kept at least 1% of sceneRadius * sqrt(3).
            double distance = (m_camera.sceneRadius / tangent) / m_camera.zoom;
            distance = std::max(distance, m_camera.sceneRadius * std::sqrt(3.0) * 0.01);
            // before is projected while still parallel. After the switch the camera slides by the
            // pivot's pixel offset from the centre, so the pivot stays where it was.
            const QPointF before = project(pivot);
            m_camera.position = pivot - viewDirection() * float(distance);
            m_camera.perspective = true;
            const QPointF size = pixelSizeAt(pivot);
            if (std::isfinite(before.x()) && std::isfinite(before.y()))
                m_camera.position += cameraMove(m_camera.orientation, (width() / 2.0 - before.x()) * size.x(),
                                                -(height() / 2.0 - before.y()) * size.y());
        } else {
            m_camera.radiusScale = 1.0f;
            // The parallel zoom that shows the pivot's depth at the same size: sceneRadius /
            // tan(half-angle) / depth, the inverse of the formula above. A depth of zero leaves
            // the zoom as it was.
            const double z = std::fabs(worldToCamera(pivot).z());
            m_camera.perspective = false;
            if (z > 0.0)
                m_camera.zoom = qBound(MinZoom, float((m_camera.sceneRadius / tangent) / z), MaxZoom);
        }
    }
    refresh();
}

void GLWidget::setRotationMode(GLWidget::RotationMode rotationMode)
{
    if (rotationMode == RotateTurntable) {
        // The horizon that matters is the one of the view a running animation is heading for.
        const bool running = m_animation && m_animation->state() == QAbstractAnimation::Running;
        const QQuaternion heading = running ? m_animationEnd.orientation : m_camera.orientation;
        // Turntable rotation needs the camera's x axis level, with no world z part. A tilted axis
        // is turned about x × level by the angle between them.
        if (std::fabs(heading.rotatedVector(QVector3D(1, 0, 0)).z()) > 1e-5f) {
            const ViewState start = toViewState();
            animateFlush(false);
            const QVector3D x = m_camera.orientation.rotatedVector(QVector3D(1, 0, 0));
            const QVector3D level = QVector3D(x.x(), x.y(), 0).normalized();
            // 57.295776 converts the radians from acos to the degrees fromAxisAndAngle takes; the
            // clamp keeps rounding past ±1 out of acos.
            const float degrees =
                std::acos(qBound(-1.0f, QVector3D::dotProduct(level, x), 1.0f)) * 57.295776f;
            const QQuaternion r = QQuaternion::fromAxisAndAngle(QVector3D::crossProduct(x, level), degrees);
            // Multiplied on the left, so the turn is about a world axis.
            m_camera.orientation = r * m_camera.orientation;
            if (m_animation) {
                animate(start, toViewState());
            } else {
                refresh();
            }
        }
    }
    // The mode is stored whether or not levelling was needed.
    m_rotationMode = rotationMode;
}

// ---------------------------------------------------------------------------------------------
// View states and animation

void GLWidget::setViewState(ViewState viewState, bool animate)
{
    if (animate && m_animation) {
        // The animation starts from the current camera, measured against the target's centre.
        this->animate(toViewState(viewState.center), viewState);
    } else {
        // A running animation would carry the camera on to its own end.
        animateFlush(false);
        // Only sets the camera fields; it neither rebuilds matrices nor refreshes.
        applyViewState(viewState);
    }
}

void GLWidget::applyViewState(const ViewState &state)
{
    // The eye is centre plus offset; the centre itself is not kept in the camera.
    m_camera.position = state.center + state.offset;
    m_camera.orientation = state.orientation;
    m_camera.radiusScale = float(state.radiusScale);
    m_camera.zoom = float(state.zoom);
}

ViewState GLWidget::interpolate(const ViewState &a, const ViewState &b, double t) const
{
    ViewState state;
    const float s = float(t);
    // Centre, offset, scale and zoom blend linearly; nlerp blends the quaternions and normalises
    // the result.
    state.center = a.center + (b.center - a.center) * s;
    state.offset = a.offset + (b.offset - a.offset) * s;
    state.radiusScale = a.radiusScale + (b.radiusScale - a.radiusScale) * t;
    state.zoom = a.zoom + (b.zoom - a.zoom) * t;
    state.orientation = QQuaternion::nlerp(a.orientation, b.orientation, s);
    const int differences = compareViewStates(a, b);
    const bool offsetsDiffer = !(qFuzzyCompare(a.offset, b.offset));
    // When both offset and orientation change, the straight offset path is blended with an orbit
    // offset along the blended view's +Z axis, at the longer offset's length (at least 1). w is 1
    // at t = 0 and t = 1 and 0.5 at t = 0.5, so the midpoint is half orbit, half straight.
    if (offsetsDiffer && (differences & 2)) {
        // Bend the straight path towards an orbit about the centre, exact at both ends.
        const float length = std::sqrt(std::max({a.offset.lengthSquared(), b.offset.lengthSquared(), 1.0f}));
        const float w = float(2.0 * (t - 0.5) * (t - 0.5) + 0.5);
        state.offset =
            state.orientation.rotatedVector(QVector3D(0, 0, length)) * (1.0f - w) + state.offset * w;
    }
    return state;
}

void GLWidget::animate(ViewState start, ViewState end)
{
    const int differences = compareViewStates(start, end);
    if (differences != 0 && m_animation) {
        // A running animation is first taken to its end; then the camera is placed at start so the
        // first frame does not jump.
        animateFlush(false);
        applyViewState(start);
        m_animationStart = start;
        m_animationEnd = end;
        // Orientation changes run five times the configured duration.
        m_animation->setDuration((differences & 2) ? 5 * m_animationDuration : m_animationDuration);
        m_animation->start();
    } else {
        // The camera stays at end: a running animation must not carry it on to its own end.
        const bool stopped = m_animation && m_animation->state() == QAbstractAnimation::Running;
        if (stopped)
            m_animation->stop();
        applyViewState(end);
        if (stopped)
            refresh();
    }
}

void GLWidget::animateFlush(bool refresh)
{
    // Nothing to do unless an animation is running.
    if (!m_animation || m_animation->state() != QAbstractAnimation::Running)
        return;
    m_animation->stop();
    // The camera jumps to the end state; refresh says whether to redraw now.
    applyViewState(m_animationEnd);
    if (refresh)
        this->refresh();
}

void GLWidget::animationRefresh()
{
    if (!m_animation)
        return;
    // Steps that arrive during a paint are dropped while the animation runs.
    if (m_painting && m_animation->state() == QAbstractAnimation::Running)
        return;
    // Progress is read from the widget's Animation property.
    const double t = property("Animation").toDouble();
    // A finished animation whose end state the camera already holds needs no further redraw.
    if (t >= 1.0 && compareViewStates(toViewState(m_animationEnd.center), m_animationEnd) == 0)
        return;
    applyViewState(interpolate(m_animationStart, m_animationEnd, std::min(t, 1.0)));
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Camera stream

QDataStream &operator<<(QDataStream &stream, const GLWidget &widget)
{
    // Writes orientation, position, scene centre, radius, radius scale and zoom in the order
    // operator>> reads them; the projection kind is not written.
    stream << widget.m_camera.orientation << widget.m_camera.position << widget.m_camera.sceneCenter
           << widget.m_camera.sceneRadius << widget.m_camera.radiusScale << widget.m_camera.zoom;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, GLWidget &widget)
{
    const QIODevice *device = stream.device();
    // A stream without a device, or whose device's Version property is 2 or lower, is left unread.
    if (!device || device->property("Version").toUInt() <= 2)
        return stream;
    // Read into a copy, so a bad read leaves the widget's camera untouched.
    GLWidget::Camera camera = widget.m_camera;
    stream >> camera.orientation >> camera.position >> camera.sceneCenter >> camera.sceneRadius >>
        camera.radiusScale >> camera.zoom;
    // A damaged settings blob must not leave a camera that shows nothing.
    const bool sound = stream.status() == QDataStream::Ok && isFinite(camera.position) &&
                       isFinite(camera.sceneCenter) && std::isfinite(camera.orientation.scalar()) &&
                       isFinite(camera.orientation.vector()) && !camera.orientation.isNull() &&
                       std::isfinite(camera.sceneRadius) && camera.sceneRadius > 0.0f &&
                       std::isfinite(camera.radiusScale) && camera.radiusScale > 0.0f &&
                       std::isfinite(camera.zoom) && camera.zoom > 0.0f;
    if (!sound)
        return stream;
    widget.m_camera = camera;
    // Signals are blocked around the property change; the flag makes the next setPerspective call
    // keep the camera just read.
    const bool blocked = widget.blockSignals(true);
    widget.setProperty("IgnorePerspectiveCall", true);
    widget.blockSignals(blocked);
    return stream;
}
