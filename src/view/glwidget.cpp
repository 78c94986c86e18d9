/*
 * Hosts the view's GL surface. A GLWindow child fills a margin-less grid layout, and its
 * initialisation, paint and resize signals come back to this widget's initializeGL, paintGL and
 * resizeGL. Process-wide caches keep what the driver reports: vendor, renderer, extensions and the
 * occlusion-query entry points. They are filled from whichever context is current first, and
 * static helpers build surface formats and shader sources from them. Changing multisampling
 * destroys the surface and builds a new one, freeing everything tied to the old context while it
 * is current. Picking runs as beginPicking, then beginPickItem and endPickItem around each item's
 * drawing, then pickedItems, then endPicking, using colours, occlusion queries or GL selection
 * mode.
 */
#include "view/glwidget.h"

#include "geom/core/counttext.h"
#include "view/glscope.h"
#include "view/glwindow.h"
#include "view/viewlog.h"

#include <QDataStream>
#include <QFile>
#include <QGLFramebufferObject>
#include <QGLPixelBuffer>
#include <QGLShaderProgram>
#include <QGridLayout>
#include <QHash>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPropertyAnimation>
#include <QRegExp>
#include <QTimer>

#include <GL/glu.h>

#include <cmath>

static void initViewResources()
{
    // The resources live in a static library: nothing would pull their registration in.
    Q_INIT_RESOURCE(view);
}

const QColor GLWidget::defaultBackgroundTopColor(255, 255, 255, 255);
const QColor GLWidget::defaultBackgroundBottomColor(216, 216, 216, 255);
const QColor GLWidget::defaultEdgeColor(0, 0, 0, 255);
const QColor GLWidget::defaultFillColor(255, 170, 0, 255);
const QColor GLWidget::defaultBackFillColor(255, 0, 0, 255);
const QColor GLWidget::defaultOffsideFillColor(255, 0, 191, 255);
const QColor GLWidget::defaultXRayBackgroundTopColor(0, 0, 0, 255);
const QColor GLWidget::defaultXRayBackgroundBottomColor(0, 0, 0, 255);
const QColor GLWidget::defaultXRayFillColor(85, 170, 255, 255);
const QColor GLWidget::defaultLabelColor(255, 255, 255, 255);
const QBrush GLWidget::defaultLabelBrush(QColor(64, 64, 64, 64), Qt::SolidPattern);

namespace {

// Process-wide driver facts, written once by the GUI thread.
QString &vendorCache()
{
    // An empty string means not yet known. cachedDriverString then asks again, through a new
    // probe, on every call until a read gives text.
    static QString vendor;
    return vendor;
}

QString &rendererCache()
{
    static QString renderer;
    return renderer;
}

int &vendorClassCache()
{
    // gpuVendor() classifies again on each call while this holds 0.
    static int vendorClass = 0;
    return vendorClass;
}

QHash<QString, bool> &extensionCache()
{
    // Keys are the names listed in GL_EXTENSIONS. The values are always true, and hasGLExtension()
    // looks only at the keys.
    static QHash<QString, bool> extensions;
    return extensions;
}

// Occlusion-query entry points, resolved at run time by name.
using GenQueries = void (*)(GLsizei, GLuint *);
using DeleteQueries = void (*)(GLsizei, const GLuint *);
using BeginQuery = void (*)(GLenum, GLuint);
using EndQuery = void (*)(GLenum);
using GetQueryiv = void (*)(GLenum, GLenum, GLint *);
using GetQueryObjectiv = void (*)(GLuint, GLenum, GLint *);
using GetQueryObjectuiv = void (*)(GLuint, GLenum, GLuint *);

struct QueryFunctions
{
    // All seven are set by resolveQueryFunctions from whatever context it gets, and overwritten on
    // each call. complete() needs every one to be non-null before any query is made.
    GenQueries genQueries = nullptr;
    DeleteQueries deleteQueries = nullptr;
    BeginQuery beginQuery = nullptr;
    EndQuery endQuery = nullptr;
    GetQueryiv getQueryiv = nullptr;
    GetQueryObjectiv getQueryObjectiv = nullptr;
    GetQueryObjectuiv getQueryObjectuiv = nullptr;

    bool complete() const
    {
        return genQueries && deleteQueries && beginQuery && endQuery && getQueryiv && getQueryObjectiv &&
               getQueryObjectuiv;
    }
};

QueryFunctions &queries()
{
    static QueryFunctions functions;
    return functions;
}

QString readDriverString(GLenum name)
{
    // Needs a current context. A null answer gives an empty string, which the caches treat as
    // unknown.
    const GLubyte *text = glGetString(name);
    return text ? QString::fromLatin1(reinterpret_cast<const char *>(text)) : QString();
}

// Reads a driver string through a temporary context when the cache is still empty.
QString cachedDriverString(QString &cache, GLenum name)
{
    if (cache.isEmpty()) {
        // The probe widget's context is made current only to read the string and goes with the
        // probe. An invalid probe leaves the cache empty.
        QGLWidget probe;
        probe.makeCurrent();
        if (probe.isValid())
            cache = readDriverString(name);
        probe.doneCurrent();
    }
    return cache;
}

// Whether this platform can make a GL context current at all (it cannot on offscreen); asked
// once, through a throw-away context on an offscreen surface.
bool canMakeContext()
{
    // A function-local static is initialised once, even when several threads get here. The
    // throw-away context and surface are destroyed when the lambda returns.
    static const bool can = [] {
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface))
            return false;
        context.doneCurrent();
        return true;
    }();
    return can;
}

// The driver's version flags. Without a current context QGLFormat reads GL_VERSION through a
// temporary one, and reads through a null context when that cannot be made: there the answer is
// no version at all.
QGLFormat::OpenGLVersionFlags versionFlags()
{
    if (!QOpenGLContext::currentContext() && !canMakeContext())
        return QGLFormat::OpenGL_Version_None;
    return QGLFormat::openGLVersionFlags();
}

