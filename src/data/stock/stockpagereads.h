#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Reads of the stock adjustment and warehouse pages that cost only the rows a page shows.
namespace StockPageReads {

// Which rows of the warehouse stock table a page asks for.
enum class StockView {
    All,        // every active item of the warehouse's branch, stocked or not
    LowStock,   // quantity at or below the item's minimum stock, for items that have one
    OutOfStock, // quantity 0 or below (one warehouse only)
};

struct StockQuery
{
    int warehouseId = 0; // 0: every active warehouse in scope
    QString search;      // part of the name, SKU or item code
    StockView view = StockView::All;
};

// One page of item x warehouse rows, in item name order, then the main store first, then
// warehouse name. Rows carry the keys of DatabaseManager::getWarehouseStockList. The
// items are walked in name order and the walk stops once the page is full, so a page
// costs the rows it shows (and those it skips), not the size of the catalogue. A negative
// `limit` reads every row. Empty when the branch scope refuses the warehouse or the whole
// scope; the out-of-stock view needs a warehouse.
QList<QVariantMap> warehouseStock(const StockQuery& query, int limit, int offset);

// The rows of warehouseStock as a statement without its page, for reports that page and
// count it themselves: items "i", warehouses "w", branch assignments "ib" and bins "ws" in
// `fromWhere`, the order in `orderBy`, the values in `binds`. The warehouses in scope are
// decided when it is made; `ok` is false when the scope refuses every warehouse.
struct StockStatement
{
    bool ok = false;
    QString fromWhere;
    QString orderBy;
    QVariantList binds;
};
StockStatement warehouseStockStatement(const StockQuery& query);

// True when a stock adjustment (of any branch) already carries this number.
bool adjustmentNumberInUse(const QString& adjustmentNo);

} // namespace StockPageReads
