/*
 * Keeps pulled records that cannot be applied yet in one table, keyed by business, record type and
 * record id. Callers shape a record with documentRecord or deletionRecord, or pass one carrying a
 * payload; park stores it as JSON along with its reason, the branch it is held for and who can
 * resolve it, and unpark deletes it by the same key. ensureTable runs ahead of parking, counting
 * and listing, and brings older stores up to the present columns. Deletions from the earlier table
 * are moved in when ensureTable is given a business.
 */
#include "sync/pullquarantine.h"

#include "data/branches/branchcontext.h"
#include "data/postingreads.h"
#include "sync/pullchecks.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace PullQuarantine {

namespace {

QString quarantineJson(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Deletions parked before the store was one: moved over once, under the business they
// were parked for (the session's at the time of the move), then their table goes.
bool foldParkedDeletions(QSqlDatabase db, const QString& businessId)
{
    // Returns true when there is nothing to move, so a later call finds the old table gone and
    // stops at the first query.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_parked_deletions'")))
        return false;
    if (!q.next())
        return true;
    q.finish();
    if (businessId.isEmpty())
        return true; // moved by the first park or read that names a business
    if (!q.exec(QStringLiteral("SELECT collection, record_id, branch_id, deleted_at, device_id, reason "
                               "FROM sync_parked_deletions")))
        return false;
    // The rows are read into memory and the query finished before anything is written, because
    // SQLite will not drop a table that a statement is still reading.
    QList<std::pair<QVariantMap, QString>> rows;
    while (q.next()) {
        const QVariantMap tombstone{{QStringLiteral("collection"), q.value(0).toString()},
                                    {QStringLiteral("record_id"), q.value(1).toString()},
                                    {QStringLiteral("branch_id"), q.value(2).toInt()},
                                    {QStringLiteral("deleted_at"), q.value(3).toString()},
                                    {QStringLiteral("device_id"), q.value(4).toString()}};
        rows.append({tombstone, q.value(5).toString()});
    }
    q.finish();
    // The savepoint makes the move all or nothing: either every deletion is parked and the old
    // table dropped, or the old table stays complete for the next try.
    if (!q.exec(QStringLiteral("SAVEPOINT fold_parked_deletions")))
        return false;
    bool ok = true;
    for (const auto& [tombstone, reason] : std::as_const(rows)) {
        // park stands before `&& ok`, so the remaining rows are still attempted after one has
        // failed. It calls ensureTable without a business, which keeps this move from starting
        // itself again.
        ok = park(db, businessId,
                  deletionRecord(tombstone.value(QStringLiteral("collection")).toString(),
                                 tombstone.value(QStringLiteral("record_id")).toString(), tombstone),
                  reason)
            && ok;
    }
    ok = ok && q.exec(QStringLiteral("DROP TABLE sync_parked_deletions"));
    q.exec(ok ? QStringLiteral("RELEASE fold_parked_deletions")
              : QStringLiteral("ROLLBACK TO fold_parked_deletions"));
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still has to be
    // released.
    if (!ok)
        q.exec(QStringLiteral("RELEASE fold_parked_deletions"));
    return ok;
}

// Stores made before records were held for other branches get the column.
bool addHeldColumn(QSqlDatabase db)
{
    // Also adds `resolved_by`, which the CREATE statement in ensureTable does not list, so a newly
    // made table gets that column here as well. The columns are looked up first because SQLite's
    // ALTER TABLE fails on a column that already exists.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(sync_pull_quarantine)")))
        return false;
    bool has = false;
    while (q.next())
        has = has || q.value(1).toString() == QLatin1String("held_for_branch");
    q.finish();
    if (!has && !q.exec(QStringLiteral("ALTER TABLE sync_pull_quarantine ADD COLUMN held_for_branch TEXT")))
        return false;
    if (!q.exec(QStringLiteral("PRAGMA table_info(sync_pull_quarantine)")))
        return false;
    bool hasResolver = false;
    while (q.next())
        hasResolver = hasResolver || q.value(1).toString() == QLatin1String("resolved_by");
    q.finish();
    if (!hasResolver && !q.exec(QStringLiteral("ALTER TABLE sync_pull_quarantine ADD COLUMN resolved_by TEXT")))
        return false;
    return true;
}

QStringList namedBranches(const QVariantMap& record)
{
    // The first shape that is not empty is used. A transfer can name two branches through its from
    // and to keys. Deletions moved from the old table carry only a local `branch_id`, so they name
    // no branch here and are not held.
    QVariantMap row = record.value(QStringLiteral("payload")).toMap();
    if (row.isEmpty())
        row = record.value(QStringLiteral("document")).toMap();
    if (row.isEmpty())
        row = record.value(QStringLiteral("tombstone")).toMap();
    QStringList uuids;
    for (const char* key : {"branch_uuid", "from_branch_uuid", "to_branch_uuid"}) {
        const QString uuid = row.value(QLatin1String(key)).toString().trimmed();
        if (!uuid.isEmpty())
            uuids << uuid;
    }
    return uuids;
}

} // namespace

QString heldForBranch(QSqlDatabase db, const QVariantMap& record)
{
    // A user who is admin-like, or a device in single branch mode, has nothing held back.
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAdminLike() || ctx.isSingleBranchMode())
        return QString();
    const QStringList uuids = namedBranches(record);
    if (uuids.isEmpty())
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"));
    for (const QString& uuid : uuids) {
        q.addBindValue(uuid);
        // One closed branch is enough: a transfer from an open branch to a closed one is held for
        // the closed one. A uuid with no live local branch does not hold the record, so a record
        // whose branch has not arrived yet still counts as waiting.
        if (q.exec() && q.next() && !ctx.canAccessBranch(q.value(0).toInt()))
            return uuid;
        q.finish();
    }
    return QString();
}

