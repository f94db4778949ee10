// The batch stock engine's core: its savepoint scope, statement wrappers, per-branch
// batch valuation, batch identity and the one ledger write every operation builds on.

#include "pharmacy/pharmacystockengine.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/sellablestock.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cmath>
#include <limits>

namespace Pharmacy {

namespace {

// Exclusive bound on a movement's size in either direction; applyDelta() tests it before r4()
// rounds the quantity.
constexpr double kLargestQuantity = 9e14;

// Zero is a valid price, while a negative, infinite or NaN one is not. batchPrice() reports
// failure as NaN, so this test is also what stops a movement whose valuation could not be read.
bool validMoney(double v)
{
    return std::isfinite(v) && v >= 0;
}

// A null QString binds as SQL NULL, which is how an absent reference or note is stored.
QVariant textOrNull(const QString& s)
{
    // Only a null string becomes NULL; an empty one that is not null is stored as ''.
    return s.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

} // namespace

// ---- Savepoint scope -------------------------------------------------------------------

StockEngine::Sp::Sp(StockEngine& engine)
    : m_e(engine)
{
    // The depth makes each nested scope's savepoint name unique: an outer scope is ph_sp1, one
    // opened inside it ph_sp2. The number is free again once the scope ends.
    ++m_e.m_spDepth;
    m_name = QStringLiteral("ph_sp%1").arg(m_e.m_spDepth);
    m_tx = std::make_unique<TransactionGuard>(m_e.m_db, m_name);
    m_ok = m_tx->isActive();
    // A scope that could not open gives its depth back here and counts as done, so the destructor
    // neither lowers the depth a second time nor rolls anything back.
    if (!m_ok) {
        m_e.m_err = m_tx->error();
        --m_e.m_spDepth;
        m_done = true;
    }
}

// Leaving the scope without commit() undoes its work, so an operation can simply return early on
// any failure.
StockEngine::Sp::~Sp()
{
    if (m_done)
        return;
    finish();
    m_tx->rollback();
}

// Shared by commit() and the destructor, so that a scope lowers the engine's depth once, whichever
// of them ends it.
void StockEngine::Sp::finish()
{
    m_done = true;
    --m_e.m_spDepth;
}

bool StockEngine::Sp::commit()
{
    if (m_done)
        return true;
    // The scope is marked done before the guard commits; otherwise, after a failed commit, the
    // destructor would roll back work the guard has already undone.
    finish();
    if (m_tx->commit())
        return true;
    // The guard has already rolled its work back; the caller reports the driver's text.
    m_e.m_err = m_tx->error();
    return false;
}

// ---- Construction and settings ---------------------------------------------------------------

StockEngine::StockEngine(QSqlDatabase db)
    : m_db(std::move(db))
{
    // The layout of stock_movements is looked up once per engine, so writeLegacyMirror() needs no
    // schema query for each movement. A column added while the engine lives is not noticed.
    m_hasStockMovements = tableExists(m_db, QStringLiteral("stock_movements"));
    if (m_hasStockMovements) {
        m_smHasWarehouse = columnExists(m_db, QStringLiteral("stock_movements"), QStringLiteral("warehouse_id"));
        m_smHasBranch = columnExists(m_db, QStringLiteral("stock_movements"), QStringLiteral("branch_id"));
    }
}

StockEngine::~StockEngine() = default;

// A valid m_today replaces the system date, and isExpired() judges by the same day.
QDate StockEngine::today() const
{
    return m_today.isValid() ? m_today : QDate::currentDate();
}

// Spreads what was paid over all units received, the free ones included: 10 bought at 6 with 2
// free and a discount of 12 cost (60 - 12) / 12 = 4 each.
double StockEngine::effectiveUnitCost(double qty, double freeQty, double rate, double tradeDiscount)
{
    const double units = qty + freeQty;
    // Written as a negated comparison so that NaN units also end here, as zero units do, instead
    // of reaching the division.
    if (!(units > 0))
        return 0;
    return (qty * rate - tradeDiscount) / units;
}

// ---- Statement wrappers ----------------------------------------------------------------------

bool StockEngine::fail(const QString& msg) const
{
    // Keeps the reason for the caller and returns false, so a failing check is a single return
    // statement. It is const because the read-only helpers report errors too.
    m_err = msg;
    return false;
}

// Arguments are bound by position, so their order must follow the question marks in the statement.
bool StockEngine::exec(const QString& sql, const QVariantList& args) const
{
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant& a : args)
        q.addBindValue(a);
    if (!q.exec())
        return fail(q.lastError().text());
    return true;
}

// Gives the first row keyed by column name, which is why computed columns in the queries carry an
// alias. An empty map means either no row or a failed query; only the failure writes m_err, and a
// success does not clear an older text.
QVariantMap StockEngine::rowOne(const QString& sql, const QVariantList& args) const
{
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant& a : args)
        q.addBindValue(a);
    if (!q.exec()) {
        m_err = q.lastError().text();
        return {};
    }
    if (!q.next())
        return {};
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

// ---- Valuation and expiry --------------------------------------------------------------------

double StockEngine::batchPrice(qint64 batchId, int branchId, const QString& column) const
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // The column name is put into the SQL text, where no value can be bound, so just these two
    // names are let through.
    if (column != QLatin1String("purchase_price") && column != QLatin1String("mrp")) {
        m_err = QStringLiteral("Invalid batch valuation column");
        return none;
    }
    // The branch's own price; else the batch's own, but only while no other branch prices
    // or stocks the batch (then the batch's columns describe someone else's purchase).
    const QVariantMap row = rowOne(
        QStringLiteral("SELECT COALESCE((SELECT %1 FROM medicine_batch_branch_prices WHERE batch_id=? AND branch_id=?),"
                       "CASE WHEN NOT EXISTS(SELECT 1 FROM medicine_batch_branch_prices WHERE batch_id=? AND branch_id<>?) "
                       "AND NOT EXISTS(SELECT 1 FROM batch_warehouse_stock WHERE batch_id=? AND branch_id<>?) "
                       "THEN (SELECT %1 FROM medicine_batches WHERE id=?) END) AS price,"
                       "EXISTS(SELECT 1 FROM medicine_batches WHERE id=?) AS batch_exists")
            .arg(column),
        {batchId, branchId, batchId, branchId, batchId, branchId, batchId, batchId});
    // The statement has no FROM of its own and yields one row even for an unknown batch;
    // batch_exists is what tells a missing batch from one without a price here.
    if (row.isEmpty() || !row.value(QStringLiteral("batch_exists")).toBool()) {
        m_err = QStringLiteral("Batch not found while reading branch valuation");
        return none;
    }
    // Say a batch has its own price of 12.5 and no branch prices. While branch 1 alone has a stock
    // row, branch 1 gets 12.5; once branch 2 has one too, even at zero quantity, the price is NULL
    // for both and the valuation fails until a branch price is set.
    const QVariant price = row.value(QStringLiteral("price"));
    if (price.isNull()) {
        m_err = QStringLiteral("This shared batch has no branch-specific valuation");
        return none;
    }
    return price.toDouble();
}

