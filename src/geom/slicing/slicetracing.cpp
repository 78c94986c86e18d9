// The tracing of one level into closed contours: walks from facet to facet across shared edges,
// bridges the cracks left open, and checks what the level's holes could change.

#include "geom/slicing/tolerantslicer_p.h"

#include "geom/core/util3d.h"
#include "geom/slicing/boxgrid_p.h"
#include "geom/slicing/contour.h"
#include "geom/slicing/contoursimplify.h"
#include "geom/slicing/planar_p.h"
#include "geom/slicing/slice.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace geom {

namespace {

// The records round a hole that a bridge's tracing follows from one end to its partner at most.
// note: a mesh that lost a third of its facets has one crack over all of it, whose loops wander far
// above and below a level between two of its ends; nearness answers those hops instead.
const int maxLoopSteps = 256;
// The records round a hole that its check follows one way at most, where the tracing gave up at
// maxLoopSteps: a window of 100 by 100 facets in a wall.
const int maxChordSteps = 1024;
// note: a layer whose facets were each walked once and forward balances to the rounding of its
// points, far below this share of its segments' areas; one facet walked backwards in a layer of a
// million facet torus (2000 segments) shows as 1e-3.
const double balanceTolerance = 1e-4;
// Above this many contours in a level, those that may hold a contour's first point are found by a
// grid of their bounds.
const size_t directRings = 64;

// Whether every point lies within `width` of the line through the two points farthest apart, as
// near as two sweeps find them: a contour that encloses nothing a layer can hold.
bool liesOnLine(const QVector<Vector2f> &points, double width)
{
    const auto farthestFrom = [&points](const Vector2f &from) {
        int far = 0;
        double most = -1.0;
        for (int i = 0; i < points.size(); ++i) {
            const double dx = double(points[i].x) - from.x, dy = double(points[i].y) - from.y;
            if (dx * dx + dy * dy > most) {
                most = dx * dx + dy * dy;
                far = i;
            }
        }
        return points[far];
    };
    const Vector2f a = farthestFrom(points.first()), b = farthestFrom(a);
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, length = std::hypot(ux, uy);
    if (!(length > 0.0))
        return true;
    return std::all_of(points.cbegin(), points.cend(), [&](const Vector2f &p) {
        return std::abs((double(p.x) - a.x) * uy - (double(p.y) - a.y) * ux) <= width * length;
    });
}

} // namespace

bool TolerantSlicerPrivate::LevelCounts::isTrue() const
{
    const double noticeable = tellShare * std::abs(area);
    return incomplete == 0 && strays == 0 && imbalanceShare() <= balanceTolerance &&
           !(saddles > 0 && stake > noticeable) && !(spread > noticeable);
}

float TolerantSlicerPrivate::levelAt(float z) const
{
    return TolerantSlicer::cutHeight(z, sampleOffset, tolerance);
}

bool TolerantSlicerPrivate::meetsCorners(float level)
{
    const float out = std::abs(level);
    return double(std::nextafter(out, std::numeric_limits<float>::infinity())) - double(out) > levelOffset;
}

