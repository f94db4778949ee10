#include "sync/syncmanager.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/jsontext.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/editbases.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/branchsync.h"
#include "sync/changesofdeleted.h"
#include "sync/deletionputback.h"
#include "data/stock/warehouserecords.h"
#include "sync/docconflicts.h"
#include "sync/extrassync.h"
#include "sync/mfgsync.h"
#include "sync/hrtombstones.h"
#include "sync/recordtypenames.h"
#include "sync/refusedrecords.h"
#include "sync/refusedresend.h"
#include "sync/restaurantsync.h"
#include "sync/syncinflightguard.h"
#include "sync/outboxacks.h"
#include "sync/outboxgaps.h"
#include "sync/outboxpageread.h"
#include "sync/ownversions.h"
#include "sync/pulledstockrebuild.h"
#include "sync/pushindexbuild.h"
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
#include <tuple>
#include <iterator>

// The push of the outbox. The business API takes pages of 500 records and answers with
// acknowledgements and conflicts by outbox id; the document store takes one document write
// or delete per row (200 rows per call), every delete followed by its tombstone.

namespace {

const int kApiPageSize = SyncManager::kPushPageRecords;
const int kDocumentPageSize = 200;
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
using SyncSupport::objectMap;
using OutboxGaps::advanceScanMark;
using OutboxGaps::lastMovementId;
using OutboxGaps::passCutShort;
using OutboxGaps::queueMissingBranchProductAssignmentsForSync;
using OutboxGaps::queueMissingStockMovementsForSync;
using OutboxGaps::queueRecountedDocumentsForSync;
using OutboxGaps::scanMark;

const bool kResetRegistered = [] {
    TestHooks::addReset("sync push schema", [] { preparedDatabase().clear(); });
    return true;
}();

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
        // repair corrected wait to go out, each in its branch (SyncPace::preparePushStep tries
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
        // Bins made by hand before bins travelled go out once, from their branch.
        WarehouseRecords::queueUnsent(DatabaseManager::instance());
        return true;
    case 6:
        // Once after an upgrade, the units in stock bought before movements kept them
        // (SyncPace::preparePushStep, a step at a time).
        return true;
    case 7:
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
    QHash<QString, QPair<QString, QString>> documentByOutboxId;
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
        // A sale names the server's version it was changed from.
        json += DocConflicts::pushFields(db, businessText, recordType, recordId, operation);
        if (!EditBases::documentType(recordType).isEmpty())
            documentByOutboxId.insert(outboxId, {recordType, recordId});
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
    // Changes of a document the server holds deleted whose document's copy now goes to meet the
    // deletion: the page made progress too, and that copy goes in this same sync (the device
    // holds the document with its changes until then, and the deletion's records wait).
    bool copyMeetsDeletion = false;
    // Marks what the answer names, and only rows of this batch: an acknowledgement of
    // anything else (or of a row rewritten meanwhile, which has a new outbox id) changes
    // nothing.
    const auto settle = [&](const QList<QVariantMap>& acked, const QList<QVariantMap>& conflicts,
                            const QList<QVariantMap>& refused) {
        // A record the server refused waits parked with its reason, under the rights the
        // server says it weighed the page by; the rest of the page was stored.
        RefusedResend::noteServed(db, businessText.trimmed(), ApiClient::instance().lastServedAs());
        RefusedRecords::park(db, refused, batchIds);
        QStringList ackedIds;
        // The feed's versions the cloud gave these writes, where it names them: the pull
        // passes over them rather than read this device's own records back.
        // Their movements' stock is rebuilt after the next pull, as when a pull read them back
        // (not a first upload's: the pull after it never reads this device's records back).
        const bool firstUpload = uploadJob().isRunning() && uploadJob().kind() == UploadJob::Kind::FirstUpload;
        QList<qint64> versions;
        QStringList movements;
        QList<EditBases::Taken> documents;
        for (const QVariantMap& ack : acked) {
            const QString id = ack.value(QStringLiteral("outbox_id")).toString();
            if (!sent.contains(id))
                continue;
            ackedIds << id;
            const qint64 version = ack.value(QStringLiteral("version")).toLongLong();
            versions << version;
            if (version > 0 && !firstUpload && movementByOutboxId.contains(id))
                movements << movementByOutboxId.value(id);
            if (const auto doc = documentByOutboxId.constFind(id); doc != documentByOutboxId.cend())
                documents.append({doc->first, doc->second, version});
        }
        markedSent += std::max(0, OutboxAcks::markAcknowledged(db, ackedIds, [&](QSqlDatabase writer) {
                                   if (PulledStockRebuild::markMovements(writer, movements))
                                       OwnVersions::note(writer, businessText.trimmed(), versions);
                                   // The server's versions of the documents it took, with the page.
                                   DocConflicts::noteAcknowledged(writer, businessText, documents);
                               }));
        if (acknowledged)
            *acknowledged += int(ackedIds.size());
        for (const QVariantMap& conflict : conflicts) {
            const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
            if (!sent.contains(outboxId))
                continue;
            if (DocConflicts::takeRefusal(conflict, businessText)) {
                copyMeetsDeletion = copyMeetsDeletion || ChangesOfDeleted::isChange(conflict);
                continue;
            }
            // A meeting of documents the server named and this device could not take yet is
            // weighed again at the next push: parked under an entry of its own it would be
            // listed here alone, and its choice would send whatever the row held as the
            // document.
            // A record whose document goes out on a later page waits for it: sent again with it.
            if (conflict.value(QStringLiteral("reason")).toString() == QLatin1String("waits")) {
                const QString said = conflict.value(QStringLiteral("message")).toString().trimmed();
                markRecordFailed(outboxId,
                                 said.isEmpty() ? QStringLiteral("Waits for its document; it goes again with it.")
                                                : said.left(300),
                                 retryByOutboxId.value(outboxId));
                continue;
            }
            if (!conflict.value(QStringLiteral("reason")).toString().isEmpty()) {
                markRecordFailed(outboxId,
                                 QStringLiteral("Met another device's record; it could not be taken yet and is tried "
                                                "again at the next sync."),
                                 retryByOutboxId.value(outboxId));
                continue;
            }
            parkConflict(conflict, businessText);
        }
    };

