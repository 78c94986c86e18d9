#pragma once

#include <algorithm>
#include <cfloat>

namespace geom {

// The slicer's least height quantum, in the model's unit: vertex heights are rounded to a grid of
// the slicer's tolerance, which is never finer than this.
constexpr double leastQuantum = 0.001;

// Half a height quantum: what lies closer than that to a grid height rounds onto it, so the slicer
// cannot tell it apart. Levels lie that far off the grid of the least quantum, so that no corner lies
// on one; corners of open edges that close are one corner; a fill's triangle lies in a plane round
// its hole within that.
constexpr double halfQuantum(double quantum)
{
    return 0.5 * quantum;
}

// How far apart two copies of one corner may be written, where the larger of their coordinates has
// this magnitude: half the height quantum, or where a float's step there is coarser, this many of
// its steps (an exporter that figures each facet's corners on its own rounds them apart).
constexpr double roundingReach(double magnitude, double quantum, double steps)
{
    return std::max(halfQuantum(quantum), steps * double(FLT_EPSILON) * magnitude);
}

} // namespace geom
