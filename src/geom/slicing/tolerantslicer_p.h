#pragma once

#include "geom/core/facet.h"
#include "geom/core/rectangle.h"
#include "geom/core/vector2f.h"
#include "geom/core/vector3f.h"
#include "geom/mesh/indexedfacet.h"
#include "geom/slicing/crackends_p.h"
#include "geom/slicing/cracktables_p.h"
#include "geom/slicing/heightquantum_p.h"
#include "geom/slicing/holefills_p.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/slicebands_p.h"
#include "geom/slicing/slicerepair_p.h"
#include "geom/slicing/tessellator.h"
#include "geom/slicing/tolerantslicer.h"
#include "platform/largeblock.h"

#include <QAtomicInt>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QVector>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

class TestTolerantSlicer;

namespace geom {

class StlMesh;

// The tables of a slicer, the tracing of one level and the run over the levels.
//
// Half-edge ids are 4f + c (facet f, corner c): the edge from corner c to the next corner. The
// table holds three records per facet, sorted by undirected edge (smaller vertex index, then larger),
// so the half-edges of one edge lie side by side and, as vertex indices follow height, records come
// in non-decreasing order of their lower end.
//
// Holes: once the mesh shows open edges, each hole whose boundary loop can be followed is filled
// with its most plausible triangulation (HoleFill), whose records join the tables after the mesh's,
// each linked to its twin; a level then walks across a filled hole as across any facet. The open edges
// left (holes too large to fill, loops that cannot be followed) are cracks, bridged straight to the
// nearest open end of the same crack. A level is told as not true to the model where a hole's other
// plausible fills, or the ways the model's surface could cross a bridged hole, could change it by
// more than 1 %.
//
// note: a record is spread over three flat arrays, 9 bytes per half-edge, because on large meshes the
// tables outweigh the mesh: the id at its sorted position, the inverse (sorted position of each
// half-edge) and a flag byte. A partner always lies next to its record in the sorted order, so two
// flag bits name it; the rare junction members find their junction in a sorted list.
class TolerantSlicerPrivate
{
    // The tests compare the tables with what they hold by their definitions.
    friend class ::TestTolerantSlicer;
    // The repairs and the fills rework the tables; a run reads them.
    friend struct MeshRepairs;
    friend class FillWork;
    friend class SliceExtraction;

public:
    enum Flag : quint8
    {
        Descending = 1,
        Ascending = 2,
        Junction = 4,
        Crack = 8,
        SkipFacet = 16,
        PartnerAfter = 32,  // the partner is the next record
        PartnerBefore = 64, // the partner is the previous record
        GroupParity = 128,  // the undirected edge's serial number is odd (while linking)
        Distant = 128,      // the partner is named in fills.distantTwins or fills.links (once linked)
    };
    // No record: the end of a loop that cannot be followed, or a step that leads nowhere.
    static constexpr quint32 noRecord = 0xFFFFFFFFu;
    // The slicer cuts only within z of +-rangeLimit.
    static constexpr float rangeLimit = 16384.0f;
    // Levels lie this far above the grid that heights are rounded to, so that no corner lies on one.
    static constexpr double levelOffset = halfQuantum(leastQuantum);
    // Whether a level lies so far from the origin that a float's step there passes the level's
    // offset: it may then fall on the corners' heights (8192 units out), and a closed mesh's contours
    // stay open there.
    static bool meetsCorners(float level);
    // A layer whose holes (their fills' other plausible surfaces, a bridge's way round its hole)
    // could change its area by more than this share of it is told.
    static constexpr double tellShare = 0.01;
    // note: simplifying and snapping the contours change the area of an ordinary model's layers by
    // less than 0.02 % (a torus of 100 k facets in millimetres, also with half of its facets
    // missing); the scanned bunny in metres loses 8 %, a torus a thousandth of its size 17 %. A
    // layer whose area they changed by more than this share, or the layers' in all, is reshaped.
    static constexpr double reshapeShare = 0.01;
    // The warning calls a change broad, and blames the model's fine parts, or its size for its unit,
    // where it reaches more than this share of the layers (or the layers' whole area, or their
    // count in layers emptied).
    static constexpr double broadShare = 0.01;
    // A model may be in a unit far too large for it (metres, inches) where the diagonal of its
    // bounding box spans at most this many of the slicer's larger tolerance, 10 units at the
    // export's (a part in metres is seldom longer); a longer one that the tolerances changed
    // broadly has parts too fine for them.
    static constexpr double smallSpan = 1000.0;
    // The helper threads of the crack tables and the fills at most.
    static constexpr unsigned maxLanes = 8;

