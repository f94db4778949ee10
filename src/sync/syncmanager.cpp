#include "sync/syncmanager.h"

#include "auth/authmanager.h"
#include "sync/pulledbalances.h"
#include "sync/pullapply.h"
#include "sync/pulledfigures.h"

#include "sync/uploadjob.h"

#include "cloud/apiclient.h"
#include "core/testhooks.h"
#include "core/userinput.h"
#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "sync/outboxpruner.h"
#include "sync/readapart.h"
#include "sync/refusedresend.h"
#include "sync/syncinflightguard.h"
#include "sync/syncpace.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

namespace {

const QString kPullUnavailable =
    QStringLiteral("Downloading changes from the cloud is not available in this version yet.");

const QString kOfflineSession = QStringLiteral(
    "This device is signed in offline, so it cannot reach vEdizu Cloud. Connect to the internet, "
    "sign out and sign in again with your username/email and password. Your pending changes are "
    "safe and will upload after that.");

} // namespace

bool SyncManager::isOfflineApiLogin()
{
    const SessionInfo& session = SessionInfo::current();
    return session.offline && session.signedIn() && session.provider == QLatin1String("offline")
        && AuthManager::instance().isOfflineApiLogin();
}

SyncManager& SyncManager::instance()
{
    static SyncManager manager;
    return manager;
}

SyncManager::SyncManager(QObject* parent)
    : QObject(parent)
{
    m_lastUserInput.start();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);

    setAutoSyncClock(nullptr);

    SyncOutbox::setRecordQueuedCallback([this] { schedulePush(); });
    TestHooks::addReset([this] { resetForTesting(); });

    m_pruner = new OutboxPruner(this);
    m_uploadJob = new UploadJob(this);
    connect(m_uploadJob, &UploadJob::finished, this, &SyncManager::onUploadJobFinished);
    DatabaseManager::addCloseListener(this, [this] {
        m_pruner->stop();
        // The job's place is in the file; it goes on when the file is opened again.
        if (m_uploadJob->isRunning())
            m_uploadJob->pause();
        forgetPushSchema();
        // A file opened again (a restored one, say) counts its changes afresh, and is read
        // and written apart on connections opened to it afresh.
        m_quietMark = {};
        ReadApart::KeptConnection::forgetAll();
    });
}

SyncManager::~SyncManager()
{
    SyncOutbox::setRecordQueuedCallback(nullptr);
    m_pruner->stop();
}

void SyncManager::pruneSentRows()
{
    const QString path = DatabaseManager::instance().databasePath();
    if (path.isEmpty() || m_pruner->isRunning())
        return;
    if (path == m_prunedPath && m_prunedAt.isValid() && m_prunedAt.elapsed() < 3600 * 1000)
        return;
    if (m_pruner->start(path)) {
        m_prunedPath = path;
        m_prunedAt.start();
    }
}

bool SyncManager::isPruningSentRows() const
{
    return m_pruner->isRunning();
}

void SyncManager::resetForTesting()
{
    m_quietMark = {};
    setAutoSyncClock(nullptr);
    clock().stopPushTimer();
    clock().stopPullTimer();
    m_lastUserInput.restart();
    m_lastInputAtMs = -1;
    m_pullIntervalMs = 180000;
    m_pushRetryDelayMs = 0;
    m_pullDeferrals = 0;
    m_initialAutoSyncPending = false;
    m_modalProbe = nullptr;
    m_autoSyncEnabled = false;
    m_syncInFlight = false;
    m_pullPending = false;
    m_pullSuppressed = false;
    m_pushDebounceBaseMs = 1500;
    m_lastSyncError.clear();
    m_pullPass = nullptr;
    m_pullPageSize = kPullPageRecords;
    m_pullSliceRecords = kPullSliceRecords;
    m_pullSliceFixed = false;
    m_pullLogApart = true;
    m_pruner->stop();
    if (m_uploadJob->isRunning())
        m_uploadJob->pause();
    m_uploadJob->setSliceRecords(SyncPace::kFirstPassSlice);
    m_uploadJob->setPageRecords(kPushPageRecords);
    m_pushTidied = false;
    m_holdAutoSync = false;
    m_heldAutoSync = false;
    m_prunedPath.clear();
    m_prunedAt.invalidate();
}

