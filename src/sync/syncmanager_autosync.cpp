#include "sync/syncmanager.h"

#include "auth/authmanager.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "sync/aftersync.h"
#include "sync/uploadjob.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

// Automatic sync: a debounced push after every queued change, retried with a growing delay
// while it fails, and a pull on its own timer that waits while the user is busy.

namespace {

const int kMinPushDebounceMs = 500;
const int kMinPullIntervalMs = 30000;
const int kFirstRetryMs = 5000;
const int kMaxRetryMs = 120000;
const int kPullWaitMs = 15000;
const qint64 kRecentInputMs = 9999;
const int kMaxInputDeferrals = 20;

class QtAutoSyncClock final : public AutoSyncClock
{
public:
    QtAutoSyncClock()
    {
        m_push.setSingleShot(true);
        m_pull.setSingleShot(true);
    }

    void setHandlers(std::function<void()> pushTimeout, std::function<void()> pullTimeout) override
    {
        QObject::disconnect(&m_push, nullptr, nullptr, nullptr);
        QObject::disconnect(&m_pull, nullptr, nullptr, nullptr);
        QObject::connect(&m_push, &QTimer::timeout, std::move(pushTimeout));
        QObject::connect(&m_pull, &QTimer::timeout, std::move(pullTimeout));
    }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void startPushTimer(int ms) override { m_push.start(ms); }
    void stopPushTimer() override { m_push.stop(); }
    bool pushTimerActive() const override { return m_push.isActive(); }
    void startPullTimer(int ms) override { m_pull.start(ms); }
    void stopPullTimer() override { m_pull.stop(); }
    void post(std::function<void()> task) override
    {
        QTimer::singleShot(0, &m_push, std::move(task));
    }

private:
    QTimer m_push;
    QTimer m_pull;
};

} // namespace

AutoSyncClock& SyncManager::clock() const
{
    return *m_clock;
}

void SyncManager::setAutoSyncClock(AutoSyncClock* clock)
{
    if (m_clock)
        m_clock->setHandlers({}, {});
    if (!clock) {
        if (!m_qtClock)
            m_qtClock = std::make_unique<QtAutoSyncClock>();
        clock = m_qtClock.get();
    }
    m_clock = clock;
    m_clock->setHandlers([this] { onPushDebounceTimeout(); }, [this] { onPullIntervalTimeout(); });
}

bool SyncManager::isPushScheduled() const
{
    return clock().pushTimerActive();
}

void SyncManager::noteUserInput()
{
    m_lastUserInput.restart();
    m_lastInputAtMs = clock().nowMs();
}

void SyncManager::startAutoSync(int pushDebounceMs, int pullIntervalMs)
{
    if (m_autoSyncEnabled)
        return;
    const SessionInfo& session = SessionInfo::current();
    qWarning() << "startAutoSync provider =" << session.provider << "business =" << session.businessId;
    // The engine's tables and the push's indexes on the file now open: at start-up the
    // engine was readied on the file opened before the sign-in chose the business's own, and
    // left to the first push their indexes would be built over all it has queued by then (a
    // product import of thousands held the window half a second).
    if (!initialize())
        qWarning() << "[SYNC] the sync tables of the open database could not be prepared.";
    m_autoSyncEnabled = true;
    m_initialAutoSyncPending = true;
    m_pushDebounceBaseMs = std::max(kMinPushDebounceMs, pushDebounceMs);
    m_pullIntervalMs = std::max(kMinPullIntervalMs, pullIntervalMs);
    clock().startPullTimer(m_pullIntervalMs);
    if (!session.usesBusinessApi())
        schedulePush();
    clock().post([this] { runInitialAutoSync(); });
    qInfo() << "Auto sync started. push debounce =" << m_pushDebounceBaseMs << "ms; periodic pull ="
            << m_pullIntervalMs << "ms.";
}