    // What the bridges across cracks met: the bridges; those to an end that neither way round the
    // crack's loop leads to; those across a hole whose loop leads to different ends above and below
    // the level (a saddle), and the area that joining its ends the other way could change at most.
    struct BridgeCounts
    {
        int bridges = 0;
        int strays = 0;
        int saddles = 0;
        double stake = 0.0;

        void addBridges(const BridgeCounts &other)
        {
            bridges += other.bridges;
            strays += other.strays;
            saddles += other.saddles;
            stake += other.stake;
        }
    };

    // A bridge across a crack whose boundary loop meets the level at the bridge's two ends alone:
    // the records of its ends, its ends, the records walked round the hole above and below the level
    // (0 for a way too long to follow while tracing), and the turn of its contour once known. The
    // model's cut across such a hole may stray from the bridge (see chordRange).
    struct Chord
    {
        quint32 from;
        quint32 to;
        Vector2f start;
        Vector2f end;
        quint32 stepsAbove;
        quint32 stepsBelow;
        double turn;
    };
    // A closed contour as traced and oriented, before simplification: its signed area and bounds.
    struct TracedExtent
    {
        double area;
        Rectangle bounds;
    };
    // What the tracing of one level met.
    struct LevelCounts : BridgeCounts
    {
        int incomplete = 0; // contours given up as open
        int walks = 0;      // walks started on an edge the level cuts
        int vanished = 0;   // closed contours left with 2 points or fewer by simplification
        // Closed contours through facets turned against each other whose turn, as their facets
        // voted, is not the one their nesting gives.
        int misturned = 0;
        // The area of the closed contours as traced, and how much simplifying and snapping them
        // changed it (the whole area of those that vanished), each contour taken by its size.
        double tracedArea = 0.0;
        double changedArea = 0.0;
        // How much simplifying and snapping changed the signed area of the closed contours.
        double netChange = 0.0;
        // The signed area of the closed contours as traced (before simplification). When bridges
        // were taken, the level's own check: that area less the signed area of the cut segments of
        // the level's facets and of the bridges (each about the model's middle), which is 0 when
        // every facet was walked once and forward; and the sum of the segments' unsigned areas, the
        // scale of that balance.
        double area = 0.0;
        double imbalance = 0.0;
        double segmentScale = 0.0;
        // The bridges whose holes' cut may stray from them, of the closed contours.
        std::vector<Chord> chords;
        // How much the model's cut across the level's holes (their other plausible fills, and the
        // chords' holes) could change the level's area at most.
        double spread = 0.0;
        // The closed contours as traced, once finished.
        std::vector<TracedExtent> extents;

        LevelCounts &operator+=(const LevelCounts &other)
        {
            incomplete += other.incomplete;
            walks += other.walks;
            vanished += other.vanished;
            tracedArea += other.tracedArea;
            changedArea += other.changedArea;
            return *this;
        }
        // The imbalance for the scale; 0 without bridges.
        double imbalanceShare() const
        {
            return bridges > 0 && segmentScale > 0.0 ? std::abs(imbalance) / segmentScale : 0.0;
        }
        // True when no contour stayed open, the contours hold the area of the level's cut, and no
        // hole across the level could change that area noticeably.
        bool isTrue() const;
    };

    // A closed contour as walked, before it is oriented and simplified; guessed where its facets
    // did not all vote alike (some turned against the others), and the vote only decides its turn.
    struct WalkedContour
    {
        QVector<Vector2f> points;
        int vote;
        bool guessed;
    };

    // A level traced for the layer at z from the record start, with the cursor moved to the first
    // record the level cuts; its slice empty until the walked contours are finished into it.
    struct TracedLevel
    {
        TracedLevel(float z, float thickness, quint32 scanStart)
            : start(scanStart)
            , cursor(scanStart)
            , slice(z, thickness)
        {}

        quint32 start;
        quint32 cursor;
        std::vector<WalkedContour> walked;
        LevelCounts counts;
        Slice slice;
    };

    // note: record ids 4f + c name facets uniquely only below 2^30.
    static constexpr quint32 maxFacets = 1u << 30;

    explicit TolerantSlicerPrivate(TolerantSlicer *owner, const StlMesh *m, double t);

