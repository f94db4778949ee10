/*
 * Fills a set of callbacks that forward to the sync manager and gives them to AuthManager, which
 * can then drive syncing through them.
 */
#include "sync/sessionsyncbinding.h"

#include "auth/authmanager.h"
#include "sync/syncmanager.h"

namespace SessionSyncBinding {

void install()
{
    // Copied by value into each lambda, since they may run after install() returns, when a
    // reference to this local would dangle.
    SyncManager* sync = &SyncManager::instance();
    SessionSyncHooks hooks;
    hooks.startAutoSync = [sync](int pushDebounceMs, int pullIntervalMs) {
        sync->startAutoSync(pushDebounceMs, pullIntervalMs);
    };
    hooks.stopAutoSync = [sync] { sync->stopAutoSync(); };
    hooks.pullAllRemote = [sync] { return sync->pullAllRemote(); };
    hooks.pushPendingOnly = [sync] { return sync->pushPendingOnly(); };
    hooks.deviceState = [sync](const QString& deviceKey, const QString& businessId) {
        return sync->getDeviceState(deviceKey, businessId);
    };
    // Comes last: the move leaves nothing to rely on in `hooks`.
    AuthManager::instance().setSyncHooks(std::move(hooks));
}

} // namespace SessionSyncBinding
