/*
 * Drives a GLWidget showing the unit cube of a CubeOwner through Qt Test checks of rendered
 * frames, offscreen grabs and the camera. init builds a fresh 200 by 200 widget with a flat grey
 * background, blue edges and the isometric view before every test, and cleanup deletes it, so no
 * test sees another's state. Frame tests grab images and probe pixels with a per-channel
 * tolerance. Camera tests compare projections, view states and streamed settings, and
 * actionDuringAnimation replays user actions through perform while setting the animation's clock
 * itself. fallbackRoad lets tests expect the behaviour without framebuffer objects whenever
 * MESA_EXTENSION_OVERRIDE is set.
 */
#include "../common/cameraray.h"
#include "cubeowner.h"
#include "view/glscope.h"
#include "view/glwidget.h"
#include "view/glwindow.h"

#include <QtTest>

#include <QGLFramebufferObject>
#include <QGLShaderProgram>

#include <algorithm>
#include <cmath>
#include <limits>

// Frames of a unit cube in every render mode, the offscreen grab, and the camera. Pixels are
// probed with multisampling off; every frame is also saved as a PNG artefact.
class TestGLFrame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, so each test starts from a
    // newly built widget.
    void init();
    void cleanup();

    void renderModes();
    void shaderRoadMatchesFixed();
    // The _data slot supplies rows; Qt Test runs clipping once per row and QFETCH reads that row's
    // value.
    void clipping_data();
    void clipping();
    void grabIsOpaqueAndStable();
    void grabReusesFramebuffer();
    void zeroSizedGrabKeepsAttributeStack();
    void resizeKeepsAxisSquareInWindow();

    void projectUnprojectRoundTrip();
    void parallelZoomKeepsPointUnderCursor();
    void pixelRayMeetsTheSurfaceUnderTheCursor_data();
    void pixelRayMeetsTheSurfaceUnderTheCursor();
    void standardViewsToggle();
    void projectionSwitchKeepsCentre();
    void animationDuration();
    void settledWhenTheWindowShowsTheCamera();
    void actionDuringAnimation_data();
    void actionDuringAnimation();
    void cameraStream();
    void damagedCameraStreamIgnored_data();
    void damagedCameraStreamIgnored();

private:
    // Carries out one CameraAction on the widget; it takes an int because the _data rows store
    // actions in int columns.
    void perform(int action);
    // True on the road without framebuffer objects; the grab and settle tests branch on it.
    bool fallbackRoad() const { return qEnvironmentVariableIsSet("MESA_EXTENSION_OVERRIDE"); }
    GLWidget *m_widget = nullptr;
    CubeOwner *m_owner = nullptr;
};

namespace {

// Mid grey used as both gradient colours, so every pixel the cube leaves uncovered reads this one
// colour.
const QColor Background(128, 128, 128);

// Compares per channel and ignores alpha: at tolerance 1, (128,128,128) is near (129,127,128) but
// not near (130,128,128).
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The camera actions of a user: the window's toolbar (standard views, zoom, fit), the camera reset
// of opening a file, and the mouse.
enum CameraAction
{
    TopView,
    FrontView,
    SideView,
    IsometricView,
    ZoomIn,
    ZoomOut,
    ZoomToAll,
    ResetCamera,
    WheelStep,
    RotateDrag,
    PanDrag
};

// Delivers a synthetic mouse event synchronously, with the global position derived from the
// widget-local point; held is the button state during the event, which a drag's moves must set to
// the dragging button.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Counts the pixels within tolerance of the colour; the line tests use it to measure how many edge
// pixels a mode draws.
int countColor(const QImage &image, const QColor &color, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(QColor(image.pixel(x, y)), color, tolerance);
    return count;
}

// Where the ray enters the cube of the cube owner, [-0.5, 0.5] on each axis; NaN when it misses.
double entersCube(const cameratest::CameraRay &ray)
{
    // Slab method: low and high track the latest entry and earliest exit over the three axes;
    // starting low at 0 drops the part of the ray behind its origin.
    double low = 0, high = std::numeric_limits<double>::infinity();
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int k = 0; k < 3; ++k) {
        // A zero direction component gives infinite quotients, of opposite sign when the origin
        // lies inside that slab (leaving the interval open) and of equal sign otherwise. Example:
        // origin (0,0,2), direction (0,0,-1): on z, t0 = 2.5 and t1 = 1.5, swapped to 1.5 and 2.5;
        // x and y span everything, so the result is 1.5, the point (0,0,0.5).
        double t0 = (-0.5 - o[k]) / d[k], t1 = (0.5 - o[k]) / d[k];
        if (t0 > t1)
            std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
    }
    // An empty interval, including one wholly behind the origin, counts as a miss.
    return low <= high ? low : std::nan("");
}

} // namespace

void TestGLFrame::init()
{
    m_widget = new GLWidget;
    // With multisampling off, edges stay hard and a probe reads one surface's colour rather than a
    // blend.
    m_widget->setMultiSampling(false);
    // With animation off, camera changes apply at once, which lets the camera tests compare right
    // after each call.
    m_widget->setAnimationEnabled(false);
    m_widget->setBackgroundTopColor(Background);
    m_widget->setBackgroundBottomColor(Background);
    // countColor looks for this edge colour in the line modes.
    m_widget->setEdgeColor(Qt::blue);
    m_widget->setAxis3DEnabled(false); // its corner would cover the probes
    m_owner = new CubeOwner(m_widget);
    m_widget->resize(200, 200);
    m_widget->show();
    // Waits for the window to be exposed and GL to be initialised before any test renders or
    // projects.
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_VERIFY(m_widget->isGLInitialized());
    // Half the unit cube's space diagonal, √3/2 ≈ 0.866: the radius of the sphere round the cube.
    m_widget->setSceneRadius(float(std::sqrt(3.0) / 2.0));
    m_widget->setViewingAngle(7); // isometric: three faces in view
}

