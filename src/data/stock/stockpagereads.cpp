#include "data/stock/stockpagereads.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/searchfolds.h"
#include "data/databasemanager.h"
#include "data/stock/stockvalue.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace StockPageReads {

StockStatement warehouseStockStatement(const StockQuery& query)
{
    DatabaseManager& db = DatabaseManager::instance();
    StockStatement out;

    // The warehouses in scope are few; they are decided here once, with the same rules
    // as the whole-list reads, and the statement only walks the items.
    QVariantList warehouses;
    if (query.warehouseId > 0) {
        if (!db.canAccessWarehouse(query.warehouseId, false, nullptr))
            return out;
        warehouses << query.warehouseId;
    } else {
        if (query.view == StockView::OutOfStock)
            return out;
        // One read: the warehouse list already keeps to the branch scope (the selected
        // branch, or every live branch for an owner or admin in All Branches mode); what is
        // left of the warehouse rule is the branch right, asked once per branch.
        const BranchContext& ctx = BranchContext::instance();
        QHash<int, bool> branchAllowed;
        for (const QVariantMap& w : db.getAllWarehouses(true)) {
            const int branch = w.value(QStringLiteral("branch_id")).toInt();
            auto allowed = branchAllowed.constFind(branch);
            if (allowed == branchAllowed.constEnd())
                allowed = branchAllowed.insert(branch, ctx.canAccessBranch(branch));
            if (*allowed)
                warehouses << w.value(QStringLiteral("id")).toInt();
        }
    }
    if (warehouses.isEmpty())
        return out;

    QString marks;
    for (qsizetype i = 0; i < warehouses.size(); ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    out.binds = warehouses;
    QString where;
    // The out-of-stock view lists a chosen warehouse even when it is inactive, as the
    // whole-list read does; the other views only active warehouses.
    if (query.view != StockView::OutOfStock)
        where += QStringLiteral(" AND +w.is_active=1");
    const QString search = query.search.trimmed();
    if (!search.isEmpty()) {
        where += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' "
                                "OR i.item_code LIKE ? ESCAPE '\\'");
        const QString pattern = StockSql::likeContains(search);
        out.binds << pattern << pattern << pattern;
        // A name with letters outside ASCII in another case.
        QSqlDatabase folds = DatabaseManager::instance().database();
        where += SearchFolds::orFoldedName(folds, SearchFolds::Kind::Items, QStringLiteral("i"), search, &out.binds)
            + QLatin1Char(')');
    }
    if (query.view == StockView::LowStock)
        where += QStringLiteral(" AND i.min_stock>0 AND COALESCE(ws.qty,0)<=i.min_stock");
    else if (query.view == StockView::OutOfStock)
        where += QStringLiteral(" AND COALESCE(ws.qty,0)<=0");

    // CROSS JOIN keeps the items as the outer loop, so the name index hands them over in
    // order and LIMIT ends the walk; only the few warehouses of one item are sorted. The
    // index is named: once the shop's statistics are gathered the planner prefers to read
    // every item off the smaller is_active index and sort them all (90 ms for a page of
    // 50,000 items instead of 0.3).
    out.fromWhere = QStringLiteral(
        "FROM items i INDEXED BY idx_items_name CROSS JOIN warehouses w CROSS JOIN item_branches ib "
        "LEFT JOIN item_warehouse_stock ws ON ws.item_id=i.id AND ws.warehouse_id=w.id "
        "AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=w.branch_id) "
        "WHERE +i.is_active=1 AND w.id IN (%1) AND ib.item_id=i.id AND ib.branch_id=w.branch_id%2")
                        .arg(marks, where);
    out.orderBy = QStringLiteral("ORDER BY i.name, i.id, w.is_main DESC, w.name, w.id");
    out.ok = true;
    return out;
}

QList<QVariantMap> warehouseStock(const StockQuery& query, int limit, int offset)
{
    if (limit == 0)
        return {};
    StockStatement statement = warehouseStockStatement(query);
    if (!statement.ok)
        return {};
    statement.binds << (limit < 0 ? -1 : limit) << qMax(0, offset);
    const QString sql = QStringLiteral(
        "SELECT i.id AS item_id, i.item_code, i.name, i.sku, i.min_stock, ib.purchase_price, ib.sale_price, "
        "COALESCE(ws.qty,0) AS qty, w.id AS warehouse_id, w.name AS warehouse_name, "
        "%3 AS stock_value, %4 AS unit_cost, "
        "(SELECT COALESCE(NULLIF(TRIM(u.short_name),''), u.name, '') FROM units u WHERE u.id=i.unit_id) AS unit_short, "
        "i.conversion_rate, (SELECT COALESCE(NULLIF(TRIM(u.short_name),''), u.name, '') FROM units u "
        "WHERE u.id=i.secondary_unit_id) AS secondary_unit_short %1 %2 LIMIT ? OFFSET ?")
                            .arg(statement.fromWhere, statement.orderBy,
                                 // The bin's stock as the sheet values it: a medicine's good units at what their batches
                                 // cost, each size at its own.
                                 StockValue::heldSql(DatabaseManager::instance().database(), QStringLiteral("ws.qty"),
                                                          QStringLiteral("i.id"), QStringLiteral("ib.branch_id"),
                                                          QStringLiteral("ib.purchase_price"), QStringLiteral("w.id")),
                                 StockValue::unitCostSql(DatabaseManager::instance().database(), QStringLiteral("ws.qty"),
                                                             QStringLiteral("i.id"), QStringLiteral("ib.branch_id"),
                                                             QStringLiteral("ib.purchase_price"), QStringLiteral("w.id")));
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, statement.binds)) {
        qWarning() << "Warehouse stock page:" << q.lastError().text();
        return {};
    }
    return StockSql::allRows(q);
}

bool adjustmentNumberInUse(const QString& adjustmentNo)
{
    if (adjustmentNo.trimmed().isEmpty())
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    return StockSql::run(q, QStringLiteral("SELECT 1 FROM stock_adjustments WHERE adjustment_no=? LIMIT 1"),
                         {adjustmentNo.trimmed()})
        && q.next();
}

} // namespace StockPageReads
