// The scene in the window: framing, drawing the model through the display cache, the origin
// marker, the ruler, the hover read-out, the lay-flat pick, the clip controls and the actions that
// change the view.
#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "app/newsmodule.h"
#include "app/preferencesdialog.h"
#include "app/transformpanel.h"
#include "geom/core/affinemap.h"
#include "geom/core/util3d.h"
#include "geom/mesh/facetlocator.h"
#include "geom/mesh/stlmesh.h"
#include "ui_mainwindow.h"
#include "view/glwidget.h"

#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include <array>
#include <cmath>
#include <new>
#include <optional>

namespace {

const QColor rulerPointColor(255, 192, 64, 255);
const QColor rulerHoverColor(192, 192, 64, 255);
const QColor rulerLineColor(255, 32, 32, 255);
const QColor rulerLabelBackground(128, 128, 128, 64);
// The clip slider's resolution: its range spans the scene's height in this many steps each way.
constexpr int clipSliderScale = 1000000000;

// The z about which the clip slider moves the plane: the middle of the model's height, 0 without
// a model.
double clipCentre(const MainWindowPrivate &d)
{
    return d.mesh ? (double(d.sceneBounds.min().z) + double(d.sceneBounds.max().z)) * 0.5 : 0.0;
}

// The clip offset at the slider's upper or lower end: a full radius from the centre, so that the
// plane lies at or beyond the model's top or bottom (1 without a model).
double clipEnd(const MainWindowPrivate &d, bool upper)
{
    const double reach = d.mesh ? d.sceneRadius : 1.0;
    return clipCentre(d) + (upper ? reach : -reach);
}

// The clip offset for a value of the slider: at its ends clipEnd, between them the centre moved
// in units of the model's radius (the value itself without a model).
double clipOffsetAt(const MainWindowPrivate &d, int value)
{
    const QSlider *slider = d.clipSlider;
    if (value == slider->minimum())
        return clipEnd(d, false);
    if (value == slider->maximum())
        return clipEnd(d, true);
    if (d.mesh)
        return clipCentre(d) + double(value) / clipSliderScale * d.sceneRadius;
    return double(value) / clipSliderScale;
}

using Point = std::array<double, 3>;

// The inverse of a placement, for the pick: a ray of world space in the coordinates of the model
// as read, with the same parameter.
class InversePlacement
{
public:
    // None for a placement whose linear part has no inverse (a scaling by 0).
    static std::optional<InversePlacement> of(const geom::AffineMap &placement)
    {
        InversePlacement result;
        double(&inverse)[3][3] = result.m_linear;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // The cofactor of (column, row), from the cyclic neighbours.
                const int r1 = (column + 1) % 3, r2 = (column + 2) % 3;
                const int c1 = (row + 1) % 3, c2 = (row + 2) % 3;
                inverse[row][column] =
                    placement(r1, c1) * placement(r2, c2) - placement(r1, c2) * placement(r2, c1);
            }
        }
        const double det = placement(0, 0) * inverse[0][0] + placement(0, 1) * inverse[1][0] +
                           placement(0, 2) * inverse[2][0];
        if (!std::isfinite(det) || det == 0)
            return std::nullopt;
        for (auto &row : inverse) {
            for (double &value : row)
                value /= det;
        }
        for (int k = 0; k < 3; ++k)
            result.m_offset[k] = placement(k, 3);
        return result;
    }

    util2D::Ray3d map(const util2D::Ray3d &ray) const
    {
        util2D::Ray3d mapped;
        double moved[3];
        for (int k = 0; k < 3; ++k)
            moved[k] = ray.origin[k] - m_offset[k];
        for (int row = 0; row < 3; ++row) {
            mapped.origin[row] = 0;
            mapped.direction[row] = 0;
            for (int k = 0; k < 3; ++k) {
                mapped.origin[row] += m_linear[row][k] * moved[k];
                mapped.direction[row] += m_linear[row][k] * ray.direction[k];
            }
        }
        return mapped;
    }

