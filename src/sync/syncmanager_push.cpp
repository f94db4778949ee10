#include "sync/syncmanager.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/jsontext.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/joinedfile.h"
#include "data/sync/serverknown.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/branchsync.h"
#include "sync/extrassync.h"
#include "sync/mfgsync.h"
#include "sync/hrtombstones.h"
#include "sync/recordtypenames.h"
#include "sync/refusedrecords.h"
#include "sync/restaurantsync.h"
#include "sync/syncinflightguard.h"
#include "sync/syncmarkers.h"
#include "sync/outboxacks.h"
#include "sync/outboxpageread.h"
#include "sync/ownversions.h"
#include "sync/pulledstockrebuild.h"
#include "sync/pushindexbuild.h"
#include "sync/readapart.h"
#include "sync/syncpace.h"
#include "sync/syncpassstate.h"
#include "sync/syncsupport.h"
#include "sync/uploadjob.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <iterator>

// The push of the outbox. The business API takes pages of 500 records and answers with
// acknowledgements and conflicts by outbox id; the document store takes one document write
// or delete per row (200 rows per call), every delete followed by its tombstone.
//
// Before each push two passes queue what the outbox lacks: stock movements that never got
// a row, and products assigned to non-main branches. They run about once per sale on
// databases with millions of movements, so each reads only what is new since it last ran:
// the movement passes keep the highest movement id they have settled in
// `sync_scan_marks`, and triggers lower that mark whenever an outbox row of a movement
// below it disappears or is dead-lettered, or a movement's sync id changes.

namespace {

const int kApiPageSize = SyncManager::kPushPageRecords;
const int kDocumentPageSize = 200;
const QString kMissingMark = QStringLiteral("movements_missing");
const QString kDocumentMarkPrefix = QStringLiteral("movements_docstore:");

const char* const kPushSchema[] = {
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_record ON sync_outbox(record_type, record_id)",
    // The queueing's own look-up (SyncOutbox::ensureIndexes makes it at open on a file with
    // a small outbox; on a large one it comes with these).
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_waiting_record ON sync_outbox(record_type, record_id, business_id) "
    "WHERE status IN ('pending','failed')",
    // Every page reads the oldest waiting rows of the business and first looks for waiting
    // rows with old-style long ids. The first index's condition is written exactly as in
    // the page's statement, so SQLite reads it instead of sorting every waiting row; the
    // second holds only long ids and covers the look-up, so it wins over the status index.
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_waiting_order ON sync_outbox(business_id, created_at, id) "
    "WHERE status IN ('pending', 'failed')",
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_long_waiting_ids ON sync_outbox(status, id) "
    "WHERE LENGTH(outbox_id) > 32",
    // The same for the look-up of branch settings rows with old-style long record ids,
    // which would otherwise read every branch settings row ever sent.
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_long_record_ids ON sync_outbox(record_type, status) "
    "WHERE LENGTH(record_id) > 64",
    "CREATE TABLE IF NOT EXISTS server_known_movements (firestore_id TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS sync_scan_marks (name TEXT PRIMARY KEY, last_id INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_stock_movements_without_sync_id ON stock_movements(id) "
    "WHERE COALESCE(firestore_id,'')='' AND COALESCE(item_id,0)>0",
    "CREATE TRIGGER IF NOT EXISTS trg_sync_outbox_movement_removed AFTER DELETE ON sync_outbox "
    "WHEN old.record_type='stock_movement' BEGIN "
    "UPDATE sync_scan_marks SET last_id=MIN(last_id, COALESCE((SELECT id-1 FROM stock_movements "
    "WHERE firestore_id=old.record_id), last_id)); END",
    "CREATE TRIGGER IF NOT EXISTS trg_sync_outbox_movement_dead AFTER UPDATE OF status ON sync_outbox "
    "WHEN new.status='dead' AND old.status<>'dead' AND new.record_type='stock_movement' BEGIN "
    "UPDATE sync_scan_marks SET last_id=MIN(last_id, COALESCE((SELECT id-1 FROM stock_movements "
    "WHERE firestore_id=new.record_id), last_id)) WHERE name='movements_missing'; END",
    "CREATE TRIGGER IF NOT EXISTS trg_server_known_movement_removed AFTER DELETE ON server_known_movements "
    "BEGIN UPDATE sync_scan_marks SET last_id=MIN(last_id, COALESCE((SELECT id-1 FROM stock_movements "
    "WHERE firestore_id=old.firestore_id), last_id)) WHERE name='movements_missing'; END",
    "CREATE TRIGGER IF NOT EXISTS trg_stock_movement_sync_id_changed AFTER UPDATE OF firestore_id "
    "ON stock_movements WHEN new.firestore_id IS NOT old.firestore_id BEGIN "
    "UPDATE sync_scan_marks SET last_id=MIN(last_id, new.id-1); END",
};

// The database file whose push schema is in place.
QString& preparedDatabase()
{
    static QString name;
    return name;
}

// The names of the push schema's tables, indexes and triggers.
const QStringList& pushSchemaNames()
{
    static const QStringList names = [] {
        QStringList out;
        const QLatin1String marker("IF NOT EXISTS ");
        for (const char* sql : kPushSchema) {
            const QString text = QString::fromLatin1(sql);
            const qsizetype at = text.indexOf(marker);
            if (at < 0)
                continue;
            const qsizetype from = at + marker.size();
            out << text.mid(from, text.indexOf(QLatin1Char(' '), from) - from);
        }
        return out;
    }();
    return names;
}

// Whether every table, index and trigger of the push schema is in the file as this
// connection sees it, inside its open transaction too: what a rolled-back transaction
// made is not there. One read of the file's schema table.
bool pushSchemaPresent(QSqlDatabase db)
{
    const QStringList& names = pushSchemaNames();
    if (names.size() != qsizetype(std::size(kPushSchema)))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(DISTINCT name) FROM sqlite_master WHERE name IN (%1)")
                  .arg(QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','))));
    for (const QString& name : names)
        q.addBindValue(name);
    return q.exec() && q.next() && q.value(0).toLongLong() == names.size();
}

using SyncSupport::databaseReady;

qint64 scanMark(QSqlDatabase db, const QString& name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT last_id FROM sync_scan_marks WHERE name=?"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

void setScanMark(QSqlDatabase db, const QString& name, qint64 value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO sync_scan_marks(name, last_id) VALUES(?, ?) "
                             "ON CONFLICT(name) DO UPDATE SET last_id=excluded.last_id"));
    q.addBindValue(name);
    q.addBindValue(value);
    if (!q.exec())
        qWarning() << "[SYNC] could not store the movement scan mark:" << q.lastError().text();
}

// Moves a mark from `before` (read when the pass started) to `settled`. A trigger may have
// lowered the mark while the pass queued (an outbox row removed or dead-lettered); its
// lower value then wins.
void advanceScanMark(QSqlDatabase db, const QString& name, qint64 before, qint64 settled)
{
    const qint64 now = scanMark(db, name);
    setScanMark(db, name, now < before ? std::min(settled, now) : settled);
}

qint64 lastMovementId(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM stock_movements")) && q.next()
        ? q.value(0).toLongLong()
        : 0;
}

using SyncSupport::objectMap;

// Products queued by the branch-assignment pass in this program run, and the highest
// assignment row it has read (for the database and the set of non-main branches named).
struct AssignmentPassState
{
    QSet<int> alreadyQueued;
    qint64 lastAssignmentId = 0;
    QString scope;
};

AssignmentPassState& assignmentPass()
{
    static AssignmentPassState state;
    return state;
}

