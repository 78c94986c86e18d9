#pragma once

#include "geom/slicing/bucketlists_p.h"
#include "platform/largeblock.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace geom {

// Items that each span a range of heights, found by a height they span: buckets of equal height
// over all the items, each listing the items that reach into it. The items that a level crosses are
// among those of its bucket.
//
// note: the buckets are about as many as a quarter of the items, fewer where the items would reach
// into more than seven on average; the items of a slicer's holes are small against the model. The
// lists come from large blocks: the fills' facets of a torus less half its facets are listed 3.4 M
// times over, and bringing in their small pages one by one was more than half of the index's time.
class HeightIndex
{
public:
    // Lists items 0 to count - 1, item k spanning low(k) to high(k).
    template <typename Low, typename High>
    void build(quint32 count, const Low &low, const High &high)
    {
        m_start.clear();
        m_items.clear();
        if (count == 0)
            return;
        double bottom = low(0), top = high(0), reach = 0.0;
        for (quint32 k = 0; k < count; ++k) {
            bottom = std::min(bottom, double(low(k)));
            top = std::max(top, double(high(k)));
            reach += double(high(k)) - double(low(k));
        }
        const double span = std::max(top - bottom, 1e-6);
        // An item reaches into its height over the buckets' plus one or two buckets.
        const double mean = reach / count;
        double buckets =
            std::max(1.0, std::floor(std::min({65536.0, count / 4.0, 6.0 * span / std::max(mean, 1e-12)})));
        m_bottom = bottom;
        m_height = span / buckets;
        m_buckets = quint32(buckets);
        listByBucket(
            count, size_t(m_buckets),
            [&](quint32 k, const auto &bucket) {
                for (quint32 b = bucketOf(low(k)); b <= bucketOf(high(k)); ++b)
                    bucket(b);
            },
            m_start, m_items);
    }
    bool isBuilt() const { return !m_start.empty(); }
    void clear()
    {
        platform::LargeVector<quint32>().swap(m_start);
        platform::LargeVector<quint32>().swap(m_items);
    }
    // Calls visit(k) for every item listed in the bucket of z, those spanning z among them.
    template <typename Visit>
    void near(double z, const Visit &visit) const
    {
        if (m_start.empty())
            return;
        const double b = std::floor((z - m_bottom) / m_height);
        if (!(b >= 0.0 && b < double(m_buckets)))
            return;
        for (quint32 i = m_start[size_t(b)]; i < m_start[size_t(b) + 1]; ++i)
            visit(m_items[i]);
    }

private:
    quint32 bucketOf(double z) const
    {
        const double b = std::floor((z - m_bottom) / m_height);
        return quint32(std::min(std::max(b, 0.0), double(m_buckets - 1)));
    }

    double m_bottom = 0.0;
    double m_height = 1.0;
    quint32 m_buckets = 0;
    platform::LargeVector<quint32> m_start;
    platform::LargeVector<quint32> m_items;
};

} // namespace geom
