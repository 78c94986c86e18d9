#include "geom/slicing/tolerantslicer.h"
#include "geom/slicing/sliceextraction_p.h"

#include "geom/core/counttext.h"
#include "geom/mesh/stlmesh.h"
#include "platform/largeblock.h"

#include <QMutexLocker>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cmath>

namespace geom {

TolerantSlicerPrivate::TolerantSlicerPrivate(TolerantSlicer *owner, const StlMesh *m, double t)
    : q(owner)
    , mesh(m)
    , tolerance(std::max(t, leastQuantum))
{}

TolerantSlicer::TolerantSlicer(StlMesh *mesh, double tolerance)
    : QObject(mesh)
    , d(new TolerantSlicerPrivate(this, mesh, std::isnan(tolerance) ? leastQuantum : tolerance))
{
    d->prepareMesh();
}

TolerantSlicer::~TolerantSlicer()
{
    d->mutex.lock();
    d->mutex.unlock();
    delete d;
    // note: the tables and the fills' lists are many blocks below a huge page, which the C library
    // keeps in its heaps: the torus less half its facets, sliced four times in turn, left 35 to 38
    // MiB resident after each slicer was gone, 2 MiB once they are given back (in 3 ms).
    platform::returnFreedMemory();
}

void TolerantSlicer::setSampleOffset(double offset)
{
    if (std::isfinite(offset))
        d->sampleOffset = offset;
}

double TolerantSlicer::sampleOffset() const
{
    return d->sampleOffset;
}

float TolerantSlicer::cutHeight(float z, double sampleOffset, double tolerance)
{
    // Grid heights never lie on a level near the origin: levels are offset from the grid.
    return float(std::round((double(z) + sampleOffset) / tolerance) * tolerance +
                 TolerantSlicerPrivate::levelOffset);
}

void TolerantSlicer::setGridStep(double step)
{
    d->gridStep = step > 0.0 ? step : 0.0;
}

double TolerantSlicer::gridStep() const
{
    return d->gridStep;
}

void TolerantSlicer::setTolerance(double tolerance)
{
    if (!(tolerance >= leastQuantum))
        tolerance = leastQuantum;
    if (tolerance == d->tolerance)
        return;
    QMutexLocker lock(&d->mutex);
    const int oldCracks = d->crackCount;
    d->tolerance = tolerance;
    d->prepareMesh();
    if (oldCracks >= 0 && d->facetCount > 0)
        d->tryCrackTraversal(__func__);
}

double TolerantSlicer::tolerance() const
{
    return d->tolerance;
}

void TolerantSlicer::setSimplifyTolerance(double tolerance)
{
    d->simplifyTolerance = tolerance > 0.0 ? tolerance : 0.0;
}

double TolerantSlicer::simplifyTolerance() const
{
    return d->simplifyTolerance;
}

void TolerantSlicer::setMergeContours(bool merge)
{
    d->mergeContours = merge;
}

bool TolerantSlicer::mergeContours() const
{
    return d->mergeContours;
}

void TolerantSlicer::setWindingRule(int rule)
{
    d->windingRule = rule;
}

int TolerantSlicer::windingRule() const
{
    return d->windingRule;
}

void TolerantSlicer::setMesh(StlMesh *mesh)
{
    if (mesh == d->mesh)
        return;
    QMutexLocker lock(&d->mutex);
    const int oldCracks = d->crackCount;
    d->mesh = mesh;
    d->prepareMesh();
    if (oldCracks >= 0 && d->facetCount > 0)
        d->tryCrackTraversal(__func__);
}

StlMesh *TolerantSlicer::mesh() const
{
    return const_cast<StlMesh *>(d->mesh);
}

bool TolerantSlicer::hasOddJunctions() const
{
    return d->hasOddJunctions;
}

int TolerantSlicer::crackCount()
{
    // note: under the mutex, which a run holds: the run may be building the same tables.
    QMutexLocker lock(&d->mutex);
    d->tryCrackTraversal(__func__);
    return d->crackCount;
}

QVector<QPair<float, float>> TolerantSlicer::incompleteLayers() const
{
    QVector<QPair<float, float>> out;
    out.reserve(d->incompleteLayers.size());
    for (auto it = d->incompleteLayers.cbegin(); it != d->incompleteLayers.cend(); ++it)
        out.append(qMakePair(it.key(), it.value()));
    return out;
}

TolerantSlicer::Losses TolerantSlicer::losses() const
{
    return d->losses;
}

TolerantSlicer::Outcome TolerantSlicer::outcome() const
{
    return d->outcome;
}

QString TolerantSlicer::outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Layers:
        break;
    case Cancelled:
        return tr("No layer was made: the slicing was cancelled.");
    case Fault:
        return tr("The slicing stopped at a fault in the tables of the model, so its layers are incomplete.");
    case InvalidInput:
        return tr("No layer was made: the slice thickness must be a number above 0, and the range of heights "
                  "finite and not empty.");
    case TooManyLayers:
        return tr("No layer was made: the model would need more than 16777216 layers of this thickness.");
    case NoFacets:
        return tr("No layer was made: the model has no facets that can be sliced.");
    case Flat:
        return tr("No layer was made: the model has no height, all its facets are horizontal.");
    case BelowTolerance:
        // note: a foil of 50 mm by 0.0004 mm was told only that it is small for its unit.
        return tr("No layer was made: the model's height is below the slicer's height tolerance (at least "
                  "0.001 of the model's unit), to which heights are rounded, so all its facets lie at one "
                  "height. The model is too thin, or very small for its unit (a model in metres, for "
                  "instance): scale it up in the transform panel.");
    case OutOfRange:
        return tr(
            "No layer was made: the model lies outside the heights that can be sliced (-16384 to 16384).");
    case MissesModel:
        return tr("No layer was made: no layer's cut meets the model. Each layer is cut at its middle, so a "
                  "slice thickness of more than twice the model's height passes above it.");
    case ContoursTooSmall:
        // note: a torus of 104 mm in metres scaled by a tenth was told only that its walls are too
        // thin.
        return tr("No layer was made: every contour of the cuts was narrower than the slicer's contour "
                  "tolerance and vanished. The model's walls are too thin, or the model is very small for "
                  "its unit (a model in metres, for instance): scale it up in the transform panel.");
    case OpenContours:
        return tr("No layer was made: no contour of the cuts through the model could be closed; it has holes "
                  "or branching edges that could not be bridged.");
    case InsideOut:
        return tr("No layer was made: the mesh is inside out, its facets face inward, so its cuts enclose "
                  "no material. Repair the mesh (turn its facets outward) to slice it.");
    case TurnedCopies:
        return tr("No layer was made: the mesh holds its facets, or most of them, twice, once turned over, "
                  "so its cuts enclose no material. Repair the mesh (keep the facet of each pair that faces "
                  "outward) to slice it.");
    }
    return QString();
}