private:
    double m_linear[3][3] = {};
    double m_offset[3] = {};
};

Point asPoint(const geom::Vector3f &v)
{
    return {double(v.x), double(v.y), double(v.z)};
}

// The nearest hit in [from, to] among the facets that the filter takes, testing every one, as
// FacetLocator::nearestHit finds it: for a pick when the locator could not be built.
geom::FacetLocator::Hit scanForNearestHit(const util2D::Ray3d &ray, double from, double to,
                                          const QVector<geom::Vector3f> &vertices,
                                          const QVector<geom::IndexedFacet> &facets,
                                          const geom::FacetLocator::Filter &filter)
{
    geom::FacetLocator::Hit best;
    for (int i = 0; i < facets.size(); ++i) {
        const geom::IndexedFacet &f = facets.at(i);
        util2D::RayTriangleHit at;
        if (!util2D::rayHitsTriangle(ray, vertices.at(f.a), vertices.at(f.b), vertices.at(f.c), &at))
            continue;
        if (at.t < from || at.t > to || (best.facet >= 0 && at.t >= best.at.t) || !filter(i, at))
            continue;
        best = {i, at};
    }
    return best;
}

void vertex(const Point &p)
{
    glVertex3d(p[0], p[1], p[2]);
}

void stippledLine(const Point &from, const Point &to)
{
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(3, 0xAAAA);
    glBegin(GL_LINES);
    vertex(from);
    vertex(to);
    glEnd();
}

} // namespace

void MainWindow::on_widget_configureScene(GLWidget *widget)
{
    if (!d->mesh)
        return;
    const geom::Vector3f &low = d->sceneBounds.min();
    const geom::Vector3f &high = d->sceneBounds.max();
    widget->setSceneCenter(
        QVector3D((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f));
    widget->setSceneRadius(float(d->sceneRadius));
}

void MainWindow::on_widget_preRenderScene(GLWidget *widget)
{
    if (!d->mesh || !widget->property("ShowOrigin").toBool())
        return;
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    const float r = float(d->sceneRadius);
    const struct
    {
        QColor color;
        float x, y, z;
    } axes[] = {{Qt::red, r, 0, 0}, {Qt::green, 0, r, 0}, {Qt::blue, 0, 0, r}};
    for (const auto &axis : axes) {
        widget->setGLColor(axis.color, GL_FRONT_AND_BACK, false);
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3f(axis.x, axis.y, axis.z);
        glEnd();
    }
    glPopAttrib();
}

void MainWindow::on_widget_renderScene(GLWidget *widget)
{
    Q_UNUSED(widget)
    if (!d->mesh)
        return;
    const int caching = QSettings().value(QStringLiteral("PreferencesDialog/Caching"), 0).toInt();
    d->displayCache.setCaching(caching == 2);
    if (d->displayCache.isEmpty())
        d->displayCache.update(d->mesh.get(), 0);
    // A mirroring matrix turns every facet's winding: its front faces are the clockwise ones, or
    // the whole model would be drawn as flipped facets (or culled away).
    const bool mirrored = d->modelMatrix.determinant() < 0;
    if (mirrored)
        glFrontFace(GL_CW);
    d->displayCache.draw({d->modelMatrix});
    if (mirrored)
        glFrontFace(GL_CCW);
    // note: once the frame is done, not with the open: on a renderer that draws on the processors
    // (Mesa's llvmpipe) a build beside the first frame of a 10-million-facet model made that
    // frame 0.2 s later.
    if (d->locatorWanted) {
        d->locatorWanted = false;
        QMetaObject::invokeMethod(
            this, [this] { startFacetLocatorBuild(); }, Qt::QueuedConnection);
    }
}

void MainWindow::on_widget_renderOverlay(GLWidget *widget)
{
    if (!m_ui->action_Ruler->isChecked())
        return;
    GLfloat pointSize = 1;
    GLfloat lineWidth = 1;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glPointSize(6.0f);
    glLineWidth(1.0f);
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_POINT_SMOOTH);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);

    const auto &points = d->rulerPoints;
    if (d->rulerPicked[0] && !d->rulerPicked[1]) {
        glBegin(GL_POINTS);
        widget->setGLColor(rulerPointColor, GL_FRONT_AND_BACK, false);
        vertex(points[0]);
        if (d->hoverPicked) {
            widget->setGLColor(rulerHoverColor, GL_FRONT_AND_BACK, false);
            vertex(d->hoverPoint);
        }
        glEnd();
        if (d->hoverPicked) {
            widget->setGLColor(rulerLineColor, GL_FRONT_AND_BACK, false);
            stippledLine(points[0], d->hoverPoint);
        }
    } else if (d->rulerPicked[0] && d->rulerPicked[1]) {
        widget->setGLColor(rulerPointColor, GL_FRONT_AND_BACK, false);
        glBegin(GL_POINTS);
        vertex(points[0]);
        vertex(points[1]);
        glEnd();
        widget->setGLColor(rulerLineColor, GL_FRONT_AND_BACK, false);
        stippledLine(points[0], points[1]);

        GLWidget::TextLabel label;
        label.text = measureText(d->rulerDistance);
        label.position =
            widget->project(QVector3D(float(points[2][0]), float(points[2][1]), float(points[2][2])), true);
        label.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        label.color = Qt::white;
        label.background = QBrush(rulerLabelBackground, Qt::SolidPattern);
        widget->renderText(label);
    }

    glPopAttrib();
    glLineWidth(lineWidth);
    glPointSize(pointSize);
}

