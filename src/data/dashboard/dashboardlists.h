#pragma once

#include <QStringList>

// The opening page's lists and money panels: today's cash flow through the accounts, the
// sales and purchase dues, the stock and expiry alerts, the period's sales invoices a page
// at a time, the global search and the figures of the restaurant and apparel modes. Every
// read is scoped to the user's branch view and costs what it returns (or the day's
// postings, or the open invoices), never a pass over the shop's whole history.
// A read whose statement failed answers std::nullopt (logged once), never an empty list
// that would look like a settled shop.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <array>
#include <functional>
#include <optional>

namespace DashboardLists {

// ---- Cash flow of one day -------------------------------------------------------------
// Every money movement of the day falls in exactly one row, under its own kind, so the
// rows add up to the day's net flow through the accounts: the account book's figure for
// that day and branch (credit − debit) less the opening balances entered that day, which
// are money an account already held, not money that moved. An "in" row shows
// credit − debit, an "out" row debit − credit, a "net" row credit − debit of either sign.
enum CashFlowRow : int {
    CashSalesCollection,      // in
    CashPurchasePayment,      // out
    CashSalesDueCollection,   // in
    CashPurchaseDuePayment,   // out
    CashExpense,              // out
    CashRepairCollection,     // in
    CashSaleReturnRefund,     // out
    CashPurchaseReturnRefund, // in
    CashSalaryPayment,        // out: salary advances paid (a salary paid is an expense)
    CashLoanMovement,         // net: loans taken or given, repaid or collected, their interest
    CashFundTransfer,         // net: transfers between accounts of one branch cancel out
    CashOtherMovement,        // net: asset payments, deposits, withdrawals and the rest
    CashFlowRowCount
};

// The posting type of an opening balance: counted in no row.
bool isOpeningBalance(const QString& postingType);
enum class CashDirection { In, Out, Net };
CashDirection cashRowDirection(int row);
using CashFlow = std::array<double, CashFlowRowCount>;

// The day's net flow: the in rows and net rows less the out rows.
double netCashFlow(const CashFlow& flow);
// The posting types a row counts; empty for the other movements' row, which counts every
// type no row names.
QStringList cashRowTypes(int row);

// The day's postings in the branch view, each classified as a due collection or payment
// when its reference is marked "-DUE", its description begins "Installment collection"
// (or it reverses an installment collection), or its reference is (or begins with, followed by a hyphen) the number of a sale or a
// purchase dated before the posting's day.
std::optional<CashFlow> cashFlow(const QDate& day);

// Which of the references name a due by the sale/purchase rule above, for postings made
// on `day`. Exposed for the classification's own tests.
bool referenceIsEarlierDocument(const QString& reference, const QDate& day);

// ---- Due and alert tables -------------------------------------------------------------
struct DueRow
{
    QString party;
    QString reference;
    double due = 0.0;
    bool opening = false; // an opening balance rather than an invoice
};

// Sales with more than 0.009 left after payments and due discount, largest first.
std::optional<QList<DueRow>> salesDues(int limit = 100);
// Purchases with more than 0.009 left after payments, due discount and the same branch's
// returns, largest (after returns) first; then suppliers' unpaid opening balances by name.
std::optional<QList<DueRow>> purchaseDues(int limit = 100);

struct StockAlertRow
{
    QString name;
    QString sku;
    double stock = 0.0;
    QString unit;
    double conversionRate = 1.0;
    QString secondaryUnit;
    bool outOfStock = false;
};
// Items out of stock or at or under their minimum (the rule the "Low / Out Stock" card
// counts by), lowest stock first.
std::optional<QList<StockAlertRow>> stockAlerts(int limit = 100);

struct BatchAlertRow
{
    QString name;
    QString batchNo;
    double qty = 0.0;
    QString expiryDate;
    bool expired = false;
    int daysLeft = 0;
};
// Medicine batches of the pharmacy module with good stock that expire within `warnDays`
// or have expired, soonest first; empty when the module's tables are not there.
std::optional<QList<BatchAlertRow>> medicineBatchAlerts(int warnDays, int limit = 80);

// ---- Sales invoices of a period --------------------------------------------------------
struct InvoiceRow
{
    QString id;
    QString date;
    QString customer;
    double total = 0.0;
    double paid = 0.0;
    double dueDiscount = 0.0;
    QString createdBy;
    double profit = 0.0;
    double due() const;
};

struct InvoiceTotals
{
    int count = 0;
    double total = 0.0;
    double paid = 0.0;
    double due = 0.0;
    double profit = 0.0;
};

// The period's totals over every invoice, and one page of its invoices newest first.
// `error` receives the database's text when a read fails.
std::optional<InvoiceTotals> invoiceTotals(const QDate& from, const QDate& to, QString* error);
std::optional<QList<InvoiceRow>> invoicePage(const QDate& from, const QDate& to, int offset, int limit,
                                             QString* error);

// ---- Global search ---------------------------------------------------------------------
struct SearchHit
{
    QString id;
    QString line1;
    QString line2;
    QString name;
    // The second line is the amount (formatted by the page in the shop's currency), when
    // the kind has one, followed by the detail.
    std::optional<double> amount;
    QString detail;
};

struct SearchGroup
{
    QString label;
    QString type;
    QList<SearchHit> hits;
};

// Up to five matches of each of the eight kinds, in their fixed order; kinds without a
// match (or whose read failed) are left out. The text is matched as typed: '%' and '_'
// match themselves.
QList<SearchGroup> globalSearch(const QString& text, int perKind = 5);

// The same search in two steps, so its reads can run on another thread's connection: the
// statements (made where the branch scope is read, the interface thread), then their run
// on `db`, which stops early (and gives nothing) once `stopped` says so.
struct SearchStatement
{
    int kind = 0;
    QString sql;
    QVariantList binds;
};
QList<SearchStatement> globalSearchStatements(const QString& text, int perKind = 5);
QList<SearchGroup> runGlobalSearch(const QSqlDatabase& db, const QList<SearchStatement>& statements,
                                   const std::function<bool()>& stopped = {});

// ---- Business-mode figures -------------------------------------------------------------
struct RestaurantFigures
{
    std::optional<double> todaySales;
    std::optional<int> openOrders;
    std::optional<int> openTables;
    std::optional<int> totalTables;
    std::optional<int> kitchenWait;
    std::optional<int> lowIngredients;
    // The low ingredients by name, the most short first, each with what is held and how
    // much it lacks of its minimum (of 0, for one without a minimum): at most ten.
    QStringList lowIngredientLines;
    std::optional<double> ingredientValue;
    std::optional<int> cancelledToday;
};
RestaurantFigures restaurantFigures();

struct ApparelFigures
{
    std::optional<int> unitsSold;
    std::optional<int> variantUnits;
    std::optional<int> lowVariants;
};
ApparelFigures apparelFigures(const QDate& from, const QDate& to);

struct ExpiryCounts
{
    int nearExpiry = 0;
    int expired = 0;
};
// Batches with stock left in the branch view: expiring from today up to today plus
// `warnDays`, and already expired.
std::optional<ExpiryCounts> generalExpiryCounts(int warnDays);

} // namespace DashboardLists
