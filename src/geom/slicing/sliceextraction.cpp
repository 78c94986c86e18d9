// The run of an extraction over the levels: the range checked and rounded, each level traced,
// finished (beside the tracing of the next) and placed among the layers (completed by a union where it stayed
// open), announced, and the outcome told.

#include "geom/slicing/sliceextraction_p.h"

#include "geom/core/counttext.h"
#include "geom/core/cuboid.h"
#include "geom/core/workerthreads.h"
#include "geom/slicing/boxgrid_p.h"
#include "geom/slicing/disjointsets_p.h"
#include "geom/slicing/planar_p.h"
#include "geom/slicing/tessellator.h"
#include "platform/largeblock.h"
#include "platform/processors.h"

#include <QtDebug>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <exception>
#include <unordered_map>

namespace geom {

namespace {

// More layers than this cannot be meant; the list alone would not fit in memory.
const double maxLayers = double(1 << 24);
// Contours of a layer are tested against each other directly up to this many pairs; beyond, only
// those whose bounds may hold each other, found by a grid.
const size_t directPairs = 4096;
// A layer of more contours than this is merged a group of contours whose bounds meet at a time,
// unless finding the groups would walk more than groupWalk contours per contour in the grid.
const int directMerge = 64;
const size_t groupWalk = 64;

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
    const quint32 outers = quint32(holes - extents.cbegin());
    if (size_t(outers) * size_t(extents.cend() - holes) <= directPairs) {
        return std::any_of(holes, extents.cend(), [&](const Extent &hole) {
            return std::none_of(extents.cbegin(), holes,
                                [&hole](const Extent &o) { return o.bounds.contains(hole.bounds); });
        });
    }
    // An outer contour that holds a hole's bounds holds their lowest corner.
    const LayerGrid grid(outers, [&extents](quint32 k) -> const Rectangle & { return extents[k].bounds; });
    return std::any_of(holes, extents.cend(), [&](const Extent &hole) {
        bool held = false;
        grid.near(hole.bounds.min(),
                  [&](quint32 k) { held = held || extents[k].bounds.contains(hole.bounds); });
        return !held;
    });
}

// The layer's contours merged under the winding rule, a group at a time: contours whose bounds meet
// no other's, not even through others, share no point with them, and a point no contour winds round
// is outside under every rule, so each group merges alone. The groups follow each other in the order
// of their first contours.
// note: merged at once, the 7200 contours of a layer of 3600 tubes took 1.5 s, 18 times as long
// as the 1800 of 900 tubes: the time of GLU's sweep grows faster than the contours.
Slice mergedLayer(Tessellator &merger, const Slice &slice)
{
    const QList<Contour> &contours = slice.contours();
    const int n = contours.size();
    if (n <= directMerge || slice.contourCount() != n)
        return merger.outline(slice);
    const size_t count = size_t(n);
    std::vector<Rectangle> bounds(count);
    std::vector<BoxGrid::Box> boxes(count);
    for (int k = 0; k < n; ++k) {
        bounds[size_t(k)] = contours.at(k).bounds();
        boxes[size_t(k)] = LayerGrid::widened(bounds[size_t(k)]);
    }
    const LayerGrid grid(quint32(n), [&bounds](quint32 k) -> const Rectangle & { return bounds[k]; });
    // Contours whose bounds hold many others (rings round rings) fill most cells of the grid (a full
    // grid, near which every contour lies), or crowd into a few of them, and finding which meet would
    // take longer than merging them all at once.
    // note: 5000 rings round each other took 20 s to group, against 0.64 s to merge at once.
    const size_t walkLimit = groupWalk * count;
    size_t walk = 0;
    for (size_t k = 0; k < count && walk < walkLimit; ++k)
        walk += grid.listed(bounds[k], walkLimit - walk);
    if (walk >= walkLimit)
        return merger.outline(slice);
    // Groups by the first contour of each: contours whose widened bounds meet join theirs.
    DisjointSets groups(count);
    for (quint32 k = 0; k < quint32(n); ++k) {
        const BoxGrid::Box &box = boxes[k];
        grid.near(bounds[k], [&](quint32 other) {
            const BoxGrid::Box &near = boxes[other];
            if (near.first.x <= box.second.x && box.first.x <= near.second.x &&
                near.first.y <= box.second.y && box.first.y <= near.second.y)
                groups.join(k, other);
        });
    }
    std::vector<std::vector<int>> members(count);
    for (quint32 k = 0; k < quint32(n); ++k)
        members[groups.find(k)].push_back(int(k));
    if (members[0].size() == count)
        return merger.outline(slice);
    Slice merged(slice.z(), slice.thickness());
    for (const std::vector<int> &each : members) {
        if (each.empty())
            continue;
        Slice part(slice.z(), slice.thickness());
        for (const int k : each)
            part.contours().append(contours.at(k));
        merged.contours().append(merger.outline(part).contours());
    }
    return merged;
}

} // namespace

