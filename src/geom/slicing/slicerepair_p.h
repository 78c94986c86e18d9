#pragma once

#include "platform/largeblock.h"

#include <QtGlobal>

#include <limits>
#include <utility>
#include <vector>

namespace geom {

class TolerantSlicerPrivate;

// The repairs of a mesh with open edges before its holes are sought (slicerepair.cpp), over a
// slicer's tables, and what they made of the mesh: corners of open edges that lie closer than a
// layer can show welded (facets written apart), the facets at an edge of three or more paired as
// the bodies they bound meet there, and the parts of the mesh held twice, once turned over, left out
// or counted. Made once per build of the tables; empty for a mesh without open edges.
struct MeshRepairs
{
    // The mesh's facet words with the corners of open edges welded, where any were (the tables'
    // facetCorners then point here), and the corners welded.
    std::vector<quint32> weldedCorners;
    quint32 weldedVertices = 0;
    // The heights spanned by the open edges at corners welded farther apart than a float's rounding
    // writes a corner's copies: the weld may have joined loops that lie apart, and the layers
    // through them are told; empty (low above high) where none were.
    std::pair<float, float> wideSpan{std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity()};
    // The facets of the parts held twice, once turned over (turnedShellFacets()); -1 until sought,
    // and again when a facet is left out.
    int turnedShells = -1;

    // Welds each corner of an open edge to the corners of open edges within their rounding reach
    // (an exporter that writes each facet's corners apart leaves them a rounding apart) and builds
    // the tables' records and links again; false when no corner was welded (the tables stay).
    bool weldCracks(TolerantSlicerPrivate &t);
    // Pairs the facets at each edge of three or more facets as the bodies they bound meet there:
    // a facet with the next one round the edge on the side its solid lies, where that one bounds
    // the same solid. Facets left unpaired border a hole. With inconsistentOnly (a mesh without
    // open edges, whose levels find their way through an edge by the facets' directions), only the
    // edges whose facets cannot all be paired so (one turned the other way, or an odd count).
    static void pairJunctions(TolerantSlicerPrivate &t, bool inconsistentOnly = false);
    // Leaves out each sheet of facets turned over against facets the mesh holds (the same three
    // corners, the other way round) that is paired with no other facet but its loners (copies of
    // facets the mesh lost too) and has a rim: it bounds no solid, and closed by the facets it
    // repeats it vanishes.
    static void dropTurnedSheets(TolerantSlicerPrivate &t);
    // The facets of the parts of the mesh held twice, once turned over (facets with such a copy,
    // joined by their edges), that lie neither between bodies (a sheet whose every rim edge other
    // facets hold too) nor in the material of the rest. Their cuts cancel those of their copies (or
    // both were left out), and the layers hold nothing of them.
    static int turnedShellFacets(const TolerantSlicerPrivate &t);
    // Each vertex's part of the mesh (its facets joined by their corners, those left out apart),
    // named by the part's least vertex.
    static platform::LargeVector<quint32> meshParts(const TolerantSlicerPrivate &t);
    // Whether the level passes through open edges welded wide (wideSpan).
    bool weldedWide(float level) const { return wideSpan.first < level && level < wideSpan.second; }
    void clear() { *this = MeshRepairs(); }

private:
    // The junction facets whose copy turned over the mesh holds too, each with that copy, in order
    // of facet.
    static std::vector<std::pair<quint32, quint32>> turnedCopies(const TolerantSlicerPrivate &t);
};

} // namespace geom
