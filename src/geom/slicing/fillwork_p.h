#pragma once

#include "geom/slicing/fillslab_p.h"
#include "geom/slicing/tolerantslicer_p.h"
#include "platform/largeblock.h"

#include <array>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace geom {

// An allocator that takes from a slab where one is set and the list fits, and otherwise as
// LargeBlockAllocator does; what it took from the slab is freed with the slab.
template <typename T>
struct SlabAllocator
{
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    template <typename U>
    struct rebind
    {
        using other = SlabAllocator<U>;
    };
    SlabAllocator() = default;
    explicit SlabAllocator(FillSlab *slab) noexcept
        : m_slab(slab)
    {}
    template <typename U>
    SlabAllocator(const SlabAllocator<U> &other) noexcept
        : m_slab(other.slab())
    {}
    T *allocate(size_t n)
    {
        if (m_slab && n <= size_t(-1) / 2 / sizeof(T)) {
            if (void *block = m_slab->take(n * sizeof(T)))
                return static_cast<T *>(block);
        }
        return platform::LargeBlockAllocator<T>().allocate(n);
    }
    void deallocate(T *block, size_t n) noexcept
    {
        if (!m_slab || !m_slab->holds(block))
            platform::LargeBlockAllocator<T>().deallocate(block, n);
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        platform::LargeBlockAllocator<T>().construct(p, std::forward<Args>(args)...);
    }
    FillSlab *slab() const { return m_slab; }
    friend bool operator==(const SlabAllocator &a, const SlabAllocator &b) { return a.m_slab == b.m_slab; }
    friend bool operator!=(const SlabAllocator &a, const SlabAllocator &b) { return a.m_slab != b.m_slab; }

private:
    FillSlab *m_slab = nullptr;
};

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
        const HoleFill::Alternative *alternatives;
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
    // The block that the batches of the loops' fills take their lists of a known bound from; it
    // outlives the batches.
    FillSlab slab;
    // The runs that the batches keep the plausible fills of their holes in; they go to the fills
    // added (HoleFills) with them.
    std::unique_ptr<RunPool> alternatives = std::make_unique<RunPool>();
    template <typename T>
    using SlabVector = std::vector<T, SlabAllocator<T>>;
    // The fills made by one item of the helper threads (or the bands joined), in loop order.
    struct Batch
    {
        // A batch whose lists of a known bound take their room from the slab, if one is given.
        explicit Batch(FillSlab *slab = nullptr)
            : fills(SlabAllocator<Fill>(slab))
            , corners(SlabAllocator<quint32>(slab))
            , nextCorners(SlabAllocator<quint16>(slab))
            , sideTwins(SlabAllocator<quint32>(slab))
            , triangles(SlabAllocator<Triangle>(slab))
        {}
        // Room for the fills of `loops` loops of `records` records in all: a corner per record,
        // and two triangles fewer per loop. bytes() is what reserve() takes from a slab.
        void reserve(size_t loops, size_t records)
        {
            fills.reserve(loops);
            corners.reserve(records);
            nextCorners.reserve(records);
            sideTwins.reserve(records);
            triangles.reserve(records - 2 * loops);
        }
        static size_t bytes(size_t loops, size_t records)
        {
            return FillSlab::share(loops * sizeof(Fill)) + 2 * FillSlab::share(records * sizeof(quint32)) +
                   FillSlab::share(records * sizeof(quint16)) +
                   FillSlab::share((records - 2 * loops) * sizeof(Triangle));
        }

        SlabVector<Fill> fills;
        SlabVector<quint32> corners;
        SlabVector<quint16> nextCorners;
        SlabVector<quint32> sideTwins;
        SlabVector<Triangle> triangles;
        std::vector<Vector3f> apexes;

        Fill &add(quint32 loop, bool folded)
        {
            fills.push_back({loop, quint32(corners.size()), 0, quint32(triangles.size()), 0, nullptr, 0, 0.0f,
                             0.0f, 0.0f, 0.0f, HoleFills::noApex, folded, false, false});
            return fills.back();
        }
        // A copy of the list in this batch's run of the pool, or in a new run where it does not fit.
        const HoleFill::Alternative *keep(const std::vector<HoleFill::Alternative> &list, RunPool &pool)
        {
            if (list.empty())
                return nullptr;
            if (list.size() > m_runLeft) {
                // note: the runs double with the batch, so that a batch of few lists keeps little.
                m_runLeft = std::max(m_nextRun, list.size());
                m_run = static_cast<HoleFill::Alternative *>(
                    pool.take(m_runLeft * sizeof(HoleFill::Alternative)));
                m_nextRun = std::min(2 * m_nextRun, maxRun);
            }
            HoleFill::Alternative *at = m_run;
            std::memcpy(static_cast<void *>(at), list.data(), list.size() * sizeof(HoleFill::Alternative));
            m_run += list.size();
            m_runLeft -= list.size();
            return at;
        }

    private:
        static constexpr size_t maxRun = size_t(1) << 16;
        HoleFill::Alternative *m_run = nullptr;
        size_t m_runLeft = 0;
        size_t m_nextRun = 1024;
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