// The samples of a surface's own framebuffer, read in its context (made current); 0 without
// sample buffers or without a context. QGLWidget::format() answers what was asked for.
int grantedSamples(QGLWidget *surface)
{
    if (!surface->isValid())
        return 0;
    // The surface's context stays current afterwards; callers make their own context current again
    // or call doneCurrent.
    surface->makeCurrent();
    if (!QOpenGLContext::currentContext())
        return 0;
    GLint buffers = 0;
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
    glGetIntegerv(GL_SAMPLES, &samples);
    // GL_SAMPLES counts only when GL_SAMPLE_BUFFERS says the framebuffer has any.
    return buffers > 0 ? samples : 0;
}

void silentMessageHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// Installs a handler that drops every message while it lives, so that compiler output of shader
// builds does not reach the log; the previous handler comes back at its end.
class SilentMessages
{
public:
    // Keeps the handler it replaced. Copying is deleted, so each replaced handler is restored
    // exactly once.
    SilentMessages()
        : m_previous(qInstallMessageHandler(silentMessageHandler))
    {}
    ~SilentMessages() { qInstallMessageHandler(m_previous); }
    SilentMessages(const SilentMessages &) = delete;
    SilentMessages &operator=(const SilentMessages &) = delete;

private:
    QtMessageHandler m_previous;
};

