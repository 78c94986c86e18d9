#pragma once

#include "geom/slicing/slice.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

namespace geom {

class StlMesh;
class TolerantSlicerPrivate;

// Cuts a mesh into horizontal layers of closed contours, tolerant of damage: vertex heights are
// rounded to the tolerance grid and every cut lies off that grid; a mesh with open edges has the
// corners of its cracks welded and the facets at its branching edges paired, its holes filled with
// their most plausible surface (open edges left are bridged), and the layers it cannot stand
// behind told; a layer left with open contours is completed by a union with the nearest complete
// layer. A facet that repeats an earlier one (the
// same three vertices in the same turn) counts once. Reads the mesh (which must not change
// meanwhile) and never changes it; the mesh is the QObject parent. Runs from the caller's thread
// with helper threads: the holes are filled on several, and each level is traced while another
// thread finishes the level below it (orients, simplifies and snaps its contours), either on the
// caller's thread or on a helper; the signals come from the caller's thread. A recursive mutex
// guards the tables and a running extraction.
class TolerantSlicer : public QObject
{
    Q_OBJECT

public:
    // How the last extraction ended: Layers when it ran to its end and some layer holds a contour;
    // else Cancelled, Fault, or why no layer holds one.
    enum Outcome
    {
        Layers,
        Cancelled,
        Fault,            // a fault inside the tables stopped the run
        InvalidInput,     // thickness or range not finite, thickness not above 0, or an empty range
        TooManyLayers,    // more than 2^24 layers
        NoFacets,         // no facet that can be sliced (none, or none with valid vertices)
        Flat,             // every facet is horizontal
        BelowTolerance,   // the model's height is below the height tolerance, so no edge rises
        OutOfRange,       // the range lies outside +-16384
        MissesModel,      // no level cuts the model (a layer's middle passes above it)
        ContoursTooSmall, // every closed contour vanished in simplification (walls too thin)
        OpenContours,     // levels cut the model but closed no contour (cracks or junctions in the way)
        InsideOut,        // the contours closed face inward (the mesh is wound inside out)
        TurnedCopies,     // as the three above, with half the facets or more in parts held twice, turned
    };
    Q_ENUM(Outcome)

    // What the slicer's tolerances, which are lengths in the model's own unit, took from the layers
    // of an extraction: a model very small or very large for its unit loses shape, layers or heights.
    struct Losses
    {
        // Closed contours that the contour tolerance left with 2 points or fewer, or all within it
        // of one line, so they vanished.
        int vanishedContours = 0;
        // Layers whose cut met the model but all of whose contours vanished.
        int emptyLayers = 0;
        // The height above the lowest cut through the model that no layer holds: where the first
        // layer is searched upward past levels whose contours all vanished.
        double uncutBottom = 0.0;
        // Layers of the model that lie outside the heights that can be sliced and were not cut, and
        // whether the model is no taller than those heights above the origin: moved there, it is
        // cut whole, and its size is that of a part.
        int droppedLayers = 0;
        bool fitsHeights = false;
        // The share of the traced contours' area that simplifying and snapping them changed, over
        // the layers true to the model's cut; those layers whose own area changed by more than 1 %,
        // and the largest such change.
        double changedShare = 0.0;
        int reshapedLayers = 0;
        double worstLayerShare = 0.0;
        // Of those, the lowest and the highest layer: a layer that grazes the model's bottom or top
        // cuts little of it, and simplifying may change it by more than 1 % at any size.
        int reshapedEndLayers = 0;
        // Layers not true to the model's cut: a contour stayed open (the layer was completed from a
        // neighbour), no bridging of the mesh's holes gave the area of the layer's own cut, or the
        // mesh is inside out there.
        int untrueLayers = 0;
        // Of those not told as facing inward, on a mesh without holes or branching edges, the layers
        // cut so far from the origin (8192 units out) that single precision cannot hold the cut
        // apart from the model's corners: a contour may stay open there.
        int farLayers = 0;
        // Of those, the layers whose contours, turned as the facets face, enclose less than nothing
        // where the level meets none of the mesh's holes: the mesh is inside out there. A layer that
        // faces inward where a fill or a bridge crosses a hole is counted with the holes'.
        int inwardLayers = 0;
        // Layers true to the model's cut that the tolerances changed all the same: all their
        // contours vanished, or simplifying changed their area by more than 1 %. With the untrue
        // layers, every layer that the slicer knows to be off the model, each once.
        int changedLayers = 0;
        // Whether the mesh has holes (open edges, filled, bridged or welded wide). Without any, the
        // layers not true to the model's cut that do not face inward met branching edges (an edge of
        // three or more facets).
        bool holes = false;
        // The corners of open edges welded to others close by, as facets written apart leave them.
        int weldedCorners = 0;
        // The facets of the parts of the mesh held twice, once turned over, that lie in no material
        // of the rest (a body written facing both ways): the cuts of facet and copy cancel, and no
        // layer holds those parts.
        int turnedFacets = 0;
        // The layers made, their thickness, and the slicer's height and contour tolerances.
        int layers = 0;
        float thickness = 0.0f;
        double tolerance = 0.0;
        double simplifyTolerance = 0.0;
        // The diagonal of the model's bounding box, and its height; 0 where they are not known.
        double diagonal = 0.0;
        double height = 0.0;
    };