void TestGLFrame::cleanup()
{
    delete m_widget;
    // Reset to null so that nothing reaches a deleted widget between tests.
    m_widget = nullptr;
}

void TestGLFrame::renderModes()
{
    struct Mode
    {
        const char *name;
        bool lighting, lines, hiddenLines, wireframe, xRay;
    };
    // Each mode sets all five flags, so no flag carries over from the previous iteration.
    const Mode modes[] = {
        {"fill", true, false, false, false, false},    {"unlit", false, false, false, false, false},
        {"lines", true, true, false, false, false},    {"hidden_lines", true, true, true, false, false},
        {"wireframe", true, true, false, true, false}, {"xray", true, false, false, false, true}};
    QHash<QString, QImage> images;
    for (const Mode &mode : modes) {
        m_widget->setLightingEnabled(mode.lighting);
        m_widget->setLines(mode.lines);
        m_widget->setHiddenLines(mode.hiddenLines);
        m_widget->setWireframe(mode.wireframe);
        m_widget->setXRayShading(mode.xRay);
        m_owner->scenePasses = 0;
        // Each mode's grab is saved under its own name and kept by name for the checks below.
        const QImage image = grabFrame(*m_widget);
        QVERIFY2(!image.isNull(), mode.name);
        saveArtefact(image, QStringLiteral("frame_") + mode.name);
        images.insert(mode.name, image);
    }

    // A face of the cube away from every edge, and a corner of the window.
    const QPoint face(100, 130);
    // In the isometric view (100,130) lies on the lower face, while (5,5) shows only background.
    const QPoint corner(5, 5);
    const QColor fill(images["fill"].pixel(face));
    // The lit fill must be reddish: red above 100, blue below 60, red above blue.
    QVERIFY2(fill.red() > 100 && fill.blue() < 60 && fill.red() > fill.blue(), qPrintable(fill.name()));
    QVERIFY(near(QColor(images["fill"].pixel(corner)), Background, 1));
    // This is an exact match with no tolerance, so any shading on the unlit face fails it.
    QCOMPARE(QColor(images["unlit"].pixel(face)), QColor(Qt::blue));

    // Lines lie over the fill: the face keeps its colour, edges appear in the edge colour; with
    // hidden lines the edges at the back show through as well.
    QVERIFY(near(QColor(images["lines"].pixel(face)), fill, 2));
    // Tolerance 40 lets blended edge pixels count; the hidden-lines frame must add at least 50
    // more pixels for the back edges.
    const int visibleEdges = countColor(images["lines"], Qt::blue, 40);
    const int allEdges = countColor(images["hidden_lines"], Qt::blue, 40);
    QVERIFY2(visibleEdges > 100, qPrintable(QString::number(visibleEdges)));
    QVERIFY2(allEdges > visibleEdges + 50, qPrintable(QString("%1 %2").arg(allEdges).arg(visibleEdges)));
    // Wireframe only: no fill, the background shows inside the faces.
    QVERIFY(near(QColor(images["wireframe"].pixel(face)), Background, 1));
    // The looser tolerance of 60 here allows for lit or blended wire pixels.
    QVERIFY(countColor(images["wireframe"], Qt::blue, 60) > 100);

    // X-ray: a translucent shell, neither the lit fill nor the background.
    const QColor xray(images["xray"].pixel(face));
    // The shell must lie more than 20 from the fill and more than 2 from the background in some
    // channel.
    QVERIFY2(!near(xray, fill, 20) && !near(xray, Background, 2), qPrintable(xray.name()));
}

void TestGLFrame::shaderRoadMatchesFixed()
{
    // The first grab uses the default road from init; the same camera is then drawn with shaders.
    const QImage fixed = grabFrame(*m_widget);
    m_widget->setShaders(true);
    const QImage glsl = grabFrame(*m_widget);
    saveArtefact(glsl, "frame_glsl");
    QVERIFY(!fixed.isNull() && !glsl.isNull());
    // The programs emulate the fixed pipeline: each visible face has about the same colour.
    for (const QPoint &p : {QPoint(100, 130), QPoint(70, 85), QPoint(130, 85)}) {
        // One probe below the window centre and two above it to the left and right, one on each
        // visible face.
        const QColor a(fixed.pixel(p));
        const QColor b(glsl.pixel(p));
        QVERIFY2(near(a, b, 12),
                 qPrintable(QString("(%1,%2): %3 %4").arg(p.x()).arg(p.y()).arg(a.name(), b.name())));
    }

    // The one-pass wireframe program draws fill and edges together (on an OpenGL 2.1 driver the
    // fixed line pass does).
    m_widget->setLines(true);
    const QImage wire = grabFrame(*m_widget);
    saveArtefact(wire, "frame_glsl_wireframe");
    QVERIFY(countColor(wire, Qt::blue, 60) > 100);
    // At (40,110) the lined shader frame must stay within 12 of the plain fixed frame.
    QVERIFY(near(QColor(wire.pixel(40, 110)), QColor(fixed.pixel(40, 110)), 12));
}

void TestGLFrame::clipping_data()
{
    // Each row runs the clipping table with the fixed pipeline or with shaders.
    QTest::addColumn<bool>("shaders");
    QTest::newRow("fixed") << false;
    QTest::newRow("glsl") << true;
}

