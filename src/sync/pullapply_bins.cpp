// Pulled warehouses (bins) and the movements that waited in their branch's Main Store for
// them.
//
// A bin is merged by its identity; a bin of the same code in the same branch made here apart
// is that bin (movements name bins by their code), and both keep the smaller identity, so
// every device ends with the one record. A branch's Main Store, which every device makes for
// itself, takes what was changed on it by hand but keeps the code this device gave it.

#include "sync/pullapply.h"
#include "sync/pullapply_support.h"
#include "sync/pulledstockrebuild.h"
#include "sync/stocktransferservice.h"

#include "data/databasemanager.h"
#include "data/stock/warehouserecords.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <tuple>

namespace PullApply {

namespace {

constexpr double kBinStockTolerance = 0.0001;

// A settings row as it was before a temporary change. `existed` tells a missing row from one with
// an empty value, because the first has to be deleted again and the second written back.
struct BinSetting
{
    QString key;
    bool existed = false;
    QVariant value;
};

// A missing key is a success with `existed` false; only a failed query returns false.
bool readBinSetting(const QSqlDatabase& db, BinSetting* setting)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(setting->key);
    if (!q.exec())
        return false;
    setting->existed = q.next();
    setting->value = setting->existed ? q.value(0) : QVariant();
    return true;
}

bool writeBinSetting(const QSqlDatabase& db, const QString& key, const QVariant& value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    return q.exec();
}

// Undoes writeBinSetting(): a row that was there gets its old value, and one that was not is
// removed, so no leftover key stays behind.
bool putBinSettingBack(const QSqlDatabase& db, const BinSetting& setting)
{
    if (setting.existed)
        return writeBinSetting(db, setting.key, setting.value);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"));
    q.addBindValue(setting.key);
    return q.exec();
}

// Runs `write` with the bin triggers crediting `branch` and leaving its branch stock alone
// (the override), a bin allowed below zero as the pulled stock rebuild writes it, and the All
// Branches view off; every row put back as it was. Inside the caller's transaction.
bool withBinsOfBranch(const QSqlDatabase& db, int branch, const std::function<bool(QString*)>& write, QString* error)
{
    BinSetting mode{QStringLiteral("all_branches_mode")};
    BinSetting rebuilding{QStringLiteral("pulled_stock_rebuild")};
    // Both rows are read before either is written, so what is put back later is the state from
    // before this call.
    if (!readBinSetting(db, &mode) || !readBinSetting(db, &rebuilding)) {
        *error = db.lastError().text();
        return false;
    }
    // For branch 3 the rebuild setting becomes "3" and the view setting "0". Leaving here after
    // only one write succeeded restores nothing itself; that is for the caller's transaction to
    // undo.
    if (!writeBinSetting(db, mode.key, QStringLiteral("0")) || !writeBinSetting(db, rebuilding.key, QString::number(branch))) {
        *error = db.lastError().text();
        return false;
    }
    // The result is kept and not returned at once, because the settings have to be put back after
    // a failed write too. If putting them back fails, the call fails even when the write
    // succeeded.
    const bool written = DatabaseManager::instance().withStockBranchOverride(branch, write, error);
    if (!putBinSettingBack(db, rebuilding) || !putBinSettingBack(db, mode)) {
        *error = QStringLiteral("Could not restore branch stock-write guards after sync.");
        return false;
    }
    return written;
}

// Moves `qty` of a row of `table` keyed by (`keyColumn`, branch, warehouse) from one bin to
// another (a row made where there is none).
bool moveBinRow(const QSqlDatabase& db, const QString& table, const QString& keyColumn, const QString& qtyColumn,
                int key, int branch, int from, int to, double qty, QString* error)
{
    // Rows of item_warehouse_stock with branch 0 or NULL count as this branch's, while the other
    // table must name the branch exactly. Both forms hold one placeholder, so the bind order is
    // the same for either.
    const QString branchMatch = table == QLatin1String("item_warehouse_stock")
        ? QStringLiteral("(COALESCE(branch_id,0)=0 OR branch_id=?)")
        : QStringLiteral("branch_id=?");
    QSqlQuery q(db);
    // The quantity is signed. Moving 5 from a bin with 8 to one with 3 leaves 3 and 8; moving -2,
    // an outgoing movement, leaves 10 and 1, since the outflow is taken off the first bin and
    // charged to the second.
    q.prepare(QStringLiteral("UPDATE %1 SET %2=COALESCE(%2,0)-?, updated_at=datetime('now','localtime') "
                             "WHERE %3=? AND %4 AND warehouse_id=?")
                  .arg(table, qtyColumn, keyColumn, branchMatch));
    for (const QVariant& v : QVariantList{qty, key, branch, from})
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // Read at once, because the same query object is prepared again below and would then report
    // the rows of the second update.
    const bool tookFrom = q.numRowsAffected() > 0;
    // Also writes branch_id, so a row that named no branch belongs to this one from now on.
    q.prepare(QStringLiteral("UPDATE %1 SET %2=COALESCE(%2,0)+?, branch_id=?, updated_at=datetime('now','localtime') "
                             "WHERE %3=? AND %4 AND warehouse_id=?")
                  .arg(table, qtyColumn, keyColumn, branchMatch));
    for (const QVariant& v : QVariantList{qty, branch, key, branch, to})
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // The target bin had no row for this key, so one is made with the moved quantity as its whole
    // stock.
    if (q.numRowsAffected() <= 0) {
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, branch_id, warehouse_id, %3, updated_at) "
                                 "VALUES (?,?,?,?,datetime('now','localtime'))")
                      .arg(table, keyColumn, qtyColumn));
        for (const QVariant& v : QVariantList{key, branch, to, qty})
            q.addBindValue(v);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
    }
    // A bin that held none of it (a movement placed at no bin) gives nothing back.
    if (!tookFrom && from > 0) {
        // A real source bin without a row gets one with the negative quantity, so the two bins
        // together hold what they did before: 5 in the target stands against -5 here. Bin 0 is no
        // bin and gets no row.
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, branch_id, warehouse_id, %3, updated_at) "
                                 "VALUES (?,?,?,?,datetime('now','localtime'))")
                      .arg(table, keyColumn, qtyColumn));
        for (const QVariant& v : QVariantList{key, branch, from, -qty})
            q.addBindValue(v);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// A waiting note joined with its stored movement. `id` is 0 when that movement is not in