const bool kResetRegistered = [] {
    TestHooks::addReset("sync push passes", [] {
        assignmentPass() = AssignmentPassState();
        preparedDatabase().clear();
    });
    return true;
}();

// Set when one of the push's passes below stops before its end (a failed read or write, a
// change of file while it gave way): what it left is looked for again by the next push, so
// the file is not taken as quiet after this one.
bool& passCutShort()
{
    static bool cut = false;
    return cut;
}

// The record id a product travels under (DatabaseManager::queueItemPayload).
#define PRODUCT_RECORD_ID "COALESCE(NULLIF(TRIM(items.item_code),''), NULLIF(TRIM(items.sku),''), CAST(items.id AS TEXT))"

// Whether a product the server sent is held here, in SQL beside PRODUCT_RECORD_ID (as
// ServerKnown::contains asks it).
#define PRODUCT_SERVER_KNOWN                                                                     \
    "EXISTS(SELECT 1 FROM sync_server_known k WHERE k.record_type='product' AND k.record_id=" \
    PRODUCT_RECORD_ID ")"

// What a pass before the push looks for, read on the reader apart while the main
// connection is idle: on a large file whose pages are no longer in memory (after a backup,
// say) those look-ups waited for the disk on the interface thread at every timer tick. Read
// on the main connection where the reader would not see everything (inside a transaction)
// or could not read. `read` starts from nothing each time it runs. False when the read
// failed, or when the file was closed or changed while it was read apart.
bool readForPass(QSqlDatabase db, const std::function<bool(QSqlDatabase, QString*)>& read)
{
    const QString path = ReadApart::filePath(db);
    QString error;
    const ReadApart::Outcome outcome = ReadApart::run(db, read, &error);
    if (outcome == ReadApart::Outcome::Read)
        return db.isOpen() && ReadApart::filePath(db) == path;
    if (outcome == ReadApart::Outcome::Failed)
        qWarning() << "[SYNC] a pass read on the main connection:" << error;
    return read(db, &error);
}

// Whether the signed-in user may change products at all; a session with no role known (a
// file being prepared before anybody signed in) is not held back.
bool mayChangeProducts()
{
    if (!PermissionCheck::isInstalled() || SessionInfo::current().role.trimmed().isEmpty())
        return true;
    return PermissionCheck::hasAny({QStringLiteral("inventory.edit"), QStringLiteral("inventory.create")});
}

// Whether this business's products went up before (under an older key, maybe). Until its
// first upload they have not: that upload sends every product under today's key and marks
// the re-key done, so a re-key before it would only queue the whole catalogue on the
// interface thread for nothing.
bool productsWentUp()
{
    const SessionInfo& session = SessionInfo::current();
    return !session.usesBusinessApi() || SyncMarkers::isSet(SyncMarkers::kSeeded, session.businessId);
}

