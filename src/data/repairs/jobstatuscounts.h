#pragma once

#include <QHash>
#include <QString>

// How many repair jobs of the visible branches stand in each status: one grouped count read
// off the (branch, status) index, so the job sheet's summary cards cost the same in a shop
// of fifty jobs as in one of fifty thousand.
namespace JobStatusCounts {

struct Summary
{
    int total = 0;
    int inProgress = 0; // any status but empty, "Received", "Ready" and "Delivered"
    int ready = 0;
    int delivered = 0;
};

// Status text (as stored) to its number of jobs; empty when nothing is visible or the read
// failed (*ok false then).
QHash<QString, int> byStatus(bool* ok = nullptr);

// The four figures of the job sheet's cards from a grouped count.
Summary summarize(const QHash<QString, int>& counts);

} // namespace JobStatusCounts
