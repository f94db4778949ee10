/*
 * Gives warehouses an identity for sync and queues their rows to be sent. `prepare` has to run
 * first, because the other steps read and write the column it adds. `queueUnsent` selects
 * warehouses of the current branch and takes each through `payloadOf`, which stores a missing
 * identity, and then `queue`, which hands the payload to the database manager.
 */
#include "data/stock/warehouserecords.h"

#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace WarehouseRecords {

namespace {

bool warehouseRecordsRun(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error)
{
    if (StockSql::run(q, sql, binds))
        return true;
    if (error)
        *error = StockSql::errorText(q, QStringLiteral("The warehouse could not be read."));
    return false;
}

// Trimmed and lower-cased, so the same uuid spelled differently on two devices hashes alike. Empty
// for an unknown branch, a blank uuid or a failed read, and `newIdentity` then falls back to a
// random one.
QString branchUuidOf(const QSqlDatabase& db, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT LOWER(TRIM(COALESCE(branch_uuid,''))) FROM branches WHERE id=?"));
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

} // namespace

// Can be run again on a database already prepared: the column is added only when the table lacks
// it, and the other steps use IF NOT EXISTS.
bool prepare(const QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    bool hasIdentity = false;
    if (q.exec(QStringLiteral("PRAGMA table_info(warehouses)"))) {
        while (q.next())
            hasIdentity = hasIdentity || q.value(1).toString() == QLatin1String("sync_id");
    }
    // The order matters, since the index on sync_id needs the column. SQLite lets a unique index
    // hold many NULLs, so warehouses still without an identity do not collide.
    const QStringList steps{
        hasIdentity ? QString() : QStringLiteral("ALTER TABLE warehouses ADD COLUMN sync_id TEXT"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_warehouses_sync_id ON warehouses(sync_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS pulled_movement_bins (firestore_id TEXT PRIMARY KEY, "
                       "branch_id INTEGER NOT NULL, code TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pulled_movement_bins_code ON pulled_movement_bins(branch_id, code)"),
    };
    for (const QString& sql : steps) {
        if (sql.isEmpty())
            continue;
        if (!q.exec(sql)) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Derives the identity from the branch uuid and the code, so devices that hold the same warehouse
// reach the same value without asking each other. With uuid "ab12" and code " a1 " the key is
// "bin|ab12|A1"; the id is "wh_" and the first 32 hex digits of its hash. The main warehouse
// leaves the code out of its key, so its code has no effect.
QString newIdentity(const QSqlDatabase& db, int branchId, const QString& code, bool main)
{
    const QString uuid = branchUuidOf(db, branchId);
    QString id;
    if (!uuid.isEmpty()) {
        const QString key = main ? QStringLiteral("store|%1").arg(uuid)
                                 : QStringLiteral("bin|%1|%2").arg(uuid, code.trimmed().toUpper());
        id = QStringLiteral("wh_")
             + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM warehouses WHERE sync_id=? LIMIT 1"));
        q.addBindValue(id);
        // A derived id that is taken, or could not be looked up, is given up for a random one. It
        // can be taken when a warehouse got its identity under one code, was given another, and a
        // new warehouse now uses the first.
        if (!q.exec() || q.next())
            id.clear();
    }
    if (id.isEmpty())
        id = QStringLiteral("wh_") + QUuid::createUuid().toString(QUuid::Id128);
    return id;
}

// Not a plain read: a warehouse without an identity is given one and the row is updated, so call
// it in the transaction that also queues the payload. An empty map means failure.
QVariantMap payloadOf(const QSqlDatabase& db, int warehouseId, QString* error)
{
    QSqlQuery q(db);
    if (!warehouseRecordsRun(q,
                             QStringLiteral("SELECT w.id, COALESCE(w.sync_id,''), w.code, w.name, COALESCE(w.address,''), "
                                            "COALESCE(w.phone,''), COALESCE(w.notes,''), COALESCE(w.is_main,0), "
                                            "COALESCE(w.is_active,1), COALESCE(w.branch_id,0), COALESCE(b.code,'') "
                                            "FROM warehouses w LEFT JOIN branches b ON b.id=w.branch_id WHERE w.id=?"),
                             {warehouseId}, error))
        return {};
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("Warehouse not found.");
        return {};
    }
    QString identity = q.value(1).toString();
    const bool main = q.value(7).toInt() == 1;
    const int branch = q.value(9).toInt();
    QVariantMap payload{{QStringLiteral("code"), q.value(2).toString()},
                        {QStringLiteral("name"), q.value(3).toString()},
                        {QStringLiteral("address"), q.value(4).toString()},
                        {QStringLiteral("phone"), q.value(5).toString()},
                        {QStringLiteral("notes"), q.value(6).toString()},
                        {QStringLiteral("is_main"), main ? 1 : 0},
                        {QStringLiteral("is_active"), q.value(8).toInt()},
                        {QStringLiteral("branch_id"), branch},
                        {QStringLiteral("branch_code"), q.value(10).toString()}};
    // The query is reused for the update below, so the select is closed once its values are
    // copied.
    q.finish();
    if (identity.isEmpty()) {
        identity = newIdentity(db, branch, payload.value(QStringLiteral("code")).toString(), main);
        // The IS NULL condition keeps this from replacing an identity already stored.
        if (!warehouseRecordsRun(q, QStringLiteral("UPDATE warehouses SET sync_id=? WHERE id=? AND sync_id IS NULL"),
                                 {identity, warehouseId}, error))
            return {};
    }
    payload.insert(QStringLiteral("sync_id"), identity);
    return payload;
}

bool queue(DatabaseManager& dm, const QVariantMap& payload, bool deleting, QString* error)
{
    const QString identity = payload.value(QStringLiteral("sync_id")).toString();
    if (identity.isEmpty()) {
        if (error)
            *error = QStringLiteral("The warehouse has no sync identity.");
        return false;
    }
    // Nothing is queued while pulled records are applied: that is not a failure.
    if (dm.isRemoteSyncInProgress())
        return true;
    const QString queued = dm.queueLocalSyncRecord(QLatin1String(kRecordType), identity,
                                                   deleting ? QStringLiteral("delete") : QStringLiteral("upsert"),
                                                   payload, QString());
    // An empty return from the queueing call is taken as failure.
    if (queued.isEmpty()) {
        if (error)
            *error = QStringLiteral("The warehouse could not be queued for sync.");
        return false;
    }
    return true;
}

// Returns how many warehouses went through. With `everything`, those that already hold an identity
// are sent again; otherwise only those without one are taken.
int queueUnsent(DatabaseManager& dm, bool everything)
{
    if (!dm.isOpen() || SessionInfo::current().businessId.trimmed().isEmpty())
        return 0;
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    // Nearly always there is none: nothing else is read then.
    if (!everything
        && (!q.exec(QStringLiteral("SELECT 1 FROM warehouses WHERE COALESCE(is_main,0)=0 AND sync_id IS NULL LIMIT 1"))
            || !q.next()))
        return 0;
    q.finish();
    const int branch = dm.currentBranchId();
    if (branch < 1 || !PermissionCheck::maySend(QLatin1String(kRecordType), QString()))
        return 0;
    // A Main Store is made on every device that needs one; it goes out only once it was
    // changed by hand (and so holds its identity).
    const QString sql = everything
        ? QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND (COALESCE(is_main,0)=0 OR sync_id IS NOT NULL) "
                         "ORDER BY id")
        : QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND COALESCE(is_main,0)=0 AND sync_id IS NULL "
                         "ORDER BY id");
    // The ids are collected and the select closed before the loop, which updates the same table
    // and opens a transaction for each warehouse.
    QList<int> ids;
    if (StockSql::run(q, sql, {branch})) {
        while (q.next())
            ids << q.value(0).toInt();
    }
    q.finish();
    int queued = 0;
    for (int id : std::as_const(ids)) {
        // The new identity and its queue record are committed together: an identity saved alone
        // would take the warehouse out of the `sync_id IS NULL` selection. One transaction each
        // also lets the others go through when one fails.
        TransactionGuard tx(db);
        if (!tx.isActive())
            break;
        QString error;
        const QVariantMap payload = payloadOf(db, id, &error);
        // The order is fixed: the payload supplies the identity `queue` requires, and the commit
        // comes last. A failure is logged and left out of the count.
        if (payload.isEmpty() || !queue(dm, payload, false, &error) || !tx.commit()) {
            qWarning().noquote() << "[SYNC] warehouse" << id << "was not queued:" << error;
            continue;
        }
        ++queued;
    }
    return queued;
}

} // namespace WarehouseRecords