SliceExtraction::SliceExtraction(TolerantSlicerPrivate &tables, float layerThickness)
    : t(tables)
    , thickness(layerThickness)
    , merger(tables.windingRule)
    , uniter(Tessellator::Positive)
{}

bool SliceExtraction::begin(float from, float to)
{
    // The layers of this run, as the losses are.
    t.incompleteLayers.clear();
    if (!(std::isfinite(thickness) && thickness > 0.0f && std::isfinite(from) && std::isfinite(to))) {
        qWarning("TolerantSlicer.extractSlices invalid thickness or range (%g, %g, %g)", double(thickness),
                 double(from), double(to));
        why = TolerantSlicer::InvalidInput;
        return false;
    }
    // The holes of a mesh with open edges are filled before its first level: the fills change
    // the tables that the levels scan, and may give a mesh without walls its height.
    // note: on a mesh without open edges, a level crossing an edge of four facets takes the one
    // whose direction passes; with a facet there turned the other way it took a facet of the other
    // body, and two blocks touching along an edge were sliced as one, untold; with three facets
    // there (two blocks pressed together along a face, one facet of that face lost in one block)
    // every level took the other block's facet there and lost that block, untold. Such an edge's
    // facets are paired as far as they can be, and those left border a hole.
    if (t.openRecords == 0 && t.crackCount < 0 && !t.junctions.isEmpty()) {
        MeshRepairs::pairJunctions(t, true);
        t.openAtJunctionsOnly = t.openRecords > 0;
    }
    if (t.openRecords > 0 && t.crackCount < 0) {
        try {
            t.buildCrackTraversal();
        } catch (const std::exception &e) {
            qWarning("TolerantSlicer.extractSlices stopped before the first slice: %s", e.what());
            why = TolerantSlicer::Fault;
            return false;
        }
        qDebug("Automatic crack traversal count: %d", t.crackCount);
    }
    // Nothing can be cut: no facets, or no edge that is not horizontal. The model is thinner than
    // the height tolerance only where its heights differ before rounding and not after; a mesh whose
    // heights differ, with holes, has lost its walls.
    if (t.facetCount == 0 || t.highestCut < t.lowestCut) {
        why = t.facetCount <= t.badFacets           ? TolerantSlicer::NoFacets
              : hasHeight(true) && t.crackCount > 0 ? TolerantSlicer::OpenContours
              : hasHeight(false)                    ? TolerantSlicer::BelowTolerance
                                                    : TolerantSlicer::Flat;
        return false;
    }

    if (to < from)
        std::swap(from, to);
    const bool outOfRange = from < -Tables::rangeLimit || to > Tables::rangeLimit;
    if (outOfRange) {
        qWarning("TolerantSlicer.extractSlices ignoring out of range values (%.1f, %.1f)", double(from),
                 double(to));
        losses.droppedLayers = layersOutOfRange(from, to);
        losses.fitsHeights = double(t.highestCut) - double(t.lowestCut) <= double(Tables::rangeLimit);
    }
    float first = float(std::round(double(from) / t.tolerance) * t.tolerance);
    if (first <= -Tables::rangeLimit)
        first = -Tables::rangeLimit;
    float top = float(std::round(double(to) / t.tolerance) * t.tolerance);
    if (top > Tables::rangeLimit)
        top = Tables::rangeLimit;
    const double layers = std::round(double(top - first) / double(thickness));
    if (layers > maxLayers) {
        qWarning("TolerantSlicer.extractSlices too many layers (%.0f) of thickness %g", layers,
                 double(thickness));
        why = TolerantSlicer::TooManyLayers;
        return false;
    }
    expected = layers <= 1.0 ? 1 : int(layers);
    if (!(first < top)) {
        why = outOfRange ? TolerantSlicer::OutOfRange : TolerantSlicer::InvalidInput;
        return false;
    }
    base = first;
    last = top;
    return goOn();
}

