#include "geom/slicing/tolerantslicer.h"
#include "geom/slicing/tolerantslicer_p.h"

#include "geom/mesh/stlmesh.h"
#include "geom/slicing/planar_p.h"
#include "geom/slicing/tessellator.h"

#include <QMutexLocker>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <tuple>

namespace geom {

namespace {

const double minimumTolerance = 0.001;
const float rangeLimit = 16384.0f;
// note: record ids 4f + c name facets uniquely only below 2^30.
const quint32 maxFacets = 1u << 30;
// More layers than this cannot be meant; the list alone would not fit in memory.
const double maxLayers = double(1 << 24);
// note: simplifying and snapping the contours change the area of an ordinary model's layers by less
// than 0.02 % (a torus of 100 k facets in millimetres, also with half of its facets missing); the
// scanned bunny in metres loses 8 %, a torus a thousandth of its size 17 %. A change or a number
// of emptied layers above this share is told.
const double noticeableShare = 0.01;
// note: a layer whose facets were each walked once and forward balances to the rounding of its
// points, far below this share of its segments' areas; one facet walked backwards in a layer of a
// million facet torus (2000 segments) shows as 1e-3.
const double balanceTolerance = 1e-4;

// Whether a level's contours as traced, turned as its facets face, face inward somewhere: they
// enclose less than nothing (net, their signed areas summed), or a hole (a contour of negative
// area) lies outside the bounds of every outer contour, with no material round it.
// note: a solid's cut holds material and its holes lie within it, whichever way the layer meets it;
// contours facing inward come from a mesh, or a part of one, wound inside out. The contours are
// taken before simplifying, which may drop a thin outer contour and keep the hole within it.
bool facesInward(double net, std::vector<TolerantSlicerPrivate::TracedExtent> extents)
{
    using Extent = TolerantSlicerPrivate::TracedExtent;
    if (net < 0.0)
        return true;
    // Outer contours first, the larger ones before: most holes lie in the largest.
    std::sort(extents.begin(), extents.end(),
              [](const Extent &a, const Extent &b) { return a.area > b.area; });
    const auto holes =
        std::find_if(extents.cbegin(), extents.cend(), [](const Extent &e) { return e.area < 0.0; });
    return std::any_of(holes, extents.cend(), [&](const Extent &hole) {
        return std::none_of(extents.cbegin(), holes,
                            [&hole](const Extent &o) { return o.bounds.contains(hole.bounds); });
    });
}

} // namespace

TolerantSlicerPrivate::TolerantSlicerPrivate(TolerantSlicer *owner, const StlMesh *m, double t)
    : q(owner)
    , mesh(m)
    , tolerance(std::max(t, minimumTolerance))
{}

void TolerantSlicerPrivate::prepareMesh()
{
    crackCount = -1;
    crackTablesFailed = false;
    junctions.clear();
    std::vector<std::pair<quint32, quint32>>().swap(junctionOf);
    freeCrackTables();
    // Freed: a moved-from vector gives its memory back.
    for (TraceLane &lane : traceLanes)
        lane = TraceLane();
    ahead = TraceLane();
    // Freed, not only emptied: a rebuild must not hold two sets of tables at once.
    std::vector<quint32>().swap(edgeIds);
    std::vector<quint32>().swap(positions);
    std::vector<quint8>().swap(edgeFlags);
    std::vector<float>().swap(vertexHeights);
    facets = QVector<IndexedFacet>();
    vertices = QVector<Vector3f>();
    incompleteLayers.clear();
    facetCount = 0;
    badFacets = 0;
    edgeGroupCounter = 0;
    hasOddJunctions = false;
    facetCorners = nullptr;
    lowestCut = 0.0f;
    highestCut = -1.0f;
    if (!mesh)
        return;
    facets = mesh->indices();
    vertices = mesh->vertices();
    facetCorners = reinterpret_cast<const quint32 *>(facets.constData());
    facetCount = quint32(facets.size());
    if (facetCount > maxFacets) {
        facetCount = maxFacets;
        qWarning("Stl model too large to process at once, will ignore partial");
    }
    if (facetCount == 0)
        return;
    buildVertexTable();
    buildHalfEdges();
    linkHalfEdges();
    traceLanes[0].visited.assign(facetCount, quint8(0));
}

void TolerantSlicerPrivate::tryCrackTraversal(const char *caller)
{
    try {
        buildCrackTraversal();
    } catch (const std::exception &e) {
        // A run that needs the tables stops at the same fault and says so.
        qWarning("TolerantSlicer.%s: %s", caller, e.what());
    }
}

bool TolerantSlicerPrivate::LevelCounts::isTrue() const
{
    return incomplete == 0 && strays == 0 && imbalanceShare() <= balanceTolerance;
}

bool TolerantSlicerPrivate::LevelCounts::saddlesMatter() const
{
    return ambiguous > 0 && stake > noticeableShare * std::abs(area);
}

TolerantSlicer::TolerantSlicer(StlMesh *mesh, double tolerance)
    : QObject(mesh)
    , d(new TolerantSlicerPrivate(this, mesh, std::isnan(tolerance) ? minimumTolerance : tolerance))
{
    d->prepareMesh();
}

TolerantSlicer::~TolerantSlicer()
{
    d->mutex.lock();
    d->mutex.unlock();
    delete d;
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
    // Grid heights never lie on a level: levels are offset from the grid by this much.
    const double levelOffset = 0.0005;
    return float(std::round((double(z) + sampleOffset) / tolerance) * tolerance + levelOffset);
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
    if (!(tolerance >= minimumTolerance))
        tolerance = minimumTolerance;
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
        return tr("No layer was made: the model's height is below the slicer's height tolerance (at least "
                  "0.001 of the model's unit), to which heights are rounded, so all its facets lie at one "
                  "height. The model is very small for its unit (a model in metres, for instance): scale "
                  "it up in the transform panel.");
    case OutOfRange:
        return tr(
            "No layer was made: the model lies outside the heights that can be sliced (-16384 to 16384).");
    case MissesModel:
        return tr("No layer was made: no layer's cut meets the model. Each layer is cut at its middle, so a "
                  "slice thickness of more than twice the model's height passes above it.");
    case ContoursTooSmall:
        return tr("No layer was made: every contour of the cuts was narrower than the slicer's contour "
                  "tolerance and vanished; the model's walls are too thin.");
    case OpenContours:
        return tr("No layer was made: no contour of the cuts through the model could be closed; it has holes "
                  "or branching edges that could not be bridged.");
    case InsideOut:
        return tr("No layer was made: the mesh is inside out, its facets face inward, so its cuts enclose "
                  "no material. Repair the mesh (turn its facets outward) to slice it.");
    }
    return QString();
}

