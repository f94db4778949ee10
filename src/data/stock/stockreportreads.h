#pragma once

#include <QList>
#include <QString>

// The product list of the stock report, read a page at a time: the products of the
// current branch (in All Branches mode, those assigned to any branch and to the branch
// last selected) that pass the report's filters, in name order (case ignored, then id).
// A page costs the rows it shows; the count and the position of one product cost one
// query each.
namespace StockReportReads {

struct Filters
{
    QString search;   // name, SKU, barcode, model, code, a serial or a variant code
    QString itemType;
    int categoryId = 0;
    int brandId = 0;
    int unitId = 0;
    int activeState = -1;   // 0 or 1 filters, anything else lists both
    int trackSerial = -1;   // 0 or 1 filters, anything else lists both
    bool lowStockOnly = false;
};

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