void SliceExtraction::cutLayers()
{
    try {
        // The first layer: the levels up to it are searched by the tolerance, as each decides where
        // the next one lies.
        // note: where every cut vanishes (a mesh that holds each facet twice, turned both ways, or
        // a soup of facets that do not meet), the search climbed the whole model by the tolerance:
        // 30000 levels of a torus of 160000 facets took 22 s. Past a layer's worth of levels
        // passed over, one of them having lost a contour (where the uncut bottom starts), it looks
        // a layer's worth of levels up first: where that level keeps nothing either and no edge
        // lies wholly between (a plate thinner than a layer), the levels between are passed over at
        // once; otherwise they are climbed one by one again. A part shorter than a layer that no
        // edge of its own outlines there may be passed over, as the layers above pass over one.
        const int levelsPerLayer =
            int(std::min(1e6, std::max(1.0, std::floor(double(thickness) / t.tolerance))));
        int climbed = 0;
        float z = base;
        while (result.isEmpty()) {
            // Nothing cut yet: above every edge nothing ever will be; below the lowest edge the
            // level is empty, and the climb by the tolerance needs no tracing there.
            const float level = t.levelAt(z);
            if (level > t.highestCut)
                return;
            // note: where holes are left, the model may have lost its walls near its bottom: the
            // levels within its heights are layers of it, cut or not.
            if (level < t.lowestCut && !(t.openHoles() && level > t.lowestCorner)) {
                base = float(double(base) + t.tolerance);
                z = base;
                if (z >= last || !goOn())
                    return;
                continue;
            }
            if (climbed >= levelsPerLayer && !std::isnan(firstEmptied)) {
                const float up = float(double(base) + levelsPerLayer * t.tolerance);
                if (up > base && up < last && !edgeBetween(savedCursor, t.levelAt(base), t.levelAt(up))) {
                    const TracedLevel ahead = finishedLayer(up);
                    if (passesOver(ahead, inLostBand(t.levelAt(up), ahead, false))) {
                        base = up;
                        savedCursor = ahead.cursor;
                        z = base;
                        if (!goOn())
                            return;
                        continue;
                    }
                }
                climbed = 0;
            }
            if (!addLayer(z))
                return;
            ++climbed;
            z = float(result.size()) * thickness + base;
            if (z >= last || !goOn())
                return;
        }
        // The layers above it: each level is traced while a helper finishes the one below it
        // (orients, simplifies and snaps its contours); the layers are kept in order.
        // note: on two processors this took about a quarter (26 %) off the tracing of a scan of
        // 4.4 M facets, where the contours are long and simplifying them costs half as much as
        // tracing.
        WorkerTeam team(std::min(platform::usableProcessors(), 2u));
        TracedLevel current = traceLayer(z, savedCursor);
        for (;;) {
            // The next level is traced ahead only where this layer, kept, cannot end the run: a
            // level traced for nothing would still report its open contours.
            const float next = float(result.size() + 1) * thickness + base;
            const bool ahead = next < last && result.size() + 1 < expected;
            // Its scan starts where it would once this level is kept: at this level's first cut
            // record unless it holds open contours.
            const quint32 start = current.counts.incomplete != 0 ? savedCursor : current.cursor;
            TracedLevel following(next, thickness, start);
            // A fault in the next level stops the run after this layer, as it would one by one.
            std::exception_ptr nextFault;
            team.run(ahead ? 2 : 1, [&](quint32 item) {
                if (!ahead || item == 1) {
                    t.finishLevel(current);
                    return;
                }
                try {
                    following = traceLayer(next, start);
                } catch (...) {
                    nextFault = std::current_exception();
                }
            });
            if (!keepLayer(current))
                return;
            z = float(result.size()) * thickness + base;
            if (z >= last || !goOn())
                return;
            if (nextFault)
                std::rethrow_exception(nextFault);
            current = ahead && z == next ? std::move(following) : traceLayer(z, savedCursor);
        }
    } catch (const std::exception &e) {
        if (t.running.loadRelaxed() == 0) {
            why = TolerantSlicer::Cancelled;
            return;
        }
        qWarning("TolerantSlicer.extractSlices stopped after %d %s: %s", int(result.size()),
                 byCount(result.size(), "slice", "slices"), e.what());
        why = TolerantSlicer::Fault;
    }
}