    // The tables (slicetables.cpp).
    void prepareMesh();
    void buildVertexTable();
    // Builds the records of every facet, sorted by edge.
    void buildHalfEdges();
    void linkHalfEdges();
    // Builds the crack traversal once (crackCount from -1 to the number of cracks of the mesh),
    // filling the holes it can; throws where it cannot, and from then on until prepareMesh.
    void buildCrackTraversal();
    // buildCrackTraversal for the public calls, which throw nothing: a failure is a warning naming
    // the caller.
    void tryCrackTraversal(const char *caller);

    // The tracing of one level (slicetracing.cpp). The cutting height of the layer at z: the
    // sample offset added, rounded to the tolerance grid and set off from it.
    float levelAt(float z) const;
    // Traces the level of the layer at z from the record at *cursor, which it moves to the first
    // record the level cuts; the closed contours go to walked, in the order walked. Counts what it
    // met and the contours given up as incomplete among it; finishLevel() checks its holes.
    LevelCounts traceLevel(float z, quint32 *cursor, std::vector<WalkedContour> &walked);
    // Checks the traced level's holes (see LevelCounts), then orients, simplifies and snaps the
    // walked contours into the slice, in order. Reads nothing that tracing changes, so a helper
    // finishes one level while the next is traced.
    void finishLevel(TracedLevel &level) const;

    TolerantSlicer *q;
    const StlMesh *mesh;
    // The mesh's facets and vertices, shared with it (no copy): a later change of the mesh detaches
    // it and leaves these intact. The fills' facets are in fills.corners.
    // note: read them through const access alone (at(), a const reference): any other copies them,
    // on whichever thread asks, while helper threads read them.
    QVector<IndexedFacet> facets;
    QVector<Vector3f> vertices;
    const quint32 *facetCorners = nullptr;
    QRecursiveMutex mutex;
    QAtomicInt running;
    QMap<float, float> incompleteLayers;
    // The facets of the tables, the fills' included, and those of the mesh.
    quint32 facetCount = 0;
    quint32 meshFacetCount = 0;
    int crackCount = -1;
    bool crackTablesFailed = false;
    double sampleOffset = 0.0;
    double gridStep = 0.001;
    double tolerance;
    double simplifyTolerance = 0.01;
    bool hasOddJunctions = false;
    // Whether the two facets of some edge run along it the same way: a facet is turned against its
    // neighbour there, and the turn of a contour that meets none of them may be wrong all the same.
    bool turnedAgainst = false;
    // Whether the only open edges are those of facets at a branching edge that could not be
    // paired: the mesh has no hole of its own.
    bool openAtJunctionsOnly = false;
    bool mergeContours = false;
    int windingRule = 2;
    // Per vertex its height rounded to the tolerance; x and y are the mesh's.
    std::vector<float> vertexHeights;
    // The middle of the vertices' x and y, the origin of the level checks' segment areas.
    double middleX = 0.0;
    double middleY = 0.0;
    // The diagonal of the vertices' bounds, and their height.
    double extentDiagonal = 0.0;
    double extentHeight = 0.0;
    // The half-edge table: the id at each sorted position, the sorted position of half-edge (f, c)
    // at 3f + c, and the flags at each sorted position.
    std::vector<quint32> edgeIds;
    std::vector<quint32> positions;
    std::vector<quint8> edgeFlags;
    // The records before those of the facets left out (which follow every edge, unsorted).
    quint32 keyedRecords = 0;
    // Per vertex the end of the records whose edge's smaller vertex it is (its bucket), while the
    // holes of a mesh with open edges are filled.
    std::vector<quint32> bucketEnds;
    // Records that no other half-edge shares (open edges), once linked.
    quint32 openRecords = 0;
    // The repairs of a mesh with open edges (welded corners, junctions paired, parts held twice).
    MeshRepairs repairs;
    // The holes filled, whose facets' records follow the mesh's.
    HoleFills fills;
    // The records of each edge with three or more half-edges, in ascending position.
    QList<QVector<quint32>> junctions;
    // (position, junction index) of every record with flag Junction but not Crack, in ascending
    // position.
    std::vector<std::pair<quint32, quint32>> junctionOf;
    // The vertices of the edges of three or more half-edges as linked, paired since or not,
    // ascending: where bodies touch.
    std::vector<quint32> junctionVertices;
    // The facets with a record on such an edge, ascending.
    std::vector<quint32> junctionFacets;
    // The vertices of the edges whose ends are one vertex, or whose two half-edges run the same
    // way (a facet turned against its neighbour), ascending: a turn round them may stop short.
    std::vector<quint32> unevenVertices;
    // The tables of the crack traversal, once it is built.
    CrackTables cracks;
    static constexpr quint32 noLoopStep = CrackTables::noLoopStep;
    // Every step forward along the loops found by turning round its vertex, record by record; the
    // tests compare the steps so built with those taken from the other open edge at a vertex, or
    // matched once per vertex where holes meet.
    bool turnEveryStep = false;
    // Lowest lower end and highest upper end of the records that can cross a level (at build), the
    // fills' and the bands lost among them; none while the highest lies below the lowest.
    float lowestCut = 0.0f;
    float highestCut = -1.0f;
    // The lowest and highest rounded height of the corners of the facets sliced (none while the
    // highest lies below the lowest).
    float lowestCorner = 0.0f;
    float highestCorner = -1.0f;
    // Whether holes are left that no fill closed (cracks, or bands lost): an empty layer within the
    // model's heights may then have lost its material, and is told.
    bool openHoles() const
    {
        return crackCount > 0 && (openRecords > 0 || !fills.lostBands.empty() || !fills.rims.empty());
    }
    void widenCuts(float low, float high)
    {
        const bool any = highestCut >= lowestCut;
        lowestCut = any ? std::min(lowestCut, low) : low;
        highestCut = any ? std::max(highestCut, high) : high;
    }
    // Facets left out of tracing for a vertex index out of range or a vertex that is not finite.
    quint32 badFacets = 0;
    TolerantSlicer::Outcome outcome = TolerantSlicer::NoFacets;
    TolerantSlicer::Losses losses;

private:
    // The crack ends of one level: the crack records it cuts from the scan's start.
    struct LevelEnds
    {
        bool valid = false;
        float level = 0.0f;
        quint32 scanStart = 0;
        CrackEnds ends;

