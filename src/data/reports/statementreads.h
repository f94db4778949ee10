#pragma once

// The period statements of the reports workspace: profit and loss, the sales, purchase,
// expense and payment summaries and the daily cash movement, read on whatever connection
// the caller gives (the reports job's own). Every period read compares the stored date text
// with the day bounds so the branch's date indexes serve it; the day-by-day cash movement is
// one grouped pass per table, never one statement per day.

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace StatementReads {

// The branch conditions to append, as DatabaseManager::branchFilterSql gives them.
struct Scope
{
    QString sales;       // alias "sales"
    QString saleAlias;   // alias "s"
    QString jobsheets;   // alias "jobsheets"
    QString purchases;   // alias "purchases"
    QString expenses;    // alias "expenses"
    QString productions; // alias "p"
};

enum ExpenseBucket { Rent, Salary, Electricity, Internet, Transport, Marketing, OfficeOther, BucketCount };

// The bucket of an expense category, by plain substring tests tried in order.
ExpenseBucket expenseBucket(const QString& category);

struct ProfitLoss
{
    double salesRevenue = 0; // sales less the discounts granted on their dues
    double repairRevenue = 0; // job sheets not cancelled (a job without a status counts)
    double otherIncome = 0;  // discounts received on purchase dues
    double cogs = 0;
    double expenses = 0;
    double manufacturingLoss = 0;
    double buckets[BucketCount] = {};

    double totalRevenue() const { return salesRevenue + repairRevenue + otherIncome; }
    double totalDirectCost() const { return cogs + manufacturingLoss; }
    double grossProfit() const { return totalRevenue() - totalDirectCost(); }
    double netProfit() const { return grossProfit() - expenses; }
};

struct SalesSummary
{
    double gross = 0, discount = 0, dueDiscount = 0, cogs = 0;
    int invoices = 0, paidInvoices = 0, partialInvoices = 0, dueInvoices = 0;

    double netSales() const { return gross - dueDiscount; }
};

struct PurchaseSummary
{
    double gross = 0, discount = 0, dueDiscount = 0, paid = 0;
    int invoices = 0;
};

struct PaymentSummary
{
    double sales = 0, repair = 0, supplier = 0, expense = 0;

    double net() const { return sales + repair - supplier - expense; }
};

struct ExpenseCategory
{
    QString category;
    double amount = 0;
};

struct CashDay
{
    QString day; // "yyyy-MM-dd"
    double in = 0, out = 0;
};

// `from` and `to` as "yyyy-MM-dd", both days included. A read that fails leaves its
// figures at 0 or its list empty.
ProfitLoss profitLoss(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
SalesSummary salesSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
PurchaseSummary purchaseSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
PaymentSummary paymentSummary(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
// Largest first; categories as stored, an expense without one under "Other".
QList<ExpenseCategory> expenseCategories(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const Scope& scope);
// Every day with a sale or an expense, in order, with its cash in and cash out.
QList<CashDay> cashDays(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);

} // namespace StatementReads