QString TolerantSlicer::lossText(const Losses &losses)
{
    const Losses &l = losses;
    const auto length = [](double v) { return QString::number(v, 'g', 4); };
    const bool reshaped = l.changedShare > noticeableShare || l.reshapedLayers > 0;
    const bool untrue = l.untrueLayers > 0;
    // The layers' worth of the model that no layer holds.
    const double emptied = l.emptyLayers + (l.thickness > 0.0f ? l.uncutBottom / double(l.thickness) : 0.0);
    const bool hollowed = emptied >= std::max(1.0, std::ceil(noticeableShare * l.layers));
    // note: levels and vertex heights are rounded to the tolerance, so a cut may lie up to one and a
    // half tolerances from its layer's middle. Thicker layers are told apart all the same (the inch
    // presets of 0.001 to 0.002 among them), and a shift that changes the contours shows in their
    // area; thinner ones may share one cut.
    const bool shifted = double(l.thickness) < l.tolerance;
    const bool large = l.droppedLayers > 0;
    // note: a cut that grazes the model (the first layer above a rounded bottom) is small at any
    // size, and simplifying it may change it by more than 1 %: the bunny of 155 mm sliced at 0.05
    // had one such layer in 2412. The model is small for its unit when the change is broad: in all,
    // or in more than a hundredth of the layers.
    const bool broad =
        l.changedShare > noticeableShare || l.reshapedLayers > std::max(1.0, noticeableShare * l.layers);
    if (!reshaped && !hollowed && !shifted && !large && !untrue)
        return QString();

    QStringList lost;
    if (untrue)
        lost << (l.untrueLayers == 1 ? tr("1 of the %1 layers is not true to the model's cut").arg(l.layers)
                                     : tr("%1 of the %2 layers are not true to the model's cut")
                                           .arg(l.untrueLayers)
                                           .arg(l.layers));
    if (reshaped && l.reshapedLayers > 0)
        lost << (l.reshapedLayers == 1
                     ? tr("simplifying the contours changed their area by %1 %, that of 1 layer "
                          "by %2 %")
                           .arg(100.0 * l.changedShare, 0, 'f', 1)
                           .arg(100.0 * l.worstLayerShare, 0, 'f', 1)
                     : tr("simplifying the contours changed their area by %1 %, that of %2 "
                          "layers by more than %3 % (by up to %4 %)")
                           .arg(100.0 * l.changedShare, 0, 'f', 1)
                           .arg(l.reshapedLayers)
                           .arg(100.0 * noticeableShare, 0, 'f', 0)
                           .arg(100.0 * l.worstLayerShare, 0, 'f', 1));
    else if (reshaped)
        lost << tr("simplifying the contours changed their area by %1 %")
                    .arg(100.0 * l.changedShare, 0, 'f', 1);
    if (l.vanishedContours > 0)
        lost
            << (l.vanishedContours == 1
                    ? tr("1 contour narrower than the contour tolerance vanished")
                    : tr("%1 contours narrower than the contour tolerance vanished").arg(l.vanishedContours));
    if (l.emptyLayers > 0)
        lost << (l.emptyLayers == 1 ? tr("1 layer that cuts the model holds no contour")
                                    : tr("%1 layers that cut the model hold no contour").arg(l.emptyLayers));
    if (l.uncutBottom > 0.0)
        lost << tr("the lowest %1 of the model's height is in no layer").arg(length(l.uncutBottom));
    if (shifted)
        lost << tr("the layers are thinner than the %1 to which heights are rounded, so neighbouring "
                   "layers may be cut at the same height")
                    .arg(length(l.tolerance));
    if (large)
        lost
            << (l.droppedLayers == 1
                    ? tr("1 layer of the model lies outside the heights that can be sliced and was not cut")
                    : tr("%1 layers of the model lie outside the heights that can be sliced and were not cut")
                          .arg(l.droppedLayers));

    QStringList text;
    text << tr("The layers were written, but they are not true to the model: %1.")
                .arg(lost.join(QStringLiteral("; ")));
    // The layers told for holes and those told for facets facing inward are apart.
    const int holed = l.untrueLayers - l.inwardLayers;
    if (holed > 0 && l.inwardLayers == 0)
        text << tr("The mesh has holes (missing facets) or branching edges that no bridging closed as the "
                   "model would: those layers were completed from a neighbouring layer or hold a guess "
                   "across the holes. Repair the mesh to slice it true.");
    else if (holed > 0)
        text << tr("On %1 of those layers the mesh has holes (missing facets) or branching edges that no "
                   "bridging closed as the model would: they were completed from a neighbouring layer or "
                   "hold a guess across the holes. Repair the mesh to slice it true.")
                    .arg(holed);
    if (l.inwardLayers > 0) {
        const QString where = holed > 0             ? tr("On the other %1").arg(l.inwardLayers)
                              : l.inwardLayers == 1 ? tr("On that layer")
                                                    : tr("On those layers");
        text << tr("%1 the mesh is inside out, its facets face inward: the contours hold holes where the "
                   "model holds material, or nothing once merged. Turn the facets outward to slice the "
                   "model true.")
                    .arg(where);
    }
    if (broad || hollowed)
        text << tr("The slicer's tolerances are lengths in the model's unit (%1 for contours, %2 for "
                   "heights): the model is very small for its unit (a model in metres, for instance). "
                   "Scale it up in the transform panel.")
                    .arg(length(l.simplifyTolerance), length(l.tolerance));
    else if (reshaped)
        text << tr("Layers that cut little of the model, as where one grazes its top or bottom, change "
                   "noticeably with the slicer's contour tolerance of %1 in the model's unit.")
                    .arg(length(l.simplifyTolerance));
    if (!broad && !hollowed && shifted)
        text << tr("The slicer rounds heights to %1 of the model's unit: the layers are very thin for its "
                   "unit. Choose thicker layers, or scale the model up in the transform panel.")
                    .arg(length(l.tolerance));
    if (large)
        text << tr("The slicer cuts only between %1 and %2 in the model's unit: the model is very large "
                   "for its unit. Scale it down in the transform panel.")
                    .arg(-rangeLimit)
                    .arg(rangeLimit);
    return text.join(QLatin1Char(' '));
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
    TolerantSlicerPrivate::Extraction run(thickness, d->windingRule);
    if (d->beginExtraction(from, to, run))
        d->cutLayers(run);
    return d->endExtraction(run);
}