QString readResourceText(const QString &name)
{
    // Gives an empty string when the resource is missing or cannot be opened.
    QFile file(QStringLiteral(":/resources/shaders/") + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString replaceAll(QString text, const QString &pattern, const QString &replacement)
{
    // RegExp2 gives greedy quantifiers. text is taken by value, so the caller's string is left
    // unchanged.
    QRegExp expression(pattern, Qt::CaseSensitive, QRegExp::RegExp2);
    return text.replace(expression, replacement);
}

// Matches in or out as a whole word at the start of the text or after a line break. The break sits
// in capture 1, so a replacement of \1varying keeps it: "out vec3 n;" becomes "varying vec3 n;",
// while "input" and indented keywords are left alone.
const QString LineLeadingInOut = QStringLiteral("(^|[\r\n])(in|out)\\b");

} // namespace

// ---------------------------------------------------------------------------------------------
// Driver facts

QString GLWidget::glVendorString()
{
    return cachedDriverString(vendorCache(), GL_VENDOR);
}

QString GLWidget::glRendererString()
{
    return cachedDriverString(rendererCache(), GL_RENDERER);
}

void GLWidget::seedDriverStrings(const QString &vendor, const QString &renderer)
{
    // Fills only caches that are still empty, so whichever source writes a string first keeps it;
    // cacheDriverFacts follows the same rule.
    if (vendorCache().isEmpty())
        vendorCache() = vendor;
    if (rendererCache().isEmpty())
        rendererCache() = renderer;
}

GLWidget::GpuVendor GLWidget::classifyGpuVendor(const QString &vendor, const QString &renderer)
{
    // Case-insensitive prefix tests run in a fixed order and the first match wins. A vendor of
    // "VMware, Inc." with a renderer naming software gives GpuVmware, because that test comes
    // before the software one. A vendor beginning with Mesa gives GpuSoftware unless an earlier
    // test matched, such as a renderer beginning with Chromium.
    const auto starts = [](const QString &text, const char *prefix) {
        return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    if (starts(vendor, "intel") || starts(vendor, "tungsten graphics"))
        return GpuIntel;
    if (starts(vendor, "ati technologies") || starts(vendor, "advanced micro devices"))
        return GpuAti;
    if (starts(vendor, "nvidia corporation") || starts(vendor, "nouveau"))
        return GpuNvidia;
    if (starts(vendor, "matrox"))
        return GpuMatrox;
    if (starts(renderer, "chromium") || starts(vendor, "humper"))
        return GpuChromium;
    if (starts(vendor, "vmware"))
        return GpuVmware;
    if (renderer.indexOf(QLatin1String("software"), 0, Qt::CaseInsensitive) >= 0 || starts(vendor, "mesa"))
        return GpuSoftware;
    return GpuOther;
}

GLWidget::GpuVendor GLWidget::gpuVendor()
{
    int &cached = vendorClassCache();
    // The driver strings come through cachedDriverString, which may open a probe context.
    if (cached == 0)
        cached = classifyGpuVendor(glVendorString(), glRendererString());
    return GpuVendor(cached);
}

bool GLWidget::hasOpenGL15()
{
    // Where no context can be made at all, each version test is false rather than asked of a null
    // context.
    return versionFlags() & QGLFormat::OpenGL_Version_1_5;
}

bool GLWidget::hasOpenGL20()
{
    return versionFlags() & QGLFormat::OpenGL_Version_2_0;
}

bool GLWidget::hasOpenGL32()
{
    return versionFlags() & QGLFormat::OpenGL_Version_3_2;
}

bool GLWidget::hasGLExtension(const QString &name)
{
    // Empty until cacheDriverFacts has run in some widget, so every name gives false before the
    // first GLWidget is built.
    return extensionCache().contains(name);
}

QGLFormat GLWidget::glFormat(bool sampleBuffers)
{
    // Alpha and no stencil always. A 3.2 compatibility profile is asked for only when the driver
    // reports 3.2, so fixed-function calls remain available.
    QGLFormat format(QGL::AlphaChannel | QGL::NoStencilBuffer);
    format.setSampleBuffers(sampleBuffers);
    if (hasOpenGL32()) {
        format.setVersion(3, 2);
        format.setProfile(QGLFormat::CompatibilityProfile);
    }
    return format;
}

QGLFormat GLWidget::defaultFormat()
{
    // Multisampling is asked for unless the GPU is classified as ATI.
    return glFormat(gpuVendor() != GpuAti);
}

bool GLWidget::isMultiSamplingSupported()
{
    if (!QOpenGLContext::currentContext() && !canMakeContext())
        return false; // the probe would get no context to ask
    const QGLFormat wanted(QGL::SampleBuffers);
    // A probe widget asks for sample buffers; only more than one granted sample counts as support.
    QGLWidget probe(wanted);
    const bool granted = grantedSamples(&probe) > 1;
    // doneCurrent leaves no context current; a context the caller had current before is not made
    // current again.
    probe.doneCurrent();
    return granted;
}

bool GLWidget::isMultiSamplingUsable()
{
    return gpuVendor() != GpuAti && isMultiSamplingSupported();
}

void GLWidget::resolveQueryFunctions(const QGLContext *context)
{
    // Without a context, or below GL 1.5, the previous entry points stay as they were.
    if (!context || !hasOpenGL15())
        return;
    QueryFunctions &q = queries();
    const auto resolve = [context](const char *name) { return context->getProcAddress(QLatin1String(name)); };
    q.genQueries = reinterpret_cast<GenQueries>(resolve("glGenQueries"));
    q.deleteQueries = reinterpret_cast<DeleteQueries>(resolve("glDeleteQueries"));
    q.beginQuery = reinterpret_cast<BeginQuery>(resolve("glBeginQuery"));
    q.endQuery = reinterpret_cast<EndQuery>(resolve("glEndQuery"));
    q.getQueryiv = reinterpret_cast<GetQueryiv>(resolve("glGetQueryiv"));
    q.getQueryObjectiv = reinterpret_cast<GetQueryObjectiv>(resolve("glGetQueryObjectiv"));
    q.getQueryObjectuiv = reinterpret_cast<GetQueryObjectuiv>(resolve("glGetQueryObjectuiv"));
}

bool GLWidget::testOcclusionQuery()
{
    // The entry points must already be resolved, which is why the constructor runs
    // cacheDriverFacts first. They are then resolved again in the probe's own context before use.
    if (!hasOpenGL15() || !queries().complete())
        return false;
    QGLWidget probe;
    probe.makeCurrent();
    if (!probe.isValid())
        return false;
    resolveQueryFunctions(probe.context());
    const QueryFunctions &q = queries();
    if (!q.complete())
        return false;
    GLint counterBits = 0;
    // Zero counter bits means the driver counts no samples, so the test fails without drawing.
    q.getQueryiv(GL_SAMPLES_PASSED, GL_QUERY_COUNTER_BITS, &counterBits);
    bool counted = false;
    if (counterBits != 0) {
        GLuint query = 0;
        q.genQueries(1, &query);
        q.beginQuery(GL_SAMPLES_PASSED, query);
        // With the probe's fresh identity matrices this triangle covers half the viewport, so
        // working queries count samples.
        glBegin(GL_TRIANGLES);
        glNormal3f(0, 0, 1);
        glVertex3f(0, 1, 0);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glEnd();
        q.endQuery(GL_SAMPLES_PASSED);
        GLint available = 0;
        // Waits, with no limit, until the driver makes the result available.
        while (!available)
            q.getQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
        GLuint samples = 0;
        q.getQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        q.deleteQueries(1, &query);
        // Queries count as usable only when the triangle gave a nonzero sample count.
        counted = samples != 0;
    }
    probe.doneCurrent();
    return counted;
}

QString GLWidget::rewriteVertexSource(const QString &source)
{
    // Every #version line and any existing USE_CLIP_VERTEX define are emptied while their line
    // breaks stay. A define of 1 goes in front, and then leading in and out become varying. A
    // #version line followed by "out vec3 n;" gives three lines: the define, an empty line and
    // "varying vec3 n;".
    QString text = replaceAll(source, QStringLiteral("(^|[\r\n])(#define USE_CLIP_VERTEX|#version)[^\r\n]*"),
                              QStringLiteral("\\1"));
    text.prepend(QStringLiteral("#define USE_CLIP_VERTEX 1\n"));
    return replaceAll(text, LineLeadingInOut, QStringLiteral("\\1varying"));
}

QString GLWidget::rewriteFragmentSource(const QString &source)
{
    // As in rewriteVertexSource but without the define: #version lines are emptied and leading in
    // and out become varying.
    const QString text =
        replaceAll(source, QStringLiteral("(^|[\r\n])#version[^\r\n]*"), QStringLiteral("\\1"));
    return replaceAll(text, LineLeadingInOut, QStringLiteral("\\1varying"));
}

// ---------------------------------------------------------------------------------------------
// Construction

GLWidget::GLWidget(QWidget *parent)
    : QWidget(parent)
    , m_axisViewRect(0, 0, 128, 128)
    , m_axisBufferRect(0, 0, 128, 128)
    , m_backgroundBottomColor(defaultBackgroundBottomColor)
    , m_backgroundTopColor(defaultBackgroundTopColor)
    , m_edgeColor(defaultEdgeColor)
    , m_fillColor(defaultFillColor)
    , m_offsideFillColor(defaultOffsideFillColor)
    , m_backFillColor(defaultBackFillColor)
    , m_pendingPress(QEvent::None, QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier)
{
    initViewResources();
    const QString cursors = QStringLiteral(":/resources/cursors/");
    // The hot spot defaults to the image's top-left corner; the crosshair's is at (8, 8).
    const auto cursor = [&cursors](const char *name, int x = 0, int y = 0) {
        return QCursor(QPixmap(cursors + QLatin1String(name)), x, y);
    };
    m_defaultCursor = cursor("cursor.png");
    m_rotateCursor = cursor("cursor_rotate.png");
    m_rotateModelCursor = cursor("cursor_rotate_model.png");
    m_tiltCursor = cursor("cursor_tilt.png");
    m_panCursor = cursor("cursor_pan.png");
    m_panModelCursor = cursor("cursor_pan_model.png");
    m_zoomCursor = cursor("cursor_zoom.png");
    m_zoomModelCursor = cursor("cursor_zoom_model.png");
    m_crosshairCursor = cursor("cursor_crosshair.png", 8, 8);
    QFont widgetFont = font();
    widgetFont.setFamily(QStringLiteral("MS Shell Dlg 2"));
    setFont(widgetFont);

    // The layout must exist before createGLWindow, which adds the surface through layout() cast to
    // QGridLayout.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    createGLWindow(defaultFormat());
    setAutoFillBackground(false);
    setMouseTracking(true);

    m_currentCursor = &m_defaultCursor;
    updateCursor();

    // A one-shot timer of 1000 ms by default, changed by setDelayedMouseTimerInterval. Its object
    // name lets connectSlotsByName below match slots to it.
    m_delayedMouseTimer = new QTimer(this);
    m_delayedMouseTimer->setObjectName(QStringLiteral("delayedMouseTimer"));
    m_delayedMouseTimer->setInterval(1000);
    m_delayedMouseTimer->setSingleShot(true);

    // The QPropertyAnimation that setAnimationEnabled makes drives this dynamic property from 0 to
    // 1.
    setProperty("Animation", 0.0);
    setAnimationEnabled(true);

    const auto q = [](float x, float y, float z, float degrees) {
        return QQuaternion::fromAxisAndAngle(x, y, z, degrees);
    };
    const float isometric = 54.7356f;
    // Ten standard orientations. The first is the identity and is also the start orientation. The
    // last four turn by -45, 45, 135 or -135 degrees about z and tilt about x by the isometric
    // angle.
    m_standardViews = {QQuaternion(),
                       q(1, 0, 0, 180),
                       q(0, 0, 1, 180) * q(1, 0, 0, 90),
                       q(1, 0, 0, 90),
                       q(1, 0, 0, 90) * q(0, 1, 0, 90),
                       q(1, 0, 0, 90) * q(0, 1, 0, -90),
                       q(0, 0, 1, -45) * q(1, 0, 0, isometric),
                       q(0, 0, 1, 45) * q(1, 0, 0, isometric),
                       q(0, 0, 1, 135) * q(1, 0, 0, isometric),
                       q(0, 0, 1, -135) * q(1, 0, 0, isometric)};
    m_camera.orientation = m_standardViews.first();

    // readDriverString in cacheDriverFacts needs the window's context current.
    makeCurrent();
    cacheDriverFacts();
    m_occlusionQueryAvailable = testOcclusionQuery();
    // The test ran in a context of its own.
    makeCurrent();
    if (!QGLFramebufferObject::hasOpenGLFramebufferBlit())
        qWarning("Frame buffer blitting is unsupported, performance will be affected");

    // The disc behind the axis arrows: (64, 0) turned in 15 degree steps, closed.
    for (int step = 0; step <= 24; ++step) {
        // Step 24 wraps to angle 0, so 25 points close the circle; step 6 gives 90 degrees and the
        // point (0, 64).
        const double angle = (step % 24) * 15.0 * M_PI / 180.0;
        m_axisCircle << QPointF(64.0 * std::cos(angle), 64.0 * std::sin(angle));
    }
    // Keeps the 128 by 128 axis view at the widget's bottom edge.
    m_axisViewRect.moveBottom(height() - 1);
    QMetaObject::connectSlotsByName(this);
}

GLWidget::~GLWidget()
{
    // GL objects are deleted with their context current. Without a valid window, the deletions
    // below go to whatever context is current then.
    if (m_glWindow && m_glWindow->isValid())
        m_glWindow->makeCurrent();
    freeDisplayList();
    releaseSurfaceObjects();
    // The widget owns its text labels and deletes them.
    qDeleteAll(m_textLabels);
}

void GLWidget::releaseSurfaceObjects()
{
    m_wireframeShaderProgram.reset();
    m_fixedShaderProgram.reset();
    m_fixedColorShaderProgram.reset();
    m_xRayShaderProgram.reset();
    m_offscreenFramebuffer.reset();
    m_offscreenPixelBuffer.reset();
    m_axisDepthBuffer.reset();
    // No program counts as bound any more, for isWireframeProgramBound and the picking code alike.
    m_boundProgramId = 0;
}

void GLWidget::createGLWindow(QGLFormat format)
{
    const bool multisampled = format.sampleBuffers();
    const auto build = [this](const QGLFormat &chosen) {
        // The former surface and its context go before the new ones are made.
        m_glWindow.reset();
        m_glWindow.reset(new GLWindow(chosen, this));
        // m_surfaceSamples always describes the surface built last.
        m_surfaceSamples = grantedSamples(m_glWindow.get());
    };
    build(format);
    // note: a display may offer multisampled visuals only without alpha (Xvfb's GLX does), and Qt's
    // choice of visual gives the samples up before the alpha; the view never reads the
    // destination alpha, so anti-aliasing wins.
    if (multisampled && m_surfaceSamples <= 1 && format.alpha() && m_glWindow->isValid()) {
        format.setAlpha(false);
        build(format);
    }
    if (multisampled && m_surfaceSamples <= 1 && m_glWindow->isValid()) {
        // Reported once per process, however many widgets get no samples.
        static bool reported = false;
        if (!reported) {
            reported = true;
            qCWarning(lcView,
                      "GLWidget: the display grants no multisampled surface (%d %s); the view is drawn "
                      "without anti-aliasing.",
                      m_surfaceSamples, byCount(m_surfaceSamples, "sample", "samples"));
        }
        // A surface whose format says what it has: the grab then matches the window.
        build(glFormat(false));
    }
    m_glWindow->move(0, 0);
    connect(m_glWindow.get(), &GLWindow::initializeGLEvent, this, &GLWidget::initializeGL);
    connect(m_glWindow.get(), &GLWindow::paintGLEvent, this, &GLWidget::paintGL);
    connect(m_glWindow.get(), &GLWindow::resizeGLEvent, this, &GLWidget::resizeGL);
    m_glWindow->makeCurrent();
    // Buffers are not swapped after paintGL by themselves; swapBuffers must be called for that.
    m_glWindow->setAutoBufferSwap(false);
    static_cast<QGridLayout *>(layout())->addWidget(m_glWindow.get(), 0, 0);
}

void GLWidget::cacheDriverFacts()
{
    // Query entry points are resolved in the window's context. The caches below are filled only
    // when empty, so the first widget's driver answers stand.
    resolveQueryFunctions(m_glWindow->context());
    if (vendorCache().isEmpty())
        vendorCache() = readDriverString(GL_VENDOR);
    if (rendererCache().isEmpty())
        rendererCache() = readDriverString(GL_RENDERER);
    QHash<QString, bool> &extensions = extensionCache();
    if (extensions.isEmpty()) {
        // GL_EXTENSIONS is one space-separated list; empty parts left by extra spaces are dropped.
        const QStringList names = readDriverString(GL_EXTENSIONS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &name : names)
            extensions.insert(name, true);
    }
}

QSize GLWidget::sizeHint() const
{
    return QSize(320, 320);
}

QSize GLWidget::minimumSizeHint() const
{
    return QSize(50, 50);
}

// ---------------------------------------------------------------------------------------------
// Plain state

bool GLWidget::animationEnabled() const
{
    return m_animation != nullptr;
}

bool GLWidget::animateClipPlane() const
{
    return m_animation && m_animateClipPlane;
}

bool GLWidget::animateZoom() const
{
    return m_animation && m_animateZoom;
}

bool GLWidget::isAnimating() const
{
    // A running or paused animation counts, and so does a drag in progress.
    if (m_animation && m_animation->state() != QAbstractAnimation::Stopped)
        return true;
    return m_dragging;
}

bool GLWidget::multiSampling() const
{
    // Reflects what the surface was granted, not what was asked for; see createGLWindow.
    return m_surfaceSamples > 1;
}

bool GLWidget::isViewHidden() const
{
    return m_glWindow && m_glWindow->isHidden();
}

bool GLWidget::isWireframeProgramBound() const
{
    // Compares ids only while some program is bound (a nonzero id) and the wireframe program
    // exists.
    return m_boundProgramId > 0 && m_wireframeShaderProgram &&
           m_boundProgramId == m_wireframeShaderProgram->programId();
}

bool GLWidget::cullsBackFaces() const
{
    // The X-ray passes and the unlit pass draw both sides whatever the switch says.
    return m_backFaceCulling && !m_wireframe && !m_xRayShading && m_lightingEnabled;
}

void GLWidget::refresh(bool immediate)
{
    if (!m_glWindow)
        return;
    // repaint draws at once; update schedules one paint and merges several requests into it.
    if (immediate)
        m_glWindow->repaint();
    else
        m_glWindow->update();
}

void GLWidget::setUpdatesEnabledInvokable(bool enable)
{
    QWidget::setUpdatesEnabled(enable);
}

void GLWidget::setAnimateClipPlane(bool enabled)
{
    m_animateClipPlane = enabled;
}

void GLWidget::setAnimateZoom(bool enabled)
{
    m_animateZoom = enabled;
}

void GLWidget::setAnimationDuration(int duration)
{
    m_animationDuration = duration;
}

void GLWidget::setAnimationEnabled(bool enabled)
{
    // Nothing changes when the state is already as asked. The duration is read only here, so
    // setAnimationDuration takes effect for the next animation made.
    if (enabled == (m_animation != nullptr))
        return;
    if (enabled) {
        m_animation = new QPropertyAnimation(this, "Animation", this);
        m_animation->setDuration(m_animationDuration);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QPropertyAnimation::valueChanged, this, &GLWidget::animationRefresh);
        connect(m_animation, &QPropertyAnimation::finished, this, &GLWidget::animationRefresh);
    } else {
        // animateFlush runs while m_animation still points at the animation. Disconnecting first
        // keeps its later signals from reaching animationRefresh, and deleteLater leaves the
        // deletion to the event loop.
        animateFlush(false);
        m_animation->disconnect(this);
        m_animation->deleteLater();
        m_animation = nullptr;
    }
}

void GLWidget::setAxis3DEnabled(bool enabled)
{
    m_axis3DEnabled = enabled;
}

void GLWidget::setMultiSampling(bool enabled)
{
    // Compared with what the surface was granted, so asking again after the display refused
    // samples rebuilds and tries again.
    if (multiSampling() == enabled)
        return;
    // Teardown order: take the surface out of the layout, make its context current, free its
    // display list and objects, and only then destroy it.
    layout()->removeWidget(m_glWindow.get());
    m_glWindow->makeCurrent();
    freeDisplayList();
    // note: the old context's objects go with it current. A grab's framebuffer object kept
    // alive would pass for bound in the next context (both name framebuffer 0).
    releaseSurfaceObjects();
    m_glWindow.reset();
    // initializeGL must run again for the new context, which rebuilds the programs and the axis
    // buffer.
    m_glInitialized = false;
    m_drawnFrame = FrameCamera();
    createGLWindow(glFormat(enabled));
    makeCurrent();
    // The process-wide entry points are resolved again in the new context.
    resolveQueryFunctions(m_glWindow->context());
    refresh();
}

void GLWidget::setSceneCenter(QVector3D center)
{
    m_camera.sceneCenter = center;
}

void GLWidget::setSceneRadius(float radius)
{
    const float tiny = 1e-5f;
    // radiusScale follows the radius in proportion: going from radius 2 to 4 with radiusScale 3
    // gives 6. When either radius is within 1e-5 of zero the scaling is skipped, which avoids
    // dividing by zero.
    if (std::fabs(m_camera.sceneRadius) > tiny && std::fabs(radius) > tiny)
        m_camera.radiusScale *= radius / m_camera.sceneRadius;
    m_camera.sceneRadius = radius;
}

void GLWidget::setFieldOfView(float fieldOfView)
{
    m_camera.fieldOfView = fieldOfView;
    refresh();
}

void GLWidget::setFieldOfViewD(int degrees)
{
    // 0.017453292 is pi / 180, so 45 degrees give about 0.785 radians.
    m_camera.fieldOfView = float(degrees * 0.017453292f);
    refresh();
}

void GLWidget::setHorizontalFieldOfView(float fieldOfView)
{
    // Turns a horizontal angle into the vertical one that is stored. With aspectRatio() of 2, 90
    // degrees (tan 45 = 1) give 2 atan(0.5), about 0.927 radians or 53.1 degrees.
    m_camera.fieldOfView = float(2.0 * std::atan(std::tan(fieldOfView / 2.0) / aspectRatio()));
    refresh();
}

void GLWidget::setCameraPosition(QVector3D position)
{
    m_camera.position = position;
}

void GLWidget::setCameraOrientation(QQuaternion orientation)
{
    m_camera.orientation = orientation;
}

void GLWidget::setViewState(ViewState viewState)
{
    setViewState(viewState, false);
}

void GLWidget::setRotationCenter(QVector3D center)
{
    m_rotationCenter = center;
}

void GLWidget::setLines(bool enabled)
{
    m_lines = enabled;
    refresh();
}

void GLWidget::setHiddenLines(bool enabled)
{
    m_hiddenLines = enabled;
    refresh();
}

void GLWidget::setWireframe(bool enabled)
{
    m_wireframe = enabled;
    refresh();
}

void GLWidget::setShaders(bool enabled)
{
    m_shaders = enabled;
    refresh();
}

void GLWidget::setXRayShading(bool enabled)
{
    m_xRayShading = enabled;
    refresh();
}

void GLWidget::setLightingEnabled(bool enabled)
{
    m_lightingEnabled = enabled;
    refresh();
}

void GLWidget::setBackFaceCulling(bool enabled)
{
    m_backFaceCulling = enabled;
    refresh();
}

void GLWidget::setUseDisplayLists(bool)
{
    // Scene passes are always drawn directly.
}

void GLWidget::setLockedView(bool enabled)
{
    m_lockedView = enabled;
}

void GLWidget::setMouseWrapAround(bool enabled)
{
    m_mouseWrapAround = enabled;
}

void GLWidget::setMouseZoomInverted(bool enabled)
{
    m_mouseZoomInverted = enabled;
}

void GLWidget::setClipHighlight(float z)
{
    m_clipHighlight = z;
    refresh();
}

void GLWidget::setClipDirection(Clip::Direction type)
{
    m_clipDirection = type;
    refresh();
}

void GLWidget::setClipOffset(double z)
{
    m_clipOffset = z;
    refresh();
}

void GLWidget::setDelayedMouseTimerInterval(int msec)
{
    m_delayedMouseTimer->setInterval(msec);
}

void GLWidget::setMouseSelect(bool enabled)
{
    m_mouseSelect = enabled;
    // Only the cursor shown changes; m_currentCursor still points at the default one.
    if (m_currentCursor == &m_defaultCursor)
        setCursor(enabled ? m_crosshairCursor : m_defaultCursor);
}

void GLWidget::setModelCursors(bool enabled)
{
    if (m_modelCursors == enabled)
        return;
    m_modelCursors = enabled;
    // Queued, so updateCursor runs from the event loop after this returns. Because it is called by
    // name, it must be a slot or invokable.
    QMetaObject::invokeMethod(this, "updateCursor", Qt::QueuedConnection);
}

void GLWidget::setBackgroundBottomColor(QColor color)
{
    m_backgroundBottomColor = color;
}

void GLWidget::setBackgroundTopColor(QColor color)
{
    m_backgroundTopColor = color;
}

void GLWidget::setEdgeColor(QColor color)
{
    m_edgeColor = color;
}

void GLWidget::setAltFillColor(QColor color)
{
    m_altFillColor = color;
}

void GLWidget::setFillColor(QColor color)
{
    m_fillColor = color;
}

void GLWidget::setBackFillColor(QColor color)
{
    m_backFillColor = color;
}

void GLWidget::setOffsideFillColor(QColor color)
{
    m_offsideFillColor = color;
}

void GLWidget::freeDisplayList()
{
    // Needs the context that made the list to be current; 0 means no list.
    if (m_displayList != 0) {
        glDeleteLists(m_displayList, 1);
        m_displayList = 0;
    }
}

void GLWidget::setGLColor(const QColor &color, GLenum face, bool material)
{
    const GLfloat values[4] = {GLfloat(color.redF()), GLfloat(color.greenF()), GLfloat(color.blueF()),
                               GLfloat(color.alphaF())};
    // A back-only colour sets only the material and leaves the current colour alone.
    if (face != GL_BACK)
        glColor4fv(values);
    if (material)
        glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, values);
}

