/*
 * Finds stock transfers and product-branch assignments that changed on this device, queues them
 * for sync, and writes copies pulled from the server into the local tables. Triggers mark touched
 * rows in small tracking tables. A scan rebuilds the payload of marked rows, compares its hash
 * with the one in branch_sync_state, and queues what differs. Pulled records resolve branches,
 * products and warehouses to local ids before anything is written, then store the hash of the
 * local reading, so the marks their own writes caused lead to nothing being sent back. Tracking
 * tables must exist before a scan runs, so the scanning entry points prepare them first.
 */
#include "sync/branchsync.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/schema/triggermarks.h"
#include "data/settings/permissioncheck.h"
#include "data/sync/compactjson.h"
#include "data/transactionguard.h"
#include "sync/recordhash.h"
#include "sync/remotesyncscope.h"
#include "core/transferreceipts.h"
#include "sync/stocktransferservice.h"
#include "sync/syncmanager.h"
#include "sync/transferreceiptbook.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <functional>

namespace BranchSync {
namespace {

// These two strings serve as table name, as record type in the outbox and as record_type in the
// state and full-scan tables. Changing one would orphan the stored state. The transfer scan also
// spells 'stock_transfers' out inside its SQL.
const QString kTransfers = QStringLiteral("stock_transfers");
const QString kAssign = QStringLiteral("item_branches");
// Longest record id that is queued, in characters. A longer transfer number is not sent, while a
// longer assignment identity is shortened by assignIdentity.
constexpr int kMaxRecordIdLen = 64;
// Cap on upserts for one scan of one family. Transfers and assignments each get the full figure,
// so a single pass can queue more than this in total.
constexpr int kMaxQueuePerScan = 1500;
// Upper bound on the loop in requeueAll, so that it ends even if every pass keeps finding
// something to queue.
constexpr int kMaxRequeuePasses = 500;
// More vanished assignments than this, and every one ever sent among them, looks like an
// emptied or restored table rather than deliberate removals.
constexpr int kDeleteAllThreshold = 20;

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

bool usable()
{
    const QSqlDatabase d = db();
    return d.isValid() && d.isOpen();
}

// Without binds the statement is executed directly; with binds it is prepared and the values fill
// the question marks in list order. False means the SQL failed. Nothing is logged here, so a
// caller that cares has to test the result.
bool run(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db());
    if (binds.isEmpty())
        return q.exec(sql);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

bool tableExists(const QString& name)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

// `table` is always one of this file's constants.
QStringList columnsOf(const QString& table)
{
    QStringList names;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return names;
    while (q.next())
        names << q.value(1).toString();
    return names;
}

// SQL NULL stays null in the payload.
QVariantMap rowToMap(const QSqlQuery& q, const QSet<QString>& skip)
{
    return RecordHash::rowOf(q, skip);
}

QString compactText(const QVariantMap& record)
{
    return QString::fromUtf8(CompactJson::utf8FromMap(record));
}

QString hashOf(const QVariantMap& record)
{
    return RecordHash::of(record);
}

// ---- State ---------------------------------------------------------------------------

struct StateRow
{
    // Hash of the payload as last sent or pulled. An empty hash matches no computed one, so a
    // record stored that way is sent on the next look at it.
    QString hash;
    // Compact JSON with what the hash cannot give back. For a transfer this is the status and
    // receipts fingerprint that were sent; for an assignment it is the branch uuid, branch code
    // and item key, needed to announce a deletion once the local row is gone.
    QString extra;
};

// The primary key on type and key is what the upsert in saveState conflicts on, so each record has
// at most one state row. The key is the transfer number for transfers and the assignIdentity
// string for assignments.
void ensureState()
{
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_sync_state (record_type TEXT NOT NULL, record_key TEXT NOT "
                       "NULL, hash TEXT, extra TEXT, PRIMARY KEY(record_type, record_key))"));
}

// Reads a whole family at once, for full scans that would otherwise look up state row by row. NULL
// columns are read as empty strings, so callers need not tell the two apart.
QHash<QString, StateRow> loadState(const QString& type)
{
    QHash<QString, StateRow> state;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT record_key, COALESCE(hash,''), COALESCE(extra,'') FROM branch_sync_state WHERE record_type=?"));
    q.addBindValue(type);
    if (!q.exec())
        return state;
    while (q.next())
        state.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString()});
    return state;
}

// One record's state; false when it has none.
bool stateOf(const QString& type, const QString& key, StateRow* row)
{
    // The output is written only when a row was found. A failed query also returns false and so
    // looks the same as a record that was never sent.
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "SELECT COALESCE(hash,''), COALESCE(extra,'') FROM branch_sync_state WHERE record_type=? AND record_key=?"));
    q.addBindValue(type);
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return false;
    *row = {q.value(0).toString(), q.value(1).toString()};
    return true;
}

QString stateExtra(const QString& type, const QString& key)
{
    StateRow row;
    return stateOf(type, key, &row) ? row.extra : QString();
}

int stateCount(const QString& type)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM branch_sync_state WHERE record_type=?"));
    q.addBindValue(type);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Hash and extra are replaced together. An upsert is needed because the same record is saved again
// after each send and each pull.
void saveState(const QString& type, const QString& key, const QString& hash, const QVariantMap& extra)
{
    run(QStringLiteral("INSERT INTO branch_sync_state(record_type,record_key,hash,extra) VALUES(?,?,?,?) "
                       "ON CONFLICT(record_type,record_key) DO UPDATE SET hash=excluded.hash, extra=excluded.extra"),
        {type, key, hash, compactText(extra)});
}

void dropState(const QString& type, const QString& key)
{
    run(QStringLiteral("DELETE FROM branch_sync_state WHERE record_type=? AND record_key=?"), {type, key});
}

// Text that is empty, damaged or not a JSON object gives an empty map. Callers then find no branch
// code or item key in it and fall back on what the record id itself holds.
QVariantMap parseExtra(const QString& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// ---- Change tracking -------------------------------------------------------------------
//
// Triggers note what a pass has to look at: assignments by (item, branch), the identities
// assignments may have left behind (branch uuid and item key as they were), and transfers
// by id. A pass serialises only those rows. When a family's triggers had to be made (a new
// file, or a table that was rebuilt) the next pass of that family reads everything once.

struct Trigger
{
    // Must equal the name inside the CREATE TRIGGER text. ensureTracking looks the name up in
    // sqlite_master, and a mismatch would make the trigger seem lost on every run and ask for a
    // full scan each time.
    const char* name;
    QString sql;
};

// The item key of an items row as the assignment identity uses it.
QString itemKeySql(const char* row)
{
    // The item code wins when it is not blank, otherwise the SKU is used. Item code ' A7 ' with
    // SKU '100' gives 'A7', and a blank code gives '100'. This must stay in step with the CASE in
    // kAssignFields, or the identities noted by the triggers would no longer match those the scan
    // builds.
    return QStringLiteral("CASE WHEN TRIM(COALESCE(%1.item_code,''))<>'' THEN TRIM(%1.item_code) "
                          "ELSE COALESCE(%1.sku,'') END")
        .arg(QLatin1String(row));
}

// Two kinds of mark come from here. A dirty mark names a row by local ids so that it is read
// again. A left mark stores the branch uuid and item key as they were, because after a delete or a
// key change they can no longer be read from the tables. Changing an item code does both: the row
// goes out under its new identity and the old identity can be deleted on the server.
QList<Trigger> assignmentTriggers()
{
    const auto dirty = [](const QString& rows) {
        return TriggerMarks::insertOnce(QStringLiteral("branch_sync_dirty_assignments (item_id, branch_id)"), rows);
    };
    const auto left = [](const QString& rows) {
        return TriggerMarks::insertOnce(QStringLiteral("branch_sync_left_assignments (branch_uuid, item_key)"), rows);
    };
    // The delete and move triggers run BEFORE the change, while the rows they join to can still be
    // read. The key triggers run AFTER and take the former values from OLD. The update trigger on
    // item_branches lists the identity and price columns, so a write to other columns leaves no
    // mark.
    return {
        {"trg_bsync_ib_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_ib_insert AFTER INSERT ON item_branches BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (NEW.item_id, NEW.branch_id)")))},
        {"trg_bsync_ib_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_ib_update AFTER UPDATE OF item_id, branch_id, "
                        "purchase_price, sale_price, wholesale_price ON item_branches BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (NEW.item_id, NEW.branch_id)")))},
        {"trg_bsync_ib_move",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_ib_move BEFORE UPDATE OF item_id, branch_id "
                        "ON item_branches WHEN OLD.item_id IS NOT NEW.item_id OR OLD.branch_id IS NOT NEW.branch_id "
                        "BEGIN %1 END")
             .arg(left(QStringLiteral("SELECT COALESCE(b.branch_uuid,''), %1 FROM items i, branches b "
                                      "WHERE i.id=OLD.item_id AND b.id=OLD.branch_id")
                           .arg(itemKeySql("i"))))},
        {"trg_bsync_ib_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_ib_delete BEFORE DELETE ON item_branches BEGIN %1 END")
             .arg(left(QStringLiteral("SELECT COALESCE(b.branch_uuid,''), %1 FROM items i, branches b "
                                      "WHERE i.id=OLD.item_id AND b.id=OLD.branch_id")
                           .arg(itemKeySql("i"))))},
        {"trg_bsync_items_key",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_items_key AFTER UPDATE OF item_code, sku ON items "
                        "WHEN OLD.item_code IS NOT NEW.item_code OR OLD.sku IS NOT NEW.sku BEGIN %1 %2 END")
             .arg(dirty(QStringLiteral("SELECT item_id, branch_id FROM item_branches WHERE item_id=NEW.id")),
                  left(QStringLiteral("SELECT COALESCE(b.branch_uuid,''), %1 FROM item_branches ib JOIN branches b "
                                      "ON b.id=ib.branch_id WHERE ib.item_id=OLD.id")
                           .arg(itemKeySql("OLD"))))},
        {"trg_bsync_items_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_items_delete BEFORE DELETE ON items BEGIN %1 END")
             .arg(left(QStringLiteral("SELECT COALESCE(b.branch_uuid,''), %1 FROM item_branches ib JOIN branches b "
                                      "ON b.id=ib.branch_id WHERE ib.item_id=OLD.id")
                           .arg(itemKeySql("OLD"))))},
        {"trg_bsync_branches_key",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_branches_key AFTER UPDATE OF branch_uuid, code, "
                        "deleted_at ON branches WHEN OLD.branch_uuid IS NOT NEW.branch_uuid OR OLD.code IS NOT "
                        "NEW.code OR OLD.deleted_at IS NOT NEW.deleted_at BEGIN %1 %2 END")
             .arg(dirty(QStringLiteral("SELECT item_id, branch_id FROM item_branches WHERE branch_id=NEW.id")),
                  left(QStringLiteral("SELECT COALESCE(OLD.branch_uuid,''), %1 FROM item_branches ib JOIN items i "
                                      "ON i.id=ib.item_id WHERE ib.branch_id=OLD.id")
                           .arg(itemKeySql("i"))))},
        {"trg_bsync_branches_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_branches_delete BEFORE DELETE ON branches BEGIN %1 END")
             .arg(left(QStringLiteral("SELECT COALESCE(OLD.branch_uuid,''), %1 FROM item_branches ib JOIN items i "
                                      "ON i.id=ib.item_id WHERE ib.branch_id=OLD.id")
                           .arg(itemKeySql("i"))))},
    };
}