bool TolerantSlicerPrivate::beginExtraction(float from, float to, Extraction &run)
{
    // The layers of this run, as the losses are.
    incompleteLayers.clear();
    const float thickness = run.thickness;
    if (!(std::isfinite(thickness) && thickness > 0.0f && std::isfinite(from) && std::isfinite(to))) {
        qWarning("TolerantSlicer.extractSlices invalid thickness or range (%g, %g, %g)", double(thickness),
                 double(from), double(to));
        run.why = TolerantSlicer::InvalidInput;
        return false;
    }
    // Nothing can be cut: no facets, or no edge that is not horizontal.
    if (facetCount == 0 || highestCut < lowestCut) {
        run.why = facetCount <= badFacets ? TolerantSlicer::NoFacets
                  : hasHeight()           ? TolerantSlicer::BelowTolerance
                                          : TolerantSlicer::Flat;
        return false;
    }

    if (to < from)
        std::swap(from, to);
    const bool outOfRange = from < -rangeLimit || to > rangeLimit;
    if (outOfRange) {
        qWarning("TolerantSlicer.extractSlices ignoring out of range values (%.1f, %.1f)", double(from),
                 double(to));
        run.losses.droppedLayers = layersOutOfRange(from, to, thickness);
    }
    float first = float(std::round(double(from) / tolerance) * tolerance);
    if (first <= -rangeLimit)
        first = -rangeLimit;
    float last = float(std::round(double(to) / tolerance) * tolerance);
    if (last > rangeLimit)
        last = rangeLimit;
    const double layers = std::round(double(last - first) / double(thickness));
    if (layers > maxLayers) {
        qWarning("TolerantSlicer.extractSlices too many layers (%.0f) of thickness %g", layers,
                 double(thickness));
        run.why = TolerantSlicer::TooManyLayers;
        return false;
    }
    run.expected = layers <= 1.0 ? 1 : int(layers);
    if (!(first < last)) {
        run.why = outOfRange ? TolerantSlicer::OutOfRange : TolerantSlicer::InvalidInput;
        return false;
    }
    run.base = first;
    run.last = last;
    return goOn(run);
}