// Re-sends this device's own products under their current key, once per file. A chunk of
// products a transaction, its place kept with it, so a quit or a crash goes on from the last
// chunk; the event loop runs between chunks (in one piece the pass held the window for
// seconds on a file of 50,000 products). False when it stopped before the end: it goes on
// at the next push.
bool rekeyProducts(QSqlDatabase db)
{
    // A push started while this one gives way leaves the pass to it.
    static bool running = false;
    if (running)
        return false;
    running = true;
    const auto notRunning = qScopeGuard([] { running = false; });
    DatabaseManager& dbm = DatabaseManager::instance();
    const SyncPace::Place place(SyncPace::Place::Work::Push);
    qint64 at = 0;
    {
        QSqlQuery kept(db);
        if (kept.exec(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2_at'")) && kept.next())
            at = kept.value(0).toLongLong();
    }
    int chunk = SyncPace::kFirstPassSlice;
    qint64 requeued = 0;
    // Each chunk's commit rewrites its products' outbox rows (megabytes of log at 50,000
    // products): the log is moved into the file off the interface thread meanwhile.
    SyncPace::LogApart log;
    if (!ServerKnown::prepare(db))
        return false;
    for (;;) {
        QElapsedTimer took;
        took.start();
        QList<int> ids;
        qint64 last = at;
        // A product the server sent is there under the key it sent it with.
        const bool read = readForPass(db, [&ids, &last, at, chunk](QSqlDatabase on, QString* error) {
            ids.clear();
            last = at;
            QSqlQuery items(on);
            items.setForwardOnly(true);
            items.prepare(QStringLiteral("SELECT id, " PRODUCT_SERVER_KNOWN " FROM items WHERE id>? ORDER BY id LIMIT ?"));
            items.addBindValue(at);
            items.addBindValue(chunk);
            if (!items.exec()) {
                *error = items.lastError().text();
                return false;
            }
            while (items.next()) {
                last = items.value(0).toLongLong();
                if (items.value(1).toInt() == 0)
                    ids << int(last);
            }
            return true;
        });
        if (!read)
            return false;
        const bool end = last == at;
        TransactionGuard tx(db, QStringLiteral("product_key_v2"));
        if (!tx.isActive())
            return false;
        for (int id : std::as_const(ids))
            dbm.queueItemForSync(id, QString());
        QSqlQuery mark(db);
        bool marked = false;
        if (end) {
            marked = mark.exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')"))
                     && mark.exec(QStringLiteral("DELETE FROM settings WHERE key='product_sync_key_v2_at'"));
        } else {
            mark.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2_at',?)"));
            mark.addBindValue(QString::number(last));
            marked = mark.exec();
        }
        if (!marked || !tx.commit()) {
            tx.rollback();
            qWarning() << "[SYNC] product key v2: the re-key stopped and goes on at the next push:" << mark.lastError().text();
            return false;
        }
        requeued += ids.size();
        if (end) {
            qInfo() << "[SYNC] product key v2: re-queued" << requeued << "product(s) under item_code";
            return true;
        }
        at = last;
        SyncPace::adaptSlice(&chunk, took.elapsed());
        log.between();
        if (!place.giveWay(nullptr))
            return false;
    }
}

int queueMissingBranchProductAssignmentsForSync()
{
    if (!databaseReady())
        return 0;
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();

    QSqlQuery key(db);
    key.prepare(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'"));
    const bool keyDone = key.exec() && key.next() && key.value(0).toString() == QLatin1String("1");
    key.finish();
    // The re-key re-sends this device's own products under their current key. A file that
    // held none of its own when its business was first opened here has none under an older
    // key; a user who may not edit products has none to send.
    if (!keyDone && (JoinedFile::heldNothingOfItsOwn(db) || !mayChangeProducts())) {
        QSqlQuery mark(db);
        mark.exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')"));
    } else if (!keyDone && productsWentUp()) {
        if (!rekeyProducts(db))
            passCutShort() = true;
    }

    // Products with other branches' assignments are re-sent so the server holds those
    // assignments; a user who may not change products has none of his own to send.
    if (!mayChangeProducts())
        return 0;
    AssignmentPassState& state = assignmentPass();
    QSqlQuery branches(db);
    QString scope = db.databaseName();
    bool otherBranches = false;
    if (branches.exec(QStringLiteral("SELECT id FROM branches WHERE COALESCE(is_main,0)=0 ORDER BY id"))) {
        while (branches.next()) {
            scope += QLatin1Char(',') + branches.value(0).toString();
            otherBranches = true;
        }
    }
    // A shop of one branch has no other branch's assignments: the walk below would read
    // every assignment row of the main one to find none.
    if (!otherBranches)
        return 0;
    if (scope != state.scope) {
        state.scope = scope;
        state.lastAssignmentId = 0;
    }
    // A slice of assignment rows a transaction, the event loop running between slices: a
    // file that had just taken thousands of products (an import) queued them all in one
    // turn of the interface thread. A push started while this one gives way leaves the
    // pass to it.
    static bool running = false;
    if (running) {
        passCutShort() = true;
        return 0;
    }
    running = true;
    const auto notRunning = qScopeGuard([] { running = false; });
    bool whole = false;
    const auto noteCut = qScopeGuard([&whole] {
        if (!whole)
            passCutShort() = true;
    });
    const SyncPace::Place place(SyncPace::Place::Work::Push);
    // Queueing a product builds its whole record (about a quarter of a millisecond): the
    // first slice is small, and the next are sized after it.
    int chunk = SyncPace::kFirstPassSlice;
    int total = 0;
    bool sliced = false;
    qint64 sliceMs = 0;
    for (;;) {
        if (sliced) {
            SyncPace::adaptSlice(&chunk, sliceMs);
            if (!place.giveWay(nullptr) || assignmentPass().scope != scope)
                break;
        }
        QElapsedTimer took;
        took.start();
        // The assignments after the last one looked at, with the products the server sent
        // marked (those are not sent from here).
        const qint64 from = state.lastAssignmentId;
        QList<std::pair<qint64, int>> assignments;
        if (!ServerKnown::prepare(db)
            || !readForPass(db, [&assignments, from, chunk](QSqlDatabase on, QString* error) {
                   assignments.clear();
                   QSqlQuery q(on);
                   q.setForwardOnly(true);
                   q.prepare(QStringLiteral("SELECT ib.id, ib.item_id, " PRODUCT_SERVER_KNOWN " FROM item_branches ib "
                                            "JOIN branches b ON b.id=ib.branch_id LEFT JOIN items ON items.id=ib.item_id "
                                            "WHERE ib.id>? AND COALESCE(b.is_main,0)=0 AND COALESCE(ib.item_id,0)>0 "
                                            "ORDER BY ib.id LIMIT ?"));
                   q.addBindValue(from);
                   q.addBindValue(chunk);
                   if (!q.exec()) {
                       *error = q.lastError().text();
                       return false;
                   }
                   while (q.next())
                       assignments.append({q.value(0).toLongLong(), q.value(2).toInt() != 0 ? 0 : q.value(1).toInt()});
                   return true;
               }))
            break;
        QList<int> toQueue;
        QSet<int> seen;
        qint64 last = state.lastAssignmentId;
        const int read = int(assignments.size());
        // An assignment of a product the server sent comes with item 0: nothing to queue.
        for (const auto& [assignment, itemId] : std::as_const(assignments)) {
            last = std::max(last, assignment);
            if (itemId >= 1 && !state.alreadyQueued.contains(itemId) && !seen.contains(itemId)) {
                seen.insert(itemId);
                toQueue << itemId;
            }
        }
        if (read == 0) {
            whole = true;
            break;
        }
        if (!toQueue.isEmpty()) {
            TransactionGuard tx(db, QStringLiteral("branch_assignments"));
            if (!tx.isActive())
                break;
            for (int itemId : std::as_const(toQueue))
                dbm.queueItemForSync(itemId, QString());
            if (!tx.commit()) {
                tx.rollback();
                qWarning() << "[SYNC] the branch assignments stopped and go on at the next push:" << tx.error();
                break;
            }
            state.alreadyQueued.unite(seen);
            total += int(toQueue.size());
        }
        state.lastAssignmentId = last;
        sliced = true;
        sliceMs = took.elapsed();
        if (read < chunk) {
            whole = true;
            break;
        }
    }
    if (total > 0)
        qInfo() << "[SYNC] re-queued" << total << "product(s) with non-main branch assignments";
    return total;
}

// Movements with a sync id and no outbox row (in any status that counts) above the mark,
// and movements without a sync id, are queued: a slice of movements a transaction, the mark
// moved on with it, so a quit or a crash goes on from the last slice; the event loop runs
// between slices (one at a time in one piece, a file with many such movements held the
// window for minutes).
int queueMissingStockMovementsForSync()
{
    if (!databaseReady() || !SyncManager::pushIndexesReady())
        return 0;
    // A push started while this one gives way leaves the pass to it.
    static bool running = false;
    if (running) {
        passCutShort() = true;
        return 0;
    }
    running = true;
    const auto notRunning = qScopeGuard([] { running = false; });
    bool whole = false;
    const auto noteCut = qScopeGuard([&whole] {
        if (!whole)
            passCutShort() = true;
    });
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();
    const SyncPace::Place place(SyncPace::Place::Work::Push);

    const qint64 top = lastMovementId(db);
    qint64 at = scanMark(db, kMissingMark);
    // Movements removed at the top: an id given again later is still looked at.
    if (at > top) {
        advanceScanMark(db, kMissingMark, at, top);
        at = top;
    }
    // The mark as this pass last left it: one a trigger lowered meanwhile (an outbox row
    // removed or dead-lettered while the event loop ran) keeps its lower value.
    qint64 written = at;
    // The lowest mark a refusal asks for (a movement refused now is looked at again).
    qint64 settled = top;
    int chunk = SyncPace::kFirstPassSlice;
    int total = 0;
    // Only a pass of more than one slice moves the log off the interface thread.
    std::optional<SyncPace::LogApart> log;
    // A slice was written since the event loop last ran, and how long the last one took.
    bool sliced = false;
    qint64 sliceMs = 0;
    const auto between = [&] {
        if (!sliced)
            return true;
        sliced = false;
        SyncPace::adaptSlice(&chunk, sliceMs);
        if (!log)
            log.emplace();
        log->between();
        return place.giveWay(nullptr);
    };
    // A movement the server refused is not missing: it waits parked with the refusal
    // (RefusedRecords), and sending it again would only be refused again.
    const QString missingSql = QStringLiteral(
        "SELECT sm.id FROM stock_movements sm WHERE sm.id>? AND sm.id<=? "
        "AND COALESCE(sm.firestore_id,'')<>'' "
        "AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.record_type='stock_movement' "
        "AND o.record_id=sm.firestore_id AND (o.status IN ('synced','pending','failed','conflict') "
        "OR (o.status='dead' AND o.last_error LIKE 'Refused by vEdizu Cloud: %'))) "
        "AND NOT EXISTS (SELECT 1 FROM server_known_movements k WHERE k.firestore_id=sm.firestore_id) "
        "ORDER BY sm.id");
    while (at < top) {
        if (!between())
            return total;
        QElapsedTimer took;
        took.start();
        // At most `chunk` movements are looked at in a slice, missing or not.
        qint64 end = top;
        {
            QSqlQuery last(db);
            last.prepare(QStringLiteral("SELECT id FROM stock_movements WHERE id>? ORDER BY id LIMIT 1 OFFSET ?"));
            last.addBindValue(at);
            last.addBindValue(chunk - 1);
            if (last.exec() && last.next())
                end = std::min(top, last.value(0).toLongLong());
        }
        QSqlQuery q(db);
        q.prepare(missingSql);
        q.addBindValue(at);
        q.addBindValue(end);
        if (!q.exec()) {
            qWarning() << "[SYNC] missing-movement scan failed:" << q.lastError().text();
            return total;
        }
        QList<qint64> missing;
        while (q.next())
            missing << q.value(0).toLongLong();
        q.finish();

        TransactionGuard tx(db, QStringLiteral("missing_movements"));
        if (!tx.isActive())
            return total;
        int queued = 0;
        for (qint64 id : std::as_const(missing)) {
            if (id < 1)
                continue;
            if (dbm.queueStockMovementForSync(int(id)))
                ++queued;
            else
                settled = std::min(settled, id - 1); // refused now: looked at again next time
        }
        advanceScanMark(db, kMissingMark, written, std::min(settled, end));
        if (!tx.commit()) {
            tx.rollback();
            qWarning() << "[SYNC] the missing movements stopped and go on at the next push:" << tx.error();
            return total;
        }
        total += queued;
        written = scanMark(db, kMissingMark);
        at = end;
        sliced = true;
        sliceMs = took.elapsed();
    }

    // Movements written without a sync id get one as they are queued; one refused keeps
    // none and is passed over until the next pass.
    qint64 after = 0;
    for (;;) {
        if (!between())
            return total;
        QElapsedTimer took;
        took.start();
        QSqlQuery withoutId(db);
        withoutId.prepare(QStringLiteral("SELECT id FROM stock_movements WHERE COALESCE(firestore_id,'')='' "
                                         "AND COALESCE(item_id,0)>0 AND id>? ORDER BY id LIMIT ?"));
        withoutId.addBindValue(after);
        withoutId.addBindValue(chunk);
        if (!withoutId.exec())
            break;
        QList<qint64> ids;
        while (withoutId.next())
            ids << withoutId.value(0).toLongLong();
        withoutId.finish();
        if (ids.isEmpty()) {
            whole = true;
            break;
        }
        TransactionGuard tx(db, QStringLiteral("movements_without_sync_id"));
        if (!tx.isActive())
            break;
        int queued = 0;
        for (qint64 id : std::as_const(ids)) {
            if (id >= 1 && dbm.queueStockMovementForSync(int(id)))
                ++queued;
        }
        if (!tx.commit()) {
            tx.rollback();
            break;
        }
        total += queued;
        after = ids.last();
        sliced = true;
        sliceMs = took.elapsed();
        if (ids.size() < chunk) {
            whole = true;
            break;
        }
    }
    qInfo() << "[MB-DIAG] requeueMissingMovements: queued" << total
            << "local-only movement(s) (server-known ones are skipped)";
    if (total > 0)
        qInfo() << "[SYNC] re-queued" << total << "stock movement(s) that were never uploaded";
    return total;
}

} // namespace

void SyncManager::forgetPushSchema()
{
    preparedDatabase().clear();
}

namespace {

bool isIndexStatement(const char* sql)
{
    return QLatin1String(sql).startsWith(QLatin1String("CREATE INDEX"));
}

// Whether the tables the push's indexes cover hold fewer rows than `limit` each: their
// indexes are then made at once. At most `limit` rows of each are read.
bool fewRowsToIndex(QSqlDatabase db, int limit)
{
    for (const char* table : {"sync_outbox", "stock_movements"}) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 LIMIT %2)")
                        .arg(QLatin1String(table))
                        .arg(limit))
            || !q.next() || q.value(0).toLongLong() >= limit)
            return false;
    }
    return true;
}

} // namespace

