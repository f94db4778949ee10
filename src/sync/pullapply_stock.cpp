#include "sync/pullapply.h"
#include "sync/pullapply_support.h"
#include "sync/pullchecks.h"
#include "sync/pulledstockrebuild.h"
#include "sync/stocktransferservice.h"

#include "core/recordrights.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/movementunits.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <functional>

// Pulled stock movements and the stock rebuild that follows a pull run.
//
// A plain movement writes its own row only and notes its product and branch; after the
// run the rebuild sets those products' branch stock to the signed sum of their movements
// and each warehouse row to the sum of the movements in that warehouse. A variant
// movement carries its stock effects itself, in one transaction. Stock writes for a
// branch other than the selected one go through the data layer's branch override inside
// that transaction, so the branch selection and mode are never left changed.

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

// ---- Branch-scoped stock writes ------------------------------------------------------------

struct SavedSetting
{
    bool existed = false;
    QString value;
};

bool readGuardSetting(QSqlDatabase db, const QString& key, SavedSetting* saved)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(key);
    if (!q.exec())
        return false;
    saved->existed = q.next();
    saved->value = saved->existed ? q.value(0).toString() : QString();
    return true;
}

bool writeGuardSetting(QSqlDatabase db, const QString& key, const QString& value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    return q.exec();
}

bool restoreGuardSetting(QSqlDatabase db, const QString& key, const SavedSetting& saved)
{
    if (saved.existed)
        return writeGuardSetting(db, key, saved.value);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"));
    q.addBindValue(key);
    return q.exec();
}

// Runs `write` with the warehouse stock triggers crediting `branch`: the All Branches
// mode off and the branch override set, both back as they were afterwards. Called inside
// the caller's transaction, so a failure leaves neither behind.
bool withBranchStockWrite(int branch, const std::function<bool(QString*)>& write, QString* error)
{
    QSqlDatabase db = stockDb();
    const QString modeKey = QStringLiteral("all_branches_mode");
    SavedSetting mode;
    if (!readGuardSetting(db, modeKey, &mode)) {
        *error = QStringLiteral("Could not establish a branch-scoped sync write: %1").arg(db.lastError().text());
        return false;
    }
    const bool flip = mode.existed && mode.value == QLatin1String("1");
    if (flip && !writeGuardSetting(db, modeKey, QStringLiteral("0"))) {
        *error = QStringLiteral("Could not establish a branch-scoped sync write: %1").arg(db.lastError().text());
        return false;
    }
    const bool written = DatabaseManager::instance().withStockBranchOverride(branch, write, error);
    if (flip && !restoreGuardSetting(db, modeKey, mode)) {
        *error = QStringLiteral("Could not restore branch stock-write guards after sync.");
        return false;
    }
    return written;
}

