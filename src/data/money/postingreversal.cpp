#include "data/money/postingreversal.h"
#include "data/money/ledgerreach.h"

#include "data/databasemanager.h"
#include "data/sales/saleedithelpers.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

#include <map>

namespace PostingReversal {

bool reverse(DatabaseManager& dm, const QList<QVariantMap>& postings, const QStringList& invoiceRefs,
             QStringList* syncIds, QList<int>* accounts, QString* err)
{
    using StockSql::errorText;
    using StockSql::fail;
    using StockSql::run;

    std::map<int, double> deltas;
    for (const QVariantMap& t : postings)
        deltas[t.value(QStringLiteral("account_id")).toInt()] +=
            SaleEdits::number(t, "debit") - SaleEdits::number(t, "credit");
    std::map<int, double> after;
    // Held to what the account holds as far as this device knows; the figure is named only
    // where the user may see it (see hasSufficientBalance).
    const bool whole = LedgerReach::readsEveryPosting();
    for (const auto& [accountId, delta] : deltas) {
        // What the device's own sums come to, for the stored balance below.
        const double balance = dm.getAccountBalance(accountId) + delta;
        const double known = whole ? balance : dm.knownAccountBalance(accountId) + delta;
        if (known < -SaleEdits::kNegativeBalanceSlack)
            return fail(err, whole ? QStringLiteral("The linked payment cannot be reversed because account %1 would have "
                                                    "a negative balance (৳ %2). Add funds or reconcile the account, then "
                                                    "try again.")
                                         .arg(accountId)
                                         .arg(QString::number(balance, 'f', 2))
                                   : QStringLiteral("The linked payment cannot be reversed because account %1 would have "
                                                    "a negative balance. Add funds or reconcile the account, then try "
                                                    "again.")
                                         .arg(accountId));
        after[accountId] = balance;
    }

    const int branch = dm.currentBranchId();
    QSqlQuery q(dm.database());
    QStringList refs;
    for (const QVariantMap& t : postings) {
        const int id = t.value(QStringLiteral("id")).toInt();
        syncIds->append(dm.accountTransactionSyncId(id));
        if (!run(q, QStringLiteral("DELETE FROM account_transactions WHERE id=? AND branch_id=?"), {id, branch})
            || q.numRowsAffected() != 1)
            return fail(err, errorText(q, QStringLiteral("Could not reverse a linked account payment.")));
        if (!run(q, QStringLiteral("DELETE FROM payment_links WHERE transaction_id=?"), {id}))
            return fail(err, errorText(q, QStringLiteral("Could not remove the payment links.")));
        const QString ref = SaleEdits::text(t, "reference");
        if (!ref.isEmpty() && !refs.contains(ref))
            refs.append(ref);
    }
    // The links of those postings and of the document itself; none of another document.
    for (const QString& ref : invoiceRefs) {
        if (!run(q, QStringLiteral("DELETE FROM payment_links WHERE invoice_ref=?"), {ref}))
            return fail(err, errorText(q, QStringLiteral("Could not remove the payment links.")));
    }
    for (const QString& ref : std::as_const(refs)) {
        if (!run(q, QStringLiteral("DELETE FROM payment_links WHERE pay_ref=? AND transaction_id IS NULL"), {ref}))
            return fail(err, errorText(q, QStringLiteral("Could not remove the payment links.")));
    }
    // The ledger's kept sums already follow the deleted rows; the stored balance is set to
    // the same figure (also for an account whose last posting just went), never moved a
    // second time.
    for (const auto& [accountId, balance] : after) {
        if (!run(q, QStringLiteral("UPDATE accounts SET balance=? WHERE id=?"), {balance, accountId})
            || q.numRowsAffected() != 1)
            return fail(err, errorText(q, QStringLiteral("Could not update the linked account balance.")));
        accounts->append(accountId);
    }
    return true;
}

} // namespace PostingReversal