bool SliceExtraction::hasHeight(bool rounded) const
{
    bool any = false;
    float low = 0.0f, high = 0.0f;
    // Four slots per facet, the last of them no corner; counted wide, as 4 * facetCount may wrap.
    for (quint64 k = 0; k < 4 * quint64(t.facetCount); ++k) {
        if ((k & 3) == 3)
            continue;
        const quint32 v = t.corner(quint32(k));
        if (v >= quint32(t.vertices.size()))
            continue;
        const float z = rounded ? t.height(v) : t.vertices.at(int(v)).z;
        if (!std::isfinite(z))
            continue;
        low = any ? std::min(low, z) : z;
        high = any ? std::max(high, z) : z;
        any = true;
    }
    return any && high > low;
}

bool SliceExtraction::addLayer(float z)
{
    TracedLevel level = finishedLayer(z);
    return keepLayer(level);
}

SliceExtraction::TracedLevel SliceExtraction::finishedLayer(float z)
{
    TracedLevel level = traceLayer(z, savedCursor);
    t.finishLevel(level);
    return level;
}

SliceExtraction::TracedLevel SliceExtraction::traceLayer(float z, quint32 start)
{
    TracedLevel level(z, thickness, start);
    level.counts = t.traceLevel(z, &level.cursor, level.walked);
    return level;
}

