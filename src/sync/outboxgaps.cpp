#include "sync/outboxgaps.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/joinedfile.h"
#include "data/sync/serverknown.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/readapart.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncpace.h"
#include "sync/syncsupport.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <functional>

// Before each push two passes queue what the outbox lacks: stock movements that never got
// a row, and products assigned to non-main branches. They run about once per sale on
// databases with millions of movements, so each reads only what is new since it last ran:
// the movement passes keep the highest movement id they have settled in
// `sync_scan_marks`, and triggers lower that mark whenever an outbox row of a movement
// below it disappears or is dead-lettered, or a movement's sync id changes.

namespace OutboxGaps {

namespace {

const QString kMissingMark = QStringLiteral("movements_missing");

using SyncSupport::databaseReady;

} // namespace

qint64 scanMark(QSqlDatabase db, const QString& name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT last_id FROM sync_scan_marks WHERE name=?"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

namespace {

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

} // namespace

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

namespace {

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
    TestHooks::addReset("sync push passes", [] { assignmentPass() = AssignmentPassState(); });
    return true;
}();

} // namespace

// Set when one of the push's passes below stops before its end (a failed read or write, a
// change of file while it gave way): what it left is looked for again by the next push, so
// the file is not taken as quiet after this one.
bool& passCutShort()
{
    static bool cut = false;
    return cut;
}

namespace {

// One run of a queueing pass at a time: a push started while a pass gives way (the event
// loop runs between its slices) leaves the pass to it. A pass refused, or one that stops
// before it has read to the end, leaves the push's passes cut short.
class PassRun
{
public:
    explicit PassRun(bool& running)
        : m_running(running), m_entered(!running)
    {
        if (m_entered)
            m_running = true;
        else
            passCutShort() = true;
    }
    ~PassRun()
    {
        if (!m_entered)
            return;
        m_running = false;
        if (!m_whole)
            passCutShort() = true;
    }
    PassRun(const PassRun&) = delete;
    PassRun& operator=(const PassRun&) = delete;

    bool entered() const { return m_entered; }
    // The pass read to the end of what it looks for.
    void finished() { m_whole = true; }

private:
    bool& m_running;
    const bool m_entered;
    bool m_whole = false;
};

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

} // namespace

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
    PassRun run(running);
    if (!run.entered())
        return 0;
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
            run.finished();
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
            run.finished();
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
    PassRun run(running);
    if (!run.entered())
        return 0;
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

        // A movement goes out as it was made, in its own branch, whatever branch the window
        // shows (the scope is held only while the slice queues, never while the loop gives way).
        const SyncOutbox::AsMadeScope asMade;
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
            run.finished();
            break;
        }
        const SyncOutbox::AsMadeScope asMade;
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
            run.finished();
            break;
        }
    }
    qInfo() << "[MB-DIAG] requeueMissingMovements: queued" << total
            << "local-only movement(s) (server-known ones are skipped)";
    if (total > 0)
        qInfo() << "[SYNC] re-queued" << total << "stock movement(s) that were never uploaded";
    return total;
}

#undef PRODUCT_SERVER_KNOWN
#undef PRODUCT_RECORD_ID

} // namespace OutboxGaps
