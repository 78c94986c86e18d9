#pragma once

#include "platform/hugepages.h"

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// A block of `bytes` (a whole number of huge pages) aligned to a huge page, mapped from the system
// on its own and offered to it for huge pages (see adviseHugePages); null where the system
// refuses. Give it back with releaseHugeBlock, which returns it to the system at once.
void *takeHugeBlock(std::size_t bytes);
void releaseHugeBlock(void *block, std::size_t bytes) noexcept;

// Gives the memory that the C library's heaps hold free, those of every thread, back to the system
// where it can: for a long-lived process once a large job that freed many blocks of every size is
// over. Takes some milliseconds.
void returnFreedMemory() noexcept;

// The allocator of large arrays that are reached in an order spread over the whole array (hash
// tables, sort buffers, the stripper's graph and heap), or made afresh and filled at once, where
// bringing in their small pages one by one is a good part of their cost (the slicer's tables of a
// damaged mesh). Blocks of at least RoundUpFrom bytes are rounded up to whole huge pages and taken
// from the system on their own (takeHugeBlock), so that freeing one gives it back; smaller blocks
// come from operator new, with the whole huge pages inside them offered the same way. A count whose
// size in bytes does not fit throws std::bad_array_new_length, no memory std::bad_alloc. Elements
// made without a value are not zeroed. Stateless: every instance frees what any other allocated.
//
// note: with small pages every access to such an array misses the address translation cache once
// it holds millions of elements; huge pages keep the translations of the whole array in that cache.
// Rounding up wastes up to a huge page per block, which a block of several huge pages bears.
// note: the C library kept such blocks in its heaps once freed, where a small block above them
// pins them, and raises the size from which it maps blocks of their own to the largest it freed:
// a process that sliced a damaged torus of 500 000 facets four times in turn kept 70 to 140 MiB.
template <typename T, std::size_t RoundUpFrom = HugePageSize>
struct LargeBlockAllocator
{
    static_assert(RoundUpFrom >= HugePageSize, "a block below a huge page is never rounded up to one");

    using value_type = T;
    template <typename U>
    struct rebind
    {
        using other = LargeBlockAllocator<U, RoundUpFrom>;
    };

    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U, RoundUpFrom> &) noexcept
    {}

    // note: an element made without a value is left as its default constructor leaves it, not
    // zeroed, so an array that is filled right after (most of all by several threads, which then
    // share the cost of bringing its pages in) is not written twice.
    template <typename U>
    void construct(U *p)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / 2 / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < RoundUpFrom) {
            void *block = ::operator new(bytes);
            adviseHugePages(block, bytes);
            return static_cast<T *>(block);
        }
        void *block = takeHugeBlock(rounded(bytes));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T *>(block);
    }

    void deallocate(T *block, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < RoundUpFrom)
            ::operator delete(block);
        else
            releaseHugeBlock(block, rounded(bytes));
    }

    template <typename U>
    bool operator==(const LargeBlockAllocator<U, RoundUpFrom> &) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LargeBlockAllocator<U, RoundUpFrom> &) const noexcept
    {
        return false;
    }

private:
    static std::size_t rounded(std::size_t bytes) { return (bytes + HugePageSize - 1) & ~(HugePageSize - 1); }
};

// A vector on large blocks.
template <typename T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

} // namespace platform
