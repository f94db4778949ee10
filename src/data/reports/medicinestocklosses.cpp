#include "data/reports/medicinestocklosses.h"

#include "data/stock/sellablestock.h"

#include <QSqlQuery>

namespace MedicineStockLosses {

QString soldBeyondRowsSql(const QString& movementScope)
{
    // What a count of a batch (Batch & Expiry's Adjust quantity) took off as sold beyond
    // another batch, at the batch's cost.
    const QString counted =
        QStringLiteral("SELECT mbm.created_at AS day, mbm.item_id AS item_id, mbm.warehouse_id AS warehouse_id, "
                       "NULL AS conflict_id, -mbm.qty_delta * COALESCE(mbm.unit_cost,0) AS v FROM "
                       "medicine_batch_movements mbm WHERE mbm.ref_type = 'ADJUSTMENT' AND mbm.bucket = 'good' "
                       "AND mbm.movement_type = '%1'%2")
            .arg(QLatin1String(SellableStock::kSoldBeyond), movementScope);
    // What a movement took beyond its batch, at the cost it was booked at.
    const QString booked =
        QStringLiteral("SELECT mbm.created_at, mbm.item_id, mbm.warehouse_id, c.id, -COALESCE(c.shortfall_qty,0) * "
                       "COALESCE(mbm.unit_cost,0) FROM "
                       "pharmacy_stock_conflicts c JOIN medicine_batch_movements mbm ON mbm.movement_uuid = c.movement_uuid "
                       "WHERE c.bucket = 'good' AND c.item_id > 0 AND c.warehouse_id > 0%1")
            .arg(movementScope);
    // What of the medicine's good units in the warehouse went with them (its batches' value
    // beyond what the medicine holds of them), and what was sold beyond all it had left, at
    // its price there: on the day of the last such sale.
    const QString item = QStringLiteral("mbm.item_id");
    const QString warehouse = QStringLiteral("mbm.warehouse_id");
    const QString wentWith =
        QStringLiteral("(SELECT TOTAL((s.qty_good - %1) * %2) FROM medicine_batches b JOIN batch_warehouse_stock s "
                       "ON s.batch_id = b.id JOIN item_branches ib ON ib.item_id = b.item_id AND ib.branch_id = s.branch_id "
                       "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id = b.id AND bp.branch_id = s.branch_id "
                       "WHERE b.item_id = %3 AND s.warehouse_id = %4 AND s.qty_good > 0)")
            .arg(SellableStock::heldQty(), SellableStock::unitValue(QStringLiteral("ib.purchase_price")), item, warehouse);
    const QString beyondAll =
        QStringLiteral("(MAX(0, %1 - %2) * COALESCE((SELECT ib.purchase_price FROM item_branches ib WHERE "
                       "ib.item_id = %3 AND ib.branch_id = mbm.branch_id), 0))")
            .arg(SellableStock::soldBeyond(item, warehouse), SellableStock::goodInWarehouse(item, warehouse), item);
    const QString takenFromWhatIsLeft =
        QStringLiteral("SELECT MAX(mbm.created_at), mbm.item_id, mbm.warehouse_id, NULL, %1 + %2 FROM "
                       "pharmacy_stock_conflicts c JOIN "
                       "medicine_batch_movements mbm ON mbm.movement_uuid = c.movement_uuid WHERE c.bucket = 'good' AND "
                       "c.item_id > 0 AND c.warehouse_id > 0%3 GROUP BY mbm.item_id, mbm.warehouse_id")
            .arg(wentWith, beyondAll, movementScope);
    return counted + QStringLiteral(" UNION ALL ") + booked + QStringLiteral(" UNION ALL ") + takenFromWhatIsLeft;
}

QString soldBeyondByItemSql(const QString& movementScope)
{
    return QStringLiteral("SELECT sb.item_id AS item_id, TOTAL(sb.v) AS v FROM (%1) sb WHERE sb.day >= ? AND sb.day < ? "
                          "GROUP BY sb.item_id")
        .arg(soldBeyondRowsSql(movementScope));
}

QString soldBeyondBySaleSql()
{
    // A conflict's own row (what its movement took beyond the batch, taken back) is its
    // sale's; what the units came off and what a count found of them is shared by every sale
    // sold beyond the medicine's batches in that warehouse, by the units each took beyond.
    return QStringLiteral(
               "SELECT sb.day AS day, sb.item_id AS item_id, m.ref_id AS sale_id, CASE WHEN sb.conflict_id IS NULL "
               "THEN sb.v * COALESCE(c.shortfall_qty,0) / t.total ELSE sb.v END AS v FROM (%1) sb "
               "JOIN pharmacy_stock_conflicts c ON c.bucket = 'good' AND c.item_id = sb.item_id AND "
               "c.warehouse_id = sb.warehouse_id AND (sb.conflict_id IS NULL OR c.id = sb.conflict_id) "
               "JOIN (SELECT x.item_id AS item_id, x.warehouse_id AS warehouse_id, TOTAL(x.shortfall_qty) AS total "
               "FROM pharmacy_stock_conflicts x WHERE x.bucket = 'good' AND x.item_id > 0 AND x.warehouse_id > 0 "
               "GROUP BY x.item_id, x.warehouse_id) t ON t.item_id = c.item_id AND t.warehouse_id = c.warehouse_id "
               "AND t.total <> 0 JOIN medicine_batch_movements m ON m.movement_uuid = c.movement_uuid AND "
               "m.ref_type = 'SALE' WHERE sb.day >= ? AND sb.day < ?")
        .arg(soldBeyondRowsSql(QString()));
}

QString soldBeyondOfSalesSql()
{
    return QStringLiteral("SELECT sb.sale_id AS sale_id, TOTAL(sb.v) AS v FROM (%1) sb GROUP BY sb.sale_id")
        .arg(soldBeyondBySaleSql());
}

bool anySoldBeyond(const QSqlDatabase& db)
{
    if (!SellableStock::batchesKept(db))
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT EXISTS(SELECT 1 FROM pharmacy_stock_conflicts WHERE bucket = 'good' AND "
                                 "item_id > 0)"))
        && q.next() && q.value(0).toBool();
}

QString rowsSql(const QString& movementScope)
{
    // A count of a batch: what it found short (a loss at the batch's cost) or over.
    const QString counted =
        QStringLiteral("SELECT mbm.created_at AS day, -mbm.qty_delta * COALESCE(mbm.unit_cost,0) AS v FROM "
                       "medicine_batch_movements mbm WHERE mbm.ref_type = 'ADJUSTMENT' AND mbm.bucket = 'good' AND "
                       "mbm.movement_type = 'ADJUSTMENT'%1")
            .arg(movementScope);
    return counted + QStringLiteral(" UNION ALL SELECT sb.day, sb.v FROM (%1) sb").arg(soldBeyondRowsSql(movementScope));
}

} // namespace MedicineStockLosses