void TolerantSlicerPrivate::cutLayers(Extraction &run)
{
    try {
        float z = run.base;
        for (;;) {
            if (run.result.isEmpty()) {
                // Nothing cut yet: above every edge nothing ever will be; below the lowest edge the
                // level is empty, and the climb by the tolerance needs no tracing there.
                const float level = levelAt(z);
                if (level > highestCut)
                    return;
                if (level < lowestCut) {
                    run.base = float(double(run.base) + tolerance);
                    z = run.base;
                    if (z >= run.last || !goOn(run))
                        return;
                    continue;
                }
            }
            if (!addLayer(run, z))
                return;
            // A pending level is placed by the next, which exists.
            z = float(run.levelsTraced()) * run.thickness + run.base;
            if (z >= run.last || !goOn(run)) {
                placePending(run);
                return;
            }
        }
    } catch (const std::exception &e) {
        // The level traced before the fault is made as it would have been without it; where that
        // ended the run, or a cancel from its announcement, the run ended there. A fault in placing
        // it stops the run at the fault before.
        try {
            if (!placePending(run))
                return;
        } catch (const std::exception &) {
        }
        if (running.loadRelaxed() == 0) {
            run.why = TolerantSlicer::Cancelled;
            return;
        }
        qWarning("TolerantSlicer.extractSlices stopped after %d slices: %s", int(run.result.size()),
                 e.what());
        run.why = TolerantSlicer::Fault;
    }
}

bool TolerantSlicerPrivate::placePending(Extraction &run)
{
    TracedLevel pending;
    std::swap(pending, run.pending);
    if (!pending.active || pending.stage == TracedLevel::Finishing)
        return true;
    if (pending.stage == TracedLevel::Traced)
        finishTraced(pending);
    return placeLevel(run, pending);
}

bool TolerantSlicerPrivate::hasHeight() const
{
    bool any = false;
    float low = 0.0f, high = 0.0f;
    // Four slots per facet, the last of them no corner; counted wide, as 4 * facetCount may wrap.
    for (quint64 k = 0; k < 4 * quint64(facetCount); ++k) {
        if ((k & 3) == 3)
            continue;
        const quint32 v = corner(quint32(k));
        if (v >= quint32(vertices.size()))
            continue;
        const float z = vertices.at(int(v)).z;
        if (!std::isfinite(z))
            continue;
        low = any ? std::min(low, z) : z;
        high = any ? std::max(high, z) : z;
        any = true;
    }
    return any && high > low;
}