// Marks come from every table whose values end up in a transfer's payload, not only from the
// transfer itself. Anything added to serializeTransfer from another table needs a trigger here
// too, or its changes would not be noticed.
QList<Trigger> transferTriggers()
{
    const auto dirty = [](const QString& rows) {
        return TriggerMarks::insertOnce(QStringLiteral("branch_sync_dirty_transfers (transfer_id)"), rows);
    };
    // Updating a line marks both the old and the new transfer id, so a line moved from transfer 4
    // to transfer 9 has both documents read again. There is no trigger on deleting a transfer,
    // since such deletions do not travel.
    return {
        {"trg_bsync_st_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_st_insert AFTER INSERT ON stock_transfers BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (NEW.id)")))},
        {"trg_bsync_st_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_st_update AFTER UPDATE ON stock_transfers BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (NEW.id)")))},
        {"trg_bsync_stl_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_stl_insert AFTER INSERT ON stock_transfer_lines "
                        "BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (NEW.transfer_id)")))},
        {"trg_bsync_stl_update",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_stl_update AFTER UPDATE ON stock_transfer_lines "
                        "BEGIN %1 %2 END")
             .arg(dirty(QStringLiteral("VALUES (OLD.transfer_id)")), dirty(QStringLiteral("VALUES (NEW.transfer_id)")))},
        {"trg_bsync_stl_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_stl_delete AFTER DELETE ON stock_transfer_lines "
                        "BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (OLD.transfer_id)")))},
        // The receipts travel with their transfer.
        {"trg_bsync_str_insert",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_str_insert AFTER INSERT ON stock_transfer_receipts "
                        "BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (NEW.transfer_id)")))},
        {"trg_bsync_str_delete",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_str_delete AFTER DELETE ON stock_transfer_receipts "
                        "BEGIN %1 END")
             .arg(dirty(QStringLiteral("VALUES (OLD.transfer_id)")))},
        // A line carries its item's SKU and name.
        {"trg_bsync_st_items",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_st_items AFTER UPDATE OF sku, name ON items "
                        "WHEN OLD.sku IS NOT NEW.sku OR OLD.name IS NOT NEW.name BEGIN %1 END")
             .arg(dirty(QStringLiteral("SELECT transfer_id FROM stock_transfer_lines WHERE item_id=NEW.id")))},
        {"trg_bsync_st_branches",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_st_branches AFTER UPDATE OF branch_uuid, code, "
                        "deleted_at ON branches WHEN OLD.branch_uuid IS NOT NEW.branch_uuid OR OLD.code IS NOT "
                        "NEW.code OR OLD.deleted_at IS NOT NEW.deleted_at BEGIN %1 END")
             .arg(dirty(QStringLiteral("SELECT id FROM stock_transfers WHERE from_branch_id=NEW.id OR to_branch_id=NEW.id")))},
        {"trg_bsync_st_warehouses",
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_bsync_st_warehouses AFTER UPDATE OF code ON warehouses "
                        "WHEN OLD.code IS NOT NEW.code BEGIN %1 END")
             .arg(dirty(QStringLiteral("SELECT id FROM stock_transfers "
                                       "WHERE from_warehouse_id=NEW.id OR to_warehouse_id=NEW.id")))},
    };
}

// The row's presence is the whole message, and asking twice leaves one row. It stays until a scan
// of that family has gone through everything and removes it.
void requestFullScan(const QString& type)
{
    run(QStringLiteral("INSERT OR IGNORE INTO branch_sync_full_scan (record_type) VALUES (?)"), {type});
}

bool fullScanDue(const QString& type)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT 1 FROM branch_sync_full_scan WHERE record_type=?"));
    q.addBindValue(type);
    return q.exec() && q.next();
}

// Makes the tracking tables and the triggers of each family whose tables all exist (a
// trigger that names a missing table would break the writes on the table it sits on).
void ensureTracking()
{
    // The pair is the primary key, so a row edited many times between two passes is held once and
    // costs one look.
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_sync_dirty_assignments (item_id INTEGER NOT NULL, "
                       "branch_id INTEGER NOT NULL, PRIMARY KEY (item_id, branch_id)) WITHOUT ROWID"));
    // A row is filled in one of two ways. Triggers give the branch uuid and item key and leave
    // record_key empty; a full scan gives only record_key, the finished identity. The primary key
    // spans all three columns so that both kinds fit side by side.
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_sync_left_assignments (branch_uuid TEXT NOT NULL DEFAULT '', "
                       "item_key TEXT NOT NULL DEFAULT '', record_key TEXT NOT NULL DEFAULT '', "
                       "PRIMARY KEY (branch_uuid, item_key, record_key)) WITHOUT ROWID"));
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_sync_dirty_transfers (transfer_id INTEGER PRIMARY KEY)"));
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_sync_full_scan (record_type TEXT PRIMARY KEY)"));

    // A trigger of an older version whose mark failed under an upsert is written again; what
    // it marked stays marked, so its family need not be read afresh for it.
    QHash<QString, QString> present;
    {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' "
                                   "AND name LIKE 'trg_bsync_%'")))
            return;
        while (q.next())
            present.insert(q.value(0).toString(), q.value(1).toString());
    }
    // Brings one family's triggers up to date, all or none. With nothing missing and nothing stale
    // it returns before opening a transaction, which is the usual case as this runs ahead of each
    // scan. If a table the triggers refer to does not exist yet, the family is left for a later
    // call.
    const auto install = [&present](const QString& type, const QList<Trigger>& triggers, const QStringList& tables) {
        QStringList stale;
        bool lost = false;
        for (const Trigger& t : triggers) {
            const QString name = QLatin1String(t.name);
            const auto stored = present.constFind(name);
            if (stored == present.cend())
                lost = true;
            else if (TriggerMarks::usesOverriddenClause(stored.value()))
                stale << name;
        }
        if (!lost && stale.isEmpty())
            return;
        for (const QString& table : tables) {
            if (!tableExists(table))
                return;
        }
        TransactionGuard tx(db(), QStringLiteral("branch_sync_tracking"));
        if (!tx.isActive())
            return;
        // Stale triggers have to be dropped first. The definitions use CREATE TRIGGER IF NOT
        // EXISTS, which would silently keep the old body under the same name.
        for (const QString& name : std::as_const(stale)) {
            QSqlQuery q(db());
            if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name))) {
                tx.rollback();
                return;
            }
        }
        // The whole family is run again, not only the missing ones. Triggers that are present and
        // current are left alone by IF NOT EXISTS.
        for (const Trigger& t : triggers) {
            QSqlQuery q(db());
            if (!q.exec(t.sql)) {
                qWarning() << "BranchSync: could not create trigger" << t.name << q.lastError().text();
                tx.rollback();
                return;
            }
        }
        // A missing trigger means that changes may have gone unmarked, so the marks alone cannot
        // be relied on and everything is read once. The request is written in the same transaction
        // as the triggers, so they do not come into being without it.
        if (lost)
            requestFullScan(type);
        tx.commit();
    };
    install(kAssign, assignmentTriggers(),
            {QStringLiteral("item_branches"), QStringLiteral("items"), QStringLiteral("branches")});
    // The trigger on item names and SKUs looks up transfer lines by item_id. The index spares each
    // renamed product a walk over the whole line table.
    if (tableExists(QStringLiteral("stock_transfer_lines")))
        run(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_stl_item ON stock_transfer_lines(item_id)"));
    install(kTransfers, transferTriggers(),
            {QStringLiteral("stock_transfers"), QStringLiteral("stock_transfer_lines"),
             QStringLiteral("stock_transfer_receipts"), QStringLiteral("items"), QStringLiteral("branches"),
             QStringLiteral("warehouses")});
}