// stock_movements, `from` is the bin it names now, and `qty` is signed, so an "OUT" of 4 is -4.
struct WaitingMovement
{
    QString syncId;
    qint64 id = 0;
    int item = 0;
    int variant = 0;
    int from = 0;
    double qty = 0.0;
};

// The movements kept in the Main Store of `branch` for the bin `code`.
QList<WaitingMovement> movementsWaitingFor(const QSqlDatabase& db, int branch, const QString& code, QString* error)
{
    QList<WaitingMovement> list;
    QSqlQuery q(db);
    // The left join keeps notes whose movement is not stored here, so that placeWaitingMovements()
    // can clear them as well. Codes are compared without regard to case.
    q.prepare(QStringLiteral("SELECT p.firestore_id, COALESCE(m.id,0), COALESCE(m.item_id,0), COALESCE(m.variant_id,0), "
                             "COALESCE(m.warehouse_id,0), %1 FROM pulled_movement_bins p LEFT JOIN stock_movements m "
                             "ON m.firestore_id=p.firestore_id WHERE p.branch_id=? AND UPPER(p.code)=UPPER(?)")
                  .arg(signedQtySql(QStringLiteral("m"))));
    q.addBindValue(branch);
    q.addBindValue(code);
    // A failure returns an empty list, just as when nothing waits, so the caller has to look at
    // `error` to tell the two apart.
    if (!q.exec()) {
        *error = q.lastError().text();
        return {};
    }
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toInt(),
                     q.value(4).toInt(), q.value(5).toDouble()});
    return list;
}