namespace {

QString indexesFailedMessage(const PushIndexBuild& build)
{
    return QStringLiteral("The sync indexes of this file could not be made (%1). They are tried again in %2 s; "
                          "the push goes once they are made.")
        .arg(build.failure())
        .arg((build.retryInMs() + 999) / 1000);
}

// The queueing's indexes of a file with a large outbox come with the push's (above): made
// at open they held the window for seconds.
const bool kOutboxIndexesWithThePush = [] {
    SyncOutbox::setLargeOutboxCheck([](QSqlDatabase db) {
        QSqlQuery q(db);
        const int limit = PushIndexBuild::madeAtOnceBelow();
        return !(q.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM sync_outbox LIMIT %1)").arg(limit))
                 && q.next() && q.value(0).toLongLong() < limit);
    });
    return true;
}();

} // namespace

bool SyncManager::ensurePushIndexes()
{
    if (!databaseReady())
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    if (preparedDatabase() == db.databaseName())
        return true;
    // Their indexes are being made on a connection of its own: nothing here would wait
    // for its lock.
    PushIndexBuild& build = PushIndexBuild::instance();
    // After a failed run the next one is asked for by its own timer.
    if (build.isPending() || build.isWaitingToRetry())
        return true;
    // The file is remembered only outside a transaction: one open on the connection may
    // still roll back what it made. Inside one (a slice of a product import, say), a push
    // reads whether the schema is there instead of running it again.
    const bool outside = TransactionGuard::depth(db) == 0;
    if (!pushSchemaPresent(db)) {
        // The tables and triggers cost nothing to make; the indexes read their tables
        // whole, which on an upgraded file of a large shop is seconds of the window's:
        // those are made on a thread of their own, after the window shows.
        const bool atOnce = fewRowsToIndex(db, PushIndexBuild::madeAtOnceBelow());
        QStringList later;
        QSqlQuery q(db);
        for (const char* sql : kPushSchema) {
            if (!atOnce && isIndexStatement(sql)) {
                later << QString::fromLatin1(sql);
                continue;
            }
            if (!q.exec(QLatin1String(sql))) {
                qWarning() << "[SYNC] could not prepare the push tables:" << q.lastError().text();
                return false;
            }
        }
        if (!later.isEmpty()) {
            // Inside a transaction what was made here may still roll back: the next call
            // outside one asks for the run.
            if (outside) {
                qInfo() << "[SYNC] the push's indexes are made in the background:" << later.size();
                build.request(later);
            }
            return true;
        }
    }
    if (outside)
        preparedDatabase() = db.databaseName();
    return true;
}

bool SyncManager::pushIndexesReady()
{
    if (!ensurePushIndexes())
        return false;
    return preparedDatabase() == DatabaseManager::instance().database().databaseName()
        || (!PushIndexBuild::instance().isPending() && pushSchemaPresent(DatabaseManager::instance().database()));
}

bool SyncManager::waitForPushIndexes()
{
    if (pushIndexesReady())
        return true;
    DatabaseManager& dbm = DatabaseManager::instance();
    PushIndexBuild& build = PushIndexBuild::instance();
    // Inside a transaction the event loop does not run (whatever ran would join it): the
    // push goes at the next turn.
    if (build.isWaitingToRetry()) {
        m_lastSyncError = indexesFailedMessage(build);
        return false;
    }
    if (!dbm.isOpen() || TransactionGuard::depth(dbm.database()) > 0 || !build.isPending()) {
        m_lastSyncError = QStringLiteral("The sync indexes of this file are not ready yet; the push goes once they are.");
        return false;
    }
    qInfo() << "[SYNC] the push waits for its indexes";
    const SyncPace::Place place(SyncPace::Place::Work::Push);
    QEventLoop wait;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (!build.isPending() || !place.stillHere(nullptr))
            wait.quit();
    });
    QObject::connect(&build, &BackgroundFileRun::finished, &wait, [&] { wait.quit(); });
    poll.start();
    wait.exec();
    if (!place.stillHere(&m_lastSyncError))
        return false;
    if (pushIndexesReady())
        return true;
    m_lastSyncError = build.isWaitingToRetry()
        ? indexesFailedMessage(build)
        : QStringLiteral("The sync indexes of this file could not be made; the push goes once they are.");
    return false;
}

bool SyncManager::processPendingQueue()
{
    if (RestoreHold::isActive() && !RestoreHold::allowUpload()) {
        m_lastSyncError = RestoreHold::message();
        return false;
    }
    if (cloudSignInRequired(&m_lastSyncError) || !waitForPushIndexes())
        return false;
    const bool pushed = SessionInfo::current().usesBusinessApi() ? pushBusinessApi() : pushDocumentStore();
    if (pushed)
        pruneSentRows();
    return pushed;
}

