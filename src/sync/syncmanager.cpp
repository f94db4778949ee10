#include "sync/syncmanager.h"

#include "cloud/apiclient.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/sessioninfo.h"
#include "data/syncoutbox.h"
#include "sync/syncinflightguard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

namespace {

const QString kPullUnavailable =
    QStringLiteral("Downloading changes from the cloud is not available in this version yet.");
const QString kSyncNowUnavailable =
    QStringLiteral("Sync Now is not available in this version yet. Your changes are kept in the "
                   "sync queue.");
const QString kAutoSyncUnavailable =
    QStringLiteral("Automatic sync is not available in this version yet.");

const QString kOfflineSession = QStringLiteral(
    "This device is signed in offline, so it cannot reach vEdizu Cloud. Connect to the internet, "
    "sign out and sign in again with your username/email and password. Your pending changes are "
    "safe and will upload after that.");

} // namespace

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

    m_pushDebounceTimer.setSingleShot(true);
    connect(&m_pushDebounceTimer, &QTimer::timeout, this, &SyncManager::onPushDebounceTimeout);
    m_pullIntervalTimer.setSingleShot(false);
    connect(&m_pullIntervalTimer, &QTimer::timeout, this, &SyncManager::onPullIntervalTimeout);

    SyncOutbox::setRecordQueuedCallback([this] { schedulePush(); });
    TestHooks::addReset([this] { resetForTesting(); });
}

SyncManager::~SyncManager()
{
    SyncOutbox::setRecordQueuedCallback(nullptr);
}

void SyncManager::resetForTesting()
{
    m_pushDebounceTimer.stop();
    m_pullIntervalTimer.stop();
    m_lastUserInput.restart();
    m_autoSyncEnabled = false;
    m_syncInFlight = false;
    m_pullPending = false;
    m_pullSuppressed = false;
    m_pushDebounceBaseMs = 1500;
    m_lastSyncError.clear();
    m_pullPass = nullptr;
}

bool SyncManager::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        m_lastUserInput.restart();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool SyncManager::initialize()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() && !dbm.open())
        return false;
    return dbm.ensureSyncTables() && SyncOutbox::ensureIndexes(dbm.database()) && ensurePushIndexes();
}

void SyncManager::schedulePush()
{
    if (m_autoSyncEnabled)
        m_pushDebounceTimer.start(m_pushDebounceBaseMs);
}

void SyncManager::requestPush()
{
    schedulePush();
}

bool SyncManager::cloudSignInRequired(QString* error)
{
    const ApiClient& api = ApiClient::instance();
    if (!api.isConfigured())
        return false;
    if (SessionInfo::current().usesBusinessApi() && api.isLoggedIn())
        return false;
    if (error)
        *error = kOfflineSession;
    return true;
}

bool SyncManager::syncNow()
{
    qWarning() << "[SYNC]" << kSyncNowUnavailable;
    m_lastSyncError = kSyncNowUnavailable;
    return false;
}

bool SyncManager::pullAllRemote()
{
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
    const bool ok = m_pullPass(&error);
    if (!ok && !error.isEmpty())
        m_lastSyncError = error;
    // Pulled settings may carry another currency, also from a pass that stopped halfway.
    DatabaseManager::instance().reloadCurrency();
    return ok;
}

void SyncManager::startAutoSync(int pushDebounceMs, int pullIntervalMs)
{
    Q_UNUSED(pushDebounceMs)
    Q_UNUSED(pullIntervalMs)
    qWarning() << "[SYNC]" << kAutoSyncUnavailable;
    m_lastSyncError = kAutoSyncUnavailable;
}

void SyncManager::stopAutoSync()
{
    m_autoSyncEnabled = false;
    m_pushDebounceTimer.stop();
    m_pullIntervalTimer.stop();
}

void SyncManager::onPushDebounceTimeout()
{
    pushPendingOnly();
}

void SyncManager::onPullIntervalTimeout()
{
    pushPendingOnly();
    pullAllRemote();
}
