/*
 * Runs the companion's sync on request, takes in sync results reported to it, and handles the
 * choice of branch. syncNow and onSyncFinished both write m_syncStatus and m_lastSyncAt and then
 * emit signals. The branch methods lean on BranchContext and emit stateChanged only after it has
 * accepted a change.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilebridge_p.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/syncmanager.h"

#include <QDateTime>

namespace {

QString companionSyncStamp()
{
    // Local time meant for reading: day first, 24-hour clock, no seconds or zone, so these texts
    // do not sort by time.
    return QDateTime::currentDateTime().toString(QStringLiteral("dd MMM yyyy  hh:mm"));
}

} // namespace

bool MobileBridge::syncNow()
{
    // Sign-in is tested before the connection, so a signed-out user who is also offline is told to
    // sign in and the status stays as it was.
    if (!isLoggedIn()) {
        setError(QStringLiteral("Please sign in first."));
        return false;
    }
    if (isOffline()) {
        setError(QStringLiteral("You are offline. Changes are saved locally and will sync when you are online."));
        setSyncStatus(QStringLiteral("offline"));
        return false;
    }
    setSyncStatus(QStringLiteral("syncing"));
    QString error;
    if (MobileSync::run(&error)) {
        // Both members are set before the first signal, so a directly connected slot that reads
        // them sees the finished state.
        m_lastSyncAt = companionSyncStamp();
        m_syncStatus = QStringLiteral("online");
        emit currencyChanged();
        emit stateChanged();
        emit syncStatusChanged();
        return true;
    }
    // Another sync holds the engine: this one is not a failure, the other one reports.
    if (error.contains(QLatin1String("already"), Qt::CaseInsensitive)) {
        // This branch rests on the word "already" in the error text, in any letter case, so the
        // wording of MobileSync::run matters here.
        setSyncStatus(QStringLiteral("syncing"));
        return false;
    }
    setError(error.isEmpty() ? QStringLiteral("Sync failed.") : error);
    m_syncStatus = QStringLiteral("error");
    emit syncStatusChanged();
    emit dataSynced();
    return false;
}

void MobileBridge::onSyncFinished(bool success, const QString& message)
{
    if (success) {
        m_lastSyncAt = companionSyncStamp();
        m_syncStatus = QStringLiteral("online");
        emit currencyChanged();
        emit stateChanged();
    } else {
        // The status becomes "error" even without a message; syncNow fills in "Sync failed." in
        // that case, this slot does not.
        m_syncStatus = QStringLiteral("error");
        if (!message.isEmpty())
            setError(message);
        emit dataSynced();
    }
    emit syncStatusChanged();
}

QVariantList MobileBridge::branchesList(bool activeOnly)
{
    const QList<QVariantMap> source = activeOnly ? BranchContext::instance().accessibleBranches()
                                                 : DatabaseManager::instance().getBranches(false);
    QVariantList list;
    list.reserve(source.size());
    for (QVariantMap branch : source) {
        const QVariant isMain = branch.value(QStringLiteral("is_main"));
        branch.insert(QStringLiteral("id"), branch.value(QStringLiteral("id")).toInt());
        // Accepts a number, a bool or text: 1, true and "1" give true, while 0, "0", "false" and a
        // missing value give false.
        branch.insert(QStringLiteral("is_main"), isMain.toInt() == 1 || isMain.toBool());
        list.append(branch);
    }
    return list;
}

int MobileBridge::currentBranchId() const
{
    return BranchContext::instance().branchId();
}

bool MobileBridge::setCurrentBranchId(int branchId)
{
    if (!BranchContext::instance().setCurrentBranch(branchId))
        return false;
    SyncManager::instance().refreshBranchSettings();
    emit stateChanged();
    return true;
}

bool MobileBridge::isMultiBranchEnabled() const
{
    return !BranchContext::instance().isSingleBranchMode();
}

bool MobileBridge::canSelectAllBranches() const
{
    return RoleManager::instance().isAdminLike();
}

bool MobileBridge::setAllBranchesMode(bool enabled)
{
    // Only switching on is restricted; switching off skips both tests, so a user who is no longer
    // admin-like can still leave the mode.
    if (enabled && (!canSelectAllBranches() || !isMultiBranchEnabled()))
        return false;
    if (!BranchContext::instance().setAllBranchesMode(enabled))
        return false;
    emit stateChanged();
    return true;
}

bool MobileBridge::isAllBranchesMode() const
{
    return BranchContext::instance().isAllBranches() && canSelectAllBranches();
}
