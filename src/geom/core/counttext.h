#pragma once

#include <QString>

// The text of a count, in the singular or the plural as the count asks: `one` for exactly 1, else
// `many`. One rule for the window's messages, the batch's and the logs of every room.

// For a log line that formats the count itself:
//     qDebug("left out %u %s", n, byCount(n, "facet", "facets"))
template <typename Text>
inline Text byCount(qint64 count, Text one, Text many)
{
    return count == 1 ? one : many;
}

// For a whole message: `many` with its %1 replaced by the count. The other markers of both texts
// are numbered from %2 and filled by the caller afterwards:
//     countText(n, tr("\"%2\" holds 1 facet"), tr("\"%2\" holds %1 facets")).arg(name)
inline QString countText(qint64 count, const QString &one, const QString &many)
{
    return byCount(count, one, many.arg(count));
}
