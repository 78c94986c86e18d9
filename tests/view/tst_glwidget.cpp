/*
 * Checks GLWidget with no owner drawing into it: animation and cursor flags, which setters
 * schedule frames, rebuilding of the surface when multisampling changes, the driver facts expected
 * from llvmpipe, the shader programs and the first frame. Each test creates its own widget on the
 * stack. Tests that need a context call showAndPaint first, which shows the widget and waits until
 * postRenderScene has fired once. oldDialect decides which expectations apply when the environment
 * limits OpenGL to 2.1.
 */
#include "view/glscope.h"
#include "view/glwidget.h"
#include "view/glwindow.h"

#include <QtTest>

#include <QGLShaderProgram>

// GLWidget's state, setters, GPU facts and shader programs on a real context (Xvfb, llvmpipe).
// The same executable also runs with Mesa told to offer only OpenGL 2.1 and GLSL 1.20 (see
// CMakeLists.txt): the programs are then built from rewritten text.
class TestGLWidget : public QObject
{
    Q_OBJECT

private slots:
    void animationFlags();
    void sameModelCursorsQueuesNothing();
    void settersDoNotRepaint();
    void multiSamplingRebuildsSurface();
    void multiSamplingIsTheSurfaces();
    void driverFactsOnLlvmpipe();
    void shaderPrograms();
    void firstFrameWithoutGLError();

private:
    // The override value must match exactly; any other value, or none, takes the OpenGL 3.2
    // expectations.
    static bool oldDialect() { return qgetenv("MESA_GL_VERSION_OVERRIDE") == "2.1"; }
    // Shows the widget and waits for its first frame; counts frames in *frames.
    static bool showAndPaint(GLWidget &widget, int *frames);
};

bool TestGLWidget::showAndPaint(GLWidget &widget, int *frames)
{
    // The connection has no context object, so it lasts as long as the widget, and frames must
    // stay valid until the widget is destroyed; in every caller both live on the same stack. The
    // function returns false if the window was not exposed or no frame arrived within qWaitFor's
    // default timeout.
    QObject::connect(&widget, &GLWidget::postRenderScene, [frames] { ++*frames; });
    widget.resize(200, 150);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return false;
    return QTest::qWaitFor([frames] { return *frames > 0; });
}

void TestGLWidget::animationFlags()
{
    GLWidget widget;
    // A fresh widget animates zoom and the clip plane, and its Animation property starts at 0.0.
    QVERIFY(widget.animationEnabled());
    QVERIFY(widget.animateZoom());
    QVERIFY(widget.animateClipPlane());
    QCOMPARE(widget.property("Animation"), QVariant(0.0));

    widget.setAnimationEnabled(false);
    // With animation off, the per-feature getters answer false even right after
    // setAnimateZoom(true), so they report each feature combined with the master switch.
    widget.setAnimateZoom(true);
    QVERIFY(!widget.animationEnabled());
    QVERIFY(!widget.animateZoom());
    QVERIFY(!widget.animateClipPlane());
    QVERIFY(!widget.isAnimating());

    // Flushing deleteLater calls makes sure animation objects dropped when animation was turned
    // off are gone before the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(widget.findChildren<QPropertyAnimation *>().isEmpty());
    widget.setAnimationEnabled(true);
    // Enabling twice must still leave a single QPropertyAnimation child.
    widget.setAnimationEnabled(true);
    QVERIFY(widget.animateZoom());
    QCOMPARE(widget.findChildren<QPropertyAnimation *>().size(), 1);
}

namespace {

// Counts queued slot calls that reach one object.
class MetaCallCounter : public QObject
{
public:
    int count = 0;

protected:
    // QEvent::MetaCall is the event that delivers a queued slot invocation to its receiver;
    // returning false lets each one through unchanged.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

} // namespace

void TestGLWidget::sameModelCursorsQueuesNothing()
{
    GLWidget widget;
    // Drains whatever the constructor queued, so only the calls below are counted.
    QCoreApplication::processEvents();
    MetaCallCounter counter;
    widget.installEventFilter(&counter);

    // false equals the starting value, so no call may be queued. A change then queues exactly one,
    // and repeating the same value queues none.
    widget.setModelCursors(false);
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 0);

    widget.setModelCursors(true);
    QVERIFY(widget.modelCursors());
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 1);
    widget.setModelCursors(true);
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 1);
}

