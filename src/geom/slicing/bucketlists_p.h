#pragma once

#include "geom/core/workerthreads.h"

#include <QtGlobal>

#include <vector>

namespace geom {

// Lists items 0 to count - 1 by the buckets they reach, in one array: eachBucket(k, bucket) calls
// bucket(b) for every bucket b below `buckets` that item k reaches. Into `start` go where each
// bucket's items begin in `items`, and the end of the last's; every bucket lists its items in
// rising order. Given a team, the items are counted and placed in a part per lane (eachBucket is then
// called on several threads at once), each part's after those of the parts before it.
template <typename EachBucket, typename Start, typename Items>
void listByBucket(quint32 count, size_t buckets, const EachBucket &eachBucket, Start &start, Items &items,
                  WorkerTeam *team = nullptr)
{
    const quint32 parts = team ? team->lanes() : 1u;
    std::vector<quint32> counts(size_t(parts) * buckets, 0);
    const auto eachPart = [&](const auto &visit) {
        const auto part = [&](quint32 p, quint64 from, quint64 to) {
            quint32 *own = &counts[size_t(p) * buckets];
            for (quint32 k = quint32(from); k < quint32(to); ++k)
                eachBucket(k, [&](size_t b) { visit(own[b], k); });
        };
        if (parts > 1)
            team->runParts(count, parts, part);
        else
            part(0, 0, count);
    };
    eachPart([](quint32 &counted, quint32) { ++counted; });
    start.assign(buckets + 1, 0);
    for (size_t b = 0; b < buckets; ++b) {
        quint32 at = start[b];
        for (quint32 p = 0; p < parts; ++p) {
            const quint32 counted = counts[size_t(p) * buckets + b];
            counts[size_t(p) * buckets + b] = at;
            at += counted;
        }
        start[b + 1] = at;
    }
    items.resize(start[buckets]);
    eachPart([&items](quint32 &next, quint32 k) { items[next++] = k; });
}

} // namespace geom
