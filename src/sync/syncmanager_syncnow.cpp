#include "sync/syncmanager.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/changejournal.h"
#include "data/sync/joinedfile.h"
#include "sync/aftersync.h"
#include "sync/docconflicts.h"
#include "sync/pullapply.h"
#include "sync/stocktransferservice.h"
#include "sync/syncinflightguard.h"
#include "sync/syncmarkers.h"
#include "sync/syncpassstate.h"
#include "sync/syncseeding.h"
#include "sync/pulledbalances.h"
#include "sync/pulledfigures.h"
#include "sync/refusedresend.h"
#include "sync/uploadjob.h"

#include <QDebug>
#include <QSettings>
#include <QSqlDatabase>

// The manual Sync Now cycle. On the business API each machine runs the one-time passes
// of a business once, recorded by per-machine markers (they survive a database restore on
// purpose); afterwards a cycle only pushes the outbox and pulls. A document-store session
// queues the whole business on every cycle.

namespace {

bool noBusiness(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

// The document store's cycle queues the whole business until one whole upload is done on
// this file (and again after a cloud repair); afterwards what the change journal names.
bool documentStoreWholeUploadDue(QSqlDatabase db, const QString& bizId)
{
    return SyncPassState::value(db, bizId, SyncPassState::kWholeUpload).isEmpty() || !SyncChangeJournal::isEnabled(db);
}

} // namespace

namespace SyncMarkers {

QString key(const char* pattern, const QString& businessId)
{
    return QString::fromLatin1(pattern).arg(businessId);
}

bool isSet(const char* pattern, const QString& businessId)
{
    return QSettings().value(key(pattern, businessId), false).toBool();
}

void set(const char* pattern, const QString& businessId)
{
    QSettings settings;
    settings.setValue(key(pattern, businessId), true);
    settings.sync();
}

void setAll(const QList<const char*>& patterns, const QString& businessId)
{
    QSettings settings;
    for (const char* pattern : patterns)
        settings.setValue(key(pattern, businessId), true);
    settings.sync();
}

void clear(const char* pattern, const QString& businessId)
{
    QSettings settings;
    settings.remove(key(pattern, businessId));
    settings.sync();
}

} // namespace SyncMarkers

bool SyncManager::cloudHoldsBusiness(const QString& businessId, bool* holds)
{
    // Without the pull engine the cycle still has to know whether the cloud is empty
    // before it uploads a whole database: one record of the cloud's history answers it,
    // and nothing of it is applied.
    ApiClient& api = ApiClient::instance();
    QList<QVariantMap> records;
    qint64 next = 0;
    qint64 serverMax = 0;
    bool more = false;
    ++m_passRequests.pulls;
    if (!api.pullRecords(businessId.toLongLong(), 0, 1, &records, &next, &more, true, &serverMax)) {
        m_lastSyncError = api.lastError();
        return false;
    }
    *holds = !records.isEmpty() || serverMax > 0;
    return true;
}

bool SyncManager::resumeAfterRestore()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() || !SyncPassState::readOwnRecordsAgain(dbm.database())) {
        m_lastSyncError = QStringLiteral("Cloud sync could not be resumed: the restored data could not be prepared for it.");
        return false;
    }
    RestoreHold::set(false);
    m_lastSyncError.clear();
    return true;
}