    // Builds the tables of the mesh (may be null) at the z quantum max(tolerance, 0.001).
    TolerantSlicer(StlMesh *mesh, double tolerance);
    // Waits for a holder of the mutex on another thread, then frees the tables.
    ~TolerantSlicer() override;

    // Added to a layer's z before the cut; only finite values are taken.
    void setSampleOffset(double offset);
    double sampleOffset() const;
    // The height at which the layer at z is cut: z plus the sample offset, rounded to the
    // tolerance and set 0.0005 above, off the grid that vertex heights are rounded to.
    static float cutHeight(float z, double sampleOffset, double tolerance);
    // Grid of the traced contour points; values not above 0 (and NaN) give 0, no snapping.
    void setGridStep(double step);
    double gridStep() const;
    // The height quantum, at least 0.001; a change rebuilds the tables (under the mutex).
    void setTolerance(double tolerance);
    double tolerance() const;
    // Douglas-Peucker tolerance of traced contours; values not above 0 (and NaN) give 0.
    void setSimplifyTolerance(double tolerance);
    double simplifyTolerance() const;
    // When set, each complete layer is re-outlined with the winding rule, merging overlaps.
    void setMergeContours(bool merge);
    bool mergeContours() const;
    // The rule of the merge: 0 odd, 1 non-zero, 2 positive (default), 3 negative, 4 |w| >= 2.
    void setWindingRule(int rule);
    int windingRule() const;
    // Replaces the mesh and rebuilds the tables (under the mutex); the QObject parent stays.
    void setMesh(StlMesh *mesh);
    StlMesh *mesh() const;
    // True when some edge is shared by an odd number (three or more) of facets.
    bool hasOddJunctions() const;
    // The number of cracks (groups of open edges); builds the crack traversal when needed.
    int crackCount();
    // (z, thickness) of every layer of the last run not true to the model's cut (open contours, or
    // holes bridged wrongly whatever the choice), or whose area simplifying moved off it by more
    // than 1 %, in ascending z.
    QVector<QPair<float, float>> incompleteLayers() const;
    // How the last extraction ended; NoFacets before the first.
    Outcome outcome() const;
    // The user's sentence for an outcome: why no layer was made (an empty string for Layers).
    static QString outcomeText(Outcome outcome);
    // What the tolerances took from the layers of the last extraction; all 0 before the first.
    Losses losses() const;
    // The user's warning for layers that differ noticeably from the model: the summary gives the
    // likely cause and what to do in a sentence or two, without figures; the details give what was
    // lost, a sentence a line. Both empty when the layers are true to the model.
    struct LossText
    {
        QString summary;
        QString details;
        bool isEmpty() const { return summary.isEmpty(); }
    };
    // The warning for losses. Lengths in the details are followed by unit, the name of the model's
    // unit (such as "mm"), or by "units" where it is empty (a mesh file names no unit).
    static LossText lossText(const Losses &losses, const QString &unit = QString());

    // Layers from the mesh's lowest z up to its highest z plus one thickness, bottom-up.
    QList<Slice> extractSlices(float thickness);
    // Layers from `from` to `to` (swapped when reversed, clamped to +-16384), bottom-up. Emits
    // sliceReady once per final slice and extractFinished once at the end, also when cancelled.
    // An empty list at once when the thickness is not finite and above 0, the range not finite, the
    // layers would exceed 2^24, or nothing can be cut. A fault inside the tables ends the run like
    // a cancel, with a warning.
    QList<Slice> extractSlices(float from, float to, float thickness);
    // The one layer at z, or a slice at z without contours.
    Slice extractSlice(float z);

signals:
    // Slice number id (from 1) of the expected `total` is final.
    void sliceReady(int id, int total);
    // The run ended with sliceCount slices.
    void extractFinished(int sliceCount);

public slots:
    // Stops a running extraction before its next layer.
    void cancelExtract();

private:
    friend class TolerantSlicerPrivate;
    TolerantSlicerPrivate *const d;
};

} // namespace geom
