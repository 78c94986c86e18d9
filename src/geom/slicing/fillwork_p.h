#pragma once

#include "geom/slicing/tolerantslicer_p.h"

#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace geom {

// The holes of a mesh with open edges filled, over a slicer's tables, in stages (sliceholes.cpp,
// slicebands.cpp): the loops that can be followed round, each filled on its own, the two loops of
// each band of surface lost joined by the band (or the heights between them kept, to be told), the
// fills that would share an edge dropped, and the fills' facets added to the tables. Holds the work
// of one fill from stage to stage.
class FillWork
{
public:
    explicit FillWork(TolerantSlicerPrivate &tables)
        : t(tables)
    {}
    // Fills the loops of the cracks that can be filled and builds the tables again with the fills;
    // false when no hole was filled and no band lost was found (the tables stay).
    bool run();

private:
    using Tables = TolerantSlicerPrivate;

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
        // The fill lies across the part where a wall was lost (HoleFill::across).
        bool across;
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
                             0.0f, 0.0f, HoleFills::noApex, folded, false, false, false});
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
    // The fills of each batch whose loops lie in one plane, in the batch's order; and those whose
    // fills lie across the part, which do not.
    std::vector<std::vector<FlatLoop>> flatLoops;
    std::vector<std::vector<FlatLoop>> acrossLoops;
    // The bands joined, added after the loops' fills.
    Batch bands;
    // The heights between the two loops of each band lost that no clear join fills.
    std::vector<std::pair<float, float>> lostBands;
    // The alike rims straight across from each other, facing away (HoleFills::rims).
    std::vector<HoleFills::Rim> rims;
    // Per loop the plane tolerance and the negligible bound of its fill (HoleFill), and the largest
    // plane tolerance, the bands'.
    std::vector<std::pair<double, double>> loopTolerances;
    double planeTolerance = 0.0;
    TolerantSlicerPrivate &t;

    class BandSearch;

    // The loops that can be followed round (loopRanks, loopStart): the cycles of the loop steps
    // forward of 3 to HoleFill::maxCorners records.
    void followLoops();
    // Fills the loops that can be followed, each on its own, in items shared out over the helper
    // threads, and lists the flat ones among them.
    void fillLoops();
    // Where each item of the loops starts, and the end of the last: runs of loops of about the same
    // work (its search cubic in their corners); the lanes to share them over.
    std::vector<quint32> shareOutLoops(unsigned *lanes) const;
    // Fills the loops from first up to end into batch.
    void fillItem(quint32 first, quint32 end, Batch &batch);
    // The open record across the side from corner k of the loop's fill to the next: the fill's
    // corners run against the loop, corner k the end of its record n - 1 - k.
    quint32 sideRecord(quint32 loop, int k) const;
    // The loop's corners (mesh vertices) in the fill's turn; false where its records do not chain.
    bool loopCorners(quint32 loop, std::vector<quint32> &corners) const;
    // Whether the facet names vertices the mesh has.
    bool hasCorners(quint32 facet) const;
    // Of the facets round the corner at the end of the record (passed), those that lie level in the
    // model's own coordinates (the slicer's heights are rounded), and which way they face.
    quint8 levelFaces(quint32 record, std::vector<quint32> &passed) const;
    // The unit normals of the facets round the corner at the end of the record (passed), flat
    // facets left out, appended to out.
    void facetNormals(quint32 record, std::vector<quint32> &passed, std::vector<Vector3f> &out) const;
    // Keeps the hole's fill of the loop in batch: its corners, sides and triangles, its plausible
    // others and bounds, or only its corners where it folded back.
    void keepFill(Batch &batch, quint32 loop, const std::vector<quint32> &corners, const HoleFill &hole,
                  bool folded);
    // Joins the two loops of each band of surface lost by the band (bands), or keeps the heights
    // between them (lostBands), and lists the rims of bores that lost their walls (rims).
    void joinBands();
    // The bands (slicebands.cpp): the loops of batch b's fills that lie in one plane, each with its
    // key corners, listed in flatLoops[b] (on the helper threads, once the fills are made); the
    // bounds of each crack; whether the facets round a loop lie in its plane; whether two loops
    // are alike, the one moved and scaled onto the other, and how far round; and the band between
    // two alike loops, added to bands.
    void findFlatLoops(quint32 b);
    std::vector<std::pair<Point3d, Point3d>> crackBounds() const;
    bool inFlatFace(const FlatLoop &loop) const;
    bool alikeLoops(const FlatLoop &a, const FlatLoop &b, int *shift) const;
    void addBand(const FlatLoop &a, const FlatLoop &b, int shift);
    // The caps that guess (slicecaps.cpp): a loop's FlatLoop::open, the side of its plane that a
    // wall lost went on to, 0 where the facets round the loop lie on both sides or (a flat loop's,
    // not one across the part) one lies in its plane or meets it at no edge, and FlatLoop::inFace;
    // the heights between each such cap and the loop it faces across the part, bounded by the area
    // the two cover (rims); and those of a band joined between alike rims, by its bulge where the
    // facets beyond them turn off it as a curved surface's do.
    void classifyCap(FlatLoop &loop, bool across) const;
    void boundGuessedCaps();
    void boundBulge(const FlatLoop &a, const FlatLoop &b);
    // Drops the later of two fills that would share a new edge (holes that touch at two corners).
    void dropCrossingFills();
    // Adds the fills' facets to the tables after the mesh's, each half-edge linked to its twin,
    // and builds the crack tables again over the open edges left; false, the tables as they were,
    // where no fill was added and no band lost or rim was found.
    bool addFills();
    // Adds the fills of batch b that addFills takes into their places of made (shares), and what
    // is to be merged into added[b]; on a helper thread, as the places are the batch's own (and so
    // are the open records across its fills' sides).
    void addBatch(quint32 b, HoleFills &made);
};

} // namespace geom