TolerantSlicerPrivate::LevelCounts TolerantSlicerPrivate::traceLevel(float z, quint32 *cursor,
                                                                     std::vector<WalkedContour> &walked)
{
    LevelCounts counts;
    LevelTrace trace;
    trace.level = levelAt(z);
    trace.scanStart = *cursor;
    if (visited.size() != facetCount) {
        visited.assign(facetCount, quint8(0));
        generation = 0;
    }
    if (++generation == 0) {
        std::fill(visited.begin(), visited.end(), quint8(0));
        generation = 1;
    }
    const quint32 n = quint32(edgeIds.size());
    if (running.loadRelaxed() == 0)
        return counts;
    // A contour walked from the record at pos, which the level crosses.
    const auto walkFrom = [&](quint32 pos) {
        ++counts.walks;
        trace.contourChords = trace.chords.size();
        const bool closed = walkContour(pos, trace);
        counts.addBridges(trace);
        // The contour's turn as it will be oriented.
        const double turn = trace.vote < 0 ? -1.0 : 1.0;
        if (!closed)
            trace.chords.resize(trace.contourChords);
        for (size_t c = trace.contourChords; c < trace.chords.size(); ++c)
            trace.chords[c].turn = turn;
        if (closed) {
            // The contour as it will be oriented, less its bridges: what its facets' segments add.
            const double area = turn * planar::signedArea(trace.points.constData(), trace.points.size());
            counts.area += area;
            counts.imbalance += area - turn * trace.bridgeArea;
        }
        if (trace.points.size() <= 2)
            return;
        if (!closed) {
            qWarning("Incomplete contour stopped at %.3f, %.3f, %.3f.", double(trace.points.last().x),
                     double(trace.points.last().y), double(trace.level));
            ++counts.incomplete;
            return;
        }
        // Out to a point and straight back: a sliver without area, which simplifying would drop. A
        // facet whose two cut edges both border cracks is bridged to itself so, and a wall without
        // thickness is cut so.
        if (trace.points.size() == 3 && trace.points.last() == trace.points.first()) {
            ++counts.vanished;
            return;
        }
        walked.push_back({QVector<Vector2f>(), trace.vote, std::abs(trace.vote) < trace.voters});
        walked.back().points.swap(trace.points);
        // note: grown from nothing, the points of each contour were copied as they grew; the next
        // contour is likely of a like size (a plate of 10000 pins traced 3 % faster so).
        trace.points.reserve(walked.back().points.size());
    };
    // Whether the record at pos crosses the level and may start a walk.
    const auto crosses = [&](quint32 pos, quint32 id) {
        const quint8 flags = flagsAt(pos);
        if (!(flags & (Ascending | Descending)) || (flags & SkipFacet) || isVisited(id))
            return false;
        const float za = height(corner(id)), zb = height(corner(nextId(id)));
        return std::min(za, zb) <= trace.level && trace.level <= std::max(za, zb);
    };

    bool held = true;
    for (quint32 pos = *cursor; pos < n; ++pos) {
        if (pos != *cursor && running.loadRelaxed() == 0)
            break;
        const quint32 id = idAt(pos);
        const quint8 flags = flagsAt(pos);
        if (!(flags & (Ascending | Descending)) || (flags & SkipFacet) || isVisited(id))
            continue;
        const float za = height(corner(id));
        const float zb = height(corner(nextId(id)));
        // Records come in order of their lower end: past the first one above the level, none crosses.
        if (std::min(za, zb) > trace.level)
            break;
        if (trace.level > std::max(za, zb))
            continue;
        if (held) {
            *cursor = pos;
            held = false;
        }
        walkFrom(pos);
    }
    // The bands' facets that the level crosses where no walk from the mesh's reached them: a band
    // of surface lost all round a part, which no facet of the mesh at the level borders.
    if (fills.bandIndex.isBuilt() && running.loadRelaxed() != 0) {
        std::vector<quint32> starts;
        fills.bandIndex.near(trace.level, [&](quint32 k) {
            const quint32 facet = fills.bandFacets[k];
            for (quint32 c = 0; c < 3; ++c) {
                const quint32 pos = n + 3 * facet + c;
                if (crosses(pos, idAt(pos))) {
                    starts.push_back(pos);
                    break;
                }
            }
        });
        std::sort(starts.begin(), starts.end());
        for (const quint32 pos : starts) {
            if (crosses(pos, idAt(pos)))
                walkFrom(pos);
        }
    }
    if (counts.bridges > 0)
        counts.chords.swap(trace.chords);
    return counts;
}

void TolerantSlicerPrivate::balanceLevel(float level, quint32 scanStart, LevelCounts &counts) const
{
    // Each facet the level cuts once, at its ascending edge: its segment runs from the cut of its
    // descending edge to that of its ascending one, as an outward facet's does round a solid
    // counter-clockwise. The mesh's records from the scan's start in order of their lower end, then
    // the fills' (in no such order).
    const quint32 n = quint32(edgeIds.size());
    double twice = 0.0, scale = 0.0;
    const auto add = [&](quint32 pos) {
        const quint32 id = idAt(pos);
        if (height(corner(nextId(id))) < level)
            return;
        const quint32 other = height(corner(prevId(id))) > level ? prevId(id) : nextId(id);
        Vector2f up, down;
        if (!cut(id, level, &up) || !cut(other, level, &down))
            return;
        const double segment = crossAboutMiddle(down, up);
        twice += segment;
        scale += std::abs(segment);
    };
    for (quint32 pos = scanStart; pos < n; ++pos) {
        const quint8 flags = flagsAt(pos);
        if (!(flags & Ascending) || (flags & SkipFacet))
            continue;
        if (height(corner(idAt(pos))) > level)
            break;
        add(pos);
    }
    fills.facetIndex.near(level, [&](quint32 facet) {
        for (quint32 fill = 3 * facet; fill < 3 * facet + 3; ++fill) {
            if ((fills.flags[fill] & Ascending) && height(corner(idAt(n + fill))) < level)
                add(n + fill);
        }
    });
    counts.imbalance -= twice * 0.5;
    counts.segmentScale = 0.5 * scale;
}