// Cheap to repeat: the tables are made only if absent and the triggers only if lost or stale.
void prepare()
{
    ensureState();
    ensureTracking();
}

// Queues one record and records what was sent, together: the state row is written only
// when the outbox took the record. False when nothing was queued.
bool queueAndRecord(const QString& type, const QString& key, const QString& operation, const QString& businessId,
                    const QVariantMap& payload, const std::function<void()>& record)
{
    TransactionGuard tx(db(), QStringLiteral("branch_sync_queue"));
    if (!tx.isActive())
        return false;
    // An empty outbox id means the record was not taken. The state must then stay as it was, or
    // the next scan would see a matching hash and skip a record that was never queued.
    const QString outboxId = SyncManager::instance().queueRecord(type, key, operation, businessId, payload, QString());
    if (outboxId.isEmpty()) {
        tx.rollback();
        return false;
    }
    // Runs inside the open transaction, so the outbox entry and the callback's change to the state
    // are committed together. The callback should only touch the database, since the commit after
    // it can still fail.
    record();
    return tx.commit();
}

// ---- Branches, items, warehouses -------------------------------------------------------

struct BranchInfo
{
    int id = 0;
    QString uuid;
    QString code;
};

// A branch that is missing or marked deleted comes back with id 0 and an empty uuid.
// serializeTransfer takes the empty uuid as the sign that the transfer cannot be sent now.
BranchInfo branchById(int id)
{
    BranchInfo info;
    if (id <= 0)
        return info;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COALESCE(branch_uuid,''), COALESCE(code,'') FROM branches WHERE id=? "
                             "AND (deleted_at IS NULL OR deleted_at='')"));
    q.addBindValue(id);
    if (q.exec() && q.next()) {
        info.id = id;
        info.uuid = q.value(0).toString().trimmed();
        info.code = q.value(1).toString().trimmed();
    }
    return info;
}

// A pulled branch reference, by uuid and then by code. A reference that matches neither is
// not placed on some other branch (not even on a device's only one): the record waits for
// its branch, so it can never come back from here under the wrong branch.
int resolveBranch(const QString& uuid, const QString& code)
{
    // The uuid is tried first because a code can be edited. The code is used only when the uuid is
    // empty or matches no branch that is still in use here. 0 means not found, and callers must
    // not write with it.
    const QString u = uuid.trimmed();
    if (!u.isEmpty()) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND (deleted_at IS NULL OR "
                                 "deleted_at='') LIMIT 1"));
        q.addBindValue(u);
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    const QString c = code.trimmed();
    if (!c.isEmpty()) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=? AND (deleted_at IS NULL OR "
                                 "deleted_at='') LIMIT 1"));
        q.addBindValue(c.toUpper());
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    return 0;
}

// Codes or SKUs that differ only in letter case make a key ambiguous: no match at that step.
int itemIdBySku(const QString& key)
{
    const QString k = key.trimmed();
    if (k.isEmpty())
        return 0;
    // Item codes are searched before SKUs, the same preference the assignment key has. LIMIT 2 is
    // enough to tell a single match from an ambiguous one. If the codes 'ab1' and 'AB1' both
    // exist, the key 'ab1' finds two rows, the code step gives no answer, and the SKU column is
    // tried.
    for (const char* column : {"item_code", "sku"}) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id FROM items WHERE LOWER(%1)=LOWER(?) LIMIT 2").arg(QLatin1String(column)));
        q.addBindValue(k);
        if (!q.exec())
            continue;
        int found = 0;
        int rows = 0;
        while (q.next()) {
            found = q.value(0).toInt();
            ++rows;
        }
        if (rows == 1)
            return found;
    }
    return 0;
}