void TestGLFrame::clipping()
{
    QFETCH(bool, shaders);
    m_widget->setShaders(shaders);
    m_widget->setViewingAngle(3); // front view: z is up on the screen
    m_widget->setClipOffset(0.0);
    m_widget->setClipHighlight(0.2f);
    // The probes lie on the vertical centre line: two 30 pixels above and below the window centre,
    // two 4 pixels either side of it.
    const QPoint above(100, 70);
    const QPoint bandTop(100, 96);
    const QPoint bandBottom(100, 104);
    const QPoint below(100, 130);

    struct Case
    {
        Clip::Direction direction;
        bool above, bandTop, bandBottom, below; // whether the cube shows there
    };
    // The table says FromTop hides everything from above down to just below centre, FromBottom
    // hides the lower part, Slab keeps only the band round the centre, and NoClip shows all four
    // probes.
    const Case cases[] = {{Clip::NoClip, true, true, true, true},
                          {Clip::FromTop, false, false, true, true},
                          {Clip::FromBottom, true, true, false, false},
                          {Clip::Slab, false, true, true, false}};
    for (const Case &c : cases) {
        m_widget->setClipDirection(c.direction);
        const QImage image = grabFrame(*m_widget);
        // The file name carries the direction's integer and the road, so each case keeps its own
        // artefact.
        saveArtefact(image,
                     QString("frame_clip_%1_%2").arg(int(c.direction)).arg(shaders ? "glsl" : "fixed"));
        // A probe counts as cube when some channel lies more than 2 from the background.
        const auto shows = [&image](const QPoint &p) { return !near(QColor(image.pixel(p)), Background, 2); };
        QCOMPARE(shows(above), c.above);
        QCOMPARE(shows(bandTop), c.bandTop);
        QCOMPARE(shows(bandBottom), c.bandBottom);
        QCOMPARE(shows(below), c.below);
    }
}

void TestGLFrame::grabIsOpaqueAndStable()
{
    // The spy counts frameBufferReady emissions across the three grabs.
    QSignalSpy ready(m_widget, &GLWidget::frameBufferReady);
    const QImage first = grabFrame(*m_widget);
    const QImage second = grabFrame(*m_widget);
    const QImage third = grabFrame(*m_widget);
    QCOMPARE(ready.count(), 3); // once per grab
    QCOMPARE(first.size(), QSize(200, 200));
    // Every pixel of the grab must be fully opaque.
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            QCOMPARE(qAlpha(first.pixel(x, y)), 255);
    // Nothing a frame changes leaks into the next: the frames agree bit for bit.
    QCOMPARE(third, first);
    QCOMPARE(second, first);
    // No GrabFrameBuffer property may be left on the widget after grabbing.
    QVERIFY(!m_widget->property("GrabFrameBuffer").isValid());
    // frameImage must return the most recent grab.
    QCOMPARE(m_widget->frameImage(), third);
}

void TestGLFrame::grabReusesFramebuffer()
{
    QSignalSpy ready(m_widget, &GLWidget::frameBufferReady);
    // Setting GrabFrameBuffer by hand and forcing a refresh must emit frameBufferReady exactly
    // once.
    m_widget->setProperty("GrabFrameBuffer", true);
    m_widget->refresh(true);
    QCOMPARE(ready.count(), 1);
    if (fallbackRoad()) {
        // Without framebuffer objects the window's own picture is handed out, once.
        QVERIFY(!m_widget->offscreenFramebuffer());
        QCOMPARE(ready.first().at(0).value<QImage>().size(), QSize(200, 200));
        // The 50 ms wait gives any second emission of the window's picture time to arrive.
        QTest::qWait(50);
        QCOMPARE(ready.count(), 1);
        return;
    }
    QGLFramebufferObject *first = m_widget->offscreenFramebuffer();
    QVERIFY(first);
    // A later grab at the same size must reuse the same framebuffer object rather than create
    // another.
    grabFrame(*m_widget);
    QCOMPARE(m_widget->offscreenFramebuffer(), first);
    QCOMPARE(first->size(), QSize(200, 200));

    m_widget->resize(160, 120);
    // QTRY_COMPARE polls until the GL window has taken the new size before the grab.
    QTRY_COMPARE(m_widget->glWindow()->size(), QSize(160, 120));
    const QImage resized = grabFrame(*m_widget);
    QCOMPARE(resized.size(), QSize(160, 120));
    // After a resize, the framebuffer must follow the window's new size.
    QCOMPARE(m_widget->offscreenFramebuffer()->size(), QSize(160, 120));
}

void TestGLFrame::zeroSizedGrabKeepsAttributeStack()
{
    // The attribute stack depth is read in the window's context, before and after a begin/end pair
    // whose first size argument is zero.
    m_widget->glWindow()->makeCurrent();
    GLint before = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &before);
    m_widget->beginOffscreenBuffer(0, 10, false);
    m_widget->endOffscreenBuffer();
    GLint after = -1;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &after);
    // Equal depths mean the zero-sized pair leaves no attribute push unmatched, and the GL error
    // queue must be empty.
    QCOMPARE(after, before);
    QVERIFY(QGL::glErrors().isEmpty());
}

void TestGLFrame::resizeKeepsAxisSquareInWindow()
{
    // The depth store of the corner square must never reach below the window's last row.
    QSignalSpy resized(m_widget, &GLWidget::viewResized);
    // 180 by 150 is not square; the viewResized spy records the new size.
    m_widget->resize(180, 150);
    QTRY_VERIFY(!resized.isEmpty());
    // The signal's second argument is the height.
    QCOMPARE(resized.last().at(1).toInt(), 150);
    const QImage image = grabFrame(*m_widget);
    QCOMPARE(image.size(), QSize(180, 150));
}