bool SliceExtraction::keepLayer(TracedLevel &level)
{
    const bool searching = result.isEmpty();
    const float z = level.slice.z();
    const Slice &slice = level.slice;
    const quint32 cursor = level.cursor;
    Tables::LevelCounts &counts = level.counts;
    // Not true to the model's cut: open contours, bridges that cross the model, holes whose other
    // plausible surfaces could change the layer noticeably, a band of surface lost round it, or
    // open loops welded that may lie apart.
    const float cut = t.levelAt(z);
    const bool lostBand = inLostBand(cut, level, !searching);
    const bool holed = !counts.isTrue() || lostBand || t.repairs.weldedWide(cut);
    // A layer facing inward holds holes where the model holds material, and merging by the positive
    // rule drops them; the other rules take the contours by their winding as asked.
    // A contour turned the wrong way where facets are turned against each other changes the layer
    // under every rule but the odd one, which takes no contour's turn.
    const bool byFacets = !t.mergeContours || merger.windingRule() == Tessellator::Positive;
    const bool misturned =
        counts.misturned > 0 && (!t.mergeContours || merger.windingRule() != Tessellator::Odd);
    const bool inward = !holed && !counts.extents.empty() &&
                        (misturned || (byFacets && facesInward(counts.area, std::move(counts.extents))));
    // note: a bridge or a fill across a hole may turn a contour round, and a box less 40 % of its
    // facets was told that 3 layers were inside out. A layer facing inward is blamed on the mesh's
    // winding only where the level met no hole and a part of the mesh faces inward; otherwise it is
    // told with the holes'.
    const bool inwardOnly =
        inward && counts.bridges == 0 && !t.fillsCross(cut) && (misturned || woundInward());
    if (inwardOnly)
        ++losses.inwardLayers;
    const bool untrue = holed || inward;
    // What simplifying took is counted on the layers true to the model's cut, and on those that hold
    // it turned the wrong way (facing inward where the level met no hole): a layer that met holes
    // holds a guess across them, whose slivers simplifying may well remove, and it is told as such;
    // counted, it blamed the model's size for a damaged torus 100 units across.
    // note: a bracket in metres turned inside out was told only that it is inside out.
    // Nor on a level passed over in the search for the first layer: no layer holds it, and what it
    // lost is told as the model's uncut bottom (counted, a bunny 1.5 units across had 34 of its 23
    // layers changed).
    const bool passedOver = searching && passesOver(level, lostBand);
    lostBandLayers += lostBand ? 1 : 0;
    if ((untrue && !inwardOnly) || counts.incomplete != 0 || passedOver)
        counts.tracedArea = counts.changedArea = 0.0;
    met += counts;
    // A layer true to the model's cut that the tolerances changed: counted once, whether
    // simplifying changed it, all its contours vanished, or both.
    bool changed = false;
    // Whether simplifying moved the layer's own area off the cut (its contours as traced) by more
    // than the share: such a layer is told.
    // note: a spring's top layer, grazing its wire, came out 4 % off, counted as reshaped but told
    // nowhere a caller could find it.
    bool moved = false;
    if (counts.tracedArea > 0.0) {
        // Each contour's change against the contours' sizes, and the layer's own area's change
        // against that area: a thin wall's outline and its hole each lose little of their areas,
        // and the wall between them much of its own.
        // note: against the contours' sizes alone, a cup in inches had 47 layers 1 to 1.7 % off
        // with nothing said.
        const double net = counts.area != 0.0 ? std::abs(counts.netChange) / std::abs(counts.area) : 0.0;
        const double share = std::max(counts.changedArea / counts.tracedArea, net);
        moved = net > Tables::reshapeShare;
        if (share > Tables::reshapeShare) {
            ++losses.reshapedLayers;
            // A layer so changed is complete: it takes the next place.
            if (firstReshaped < 0)
                firstReshaped = result.size();
            lastReshaped = result.size();
            losses.worstLayerShare = std::max(losses.worstLayerShare, share);
            changed = true;
        }
    }
    if (searching && !std::isnan(firstEmptied) && (counts.incomplete != 0 || slice.contourCount() > 0))
        losses.uncutBottom = double(z) - double(firstEmptied);

    // Counted with the layers not true to the model's cut, as flagLayer() counts them.
    if (untrue && !inwardOnly && !passedOver && farFromCorners(cut))
        ++losses.farLayers;
    if (counts.incomplete != 0)
        return !addIncompleteLayer(slice) || announceLayer();
    if (passedOver) {
        // The first layer is searched upward in steps of the tolerance until something is cut.
        passedOverVanished += counts.vanished;
        if (counts.vanished > 0 && std::isnan(firstEmptied))
            firstEmptied = z;
        base = float(double(base) + t.tolerance);
        savedCursor = cursor;
        return true;
    }

    // An empty layer not true to the model is told as such, not blamed on the tolerances.
    if (counts.vanished > 0 && slice.contourCount() == 0 && !untrue) {
        ++losses.emptyLayers;
        changed = true;
    }
    if (changed && !untrue)
        ++losses.changedLayers;
    if (untrue)
        flagLayer(slice);
    else if (moved && slice.contourCount() > 0)
        t.incompleteLayers.insert(slice.z(), thickness);
    addCompleteLayer(slice, cursor);
    return announceLayer();
}

bool SliceExtraction::woundInward()
{
    // note: a tube less a band of its outer wall had the band's rims capped, and the levels between
    // the caps, which meet no hole, held only the inner wall's contour: facing inward, they were
    // blamed on the mesh's winding, where every facet faces outward. Where a mesh has holes, a layer
    // may face inward for a wall it lost; it faces inward for its winding where a part without holes
    // encloses less than nothing, and a hollow's walls do so within the bounds of the rest.
    if (inwardParts < 0)
        inwardParts = t.fills.facetCount() == 0 && t.openRecords == 0 ? 1 : closedPartFacesInward() ? 1 : 0;
    return inwardParts > 0;
}