void SyncManager::parkConflict(const QVariantMap& conflict, const QString& businessId)
{
    // The versions are stored whether or not the row still waits; the row is parked only
    // while it waits.
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    if (outboxId.isEmpty())
        return;
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT record_type, record_id, payload, device_id FROM sync_outbox WHERE outbox_id=?"));
    read.addBindValue(outboxId);
    if (read.exec() && read.next()) {
        const QString recordType = read.value(0).toString();
        const QString recordId = read.value(1).toString();
        const QVariantMap local = objectMap(read.value(2).toString());
        const QString device = read.value(3).toString();
        read.finish();
        if (!recordType.isEmpty())
            saveConflict(recordType, recordId, businessId, local,
                         conflict.value(QStringLiteral("payload")).toMap(), device, QString());
    }
    QSqlQuery park(db);
    park.prepare(QStringLiteral("UPDATE sync_outbox SET status='conflict', retry_count=1, "
                                "last_error='Cloud conflict; both versions saved for review.', "
                                "updated_at=datetime('now','localtime') WHERE outbox_id=? "
                                "AND status IN ('pending','failed')"));
    park.addBindValue(outboxId);
    if (!park.exec())
        qWarning() << "Could not park conflicting sync record:" << park.lastError().text();
}

namespace {

bool mentionsRecordType(int status, const QString& error)
{
    return status == 422 && error.contains(QLatin1String("record_type"), Qt::CaseInsensitive);
}

// How many of the page's rows still wait under the ids they were sent with; a page whose
// rows all still wait made no progress. One statement kept for every page, its ids bound
// as one list: a statement of a page's five hundred values was parsed afresh each page.
qsizetype waitingCount(QSqlDatabase db, const QStringList& outboxIds)
{
    if (outboxIds.isEmpty())
        return 0;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE outbox_id IN (SELECT value FROM json_each(?)) "
                           "AND +status IN ('pending','failed')"));
    q.addBindText(QJsonDocument(QJsonArray::fromStringList(outboxIds)).toJson(QJsonDocument::Compact));
    const qsizetype waiting = q.exec() && q.next() ? q.value(0).toLongLong() : outboxIds.size();
    q.finish();
    return waiting;
}

} // namespace

bool SyncManager::preparePushPart(int part, qint64* business)
{
    const SessionInfo& session = SessionInfo::current();
    const QString businessText = session.businessId;
    switch (part) {
    case 0: {
        bool numeric = false;
        *business = businessText.trimmed().toLongLong(&numeric, 10);
        if (!numeric || *business <= 0) {
            m_lastSyncError = QStringLiteral("The active vEdizu business ID is invalid.");
            return false;
        }
        if (!databaseReady()) {
            m_lastSyncError = DatabaseManager::instance().lastError();
            return false;
        }
        ApiClient::instance().setDeviceUuid(session.deviceId);
        QSqlQuery retire(DatabaseManager::instance().database());
        // Read by record type: the business's index would walk every waiting row (the
        // 10,000 products of an import) for the one or two business settings rows.
        retire.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=NULL, "
                                      "updated_at=datetime('now','localtime') WHERE +business_id=? "
                                      "AND record_type='business_settings' AND status IN ('pending','failed')"));
        retire.addBindValue(businessText);
        if (!retire.exec()) {
            m_lastSyncError = QStringLiteral("Could not retire local-only business settings from the vEdizu queue: %1")
                                  .arg(retire.lastError().text());
            return false;
        }
        if (retire.numRowsAffected() > 0)
            qInfo() << "vEdizu sync: retired" << retire.numRowsAffected()
                    << "local-only business_settings record(s); no server endpoint exists.";
        return true;
    }
    // The module adapters queue what changed since their last pass, so it goes out with
    // this upload: manufacturing first, then the restaurant and the extras, the branch
    // records last. The first pass of each on a file also adds its columns, tables and
    // triggers, which is why each is a part of its own.
    case 1:
        MfgSync::queueLocalChanges(businessText);
        return true;
    case 2: {
        // The restaurant's writers queue their own records; only the sales its once-only
        // repair corrected wait to go out from their branch (SyncPace::preparePushStep tries
        // again while another connection holds the write lock).
        QString restaurantError;
        if (RestaurantSync::queueLocalChanges(500, &restaurantError) < 0)
            qWarning() << "Restaurant repaired sales were not queued:" << restaurantError;
        return true;
    }
    case 3:
        ExtrasSync::queueLocalChanges(businessText);
        return true;
    case 4:
        BranchSync::prepareTracking();
        return true;
    case 5:
        BranchSync::queueLocalChanges(businessText);
        return true;
    case 6:
        // The clean-up of waiting rows runs here, once for the push, not before every page.
        tidyWaitingRows();
        return true;
    default:
        return true;
    }
}