QString warehouseCode(int id)
{
    if (id <= 0)
        return {};
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COALESCE(code,'') FROM warehouses WHERE id=?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// Falls back in steps: the warehouse with this code, then the branch's own with the main one
// first, then any warehouse on the device. 0 is left when the table holds no warehouse at all, and
// applyTransfer then has one made. As code does not have to match, the chosen warehouse can differ
// from the sender's.
int resolveWarehouse(const QString& code, int branchId)
{
    const QString c = code.trimmed();
    QSqlQuery q(db());
    if (!c.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id FROM warehouses WHERE code=? LIMIT 1"));
        q.addBindValue(c);
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    q.prepare(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? ORDER BY is_main DESC, id LIMIT 1"));
    q.addBindValue(branchId);
    if (q.exec() && q.next())
        return q.value(0).toInt();
    if (q.exec(QStringLiteral("SELECT id FROM warehouses ORDER BY is_main DESC, id LIMIT 1")) && q.next())
        return q.value(0).toInt();
    return 0;
}

// ---- Transfers -------------------------------------------------------------------------

int statusRank(const QString& status)
{
    // Orders the statuses so that applyTransfer can tell an older copy from a newer one. Equal
    // ranks may replace each other, as Received and Completed do. Cancelled and Rejected rank
    // highest, so a Received copy (5) does not overwrite a local Cancelled (9). An unknown status
    // ranks 0 like Draft; a new status needs an entry here.
    static const QHash<QString, int> ranks = {
        {QStringLiteral("Draft"), 0},    {QStringLiteral("PendingApproval"), 1},   {QStringLiteral("Approved"), 2},
        {QStringLiteral("InTransit"), 3}, {QStringLiteral("PartiallyReceived"), 4}, {QStringLiteral("Received"), 5},
        {QStringLiteral("Completed"), 5}, {QStringLiteral("Cancelled"), 9},         {QStringLiteral("Rejected"), 9},
    };
    return ranks.value(status, 0);
}

// Statuses after which a transfer is sent again only if its status or its receipts differ from
// what was last sent. Every other status is compared by the payload hash alone.
bool isTerminalStatus(const QString& status)
{
    return status == QLatin1String("Received") || status == QLatin1String("Completed")
        || status == QLatin1String("Cancelled") || status == QLatin1String("Rejected");
}

// What was sent of a transfer besides its hash: its status, and a sum of its receipts when it
// has any (a closed transfer whose receipts changed since travels again).
QVariantMap statusExtra(const QString& status, const QString& receipts)
{
    QVariantMap extra{{QStringLiteral("status"), status}};
    if (!receipts.isEmpty())
        extra.insert(QStringLiteral("receipts"), receipts);
    return extra;
}

// offerTransfer compares this text with the stored extra character by character. It therefore has
// to be built by the same compactText call that saveState uses.
QString statusExtraJson(const QString& status, const QString& receipts)
{
    return compactText(statusExtra(status, receipts));
}

// Evaluates the same SQL expression the scans select for each transfer, here for one id. The
// results are comparable only because both sides take it from fingerprintSql. No receipts and a
// failed query both count as an empty string.
QString receiptsFingerprint(int transferId)
{
    QSqlQuery q(db());
    return q.exec(QStringLiteral("SELECT ") + TransferReceiptBook::fingerprintSql(QString::number(transferId))) && q.next()
        ? q.value(0).toString()
        : QString();
}

// The schema step comes last and is reached only when the three tables exist already. Until this
// holds, scans queue nothing and pulled transfers return false.
bool transferTablesReady()
{
    return tableExists(kTransfers) && tableExists(QStringLiteral("stock_transfer_lines"))
        && tableExists(QStringLiteral("stock_transfer_receipts")) && StockTransferService::instance().ensureSchema();
}

// The wire payload of a transfer; empty when it is not sent now.
QVariantMap serializeTransfer(const QString& transferNo)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT * FROM stock_transfers WHERE transfer_no=?"));
    q.addBindValue(transferNo);
    if (!q.exec() || !q.next())
        return {};
    // The local row id is left out of the payload because it means nothing on another device. It
    // is read separately below and used to find the lines and receipts.
    QVariantMap header = rowToMap(q, {QStringLiteral("id")});
    const int localId = q.value(QStringLiteral("id")).toInt();
    q.finish();
    // take() removes the local branch and warehouse ids while reading them. They are replaced by
    // uuids and codes, which the receiving device resolves to its own ids.
    const BranchInfo from = branchById(header.take(QStringLiteral("from_branch_id")).toInt());
    const BranchInfo to = branchById(header.take(QStringLiteral("to_branch_id")).toInt());
    const int fromWarehouse = header.take(QStringLiteral("from_warehouse_id")).toInt();
    const int toWarehouse = header.take(QStringLiteral("to_warehouse_id")).toInt();
    // Both ends must be known to the server by uuid. offerTransfer treats the empty map as settled
    // and the mark goes away, but the branch trigger marks the transfer again when a branch's uuid
    // or deleted state changes.
    if (from.uuid.isEmpty() || to.uuid.isEmpty())
        return {};
    header.insert(QStringLiteral("from_branch_uuid"), from.uuid);
    header.insert(QStringLiteral("from_branch_code"), from.code);
    header.insert(QStringLiteral("to_branch_uuid"), to.uuid);
    header.insert(QStringLiteral("to_branch_code"), to.code);
    header.insert(QStringLiteral("from_warehouse_code"), warehouseCode(fromWarehouse));
    header.insert(QStringLiteral("to_warehouse_code"), warehouseCode(toWarehouse));

    // ORDER BY l.id fixes each line's place. Receipts refer to lines by that place, and a stable
    // order also keeps the hash from changing when nothing else did.
    QSqlQuery l(db());
    l.prepare(QStringLiteral("SELECT l.*, COALESCE(i.sku,'') AS _isku, COALESCE(i.name,'') AS _iname FROM "
                             "stock_transfer_lines l LEFT JOIN items i ON i.id=l.item_id WHERE l.transfer_id=? "
                             "ORDER BY l.id"));
    l.addBindValue(localId);
    if (!l.exec()) {
        qWarning() << "BranchSync: could not read lines of transfer" << transferNo << l.lastError().text();
        return {};
    }
    // Columns that are local ids, or that are written again below as item_sku and item_name. The
    // two underscore names are the joined values and not columns of the table.
    const QSet<QString> skip = {QStringLiteral("id"),    QStringLiteral("transfer_id"), QStringLiteral("item_id"),
                                QStringLiteral("sku"),   QStringLiteral("item_name"),   QStringLiteral("_isku"),
                                QStringLiteral("_iname")};
    QVariantList lines;
    while (l.next()) {
        QVariantMap line = rowToMap(l, skip);
        // The product's present SKU is preferred, and the one stored on the line serves when the
        // product is gone or has none. If both are blank the whole transfer is held back, because
        // the receiver could not place that line. Giving the product a SKU marks the transfer
        // again.
        QString sku = l.value(QStringLiteral("_isku")).toString().trimmed();
        if (sku.isEmpty())
            sku = l.value(QStringLiteral("sku")).toString().trimmed();
        if (sku.isEmpty()) {
            qWarning() << "BranchSync: transfer" << transferNo << "has a line whose product has no SKU; not synced";
            return {};
        }
        line.insert(QStringLiteral("item_sku"), sku);
        line.insert(QStringLiteral("item_name"), l.value(QStringLiteral("_iname")).toString());
        lines << line;
    }
    header.insert(QStringLiteral("lines"), lines);
    // The receipts travel as made, each line named by its place on the transfer.
    QVariantList receipts = TransferReceiptBook::read(db(), localId);
    if (!receipts.isEmpty()) {
        // toMap() and toList() return copies, so the changed line is put back into its list, the
        // list into the receipt and the receipt into the outer list. Without these steps the added
        // SKU would be lost.
        for (QVariant& r : receipts) {
            QVariantMap receipt = r.toMap();
            QVariantList receiptLines = receipt.value(QStringLiteral("lines")).toList();
            for (QVariant& l : receiptLines) {
                QVariantMap line = l.toMap();
                // line_no counts from 1 and the list from 0, so line_no 2 takes its SKU from
                // lines.at(1). A place outside the list, such as 0, leaves the receipt line
                // without a SKU.
                const int place = line.value(QStringLiteral("line_no")).toInt();
                if (place >= 1 && place <= lines.size())
                    line.insert(QStringLiteral("item_sku"), lines.at(place - 1).toMap().value(QStringLiteral("item_sku")));
                l = line;
            }
            receipt.insert(QStringLiteral("lines"), receiptLines);
            r = receipt;
        }
        header.insert(QLatin1String(TransferReceipts::kReceiptsKey), receipts);
    }
    return header;
}

// Settled: nothing to send, the mark can go. Queued: taken by the outbox, counted against the
// budget, the mark can go. Again: not dealt with, so the mark has to stay for a later pass.
enum class Outcome { Settled, Queued, Again };

// One transfer of a pass; `state` is what was sent of it (nullptr: nothing yet).
Outcome offerTransfer(const QString& number, const QString& status, const QString& receipts, const StateRow* state,
                      bool budgetLeft, const QString& businessId)
{
    // Closed and sent with this status and these receipts: later edits of a closed transfer do
    // not travel.
    if (state && isTerminalStatus(status) && state->extra == statusExtraJson(status, receipts))
        return Outcome::Settled;
    // Tested after the closed-transfer check, so settled transfers still lose their marks when the
    // budget is used up, but before the payload is built, which is the costly part.
    if (!budgetLeft)
        return Outcome::Again;
    if (number.size() > kMaxRecordIdLen) {
        qWarning() << "BranchSync: transfer number longer than the server limit, skipped:" << number;
        return Outcome::Again;
    }
    const QVariantMap payload = serializeTransfer(number);
    if (payload.isEmpty())
        return Outcome::Settled;
    // Marks only say that a row was written, not that anything sent has changed. An edit that was
    // undone, or the writes of a pull, give the stored hash again and end here.
    const QString hash = hashOf(payload);
    if (state && state->hash == hash)
        return Outcome::Settled;
    // The status is taken from the payload and not from the scan's earlier read, so that the state
    // records what really went out.
    const QString sentStatus = payload.value(QStringLiteral("status")).toString();
    const bool queued = queueAndRecord(kTransfers, number, QStringLiteral("upsert"), businessId, payload,
                                       [&] { saveState(kTransfers, number, hash, statusExtra(sentStatus, receipts)); });
    return queued ? Outcome::Queued : Outcome::Again;
}

int scanTransfers(const QString& businessId, int budget)
{
    if (!transferTablesReady())
        return 0;
    int queued = 0;
    if (fullScanDue(kTransfers)) {
        // The state is loaded once for the whole family, since a full scan looks at each transfer
        // and would otherwise need a query for each.
        const QHash<QString, StateRow> state = loadState(kTransfers);
        struct Candidate
        {
            qint64 id;
            QString number;
            QString status;
            QString receipts;
        };
        // The list is filled and the query closed before anything is offered, because offering
        // writes to the database. Transfers with an empty number are left out, as the number is
        // their record id.
        QList<Candidate> candidates;
        {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT t.id, t.transfer_no, COALESCE(t.status,''), %1 FROM stock_transfers t "
                                       "WHERE COALESCE(t.transfer_no,'')<>''")
                            .arg(TransferReceiptBook::fingerprintSql(QStringLiteral("t.id"))))) {
                qWarning() << "BranchSync: transfer scan failed" << q.lastError().text();
                return 0;
            }
            while (q.next())
                candidates.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                                   q.value(3).toString()});
        }
        // Everything is looked at now; what this pass leaves is noted for the next one.
        run(QStringLiteral("DELETE FROM branch_sync_dirty_transfers"));
        for (const Candidate& c : std::as_const(candidates)) {
            const auto it = state.constFind(c.number);
            // A transfer without a state row is passed as nullptr and counts as never sent. Once
            // `queued` reaches the budget, the remaining ones are still offered so that settled
            // ones are told apart from those to be noted again.
            const Outcome o = offerTransfer(c.number, c.status, c.receipts, it == state.cend() ? nullptr : &*it,
                                            queued < budget, businessId);
            if (o == Outcome::Queued)
                ++queued;
            else if (o == Outcome::Again)
                run(QStringLiteral("INSERT OR IGNORE INTO branch_sync_dirty_transfers (transfer_id) VALUES (?)"), {c.id});
        }
        // Removed last. If the pass ends before this point the request is still there, and the
        // next pass reads everything again instead of relying on an incomplete set of marks.
        run(QStringLiteral("DELETE FROM branch_sync_full_scan WHERE record_type=?"), {kTransfers});
        return queued;
    }

    // What the triggers noted, with what was sent of it.
    struct Noted
    {
        qint64 id;
        QString number;
        QString status;
        QString receipts;
        bool known;
        StateRow state;
    };
    // Read completely before the loop below, which deletes from branch_sync_dirty_transfers, the
    // table this query runs over. SQLite does not define what a running SELECT sees of such
    // deletions.
    QList<Noted> noted;
    {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(
                "SELECT d.transfer_id, COALESCE(t.transfer_no,''), COALESCE(t.status,''), s.record_key IS NOT NULL, "
                "COALESCE(s.hash,''), COALESCE(s.extra,''), %1 FROM branch_sync_dirty_transfers d "
                "CROSS JOIN stock_transfers t ON t.id=d.transfer_id LEFT JOIN branch_sync_state s "
                "ON s.record_type='stock_transfers' AND s.record_key=t.transfer_no ORDER BY d.transfer_id")
                        .arg(TransferReceiptBook::fingerprintSql(QStringLiteral("t.id"))))) {
            qWarning() << "BranchSync: transfer scan failed" << q.lastError().text();
            return 0;
        }
        while (q.next())
            noted.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(6).toString(),
                          q.value(3).toBool(), {q.value(4).toString(), q.value(5).toString()}});
    }
    // Transfers that are gone have nothing to send.
    run(QStringLiteral("DELETE FROM branch_sync_dirty_transfers WHERE NOT EXISTS (SELECT 1 FROM stock_transfers t "
                       "WHERE t.id=branch_sync_dirty_transfers.transfer_id)"));
    for (const Noted& n : std::as_const(noted)) {
        // A noted transfer without a number stays at Settled and loses its mark. Giving it a
        // number later is an update of the row, and the trigger marks it anew.
        Outcome o = Outcome::Settled;
        if (!n.number.isEmpty())
            o = offerTransfer(n.number, n.status, n.receipts, n.known ? &n.state : nullptr, queued < budget, businessId);
        if (o == Outcome::Queued)
            ++queued;
        // The mark goes only after the transfer was queued or found unchanged. With a budget of 2
        // and five changed transfers, two are queued and lose their marks, and three keep them for
        // the next pass.
        if (o != Outcome::Again)
            run(QStringLiteral("DELETE FROM branch_sync_dirty_transfers WHERE transfer_id=?"), {n.id});
    }
    return queued;
}

