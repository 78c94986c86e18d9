// Caps that guess. A hole whose loop lies in one plane is filled flat, which is the model's surface
// where a face round the loop lies in that plane. Where none does, and the facets round the loop
// meet its plane at an edge and all lie on one side of it, the loop is the rim of a wall lost (a
// fin's sides, a bore's, a twisted tube's inner wall) and its cap a guess: the wall went on to the
// other side. So is a fill that lies across the part (HoleFill::across). Where such a cap faces
// another loop across the part, the layers between them may lack the wall's cross-section, or hold
// material where the model had a hollow: they are bounded by the area the two loops cover. And a
// band joined between two alike rims is the lost wall only where the facets beyond the rims go on
// into it, or meet it at an edge of the part: where they turn off it by more than from one another,
// as a curved surface's facets do, the wall bulged off the band.

#include "geom/slicing/boxgrid_p.h"
#include "geom/slicing/fillwork_p.h"
#include "geom/slicing/slicebands_p.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace geom {

namespace {

// Seen along the line between their middles, two loops lie across from each other where their
// bounds overlap by this share of the smaller's at least, and the smaller's come to this share of
// the larger's at least: a frustum's rims (a countersink's), not a lone facet's hole across from a
// face lost whole.
const double acrossShare = 0.5;
const double sizeShare = 0.1;
// The caps of a wall's two rims face within this angle (radians) of opposite ways.
const double oppositeAngle = M_PI / 4.0;
// A cap's open side leads across x or y where its normal leans this far from the vertical at least.
const double leaning = 1e-3;
// Facets that turn from one another by this much (radians) or more meet at an edge of the part;
// by less, they may tile a curved surface.
const double creaseAngle = M_PI / 6.0;
// Facets beyond a rim that turn off the band by no more than this (radians) beyond their turn from
// the facets beyond them go on into it as one more facet of their surface.
const double straightTurn = M_PI / 180.0;
// A band's bulge is bounded in this many steps of its height, each by the most it reaches there.
const int bulgeSteps = 8;

Point3d pointOf(const Vector3f &v)
{
    return {double(v.x), double(v.y), double(v.z)};
}

} // namespace

void FillWork::classifyCap(FlatLoop &loop, bool across) const
{
    const Batch &batch = batches[loop.fill >> 24];
    const Fill &fill = batch.fills[loop.fill & 0xFFFFFFu];
    // A loop across the part lies in a slab about its plane: the facets round it count where they
    // reach beyond it.
    double slab = planeTolerance;
    for (quint32 c = 0; across && c < fill.cornerCount; ++c) {
        const Point3d p = pointOf(t.vertex(batch.corners[fill.firstCorner + c]));
        slab = std::max(slab, planeTolerance + std::abs((p - loop.middle).dot(loop.normal)));
    }
    // Whether a facet lies in the loop's plane, and which sides of it its corners reach.
    bool above = false, below = false;
    const auto inPlane = [&](quint32 f) {
        bool in = !across;
        for (quint32 c = 0; c < 3; ++c) {
            const double off = (pointOf(t.vertex(t.corner(4 * f + c))) - loop.middle).dot(loop.normal);
            in = in && std::abs(off) <= slab;
            above = above || off > slab;
            below = below || off < -slab;
        }
        return in;
    };
    // A flat cap meets each facet round it off its plane at an edge of the part, or it is a patch of
    // a curved surface (a quad of a sphere or of a spring's wire lost): those along its sides first,
    // which tell most loops apart without a turn round their corners.
    const auto creased = [&](quint32 f) {
        const auto [nx, ny, nz] = t.facetCross(f);
        const double size = std::sqrt(nx * nx + ny * ny + nz * nz);
        return across || !(size > 0.0) ||
               loop.normal.dot(Point3d(nx, ny, nz)) <= std::cos(creaseAngle) * size;
    };
    const quint32 first = loopStart[fill.loop], end = loopStart[fill.loop + 1];
    for (quint32 k = first; k < end; ++k) {
        const quint32 f = t.idAt(t.cracks.positions[loopRanks[k]]) >> 2;
        if (!inPlane(f) && !creased(f))
            return;
    }
    above = below = false;
    bool inFace = !across, offFace = true;
    std::vector<quint32> passed;
    for (quint32 k = first; k < end; ++k) {
        passed.clear();
        t.turnRound(t.cracks.positions[loopRanks[k]], true, &passed);
        for (const quint32 f : passed) {
            const bool in = inPlane(f);
            if ((!in && !creased(f)) || (above && below))
                return;
            inFace = inFace && in;
            offFace = offFace && !in;
        }
    }
    loop.inFace = inFace;
    loop.open = qint8(offFace && above != below ? (above ? -1 : 1) : 0);
}

