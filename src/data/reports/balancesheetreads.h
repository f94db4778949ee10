#pragma once

// The balance sheet: every figure of the two sides read on whatever connection the caller
// gives (the reports job's own), and the statement's labelled rows built from them.
//
// The sheet stands on a chosen day: every line that the books keep by date is read as it
// stood at the end of that day. The money accounts from their kept sums less what was posted
// after the day; the sales and purchases dated up to the day from their kept day sums, with
// what later returns, payments and due settlements changed on them undone, each by its own
// date and only on the documents it moved (a due collected or spread onto an invoice later
// was still owed on the day, a return or an exchange made later had not taken its part yet);
// the stock from what moved after the day (a document's on the document's date, however
// late it was entered) at the costs it moved at, with the goods then on their way between
// two places of the view; what was owed on the fixed assets and the material purchases less
// what was paid of it (or returned) after the day; the raw materials from their ledger up to
// the day; what the shop earned to the day as the profit and loss statement counted it then.
// A few lines are kept only as they stand now (a medicine's good units at what their
// batches hold now, the goods on their way and those that crossed the view at the cost
// their source keeps now): the sheet names them (`todayOnly`).
//
// Account balances come from the kept sums (account_branch_sums, with transfers apart in
// account_day_transfer_sums); the sales and purchases figures from the kept day sums; the
// rest from the modules' own tables.

#include "data/reports/statementreads.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace BalanceSheetReads {

// The branch condition of each alias the statements use, as DatabaseManager::branchFilterSql
// gives it (taken on the interface thread): "customer_branch_balances", "ib", "l", "l2", "rc",
// "assets", "c", "supplier_branch_balances", "pr", "mfg_purchases", "quotations",
// "sale_orders", "accounts", "mfg_productions", "w", "t" (postings), "k" (kept sums),
// "x" (kept transfers), "s" (sales), "p" (purchases), "pdp" (due payments), "m" (stock
// movements), "tf" and "tt" (a stock transfer's source and destination).
using Filters = QHash<QString, QString>;
QStringList filterAliases();

struct Scope
{
    Filters filters;
    StatementReads::Scope statements;
};

// On the interface thread: the user's branch view.
Scope branchViewScope();

struct Figures
{
    QString asOf; // "yyyy-MM-dd": the day the sheet stands on
    // The ledger accounts.
    double cashBal = 0, bankBal = 0, capital = 0, loanLedgerLiab = 0, personalLoanReceivable = 0;
    QList<QPair<QString, double>> equityDetail, loanDetail;
    // The modules.
    double salesDue = 0, customerOpeningDue = 0, inventory = 0, rawMaterialInventory = 0, wipInventory = 0,
           supplierAdvance = 0, fixedAssetsOriginal = 0, fixedAssetsAdditional = 0, fixedAssetPayablePurchase = 0,
           fixedAssetPayableAdditional = 0, supplierPayableRaw = 0, supplierOpeningPayable = 0, purchaseReturns = 0,
           mfgPayable = 0, salesOverpay = 0, quotationAdvances = 0, saleOrderAdvances = 0, advancesApplied = 0,
           openingAdvanceApplied = 0, returnedAdvances = 0, loanModuleLiab = 0, loanModuleReceivable = 0, employeeAdvanceReceivable = 0,
           salariesPayable = 0, taxPayable = 0;
    // What purchase returns left suppliers owing the shop beyond what it owed them, each
    // supplier's own (SupplierReturnCredit): with the supplier advances, and taken back off
    // the payable the returns were pooled against.
    double supplierReturnCredit = 0;
    // What installment contracts took that no sale of theirs holds (InstallmentMoney): with
    // the customer advances.
    double installmentAdvances = 0;
    // What customers owed on the job sheets dated up to the day as it ended: with the
    // invoices' dues in the receivables.
    double jobsDue = 0;
    // Goods sent between two places of the view and not yet received, at cost: a line of
    // their own (kInTransitLine), only while there are any.
    double inTransit = 0;
    bool showsInTransit() const { return inTransit > 0.005 || inTransit < -0.005; }
    // The units RMA cases hold out of the stock while they are open, at cost (RmaBooks): a
    // line of their own (kOutForRepairLine), only while there are any.
    double outForRepair = 0;
    bool showsOutForRepair() const { return outForRepair > 0.005 || outForRepair < -0.005; }
    // What documents of the view were paid into no account (sales) less what they were paid
    // out of none (purchases), not linked to an account by the end of the day: money the
    // shop took or gave that no till or bank holds yet. A line of its own (kNoAccountLine),
    // only while there is any.
    double paidInNoAccount = 0;
    bool showsPaidInNoAccount() const { return paidInNoAccount > 0.005 || paidInNoAccount < -0.005; }
    // Stock that came into the view from branches outside it less stock that went out of it
    // to them, at the value it travelled at (what was received, and what was found damaged
    // or short on receipt, which the receiving branch books as a loss): what the other
    // branches put into this one. Nothing in a view that holds both ends of every transfer
    // (the whole shop); a line of its own (kBranchTransfersLine), only while there is any.
    double branchTransfers = 0;
    bool showsBranchTransfers() const { return branchTransfers > 0.005 || branchTransfers < -0.005; }
    // What the shop earned to the day: the statement to the day, and what returns and due
    // discounts dated after it took off those days' sales since.
    StatementReads::Figures toDate;
    double laterChanges = 0;
    double retainedEarnings() const { return toDate.netProfit() + laterChanges; }
    // The lines read as they stand today, not as on an earlier day (empty when the sheet
    // stands on today or later).
    QStringList todayOnly;
};