void MainWindow::on_widget_mouseMove(QMouseEvent *event)
{
    auto *view = qobject_cast<GLWidget *>(sender());
    if (view)
        view->handleMouseMove(event);
    if (!d->mesh || event->buttons() != Qt::NoButton) {
        statusBar()->clearMessage();
        return;
    }
    view = m_ui->widget;
    const SurfacePick pick = surfaceUnder(QPointF(event->pos()), PickNeed::Point);
    d->hoverPicked = pick.found;
    d->hoverPoint = pick.point;
    if (pick.found) {
        const Point &p = pick.point;
        statusBar()->showMessage(
            tr("X: %1  Y: %2  Z: %3").arg(measureText(p[0]), measureText(p[1]), measureText(p[2])));
    } else {
        statusBar()->clearMessage();
    }
    // While a point is still to be picked the rubber band follows the cursor.
    if (m_ui->action_Ruler->isChecked() && !(d->rulerPicked[0] && d->rulerPicked[1]))
        view->refresh(false);
}

void MainWindow::startFacetLocatorBuild()
{
    if (!d->readMesh || d->locatorBuild || d->facetLocator || d->locatorFailed)
        return;
    // note: the thread works on copies of the lists (shared, not copied), so that it never
    // touches the mesh object, which an open or close replaces.
    QVector<geom::Vector3f> vertices = d->readMesh->vertices();
    QVector<geom::IndexedFacet> facets = d->readMesh->indices();
    std::unique_ptr<geom::FacetLocator> *target = &d->facetLocator;
    d->locatorBuild = std::make_unique<geom::BackgroundWork>(
        [target, vertices = std::move(vertices), facets = std::move(facets)]() mutable {
            *target = std::make_unique<geom::FacetLocator>(std::move(vertices), std::move(facets));
        });
}

