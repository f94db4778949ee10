#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// What the session needs of services that sit above it: the sync engine starts, stops and
// runs synchronisation and knows the device's sync state; the backup service disconnects
// the Google Drive account at sign-out. Those services install their entry points into
// AuthManager when they start (the sync engine through SessionSyncBinding). A hook that is
// not installed does nothing and reports false or an empty state, so a session without a
// sync engine never pretends that anything was synchronised.
struct SessionSyncHooks
{
    std::function<void(int pushDebounceMs, int pullIntervalMs)> startAutoSync;
    std::function<void()> stopAutoSync;
    std::function<bool()> pullAllRemote;
    std::function<bool()> pushPendingOnly;
    // The sync-state row of a device key and business ("last_sync_time" empty until the
    // device completed a synchronisation), or an empty map.
    std::function<QVariantMap(const QString& deviceKey, const QString& businessId)> deviceState;
};

using DriveDisconnectHook = std::function<void()>;
