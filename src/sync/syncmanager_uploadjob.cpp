#include "sync/syncmanager.h"

#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "sync/syncmarkers.h"
#include "sync/syncpassstate.h"
#include "sync/uploadjob.h"

#include <QDebug>

// The background upload job as the sync engine runs it: the first upload of a business,
// its resume after a quit or a crash, the cloud repair, and Sync Now's one-time passes over
// whole tables (the ledger, the catalogue), whose cycle goes on when the job ends. While the job runs it holds the
// in-flight flag, so no other push or pull starts beside it; a change made meanwhile goes
// out with the job's own pages.

namespace {

QString uploadJobBusiness()
{
    const SessionInfo& session = SessionInfo::current();
    return session.usesBusinessApi() ? session.businessId : FirebaseClient::instance().currentBusinessId();
}

bool uploadJobBusinessUsable(const QString& id)
{
    return !id.isEmpty() && id != QLatin1String("default") && id != QLatin1String("default_business");
}

} // namespace

UploadJob& SyncManager::uploadJob()
{
    return *m_uploadJob;
}

bool SyncManager::isUploadJobRunning() const
{
    return m_uploadJob->isRunning();
}

bool SyncManager::startFirstUpload(const QString& bizId)
{
    return startCyclePass(bizId, {}, false);
}

bool SyncManager::startCyclePass(const QString& bizId, const QStringList& modules, bool pullAfter)
{
    if (m_uploadJob->isRunning()) {
        m_lastSyncError = QStringLiteral("The first upload is still running in the background.");
        return false;
    }
    if (m_syncInFlight) {
        m_lastSyncError =
            QStringLiteral("A sync was already running; this request was skipped to avoid a race condition.");
        return false;
    }
    QString error;
    // No modules: the first upload; else a Sync Now pass, sending as it goes.
    const bool firstUpload = modules.isEmpty();
    const UploadJob::CycleRest rest = firstUpload ? UploadJob::CycleRest::None
                                      : pullAfter ? UploadJob::CycleRest::PushAndPull
                                                  : UploadJob::CycleRest::Push;
    if (!m_uploadJob->start(firstUpload ? UploadJob::Kind::FirstUpload : UploadJob::Kind::CloudRepair, bizId, modules,
                            &error, !firstUpload, rest)) {
        m_lastSyncError = error;
        return false;
    }
    m_syncInFlight = true;
    emit syncStateChanged(SessionInfo::current().deviceId, bizId, QStringLiteral("uploading"));
    return true;
}

bool SyncManager::resumeUnfinishedUpload()
{
    if (m_uploadJob->isRunning() || m_syncInFlight || RestoreHold::isActive())
        return false;
    const QString bizId = uploadJobBusiness();
    UploadJob::Kind kind = UploadJob::Kind::FirstUpload;
    if (!uploadJobBusinessUsable(bizId) || !UploadJob::hasUnfinished(bizId, &kind))
        return false;
    QString error;
    if (!m_uploadJob->start(kind, bizId, {}, &error)) {
        m_lastSyncError = error;
        return false;
    }
    m_syncInFlight = true;
    emit syncStateChanged(SessionInfo::current().deviceId, bizId, QStringLiteral("uploading"));
    return true;
}

bool SyncManager::startCloudRepair(const QStringList& moduleKeys, QString* error, bool upload)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() && !dbm.open())
        return fail(QStringLiteral("Local database is not open."));
    if (!initialize())
        return fail(QStringLiteral("Local sync tables could not be initialized."));
    const QString bizId = uploadJobBusiness();
    if (!uploadJobBusinessUsable(bizId))
        return fail(QStringLiteral("No active business. Sign in to the cloud first."));
    if (moduleKeys.isEmpty())
        return fail(QStringLiteral("Select at least one module."));
    if (m_uploadJob->isRunning())
        return fail(QStringLiteral("An upload is already running in the background."));
    if (m_syncInFlight)
        return fail(QStringLiteral("A sync is running; try the repair again when it has finished."));
    // A repair replaces an unfinished job of the file: it queues at least as much again.
    UploadJob::forget(bizId);
    // The repair path of the document store: its next Sync Now reads every deletion
    // tombstone again and uploads the whole business, as its first one did.
    if (!SessionInfo::current().usesBusinessApi())
        SyncPassState::reset(dbm.database(), bizId);
    QString reason;
    if (!m_uploadJob->start(UploadJob::Kind::CloudRepair, bizId, moduleKeys, &reason,
                            upload && SessionInfo::current().usesBusinessApi()))
        return fail(reason);
    m_syncInFlight = true;
    return true;
}

