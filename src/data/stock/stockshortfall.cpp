/*
 * Keeps a nesting depth and one list of product and branch pairs per thread; nested scopes share
 * the list, and the outermost one empties it on ending, so recounts() must be read before then.
 */
#include "data/stock/stockshortfall.h"

namespace StockShortfall {

namespace {

thread_local int t_depth = 0;
thread_local QList<QPair<int, int>> t_recounts;

} // namespace

Scope::Scope()
{
    ++t_depth;
}

Scope::~Scope()
{
    if (--t_depth == 0)
        t_recounts.clear();
}

QList<QPair<int, int>> Scope::recounts() const
{
    return t_recounts;
}

bool allowed()
{
    return t_depth > 0;
}

void noteRecount(int itemId, int branchId)
{
    const QPair<int, int> pair{itemId, branchId};
    if (!t_recounts.contains(pair))
        t_recounts.append(pair);
}

bool recountNoted(int itemId, int branchId)
{
    return t_recounts.contains(QPair<int, int>{itemId, branchId});
}

} // namespace StockShortfall
