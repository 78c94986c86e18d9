#pragma once

#include <QtGlobal>

#include <vector>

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

} // namespace geom