double TolerantSlicerPrivate::levelSpread(const LevelCounts &counts, float level) const
{
    // The least and the most the level's area may differ by: each chord by its contour's turn, the
    // holes filled as the facets face.
    double least = 0.0, most = 0.0;
    ChordScratch scratch;
    for (const Chord &chord : counts.chords) {
        double low = 0.0, high = 0.0;
        if (!chordRange(chord, level, scratch, &low, &high))
            return std::numeric_limits<double>::infinity();
        least += chord.turn > 0.0 ? low : -high;
        most += chord.turn > 0.0 ? high : -low;
    }
    // A band lost between two rims would take its cross-section from the level, or add it.
    const double rims = fills.rimArea(level);
    least -= rims;
    most += rims;
    holeRange(level, tellShare * std::abs(counts.area), &least, &most);
    return std::max(-least, most);
}

bool TolerantSlicerPrivate::walkContour(quint32 start, LevelTrace &trace)
{
    QVector<Vector2f> &points = trace.points;
    points.clear();
    trace.vote = 0;
    trace.voters = 0;
    static_cast<BridgeCounts &>(trace) = BridgeCounts();
    trace.bridgeArea = 0.0;
    quint32 current = start;
    for (;;) {
        const quint32 currentId = idAt(current);
        const quint8 currentFlags = flagsAt(current);
        Vector2f p;
        if (!cut(currentId, trace.level, &p))
            return false;
        trace.vote += (currentFlags & Ascending) ? 1 : -1;
        ++trace.voters;
        markVisited(currentId);
        points.append(p);
        // note: back at the first point on the start's own edge; far from the origin the cuts of
        // other edges that fan out from a corner just below the level round to one float point,
        // and taken for the way back they closed a contour of three points there and left the rest
        // of the layer's contour open.
        if (points.size() > 2 && p == points.first() && sameEdge(current, start))
            return true;

        // An open edge that is no crack: a lone one (its facet is left out) or one met before the
        // crack traversal was built.
        if (!(currentFlags & (Junction | PartnerAfter | PartnerBefore | Distant)) ||
            (currentFlags & SkipFacet))
            return false;
        const Step step = (currentFlags & Crack)
                              ? crackHop(current, trace)
                              : nextNeighbour(current, currentId, currentFlags, start, trace);
        if (step.kind != Step::Next)
            return step.kind == Step::Closed;
        current = step.next;
    }
}

TolerantSlicerPrivate::Step TolerantSlicerPrivate::crackHop(quint32 current, LevelTrace &trace)
{
    if (!trace.endsReady)
        collectCrackEnds(trace);
    CrackEnds &ends = levelEnds.ends;
    const int here = ends.indexOf(current);
    if (here != CrackEnds::none)
        ends.markUsed(here);
    const int best = ends.nearest(link(current), trace.points.last());
    if (best == CrackEnds::none)
        return {Step::Stop, 0};
    // The ends the hole's boundary loop leads to, through the vertices above and below the level.
    const quint32 none = noRecord;
    const LoopEnd up = loopPartner(current, true, trace.level, maxLoopSteps);
    const LoopEnd down = loopPartner(current, false, trace.level, maxLoopSteps);
    // A bridge to an end that neither way round the hole leads to crosses the model, unless the
    // loop could not be followed.
    const quint32 reached = ends.position(best);
    const bool onLoop = reached == up.position || reached == down.position;
    if ((up.position < none || down.position < none) && !onLoop)
        ++trace.strays;
    // Both ways round the hole lead to an end, and not to the same: the hole holds a saddle, and
    // which pair the model's cut joins is not known.
    const Vector2f from = trace.points.last();
    if (up.position < none && down.position < none && up.position != down.position) {
        ++trace.saddles;
        // note: the other pairing of the saddle changes the level's area by that of the four ends'
        // quadrilateral, which two sides from here bound (a hole narrow against the layer is
        // bridged either way alike); an end of the other way that is not one of the level's
        // stakes the whole layer.
        const int other = ends.indexOf(reached == up.position ? down.position : up.position);
        if (other == CrackEnds::none || !onLoop) {
            trace.stake = std::numeric_limits<double>::infinity();
        } else {
            const double span = std::sqrt(CrackEnds::distance(from, ends.point(best))) +
                                std::sqrt(CrackEnds::distance(from, ends.point(other)));
            trace.stake += 0.5 * span * span;
        }
    }
    // A hole whose loop meets the level at these two ends alone: its cut may stray from the
    // bridge. Where a way round is too long to follow here (or both are), the check follows it
    // further; where it cannot, the bridge is not bounded and its layer is told.
    const bool alongAbove = up.position == reached || up.position == none;
    const bool alongBelow = down.position == reached || down.position == none;
    if (alongAbove && alongBelow)
        trace.chords.push_back({current, reached, from, ends.point(best), up.steps, down.steps, 0.0});
    // A straight bridge across the crack, then on through the facet of the end reached.
    trace.points.append(ends.point(best));
    ++trace.bridges;
    trace.bridgeArea += 0.5 * crossAboutMiddle(from, ends.point(best));
    ends.markUsed(best);
    return {Step::Next, exitEdge(reached, trace.level)};
}

