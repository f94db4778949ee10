#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/searchfolds.h"
#include "data/stock/stockvalue.h"
#include "data/stock/stockpagereads.h"
#include "data/stock/stocksql.h"

#include <QHash>
#include <QSqlQuery>

#include <cmath>

// Read-only views of warehouse stock. A bin counts for a warehouse only when it carries
// the warehouse's branch (or none, in old rows) and the item is assigned to that branch;
// branch prices come from that assignment.

using namespace StockSql;

namespace {

// The branch a whole-scope report may show: 0 for every branch (owner or admin in All
// Branches mode), the current branch otherwise, -1 for nothing.
int reportBranch(const DatabaseManager& db)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return ctx.isAdminLike() ? 0 : -1;
    const int branch = db.currentBranchId();
    return branch >= 1 && ctx.canAccessBranch(branch) ? branch : -1;
}

} // namespace

// The whole list is the page read without a limit, so the two cannot drift apart.
QList<QVariantMap> DatabaseManager::getWarehouseStockList(int warehouseId, const QString& search, bool lowStockOnly)
{
    StockPageReads::StockQuery query;
    query.warehouseId = warehouseId;
    query.search = search;
    query.view = lowStockOnly ? StockPageReads::StockView::LowStock : StockPageReads::StockView::All;
    return StockPageReads::warehouseStock(query, -1, 0);
}

QList<QVariantMap> DatabaseManager::getWarehouseLowStock(int warehouseId)
{
    return getWarehouseStockList(warehouseId, QString(), true);
}

QList<QVariantMap> DatabaseManager::getWarehouseOutOfStock(int warehouseId)
{
    if (!canAccessWarehouse(warehouseId, false, nullptr))
        return {};
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral(
                 "SELECT i.id AS item_id, i.name, i.sku, i.min_stock, COALESCE(ws.qty,0) AS qty, "
                 "w.name AS warehouse_name FROM warehouses w JOIN item_branches ib ON ib.branch_id=w.branch_id "
                 "JOIN items i ON i.id=ib.item_id AND i.is_active=1 "
                 "LEFT JOIN item_warehouse_stock ws ON ws.item_id=i.id AND ws.warehouse_id=w.id "
                 "AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=w.branch_id) "
                 "WHERE w.id=? AND COALESCE(ws.qty,0)<=0 ORDER BY i.name"),
             {warehouseId}))
        return {};
    return allRows(q);
}

QVariantMap DatabaseManager::getWarehouseDetails(int warehouseId)
{
    QVariantMap details = getWarehouse(warehouseId);
    if (details.isEmpty())
        return details;
    int products = 0;
    double totalQty = 0.0;
    double totalValue = 0.0;
    QSqlQuery q(m_db);
    if (run(q,
            QStringLiteral(
                "SELECT COUNT(DISTINCT ws.item_id), COALESCE(SUM(ws.qty),0), "
                "COALESCE(SUM(%1),0) FROM item_warehouse_stock ws "
                "JOIN warehouses w ON w.id=ws.warehouse_id "
                "JOIN item_branches ib ON ib.item_id=ws.item_id AND ib.branch_id=w.branch_id "
                "WHERE ws.warehouse_id=? AND ws.qty>0 AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=w.branch_id)")
                // As the sheet values it: a medicine's good units in the warehouse at what their
                // batches cost, each size there at its own.
                .arg(StockValue::heldSql(m_db, QStringLiteral("ws.qty"), QStringLiteral("ws.item_id"),
                                              QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"),
                                              QStringLiteral("ws.warehouse_id"))),
            {warehouseId})
        && q.next()) {
        products = q.value(0).toInt();
        totalQty = q.value(1).toDouble();
        totalValue = q.value(2).toDouble();
    }
    // The quantity per unit as well: cartons and kilograms have no sum.
    QVariantList byUnit;
    if (products > 0
        && run(q,
               QStringLiteral(
                   "SELECT COALESCE(NULLIF(TRIM(u.short_name),''),u.name,''), COALESCE(i.conversion_rate,0), "
                   "COALESCE(NULLIF(TRIM(su.short_name),''),su.name,''), SUM(ws.qty) FROM item_warehouse_stock ws "
                   "JOIN warehouses w ON w.id=ws.warehouse_id "
                   "JOIN item_branches ib ON ib.item_id=ws.item_id AND ib.branch_id=w.branch_id "
                   "JOIN items i ON i.id=ws.item_id LEFT JOIN units u ON u.id=i.unit_id "
                   "LEFT JOIN units su ON su.id=i.secondary_unit_id "
                   "WHERE ws.warehouse_id=? AND ws.qty>0 AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=w.branch_id) "
                   "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"),
               {warehouseId})) {
        while (q.next())
            byUnit.append(QVariantMap{{QStringLiteral("unit"), q.value(0).toString()},
                                      {QStringLiteral("conversion_rate"), q.value(1).toDouble()},
                                      {QStringLiteral("secondary_unit"), q.value(2).toString()},
                                      {QStringLiteral("qty"), q.value(3).toDouble()}});
    }
    details.insert(QStringLiteral("product_count"), products);
    details.insert(QStringLiteral("total_qty"), totalQty);
    details.insert(QStringLiteral("qty_by_unit"), byUnit);
    details.insert(QStringLiteral("total_value"), totalValue);
    return details;
}

