#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The figures behind the Accounts page's statements: account balances as the balance sheet
// and trial balance see them, the parties' dues summed in one statement each, the account
// ledger a page at a time with its opening balance and cash flow, and the payments of
// recent sales and purchases with the account each is linked to. Pure reads, scoped to the
// branches the user sees; none of them walks the whole ledger.
namespace FinancialStatements {

// The account's balance under the current branch scope: its postings' credits minus debits
// (from the kept branch sums), or its stored balance when it has no visible posting.
double accountBalanceForReport(int accountId);

// The finished goods in stock of the branch view, valued as the balance sheet values them
// (BusinessSummaryReads::stockValue).
double inventoryValue();

// What every live customer owes (each customer's due floored at 0), as the customer dues do.
double customerReceivable();
// What the shop owes every supplier (purchases, returns, openings, asset dues and its
// material purchases), as the supplier dues do, each supplier floored at 0.
double supplierPayable();

enum FlowKind { FlowOperating = 0, FlowInvesting = 1, FlowFinancing = 2 };
// The cash-flow activity of a transaction type.
FlowKind classifyFlow(const QString& type);

struct LedgerFilter
{
    int accountId = 0;        // 0: every account
    int branchId = 0;         // the branch listed unless everyBranch
    bool everyBranch = false; // All Branches with no location chosen
    QDate from;
    QDate to;
    QString type;   // empty or "All": every type
    QString search; // description, reference, account, type or branch name
    // The All Branches scope as the interface thread saw it, written for a stand-in table
    // alias; set by withBranchScope, so the reads below may run on another thread.
    std::optional<QString> everyBranchScope;
};

// `f` with its branch scope taken now (interface thread), for a read on any connection.
LedgerFilter withBranchScope(LedgerFilter f);

// The reads without a connection named run on the program's own (interface thread); those
// with one on that connection, for a filter whose branch scope was taken (withBranchScope).
// The net of every posting in scope before `from` (type and search ignored).
double ledgerOpening(const LedgerFilter& f);
double ledgerOpening(const QSqlDatabase& db, const LedgerFilter& f);
// Rows in time order (then id): id, transaction_time, account_name, type, description,
// reference, debit, credit, account_id, branch_name, payment_method, note.
QList<QVariantMap> ledgerPage(const LedgerFilter& f, int offset, int limit);
QList<QVariantMap> ledgerPage(const QSqlDatabase& db, const LedgerFilter& f, int offset, int limit);
// The net of the filter's first `offset` rows, so a later page's running balance continues.
double ledgerNetBefore(const LedgerFilter& f, int offset);
double ledgerNetBefore(const QSqlDatabase& db, const LedgerFilter& f, int offset);
// The posting types stored for an account (0: every account) in a branch, in order, one
// index seek per type.
QStringList ledgerTypes(const QSqlDatabase& db, int accountId, int branchId);

struct LedgerFlows
{
    int count = 0;
    double in[3] = {0.0, 0.0, 0.0};
    double out[3] = {0.0, 0.0, 0.0};
};
// Money in and out of all the filter's rows per activity.
LedgerFlows ledgerFlows(const LedgerFilter& f);
// The same sum as a statement with its values, the branch scope taken here (interface
// thread), run on any connection: it walks every posting of the range, so the ledger reads
// it off the interface thread.
struct LedgerFlowsRead
{
    QString sql;
    QVariantList binds;
};
LedgerFlowsRead ledgerFlowsRead(const LedgerFilter& f);
LedgerFlows runLedgerFlows(const QSqlDatabase& db, const LedgerFlowsRead& read);
// The count and the money in and out of all the filter's rows, from the sums kept per
// account and day (one row a day and account, however many postings): all of it counted
// as operating, the split per activity being only in the postings. Nullopt where the kept
// sums cannot answer: a type or a search chosen, or no day sums on the file.
std::optional<LedgerFlows> ledgerKeptTotals(const LedgerFilter& f);
std::optional<LedgerFlows> ledgerKeptTotals(const QSqlDatabase& db, const LedgerFilter& f);

// One page of the ledger as its tab shows it, all of it read on `db`.
struct LedgerPage
{
    // The page's first row: the one asked for, or the last page's when that is past the end
    // of what the kept sums count.
    int offset = 0;
    double opening = 0.0;
    double netBefore = 0.0; // the net of the rows before `offset`
    QList<QVariantMap> rows;
    std::optional<LedgerFlows> kept; // the kept sums' count and totals, where they answer
};
LedgerPage readLedgerPage(const QSqlDatabase& db, const LedgerFilter& f, int offset, int limit);

struct PaymentRow
{
    QString date;
    QString payRef;
    QString invRef;
    QString payType; // "Sell" or "Purchase"
    QString account; // the linked account's name and number; "—" when its name is unreadable
    QString description;
    double amount = 0.0;
    // Of the paid amount, the part taken into (paid out of) no account: the one part that
    // linking posts to an account. Paid through a record that moved money of its own (a
    // party's payment spread over documents, an order's advance) is in an account already.
    double unposted = 0.0;
    bool linked = false; // nothing of it is left outside an account
    int accountId = 0;
};
// The newest 150 paid sales, then the newest 80 paid purchases, with their links; a
// non-empty search keeps the rows whose references, description or account contain it.
QList<PaymentRow> paymentReport(const QString& search);

} // namespace FinancialStatements
