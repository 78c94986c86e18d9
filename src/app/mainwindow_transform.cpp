// The model's placement: translate, rotate, scale and mirror through undoable commands, and
// laying a picked facet flat on the platform.
#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "app/transformcommand.h"
#include "geom/core/facet.h"
#include "geom/core/fuzzy.h"
#include "geom/mesh/stlmesh.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUndoStack>
#include <QVector3D>

#include <algorithm>
#include <array>
#include <cmath>

MainWindow::TransformCommand::TransformCommand(MainWindow *target, const QMatrix4x4 &matrix,
                                               const geom::AffineMap &placement)
    : m_target(target)
    , m_matrix(matrix)
    , m_placement(placement)
{}

void MainWindow::TransformCommand::redo()
{
    undo();
}

void MainWindow::TransformCommand::undo()
{
    std::swap(m_target->d->modelMatrix, m_matrix);
    std::swap(m_target->d->placement, m_placement);
}

namespace {

// The model origin: where the mesh's local origin lies in world space.
QVector3D modelOrigin(const QMatrix4x4 &m)
{
    return m.column(3).toVector3D();
}

// The same point in double: where the placement puts the centre of the model as read.
std::array<double, 3> exactModelOrigin(const geom::AffineMap &placement, const geom::Vector3f &centre)
{
    return placement.mapped({double(centre.x), double(centre.y), double(centre.z)});
}

bool fuzzyEqual(float a, float b)
{
    return geom::Fuzzy<float>(a) == b;
}

} // namespace

void MainWindow::pushTransform(const QMatrix4x4 &delta, const geom::AffineMap &exact)
{
    if (!d->mesh)
        return;
    d->undoStack->push(new TransformCommand(this, delta * d->modelMatrix, exact * d->placement));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::on_transformPanel_translate(qreal x, qreal y, qreal z)
{
    QMatrix4x4 delta;
    delta.translate(float(x), float(y), float(z));
    pushTransform(delta, geom::AffineMap::translation(x, y, z));
}

void MainWindow::on_transformPanel_rotate(qreal angle, qreal x, qreal y, qreal z)
{
    const QVector3D origin = modelOrigin(d->modelMatrix);
    QMatrix4x4 delta;
    delta.translate(origin);
    delta.rotate(float(angle), float(x), float(y), float(z));
    delta.translate(-origin);
    pushTransform(delta,
                  geom::AffineMap::rotation(angle, x, y, z).about(exactModelOrigin(d->placement, d->centre)));
}

void MainWindow::on_transformPanel_scale(qreal x, qreal y, qreal z)
{
    const QVector3D origin = modelOrigin(d->modelMatrix);
    QMatrix4x4 scaling;
    scaling.scale(float(x), float(y), float(z));
    QMatrix4x4 delta;
    delta.translate(origin - scaling.map(origin));
    pushTransform(delta * scaling,
                  geom::AffineMap::scaling(x, y, z).about(exactModelOrigin(d->placement, d->centre)));
}

void MainWindow::on_undoStack_indexChanged(int)
{
    updateFileInformation();
    updateClipSliderRange();
    m_ui->widget->refresh(false);
}

void MainWindow::rotateFacetDownward(int facet)
{
    if (!d->readMesh || facet < 0 || facet >= d->readMesh->indices().size())
        return;
    const QVector<geom::Vector3f> &vertices = d->readMesh->vertices();
    const geom::IndexedFacet &f = d->readMesh->indices().at(facet);
    const geom::Vector3f &a = vertices.at(f.a), &b = vertices.at(f.b), &c = vertices.at(f.c);
    // A facet without a direction has no side to lay down; the facet as read decides, as it does
    // for every measure.
    if (geom::facetCross(a, b, c).degenerate)
        return;
    // Its normal in world space, in double from the corners as read under the placement.
    const geom::AffineMap &placement = d->placement;
    const auto placed = [&placement](const geom::Vector3f &v) {
        return placement.mapped({double(v.x), double(v.y), double(v.z)});
    };
    const std::array<double, 3> pa = placed(a), pb = placed(b), pc = placed(c);
    const double e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const double e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A placement that flattens the model can leave a facet without a direction.
    if (!(length > 0) || !std::isfinite(length))
        return;
    // A mirroring placement reverses the winding of every facet, so the corners' cross product
    // points into the model; the facet's outer side is the opposite one.
    const double side = placement.isMirroring() ? -1.0 : 1.0;
    for (double &component : n)
        component *= side / length;
    const QVector3D normal = QVector3D(float(n[0]), float(n[1]), float(n[2]));

    if (fuzzyEqual(normal.x(), 0) && fuzzyEqual(normal.y(), 0) && fuzzyEqual(normal.z(), -1))
        return;
    if (fuzzyEqual(normal.x(), 0) && fuzzyEqual(normal.y(), 0) && fuzzyEqual(normal.z(), 1)) {
        const geom::Vector3f low = d->sceneBounds.min();
        const geom::Vector3f high = d->sceneBounds.max();
        if (high.y - low.y <= high.x - low.x)
            on_transformPanel_rotate(180, 1, 0, 0);
        else
            on_transformPanel_rotate(180, 0, 1, 0);
        return;
    }
    // The turn about n x down, of unit length, by the angle between them; down is (0, 0, -1).
    const double across = std::hypot(n[0], n[1]);
    const double cosine = std::max(-1.0, std::min(1.0, -n[2]));
    const double angle = std::acos(cosine) * (180.0 / M_PI);
    on_transformPanel_rotate(angle, -n[1] / across, n[0] / across, 0.0);
}
