#pragma once

// The figures of the business summary for one period, read on whatever connection the
// caller gives (the reports job's own, off the interface thread). Every period read
// compares the stored date text with the day bounds, so the branch's date indexes serve it;
// the day-by-day trend is one grouped pass per table, never one statement per day.

#include "data/reports/statementreads.h"
#include "data/stock/transitstock.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace BusinessSummaryReads {

// The branch conditions to append (as DatabaseManager::branchFilterSql gives them for
// each alias) and the join of items to their branch stock for the alert list.
struct Scope
{
    StatementReads::Scope statements; // the period's figures
    QString sales;                  // alias "sales"
    QString saleAlias;              // alias "s"
    QString jobAlias;               // alias "j"
    QString expenses;               // alias "expenses"
    QString itemBranches;           // alias "ib"
    QString supplierBalances;       // alias "supplier_branch_balances"
    QString purchaseReturns;        // alias "purchase_returns"
    QString returnAlias;            // alias "pr": purchase returns, a supplier's own
    QString purchaseAlias;          // alias "p": purchases, a supplier's own
    QString itemStockJoin;          // items "i" joined to "ib" and "bs"
    QString lowStockMarks;          // alias "m": the branches of the kept low stock marks
    bool lowStockAllBranches = false; // those branches are All Branches
    bool medicineBatches = false;     // a pharmacy: its batches' expired stock is valued apart
    TransitStock::View transit;       // the ends of a stock transfer the view holds
};

struct Figures
{
    StatementReads::Figures period;
    double stockValue = 0;  // the finished goods in stock that can be sold, at their branch's purchase price
                            // (a medicine's at its batches'), and those on their way between two
                            // places of the view
    double stockInTransit = 0; // of stockValue, the goods sent and not yet received, at cost
    double expiredStockValue = 0; // the good units of expired medicine batches, at their batches' price
    double supplierDue = 0; // what the suppliers are owed, as the balance sheet counts it
    bool supplierDueRead = false;
};

// One day of the period: what its sales and repairs earned, what it spent (salaries on the
// first day of their month) and what was left, counted as the period's net profit is, so
// the days add up to it.
struct TrendDay
{
    QString day; // "yyyy-MM-dd"
    double sales = 0, repair = 0, expense = 0, profit = 0;
};

struct TopItem
{
    QString name;
    double qty = 0, sale = 0, cost = 0;
};

struct TopCustomer
{
    QString name;
    double total = 0, paid = 0, dueDiscount = 0;
    double due() const { return total - paid - dueDiscount; }
};

struct LowStock
{
    QString name;
    double qty = 0, minStock = 0, rate = 0;
    QString unit, secondaryUnit;
};

struct Summary
{
    Figures figures;
    QList<TrendDay> trend;
    QList<TopItem> topItems;
    QList<TopCustomer> topCustomers;
    QList<LowStock> lowStock;
};

// The cost of one sale line "sl" (bonus quantity included, the item "i"'s purchase price
// when the line kept no cost): the one cost of goods sold of every report.
QString lineCostSql();

// What the medicines' units sold beyond a batch cost the sales of the branches `saleFilter`
// keeps (the branch condition on the sales alias "s") beyond what their lines say, as the
// books count it (MedicineStockLosses::soldBeyondBySaleSql), over a period, keyed as the
// sales' lines are listed: "name" and "sku" of the sale's first line of the medicine (the
// product's as it is now where the sale holds none), "item_id" and "v". Every reader that
// lists sales by their items adds these to the cost. Binds the period's two bounds.
QString soldBeyondLinesSql(const QString& saleFilter);

// Each item name's quantity (bonus units included), sales, cost and quantity sold (bonus
// units left out) over the sales of a period (columns 1 to 5),
// less what their returns took back and brought back into stock, by the sale's date as
// the sales figures count it, the cost as the books count it (soldBeyondLinesSql): binds
// the period's two bounds three times; `saleFilter` is the branch condition on the sales
// alias "s".
QString itemSalesSql(const QString& saleFilter);

// The item-wise sale of a period, one row per item name and SKU: name, SKU, category,
// brand, quantity sold and bonus quantity (less what came back), the sale (the lines'
// totals by `lineTotal` over the line "sl", less the returns' amounts), 0 discount (a
// line's own is in its total), the net sale, the cost (less what came back into stock, as
// the books count it: soldBeyondLinesSql) and the profit; largest sale first. Binds the
// period's two bounds three times; `saleFilter` is the branch condition on the sales alias
// "s".
QString itemWiseSaleSql(const QString& saleFilter, const QString& lineTotal = QStringLiteral("sl.line_total"));

