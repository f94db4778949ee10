// The item-level stock cache of medicines, the ledger/stock/cache integrity check and the
// two stock questions the selling screens ask.

#include "pharmacy/pharmacystockengine.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/sellablestock.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysettings.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace Pharmacy {

namespace {

// Appended to queries that already have a WHERE condition and name the stock table s, hence the
// leading space and AND. A branch counts as not deleted when deleted_at is either NULL or empty.
const char* const kActiveBranches =
    " AND s.branch_id IN (SELECT id FROM branches WHERE status='Active' AND (deleted_at IS NULL OR deleted_at=''))";

// For messages only: six significant digits turn 0.30000000000000004 into "0.3". Comparisons use
// the unrounded values.
QString qtyText(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

// Refreshes the item for the current branch only; rows of other branches keep their values. A
// database without the cache table has nothing to refresh, and that counts as success before any
// branch is checked.
bool StockEngine::refreshItemCache(int itemId)
{
    if (!tableExists(database(), QStringLiteral("item_warehouse_stock")))
        return true;
    const BranchContext& ctx = BranchContext::instance();
    const int branchId = ctx.branchId();
    // The batch actions call this before their commit(), so where the cache table exists, an
    // adjustment or transfer also fails in the all-branches view or without access to the current
    // branch.
    if (branchId <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return fail(QStringLiteral("Pharmacy cache refresh requires an authorized current branch"));
    return refreshItemCacheForBranch(itemId, branchId);
}

// Sets the cached quantities from a full count instead of adding a change, so running it twice
// gives the same result. With batches of 30 and 12 good units in a warehouse and 5 sold beyond
// them, the cache becomes 37.
bool StockEngine::refreshItemCacheForBranch(int itemId, int branchId)
{
    if (itemId <= 0 || branchId <= 0 || !DatabaseManager::instance().isItemAssignedToBranch(itemId, branchId))
        return fail(QStringLiteral("Pharmacy cache refresh requires an assigned item and valid branch"));
    if (!tableExists(database(), QStringLiteral("item_warehouse_stock")))
        return true;
    // The update further down can only change rows that exist, so a warehouse holding a batch of
    // this item for the first time gets its row here with 0. Rows already present are ignored and
    // keep their quantity until the update.
    if (!exec(QStringLiteral("INSERT OR IGNORE INTO item_warehouse_stock(item_id,warehouse_id,branch_id,qty) "
                             "SELECT DISTINCT ?,s.warehouse_id,w.branch_id,0 FROM batch_warehouse_stock s "
                             "JOIN medicine_batches b ON b.id=s.batch_id JOIN warehouses w ON w.id=s.warehouse_id "
                             "WHERE b.item_id=? AND s.branch_id=? AND w.branch_id=?"),
              {itemId, itemId, branchId, branchId}))
        return false;
    // The item holds its batches' good units less what was sold beyond them: two devices
    // that sold a batch's last units apart took those from what was left on the shelf.
    const QString held = QStringLiteral("(COALESCE((SELECT SUM(s.qty_good) FROM batch_warehouse_stock s JOIN "
                                        "medicine_batches b ON b.id=s.batch_id WHERE "
                                        "b.item_id=item_warehouse_stock.item_id AND "
                                        "s.warehouse_id=item_warehouse_stock.warehouse_id AND "
                                        "s.branch_id=item_warehouse_stock.branch_id),0) - %1)")
                             .arg(SellableStock::soldBeyond(QStringLiteral("item_warehouse_stock.item_id"),
                                                            QStringLiteral("item_warehouse_stock.warehouse_id")));
    // Covers every warehouse row of the item in this branch. Where no batch row is left, the
    // COALESCE counts the batches as 0, so an old quantity does not linger.
    const QString update =
        QStringLiteral("UPDATE item_warehouse_stock SET qty=%1, updated_at=datetime('now','localtime') WHERE item_id=? "
                       "AND branch_id=?")
            .arg(held);
    // More sold beyond the batches than they have left leaves the bin below zero, as its
    // movements do; the bin guard takes that only from a write that counts the bin again
    // (the pulled stock rebuild's mark, naming the branch, for this write alone).
    const bool belowZero = !rowOne(QStringLiteral("SELECT 1 AS x FROM item_warehouse_stock WHERE item_id=? AND "
                                                  "branch_id=? AND %1<-0.0000001 LIMIT 1")
                                       .arg(held),
                                   {itemId, branchId})
                                .isEmpty();
    // The usual case, which leaves the settings table alone. The other path is taken when, for
    // example, 2 units are left and 5 were sold beyond them, giving -3.
    if (!belowZero)
        return exec(update, {itemId, branchId});
    const QString key = QStringLiteral("pulled_stock_rebuild");
    // Any mark already set must be read before it is overwritten, because it may belong to a
    // rebuild still under way and is put back afterwards.
    const QVariantMap mark = rowOne(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key});
    if (!exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"), {key, QString::number(branchId)}))
        return false;
    // The result is kept rather than returned at once, so the mark is restored even when the
    // update fails.
    const bool written = exec(update, {itemId, branchId});
    // Without an earlier mark the row is deleted; otherwise its old value returns. A mark left
    // behind would let later writes take the bin below zero as well.
    const bool restored = mark.isEmpty()
        ? exec(QStringLiteral("DELETE FROM settings WHERE key=?"), {key})
        : exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"), {key, mark.value(QStringLiteral("value"))});
    return written && restored;
}

// Reads what was sold beyond the batches for one item and warehouse, through the same
// SellableStock expression the cache uses, so adjustTo and the cache agree on the figure. A failed
// query also gives 0, with the error text kept in m_err.
double StockEngine::soldBeyondIn(int itemId, int wh) const
{
    QSqlQuery q(database());
    // The expression is spliced in as SQL text. Named placeholders let it mention the item or
    // warehouse any number of times while each is bound once.
    q.prepare(QStringLiteral("SELECT %1").arg(SellableStock::soldBeyond(QStringLiteral(":item"), QStringLiteral(":wh"))));
    q.bindValue(QStringLiteral(":item"), itemId);
    q.bindValue(QStringLiteral(":wh"), wh);
    if (!q.exec() || !q.next()) {
        m_err = q.lastError().text();
        return 0;
    }
    return q.value(0).toDouble();
}

// The branch comes from the caller, not from BranchContext as in sellableQty. A result of 0 can
// mean no stock or a failed query; the latter leaves its error text in m_err.
double StockEngine::heldStock(int itemId, int branchId) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT %1").arg(SellableStock::heldInBranch(QStringLiteral(":item"), QStringLiteral(":branch"))));
    q.bindValue(QStringLiteral(":item"), itemId);
    q.bindValue(QStringLiteral(":branch"), branchId);
    if (!q.exec() || !q.next()) {
        m_err = q.lastError().text();
        return 0;
    }
    return q.value(0).toDouble();
}

bool StockEngine::rebuildAllCaches()
{
    // Only the current branch's caches can be written (the branch triggers refuse the
    // rest), so the rebuild covers the medicines stocked in this branch; a medicine held
    // only by other branches is theirs to rebuild and must not fail this one.
    const BranchContext& ctx = BranchContext::instance();
    const int branchId = ctx.branchId();
    if (branchId <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return fail(QStringLiteral("Pharmacy cache refresh requires an authorized current branch"));
    // The ids are read to the end before the refreshes begin writing. Batches with empty stock
    // rows are included, so caches that should have dropped to 0 are corrected too.
    QList<int> items;
    {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("SELECT DISTINCT b.item_id FROM medicine_batches b JOIN batch_warehouse_stock s "
                                 "ON s.batch_id=b.id WHERE s.branch_id=? ORDER BY b.item_id"));
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next())
            items << q.value(0).toInt();
    }
    Sp sp(*this);
    if (!sp.ok())
        return false;
    for (int item : std::as_const(items)) {
        // The first item that fails ends the rebuild before commit().
        if (!refreshItemCache(item))
            return false;
    }
    return sp.commit();
}

// Checks two links of one chain and changes nothing: each batch quantity against the movements
// behind it, then each cached item quantity against its batches. It looks at all branches, not
// just the current one. Differences are appended to problems when a list is given; the list is not
// cleared first.
bool StockEngine::verifyIntegrity(QStringList* problems) const
{
    bool good = true;
    // Each bucket has its own stock column. A column name cannot be bound as a parameter, so
    // bucketCol puts it into the SQL text, while the bucket value itself is bound.
    for (const QString bucket : {QStringLiteral("good"), QStringLiteral("quarantine"), QStringLiteral("damaged")}) {
        QSqlQuery q(database());
        // The ledger: the movements, and what those that took more than the batch held lacked.
        q.prepare(QStringLiteral("SELECT s.batch_id,s.warehouse_id,s.%1 AS cur,COALESCE((SELECT SUM(m.qty_delta) "
                                 "FROM medicine_batch_movements m WHERE m.batch_id=s.batch_id AND "
                                 "m.warehouse_id=s.warehouse_id AND m.branch_id=s.branch_id AND m.bucket=?),0)+"
                                 "COALESCE((SELECT SUM(c.shortfall_qty) FROM pharmacy_stock_conflicts c JOIN "
                                 "medicine_batch_movements m ON m.movement_uuid=c.movement_uuid WHERE m.batch_id=s.batch_id "
                                 "AND m.warehouse_id=s.warehouse_id AND m.branch_id=s.branch_id AND m.bucket=?),0) AS led "
                                 "FROM batch_warehouse_stock s")
                      .arg(bucketCol(bucket)));
        // Bound twice because both subqueries filter on the bucket: the sum of movements and the
        // sum of shortfalls.
        q.addBindValue(bucket);
        q.addBindValue(bucket);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next()) {
            const double cur = q.value(2).toDouble();
            const double led = q.value(3).toDouble();
            // Movements of +10 and -12 add up to -2; with a recorded shortfall of 2 the ledger
            // comes to 0 and agrees with an empty batch. The tolerance absorbs the rounding of
            // summed doubles.
            if (std::fabs(cur - led) > kBatchQtyTolerance) {
                good = false;
                if (problems) {
                    problems->append(QStringLiteral("batch %1 wh %2 %3: stock %4 != ledger %5")
                                         .arg(q.value(0).toLongLong())
                                         .arg(q.value(1).toInt())
                                         .arg(bucket, qtyText(cur), qtyText(led)));
                }
            }
        }
    }
    if (tableExists(database(), QStringLiteral("item_warehouse_stock"))) {
        // Items without any batch are left out of this query: their batch sum would be 0 and any
        // quantity they hold would look like a mismatch.
        QSqlQuery q(database());
        // A cache holds the batches' good units less what was sold beyond them.
        if (q.exec(QStringLiteral("SELECT i.item_id,i.warehouse_id,i.qty,COALESCE((SELECT SUM(s.qty_good) FROM "
                                  "batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id WHERE "
                                  "b.item_id=i.item_id AND s.warehouse_id=i.warehouse_id AND "
                                  "s.branch_id=i.branch_id),0) - %1 FROM item_warehouse_stock i WHERE i.item_id IN "
                                  "(SELECT DISTINCT item_id FROM medicine_batches)")
                       .arg(SellableStock::soldBeyond(QStringLiteral("i.item_id"), QStringLiteral("i.warehouse_id"))))) {
            while (q.next()) {
                const double cached = q.value(2).toDouble();
                const double sum = q.value(3).toDouble();
                if (std::fabs(cached - sum) > kBatchQtyTolerance) {
                    good = false;
                    if (problems) {
                        problems->append(QStringLiteral("item %1 wh %2: cache %3 != batches %4")
                                             .arg(q.value(0).toInt())
                                             .arg(q.value(1).toInt())
                                             .arg(qtyText(cached), qtyText(sum)));
                    }
                }
            }
        }
    }
    return good;
}