SyncManager::PushPage SyncManager::pushOnePage(qint64 business, int pageRecords, int* acknowledged)
{
    if (acknowledged)
        *acknowledged = 0;
    const QString businessText = SessionInfo::current().businessId;
    ApiClient& api = ApiClient::instance();
    QSqlDatabase db = DatabaseManager::instance().database();
    m_pushTidied = true;
    QList<QVariantMap> page;
    const bool read = readPushPage(pageRecords, &page);
    // Told by the page's reader where it read the page apart.
    const QHash<QString, bool> payloadForms = OutboxPageRead::takePayloadForms();
    m_pushTidied = false;
    if (!read)
        return PushPage::Failed;
    if (page.isEmpty())
        return PushPage::Empty;

    // Each record is written out as JSON once, with its stored payload as it is: reading
    // hundreds of payloads into maps to write them again cost most of a page's time.
    struct PageRecord
    {
        QString outboxId;
        QString apiType;
        QByteArray json;
    };
    QList<PageRecord> batch;
    // The movements of the page by outbox id, with their sync ids.
    QHash<QString, QString> movementByOutboxId;
    QStringList batchIds;
    QHash<QString, int> retryByOutboxId;
    for (const QVariantMap& row : page) {
        const QString outboxId = row.value(QStringLiteral("outbox_id")).toString();
        const QString recordType = row.value(QStringLiteral("record_type")).toString();
        const QString recordId = row.value(QStringLiteral("record_id")).toString();
        const QString operation = row.value(QStringLiteral("operation")).toString();
        const int retries = row.value(QStringLiteral("retry_count")).toInt();
        const QByteArray payloadText = row.value(QStringLiteral("payload")).toString().toUtf8();
        const auto told = payloadForms.constFind(outboxId);
        const bool isObject =
            told != payloadForms.cend() ? *told : QJsonDocument::fromJson(payloadText).isObject();
        if (outboxId.isEmpty() || recordId.isEmpty() || (!isObject && operation != QLatin1String("delete"))) {
            m_lastSyncError = QStringLiteral("Invalid queued record payload for %1.").arg(recordType);
            qWarning() << "vEdizu sync push: dead-lettered invalid record" << recordType << recordId;
            QSqlQuery dead(db);
            // Only the row as it was read: one rewritten while the page was read keeps waiting.
            dead.prepare(QStringLiteral("UPDATE sync_outbox SET status='dead', retry_count=?, last_error=?, "
                                        "updated_at=datetime('now','localtime') WHERE id=? AND outbox_id=?"));
            dead.addBindValue(retries + 1);
            dead.addBindValue(m_lastSyncError);
            dead.addBindValue(row.value(QStringLiteral("id")));
            dead.addBindValue(outboxId);
            if (!dead.exec()) {
                qWarning() << "Could not dead-letter sync record:" << dead.lastError().text();
                return PushPage::Failed;
            }
            continue;
        }
        const QString apiType = RecordTypeNames::apiRecordType(recordType);
        QByteArray json;
        json.reserve(payloadText.size() + 160);
        json += "{\"outbox_id\":";
        json += JsonText::quoted(outboxId);
        json += ",\"record_type\":";
        json += JsonText::quoted(apiType);
        json += ",\"record_id\":";
        json += JsonText::quoted(recordId);
        json += ",\"operation\":";
        json += JsonText::quoted(operation);
        json += ",\"payload\":";
        json += isObject ? payloadText : QByteArrayLiteral("{}");
        json += '}';
        if (apiType == QLatin1String("stock_movements"))
            movementByOutboxId.insert(outboxId, recordId);
        batch.append({outboxId, apiType, std::move(json)});
        batchIds << outboxId;
        retryByOutboxId.insert(outboxId, retries + 1);
    }
    if (batch.isEmpty()) {
        OutboxPageRead::dropAhead();
        return PushPage::Sent;
    }
    // The next page is read while this one is on its way (when the push reads ahead): every
    // row of this page still waits until its answer is settled, so it is left out by id.
    {
        QList<qint64> inFlight;
        inFlight.reserve(page.size());
        for (const QVariantMap& row : std::as_const(page))
            inFlight.append(row.value(QStringLiteral("id")).toLongLong());
        OutboxPageRead::readAhead(db, businessText, pageRecords, inFlight);
    }
    const auto arrayOf = [](const QList<const PageRecord*>& records) {
        QByteArray text = "[";
        for (const PageRecord* r : records) {
            if (text.size() > 1)
                text += ',';
            text += r->json;
        }
        text += ']';
        return text;
    };
    QList<const PageRecord*> all;
    for (const PageRecord& r : std::as_const(batch))
        all << &r;

    const QSet<QString> sent(batchIds.cbegin(), batchIds.cend());
    // Rows of the batch the acknowledgements marked sent: with any, the page made progress
    // and the rows need not be looked at again to tell.
    int markedSent = 0;
    // Marks what the answer names, and only rows of this batch: an acknowledgement of
    // anything else (or of a row rewritten meanwhile, which has a new outbox id) changes
    // nothing.
    const auto settle = [&](const QList<QVariantMap>& acked, const QList<QVariantMap>& conflicts,
                            const QList<QVariantMap>& refused) {
        // A record the server refused waits parked with its reason; the rest of the page
        // was stored.
        RefusedRecords::park(db, refused, batchIds);
        QStringList ackedIds;
        // The feed's versions the cloud gave these writes, where it names them: the pull
        // passes over them rather than read this device's own records back.
        // Their movements' stock is rebuilt after the next pull, as when a pull read them back
        // (not a first upload's: the pull after it never reads this device's records back).
        const bool firstUpload = uploadJob().isRunning() && uploadJob().kind() == UploadJob::Kind::FirstUpload;
        QList<qint64> versions;
        QStringList movements;
        for (const QVariantMap& ack : acked) {
            const QString id = ack.value(QStringLiteral("outbox_id")).toString();
            if (!sent.contains(id))
                continue;
            ackedIds << id;
            const qint64 version = ack.value(QStringLiteral("version")).toLongLong();
            versions << version;
            if (version > 0 && !firstUpload && movementByOutboxId.contains(id))
                movements << movementByOutboxId.value(id);
        }
        markedSent += std::max(0, OutboxAcks::markAcknowledged(db, ackedIds, [&](QSqlDatabase writer) {
                                   if (PulledStockRebuild::markMovements(writer, movements))
                                       OwnVersions::note(writer, businessText.trimmed(), versions);
                               }));
        if (acknowledged)
            *acknowledged += int(ackedIds.size());
        for (const QVariantMap& conflict : conflicts) {
            if (sent.contains(conflict.value(QStringLiteral("outbox_id")).toString()))
                parkConflict(conflict, businessText);
        }
    };

    QList<QVariantMap> acked;
    QList<QVariantMap> conflicts;
    QList<QVariantMap> refused;
    if (api.pushRecordsJson(business, arrayOf(all), &acked, &conflicts, &refused)) {
        qInfo() << "vEdizu sync push acknowledged" << acked.size() << "record(s); conflicts =" << conflicts.size()
                << "refused =" << refused.size() << "business =" << business;
        settle(acked, conflicts, refused);
        // The page read ahead left this page's rows out: it stands only if each of them is
        // settled as sent (none refused, in conflict, or rewritten meanwhile).
        if (markedSent != int(batch.size()) || !conflicts.isEmpty() || !refused.isEmpty())
            OutboxPageRead::dropAhead();
        if (markedSent == 0 && waitingCount(db, batchIds) == batchIds.size()) {
            m_lastSyncError = QStringLiteral("vEdizu Cloud acknowledged no queued records.");
            return PushPage::Failed;
        }
        return PushPage::Sent;
    }

    OutboxPageRead::dropAhead();
    const QString error = api.lastError();
    const int status = api.lastHttpStatus();
    m_lastSyncError = error;
    qWarning() << "vEdizu sync push failed for business" << business << "HTTP" << status << error;
    if (!mentionsRecordType(status, error)) {
        for (const PageRecord& record : std::as_const(batch))
            markRecordFailed(record.outboxId, error, retryByOutboxId.value(record.outboxId));
        return PushPage::Failed;
    }

    // One record type refused the whole batch: push each type alone, in order of the
    // type name, so the others still go.
    QMap<QString, QList<const PageRecord*>> recordsByType;
    for (const PageRecord& record : std::as_const(batch))
        recordsByType[record.apiType].append(&record);
    bool rejectedType = false;
    bool transientFailure = false;
    for (auto it = recordsByType.cbegin(); it != recordsByType.cend(); ++it) {
        QList<QVariantMap> typeAcked;
        QList<QVariantMap> typeConflicts;
        QList<QVariantMap> typeRefused;
        if (api.pushRecordsJson(business, arrayOf(it.value()), &typeAcked, &typeConflicts, &typeRefused)) {
            settle(typeAcked, typeConflicts, typeRefused);
            continue;
        }
        const QString typeError = api.lastError();
        const int typeStatus = api.lastHttpStatus();
        const bool rejected = mentionsRecordType(typeStatus, typeError);
        qWarning() << "vEdizu sync retry for record_type" << it.key() << "HTTP" << typeStatus << typeError;
        const QString stored = rejected
            ? QStringLiteral("vEdizu rejected record_type '%1': %2").arg(it.key(), typeError)
            : typeError;
        for (const PageRecord* record : it.value())
            markRecordFailed(record->outboxId, stored, retryByOutboxId.value(record->outboxId));
        rejectedType = rejectedType || rejected;
        transientFailure = transientFailure || !rejected;
    }
    if (rejectedType) {
        m_lastSyncError = QStringLiteral(
            "One or more vEdizu record types are not allowed; see the rejected type in the sync log.");
        return PushPage::Failed;
    }
    if (transientFailure) {
        m_lastSyncError = QStringLiteral("Some vEdizu record type batches failed; see sync log for details.");
        return PushPage::Failed;
    }
    if (markedSent == 0 && waitingCount(db, batchIds) == batchIds.size()) {
        m_lastSyncError = QStringLiteral("vEdizu Cloud acknowledged no queued records.");
        return PushPage::Failed;
    }
    return PushPage::Sent;
}