void FillWork::boundGuessedCaps()
{
    // The loops with a cap of their own, and those folded back (a patch of surface whose outline
    // the facets within bound) that no band joins. A cap that guesses faces one that guesses too, a
    // hole in a flat face, or such a patch: a hole of a curved surface bounds no wall.
    std::vector<const FlatLoop *> caps;
    bool guessing = false;
    for (const auto *lists : {&flatLoops, &acrossLoops}) {
        for (const std::vector<FlatLoop> &batch : *lists) {
            for (const FlatLoop &loop : batch) {
                const Fill &fill = batches[loop.fill >> 24].fills[loop.fill & 0xFFFFFFu];
                if (!fill.dropped) {
                    caps.push_back(&loop);
                    guessing = guessing || loop.open != 0;
                }
            }
        }
    }
    if (!guessing)
        return;
    using Box = BoxGrid::Box;
    Box extent(caps[0]->low, caps[0]->high);
    for (const FlatLoop *loop : caps)
        extent = {Point3d::lowest(extent.first, loop->low), Point3d::highest(extent.second, loop->high)};
    const BoxGrid grid(
        quint32(caps.size()), [&caps](quint32 k) { return Box(caps[k]->low, caps[k]->high); }, extent);
    // The bounds of a loop's key corners across the line between two loops (low and high along e1,
    // then e2), and whether two loops so lie across from each other.
    const auto boundsAcross = [&](const FlatLoop &loop, const Point3d &e1, const Point3d &e2,
                                  std::array<double, 4> &r) {
        const Batch &batch = batches[loop.fill >> 24];
        const quint32 first = batch.fills[loop.fill & 0xFFFFFFu].firstCorner;
        r = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (const int key : loop.keys) {
            const Point3d p = pointOf(t.vertex(batch.corners[first + quint32(key)]));
            r = {std::min(r[0], p.dot(e1)), std::max(r[1], p.dot(e1)), std::min(r[2], p.dot(e2)),
                 std::max(r[3], p.dot(e2))};
        }
        return (r[1] - r[0]) * (r[3] - r[2]);
    };
    const auto acrossFrom = [&](const FlatLoop &a, const FlatLoop &b, const Point3d &d, bool alike) {
        Point3d e1, e2;
        frameAcross(d * (1.0 / d.length()), &e1, &e2);
        std::array<double, 4> ra, rb;
        const double areaA = boundsAcross(a, e1, e2, ra), areaB = boundsAcross(b, e1, e2, rb);
        const double x = std::min(ra[1], rb[1]) - std::max(ra[0], rb[0]);
        const double y = std::min(ra[3], rb[3]) - std::max(ra[2], rb[2]);
        const double smaller = std::min(areaA, areaB), larger = std::max(areaA, areaB);
        return smaller > 0.0 && smaller >= sizeShare * larger && x > 0.0 && y > 0.0 &&
               x * y >= acrossShare * (alike ? larger : smaller);
    };
    const auto fillOf = [this](const FlatLoop &loop) -> const Fill & {
        return batches[loop.fill >> 24].fills[loop.fill & 0xFFFFFFu];
    };
    const double opposite = std::cos(oppositeAngle);
    // Each guessing cap with the nearest loop on its open side across from it, whose cap faces the
    // other way: the two rims of a wall lost run round it opposite ways, and so do the surfaces
    // they close.
    std::vector<std::pair<quint32, quint32>> pairs;
    // A cap within another's bounds, in its plane and facing the other way: the two bound a flat
    // face lost whole (a shoulder's ring), which their caps make together.
    const auto ringed = [&](quint32 i) {
        const FlatLoop &a = *caps[i];
        const double e = planeTolerance;
        bool within = false;
        grid.near({a.low, a.high}, [&](quint32 k) {
            const FlatLoop &c = *caps[k];
            within =
                within || (k != i && c.normal.dot(a.normal) < 0.0 &&
                           std::abs((c.middle - a.middle).dot(a.normal)) <= e && c.low.x - e <= a.low.x &&
                           a.high.x <= c.high.x + e && c.low.y - e <= a.low.y && a.high.y <= c.high.y + e &&
                           c.low.z - e <= a.low.z && a.high.z <= c.high.z + e);
        });
        return within;
    };
    for (quint32 i = 0; i < quint32(caps.size()); ++i) {
        const FlatLoop &a = *caps[i];
        if (a.open == 0 || ringed(i))
            continue;
        const Point3d open = a.normal * double(a.open);
        Box reach(a.low, a.high);
        reach.second.x = open.x > leaning ? extent.second.x : reach.second.x;
        reach.first.x = open.x < -leaning ? extent.first.x : reach.first.x;
        reach.second.y = open.y > leaning ? extent.second.y : reach.second.y;
        reach.first.y = open.y < -leaning ? extent.first.y : reach.first.y;
        quint32 best = i;
        double nearest = std::numeric_limits<double>::infinity();
        grid.near(reach, [&](quint32 k) {
            const Point3d d = caps[k]->middle - a.middle;
            const FlatLoop &b = *caps[k];
            if (k != i && (b.open != 0 || b.inFace || fillOf(b).folded) && d.length() < nearest &&
                d.dot(open) > planeTolerance && b.normal.dot(a.normal) < -opposite &&
                acrossFrom(a, b, d, b.open != 0)) {
                best = k;
                nearest = d.length();
            }
        });
        if (best != i)
            pairs.emplace_back(std::min(i, best), std::max(i, best));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // A facet that meets both loops lies between them: they are two holes of the part's surface (a
    // stroke's two sides), not the rims of one wall lost.
    std::vector<quint32> passed, corners;
    const auto meet = [&](const FlatLoop &a, const FlatLoop &b) {
        const Fill &fa = fillOf(a), &fb = fillOf(b);
        const Batch &bb = batches[b.fill >> 24];
        corners.assign(bb.corners.begin() + qptrdiff(fb.firstCorner),
                       bb.corners.begin() + qptrdiff(fb.firstCorner + fb.cornerCount));
        std::sort(corners.begin(), corners.end());
        for (quint32 k = loopStart[fa.loop]; k < loopStart[fa.loop + 1]; ++k) {
            passed.clear();
            t.turnRound(t.cracks.positions[loopRanks[k]], true, &passed);
            for (const quint32 f : passed) {
                for (quint32 c = 0; c < 3; ++c) {
                    if (std::binary_search(corners.begin(), corners.end(), t.corner(4 * f + c)))
                        return true;
                }
            }
        }
        return false;
    };
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [&](const std::pair<quint32, quint32> &p) {
                                   return meet(*caps[p.first], *caps[p.second]);
                               }),
                pairs.end());
    // The heights from the lower loop's lowest corner to the higher's highest: a level there crosses
    // a cap that guesses, or what lay between the two. Were the wall there, it would change such a
    // level by its cross-section, within the bounds the two loops cover seen from above.
    for (const auto &[i, j] : pairs) {
        const Point3d low = Point3d::lowest(caps[i]->low, caps[j]->low);
        const Point3d high = Point3d::highest(caps[i]->high, caps[j]->high);
        if (high.z - low.z > planeTolerance)
            rims.push_back({float(low.z), float(high.z), float((high.x - low.x) * (high.y - low.y))});
    }
}