        // Whether these are the ends of the level, collected from a scan start at or before the one
        // given (those from a later start are among them).
        bool holds(float at, quint32 from) const { return valid && level == at && scanStart <= from; }
    };
    // One level being traced: its height, the scan's first record, whether its crack ends are
    // collected, and the contour being walked with its orientation vote and what its bridges met
    // (added to the level's counts once it closed).
    struct LevelTrace : BridgeCounts
    {
        float level = 0.0f;
        quint32 scanStart = 0;
        bool endsReady = false;
        QVector<Vector2f> points;
        int vote = 0;
        // The records that voted.
        int voters = 0;
        // The signed area about the middle of the bridges of the contour being walked.
        double bridgeArea = 0.0;
        // The chords of the closed contours and those of the contour being walked, from contourChords.
        std::vector<Chord> chords;
        size_t contourChords = 0;
    };
    // Where a walk goes from the current record: on to `next`, closed, or to an end (not closed).
    struct Step
    {
        enum Kind
        {
            Next,
            Closed,
            Stop
        } kind;
        quint32 next;
    };
    // An end a boundary loop leads to: its record position (noRecord for none) and the records
    // walked along the loop to it, it included.
    struct LoopEnd
    {
        quint32 position;
        quint32 steps;
    };

    // Per facet the generation of the level that visited it: a new level needs no clearing but once
    // in 255 levels.
    std::vector<quint8> visited;
    quint8 generation = 0;
    bool isVisited(quint32 id) const { return visited.at(id >> 2) == generation; }
    void markVisited(quint32 id) { visited.at(id >> 2) = generation; }
    LevelEnds levelEnds;
    // The ends as collectCrackEnds finds them, kept for the next level's.
    std::vector<CrackEnds::End> found;