bool SyncManager::pushBusinessApi()
{
    // The push gives the event loop back between the steps of its preamble, each sized to
    // hold it a few tens of milliseconds, and between its pages: a sync never holds the
    // window for longer than one of them.
    const SyncPace::Place place(SyncPace::Place::Work::Push);
    qint64 business = 0;
    int part = 0;
    for (;;) {
        const SyncPace::Preamble step = SyncPace::preparePushStep(&part, &business);
        if (step == SyncPace::Preamble::Failed || !place.giveWay(&m_lastSyncError))
            return false;
        if (step == SyncPace::Preamble::Done)
            break;
    }
    if (SyncPace::takePreambleCutShort())
        passCutShort() = true;
    for (;;) {
        switch (pushOnePage(business, kApiPageSize, nullptr)) {
        case PushPage::Empty:
            qInfo() << "vEdizu sync push: no pending records for business" << business;
            m_pushFoundNothing = true;
            return true;
        case PushPage::Failed:
            return false;
        case PushPage::Sent:
            if (!place.giveWay(&m_lastSyncError))
                return false;
            break;
        }
    }
}

namespace {

// Documents a commit carries: its request and its acknowledgements hold the interface
// thread a few milliseconds.
constexpr int kDocumentCommitWrites = 100;
static_assert(kDocumentCommitWrites <= FirebaseClient::kCommitWrites);

// A document as it is written: with the time it was written, so other devices read its
// collection from where their last read reached.
QVariantMap stampedDocument(QVariantMap payload)
{
    payload.insert(QLatin1String(SyncPassState::kDocumentStampField),
                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    return payload;
}

} // namespace

bool SyncManager::pushDocumentRow(const QVariantMap& row, const QString& business)
{
    FirebaseClient& firebase = FirebaseClient::instance();
    const QString outboxId = row.value(QStringLiteral("outbox_id")).toString();
    const QString recordId = row.value(QStringLiteral("record_id")).toString();
    const QString payloadText = row.value(QStringLiteral("payload")).toString();
    const QVariantMap payload = objectMap(payloadText);
    const QString type = row.value(QStringLiteral("record_type")).toString().toLower();
    const QString operation = row.value(QStringLiteral("operation")).toString().toLower();
    const int retries = row.value(QStringLiteral("retry_count")).toInt() + 1;

    if (type == QLatin1String("business_settings")) {
        AuthManager& auth = AuthManager::instance();
        if (operation != QLatin1String("delete") && auth.saveBusinessSettings(payload)) {
            markRecordSynced(outboxId);
            qInfo() << "[SYNC PUSH] business settings uploaded for business" << business;
            return true;
        }
        const QString error = auth.lastError().isEmpty() ? firebase.lastError() : auth.lastError();
        markRecordFailed(outboxId, error, retries);
        qWarning() << "[SYNC PUSH] business settings failed:" << error;
        return false;
    }

    const QString collection = RecordTypeNames::documentStoreCollection(type);
    const bool deleting = operation == QLatin1String("delete");
    bool ok = false;
    if (deleting) {
        ok = firebase.deleteDocument(collection, recordId, business);
    } else {
        if (collection.startsWith(QLatin1String("hr_"))) {
            QSqlDatabase db = DatabaseManager::instance().database();
            HrTombstones::ensureTable(db);
            const QString key = HrTombstones::key(collection, recordId);
            QSqlQuery find(db);
            find.prepare(QStringLiteral("SELECT 1 FROM hr_sync_deleted WHERE key=?"));
            find.addBindValue(key);
            if (find.exec() && find.next()) {
                find.finish();
                firebase.deleteDocument(QStringLiteral("sync_deletions"),
                                        HrTombstones::safe(collection + QLatin1Char('_') + recordId), business);
                QSqlQuery drop(db);
                drop.prepare(QStringLiteral("DELETE FROM hr_sync_deleted WHERE key=?"));
                drop.addBindValue(key);
                drop.exec();
                HrTombstones::set().remove(key);
            }
        }
        ok = firebase.createOrUpdateDocument(collection, recordId, stampedDocument(payload), business);
    }

    if (ok && deleting) {
        if (!publishDeletionTombstone(collection, recordId, business, row.value(QStringLiteral("device_id")).toString(),
                                      payload.value(QStringLiteral("branch_id")).toInt())) {
            markRecordFailed(outboxId, firebase.lastError(), retries);
            qWarning() << "[SYNC TOMBSTONE] failed for" << collection << recordId << ":" << firebase.lastError();
            return false;
        }
    }
    if (ok) {
        markRecordSynced(outboxId);
        qInfo() << "[SYNC PUSH]" << type << "record" << recordId << "business" << business << "uploaded successfully.";
        return true;
    }
    // A write the store's rules refuse for this user (a change the role does not allow) is
    // refused at every push: it waits parked with the store's reason, as the business API's
    // refusals do, and the rest goes on. Only while the user still belongs to the business:
    // a session refused everything stays failed and is tried again.
    if (const QString refusal = firebase.lastRefusal(); !refusal.isEmpty() && firebase.readsBusiness(business)) {
        RefusedRecords::park(DatabaseManager::instance().database(),
                             {{{QStringLiteral("outbox_id"), outboxId},
                               {QStringLiteral("record_type"), type},
                               {QStringLiteral("record_id"), recordId},
                               {QStringLiteral("message"), refusal}}},
                             {outboxId});
        return true;
    }
    markRecordFailed(outboxId, firebase.lastError(), retries);
    qWarning() << "[SYNC PUSH]" << type << "record" << recordId << "business" << business << "failed:"
               << firebase.lastError();
    return false;
}

bool SyncManager::pushDocumentStore()
{
    FirebaseClient& firebase = FirebaseClient::instance();
    if (!firebase.isConfigured())
        return false;
    AuthManager::instance().ensureValidFirebaseToken();
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() && !dbm.open()) {
        m_lastSyncError = QStringLiteral("Could not open the local database for stock movement sync.");
        qWarning() << m_lastSyncError << dbm.lastError();
        return false;
    }
    const QString business = firebase.currentBusinessId();
    QSqlDatabase db = dbm.database();
    ensurePushIndexes();

    // Movements above this business's mark that have no outbox row in any status.
    const QString markName = kDocumentMarkPrefix + business;
    const qint64 mark = scanMark(db, markName);
    const qint64 top = lastMovementId(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT sm.id, sm.firestore_id, sm.item_id, sm.qty, sm.unit_cost, sm.movement, sm.note, sm.created_at, "
        "i.sku, i.name, i.id FROM stock_movements sm LEFT JOIN items i ON i.id=sm.item_id "
        "WHERE sm.id>? AND sm.id<=? AND NOT EXISTS (SELECT 1 FROM sync_outbox o "
        "WHERE o.record_type='stock_movement' AND o.record_id=sm.firestore_id AND o.business_id=?) "
        "ORDER BY sm.id"));
    q.addBindValue(mark);
    q.addBindValue(top);
    q.addBindValue(business);
    if (!q.exec()) {
        m_lastSyncError = QStringLiteral("Could not prepare stock movement sync: %1").arg(q.lastError().text());
        qWarning() << m_lastSyncError;
        return false;
    }
    struct Movement
    {
        qint64 id;
        bool hasItem;
        QString recordId;
        int itemId;
        QVariantMap payload;
    };
    QList<Movement> movements;
    while (q.next()) {
        Movement m;
        m.id = q.value(0).toLongLong();
        m.hasItem = !q.value(10).isNull();
        m.recordId = q.value(1).toString().trimmed();
        m.itemId = q.value(2).toInt();
        m.payload = {{QStringLiteral("firestore_id"), m.recordId},   {QStringLiteral("item_id"), q.value(2)},
                     {QStringLiteral("qty"), q.value(3)},            {QStringLiteral("unit_cost"), q.value(4)},
                     {QStringLiteral("movement"), q.value(5)},       {QStringLiteral("note"), q.value(6)},
                     {QStringLiteral("created_at"), q.value(7)},     {QStringLiteral("item_sku"), q.value(8)},
                     {QStringLiteral("item_name"), q.value(9)}};
        movements.append(m);
    }
    q.finish();
    QSet<int> queuedProductIds;
    qint64 settled = top;
    for (const Movement& m : std::as_const(movements)) {
        // Without its item or its sync id a movement is not sent yet, and is looked at again.
        if (!m.hasItem || m.recordId.isEmpty() || m.id < 1) {
            settled = std::min(settled, m.id - 1);
            continue;
        }
        if (queueRecord(QStringLiteral("stock_movement"), m.recordId, QStringLiteral("upsert"), business,
                        m.payload, QString())
                .isEmpty())
            settled = std::min(settled, m.id - 1);
        if (!queuedProductIds.contains(m.itemId)) {
            queuedProductIds.insert(m.itemId);
            dbm.queueItemForSync(m.itemId, business);
        }
    }
    advanceScanMark(db, markName, mark, settled);
    return pushDocumentPage(kDocumentPageSize, nullptr) != PushPage::Failed;
}