// Writes the header's columns that the table has; the local id in `idOut`.
bool upsertHeader(const QVariantMap& row, int* idOut)
{
    // Keys of the map become column names in the SQL text, so only those the table really has are
    // let through. This also lets a copy with additional fields be stored, with those fields left
    // out.
    const QStringList columns = columnsOf(kTransfers);
    QStringList used;
    QVariantList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const int type = it.value().metaType().id();
        if (it.key() == QLatin1String("id") || !columns.contains(it.key()) || type == QMetaType::QVariantMap
            || type == QMetaType::QVariantList)
            continue;
        used << it.key();
        // A JSON null arrives as a variant holding nullptr. It is bound as an empty QVariant so
        // that the column becomes SQL NULL.
        values << (type == QMetaType::Nullptr ? QVariant() : it.value());
    }
    QSqlQuery find(db());
    // The transfer number is what devices share, so it decides between update and insert. The
    // local id is kept on update, as lines and receipts point to it.
    find.prepare(QStringLiteral("SELECT id FROM stock_transfers WHERE transfer_no=?"));
    find.addBindValue(row.value(QStringLiteral("transfer_no")));
    if (!find.exec())
        return false;
    int id = find.next() ? find.value(0).toInt() : 0;
    find.finish();
    QSqlQuery q(db());
    if (id > 0) {
        QStringList sets;
        for (const QString& c : std::as_const(used))
            sets << c + QStringLiteral("=?");
        // The values are bound in the order of `used`, and the id last for the WHERE clause. With
        // the columns notes and status the text reads SET notes=?,status=? WHERE id=?.
        q.prepare(QStringLiteral("UPDATE stock_transfers SET %1 WHERE id=?").arg(sets.join(QLatin1Char(','))));
        for (const QVariant& v : std::as_const(values))
            q.addBindValue(v);
        q.addBindValue(id);
        if (!q.exec()) {
            qWarning() << "BranchSync: transfer update failed" << q.lastError().text();
            return false;
        }
    } else {
        q.prepare(QStringLiteral("INSERT INTO stock_transfers(%1) VALUES(%2)")
                      .arg(used.join(QLatin1Char(',')), QStringList(used.size(), QStringLiteral("?")).join(QLatin1Char(','))));
        for (const QVariant& v : std::as_const(values))
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning() << "BranchSync: transfer insert failed" << q.lastError().text();
            return false;
        }
        id = q.lastInsertId().toInt();
    }
    if (idOut)
        *idOut = id;
    return id > 0;
}

bool writeTransferCopy(const QVariantMap& header, const QList<QPair<QVariantMap, int>>& lines, int* idOut);

// What a set of receipts says that a copy may lack: each receipt, the owner's word on it and
// what its device holds in stock for it (the rest is as it was received, or follows).
QString receiptsWord(const QVariantList& receipts)
{
    QStringList parts;
    for (const QVariant& v : TransferReceipts::merge(receipts, {})) {
        const QVariantMap r = v.toMap();
        QString part = QStringLiteral("%1|%2|%3|%4")
                           .arg(r.value(QStringLiteral("receipt_id")).toString())
                           .arg(r.value(QStringLiteral("chosen")).toInt())
                           .arg(r.value(QStringLiteral("closed")).toInt())
                           .arg(r.value(QStringLiteral("stock_rev")).toInt());
        for (const QVariant& l : r.value(QStringLiteral("lines")).toList())
            part += QStringLiteral("|%1:%2")
                        .arg(l.toMap().value(QStringLiteral("line_no")).toInt())
                        .arg(l.toMap().value(QStringLiteral("stocked_qty")).toDouble());
        parts << part;
    }
    return parts.join(QLatin1Char('\n'));
}

// False means the copy could not be stored now, for instance because a branch or product has not
// arrived. True means it was stored or deliberately left. Branches and products are all resolved
// before the first write, so a copy that has to wait leaves the transfer's rows as they were.
bool applyTransfer(const QString& transferNo, const QVariantMap& payloadIn)
{
    if (!transferTablesReady())
        return false;
    QVariantMap work = payloadIn;
    // These two fields of the payload are not carried into the local row. The transfer number is
    // set from the record id, which overrides whatever number the payload holds.
    work.remove(QStringLiteral("business_id"));
    work.remove(QStringLiteral("branch_id"));
    work.insert(QStringLiteral("transfer_no"), transferNo);

    const int fromBranch = resolveBranch(work.value(QStringLiteral("from_branch_uuid")).toString(),
                                         work.value(QStringLiteral("from_branch_code")).toString());
    const int toBranch = resolveBranch(work.value(QStringLiteral("to_branch_uuid")).toString(),
                                       work.value(QStringLiteral("to_branch_code")).toString());
    if (fromBranch <= 0 || toBranch <= 0) {
        qWarning() << "[SYNC PULL] BranchSync: transfer" << transferNo << "waiting for its branches to arrive";
        return false;
    }
    // Pairs each pulled line with the local product id. One unknown product holds back the whole
    // document, since a transfer stored with a line missing would also shift the places its
    // receipts refer to.
    QList<QPair<QVariantMap, int>> lines;
    for (const QVariant& v : work.value(QStringLiteral("lines")).toList()) {
        const QVariantMap line = v.toMap();
        const QString sku = line.value(QStringLiteral("item_sku")).toString();
        const int item = itemIdBySku(sku);
        if (item <= 0) {
            qWarning() << "[SYNC PULL] BranchSync: transfer" << transferNo << "waiting for product" << sku;
            return false;
        }
        lines.append({line, item});
    }
    // The receipts are merged by their ids whatever the copy; the rest of it only when its
    // status is not behind this device's.
    const QVariantList pulledReceipts = work.take(QLatin1String(TransferReceipts::kReceiptsKey)).toList();
    // Without a local row this stays 0 and headerWins stays true, so a transfer new to this device
    // is always written. That is what gives `id` a value before the receipts are stored under it.
    int localId = 0;
    bool headerWins = true;
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id, COALESCE(status,'') FROM stock_transfers WHERE transfer_no=?"));
        q.addBindValue(transferNo);
        if (q.exec() && q.next()) {
            localId = q.value(0).toInt();
            // A status never moves backwards here: an older copy is acknowledged and left.
            headerWins = statusRank(q.value(1).toString()) <= statusRank(work.value(QStringLiteral("status")).toString());
        }
    }
    const QVariantList localReceipts = localId > 0 ? TransferReceiptBook::read(db(), localId) : QVariantList();
    // An older copy without receipts has nothing to add. One that does bring receipts goes on, and
    // only these are merged. With InTransit here (3) and Approved pulled (2), 3 <= 2 is false, so
    // the header and lines stay as they are.
    if (!headerWins && pulledReceipts.isEmpty())
        return true;
    QVariantMap header = work;
    header.remove(QStringLiteral("lines"));
    header.insert(QStringLiteral("from_branch_id"), fromBranch);
    header.insert(QStringLiteral("to_branch_id"), toBranch);
    const int fromWarehouse = resolveWarehouse(work.value(QStringLiteral("from_warehouse_code")).toString(), fromBranch);
    const int toWarehouse = resolveWarehouse(work.value(QStringLiteral("to_warehouse_code")).toString(), toBranch);
    header.insert(QStringLiteral("from_warehouse_id"), fromWarehouse);
    header.insert(QStringLiteral("to_warehouse_id"), toWarehouse);
    // A copy without a date is filed under the present local time rather than an empty one.
    if (header.value(QStringLiteral("transfer_date")).toString().isEmpty())
        header.insert(QStringLiteral("transfer_date"),
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    // Set when the merged receipts say more than the pulled copy did. It decides below whether the
    // transfer goes out again.
    bool mergedMore = false;
    int id = localId;
    {
        // Declared before the transaction and therefore destroyed after it, so the scope covers
        // all writes in this block including the commit.
        const RemoteSyncScope remote;
        TransactionGuard tx(db(), QStringLiteral("branch_sync_transfer"));
        if (!tx.isActive())
            return false;
        // A device that never kept a warehouse (a till that only sold) is given the branch's
        // main one, as the transfer screen would make it, to file the document under; the
        // stock itself came with the transfer's movements.
        for (const auto& [column, branch] : {std::pair{QStringLiteral("from_warehouse_id"), fromBranch},
                                             std::pair{QStringLiteral("to_warehouse_id"), toBranch}}) {
            if (header.value(column).toInt() > 0)
                continue;
            QString why;
            const int made = StockTransferService::mainWarehouseOf(branch, &why);
            if (made <= 0) {
                qWarning() << "[SYNC PULL] BranchSync: transfer" << transferNo << "has no warehouse here:" << why;
                return false;
            }
            header.insert(column, made);
        }
        // What this device received before receipts were kept stands as one receipt, read
        // before the pulled lines are written.
        const QVariantList held = (localReceipts.isEmpty() && pulledReceipts.isEmpty()) || localId <= 0
            ? localReceipts
            : TransferReceiptBook::withEarlierFigures(db(), localId, localReceipts);
        // When the local status is ahead, the write is skipped and `id` keeps the existing row's
        // id, under which the receipts are stored next.
        if (headerWins && !writeTransferCopy(header, lines, &id))
            return false;
        if (!held.isEmpty() || !pulledReceipts.isEmpty()) {
            // The two sets are joined, not replaced, so receipts made here and elsewhere both
            // survive. If this device holds receipt A and the copy brings B, both are stored, and
            // as B alone differs from the result, mergedMore becomes true.
            const QVariantList merged = TransferReceipts::merge(held, pulledReceipts);
            QString why;
            if (!TransferReceiptBook::store(db(), id, merged, &why)) {
                qWarning() << "[SYNC PULL] BranchSync: transfer" << transferNo << "receipts not stored:" << why;
                return false;
            }
            mergedMore = receiptsWord(merged) != receiptsWord(pulledReceipts);
        }
        if (!tx.commit())
            return false;
    }
    // What is stored is this device's own reading, so the next pass finds nothing to send;
    // unless it holds receipts (or word of their stock) the copy did not bring, which go out.
    const QVariantMap local = serializeTransfer(transferNo);
    // Read after the commit, from the stored row, so the hash covers the warehouses and names as
    // this device has them and not as the sender had them.
    const QString status = local.value(QStringLiteral("status")).toString();
    // With mergedMore the hash is stored empty, which no payload matches, and the receipts are
    // left out of the extra. Both are needed: for a closed transfer the extra is compared first,
    // and a full match there would settle it before the hash is looked at.
    saveState(kTransfers, transferNo, mergedMore ? QString() : hashOf(local),
              statusExtra(status, mergedMore ? QString() : receiptsFingerprint(id)));
    return true;
}