void TestGLWidget::settersDoNotRepaint()
{
    GLWidget widget;
    int frames = 0;
    QVERIFY(showAndPaint(widget, &frames));
    // Lets any trailing frames from showing the widget finish before the baseline count is taken.
    QTest::qWait(100);
    const int settled = frames;

    widget.setEdgeColor(Qt::blue);
    widget.setFillColor(Qt::green);
    widget.setBackFillColor(Qt::cyan);
    widget.setBackgroundTopColor(Qt::black);
    widget.setBackgroundBottomColor(Qt::gray);
    widget.setCameraPosition(QVector3D(1, 2, 3));
    widget.setCameraOrientation(QQuaternion::fromAxisAndAngle(0, 0, 1, 30));
    widget.setSceneCenter(QVector3D(1, 1, 1));
    QTest::qWait(150);
    // The colour, camera and scene-centre setters store their values without scheduling a frame
    // within 150 ms.
    QCOMPARE(frames, settled);
    QCOMPARE(widget.edgeColor(), QColor(Qt::blue));
    QCOMPARE(widget.cameraPosition(), QVector3D(1, 2, 3));

    // The render switches do schedule a frame.
    widget.setLines(true);
    QTRY_VERIFY(frames > settled);
}

void TestGLWidget::multiSamplingRebuildsSurface()
{
    GLWidget widget;
    int initialized = 0;
    int frames = 0;
    QVERIFY(showAndPaint(widget, &frames));
    GLWindow *first = widget.glWindow();
    QVERIFY(widget.isGLInitialized());

    const bool current = widget.multiSampling();
    // Asking for the current setting keeps the same window and its initialized context.
    widget.setMultiSampling(current);
    QCOMPARE(widget.glWindow(), first);
    QVERIFY(widget.isGLInitialized());

    QPointer<GLWindow> old(first);
    // The old context's programs go with it, not when the next one builds its own.
    QPointer<QGLShaderProgram> oldProgram(widget.fixedShaderProgram());
    QVERIFY(oldProgram);
    // A real change destroys the old window and its shader programs during the call, as the nulled
    // QPointers show. It leaves a new child window that is not initialized until its next frame.
    widget.setMultiSampling(!current);
    QVERIFY(old.isNull());
    QVERIFY(oldProgram.isNull());
    QVERIFY(!widget.fixedShaderProgram());
    GLWindow *second = widget.glWindow();
    QVERIFY(second);
    QCOMPARE(second->parentWidget(), &widget);
    QVERIFY(!widget.isGLInitialized());
    // The connection is made after the switch, so it counts only the new window's initialization,
    // which must happen exactly once.
    connect(second, &GLWindow::initializeGLEvent, [&] { ++initialized; });
    const int before = frames;
    QTRY_VERIFY(frames > before);
    QVERIFY(widget.isGLInitialized());
    QVERIFY(widget.fixedShaderProgram() && widget.fixedShaderProgram()->isLinked());
    QCOMPARE(initialized, 1);
}

void TestGLWidget::multiSamplingIsTheSurfaces()
{
    // The surface's format answers what was asked for; the view answers what its framebuffer has,
    // and has it wherever the display grants a multisampled surface.
    GLWidget widget;
    int frames = 0;
    QVERIFY(showAndPaint(widget, &frames));
    const bool supported = GLWidget::isMultiSamplingSupported();
    // Switching off, on and off again checks both directions. Each time the answer must match the
    // framebuffer's sample buffers and samples, and be true only when multisampling was asked for
    // and is supported.
    for (bool wanted : {false, true, false}) {
        widget.setMultiSampling(wanted);
        QTRY_VERIFY(widget.isGLInitialized());
        // Made current first because the glGetIntegerv queries read the current context's
        // framebuffer.
        widget.glWindow()->makeCurrent();
        GLint buffers = -1;
        GLint samples = -1;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        glGetIntegerv(GL_SAMPLES, &samples);
        QCOMPARE(widget.multiSampling(), buffers > 0 && samples > 1);
        QCOMPARE(widget.multiSampling(), wanted && supported);
    }
}