void SyncManager::runInitialAutoSync()
{
    if (!m_autoSyncEnabled)
        return;
    // The window is painted before anything of the first sync runs.
    if (m_holdAutoSync) {
        m_heldAutoSync = true;
        return;
    }
    if (SessionInfo::current().usesBusinessApi()) {
        const bool ok = syncNow();
        emit autoSyncStarted();
        if (!isUploadJobRunning())
            emit autoSyncFinished(ok, ok ? QStringLiteral("Initial vEdizu push + pull complete")
                                         : QStringLiteral("Initial vEdizu sync failed"));
        if (m_autoSyncEnabled)
            clock().startPullTimer(m_pullIntervalMs);
        return;
    }
    onPullIntervalTimeout();
}

void SyncManager::stopAutoSync()
{
    m_autoSyncEnabled = false;
    m_initialAutoSyncPending = false;
    clock().stopPushTimer();
    clock().stopPullTimer();
}

void SyncManager::onPushDebounceTimeout()
{
    if (!m_autoSyncEnabled)
        return;
    AuthManager& auth = AuthManager::instance();
    if (auth.isOfflineMode() && !auth.tryReconnectOnlineSession()) {
        emit autoSyncFinished(false, QStringLiteral("Offline; pending changes are saved and will retry automatically."));
        return;
    }
    if (m_syncInFlight) {
        clock().startPushTimer(m_pushDebounceBaseMs);
        return;
    }
    if (m_initialAutoSyncPending) {
        m_initialAutoSyncPending = false;
        emit autoSyncStarted();
    }
    const bool ok = pushPendingOnly();
    emit autoSyncFinished(ok, ok ? QStringLiteral("Push complete") : QStringLiteral("Push failed or empty"));
    if (ok) {
        m_pushRetryDelayMs = 0;
        return;
    }
    if (!m_autoSyncEnabled || pendingRecords(1).isEmpty())
        return;
    m_pushRetryDelayMs = m_pushRetryDelayMs == 0 ? kFirstRetryMs : std::min(m_pushRetryDelayMs * 2, kMaxRetryMs);
    clock().startPushTimer(m_pushRetryDelayMs);
}

QString SyncManager::quietSession()
{
    // The passes queue what the signed-in user may change: another user of the business
    // (another role) looks at the file afresh.
    const SessionInfo& session = SessionInfo::current();
    return session.businessId + QLatin1Char('|') + session.role;
}

bool SyncManager::nothingToPushSinceQuietPush() const
{
    if (!m_quietMark.isValid() || m_quietSession != quietSession() || m_uploadJob->isRunning()
        || !DatabaseManager::instance().isOpen())
        return false;
    return FileChanges::now(DatabaseManager::instance().database()) == m_quietMark;
}

void SyncManager::scheduleNextPull(int ms)
{
    if (m_autoSyncEnabled)
        clock().startPullTimer(ms > 0 ? ms : m_pullIntervalMs);
}

void SyncManager::onPullIntervalTimeout()
{
    if (!m_autoSyncEnabled)
        return;
    const bool modalOpen = m_modalProbe && m_modalProbe();
    const bool typing = m_lastInputAtMs >= 0 && clock().nowMs() - m_lastInputAtMs <= kRecentInputMs;
    if (modalOpen || (typing && m_pullDeferrals < kMaxInputDeferrals)) {
        if (!modalOpen)
            ++m_pullDeferrals;
        scheduleNextPull(kPullWaitMs);
        return;
    }
    m_pullDeferrals = 0;
    if (m_syncInFlight) {
        scheduleNextPull(kPullWaitMs);
        return;
    }
    if (m_initialAutoSyncPending) {
        m_initialAutoSyncPending = false;
        emit autoSyncStarted();
    }
    AuthManager& auth = AuthManager::instance();
    if (auth.isOfflineMode() && !auth.tryReconnectOnlineSession()) {
        emit autoSyncFinished(false, QStringLiteral("Offline; cloud sync will retry automatically."));
    } else {
        // Nothing written since a push left nothing waiting: nothing to push, and nothing of
        // the file is read for it.
        const bool pushOk = nothingToPushSinceQuietPush() || pushPendingOnly();
        const bool pullOk = pullAllRemote();
        if (pullOk)
            AfterSync::run();
        emit autoSyncFinished(pushOk && pullOk,
                              pushOk && pullOk
                                  ? QStringLiteral("Background push + pull complete")
                                  : QStringLiteral("Background push or pull failed; pending records will be retried"));
    }
    scheduleNextPull(-1);
}