const geom::FacetLocator *MainWindow::readyFacetLocator()
{
    // A pick before the model's first frame has started the build: a pick needs a frame, so this
    // is hardly ever so.
    startFacetLocatorBuild();
    if (d->locatorBuild) {
        // note: a pick before the build ends waits for it rather than showing the depth buffer's
        // point, which is off in the second decimal: the build started once the model's first
        // frame was drawn, and a 10-million-facet model's takes about 0.3 s on 8 processors, so
        // little of it is left by the time the cursor is moved over the model.
        try {
            d->locatorBuild->wait();
        } catch (const std::bad_alloc &) {
            d->facetLocator.reset();
            d->locatorFailed = true;
        }
        d->locatorBuild.reset();
    }
    return d->facetLocator.get();
}

MainWindow::SurfacePick MainWindow::surfaceUnder(const QPointF &position, PickNeed need)
{
    SurfacePick pick;
    if (!d->readMesh)
        return pick;
    GLWidget *view = m_ui->widget;
    const GLWidget::PixelRay pixel = view->pixelRay(position);
    if (!pixel.valid || !pixel.onScene)
        return pick;
    const geom::AffineMap &placement = d->placement;
    const std::optional<InversePlacement> inverse = InversePlacement::of(placement);
    // note: a placement without an inverse (a scaling by 0) flattens the model, which the view
    // then does not draw at all; it has nothing to pick.
    if (!inverse && need == PickNeed::Facet)
        return pick;
    const geom::FacetLocator *locator = inverse ? readyFacetLocator() : nullptr;
    if (need == PickNeed::Point && !locator) {
        pick.found = true;
        for (int k = 0; k < 3; ++k)
            pick.point[k] = pixel.ray.origin[k] + pixel.surface * pixel.ray.direction[k];
        return pick;
    }

    const QVector<geom::Vector3f> &vertices = d->readMesh->vertices();
    const QVector<geom::IndexedFacet> &facets = d->readMesh->indices();
    // The point is formed from the facet's corners placed in world space, so a coordinate that all
    // three share (a face in an axis plane) is read exactly as the placed corners have it.
    const auto placedPoint = [&](int facet, const util2D::RayTriangleHit &at) {
        const geom::IndexedFacet &f = facets.at(facet);
        const Point a = placement.mapped(asPoint(vertices.at(f.a)));
        const Point b = placement.mapped(asPoint(vertices.at(f.b)));
        const Point c = placement.mapped(asPoint(vertices.at(f.c)));
        Point p;
        for (int k = 0; k < 3; ++k)
            p[k] = a[k] + at.u * (b[k] - a[k]) + at.v * (c[k] - a[k]);
        return p;
    };
    const QVector<double> planes = view->clipPlaneEquations();
    const bool culled = view->cullsBackFaces();
    // A facet's front is the same in the model's coordinates and in the world's: a mirroring
    // placement turns its winding, and the view then takes the other winding for the front.
    const auto shown = [&](int facet, const util2D::RayTriangleHit &at) {
        if (culled && !at.front)
            return false;
        const Point p = placedPoint(facet, at);
        for (int i = 0; i + 3 < planes.size(); i += 4) {
            const bool plane = planes[i] != 0 || planes[i + 1] != 0 || planes[i + 2] != 0;
            if (plane && planes[i] * p[0] + planes[i + 1] * p[1] + planes[i + 2] * p[2] + planes[i + 3] < 0)
                return false;
        }
        return true;
    };
    const util2D::Ray3d ray = inverse->map(pixel.ray);
    geom::FacetLocator::Hit hit;
    if (locator) {
        // From the near plane to the far end of the stretch that the depth buffer leaves open: a
        // stale depth must not hide a nearer facet, and the search with the near limit prunes all
        // that lies behind. Beyond it only when the depth is not the surface's own (an edge's line
        // drawn over it, a frame of a camera that has moved since).
        hit = locator->nearestHit(ray, 0.0, pixel.surfaceHigh, shown);
        if (hit.facet < 0)
            hit = locator->nearestHit(ray, pixel.surfaceHigh, 1.0, shown);
    } else {
        hit = scanForNearestHit(ray, 0.0, 1.0, vertices, facets, shown);
    }
    // A pixel whose centre lies off the model may still show it: half of an edge's line, a
    // multisampled outline.
    if (hit.facet < 0)
        return pick;
    pick.found = true;
    pick.facet = hit.facet;
    pick.point = placedPoint(hit.facet, hit.at);
    return pick;
}