void TestGLWidget::driverFactsOnLlvmpipe()
{
    GLWidget widget;
    QVERIFY(GLWidget::hasOpenGL15());
    QVERIFY(GLWidget::hasOpenGL20());
    QCOMPARE(GLWidget::hasOpenGL32(), !oldDialect());
    QCOMPARE(GLWidget::gpuVendor(), GLWidget::GpuSoftware);
    QVERIFY2(GLWidget::glRendererString().contains("llvmpipe"), qPrintable(GLWidget::glRendererString()));
    QVERIFY(GLWidget::testOcclusionQuery());
    QVERIFY(widget.occlusionQueryAvailable());
    QVERIFY(GLWidget::hasGLExtension("GL_ARB_framebuffer_object"));
    // Extension names are matched whole: a prefix of a listed name, or the empty string, is not
    // found.
    QVERIFY(!GLWidget::hasGLExtension("GL_ARB_framebuffer"));
    QVERIFY(!GLWidget::hasGLExtension(""));

    // glFormat(true) asks for alpha, no stencil and sample buffers, plus a 3.2 compatibility
    // profile on the modern path; glFormat(false) drops the sample buffers.
    const QGLFormat format = GLWidget::glFormat(true);
    QVERIFY(format.alpha());
    QVERIFY(!format.stencil());
    QVERIFY(format.sampleBuffers());
    if (!oldDialect()) {
        QCOMPARE(format.majorVersion(), 3);
        QCOMPARE(format.minorVersion(), 2);
        QCOMPARE(format.profile(), QGLFormat::CompatibilityProfile);
    }
    QVERIFY(!GLWidget::glFormat(false).sampleBuffers());
    QVERIFY(GLWidget::defaultFormat().sampleBuffers());
}

void TestGLWidget::shaderPrograms()
{
    GLWidget widget;
    int frames = 0;
    QVERIFY(showAndPaint(widget, &frames));

    QGLShaderProgram *programs[] = {widget.fixedShaderProgram(), widget.fixedColorShaderProgram(),
                                    widget.xRayShaderProgram()};
    for (QGLShaderProgram *program : programs) {
        QVERIFY(program);
        QVERIFY2(program->isLinked(), qPrintable(program->objectName() + ": " + program->log()));
    }
    QCOMPARE(widget.fixedShaderProgram()->objectName(), QString("fixedShaderProgram"));
    QCOMPARE(widget.xRayShaderProgram()->objectName(), QString("xRayShaderProgram"));
    QVERIFY(widget.wireframeShaderProgram());
    QCOMPARE(widget.wireframeShaderProgram()->objectName(), QString("wireframeShaderProgram"));
    // Under the old dialect the wireframe program object still exists under its name, but it holds
    // no shaders and is unlinked.
    if (oldDialect()) {
        // Without OpenGL 3.2 the geometry-shader program is not built at all.
        QVERIFY(!widget.wireframeShaderProgram()->isLinked());
        QVERIFY(widget.wireframeShaderProgram()->shaders().isEmpty());
    } else {
        QVERIFY2(widget.wireframeShaderProgram()->isLinked(),
                 qPrintable(widget.wireframeShaderProgram()->log()));
    }
    // No wireframe program is left bound once the first frame has been painted.
    QVERIFY(!widget.isWireframeProgramBound());
}

void TestGLWidget::firstFrameWithoutGLError()
{
    GLWidget widget;
    QStringList errors;
    int frames = 0;
    // Errors are read inside renderOverlay during the first frame, so an error raised while
    // painting is caught there rather than later.
    connect(&widget, &GLWidget::renderOverlay, [&] { errors << QGL::glErrors(); });
    QVERIFY(showAndPaint(widget, &frames));
    QVERIFY(widget.isGLInitialized());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(", ")));
    // The FirstPaint property is no longer set once the first frame has been painted.
    QVERIFY(!widget.property("FirstPaint").isValid());
    widget.glWindow()->makeCurrent();
    QVERIFY(QGL::glErrors().isEmpty());

    // With nothing drawn by an owner the frame is the background gradient, white at the top.
    const QImage image = widget.glWindow()->grabFrameBuffer(false);
    // Creates the artefact directory before saving; the macro is a string literal joined to the
    // file name at compile time.
    QDir().mkpath(QUARN_ARTEFACT_DIR);
    image.save(QUARN_ARTEFACT_DIR "/glwidget_first_frame.png");
    QCOMPARE(image.size(), QSize(200, 150));
    // The top row is pure white, the bottom row is grey 216, and a point at mid height lies
    // strictly between them, to the right of the axis overlay.
    QCOMPARE(QColor(image.pixel(100, 0)), QColor(255, 255, 255));
    QCOMPARE(QColor(image.pixel(180, 149)), QColor(216, 216, 216));
    const QColor middle(image.pixel(180, 75)); // right of the axis overlay
    QVERIFY2(middle.red() > 216 && middle.red() < 255, qPrintable(middle.name()));
}

QTEST_MAIN(TestGLWidget)
#include "tst_glwidget.moc"