bool TolerantSlicerPrivate::retraceLevel(float z, quint32 scanStart, LevelCounts &counts, quint32 *cursor,
                                         std::vector<WalkedContour> &walked, Retrace (&tried)[2])
{
    const auto rank = [](const LevelCounts &c) {
        return std::make_tuple(c.incomplete, c.imbalanceShare() > balanceTolerance, c.strays,
                               c.imbalanceShare());
    };
    // note: the retraces scan from the first record the first tracing cut, and collect the level's
    // crack ends from where it began: an edge that stops just short of the level, which the cut's
    // tolerance takes as a crack end, may lie between the two, and every tracing of a level bridges
    // to the same ends (so do those traced at once, which start before the first is done).
    const quint32 start = *cursor;
    std::vector<double> trueAreas;
    if (counts.isTrue())
        trueAreas.push_back(counts.area);
    // The contours of the other pairings are kept as walked; only those taken are simplified.
    const LevelCounts first = counts;
    // A pairing that would take every hop as the first tracing did traces the same contours: it is
    // no second way round the level's saddles, and is neither traced nor counted as one.
    const Pairing pairings[2] = {Pairing::LoopAbove, Pairing::LoopBelow};
    const bool differs[2] = {first.otherAbove != 0, first.otherBelow != 0};
    // note: a true first tracing stays; the others only tell whether it is the only true one.
    const auto retrace = [&](quint32 k, int lane) {
        tried[k].cursor = start;
        tried[k].counts =
            traceLevel(z, &tried[k].cursor, pairings[k], first.isTrue() ? nullptr : &tried[k].walked, lane,
                       false, nullptr, scanStart);
        tried[k].traced = true;
    };
    const bool untraced[2] = {differs[0] && !tried[0].traced, differs[1] && !tried[1].traced};
    // note: the two pairings trace the level at once where there is a helper lane, the second on
    // a copy of the level's ends; on a torus less 40 % of its facets nearly every level is traced
    // all three ways.
    if (lanes && untraced[0] && untraced[1]) {
        shareEnds(2, levelAt(z), scanStart);
        lanes->run(2, [&](quint32 k) { retrace(k, int(k)); });
    } else {
        for (quint32 k = 0; k < 2; ++k) {
            if (untraced[k])
                retrace(k, 0);
        }
    }
    for (quint32 k = 0; k < 2; ++k) {
        if (!differs[k])
            continue;
        if (tried[k].counts.isTrue())
            trueAreas.push_back(tried[k].counts.area);
        if (!first.isTrue() && rank(tried[k].counts) < rank(counts)) {
            counts = std::move(tried[k].counts);
            *cursor = tried[k].cursor;
            walked.swap(tried[k].walked);
        }
    }
    if (!counts.isTrue())
        return false;
    // note: two true tracings that differ join the ends of a hole with a saddle in two ways; the
    // mesh cannot say which the model has, so a layer that depends on it is told. So is a layer
    // whose saddle could be traced one way only: on tori less half their facets such layers came
    // out up to 16 % off.
    const double chosen = counts.area;
    if (trueAreas.size() < 2 && counts.saddlesMatter())
        return false;
    return std::all_of(trueAreas.cbegin(), trueAreas.cend(), [chosen](double a) {
        return std::abs(a - chosen) <= noticeableShare * std::abs(chosen);
    });
}

void TolerantSlicerPrivate::shareEnds(int count, float level, quint32 scanStart)
{
    const LevelEnds &first = traceLanes[0].levelEnds;
    if (!first.holds(level, scanStart))
        return;
    for (int k = 1; k < count; ++k)
        traceLanes[k].levelEnds = first;
}

