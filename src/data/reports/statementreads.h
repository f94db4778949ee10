#pragma once

// The period statements of the reports workspace: profit and loss, the sales, purchase,
// expense and payment summaries and the daily cash movement, read on whatever connection
// the caller gives (the reports job's own). Sales and purchases come from the sums kept
// per branch and day (DocumentDaySums), the expenses, job sheets and purchase returns from
// theirs (BookDaySums), so a year costs its days, not its documents; the other tables are
// read by their date indexes, one grouped pass per table.
//
// Every statement, the business summary's and the balance sheet's included, counts profit
// one way (Figures below): what the sales earned (their totals after returns, less due
// discounts, those allowed on opening dues included, and the tax they collected) and the
// repairs, plus the discounts suppliers allowed on dues; less the cost of the goods that
// left stock and stayed out, the food the kitchen wasted and the stock written off as
// damaged; less the expenses, the fixed assets' maintenance and the salaries of the months
// in the period (a salary from its month's first day, until its payment is reversed), and
// with the labour the productions put into their goods taken off those.

#include <algorithm>
#include "data/dashboard/daysums.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace StatementReads {

// The branch conditions to append, as DatabaseManager::branchFilterSql gives them, taken on
// the interface thread (see branchViewScope()).
struct Scope
{
    QString sales;           // alias "sales"
    QString saleAlias;       // alias "s"
    QString daySums;         // no alias: the kept day sums
    QString jobsheets;       // alias "jobsheets"
    QString purchases;       // alias "purchases"
    QString purchaseReturns; // alias "purchase_returns"
    QString expenses;        // alias "expenses"
    QString productions;     // alias "p": productions, and the raw materials' purchase returns
    QString payroll;         // the salary slips "hp" of the branch's employees (a condition)
    QString installments;    // alias "ip": installment collections
    QString loanPayments;    // alias "lp": loan repayments and collections
    QString batchMovements;  // alias "mbm": the medicine batches' stock movements
    QString maintenance;     // alias "am": fixed assets' maintenance
    QString adjustments;     // alias "sa": stock adjustments
    QString transferLosses;  // alias "tr": the branches that received transfers
    QString cashAccounts;    // alias "a": the accounts in view
    QString accountSums;     // alias "k": their kept balances per branch
    QString accountDays;     // alias "d": their kept days
    QString duePayments;     // alias "pdp": the customers' and suppliers' due payments
    QString stockMovements;  // alias "sm": the products' stock movements
    QString costResiduals;   // alias "cr": what goods taken back at cost left the stock's value
    QString rmaCases;        // alias "rc": the RMA cases
};

// The scope of the user's branch view.
Scope branchViewScope();

enum ExpenseBucket { Rent, Salary, Electricity, Internet, Transport, Marketing, OfficeOther, BucketCount };

// The bucket of an expense category, by plain substring tests tried in order.
ExpenseBucket expenseBucket(const QString& category);

// Everything the profit of a period is made of.
struct Figures
{
    DocumentDaySums::Day sales;
    DocumentDaySums::Day purchases;
    // Job sheets not cancelled: their value, the money they took (a collection's discount is
    // none: it is in repairDiscount) and the discounts allowed on their dues.
    double repairIncome = 0, repairPaid = 0, repairDiscount = 0;
    double expenses = 0;          // the expense book
    double payroll = 0;           // salaries of the months that begin in the period
    // The labour the productions completed in the period put into their finished goods (see
    // productionRowsSql): the staff's work the expenses and salaries pay for, carried in the
    // goods' value until they are sold, so not a cost of the period.
    double productionLabour = 0;
    double foodWaste = 0;         // ingredients the kitchen had taken for lines cancelled after
    double writtenOff = 0;        // stock lost less stock found, at its cost (see writtenOffRowsSql)
    double assetMaintenance = 0;  // what the fixed assets' maintenance cost
    double purchaseReturns = 0;
    double installmentInterest = 0; // what installment collections brought beyond paying their sales off
    double loanInterest = 0;        // interest collected on loans the shop gave
    // Discounts let go on opening dues when they were paid, on the payment's day: allowed
    // to customers (off the sales, as an invoice's due discount is) and allowed by suppliers.
    double openingDiscountAllowed = 0, openingDiscountReceived = 0;
    double buckets[BucketCount] = {}; // expenses and salaries by kind
    bool complete = true;             // false when a read failed (its figure is 0)

    double netSales() const { return sales.netSales() - openingDiscountAllowed; }
    double netRepair() const { return repairIncome - repairDiscount; }
    // What the customers still owe on the job sheets: their value less the money they took
    // and the discounts let go on them.
    double repairOpen() const { return repairIncome - repairPaid - repairDiscount; }
    // What the customers still owe on the period's invoices and job sheets.
    double customerDue() const { return sales.open + repairOpen(); }
    double otherIncome() const
    {
        return purchases.dueDiscount + openingDiscountReceived + installmentInterest + loanInterest;
    }
    double totalRevenue() const { return netSales() + netRepair() + otherIncome(); }
    double productCost() const { return sales.cogs + foodWaste + writtenOff; }
    double grossProfit() const { return totalRevenue() - productCost(); }
    double operatingExpense() const { return expenses + payroll + assetMaintenance - productionLabour; }
    double netProfit() const { return grossProfit() - operatingExpense(); }
};

