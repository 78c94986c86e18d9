#pragma once

#include "geom/slicing/bitranks_p.h"
#include "platform/largeblock.h"

#include <QtGlobal>

#include <vector>

namespace geom {

// The tables of the crack traversal over a mesh's open edges (slicetables.cpp): built the first
// time a level meets an open edge, and again once the holes are filled, over the open edges left.
// note: the crack tables are made afresh for each mesh with cracks and are as large as its
// vertices or its open records: in small pages, bringing them in made a fifth of the page faults of
// the slicing benchmark's run on a torus that lost half its facets.
struct CrackTables
{
    // Per vertex the vertex that names its crack.
    platform::LargeVector<quint32> crackOf;
    // Per vertex the open edges that meet there (up to 255), while the tables are built.
    platform::LargeVector<quint8> openEdges;
    // The vertices where more than two open edges meet (holes touch there) and the positions of
    // their open records, those of the k-th such vertex from pinchStart[k] to pinchStart[k + 1];
    // also only while the tables are built.
    BitRanks pinchVertices;
    std::vector<quint32> pinchStart;
    std::vector<quint32> pinchEdges;
    // The positions of the records with flag Crack, ascending.
    platform::LargeVector<quint32> positions;
    // The positions of the crack records: a crack record's index in positions is its rank.
    BitRanks ranks;
    // Per crack record (its rank) the rank of the next crack record along its boundary loop,
    // forward and backward, or noLoopStep where the loop is left; beside them the lower and upper
    // end of the record's edge.
    // note: the heights ride along so that the ends of a level are found among the crack records
    // alone, and a step along a loop reads one entry, not the record, its corners and their heights.
    struct LoopStep
    {
        // Left unset: a table of them is first written, its pages first touched, by the threads
        // that fill it.
        LoopStep() {}
        LoopStep(quint32 forward, quint32 back, float lower, float upper)
            : next{forward, back}
            , low(lower)
            , high(upper)
        {}
        quint32 next[2];
        float low;
        float high;
    };
    platform::LargeVector<LoopStep> loopSteps;
    static constexpr quint32 noLoopStep = BitRanks::none;

    // Frees every table.
    void clear() { *this = CrackTables(); }
};

} // namespace geom
