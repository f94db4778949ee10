#pragma once

#include "data/databasemanager.h"

#include <QHash>
#include <QList>
#include <QString>

// The product list of the stock report, read a page at a time: the products of the
// current branch (in All Branches mode, those assigned to any branch and to the branch
// last selected) that pass the report's filters, in name order (case ignored, then id).
// A page costs the rows it shows; the count and the position of one product cost one
// query each.
namespace StockReportReads {

// The product list's own filters; the stock report never narrows to stocked rows.
using Filters = DatabaseManager::ItemListFilter;

struct Entry
{
    int id = 0;
    QString name;
    QString sku;
};

QList<Entry> page(const Filters& filters, int limit, int offset);
int count(const Filters& filters);
// The 0-based row of `itemId` in the list, or -1 when the list does not hold it.
int position(const Filters& filters, int itemId);

} // namespace StockReportReads
