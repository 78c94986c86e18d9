#pragma once

#include "geom/core/rectangle.h"
#include "geom/core/vector2f.h"
#include "geom/core/vector3f.h"
#include "geom/core/workerthreads.h"
#include "geom/mesh/indexedfacet.h"
#include "geom/slicing/crackends_p.h"
#include "geom/slicing/slice.h"
#include "geom/slicing/tessellator.h"
#include "geom/slicing/tolerantslicer.h"

#include <QAtomicInt>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QVector>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace geom {

class StlMesh;

} // namespace geom

class TestTolerantSlicer;

namespace geom {

// A set of indices below a bound, a bit each in blocks of 64 with the count of members before each
// block: a member's rank among the members in constant time, for a fraction of a bit per index.
class BitRanks
{
public:
    static constexpr quint32 none = 0xFFFFFFFFu;

    // Empties the set and makes room for indices below bound.
    void assign(size_t bound) { m_blocks.assign((bound + 63) / 64, Block()); }
    void insert(quint32 i) { m_blocks[i / 64].bits |= quint64(1) << (i % 64); }
    // Counts the members once all are in; rank() needs it.
    void countUp()
    {
        quint32 before = 0;
        for (Block &block : m_blocks) {
            block.before = before;
            before += quint32(qPopulationCount(block.bits));
        }
    }
    // The number of members below i when i is a member, else none.
    quint32 rank(quint32 i) const
    {
        if (i / 64 >= m_blocks.size())
            return none;
        const Block &block = m_blocks[i / 64];
        const quint64 bit = quint64(1) << (i % 64);
        return (block.bits & bit) ? block.before + quint32(qPopulationCount(block.bits & (bit - 1))) : none;
    }
    void clear() { std::vector<Block>().swap(m_blocks); }

private:
    struct Block
    {
        quint64 bits = 0;
        quint32 before = 0;
    };
    std::vector<Block> m_blocks;
};

// The tables of a slicer and the tracing of one level.
//
// Half-edge ids are 4f + c (facet f, corner c): the edge from corner c to the next corner. The
// table holds three records per facet, sorted by undirected edge (smaller vertex index, then larger),
// so the half-edges of one edge lie side by side and, as vertex indices follow height, records come
// in non-decreasing order of their lower end.
//
// note: a record is spread over three flat arrays, 9 bytes per half-edge, because on large meshes the
// tables outweigh the mesh: the id at its sorted position, the inverse (sorted position of each
// half-edge) and a flag byte. A partner always lies next to its record in the sorted order, so two
// flag bits name it; the rare junction members find their junction in a sorted list.
class TolerantSlicerPrivate
{
    // The tests compare the tables and caches with what they hold by their definitions.
    friend class ::TestTolerantSlicer;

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
    };

    // The crack bridges that a tracing took, and how sure their pairing is.
    struct BridgeCounts
    {
        int bridges = 0;
        // Bridges to an end other than those the hole's boundary loop leads to, and hops whose
        // loop leads to different ends above and below the level.
        int strays = 0;
        int ambiguous = 0;
        // Hops of a tracing by nearness that a pairing along the loops above (below) would have
        // bridged to another end: with none, that pairing traces the same contours.
        int otherAbove = 0;
        int otherBelow = 0;
        // How much area the saddles' other pairings could change at most (infinite where that is
        // not known).
        double stake = 0.0;

        void addBridges(const BridgeCounts &other)
        {
            bridges += other.bridges;
            strays += other.strays;
            ambiguous += other.ambiguous;
            otherAbove += other.otherAbove;
            otherBelow += other.otherBelow;
            stake += other.stake;
        }
    };

