#include "data/sync/syncoutbox.h"
#include "core/ids.h"
#include "core/recordrights.h"
#include "data/schema/openschema.h"

#include "data/branches/branchcontext.h"
#include "data/sync/compactjson.h"
#include "data/databasemanager.h"
#include "data/money/accountserverbalance.h"
#include "data/money/ledgerreach.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace SyncOutbox {

namespace {

const QString kBranchIdKey = QStringLiteral("branch_id");
const QString kBranchUuidKey = QStringLiteral("branch_uuid");
const QString kBranchCodeKey = QStringLiteral("branch_code");
const QString kBusinessIdKey = QStringLiteral("business_id");

std::function<void()>& queuedCallback()
{
    static std::function<void()> callback;
    return callback;
}

bool& notificationPosted()
{
    static bool posted = false;
    return posted;
}

// The database file whose outbox already has its look-up index.
QString& indexedDatabase()
{
    static QString name;
    return name;
}

// Records made under a fresh random id and not queued yet ("type|id"). A record whose
// transaction rolled back stays listed; its id never comes back, so that only costs memory,
// and the list is emptied when it grows past a few hundred.
QSet<QString>& newRecords()
{
    static QSet<QString> records;
    return records;
}

// The payload text made elsewhere for the next queueing (see expectPayloadText).
struct ExpectedPayloadText
{
    bool set = false;
    QString recordType;
    QVariantMap payload;
    QVariantMap overlay;
    QByteArray text;
};

ExpectedPayloadText& expectedPayloadText()
{
    static ExpectedPayloadText expected;
    return expected;
}

QString newRecordKey(const QString& recordType, const QString& recordId)
{
    return recordType + QLatin1Char('|') + recordId;
}

void notifyRecordQueued(const QSqlDatabase& db)
{
    if (!queuedCallback())
        return;
    if (TransactionGuard::depth(db) == 0) {
        queuedCallback()();
        return;
    }
    // Inside a writer's transaction: the push must not start before the commit. All of
    // this runs on the GUI thread, so a queued call runs only after the writer returned.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || notificationPosted())
        return;
    notificationPosted() = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            notificationPosted() = false;
            if (queuedCallback())
                queuedCallback()();
        },
        Qt::QueuedConnection);
}

int firstLiveBranchId(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT id FROM branches WHERE deleted_at IS NULL OR deleted_at='' "
                              "ORDER BY id LIMIT 1"))
        && q.next())
        return q.value(0).toInt();
    return 0;
}

QString branchUuidOf(const QSqlDatabase& db, int branchId)
{
    PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"));
    q.addBindValue(branchId);
    const QString uuid = q.exec() && q.next() ? q.value(0).toString() : QString();
    q.finish();
    return uuid;
}

QString branchCodeOf(const QSqlDatabase& db, int branchId)
{
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT COALESCE(code,'') FROM branches WHERE id=? AND COALESCE(is_main,0)=1"));
    q.addBindValue(branchId);
    const QString code = q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
    q.finish();
    return code;
}

// A payload with a few keys laid over it, read as one map; the payload itself is never
// copied.
struct Layered
{
    const QVariantMap& base;
    QVariantMap& over;

    bool contains(const QString& key) const { return over.contains(key) || base.contains(key); }
    QVariant value(const QString& key) const
    {
        const auto it = over.constFind(key);
        return it != over.cend() ? it.value() : base.value(key);
    }
    void insert(const QString& key, const QVariant& value) { over.insert(key, value); }
};