    // The tables (slicetables.cpp).
    // Marks in leftOut the facets that repeat an earlier one (the same three vertices in the same
    // turn); facets marked already are passed over.
    void markRepeatedFacets(std::vector<bool> &leftOut) const;
    // The number of cracks of the open records (their crack tables built).
    // Without backward, the loop steps go forward only (enough to follow each loop round).
    int crackTables(bool backward = true);
    // Counts the open records afresh, once links were changed.
    void countOpenRecords();
    // Builds the crack tables afresh over the open records left (those of the fills' sides are
    // linked), steps back along the loops among them.
    void remakeCrackTables();
    // The turn round the vertex at the end of the open record at pos (or, not forward, at its
    // start) through the facets that share it, edge to partner: the open record met, or noRecord
    // where the turn is left (a junction, facets turned against each other). The facets passed,
    // the record's own first, go to passed unless it is null.
    quint32 turnRound(quint32 pos, bool forward, std::vector<quint32> *passed) const;
    // The next open record after the open record at pos along its boundary loop (forward: from its
    // end vertex; else the one before it, into its start vertex), or noRecord. Needs the
    // open edges per vertex, so only the build of cracks.loopSteps takes it.
    quint32 boundaryStep(quint32 pos, bool forward) const;
    // Where holes meet at pivot (more than two open edges): each open record that enters it with
    // the one that leaves it that its loop goes on by, across the gap between their fans of
    // facets; none where the fans cannot be told apart.
    void gapSteps(quint32 pivot, std::vector<std::pair<quint32, quint32>> &steps) const;
    // Fills cracks.loopSteps from boundaryStep, once the crack records are known.
    void buildLoopSteps(bool backward);
    // The positions of the records whose edge's smaller vertex is v, first and one past the last.
    std::pair<quint32, quint32> recordsFrom(quint32 v) const;
    // Whether one of those records (of the smaller vertex) lies on the edge to vertex other.
    bool hasEdge(const std::pair<quint32, quint32> &records, quint32 other) const;
    // The open record across the hole from the crack record at pos: along the boundary loop of
    // the crack, through the vertices above the level (or below), the next open edge the level
    // cuts, with the records walked to it; noRecord when the loop is left (a junction,
    // facets turned against each other) or runs past limit records before it meets one.
    LoopEnd loopPartner(quint32 pos, bool above, float level, int limit) const;
    // The way along the loop (LoopStep::next) from the crack record at pos through the vertices
    // above the level, or below: an ascending edge ends above it, so forward from there, else back
    // from its start.
    size_t loopWay(quint32 pos, bool above) const
    {
        return ((flagsAt(pos) & Ascending) != 0) == above ? 0 : 1;
    }
    // The vertices of the boundary loop from the crack record at pos round the hole to its partner
    // above (or below) the level, steps of them, each of the records walked, into path.
    void loopPath(quint32 pos, bool above, quint32 steps, std::vector<Vector3f> &path) const;

    // Files the uncertain holes and the fills' facets by height.
    void indexHoles();
    // Whether a facet of the fills crosses the level, or the level lies in a band lost.
    bool fillsCross(float level) const;
    // The lowest (or highest) corner of the fills' facet.
    float fillSpan(quint32 facet, bool top) const;
    // Adds to least and most (what else may change the level's area, at least and at most) what the
    // other plausible surfaces of the holes across the level could add to it, as the facets face:
    // each hole's bound, or its exact range where the bounds leave open whether the level's area
    // may change by more than noticeable.
    void holeRange(float level, double noticeable, double *least, double *most) const;

    // The tracing (slicetracing.cpp).
    // Walks one contour from the start record into trace.points; true when it closed.
    bool walkContour(quint32 start, LevelTrace &trace);
    // Across the crack at the current record, to the nearest unused end of the same crack.
    Step crackHop(quint32 current, LevelTrace &trace);
    // Across the edge at the current record (its id and flags given), to the neighbour facet that
    // continues the surface.
    Step nextNeighbour(quint32 current, quint32 currentId, quint8 currentFlags, quint32 start,
                       LevelTrace &trace);
    // The crack records from the scan's start that the level cuts, into levelEnds, all unused;
    // those of the level traced last are kept when they are the same.
    void collectCrackEnds(LevelTrace &trace);
    // The level's check (see LevelCounts) from the segments of its facets from the scan's start,
    // summed once per level.
    void balanceLevel(float level, quint32 scanStart, LevelCounts &counts) const;
    // How much the level's holes could change its area at most: the other plausible fills of the
    // holes filled, and every way the missing facets of the chords' holes could join their loops
    // above the level to those below it, each chord taken by its contour's turn.
    double levelSpread(const LevelCounts &counts, float level) const;
    // The least and the most signed area by which the model's cut across the hole of a chord may
    // differ from its straight bridge, whichever way the missing facets joined the hole's boundary
    // above the level to that below it (no corner of theirs inside the hole); false where nothing
    // bounds it: the hole's way round leads elsewhere, too far or nowhere.
    struct ChordScratch
    {
        std::vector<Vector3f> above;
        std::vector<Vector3f> below;
        std::vector<Vector2f> cuts;
        std::vector<double> least;
        std::vector<double> most;
    };
    bool chordRange(const Chord &chord, float level, ChordScratch &scratch, double *low, double *high) const;
    // Orients, simplifies and snaps the walked points and appends them to the slice as a contour,
    // unless too few points are left; counts the contour's area and what the tolerances took.
    void finishContour(QVector<Vector2f> &points, int vote, Slice &slice, LevelCounts &counts) const;
    // Twice the signed area of the triangle of the middle, a and b.
    double crossAboutMiddle(const Vector2f &a, const Vector2f &b) const
    {
        const double ax = double(a.x) - middleX, ay = double(a.y) - middleY;
        const double bx = double(b.x) - middleX, by = double(b.y) - middleY;
        return ax * by - ay * bx;
    }