bool ensureTable(QSqlDatabase db, const QString& businessId)
{
    // Without a business only the table and its columns are seen to; old deletions need a business
    // to be filed under.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS sync_pull_quarantine (business_id TEXT NOT NULL, record_type TEXT NOT NULL, "
            "record_id TEXT NOT NULL, payload TEXT, error TEXT, attempts INTEGER DEFAULT 1, "
            "updated_at TEXT DEFAULT (datetime('now','localtime')), waits_for_version TEXT, "
            "held_for_branch TEXT, PRIMARY KEY (business_id, record_type, record_id))"))
        && addHeldColumn(db))
        return businessId.isEmpty() || foldParkedDeletions(db, businessId);
    qWarning() << "[SYNC PULL] the store of parked records is unavailable:" << q.lastError().text();
    return false;
}

QVariantMap documentRecord(const QString& collection, const QString& recordId, const QVariantMap& row)
{
    // The type is trimmed and lowercased just as park and unpark do it, so " Sales " and "sales"
    // lead to the same key.
    return {{QStringLiteral("record_type"), collection.trimmed().toLower()},
            {QStringLiteral("record_id"), recordId},
            {QStringLiteral("document"), row}};
}

QVariantMap deletionRecord(const QString& collection, const QString& recordId, const QVariantMap& tombstone)
{
    // Collection and id are written into the tombstone itself, replacing what it held, because
    // parkedDeletions reads them back from there and not from the key columns.
    QVariantMap kept = tombstone;
    kept.insert(QStringLiteral("collection"), collection.trimmed().toLower());
    kept.insert(QStringLiteral("record_id"), recordId);
    return {{QStringLiteral("record_type"), collection.trimmed().toLower()},
            {QStringLiteral("record_id"), recordId},
            {QStringLiteral("tombstone"), kept}};
}

bool park(QSqlDatabase db, const QString& businessId, const QVariantMap& record, const QString& reason,
          const QString& waitsForVersion, QString* error)
{
    if (!ensureTable(db)) {
        if (error)
            *error = QStringLiteral("the store of parked records could not be made");
        return false;
    }
    QSqlQuery q(db);
    // Parking the same key again overwrites everything but the count, which goes up by one: a
    // record parked three times has one row with `attempts` at 3. Marks that no longer hold, such
    // as an old version or branch, are cleared by the same update.
    q.prepare(QStringLiteral(
        "INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error, attempts, updated_at, "
        "waits_for_version, held_for_branch, resolved_by) VALUES (?,?,?,?,?,1,datetime('now','localtime'),?,?,?) "
        "ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET payload=excluded.payload, "
        "error=excluded.error, attempts=attempts+1, updated_at=excluded.updated_at, "
        "waits_for_version=excluded.waits_for_version, held_for_branch=excluded.held_for_branch, "
        "resolved_by=excluded.resolved_by"));
    q.addBindValue(businessId);
    q.addBindValue(record.value(QStringLiteral("record_type")).toString().trimmed().toLower());
    q.addBindValue(record.value(QStringLiteral("record_id")).toString());
    q.addBindValue(quarantineJson(record));
    q.addBindValue(reason);
    // A null QString variant binds as SQL NULL, so "not waiting for a version" is stored as no
    // value instead of as empty text.
    q.addBindValue(waitsForVersion.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(waitsForVersion));
    // A record refused for what it is that belongs to a branch this device may not open is
    // no more this device's to apply than any other record of that branch.
    const QString held = waitsForVersion.isEmpty() || PullChecks::isRefusal(reason) ? heldForBranch(db, record) : QString();
    q.addBindValue(held.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(held));
    q.addBindValue(resolvedBy(reason, waitsForVersion));
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    qWarning() << "[SYNC PULL] could not park" << record.value(QStringLiteral("record_type")).toString()
               << record.value(QStringLiteral("record_id")).toString() << q.lastError().text();
    return false;
}

