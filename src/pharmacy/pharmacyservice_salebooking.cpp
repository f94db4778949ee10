// The batch side of the shop's own sale postings: every screen that saves a sale (the
// invoice form, an order turned into a sale, an installment, the companion, an exchange,
// the point of sale) reaches its medicine batches here, inside the sale's transaction.

#include "pharmacy/pharmacyservice.h"

#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/businessmode.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice_p.h"

#include <QMetaObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Pharmacy {

namespace {

bool failBooking(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

// A kept statement: a sale asks this once per line.
bool isMedicineItem(const QSqlDatabase& db, int itemId)
{
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=?"));
    q.addBindValue(itemId);
    const bool found = q.exec() && q.next();
    q.finish();
    return found;
}

bool saleHoldsBatches(const QSqlDatabase& db, const QString& saleId)
{
    if (!tableExists(db, QStringLiteral("sale_line_batches")))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sale_line_batches WHERE sale_id=? LIMIT 1"));
    q.addBindValue(saleId);
    return q.exec() && q.next();
}

bool businessSellsMedicine(const QSqlDatabase& db)
{
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT value FROM settings WHERE key='business_mode'"));
    const QString mode = q.exec() && q.next() ? q.value(0).toString() : QString();
    q.finish();
    return hasPharmacyFeatures(modeFromString(mode));
}

} // namespace

bool PharmacyService::bookSaleLines(const QString& saleId, bool replacing, const QList<SaleLineBooking>& lines,
                                    QString* err, QHash<qint64, double>* lineCosts)
{
    QString why;
    const bool booked = bookSaleLinesImpl(saleId, replacing, lines, &why, lineCosts);
    if (!booked && m_postingSale)
        m_bookingError = why;
    if (!booked && err)
        *err = why;
    return booked;
}

bool PharmacyService::bookSaleLinesImpl(const QString& saleId, bool replacing, const QList<SaleLineBooking>& lines,
                                        QString* err, QHash<qint64, double>* lineCosts)
{
    const QSqlDatabase database = db();
    // A line that names its batches takes them whatever the shop is; the others are
    // medicines only where the shop sells medicine.
    const bool medicineShop = businessSellsMedicine(database);
    QList<const SaleLineBooking*> medicines;
    for (const SaleLineBooking& line : lines) {
        if (line.qty > kBatchQtyZero
            && (!line.picks.isEmpty() || (medicineShop && isMedicineItem(database, line.itemId))))
            medicines.append(&line);
    }
    const bool held = replacing && saleHoldsBatches(database, saleId);
    if (medicines.isEmpty() && !held)
        return true;
    QString e;
    if (!ensureReady(&e))
        return failBooking(err, e);
    const std::unique_ptr<StockEngine> engine = makeEngine(false);
    if (held && !engine->reverseSale(saleId))
        return failBooking(err, engine->lastError());
    // Lines with their batches named go first, so the lines left to the earliest expiry
    // find what those took already gone.
    std::stable_partition(medicines.begin(), medicines.end(),
                          [](const SaleLineBooking* line) { return !line->picks.isEmpty(); });
    int mainWh = 0;
    for (const SaleLineBooking* line : std::as_const(medicines)) {
        int wh = line->warehouseId;
        if (wh < 1) {
            if (mainWh < 1)
                mainWh = mainWarehouse();
            wh = mainWh;
        }
        if (wh < 1)
            return failBooking(err, QStringLiteral("No warehouse available"));
        QList<Allocation> allocs;
        QList<ManualPick> picks;
        double picked = 0;
        for (const auto& pick : line->picks) {
            picks.append({pick.first, pick.second});
            picked += pick.second;
        }
        const bool allocated = picks.isEmpty() ? engine->allocate(line->itemId, wh, line->qty, &allocs)
                                               : engine->allocateManual(line->itemId, wh, picks, &allocs);
        // The sale has taken this line off the item's stock already; what lies in no batch is
        // counted as it was before.
        if (!allocated)
            return failBooking(err, allocationRefusal(line->itemId, engine->lastError(), line->qty));
        if (!picks.isEmpty() && std::fabs(picked - line->qty) > 1e-4 + 1e-9)
            return failBooking(err, line->itemName + QStringLiteral(": ")
                                        + QStringLiteral("Manual batch quantities must add up to the line quantity"));
        if (!engine->commitSale(saleId, line->saleLineId, line->itemId, wh, allocs, line->unitPrice))
            return failBooking(err, line->itemName + QStringLiteral(": ") + engine->lastError());
        // The line costs what the batches it took cost, each by what it gave.
        if (lineCosts && line->saleLineId > 0) {
            QSqlQuery cost(database);
            cost.prepare(QStringLiteral("SELECT TOTAL(qty*unit_cost), TOTAL(qty) FROM sale_line_batches "
                                        "WHERE sale_id=? AND sale_line_id=?"));
            cost.addBindValue(saleId);
            cost.addBindValue(line->saleLineId);
            if (!cost.exec() || !cost.next())
                return failBooking(err, line->itemName + QStringLiteral(": ") + cost.lastError().text());
            if (cost.value(1).toDouble() > kBatchQtyZero)
                lineCosts->insert(line->saleLineId, cost.value(0).toDouble() / cost.value(1).toDouble());
        }
    }
    noteBatchesMoved();
    return true;
}

void PharmacyService::noteBatchesMoved()
{
    if (m_postingSale)
        return;
    // Queued: the posting's transaction is still open, and a page that reads the batches
    // at once would see them before the commit, or after a rollback not at all.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit stockChanged();
            if (m_pushTimer)
                m_pushTimer->start();
        },
        Qt::QueuedConnection);
}

} // namespace Pharmacy
