#pragma once

#include <QtGlobal>

#include <vector>

namespace geom {

// Lists items 0 to count - 1 by the buckets they reach, in one array: eachBucket(k, bucket) calls
// bucket(b) for every bucket b below `buckets` that item k reaches. Into `start` go where each
// bucket's items begin in `items`, and the end of the last's; every bucket lists its items in
// rising order.
template <typename EachBucket, typename Start, typename Items>
void listByBucket(quint32 count, size_t buckets, const EachBucket &eachBucket, Start &start, Items &items)
{
    start.assign(buckets + 1, 0);
    for (quint32 k = 0; k < count; ++k)
        eachBucket(k, [&start](size_t b) { ++start[b + 1]; });
    for (size_t b = 0; b < buckets; ++b)
        start[b + 1] += start[b];
    items.resize(start[buckets]);
    std::vector<quint32> next(start.begin(), start.end() - 1);
    for (quint32 k = 0; k < count; ++k)
        eachBucket(k, [&](size_t b) { items[next[b]++] = k; });
}

} // namespace geom
