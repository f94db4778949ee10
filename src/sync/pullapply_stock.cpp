#include "sync/pullapply.h"
#include "sync/pullapply_support.h"
#include "sync/pullchecks.h"
#include "sync/pulledgiveback.h"
#include "sync/pulledstockrebuild.h"
#include "sync/pulledundos.h"
#include "sync/stocktransferservice.h"

#include "core/recordrights.h"
#include "data/databasemanager.h"
#include "data/repairs/rmaunits.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/mainstore.h"
#include "data/stock/movementunits.h"
#include "data/stock/unitstanding.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Pulled stock movements and the stock rebuild that follows a pull run.
//
// A movement writes its own row only (a size and colour's under this device's variant) and
// notes its product and branch; after the run the rebuild sets those products' branch stock
// to the signed sum of their movements, each warehouse row and each size and colour's row to
// the sum of the movements in it, whatever order they came in. A movement that names no bin
// of its branch lies in the branch's Main Store while warehouse stock is kept.

namespace PullApply {

namespace {

using PullFrame::RowContext;
using PullFrame::RowResult;

constexpr double kStockTolerance = 0.0001;

QSet<QPair<int, int>>& touchedPairs()
{
    static QSet<QPair<int, int>> pairs;
    return pairs;
}

QSqlDatabase stockDb()
{
    return DatabaseManager::instance().database();
}

// A branch's Main Store, when `code` is its code: the code every device gives the branch's
// Main Store from the branch's own code ("MAIN" for the main branch). A device that never kept
// the branch's bins (a till that only sells there) has not made it yet, and is sent no
// warehouses: it is made here, as the warehouse page makes it, so the movements that lie in it
// are placed there rather than held. 0 for any other code, or a branch whose Main Store here
// has another code.
int branchMainStoreNamed(QSqlDatabase db, int branch, const QString& code)
{
    if (branch < 1 || code.isEmpty())
        return 0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT UPPER(TRIM(COALESCE(code,''))), COALESCE(is_main,0) FROM branches WHERE id=? "
                             "AND (deleted_at IS NULL OR deleted_at='')"));
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return 0;
    const QString branchCode = q.value(0).toString();
    const QString mainCode = q.value(1).toInt() == 1 ? QStringLiteral("MAIN") : branchCode + QStringLiteral("-MAIN");
    if (branchCode.isEmpty() || code.toUpper() != mainCode)
        return 0;
    q.prepare(QStringLiteral("SELECT 1 FROM warehouses WHERE (branch_id=? AND is_main=1) OR UPPER(code)=? LIMIT 1"));
    q.addBindValue(branch);
    q.addBindValue(mainCode);
    if (!q.exec() || q.next())
        return 0;
    q.finish();
    QString why;
    const int made = StockTransferService::mainWarehouseOf(branch, &why);
    if (made <= 0) {
        qWarning() << "[SYNC PULL] could not make the Main Store of branch" << branch << why;
        return 0;
    }
    return made;
}

QString movementText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// ---- Movement times ------------------------------------------------------------------------

// When a pulled movement was made: its own time, else the time of the document its note
// names (a sale, a purchase or a return, also after an edit or a deletion of it), else when
// the record was last changed; an invalid value leaves it to the table's default (now).
QVariant pulledMovementTime(const QSqlDatabase& db, const QVariantMap& row)
{
    const QString own = row.value(QStringLiteral("created_at")).toString().trimmed();
    if (!own.isEmpty())
        return own;
    QString document = row.value(QStringLiteral("note")).toString().trimmed();
    for (const char* prefix : {"SALE_UPDATE ", "SALE_DELETE ", "PURCHASE_UPDATE ", "PURCHASE_DELETE "}) {
        if (document.startsWith(QLatin1String(prefix)))
            document = document.mid(qstrlen(prefix)).trimmed();
    }
    if (!document.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT t FROM (SELECT sale_date AS t FROM sales WHERE sale_id=? "
                                 "UNION ALL SELECT purchase_date FROM purchases WHERE purchase_id=? "
                                 "UNION ALL SELECT return_date FROM sale_returns WHERE return_invoice=? "
                                 "UNION ALL SELECT return_date FROM purchase_returns WHERE return_invoice=?) "
                                 "WHERE COALESCE(t,'') <> '' LIMIT 1"));
        for (int i = 0; i < 4; ++i)
            q.addBindValue(document);
        if (q.exec() && q.next())
            return q.value(0).toString();
    }
    const QString changed = row.value(QStringLiteral("updated_at")).toString().trimmed();
    return changed.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(changed);
}