bool runStockSql(QSqlQuery& q, const QVariantList& binds, QString* error)
{
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

const QString kBranchStockUpsert = QStringLiteral(
    "INSERT INTO item_branch_stock (item_id, branch_id, qty, updated_at) "
    "VALUES (?,?,?,datetime('now','localtime')) ON CONFLICT(item_id, branch_id) DO UPDATE SET "
    "qty=excluded.qty, updated_at=excluded.updated_at");
const QString kWarehouseStockUpsert = QStringLiteral(
    "INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty, updated_at) "
    "VALUES (?,?,?,?,datetime('now','localtime')) ON CONFLICT(item_id, warehouse_id) DO UPDATE "
    "SET branch_id=excluded.branch_id, qty=excluded.qty, updated_at=excluded.updated_at");

bool upsertBranchStock(QSqlDatabase db, int item, int branch, double qty, QString* error)
{
    QSqlQuery q(db);
    q.prepare(kBranchStockUpsert);
    return runStockSql(q, {item, branch, qty}, error);
}

bool upsertWarehouseStock(QSqlDatabase db, int item, int warehouse, int branch, double qty, QString* error)
{
    QSqlQuery q(db);
    q.prepare(kWarehouseStockUpsert);
    return runStockSql(q, {item, warehouse, branch, qty}, error);
}

// ---- Variant movements ---------------------------------------------------------------------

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

RowResult applyVariantMovement(RowContext& ctx, const QString& movementId, int itemId, const QString& variantSku)
{
    DatabaseManager& data = DatabaseManager::instance();
    QSqlDatabase db = stockDb();
    const QVariantMap& row = ctx.row;
    const QString uuid = row.value(QStringLiteral("branch_uuid")).toString().trimmed();

    int branch = 0;
    int variant = 0;
    if (!uuid.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND status='Active' AND "
                                 "(deleted_at IS NULL OR deleted_at='') LIMIT 1"));
        q.addBindValue(uuid);
        if (q.exec() && q.next())
            branch = q.value(0).toInt();
        q.prepare(QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND sku=? AND is_active=1 LIMIT 1"));
        q.addBindValue(itemId);
        q.addBindValue(variantSku);
        if (q.exec() && q.next())
            variant = q.value(0).toInt();
    }
    if (branch <= 0 || variant <= 0) {
        ctx.syncError = QStringLiteral("Variant stock movement %1 has an unresolved branch or variant identity.").arg(movementId);
        return RowResult::NotApplied;
    }

    const bool warehouses = data.isWarehouseEnabled();
    const QString warehouseCode = row.value(QStringLiteral("warehouse_code")).toString().trimmed();
    int warehouse = 0;
    if (!warehouseCode.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND code=? AND is_active=1 LIMIT 1"));
        q.addBindValue(branch);
        q.addBindValue(warehouseCode);
        if (q.exec() && q.next())
            warehouse = q.value(0).toInt();
        q.finish();
        if (warehouse <= 0)
            warehouse = branchMainStoreNamed(db, branch, warehouseCode);
        // A bin not here (yet): its branch's Main Store holds the movement until it comes.
        QString held;
        if (warehouse <= 0)
            warehouse = holdMovementForBin(movementId, branch, warehouseCode, &held);
        if (warehouse <= 0) {
            ctx.syncError = QStringLiteral("Variant stock movement %1 is waiting for warehouse '%2' in its branch. %3")
                                .arg(movementId, warehouseCode, held)
                                .trimmed();
            return RowResult::NotApplied;
        }
    } else if (warehouses) {
        ctx.syncError = QStringLiteral("Variant stock movement %1 has no stable warehouse identity.").arg(movementId);
        return RowResult::NotApplied;
    }
    if (!data.isItemAssignedToBranch(itemId, branch)) {
        ctx.syncError = QStringLiteral("Variant stock movement %1 targets a product not assigned to its branch.").arg(movementId);
        return RowResult::NotApplied;
    }

    TransactionGuard tx(db);
    if (!tx.isActive()) {
        ctx.syncError = QStringLiteral("Could not start variant stock sync transaction: %1").arg(tx.error());
        return RowResult::NotApplied;
    }
    const double pulledQty = row.value(QStringLiteral("qty")).toDouble();
    const double unitCost = row.value(QStringLiteral("unit_cost")).toDouble();
    const QString kind = movementText(row.value(QStringLiteral("movement")));
    const QString note = movementText(row.value(QStringLiteral("note")));

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT item_id, branch_id, COALESCE(warehouse_id,0), COALESCE(variant_id,0), qty, unit_cost, "
                             "COALESCE(movement,''), COALESCE(note,'') FROM stock_movements WHERE firestore_id=? LIMIT 1"));
    if (!runStockSql(q, {movementId}, &ctx.syncError))
        return RowResult::NotApplied;
    if (q.next()) {
        const bool same = q.value(0).toInt() == itemId && q.value(1).toInt() == branch && q.value(2).toInt() == warehouse
                          && q.value(3).toInt() == variant && std::fabs(q.value(4).toDouble() - pulledQty) <= kStockTolerance
                          && std::fabs(q.value(5).toDouble() - unitCost) <= kStockTolerance
                          && q.value(6).toString() == kind && q.value(7).toString() == note;
        if (same) {
            // Already here; only the day it counts on may have moved with its document. A
            // record without the field (an older device's) leaves the day as it is.
            q.finish();
            if (row.contains(QStringLiteral("movement_date"))) {
                q.prepare(QStringLiteral("UPDATE stock_movements SET movement_date=? WHERE firestore_id=? "
                                         "AND movement_date IS NOT ?"));
                const QVariant day = pulledMovementDay(row);
                if (!runStockSql(q, {day, movementId, day}, &ctx.syncError))
                    return RowResult::NotApplied;
            }
            return RowResult::Applied;
        }
        ctx.syncError = QStringLiteral("Variant stock movement %1 conflicts with an existing local identity.").arg(movementId);
        return RowResult::NotApplied;
    }
    q.finish();

    // The same sign rule as the rebuild: an "OUT" takes stock away whatever sign it was sent with.
    const double delta = signedQty(kind, pulledQty);
    q.prepare(QStringLiteral(
        "SELECT COALESCE((SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?),0), "
        "COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s JOIN item_variants v ON v.id=s.variant_id "
        "WHERE v.item_id=? AND s.branch_id=?),0), "
        "COALESCE((SELECT quantity FROM item_variant_stock WHERE variant_id=? AND branch_id=? AND warehouse_id=?),0)"));
    if (!runStockSql(q, {itemId, branch, itemId, branch, variant, branch, warehouse}, &ctx.syncError) || !q.next()) {
        if (ctx.syncError.isEmpty())
            ctx.syncError = q.lastError().text();
        return RowResult::NotApplied;
    }
    const double parent = q.value(0).toDouble();
    const double variants = q.value(1).toDouble();
    const double own = q.value(2).toDouble();
    q.finish();
    if (std::fabs(parent - variants) > kStockTolerance) {
        ctx.syncError = QStringLiteral("Variant stock movement %1 was not applied because parent and variant stock already "
                                       "differ.")
                            .arg(movementId);
        return RowResult::NotApplied;
    }
    // Two devices that each sold the last of a size apart: the second sale's movement is taken
    // as it stands, and the size, its product and its bin read what their movements add up to,
    // below zero too, as after a plain product's pull. Refused, it waited for stock that no
    // device would ever send.

    const auto writeStock = [&](QString* error) {
        QSqlQuery w(db);
        w.prepare(QStringLiteral("UPDATE item_variant_stock SET quantity=?, updated_at=datetime('now','localtime') "
                                 "WHERE variant_id=? AND branch_id=? AND warehouse_id=?"));
        if (!runStockSql(w, {own + delta, variant, branch, warehouse}, error))
            return false;
        if (w.numRowsAffected() <= 0) {
            w.prepare(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity, "
                                     "updated_at) VALUES (?,?,?,?,datetime('now','localtime'))"));
            if (!runStockSql(w, {variant, branch, warehouse, own + delta}, error))
                return false;
        }
        if (warehouses) {
            w.prepare(QStringLiteral(
                "SELECT COALESCE((SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?),0), "
                "COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s JOIN item_variants v ON v.id=s.variant_id "
                "WHERE v.item_id=? AND s.branch_id=? AND s.warehouse_id=?),0)"));
            if (!runStockSql(w, {itemId, warehouse, itemId, branch, warehouse}, error) || !w.next()) {
                if (error->isEmpty())
                    *error = w.lastError().text();
                return false;
            }
            const double warehouseQty = w.value(0).toDouble() + delta;
            const double variantTotal = w.value(1).toDouble();
            w.finish();
            if (std::fabs(warehouseQty - variantTotal) > kStockTolerance) {
                *error = QStringLiteral("Variant stock movement %1 was not applied because parent and variant warehouse "
                                        "stock differ.")
                             .arg(movementId);
                return false;
            }
            // A bin is written below zero only as the pulled stock rebuild writes it, under its
            // one-shot row naming the branch, put back at once.
            const bool shortBin = warehouseQty < -kStockTolerance;
            const QString rebuildKey = QStringLiteral("pulled_stock_rebuild");
            SavedSetting rebuilding;
            if (shortBin
                && (!readGuardSetting(db, rebuildKey, &rebuilding)
                    || !writeGuardSetting(db, rebuildKey, QString::number(branch)))) {
                *error = db.lastError().text();
                return false;
            }
            const bool binWritten = upsertWarehouseStock(db, itemId, warehouse, branch, warehouseQty, error);
            if (shortBin && !restoreGuardSetting(db, rebuildKey, rebuilding)) {
                *error = QStringLiteral("Could not restore branch stock-write guards after sync.");
                return false;
            }
            if (!binWritten)
                return false;
        }
        return upsertBranchStock(db, itemId, branch, parent + delta, error);
    };
    QString writeError;
    const bool written = warehouses ? withBranchStockWrite(branch, writeStock, &writeError) : writeStock(&writeError);
    if (!written) {
        ctx.syncError = writeError;
        return RowResult::NotApplied;
    }

    q.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, "
                             "note, created_at, variant_id, firestore_id, movement_date) "
                             "VALUES (?,?,?,?,?,?,?,COALESCE(?,datetime('now','localtime')),?,?,?)"));
    const QVariant created = pulledMovementTime(db, row);
    if (!runStockSql(q,
              {itemId, branch, warehouse, pulledQty, row.value(QStringLiteral("unit_cost")),
               row.value(QStringLiteral("movement")), row.value(QStringLiteral("note")), created, variant, movementId,
               pulledMovementDay(row)},
              &ctx.syncError))
        return RowResult::NotApplied;
    if (!tx.commit()) {
        ctx.syncError = tx.error();
        return RowResult::NotApplied;
    }
    return RowResult::Applied;
}

// ---- Plain movements -----------------------------------------------------------------------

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

RowResult applyPlainMovement(RowContext& ctx, const QString& movementId, int itemId)
{
    DatabaseManager& data = DatabaseManager::instance();
    QSqlDatabase db = stockDb();
    QVariantMap copy = ctx.row;
    copy.insert(QStringLiteral("item_id"), itemId);
    copy.insert(QStringLiteral("business_id"), ctx.businessId);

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

    const RowResult result = variantSku.isEmpty() ? applyPlainMovement(ctx, movementId, itemId)
                                                  : applyVariantMovement(ctx, movementId, itemId, variantSku);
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
