#pragma once

#include "geom/core/vector3f.h"
#include "geom/slicing/bitranks_p.h"
#include "geom/slicing/heightindex_p.h"
#include "geom/slicing/holefill.h"
#include "platform/largeblock.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

namespace geom {

// The holes of a mesh filled before slicing, as the slicer's tables hold them: the fills' facets,
// whose records follow the mesh's, with their links; what is kept of the fills that do not stand
// apart, to bound a level's cut across them; and the heights that a band of surface lost, whose
// two loops could not be joined, leaves without its piece of the model. Made once per build of
// the tables (sliceholes.cpp); empty for a mesh without holes.
struct HoleFills
{
    // The fills' facets, four words each as the mesh's (three corners and one unused), and per
    // record (three per facet, in the facets' order) its flags and the position of its twin.
    platform::LargeVector<quint32> corners;
    platform::LargeVector<quint8> flags;
    platform::LargeVector<quint32> links;
    // The mesh's records on the fills' sides name their twins in distantTwins, by their rank among
    // them.
    BitRanks distantRanks;
    std::vector<quint32> distantTwins;

    // A filled hole whose fill does not stand apart: the lowest and highest levels that may cut it
    // (its corners' heights, the reach of a bulge beyond them, the corner it may have lost), where
    // its corners (mesh vertices, in the fill's turn) start in holeCorners, and the triangles of
    // its plausible fills (HoleFill::alternatives, with the marks of the fill's own), kept in
    // alternatives (a list per batch of fills made).
    struct Uncertain
    {
        float low;
        float high;
        // Twice the area by which a level's cut may differ from the fill's at most
        // (HoleFill::bound); where the plausible fills are too many to keep, their
        // triangles are not kept and the bound stands for them.
        float bound;
        // The part of the bound that the plausible fills kept do not stand for, added to their range
        // at every level (HoleFill::beside).
        float beside;
        quint32 firstCorner;
        const HoleFill::Alternative *triangles;
        quint16 cornerCount;
        quint16 triangleCount;
        // The corner the mesh may have lost inside the hole (HoleFill::apex), in apexes, or noApex.
        quint32 apex;
    };
    static constexpr quint32 noApex = 0xFFFFFFFFu;
    std::vector<Uncertain> uncertain;
    std::vector<Vector3f> apexes;
    std::vector<quint32> holeCorners;
    std::vector<std::vector<HoleFill::Alternative>> alternatives;

    // The heights strictly between the two loops of each band of surface lost that no clear join
    // fills (lowest, highest): a level there lacks the band's piece of the model.
    std::vector<std::pair<float, float>> lostBands;

    // Two alike holes in flat faces straight across from each other, facing away: the rims of a
    // bore that lost its wall, or two holes in opposite faces. Were the band between them lost, a
    // level between them would lack its cross-section, a copy of the rims' shape scaled between
    // theirs, which covers no more than the larger rim's bounds seen from above. Each such rim
    // once, whatever it is paired with (it bounds one band at most): the heights strictly between
    // it and the rims it is paired with, and the area of its bounds seen from above. So too a cap
    // that guesses and the loop it faces (slicecaps.cpp): the heights they span, and the area of
    // their bounds; and each step of the bulge of a band joined: its heights, and the area by which
    // the bulge could change a level there.
    struct Rim
    {
        float low;
        float high;
        float area;
    };
    std::vector<Rim> rims;
    // The rims' lowest and highest heights in rising order, each with the areas of the rims up to
    // it summed (indexRims).
    std::vector<std::pair<float, double>> rimLows;
    std::vector<std::pair<float, double>> rimHighs;

    // The fills' facets of the bands joined (by their place among the fills' facets): where a band
    // of surface is lost all round a part, no facet of the mesh at a level borders it, and a level
    // walks across it from its own facets.
    std::vector<quint32> bandFacets;

    // The uncertain holes, the fills' facets and the bands' facets, by the heights they span.
    HeightIndex uncertainIndex;
    HeightIndex facetIndex;
    HeightIndex bandIndex;

    quint32 facetCount() const { return quint32(flags.size() / 3); }
    // Whether the level lies between the loops of a band lost.
    bool inLostBand(float level) const
    {
        for (const auto &[low, high] : lostBands) {
            if (low < level && level < high)
                return true;
        }
        return false;
    }
    // Lists the rims' heights for rimArea().
    void indexRims()
    {
        rimLows.clear();
        rimHighs.clear();
        // note: a rim whose lowest and highest heights round to one float (far from the origin) is
        // passed by no level and left out: a level at or above a listed rim's highest height then
        // lies above its lowest too, which the count of those passed takes as given.
        for (const Rim &rim : rims) {
            if (!(rim.low < rim.high))
                continue;
            rimLows.push_back({rim.low, double(rim.area)});
            rimHighs.push_back({rim.high, double(rim.area)});
        }
        for (auto *list : {&rimLows, &rimHighs}) {
            std::sort(list->begin(), list->end());
            for (size_t k = 1; k < list->size(); ++k)
                (*list)[k].second += (*list)[k - 1].second;
        }
    }
    // How much the rims that the level passes between could change its area at most: the areas of
    // those whose lowest height lies below it, less those whose highest lies at or below it; 0
    // where it passes between none.
    double rimArea(float level) const
    {
        const auto byHeight = [](const std::pair<float, double> &entry, float height) {
            return entry.first < height;
        };
        const size_t lowsBelow =
            size_t(std::lower_bound(rimLows.cbegin(), rimLows.cend(), level, byHeight) - rimLows.cbegin());
        const size_t highsBelow =
            size_t(std::upper_bound(rimHighs.cbegin(), rimHighs.cend(), level,
                                    [](float height, const std::pair<float, double> &entry) {
                                        return height < entry.first;
                                    }) -
                   rimHighs.cbegin());
        if (lowsBelow <= highsBelow)
            return 0.0;
        const double below = rimLows[lowsBelow - 1].second;
        const double passed = highsBelow > 0 ? rimHighs[highsBelow - 1].second : 0.0;
        return std::max(0.0, below - passed);
    }
    // Frees everything.
    void clear() { *this = HoleFills(); }
};

} // namespace geom