// Prices belong to branches, not warehouses, so the warehouse is resolved to its branch first.
// Failure comes back as NaN with the reason in m_err.
double StockEngine::branchPurchasePrice(qint64 batchId, int wh) const
{
    return batchPrice(batchId, warehouseBranch(wh), QStringLiteral("purchase_price"));
}

// A null price means "leave as it is": over a stored 10 and 15, passing null and 18 gives 10 and
// 18. In a first insert the null is stored, and batchPrice() then treats that price as not set for
// the branch.
bool StockEngine::setBatchBranchPrices(qint64 batchId, int branchId, const QVariant& purchasePrice, const QVariant& mrp)
{
    if (batchId <= 0 || branchId <= 0)
        return fail(QStringLiteral("Batch valuation requires a valid branch"));
    return exec(QStringLiteral("INSERT INTO medicine_batch_branch_prices(batch_id,branch_id,purchase_price,mrp) "
                               "VALUES(?,?,?,?) ON CONFLICT(batch_id,branch_id) DO UPDATE SET "
                               "purchase_price=COALESCE(excluded.purchase_price,medicine_batch_branch_prices.purchase_price),"
                               "mrp=COALESCE(excluded.mrp,medicine_batch_branch_prices.mrp),"
                               "updated_at=datetime('now','localtime')"),
                {batchId, branchId, purchasePrice, mrp})
        && bumpStockVersions();
}