void MainWindow::on_widget_mouseRelease(QMouseEvent *event)
{
    if (auto *view = qobject_cast<GLWidget *>(sender()))
        view->handleMouseRelease(event);
    on_widget_mouseMove(event);
}

void MainWindow::on_widget_mouseClicked(QMouseEvent *event)
{
    GLWidget *view = m_ui->widget;
    const bool ruler = m_ui->action_Ruler->isChecked();
    auto &points = d->rulerPoints;
    if (event->button() == Qt::LeftButton) {
        QToolButton *layFlat = m_ui->transformPanel->rotateFacetDownwardToolButton();
        if (layFlat->isChecked()) {
            const SurfacePick pick = surfaceUnder(QPointF(event->pos()), PickNeed::Facet);
            if (pick.facet >= 0)
                rotateFacetDownward(pick.facet);
            layFlat->setChecked(false);
            return;
        }
        if (!ruler)
            return;
        if (!d->hoverPicked) {
            view->refresh(false);
            return;
        }
        if (!d->rulerPicked[0]) {
            points[0] = d->hoverPoint;
            d->rulerPicked[0] = true;
        } else if (!d->rulerPicked[1]) {
            points[1] = d->hoverPoint;
            d->rulerPicked[1] = true;
            double squared = 0;
            for (int k = 0; k < 3; ++k) {
                const double along = points[1][k] - points[0][k];
                squared += along * along;
                points[2][k] = (points[0][k] + points[1][k]) * 0.5;
            }
            d->rulerDistance = std::sqrt(squared);
        } else {
            d->rulerDistance = 0;
            points[0] = d->hoverPoint;
            points[1] = Point{};
            d->rulerPicked[1] = false;
        }
        view->refresh(false);
    } else if (event->button() == Qt::RightButton && ruler) {
        d->rulerDistance = 0;
        if (!d->rulerPicked[0]) {
            m_ui->action_Ruler->toggle();
        } else if (!d->rulerPicked[1]) {
            points[0] = Point{};
            d->rulerPicked[0] = false;
        } else {
            points[1] = Point{};
            d->rulerPicked[1] = false;
        }
        view->refresh(false);
    }
}

void MainWindow::on_action_Ruler_toggled(bool checked)
{
    Q_UNUSED(checked)
    d->rulerPoints = {};
    d->rulerPicked = {false, false};
    d->rulerDistance = 0;
    m_ui->widget->refresh(false);
}

void MainWindow::on_clipSlider_valueChanged(int value)
{
    const double offset = clipOffsetAt(*d, value);
    m_ui->widget->setClipOffset(offset);
    if (d->mesh)
        statusBar()->showMessage(tr("Clip Z: %3").arg(measureText(offset)));
    else
        statusBar()->clearMessage();
}

