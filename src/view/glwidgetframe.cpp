/*
 * Draws each frame in paintGL: a gradient background, then the scene through passes chosen by the
 * lighting, x-ray, line and shader settings, then overlays in a depth range in front of the scene.
 * Every pass ends in renderScenePass, which binds a shader program, sets its uniforms from the
 * widget's colours and clip state and emits renderScene; the passes change m_lines, m_wireframe
 * and the RenderingLines property around that call. When the GrabFrameBuffer property is set, the
 * frame goes to an offscreen framebuffer or the window, and is read back with opaque alpha and
 * emitted through frameBufferReady. The frame's size and camera are recorded so the camera code
 * can tell whether the depth buffer still matches.
 */
#include "view/glwidget.h"

#include "view/glscope.h"
#include "view/glwindow.h"
#include "view/viewlog.h"

#include <QElapsedTimer>
#include <QGLFramebufferObject>
#include <QGLPixelBuffer>
#include <QGLShaderProgram>

#include <GL/glu.h>

// Frame rendering: background, passes, shader uniforms, clip planes, and the offscreen grab.

namespace {

// Pushes attribute groups for the lifetime of the guard.
class PushAttrib
{
public:
    // Pops when the scope ends, so an early return inside a pass still restores the state; copying
    // is deleted because a copy would pop a second time.
    explicit PushAttrib(GLbitfield mask) { glPushAttrib(mask); }
    ~PushAttrib() { glPopAttrib(); }
    PushAttrib(const PushAttrib &) = delete;
    PushAttrib &operator=(const PushAttrib &) = delete;
};

QString errorText(GLenum code)
{
    // gluErrorString gives Latin-1 text for a GL error code.
    return QString::fromLatin1(reinterpret_cast<const char *>(gluErrorString(code)));
}

void setColorMask(bool enabled)
{
    const GLboolean value = enabled ? GL_TRUE : GL_FALSE;
    // One flag for all four channels; false lets a pass write depth only.
    glColorMask(value, value, value, value);
}

} // namespace

void GLWidget::paintGL()
{
    QElapsedTimer frameTimer;
    // Timing is measured only when the timing log category is enabled.
    const bool timed = lcTiming().isDebugEnabled();
    if (timed)
        frameTimer.start();
    clearTextLabels();
    const bool grab = property("GrabFrameBuffer").toBool();
    // A requested grab sends the whole frame, background included, to an offscreen buffer of the
    // widget's size; pixel buffers are not allowed here.
    if (grab)
        beginOffscreenBuffer(-1, -1, false);

    // Background: a gradient quad that covers the whole colour buffer, so only depth is cleared.
    glClear(GL_DEPTH_BUFFER_BIT);
    // Identity matrices make the quad's corners (-1, -1) to (1, 1) the window's corners.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // With depth writes off, the background leaves the cleared far depth, which pixelRay reads as
    // no surface.
    glDepthMask(GL_FALSE);
    glBegin(GL_QUADS);
    // Bottom colour on the two lower vertices and top colour on the two upper ones give a vertical
    // gradient.
    setGLColor(m_backgroundBottomColor, GL_FRONT_AND_BACK, false);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    setGLColor(m_backgroundTopColor, GL_FRONT_AND_BACK, false);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glDepthMask(GL_TRUE);

    // Emitted before setupProjection, so the matrices are built from whatever the handlers set.
    emit configureScene(this);
    setupProjection();
    // A grab that got an offscreen buffer leaves the window's depth buffer as it was.
    const bool toWindow = !grab || !drawsOffscreen();

    // m_painting keeps settleCamera and animationRefresh from loading matrices or redrawing during
    // the scene passes.
    m_painting = true;
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
    if (multiSampling())
        glEnable(GL_MULTISAMPLE);
    // The scene fills depth [m_minDepth, 1]; the range in front is left for overlays.
    glDepthRange(m_minDepth, 1.0);
    emit preRenderScene(this);
    renderPasses();
    emit postRenderScene(this);
    glPopAttrib();

    // Overlays lie in front of the scene through their own depth range, without a depth clear.
    glPushAttrib(GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT);
    // Overlays use [0, m_minDepth], in front of every scene depth, and do not write depth, so
    // depth reads after the frame see only the scene.
    glDepthRange(0.0, m_minDepth);
    glDepthMask(GL_FALSE);
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_STIPPLE_BIT | GL_LIGHTING_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    renderFrame();
    // renderFrame draws under the pushed state; lighting is turned off before the renderOverlay
    // handlers draw.
    glDisable(GL_LIGHTING);
    emit renderOverlay(this);
    glPopAttrib();
    // m_painting ends before paintOverlay, which runs under the outer push only.
    m_painting = false;
    paintOverlay();
    glPopAttrib();

    // The grab reads the frame before swapBuffers.
    if (grab)
        grabFrame();
    swapBuffers();
    glFinish();
    // Only a frame whose depth reached the window updates m_drawnFrame, which isSettled and
    // settleCamera compare against.
    if (toWindow)
        m_drawnFrame = frameCamera();
    if (timed)
        qCDebug(lcTiming, "frame drawn in %.1f ms, %dx%d", frameTimer.nsecsElapsed() / 1e6, width(),
                height());

    // On the first paint with the GpuChromium vendor value, resizeGL runs once more for the same
    // size.
    if (property("FirstPaint").toBool()) {
        setProperty("FirstPaint", QVariant());
        if (gpuVendor() == GpuChromium)
            resizeGL(width(), height());
    }
}