bool SliceExtraction::closedPartFacesInward() const
{
    const quint32 vertexCount = quint32(t.vertices.size());
    std::array<quint32, 3> c;
    const auto cornersOf = [&](quint32 f) {
        for (quint32 k = 0; k < 3; ++k)
            c[k] = t.corner(4 * f + k);
        return c[0] < vertexCount && c[1] < vertexCount && c[2] < vertexCount &&
               (f >= t.meshFacetCount || !t.facetSkipped(f));
    };
    const platform::LargeVector<quint32> partOf = MeshRepairs::meshParts(t);
    // Each part's signed volume about its least vertex (the same about any point where it is
    // closed), the sum of its facets' shares unsigned, its bounds, and whether it meets a hole (an
    // open edge, or a fill).
    struct Part
    {
        double volume = 0.0;
        double scale = 0.0;
        Cuboid bounds;
        bool open = false;
    };
    std::unordered_map<quint32, Part> parts;
    Cuboid all;
    for (quint32 f = 0; f < t.facetCount; ++f) {
        if (!cornersOf(f))
            continue;
        Part &part = parts[partOf[c[0]]];
        part.open = part.open || f >= t.meshFacetCount;
        const Vector3f a = t.vertex(c[0]), o = t.vertex(partOf[c[0]]);
        const std::array<double, 3> n = t.facetCross(f);
        const double share =
            (double(a.x) - o.x) * n[0] + (double(a.y) - o.y) * n[1] + (double(a.z) - o.z) * n[2];
        part.volume += share;
        part.scale += std::abs(share);
        for (const quint32 v : c) {
            part.bounds.expand(t.vertex(v));
            all.expand(t.vertex(v));
        }
    }
    for (quint32 pos = 0; pos < quint32(t.edgeIds.size()); ++pos) {
        if (t.isOpenRecord(pos) && t.corner(t.edgeIds[pos]) < vertexCount)
            parts[partOf[t.corner(t.edgeIds[pos])]].open = true;
    }
    // A part that reaches no side of the mesh's bounds lies within the rest's: a hollow in it.
    const double rounding = 1e-9;
    return std::any_of(parts.cbegin(), parts.cend(), [&](const auto &entry) {
        const Part &part = entry.second;
        const Vector3f &a = all.min(), &b = all.max(), &p = part.bounds.min(), &q = part.bounds.max();
        const bool within = a.x < p.x && a.y < p.y && a.z < p.z && q.x < b.x && q.y < b.y && q.z < b.z;
        return !part.open && part.volume < -rounding * part.scale && !within;
    });
}

bool SliceExtraction::farFromCorners(float level) const
{
    return Tables::meetsCorners(level) && t.openRecords == 0 && t.junctions.isEmpty();
}

bool SliceExtraction::edgeBetween(quint32 start, float low, float high) const
{
    const quint32 n = quint32(t.edgeIds.size());
    for (quint32 pos = start; pos < n; ++pos) {
        const quint8 flags = t.flagsAt(pos);
        if (!(flags & (Tables::Ascending | Tables::Descending)) || (flags & Tables::SkipFacet))
            continue;
        const quint32 id = t.idAt(pos);
        const float za = t.height(t.corner(id)), zb = t.height(t.corner(Tables::nextId(id)));
        // Records come in order of their lower end.
        if (std::min(za, zb) >= high)
            return false;
        if (std::min(za, zb) > low && std::max(za, zb) < high)
            return true;
    }
    return false;
}

bool SliceExtraction::inLostBand(float cut, const TracedLevel &level, bool bridged) const
{
    // A layer within the model's heights that holds nothing where holes are left may have lost its
    // piece of the model with them: it is written, and told; so, once the model has layers (before,
    // it may be a sheet, refused as such), is one whose contours vanished where they were bridged
    // across a hole (round a patch of surface whose walls were lost).
    const Tables::LevelCounts &counts = level.counts;
    return t.fills.inLostBand(cut) ||
           (t.openHoles() && counts.incomplete == 0 && level.slice.contourCount() == 0 &&
            (counts.vanished == 0 || (bridged && counts.bridges > 0)) && cut > t.lowestCorner &&
            cut < t.highestCorner);
}

bool SliceExtraction::passesOver(const TracedLevel &level, bool lostBand)
{
    return level.counts.incomplete == 0 && level.slice.contourCount() == 0 && !lostBand;
}

void SliceExtraction::flagLayer(const Slice &slice)
{
    t.incompleteLayers.insert(slice.z(), thickness);
    ++losses.untrueLayers;
}

bool SliceExtraction::addIncompleteLayer(const Slice &slice)
{
    flagLayer(slice);
    if (lastComplete >= 0) {
        result.append(uniter.unite(slice, result.at(lastComplete)));
        return true;
    }
    result.append(slice);
    lastLeadingIncomplete = result.size() - 1;
    return false;
}

void SliceExtraction::addCompleteLayer(const Slice &slice, quint32 cursor)
{
    for (int j = 0; j <= lastLeadingIncomplete; ++j) {
        result[j] = uniter.unite(result.at(j), slice);
        emit t.q->sliceReady(j + 1, expected);
    }
    lastComplete = result.size();
    savedCursor = cursor;
    result.append(t.mergeContours ? mergedLayer(merger, slice) : slice);
    lastLeadingIncomplete = -1;
}

