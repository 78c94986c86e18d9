// The scene in the window: framing, drawing the model through the display cache, the origin
// marker, the ruler, the hover read-out, the lay-flat pick, the clip controls and the actions that
// change the view.
#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "app/newsmodule.h"
#include "app/preferencesdialog.h"
#include "app/transformpanel.h"
#include "geom/core/util3d.h"
#include "geom/mesh/facetlocator.h"
#include "geom/mesh/stlmesh.h"
#include "ui_mainwindow.h"
#include "view/glwidget.h"

#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include <array>
#include <cmath>
#include <optional>

namespace {

const QColor rulerPointColor(255, 192, 64, 255);
const QColor rulerHoverColor(192, 192, 64, 255);
const QColor rulerLineColor(255, 32, 32, 255);
const QColor rulerLabelBackground(128, 128, 128, 64);
constexpr double clipSliderUnit = 1e9;

void vertex(const geom::Vector3f &p)
{
    glVertex3f(p.x, p.y, p.z);
}

void stippledLine(const geom::Vector3f &from, const geom::Vector3f &to)
{
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(3, 0xAAAA);
    glBegin(GL_LINES);
    vertex(from);
    vertex(to);
    glEnd();
}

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

using Point = std::array<double, 3>;

// The model matrix in double, for the pick: an affine map from the mesh's coordinates to the
// scene's and back.
class ModelPlacement
{
public:
    // None for a matrix that is not affine or whose linear part has no inverse.
    static std::optional<ModelPlacement> of(const QMatrix4x4 &matrix)
    {
        ModelPlacement placement;
        const float *m = matrix.constData(); // column-major
        if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1)
            return std::nullopt;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                placement.m_linear[row][column] = m[column * 4 + row];
            placement.m_offset[row] = m[12 + row];
        }
        const auto &a = placement.m_linear;
        double(&inverse)[3][3] = placement.m_inverse;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // The cofactor of (column, row), from the cyclic neighbours.
                const int r1 = (column + 1) % 3, r2 = (column + 2) % 3;
                const int c1 = (row + 1) % 3, c2 = (row + 2) % 3;
                inverse[row][column] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
            }
        }
        const double det = a[0][0] * inverse[0][0] + a[0][1] * inverse[1][0] + a[0][2] * inverse[2][0];
        if (!std::isfinite(det) || det == 0)
            return std::nullopt;
        for (auto &row : inverse) {
            for (double &value : row)
                value /= det;
        }
        return placement;
    }

    Point toScene(const geom::Vector3f &v) const
    {
        Point p;
        for (int row = 0; row < 3; ++row)
            p[row] = m_linear[row][0] * v.x + m_linear[row][1] * v.y + m_linear[row][2] * v.z + m_offset[row];
        return p;
    }

    // The ray in the mesh's coordinates; its parameter is the same.
    util2D::Ray3d toModel(const util2D::Ray3d &ray) const
    {
        util2D::Ray3d mapped;
        double moved[3];
        for (int k = 0; k < 3; ++k)
            moved[k] = ray.origin[k] - m_offset[k];
        for (int row = 0; row < 3; ++row) {
            mapped.origin[row] = 0;
            mapped.direction[row] = 0;
            for (int k = 0; k < 3; ++k) {
                mapped.origin[row] += m_inverse[row][k] * moved[k];
                mapped.direction[row] += m_inverse[row][k] * ray.direction[k];
            }
        }
        return mapped;
    }

private:
    double m_linear[3][3] = {};
    double m_offset[3] = {};
    double m_inverse[3][3] = {};
};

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

    const QVector<geom::Vector3f> &points = d->rulerPoints;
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
        label.position = widget->project(QVector3D(points[2].x, points[2].y, points[2].z), true);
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
    QVector3D point;
    if (surfacePointUnder(QPointF(event->pos()), &point)) {
        d->hoverPoint = geom::Vector3f(point.x(), point.y(), point.z());
        d->hoverPicked = true;
        statusBar()->showMessage(
            tr("X: %1  Y: %2  Z: %3")
                .arg(measureText(point.x()), measureText(point.y()), measureText(point.z())));
    } else {
        statusBar()->clearMessage();
        d->hoverPoint = geom::Vector3f(0, 0, 0);
        d->hoverPicked = false;
    }
    // While a point is still to be picked the rubber band follows the cursor.
    if (m_ui->action_Ruler->isChecked() && !(d->rulerPicked[0] && d->rulerPicked[1]))
        view->refresh(false);
}