// The day a pulled movement counts on where its device sent one, as stored text; NULL
// otherwise (read at its created_at).
QVariant pulledMovementDay(const QVariantMap& row)
{
    const QString day = row.value(QStringLiteral("movement_date")).toString().trimmed();
    return day.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(day);
}

// ---- Movements -----------------------------------------------------------------------------

// What a movement brought in or took out of a branch, unit by unit. A role that is sent
// purchases gets each unit's cost and its leaving with the purchase's own records; any
// other role learns the units from the movement alone, without their cost.
MovementUnits::Pulled pulledUnits(const QVariantMap& row, int itemId, int branch, int warehouse,
                                  const QStringList& units)
{
    std::optional<RecordRights::Keys> keys;
    if (!SessionInfo::current().role.trimmed().isEmpty())
        keys = PermissionCheck::heldKeys();
    const bool readsPurchases = !keys || RecordRights::mayRead(QStringLiteral("purchases"), *keys);
    MovementUnits::Pulled pulled;
    pulled.itemId = itemId;
    pulled.branchId = branch;
    pulled.warehouseId = warehouse;
    pulled.in = signedQty(movementText(row.value(QStringLiteral("movement"))), row.value(QStringLiteral("qty")).toDouble()) > 0;
    pulled.serials = units;
    const QVariant day = row.value(QStringLiteral("movement_date")).isNull() ? row.value(QStringLiteral("created_at"))
                                                                             : row.value(QStringLiteral("movement_date"));
    pulled.day = day.toString().left(10);
    pulled.unitCost = readsPurchases ? row.value(QStringLiteral("unit_cost")).toDouble() : 0.0;
    // A receipt's units name the document that brought them, as the document does itself.
    QString reference = movementText(row.value(QStringLiteral("note"))).trimmed();
    if (reference.startsWith(QLatin1String("PURCHASE_UPDATE ")))
        reference = reference.mid(16);
    pulled.reference = reference;
    pulled.takeOutHere = !readsPurchases;
    // A repair case's movement says what its step left the unit in, which settles the unit
    // here; one that says nothing took off the register a unit the case had put on it.
    if (movementText(row.value(QStringLiteral("movement"))) == QLatin1String("RMA"))
        pulled.takeOutHere = !RmaUnits::isCaseState(movementText(row.value(QStringLiteral("unit_status"))));
    return pulled;
}

// A movement here is changed only with its document: a copy of it that moves other stock
// (another product, quantity, kind, document or branch) than the one here came from no
// device of this program, and is not written over it.
PullFrame::ExistingRowCheck sameMovementCheck(const QVariantMap& copy, int itemId, int branch)
{
    const QString kind = movementText(copy.value(QStringLiteral("movement")));
    const QString note = movementText(copy.value(QStringLiteral("note")));
    const double qty = signedQty(kind, copy.value(QStringLiteral("qty")).toDouble());
    return {{QStringLiteral("item_id"), QStringLiteral("branch_id"), QStringLiteral("qty"), QStringLiteral("movement"),
             QStringLiteral("note")},
            [=](const QVariantMap& stored) {
                const QString storedKind = movementText(stored.value(QStringLiteral("movement")));
                const bool same = stored.value(QStringLiteral("item_id")).toInt() == itemId
                                  && (branch < 1 || stored.value(QStringLiteral("branch_id")).toInt() == branch)
                                  && storedKind.compare(kind, Qt::CaseInsensitive) == 0
                                  && movementText(stored.value(QStringLiteral("note"))) == note
                                  && std::fabs(signedQty(storedKind, stored.value(QStringLiteral("qty")).toDouble()) - qty)
                                         <= kStockTolerance;
                return same ? QString() : QStringLiteral("it changes what the stock movement here moved");
            }};
}