void SyncManager::onUploadJobFinished(bool ok, bool cancelled, const QString& message)
{
    const QString bizId = m_uploadJob->businessId();
    const bool repair = m_uploadJob->kind() == UploadJob::Kind::CloudRepair;
    if (repair && ok && SessionInfo::current().usesBusinessApi())
        markPassesCovered(m_uploadJob->modules(), bizId);
    if (!ok && !cancelled)
        m_lastSyncError = message;
    // The flag goes back as a sync's own guard would give it back: a pull asked for
    // meanwhile runs now.
    m_syncInFlight = false;
    const bool pullAsked = m_pullPending;
    m_pullPending = false;
    emit syncStateChanged(SessionInfo::current().deviceId, bizId, ok ? QStringLiteral("idle") : QStringLiteral("error"));
    const UploadJob::CycleRest rest = m_uploadJob->cycleRest();
    if (repair && ok && rest != UploadJob::CycleRest::None) {
        // The rest of the Sync Now cycle the pass belonged to, before anyone waiting for the
        // job hears of its end: what waits is pushed (the job sent its own pages) and, where
        // the cycle pulls after its push or a pull was asked for meanwhile, the pull.
        bool done = pushPendingOnly();
        if (rest == UploadJob::CycleRest::PushAndPull || pullAsked) {
            const QString pushError = m_lastSyncError;
            const bool pulled = pullAllRemote();
            // A failed push keeps its reason; the pull's is added, never put in its place.
            if (!done && !pushError.isEmpty() && m_lastSyncError != pushError)
                m_lastSyncError = pulled ? pushError : pushError + QLatin1Char(' ') + m_lastSyncError;
            done = done && pulled;
        }
        emit autoSyncFinished(done, done ? message : m_lastSyncError);
        return;
    }
    const bool firstUpload = m_uploadJob->kind() == UploadJob::Kind::FirstUpload;
    if (firstUpload && ok && !SessionInfo::current().usesBusinessApi()) {
        // The rest of the document store's cycle: what changed during the upload, the
        // deletions of other devices, the settings and the pull; the cycle ends with it.
        QMetaObject::invokeMethod(
            this,
            [this, bizId, message] {
                const bool rest = syncFullUpload(bizId, false, true);
                emit autoSyncFinished(rest, rest ? message : m_lastSyncError);
            },
            Qt::QueuedConnection);
        return;
    }
    emit autoSyncFinished(ok, message);
    if (firstUpload && ok) {
        // The cloud's own records come down once the upload is out.
        QMetaObject::invokeMethod(this, [this] { pullAllRemote(); }, Qt::QueuedConnection);
    } else if (pullAsked) {
        QMetaObject::invokeMethod(this, [this] { pullAllRemote(); }, Qt::QueuedConnection);
    }
    // What was queued by the repair (or meanwhile) goes out with the next push.
    if (m_autoSyncEnabled && repair)
        schedulePush();
}

void SyncManager::markPassesCovered(const QStringList& modules, const QString& bizId)
{
    // Each one-time pass of Sync Now is done once a repair has sent everything it sends: the
    // catalogue pass needs the whole catalogue, not one part of it.
    using namespace SyncMarkers;
    const auto has = [&modules](const char* module) {
        return modules.contains(QStringLiteral("everything")) || modules.contains(QLatin1String(module));
    };
    const bool catalogue = has("full_catalog") || (has("masters") && has("customers") && has("suppliers") && has("products"));
    QList<const char*> done;
    if (catalogue)
        done << kCatalogRepair;
    if (has("accounts"))
        done << kAccountRepair;
    if (has("installments"))
        done << kInstallmentRepair;
    if (has("orders"))
        done << kOrderLinesRepair;
    setAll(done, bizId);
}

void SyncManager::holdAutoSyncUntilShown()
{
    m_holdAutoSync = true;
}

void SyncManager::releaseAutoSyncHold()
{
    m_holdAutoSync = false;
    if (!m_heldAutoSync)
        return;
    m_heldAutoSync = false;
    clock().post([this] { runInitialAutoSync(); });
}