void MainWindow::updateClipSliderRange()
{
    QSlider *slider = d->clipSlider;
    GLWidget *view = m_ui->widget;
    // The plane follows the model here, not the slider's signal: a value that does not change
    // says nothing, and the plane must move all the same.
    const QSignalBlocker quiet(slider);
    const bool keepsAbove = view->clipDirection() == Clip::FromBottom;
    const bool keptWhole = slider->value() == (keepsAbove ? slider->minimum() : slider->maximum());
    const double diameter = 2 * d->sceneRadius;
    // A mesh without extent has no height to clip; it gets the empty window's range instead of
    // a division by zero.
    if (!d->mesh || !std::isfinite(diameter) || !(diameter > 0)) {
        slider->setMinimum(-clipSliderScale);
        slider->setMaximum(clipSliderScale);
        slider->setValue(slider->maximum());
        slider->setSingleStep(0);
        slider->setPageStep(0);
        view->setClipOffset(clipOffsetAt(*d, slider->value()));
        return;
    }
    const double scale = clipSliderScale;
    const double height = double(d->sceneBounds.max().z - d->sceneBounds.min().z);
    const double span = double(slider->maximum()) - slider->minimum();
    const double fraction =
        span > 0 ? (slider->value() - slider->minimum()) / span : double(slider->value()) - slider->minimum();
    // A tiny part would give steps, or rounding a range, beyond what an int holds.
    const auto clamped = [](double value, double low, double high) {
        return int(std::trunc(qBound(low, value, high)));
    };
    slider->setMaximum(clamped(height / diameter * scale, 0, scale));
    slider->setMinimum(clamped(-height / diameter * scale, -scale, 0));
    const double range = double(slider->maximum()) - slider->minimum();
    slider->setSingleStep(clamped(0.02 / diameter * scale, 0, range));
    slider->setPageStep(clamped(0.2 / diameter * scale, 0, range));
    // A slider that kept the whole model keeps it whole wherever the model went; one between its
    // ends keeps the plane at the same share of the model's height, which moves with the model.
    if (keptWhole) {
        clipNothingOfTheModel();
        return;
    }
    slider->setValue(clamped(slider->minimum() + range * fraction, slider->minimum(), slider->maximum()));
    view->setClipOffset(clipOffsetAt(*d, slider->value()));
}

void MainWindow::clipNothingOfTheModel()
{
    QSlider *slider = d->clipSlider;
    GLWidget *view = m_ui->widget;
    const bool keepsAbove = view->clipDirection() == Clip::FromBottom;
    slider->setValue(keepsAbove ? slider->minimum() : slider->maximum());
    // The slider tells nothing when it stood at that end already, and the two ends of a model
    // without height are one value, which the slot takes for the lower end.
    view->setClipOffset(clipEnd(*d, !keepsAbove));
}

void MainWindow::on_clipToggle_clicked()
{
    const QString clip = d->clipToggle->property("Clip").toString();
    QString next;
    QString icon;
    Clip::Direction direction = Clip::NoClip;
    if (clip == QLatin1String("None")) {
        next = QStringLiteral("Top");
        icon = QStringLiteral(":/resources/images/clip_top.png");
        direction = Clip::FromTop;
    } else if (clip == QLatin1String("Top")) {
        next = QStringLiteral("Bottom");
        icon = QStringLiteral(":/resources/images/clip_bottom.png");
        direction = Clip::FromBottom;
    } else if (clip == QLatin1String("Bottom")) {
        next = QStringLiteral("None");
        icon = QStringLiteral(":/resources/images/clip_none.png");
        direction = Clip::NoClip;
    } else {
        return;
    }
    d->clipToggle->setProperty("Clip", next);
    d->clipToggle->setIcon(QIcon(icon));
    m_ui->widget->setClipDirection(direction);
}

void MainWindow::on_action_Isometric_View_triggered()
{
    m_ui->widget->setViewingAngle(7, true);
}

void MainWindow::on_action_Top_down_View_triggered()
{
    m_ui->widget->setViewingAngle(0, true);
}

void MainWindow::on_action_Front_View_triggered()
{
    m_ui->widget->setViewingAngle(3, true);
}

void MainWindow::on_action_Side_View_triggered()
{
    m_ui->widget->setViewingAngle(4, true);
}

void MainWindow::on_action_Perspective_toggled(bool checked)
{
    m_ui->widget->setPerspective(checked);
}

void MainWindow::on_action_Zoom_In_triggered()
{
    m_ui->widget->zoomIn(true);
}

void MainWindow::on_action_Zoom_Out_triggered()
{
    m_ui->widget->zoomOut(true);
}