SyncManager::PushPage SyncManager::pushDocumentPage(int pageRecords, int* sent)
{
    if (sent)
        *sent = 0;
    FirebaseClient& firebase = FirebaseClient::instance();
    if (!firebase.isConfigured()) {
        m_lastSyncError = QStringLiteral("Firebase is not configured.");
        return PushPage::Failed;
    }
    // A long upload outlives a sign-in token: it is renewed before a page when due.
    AuthManager::instance().ensureValidFirebaseToken();
    QList<QVariantMap> page;
    if (!readPushPage(pageRecords, &page))
        return PushPage::Failed;
    if (page.isEmpty())
        return PushPage::Empty;
    bool allOk = true;
    // Runs of plain document writes of one business go in one commit, in queue order; a
    // deletion, the business settings and staff records (which may withdraw a tombstone)
    // go alone. A commit the store refuses is sent again one document at a time, so one
    // refused document holds back none of the others.
    QList<QVariantMap> run;
    QList<FirebaseClient::DocumentWrite> writes;
    QString runBusiness;
    const auto sendAlone = [&](const QVariantMap& row, const QString& business) {
        const bool ok = pushDocumentRow(row, business);
        if (ok && sent)
            ++*sent;
        allOk = ok && allOk;
    };
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        if (firebase.commitDocuments(writes, runBusiness)) {
            // One transaction for the run's acknowledgements, not one each.
            TransactionGuard marks(DatabaseManager::instance().database(), QStringLiteral("document_commit_marks"));
            for (const QVariantMap& row : std::as_const(run))
                markRecordSynced(row.value(QStringLiteral("outbox_id")).toString());
            if (marks.isActive() && !marks.commit())
                qWarning() << "[SYNC PUSH] the committed records could not be marked sent:" << marks.error();
            if (sent)
                *sent += int(run.size());
            qInfo() << "[SYNC PUSH]" << run.size() << "record(s) of business" << runBusiness << "committed together.";
        } else {
            qWarning() << "[SYNC PUSH] a commit of" << run.size() << "record(s) was refused; sending them one by one:"
                       << firebase.lastError();
            for (const QVariantMap& row : std::as_const(run))
                sendAlone(row, runBusiness);
        }
        run.clear();
        writes.clear();
    };
    for (const QVariantMap& row : page) {
        if (row.value(QStringLiteral("outbox_id")).toString().isEmpty()
            || row.value(QStringLiteral("payload")).toString().isEmpty())
            continue;
        QString rowBusiness = row.value(QStringLiteral("business_id")).toString().trimmed();
        if (rowBusiness.isEmpty() || rowBusiness == QLatin1String("default")
            || rowBusiness == QLatin1String("default_business"))
            rowBusiness = firebase.currentBusinessId();
        const QString type = row.value(QStringLiteral("record_type")).toString().toLower();
        const QString collection = RecordTypeNames::documentStoreCollection(type);
        const bool alone = type == QLatin1String("business_settings")
            || row.value(QStringLiteral("operation")).toString().toLower() == QLatin1String("delete")
            || collection.startsWith(QLatin1String("hr_"));
        if (alone || rowBusiness != runBusiness || writes.size() >= kDocumentCommitWrites)
            flush();
        if (alone) {
            sendAlone(row, rowBusiness);
            continue;
        }
        runBusiness = rowBusiness;
        writes.append({collection, row.value(QStringLiteral("record_id")).toString(),
                       stampedDocument(objectMap(row.value(QStringLiteral("payload")).toString()))});
        run.append(row);
    }
    flush();
    if (!allOk && m_lastSyncError.isEmpty())
        m_lastSyncError = firebase.lastError().isEmpty()
                              ? QStringLiteral("One or more queued records could not be uploaded to Firestore.")
                              : firebase.lastError();
    return allOk ? PushPage::Sent : PushPage::Failed;
}

void SyncManager::markDocumentMovementsQueued(const QString& business, qint64 lastId)
{
    if (!databaseReady() || lastId <= 0)
        return;
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString name = kDocumentMarkPrefix + business;
    // A mark a trigger lowered meanwhile keeps its lower value.
    const qint64 now = scanMark(db, name);
    if (now < lastId)
        advanceScanMark(db, name, now, lastId);
}

bool SyncManager::pushPendingOnly()
{
    if (RestoreHold::isActive() && !RestoreHold::allowUpload()) {
        m_lastSyncError = RestoreHold::message();
        return false;
    }
    // The background upload job sends what is queued meanwhile with its own pages; an
    // unfinished one (after a quit or a crash) goes on instead of a push.
    if (m_uploadJob->isRunning())
        return false;
    if (!cloudSignInRequired(nullptr) && resumeUnfinishedUpload())
        return true;
    // The passes below give the event loop room between their slices; a pull's timer or
    // another push firing there waits for this push instead of running inside it (a pull
    // nested in the product re-key crawled for minutes on a large shop).
    if (m_syncInFlight) {
        qInfo() << "Auto push skipped because another sync operation is in progress.";
        return false;
    }
    m_syncInFlight = true;
    SyncInFlightGuard guard(this, m_syncInFlight, m_pullPending);
    m_quietMark = {};
    m_pushFoundNothing = false;
    passCutShort() = false;
    // On a large upgraded file the push's indexes are still being made after the window
    // shows: the push waits for them instead of reading the outbox without them.
    if (!waitForPushIndexes())
        return false;
    queueMissingBranchProductAssignmentsForSync();
    queueMissingStockMovementsForSync();
    if (cloudSignInRequired(&m_lastSyncError))
        return false;

    if (SessionInfo::current().usesBusinessApi()) {
        if (!processPendingQueue())
            return false;
        // Every pass went through and the outbox was read to its end: until something is
        // written to the file, the next push would find nothing either.
        if (m_pushFoundNothing && !passCutShort()) {
            m_quietMark = FileChanges::now(DatabaseManager::instance().database());
            m_quietSession = quietSession();
        }
        return true;
    }
    FirebaseClient& firebase = FirebaseClient::instance();
    if (!firebase.isConfigured())
        return false;
    if (firebase.localId().isEmpty()) {
        qInfo() << "Auto push skipped: not signed in.";
        return false;
    }
    return processPendingQueue();
}

#undef PRODUCT_SERVER_KNOWN
#undef PRODUCT_RECORD_ID
