// The batch side of the shop's own stock adjustments: the Stock Adjustment page (and the
// companion) post through the data layer, which reaches a medicine's batches here inside
// the adjustment's transaction, after the item's own stock moved.

#include "pharmacy/pharmacyservice.h"

#include "pharmacy/pharmacyservice_p.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace Pharmacy {

namespace {

bool refuseWith(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

QString shortestQtyText(double qty)
{
    return QString::number(qty, 'g', QLocale::FloatingPointShortest);
}

// A count that comes up short because stock was damaged, expired or written off keeps
// the units in the batch's damaged bucket, where the pharmacy's damage figures find them.
bool writesOffAsDamaged(const QString& reason)
{
    const QString lower = reason.toLower();
    return lower.contains(QLatin1String("damage")) || lower.contains(QLatin1String("expire"))
        || lower.contains(QLatin1String("write"));
}

} // namespace

bool PharmacyService::bookAdjustmentLine(const QString& adjustmentNo, int itemId, const QString& itemName,
                                         double signedQty, int warehouseId, qint64 batchId, const QString& reason,
                                         QString* err)
{
    if (!std::isfinite(signedQty) || std::fabs(signedQty) <= kBatchQtyZero)
        return true;
    QString e;
    if (!ensureReady(&e))
        return refuseWith(err, e);
    const int wh = warehouseId > 0 ? warehouseId : mainWarehouse();
    if (wh < 1)
        return refuseWith(err, QStringLiteral("No warehouse available"));
    const int branch = ServiceDetail::currentBranch();
    const std::unique_ptr<StockEngine> engine = makeEngine(false);
    QSqlQuery q(db());

    if (batchId > 0) {
        q.prepare(QStringLiteral("SELECT b.batch_no, COALESCE(s.qty_good,0) FROM medicine_batches b LEFT JOIN "
                                 "batch_warehouse_stock s ON s.batch_id=b.id AND s.warehouse_id=? "
                                 "WHERE b.id=? AND b.item_id=?"));
        q.addBindValue(wh);
        q.addBindValue(batchId);
        q.addBindValue(itemId);
        if (!q.exec() || !q.next())
            return refuseWith(err, QStringLiteral("%1: Batch not found").arg(itemName));
        const QString batchNo = q.value(0).toString();
        const double good = q.value(1).toDouble();
        q.finish();
        if (signedQty < 0 && -signedQty > good + kBatchQtyZero)
            return refuseWith(err, QStringLiteral("Batch %1 has only %2 available").arg(batchNo, shortestQtyText(good)));
        if (!engine->adjustForDocument(batchId, wh, signedQty, writesOffAsDamaged(reason), adjustmentNo, reason))
            return refuseWith(err, itemName + QStringLiteral(": ") + engine->lastError());
        noteBatchesMoved();
        return true;
    }

    if (signedQty > 0) {
        // Stock found goes into the batch that lasts longest on the branch's shelf; a
        // medicine without one has no batch and expiry to give it.
        q.prepare(QStringLiteral("SELECT b.id FROM medicine_batches b WHERE b.item_id=? AND b.status='Active' "
                                 "AND EXISTS(SELECT 1 FROM batch_warehouse_stock s WHERE s.batch_id=b.id "
                                 "AND s.branch_id=?) ORDER BY b.expiry_date DESC, b.id DESC LIMIT 1"));
        q.addBindValue(itemId);
        q.addBindValue(branch);
        if (!q.exec())
            return refuseWith(err, q.lastError().text());
        if (!q.next())
            return refuseWith(err, QStringLiteral("%1 has no batch to take this stock. Receive it under Batches > "
                                                  "Opening Stock with its Batch No and Expiry Date.")
                                       .arg(itemName));
        const qint64 target = q.value(0).toLongLong();
        q.finish();
        if (!engine->adjustForDocument(target, wh, signedQty, false, adjustmentNo, reason))
            return refuseWith(err, itemName + QStringLiteral(": ") + engine->lastError());
        noteBatchesMoved();
        return true;
    }

    // A decrease takes the batches earliest expiry first, expired ones included: a count
    // or a write-off removes what is really gone, sellable or not.
    struct Held
    {
        qint64 id;
        double good;
    };
    QList<Held> held;
    q.prepare(QStringLiteral("SELECT b.id, s.qty_good FROM medicine_batches b JOIN batch_warehouse_stock s "
                             "ON s.batch_id=b.id AND s.warehouse_id=? WHERE b.item_id=? AND s.qty_good>? "
                             "ORDER BY b.expiry_date, b.id"));
    q.addBindValue(wh);
    q.addBindValue(itemId);
    q.addBindValue(kBatchQtyZero);
    if (!q.exec())
        return refuseWith(err, q.lastError().text());
    while (q.next())
        held.append({q.value(0).toLongLong(), q.value(1).toDouble()});
    q.finish();
    const bool damaged = writesOffAsDamaged(reason);
    double left = -signedQty;
    bool moved = false;
    for (const Held& batch : std::as_const(held)) {
        if (left <= kBatchQtyZero)
            break;
        const double take = std::min(left, batch.good);
        if (!engine->adjustForDocument(batch.id, wh, -take, damaged, adjustmentNo, reason))
            return refuseWith(err, itemName + QStringLiteral(": ") + engine->lastError());
        left -= take;
        moved = true;
    }
    // What the batches lack came from stock kept outside any batch, which the posting has
    // already checked the item holds.
    if (moved)
        noteBatchesMoved();
    return true;
}

bool PharmacyService::reverseAdjustmentLines(const QString& adjustmentNo, int itemId, QString* err)
{
    QString e;
    if (!ensureReady(&e))
        return refuseWith(err, e);
    const std::unique_ptr<StockEngine> engine = makeEngine(false);
    if (!engine->reverseAdjustment(adjustmentNo, itemId))
        return refuseWith(err, engine->lastError());
    noteBatchesMoved();
    return true;
}

} // namespace Pharmacy