// The branch rule of a branch-scoped record. Stamps the branch (and its uuid) on the
// payload and returns true, or logs the refusal and returns false.
bool applyBranchRule(const QSqlDatabase& db, const QString& recordType, const QString& recordId,
                     const QString& normalizedType, bool singleBranch, Layered payload)
{
    const BranchContext& ctx = BranchContext::instance();
    int branchId = payload.contains(kBranchIdKey) ? payload.value(kBranchIdKey).toInt()
                                                  : ctx.branchId();
    const bool remoteApply = DatabaseManager::instance().isRemoteSyncInProgress() || AsMadeScope::active();

    if (singleBranch) {
        if (branchId < 1) {
            const int first = firstLiveBranchId(db);
            if (first > 0)
                branchId = first;
        }
        if (branchId > 0)
            payload.insert(kBranchIdKey, branchId);
    }

    const bool transferMovement =
        normalizedType.startsWith(QLatin1String("stock_movement"))
        && payload.value(QStringLiteral("note")).toString().startsWith(QLatin1String("Transfer "));
    const bool contextMismatch =
        !remoteApply && (ctx.isAllBranches() || branchId != ctx.branchId());
    const bool canAccess = ctx.canAccessBranch(branchId);

    if (branchId <= 0 || !canAccess || (contextMismatch && !transferMovement)) {
        qWarning().nospace() << "[MB-DIAG] [SYNC OUTBOX] REFUSED " << recordType << " " << recordId
                             << " branchId=" << branchId << " ctxBranch=" << ctx.branchId()
                             << " allBranches=" << ctx.isAllBranches()
                             << " canAccess=" << canAccess;
        return false;
    }
    if (contextMismatch)
        qInfo().nospace() << "[MB-DIAG] outbox: ALLOWED inter-branch transfer movement " << recordId
                          << " branchId=" << branchId << " ctxBranch=" << ctx.branchId();

    payload.insert(kBranchIdKey, branchId);
    if (!singleBranch && !payload.contains(kBranchUuidKey)) {
        const QString uuid = branchUuidOf(db, branchId);
        if (!uuid.isEmpty())
            payload.insert(kBranchUuidKey, uuid);
    } else if (singleBranch && !payload.contains(kBranchCodeKey) && !payload.contains(kBranchUuidKey)) {
        // A shop of one branch names it by its code, which travels: its uuid may still be
        // this device's own until the server's main branch is taken over. A device that has
        // more branches by the time the record reaches it reads it by the code, as the server
        // reads a record of one branch as the main branch's.
        const QString code = branchCodeOf(db, branchId);
        if (!code.isEmpty())
            payload.insert(kBranchCodeKey, code);
    }
    return true;
}

// A change whose outbox row cannot be written never reaches the other devices; it must not
// stand alone. The transaction it runs in is failed with the reason, so the writer's commit
// undoes the whole document and reports why.
QString refuse(const QSqlDatabase& db, const QString& reason)
{
    TransactionGuard::failTransaction(db, QStringLiteral("The change could not be queued for sync: ") + reason);
    return QString();
}

bool dropWaitingRow(const QSqlDatabase& db, const QString& outboxId)
{
    PostingReads::KeptStatement& drop = PostingReads::query(
        db, QStringLiteral("DELETE FROM sync_outbox WHERE outbox_id=? AND status IN ('pending','failed')"));
    drop.addBindValue(outboxId);
    const bool ok = drop.exec();
    drop.finish();
    return ok;
}

int storedBranchId(const QString& payloadText)
{
    const QJsonDocument doc = QJsonDocument::fromJson(payloadText.toUtf8());
    if (!doc.isObject())
        return 0;
    return doc.object().value(kBranchIdKey).toVariant().toInt();
}

} // namespace

namespace {

int& asMadeDepth()
{
    static int depth = 0;
    return depth;
}

} // namespace

AsMadeScope::AsMadeScope()
{
    ++asMadeDepth();
}

AsMadeScope::~AsMadeScope()
{
    --asMadeDepth();
}

bool AsMadeScope::active()
{
    return asMadeDepth() > 0;
}

void expectNewRecord(const QString& recordType, const QString& recordId)
{
    QSet<QString>& records = newRecords();
    if (records.size() > 512)
        records.clear();
    records.insert(newRecordKey(recordType, recordId));
}

void expectPayloadText(const QString& recordType, const QVariantMap& payload, const QVariantMap& overlay,
                       QByteArray text)
{
    ExpectedPayloadText& expected = expectedPayloadText();
    expected.set = !text.isEmpty();
    expected.recordType = recordType;
    expected.payload = payload;
    expected.overlay = overlay;
    expected.text = std::move(text);
}

void clearPayloadText()
{
    expectedPayloadText() = ExpectedPayloadText();
}

void setRecordQueuedCallback(std::function<void()> callback)
{
    queuedCallback() = std::move(callback);
}

QString newOutboxId()
{
    return Ids::newTimeOrderedHexId();
}