// Writes a pulled copy's header and lines over this device's; the id in `idOut`.
bool writeTransferCopy(const QVariantMap& header, const QList<QPair<QVariantMap, int>>& lines, int* idOut)
{
    {
        int id = 0;
        if (!upsertHeader(header, &id))
            return false;
        *idOut = id;
        // All lines are replaced instead of matched one by one, since pulled lines carry no id
        // that is shared between devices. The caller holds the transaction, so a failure further
        // on must be returned for it to give up the whole copy.
        if (!run(QStringLiteral("DELETE FROM stock_transfer_lines WHERE transfer_id=?"), {id}))
            return false;
        const QStringList lineColumns = columnsOf(QStringLiteral("stock_transfer_lines"));
        // The lines are inserted in payload order. Reading them back by id then gives the same
        // places, which the line numbers in the receipts depend on.
        for (const auto& [raw, item] : std::as_const(lines)) {
            QVariantMap line = raw;
            // The payload's item_sku goes into the table's sku column, and the ids are set to this
            // device's own. An id from the payload is removed, so that SQLite assigns a new one.
            line.insert(QStringLiteral("sku"), line.value(QStringLiteral("item_sku")));
            line.insert(QStringLiteral("item_id"), item);
            line.insert(QStringLiteral("transfer_id"), id);
            line.remove(QStringLiteral("id"));
            QStringList used;
            QVariantList values;
            for (auto it = line.cbegin(); it != line.cend(); ++it) {
                if (!lineColumns.contains(it.key()))
                    continue;
                const int type = it.value().metaType().id();
                if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList)
                    continue;
                used << it.key();
                values << (type == QMetaType::Nullptr ? QVariant() : it.value());
            }
            QSqlQuery ins(db());
            ins.prepare(QStringLiteral("INSERT INTO stock_transfer_lines(%1) VALUES(%2)")
                            .arg(used.join(QLatin1Char(',')),
                                 QStringList(used.size(), QStringLiteral("?")).join(QLatin1Char(','))));
            for (const QVariant& v : std::as_const(values))
                ins.addBindValue(v);
            if (!ins.exec()) {
                qWarning() << "BranchSync: transfer line insert failed" << ins.lastError().text();
                return false;
            }
        }
    }
    return true;
}

// ---- Assignments -------------------------------------------------------------------------