// A movement of this device's product `itemId` (of its size and colour `variantId`, 0 for the
// product itself), in its branch and bin here.
RowResult applyMovement(RowContext& ctx, const QString& movementId, int itemId, int variantId)
{
    DatabaseManager& data = DatabaseManager::instance();
    QSqlDatabase db = stockDb();
    QVariantMap copy = ctx.row;
    copy.insert(QStringLiteral("item_id"), itemId);
    copy.insert(QStringLiteral("business_id"), ctx.businessId);
    // The sending device's variant id names another row here.
    copy.insert(QStringLiteral("variant_id"), variantId);

    const QString uuid = copy.value(QStringLiteral("branch_uuid")).toString().trimmed();
    const QString code = copy.value(QStringLiteral("branch_code")).toString().trimmed();
    int resolved = 0;
    QSqlQuery q(db);
    if (!uuid.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND (deleted_at IS NULL OR deleted_at='') "
                                 "LIMIT 1"));
        q.addBindValue(uuid);
        if (q.exec() && q.next())
            resolved = q.value(0).toInt();
    }
    if (resolved <= 0 && !code.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=UPPER(?) AND (deleted_at IS NULL OR "
                                 "deleted_at='') LIMIT 1"));
        q.addBindValue(code);
        if (q.exec() && q.next())
            resolved = q.value(0).toInt();
    }
    if (resolved > 0)
        copy.insert(QStringLiteral("branch_id"), resolved);
    const int branch = copy.value(QStringLiteral("branch_id")).toInt();

    int warehouse = 0;
    const QString warehouseCode = copy.value(QStringLiteral("warehouse_code")).toString().trimmed();
    if (!warehouseCode.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id, COALESCE(branch_id,0) FROM warehouses WHERE code=? "
                                 "ORDER BY (branch_id=?) DESC, id LIMIT 1"));
        q.addBindValue(warehouseCode);
        q.addBindValue(branch);
        if (q.exec() && q.next() && (branch < 1 || q.value(1).toInt() == branch))
            warehouse = q.value(0).toInt();
        q.finish();
        if (warehouse <= 0)
            warehouse = branchMainStoreNamed(db, branch, warehouseCode);
        // A bin not here (yet): the movement counts in its branch's Main Store until it comes.
        if (warehouse <= 0 && branch >= 1) {
            QString held;
            warehouse = holdMovementForBin(movementId, branch, warehouseCode, &held);
            if (warehouse <= 0)
                qWarning().noquote() << "[SYNC PULL] movement" << movementId << "kept in no bin:" << held;
        }
    }
    q.finish();
    copy.insert(QStringLiteral("warehouse_id"), warehouse);
    if (copy.contains(QStringLiteral("movement_date")))
        copy.insert(QStringLiteral("movement_date"), pulledMovementDay(copy));
    if (copy.value(QStringLiteral("created_at")).toString().trimmed().isEmpty()) {
        const QVariant made = pulledMovementTime(db, copy);
        if (!made.isNull())
            copy.insert(QStringLiteral("created_at"), made);
    }

    // The units behind the stock are kept on the movement here too, so that a record this
    // device sends again still names them.
    const QStringList units = MovementUnits::fromValue(copy.value(QStringLiteral("serials")));
    copy.remove(QStringLiteral("serials"));
    if (!units.isEmpty())
        copy.insert(QStringLiteral("serials_json"), MovementUnits::toText(units));
    const MovementUnits::Pulled pulled = pulledUnits(copy, itemId, branch, warehouse, units);
    if (QString refusal = MovementUnits::pulledRefusal(pulled, copy.value(QStringLiteral("qty")).toDouble());
        !refusal.isEmpty()) {
        if (refusal.endsWith(QLatin1Char('.')))
            refusal.chop(1);
        ctx.syncError = PullChecks::recordRefusal(QStringLiteral("stock_movements"), movementId, refusal);
        return RowResult::NotApplied;
    }
    if (const QString wait = MovementUnits::pulledWait(db, pulled); !wait.isEmpty()) {
        ctx.syncError = QStringLiteral("Stock movement %1 waits: %2.").arg(movementId, wait);
        return RowResult::NotApplied;
    }

    // Another device's give-back of a document this device gave back too, under the same
    // identity: the one undo of the document, which the row here settles (pulledgiveback.h).
    if (const PulledGiveBack::Met met = PulledGiveBack::meet(db, movementId, copy, itemId, variantId, branch); met.held) {
        if (!met.error.isEmpty()) {
            ctx.rowError = met.error;
            return RowResult::NotApplied;
        }
        if (met.changed) {
            touchedPairs().insert({itemId, branch > 0 ? branch : 0});
            PulledStockRebuild::mark(db, itemId, branch > 0 ? branch : 0);
        }
        return RowResult::Applied;
    }
    const PullFrame::ExistingRowCheck same = sameMovementCheck(copy, itemId, branch);
    bool changed = false;
    bool applied = PullFrame::upsertBranchScopedRow(QStringLiteral("stock_movements"), QStringLiteral("firestore_id"),
                                                    movementId, copy, &ctx.rowError, &same, &changed);
    if (changed) {
        ctx.syncError = PullChecks::recordRefusal(QStringLiteral("stock_movements"), movementId, ctx.rowError);
        return RowResult::NotApplied;
    }
    if (applied && !units.isEmpty() && !MovementUnits::applyPulled(db, pulled, &ctx.rowError))
        applied = false;
    if (applied && !units.isEmpty() && RmaUnits::isCaseState(movementText(copy.value(QStringLiteral("unit_status"))))
        && !UnitStanding::settle(db, itemId, units, {}, &ctx.rowError))
        applied = false;
    if (applied) {
        // The product is the branch's once stock of it is there: a movement kept aside leaves
        // it as it was.
        if (branch >= 1 && !data.isItemAssignedToBranch(itemId, branch))
            data.assignItemToBranch(itemId, branch, QVariantMap(), 0, false);
        touchedPairs().insert({itemId, branch > 0 ? branch : 0});
        // Marked in the file in the movement's own transaction: a pull cut short still
        // leaves its stock to rebuild.
        PulledStockRebuild::mark(db, itemId, branch > 0 ? branch : 0);
    }
    return applied ? RowResult::Applied : RowResult::NotApplied;
}

} // namespace