    // What this device already holds back goes with the page; the server adds what it refuses
    // of it, and tells the owner's device.
    api.setUnsentReport(RefusedRecords::unsent());
    const auto tellNoMore = qScopeGuard([&api] { api.setUnsentReport(-1); });
    QList<QVariantMap> acked;
    QList<QVariantMap> conflicts;
    QList<QVariantMap> refused;
    ++m_passRequests.pushes;
    if (api.pushRecordsJson(business, arrayOf(all), &acked, &conflicts, &refused)) {
        qInfo() << "vEdizu sync push acknowledged" << acked.size() << "record(s); conflicts =" << conflicts.size()
                << "refused =" << refused.size() << "business =" << business;
        settle(acked, conflicts, refused);
        // The page read ahead left this page's rows out: it stands only if each of them is
        // settled as sent (none refused, in conflict, or rewritten meanwhile).
        if (markedSent != int(batch.size()) || !conflicts.isEmpty() || !refused.isEmpty())
            OutboxPageRead::dropAhead();
        if (markedSent == 0 && !copyMeetsDeletion && waitingCount(db, batchIds) == batchIds.size()) {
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
        ++m_passRequests.pushes;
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
    // A page's answer may put back what another device's deletion took out of a document this
    // device changed (its copy and movements queued then): the settlements it wrote back go
    // through the extras' queue, which the preamble read already; they go in the next page,
    // with the copy, so every device pulls the document and all it holds as one.
    int putBacks = DeletionPutBack::written();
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
            if (const int now = DeletionPutBack::written(); now != putBacks) {
                putBacks = now;
                ExtrasSync::queueLocalChanges(SessionInfo::current().businessId);
            }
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
            // A record made again under the key of one deleted here by a deletion that named
            // its making is another making: the tombstone stays, taking only the one before.
            const QString made = payload.value(QStringLiteral("made_uid")).toString().trimmed();
            if (find.exec() && find.next() && (made.isEmpty() || !HrTombstones::namesAnotherMaking(key, made))) {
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
                                      payload.value(QStringLiteral("branch_id")).toInt(),
                                      payload.value(QStringLiteral("made_uid")).toString())) {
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
        "i.sku, i.name, i.id, sm.movement_date FROM stock_movements sm LEFT JOIN items i ON i.id=sm.item_id "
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
        if (!q.value(11).isNull())
            m.payload.insert(QStringLiteral("movement_date"), q.value(11));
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
    queueRecountedDocumentsForSync();
    // Rights changed since the cloud refused records for them (a sign-in that brought
    // another role, a branch given): those records go with this push, once.
    RefusedResend::afterRightsChange(DatabaseManager::instance().database(), SessionInfo::current().businessId, false);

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