// The condition that a line `line` of the sale `sale` is the sale's line of the returned
// line `item`: the same item, or the same name when the return kept no item. A returned
// line is listed by the name and SKU of the first such line.
QString returnedLineMatch(const QString& line, const QString& sale, const QString& item);

// A line's sale and what its returns took back, read on one footing: what was paid for the
// goods (PaidLineValue). paidLineSql is what was paid for a line of the sale `sale` that sold
// for `lineTotal` (after its own discount, before the invoice's); returnedPaidSql what the
// returned line `item` of a return on it took back: its quantity at what a unit of the sale's
// lines of it was paid for, on average over those lines (the value the return stated where
// the sale holds none). `without` leaves out the sale's lines it names (an SQL condition on
// the line "ol", empty for none). VAT charged on top is in neither.
QString paidLineSql(const QString& sale, const QString& lineTotal);
QString returnedPaidSql(const QString& sale, const QString& item, const QString& without = QString());

// The customer-wise sales of a period, one row per customer name ("(Walk-in)" for none):
// invoices, sales as invoiced (before their returns), the discounts (the invoices' and those
// allowed on their dues), the returns, the net sales (less the due discounts and the tax),
// paid, due and profit as every summary counts them (the cost as the books count it:
// MedicineStockLosses::soldBeyondOfSalesSql); largest first. Binds the period's two bounds
// twice; `saleFilter` is the branch condition on the sales alias "s", `saleTotal` the
// invoice's total over it.
QString customerWiseSalesSql(const QString& saleFilter, const QString& saleTotal = QStringLiteral("COALESCE(s.total,0)"));

// Each employee's sales of a period (by who made them, "Unknown" for no one): the lines'
// totals, what they cost (lineCostSql, and as the books count it:
// MedicineStockLosses::soldBeyondOfSalesSql), the profit and the invoices. `saleFilter` is
// the branch condition on the sales alias "s", `employee` a further condition on it (empty
// for none). Binds the period's two bounds and the employee condition's values, the
// period's bounds again, then the bounds and the condition's values once more.
QString employeeProfitSql(const QString& saleFilter, const QString& employee);

// Items "i" joined to their branch rows "ib" and stock "bs" in the user's branch view: every
// branch for an admin-like user in All Branches, else the current branch when the user may
// reach it, else no row at all.
QString branchItemStockJoin();
// The scope of the user's branch view, every alias as DatabaseManager::branchFilterSql
// confines it and the stock through branchItemStockJoin().
Scope branchViewScope();

// Cash and bank as of now: the kept balances of the branch view's open accounts, an account
// counted as bank when its name or type names a bank, else as cash when it names cash.
struct CashAndBank
{
    double cash = 0;
    double bank = 0;
};
// False, with the driver's reason in *error, when the accounts cannot be read.
bool cashAndBank(CashAndBank* out, QString* error);

// The stock in the branches `itemBranches` keeps (a filter on alias "ib") at each branch's
// purchase price, services left out, as the summary and the balance sheet value it: from
// the kept branch stock sums where the file keeps them, else from every branch row; a
// medicine's good units at what their batches cost.
// *ok is false when it could not be read.
double stockValue(const QSqlDatabase& db, const QString& itemBranches, bool* ok);

// The good units of the medicine batches in those branches: at the product's price (as the
// branch stock counts them), and at their batches' own (the branch's price of the batch),
// split into the sellable and those of expired batches. Zeros where the file keeps no
// batches or the read fails.
struct MedicineBatchValue
{
    double atProductPrice = 0, sellable = 0, expired = 0;
    bool read = false;
};
MedicineBatchValue medicineBatchValue(const QSqlDatabase& db, const QString& itemBranches);
// What those good units are worth beyond the product's price (sellable and expired at their
// batches' less at the product's): what stockValue() adds to the stock at the products'
// prices, for a reader that has those from elsewhere (the opening page's kept sums).
double medicineValueBeyondPrice(const QSqlDatabase& db, const QString& itemBranches);

// `from` and `to` as "yyyy-MM-dd", both days included. A read that fails leaves its
// figures at 0 or its list empty.
Summary read(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
// The same in reads that may run side by side, each on its own connection: the figures
// and the day-by-day trend, and the lists (top items and customers, which group the
// period's items and customers, and the low stock). The lists are also read in two parts,
// the top items and the rest, which may run side by side too.
Summary readFigures(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope);
void readLists(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope, Summary* out);
void readTopItems(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope, Summary* out);
void readCustomersAndLowStock(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope,
                              Summary* out);

} // namespace BusinessSummaryReads