namespace {

using Losses = TolerantSlicer::Losses;

// note: the scanned bunny in metres, 0.121 high, sliced at 0.05 gave two layers, at 0.0127 nine; a
// model small for its unit that spans fewer layers than this is told so, as its layers hardly
// outline it.
const double fewLayers = 3.0;

// What the losses of an extraction say, each decided once for the summary and for the details.
struct LossFacts
{
    explicit LossFacts(const Losses &l)
    {
        constexpr double broadShare = TolerantSlicerPrivate::broadShare;
        reshaped = l.changedShare > TolerantSlicerPrivate::reshapeShare || l.reshapedLayers > 0;
        // The layers' worth of the model that no layer holds.
        const double emptied =
            l.emptyLayers + (l.thickness > 0.0f ? l.uncutBottom / double(l.thickness) : 0.0);
        hollowed = emptied >= std::max(1.0, std::ceil(broadShare * l.layers));
        // note: levels and vertex heights are rounded to the tolerance, so a cut may lie up to one and a
        // half tolerances from its layer's middle. Thicker layers are told apart all the same (the inch
        // presets of 0.001 to 0.002 among them), and a shift that changes the contours shows in their
        // area; thinner ones may share one cut.
        shifted = double(l.thickness) < l.tolerance;
        large = l.droppedLayers > 0;
        // note: a cut that grazes the model (the first layer above a rounded bottom) is small at any
        // size, and simplifying it may change it by more than 1 %: the bunny of 155 mm sliced at 0.05
        // had one such layer in 2412. The model is small for its unit when the change is broad: in all,
        // or in more than a hundredth of the layers between the lowest and the highest (with those two
        // counted, a ball of 8 mm in 160 layers, both grazing its poles, was told it is small).
        const bool broad = l.changedShare > broadShare ||
                           l.reshapedLayers - l.reshapedEndLayers > std::max(1.0, broadShare * l.layers);
        // note: a box held twice, once turned over, beside a cube was left out of every layer, untold.
        twice = l.turnedFacets > 0;
        // note: a needle of 0.005 on a cube of 10, and a pin of 1 mm on a bracket of 45 mm, were told
        // the model is very small for its unit.
        fine = broad || hollowed;
        // note: the scanned bunny in metres sliced at 0.2 made one layer, thicker than the whole model,
        // and was told only of its holes; a cube lower than a layer was not told at all. A model within
        // a height tolerance of the thickness is one layer high, as meant.
        lower = l.height > 0.0 && l.height + l.tolerance <= double(l.thickness);
        small = (fine || lower) &&
                !(l.diagonal > TolerantSlicerPrivate::smallSpan * std::max(l.tolerance, l.simplifyTolerance));
        few = small && !lower && l.height > 0.0 && l.height < fewLayers * double(l.thickness);
        // The layers told for facets facing inward where the mesh has no hole, and the others told,
        // which met holes or branching edges.
        // note: a sphere of 40 mm 16 m up, whose mesh is closed, was told for branching edges and to
        // repair the mesh.
        inward = l.inwardLayers;
        far = l.farLayers;
        holed = l.untrueLayers - l.inwardLayers - far;
        off = l.untrueLayers + l.changedLayers;
        any = reshaped || hollowed || shifted || large || l.untrueLayers > 0 || twice || lower;
    }

