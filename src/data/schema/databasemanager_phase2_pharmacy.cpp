// Pharmacy steps of the inventory completion: batch rows take the branch of their
// warehouse, and legacy batches keep, per branch, only the purchase price and MRP that
// the branch's own stock, movements and purchases prove.

#include "data/schema/databasemanager_phase2.h"

#include "data/branches/branchnaturalkey.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

using BranchSchema::phase2AddColumn;
using BranchSchema::phase2ColumnExists;
using BranchSchema::phase2TableExists;

namespace {

// Quantities within this of each other are the same stock.
constexpr double kQuantityTolerance = 0.0001;

// The pair that a legacy price is worked out for: one batch can be stocked in several branches,
// and each of them gets its own figures.
struct BatchBranch
{
    qint64 batchId = 0;
    int branchId = 0;
};

// Binds batch and branch and runs; false when it fails or yields no row.
bool runForPair(QSqlQuery& q, const BatchBranch& pair)
{
    // The statements passed in must have exactly two placeholders, batch first and branch second.
    // On success the query stands on its first row, and the caller reads it and then calls finish.
    // All three users select aggregates without GROUP BY, which yield a row even when nothing
    // matches, so false there means a failed read.
    q.addBindValue(pair.batchId);
    q.addBindValue(pair.branchId);
    return q.exec() && q.next();
}

} // namespace

namespace Phase2Inventory {

bool mapPharmacyBatchOwnership(QSqlDatabase db, QString* message)
{
    for (const char* name : {"batch_warehouse_stock", "medicine_batch_movements", "sale_line_batches"}) {
        const QString table = QLatin1String(name);
        if (!phase2AddColumn(db, table, QStringLiteral("branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")))
            return failWith(message, QStringLiteral("Could not add %1.branch_id: %2").arg(table, db.lastError().text()));
        // Without a warehouse there is nothing to take a branch from, so such a table keeps its
        // rows as they are.
        if (!phase2TableExists(db, table) || !phase2ColumnExists(db, table, QStringLiteral("warehouse_id")))
            continue;
        QSqlQuery q(db);
        // A row in warehouse 4 of branch 2 gets branch 2. The EXISTS test leaves out rows whose
        // warehouse is missing or unowned; without it the subquery could give NULL for them, which
        // the NOT NULL column refuses. Rows that already have a branch are not touched.
        if (!q.exec(QStringLiteral("UPDATE %1 SET branch_id=(SELECT w.branch_id FROM warehouses w "
                                   "WHERE w.id=%1.warehouse_id) WHERE COALESCE(branch_id,0)=0 AND "
                                   "EXISTS(SELECT 1 FROM warehouses w WHERE w.id=%1.warehouse_id "
                                   "AND COALESCE(w.branch_id,0)>0)")
                        .arg(table)))
            return failWith(message,
                            QStringLiteral("Could not map %1 ownership from its warehouse: %2").arg(table, q.lastError().text()));
    }
    return true;
}

// Works through every batch and branch pair that has a stock row, proves purchase price and MRP
// independently of each other, and stores what it could prove. A database without the batch tables
// has nothing to preserve and succeeds.
bool preserveLegacyPharmacyValuation(QSqlDatabase db, QString* message)
{
    for (const char* table : {"medicine_batches", "medicine_batch_movements", "batch_warehouse_stock"}) {
        if (!phase2TableExists(db, QLatin1String(table)))
            return true;
    }

    QList<BatchBranch> candidates;
    {
        QSqlQuery q(db);
        // DISTINCT makes one pair of a batch that lies in several warehouses of the same branch;
        // the stock query then sums over all of them.
        if (!q.exec(QStringLiteral("SELECT DISTINCT b.id,w.branch_id FROM medicine_batches b "
                                   "JOIN batch_warehouse_stock s ON s.batch_id=b.id "
                                   "JOIN warehouses w ON w.id=s.warehouse_id WHERE w.branch_id>0")))
            return failWith(message,
                            QStringLiteral("Could not inspect legacy pharmacy valuation: %1").arg(q.lastError().text()));
        while (q.next())
            candidates.append({q.value(0).toLongLong(), q.value(1).toInt()});
    }
    if (candidates.isEmpty())
        return true;

    // The branch of stock, movements and purchases is always that of their warehouse or
    // purchase, never the rows' own branch column, which older builds left unset.
    QSqlQuery stock(db);
    stock.prepare(QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s "
                                 "JOIN warehouses w ON w.id=s.warehouse_id WHERE s.batch_id=? AND w.branch_id=?"));
    QSqlQuery ledger(db);
    ledger.prepare(QStringLiteral(
        "SELECT COALESCE(SUM(m.qty_delta),0),COALESCE(SUM(m.qty_delta*m.unit_cost),0),"
        "COALESCE(SUM(CASE WHEN m.unit_cost<0 THEN 1 ELSE 0 END),0) FROM medicine_batch_movements m "
        "JOIN warehouses w ON w.id=m.warehouse_id WHERE m.batch_id=? AND w.branch_id=? AND m.bucket='good'"));
    QSqlQuery mrps(db);
    // Prices are compared after rounding to four decimals, so 12.5 and 12.50001 count as one
    // price, while 12.5 and 13 count as two and prove nothing.
    mrps.prepare(QStringLiteral("SELECT COUNT(DISTINCT ROUND(pl.mrp,4)),MIN(pl.mrp) FROM purchase_lines pl "
                                "JOIN purchases p ON p.purchase_id=pl.purchase_id "
                                "WHERE pl.batch_id=? AND p.branch_id=? AND COALESCE(pl.mrp,0)>0"));
    QSqlQuery keep(db);
    // A price row that already exists for the pair wins; OR IGNORE drops the new one without an
    // error.
    keep.prepare(QStringLiteral("INSERT OR IGNORE INTO medicine_batch_branch_prices(batch_id,branch_id,"
                                "purchase_price,mrp) VALUES(?,?,?,?)"));