bool SyncManager::syncNow()
{
    const bool ok = [this] {
        using namespace SyncMarkers;
        m_passRequests = {};
        if (RestoreHold::isActive()) {
            m_lastSyncError = RestoreHold::message();
            return false;
        }
        m_lastSyncError.clear();
        // A session opened offline from this device's saved login signs in to the cloud
        // first, with what was typed (kept for it), or says what to do.
        if (SessionInfo::current().offline && SessionInfo::current().signedIn()) {
            AuthManager& auth = AuthManager::instance();
            if ((isOfflineApiLogin() || auth.hasSignInKeptForCloud()) && !auth.tryReconnectOnlineSession()) {
                m_lastSyncError = auth.lastError();
                qWarning() << "syncNow skipped:" << m_lastSyncError;
                return false;
            }
        }
        if (cloudSignInRequired(&m_lastSyncError)) {
            qWarning() << "syncNow skipped:" << m_lastSyncError;
            return false;
        }
        const SessionInfo& session = SessionInfo::current();
        const bool phpApi = session.usesBusinessApi();
        if (!phpApi && !FirebaseClient::instance().isConfigured()) {
            m_lastSyncError = QStringLiteral("Firebase is not configured.");
            qWarning() << "Firebase sync skipped: no projectId/apiKey configured.";
            return false;
        }
        const QString bizId = phpApi ? session.businessId : FirebaseClient::instance().currentBusinessId();
        if (noBusiness(bizId)) {
            qWarning() << "Firebase sync skipped: no valid business_id. Sign in and complete business setup first.";
            m_lastSyncError = QStringLiteral("Business ID is not ready. Sign in and complete business setup before syncing.");
            return false;
        }
        // A whole-shop upload runs as the background job; an unfinished one goes on first.
        if (m_uploadJob->isRunning()) {
            m_lastSyncError = QStringLiteral("The first upload is still running in the background.");
            return false;
        }
        if (resumeUnfinishedUpload())
            return true;
        if (!phpApi) {
            // The rest of the cycle follows the job (onUploadJobFinished).
            if (DatabaseManager::instance().isOpen() && documentStoreWholeUploadDue(DatabaseManager::instance().database(), bizId))
                return startFirstUpload(bizId);
            return syncFullUpload(bizId, false);
        }

        // The repair passes re-send whole tables that an older program wrote without queuing
        // every change. A file that held nothing of its own when its business was first opened
        // here has none of those: its own records were queued as they were made, and the rest
        // came from the server, which is not this device's to send back (nor, for a till's
        // cashier, hers to change).
        if (JoinedFile::heldNothingOfItsOwn(DatabaseManager::instance().database()) && !isSet(kMissingModules, bizId))
            SyncMarkers::setAll({kBranchReupload, kOrderLinesRepair, kCatalogRepair, kAccountRepair, kInstallmentRepair,
                                 kMissingModules},
                                bizId);

        if (!isSet(kSeeded, bizId)) {
            bool cloudHasData = false;
            if (m_pullPass) {
                if (!pullAllRemote())
                    return false;
                cloudHasData = getDeviceState(QStringLiteral("desktop"), bizId)
                                   .value(QStringLiteral("last_sync_version"))
                                   .toLongLong()
                               > 0;
            } else if (!cloudHoldsBusiness(bizId, &cloudHasData)) {
                return false;
            }
            if (cloudHasData) {
                set(kSeeded, bizId);
                // The ledger goes up as the background job, which pushes as it goes; the
                // marker is set when it ends.
                if (!isSet(kAccountRepair, bizId))
                    return startCyclePass(bizId, {QStringLiteral("accounts")}, false);
                return pushPendingOnly();
            }
            qInfo() << "vEdizu sync: cloud is empty; uploading the existing local business database in the background.";
            return startFirstUpload(bizId);
        }

        if (!isSet(kBranchReupload, bizId)) {
            DatabaseManager::instance().adoptOrphanRowsIfSingleBranch();
            for (const char* k : {kOrderLinesRepair, kCatalogRepair, kAccountRepair, kInstallmentRepair, kMissingModules})
                clear(k, bizId);
            set(kBranchReupload, bizId);
        }
        if (!isSet(kOrderLinesRepair, bizId)) {
            SyncSeeder(bizId).queueOrderLines();
            set(kOrderLinesRepair, bizId);
        }

        const auto pushThenPull = [this] {
            PulledFigures::takeQueuedCount();
            PulledBalances::takeQueuedCount();
            PullApply::takeQueuedInstallmentCount();
            StockTransferService::takeReceiptsSettled();
            DocConflicts::takePutBacksWritten();
            bool pushed = pushPendingOnly();
            RefusedResend::takeQueuedCount();
            const QString pushError = m_lastSyncError;
            const bool pulled = pullAllRemote();
            // What the pull merged into a sale's figures or an installment contract's, the
            // balances it moved, what a deletion met by a change took out and put back, and
            // what the cloud refused before the rights the pull brought, go out in the same
            // Sync Now.
            const int followUps = PulledFigures::takeQueuedCount() + PulledBalances::takeQueuedCount()
                + PullApply::takeQueuedInstallmentCount()
                + StockTransferService::takeReceiptsSettled() + DocConflicts::takePutBacksWritten()
                + RefusedResend::takeQueuedCount();
            if (pulled && pushed && followUps > 0)
                pushed = pushPendingOnly();
            // A failed push keeps its reason; the pull's is added, never put in its place.
            if (!pushed && !pushError.isEmpty() && m_lastSyncError != pushError)
                m_lastSyncError = pulled ? pushError : pushError + QLatin1Char(' ') + m_lastSyncError;
            return pushed && pulled;
        };

        if (!isSet(kCatalogRepair, bizId)) {
            const bool pulled = pullAllRemote();
            if (pulled) {
                // The ledger and the whole catalogue as the background job; both markers are
                // set when it ends, and the cycle's push follows it.
                AuthManager::instance().queueCurrentBusinessSettings(true);
                return startCyclePass(bizId, {QStringLiteral("accounts"), QStringLiteral("full_catalog")}, false);
            }
            const QString pullError = m_lastSyncError;
            const bool pushed = pushPendingOnly();
            if (!pulled && m_lastSyncError.isEmpty())
                m_lastSyncError = pullError;
            return pushed && pulled;
        }
        if (!isSet(kAccountRepair, bizId)) {
            if (!pullAllRemote())
                return false;
            return startCyclePass(bizId, {QStringLiteral("accounts")}, true);
        }
        if (!isSet(kInstallmentRepair, bizId)) {
            SyncSeeder(bizId).queueInstallmentRepair();
            set(kInstallmentRepair, bizId);
            return pushThenPull();
        }
        if (!isSet(kMissingModules, bizId)) {
            SyncSeeder(bizId).queueMissingModulesRepair();
            set(kMissingModules, bizId);
            return pushThenPull();
        }
        return pushThenPull();
    }();
    // What the modules replicate beside the shop's sync follows what this one brought.
    if (!RestoreHold::isActive())
        AfterSync::run();
    return ok;
}