TolerantSlicerPrivate::LevelCounts TolerantSlicerPrivate::traceAllWays(float z, float next, quint32 *cursor,
                                                                       std::vector<WalkedContour> &walked,
                                                                       Retrace (&tried)[2],
                                                                       const std::function<void()> &beside)
{
    const quint32 start = *cursor;
    LevelCounts counts;
    SegmentSums sums;
    // The ends collected ahead for this level serve every lane.
    shareEnds(3, levelAt(z), start);
    // note: the next level's ends are collected from this level's start: the records before the
    // first one this level cuts lie wholly below it, and the next level cuts none of them either.
    // With the ends their loops lead to, which each tracing asks at every hop, this took a third
    // off the tracing of a torus less 60 % of its facets on four lanes, and 6 % on two, where the
    // items share the lanes anyway. On three, whose lanes the tracings fill, it came after one and
    // took 15 % longer; there the ends alone are collected while the level is finished (unless it
    // is finished beside the next level's tracings).
    const bool collectAhead = collectsAhead(next);
    // note: the items are handed out in this order. On two lanes the ends collected ahead come
    // second, with the nearness tracing: last, a lane waited on them at the end of each level of a
    // torus less half its facets (3 % of its tracing). On four, the tracings along the loops start
    // at once and the ends follow the sums: second, they took 6 % longer.
    enum Item
    {
        Nearest,
        Ahead,
        Sums,
        Above,
        Below,
        Beside
    };
    std::vector<Item> items = {Nearest, Sums, Above, Below};
    if (collectAhead)
        items.insert(lanes->lanes() == 2 ? items.begin() + 1 : items.end(), Ahead);
    if (beside)
        items.push_back(Beside);
    // note: the tracings along the loops are traced ahead of need: one that fails (a fault in the
    // tables) is traced again, and fails the run, only where the level needs it, as before.
    lanes->run(quint32(items.size()), [&](quint32 k) {
        const Item item = items[k];
        if (item == Beside) {
            beside();
        } else if (item == Nearest) {
            counts = traceLevel(z, cursor, Pairing::Nearest, &walked, 0, true);
        } else if (item == Sums) {
            sums = sumSegmentsAside(start, levelAt(z));
        } else if (item == Ahead) {
            prefetchEnds(next, start, true);
        } else {
            Retrace &other = tried[item == Above ? 0 : 1];
            try {
                other.cursor = start;
                other.counts =
                    traceLevel(z, &other.cursor, item == Above ? Pairing::LoopAbove : Pairing::LoopBelow,
                               &other.walked, item == Above ? 1 : 2, true);
                other.traced = true;
            } catch (const std::exception &) {
                other = Retrace();
            }
        }
    });
    for (LevelCounts *traced : {&counts, &tried[0].counts, &tried[1].counts}) {
        if (traced->bridges == 0)
            continue;
        if (!sums.done)
            sums = sumSegments(start, levelAt(z));
        applySums(*traced, sums);
    }
    return counts;
}

bool TolerantSlicerPrivate::addLayer(Extraction &run, float z)
{
    // The level before, when pending, stays with the run until it is placed: a fault meanwhile
    // places it.
    TracedLevel &pending = run.pending;
    TracedLevel level;
    level.z = z;
    level.searching = run.result.isEmpty() && !pending.active;
    level.slice = Slice(z, run.thickness);
    level.cursor = run.savedCursor;
    const quint32 scanStart = level.cursor;
    std::vector<WalkedContour> &walked = level.walked;
    Retrace tried[2];
    // note: a level traced again along the loops is most often followed by another; the next level
    // is then traced all three ways at once, and the tracings along the loops are dropped when the
    // first one stands (on a torus less 40 % of its facets that took a quarter off the tracing).
    // The layers are those of the tracings one after the other.
    const bool allWays = run.retraced && lanes;
    // Ends collected ahead for this level take the place of the first lane's.
    if (ahead.levelEnds.holds(levelAt(z))) {
        std::swap(traceLanes[0].levelEnds, ahead.levelEnds);
        ahead.levelEnds.valid = false;
    }
    // The next layer's z, NaN while the first layer is searched and for the last one.
    float next = float(run.levelsTraced() + 1) * run.thickness + run.base;
    if (level.searching || next >= run.last)
        next = std::numeric_limits<float>::quiet_NaN();
    // note: the level before, when pending, is finished on the lanes beside this one's tracings:
    // on two lanes its contours' simplification took a sixth of the tracing of a torus less half
    // its facets, one lane alone beside little else. Where the level before took bridges and
    // this level's tracings collect no ends ahead, the ends of the level after this one are
    // collected there too, from this level's start (see traceAllWays): on a torus less 60 % of
    // its facets that took a tenth off the tracing.
    const bool collectNext = !(allWays && collectsAhead(next)) && pending.active &&
                             pending.counts.bridges > 0 && !std::isnan(next);
    const auto alongside = [&]() {
        finishTraced(pending);
        if (collectNext && !ahead.levelEnds.holds(levelAt(next)))
            prefetchEnds(next, scanStart, false);
    };
    const std::function<void()> beside = pending.active ? std::function<void()>(alongside) : nullptr;
    LevelCounts &counts = level.counts;
    counts = allWays ? traceAllWays(z, next, &level.cursor, walked, tried, beside)
                     : traceLevel(z, &level.cursor, Pairing::Nearest, &walked, 0, false, beside);
    // A cancel from the announcement of the level before stops the run before this level, as it
    // does where that level was placed before this one was traced; so does a fault in placing it.
    if (pending.active) {
        if (!placePending(run))
            return false;
        if (running.loadRelaxed() == 0)
            return true;
    }
    // Today's bridges stand wherever they give the level's cut; only a layer they get wrong is
    // bridged along the holes' boundary loops.
    // A true level whose saddles could change it little either way is not traced again: the other
    // pairings differ from it by no more than that.
    run.retraced = counts.bridges > 0 && (!counts.isTrue() || counts.saddlesMatter());
    level.walkedUntrue = run.retraced && !retraceLevel(z, scanStart, counts, &level.cursor, walked, tried);
    // A level true to its own cut that bridges holes whose boundaries lead well away from the
    // bridges is told as well: no pairing straightens what the missing facets held (an octagonal
    // prism less two of its sides lost 7 % of every layer).
    // note: the holes are followed round beside the simplification of the contours, on the helper
    // lane where there is one: on a torus less a third of its facets that costs 2 % of the tracing,
    // 5 % on one processor.
    level.checked = !level.walkedUntrue && !counts.chords.empty();
    // A level traced on the lanes that has a successor is finished beside that one's tracing; it
    // is complete (not searched, not open) or not, as the tracing says, and so is the next level's
    // scan start.
    if (lanes && !level.searching && !std::isnan(next)) {
        level.active = true;
        if (counts.incomplete == 0)
            run.savedCursor = level.cursor;
        run.pending = std::move(level);
        return true;
    }
    // The first level and the last are finished here, and every level where there are no lanes.
    finishTraced(level, lanes.get());
    return placeLevel(run, level);
}

