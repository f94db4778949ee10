/*
 * Reads completed production runs back from the database, either as one row per product or as a
 * single product's newest outputs. Both queries join output rows to their runs and keep those with
 * status Completed in the given branch. The product list also joins in the branch's stock and its
 * value, from which the average cost is worked out in C++; the batch list is passed on as stored.
 */
#include "data/manufacturing/mfgfinished.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/stock/stocksql.h"
#include "data/stock/stockvalue.h"

#include <QSqlError>
#include <QSqlQuery>

namespace MfgFinished {

bool products(int branchId, const QString& search, QList<Product>* out, QString* err)
{
    out->clear();
    const QString text = search.trimmed();
    // One pass over the branch's completed output rows groups them by product; the name,
    // unit and stock figures are then read once per product. The stock is valued as the
    // stock report and the balance sheet value it: at the branch's moving average cost, a
    // medicine's good units at their batches' cost, each size at its own; the goods bought
    // before a run cost what they cost, not what the run's units did.
    const QSqlDatabase db = DatabaseManager::instance().database();
    // The inner query g sums the runs per product; last_id, the highest output id, picks the row
    // that gives the name and unit. The LEFT JOINs keep a product without a stock row, its
    // quantity read as 0. A purchase price of 0 counts as none, so column 5 falls back to cost
    // over output: 300 for 120 made gives 2.5.
    QString sql = QStringLiteral(
        "SELECT g.product_id, COALESCE(lo.product_name,''), COALESCE(lo.unit,''), g.produced, "
        "COALESCE(bs.qty,0), "
        "COALESCE(NULLIF(ib.purchase_price,0), CASE WHEN g.produced>0 THEN g.cost/g.produced ELSE 0 END), g.last_date, "
        "COALESCE((SELECT MIN(b.expiry_date) FROM item_batches b WHERE b.item_id=g.product_id "
        "AND b.branch_id=:branch AND b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>''),''), "
        "g.batches, COALESCE((SELECT i.sale_price FROM items i WHERE i.id=g.product_id),0), %1 "
        "FROM (SELECT o.product_id, SUM(o.output_qty) AS produced, SUM(o.line_cost) AS cost, "
        "COALESCE(MAX(p.production_date),'') AS last_date, COUNT(DISTINCT p.id) AS batches, MAX(o.id) AS last_id "
        "FROM mfg_production_outputs o JOIN mfg_productions p ON p.id=o.production_id "
        "WHERE p.status='Completed' AND p.branch_id=:branch GROUP BY o.product_id) g "
        "JOIN mfg_production_outputs lo ON lo.id=g.last_id "
        "LEFT JOIN item_branches ib ON ib.item_id=g.product_id AND ib.branch_id=:branch "
        "LEFT JOIN item_branch_stock bs ON bs.item_id=g.product_id AND bs.branch_id=:branch ")
                      .arg(StockValue::heldSql(db, QStringLiteral("bs.qty"), QStringLiteral("g.product_id"),
                                               QStringLiteral(":branch"), QStringLiteral("ib.purchase_price")));
    // The filter stands outside the grouping, so it drops whole products and never changes a sum;
    // a product's older name doesn't match.
    if (!text.isEmpty())
        sql += QStringLiteral("WHERE (lo.product_name LIKE :pattern ESCAPE '\\' OR CAST(g.product_id AS TEXT) LIKE "
                              ":pattern ESCAPE '\\' OR COALESCE(lo.unit,'') LIKE :pattern ESCAPE '\\') ");
    sql += QStringLiteral("ORDER BY lo.product_name COLLATE NOCASE, g.product_id");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":branch"), branchId);
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":pattern"), StockSql::likeContains(text));
    if (!q.exec())
        return DataErrors::fail(err, q.lastError().text());
    while (q.next()) {
        Product p;
        p.id = q.value(0).toInt();
        p.name = q.value(1).toString();
        p.unit = q.value(2).toString();
        p.produced = q.value(3).toDouble();
        p.available = q.value(4).toDouble();
        p.stockValue = q.value(10).toDouble();
        // Stock worth 50 over 12.5 units gives 4 each. At or below the threshold there is no
        // quantity to divide by, and column 5 stands in.
        p.averageCost = p.available > 0.000001 ? p.stockValue / p.available : q.value(5).toDouble();
        p.lastDate = q.value(6).toString();
        p.expiry = q.value(7).toString();
        p.batches = q.value(8).toInt();
        p.salePrice = q.value(9).toDouble();
        out->append(p);
    }
    return true;
}

bool recentBatches(int productId, int branchId, QList<Batch>* out)
{
    out->clear();
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // LIMIT counts output rows, so a run that made the product in two rows takes two of the eight;
    // the run id orders runs of one date.
    q.prepare(QStringLiteral("SELECT p.production_no, p.production_date, o.output_qty, o.unit_cost, o.line_cost "
                             "FROM mfg_production_outputs o JOIN mfg_productions p ON p.id=o.production_id "
                             "WHERE o.product_id=? AND p.status='Completed' AND p.branch_id=? "
                             "ORDER BY p.production_date DESC, p.id DESC LIMIT 8"));
    q.addBindValue(productId);
    q.addBindValue(branchId);
    if (!q.exec())
        return false;
    // Filled by position: the selected columns must keep the order of Batch's fields.
    while (q.next())
        out->append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), q.value(3).toDouble(),
                     q.value(4).toDouble()});
    return true;
}

} // namespace MfgFinished