void TestGLFrame::projectUnprojectRoundTrip()
{
    // A grab comes first; the context is then made current and the projection set up before any
    // projecting.
    grabFrame(*m_widget);
    m_widget->makeCurrent();
    m_widget->setupProjection();
    for (bool perspective : {false, true}) {
        m_widget->setPerspective(perspective);
        m_widget->zoomToAll();
        // zoomToAll moves the camera, so the projection is set up again before projecting.
        m_widget->setupProjection();
        const QVector3D point(0.3f, -0.2f, 0.1f);
        double depth = 0.0;
        const QPointF window = m_widget->project(point, true, &depth);
        // A visible point must have a normalised depth strictly inside (0, 1).
        QVERIFY(depth > 0.0 && depth < 1.0);
        // Unprojecting the window point at that depth must give back the point to within 1e-3.
        const QVector3D back = m_widget->unproject(window, float(depth));
        QVERIFY2((back - point).length() < 1e-3f,
                 qPrintable(QString("%1 %2 %3").arg(back.x()).arg(back.y()).arg(back.z())));
        // A point behind the camera has no front projection.
        const QPointF behind =
            m_widget->project(m_widget->cameraPosition() - m_widget->viewDirection(), true);
        // The point one unit behind the camera, along the reversed view direction, must project to
        // NaN in both coordinates.
        QVERIFY(std::isnan(behind.x()) && std::isnan(behind.y()));
    }
}

void TestGLFrame::parallelZoomKeepsPointUnderCursor()
{
    // The depth is read from the window's buffer, which holds the last frame drawn there (a grab
    // draws offscreen and leaves it as it was): first the window draws this camera.
    m_widget->refresh();
    // Once settled, the window's frame shows the current camera, so the depth read next belongs to
    // it.
    QTRY_VERIFY(m_widget->isSettled());
    m_widget->makeCurrent();
    m_widget->setupProjection();
    const QPointF cursor(110, 120);
    float depth = 0.0f;
    // unprojectPixel gives the world point under the cursor from the stored depth.
    const QVector3D point = m_widget->unprojectPixel(cursor, &depth);
    QVERIFY(depth > 0.0f && depth < 1.0f);
    // The point lies on the cube's surface, to within a pixel or two: the depth is this camera's.
    const float extent = std::max({std::fabs(point.x()), std::fabs(point.y()), std::fabs(point.z())});
    QVERIFY2(std::fabs(extent - 0.5f) < 2.0f * float(m_widget->pixelSize().x()),
             qPrintable(QString("%1 %2 %3").arg(point.x()).arg(point.y()).arg(point.z())));
    const float zoom = m_widget->zoom();
    // The assertion below requires a factor of 0.5 to multiply the zoom by 1 + 0.5, so a zoom of 2
    // becomes 3.
    m_widget->zoomToViewPoint(cursor, 0.5f, false);
    QCOMPARE(m_widget->zoom(), zoom * 1.5f);
    m_widget->makeCurrent();
    m_widget->setupProjection();
    // After zooming, the same world point must still project to within one pixel of the cursor.
    const QPointF after = m_widget->project(point);
    QVERIFY2(std::hypot(after.x() - cursor.x(), after.y() - cursor.y()) < 1.0,
             qPrintable(QString("%1 %2").arg(after.x()).arg(after.y())));

    // A factor of 0 changes nothing.
    const QVector3D position = m_widget->cameraPosition();
    m_widget->zoomToViewPoint(cursor, 0.0f, false);
    QCOMPARE(m_widget->cameraPosition(), position);
    QCOMPARE(m_widget->zoom(), zoom * 1.5f);
}

void TestGLFrame::pixelRayMeetsTheSurfaceUnderTheCursor_data()
{
    // The rows cross the top and isometric views with both projections.
    QTest::addColumn<int>("viewAngle");
    QTest::addColumn<bool>("perspective");
    QTest::newRow("top, parallel") << 0 << false;
    QTest::newRow("top, perspective") << 0 << true;
    QTest::newRow("isometric, parallel") << 7 << false;
    QTest::newRow("isometric, perspective") << 7 << true;
}