bool isBusinessWideType(const QString& recordType)
{
    return RecordRights::isBusinessWideType(recordType);
}

static std::function<bool(QSqlDatabase)>& largeOutboxCheck()
{
    static std::function<bool(QSqlDatabase)> check;
    return check;
}

void setLargeOutboxCheck(std::function<bool(QSqlDatabase)> check)
{
    largeOutboxCheck() = std::move(check);
}

static bool indexesPresent(QSqlDatabase db)
{
    return OpenSchema::countOf(db, "index",
                               {QStringLiteral("idx_sync_outbox_waiting_record"), QStringLiteral("idx_sync_outbox_record")})
        == 2;
}

bool ensureIndexes(QSqlDatabase db)
{
    // Each reads the whole outbox: on a file with a large one (an older file of a large
    // shop) that held the window for seconds at open, so the sync layer makes them on a
    // thread of its own with its own indexes, after the window shows. Until then the
    // look-ups go by the status index.
    const auto& large = largeOutboxCheck();
    if (large && !indexesPresent(db) && large(db)) {
        if (TransactionGuard::depth(db) == 0)
            indexedDatabase() = db.databaseName();
        return true;
    }
    QSqlQuery q(db);
    // The second asks whether a record ever went out, in any status (a sale asks it of
    // each product it sells).
    if (!q.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_sync_outbox_waiting_record ON "
            "sync_outbox(record_type, record_id, business_id) "
            "WHERE status IN ('pending','failed')"))
        || !q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_outbox_record ON sync_outbox(record_type, record_id)"))) {
        qWarning() << "[SYNC OUTBOX] could not create the record index:" << q.lastError().text();
        return false;
    }
    // An index made inside a writer's transaction may still be rolled back with it.
    if (TransactionGuard::depth(db) == 0)
        indexedDatabase() = db.databaseName();
    return true;
}

void prepare(QSqlDatabase db)
{
    if (indexedDatabase() != db.databaseName())
        ensureIndexes(db);
}

QString queueRecord(const QString& recordType, const QString& recordId, const QString& operation,
                    const QString& businessId, const QVariantMap& payload, const QString& deviceId)
{
    return queueRecord(recordType, recordId, operation, businessId, payload, QVariantMap(), deviceId);
}