void GLWidget::renderPasses()
{
    // Unlit: a single pass in the edge colour.
    if (!m_lightingEnabled) {
        setGLColor(m_edgeColor, GL_FRONT_AND_BACK, false);
        renderScenePass();
        return;
    }
    if (m_xRayShading) {
        renderXRayPasses();
        return;
    }
    // With lines, shaders and a linked wireframe program, that program draws fill and edges;
    // otherwise a lit fill pass runs and, if lines are on, a separate edge pass.
    if (m_lines && m_shaders && m_wireframeShaderProgram && m_wireframeShaderProgram->isLinked()) {
        renderWireframeProgramPasses();
    } else {
        renderLitFillPass();
        if (m_lines)
            renderEdgePass();
    }
    // The passes may leave line polygon mode set; fill is restored for what follows.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void GLWidget::renderXRayPasses()
{
    glEnable(GL_LIGHTING);
    setGLColor(m_fillColor, GL_FRONT_AND_BACK, true);
    if (m_lines) {
        // While set, renderScenePass's non-x-ray path binds the single-colour program.
        setProperty("RenderingLines", true);
        {
            PushAttrib attributes(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_POLYGON_BIT);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glDisable(GL_LIGHTING);
            // Edges are drawn with the depth test off, so they show through the whole model; with
            // wireframe the blend weights both source and destination by the source alpha.
            glDisable(GL_DEPTH_TEST);
            if (m_wireframe)
                glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA);
            renderScenePass();
        }
        setProperty("RenderingLines", false);
    }
    // A wireframe view skips the fill pass.
    if (!m_wireframe)
        renderScenePass();
}

void GLWidget::renderWireframeProgramPasses()
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    setGLColor(m_fillColor, GL_FRONT_AND_BACK, true);
    PushAttrib attributes(GL_ENABLE_BIT);
    const bool cull = cullsBackFaces();
    if (cull) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    }
    // The back-face material is set apart from the fill colour used for both sides above.
    setGLColor(m_backFillColor, GL_BACK, true);
    // The program draws fill and edges together in one pass.
    if (!m_hiddenLines && !m_wireframe)
        renderScenePass();
    else
        renderLinesOverFill(cull);
}