    bool reshaped, hollowed, shifted, large, twice, fine, lower, small, few, any;
    int inward, far, holed, off;
};

// Lengths in the unit the caller names.
struct LengthText
{
    // note: a length without its unit read as a share ("the lowest 0.014 of the model's height").
    QString inUnit(const QString &number) const
    {
        if (!unit.isEmpty())
            return TolerantSlicer::tr("%1 %2").arg(number, unit);
        return number == QLatin1String("1") ? TolerantSlicer::tr("%1 unit").arg(number)
                                            : TolerantSlicer::tr("%1 units").arg(number);
    }
    QString operator()(double v) const { return inUnit(QString::number(v, 'g', 4)); }

    QString unit;
};

// The likely causes of the losses and what to do about them, in the order the summary names them.
void lossCauses(const Losses &l, const LossFacts &f, QStringList &causes, QStringList &remedies)
{
    // note: a bracket whose every facet the file held again turned over was told its parts are too
    // fine: the cuts of a facet and of its copy cancel, and the contours vanish at any size.
    if (f.twice) {
        causes << TolerantSlicer::tr(
            "a part of the mesh is held twice, once turned over, so that its cuts enclose nothing");
        remedies << TolerantSlicer::tr("repair the mesh");
    }
    // The model's size, against its layers and its unit, before the mesh's faults: it explains more of
    // what the layers lost.
    if (f.lower && f.small) {
        causes << TolerantSlicer::tr(
            "the model is lower than one layer and very small for its unit (a model in "
            "metres, for instance)");
        remedies << TolerantSlicer::tr("scale the model up in the transform panel");
    } else if (f.lower) {
        causes << TolerantSlicer::tr("the model is lower than one layer");
        remedies << TolerantSlicer::tr("choose thinner layers, or scale the model up in the transform panel");
    } else if (f.few) {
        causes << TolerantSlicer::tr(
            "the model is only a few layers high and very small for its unit (a model "
            "in metres, for instance)");
        remedies << TolerantSlicer::tr("scale the model up in the transform panel");
    } else if (f.small) {
        causes << TolerantSlicer::tr(
            "the model is very small for its unit (a model in metres, for instance)");
        remedies << TolerantSlicer::tr("scale the model up in the transform panel");
    }
    if (f.fine && !f.small && !f.twice)
        causes << TolerantSlicer::tr("parts of the model are too fine for the slicer's contour tolerance");
    // note: a bracket in metres sliced at 0.0002 was told only that it is small for its unit.
    if (f.shifted) {
        causes << TolerantSlicer::tr("the layers are thinner than the slicer's height rounding");
        remedies << (f.small ? TolerantSlicer::tr("choose thicker layers")
                             : TolerantSlicer::tr(
                                   "choose thicker layers, or scale the model up in the transform panel"));
    } else if (f.reshaped && !f.fine) {
        causes << (l.reshapedLayers == 1
                       ? TolerantSlicer::tr(
                             "a layer that cuts little of the model, as where one grazes its top "
                             "or bottom, changes noticeably with the slicer's contour tolerance")
                       : TolerantSlicer::tr(
                             "layers that cut little of the model, as where they graze its top or "
                             "bottom, change noticeably with the slicer's contour tolerance"));
    }
    // note: a bracket of 45 mm placed 16 m up was told it is very large for its unit, and to be
    // scaled down, where moving it would have it cut whole; the same bracket a thousand times its
    // size, standing on the origin, was told it lies far from it.
    if (f.large && !l.fitsHeights) {
        causes << TolerantSlicer::tr("the model is very large for its unit");
        remedies << TolerantSlicer::tr("scale the model down in the transform panel");
    } else if (f.large || f.far > 0) {
        causes << TolerantSlicer::tr("the model lies far from the origin for its unit");
        remedies << TolerantSlicer::tr("move the model to the origin in the transform panel");
    }
    if (f.holed > 0) {
        causes << (l.holes ? TolerantSlicer::tr("the mesh has holes")
                           : TolerantSlicer::tr("the mesh has branching edges"));
        remedies << TolerantSlicer::tr("repair the mesh");
    }
    if (f.inward > 0) {
        causes << TolerantSlicer::tr("the mesh, or a part of it, is inside out (its facets face inward)");
        remedies << TolerantSlicer::tr("turn the facets outward");
    }
}

// What the tolerances took from the layers, a sentence a line.
void changeDetails(const Losses &l, const LossFacts &f, const LengthText &length, QStringList &details)
{
    constexpr double reshapeShare = TolerantSlicerPrivate::reshapeShare;
    if (l.reshapedLayers > 1)
        details << TolerantSlicer::tr(
                       "Simplifying the contours changed their area by %1 % in all, that of %2 "
                       "layers by more than %3 % (by up to %4 %).")
                       .arg(100.0 * l.changedShare, 0, 'f', 1)
                       .arg(l.reshapedLayers)
                       .arg(100.0 * reshapeShare, 0, 'f', 0)
                       .arg(100.0 * l.worstLayerShare, 0, 'f', 1);
    else if (l.reshapedLayers == 1)
        details << TolerantSlicer::tr(
                       "Simplifying the contours changed their area by %1 % in all, that of 1 layer by %2 %.")
                       .arg(100.0 * l.changedShare, 0, 'f', 1)
                       .arg(100.0 * l.worstLayerShare, 0, 'f', 1);
    else if (f.reshaped)
        details << TolerantSlicer::tr("Simplifying the contours changed their area by %1 %.")
                       .arg(100.0 * l.changedShare, 0, 'f', 1);
    if (l.vanishedContours > 0)
        details << countText(l.vanishedContours,
                             TolerantSlicer::tr("1 contour narrower than the contour tolerance vanished."),
                             TolerantSlicer::tr("%1 contours narrower than the contour tolerance vanished."));
    if (l.emptyLayers > 0)
        details << countText(l.emptyLayers,
                             TolerantSlicer::tr("1 layer that cuts the model holds no contour."),
                             TolerantSlicer::tr("%1 layers that cut the model hold no contour."));
    if (l.uncutBottom > 0.0)
        details
            << TolerantSlicer::tr("No layer holds the lowest %1 of the model.").arg(length(l.uncutBottom));
    if (f.twice)
        details << countText(
            l.turnedFacets,
            TolerantSlicer::tr("1 facet lies in a part of the mesh held twice, once turned over."),
            TolerantSlicer::tr("%1 facets lie in parts of the mesh held twice, once turned over."));
    if (f.fine || f.reshaped)
        details << TolerantSlicer::tr("The slicer's tolerances are lengths in the model's unit: %1 for "
                                      "contours, %2 for heights.")
                       .arg(length(l.simplifyTolerance), length(l.tolerance));
    if (f.shifted)
        details << TolerantSlicer::tr("The layers are thinner than the %1 to which heights are rounded, so "
                                      "neighbouring layers may be cut at the same height.")
                       .arg(length(l.tolerance));
}

// Where the model lies beyond what the slicer can cut, a sentence a line.
void placeDetails(const Losses &l, const LossFacts &f, const LengthText &length, QStringList &details)
{
    constexpr float rangeLimit = TolerantSlicerPrivate::rangeLimit;
    // note: a corner at 3e38 lies some 1e39 layers out, more than the count holds: it is told as the
    // least it may be.
    if (f.large) {
        const QString low = QString::number(-rangeLimit), high = length.inUnit(QString::number(rangeLimit));
        details
            << (l.droppedLayers == 1
                    ? TolerantSlicer::tr("The slicer cuts only between %1 and %2: 1 layer of the model lies "
                                         "outside and was not cut.")
                          .arg(low, high)
                : l.droppedLayers == INT_MAX
                    ? TolerantSlicer::tr("The slicer cuts only between %1 and %2: at least %3 layers of the "
                                         "model lie outside and were not cut.")
                          .arg(low, high)
                          .arg(INT_MAX)
                    : TolerantSlicer::tr("The slicer cuts only between %1 and %2: %3 layers of the model lie "
                                         "outside and were not cut.")
                          .arg(low, high)
                          .arg(l.droppedLayers));
    }
    if (f.far > 0) {
        float out = 1.0f;
        while (!TolerantSlicerPrivate::meetsCorners(out))
            out *= 2.0f;
        details << (f.far == 1
                        ? TolerantSlicer::tr("1 layer lies more than %1 from the origin, where single "
                                             "precision cannot hold its cut apart from the model's "
                                             "corners: a contour may stay open there.")
                              .arg(length(double(out)))
                        : TolerantSlicer::tr("%1 layers lie more than %2 from the origin, where single "
                                             "precision cannot hold their cuts apart from the model's "
                                             "corners: contours may stay open there.")
                              .arg(f.far)
                              .arg(length(double(out))));
    }
}

// What the mesh's holes, branching edges and winding did to the layers, a sentence a line.
void meshDetails(const Losses &l, const LossFacts &f, QStringList &details)
{
    const int holed = f.holed, inward = f.inward;
    if (holed > 0 && l.holes)
        details << countText(holed,
                             TolerantSlicer::tr("1 layer meets holes in the mesh (missing facets) that no "
                                                "fill or bridge closed as the model would: it was completed "
                                                "from a neighbouring layer or holds a guess across the "
                                                "holes."),
                             TolerantSlicer::tr("%1 layers meet holes in the mesh (missing facets) that no "
                                                "fill or bridge closed as the model would: they were "
                                                "completed from a neighbouring layer or hold a guess across "
                                                "the holes."));
    else if (holed > 0)
        details << countText(holed,
                             TolerantSlicer::tr("On 1 layer a contour stayed open at branching edges of the "
                                                "mesh (edges of three or more facets): it was completed from "
                                                "a neighbouring layer."),
                             TolerantSlicer::tr("On %1 layers contours stayed open at branching edges of the "
                                                "mesh (edges of three or more facets): they were completed "
                                                "from a neighbouring layer."));
    if (l.weldedCorners > 0)
        details << countText(l.weldedCorners,
                             TolerantSlicer::tr("1 corner of an open edge lay so close to another that it "
                                                "was welded to it, as facets written apart leave them."),
                             TolerantSlicer::tr("%1 corners of open edges lay so close to others that they "
                                                "were welded to them, as facets written apart leave them."));
    // On a mesh with holes, those layers are the ones that met none.
    if (inward > 0 && l.holes)
        details << countText(inward,
                             TolerantSlicer::tr("1 layer faces inward where the mesh has no hole: its "
                                                "contours hold holes where the model holds material, or "
                                                "nothing once merged."),
                             TolerantSlicer::tr("%1 layers face inward where the mesh has no hole: their "
                                                "contours hold holes where the model holds material, or "
                                                "nothing once merged."));
    else if (inward > 0)
        details << countText(inward,
                             TolerantSlicer::tr("1 layer faces inward: its contours hold holes where the "
                                                "model holds material, or nothing once merged."),
                             TolerantSlicer::tr("%1 layers face inward: their contours hold holes where "
                                                "the model holds material, or nothing once merged."));
}

// "a", "a, and b", "a, b, and c": a remedy may hold an "or" of its own.
QString listed(QStringList parts)
{
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last
                           : TolerantSlicer::tr("%1, and %2").arg(parts.join(QStringLiteral(", ")), last);
}

} // namespace