bool MainWindow::surfacePointUnder(const QPointF &position, QVector3D *point)
{
    if (!d->mesh)
        return false;
    GLWidget *view = m_ui->widget;
    const GLWidget::PixelRay pixel = view->pixelRay(position);
    if (!pixel.valid || !pixel.onScene)
        return false;
    *point = pixel.pointAt(pixel.surface);
    const std::optional<ModelPlacement> placement = ModelPlacement::of(d->modelMatrix);
    if (!placement)
        return true;
    if (!d->facetLocator)
        d->facetLocator = std::make_unique<geom::FacetLocator>(*d->mesh);

    const QVector<geom::Vector3f> &vertices = d->mesh->vertices();
    const QVector<geom::IndexedFacet> &facets = d->mesh->indices();
    // The point is formed in the scene from the facet's corners placed there, so a coordinate that
    // all three share (a face in an axis plane) is read exactly as the corners have it.
    const auto scenePoint = [&](int facet, const util2D::RayTriangleHit &at) {
        const geom::IndexedFacet &f = facets.at(facet);
        const Point a = placement->toScene(vertices.at(f.a));
        const Point b = placement->toScene(vertices.at(f.b));
        const Point c = placement->toScene(vertices.at(f.c));
        Point p;
        for (int k = 0; k < 3; ++k)
            p[k] = a[k] + at.u * (b[k] - a[k]) + at.v * (c[k] - a[k]);
        return p;
    };
    const QVector<double> planes = view->clipPlaneEquations();
    const bool culled = view->cullsBackFaces();
    const auto shown = [&](int facet, const util2D::RayTriangleHit &at) {
        if (culled && !at.front)
            return false;
        const Point p = scenePoint(facet, at);
        for (int i = 0; i + 3 < planes.size(); i += 4) {
            const bool plane = planes[i] != 0 || planes[i + 1] != 0 || planes[i + 2] != 0;
            if (plane && planes[i] * p[0] + planes[i + 1] * p[1] + planes[i + 2] * p[2] + planes[i + 3] < 0)
                return false;
        }
        return true;
    };
    const util2D::Ray3d ray = placement->toModel(pixel.ray);
    geom::FacetLocator::Hit hit =
        d->facetLocator->nearestHit(ray, pixel.surfaceLow, pixel.surfaceHigh, shown);
    // A depth that is not the surface's own (an edge's line drawn over it, a frame of a camera
    // that has moved since): the whole ray.
    if (hit.facet < 0)
        hit = d->facetLocator->nearestHit(ray, 0.0, 1.0, shown);
    // A pixel whose centre lies off the model may still show it: half of an edge's line, a
    // multisampled outline.
    if (hit.facet < 0)
        return false;
    const Point p = scenePoint(hit.facet, hit.at);
    *point = QVector3D(float(p[0]), float(p[1]), float(p[2]));
    return true;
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
    QVector<geom::Vector3f> &points = d->rulerPoints;
    if (event->button() == Qt::LeftButton) {
        QToolButton *layFlat = m_ui->transformPanel->rotateFacetDownwardToolButton();
        if (layFlat->isChecked()) {
            const QPointF position(event->pos());
            const QVector3D nearPoint = view->unproject(position, 0.0f);
            const QVector3D farPoint = view->unproject(position, 1.0f);
            rotateFacetDownward(nearPoint, farPoint);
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
            d->rulerDistance = (points[1] - points[0]).length();
            points[2] = (points[0] + points[1]) * 0.5f;
        } else {
            d->rulerDistance = 0;
            points[0] = d->hoverPoint;
            points[1] = geom::Vector3f(0, 0, 0);
            d->rulerPicked[1] = false;
        }
        view->refresh(false);
    } else if (event->button() == Qt::RightButton && ruler) {
        d->rulerDistance = 0;
        if (!d->rulerPicked[0]) {
            m_ui->action_Ruler->toggle();
        } else if (!d->rulerPicked[1]) {
            points[0] = geom::Vector3f(0, 0, 0);
            d->rulerPicked[0] = false;
        } else {
            points[1] = geom::Vector3f(0, 0, 0);
            d->rulerPicked[1] = false;
        }
        view->refresh(false);
    }
}

void MainWindow::on_action_Ruler_toggled(bool checked)
{
    Q_UNUSED(checked)
    d->rulerPoints = QVector<geom::Vector3f>(3, geom::Vector3f(0, 0, 0));
    d->rulerPicked = {false, false};
    d->rulerDistance = 0;
    m_ui->widget->refresh(false);
}

void MainWindow::on_clipSlider_valueChanged(int value)
{
    QSlider *slider = d->clipSlider;
    double offset = 0;
    if (value == slider->minimum())
        offset = clipEnd(*d, false);
    else if (value == slider->maximum())
        offset = clipEnd(*d, true);
    else if (d->mesh)
        offset = clipCentre(*d) + value / clipSliderUnit * d->sceneRadius;
    else
        offset = value / clipSliderUnit;
    m_ui->widget->setClipOffset(offset);
    if (d->mesh)
        statusBar()->showMessage(tr("Clip Z: %3").arg(measureText(offset)));
    else
        statusBar()->clearMessage();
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
