#pragma once

// The trial balance of the money accounts, one read for the desktop and the companion:
// every open account in the branch view on its natural side (a till's or a bank's balance
// is a debit, a capital or loan account's a credit) at the opening of the period, over it
// and at its close. The ledger's own columns are the account's view of the money
// (`credit` is money into the account): for a till money in is a debit of the books, for a
// capital or loan account it is a credit, and a transfer out of such an account into the
// till adds to it, as the balance sheet counts it.
//
// Read from the sums the postings keep per account and day (account_day_sums, and the
// transfers apart in account_day_transfer_sums) and the kept balances, so a year costs its
// days, never the ledger's postings.

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace TrialBalanceReads {

// The branch conditions, as DatabaseManager::branchFilterSql gives them: accounts "a",
// kept balances "k", kept days "d", kept transfers "x".
struct Scope
{
    QString accounts, sums, days, transfers;
    bool withBranchNames = false; // the All Branches view names each account's branch
};

// On the interface thread: the user's branch view.
Scope branchViewScope();

struct Row
{
    qint64 id = 0;
    QString name;
    QString branchName;
    QString type;
    bool creditByNature = false;
    // Each on its own side; one of a pair is 0.
    double openingDebit = 0, openingCredit = 0;
    double periodDebit = 0, periodCredit = 0;
    double closingDebit = 0, closingCredit = 0;

    // The balances as the account's nature counts them (negative: on the other side).
    double opening() const { return creditByNature ? openingCredit - openingDebit : openingDebit - openingCredit; }
    double closing() const { return creditByNature ? closingCredit - closingDebit : closingDebit - closingCredit; }
};

struct Totals
{
    double openingDebit = 0, openingCredit = 0, periodDebit = 0, periodCredit = 0, closingDebit = 0,
           closingCredit = 0;
};

// `from` and `to` as "yyyy-MM-dd", both days included; an empty `from` opens before the
// first posting. Ordered by type and name. Empty (with *ok false) when a read fails.
QList<Row> read(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope, bool* ok = nullptr);

Totals totals(const QList<Row>& rows);

// What the money accounts alone cannot balance: the books' other side (what was sold,
// bought and spent, the dues and the stock) as one row, so the columns agree; nothing when
// they agree already. Named as the companion's statement names it.
QList<Row> balancingRow(const Totals& totals);

} // namespace TrialBalanceReads