bool forgetWaiting(const QSqlDatabase& db, const QString& syncId, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM pulled_movement_bins WHERE firestore_id=?"));
    q.addBindValue(syncId);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

// The movements that waited for the bin `code` of `branch` are placed in it, with what they
// moved of their sizes and colours and of the product's bins; the branch's stock stays.
bool placeWaitingMovements(const QSqlDatabase& db, int branch, const QString& code, int warehouse, QString* error)
{
    // Cleared first because text in it is the only sign that the lookup failed; a message left
    // from earlier would be taken for a failure.
    error->clear();
    const QList<WaitingMovement> waiting = movementsWaitingFor(db, branch, code, error);
    if (!error->isEmpty())
        return false;
    // Leaves before the settings are switched when there is nothing to place, which is the case
    // for a bin no movement waited for.
    if (waiting.isEmpty())
        return true;
    const bool bins = DatabaseManager::instance().isWarehouseEnabled();
    const auto place = [&](QString* why) {
        for (const WaitingMovement& m : waiting) {
            // A movement that is not stored here, or already names this bin, moves no stock; only
            // its note is removed below.
            if (m.id > 0 && m.from != warehouse) {
                // Only a movement of a variant shifts stock rows here: its variant row and, with
                // warehouses on, the product's bin row by the same quantity. A movement without a
                // variant changes just its bin and leaves the product's bins to the recount.
                if (m.variant > 0
                    && (!moveBinRow(db, QStringLiteral("item_variant_stock"), QStringLiteral("variant_id"),
                                    QStringLiteral("quantity"), m.variant, branch, m.from, warehouse, m.qty, why)
                        || (bins && !moveBinRow(db, QStringLiteral("item_warehouse_stock"), QStringLiteral("item_id"),
                                                QStringLiteral("qty"), m.item, branch, m.from, warehouse, m.qty, why))))
                    return false;
                QSqlQuery q(db);
                q.prepare(QStringLiteral("UPDATE stock_movements SET warehouse_id=? WHERE id=?"));
                q.addBindValue(warehouse);
                q.addBindValue(m.id);
                if (!q.exec()) {
                    *why = q.lastError().text();
                    return false;
                }
                // The product's bins are counted again from its movements after the run.
                PulledStockRebuild::mark(db, m.item, branch);
            }
            // The note goes in the same transaction as the move. If it stayed, the bin would find
            // it again at its next pull.
            if (!forgetWaiting(db, m.syncId, why))
                return false;
        }
        return true;
    };
    // The settings and the branch override are needed only while warehouses are on; otherwise the
    // same steps run directly.
    return bins ? withBinsOfBranch(db, branch, place, error) : place(error);
}

// `where` is put into the SQL as it is, so it has to be fixed text with its values passed in
// `binds`. An empty map means either no match or a failed query, and of several matches the lowest
// id is returned.
QVariantMap storedBin(const QSqlDatabase& db, const QString& where, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, COALESCE(branch_id,0), COALESCE(sync_id,''), code, COALESCE(is_main,0) "
                             "FROM warehouses WHERE %1 ORDER BY id LIMIT 1")
                  .arg(where));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return {};
    return {{QStringLiteral("id"), q.value(0)},
            {QStringLiteral("branch_id"), q.value(1)},
            {QStringLiteral("sync_id"), q.value(2)},
            {QStringLiteral("code"), q.value(3)},
            {QStringLiteral("is_main"), q.value(4)}};
}