// Returns one row per batch and warehouse, so a batch kept in two warehouses appears twice.
// Expired and inactive batches are listed too, marked by status and expiry_state. An empty list
// can mean no stock, no access or a failed query.
QList<QVariantMap> StockEngine::batchStock(int itemId, int wh, bool includeEmpty) const
{
    const BranchContext& ctx = BranchContext::instance();
    const bool allBranches = ctx.isAllBranches();
    const int branchId = ctx.branchId();
    if (allBranches ? !ctx.isAdminLike() : (branchId <= 0 || !ctx.canAccessBranch(branchId)))
        return {};

    // The branch's own price comes first. The batch's general price is used only if no other
    // branch has a price or a stock row for it, even an empty one; otherwise the price is NULL. If
    // branch 2 has set 45 and branch 1 has set nothing, branch 1 sees NULL and not the batch's
    // general price.
    QString sql = QStringLiteral(
        "SELECT b.id AS batch_id,b.uuid,b.batch_no,b.mfg_date,b.expiry_date,"
        "COALESCE(bp.purchase_price,CASE WHEN NOT EXISTS(SELECT 1 FROM medicine_batch_branch_prices op WHERE "
        "op.batch_id=b.id AND op.branch_id<>s.branch_id) AND NOT EXISTS(SELECT 1 FROM batch_warehouse_stock os WHERE "
        "os.batch_id=b.id AND os.branch_id<>s.branch_id) THEN b.purchase_price END) AS purchase_price,"
        "COALESCE(bp.mrp,CASE WHEN NOT EXISTS(SELECT 1 FROM medicine_batch_branch_prices om WHERE om.batch_id=b.id "
        "AND om.branch_id<>s.branch_id) AND NOT EXISTS(SELECT 1 FROM batch_warehouse_stock os WHERE "
        "os.batch_id=b.id AND os.branch_id<>s.branch_id) THEN b.mrp END) AS mrp,"
        "b.status,s.branch_id,s.warehouse_id,s.qty_good,s.qty_quarantine,s.qty_damaged "
        "FROM medicine_batches b JOIN batch_warehouse_stock s ON s.batch_id=b.id "
        "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=s.branch_id "
        "WHERE b.item_id=?");
    // Values are bound by position, so each condition added below must append its value in the
    // same order as its question mark.
    QVariantList binds = {itemId};
    // A warehouse id of 0 or less means all warehouses the branch condition allows.
    if (wh > 0) {
        sql += QStringLiteral(" AND s.warehouse_id=?");
        binds << wh;
    }
    if (allBranches) {
        sql += QLatin1String(kActiveBranches);
    } else {
        sql += QStringLiteral(" AND s.branch_id=?");
        binds << branchId;
    }
    // All three buckets count here, so a batch with only damaged or quarantined units still shows
    // up.
    if (!includeEmpty)
        sql += QStringLiteral(" AND (s.qty_good+s.qty_quarantine+s.qty_damaged)>0");
    // Dates stored in ISO form sort correctly as text, which puts the earliest expiry first; the
    // id keeps batches with equal dates in a fixed order.
    sql += QStringLiteral(" ORDER BY b.expiry_date ASC, b.id ASC");

    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec()) {
        fail(q.lastError().text());
        return {};
    }
    const int warningDays = loadConfig(database()).expiryWarningDays;
    // Read once, so all rows are judged against the same day even if midnight passes during the
    // loop.
    const QDate day = today();
    QList<QVariantMap> rows;
    const QSqlRecord rec = q.record();
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        const QString expiry = row.value(QStringLiteral("expiry_date")).toString();
        const QDate expiryDate = QDate::fromString(expiry, Qt::ISODate);
        row.insert(QStringLiteral("expiry_state"), expiryStateText(expiryState(expiry, day, warningDays)));
        // Ten days ahead gives 10 and three days past gives -3. An unreadable date also gives 0,
        // so 0 alone does not prove that the batch expires today.
        row.insert(QStringLiteral("days_to_expiry"), expiryDate.isValid() ? int(day.daysTo(expiryDate)) : 0);
        rows << row;
    }
    return rows;
}