void FillWork::boundBulge(const FlatLoop &a, const FlatLoop &b)
{
    const auto cornerAt = [this](const FlatLoop &loop, quint32 c) {
        const Batch &batch = batches[loop.fill >> 24];
        return pointOf(t.vertex(batch.corners[batch.fills[loop.fill & 0xFFFFFFu].firstCorner + c]));
    };
    const auto countOf = [this](const FlatLoop &loop) {
        return batches[loop.fill >> 24].fills[loop.fill & 0xFFFFFFu].cornerCount;
    };
    // The loops alike, as alikeLoops() found: a moved onto b's middle and scaled about it by the
    // ratio of their key corners' spread about their middles. Each rim's length round, too.
    const auto measure = [&](const FlatLoop &loop, double *spread, double *round) {
        Point3d middle;
        for (const int k : loop.keys)
            middle = middle + cornerAt(loop, quint32(k)) * (1.0 / double(loop.keys.size()));
        *spread = *round = 0.0;
        for (const int k : loop.keys)
            *spread += (cornerAt(loop, quint32(k)) - middle).length();
        for (quint32 c = 0, n = countOf(loop); c < n; ++c)
            *round += (cornerAt(loop, (c + 1) % n) - cornerAt(loop, c)).length();
        return middle;
    };
    double spreadA = 0.0, spreadB = 0.0, roundA = 0.0, roundB = 0.0;
    const Point3d ca = measure(a, &spreadA, &roundA), cb = measure(b, &spreadB, &roundB);
    const double length = (cb - ca).length();
    if (!(spreadA > 0.0) || !(spreadB > 0.0) || !(length > planeTolerance))
        return;
    // How far the facets beyond a rim (those off its plane) turn off the band at most, less half
    // their turn from the facets beyond them (a curved surface's tangent at the rim lies between the
    // two): none where those meet them at an edge, or where they turn off the band by no more.
    std::vector<quint32> passed, walls;
    const auto departure = [&](const FlatLoop &rim, const Point3d &from, const Point3d &to, double scale) {
        const Fill &fill = batches[rim.fill >> 24].fills[rim.fill & 0xFFFFFFu];
        const auto unit = [this](quint32 f) {
            const auto [nx, ny, nz] = t.facetCross(f);
            const double size = std::sqrt(nx * nx + ny * ny + nz * nz);
            return size > 0.0 ? Point3d(nx / size, ny / size, nz / size) : Point3d();
        };
        walls.clear();
        double off = 0.0;
        for (quint32 c = 0; c < fill.cornerCount; ++c) {
            const Point3d p = cornerAt(rim, c), along = to + (p - from) * scale - p;
            passed.clear();
            // Corner c ends the loop's record n - 1 - c (the fill runs against the loop).
            t.turnRound(t.cracks.positions[loopRanks[loopStart[fill.loop] + fill.cornerCount - 1 - c]], true,
                        &passed);
            for (const quint32 f : passed) {
                bool inPlane = true;
                for (quint32 k = 0; k < 3; ++k) {
                    inPlane =
                        inPlane &&
                        std::abs((pointOf(t.vertex(t.corner(4 * f + k))) - rim.middle).dot(rim.normal)) <=
                            planeTolerance;
                }
                if (!inPlane && along.length() > 0.0) {
                    walls.push_back(f);
                    off = std::max(off,
                                   std::asin(std::min(1.0, std::abs(along.dot(unit(f))) / along.length())));
                }
            }
        }
        std::sort(walls.begin(), walls.end());
        double bend = 0.0;
        for (const quint32 f : walls) {
            for (quint32 c = 0; c < 3; ++c) {
                const quint32 pos = t.positionOf(4 * f + c);
                const quint32 g = t.flagsAt(pos) & (Tables::PartnerAfter | Tables::PartnerBefore)
                                      ? t.idAt(t.link(pos)) >> 2
                                      : f;
                if (!std::binary_search(walls.begin(), walls.end(), g))
                    bend = std::max(bend, std::acos(std::max(-1.0, std::min(1.0, unit(f).dot(unit(g))))));
            }
        }
        return bend >= creaseAngle || off <= bend + straightTurn ? 0.0 : off - 0.5 * bend;
    };
    const double turn =
        std::max(departure(a, ca, cb, spreadB / spreadA), departure(b, cb, ca, spreadA / spreadB));
    if (!(turn > 0.0))
        return;
    // The wall as an arc through both rims that leaves them at that turn: how far it lies off the
    // band at each step of its height, times the longer rim.
    const double radius = 0.5 * length / std::sin(turn);
    const auto bulge = [&](double along) {
        const double s = length * (along - 0.5);
        return std::max(roundA, roundB) *
               (std::sqrt(std::max(0.0, radius * radius - s * s)) -
                std::sqrt(std::max(0.0, radius * radius - 0.25 * length * length)));
    };
    const double low = std::min(a.middle.z, b.middle.z), high = std::max(a.middle.z, b.middle.z);
    if (!(high - low > planeTolerance)) {
        rims.push_back(
            {float(std::min(a.low.z, b.low.z)), float(std::max(a.high.z, b.high.z)), float(bulge(0.5))});
        return;
    }
    for (int step = 0; step < bulgeSteps; ++step) {
        const double t0 = double(step) / bulgeSteps, t1 = double(step + 1) / bulgeSteps;
        rims.push_back({float(low + (high - low) * t0), float(low + (high - low) * t1),
                        float(bulge(std::min(std::max(0.5, t0), t1)))});
    }
}

} // namespace geom
