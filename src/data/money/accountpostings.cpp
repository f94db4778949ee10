/*
 * Deletes the postings that carry one reference in one branch and queues what other devices need
 * to follow: a deletion record for each posting, then the records of the accounts whose balance
 * moved. The postings and their accounts are read first, because the deleted rows could no longer
 * tell them. An early return after the guard is opened leaves it uncommitted, which undoes the
 * deletion together with its queued records.
 */
#include "data/money/accountpostings.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/money/accountchart.h"
#include "data/settings/permissioncheck.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

using DataErrors::fail;

bool AccountPostings::deleteByReference(const QString& reference, int branchId, QString* err,
                                        QList<int>* affectedAccounts)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return fail(err, QStringLiteral("The database is not open."));
    // A blank reference would match unrelated postings that have none. Trimming serves this check
    // only; the queries match the reference exactly as given.
    if (reference.trimmed().isEmpty())
        return fail(err, QStringLiteral("The postings' reference is missing."));
    if (branchId < 1)
        return fail(err, QStringLiteral("The postings' branch is missing."));

    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, account_id FROM account_transactions WHERE reference=? AND branch_id=? "
                             "ORDER BY id"));
    q.addBindValue(reference);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    QList<int> postings;
    QList<int> accounts;
    while (q.next()) {
        postings.append(q.value(0).toInt());
        // Each account is kept once: postings in accounts 3, 5 and 3 give 3 and 5, so one record
        // is queued for each.
        if (!accounts.contains(q.value(1).toInt()))
            accounts.append(q.value(1).toInt());
    }
    q.finish();
    if (postings.isEmpty())
        return true;

    // The deletion, its deletion records and the new balances commit together.
    TransactionGuard tx(db, QStringLiteral("delete_postings_by_reference"));
    if (!tx.isActive())
        return fail(err, tx.error());
    QStringList syncIds;
    // Asked for while the rows still exist, since the lookup goes by posting id.
    for (int id : std::as_const(postings))
        syncIds.append(dm.accountTransactionSyncId(id));
    q.prepare(QStringLiteral("DELETE FROM account_transactions WHERE reference=? AND branch_id=?"));
    q.addBindValue(reference);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    for (const QString& syncId : std::as_const(syncIds)) {
        if (!dm.queueAccountTransactionDelete(syncId, err))
            return false;
    }
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    // With no set of keys to ask, the account records are queued as well.
    const bool mayRewriteAccounts = !keys || keys->holds(QStringLiteral("accounts.edit"));
    for (int account : std::as_const(accounts)) {
        // A role that may not change the accounts (a cashier's till taking back a record the
        // server refused) sends the postings' deletions alone: they move the balance on every
        // device, and the server would refuse the account's record for good.
        if (!mayRewriteAccounts)
            continue;
        // Queued after the deletion, so that the record is made from the books without these
        // postings.
        if (!AccountChart::queueAccountRecord(account))
            return fail(err, QStringLiteral("Could not queue the account's new balance for sync."));
    }
    if (!tx.commit())
        return fail(err, tx.error());
    // Filled only after the commit, so a failed removal reports no account. The list may already
    // hold accounts from earlier calls; those are kept and not added again.
    if (affectedAccounts) {
        for (int account : std::as_const(accounts)) {
            if (!affectedAccounts->contains(account))
                affectedAccounts->append(account);
        }
    }
    return true;
}