QString signedQtySql(const QString& alias)
{
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    return QStringLiteral("CASE WHEN UPPER(%1movement)='OUT' THEN -ABS(%1qty) WHEN UPPER(%1movement)='IN' THEN ABS(%1qty) "
                          "ELSE %1qty END")
        .arg(p);
}

double signedQty(const QString& movement, double qty)
{
    const QString kind = movement.toUpper();
    if (kind == QLatin1String("OUT"))
        return -std::fabs(qty);
    if (kind == QLatin1String("IN"))
        return std::fabs(qty);
    return qty;
}

QSet<QPair<int, int>>& pairsNeedingStockRebuild()
{
    return touchedPairs();
}

RowResult applyStockMovement(RowContext& ctx)
{
    ctx.rowError.clear();
    const QString movementId = ctx.row.value(QStringLiteral("firestore_id")).toString().trimmed();
    const QString sku = ctx.row.value(QStringLiteral("item_sku")).toString().trimmed();
    markServerKnownMovement(movementId);
    if (movementId.isEmpty() || sku.isEmpty()) {
        ctx.syncError = QStringLiteral("Stock movement is missing its document ID or item SKU.");
        return RowResult::NotApplied;
    }

    // By SKU only: a name can belong to another product, whose stock the movement would change.
    // A movement written under a variant's SKU as its product (by a device that had made a
    // product of the variant) is that variant's.
    QString variantSku = ctx.row.value(QStringLiteral("variant_sku")).toString().trimmed();
    int itemId = 0;
    if (variantSku.isEmpty() && findVariantBySku(sku, &itemId) > 0)
        variantSku = sku;
    else
        itemId = findItemBySku(sku);
    if (itemId <= 0) {
        qWarning().noquote() << "[SYNC PULL] Stock movement" << movementId << "waiting: unknown product SKU" << sku;
        // Handed-in rows are kept for a later retry; the document store reads the whole
        // collection again at every pull.
        if (SessionInfo::current().usesBusinessApi()) {
            ctx.syncError = QStringLiteral("Stock movement %1: product SKU '%2' is not on this device yet.").arg(movementId, sku);
            return RowResult::NotApplied;
        }
        return RowResult::Applied;
    }

    // A size and colour's movement is this device's variant of that SKU, a deactivated one too.
    int variantId = 0;
    if (!variantSku.isEmpty()) {
        QSqlQuery q(stockDb());
        q.prepare(QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND sku=? ORDER BY is_active DESC, id "
                                 "LIMIT 1"));
        q.addBindValue(itemId);
        q.addBindValue(variantSku);
        if (q.exec() && q.next())
            variantId = q.value(0).toInt();
        if (variantId <= 0) {
            ctx.syncError =
                QStringLiteral("Variant stock movement %1 has an unresolved branch or variant identity.").arg(movementId);
            return RowResult::NotApplied;
        }
    }
    // The same undo as one this device made under another identity stands here already.
    if (PulledUndos::giveBackHere(stockDb(), movementId, ctx.row.value(QStringLiteral("note")).toString().trimmed(), itemId,
                                  variantId))
        return RowResult::Applied;
    const RowResult result = applyMovement(ctx, movementId, itemId, variantId);
    if (result == RowResult::NotApplied && ctx.syncError.isEmpty())
        ctx.syncError = QStringLiteral("Stock movement %1 could not be applied locally: %2").arg(movementId, ctx.rowError);
    return result;
}