// The stock a bin holds here goes to its branch's Main Store with the movements that name it:
// what this device does with a movement into a bin it does not hold.
bool emptyIntoMainStore(const QSqlDatabase& db, int branch, int bin, int main, QString* error)
{
    const auto move = [&](QString* why) {
        for (const auto& [table, key, column] :
             {std::tuple{"item_variant_stock", "variant_id", "quantity"}, std::tuple{"item_warehouse_stock", "item_id", "qty"}}) {
            QSqlQuery q(db);
            // The absolute value is tested, so a bin below zero is emptied too: -3 is moved as -3,
            // which brings the bin to 0 and lowers the Main Store by 3.
            q.prepare(QStringLiteral("SELECT %1, COALESCE(%2,0) FROM %3 WHERE warehouse_id=? AND ABS(COALESCE(%2,0))>?")
                          .arg(QLatin1String(key), QLatin1String(column), QLatin1String(table)));
            q.addBindValue(bin);
            q.addBindValue(kBinStockTolerance / 10);
            if (!q.exec()) {
                *why = q.lastError().text();
                return false;
            }
            // The rows are collected before any is moved, because moveBinRow() writes to the table
            // this select reads.
            QList<QPair<int, double>> held;
            while (q.next())
                held.append({q.value(0).toInt(), q.value(1).toDouble()});
            for (const auto& [id, qty] : std::as_const(held)) {
                if (!moveBinRow(db, QLatin1String(table), QLatin1String(key), QLatin1String(column), id, branch, bin, main,
                                qty, why))
                    return false;
            }
        }
        QSqlQuery q(db);
        // The products are listed before the update below, after which no movement of this branch
        // names the bin any more and the products to recount could not be found.
        q.prepare(QStringLiteral("SELECT DISTINCT item_id FROM stock_movements WHERE branch_id=? AND warehouse_id=?"));
        q.addBindValue(branch);
        q.addBindValue(bin);
        if (!q.exec()) {
            *why = q.lastError().text();
            return false;
        }
        QList<int> items;
        while (q.next())
            items << q.value(0).toInt();
        for (int item : std::as_const(items))
            PulledStockRebuild::mark(db, item, branch);
        // Both statements take the Main Store, the branch and the bin in this order, so one set of
        // binds serves them. Serials move with the movements, so that they do not go on naming the
        // emptied bin.
        for (const char* sql : {"UPDATE stock_movements SET warehouse_id=? WHERE branch_id=? AND warehouse_id=?",
                                "UPDATE item_serials SET warehouse_id=? WHERE branch_id=? AND warehouse_id=?"}) {
            q.prepare(QLatin1String(sql));
            q.addBindValue(main);
            q.addBindValue(branch);
            q.addBindValue(bin);
            if (!q.exec()) {
                *why = q.lastError().text();
                return false;
            }
        }
        return true;
    };
    return DatabaseManager::instance().isWarehouseEnabled() ? withBinsOfBranch(db, branch, move, error) : move(error);
}

} // namespace

