#pragma once

#include "app/mainwindow.h"
#include "geom/core/affinemap.h"

#include <QMatrix4x4>
#include <QObject>
#include <QUndoCommand>

// One step of the model's placement. It holds the model matrix and the placement in double that
// its window does not hold: those after the step while it is undone, those before it while it is
// done. Undo and redo swap the whole values, so undoing gives back exactly what was there; the
// command repaints nothing itself.
class MainWindow::TransformCommand : public QObject, public QUndoCommand
{
public:
    TransformCommand(MainWindow *target, const QMatrix4x4 &matrix, const geom::AffineMap &placement);

    void redo() override;
    void undo() override;

private:
    MainWindow *m_target;
    QMatrix4x4 m_matrix;
    geom::AffineMap m_placement;
};