bool TolerantSlicerPrivate::chordRange(const Chord &chord, float level, ChordScratch &scratch, double *low,
                                       double *high) const
{
    // A way too long to follow while tracing is followed here, further; where it leads elsewhere
    // (the hole is not the chord's alone), further still, or nowhere (the loop is left at a
    // branching edge or at facets turned against each other), nothing bounds the chord.
    *low = *high = 0.0;
    quint32 stepsAbove = chord.stepsAbove, stepsBelow = chord.stepsBelow;
    for (const bool up : {true, false}) {
        quint32 &steps = up ? stepsAbove : stepsBelow;
        if (steps != 0)
            continue;
        const LoopEnd partner = loopPartner(chord.from, up, level, maxChordSteps);
        if (partner.position != chord.to)
            return false;
        steps = partner.steps;
    }

    std::vector<Vector3f> &above = scratch.above, &below = scratch.below;
    loopPath(chord.from, true, stepsAbove, above);
    loopPath(chord.from, false, stepsBelow, below);
    const size_t k = above.size(), m = below.size();
    // note: the missing facets join the way above to the way below; each facet the level cuts has a
    // corner on each way, and its cut runs from one joining edge to the next, so the model's cut
    // across the hole is a path through the cuts of segments above[i] to below[j] with i and j
    // rising step by step. Twice the least and the most signed area such paths add, cell by cell,
    // row by row: the rows hold the cuts and sums of row i - 1 ahead of column j, those of row i
    // before it.
    std::vector<Vector2f> &cuts = scratch.cuts;
    std::vector<double> &least = scratch.least, &most = scratch.most;
    cuts.resize(m);
    least.assign(m, 0.0);
    most.assign(m, 0.0);
    for (size_t i = 0; i < k; ++i) {
        for (size_t j = 0; j < m; ++j) {
            if (i == 0 && j == 0) {
                cuts[0] = chord.start;
                continue;
            }
            // The cut of the segment from above[i] to below[j] with the level.
            const Vector3f &u = above[i], &w = below[j];
            const float t = (level - w.z) / (u.z - w.z);
            const Vector2f cut =
                i + 1 == k && j + 1 == m ? chord.end : Vector2f(w.x + t * (u.x - w.x), w.y + t * (u.y - w.y));
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            // On from the cell before along either way.
            const auto from = [&](size_t before) {
                const double step = crossAboutMiddle(cuts[before], cut);
                lo = std::min(lo, least[before] + step);
                hi = std::max(hi, most[before] + step);
            };
            if (i > 0)
                from(j);
            if (j > 0)
                from(j - 1);
            cuts[j] = cut;
            least[j] = lo;
            most[j] = hi;
        }
    }
    // Closed by the bridge back to its start.
    const double back = crossAboutMiddle(chord.end, chord.start);
    *low = 0.5 * (least.back() + back);
    *high = 0.5 * (most.back() + back);
    return true;
}