bool SyncManager::eventFilter(QObject* watched, QEvent* event)
{
    if (isUserInput(event))
        noteUserInput();
    return QObject::eventFilter(watched, event);
}

bool SyncManager::initialize()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() && !dbm.open())
        return false;
    return dbm.ensureSyncTables() && SyncOutbox::ensureIndexes(dbm.database()) && ensurePushIndexes()
        && ensurePullQuarantine();
}

void SyncManager::schedulePush()
{
    m_quietMark = {};
    if (m_autoSyncEnabled)
        clock().startPushTimer(m_pushDebounceBaseMs);
}

void SyncManager::requestPush()
{
    schedulePush();
}

bool SyncManager::cloudSignInRequired(QString* error)
{
    // The session's provider decides the back end: the business API address is always
    // configured, so it says nothing about a document-store session, which its own client
    // signs in.
    // A session opened offline from the saved login of a business API business has no
    // session there yet either, whatever the client holds.
    const bool offlineLogin = isOfflineApiLogin();
    if (!SessionInfo::current().usesBusinessApi() && !offlineLogin)
        return false;
    const ApiClient& api = ApiClient::instance();
    if (!api.isConfigured() || (!offlineLogin && api.isLoggedIn()))
        return false;
    if (error) {
        const QString said = offlineLogin ? AuthManager::instance().cloudNotice().detail : QString();
        *error = said.isEmpty() ? kOfflineSession : said;
    }
    return true;
}

bool SyncManager::pullAllRemote()
{
    if (RestoreHold::isActive()) {
        m_lastSyncError = RestoreHold::message();
        return false;
    }
    if (m_syncInFlight) {
        m_pullPending = true;
        return false;
    }
    // The cloud repair uploads restored data and asks for no pull meanwhile; skipping is
    // what it wants, so the skip is not a failure.
    if (m_pullSuppressed) {
        qInfo() << "[SYNC PULL] skipped while the cloud repair uploads";
        return true;
    }
    if (!m_pullPass) {
        qWarning() << "[SYNC PULL]" << kPullUnavailable;
        m_lastSyncError = kPullUnavailable;
        return false;
    }
    if (cloudSignInRequired(&m_lastSyncError))
        return false;
    m_syncInFlight = true;
    SyncInFlightGuard guard(this, m_syncInFlight, m_pullPending);
    QString error;
    // A pull that wrote nothing but its own note of where it stands (the file quiet for the
    // push before and after it) brought no settings either.
    const auto quietNow = [this] {
        return m_quietMark.isValid()
            && m_quietMark.own == FileChanges::ownChanges(DatabaseManager::instance().database());
    };
    const bool quietBefore = quietNow();
    const bool ok = m_pullPass(&error);
    if (!ok && !error.isEmpty())
        m_lastSyncError = error;
    // The sales whose records here sum to other figures than the server's copy states go
    // out again, so the server's copy ends equal to the devices'.
    PulledFigures::queueMerged();
    PullApply::queueRederivedInstallments();
    // The accounts whose balance it moved go out again, with the figure the devices that are
    // not sent every posting hold their payments to.
    PulledBalances::afterPull(ok);
    // A branch given or a role changed by what the pull brought: what the cloud refused for
    // the user's rights goes once more.
    if (DatabaseManager::instance().isOpen()
        && RefusedResend::afterRightsChange(DatabaseManager::instance().database(), SessionInfo::current().businessId,
                                            true)
               > 0)
        schedulePush();
    // Pulled settings may carry another currency, also from a pass that stopped halfway.
    if (!quietBefore || !quietNow())
        DatabaseManager::instance().reloadCurrency();
    return ok;
}

