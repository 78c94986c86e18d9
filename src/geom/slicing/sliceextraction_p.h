#pragma once

#include "geom/slicing/slice.h"
#include "geom/slicing/tessellator.h"
#include "geom/slicing/tolerantslicer_p.h"

#include <QList>

#include <limits>

namespace geom {

// One run of extractSlices over a slicer's tables, under its mutex (sliceextraction.cpp): its range
// and thickness, the layers made so far, where the next level's scan starts, what the levels met
// and, once it ends, why.
class SliceExtraction
{
public:
    SliceExtraction(TolerantSlicerPrivate &tables, float layerThickness);

    // Checks and rounds the range; false, with why, when no level can be cut.
    bool begin(float from, float to);
    // Makes the layers bottom-up; leaves why as it is unless cancelled or stopped by a fault.
    void cutLayers();
    // Decides the outcome, announces the end and hands out the layers.
    QList<Slice> end();

private:
    using Tables = TolerantSlicerPrivate;
    using TracedLevel = TolerantSlicerPrivate::TracedLevel;

    // Traces the layer at z and places it in result; false when it ended the run.
    bool addLayer(float z);
    // The level of the layer at z traced from the record start on.
    TracedLevel traceLayer(float z, quint32 start);
    // The level of the layer at z traced from the run's scan start, its contours finished.
    TracedLevel finishedLayer(float z);
    // Places the finished level in result; false when it ended the run.
    bool keepLayer(TracedLevel &level);
    // Whether a finished level holds a piece of the model lost with a band of surface: within
    // the model's heights it holds nothing where holes are left (and, where bridged, nothing that
    // did not vanish across a hole), or a fill of a band crosses it.
    bool inLostBand(float cut, const TracedLevel &level, bool bridged) const;
    // Whether the search for the first layer passes over a finished level: it holds no contour,
    // none is open, and it lost no band (as inLostBand() tells).
    static bool passesOver(const TracedLevel &level, bool lostBand);
    // Whether a part of the mesh faces inward, as a layer facing inward that met no hole takes it:
    // where the mesh has no hole, or closedPartFacesInward(). Found once a run, when one is met.
    bool woundInward();
    // Whether a part of the mesh (facets joined by their corners) that meets no hole encloses less
    // than nothing, and not within the bounds of the rest (a hollow).
    bool closedPartFacesInward() const;
    // Whether a level not true to the model's cut owes it to its distance from the origin: a closed
    // mesh without branching edges leaves no other contour open.
    bool farFromCorners(float level) const;
    // Whether an edge of the mesh from the record start on lies wholly between two levels.
    bool edgeBetween(quint32 start, float low, float high) const;
    // Counts the layer as not true to the model and lists it among the incomplete layers.
    void flagLayer(const Slice &slice);
    // True when the vertices of the facets that are sliced differ in height, before rounding or
    // after.
    bool hasHeight(bool rounded) const;
    // A layer with open contours: united with the last complete layer, or kept until a complete
    // one follows when there is none yet. True when it is final (and announced next).
    bool addIncompleteLayer(const Slice &slice);
    // A complete layer: the leading incomplete layers are united with it and announced, the scan's
    // start moves to its cursor, and it is appended, outlined when merging.
    void addCompleteLayer(const Slice &slice, quint32 cursor);
    // Announces the last layer, or drops it and returns false when it is an empty layer past the
    // expected count.
    bool announceLayer();
    // The layers that the model has between from and to beyond the heights that can be sliced.
    int layersOutOfRange(float from, float to) const;
    // Counts the running flag up before the next level; false, with why Cancelled, when a cancel
    // cleared it.
    bool goOn();

    TolerantSlicerPrivate &t;
    float thickness;
    // The range's top rounded to the tolerance: no layer starts at or above it.
    float last = 0.0f;
    // The z of layer 0: the range's rounded bottom, raised by the tolerance while nothing is cut.
    float base = 0.0f;
    // The layer count each announcement gives as the total.
    int expected = 1;
    // The first record that the last complete level crossed: the next level scans from there.
    quint32 savedCursor = 0;
    int lastComplete = -1;
    // The last of the incomplete layers that no complete layer precedes yet.
    int lastLeadingIncomplete = -1;
    TolerantSlicerPrivate::LevelCounts met;
    TolerantSlicer::Losses losses;
    // The z of the first layer searched whose contours all vanished, while no layer is made.
    float firstEmptied = std::numeric_limits<float>::quiet_NaN();
    // The contours that vanished on levels passed over in that search: told as the uncut bottom.
    int passedOverVanished = 0;
    // The layers between the loops of a band of surface lost.
    int lostBandLayers = 0;
    // Whether a part of the mesh faces inward (woundInward()); -1 until asked.
    int inwardParts = -1;
    // The places in result of the first and the last layer that simplifying reshaped.
    int firstReshaped = -1;
    int lastReshaped = -1;
    // How the run ends when no layer holds a contour, and also when it was stopped.
    TolerantSlicer::Outcome why = TolerantSlicer::MissesModel;
    QList<Slice> result;
    // Outlines a complete layer by the slicer's winding rule (when merging).
    Tessellator merger;
    // Completes an incomplete layer by a union with a complete one.
    Tessellator uniter;
};

} // namespace geom