    // A bridge across a hole whose boundary loop meets the level at its two ends alone and leads far
    // enough round the hole that the bridge may stray from the model's cut (see chordRange): the
    // records of its ends, its ends, the records walked round the hole above and below the level
    // (0 for a way too long to follow while tracing), and the turn of its contour once known.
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
        // The area of the closed contours as traced, and how much simplifying and snapping them
        // changed it (the whole area of those that vanished), each contour taken by its size.
        double tracedArea = 0.0;
        double changedArea = 0.0;
        // The signed area of the closed contours as traced (before simplification). When bridges
        // were taken, the level's own check: that area less the signed area of the cut segments of
        // the level's facets and of the bridges (each about the model's middle), which is 0 when
        // every facet was walked once and forward; and the sum of the segments' unsigned areas, the
        // scale of that balance.
        double area = 0.0;
        double imbalance = 0.0;
        double segmentScale = 0.0;
        // The bridges whose holes' cut may stray from them, of the closed contours (see chordRange).
        std::vector<Chord> chords;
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
        // True when no contour stayed open and the contours hold the area of the level's cut.
        bool isTrue() const;
        // Whether the other pairings of the level's saddles could change its area noticeably.
        bool saddlesMatter() const;
    };

    // How a crack's open end is paired with another on the same level: with the nearest unused end
    // of the crack, or along the crack's boundary loop with the next end it meets through the
    // vertices above the level, or through those below.
    enum class Pairing
    {
        Nearest,
        LoopAbove,
        LoopBelow,
    };

    // A closed contour as walked, before it is oriented and simplified.
    struct WalkedContour
    {
        QVector<Vector2f> points;
        int vote;
    };
    // A level traced, before its contours are finished and it takes its place among the layers:
    // its z, whether it was traced in the search for the first layer, its slice (empty until
    // finished), the scan start it leaves, its contours as walked and what its tracing met, whether
    // the tracing taken was not true, and whether its chords are checked and stray once finished.
    struct TracedLevel
    {
        bool active = false;
        float z = 0.0f;
        bool searching = false;
        Slice slice;
        quint32 cursor = 0;
        std::vector<WalkedContour> walked;
        LevelCounts counts;
        bool walkedUntrue = false;
        bool checked = false;
        bool chordsStray = false;
        // Traced, being finished (a finish that stopped half way leaves it so), or finished.
        enum Stage
        {
            Traced,
            Finishing,
            Finished
        } stage = Traced;
    };

    // One run of extractSlices: its range and thickness, the layers made so far, where the next
    // level's scan starts, what the levels met and, once it ends, why.
    struct Extraction
    {
        Extraction(float layerThickness, int windingRule)
            : thickness(layerThickness)
            , merger(windingRule)
            , uniter(Tessellator::Positive)
        {}

        float thickness;
        // The range's top rounded to the tolerance: no layer starts at or above it.
        float last = 0.0f;
        // The z of layer 0: the range's rounded bottom, raised by the tolerance while nothing is cut.
        float base = 0.0f;
        // The layer count each announcement gives as the total.
        int expected = 1;
        // The first record that the last complete level crossed: the next level scans from there.
        quint32 savedCursor = 0;
        // Whether the last level was traced again along the holes' loops: the next one likely is
        // too, and is traced all three ways at once where there are lanes enough.
        bool retraced = false;
        int lastComplete = -1;
        // The last of the incomplete layers that no complete layer precedes yet.
        int lastLeadingIncomplete = -1;
        LevelCounts met;
        TolerantSlicer::Losses losses;
        // The z of the first layer searched whose contours all vanished, while no layer is made.
        float firstEmptied = std::numeric_limits<float>::quiet_NaN();
        // The contours that vanished on levels passed over in that search: told as the uncut bottom.
        int passedOverVanished = 0;
        // How the run ends when no layer holds a contour, and also when it was stopped.
        TolerantSlicer::Outcome why = TolerantSlicer::MissesModel;
        QList<Slice> result;
        // Outlines a complete layer by the slicer's winding rule (when merging).
        Tessellator merger;
        // Completes an incomplete layer by a union with a complete one.
        Tessellator uniter;
        // A level traced on the lanes, finished while the next one is traced and placed after it
        // (active until then).
        TracedLevel pending;

        // The levels traced so far: the layers made and the pending level.
        int levelsTraced() const { return result.size() + (pending.active ? 1 : 0); }
    };

    explicit TolerantSlicerPrivate(TolerantSlicer *owner, const StlMesh *m, double t);

    void prepareMesh();
    void buildVertexTable();
    void buildHalfEdges();
    void linkHalfEdges();
    // Builds the crack traversal once (crackCount from -1 to the number of cracks); throws where it
    // cannot, and from then on until prepareMesh.
    void buildCrackTraversal();
    // buildCrackTraversal for the public calls, which throw nothing: a failure is a warning naming
    // the caller.
    void tryCrackTraversal(const char *caller);
    // The cutting height of the layer at z: the sample offset added, rounded to the tolerance grid
    // and set off from it.
    float levelAt(float z) const;
    // Traces the level of the layer at z, its cracks bridged by the pairing; the closed contours
    // go to walked, in the order walked, unless it is null. The contours given up as incomplete
    // are in the counts.
    // The tracing keeps its state in traceLanes[laneIndex]. Alone, it sums the level's check itself
    // (beside the walk on the helper lane where there is one); traced as one item of a run of the
    // lanes (onLane), it only walks, and the caller balances the counts with the sums (applySums).
    // The work alongside, when given, is done as one more item of the lanes where the sums are
    // summed beside the walk, else after it. The crack ends and the sums are those from endsFrom
    // where it lies before the cursor.
    LevelCounts traceLevel(float z, quint32 *cursor, Pairing pairing, std::vector<WalkedContour> *walked,
                           int laneIndex = 0, bool onLane = false,
                           const std::function<void()> &alongside = nullptr, quint32 endsFrom = 0xFFFFFFFFu);
    // Orients, simplifies and snaps the walked contours into the slice, in order.
    void finishLevel(std::vector<WalkedContour> &walked, Slice &slice, LevelCounts &counts) const;

    // The steps of extractSlices, under the mutex. beginExtraction checks and rounds the range
    // into run; false, with run.why, when no level can be cut. cutLayers makes the layers bottom-up
    // and leaves run.why as it is unless cancelled or stopped by a fault. endExtraction decides the
    // outcome, announces the end and hands out the layers.
    bool beginExtraction(float from, float to, Extraction &run);
    void cutLayers(Extraction &run);
    QList<Slice> endExtraction(Extraction &run);

    TolerantSlicer *q;
    const StlMesh *mesh;
    // Shared with the mesh (no copy): a later change of the mesh detaches it and leaves these intact.
    QVector<IndexedFacet> facets;
    QVector<Vector3f> vertices;
    const quint32 *facetCorners = nullptr;
    QRecursiveMutex mutex;
    QAtomicInt running;
    QMap<float, float> incompleteLayers;
    quint32 facetCount = 0;
    // Counts the undirected edges while the table is built; only its parity is read, so it may wrap.
    quint32 edgeGroupCounter = 0;
    int crackCount = -1;
    bool crackTablesFailed = false;
    double sampleOffset = 0.0;
    double gridStep = 0.001;
    double tolerance;
    double simplifyTolerance = 0.01;
    bool hasOddJunctions = false;
    bool mergeContours = false;
    int windingRule = 2;
    // Per vertex its height rounded to the tolerance; x and y are the mesh's.
    std::vector<float> vertexHeights;
    // The middle of the vertices' x and y: the origin of the level checks' segment areas.
    double middleX = 0.0;
    double middleY = 0.0;
    // The half-edge table: the id at each sorted position, the sorted position of half-edge (f, c)
    // at 3f + c, and the flags at each sorted position.
    std::vector<quint32> edgeIds;
    std::vector<quint32> positions;
    std::vector<quint8> edgeFlags;
    // The records of each edge with three or more half-edges, in ascending position.
    QList<QVector<quint32>> junctions;
    // (position, junction index) of every record with flag Junction but not Crack, in ascending
    // position.
    std::vector<std::pair<quint32, quint32>> junctionOf;
    // Per vertex the vertex that names its crack, once the crack traversal is built.
    std::vector<quint32> crackOf;
    // Per vertex the open edges that meet there (up to 255), while the crack traversal is built.
    std::vector<quint8> openEdges;
    // The vertices where four open edges meet (two holes touch) and, four per such vertex in
    // their order, the positions of those open records, ascending; also only while the crack
    // traversal is built.
    BitRanks pinchVertices;
    std::vector<quint32> pinchEdges;
    // The positions of the records with flag Crack, ascending, once the crack traversal is built.
    std::vector<quint32> crackPositions;
    // Per crack record (its index in crackPositions) the index of the next crack record along its
    // boundary loop, forward and backward, or 0xFFFFFFFF where the loop is left; beside them the
    // lower and upper end of the record's edge.
    // note: a level follows the loops of its ends; without the table each level turned round the
    // same vertices again, about a third of a damaged torus's tracing time. The heights ride along
    // so that a step along a loop reads one entry, not the record, its corners and their heights.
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
    std::vector<LoopStep> loopSteps;
    // Every step back along the loops found by turning round its vertex, as the steps forward are;
    // the tests compare the steps so built with those filled from the steps forward.
    bool turnEveryBackStep = false;
    // The positions of the crack records: a crack record's index in crackPositions is its rank.
    BitRanks crackRanks;
    // Lowest lower end and highest upper end of the records that can cross a level (at build).
    float lowestCut = 0.0f;
    float highestCut = -1.0f;
    // Facets left out of tracing for a vertex index out of range or a vertex that is not finite.
    quint32 badFacets = 0;
    TolerantSlicer::Outcome outcome = TolerantSlicer::NoFacets;
    TolerantSlicer::Losses losses;

