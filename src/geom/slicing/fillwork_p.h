#pragma once

#include "geom/slicing/tolerantslicer_p.h"

#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace geom {

// The work of one fill of the holes, stage to stage (sliceholes.cpp, slicebands.cpp).
struct TolerantSlicerPrivate::FillWork
{
    // The loops that can be followed: loop l holds the crack ranks loopStart[l] up to
    // loopStart[l + 1] of loopRanks, in the loops' own turn.
    std::vector<quint32> loopRanks;
    std::vector<quint32> loopStart;

    // A surface across one hole, or across the band between two loops: its corners (mesh
    // vertices in the fill's turn, against the loops), its triangles (corners by their place,
    // turned as the fill), and per corner the corner after it along its own loop and the open
    // record across the side between them; the triangles of its plausible fills and the bound of
    // how far a level's cut may stray from it, and the corner the mesh may have lost in it.
    struct Fill
    {
        quint32 loop;
        quint32 firstCorner;
        quint32 cornerCount;
        quint32 firstTriangle;
        quint32 triangleCount;
        quint32 firstAlternative;
        quint32 alternativeCount;
        float bound;
        // The part of the bound that the plausible fills kept do not stand for (HoleFill::beside).
        float beside;
        // How far above the corners' heights, and below, a surface across the hole may reach
        // (HoleFill::reachAbove, reachBelow).
        float reachAbove;
        float reachBelow;
        quint32 apex;
        // The loop's cap would turn back onto the mesh's own facets: no fill of its own.
        bool folded;
        bool dropped;
        // The band between two loops.
        bool band;
    };
    using Triangle = std::array<quint16, 3>;
    // The fills made by one item of the helper threads (or the bands joined), in loop order.
    struct Batch
    {
        // Room for the fills of `loops` loops of `records` records in all: a corner per record,
        // and two triangles fewer per loop.
        void reserve(size_t loops, size_t records)
        {
            fills.reserve(loops);
            corners.reserve(records);
            nextCorners.reserve(records);
            sideTwins.reserve(records);
            triangles.reserve(records - 2 * loops);
        }

        std::vector<Fill> fills;
        std::vector<quint32> corners;
        std::vector<quint16> nextCorners;
        std::vector<quint32> sideTwins;
        std::vector<Triangle> triangles;
        std::vector<Vector3f> apexes;

        // The triangles of the plausible fills of the batch's holes (HoleFill::alternatives), in
        // turn; they go to the fills added (HoleFills) with the batch.
        std::vector<HoleFill::Alternative> alternatives;

        Fill &add(quint32 loop, bool folded)
        {
            fills.push_back({loop, quint32(corners.size()), 0, quint32(triangles.size()), 0, 0, 0, 0.0f, 0.0f,
                             0.0f, 0.0f, HoleFills::noApex, folded, false, false});
            return fills.back();
        }
    };
    std::vector<Batch> batches;
    // Where a batch's fills start in the lists of the fills added (HoleFills): its facets, its
    // uncertain holes, their corners and their lost corners.
    struct Share
    {
        size_t facets = 0;
        size_t uncertain = 0;
        size_t holeCorners = 0;
        size_t apexes = 0;
    };
    // What adding a batch's fills leaves to be merged in batch order: how many were added, the open
    // records across their sides with the positions of the records that run against them, the
    // fills' facets that join bands, and the heights their edges span.
    struct Added
    {
        quint32 filled = 0;
        std::vector<std::pair<quint32, quint32>> distant;
        std::vector<quint32> bandFacets;
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
    };
    // Per batch its share, one more for the end of the last, and how many of its fills (in order)
    // are added: those before the facets would come to maxFacets; and what adding it left.
    std::vector<Share> shares;
    std::vector<quint32> taken;
    std::vector<Added> added;
    // The fills of each batch whose loops lie in one plane, in the batch's order.
    std::vector<std::vector<FlatLoop>> flatLoops;
    // The bands joined, added after the loops' fills.
    Batch bands;
    // The heights between the two loops of each band lost that no clear join fills.
    std::vector<std::pair<float, float>> lostBands;
    // The alike rims straight across from each other, facing away (HoleFills::rims).
    std::vector<HoleFills::Rim> rims;
    double planeTolerance = 0.0;
    double negligible = 0.0;
};

} // namespace geom