// A database without the version table has no kept figures to renew, which counts as success so
// that setting a price still works there.
bool StockEngine::bumpStockVersions()
{
    // A branch's valuation of a batch can decide another branch's too (a batch priced in one
    // branch only): the figures kept over every branch's stock are worked out anew.
    if (!tableExists(database(), QStringLiteral("pharmacy_stock_versions")))
        return true;
    return exec(QStringLiteral("UPDATE pharmacy_stock_versions SET version=version+1"));
}

// A batch can still be used on its expiry day and is expired from the day after. An empty or
// unreadable expiry counts as expired.
bool StockEngine::isExpired(const QString& expiryIso) const
{
    const QDate expiry = QDate::fromString(expiryIso, Qt::ISODate);
    return !expiry.isValid() || expiry < today();
}

// ---- Batch identity --------------------------------------------------------------------------

QString StockEngine::batchUuidFor(int itemId, const QString& batchNo, const QString& expiryIso) const
{
    // The batch's identity is built from the item's SKU, its batch number and its expiry. An item
    // without a SKU is keyed by its row id, as in "id:42".
    const QString sku = rowOne(QStringLiteral("SELECT sku FROM items WHERE id=?"), {itemId})
                            .value(QStringLiteral("sku"))
                            .toString();
    const QString itemKey = sku.isEmpty() ? QStringLiteral("id:%1").arg(itemId) : sku;
    return batchUuidFromKey(itemKey, batchNo, expiryIso);
}

qint64 StockEngine::findBatch(int itemId, const QString& batchNo, const QString& expiryIso) const
{
    // Looks the batch up by its derived uuid rather than by its columns, so it must be given the
    // number and expiry in the form the batch was created with. The result is 0 when there is no
    // such batch.
    return rowOne(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"),
                  {batchUuidFor(itemId, batchNo, expiryIso)})
        .value(QStringLiteral("id"))
        .toLongLong();
}

// ---- The ledger write ------------------------------------------------------------------------

bool StockEngine::authorised(int branchId, int itemId, int remoteBranchId) const
{
    // applyDelta() arrives here with branch 0 when the warehouse or its branch is unknown,
    // inactive or deleted.
    if (branchId <= 0)
        return false;
    const DatabaseManager& dm = DatabaseManager::instance();
    // A pulled movement is checked against the branch it was made for, not the one selected on
    // screen, so other branches' movements can be applied. The item must be assigned to the branch
    // in either case.
    if (remoteBranchId > 0)
        return branchId == remoteBranchId && dm.isItemAssignedToBranch(itemId, branchId);
    // A movement made here may only touch the selected branch; while all branches are shown
    // together there is no single one to write to, and it is refused.
    const BranchContext& ctx = BranchContext::instance();
    return branchId == ctx.branchId() && !ctx.isAllBranches() && ctx.canAccessBranch(branchId)
           && dm.isItemAssignedToBranch(itemId, branchId);
}

// Copies a movement into the item-level log. applyDelta() calls it for non-zero changes of good
// stock, leaving out transfers and units sold beyond a batch.
void StockEngine::writeLegacyMirror(int itemId, const QString& batchNo, int wh, int branchId, double delta,
                                    double unitCost, const QString& type, const QString& refType,
                                    const QString& refId)
{
    // Column names and values grow side by side and must stay in the same order, as the statement
    // is assembled from both lists.
    QStringList cols = {QStringLiteral("item_id"), QStringLiteral("qty"), QStringLiteral("unit_cost"),
                        QStringLiteral("movement"), QStringLiteral("note")};
    // The quantity keeps its sign beside the direction word: a sale of 3 is logged as -3 and OUT.
    QVariantList values = {itemId, delta, r4(unitCost),
                           delta > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"),
                           QStringLiteral("%1 | Batch %2 | %3 %4").arg(type, batchNo, refType, refId)};
    if (m_smHasWarehouse) {
        cols << QStringLiteral("warehouse_id");
        values << wh;
    }
    if (m_smHasBranch) {
        cols << QStringLiteral("branch_id");
        values << branchId;
    }
    // Written for a sale, purchase or return entered after its date: the row counts on it.
    if (const QString day = DocumentDay::stamp(); !day.isEmpty()) {
        cols << QStringLiteral("movement_date");
        values << day;
    }
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    // The item-level log is informational; a refused mirror row never fails the ledger.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO stock_movements(%1) VALUES(%2)")
                  .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant& v : std::as_const(values))
        q.addBindValue(v);
    // The query is run directly instead of through exec(), so a refusal is logged without leaving
    // a text in m_err that a later failure might pass on.
    if (!q.exec())
        qWarning().noquote() << "Pharmacy movement not mirrored to stock_movements:" << q.lastError().text();
}