QString assignIdentity(const QString& branchUuid, const QString& itemKey)
{
    // The uuid and the item key joined by a bar, as long as that fits the limit. With a uuid of 36
    // characters the key may have up to 27, since 36 + 1 + 27 = 64.
    const QString plain = branchUuid + QLatin1Char('|') + itemKey;
    if (plain.size() <= kMaxRecordIdLen)
        return plain;
    // A long key is replaced by the first 20 hex digits of its SHA-1, with '~' marking the short
    // form: 36 + 2 + 20 = 58 characters. The key cannot be recovered from this, so payload and
    // state carry it separately. The result is empty if the uuid itself is too long, and such a
    // row is not sent.
    const QString hashed =
        branchUuid + QStringLiteral("|~")
        + QString::fromLatin1(QCryptographicHash::hash(itemKey.toLower().toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
    return hashed.size() <= kMaxRecordIdLen ? hashed : QString();
}

bool splitAssignIdentity(const QString& identity, QString* uuid, QString* itemPart)
{
    // Cuts at the first bar, so an item key that holds a bar stays whole: 'u1|A|B' gives 'u1' and
    // 'A|B'. An empty uuid or an empty item part is refused.
    const int bar = identity.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar == identity.size() - 1)
        return false;
    if (uuid)
        *uuid = identity.left(bar);
    if (itemPart)
        *itemPart = identity.mid(bar + 1);
    return true;
}

// Prices from the given columns of the query's current row; a NULL price is left out.
QVariantMap assignPayload(const QString& uuid, const QString& code, const QString& key, const QSqlQuery& q, int pCol,
                          int sCol, int wCol)
{
    QVariantMap record{{QStringLiteral("branch_uuid"), uuid.trimmed()},
                       {QStringLiteral("branch_code"), code.trimmed()},
                       {QStringLiteral("item_sku"), key.trimmed()}};
    // Leaving a NULL price out keeps it apart from a price of 0. The receiver passes on only the
    // prices that are there.
    const std::pair<const char*, int> prices[] = {{"purchase_price", pCol}, {"sale_price", sCol}, {"wholesale_price", wCol}};
    for (const auto& [name, col] : prices) {
        if (!q.isNull(col))
            record.insert(QLatin1String(name), q.value(col).toDouble());
    }
    return record;
}

// The column positions are used as numbers elsewhere: 0 branch id, 1 uuid, 2 code, 3 item key, 4
// to 6 prices, 7 item id. A new column belongs at the end, or offerRow and serializeAssignment
// have to change with it.
const QString kAssignFields = QStringLiteral(
    "SELECT ib.branch_id, COALESCE(b.branch_uuid,''), COALESCE(b.code,''), CASE WHEN TRIM(COALESCE(i.item_code,''))<>'' "
    "THEN TRIM(i.item_code) ELSE COALESCE(i.sku,'') END, ib.purchase_price, ib.sale_price, ib.wholesale_price, "
    "ib.item_id ");
// Built from kAssignFields when the program starts. Constants of one source file are initialised
// in the order they are defined, so this one has to stay below it.
const QString kAssignColumns =
    kAssignFields + QStringLiteral("FROM item_branches ib JOIN items i ON i.id=ib.item_id JOIN branches b ON b.id=ib.branch_id ");
// An assignment can be sent when the product has a code or SKU and the branch has a uuid and is
// not deleted. It relies on the aliases i and b. A row that stops meeting this counts as gone, and
// a deletion is announced for it if it was sent before.
const QString kAssignSendable = QStringLiteral(
    "(COALESCE(TRIM(i.item_code),'')<>'' OR COALESCE(TRIM(i.sku),'')<>'') AND COALESCE(b.branch_uuid,'')<>'' "
    "AND (b.deleted_at IS NULL OR b.deleted_at='')");

// Builds the record from the same columns and through the same function as offerRow, so the hash
// saved after a pull equals the one the next scan computes for the row.
QVariantMap serializeAssignment(int itemId, int branchId)
{
    QSqlQuery q(db());
    q.prepare(kAssignColumns + QStringLiteral("WHERE ib.item_id=? AND ib.branch_id=?"));
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return {};
    return assignPayload(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q, 4, 5, 6);
}

// One assignment scan, over everything (`full`) or over what the triggers noted.
class AssignmentScan
{
public:
    AssignmentScan(const QString& businessId, int budget, bool full)
        : m_business(businessId), m_budget(budget), m_full(full)
    {
        // Only a full scan loads all state. In the other mode m_state starts empty and receives
        // just the rows of identities that were left behind.
        if (m_full)
            m_state = loadState(kAssign);
    }

    int scan()
    {
        if (m_full) {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            if (!q.exec(kAssignColumns + QStringLiteral("WHERE ") + kAssignSendable)) {
                qWarning() << "BranchSync: assignment scan failed" << q.lastError().text();
                return 0;
            }
            // Rows over the budget, not accessible to this user, or refused by the outbox. They
            // are written as marks only after the query is finished and the old marks are cleared.
            QList<QPair<int, int>> again;
            while (q.next()) {
                if (!offerRow(q))
                    again.append({q.value(7).toInt(), q.value(0).toInt()});
            }
            q.finish();
            // Everything was looked at; what is left is noted for the next pass.
            run(QStringLiteral("DELETE FROM branch_sync_dirty_assignments"));
            for (const auto& [item, branch] : std::as_const(again))
                noteDirty(item, branch);
            // Whatever was sent once and did not turn up in this read has vanished. The comparison
            // works because offerRow enters a row's identity in m_present before it checks budget
            // and access, so a row merely postponed is not taken for a deleted one.
            QStringList gone;
            for (auto it = m_state.cbegin(); it != m_state.cend(); ++it) {
                if (!m_present.contains(it.key()))
                    gone << it.key();
            }
            // The comparison with the stored state covers what the left marks would have told, so
            // they are cleared. Identities that could not be announced are put back under their
            // record_key.
            run(QStringLiteral("DELETE FROM branch_sync_left_assignments"));
            const QStringList kept = announceGone(gone, gone.size() == m_state.size());
            for (const QString& identity : kept)
                run(QStringLiteral("INSERT OR IGNORE INTO branch_sync_left_assignments (record_key) VALUES (?)"),
                                {identity});
            run(QStringLiteral("DELETE FROM branch_sync_full_scan WHERE record_type=?"), {kAssign});
            return m_queued;
        }

        // The noted assignments in one statement; those it does not return are gone or no
        // longer sendable, and what they leave behind comes from the left list.
        QList<QPair<int, int>> settled;
        {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            // CROSS JOINs keep the few noted rows outermost, whatever the statistics say.
            if (!q.exec(kAssignFields
                        + QStringLiteral("FROM branch_sync_dirty_assignments d CROSS JOIN item_branches ib "
                                         "ON ib.item_id=d.item_id AND ib.branch_id=d.branch_id "
                                         "CROSS JOIN items i ON i.id=ib.item_id CROSS JOIN branches b "
                                         "ON b.id=ib.branch_id WHERE ")
                        + kAssignSendable)) {
                qWarning() << "BranchSync: assignment scan failed" << q.lastError().text();
                return 0;
            }
            while (q.next()) {
                if (offerRow(q))
                    settled.append({q.value(7).toInt(), q.value(0).toInt()});
            }
        }
        // Marks are removed once the query is closed, because it reads the same table. Rows that
        // offerRow returned false for are not in the list and keep their marks.
        for (const auto& [item, branch] : std::as_const(settled))
            run(QStringLiteral("DELETE FROM branch_sync_dirty_assignments WHERE item_id=? AND branch_id=?"), {item, branch});
        // Also clears marks whose row no longer exists or cannot be sent. Nothing is lost by that:
        // a later change of the item's code or SKU, or of the branch's uuid or deleted state,
        // marks the row again.
        run(QStringLiteral("DELETE FROM branch_sync_dirty_assignments WHERE NOT EXISTS (SELECT 1 FROM item_branches ib "
                           "JOIN items i ON i.id=ib.item_id JOIN branches b ON b.id=ib.branch_id WHERE "
                           "ib.item_id=branch_sync_dirty_assignments.item_id AND "
                           "ib.branch_id=branch_sync_dirty_assignments.branch_id AND ")
            + kAssignSendable + QLatin1Char(')'));

        struct Left
        {
            QString uuid;
            QString key;
            QString recordKey;
        };
        QList<Left> left;
        {
            QSqlQuery q(db());
            if (q.exec(QStringLiteral("SELECT branch_uuid, item_key, record_key FROM branch_sync_left_assignments"))) {
                while (q.next())
                    left.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
            }
        }
        QStringList gone;
        // Several left rows can lead to one identity, such as one from a trigger and one put back
        // by a full scan. They are collected so that all of them are removed when its deletion is
        // queued.
        QHash<QString, QList<Left>> sources;
        for (const Left& l : std::as_const(left)) {
            // A mark from a trigger is turned into an identity with the same trimming offerRow
            // uses. One put back by a full scan already holds the finished identity.
            const QString identity =
                l.recordKey.isEmpty() ? assignIdentity(l.uuid.trimmed(), l.key.trimmed()) : l.recordKey;
            StateRow row;
            // Three cases need no deletion: no identity can be formed, the same identity was read
            // as present in this pass (removed and added again), or it has no state and so was
            // never sent.
            if (identity.isEmpty() || m_present.contains(identity) || !stateOf(kAssign, identity, &row)) {
                forgetLeft(l.uuid, l.key, l.recordKey);
                continue;
            }
            if (!m_state.contains(identity)) {
                m_state.insert(identity, row);
                gone << identity;
            }
            sources[identity].append(l);
        }
        // stateCount is asked after the upserts of this pass, so it includes assignments just
        // queued. Both conditions must hold: 21 vanished out of 21 stored are held back, 21 out of
        // 30 are announced, and so are 20 out of 20.
        const bool all = gone.size() > kDeleteAllThreshold && gone.size() == stateCount(kAssign);
        const QStringList kept = announceGone(gone, all);
        const QSet<QString> keptSet(kept.cbegin(), kept.cend());
        for (const QString& identity : std::as_const(gone)) {
            if (keptSet.contains(identity))
                continue;
            for (const Left& l : sources.value(identity))
                forgetLeft(l.uuid, l.key, l.recordKey);
        }
        return m_queued;
    }

private:
    // True when the row needs nothing more (unchanged, or queued now).
    bool offerRow(const QSqlQuery& q)
    {
        const int branchId = q.value(0).toInt();
        const QString uuid = q.value(1).toString().trimmed();
        const QString code = q.value(2).toString().trimmed();
        const QString key = q.value(3).toString().trimmed();
        const QString identity = assignIdentity(uuid, key);
        // A row that cannot be given an identity within the length limit counts as done, so it
        // does not keep its mark for ever.
        if (identity.isEmpty())
            return true;
        m_present.insert(identity);
        // The identity has to be in m_present before this return. Otherwise a full scan would
        // announce the deletion of every assignment it had only postponed.
        if (m_queued >= m_budget || !mayUse(branchId))
            return false;
        const QVariantMap record = assignPayload(uuid, code, key, q, 4, 5, 6);
        const QString hash = hashOf(record);
        StateRow stored;
        bool known = false;
        if (m_full) {
            const auto it = m_state.constFind(identity);
            known = it != m_state.cend();
            if (known)
                stored = *it;
        } else {
            known = stateOf(kAssign, identity, &stored);
        }
        if (known && stored.hash == hash)
            return true;
        // The hash is taken from the record without the 'assigned' flag, and the flag is added
        // only to what is sent. serializeAssignment does not have it either. Hashing the sent map
        // instead would make every pulled assignment look changed.
        QVariantMap sent = record;
        sent.insert(QStringLiteral("assigned"), true);
        // An assignment this user may not make or change (a product's, on a cashier's device)
        // changed here only by what was pulled or worked out here for itself, as every device
        // does: the running cost after a return. Nothing goes out; the cloud would refuse it
        // and it would wait for ever.
        RecordRights::RecordWrite write;
        write.recordType = kAssign;
        write.recordId = identity;
        write.exists = known;
        write.written = QJsonObject::fromVariantMap(sent);
        if (!PermissionCheck::maySend(write))
            return true;
        // Kept in the state because a deletion is announced when the local row is gone, and the
        // branch and item key can then be read only from here.
        const QVariantMap extra{{QStringLiteral("branch_uuid"), uuid},
                                {QStringLiteral("branch_code"), code},
                                {QStringLiteral("item_sku"), key}};
        if (!queueAndRecord(kAssign, identity, QStringLiteral("upsert"), m_business, sent,
                            [&] { saveState(kAssign, identity, hash, extra); }))
            return false;
        ++m_queued;
        return true;
    }

    // Queues the deletions of vanished identities; returns those still to be announced.
    QStringList announceGone(const QStringList& gone, bool everyStored)
    {
        // Returning the whole list keeps every identity noted and leaves the state untouched, so
        // nothing is forgotten while the deletions are held back.
        if (gone.size() > kDeleteAllThreshold && everyStored) {
            qWarning() << "BranchSync: refusing to delete ALL" << gone.size()
                       << "product-branch assignments from the cloud (local table looks empty/restored).";
            return gone;
        }
        QStringList kept;
        for (const QString& identity : gone) {
            // m_state holds the row in both modes: a full scan loaded it at the start, the other
            // mode put it there when it collected the vanished identities.
            const QVariantMap extra = parseExtra(m_state.value(identity).extra);
            const QString uuid = extra.value(QStringLiteral("branch_uuid")).toString();
            const int branch = resolveBranch(uuid, extra.value(QStringLiteral("branch_code")).toString());
            // An identity stays noted when its branch cannot be found here, or is deleted here, or
            // when this user has no access to it.
            if (branch <= 0 || !mayUse(branch)) {
                kept << identity;
                continue;
            }
            const QVariantMap payload{{QStringLiteral("branch_uuid"), uuid},
                                      {QStringLiteral("item_sku"), extra.value(QStringLiteral("item_sku"))}};
            // The state row is dropped in the same transaction that queues the deletion. Once it
            // is gone the identity counts as never sent, so the deletion is not announced twice.
            if (queueAndRecord(kAssign, identity, QStringLiteral("delete"), m_business, payload,
                               [&] { dropState(kAssign, identity); }))
                ++m_queued;
            else
                kept << identity;
        }
        return kept;
    }

    // The answer is remembered per branch for the length of one scan, since thousands of rows
    // usually share a few branches. A change of access takes effect with the next scan, which uses
    // a new object.
    bool mayUse(int branchId)
    {
        const auto it = m_access.constFind(branchId);
        if (it != m_access.cend())
            return *it;
        const bool ok = BranchContext::instance().canAccessBranch(branchId);
        m_access.insert(branchId, ok);
        return ok;
    }

    static void noteDirty(int item, int branch)
    {
        run(QStringLiteral("INSERT OR IGNORE INTO branch_sync_dirty_assignments (item_id, branch_id) VALUES (?,?)"),
                        {item, branch});
    }

    static void forgetLeft(const QString& uuid, const QString& key, const QString& recordKey)
    {
        // The row is matched by all three columns because together they are its key, and either
        // record_key or the other two may be empty.
        run(QStringLiteral("DELETE FROM branch_sync_left_assignments WHERE branch_uuid=? AND item_key=? "
                                       "AND record_key=?"),
                        {uuid, key, recordKey});
    }

    QString m_business;
    int m_budget;
    bool m_full;
    int m_queued = 0;
    // In a full scan, all that was ever sent. Otherwise only the states of vanished identities,
    // for announceGone to read.
    QHash<QString, StateRow> m_state;
    // Identities seen in the tables during this scan, whether or not they were sent.
    QSet<QString> m_present;
    QHash<int, bool> m_access;
};

int scanAssignments(const QString& businessId, int budget)
{
    // With a single branch, assignments are neither sent nor looked at. The marks stay where they
    // are, so they are found if the device later works with several branches.
    if (BranchContext::instance().isSingleBranchMode() || !tableExists(kAssign))
        return 0;
    return AssignmentScan(businessId, budget, fullScanDue(kAssign)).scan();
}

bool applyAssignment(const QString& identity, const QVariantMap& p)
{
    if (BranchContext::instance().isSingleBranchMode())
        return true;
    QString idUuid;
    QString itemPart;
    // An id that cannot be split will not become valid later, so it is acknowledged with true.
    // False is kept for records that wait for a branch or a product.
    if (!splitAssignIdentity(identity, &idUuid, &itemPart)) {
        qWarning() << "[SYNC PULL] BranchSync: bad item_branches id" << identity;
        return true;
    }
    QString key = p.value(QStringLiteral("item_sku")).toString().trimmed();
    // The item part of the id stands in for a missing item_sku, unless it starts with '~'. It is
    // then a hash, and looking it up as a code would find nothing or the wrong product.
    if (key.isEmpty() && !itemPart.startsWith(QLatin1Char('~')))
        key = itemPart;
    QString uuid = p.value(QStringLiteral("branch_uuid")).toString().trimmed();
    if (uuid.isEmpty())
        uuid = idUuid;
    if (key.isEmpty())
        return true;
    const QString code = p.value(QStringLiteral("branch_code")).toString();
    const int branch = resolveBranch(uuid, code);
    if (branch <= 0) {
        qWarning() << "[SYNC PULL] BranchSync: branch" << uuid << "not on this device yet; parked assignment" << identity;
        return false;
    }
    const int item = itemIdBySku(key);
    if (item <= 0) {
        qWarning() << "[SYNC PULL] BranchSync: product" << key << "not on this device yet; parked assignment" << identity;
        return false;
    }
    // Only prices that are present and not null are passed on, so the call can tell a price of 0
    // from one the sender did not have.
    QVariantMap prices;
    for (const char* name : {"purchase_price", "sale_price", "wholesale_price"}) {
        const QVariant v = p.value(QLatin1String(name));
        if (v.isValid() && !v.isNull())
            prices.insert(QLatin1String(name), v.toDouble());
    }
    bool assigned = false;
    {
        const RemoteSyncScope remote;
        assigned = DatabaseManager::instance().assignItemToBranch(item, branch, prices, 0, false);
    }
    if (!assigned) {
        qWarning() << "[SYNC PULL] BranchSync: could not assign" << key << "to branch" << branch;
        return false;
    }
    // The assignment's own write marks the row dirty. Storing the hash of the row as it now reads
    // here lets the next scan find it unchanged and clear the mark instead of sending it back.
    saveState(kAssign, identity, hashOf(serializeAssignment(item, branch)),
              {{QStringLiteral("branch_uuid"), uuid}, {QStringLiteral("branch_code"), code}, {QStringLiteral("item_sku"), key}});
    return true;
}

bool deleteAssignment(const QString& identity)
{
    if (BranchContext::instance().isSingleBranchMode())
        return true;
    QString idUuid;
    QString itemPart;
    if (!splitAssignIdentity(identity, &idUuid, &itemPart))
        return true;
    // A deletion arrives with only its id. The stored extra supplies the item key where the id
    // holds just a hash, and the branch code in case the uuid is not known here.
    const QVariantMap extra = parseExtra(stateExtra(kAssign, identity));
    QString key = extra.value(QStringLiteral("item_sku")).toString().trimmed();
    if (key.isEmpty() && !itemPart.startsWith(QLatin1Char('~')))
        key = itemPart;
    const int branch = resolveBranch(idUuid, extra.value(QStringLiteral("branch_code")).toString());
    const int item = itemIdBySku(key);
    // Without a local branch or product there is no row to remove. The state is dropped all the
    // same, so that no deletion is announced for something the server has already removed.
    if (branch <= 0 || item <= 0) {
        dropState(kAssign, identity);
        return true;
    }
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT COALESCE(qty,0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"));
        q.addBindValue(item);
        q.addBindValue(branch);
        // While the branch still holds stock of the product the assignment is kept and the
        // deletion acknowledged. A stock of 3 or of -3 keeps it; a remainder up to 0.0000001
        // counts as rounding and does not.
        if (q.exec() && q.next() && std::fabs(q.value(0).toDouble()) > 1e-7) {
            qWarning() << "[SYNC PULL] BranchSync: kept assignment of" << key << "- branch" << branch << "still has stock";
            return true;
        }
    }
    {
        const RemoteSyncScope remote;
        if (!run(QStringLiteral("DELETE FROM item_branches WHERE item_id=? AND branch_id=?"), {item, branch}))
            return false;
        run(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id=? AND branch_id=? AND ABS(COALESCE(qty,0)) < 0.0000001"),
            {item, branch});
    }
    // Deleting the row made the trigger note a left assignment. With the state gone the next scan
    // finds that identity never sent and forgets it, so the pulled deletion is not announced
    // again.
    dropState(kAssign, identity);
    return true;
}

} // namespace

