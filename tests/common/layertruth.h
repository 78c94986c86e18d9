#pragma once

#include "geom/core/facet.h"
#include "geom/slicing/slice.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVector>

// A slicer's layers held to the intact model's cut: each written layer against the area of the
// model's cut at the height the slicer cut it, and the heights where the model has material but no
// layer was written.
namespace meshtest {

// The area of the facets' cut at height z, found without closing a contour: each facet's segment
// at z, turned to run along z x (its winding's normal), as an outward facet's does round the solid
// counter-clockwise, and the signed areas of the segments about the origin summed. A corner at z
// counts as above it.
double cutArea(const QVector<geom::Facet> &facets, double z);

// The net area of a layer: its contours' signed areas summed.
double layerArea(const geom::Slice &slice);

struct LayerTruth
{
    // "z Z: AREA for TRUTH" of each layer more than 1 % off the intact cut; of those, the ones not in
    // the told list; and "z Z: TRUTH" of each height where the intact model has material but no layer
    // was written (which no told list can name).
    QStringList off, untold, missing;
    // Nothing wrong that was not told.
    bool sound() const { return untold.isEmpty() && missing.isEmpty(); }
    // The untold and the missing, for a failure's message.
    QString faults() const;
};

// Holds each layer of a run (the slices, with the (z, thickness) pairs that the slicer told as not
// true to the model) to the intact model's cut where a slicer with this sample offset and height
// tolerance cuts it (TolerantSlicer::cutHeight). The heights a run should have written run from its
// first layer in steps of the thickness across the model's height, or from the model's foot for a
// run that wrote none.
LayerTruth holdLayers(const QList<geom::Slice> &slices, const QVector<QPair<float, float>> &told,
                      const QVector<geom::Facet> &intact, float thickness, double sampleOffset,
                      double tolerance = 0.001);

} // namespace meshtest
