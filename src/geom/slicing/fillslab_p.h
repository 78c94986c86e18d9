#pragma once

#include "platform/largeblock.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace geom {

// One block in huge pages from which lists of a known bound are taken side by side, by several
// threads at once, and freed all together.
// note: the fills of each item of the helper threads went into lists of their own, each below a
// huge page: bringing in their small pages one by one was a twentieth of the tracing of a torus that
// lost a third of its facets, on the virtual machines here.
class FillSlab
{
public:
    FillSlab() = default;
    FillSlab(const FillSlab &) = delete;
    FillSlab &operator=(const FillSlab &) = delete;
    ~FillSlab() { release(); }
    // A block of `bytes`; nothing is taken from it yet.
    void reserve(size_t bytes)
    {
        release();
        m_block = platform::LargeBlockAllocator<char>().allocate(bytes);
        m_size = bytes;
    }
    // `bytes` from the block, a whole number of cache lines past its start, or null where they do
    // not fit.
    void *take(size_t bytes)
    {
        const size_t rounded = share(bytes);
        const size_t at = m_used.fetch_add(rounded, std::memory_order_relaxed);
        return at <= m_size && rounded <= m_size - at ? m_block + at : nullptr;
    }
    bool holds(const void *p) const
    {
        return m_block && static_cast<const char *>(p) >= m_block &&
               static_cast<const char *>(p) < m_block + m_size;
    }
    // Frees the block: nothing taken from it may be in use.
    void release()
    {
        if (m_block)
            platform::LargeBlockAllocator<char>().deallocate(m_block, m_size);
        m_block = nullptr;
        m_size = 0;
        m_used = 0;
    }
    // The bytes that a list of `bytes` takes from a block at most.
    static size_t share(size_t bytes) { return (bytes + lineSize - 1) & ~(lineSize - 1); }

private:
    static constexpr size_t lineSize = 64;
    char *m_block = nullptr;
    size_t m_size = 0;
    std::atomic<size_t> m_used{0};
};

// Slabs that lists of no known bound take runs from, by several threads at once: a run stays
// where it was put until the pool is freed, and a slab is added where the newest one is full.
// note: each item of the helper threads kept the plausible fills of its holes in a list of its own,
// which moved as it grew and was copied again when the fills were added: on a torus of a million
// facets less half of them, its pages brought in one by one were half the page faults of tracing.
class RunPool
{
public:
    // `bytes` from the newest slab, or from a new one of at least slabBytes.
    void *take(size_t bytes)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_slabs.empty()) {
            if (void *run = m_slabs.back()->take(bytes))
                return run;
        }
        // note: the slabs double from below a huge page, whose pages come in as they are written:
        // a slab of whole huge pages comes in whole wherever the runs land in it, and a torus less
        // a third of its facets keeps under 1 MiB of plausible fills.
        m_slabs.push_back(std::make_unique<FillSlab>());
        m_slabs.back()->reserve(std::max(m_nextBytes, FillSlab::share(bytes)));
        m_nextBytes = std::min(2 * m_nextBytes, maxSlabBytes);
        return m_slabs.back()->take(bytes);
    }

private:
    static constexpr size_t maxSlabBytes = size_t(16) << 20;
    size_t m_nextBytes = size_t(1) << 20;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<FillSlab>> m_slabs;
};

} // namespace geom