    // Corner words and record helpers; record access is bounds-checked (std::out_of_range). The
    // records past the mesh's are the fills'.
    quint32 corner(quint32 id) const
    {
        const quint32 words = 4 * meshFacetCount;
        return id < words ? facetCorners[id] : fills.corners.at(id - words);
    }
    static quint32 nextId(quint32 id) { return (id & 2) ? id - 2 : id + 1; }
    static quint32 prevId(quint32 id) { return (id & 3) == 0 ? id + 2 : id - 1; }
    float height(quint32 index) const { return vertexHeights.at(index); }
    Vector3f vertex(quint32 index) const
    {
        const float z = height(index);
        return Vector3f(vertices[int(index)].x, vertices[int(index)].y, z);
    }
    // Facet f's corners turned so that the smallest index comes first, or those of the facet turned
    // over (its corners the other way round): one key for a facet and its repeats.
    std::array<quint32, 3> facetKey(quint32 f, bool turned) const
    {
        const quint32 a = corner(4 * f), b = corner(4 * f + (turned ? 2 : 1)),
                      c = corner(4 * f + (turned ? 1 : 2));
        if (a <= b && a <= c)
            return {a, b, c};
        if (b <= c)
            return {b, c, a};
        return {c, a, b};
    }
    // Facet f's sides from its first corner crossed, in double: along its normal, twice its area.
    std::array<double, 3> facetCross(quint32 f) const
    {
        return triangleCrossWide(vertex(corner(4 * f)), vertex(corner(4 * f + 1)), vertex(corner(4 * f + 2)));
    }
    quint32 idAt(quint32 pos) const
    {
        if (pos < edgeIds.size())
            return edgeIds[pos];
        const quint32 fill = pos - quint32(edgeIds.size());
        if (fill >= fills.flags.size())
            throw std::out_of_range("TolerantSlicer: record out of range");
        return 4 * (meshFacetCount + fill / 3) + fill % 3;
    }
    // Whether the mesh record at pos is open: no partner, no junction, not left out.
    bool isOpenRecord(quint32 pos) const
    {
        return !(edgeFlags[pos] & (Junction | SkipFacet | PartnerAfter | PartnerBefore | Distant));
    }
    quint8 flagsAt(quint32 pos) const
    {
        return pos < edgeFlags.size() ? edgeFlags[pos] : fills.flags.at(pos - quint32(edgeIds.size()));
    }
    // The partner's position, the crack's name (Crack), the junction index (Junction) or the
    // record's own position (open).
    quint32 link(quint32 pos) const;
    quint32 positionOf(quint32 id) const
    {
        const quint32 facet = id >> 2;
        if (facet < meshFacetCount)
            return positions.at(3 * facet + (id & 3));
        const quint32 fill = 3 * (facet - meshFacetCount) + (id & 3);
        if (fill >= fills.flags.size())
            throw std::out_of_range("TolerantSlicer: facet out of range");
        return quint32(edgeIds.size()) + fill;
    }
    bool sameEdge(quint32 a, quint32 b) const;
    quint32 exitEdge(quint32 pos, float level) const;
    // The cut of half-edge id's edge with the level: true with the point when there is exactly one.
    bool cut(quint32 id, float level, Vector2f *point) const;
    void skipFacet(quint32 facet);
    // Whether a facet of the mesh is left out (a repeat, or by a repair).
    bool facetSkipped(quint32 facet) const { return (edgeFlags[positions[3 * facet]] & SkipFacet) != 0; }
};

} // namespace geom