void TolerantSlicerPrivate::finishTraced(TracedLevel &level, WorkerTeam *team) const
{
    level.stage = TracedLevel::Finishing;
    if (team && level.checked) {
        team->run(2, [&](quint32 item) {
            if (item == 0)
                finishLevel(level.walked, level.slice, level.counts);
            else
                level.chordsStray = strayChords(level);
        });
    } else {
        finishLevel(level.walked, level.slice, level.counts);
        if (level.checked)
            level.chordsStray = strayChords(level);
    }
    level.stage = TracedLevel::Finished;
}

bool TolerantSlicerPrivate::strayChords(const TracedLevel &level) const
{
    return chordSpread(level.counts.chords, levelAt(level.z)) > noticeableShare * std::abs(level.counts.area);
}

bool TolerantSlicerPrivate::placeLevel(Extraction &run, TracedLevel &level)
{
    const float z = level.z;
    const bool searching = level.searching;
    const Slice &slice = level.slice;
    LevelCounts &counts = level.counts;
    const bool walkedUntrue = level.walkedUntrue;
    const bool stray = level.chordsStray;
    // A layer facing inward holds holes where the model holds material, and merging by the positive
    // rule drops them; the other rules take the contours by their winding as asked.
    const bool byFacets = !mergeContours || run.merger.windingRule() == Tessellator::Positive;
    const bool inward = byFacets && !walkedUntrue && !stray && counts.incomplete == 0 &&
                        !counts.extents.empty() && facesInward(counts.area, std::move(counts.extents));
    if (inward)
        ++run.losses.inwardLayers;
    const bool untrue = walkedUntrue || stray || inward;
    // What simplifying took is counted on the layers true to the model's cut only: a layer that is
    // not holds a guess across holes, whose slivers simplifying may well remove, and it is told as
    // such; counted, it blamed the model's size for a damaged torus 100 units across.
    // Nor on a level passed over in the search for the first layer: no layer holds it, and what it
    // lost is told as the model's uncut bottom (counted, a bunny 1.5 units across had 34 of its 23
    // layers changed).
    const bool passedOver = searching && counts.incomplete == 0 && slice.contourCount() == 0;
    if (untrue || counts.incomplete != 0 || passedOver)
        counts.tracedArea = counts.changedArea = 0.0;
    run.met += counts;
    if (counts.tracedArea > 0.0) {
        const double share = counts.changedArea / counts.tracedArea;
        if (share > noticeableShare) {
            ++run.losses.reshapedLayers;
            run.losses.worstLayerShare = std::max(run.losses.worstLayerShare, share);
        }
    }
    if (searching && !std::isnan(run.firstEmptied) && (counts.incomplete != 0 || slice.contourCount() > 0))
        run.losses.uncutBottom = double(z) - double(run.firstEmptied);

    if (counts.incomplete != 0)
        return !addIncompleteLayer(run, slice) || announceLayer(run);
    if (passedOver) {
        // The first layer is searched upward in steps of the tolerance until something is cut.
        run.passedOverVanished += counts.vanished;
        if (counts.vanished > 0 && std::isnan(run.firstEmptied))
            run.firstEmptied = z;
        run.base = float(double(run.base) + tolerance);
        return true;
    }
    // An empty layer not true to the model is told as such, not blamed on the tolerances.
    if (counts.vanished > 0 && slice.contourCount() == 0 && !untrue)
        ++run.losses.emptyLayers;
    if (untrue)
        flagLayer(run, slice);
    addCompleteLayer(run, slice, level.cursor);
    return announceLayer(run);
}