private:
    // One level being traced: its height, the scan's first record, the crack ends once a hop needs
    // them, and the contour being walked with its orientation vote.
    struct TraceLane;
    struct LevelTrace : BridgeCounts
    {
        float level = 0.0f;
        quint32 scanStart = 0;
        Pairing pairing = Pairing::Nearest;
        // The lane's state, and whether its levelEnds holds this level's ends, unused, for this
        // tracing.
        TraceLane *lane = nullptr;
        bool endsReady = false;
        QVector<Vector2f> points;
        int vote = 0;
        // The signed area about the middle of the bridges of the contour being walked, whose
        // counts are the record's base.
        double bridgeArea = 0.0;
        // The chords of the closed contours and those of the contour being walked, from contourChords.
        std::vector<Chord> chords;
        size_t contourChords = 0;
    };
    // Twice the signed and unsigned areas of the cut segments of the level's facets, from the
    // scan's start; done once made.
    struct SegmentSums
    {
        double twice = 0.0;
        double scale = 0.0;
        bool done = false;
    };
    // An end a boundary loop leads to: its record position (the table's size for none) and its
    // index among the level's ends (CrackEnds::none when it is not one).
    // The records walked along the loop to it, it included.
    struct LoopEnd
    {
        quint32 position;
        int index;
        quint32 steps;
    };
    // The crack ends of the level traced last, with the ends their boundary loops lead to (per end
    // index, unknown until asked), kept for the other pairings of the same level.
    struct LevelEnds
    {
        bool valid = false;
        float level = 0.0f;
        quint32 scanStart = 0;
        CrackEnds ends;
        std::vector<LoopEnd> above;
        std::vector<LoopEnd> below;
        // The sums of the level's check (see balanceLevel), once made.
        bool balanced = false;
        SegmentSums sums;

        // Whether these are the ends of the level, collected from a scan start at or before the one
        // given (those from a later start are among them).
        bool holds(float at, quint32 from = 0xFFFFFFFFu) const
        {
            return valid && level == at && scanStart <= from;
        }
    };
    // What a tracing of a level keeps between its steps beyond the tracing itself: the facets it
    // visited and the level's crack ends. The pairings of a level traced at once each have a lane
    // of their own; the first lane serves every other tracing.
    struct TraceLane
    {
        // Per facet the generation of the level that visited it: a new level needs no clearing but
        // once in 255 levels.
        std::vector<quint8> visited;
        quint8 generation = 0;
        LevelEnds levelEnds;
        // The ends as collectCrackEnds finds them, kept for the next level's: grown afresh each
        // level, they cost a twelfth of the page faults of a torus less 60 % of its facets.
        std::vector<CrackEnds::End> found;

        bool isVisited(quint32 id) const { return visited.at(id >> 2) == generation; }
        void markVisited(quint32 id) { visited.at(id >> 2) = generation; }
    };
    TraceLane traceLanes[3];
    // The ends of the next level, collected ahead on a helper lane (its visit marks unused); the
    // first lane takes them when it comes to that level.
    TraceLane ahead;
    // A tracing along the loops: its counts, the cursor it leaves and its contours as walked, once
    // traced.
    struct Retrace
    {
        LevelCounts counts;
        quint32 cursor = 0;
        std::vector<WalkedContour> walked;
        bool traced = false;
    };
    // The caller and up to three helper threads, which share the items of a level: its check
    // summed while it is walked, its tracings along the loops, the next level's ends collected
    // ahead, its contours finished and its chords checked. Made when a run first traces a level of
    // a mesh with cracks, when there are two processors or more.
    std::unique_ptr<WorkerTeam> lanes;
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

    // Traces the layer at z and places it in run.result, or leaves it pending for the next level
    // to finish beside its tracing and place; false when it ended the run.
    bool addLayer(Extraction &run, float z);
    // A level whose bridges gave contours not true to its cut, or met a hole whose loop leads two
    // ways, is traced again with the pairings along the cracks' boundary loops. A tracing that
    // was not true is replaced by the first true one, else by the one nearest to true. Returns
    // whether the result is true and no other true tracing differs from it in area noticeably.
    // The contours of the tracing taken replace walked.
    // The tracings along the loops above and below that tried holds already are not traced again.
    bool retraceLevel(float z, quint32 scanStart, LevelCounts &counts, quint32 *cursor,
                      std::vector<WalkedContour> &walked, Retrace (&tried)[2]);
    // Traces the level by nearness and along the loops above and below at once, each on a lane,
    // with its check summed on the fourth item; the nearness tracing is returned, the others go to
    // tried (unless they failed: they are traced again, and fail, only if the level needs them).
    // Where collectsAhead(next), the ends of the layer at next are collected ahead meanwhile, with
    // the ends their loops lead to. The work beside, when given, is one more item of the same lanes.
    LevelCounts traceAllWays(float z, float next, quint32 *cursor, std::vector<WalkedContour> &walked,
                             Retrace (&tried)[2], const std::function<void()> &beside);
    // Whether the tracings of a level all three ways collect the ends of the next level (at next)
    // ahead: not on three lanes, whose lanes the tracings fill, nor for the last level.
    bool collectsAhead(float next) const { return lanes && !std::isnan(next) && lanes->lanes() != 3; }
    // Finishes the contours of a traced level into its slice and checks its chords, the chords
    // beside the contours on a helper of the team when one is given.
    void finishTraced(TracedLevel &level, WorkerTeam *team = nullptr) const;
    // Whether the model's cut across the holes of the level's chords may stray from the bridges by
    // more than a noticeable share of the level.
    bool strayChords(const TracedLevel &level) const;
    // Places the pending level of a run, finished first when it is only traced; a level whose
    // finish stopped half way is dropped. False when placing it ended the run.
    bool placePending(Extraction &run);
    // Places a finished level among the layers of the run (see addLayer); false when that ended
    // the run.
    bool placeLevel(Extraction &run, TracedLevel &level);
    // Counts the layer as not true to the model and lists it among the incomplete layers.
    void flagLayer(Extraction &run, const Slice &slice);
    // True when the vertices of the facets that are sliced differ in height (before rounding).
    bool hasHeight() const;
    // A layer with open contours: united with the last complete layer, or kept until a complete
    // one follows when there is none yet. True when it is final (and announced next).
    bool addIncompleteLayer(Extraction &run, const Slice &slice);
    // A complete layer: the leading incomplete layers are united with it and announced, the scan's
    // start moves to its cursor, and it is appended, outlined when merging.
    void addCompleteLayer(Extraction &run, const Slice &slice, quint32 cursor);
    // Announces the last layer, or drops it and returns false when it is an empty layer past the
    // expected count.
    bool announceLayer(Extraction &run);
    // The layers of thickness that the model has between from and to beyond the heights that can be
    // sliced.
    int layersOutOfRange(float from, float to, float thickness) const;
    // Counts the running flag up before the next level; false, with run.why Cancelled, when a
    // cancel cleared it.
    bool goOn(Extraction &run);

    // Marks in leftOut the facets that repeat an earlier one (the same three vertices in the same
    // turn); facets marked already are passed over.
    void markRepeatedFacets(std::vector<bool> &leftOut) const;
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
    // The ends of the layer at z from the scan's start, collected into ahead, with the ends their
    // loops lead to when withLoops.
    void prefetchEnds(float z, quint32 scanStart, bool withLoops);
    // Copies the first lane's ends to the next count - 1 lanes when they are the level's from the
    // scan's start.
    void shareEnds(int count, float level, quint32 scanStart);
    // loopPartner of the end at pos, kept per end of the level.
    LoopEnd cachedLoopPartner(LevelEnds &levelEnds, quint32 pos, int index, bool above, float level) const;
    // loopPartner of the record at pos as the level's loop end (see loopPartner for backAlike).
    LoopEnd followLoop(const LevelEnds &levelEnds, quint32 pos, bool above, float level,
                       bool *backAlike = nullptr) const;
    // The open record across the hole from the crack record at pos: along the boundary loop of
    // the crack, through the vertices above the level (or below), the next open edge the level
    // cuts. The table's size when the loop is left (a junction, facets turned against each other)
    // or runs past limit records before it meets one.
    // backAlike tells whether each step taken leads back from the next, so that the partner's way
    // back round the same side is the same path.
    // note: a tracing follows a loop maxLoopSteps open edges at most from one end to its partner; a
    // mesh that lost a third of its facets has one crack over all of it, whose loops wander far
    // above and below a level between two of its ends, and nearness answers those hops instead.
    static constexpr int maxLoopSteps = 256;
    quint32 loopPartner(quint32 pos, bool above, float level, quint32 *steps = nullptr,
                        bool *backAlike = nullptr, int limit = maxLoopSteps) const;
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
    // The least and the most signed area by which the model's cut across the hole of a chord may
    // differ from its straight bridge, whichever way the missing facets joined the hole's boundary
    // above the level to that below it (no corner of theirs inside the hole).
    struct ChordScratch
    {
        std::vector<Vector3f> above;
        std::vector<Vector3f> below;
        std::vector<Vector2f> cuts;
        std::vector<double> least;
        std::vector<double> most;
    };
    void chordRange(const Chord &chord, float level, ChordScratch &scratch, double *low, double *high) const;
    // By how much area at most the model's cut across the holes of a level's chords may differ
    // from the straight bridges, the level's contours taken together.
    double chordSpread(const std::vector<Chord> &chords, float level) const;
    // The next open record after the open record at pos along its boundary loop (forward: from its
    // end vertex; else the one before it, into its start vertex), or the table's size. Needs the
    // open edges per vertex, so only the build of loopSteps takes it.
    quint32 boundaryStep(quint32 pos, bool forward) const;
    // Fills loopSteps from boundaryStep, once the crack records are known.
    void buildLoopSteps();
    // The work of buildCrackTraversal.
    void crackTables();
    // Frees the tables of the crack traversal.
    void freeCrackTables();
    SegmentSums sumSegments(quint32 scanStart, float level) const;
    // sumSegments beside a walk: not done where a record was out of range, which the level then
    // meets again when it needs the sums.
    SegmentSums sumSegmentsAside(quint32 scanStart, float level) const;
    // The level's check (see LevelCounts) from the sums, made here when not done, and kept for the
    // level's retries.
    void balanceLevel(const LevelTrace &trace, LevelCounts &counts, const SegmentSums &sums);
    // The level's check of counts from its sums.
    static void applySums(LevelCounts &counts, const SegmentSums &sums);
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

    // Corner words and record helpers; record access is bounds-checked (std::out_of_range).
    quint32 corner(quint32 id) const { return facetCorners[id]; }
    static quint32 nextId(quint32 id) { return (id & 2) ? id - 2 : id + 1; }
    static quint32 prevId(quint32 id) { return (id & 3) == 0 ? id + 2 : id - 1; }
    float height(quint32 index) const { return vertexHeights.at(index); }
    Vector3f vertex(quint32 index) const
    {
        const float z = height(index);
        return Vector3f(vertices[int(index)].x, vertices[int(index)].y, z);
    }
    quint32 idAt(quint32 pos) const { return edgeIds.at(pos); }
    quint8 flagsAt(quint32 pos) const { return edgeFlags.at(pos); }
    // The partner's position, the crack's name (Crack), the junction index (Junction) or the
    // record's own position (open).
    quint32 link(quint32 pos) const;
    quint32 positionOf(quint32 id) const { return positions.at(3 * (id >> 2) + (id & 3)); }
    bool sameEdge(quint32 a, quint32 b) const;
    quint32 exitEdge(quint32 pos, float level) const;
    // The cut of half-edge id's edge with the level: true with the point when there is exactly one.
    bool cut(quint32 id, float level, Vector2f *point) const;
    void skipFacet(quint32 facet);
};

} // namespace geom