void GLWidget::renderLinesOverFill(bool culled)
{
    // Saved because the passes below overwrite them, and renderScenePass reads them to pick and
    // configure the program.
    const bool lines = m_lines;
    const bool wireframe = m_wireframe;
    m_lines = false;
    // Fill only; with m_wireframe set, renderFillScenePass writes depth without colour.
    renderFillScenePass();
    if (culled)
        glDisable(GL_CULL_FACE);
    // Lines then go over everything as wireframe with the depth test off, and the flags are
    // restored afterwards.
    glDisable(GL_DEPTH_TEST);
    m_lines = true;
    m_wireframe = true;
    renderScenePass();
    m_lines = lines;
    m_wireframe = wireframe;
}

void GLWidget::renderLitFillPass()
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    setGLColor(m_fillColor, GL_FRONT_AND_BACK, true);
    PushAttrib attributes(GL_ENABLE_BIT);
    if (m_lines) {
        // Pushes the fill back in depth, so the edge pass drawn later on the same surfaces passes
        // the depth test.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.5f, 1.0f);
    }
    if (cullsBackFaces()) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    }
    setGLColor(m_backFillColor, GL_BACK, true);
    renderFillScenePass();
}

void GLWidget::renderEdgePass()
{
    setProperty("RenderingLines", true);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    setGLColor(m_edgeColor, GL_FRONT_AND_BACK, true);
    {
        PushAttrib attributes(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        // Wireframe and hidden-line modes draw edges with the depth test off; wireframe also
        // blends by source alpha.
        if (m_wireframe) {
            glDisable(GL_DEPTH_TEST);
            glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA);
        } else if (m_hiddenLines) {
            glDisable(GL_DEPTH_TEST);
        }
        renderScenePass();
    }
    setProperty("RenderingLines", false);
}

void GLWidget::renderFillScenePass()
{
    if (m_wireframe) {
        // Colour writes are masked, so a wireframe fill writes only depth; the push restores the
        // mask.
        PushAttrib colors(GL_COLOR_BUFFER_BIT);
        setColorMask(false);
        renderScenePass();
    } else {
        renderScenePass();
    }
}

