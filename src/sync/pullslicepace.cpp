#include "sync/pullslicepace.h"

#include "data/sync/pulledrows.h"

#include <algorithm>

PullSlicePace::PullSlicePace(qsizetype first)
    : m_first(std::clamp(first, kLeast, kMost))
{
}

qsizetype PullSlicePace::size(const QString& type) const
{
    const auto it = m_types.constFind(type);
    if (it == m_types.cend())
        return PulledRows::keptLength(m_first);
    const double fits = kBudgetMs / std::max(it->msPerRecord, 1e-3);
    return PulledRows::keptLength(std::clamp(std::min(qsizetype(fits), 2 * it->last), kLeast, kMost));
}

void PullSlicePace::took(const QString& type, qsizetype records, qint64 nsecs)
{
    if (records <= 0)
        return;
    const double ms = double(nsecs) / 1e6 / double(records);
    const auto it = m_types.find(type);
    if (it == m_types.end()) {
        m_types.insert(type, {ms, records});
        return;
    }
    // A slower pace counts at once, a faster one by half: a slice grows back over a few
    // slices after one that took long, and never past what the slowest recent ones allow.
    it->msPerRecord = std::max(ms, (it->msPerRecord + ms) / 2);
    it->last = records;
}