void GLWidget::qglColor(const QColor &color)
{
    m_glWindow->qglColor(color);
}

void GLWidget::makeCurrent()
{
    // While an offscreen pixel buffer exists it is made current instead of the window.
    if (m_offscreenPixelBuffer)
        m_offscreenPixelBuffer->makeCurrent();
    else if (m_glWindow)
        m_glWindow->makeCurrent();
}

void GLWidget::swapBuffers()
{
    m_glWindow->swapBuffers();
}

void GLWidget::setAutoBufferSwap(bool enabled)
{
    m_glWindow->setAutoBufferSwap(enabled);
}

// ---------------------------------------------------------------------------------------------
// Shader programs and GL set-up

void GLWidget::initializeGL()
{
    const GLfloat specular[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    // Specular and shininess apply to both faces, and two-sided lighting lights back faces with
    // their own material.
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    buildShaderPrograms();

    // Dropped before a new one is made, so the old framebuffer object goes while this context is
    // current.
    m_axisDepthBuffer.reset();
    if (QGLFramebufferObject::hasOpenGLFramebufferBlit()) {
        const auto attachment =
            gpuVendor() == GpuAti ? QGLFramebufferObject::CombinedDepthStencil : QGLFramebufferObject::Depth;
        m_axisDepthBuffer.reset(
            new QGLFramebufferObject(m_axisBufferRect.size(), attachment, GL_TEXTURE_2D, GL_RGBA8));
    } else {
        // Without blitting, the depth is kept in memory instead: 4 bytes per pixel, 65 536 bytes
        // for the 128 by 128 rect.
        m_axisDepthPixels.resize(m_axisBufferRect.width() * m_axisBufferRect.height() * 4);
    }
    // Building programs can leave errors pending (Qt's geometry-shader set-up on Mesa); they are
    // not the frame's.
    QGL::glErrors();
    m_glInitialized = true;
    m_drawnFrame = FrameCamera();
    // Set to true after each initialisation of a context.
    setProperty("FirstPaint", true);
}

namespace {

// Adds the shaders (stopping at the first that fails) and links when all were added.
bool buildProgram(QGLShaderProgram *program, const QList<QPair<QGLShader::ShaderType, QString>> &sources)
{
    // Compiler messages are silenced only while building, so reportLinkFailure's warning
    // afterwards still reaches the log.
    SilentMessages silence;
    for (const auto &source : sources) {
        if (!program->addShaderFromSourceCode(source.first, source.second))
            return false;
    }
    // Linking is tried only when every shader compiled.
    return program->link();
}

void reportLinkFailure(const QGLShaderProgram *program)
{
    // Also warns for a program that never got to linking because a shader failed to compile.
    if (!program->isLinked())
        qWarning() << "QGLShader::link:[" << program->objectName() << "]:" << program->log();
}

} // namespace

void GLWidget::buildShaderPrograms()
{
    // Every program is made whatever the GL version, so these pointers are non-null after this
    // runs; a program that could not be built stays unlinked.
    const auto create = [this](std::unique_ptr<QGLShaderProgram> &program, const char *name) {
        program.reset(new QGLShaderProgram(m_glWindow->context(), this));
        program->setObjectName(QLatin1String(name));
    };

    create(m_wireframeShaderProgram, "wireframeShaderProgram");
    // The geometry-shader wireframe program is built only on GL 3.2 and not on Intel; elsewhere it
    // has no shaders and stays unlinked.
    if (hasOpenGL32() && gpuVendor() != GpuIntel) {
        {
            // This scope ends before reportLinkFailure, so that warning is not silenced.
            SilentMessages silence;
            const QPair<QGLShader::ShaderType, const char *> files[] = {
                {QGLShader::Vertex, "wireframe.vert"},
                {QGLShader::Fragment, "wireframe.frag"},
                {QGLShader::Geometry, "wireframe.geom"}};
            bool added = true;
            for (const auto &file : files) {
                added = m_wireframeShaderProgram->addShaderFromSourceFile(
                    file.first, QStringLiteral(":/resources/shaders/") + QLatin1String(file.second));
                if (!added)
                    break;
            }
            if (added) {
                // Geometry input and output types are set before linking, which fixes them in the
                // program.
                m_wireframeShaderProgram->setGeometryInputType(GL_TRIANGLES);
                m_wireframeShaderProgram->setGeometryOutputType(GL_TRIANGLE_STRIP);
                m_wireframeShaderProgram->link();
            }
        }
        reportLinkFailure(m_wireframeShaderProgram.get());
    }

    struct TwoStage
    {
        std::unique_ptr<QGLShaderProgram> &program;
        const char *name;
        const char *vertex;
        const char *fragment;
    };
    const TwoStage programs[] = {
        {m_fixedShaderProgram, "fixedShaderProgram", "fixed.vert", "fixed.frag"},
        {m_fixedColorShaderProgram, "fixedColorShaderProgram", "fixed_color.vert", "fixed_color.frag"},
        {m_xRayShaderProgram, "xRayShaderProgram", "xray.vert", "xray.frag"}};
    for (const TwoStage &entry : programs) {
        create(entry.program, entry.name);
        // Below GL 2.0 the program exists but gets no shaders.
        if (!hasOpenGL20())
            continue;
        const QString vertex = readResourceText(QLatin1String(entry.vertex));
        const QString fragment = readResourceText(QLatin1String(entry.fragment));
        const auto rewritten = [&] {
            return QList<QPair<QGLShader::ShaderType, QString>>{
                {QGLShader::Vertex, rewriteVertexSource(vertex)},
                {QGLShader::Fragment, rewriteFragmentSource(fragment)}};
        };
        // On GL 3.2 the sources go in as written first. If that fails, the shaders are removed and
        // the rewritten sources are tried. Below 3.2 only the rewritten ones are tried.
        if (hasOpenGL32()) {
            if (!buildProgram(entry.program.get(),
                              {{QGLShader::Vertex, vertex}, {QGLShader::Fragment, fragment}})) {
                entry.program->removeAllShaders();
                buildProgram(entry.program.get(), rewritten());
            }
        } else {
            buildProgram(entry.program.get(), rewritten());
        }
        reportLinkFailure(entry.program.get());
    }
}

// ---------------------------------------------------------------------------------------------
// Picking

void GLWidget::setOcclusionQueryAvailable(bool available)
{
    // Stays false unless every query entry point is resolved, whatever is asked.
    m_occlusionQueryAvailable = available && queries().complete();
}

void GLWidget::beginPicking(int count, const QRectF &rect)
{
    // A count of zero or less starts nothing, and no attributes are pushed.
    if (count <= 0)
        return;
    setProperty("Picking", true);
    // The picking pass draws into the window's buffers.
    m_drawnFrame = FrameCamera();
    const auto enableClipPlanes = [this] {
        if (m_clipDirection != Clip::NoClip)
            QGL::glEnableClipPlanes(clipPlaneEquations());
    };
    const auto identity = [] {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    };

    // A rect of zero size selects colour mode; m_pickingActive false marks that mode for the item
    // and end calls.
    if (rect.width() == 0 && rect.height() == 0) {
        // Colour mode: item i is drawn in the opaque colour 0xFFFFFF - i.
        const int existing = m_pickIds.size();
        // Ids only grow here, and endPicking clears them. Item 0 is drawn in 0xFFFFFF and item 1
        // in 0xFFFFFE, once beginPickItem adds the opaque alpha.
        if (existing < count) {
            m_pickIds.resize(count);
            for (int i = existing; i < count; ++i)
                m_pickIds[i] = 0xFFFFFFFFu - GLuint(i);
        }
        makeCurrent();
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
        identity();
        setupProjection();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        // The fixed colour program is bound only with shaders on and when it linked; otherwise
        // colours go through glColor.
        if (m_shaders && m_fixedColorShaderProgram && m_fixedColorShaderProgram->isLinked() &&
            m_fixedColorShaderProgram->bind())
            m_boundProgramId = m_fixedColorShaderProgram->programId();
        enableClipPlanes();
        setShaderUniforms();
        m_pickingActive = false;
        return;
    }

    makeCurrent();
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    // Depth testing is off, so hidden items are counted too.
    glDisable(GL_DEPTH_TEST);
    identity();
    setupProjection();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    enableClipPlanes();
    const auto applyPickMatrix = [this, &rect] {
        glMatrixMode(GL_PROJECTION);
        GLint viewport[4];
        GLdouble projection[16];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glLoadIdentity();
        // gluPickMatrix wants the centre of the region in window coordinates, where y runs upward.
        // A rect (10, 20, 4, 6) in a widget 100 high gives the centre (12, 77) and a size of 4 by
        // 6.
        gluPickMatrix(rect.x() + rect.width() / 2.0, height() - (rect.y() + rect.height() / 2.0),
                      rect.width(), rect.height(), viewport);
        // The pick matrix is put in front of the projection that was already set up.
        glMultMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
    };
    if (m_occlusionQueryAvailable) {
        applyPickMatrix();
        m_pickIds.resize(count);
        // One query id per item.
        queries().genQueries(count, m_pickIds.data());
    } else {
        // Four words per item: one hit record holding a names count, the minimum and maximum depth
        // and one name. GL needs the buffer set before GL_SELECT is entered.
        m_pickIds.resize(4 * count);
        glDisable(GL_LIGHTING);
        glSelectBuffer(m_pickIds.size(), m_pickIds.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        applyPickMatrix();
    }
    m_pickingActive = true;
}

void GLWidget::beginPickItem(int index)
{
    // An index outside the ids is ignored.
    if (index < 0 || index >= m_pickIds.size())
        return;
    if (!m_pickingActive) {
        // Pushing the current colour lets endPickItem restore it.
        glPushAttrib(GL_CURRENT_BIT);
        const QColor color = QColor::fromRgb(QRgb(m_pickIds[index] | 0xFF000000u));
        if (m_fixedColorShaderProgram && m_boundProgramId != 0 &&
            m_boundProgramId == m_fixedColorShaderProgram->programId())
            m_fixedColorShaderProgram->setUniformValue("color", color);
        else
            setGLColor(color, GL_FRONT_AND_BACK, false);
    } else if (m_occlusionQueryAvailable) {
        queries().beginQuery(GL_SAMPLES_PASSED, m_pickIds[index]);
    } else {
        glPushName(GLuint(index));
    }
}

void GLWidget::endPickItem()
{
    if (m_pickIds.isEmpty())
        return;
    // Undoes what beginPickItem did in the same mode.
    if (!m_pickingActive)
        glPopAttrib();
    else if (m_occlusionQueryAvailable)
        queries().endQuery(GL_SAMPLES_PASSED);
    else
        glPopName();
}

QVector<GLuint> GLWidget::pickedItems()
{
    QVector<GLuint> hits;
    // Colour mode gives no hits here.
    if (!m_pickingActive || m_pickIds.isEmpty())
        return hits;
    if (m_occlusionQueryAvailable) {
        makeCurrent();
        glFinish();
        GLint available = 0;
        // After glFinish only the last query is waited on, and then every result is read. An
        // item's index is a hit when its query counted samples.
        while (!available)
            queries().getQueryObjectiv(m_pickIds.last(), GL_QUERY_RESULT_AVAILABLE, &available);
        for (int i = 0; i < m_pickIds.size(); ++i) {
            GLuint samples = 0;
            queries().getQueryObjectuiv(m_pickIds[i], GL_QUERY_RESULT, &samples);
            if (samples != 0)
                hits << GLuint(i);
        }
        return hits;
    }
    // glRenderMode leaves selection mode and returns the number of hit records.
    const GLint records = glRenderMode(GL_RENDER);
    // Selection mode ends here; a zero or negative count (overflow) gives nothing.
    int at = 0;
    // Each record is a names count, two depth words and then the names; the bounds checks stop at
    // the end of the buffer. Two records [1, d, d, 5, 1, d, d, 7] give hits 5 and 7.
    for (GLint r = 0; r < records && at < m_pickIds.size(); ++r) {
        const GLuint names = m_pickIds[at];
        at += 3;
        for (GLuint n = 0; n < names && at < m_pickIds.size(); ++n)
            hits << m_pickIds[at++];
    }
    // Tells endPicking not to leave selection mode a second time.
    m_selectionEnded = true;
    return hits;
}

void GLWidget::endPicking()
{
    if (m_pickIds.isEmpty())
        return;
    makeCurrent();
    if (m_pickingActive && m_occlusionQueryAvailable) {
        // The query ids are deleted in the current context.
        queries().deleteQueries(m_pickIds.size(), m_pickIds.constData());
    } else if (m_pickingActive && !m_selectionEnded) {
        // GL still writes hit records into the buffer while selection mode lasts: leave it before
        // the buffer goes, or later frames draw nothing and GL writes into freed memory.
        glRenderMode(GL_RENDER);
    }
    // Matches the glPushAttrib of beginPicking.
    glPopAttrib();
    if (m_fixedColorShaderProgram && m_boundProgramId != 0 &&
        m_boundProgramId == m_fixedColorShaderProgram->programId()) {
        m_fixedColorShaderProgram->release();
        m_boundProgramId = 0;
    }
    setShaderUniforms();
    m_pickIds.clear();
    // squeeze releases the buffer's memory.
    m_pickIds.squeeze();
    m_pickingActive = false;
    m_selectionEnded = false;
    setProperty("Picking", false);
    // The picking pass drew into the window's buffers, so a repaint is scheduled.
    refresh(false);
}
