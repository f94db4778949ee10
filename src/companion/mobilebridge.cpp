#include "companion/mobilebridge.h"

#include "query/mobilequery.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge_p.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/syncmanager.h"

namespace {

// The status tile shows "9999+"-sized numbers at most; counting stops there, so reading
// the property costs the same on a device that was offline for a month.
constexpr int kPendingCountCap = 10000;

MobileSync::Run& mobileSyncRunSlot()
{
    static MobileSync::Run slot;
    return slot;
}

// Lets a host construct the facade through the meta-type system.
const int kMobileBridgeRegistered = qRegisterMetaType<MobileBridge*>("MobileBridge*");

} // namespace

namespace MobileSync {

bool run(QString* error)
{
    if (mobileSyncRunSlot())
        return mobileSyncRunSlot()(error);
    SyncManager& sync = SyncManager::instance();
    const bool ok = sync.syncNow();
    if (error)
        *error = sync.lastSyncError();
    return ok;
}

void setRun(Run run)
{
    mobileSyncRunSlot() = std::move(run);
}

QString queueSettingsWarning(const QString& queueFailure)
{
    AuthManager& auth = AuthManager::instance();
    return auth.queueCurrentBusinessSettings(false) ? QString() : queueFailure.arg(auth.lastError());
}

} // namespace MobileSync

MobileBridge::MobileBridge(QObject* parent)
    : QObject(parent)
    , m_syncStatus(QStringLiteral("offline"))
{
    Q_UNUSED(kMobileBridgeRegistered)
    connect(&BranchContext::instance(), &BranchContext::branchChanged, this, &MobileBridge::branchSettingsChanged);
    SyncManager& sync = SyncManager::instance();
    connect(&sync, &SyncManager::autoSyncFinished, this, &MobileBridge::onSyncFinished);
    connect(&sync, &SyncManager::autoSyncStarted, this, [this] { setSyncStatus(QStringLiteral("syncing")); });
    AuthManager& auth = AuthManager::instance();
    connect(&auth, &AuthManager::sessionChanged, this, &MobileBridge::stateChanged);
    if (auth.isLoggedIn())
        m_syncStatus = auth.isOfflineMode() ? QStringLiteral("offline") : QStringLiteral("online");
}

// A live scan ends with its bridge: the frame connection goes, and a decode still running
// reports to a watcher that dies with the bridge, so nothing calls back into it.
MobileBridge::~MobileBridge()
{
    stopLiveScan();
}

void MobileBridge::setError(const QString& error)
{
    m_lastError = error;
    emit errorChanged();
}

bool MobileBridge::inFinancialBranch()
{
    QString error;
    if (MobileQuery::financialWriteBranch(&error) > 0)
        return true;
    setError(error);
    return false;
}

void MobileBridge::setSyncStatus(const QString& status)
{
    m_syncStatus = status;
    emit syncStatusChanged();
}

QVariantList MobileBridge::rowsToList(const QList<QVariantMap>& rows) const
{
    QVariantList list;
    list.reserve(rows.size());
    for (const QVariantMap& row : rows)
        list.append(row);
    return list;
}

bool MobileBridge::isLoggedIn() const
{
    return AuthManager::instance().isLoggedIn();
}

bool MobileBridge::isOffline() const
{
    return AuthManager::instance().isOfflineMode();
}

QString MobileBridge::displayName() const
{
    return AuthManager::instance().displayName();
}

QString MobileBridge::email() const
{
    return AuthManager::instance().email();
}

QString MobileBridge::businessId() const
{
    return AuthManager::instance().businessId();
}

QString MobileBridge::roleName() const
{
    const QString loaded = RoleManager::instance().roleName();
    return loaded.isEmpty() ? AuthManager::instance().roleName() : loaded;
}

bool MobileBridge::needsBusinessSetup() const
{
    return AuthManager::instance().needsBusinessSetup();
}

QString MobileBridge::currency() const
{
    const DatabaseManager& dm = DatabaseManager::instance();
    return dm.branchSetting(QStringLiteral("currency"), dm.currencySymbol(), 0);
}

QString MobileBridge::modulePermission(const QString& module) const
{
    return RoleManager::instance().canViewModule(module) ? QStringLiteral("view") : QStringLiteral("hidden");
}

int MobileBridge::pendingSyncCount() const
{
    if (!DatabaseManager::instance().isOpen())
        return 0;
    // The session business's waiting rows only: rows of another business on this device
    // are never pushed by this session.
    return std::max(0, SyncManager::instance().pendingCount(kPendingCountCap));
}