QString queueRecord(const QString& recordType, const QString& recordId, const QString& operation,
                    const QString& businessId, const QVariantMap& payload, const QVariantMap& overlay,
                    const QString& deviceId)
{
    const SessionInfo& session = SessionInfo::current();
    const bool businessApi = session.usesBusinessApi();
    // An unknown business is stored as '' (the column refuses NULL); the push's clean-up
    // gives such rows the session's business later.
    QString effectiveBusinessId = businessApi ? session.businessId : businessId;
    if (effectiveBusinessId.isNull())
        effectiveBusinessId = QLatin1String("");

    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() && !dbm.open())
        return QString();
    QSqlDatabase db = dbm.database();
    prepare(db);

    const QString outboxId = newOutboxId();
    QString device = deviceId;
    if (device.isEmpty())
        device = session.deviceId;
    if (device.isEmpty())
        device = QStringLiteral("desktop");

    // What this writer adds to the payload lies over it; a product record is large.
    QVariantMap over = overlay;
    // An account's balance sent by a device that holds the whole books is the figure the
    // server keeps and the other devices hold their payments to: it goes with the stamp of
    // the books it was read from, so a device can tell a new figure from its own copy back.
    // Both are read from the postings here: a copy pulled since the last posting may have
    // left another device's figure in the account's row.
    const bool statesBalance = (recordType == QLatin1String("accounts") || recordType == QLatin1String("account"))
        && operation != QLatin1String("delete") && payload.value(QStringLiteral("id")).toInt() > 0
        && LedgerReach::setsServerBalance();
    if (statesBalance) {
        const int accountId = payload.value(QStringLiteral("id")).toInt();
        const AccountServerBalance::SentBalance sent = AccountServerBalance::sentBalance(db, accountId);
        over.insert(QLatin1String(AccountServerBalance::kStampKey), sent.stamp);
        if (sent.posted)
            over.insert(QStringLiteral("balance"), *sent.posted);
    }
    Layered stamped{payload, over};
    if (businessApi)
        stamped.insert(kBusinessIdKey, effectiveBusinessId);

    const QString normalizedType = recordType.trimmed().toLower();
    const bool branchScoped = !isBusinessWideType(normalizedType);
    const bool singleBranch = BranchContext::instance().isSingleBranchMode();
    if (branchScoped
        && !applyBranchRule(db, recordType, recordId, normalizedType, singleBranch, stamped))
        return refuse(db, QStringLiteral("it does not belong to the branch this device works in."));

    // Written already where the payload was read, if this is that very payload (the map
    // shared, not a changed copy) under an equal overlay; else written here.
    ExpectedPayloadText& expected = expectedPayloadText();
    const bool written = expected.set && expected.recordType == recordType && expected.payload.isSharedWith(payload)
                      && !payload.isEmpty() && expected.overlay == over;
    const QByteArray payloadText = written ? std::move(expected.text) : CompactJson::utf8FromMap(payload, over);
    if (written)
        expected = ExpectedPayloadText();

    bool waiting = false;
    QString waitingId;
    QString waitingPayload;
    if (!newRecords().remove(newRecordKey(recordType, recordId))) {
        PostingReads::KeptStatement& find = PostingReads::query(db, QStringLiteral(
            "SELECT outbox_id, payload FROM sync_outbox WHERE record_type=? AND record_id=? "
            "AND business_id=? AND status IN ('pending','failed') ORDER BY id DESC LIMIT 1"));
        find.addBindValue(recordType);
        find.addBindValue(recordId);
        find.addBindValue(effectiveBusinessId);
        waiting = find.exec() && find.next();
        waitingId = waiting ? find.value(0).toString() : QString();
        waitingPayload = waiting && branchScoped && !singleBranch ? find.value(1).toString() : QString();
        find.finish();
    }
    if (waiting) {
        if (branchScoped && !singleBranch) {
            const int waitingBranch = storedBranchId(waitingPayload);
            if (waitingBranch <= 0 || waitingBranch != stamped.value(kBranchIdKey).toInt()) {
                qWarning() << "[SYNC OUTBOX] rejected branch conflict for" << recordType << recordId;
                return refuse(db, QStringLiteral("a change of another branch to the same record is still waiting."));
            }
        }
        // A balance holds every posting queued before it: rewritten, the account's row goes
        // behind them, so whatever part of the queue the server took (a page cut short), the
        // figure it keeps holds no posting it lacks.
        if (statesBalance) {
            if (!dropWaitingRow(db, waitingId))
                return refuse(db, QStringLiteral("the account's earlier row could not be replaced."));
            waiting = false;
        }
    }
    if (waiting) {
        // The rewritten row keeps its place in the push order (created_at) and its retry
        // count; the fresh id makes a late acknowledgement of the old content miss it.
        PostingReads::KeptStatement& rewrite = PostingReads::query(db, QStringLiteral(
            "UPDATE sync_outbox SET outbox_id=?, operation=?, payload=?, "
            "updated_at=datetime('now','localtime'), status='pending', last_error=NULL "
            "WHERE outbox_id=?"));
        rewrite.addBindValue(outboxId);
        rewrite.addBindValue(operation);
        rewrite.addBindText(payloadText);
        rewrite.addBindValue(waitingId);
        const bool rewritten = rewrite.exec() && rewrite.numRowsAffected() > 0;
        rewrite.finish();
        if (rewritten) {
            notifyRecordQueued(db);
            return outboxId;
        }
    }

    PostingReads::KeptStatement& insert = PostingReads::query(db, QStringLiteral(
        "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
        "device_id, payload, created_at, updated_at, status, retry_count, last_error) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, datetime('now','localtime'), datetime('now','localtime'), "
        "'pending', 0, NULL)"));
    insert.addBindValue(outboxId);
    insert.addBindValue(recordType);
    insert.addBindValue(recordId);
    insert.addBindValue(operation);
    insert.addBindValue(effectiveBusinessId);
    insert.addBindValue(device);
    insert.addBindText(payloadText);
    if (!insert.exec()) {
        const QString error = insert.lastError().text();
        qWarning() << "Failed to queue sync record:" << error;
        insert.finish();
        return refuse(db, error);
    }
    insert.finish();
    notifyRecordQueued(db);
    return outboxId;
}

} // namespace SyncOutbox
