// Pulled money accounts, account transactions, expenses and fixed assets. Accounts and
// transactions travel under their sync id (`firestore_id`); a local record saved before it
// had one is adopted instead of duplicated. A record whose deletion on this device still
// waits in the outbox is not brought back.

#include "data/money/accountserverbalance.h"
#include "data/money/postingowner.h"
#include "data/sync/serverknown.h"
#include "data/transactionguard.h"
#include "sync/pulledundos.h"
#include "sync/pullapply_support.h"
#include "sync/pulledbalances.h"
#include "sync/pulledfigures.h"
#include "sync/pullchecks.h"
#include "sync/refusedrecords.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QDebug>

#include <cmath>

namespace PullApply {

namespace {

bool pendingLocalDelete(const QString& syncId, const QStringList& types)
{
    if (syncId.isEmpty())
        return false;
    static const QString waiting = QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_id=? AND operation='delete' "
                                                  "AND %1 AND record_type IN (?,?) LIMIT 1")
                                       .arg(RefusedRecords::stillGoesSql());
    return scalar(waiting, {syncId, types.value(0), types.value(1)}).isValid();
}

// The local account of a sync id, in any branch: the id travels with the account.
int accountBySyncId(const QString& syncId)
{
    if (syncId.isEmpty())
        return 0;
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? LIMIT 1"), {syncId}).toInt();
}

// The payment link the posting's own device wrote with it (the document or the party it
// paid, its amount and account), written here too so the payment histories, the party
// payments list and the reads of what a payment paid find the same postings on every
// device; kept in step when the posting moves. A posting that pays no document or party
// has none, as where it was made.
bool pulledPostingLinked(const QString& syncId, const QVariantMap& row, QString* error)
{
    const int local = scalar(QStringLiteral("SELECT id FROM account_transactions WHERE firestore_id=?"), {syncId}).toInt();
    if (local < 1)
        return true;
    const double amount = std::fabs(row.value(QStringLiteral("credit")).toDouble() - row.value(QStringLiteral("debit")).toDouble());
    const QString reference = row.value(QStringLiteral("reference")).toString();
    if (scalar(QStringLiteral("SELECT 1 FROM payment_links WHERE transaction_id=? LIMIT 1"), {local}).isValid())
        return run(QStringLiteral("UPDATE payment_links SET pay_ref=?, amount=?, account_id=? WHERE transaction_id=?"),
                   {reference, amount, row.value(QStringLiteral("account_id")), local}, error);
    if (row.value(QStringLiteral("branch_id")).toInt() <= 0)
        return true;
    // Read as the making device read it, whatever branch this device is looking at.
    const QString paid = PostingOwner::of(db(), reference, row.value(QStringLiteral("type")).toString())
                             .value(QStringLiteral("invoice_id"))
                             .toString();
    if (paid.isEmpty())
        return true;
    return run(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, account_id, "
                              "transaction_id) VALUES (?,?,?,?,?,?,?)"),
               {reference, paid, amount, row.value(QStringLiteral("type")).toString(),
                row.value(QStringLiteral("description")).toString(), row.value(QStringLiteral("account_id")), local},
               error);
}

} // namespace