// Looks for the pulled bin here by identity, then by its role or code, and updates the row found
// or inserts a new one. Then it places the movements that waited. All of it is one transaction, so
// a bin is not stored without its movements. PassedOver is for rows too incomplete to apply, and
// NotApplied comes with an error text.
RowResult applyWarehouse(RowContext& ctx)
{
    QSqlDatabase database = db();
    const QVariantMap& row = ctx.row;
    const QString identity = text(row, "sync_id");
    const QString code = text(row, "code").toUpper();
    const QString name = text(row, "name");
    const int branch = row.value(QStringLiteral("branch_id")).toInt();
    const bool main = row.value(QStringLiteral("is_main")).toInt() == 1;
    // Fills both error texts of the context and returns NotApplied. Used after the transaction is
    // opened, it leaves before the commit, so no change of this row is committed.
    const auto failed = [&](const QString& why) {
        ctx.rowError = why;
        ctx.syncError = QStringLiteral("Warehouse '%1' could not be applied locally: %2").arg(code, why);
        qWarning().noquote() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    };
    // A Main Store may arrive without a code, because its pulled code is not written here; any
    // other bin needs one to be matched and stored.
    if (identity.isEmpty() || (!main && code.isEmpty()))
        return RowResult::PassedOver;
    if (branch < 1)
        return failed(QStringLiteral("it names no branch of this device"));

    TransactionGuard tx(database);
    if (!tx.isActive())
        return failed(tx.error());
    // The identity is tried first, so a bin whose code was changed elsewhere is still found. The
    // later lookups run only when it finds nothing, and they stay within the branch.
    QVariantMap here = storedBin(database, QStringLiteral("sync_id=?"), {identity});
    if (here.isEmpty() && main)
        here = storedBin(database, QStringLiteral("branch_id=? AND is_main=1"), {branch});
    if (here.isEmpty() && !main)
        here = storedBin(database, QStringLiteral("branch_id=? AND UPPER(code)=? AND COALESCE(is_main,0)=0"), {branch, code});
    // Only the match by identity can lead to another branch, as the other two lookups already ask
    // for this one.
    if (!here.isEmpty() && here.value(QStringLiteral("branch_id")).toInt() != branch)
        return failed(QStringLiteral("its identity belongs to a warehouse of another branch here"));
    if (here.isEmpty() && main) {
        // A branch's Main Store is this device's to make, with the code it gives it.
        QString why;
        // The store is read again afterwards, because the steps below need its stored identity and
        // code and not just its id.
        if (StockTransferService::mainWarehouseOf(branch, &why) <= 0)
            return failed(why);
        here = storedBin(database, QStringLiteral("branch_id=? AND is_main=1"), {branch});
        if (here.isEmpty())
            return failed(QStringLiteral("the branch's Main Store could not be made"));
    }
    if (!main) {
        // The code must be free across all branches, not only this one. When no row was found the
        // id defaults to 0, so no row is left out of the test. A match ends the pull of this row
        // with a message naming the other branch.
        const QVariantMap taken = storedBin(database, QStringLiteral("UPPER(code)=? AND id<>?"),
                                            {code, here.value(QStringLiteral("id"), 0)});
        if (!taken.isEmpty())
            return failed(QStringLiteral("its code is used here by another warehouse (of branch %1); rename one of them")
                              .arg(taken.value(QStringLiteral("branch_id")).toInt()));
    }
    // Two records of one bin (its code made apart on two devices): the smaller identity stays.
    const QString heldIdentity = here.value(QStringLiteral("sync_id")).toString();
    // With "b7" held here, a pulled "a3" replaces it, while a pulled "c9" does not. A row without
    // an identity takes the pulled one. The comparison gives the same answer whichever of the two
    // was here first.
    const QString keptIdentity = heldIdentity.isEmpty() || identity < heldIdentity ? identity : heldIdentity;

    QString error;
    const QVariantMap descriptive{{QStringLiteral("name"), name.isEmpty() ? code : name},
                                  {QStringLiteral("address"), text(row, "address")},
                                  {QStringLiteral("phone"), text(row, "phone")},
                                  {QStringLiteral("notes"), text(row, "notes")}};
    if (here.isEmpty()) {
        // is_main is written as 0 because a Main Store was found or made above and does not reach
        // this branch. A row that does not say whether it is active is stored as active.
        if (!run(QStringLiteral("INSERT INTO warehouses(branch_id,code,name,address,phone,is_main,is_active,notes,sync_id) "
                                "VALUES(?,?,?,?,?,0,?,?,?)"),
                 {branch, code, descriptive.value(QStringLiteral("name")), descriptive.value(QStringLiteral("address")),
                  descriptive.value(QStringLiteral("phone")), row.value(QStringLiteral("is_active"), 1).toInt() == 0 ? 0 : 1,
                  descriptive.value(QStringLiteral("notes")), keptIdentity},
                 &error))
            return failed(error);
    } else if (main) {
        // Its code and its being active are this device's: the desk changes neither.
        if (!run(QStringLiteral("UPDATE warehouses SET name=?, address=?, phone=?, notes=?, sync_id=?, "
                                "updated_at=datetime('now','localtime') WHERE id=?"),
                 {descriptive.value(QStringLiteral("name")), descriptive.value(QStringLiteral("address")),
                  descriptive.value(QStringLiteral("phone")), descriptive.value(QStringLiteral("notes")), keptIdentity,
                  here.value(QStringLiteral("id"))},
                 &error))
            return failed(error);
    } else {
        // The code is written too, so a bin found by identity takes a new code: "A1" here becomes
        // "B2" when the pulled row says so.
        if (!run(QStringLiteral("UPDATE warehouses SET code=?, name=?, address=?, phone=?, is_active=?, notes=?, sync_id=?, "
                                "updated_at=datetime('now','localtime') WHERE id=?"),
                 {code, descriptive.value(QStringLiteral("name")), descriptive.value(QStringLiteral("address")),
                  descriptive.value(QStringLiteral("phone")), row.value(QStringLiteral("is_active"), 1).toInt() == 0 ? 0 : 1,
                  descriptive.value(QStringLiteral("notes")), keptIdentity, here.value(QStringLiteral("id"))},
                 &error))
            return failed(error);
    }
    // Read again by the kept identity, which gives the id of a newly inserted row and, for a Main
    // Store, the code it has on this device.
    const QVariantMap placed = storedBin(database, QStringLiteral("sync_id=?"), {keptIdentity});
    if (placed.isEmpty())
        return failed(QStringLiteral("the warehouse was not stored"));
    QString placeError;
    // Uses the stored code, so movements noted under a bin's new code are found after the code has
    // changed.
    if (!placeWaitingMovements(database, branch, placed.value(QStringLiteral("code")).toString(),
                               placed.value(QStringLiteral("id")).toInt(), &placeError))
        return failed(placeError);
    if (!tx.commit())
        return failed(tx.error());
    return RowResult::Applied;
}