void MainWindow::on_action_Zoom_To_All_triggered()
{
    m_ui->widget->zoomToAll(true);
}

void MainWindow::on_action_Line_Rendering_toggled(bool checked)
{
    GLWidget *view = m_ui->widget;
    QAction *hiddenLines = m_ui->action_Hidden_Line_Rendering;
    if (checked) {
        view->setLines(true);
        hiddenLines->setEnabled(true);
        return;
    }
    if (hiddenLines->isChecked()) {
        view->setHiddenLines(false);
        hiddenLines->toggle();
    }
    view->setLines(false);
    hiddenLines->setEnabled(false);
}

void MainWindow::on_action_Hidden_Line_Rendering_toggled(bool checked)
{
    m_ui->widget->setHiddenLines(checked);
}

void MainWindow::on_action_Wireframe_Rendering_toggled(bool checked)
{
    GLWidget *view = m_ui->widget;
    if (checked) {
        m_ui->action_Hidden_Line_Rendering->setEnabled(false);
        m_ui->action_Line_Rendering->setEnabled(false);
        view->setLines(true);
    } else {
        m_ui->action_Line_Rendering->setEnabled(true);
        if (m_ui->action_Line_Rendering->isChecked())
            m_ui->action_Hidden_Line_Rendering->setEnabled(true);
        else
            view->setLines(false);
    }
    view->setWireframe(checked);
}

void MainWindow::on_action_X_Ray_Shading_toggled(bool checked)
{
    if (checked && !GLWidget::hasOpenGL20()) {
        if (isVisible())
            QMessageBox::warning(this, tr("Unsupported Option"),
                                 tr("Your graphics hardware does not support OpenGL shaders."),
                                 QMessageBox::Ok);
        m_ui->action_X_Ray_Shading->setChecked(false);
        return;
    }
    m_ui->widget->setXRayShading(checked);
    on_preferencesDialog_colorChanged();
}

void MainWindow::on_action_Show_Origin_toggled(bool checked)
{
    m_ui->widget->setProperty("ShowOrigin", checked);
    m_ui->widget->refresh(false);
}

void MainWindow::on_action_Show_Flipped_Facets_triggered(bool checked)
{
    m_ui->widget->setBackFaceCulling(!checked);
}

void MainWindow::on_action_Mouse_Wrap_Around_toggled(bool checked)
{
    m_ui->widget->setMouseWrapAround(checked);
}

void MainWindow::on_action_Anti_Aliasing_toggled(bool checked)
{
    if (!d->showingGrantedMultiSampling)
        d->multiSamplingChosen = checked;
    GLWidget *view = m_ui->widget;
    if (!checked) {
        view->makeCurrent();
        d->displayCache.clear();
        view->setMultiSampling(false);
        return;
    }
    if (GLWidget::isMultiSamplingSupported()) {
        // The arrays' buffer objects belong to the context that the new surface replaces.
        view->makeCurrent();
        d->displayCache.clear();
        view->setMultiSampling(true);
        if (view->multiSampling())
            return;
    }
    if (isVisible())
        QMessageBox::warning(this, tr("Unsupported Option"),
                             tr("Your graphics hardware does not support anti-aliasing."), QMessageBox::Ok);
    // The user's choice stands for a display that grants it.
    const QScopedValueRollback<bool> granted(d->showingGrantedMultiSampling, true);
    m_ui->action_Anti_Aliasing->setChecked(false);
}

void MainWindow::on_action_Preferences_triggered()
{
    d->preferencesDialog->setVisible(true);
}

void MainWindow::on_action_News_triggered()
{
    showNews(d->newsDialog);
}

void MainWindow::on_action_Reset_triggered()
{
    restoreState(d->defaultLayout, 0);
    // Once the restored layout has given the docks their widths.
    QMetaObject::invokeMethod(
        this, [this] { fitInformationPanel(); }, Qt::QueuedConnection);
}