void TolerantSlicerPrivate::flagLayer(Extraction &run, const Slice &slice)
{
    incompleteLayers.insert(slice.z(), run.thickness);
    ++run.losses.untrueLayers;
}

bool TolerantSlicerPrivate::addIncompleteLayer(Extraction &run, const Slice &slice)
{
    flagLayer(run, slice);
    if (run.lastComplete >= 0) {
        run.result.append(run.uniter.unite(slice, run.result.at(run.lastComplete)));
        return true;
    }
    run.result.append(slice);
    run.lastLeadingIncomplete = run.result.size() - 1;
    return false;
}

void TolerantSlicerPrivate::addCompleteLayer(Extraction &run, const Slice &slice, quint32 cursor)
{
    for (int j = 0; j <= run.lastLeadingIncomplete; ++j) {
        run.result[j] = run.uniter.unite(run.result.at(j), slice);
        emit q->sliceReady(j + 1, run.expected);
    }
    run.lastComplete = run.result.size();
    run.savedCursor = cursor;
    run.result.append(mergeContours ? run.merger.outline(slice) : slice);
    run.lastLeadingIncomplete = -1;
}

bool TolerantSlicerPrivate::announceLayer(Extraction &run)
{
    if (run.expected > 1 && run.result.size() >= run.expected && run.result.last().contourCount() == 0) {
        run.result.removeLast();
        return false;
    }
    emit q->sliceReady(run.result.size(), run.expected);
    return true;
}

int TolerantSlicerPrivate::layersOutOfRange(float from, float to, float thickness) const
{
    const double low = std::max(double(from), double(lowestCut));
    const double high = std::min(double(to), double(highestCut));
    if (!(low < high))
        return 0;
    const double limit = rangeLimit;
    double outside = 0.0;
    if (low < -limit)
        outside += std::min(high, -limit) - low;
    if (high > limit)
        outside += high - std::max(low, limit);
    return int(std::min(std::max(1.0, std::round(outside / double(thickness))), double(INT_MAX)));
}

bool TolerantSlicerPrivate::goOn(Extraction &run)
{
    if (running.fetchAndAddRelaxed(1) != 0)
        return true;
    run.why = TolerantSlicer::Cancelled;
    return false;
}

QList<Slice> TolerantSlicerPrivate::endExtraction(Extraction &run)
{
    if (run.why == TolerantSlicer::MissesModel && run.met.walks > 0)
        run.why = run.met.vanished > 0 && run.met.incomplete == 0 ? TolerantSlicer::ContoursTooSmall
                                                                  : TolerantSlicer::OpenContours;
    const bool stopped = run.why == TolerantSlicer::Cancelled || run.why == TolerantSlicer::Fault;
    const bool layers = std::any_of(run.result.cbegin(), run.result.cend(),
                                    [](const Slice &s) { return s.contourCount() > 0; });
    // Layers cut and closed, but facing inward: merged, nothing is left of them.
    if (!layers && !stopped && run.losses.inwardLayers > 0 && run.met.incomplete == 0)
        run.why = TolerantSlicer::InsideOut;
    outcome = layers && !stopped ? TolerantSlicer::Layers : run.why;
    TolerantSlicer::Losses &lost = run.losses;
    lost.vanishedContours = run.met.vanished - run.passedOverVanished;
    lost.changedShare = run.met.tracedArea > 0.0 ? run.met.changedArea / run.met.tracedArea : 0.0;
    lost.layers = run.result.size();
    lost.thickness = run.thickness;
    lost.tolerance = tolerance;
    lost.simplifyTolerance = simplifyTolerance;
    losses = lost;
    // The helper lane ends with the run that made it: the next run may come from another thread.
    lanes.reset();
    emit q->extractFinished(run.result.size());
    running.storeRelaxed(0);
    return run.result;
}

Slice TolerantSlicer::extractSlice(float z)
{
    const QList<Slice> slices = extractSlices(z, float(double(z) + d->tolerance), float(d->tolerance));
    if (!slices.isEmpty())
        return slices.first();
    return Slice(z, 0.0f);
}

} // namespace geom