bool isBranchSyncType(const QString& type)
{
    return type == kTransfers || type == kAssign;
}

bool isAvailable()
{
    return true;
}

// Lets the triggers be in place before the first scan, so that changes made until then are marked.
// It does nothing while the database is not open.
void prepareTracking()
{
    if (usable())
        prepare();
}

int queueLocalChanges(const QString& businessId, int records)
{
    if (!usable())
        return 0;
    prepare();
    // Zero or a negative number asks for the full cap, and larger requests are cut to it. With 200
    // each of the two scans may queue 200 upserts.
    const int budget = records > 0 ? std::min(records, kMaxQueuePerScan) : kMaxQueuePerScan;
    // C++ does not fix which of the two scans in this sum runs first, so neither may depend on the
    // other having run.
    const int queued = scanTransfers(businessId, budget) + scanAssignments(businessId, budget);
    if (queued > 0)
        qInfo() << "BranchSync: queued" << queued << "transfer/assignment record(s) for sync.";
    return queued;
}

int requeueAll(const QString& businessId, const QStringList& types)
{
    if (!usable())
        return 0;
    prepare();
    const QStringList forgotten = types.isEmpty() ? QStringList{kTransfers, kAssign} : types;
    // Without a state row no hash matches, so each sendable record is queued again as if it had
    // never been sent.
    if (types.isEmpty()) {
        run(QStringLiteral("DELETE FROM branch_sync_state"));
    } else {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("DELETE FROM branch_sync_state WHERE record_type IN (%1)")
                      .arg(QStringList(types.size(), QStringLiteral("?")).join(QLatin1Char(','))));
        for (const QString& t : types)
            q.addBindValue(t);
        q.exec();
    }
    // Clearing the state is not enough, since an ordinary pass looks only at marked rows. The
    // full-scan request makes the next pass read them all. Types that do not belong here are
    // passed over.
    for (const QString& t : forgotten) {
        if (isBranchSyncType(t))
            requestFullScan(t);
    }
    int total = 0;
    // The first pass reads everything and marks what exceeds its budget, and the next passes work
    // through those marks. It ends at the first pass that queues nothing, which also covers
    // records that can never be sent from here.
    for (int pass = 0; pass < kMaxRequeuePasses; ++pass) {
        const int queued = queueLocalChanges(businessId);
        if (queued <= 0)
            break;
        total += queued;
    }
    return total;
}

bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload)
{
    if (!usable())
        return false;
    // Rows written before the triggers exist are found by the full look that follows
    // their making.
    ensureState();
    if (type == kTransfers)
        return applyTransfer(recordId, payload);
    if (type == kAssign)
        return applyAssignment(recordId, payload);
    return false;
}

bool applyRemoteDelete(const QString& type, const QString& recordId)
{
    if (!usable())
        return false;
    // The state table is needed even when no scan has run yet, because deleting an assignment
    // reads and drops its state row.
    ensureState();
    // Transfers never leave through sync: a deletion of one is acknowledged and ignored.
    if (type == kAssign)
        return deleteAssignment(recordId);
    return true;
}

} // namespace BranchSync
