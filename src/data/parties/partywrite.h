#pragma once

#include "data/databasemanager.h"
#include "data/transactionguard.h"

#include <optional>

// The start and the end of every customer, device and technician write. The start needs
// the database open, a branch the user may write to (any branch while pulled records are
// applied) and the transaction begun; when one is missing nothing is begun and lastError()
// says why (it is left alone when the database is closed). The end commits, a failed
// commit reported through lastError() and databaseError. Internal to src/data.
class PartyWrite
{
public:
    explicit PartyWrite(DatabaseManager& dm, int* branchId = nullptr)
        : m_dm(dm)
    {
        if (!dm.isOpen())
            return;
        QString err;
        if (!dm.selectedBranchForWrite(branchId, &err)) {
            dm.setLastError(err);
            return;
        }
        m_guard.emplace(dm.database());
        if (!m_guard->isActive()) {
            dm.setLastError(m_guard->error());
            m_guard.reset();
        }
    }

    bool started() const { return m_guard.has_value(); }

    bool commit()
    {
        if (m_guard && m_guard->commit())
            return true;
        if (m_guard)
            m_dm.setLastError(m_guard->error());
        emit m_dm.databaseError(m_dm.lastError());
        return false;
    }

private:
    DatabaseManager& m_dm;
    std::optional<TransactionGuard> m_guard;
};
