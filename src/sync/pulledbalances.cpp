#include "sync/pulledbalances.h"

#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/money/accountserverbalance.h"
#include "data/money/ledgerreach.h"
#include "data/sync/syncoutbox.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>

namespace PulledBalances {

namespace {

struct PullNotes
{
    bool asked = false;    // whether this device's figures are the server's, read once a pull
    bool sets = false;
    QHash<int, QString> stampBefore; // the accounts moved, each with its stamp before the pull moved it
};

PullNotes& notes()
{
    static PullNotes n;
    return n;
}

int& queuedCount()
{
    static int count = 0;
    return count;
}

bool accountHeld(int accountId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT 1 FROM accounts WHERE id=?"));
    q.addBindValue(accountId);
    return q.exec() && q.next();
}

} // namespace

void postingMoving(int accountId)
{
    PullNotes& n = notes();
    if (accountId < 1 || n.stampBefore.contains(accountId))
        return;
    if (!n.asked) {
        n.asked = true;
        n.sets = LedgerReach::setsServerBalance();
    }
    if (!n.sets)
        return;
    n.stampBefore.insert(accountId,
                         AccountServerBalance::stampOf(DatabaseManager::instance().database(), accountId));
}

int afterPull(bool complete)
{
    PullNotes n;
    std::swap(n, notes());
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return 0;
    if (complete)
        AccountServerBalance::settlePulled(dm.database());
    if (dm.isRemoteSyncInProgress())
        return 0;
    int queued = 0;
    // A pulled posting may be of any branch the user reaches, not only the one worked in.
    const SyncOutbox::AsMadeScope followUp;
    for (auto it = n.stampBefore.cbegin(); it != n.stampBefore.cend(); ++it) {
        // Moved and moved back (a posting changed, then taken away) sends nothing, nor does
        // an account the pull took away.
        if (AccountServerBalance::stampOf(dm.database(), it.key()) == it.value() || !accountHeld(it.key()))
            continue;
        if (AccountChart::queueAccountRecord(it.key()))
            ++queued;
        else
            qWarning() << "[SYNC PULL] could not queue the new balance of account" << it.key();
    }
    queuedCount() += queued;
    return queued;
}

int takeQueuedCount()
{
    const int count = queuedCount();
    queuedCount() = 0;
    return count;
}

} // namespace PulledBalances