RowResult applyAccountTransaction(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString syncId = text(row, "firestore_id");
    const QString number = text(row, "account_number");
    const QString name = text(row, "account_name");
    const QString accountSyncId = text(row, "account_firestore_id");
    const QString accountIdText = text(row, "account_id");
    if (pendingLocalDelete(syncId, {QStringLiteral("account_transactions"), QStringLiteral("account_transaction")}))
        return RowResult::Applied;
    if (syncId.isEmpty() || (number.isEmpty() && name.isEmpty() && accountSyncId.isEmpty())) {
        ctx.syncError = QStringLiteral("Account transaction is missing its document ID or stable account reference.");
        return RowResult::NotApplied;
    }
    // The account's own sync id first; its number or name only inside the row's branch,
    // where two branches may each keep a "Cash" account of their own.
    int account = accountBySyncId(accountSyncId);
    if (account < 1 && accountIdText != accountSyncId)
        account = accountBySyncId(accountIdText);
    int rowBranch = row.value(QStringLiteral("branch_id")).toInt();
    if (rowBranch < 1) {
        // A posting that names no branch can only mean the one branch of a one-branch shop.
        const PullFrame::BranchDirectory& dir = PullFrame::branchDirectory();
        if (dir.live.size() == 1)
            rowBranch = dir.live.first();
    }
    if (account < 1 && rowBranch > 0 && !number.isEmpty() && number != QLatin1String("0"))
        account = scalar(QStringLiteral("SELECT id FROM accounts WHERE account_number=? AND branch_id=? LIMIT 1"),
                         {number, rowBranch})
                      .toInt();
    if (account < 1 && rowBranch > 0 && !name.isEmpty())
        account = scalar(QStringLiteral("SELECT id FROM accounts WHERE LOWER(TRIM(name))=LOWER(?) AND branch_id=? LIMIT 1"),
                         {name, rowBranch})
                      .toInt();
    if (account < 1) {
        ctx.syncError = QStringLiteral("Account transaction %1 references an account that was not pulled (account "
                                       "'%2', ref '%3').")
                            .arg(syncId, name, accountSyncId);
        return RowResult::NotApplied;
    }

    // The same undo as one this device made under another identity stands here already.
    if (PulledUndos::reversalHere(db(), syncId, text(row, "type"), text(row, "reference"), account,
                                  row.value(QStringLiteral("description")).toString(),
                                  row.value(QStringLiteral("debit")).toDouble(), row.value(QStringLiteral("credit")).toDouble()))
        return RowResult::Applied;
    row.insert(QStringLiteral("firestore_id"), syncId);
    row.insert(QStringLiteral("account_id"), account);
    const QVariant accountBranch = scalar(QStringLiteral("SELECT branch_id FROM accounts WHERE id=?"), {account});
    if (accountBranch.toInt() > 0)
        row.insert(QStringLiteral("branch_id"), accountBranch.toInt());
    const double debit = row.value(QStringLiteral("debit")).toDouble();
    const double credit = row.value(QStringLiteral("credit")).toDouble();
    row.insert(QStringLiteral("debit"), debit);
    row.insert(QStringLiteral("credit"), credit);
    if (text(row, "transaction_time").isEmpty())
        row.insert(QStringLiteral("transaction_time"),
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    // The kept sums hold whole millionths in 64-bit integers: a posting that would carry its
    // account's sum or the ledger's total past them is refused, never wrapped around.
    {
        const double net = credit - debit;
        const double accountSum =
            scalar(QStringLiteral("SELECT net_micro FROM account_branch_sums WHERE account_id=? AND branch_id=?"),
                   {account, row.value(QStringLiteral("branch_id")).toInt()})
                .toDouble()
            / 1e6;
        const double ledgerSum = scalar(QStringLiteral("SELECT net_micro FROM account_sums_check WHERE id=1"), {}).toDouble() / 1e6;
        if (std::fabs(accountSum + net) > PullChecks::kLargestKeptSum
            || std::fabs(ledgerSum + net) > PullChecks::kLargestKeptSum) {
            ctx.syncError = QStringLiteral("Refused a pulled account transaction %1: it would carry the account's "
                                           "balance past the largest sum this program keeps.")
                                .arg(syncId);
            return RowResult::NotApplied;
        }
    }

    const auto failed = [&] {
        ctx.syncError = QStringLiteral("Account transaction %1 could not be applied locally: %2").arg(syncId, ctx.rowError);
        qWarning() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    };
    // The document store hands every posting in again at each pull: an unchanged one is
    // not written, so the sums and balance triggers only run for real changes.
    if (storedRowMatches(QStringLiteral("account_transactions"), QStringLiteral("firestore_id"), syncId, row))
        return RowResult::Applied;
    TransactionGuard tx(db());
    if (!tx.isActive()) {
        ctx.rowError = tx.error();
        return failed();
    }
    // Adoption: the same posting saved here before it had a sync id. Only rows without one
    // are read (a partial index holds just those), and a reference through its own index.
    if (!scalar(QStringLiteral("SELECT 1 FROM account_transactions WHERE firestore_id=? LIMIT 1"), {syncId}).isValid()) {
        const QString reference = row.value(QStringLiteral("reference")).toString();
        const QString referenceTest =
            reference.isEmpty() ? QStringLiteral("(reference IS NULL OR reference='')") : QStringLiteral("reference=?");
        QVariantList binds{account, row.value(QStringLiteral("type")).toString(), debit, credit};
        if (!reference.isEmpty())
            binds << reference;
        binds << row.value(QStringLiteral("transaction_time")).toString().left(16);
        const QVariant local = scalar(
            QStringLiteral("SELECT id FROM account_transactions WHERE account_id=? "
                           "AND (firestore_id IS NULL OR firestore_id='') AND COALESCE(type,'')=? "
                           "AND ABS(COALESCE(debit,0)-?)<0.005 AND ABS(COALESCE(credit,0)-?)<0.005 AND %1 "
                           "AND substr(COALESCE(transaction_time,''),1,16)=? ORDER BY id LIMIT 1")
                .arg(referenceTest),
            binds);
        if (local.isValid()
            && !run(QStringLiteral("UPDATE account_transactions SET firestore_id=? WHERE id=?"), {syncId, local},
                    &ctx.rowError))
            return failed();
    }
    // What the posting named here, so the document it paid is put right too when it moved.
    QString oldReference;
    QString oldType;
    bool existed = false;
    {
        QSqlQuery before(db());
        before.prepare(QStringLiteral("SELECT COALESCE(reference,''), COALESCE(type,''), account_id "
                                      "FROM account_transactions WHERE firestore_id=?"));
        before.addBindValue(syncId);
        if (before.exec() && before.next()) {
            existed = true;
            oldReference = before.value(0).toString();
            oldType = before.value(1).toString();
            PulledBalances::postingMoving(before.value(2).toInt());
        }
    }
    // The balances it moves go out again from a device whose figures the server keeps.
    PulledBalances::postingMoving(account);
    if (!upsert(QStringLiteral("account_transactions"), QStringLiteral("firestore_id"), syncId, row, &ctx.rowError))
        return failed();
    if (!pulledPostingLinked(syncId, row, &ctx.rowError))
        return failed();
    PulledFigures::postingWritten(oldReference, oldType, existed, row.value(QStringLiteral("reference")).toString(),
                                  row.value(QStringLiteral("type")).toString());
    if (!tx.commit()) {
        ctx.rowError = tx.error();
        return failed();
    }
    return RowResult::Applied;
}

RowResult applyAccount(RowContext& ctx)
{
    const QVariantMap& row = ctx.row;
    const QString name = text(row, "name");
    const QString number = text(row, "account_number");
    const QString syncId = text(row, "firestore_id");
    if (name.isEmpty())
        return RowResult::PassedOver;
    if (pendingLocalDelete(syncId, {QStringLiteral("accounts"), QStringLiteral("account")}))
        return RowResult::PassedOver;
    int account = accountBySyncId(syncId);
    int branch = row.value(QStringLiteral("branch_id")).toInt();
    if (branch < 1) {
        // An account that names no branch can only mean the one branch of a one-branch
        // shop; in a shop of several, a known account stays where it is and an unknown
        // one waits, as nothing says which branch it belongs to.
        const PullFrame::BranchDirectory& dir = PullFrame::branchDirectory();
        if (dir.live.size() == 1)
            branch = dir.live.first();
        else if (account < 1) {
            ctx.syncError = QStringLiteral("Account '%1' names no branch; it is applied when its branch is known.")
                                .arg(name);
            return RowResult::NotApplied;
        }
    }
    if (account < 1) {
        const QString unsynced = QStringLiteral("(firestore_id IS NULL OR TRIM(firestore_id)='')");
        if (!number.isEmpty() && number != QLatin1String("0"))
            account = scalar(QStringLiteral("SELECT id FROM accounts WHERE account_number=? AND branch_id=? AND %1 LIMIT 1")
                                 .arg(unsynced),
                             {number, branch})
                          .toInt();
        else
            account = scalar(QStringLiteral("SELECT id FROM accounts WHERE LOWER(name)=LOWER(?) AND branch_id=? AND %1 LIMIT 1")
                                 .arg(unsynced),
                             {name, branch})
                          .toInt();
    }
    QVariantMap values{{QStringLiteral("name"), name},
                       {QStringLiteral("account_type"), row.value(QStringLiteral("account_type")).toString()},
                       {QStringLiteral("sub_type"), row.value(QStringLiteral("sub_type")).toString()},
                       {QStringLiteral("account_number"), number},
                       {QStringLiteral("note"), row.value(QStringLiteral("note")).toString()},
                       {QStringLiteral("is_closed"), row.value(QStringLiteral("is_closed")).toInt()},
                       {QStringLiteral("added_by"), row.value(QStringLiteral("added_by")).toString()},
                       {QStringLiteral("firestore_id"), syncId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(syncId)},
                       {QStringLiteral("branch_id"), branch}};
    if (branch < 1)
        values.remove(QStringLiteral("branch_id"));
    QString error;
    // What the server sent is known there: a posting made here need not send it back. The
    // balance it keeps on the account is what a device short of some postings holds its
    // payments to.
    if (account > 0) {
        if (updateRow(QStringLiteral("accounts"), values, QStringLiteral("id"), account, &error)) {
            ServerKnown::mark(db(), QStringLiteral("accounts"), syncId);
            AccountServerBalance::noteCopy(db(), account, row);
            return RowResult::Applied;
        }
        ctx.syncError = QStringLiteral("Account '%1' could not be updated: %2").arg(name, error);
        return RowResult::NotApplied;
    }
    if (insertRow(QStringLiteral("accounts"), values, &error)) {
        ServerKnown::mark(db(), QStringLiteral("accounts"), syncId);
        const int inserted = syncId.isEmpty() ? 0 : accountBySyncId(syncId);
        AccountServerBalance::noteCopy(db(), inserted, row);
        return RowResult::Applied;
    }
    ctx.syncError = QStringLiteral("Account '%1' could not be inserted: %2").arg(name, error);
    return RowResult::NotApplied;
}

RowResult applyExpense(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString syncId = text(row, "firestore_id");
    if (syncId.isEmpty())
        return RowResult::PassedOver;
    if (!row.contains(QStringLiteral("branch_id"))) {
        ctx.syncError = QStringLiteral("Expense %1 has no branch ownership in its sync payload.").arg(syncId);
        return RowResult::NotApplied;
    }
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COALESCE(branch_id,0) FROM expenses WHERE firestore_id=? LIMIT 1"));
    q.addBindValue(syncId);
    if (!q.exec()) {
        ctx.syncError = q.lastError().text();
        return RowResult::NotApplied;
    }
    if (q.next() && q.value(0).toInt() != row.value(QStringLiteral("branch_id")).toInt()) {
        ctx.syncError = QStringLiteral("Expense %1 has conflicting branch ownership; local data was preserved.").arg(syncId);
        return RowResult::NotApplied;
    }
    // The paying account travels by its sync id; the sender's own account number means
    // another account here. An expense whose account has not arrived yet waits for it
    // rather than coming in without one (its posting already moves that account).
    const QString accountSyncId = text(row, "account_firestore_id");
    const int account = accountBySyncId(accountSyncId);
    if (account > 0) {
        row.insert(QStringLiteral("account_id"), account);
    } else if (!accountSyncId.isEmpty()) {
        ctx.syncError = QStringLiteral("Expense %1 is paid from an account this device does not have yet; it is "
                                       "applied once the account arrives.")
                            .arg(syncId);
        return RowResult::NotApplied;
    } else {
        row.remove(QStringLiteral("account_id"));
    }
    row.remove(QStringLiteral("account_firestore_id"));
    row.insert(QStringLiteral("firestore_id"), syncId);
    if (upsert(QStringLiteral("expenses"), QStringLiteral("firestore_id"), syncId, row, &ctx.rowError))
        return RowResult::Applied;
    ctx.syncError = QStringLiteral("Expense %1 could not be applied locally.").arg(syncId);
    return RowResult::NotApplied;
}

RowResult applyAsset(RowContext& ctx)
{
    const QString code = text(ctx.row, "asset_code");
    if (code.isEmpty())
        return RowResult::PassedOver;
    const bool carriesMaintenance = ctx.row.contains(QStringLiteral("maintenance"));
    TransactionGuard tx(db());
    if (!tx.isActive()) {
        ctx.syncError = QStringLiteral("Asset %1 could not be applied locally: %2").arg(code, tx.error());
        return RowResult::NotApplied;
    }
    bool applied = upsert(QStringLiteral("assets"), QStringLiteral("asset_code"), code, ctx.row, &ctx.rowError);
    if (applied && carriesMaintenance) {
        // The sender's list is the asset's maintenance: it replaces what is kept here, in
        // the asset's own branch, with the accounts found by their sync identity.
        const QVariant assetId = scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {code});
        const QVariant branch = scalar(QStringLiteral("SELECT branch_id FROM assets WHERE asset_code=?"), {code});
        applied = assetId.isValid()
                  && run(QStringLiteral("DELETE FROM asset_maintenance WHERE asset_id=?"), {assetId}, &ctx.rowError);
        for (const QVariant& entry : ctx.row.value(QStringLiteral("maintenance")).toList()) {
            if (!applied)
                break;
            const QVariantMap m = entry.toMap();
            const QString accountSync = m.value(QStringLiteral("account_firestore_id")).toString().trimmed();
            const int account =
                accountSync.isEmpty() ? 0 : accountBySyncId(accountSync);
            applied = run(QStringLiteral("INSERT INTO asset_maintenance (asset_id, date, cost, account_id, description, "
                                         "branch_id) VALUES (?,?,?,?,?,?)"),
                          {assetId, m.value(QStringLiteral("date")).toString(), m.value(QStringLiteral("cost")).toDouble(),
                           account > 0 ? QVariant(account) : QVariant(0), m.value(QStringLiteral("description")).toString(),
                           branch},
                          &ctx.rowError);
        }
    }
    if (applied && tx.commit())
        return RowResult::Applied;
    ctx.syncError = QStringLiteral("Asset %1 could not be applied locally.").arg(code);
    return RowResult::NotApplied;
}

} // namespace PullApply