// Every third pixel of the view, against the camera's own ray through the pixel's centre and where
// it enters the cube: the pixel shows the scene exactly where that ray meets the cube (the pixel
// under the cursor, not the one above), the ray is the camera's, and the stretch of it that the
// depth buffer leaves open holds the cube's surface.
void TestGLFrame::pixelRayMeetsTheSurfaceUnderTheCursor()
{
    QFETCH(int, viewAngle);
    QFETCH(bool, perspective);
    m_widget->setPerspective(perspective);
    // Selecting index 1 first means the requested index is never a repeat, which
    // standardViewsToggle shows would flip the view instead.
    m_widget->setViewingAngle(1);
    m_widget->setViewingAngle(viewAngle);
    // Refresh, then wait until the window shows this camera, because the depth queries below must
    // belong to it.
    m_widget->refresh();
    QTRY_VERIFY(m_widget->isSettled());
    QVERIFY(saveArtefact(grabFrame(*m_widget), rowPicture(QStringLiteral("frame-pixel-ray-"))));
    m_widget->makeCurrent();
    m_widget->setupProjection();

    int compared = 0;
    int onCube = 0;
    double worstOffRay = 0;
    double worstDepth = 0;
    using namespace cameratest;
    // Sampling every third pixel from 1 gives 67 × 67 = 4489 samples in the 200 × 200 window; at
    // least 3500 must survive the tie test and more than 500 must land on the cube.
    for (int y = 1; y < m_widget->height(); y += 3) {
        for (int x = 1; x < m_widget->width(); x += 3) {
            // The reference ray goes through the pixel's centre; t is where it enters the cube, or
            // NaN on a miss.
            const CameraRay truth = cameraRay(*m_widget, x + 0.5, y + 0.5);
            const double t = entersCube(truth);
            // A centre within a fiftieth of a pixel of the outline may fall either way.
            bool tie = false;
            // A sample is skipped when nudging its centre by 0.02 pixel in any of four directions
            // turns a hit into a miss or back.
            for (const QPointF &nudge :
                 {QPointF(0.02, 0), QPointF(-0.02, 0), QPointF(0, 0.02), QPointF(0, -0.02)})
                tie |=
                    std::isnan(entersCube(cameraRay(*m_widget, x + 0.5 + nudge.x(), y + 0.5 + nudge.y()))) !=
                    std::isnan(t);
            if (tie)
                continue;
            ++compared;
            // The cursor sits off-centre within the same pixel, so the widget's ray must still
            // match the reference ray through the centre.
            const QPointF cursor(x + 0.3, y + 0.8);
            const GLWidget::PixelRay pixel = m_widget->pixelRay(cursor);
            QVERIFY(pixel.valid);
            // depthAt and pixelRay must report the same stored depth.
            QCOMPARE(m_widget->depthAt(cursor), pixel.depth);
            // The pixel must be marked on the scene exactly when the reference ray hits the cube.
            QVERIFY2(pixel.onScene == !std::isnan(t),
                     qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
            if (!pixel.onScene)
                continue;
            ++onCube;
            const D3 surface = truth.at(t);
            const D3 origin{pixel.ray.origin[0], pixel.ray.origin[1], pixel.ray.origin[2]};
            const D3 direction{pixel.ray.direction[0], pixel.ray.direction[1], pixel.ray.direction[2]};
            // The parameter of the point on the widget's ray nearest the true surface point: with
            // origin (0,0,2), direction (0,0,-2) and surface (0,0,0.5), along = 3 / 4 = 0.75.
            const double along = (surface - origin).dot(direction) / direction.dot(direction);
            // The distance from that nearest point to the surface measures how far the widget's
            // ray strays from the reference ray.
            worstOffRay = std::max(worstOffRay, (origin + direction * along - surface).length());
            // The surface parameter must lie inside the interval the depth buffer leaves open.
            QVERIFY2(pixel.surfaceLow <= along && along <= pixel.surfaceHigh,
                     qPrintable(QStringLiteral("pixel %1, %2: %3 outside [%4, %5]")
                                    .arg(x)
                                    .arg(y)
                                    .arg(along, 0, 'g', 10)
                                    .arg(pixel.surfaceLow, 0, 'g', 10)
                                    .arg(pixel.surfaceHigh, 0, 'g', 10)));
            // The widget's own surface estimate, compared below with the true entry point.
            const D3 guessed = d3(pixel.pointAt(pixel.surface));
            worstDepth = std::max(worstDepth, (guessed - surface).length());
            float depth = 0;
            // unprojectPixel must agree with pixelRay on both the surface point and the depth.
            QVERIFY((d3(m_widget->unprojectPixel(cursor, &depth)) - guessed).length() < 1e-5);
            QCOMPARE(depth, pixel.depth);
        }
    }
    QVERIFY2(compared > 3500 && onCube > 500, qPrintable(QStringLiteral("%1 %2").arg(compared).arg(onCube)));
    // The ray is the camera's to double rounding; the depth buffer's point lies within a part in
    // ten thousand of the cube's size.
    QVERIFY2(worstOffRay < 1e-9, qPrintable(QString::number(worstOffRay)));
    QVERIFY2(worstDepth < 1e-3, qPrintable(QString::number(worstDepth)));

    // Without GL there is no ray.
    GLWidget bare;
    // This widget was never shown and has no GL, so its ray must be marked invalid.
    QVERIFY(!bare.pixelRay(QPointF(10, 10)).valid);
}

void TestGLFrame::standardViewsToggle()
{
    const auto view = [](float ax, float ay, float az, float angle) {
        return QQuaternion::fromAxisAndAngle(ax, ay, az, angle);
    };
    // From the isometric start, index 0 gives the identity; choosing it again turns the camera
    // 180° about x, and a third time turns it back.
    m_widget->setViewingAngle(0);
    QCOMPARE(m_widget->cameraOrientation(), QQuaternion());
    m_widget->setViewingAngle(0);
    QCOMPARE(m_widget->cameraOrientation(), view(1, 0, 0, 180));
    m_widget->setViewingAngle(0);
    QCOMPARE(m_widget->cameraOrientation(), QQuaternion());
    // Index 3 gives 90° about x; repeated, it adds a further 180° about z.
    m_widget->setViewingAngle(3);
    QCOMPARE(m_widget->cameraOrientation(), view(1, 0, 0, 90));
    m_widget->setViewingAngle(3);
    QCOMPARE(m_widget->cameraOrientation(), view(0, 0, 1, 180) * view(1, 0, 0, 90));
    // The camera frames the scene centre along the view direction.
    const QVector3D aim = m_widget->cameraPosition() + m_widget->viewDirection() * m_widget->cameraDistance();
    // The aim point lands on the origin, the scene centre here, to within 1e-4.
    QVERIFY(aim.length() < 1e-4f);

    // Indices outside the table are ignored.
    const QQuaternion before = m_widget->cameraOrientation();
    const QVector3D position = m_widget->cameraPosition();
    // Negative and too-large indices must leave both orientation and position untouched.
    for (int index : {-1, 10, 1000}) {
        m_widget->setViewingAngle(index);
        QCOMPARE(m_widget->cameraOrientation(), before);
        QCOMPARE(m_widget->cameraPosition(), position);
    }
}

void TestGLFrame::projectionSwitchKeepsCentre()
{
    grabFrame(*m_widget);
    const QPointF centre(100, 100);
    // Switching to perspective, back to parallel and to perspective again checks both directions
    // of the switch.
    for (bool perspective : {true, false, true}) {
        m_widget->setPerspective(perspective);
        QCOMPARE(m_widget->perspective(), perspective);
        m_widget->makeCurrent();
        m_widget->setupProjection();
        // The origin must project to within 1.5 pixels of the window centre, and the centre pixel
        // must show the cube.
        const QPointF projected = m_widget->project(QVector3D(0, 0, 0));
        QVERIFY2(std::hypot(projected.x() - centre.x(), projected.y() - centre.y()) < 1.5,
                 qPrintable(QString("%1 %2").arg(projected.x()).arg(projected.y())));
        const QImage image = grabFrame(*m_widget);
        saveArtefact(image, QString("frame_projection_%1").arg(perspective ? "perspective" : "parallel"));
        QVERIFY(!near(QColor(image.pixel(100, 100)), Background, 2));
    }
}

void TestGLFrame::animationDuration()
{
    m_widget->setAnimationEnabled(true);
    m_widget->setAnimationDuration(40);
    // The widget's QPropertyAnimation child is looked up so its duration and state can be checked.
    auto *animation = m_widget->findChild<QPropertyAnimation *>();
    QVERIFY(animation);

    ViewState start = m_widget->toViewState();
    ViewState moved = start;
    moved.offset += QVector3D(0.5f, 0, 0);
    // A pure translation runs for the set 40 ms; QTRY waits for it to finish at the target state.
    m_widget->animate(start, moved);
    QCOMPARE(animation->duration(), 40);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    QVERIFY(m_widget->isAnimating());
    QTRY_VERIFY(!m_widget->isAnimating());
    // compareViewStates returns 0 for states that match.
    QCOMPARE(GLWidget::compareViewStates(m_widget->toViewState(), moved), 0);

    ViewState turned = moved;
    turned.orientation = QQuaternion::fromAxisAndAngle(0, 0, 1, 90) * moved.orientation;
    m_widget->animate(moved, turned);
    // A 90° turn runs 200 ms although 40 was set, so the duration used depends on the move.
    QCOMPARE(animation->duration(), 200);
    // animateFlush must end the running animation at once, with the target state applied.
    m_widget->animateFlush(false);
    QVERIFY(!m_widget->isAnimating());
    QCOMPARE(GLWidget::compareViewStates(m_widget->toViewState(), turned), 0);

    // Equal states apply at once.
    m_widget->animate(turned, turned);
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
}

void TestGLFrame::settledWhenTheWindowShowsTheCamera()
{
    // Settled means the window's last frame shows the current camera.
    QTRY_VERIFY(m_widget->isSettled());
    // A camera set without a frame is not what the window shows.
    m_widget->setCameraPosition(m_widget->cameraPosition() + QVector3D(0.1f, 0, 0));
    // Moving the camera without drawing unsettles the widget until a refresh draws the new camera.
    QVERIFY(!m_widget->isSettled());
    m_widget->refresh();
    QTRY_VERIFY(m_widget->isSettled());

    // A grab into a framebuffer object leaves the window's frame as it was.
    m_widget->setCameraPosition(m_widget->cameraPosition() + QVector3D(0.1f, 0, 0));
    QVERIFY(!grabFrame(*m_widget).isNull());
    // With a framebuffer object the grab leaves the window's frame old, so the widget is not
    // settled; on the fallback road the grab is the window's picture, so it is.
    QCOMPARE(m_widget->isSettled(), fallbackRoad());
    QTRY_VERIFY(m_widget->isSettled());

    // Not while an animation runs, nor while a drag lasts.
    m_widget->setAnimationEnabled(true);
    // zoomIn(true) starts an animation, and the widget stays unsettled while it runs.
    m_widget->zoomIn(true);
    QVERIFY(!m_widget->isSettled());
    QTRY_VERIFY(m_widget->isSettled());
    sendMouse(m_widget, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    sendMouse(m_widget, QEvent::MouseMove, QPoint(105, 100), Qt::NoButton, Qt::LeftButton);
    // The 50 ms wait lets the drag's move be handled; the widget must stay unsettled until the
    // release.
    QTest::qWait(50);
    QVERIFY(!m_widget->isSettled());
    sendMouse(m_widget, QEvent::MouseButtonRelease, QPoint(105, 100), Qt::LeftButton, Qt::NoButton);
    QTRY_VERIFY(m_widget->isSettled());
}

void TestGLFrame::perform(int action)
{
    // Presses at (90,110), moves in two steps to (125,85) and releases; the moves carry the
    // dragging button as held.
    const auto drag = [this](Qt::MouseButton button) {
        sendMouse(m_widget, QEvent::MouseButtonPress, QPoint(90, 110), button, button);
        sendMouse(m_widget, QEvent::MouseMove, QPoint(105, 100), Qt::NoButton, button);
        sendMouse(m_widget, QEvent::MouseMove, QPoint(125, 85), Qt::NoButton, button);
        sendMouse(m_widget, QEvent::MouseButtonRelease, QPoint(125, 85), button, Qt::NoButton);
    };
    // The standard views map to viewing-angle indices 0, 3, 4 and 7, passed with true, which
    // actionDuringAnimation requires to start an animation.
    switch (action) {
    case TopView:
        m_widget->setViewingAngle(0, true);
        break;
    case FrontView:
        m_widget->setViewingAngle(3, true);
        break;
    case SideView:
        m_widget->setViewingAngle(4, true);
        break;
    case IsometricView:
        m_widget->setViewingAngle(7, true);
        break;
    case ZoomIn:
        m_widget->zoomIn(true);
        break;
    case ZoomOut:
        m_widget->zoomOut(true);
        break;
    case ZoomToAll:
        m_widget->zoomToAll(true);
        break;
    case ResetCamera:
        // Index 0 comes first so that 7 is never a repeat and always gives the isometric
        // orientation; both calls pass false.
        m_widget->setViewingAngle(0, false);
        m_widget->setViewingAngle(7, false);
        break;
    case WheelStep: {
        const QPoint at(130, 80);
        // An angle delta of 120 is one standard upward wheel notch, sent at (130,80), away from
        // the window centre.
        QWheelEvent event(QPointF(at), QPointF(m_widget->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_widget, &event);
        break;
    }
    case RotateDrag:
        drag(Qt::RightButton);
        break;
    case PanDrag:
        drag(Qt::LeftButton);
        break;
    }
}

void TestGLFrame::actionDuringAnimation_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("perspective");
    QTest::addColumn<int>("percent"); // how far the first animation has come; 0: not a step yet
    QTest::addColumn<bool>("fitted"); // the camera starts fitted to the scene, else off-centre

    // Each row names a first action to interrupt, a second action, the projection, how far the
    // first has run and whether the start is fitted.
    QTest::newRow("isometric, zoom in at once") << int(IsometricView) << int(ZoomIn) << false << 0 << false;
    QTest::newRow("isometric, zoom in") << int(IsometricView) << int(ZoomIn) << false << 40 << false;
    QTest::newRow("isometric, zoom in, perspective")
        << int(IsometricView) << int(ZoomIn) << true << 40 << false;
    // Rows with percent 0 take the second action before the first animation has taken any step.
    QTest::newRow("zoom out, zoom to all at once") << int(ZoomOut) << int(ZoomToAll) << false << 0 << true;
    QTest::newRow("zoom out, zoom to all") << int(ZoomOut) << int(ZoomToAll) << false << 40 << true;
    QTest::newRow("top, top") << int(TopView) << int(TopView) << false << 40 << false;
    QTest::newRow("front, side") << int(FrontView) << int(SideView) << false << 40 << false;
    QTest::newRow("side, isometric, perspective")
        << int(SideView) << int(IsometricView) << true << 40 << false;
    QTest::newRow("top, zoom to all") << int(TopView) << int(ZoomToAll) << false << 40 << false;
    QTest::newRow("zoom in, zoom out") << int(ZoomIn) << int(ZoomOut) << false << 40 << false;
    QTest::newRow("zoom to all, top") << int(ZoomToAll) << int(TopView) << false << 40 << false;
    QTest::newRow("top, reset") << int(TopView) << int(ResetCamera) << false << 40 << false;
    QTest::newRow("zoom in, reset") << int(ZoomIn) << int(ResetCamera) << false << 40 << false;
    QTest::newRow("front, wheel") << int(FrontView) << int(WheelStep) << false << 40 << false;
    QTest::newRow("isometric, wheel, perspective")
        << int(IsometricView) << int(WheelStep) << true << 40 << false;
    QTest::newRow("side, rotating drag") << int(SideView) << int(RotateDrag) << false << 40 << false;
    QTest::newRow("zoom out, panning drag") << int(ZoomOut) << int(PanDrag) << false << 40 << false;
    QTest::newRow("zoom in, panning drag, perspective") << int(ZoomIn) << int(PanDrag) << true << 40 << false;
}

void TestGLFrame::actionDuringAnimation()
{
    // An action taken while another's animation runs ends where it ends once that animation has
    // settled. Time is driven through the animation itself: the run waits for frames, not clocks.
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, perspective);
    QFETCH(int, percent);
    QFETCH(bool, fitted);
    m_widget->setAnimationEnabled(true);
    m_widget->setAnimationDuration(4000); // long: the test moves the time itself
    auto *animation = m_widget->findChild<QPropertyAnimation *>();
    QVERIFY(animation);
    // postRenderScene marks each rendered frame; nextFrame waits for one more and returns false if
    // qWaitFor times out.
    QSignalSpy frames(m_widget, &GLWidget::postRenderScene);
    const auto nextFrame = [&] {
        const int before = frames.count();
        return QTest::qWaitFor([&] { return frames.count() > before; });
    };
    const auto settle = [&] {
        // settle jumps a running animation to its end, then refreshes and waits for the frame, so
        // the state is final without waiting on the clock.
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
        m_widget->refresh();
        return nextFrame();
    };

    // The start: the front view, or off-centre and zoomed so that every action moves the camera.
    m_widget->setViewingAngle(3);
    QVERIFY(settle());
    m_widget->setPerspective(perspective);
    QVERIFY(settle());
    if (!fitted) {
        m_widget->zoomToViewPoint(QPointF(60, 140), 0.5f, false);
        QVERIFY(settle());
    }
    const ViewState start = m_widget->toViewState();

    // ends[0] holds the result with the first action settled before the second; ends[1] holds the
    // result with the second taken while the first still runs.
    ViewState ends[2];
    for (bool midway : {false, true}) {
        // Both passes start from the same recorded state.
        m_widget->setViewState(start);
        QVERIFY(settle());
        perform(first);
        QVERIFY2(animation->state() == QAbstractAnimation::Running, "the first action does not animate");
        if (midway && percent > 0) {
            // With percent 40 and duration 4000, the animation jumps to 1600 ms, and one frame is
            // drawn there before the second action.
            animation->setCurrentTime(animation->duration() * percent / 100);
            QVERIFY(nextFrame());
            QVERIFY(animation->state() == QAbstractAnimation::Running);
        } else if (!midway) {
            QVERIFY(settle());
        }
        perform(second);
        QVERIFY(settle());
        QVERIFY(!m_widget->isAnimating());
        // The bool indexes the array: false gives 0, true gives 1.
        ends[midway] = m_widget->toViewState();
    }
    saveArtefact(grabFrame(*m_widget), QStringLiteral("frame_action_during_animation"));

    const ViewState &settled = ends[0];
    const ViewState &midway = ends[1];
    const QVector3D position = settled.center + settled.offset;
    const QVector3D reached = midway.center + midway.offset;
    // The position tolerance scales with the camera's distance from the scene centre.
    const float reach = (position - m_widget->sceneCenter()).length();
    QVERIFY2((reached - position).length() < 1e-3f * reach,
             qPrintable(QString("camera at (%1, %2, %3), settled (%4, %5, %6)")
                            .arg(reached.x())
                            .arg(reached.y())
                            .arg(reached.z())
                            .arg(position.x())
                            .arg(position.y())
                            .arg(position.z())));
    // The absolute dot product treats q and −q as the same rotation.
    QVERIFY2(std::fabs(QQuaternion::dotProduct(midway.orientation, settled.orientation)) > 1.0f - 1e-5f,
             "the orientation differs");
    QVERIFY2(std::fabs(midway.zoom - settled.zoom) < 1e-4 * settled.zoom,
             qPrintable(QString("zoom %1, settled %2").arg(midway.zoom).arg(settled.zoom)));
    // radiusScale must also match to a relative 1e-4.
    QVERIFY(std::fabs(midway.radiusScale - settled.radiusScale) < 1e-4 * settled.radiusScale);
}

void TestGLFrame::cameraStream()
{
    // A distinct position, a 30° orientation and an off-origin centre make each streamed field
    // checkable.
    m_widget->setCameraPosition(QVector3D(1, 2, 3));
    m_widget->setCameraOrientation(QQuaternion::fromAxisAndAngle(1, 1, 0, 30));
    m_widget->setSceneCenter(QVector3D(0.5f, 0, 0));
    QByteArray bytes;
    {
        // The scope ends the writer before the bytes are read back.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << *m_widget;
    }
    GLWidget other;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader's buffer carries Version 3; the version 2 case below shows this value decides
    // whether anything is read.
    buffer.setProperty("Version", 3);
    QDataStream in(&buffer);
    in >> other;
    QCOMPARE(other.cameraPosition(), QVector3D(1, 2, 3));
    QCOMPARE(other.cameraOrientation(), m_widget->cameraOrientation());
    QCOMPARE(other.sceneCenter(), QVector3D(0.5f, 0, 0));
    QCOMPARE(other.sceneRadius(), m_widget->sceneRadius());
    QCOMPARE(other.zoom(), m_widget->zoom());
    // The owner's next projection call only restores the flag, it does not move the camera.
    QVERIFY(other.property("IgnorePerspectiveCall").toBool());
    other.setPerspective(true);
    QVERIFY(other.perspective());
    QCOMPARE(other.cameraPosition(), QVector3D(1, 2, 3));
    // setPerspective must keep the streamed position and clear the property.
    QVERIFY(!other.property("IgnorePerspectiveCall").isValid());

    // An old settings version is not read at all.
    GLWidget old;
    QBuffer oldBuffer(&bytes);
    oldBuffer.open(QIODevice::ReadOnly);
    oldBuffer.setProperty("Version", 2);
    QDataStream oldIn(&oldBuffer);
    oldIn >> old;
    // With version 2, the camera keeps its default zero position and the buffer is never advanced.
    QCOMPARE(old.cameraPosition(), QVector3D());
    QCOMPARE(oldBuffer.pos(), qint64(0));
}

void TestGLFrame::damagedCameraStreamIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Builds a stream of a quaternion, a position, a zero vector, a radius, 1.0 and a zoom; each
    // row damages one part.
    const auto stream = [](QQuaternion q, QVector3D position, float radius, float zoom) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << q << position << QVector3D() << radius << 1.0f << zoom;
        return bytes;
    };
    const QQuaternion q = QQuaternion::fromAxisAndAngle(0, 0, 1, 45);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Cut to its first 30 bytes.
    QTest::newRow("truncated") << stream(q, QVector3D(4, 5, 6), 2.0f, 1.0f).left(30);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("nan position") << stream(q, QVector3D(nan, 5, 6), 2.0f, 1.0f);
    QTest::newRow("infinite zoom") << stream(q, QVector3D(4, 5, 6), 2.0f, inf);
    QTest::newRow("zero radius") << stream(q, QVector3D(4, 5, 6), 0.0f, 1.0f);
    QTest::newRow("negative zoom") << stream(q, QVector3D(4, 5, 6), 2.0f, -1.0f);
    QTest::newRow("zero quaternion") << stream(QQuaternion(0, 0, 0, 0), QVector3D(4, 5, 6), 2.0f, 1.0f);
}

void TestGLFrame::damagedCameraStreamIgnored()
{
    QFETCH(QByteArray, bytes);
    // The state is recorded before reading, so any change the damaged stream makes shows up.
    const ViewState before = m_widget->toViewState();
    const float radius = m_widget->sceneRadius();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.setProperty("Version", 3);
    QDataStream in(&buffer);
    in >> *m_widget;
    // Every damaged stream must leave the view state, position and radius unchanged and set no
    // IgnorePerspectiveCall property.
    QCOMPARE(GLWidget::compareViewStates(m_widget->toViewState(), before), 0);
    QCOMPARE(m_widget->cameraPosition(), before.center + before.offset);
    QCOMPARE(m_widget->sceneRadius(), radius);
    QVERIFY(!m_widget->property("IgnorePerspectiveCall").isValid());
}

// QTEST_MAIN supplies main and the application object the widgets need.
QTEST_MAIN(TestGLFrame)
#include "tst_glframe.moc"
