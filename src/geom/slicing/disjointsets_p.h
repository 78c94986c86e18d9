#pragma once

#include "platform/largeblock.h"

#include <QtGlobal>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace geom {

// Items 0 to count - 1 in sets joined pair by pair, each set named by its least item.
class DisjointSets
{
public:
    explicit DisjointSets(size_t count)
        : m_root(count)
    {
        std::iota(m_root.begin(), m_root.end(), 0u);
    }
    // The name of item k's set.
    quint32 find(quint32 k)
    {
        while (m_root[k] != k)
            k = m_root[k] = m_root[m_root[k]];
        return k;
    }
    void join(quint32 a, quint32 b)
    {
        a = find(a);
        b = find(b);
        m_root[std::max(a, b)] = std::min(a, b);
    }
    // Whether item k names its set.
    bool names(quint32 k) const { return m_root[k] == k; }
    // The name of every item's set, item by item, taken from the sets.
    platform::LargeVector<quint32> takeNames() &&
    {
        for (quint32 k = 0; k < quint32(m_root.size()); ++k)
            m_root[k] = find(k);
        return std::move(m_root);
    }

private:
    // note: made afresh over a mesh's vertices for its cracks, in huge pages (see LargeVector).
    platform::LargeVector<quint32> m_root;
};

} // namespace geom