// ---- Server-known movements ------------------------------------------------------------------

void ensureServerKnownMovementsTable()
{
    QSqlQuery q(stockDb());
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS server_known_movements (firestore_id TEXT PRIMARY KEY)"));
}

void markServerKnownMovement(const QString& firestoreId)
{
    if (firestoreId.isEmpty())
        return;
    // The table is made when the first insert finds none, not before every movement.
    const auto insert = [&firestoreId] {
        QSqlQuery q(stockDb());
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO server_known_movements(firestore_id) VALUES(?)"));
        q.addBindValue(firestoreId);
        return q.exec();
    };
    if (!insert()) {
        ensureServerKnownMovementsTable();
        insert();
    }
}

// ---- Rebuild ---------------------------------------------------------------------------------

namespace {

// The warehouse stock mode this device's stock was last counted in from its movements ("1"
// on, "0" off), as its own settings mark it.
QString modeCounted(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(MainStore::countedKey());
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

void markModeCounted(const QSqlDatabase& db, const QString& mode)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"));
    q.addBindValue(MainStore::countedKey());
    q.addBindValue(mode);
    if (!q.exec())
        qWarning() << "[SYNC PULL] the warehouse stock mode's count could not be marked:" << q.lastError().text();
}

// The live branches that hold stock here (a row of branch stock, or a movement).
QList<int> branchesHoldingStock(const QSqlDatabase& db)
{
    QList<int> branches;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT b.id FROM branches b WHERE b.status='Active' AND (b.deleted_at IS NULL OR "
                               "b.deleted_at='') AND (EXISTS (SELECT 1 FROM item_branch_stock s WHERE s.branch_id=b.id) "
                               "OR EXISTS (SELECT 1 FROM stock_movements m WHERE m.branch_id=b.id)) ORDER BY b.id")))
        qWarning() << "[SYNC PULL] the branches holding stock could not be read:" << q.lastError().text();
    while (q.next())
        branches << q.value(0).toInt();
    return branches;
}

} // namespace

void warehouseModePulled()
{
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.isOpen())
        return;
    QSqlDatabase db = stockDb();
    const bool on = data.isWarehouseEnabled();
    const QString mode = on ? QStringLiteral("1") : QStringLiteral("0");
    if (modeCounted(db) == mode)
        return;
    if (on) {
        // Every device names a branch's Main Store by the branch's own code.
        for (const int branch : branchesHoldingStock(db)) {
            QString why;
            if (MainStore::ensure(db, branch, &why) <= 0) {
                qWarning() << "[SYNC PULL] could not make the Main Store of branch" << branch << why;
                return;
            }
        }
        if (!PulledStockRebuild::markAll(db))
            return;
    }
    // Switched off, nothing lies elsewhere than its movements say.
    markModeCounted(db, mode);
}

void rebuildPulledItemStock(bool forceFull)
{
    touchedPairs().clear();
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.isOpen())
        return;
    // The marks in the file say what is left: a few pairs are rebuilt now, more (and every
    // product after a pull from the start) off the interface thread.
    if (forceFull)
        PulledStockRebuild::markAll(stockDb());
    PulledStockRebuild::instance().bringUpToDate();
}

} // namespace PullApply