// The label of the goods in transit's line, shown below the finished goods.
inline constexpr const char* kInTransitLine = "1.3b Goods in Transit (sent, not yet received, at Cost)";
// The label of the units out for repair, below the goods in transit.
inline constexpr const char* kOutForRepairLine = "1.3c Units Out for Repair (RMA, at Cost)";
// The labels of the money paid into no account, below the cash and bank, and of the stock
// the view's branches got from the others, below the capital.
inline constexpr const char* kNoAccountLine = "1.1d Paid Into No Account (received less paid out, to link to an account)";
inline constexpr const char* kBranchTransfersLine = "3.1b Stock From Other Branches (received less sent, at Cost)";

// The sheet as it stood at the end of `asOf` ("yyyy-MM-dd"; empty or not a day: today). A
// figure whose statement fails stays 0 and is logged under "[BalanceSheet]".
Figures read(const QSqlDatabase& db, const Scope& scope, const QString& asOf = QString());

// The raw materials in stock before a day (the one bind, "yyyy-MM-dd"), as the sheet values
// them: each ledger row at the cost it carries (MfgStock::rowValueSql); `ledgerFilter` is
// the branch condition of the ledger alias "l".
QString rawMaterialValueSql(const QString& ledgerFilter);

// The retained earnings up to and including `upTo` ("yyyy-MM-dd"): the net profit of every
// day to then.
double retainedEarnings(const QSqlDatabase& db, const QString& upTo, const StatementReads::Scope& scope);

// The rows (and one per detail account) of the statement: label and amount text, an empty
// amount for a heading. The opening balance equity line makes the sides equal: what the
// other lines do not explain, which on sound books is what was brought in as opening
// figures (opening stock, opening balances of the tills, the customers and the suppliers).
QList<QStringList> statementRows(const Figures& f, const std::function<QString(double)>& money);

// The sheet's totals, as the rows show them.
struct Totals
{
    double receivable = 0, currentAssets = 0, fixedAssets = 0, totalAssets = 0, supplierPayable = 0,
           customerAdvance = 0, fixedAssetPayable = 0, currentLiabilities = 0, totalLoans = 0, totalLiabilities = 0,
           openingBalanceEquity = 0, totalEquity = 0, difference = 0;
};
Totals totals(const Figures& f);

} // namespace BalanceSheetReads