// Moves the bin's stock, movements and serials to the Main Store before the bin itself goes, all
// in one transaction. An identity that is not here counts as done, so the same deletion can arrive
// twice.
bool applyWarehouseDeletion(const QString& identity, QString* error)
{
    QSqlDatabase database = db();
    const QVariantMap here = storedBin(database, QStringLiteral("sync_id=?"), {identity});
    // Never here, or gone already; a Main Store is never deleted.
    if (here.isEmpty() || here.value(QStringLiteral("is_main")).toInt() == 1)
        return true;
    const int bin = here.value(QStringLiteral("id")).toInt();
    const int branch = here.value(QStringLiteral("branch_id")).toInt();
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        *error = tx.error();
        return false;
    }
    QString why;
    const int main = StockTransferService::mainWarehouseOf(branch, &why);
    // The steps run in this order and stop at the first failure. Notes still waiting for the code
    // are dropped with the bin, so the movements they name stay where they are.
    if (main <= 0 || !emptyIntoMainStore(database, branch, bin, main, &why)
        || !run(QStringLiteral("DELETE FROM pulled_movement_bins WHERE branch_id=? AND UPPER(code)=UPPER(?)"),
                {branch, here.value(QStringLiteral("code"))}, &why)) {
        *error = QStringLiteral("Deletion of warehouse '%1' could not be applied locally: %2")
                     .arg(here.value(QStringLiteral("code")).toString(), why);
        return false;
    }
    // A bin a transfer of this device names stays, set aside.
    QSqlQuery q(database);
    // A transfer refers to its bins by local id. Deleting the row would leave that id pointing at
    // nothing, so such a bin is only made inactive.
    q.prepare(QStringLiteral("SELECT 1 FROM stock_transfers WHERE from_warehouse_id=? OR to_warehouse_id=? LIMIT 1"));
    q.addBindValue(bin);
    q.addBindValue(bin);
    const bool named = q.exec() && q.next();
    // Ends the select before the warehouse row is changed and the transaction committed.
    q.finish();
    const bool done = named ? run(QStringLiteral("UPDATE warehouses SET is_active=0, updated_at=datetime('now','localtime') "
                                                 "WHERE id=?"),
                                  {bin}, &why)
                            : run(QStringLiteral("DELETE FROM warehouses WHERE id=?"), {bin}, &why);
    // `why` is empty when the statement succeeded and only the commit failed; the text then comes
    // from the transaction.
    if (!done || !tx.commit()) {
        *error = QStringLiteral("Deletion of warehouse '%1' could not be applied locally: %2")
                     .arg(here.value(QStringLiteral("code")).toString(), why.isEmpty() ? tx.error() : why);
        return false;
    }
    return true;
}

int holdMovementForBin(const QString& movementId, int branch, const QString& code, QString* error)
{
    // Without a branch, a code and the movement's own identity there is nothing a later bin could
    // be matched to, so no note is made.
    if (branch < 1 || code.trimmed().isEmpty() || movementId.isEmpty())
        return 0;
    // The Main Store is settled before the note is written, so a note is not left for a movement
    // that has no store to hold it.
    const int main = StockTransferService::mainWarehouseOf(branch, error);
    if (main <= 0)
        return 0;
    // The code is stored trimmed and in capitals, so " a1 " becomes "A1", the same capitals
    // applyWarehouse() gives a pulled code.
    if (!run(QStringLiteral("INSERT OR REPLACE INTO pulled_movement_bins(firestore_id, branch_id, code) VALUES(?,?,?)"),
             {movementId, branch, code.trimmed().toUpper()}, error))
        return 0;
    return main;
}

} // namespace PullApply