TolerantSlicer::LossText TolerantSlicer::lossText(const Losses &losses, const QString &unit)
{
    const Losses &l = losses;
    const LossFacts f(l);
    if (!f.any)
        return LossText();
    const LengthText length{unit};
    // The summary names each likely cause and what to do about it; the details follow its order.
    QStringList causes, remedies, details;
    lossCauses(l, f, causes, remedies);
    if (f.off > 0)
        details << (l.layers == 1 ? tr("The only layer is not true to the model.")
                    : f.off == 1
                        ? tr("1 of the %1 layers is not true to the model.").arg(l.layers)
                        : tr("%1 of the %2 layers are not true to the model.").arg(f.off).arg(l.layers));
    if (f.lower || f.few)
        details
            << tr("The model is %1 high, its layers %2 thick.").arg(length(l.height), length(l.thickness));
    changeDetails(l, f, length, details);
    placeDetails(l, f, length, details);
    meshDetails(l, f, details);
    LossText text;
    // Layers all true to the model's cut may still leave some of it out: its bottom, or what lies
    // beyond the heights that can be sliced.
    text.summary =
        f.off > 0 || f.shifted || f.lower
            ? tr("The layers were written, but they are not all true to the model: %1.").arg(listed(causes))
            : tr("The layers were written, but they do not hold all of the model: %1.").arg(listed(causes));
    remedies.removeDuplicates();
    if (!remedies.isEmpty()) {
        QString remedy = listed(remedies);
        remedy[0] = remedy.at(0).toUpper();
        text.summary += QLatin1Char(' ') + remedy + QLatin1Char('.');
    }
    text.details = details.join(QLatin1Char('\n'));
    return text;
}

QList<Slice> TolerantSlicer::extractSlices(float thickness)
{
    const Cuboid box = d->mesh ? d->mesh->bounds() : Cuboid();
    return extractSlices(box.min().z, box.max().z + thickness, thickness);
}

void TolerantSlicer::cancelExtract()
{
    d->running.storeRelaxed(0);
}

QList<Slice> TolerantSlicer::extractSlices(float from, float to, float thickness)
{
    QMutexLocker lock(&d->mutex);
    d->running.storeRelaxed(1);
    SliceExtraction run(*d, thickness);
    if (run.begin(from, to))
        run.cutLayers();
    return run.end();
}

Slice TolerantSlicer::extractSlice(float z)
{
    const QList<Slice> slices = extractSlices(z, float(double(z) + d->tolerance), float(d->tolerance));
    if (!slices.isEmpty())
        return slices.first();
    return Slice(z, 0.0f);
}

} // namespace geom
