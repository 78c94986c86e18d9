#pragma once

#include "geom/core/affinemap.h"
#include "geom/core/cuboid.h"
#include "geom/core/vector3f.h"
#include "geom/core/workerthreads.h"
#include "geom/mesh/facetlocator.h"
#include "view/meshdisplaycache.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMatrix4x4>
#include <QString>
#include <QVector>

#include <array>
#include <memory>

class ExportSlicesDialog;
class QDialog;
class PreferencesDialog;
class QAction;
class QFileSystemWatcher;
class QObject;
class QProgressBar;
class QProgressDialog;
class QSlider;
class QToolButton;
class QUndoStack;
class QtProperty;
class QtStringPropertyManager;

namespace geom {
class StlMesh;
}

// The text of a length, area or volume of the model as every read-out of the window shows it, in
// the default locale: three decimals for 0 and from 1 up, four significant digits below 1 (a model
// in metres), and exponent form below 1e-4.
QString measureText(double value);

// Runs a file dialog as QFileDialog::getOpenFileName (AcceptOpen) or getSaveFileName (AcceptSave)
// do, `selectedFilter` as there, and returns the name chosen, null when cancelled. A typed name
// means the file the system opens for the text, as on the command line, not the text cleaned.
QString askFileName(QWidget *parent, QFileDialog::AcceptMode mode, const QString &caption,
                    const QString &start, const QString &filters, QString *selectedFilter = nullptr);

// The main window's data. Pointers to QObjects are children of the window; the mesh is owned.
struct MainWindowPrivate
{
    static constexpr int recentFileCount = 5;

    QObject *shortcutFilter = nullptr;
    QSlider *clipSlider = nullptr;
    QToolButton *clipToggle = nullptr;
    ExportSlicesDialog *exportSlicesDialog = nullptr;
    PreferencesDialog *preferencesDialog = nullptr;
    QProgressBar *progressBar = nullptr;
    QProgressDialog *progressDialog = nullptr;
    // Since the slice export's progress dialog last changed.
    QElapsedTimer sliceProgressAge;
    QtStringPropertyManager *propertyManager = nullptr;
    // The information rows: per axis X, Y, Z the axis row and its Delta, Min and Max rows.
    std::array<QtProperty *, 3> axisProperties{};
    std::array<QtProperty *, 3> deltaProperties{};
    std::array<QtProperty *, 3> minProperties{};
    std::array<QtProperty *, 3> maxProperties{};
    QtProperty *trianglesProperty = nullptr;
    QtProperty *surfaceAreaProperty = nullptr;
    QtProperty *volumeProperty = nullptr;
    QtProperty *fileProperty = nullptr;
    QtProperty *fileSizeProperty = nullptr;
    QtProperty *fileDateProperty = nullptr;
    QByteArray defaultLayout;
    QString baseTitle;
    std::array<QAction *, recentFileCount> recentFileActions{};
    QFileSystemWatcher *fileSystemWatcher = nullptr;
    geom::Cuboid sceneBounds;
    double sceneRadius = 0;
    QByteArray headerBytes;
    // The open model as read, from a successful load until the file is closed or replaced: the
    // coordinates that saves, the information panel and the slice export start from.
    std::unique_ptr<geom::StlMesh> readMesh;
    // Where the placement puts the point `centre` of readMesh in world space is the model origin,
    // about which the transforms turn and scale: the centre of its box as read, in float.
    geom::Vector3f centre{0, 0, 0};
    // The model's placement in double: it takes readMesh's coordinates to world space, computing
    // each once and rounding it once. The identity after a load, and again once every transform is
    // undone.
    geom::AffineMap placement;
    // The copy of readMesh that the view draws and picks, moved by -centre in float so that its
    // coordinates keep their precision on the GPU, and the float matrix that draws it in the same
    // place as the placement, up to float rounding. Neither reaches what is saved or measured.
    std::unique_ptr<geom::StlMesh> mesh;
    QMatrix4x4 modelMatrix;
    QUndoStack *undoStack = nullptr;
    QString currentFile;
    QDialog *newsDialog = nullptr;
    // The surface point under the cursor and the ruler's two points and their middle, in world
    // coordinates as the placement puts the model as read, and the distance between the points:
    // in double from the pick to the read-outs.
    std::array<double, 3> hoverPoint{};
    std::array<std::array<double, 3>, 3> rulerPoints{};
    double rulerDistance = 0;
    // Anti-aliasing as the user chose it, which the window saves; the action shows what the
    // display granted, which may be less.
    bool multiSamplingChosen = false;
    // Set while the action is made to show the granted state: no choice of the user's.
    bool showingGrantedMultiSampling = false;

    // Scene.
    // The mesh's arrays as drawn; emptied whenever the mesh or the GL context is replaced. The
    // preferences switch its GPU buffers.
    MeshDisplayCache displayCache;
    // readMesh's facets by place for the pick under the cursor, built on a thread of its own
    // (locatorBuild) once the model's first frame is drawn (locatorWanted until then), or at the
    // first pick if that comes sooner. The thread fills facetLocator: it is read only once
    // locatorBuild has been waited for and dropped, and left null when the build ran out of memory
    // (locatorFailed), which is not tried again for the same model. Declared in this order so that
    // the build is joined before its target goes; dropped with the mesh.
    std::unique_ptr<geom::FacetLocator> facetLocator;
    std::unique_ptr<geom::BackgroundWork> locatorBuild;
    bool locatorFailed = false;
    bool locatorWanted = false;
    // Whether hoverPoint and the first two ruler points hold a picked point: a surface point may
    // lie exactly at the origin.
    bool hoverPicked = false;
    std::array<bool, 2> rulerPicked{};

    // Files.
    // The busy filter of an operation that ends by a signal (fileOperationFinished).
    QObject *busyFilter = nullptr;
    // True while a load or save runs.
    bool fileOperationRunning = false;
};