void TolerantSlicerPrivate::collectCrackEnds(LevelTrace &trace)
{
    trace.endsReady = true;
    // The ends from a later start are those of an earlier one at or past it, in the same order;
    // the retries of a level find the ends and the loops they lead to as the first tracing left them.
    CrackEnds &kept = levelEnds.ends;
    if (levelEnds.holds(trace.level, trace.scanStart) &&
        (kept.count() == 0 || kept.position(0) >= trace.scanStart)) {
        kept.resetUsed();
        return;
    }
    // note: the cut takes parameters up to 1e-5 outside an edge, so an edge whose lower end lies
    // that fraction of its height above the level still yields a point; the scan goes on past the
    // level by twice that fraction of the model's height. An edge whose upper end lies below the
    // level by twice that, and by twice that fraction of the level's own size (a nearly flat edge
    // is cut where an end is fuzzily at the level), yields none and is passed over.
    // Only the crack records are visited, by their heights in the loop table: the lower ends
    // ascend with the position (left-out facets last), so the first one past the reach ends the
    // scan as it would among all records.
    const float span = std::max(0.0f, highestCut - lowestCut);
    const float reachAbove = trace.level + 2e-5f * span;
    // Not valid while rebuilt: a build that throws leaves the ends of no level.
    levelEnds.valid = false;
    const float reachBelow = trace.level - 2e-5f * (span + std::abs(trace.level));
    std::vector<CrackEnds::End> &ends = found;
    ends.clear();
    const quint32 count = quint32(cracks.positions.size());
    for (quint32 rank =
             quint32(std::lower_bound(cracks.positions.cbegin(), cracks.positions.cend(), trace.scanStart) -
                     cracks.positions.cbegin());
         rank < count; ++rank) {
        const CrackTables::LoopStep &step = cracks.loopSteps[rank];
        if (step.low > reachAbove)
            break;
        if (step.high < reachBelow)
            continue;
        const quint32 pos = cracks.positions[rank];
        const quint8 flags = flagsAt(pos);
        if (flags & SkipFacet)
            continue;
        const quint32 id = idAt(pos);
        Vector2f p;
        if (!(flags & (Ascending | Descending)) || !cut(id, trace.level, &p))
            continue;
        ends.push_back({pos, cracks.crackOf.at(corner(id)), p});
    }
    kept.build(ends);
    levelEnds.level = trace.level;
    levelEnds.scanStart = trace.scanStart;
    levelEnds.valid = true;
}

// note: inlined into the walk, which takes this step at every facet; as a call it cost 4 % of the
// tracing of an intact mesh.
Q_ALWAYS_INLINE TolerantSlicerPrivate::Step
TolerantSlicerPrivate::nextNeighbour(quint32 current, quint32 currentId, quint8 currentFlags, quint32 start,
                                     LevelTrace &trace)
{
    const quint32 n = noRecord;
    // Neighbours across the edge: the junction's members or the partner.
    const quint32 *neighbours = nullptr;
    int neighbourCount = 0;
    const quint32 partner = link(current);
    if (currentFlags & Junction) {
        const QVector<quint32> &members = junctions.at(int(partner));
        neighbours = members.constData();
        neighbourCount = members.size();
    } else {
        neighbours = &partner;
        neighbourCount = 1;
    }
    const quint32 currentFacet = currentId >> 2;
    const quint32 currentThird = corner(prevId(currentId));
    const bool currentAscending = (currentFlags & Ascending) != 0;
    int counted = neighbourCount;
    quint32 taken = n;
    quint32 remembered = n;
    for (int k = 0; k < neighbourCount && taken == n; ++k) {
        const quint32 np = neighbours[k];
        const quint32 nid = idAt(np);
        const quint8 nflags = flagsAt(np);
        if ((nid >> 2) == currentFacet)
            continue;
        const float na = height(corner(nid));
        const float nb = height(corner(nextId(nid)));
        const bool crosses = std::min(na, nb) <= trace.level && std::max(na, nb) >= trace.level &&
                             (nflags & (Ascending | Descending));
        const quint32 candidate = crosses ? exitEdge(np, trace.level) : np;
        if (trace.points.size() > 2 && sameEdge(candidate, start)) {
            markVisited(idAt(candidate));
            return {Step::Closed, 0};
        }
        if (isVisited(idAt(candidate)))
            continue;
        // Opposite directions on the edge, as on a consistently oriented surface.
        const bool passes = currentAscending ? (nflags & Descending) != 0 : !(nflags & Descending);
        if (corner(prevId(nid)) == currentThird) {
            // The same three vertices the other way round: the test alone decides, and a facet
            // taken replaces the point of the current one.
            if (passes) {
                trace.points.removeLast();
                taken = candidate;
            } else {
                --counted;
            }
            continue;
        }
        if (passes)
            taken = candidate;
        else if (remembered == n)
            remembered = candidate;
    }
    // A plain edge is followed even against the direction test; a junction is not.
    if (taken == n && counted < 2)
        taken = remembered;
    if (taken == n || taken == current)
        return {Step::Stop, 0};
    return {Step::Next, taken};
}

