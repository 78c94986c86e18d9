#include "platform/largeblock.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void *takeHugeBlock(std::size_t bytes)
{
#if defined(__linux__)
    // note: a mapping lies on a small page only; one huge page more leaves room to align the block,
    // and the ends beyond it go back at once.
    if (bytes > std::size_t(-1) - HugePageSize)
        return nullptr;
    const std::size_t mapped = bytes + HugePageSize;
    void *map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t block = (start + HugePageSize - 1) & ~std::uintptr_t(HugePageSize - 1);
    if (block > start)
        munmap(map, block - start);
    const std::uintptr_t tail = block + bytes;
    if (start + mapped > tail)
        munmap(reinterpret_cast<void *>(tail), start + mapped - tail);
    adviseHugePages(reinterpret_cast<void *>(block), bytes);
    return reinterpret_cast<void *>(block);
#else
    void *block = std::aligned_alloc(HugePageSize, bytes);
    adviseHugePages(block, bytes);
    return block;
#endif
}

void releaseHugeBlock(void *block, std::size_t bytes) noexcept
{
#if defined(__linux__)
    if (block)
        munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}

void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace platform