    const QStringList priceTable = {QStringLiteral("medicine_batch_branch_prices")};
    // Taken before the first insert, so that references already broken in the price table are not
    // blamed on this step.
    QSet<QString> brokenBefore;
    QString error;
    if (!BranchSchema::foreignKeyViolations(db, priceTable, &brokenBefore, &error))
        return failWith(message, QStringLiteral("Could not preserve verified legacy pharmacy valuation: %1").arg(error));

    // A typed null: it is bound as SQL NULL, and isNull tells it apart from a proven price of 0.
    const QVariant unknown{QMetaType::fromType<double>()};
    for (const BatchBranch& pair : std::as_const(candidates)) {
        if (!runForPair(stock, pair))
            return failWith(message,
                            QStringLiteral("Could not read legacy pharmacy stock: %1").arg(stock.lastError().text()));
        const double onHand = stock.value(0).toDouble();
        stock.finish();

        if (!runForPair(ledger, pair))
            return failWith(message, QStringLiteral("Could not verify legacy pharmacy movement cost: %1")
                                         .arg(ledger.lastError().text()));
        const double ledgerQty = ledger.value(0).toDouble();
        const double ledgerValue = ledger.value(1).toDouble();
        const qint64 negativeCosts = ledger.value(2).toLongLong();
        ledger.finish();

        // A cost is proven only when the good-bucket ledger accounts for exactly the stock
        // on hand and no movement carries a negative cost.
        QVariant purchasePrice = unknown;
        // Example: movements of +10 at 5, +10 at 7 and -5 at 6 come to 15 units worth 50 + 70 - 30
        // = 90, so with 15 on hand the price is 6. With 14 on hand it stays unknown. Requiring
        // more than the tolerance also keeps the division away from zero.
        if (onHand > kQuantityTolerance && ledgerQty > kQuantityTolerance
            && std::abs(onHand - ledgerQty) < kQuantityTolerance && negativeCosts == 0)
            purchasePrice = ledgerValue / ledgerQty;

        if (!runForPair(mrps, pair))
            return failWith(message,
                            QStringLiteral("Could not verify legacy pharmacy MRP: %1").arg(mrps.lastError().text()));
        QVariant mrp = unknown;
        if (mrps.value(0).toLongLong() == 1)
            mrp = mrps.value(1).toDouble();
        mrps.finish();

        // With neither price proven no row is written; with one proven, the other is stored as
        // NULL.
        if (purchasePrice.isNull() && mrp.isNull())
            continue;
        keep.addBindValue(pair.batchId);
        keep.addBindValue(pair.branchId);
        keep.addBindValue(purchasePrice);
        keep.addBindValue(mrp);
        if (!keep.exec())
            return failWith(message, QStringLiteral("Could not preserve verified legacy pharmacy valuation: %1")
                                         .arg(keep.lastError().text()));
    }

    // A price row of a branch that does not exist must not be kept.
    QSet<QString> brokenAfter;
    if (!BranchSchema::foreignKeyViolations(db, priceTable, &brokenAfter, &error))
        return failWith(message, QStringLiteral("Could not preserve verified legacy pharmacy valuation: %1").arg(error));
    // The loop only inserts, so a larger set than before can only come from its own rows.
    // Returning false makes the caller roll all of them back.
    if (brokenAfter.size() > brokenBefore.size())
        return failWith(message,
                        QStringLiteral("Could not preserve verified legacy pharmacy valuation: FOREIGN KEY constraint failed"));
    return true;
}

} // namespace Phase2Inventory