bool SyncManager::queueDocumentStoreUpload(const QString& bizId, bool wholeAllowed)
{
    // Once the whole business went into the outbox on this database, a cycle queues only
    // what changed since (the change journal); the whole pass stays for the first cycle and
    // for the cloud repair, which clears the pass state.
    QSqlDatabase db = DatabaseManager::instance().database();
    const bool whole = wholeAllowed && documentStoreWholeUploadDue(db, bizId);
    SyncChangeJournal::Snapshot changed;
    if (!SyncChangeJournal::enable(db) || !SyncChangeJournal::read(db, &changed))
        return SyncSeeder(bizId).queueFullUpload();
    SyncSeeder seeder(bizId);
    if (!whole)
        seeder.restrictTo(&changed.keys);
    const bool queuedAny = seeder.queueFullUpload();
    // A record that could not be queued stays in the journal, so the next cycle tries again.
    if (seeder.failed() > 0)
        return queuedAny;
    // What was read is in the outbox now; a change made meanwhile stays for the next cycle.
    // Records the pass left out (the All Branches view queues no branch records) were not
    // read: their changes stay, and a whole pass that skipped some is not done yet.
    const QSet<QString>& skipped = seeder.skippedTables();
    SyncChangeJournal::Snapshot taken = changed;
    if (!skipped.isEmpty()) {
        taken.entries.clear();
        for (const auto& entry : changed.entries) {
            if (!skipped.contains(entry.first.first))
                taken.entries.append(entry);
        }
    }
    SyncChangeJournal::consume(db, taken);
    if (whole && skipped.isEmpty())
        SyncPassState::setValue(db, bizId, SyncPassState::kWholeUpload, QStringLiteral("1"));
    return queuedAny;
}

bool SyncManager::syncFullUpload(const QString& bizId, bool phpApi, bool journalOnly)
{
    if (m_syncInFlight) {
        qWarning() << "syncNow() skipped: a sync is already in progress (re-entrancy guard).";
        m_lastSyncError =
            QStringLiteral("A sync was already running; this request was skipped to avoid a race condition.");
        return false;
    }
    m_syncInFlight = true;
    bool pushed = false;
    {
        SyncInFlightGuard inFlightGuard(this, m_syncInFlight, m_pullPending);
        const bool queuedAny =
            phpApi ? SyncSeeder(bizId).queueFullUpload() : queueDocumentStoreUpload(bizId, !journalOnly);
        if (phpApi)
            AuthManager::instance().queueCurrentBusinessSettings(true);
        if (!queuedAny)
            qInfo() << "No local records were queued for full sync.";
        pushed = processPendingQueue();
        if (!pushed) {
            const QString clientError = phpApi ? ApiClient::instance().lastError() : FirebaseClient::instance().lastError();
            if (m_lastSyncError.isEmpty())
                m_lastSyncError = clientError;
            if (m_lastSyncError.isEmpty())
                m_lastSyncError =
                    phpApi ? QStringLiteral("One or more queued records could not be uploaded to vEdizu Cloud.")
                           : QStringLiteral("One or more queued records could not be uploaded to Firestore.");
        }
        if (phpApi && pushed) {
            SyncMarkers::set(SyncMarkers::kSeeded, bizId);
            SyncMarkers::set(SyncMarkers::kAccountRepair, bizId);
        }
        if (!phpApi) {
            bool result = pushed;
            result = pullDeletionTombstones(bizId) && result;
            DatabaseManager& dbm = DatabaseManager::instance();
            const int merged = dbm.removeDuplicateAccountTransactions();
            if (merged > 0)
                qInfo() << "[SYNC] merged duplicate account transactions:" << merged;
            dbm.ensureAccountBalances();
            result = AuthManager::instance().refreshBusinessSettingsFromCloud() && result;
            pushed = result;
        }
    }
    // The pull takes the in-flight flag itself. Until the pull engine is part of the
    // program it fails with its own plain message, so the cycle never reports a download
    // that did not happen.
    const QString before = m_lastSyncError;
    const bool pulled = pullAllRemote();
    if (!pushed && !before.isEmpty() && m_lastSyncError != before)
        m_lastSyncError = before + QLatin1Char(' ') + m_lastSyncError;
    if (!pushed && !phpApi) {
        if (m_lastSyncError.isEmpty())
            m_lastSyncError = FirebaseClient::instance().lastError();
        if (m_lastSyncError.isEmpty())
            m_lastSyncError = QStringLiteral("One or more Firebase sync operations failed.");
        qWarning() << "Firestore sync error:" << m_lastSyncError;
    }
    return pushed && pulled;
}