// Checks come first, then the stock row is ensured, the movement recorded, the stock settled, and
// the mirror and sync record written. These are several writes and no Sp is opened here, so a
// caller needs its own scope around the call to undo the earlier ones when a later one fails.
bool StockEngine::applyDelta(qint64 batchId, int wh, const QString& bucket, double delta, const QString& type,
                             double unitCost, double unitPrice, const QString& refType, const QString& refId,
                             const QString& note, bool guard, const QString& movementUuid,
                             const QString& createdAt, bool emitSync, int remoteBranchId,
                             const QString& saleLineUuid)
{
    // The mapped name goes into the SQL text below, so an unknown bucket has to stop here.
    const QString col = bucketCol(bucket);
    if (col.isEmpty())
        return fail(QStringLiteral("Invalid stock bucket: ") + bucket);
    if (wh <= 0)
        return fail(QStringLiteral("Warehouse is required"));
    if (!validMoney(unitCost) || !validMoney(unitPrice)) {
        // A failed branch valuation left its reason here; pass it on.
        return fail(m_err.isEmpty() ? QStringLiteral("Stock movement requires a valid branch valuation") : m_err);
    }
    // Rounding scales into a 64-bit integer; a quantity outside it would be stored as garbage.
    if (!std::isfinite(delta) || std::fabs(delta) >= kLargestQuantity)
        return fail(QStringLiteral("Invalid stock quantity"));
    // Rounding comes before the stock check and every write, so the ledger, the mirror and the
    // sync record carry the same quantity.
    delta = r4(delta);

    // The item is taken from the batch, not from the caller, so a movement cannot be filed under a
    // different item.
    const QVariantMap batch = rowOne(QStringLiteral("SELECT item_id, batch_no FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    const QString batchNo = batch.value(QStringLiteral("batch_no")).toString();

    const QVariantMap owner = rowOne(
        QStringLiteral("SELECT w.branch_id,b.branch_uuid FROM warehouses w JOIN branches b ON b.id=w.branch_id "
                       "WHERE w.id=? AND w.is_active=1 AND b.status='Active' "
                       "AND (b.deleted_at IS NULL OR b.deleted_at='')"),
        {wh});
    const int branchId = owner.value(QStringLiteral("branch_id")).toInt();
    if (!authorised(branchId, itemId, remoteBranchId))
        return fail(QStringLiteral("Pharmacy stock write requires an assigned product and authorized branch"));

    // Ensures there is a row to read and settle. If the insert is ignored because the row is filed
    // under another branch, the read by branch below finds nothing and the movement is refused.
    if (!exec(QStringLiteral("INSERT OR IGNORE INTO batch_warehouse_stock(batch_id,warehouse_id,branch_id) VALUES(?,?,?)"),
              {batchId, wh, branchId}))
        return false;

    // The stock row of the batch in this warehouse, owned by the warehouse's branch.
    const QVariantMap held = rowOne(QStringLiteral("SELECT %1 AS v FROM batch_warehouse_stock WHERE batch_id=? AND "
                                                   "warehouse_id=? AND branch_id=?")
                                        .arg(col),
                                    {batchId, wh, branchId});
    const double cur = held.value(QStringLiteral("v")).toDouble();
    // With 5 held, a guarded -5 passes and a guarded -6 is refused. The small tolerance lets a
    // rounding remainder through. Without the guard, a movement may take out more than is held.
    if (delta < 0 && guard && (held.isEmpty() || cur + delta < -kBatchQtyZero))
        return fail(QStringLiteral("Insufficient stock in batch %1 (%2)").arg(batchNo, bucket));
    if (held.isEmpty())
        return fail(QStringLiteral("Batch stock ownership does not match the warehouse branch"));

    // The movement is stored as it was made, whatever this device holds: every device keeps
    // the same record, and the batch's stock is made of its movements by one rule.
    const QString muid = movementUuid.isEmpty() ? newUuid() : movementUuid;
    const double cost = r4(unitCost);
    const double price = r4(unitPrice);
    // A movement made here comes after every movement of the batch this device holds; a
    // pulled one keeps the place it was given where it was made (one of an earlier release,
    // which carries none, comes after what this device holds, as it arrives).
    const bool placed = remoteBranchId > 0 && m_pulledLedgerAt > 0;
    qint64 ledgerAt = placed ? m_pulledLedgerAt : QDateTime::currentMSecsSinceEpoch();
    if (!placed) {
        // The order is kept separately for each batch, warehouse and bucket. With the clock at
        // 1000 and the last movement at 1500, the new one gets 1501, so a clock set back or two
        // movements in one millisecond cannot upset it. With no earlier movement the clock's value
        // stands.
        const qint64 last = rowOne(QStringLiteral("SELECT MAX(ledger_at) AS v FROM medicine_batch_movements WHERE "
                                                  "batch_id=? AND warehouse_id=? AND bucket=?"),
                                   {batchId, wh, bucket})
                                .value(QStringLiteral("v"))
                                .toLongLong();
        ledgerAt = std::max(ledgerAt, last + 1);
    }
    // This is the time shown for the movement; its place in the ledger comes from ledger_at.
    const QString madeAt = createdAt.isEmpty()
                               ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                               : createdAt;
    // An empty sale line is stored as NULL, so movements that belong to no sale are not tied
    // together by a shared empty text.
    if (!exec(QStringLiteral("INSERT INTO medicine_batch_movements(movement_uuid,batch_id,item_id,warehouse_id,"
                             "movement_type,bucket,qty_delta,unit_cost,unit_price,ref_type,ref_id,note,device_id,"
                             "created_by,created_at,branch_id,sale_line_uuid,ledger_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                             "?,?,NULLIF(?,''),?)"),
              {muid, batchId, itemId, wh, type, bucket, delta, cost, price, textOrNull(refType), textOrNull(refId),
               textOrNull(note), m_deviceId, m_user, madeAt, branchId, saleLineUuid, ledgerAt}))
        return false;
    // No quantity has been changed up to here. The settling follows the insert because the stock
    // is made from the recorded movements; it is told whether the movement is the newest, since a
    // pulled one may belong between older ones, and what the bucket held before.
    if (!settleLedger(batchId, wh, branchId, bucket, muid, ledgerAt, !placed, delta, cur))
        return false;

    // Units a count found sold beyond another batch left the product's stock with that sale.
    if (m_hasStockMovements && m_legacyLog && bucket == QLatin1String("good")
        && type != QLatin1String("TRANSFER_IN") && type != QLatin1String("TRANSFER_OUT")
        && type != QLatin1String(SellableStock::kSoldBeyond) && !isZero(delta))
        writeLegacyMirror(itemId, batchNo, wh, branchId, delta, unitCost, type, refType, refId);

    if (emitSync && m_hook) {
        const QString batchUuid =
            rowOne(QStringLiteral("SELECT uuid FROM medicine_batches WHERE id=?"), {batchId}).value(QStringLiteral("uuid")).toString();
        // Row ids differ between databases, so the batch and branch also travel by uuid. Cost,
        // price and quantity are the rounded values just stored.
        QVariantMap record = {
            {QStringLiteral("movement_uuid"), muid},
            {QStringLiteral("batch_uuid"), batchUuid},
            {QStringLiteral("branch_uuid"), owner.value(QStringLiteral("branch_uuid"))},
            {QStringLiteral("item_id"), itemId},
            {QStringLiteral("warehouse_id"), wh},
            {QStringLiteral("movement_type"), type},
            {QStringLiteral("bucket"), bucket},
            {QStringLiteral("qty_delta"), delta},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("ref_type"), textOrNull(refType)},
            {QStringLiteral("ref_id"), textOrNull(refId)},
            {QStringLiteral("note"), textOrNull(note)},
            {QStringLiteral("device_id"), m_deviceId},
            {QStringLiteral("created_at"), madeAt},
            // Every device orders the batch's movements alike by it.
            {QStringLiteral("ledger_at"), ledgerAt},
        };
        // The key is left out entirely for a movement without a sale line, not sent empty.
        if (!saleLineUuid.isEmpty())
            record.insert(QStringLiteral("sale_line_uuid"), saleLineUuid);
        QString err;
        // A refused sync record fails the whole movement, so the caller can undo it rather than
        // keep stock that was not handed on.
        if (!m_hook(QStringLiteral("medicine_batch_movement"), muid, record, &err))
            return fail(err);
    }
    return true;
}

bool StockEngine::refreshReturned(const QString& saleLineUuid)
{
    if (saleLineUuid.isEmpty())
        return true;
    // The figure is worked out anew from the movements, not added to, so calling this twice is
    // harmless. With 1 unnamed unit, a return of 3 and a reversal of -2 it becomes 2; it does not
    // drop below 0.
    if (!exec(QStringLiteral("UPDATE sale_line_batches SET returned_qty=MAX(0,COALESCE(returned_unnamed,0)+"
                             "COALESCE((SELECT SUM(m.qty_delta) FROM medicine_batch_movements m WHERE "
                             "m.sale_line_uuid=sale_line_batches.uuid AND m.movement_type IN "
                             "('SALE_RETURN','SALE_RETURN_REVERSAL')),0)) WHERE uuid=?"),
              {saleLineUuid}))
        return false;
    // A line of 10 with 12 returned is only noted here, and the call still succeeds;
    // PharmacyService::syncNow() later takes the noted lines and has the excess spread.
    if (!rowOne(QStringLiteral("SELECT 1 AS x FROM sale_line_batches WHERE uuid=? AND returned_qty>qty+?"),
                {saleLineUuid, kBatchQtyTolerance})
             .isEmpty())
        noteLineReturnedBeyond(saleLineUuid);
    return true;
}

// Hands a batch known by uuid to the sync hook again. Unlike emitBatch(), it treats a batch that
// is not held as an error.
bool StockEngine::republishBatch(const QString& batchUuid)
{
    const qint64 id = rowOne(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"), {batchUuid})
                          .value(QStringLiteral("id"))
                          .toLongLong();
    if (id <= 0)
        return fail(QStringLiteral("The batch is not on this device."));
    return emitBatch(id);
}

bool StockEngine::emitBatch(qint64 batchId)
{
    // Without a hook there is nobody to tell, and that is success: local work does not depend on
    // sync.
    if (!m_hook)
        return true;
    // The whole row is sent, so a column added to the table becomes part of the record without a
    // change here.
    QVariantMap record = rowOne(QStringLiteral("SELECT * FROM medicine_batches WHERE id=?"), {batchId});
    if (record.isEmpty())
        return true;

    // Branch prices are sent inside the batch's record, each named by its branch's uuid because
    // the local branch id means nothing on another device.
    QVariantList prices;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT p.branch_id,b.branch_uuid,p.purchase_price,p.mrp,p.updated_at "
                             "FROM medicine_batch_branch_prices p JOIN branches b ON b.id=p.branch_id "
                             "WHERE p.batch_id=?"));
    q.addBindValue(batchId);
    if (q.exec()) {
        while (q.next()) {
            prices << QVariantMap{{QStringLiteral("branch_uuid"), q.value(1)},
                                  {QStringLiteral("purchase_price"), q.value(2)},
                                  {QStringLiteral("mrp"), q.value(3)},
                                  {QStringLiteral("updated_at"), q.value(4)}};
        }
    }
    // The key is set even when no branch has its own price; the list is then empty.
    record.insert(QStringLiteral("branch_prices"), prices);

    QString err;
    if (!m_hook(QStringLiteral("medicine_batch"), record.value(QStringLiteral("uuid")).toString(), record, &err))
        return fail(err);
    return true;
}

} // namespace Pharmacy