void GLWidget::renderScenePass()
{
    QGL::glErrors();
    // Clip planes start off and are enabled below only inside a push when clipping is set.
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_CLIP_PLANE1);

    const auto enableClipPlanes = [this] { QGL::glEnableClipPlanes(clipPlaneEquations()); };

    if (m_xRayShading && m_xRayShaderProgram && m_xRayShaderProgram->isLinked()) {
        // Runs the scene twice with the x-ray program: first with colour writes off, then with
        // colour on, the depth test off and additive blending (source alpha, one).
        PushAttrib attributes(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        setColorMask(false);
        // m_boundProgramId tells setShaderUniforms and the release below which program is live; if
        // binding fails it stays as it was.
        if (m_xRayShaderProgram->bind())
            m_boundProgramId = m_xRayShaderProgram->programId();
        setShaderUniforms();
        const bool clipped = m_clipDirection != Clip::NoClip;
        if (clipped) {
            // The clip enables are pushed separately, so they are undone before the outer state.
            glPushAttrib(GL_ENABLE_BIT);
            enableClipPlanes();
        }
        {
            // Depth first, so that only the nearest layer of the shell blends in.
            QGL::PushMatrix matrix;
            emit renderScene(this);
        }
        glDisable(GL_DEPTH_TEST);
        setColorMask(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_BLEND);
        {
            QGL::PushMatrix matrix;
            emit renderScene(this);
        }
        if (clipped)
            glPopAttrib();
        m_xRayShaderProgram->release();
        m_boundProgramId = 0;
        return;
    }

    PushAttrib attributes(GL_ENABLE_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    QGL::PushMatrix matrix;
    bool programBound = false;
    // Shaders are used only when both fixed programs are linked. The wireframe program wins when
    // lines are on, and the colour program is used during edge passes.
    if (m_shaders && m_fixedShaderProgram && m_fixedShaderProgram->isLinked() && m_fixedColorShaderProgram &&
        m_fixedColorShaderProgram->isLinked()) {
        QGLShaderProgram *program = m_fixedShaderProgram.get();
        if (m_lines && m_wireframeShaderProgram && m_wireframeShaderProgram->isLinked())
            program = m_wireframeShaderProgram.get();
        else if (property("RenderingLines").toBool())
            program = m_fixedColorShaderProgram.get();
        if (program->bind()) {
            m_boundProgramId = program->programId();
            programBound = true;
        }
        setShaderUniforms();
    }
    const bool clipped = m_clipDirection != Clip::NoClip;
    if (clipped) {
        glPushAttrib(GL_ENABLE_BIT);
        enableClipPlanes();
    }
    emit renderScene(this);
    if (clipped)
        glPopAttrib();
    // Releases whichever of the three programs was bound, found by its id.
    if (programBound && m_boundProgramId != 0) {
        for (QGLShaderProgram *program :
             {m_fixedShaderProgram.get(), m_fixedColorShaderProgram.get(), m_wireframeShaderProgram.get()}) {
            if (program && program->programId() == m_boundProgramId) {
                program->release();
                break;
            }
        }
        m_boundProgramId = 0;
    }
}

QVector<double> GLWidget::clipPlaneEquations() const
{
    // Coefficients (a, b, c, d) of planes normal to z; GL keeps points where the equation is >= 0.
    // FromTop keeps z <= offset, FromBottom keeps z >= offset, and Slab keeps a band of height
    // clipHighlight about offset. E.g. offset 2, highlight 1 keeps 1.5 <= z <= 2.5.
    const double o = m_clipOffset;
    const double h = m_clipHighlight;
    switch (m_clipDirection) {
    case Clip::FromTop:
        return {0.0, 0.0, -1.0, o};
    case Clip::FromBottom:
        return {0.0, 0.0, 1.0, -o};
    case Clip::Slab:
        return {0.0, 0.0, -1.0, o + h / 2.0, 0.0, 0.0, 1.0, h / 2.0 - o};
    default:
        return {0.0, 0.0, 0.0, 0.0};
    }
}

QVector<QVector4D> GLWidget::clipPlanes() const
{
    // The same planes in eye coordinates for the shaders: n is the world z axis as the camera's
    // model-view turns it (its third column), and the d terms subtract the camera's z.
    const QVector3D n = m_modelViewMatrix.column(2).toVector3D();
    const float o = float(m_clipOffset);
    const float h = m_clipHighlight;
    const float s = m_camera.position.z();
    // Always two planes; an unused one stays all zero.
    QVector<QVector4D> planes(2);
    switch (m_clipDirection) {
    case Clip::FromTop:
        planes[0] = QVector4D(-n, o - s);
        break;
    case Clip::FromBottom:
        planes[0] = QVector4D(n, s - o);
        break;
    case Clip::Slab:
        planes[0] = QVector4D(-n, h / 2 + o - s);
        planes[1] = QVector4D(n, h / 2 + s - o);
        break;
    default:
        break;
    }
    return planes;
}

void GLWidget::setShaderUniforms()
{
    // Nothing is bound, so there is no program to set.
    if (m_boundProgramId == 0)
        return;
    const QVector<QVector4D> planes = clipPlanes();
    const auto isBound = [this](const std::unique_ptr<QGLShaderProgram> &program) {
        return program && program->programId() == m_boundProgramId;
    };
    const GLfloat lineWidth = 1.3f;
    if (isBound(m_fixedShaderProgram)) {
        m_fixedShaderProgram->setUniformValue("lighting", bool(glIsEnabled(GL_LIGHTING)));
        m_fixedShaderProgram->setUniformValueArray("clipPlane", planes.constData(), planes.size());
    }
    if (isBound(m_fixedColorShaderProgram)) {
        m_fixedColorShaderProgram->setUniformValue("color", m_edgeColor);
        m_fixedColorShaderProgram->setUniformValueArray("clipPlane", planes.constData(), planes.size());
    }
    if (isBound(m_wireframeShaderProgram)) {
        m_wireframeShaderProgram->setUniformValue("backFillColor", m_backFillColor);
        m_wireframeShaderProgram->setUniformValue("lighting", bool(glIsEnabled(GL_LIGHTING)));
        m_wireframeShaderProgram->setUniformValue("wireColor", m_edgeColor);
        m_wireframeShaderProgram->setUniformValue("wireframe", m_lines);
        m_wireframeShaderProgram->setUniformValue("fill", !m_wireframe);
        m_wireframeShaderProgram->setUniformValue("lineWidth", lineWidth);
        m_wireframeShaderProgram->setUniformValueArray("clipPlane", planes.constData(), planes.size());
    }
    if (isBound(m_xRayShaderProgram)) {
        m_xRayShaderProgram->setUniformValue("backFillColor", m_backFillColor);
        m_xRayShaderProgram->setUniformValue("edgeFalloff", GLfloat(1.0f));
        m_xRayShaderProgram->setUniformValueArray("clipPlane", planes.constData(), planes.size());
        m_xRayShaderProgram->setUniformValue("clipHighlight", GLfloat(m_clipHighlight));
    }
}

void GLWidget::switchToFixedProgram()
{
    // Acts only when the wireframe program is bound: it binds the fixed program and sets its
    // uniforms, or leaves nothing bound if that bind fails.
    if (!isWireframeProgramBound())
        return;
    m_wireframeShaderProgram->release();
    if (m_fixedShaderProgram && m_fixedShaderProgram->bind()) {
        m_boundProgramId = m_fixedShaderProgram->programId();
        setShaderUniforms();
    } else {
        m_boundProgramId = 0;
    }
}

void GLWidget::resizeGL(int width, int height)
{
    // Keeps m_axisViewRect's bottom edge on the widget's last row.
    m_axisViewRect.moveBottom(height - 1);
    glViewport(0, 0, width, height);
    refresh(false);
    emit viewResized(width, height);
}

// ---------------------------------------------------------------------------------------------
// Offscreen grab

void GLWidget::beginOffscreenBuffer(int width, int height, bool allowPixelBuffer)
{
    // -1 stands for the widget's own size.
    if (width < 0)
        width = this->width();
    if (height < 0)
        height = this->height();
    // Reset first, because endOffscreenBuffer pops only when this records a push.
    m_offscreenPushed = false;
    if (width == 0 || height == 0)
        return;
    GLenum pending = GL_NO_ERROR;
    const GLbitfield mask = GL_TRANSFORM_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT;
    if (hasGLExtension(QStringLiteral("GL_ARB_framebuffer_object"))) {
        QGL::glErrors();
        // The grab is drawn as the window is: with its samples, or none.
        const int samples = multiSampling() ? m_surfaceSamples : 0;
        const QSize size(width, height);
        // The framebuffer is reused while it is valid with the same sample count and size;
        // otherwise it is rebuilt.
        if (!m_offscreenFramebuffer || !m_offscreenFramebuffer->isValid() ||
            m_offscreenFramebuffer->format().samples() != samples || m_offscreenFramebuffer->size() != size) {
            QGLFramebufferObjectFormat format;
            format.setAttachment(QGLFramebufferObject::CombinedDepthStencil);
            format.setInternalTextureFormat(m_glWindow->format().testOption(QGL::AlphaChannel) ? GL_RGBA
                                                                                               : GL_RGB8);
            format.setTextureTarget(GL_TEXTURE_2D);
            format.setSamples(samples);
            // The old buffer is freed before the new one is made.
            m_offscreenFramebuffer.reset();
            m_offscreenFramebuffer.reset(new QGLFramebufferObject(size, format));
        }
        // Success needs a valid buffer, a bind and no GL error; on failure the buffer is dropped
        // and the next option is tried.
        if (m_offscreenFramebuffer->isValid() && m_offscreenFramebuffer->bind() &&
            (pending = glGetError()) == GL_NO_ERROR) {
            glPushAttrib(mask);
            m_offscreenPushed = true;
            return;
        }
        m_offscreenFramebuffer->release();
        m_offscreenFramebuffer.reset();
    }
    // Pixel buffers only when the caller allows them; a failed one hands the context back to the
    // window.
    if (allowPixelBuffer && QGLPixelBuffer::hasOpenGLPbuffers()) {
        QGL::glErrors();
        m_offscreenPixelBuffer.reset();
        m_offscreenPixelBuffer.reset(
            new QGLPixelBuffer(width, height, m_glWindow->format(), m_glWindow.get()));
        if (m_offscreenPixelBuffer->isValid() && m_offscreenPixelBuffer->makeCurrent() &&
            (pending = glGetError()) == GL_NO_ERROR) {
            glPushAttrib(mask);
            m_offscreenPushed = true;
            return;
        }
        m_offscreenPixelBuffer->doneCurrent();
        m_offscreenPixelBuffer.reset();
        m_glWindow->makeCurrent();
    }
    // With no offscreen buffer the frame goes to the window, but the attributes are still pushed
    // so endOffscreenBuffer's pop matches.
    glPushAttrib(mask);
    m_offscreenPushed = true;
    if (pending != GL_NO_ERROR)
        qWarning() << "Begin Offscreen Buffer generated an error:" << errorText(pending);
}

QImage GLWidget::grabOffscreenImage()
{
    QImage source;
    if (m_offscreenFramebuffer && m_offscreenFramebuffer->isValid())
        source = m_offscreenFramebuffer->toImage();
    else if (m_offscreenPixelBuffer && m_offscreenPixelBuffer->isValid())
        source = m_offscreenPixelBuffer->toImage();
    else
        return QImage();
    // The read-back bits are the buffer's colours whatever format Qt labels them with; only the
    // alpha is replaced, so no conversion may run on them.
    if (source.depth() != 32)
        source = source.convertToFormat(QImage::Format_ARGB32);
    QImage image(source.size(), QImage::Format_RGB32);
    // Only the alpha byte is forced opaque in each 32-bit pixel; the colour bits are copied as
    // read.
    const quint32 opaque = 0xff000000u;
    for (int y = 0; y < source.height(); ++y) {
        const quint32 *from = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        quint32 *to = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            to[x] = opaque | from[x];
    }
    return image;
}

void GLWidget::endOffscreenBuffer()
{
    // A zero-sized widget got no buffer and pushed nothing: popping would underflow the stack.
    if (m_offscreenPushed)
        glPopAttrib();
    m_offscreenPushed = false;
    if (m_offscreenFramebuffer)
        m_offscreenFramebuffer->release();
    if (m_offscreenPixelBuffer) {
        m_offscreenPixelBuffer->doneCurrent();
        m_offscreenPixelBuffer.reset();
        m_glWindow->makeCurrent();
    }
    const GLenum code = glGetError();
    if (code != GL_NO_ERROR)
        qWarning() << "End Offscreen Buffer generated an error:" << errorText(code);
}

bool GLWidget::drawsOffscreen() const
{
    // True while a bound framebuffer or any pixel buffer receives the drawing.
    return (m_offscreenFramebuffer && m_offscreenFramebuffer->isBound()) || m_offscreenPixelBuffer;
}

void GLWidget::grabFrame()
{
    // Checked before endOffscreenBuffer releases the buffers: an offscreen frame never reached the
    // window, so a visible window is refreshed afterwards.
    const bool wasShown = drawsOffscreen() && m_glWindow->isVisible();
    m_frameImage = grabOffscreenImage();
    endOffscreenBuffer();
    // Without an offscreen image, the window's own framebuffer is read.
    if (m_frameImage.isNull())
        m_frameImage = m_glWindow->grabFrameBuffer(false);
    // The request is cleared so the next frame is not grabbed.
    setProperty("GrabFrameBuffer", QVariant());
    emit frameBufferReady(m_frameImage);
    if (wasShown)
        refresh(false);
}
