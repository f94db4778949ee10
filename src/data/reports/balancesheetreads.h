#pragma once

// The balance sheet as on a day: every figure of the two sides read on whatever connection
// the caller gives (the reports job's own), and the statement's labelled rows built from
// them. Account balances come from the kept sums (account_branch_sums) less what was posted
// after the day, so a balance costs the postings after the day, never the account's whole
// ledger; every document figure runs up to the day with a range on the stored date text
// (`col < the day after`), which the date indexes serve.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace BalanceSheetReads {

// The branch condition of each alias the statements use, as DatabaseManager::branchFilterSql
// gives it (taken on the interface thread): "sales", "customer_branch_balances", "ib", "l",
// "l2", "purchases", "assets", "c", "supplier_branch_balances", "pr", "mfg_purchases",
// "quotations", "sale_orders", "accounts", "sale_returns", "s", "jobsheets", "expenses",
// "mfg_productions", "w", "t" (postings) and "k" (kept sums).
using Filters = QHash<QString, QString>;
QStringList filterAliases();

struct Figures
{
    // The ledger accounts.
    double cashBal = 0, bankBal = 0, capital = 0, loanLedgerLiab = 0, personalLoanReceivable = 0;
    QList<QPair<QString, double>> equityDetail, loanDetail;
    // The modules.
    double salesDueAsOf = 0, customerOpeningDue = 0, inventory = 0, rawMaterialInventory = 0, wipInventory = 0,
           supplierAdvance = 0, fixedAssetsOriginal = 0, fixedAssetsAdditional = 0, fixedAssetPayablePurchase = 0,
           fixedAssetPayableAdditional = 0, supplierPayableRaw = 0, supplierOpeningPayable = 0,
           purchaseReturnsAsOf = 0, mfgPayable = 0, salesOverpay = 0, quotationAdvances = 0, saleOrderAdvances = 0,
           advancesApplied = 0, openingAdvanceApplied = 0, loanModuleLiab = 0, loanModuleReceivable = 0,
           employeeAdvanceReceivable = 0, sales = 0, saleReturns = 0, supplierDiscountIncome = 0, cogs = 0,
           repair = 0, expenses = 0, manufacturingLosses = 0;
};

// `asOf` as "yyyy-MM-dd", the day included. A figure whose statement fails stays 0 and
// is logged under "[BalanceSheet]".
Figures read(const QSqlDatabase& db, const QString& asOf, const Filters& filters);

// The 41 rows (and one per detail account) of the statement: label and amount text, an
// empty amount for a heading. The opening balance equity line makes the sides equal.
QList<QStringList> statementRows(const Figures& f, const std::function<QString(double)>& money);

} // namespace BalanceSheetReads