QList<QVariantMap> DatabaseManager::getProductStockByWarehouse(const QString& search, int categoryId,
                                                               bool lowStockOnly, int limit, int offset)
{
    if (reportBranch(*this) < 0)
        return {};

    // Every active warehouse in scope is a column; only those the user may read show
    // their bins, the others read 0. The access rule runs once per warehouse, not once
    // per item and warehouse.
    const QList<QVariantMap> warehouses = getAllWarehouses(true);
    QStringList columns;
    QVariantList readable;
    for (const QVariantMap& w : warehouses) {
        const int id = w.value(QStringLiteral("id")).toInt();
        columns << QString::number(id);
        if (canAccessWarehouse(id, false, nullptr))
            readable << id;
    }

    QString itemFilter;
    QVariantList binds;
    if (categoryId > 0) {
        itemFilter += QStringLiteral(" AND i.category_id=?");
        binds << categoryId;
    }
    if (!search.isEmpty()) {
        itemFilter += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' "
                                     "OR i.item_code LIKE ? ESCAPE '\\'");
        const QString pattern = likeContains(search);
        binds << pattern << pattern << pattern;
        // A name with letters outside ASCII in another case.
        itemFilter += SearchFolds::orFoldedName(m_db, SearchFolds::Kind::Items, QStringLiteral("i"), search, &binds)
            + QLatin1Char(')');
    }
    // The branch totals are read only for the rows a page needs, unless low stock must
    // be decided on every row.
    const QString scope = branchFilterSql(QStringLiteral("ib"));
    const QString totalStock = QStringLiteral(
        "(SELECT COALESCE(SUM(COALESCE(bs.qty,0)),0) FROM item_branches ib LEFT JOIN item_branch_stock bs "
        "ON bs.item_id=ib.item_id AND bs.branch_id=ib.branch_id WHERE ib.item_id=i.id%1)").arg(scope);
    // As the sheet values it: a medicine's good units at what their batches cost, each size
    // at its own.
    const QString stockValue = QStringLiteral(
        "(SELECT COALESCE(SUM(%2),0) FROM item_branches ib "
        "LEFT JOIN item_branch_stock bs ON bs.item_id=ib.item_id AND bs.branch_id=ib.branch_id "
        "WHERE ib.item_id=i.id%1)")
                                   .arg(scope, StockValue::heldSql(m_db, QStringLiteral("bs.qty"), QStringLiteral("ib.item_id"),
                                                                        QStringLiteral("ib.branch_id"),
                                                                        QStringLiteral("ib.purchase_price")));
    if (lowStockOnly)
        itemFilter += QStringLiteral(" AND i.min_stock>0 AND %1<=i.min_stock").arg(totalStock);
    binds << (limit > 0 ? limit : -1) << (limit > 0 ? qMax(0, offset) : 0);

    // One statement: the page of items in name order, then each item's counted bins in
    // the readable warehouses (one row per bin, or one row without any).
    QString marks;
    for (int i = 0; i < readable.size(); ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    const QString binFilter = readable.isEmpty() ? QStringLiteral("0=1")
                                                 : QStringLiteral("ws.warehouse_id IN (%1)").arg(marks);
    const QString sql = QStringLiteral(
        "WITH ids AS (SELECT i.id FROM items i WHERE i.is_active=1%4 AND EXISTS(SELECT 1 FROM item_branches ib "
        "WHERE ib.item_id=i.id%3) ORDER BY i.name, i.id LIMIT ? OFFSET ?), "
        "page AS (SELECT i.id, i.item_code, i.name, i.sku, i.min_stock, %1 AS total_stock, %2 AS stock_value "
        "FROM ids JOIN items i ON i.id=ids.id) "
        "SELECT p.id, p.item_code, p.name, p.sku, p.min_stock, p.total_stock, p.stock_value, ws.warehouse_id, "
        "ws.qty FROM page p LEFT JOIN item_warehouse_stock ws ON ws.item_id=p.id AND %5 "
        "AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=(SELECT w.branch_id FROM warehouses w "
        "WHERE w.id=ws.warehouse_id)) AND EXISTS(SELECT 1 FROM warehouses w JOIN item_branches wb "
        "ON wb.branch_id=w.branch_id WHERE w.id=ws.warehouse_id AND wb.item_id=ws.item_id) "
        "ORDER BY p.name, p.id")
                            .arg(totalStock, stockValue, scope, itemFilter, binFilter);
    binds << readable;

    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, sql, binds))
        return {};
    QList<QVariantMap> rows;
    QHash<int, qsizetype> rowOfItem;
    while (q.next()) {
        const int itemId = q.value(0).toInt();
        auto found = rowOfItem.constFind(itemId);
        if (found == rowOfItem.constEnd()) {
            const double total = q.value(5).toDouble();
            QVariantMap spread;
            for (const QString& column : std::as_const(columns))
                spread.insert(column, 0.0);
            rows.append(QVariantMap{{QStringLiteral("item_id"), itemId},
                                    {QStringLiteral("item_code"), q.value(1)},
                                    {QStringLiteral("name"), q.value(2)},
                                    {QStringLiteral("sku"), q.value(3)},
                                    {QStringLiteral("min_stock"), q.value(4)},
                                    {QStringLiteral("purchase_price"),
                                     total == 0.0 ? 0.0 : q.value(6).toDouble() / total},
                                    {QStringLiteral("total_stock"), total},
                                    {QStringLiteral("warehouses"), spread}});
            found = rowOfItem.insert(itemId, rows.size() - 1);
        }
        if (q.value(7).isNull())
            continue;
        QVariantMap& row = rows[*found];
        QVariantMap spread = row.value(QStringLiteral("warehouses")).toMap();
        spread.insert(QString::number(q.value(7).toInt()), q.value(8).toDouble());
        row.insert(QStringLiteral("warehouses"), spread);
    }
    return rows;
}