QString resolvedBy(const QString& reason, const QString& waitsForVersion)
{
    // Refused for what it is: only a corrected copy from where it was made changes that.
    if (PullChecks::isRefusal(reason))
        return QStringLiteral("owner");
    if (!waitsForVersion.isEmpty())
        return QStringLiteral("update");
    // A record that waits for another to arrive is applied by a later pull by itself.
    static const char* const kWaits[] = {"waiting for", "arrive", "not known on this device yet", "not pulled",
                                         "will retry", "not present"};
    for (const char* words : kWaits) {
        if (reason.contains(QLatin1String(words), Qt::CaseInsensitive))
            return QStringLiteral("sync");
    }
    return QStringLiteral("owner");
}

bool unpark(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId)
{
    // Asked for every record a pull applies: the statement stays prepared.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("DELETE FROM sync_pull_quarantine WHERE business_id=? AND record_type=? AND record_id=?"));
    q.addBindValue(businessId);
    q.addBindValue(recordType.trimmed().toLower());
    q.addBindValue(recordId);
    const bool done = q.exec();
    q.finish();
    return done;
}

namespace {

int counted(QSqlDatabase db, const QString& businessId, bool held)
{
    // A store that cannot be opened, or a query that fails, counts as 0.
    if (!ensureTable(db))
        return 0;
    QSqlQuery q(db);
    // The comparison yields 0 or 1 in SQLite and is matched against the bound flag. NULL and ''
    // both mean "not held", so each record of the business falls into exactly one of the two
    // counts.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine WHERE business_id=? AND "
                             "(COALESCE(held_for_branch,'')<>'')=?"));
    q.addBindValue(businessId);
    q.addBindValue(held ? 1 : 0);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

} // namespace

int count(QSqlDatabase db, const QString& businessId)
{
    return counted(db, businessId, false);
}

int heldCount(QSqlDatabase db, const QString& businessId)
{
    return counted(db, businessId, true);
}

QList<QVariantMap> parkedDeletions(QSqlDatabase db, const QString& businessId, const QString& collection)
{
    QList<QVariantMap> rows;
    // The business is passed on here, so deletions still in the old table are moved in before the
    // list is read.
    if (!ensureTable(db, businessId))
        return rows;
    QSqlQuery q(db);
    // A deletion is recognised by the tombstone in its JSON, not by its type, and those held for
    // another branch are listed too. `updated_at` has whole seconds, so rowid settles ties;
    // parking a deletion again moves it towards the end.
    q.prepare(QStringLiteral("SELECT payload, error, updated_at FROM sync_pull_quarantine WHERE business_id=? "
                             "AND (COALESCE(?,'')='' OR record_type=?) AND json_extract(payload, '$.tombstone') IS NOT NULL "
                             "ORDER BY updated_at, rowid"));
    // An empty name may bind as NULL: COALESCE makes it "every collection".
    const QString wanted = collection.trimmed().toLower();
    q.addBindValue(businessId);
    q.addBindValue(wanted);
    q.addBindValue(wanted);
    if (!q.exec())
        return rows;
    while (q.next()) {
        const QVariantMap tombstone = QJsonDocument::fromJson(q.value(0).toString().toUtf8())
                                          .object()
                                          .toVariantMap()
                                          .value(QStringLiteral("tombstone"))
                                          .toMap();
        // The fields come from the stored tombstone, while the reason and time come from the row,
        // so `parked_at` is the time of the latest parking.
        rows << QVariantMap{{QStringLiteral("collection"), tombstone.value(QStringLiteral("collection"))},
                            {QStringLiteral("record_id"), tombstone.value(QStringLiteral("record_id"))},
                            {QStringLiteral("branch_id"), tombstone.value(QStringLiteral("branch_id")).toInt()},
                            {QStringLiteral("deleted_at"), tombstone.value(QStringLiteral("deleted_at"))},
                            {QStringLiteral("device_id"), tombstone.value(QStringLiteral("device_id"))},
                            {QStringLiteral("reason"), q.value(1)},
                            {QStringLiteral("parked_at"), q.value(2)}};
    }
    return rows;
}

} // namespace PullQuarantine