// Sums the good units of Active batches. Unlike the item cache it subtracts nothing for units sold
// beyond the batches, so the two figures can differ.
double StockEngine::sellableQty(int itemId, int wh) const
{
    const Config cfg = loadConfig(database());
    // The aggregate returns one row even when no batch matches, and COALESCE turns its NULL into
    // 0.
    QString sql = QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s JOIN "
                                 "medicine_batches b ON b.id=s.batch_id WHERE b.item_id=? AND b.status='Active'");
    QVariantList binds = {itemId};
    if (wh > 0) {
        sql += QStringLiteral(" AND s.warehouse_id=?");
        binds << wh;
    }
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches()) {
        sql += QLatin1String(kActiveBranches);
    } else {
        const int branchId = ctx.branchId();
        if (branchId <= 0 || !ctx.canAccessBranch(branchId))
            return 0;
        sql += QStringLiteral(" AND s.branch_id=?");
        binds << branchId;
    }
    // Expired batches are left out only when both settings are on. The comparison includes today,
    // so a batch can still be sold on its expiry day; one with a NULL expiry date fails the test
    // and is not counted.
    if (cfg.expiryTracking && cfg.blockExpired) {
        sql += QStringLiteral(" AND b.expiry_date >= ?");
        binds << today().toString(Qt::ISODate);
    }
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec() || !q.next()) {
        fail(q.lastError().text());
        return 0;
    }
    return q.value(0).toDouble();
}

} // namespace Pharmacy
