#pragma once

#include "data/databasemanager.h"

// Raised while pulled or remote records are written locally: the data layer queues
// nothing back to the cloud, and the outbox lets records of another accessible branch
// through. Scopes nest; each puts back the value it found.
class RemoteSyncScope
{
public:
    RemoteSyncScope()
        : m_previous(DatabaseManager::instance().isRemoteSyncInProgress())
    {
        DatabaseManager::instance().setRemoteSyncInProgress(true);
    }
    ~RemoteSyncScope() { DatabaseManager::instance().setRemoteSyncInProgress(m_previous); }

    RemoteSyncScope(const RemoteSyncScope&) = delete;
    RemoteSyncScope& operator=(const RemoteSyncScope&) = delete;

private:
    bool m_previous;
};