// The stock written off, one row for each stock adjustment line (but an opening
// correction's) and medicine batch movement that wrote some off or took a write-off back,
// for each receipt of a transfer that found units damaged or short, for each purchase
// return and each raw materials' purchase return (what its goods cost less what it is
// worth to the supplier), for each residual a take-back at cost left the stock's value
// (ItemCost, stock_cost_residuals), for each RMA case whose unit the supplier turned down
// (RmaBooks), and for each count of a size on the product form's table (CountedStockLosses):
// "day" (as stored, a day or a day and time) and "v" (its cost, negative for one taken back,
// for stock found or for goods sent back above their cost). Stock taken in outside any
// document (a Stock In) is none of these: it is brought in without being bought, an
// opening, which the balance sheet's opening equity carries. A line that states no cost is
// at what its stock is carried at: a size's own cost (SizeCost), else its product's.
// `tables`: the file's tables, which decide what of the modules is read (the medicine batches', with the
// batches' own counts and what was sold beyond them (MedicineStockLosses), the sizes', the
// residuals').
QString writtenOffRowsSql(const Scope& scope, const QStringList& tables);

// The productions that count in the books, one row for each completed run: "day" (its
// production date) and "labour" (the labour cost it put into its finished goods). A run
// prices its goods at its materials, its others cost and its labour, over the goods it
// accepted (what it rejected is part of their cost, not a loss of its own): the materials
// leave the raw stock and the others cost its account on the run's day, while the labour
// is the work of the shop's own people, paid as salaries or expenses: what the run puts of
// it into the goods is taken off the period's costs and comes back as the cost of the goods
// when they are sold. A run reversed is no longer completed, and its goods went back on its
// day. `productions`: the branch condition on alias "p".
QString productionRowsSql(const QString& productions);

// `from` and `to` as "yyyy-MM-dd", both days included; an empty `from` reads from the
// first day (the profit to date). A read that fails leaves its figures at 0.
Figures figures(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);

struct ProfitLoss
{
    Figures f;

    double salesRevenue() const { return f.netSales(); }
    double repairRevenue() const { return f.netRepair(); }
    double otherIncome() const { return f.otherIncome(); }
    double totalRevenue() const { return f.totalRevenue(); }
    double cogs() const { return f.sales.cogs; }
    double foodWaste() const { return f.foodWaste; }
    double writtenOff() const { return f.writtenOff; }
    double assetMaintenance() const { return f.assetMaintenance; }
    double productionLabour() const { return f.productionLabour; }
    double totalDirectCost() const { return f.productCost(); }
    double grossProfit() const { return f.grossProfit(); }
    double expenses() const { return f.operatingExpense(); }
    double netProfit() const { return f.netProfit(); }
};

struct SalesSummary
{
    DocumentDaySums::Day sales;
    int returnedInvoices = 0; // the period's invoices that have a return

    // As invoiced, before the invoice discounts and the returns (the tax inside): Gross -
    // Discount - Return - Tax is the Net.
    double gross() const { return sales.total + sales.returned + sales.discount; }
    double discount() const { return sales.discount + sales.dueDiscount; }
    double returns() const { return sales.returned; }
    double tax() const { return sales.tax; }
    double netSales() const { return sales.netSales(); }
    double cogs() const { return sales.cogs; }
    double grossProfit() const { return sales.profit(); }
};

struct PurchaseSummary
{
    DocumentDaySums::Day purchases;
    double returns = 0; // what the period's returns sent back
    int returnCount = 0;

    double gross() const { return purchases.total; }
    double discount() const { return purchases.discount + purchases.dueDiscount; }
    double net() const { return purchases.total - returns; }
    // A return leaves its purchase's total as it was and takes its value off what is owed.
    double due() const { return std::max(0.0, purchases.open - returns); }
};

// The money of the period: what was paid on its documents (sales, repairs, purchases,
// expenses, fixed assets' maintenance and salaries), and what the money accounts (tills and banks) took in and paid
// out, whatever for (due collections, material purchases, production costs, installments,
// loans and transfers too). The net cash flow is the accounts' movement.
struct PaymentSummary
{
    double sales = 0, repair = 0, supplier = 0, expense = 0;
    double moneyIn = 0, moneyOut = 0;

    double net() const { return moneyIn - moneyOut; }
};

struct ExpenseCategory
{
    QString category;
    double amount = 0;
};

struct CashDay
{
    QString day; // "yyyy-MM-dd"
    double opening = 0, in = 0, out = 0;
    double closing() const { return opening + in - out; }
};

ProfitLoss profitLoss(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
SalesSummary salesSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
PurchaseSummary purchaseSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
PaymentSummary paymentSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
// Largest first; categories as stored, an expense without one under "Other".
QList<ExpenseCategory> expenseCategories(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const Scope& scope);
// The money in the tills (the cash accounts in view): every day of the period with a
// posting, what stood before it, what came in and what went out, from the sums the
// postings keep per account and day.
QList<CashDay> cashDays(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);

} // namespace StatementReads
