#pragma once

#include <QMetaObject>

#include "sync/syncmanager.h"

// Held by every push, pull and sync cycle for its whole run. The caller tests and sets
// the in-flight flag itself; the guard clears it on every way out and then posts the one
// pull that was asked for meanwhile, so it runs after the current call chain returned.
class SyncInFlightGuard
{
public:
    SyncInFlightGuard(SyncManager* manager, bool& inFlight, bool& pullPending)
        : m_manager(manager)
        , m_inFlight(inFlight)
        , m_pullPending(pullPending)
    {
    }

    ~SyncInFlightGuard()
    {
        m_inFlight = false;
        if (!m_pullPending)
            return;
        m_pullPending = false;
        SyncManager* manager = m_manager;
        QMetaObject::invokeMethod(
            manager, [manager] { manager->pullAllRemote(); }, Qt::QueuedConnection);
    }

    SyncInFlightGuard(const SyncInFlightGuard&) = delete;
    SyncInFlightGuard& operator=(const SyncInFlightGuard&) = delete;

private:
    SyncManager* m_manager;
    bool& m_inFlight;
    bool& m_pullPending;
};