bool SliceExtraction::announceLayer()
{
    if (expected > 1 && result.size() >= expected && result.last().contourCount() == 0) {
        // A layer past the model's top that a hole's bulge could have reached, told and then
        // dropped, is no layer the user is told of.
        if (t.incompleteLayers.remove(result.last().z()) > 0) {
            --losses.untrueLayers;
            if (farFromCorners(t.levelAt(result.last().z())))
                --losses.farLayers;
        }
        result.removeLast();
        return false;
    }
    emit t.q->sliceReady(result.size(), expected);
    return true;
}

int SliceExtraction::layersOutOfRange(float from, float to) const
{
    const double low = std::max(double(from), double(t.lowestCut));
    const double high = std::min(double(to), double(t.highestCut));
    if (!(low < high))
        return 0;
    const double limit = Tables::rangeLimit;
    double outside = 0.0;
    if (low < -limit)
        outside += std::min(high, -limit) - low;
    if (high > limit)
        outside += high - std::max(low, limit);
    return int(std::min(std::max(1.0, std::round(outside / double(thickness))), double(INT_MAX)));
}

bool SliceExtraction::goOn()
{
    if (t.running.fetchAndAddRelaxed(1) != 0)
        return true;
    why = TolerantSlicer::Cancelled;
    return false;
}

QList<Slice> SliceExtraction::end()
{
    if (why == TolerantSlicer::MissesModel && (met.walks > 0 || lostBandLayers > 0))
        why = met.vanished > 0 && met.incomplete == 0 ? TolerantSlicer::ContoursTooSmall
                                                      : TolerantSlicer::OpenContours;
    const bool stopped = why == TolerantSlicer::Cancelled || why == TolerantSlicer::Fault;
    const bool layers =
        std::any_of(result.cbegin(), result.cend(), [](const Slice &s) { return s.contourCount() > 0; });
    // Layers cut and closed, but facing inward: merged, nothing is left of them.
    if (!layers && !stopped && losses.inwardLayers > 0 && met.incomplete == 0)
        why = TolerantSlicer::InsideOut;
    // Parts held twice, once turned over: the cuts of their facets and copies cancel.
    // note: a bracket whose every facet the file held again turned over was refused as too thin or
    // too small for its unit, a cube so held for holes; a box so held beside a cube was left out of
    // every layer, untold.
    if (t.repairs.turnedShells < 0 && !stopped)
        t.repairs.turnedShells = t.junctionFacets.empty() ? 0 : MeshRepairs::turnedShellFacets(t);
    losses.turnedFacets = std::max(t.repairs.turnedShells, 0);
    if (!layers && !stopped && quint64(losses.turnedFacets) * 2 >= t.meshFacetCount &&
        (why == TolerantSlicer::ContoursTooSmall || why == TolerantSlicer::OpenContours ||
         why == TolerantSlicer::InsideOut))
        why = TolerantSlicer::TurnedCopies;
    t.outcome = layers && !stopped ? TolerantSlicer::Layers : why;
    TolerantSlicer::Losses &lost = losses;
    lost.vanishedContours = met.vanished - passedOverVanished;
    lost.changedShare = met.tracedArea > 0.0 ? met.changedArea / met.tracedArea : 0.0;
    lost.layers = result.size();
    lost.reshapedEndLayers =
        (firstReshaped == 0 ? 1 : 0) + (lastReshaped > 0 && lastReshaped == lost.layers - 1 ? 1 : 0);
    lost.holes =
        (t.crackCount > 0 && !t.openAtJunctionsOnly) || t.repairs.wideSpan.first <= t.repairs.wideSpan.second;
    lost.weldedCorners = int(t.repairs.weldedVertices);
    lost.thickness = thickness;
    lost.tolerance = t.tolerance;
    lost.simplifyTolerance = t.simplifyTolerance;
    lost.diagonal = t.extentDiagonal;
    lost.height = t.extentHeight;
    t.losses = lost;
    emit t.q->extractFinished(result.size());
    t.running.storeRelaxed(0);
    return result;
}

} // namespace geom