void TolerantSlicerPrivate::finishLevel(TracedLevel &level) const
{
    std::vector<WalkedContour> &walked = level.walked;
    Slice &slice = level.slice;
    LevelCounts &counts = level.counts;
    // Without a bridge every closed contour is a chain of the level's own segments.
    // note: checked as each level was traced, the bridges of a torus of a million facets less half
    // of them held up the tracing of the next level; checked here, beside it, tracing took 2 % less.
    const float cut = levelAt(slice.z());
    if (counts.bridges > 0)
        balanceLevel(cut, level.start, counts);
    counts.spread = levelSpread(counts, cut);
    // A contour through facets turned against each other is turned as most of them face, which
    // may be wrong: a layer's outer contours run counter-clockwise and the holes within them the
    // other way, so one within an odd number of others bounds a hole. Where facets are turned
    // against their neighbours anywhere, every contour is checked so.
    // note: a tray with six of the eight facets of its inner walls turned over had the inner
    // contour of its 67 wall layers turned counter-clockwise (the vote was a tie), and the walls'
    // layers were written as solid, untold; so they were with all eight turned over, their
    // contour turned alike all round.
    const auto checked = [this](const WalkedContour &c) { return turnedAgainst || c.guessed; };
    if (std::any_of(walked.cbegin(), walked.cend(), checked)) {
        std::vector<Contour> rings(walked.size());
        for (size_t k = 0; k < walked.size(); ++k)
            rings[k].points() = walked[k].points;
        std::unique_ptr<LayerGrid> grid;
        if (walked.size() > directRings)
            grid = std::make_unique<LayerGrid>(quint32(rings.size()),
                                               [&rings](quint32 k) { return rings[k].bounds(); });
        for (size_t k = 0; k < walked.size(); ++k) {
            const WalkedContour &contour = walked[k];
            if (!checked(contour) || contour.points.size() < 3)
                continue;
            // note: a ring of few points is held to its bounds here too: its winding test passes
            // over edges that rise by less than the float tolerance, and held a point far off
            // beside such an edge, a layer of 61 contours told as facing inward.
            int depth = 0;
            const Vector2f &first = contour.points.front();
            const auto holds = [&](size_t other) {
                depth += other != k && rings[other].bounds().contains(first) &&
                                 rings[other].containsPoint(first, true)
                             ? 1
                             : 0;
            };
            if (grid) {
                grid->near(first, holds);
            } else {
                for (size_t other = 0; other < walked.size(); ++other)
                    holds(other);
            }
            const double area = planar::signedArea(contour.points.constData(), contour.points.size());
            if (((contour.vote < 0 ? -area : area) > 0.0) != (depth % 2 == 0))
                ++counts.misturned;
        }
    }
    for (WalkedContour &contour : walked)
        finishContour(contour.points, contour.vote, slice, counts);
}

void TolerantSlicerPrivate::finishContour(QVector<Vector2f> &points, int vote, Slice &slice,
                                          LevelCounts &counts) const
{
    if (vote < 0)
        std::reverse(points.begin(), points.end());
    const double traced = planar::signedArea(points.constData(), points.size());
    Rectangle bounds;
    bounds.expand(points);
    counts.extents.push_back({traced, bounds});
    if (simplifyTolerance > double(1e-5f)) {
        simplifyContour(points, simplifyTolerance);
        points = snapToGrid(points, gridStep, nullptr);
        simplifyContour(points, simplifyTolerance);
    } else {
        points = snapToGrid(points, gridStep, nullptr);
    }
    counts.tracedArea += std::abs(traced);
    // Three points or more on one line: a wall without thickness cut along it, which a corner of
    // its facets turns out past the point it comes back to. Within the width of a line, a contour
    // encloses at most twice the width along its length, which spares the others the test.
    const double width = std::max(simplifyTolerance, gridStep);
    const double area = planar::signedArea(points.constData(), points.size());
    const auto flat = [&] {
        Rectangle extent;
        extent.expand(points);
        const Vector2f size = extent.size();
        return std::abs(area) <= 2.0 * width * (double(size.x) + double(size.y)) && liesOnLine(points, width);
    };
    if (points.size() <= 2 || flat()) {
        ++counts.vanished;
        counts.changedArea += std::abs(traced);
        counts.netChange += traced;
        return;
    }
    const double change = traced - area;
    counts.changedArea += std::abs(change);
    counts.netChange += change;
    Contour contour;
    contour.points() = points;
    slice.contours().append(contour);
}

} // namespace geom
