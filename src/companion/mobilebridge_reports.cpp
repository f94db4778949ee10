// The companion's report entry point: one record per report key for a closed period,
// read only. The business summary and the balance sheet take their figures from the
// desktop reports' reads (src/data/reports), so both screens show the same numbers; this
// file only checks the call and shapes the maps the screens read.

#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"
#include "data/reports/statementreach.h"
#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "data/loans/loanservice.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/statementreads.h"
#include "data/reports/reportreads.h"
#include "data/sales/salefigures.h"

#include <QDate>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace MobileReportSql {

// The term names its table `sl`, so it works only inside a statement that gives sale_lines that
// alias, as saleTotal() does.
QString saleLineTotal()
{
    return SaleFigures::pricedLineTotalTerm(QStringLiteral("sl"));
}

// An expression for a statement that calls the sales table `s`. The first case that fits wins:
// total 0 with subtotal 500 gives 0; both 0 with lines of 300 and 200 give 500; both 0, no lines
// and a discount of 20 give -20.
QString saleTotal()
{
    // A sale that stored no figures at all stands at its lines; one whose returns wrote its
    // total down to 0 kept its subtotal and is worth 0: read as its lines, a sale returned
    // whole would be sold again.
    return QStringLiteral("CASE WHEN COALESCE(s.total,0)<>0 OR COALESCE(s.subtotal,0)<>0 THEN COALESCE(s.total,0) "
                          "WHEN EXISTS(SELECT 1 FROM sale_lines sl WHERE sl.sale_id=s.sale_id) "
                          "THEN (SELECT COALESCE(SUM(%1),0) FROM sale_lines sl WHERE sl.sale_id=s.sale_id) "
                          "ELSE -COALESCE(s.discount,0) END")
        .arg(saleLineTotal());
}

// An expression for a statement that calls the purchases table `p`. A stored total other than 0 is
// taken as it is. Otherwise the lines are added, each at its stored total or, lacking one, at
// quantity times unit cost: 3 at 40 count 120. Without lines it is subtotal less discount, so 500
// and 50 give 450.
QString purchaseTotal()
{
    return QStringLiteral(
        "CASE WHEN COALESCE(p.total,0)<>0 THEN p.total "
        "WHEN EXISTS(SELECT 1 FROM purchase_lines pl WHERE pl.purchase_id=p.purchase_id) "
        "THEN (SELECT COALESCE(SUM(CASE WHEN COALESCE(pl.line_total,0)<>0 THEN pl.line_total "
        "ELSE COALESCE(pl.qty,0)*COALESCE(pl.unit_cost,0) END),0) FROM purchase_lines pl "
        "WHERE pl.purchase_id=p.purchase_id) "
        "ELSE COALESCE(p.subtotal,0)-COALESCE(p.discount,0) END");
}

} // namespace MobileReportSql

namespace MobileReportKit {

// Two decimals with English grouping, after the shop's currency sign and a space: 1234567.5 with
// the sign "$" becomes "$ 1,234,567.50". An amount nearer to 0 than half a cent is printed as 0,
// so that -0.004 left by rounding does not show as "-0.00".
QString moneyText(double v)
{
    // Once, not per cell: a month's table turns tens of thousands of cells into money text.
    static const QLocale grouping(QLocale::English);
    // Read on each call, unlike the locale, so a changed currency sign shows in the next report.
    const QString sign = DatabaseManager::instance().currencySymbol();
    const QString number = grouping.toString(std::abs(v) < 0.005 ? 0.0 : v, 'f', 2);
    return sign.isEmpty() ? number : sign + QLatin1Char(' ') + number;
}

QVariantMap metric(const QString& label, const QString& value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Turns a list of cells into the map a screen reads, with the cells keyed by position as cell_0,
// cell_1 and so on.
QVariantMap rowRecord(const QVariantList& cells)
{
    // The cell keys of the widest rows made once; every row of a long table shares them.
    static const QStringList cellKeys = [] {
        QStringList keys;
        for (int i = 0; i < 32; ++i)
            keys << QStringLiteral("cell_%1").arg(i);
        return keys;
    }();
    QVariantMap row;
    // A cell past the shared keys gets its key made on the spot, so a row may be wider than 32
    // cells.
    for (int i = 0; i < cells.size(); ++i)
        row.insert(i < cellKeys.size() ? cellKeys.at(i) : QStringLiteral("cell_%1").arg(i), cells.at(i));
    // The reader needs the count to walk the cells in order, because the map sorts its keys as
    // text and puts cell_10 before cell_2.
    row.insert(QStringLiteral("_columnCount"), qint64(cells.size()));
    return row;
}

// Confines the statement to the branch view and then runs it. An empty list can mean a refusal, a
// failed statement or simply no rows, and just the error text tells them apart. `error` has to
// point at a string, as unscopedRows() writes through it.
QList<QVariantList> scopedRows(const QString& statement, const QVariantList& binds, QString* error)
{
    QString sql = statement;
    QVariantList scoped = binds;
    if (!MobileQuery::mobileBranchScope(&sql, &scoped, error))
        return {};
    return unscopedRows(sql, scoped, error);
}

// Asks whether the branch view can be read without reading anything: the probe goes through the
// scoper and is never run. reportSummary uses the answer before it turns to the kept sums, which
// do not pass the scoper.
bool branchViewReadable(QString* error)
{
    QString probe = QStringLiteral("SELECT 1 FROM expenses e WHERE 0");
    QVariantList binds;
    return MobileQuery::mobileBranchScope(&probe, &binds, error);
}

// Runs the statement exactly as given, so a caller that must keep to the branch view scopes it
// first, as scopedRows() does. Cells come back by position in SELECT order.
QList<QVariantList> unscopedRows(const QString& statement, const QVariantList& binds, QString* error)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // Has to be set before the statement runs. The rows are read once from first to last, so Qt
    // need not keep them for stepping back.
    q.setForwardOnly(true);
    // The error is written on failure and left alone on success, so callers should start with an
    // empty string.
    if (!ReportReads::run(q, statement, binds)) {
        *error = q.lastError().text();
        return {};
    }
    QList<QVariantList> rows;
    // The width comes from the result itself and not from its first row, so it is known before any
    // row is read.
    const int columns = q.record().count();
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    return rows;
}

} // namespace MobileReportKit


namespace {

const QString kReportsNoRight = QStringLiteral("You do not have permission to view reports.");
const QString kReportsBadRange = QStringLiteral("Enter a valid report date range.");
const QString kReportsUnknown = QStringLiteral("Unknown report.");

// The balance sheet's own form: "Tk 1234.50", no grouping.
QString reportSheetAmount(double v)
{
    // Handed to BalanceSheetReads::statementRows as its formatter. It treats amounts below half a
    // cent as moneyText() does, so -0.003 gives "Tk 0.00".
    return QStringLiteral("Tk %1").arg(QString::number(std::abs(v) < 0.005 ? 0.0 : v, 'f', 2));
}

// Cells carry a position and no name, so the headers must stand in the same order as the cells of
// each row.
QVariantMap reportSection(const QString& title, const QStringList& headers, const QList<QVariantList>& rows)
{
    QVariantList records;
    records.reserve(rows.size());
    for (const QVariantList& r : rows)
        records.append(MobileReportKit::rowRecord(r));
    return {{QStringLiteral("title"), title}, {QStringLiteral("headers"), headers}, {QStringLiteral("rows"), records}};
}

} // namespace

// Checks the call in a fixed order: dates, key, right, branch view. Only then is a report built. A
// call that fails a check returns an empty map with the reason in setError.
QVariantMap MobileBridge::reportData(const QString& reportKey, const QString& fromDate, const QString& toDate)
{
    // Clears what an earlier call left, so that an error found afterwards belongs to this report.
    setError(QString());
    const QDate from = QDate::fromString(fromDate.trimmed(), Qt::ISODate);
    const QDate to = QDate::fromString(toDate.trimmed(), Qt::ISODate);
    // One and the same day for both ends is a valid range; just a reversed one is turned down.
    if (!from.isValid() || !to.isValid() || from > to) {
        setError(kReportsBadRange);
        return {};
    }
    const QString key = reportKey.trimmed();
    // A key listed here also needs its own test in the chain below. The last report has none and
    // takes whatever is left, so a key added only to this list would be answered with the
    // repair-return report under rma_report.
    static const QStringList ownKeys = {QStringLiteral("business_summary"), QStringLiteral("sales_summary"),
                                        QStringLiteral("purchase_summary"), QStringLiteral("balance_sheet"),
                                        QStringLiteral("profit_loss"),      QStringLiteral("expense_summary"),
                                        QStringLiteral("payment_summary"),  QStringLiteral("cash_report"),
                                        QStringLiteral("rma_report")};
    // The comparison minds upper and lower case: "Sales_Summary" is unknown here, while reportRows
    // would lower such a name first.
    if (!ownKeys.contains(key) && !MobileTableReport::isTableKey(key)) {
        setError(kReportsUnknown);
        return {};
    }
    // Asked before any report statement runs, so a user without the right causes no reads and no
    // cost recalculation.
    if (!RoleManager::instance().hasPermission(QStringLiteral("reports.view"))) {
        setError(kReportsNoRight);
        return {};
    }
    // The branch view first: a user who may read no branch gets the scoping's refusal, not
    // a report of zeros.
    {
        // The text is only put through the scoper and is not run.
        QString probe = QStringLiteral("SELECT 1 FROM sales s");
        QVariantList none;
        QString refusal;
        if (!MobileQuery::mobileBranchScope(&probe, &none, &refusal)) {
            setError(refusal);
            return {};
        }
    }
    // The days are written out again from the parsed dates, so the report methods receive plain
    // yyyy-MM-dd whatever spaces came with the call.
    const QString fromText = from.toString(Qt::ISODate);
    const QString toText = to.toString(Qt::ISODate);
    // Table reports share one builder, which gets the key as well; the reports below each have a
    // method of their own.
    if (MobileTableReport::isTableKey(key))
        return reportTable(key, fromText, toText);
    if (key == QLatin1String("business_summary"))
        return reportBusinessSummary(fromText, toText);
    if (key == QLatin1String("sales_summary"))
        return reportSalesSummary(fromText, toText);
    if (key == QLatin1String("purchase_summary"))
        return reportPurchaseSummary(fromText, toText);
    // A balance sheet is a standing on one day, so it gets the end of the range; the start has
    // been checked but plays no further part.
    if (key == QLatin1String("balance_sheet"))
        return reportBalanceSheet(toText);
    if (key == QLatin1String("profit_loss"))
        return reportProfitLoss(fromText, toText);
    if (key == QLatin1String("expense_summary"))
        return reportExpenseSummary(fromText, toText);
    if (key == QLatin1String("payment_summary"))
        return reportPaymentSummary(fromText, toText);
    if (key == QLatin1String("cash_report"))
        return reportCashReport(fromText, toText);
    // No test is needed here: the key was found in ownKeys or among the table keys, and the others
    // have returned by now.
    return reportRmaReport(fromText, toText);
}

// Puts the desktop's figures into labelled metrics and four tables. The average costs are brought
// up to date before the read, because the stock value is taken from them; in the other order it
// would show the costs of before the latest movements.
QVariantMap MobileBridge::reportBusinessSummary(const QString& fromText, const QString& toText)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // The stock at the average costs as they stand (only items moved since are worked out).
    dm.recalculateChangedItemWeightedAverageCosts();
    const BusinessSummaryReads::Scope scope = BusinessSummaryReads::branchViewScope();
    // One read brings the figures, the daily trend, the top lists and the low stock, all for the
    // same days and the same scope.
    const BusinessSummaryReads::Summary s = BusinessSummaryReads::read(dm.database(), fromText, toText, scope);
    const BusinessSummaryReads::Figures& f = s.figures;

    // Cash and bank as of now from the kept balances of the branch view's open accounts.
    BusinessSummaryReads::CashAndBank cashBank;
    QString cashBankError;
    // Without the balances the whole report is given up. Printing 0 for cash and bank would look
    // like empty accounts.
    if (!BusinessSummaryReads::cashAndBank(&cashBank, &cashBankError)) {
        setError(cashBankError);
        return {};
    }

    // The collection below takes advances out so that the money is not counted twice: 1000 paid on
    // sales, 200 of it from an advance, plus 300 paid on repairs gives 1100.
    const StatementReads::Figures& p = f.period;
    // Money taken on the period's sales and repairs: `paid` holds money only (a due
    // discount is kept apart), and an advance used on a sale was taken before.
    const double collection = p.sales.paid - p.sales.advanceApplied + p.repairPaid;
    // A figure made of records this device is not sent is a dash, as on the desktop.
    const StatementReach::Reach reach = StatementReach::ofUser();
    // The dash keeps "cannot be known here" apart from a true 0.00. Each metric passes its own
    // test, since a user may receive the records behind one figure and not those behind another.
    const auto held = [](bool whole, double v) { return whole ? MobileReportKit::moneyText(v) : QStringLiteral("\u2014"); };
    // The period's figures stand beside cash and bank as they are now, so the balances do not
    // change when an older period is chosen. Supplier due is held at 0 from below: -50 is shown as
    // 0.00.
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Total Sales"), MobileReportKit::moneyText(p.netSales())),
        MobileReportKit::metric(QStringLiteral("Total Repair Income"), MobileReportKit::moneyText(p.netRepair())),
        MobileReportKit::metric(QStringLiteral("Total Purchase"), MobileReportKit::moneyText(p.purchases.total)),
        MobileReportKit::metric(QStringLiteral("Total Expense"), held(reach.operatingExpense(), p.operatingExpense())),
        MobileReportKit::metric(QStringLiteral("Total Collection"), MobileReportKit::moneyText(collection)),
        // Dues less what was written off, as the customer and supplier ledgers count them.
        MobileReportKit::metric(QStringLiteral("Customer Due"), MobileReportKit::moneyText(p.customerDue())),
        MobileReportKit::metric(QStringLiteral("Supplier Due"), MobileReportKit::moneyText(qMax(0.0, f.supplierDue))),
        MobileReportKit::metric(QStringLiteral("Gross Profit"), held(reach.grossProfit(), p.grossProfit())),
        MobileReportKit::metric(QStringLiteral("Net Profit"), held(reach.netProfit(), p.netProfit())),
        MobileReportKit::metric(QStringLiteral("Stock Value"), MobileReportKit::moneyText(f.stockValue)),
        MobileReportKit::metric(QStringLiteral("Cash Balance"), held(reach.moneyMoved(), cashBank.cash)),
        MobileReportKit::metric(QStringLiteral("Bank Balance"), held(reach.moneyMoved(), cashBank.bank)),
    };

    // The cells follow the headers of the Sales Trend section further down; a change to one needs
    // the same change to the other.
    QList<QVariantList> trend;
    for (const BusinessSummaryReads::TrendDay& d : s.trend)
        trend.append({d.day, MobileReportKit::moneyText(d.sales), MobileReportKit::moneyText(d.repair),
                      MobileReportKit::moneyText(d.expense), MobileReportKit::moneyText(d.profit)});
    // An item's profit is worked out here as its sales less its cost: sold for 900 at a cost of
    // 650, it shows 250.
    QList<QVariantList> items;
    for (const BusinessSummaryReads::TopItem& i : s.topItems)
        items.append({i.name, QuantityText::qty(i.qty),
                      MobileReportKit::moneyText(i.sale), MobileReportKit::moneyText(i.sale - i.cost)});
    QList<QVariantList> customers;
    for (const BusinessSummaryReads::TopCustomer& c : s.topCustomers)
        customers.append({c.name, MobileReportKit::moneyText(c.total), MobileReportKit::moneyText(0),
                          MobileReportKit::moneyText(c.total), MobileReportKit::moneyText(c.due())});
    QList<QVariantList> low;
    // Whole quantities lose their decimals and others show three: 5 gives "5 pcs" and 2.5 gives
    // "2.500 pcs" for the unit "pcs". Without a unit the number stands alone, with no trailing
    // space.
    const auto stockText = [](double qty, const QString& unit) {
        const QString n = QString::number(qty, 'f', std::floor(qty) == qty ? 0 : 3);
        return unit.isEmpty() ? n : n + QLatin1Char(' ') + unit;
    };
    for (const BusinessSummaryReads::LowStock& l : s.lowStock)
        low.append({l.name, stockText(l.qty, l.unit), stockText(l.minStock, l.unit)});

    const QVariantList sections = {
        reportSection(QStringLiteral("Sales Trend"),
                      {QStringLiteral("Date"), QStringLiteral("Sales"), QStringLiteral("Repair"), QStringLiteral("Expense"),
                       QStringLiteral("Profit")},
                      trend),
        reportSection(QStringLiteral("Top Selling Items"),
                      {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Sales"), QStringLiteral("Profit")},
                      items),
        reportSection(QStringLiteral("Top Customers"),
                      {QStringLiteral("Customer"), QStringLiteral("Sales"), QStringLiteral("Repair"),
                       QStringLiteral("Total"), QStringLiteral("Due")},
                      customers),
        reportSection(QStringLiteral("Low Stock"),
                      {QStringLiteral("Item"), QStringLiteral("Current"), QStringLiteral("Alert Level")}, low),
    };
    // `count` is the number of metrics, not of table rows or records.
    return {{QStringLiteral("metrics"), metrics},
            {QStringLiteral("sections"), sections},
            {QStringLiteral("count"), qint64(metrics.size())}};
}

// The read does the arithmetic and this method only labels it. The branch view is confined by the
// scope passed in, as no statement is written here that could go through the scoper.
QVariantMap MobileBridge::reportSalesSummary(const QString& fromText, const QString& toText)
{
    // The desktop's figures: as invoiced, less what came back, the tax and the due discounts.
    const StatementReads::SalesSummary s = StatementReads::salesSummary(
        DatabaseManager::instance().database(), fromText, toText, StatementReads::branchViewScope());
    // Invoice counts are plain whole numbers, without the currency sign and decimals that
    // moneyText() would add.
    const auto countText = [](int v) { return QString::number(v); };
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Gross Sales"), MobileReportKit::moneyText(s.gross())),
        MobileReportKit::metric(QStringLiteral("Discount"), MobileReportKit::moneyText(s.discount())),
        MobileReportKit::metric(QStringLiteral("Sales Return"), MobileReportKit::moneyText(s.returns())),
        MobileReportKit::metric(QStringLiteral("Tax"), MobileReportKit::moneyText(s.tax())),
        MobileReportKit::metric(QStringLiteral("Net Sales"), MobileReportKit::moneyText(s.netSales())),
        MobileReportKit::metric(QStringLiteral("COGS"), MobileReportKit::moneyText(s.cogs())),
        MobileReportKit::metric(QStringLiteral("Gross Profit"), MobileReportKit::moneyText(s.grossProfit())),
        MobileReportKit::metric(QStringLiteral("Total Invoices"), countText(s.sales.count)),
        MobileReportKit::metric(QStringLiteral("Paid Invoices"), countText(s.sales.settled)),
        MobileReportKit::metric(QStringLiteral("Partial Invoices"), countText(s.sales.partial)),
        MobileReportKit::metric(QStringLiteral("Due Invoices"), countText(s.sales.unpaid)),
        MobileReportKit::metric(QStringLiteral("Cancelled"), QStringLiteral("0")),
        MobileReportKit::metric(QStringLiteral("Returned"), countText(s.returnedInvoices)),
    };
    // Unlike the business summary, this map has no `sections` and no `count`.
    return {{QStringLiteral("metrics"), metrics}};
}

// Built like the sales summary: one read under the branch view's scope, then labelled text. The
// invoice and return counts are plain numbers, the rest money.
QVariantMap MobileBridge::reportPurchaseSummary(const QString& fromText, const QString& toText)
{
    const StatementReads::PurchaseSummary p = StatementReads::purchaseSummary(
        DatabaseManager::instance().database(), fromText, toText, StatementReads::branchViewScope());
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Gross Purchase"), MobileReportKit::moneyText(p.gross())),
        MobileReportKit::metric(QStringLiteral("Discount"), MobileReportKit::moneyText(p.discount())),
        MobileReportKit::metric(QStringLiteral("Purchase Return"), MobileReportKit::moneyText(p.returns)),
        MobileReportKit::metric(QStringLiteral("Tax"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Net Purchase"), MobileReportKit::moneyText(p.net())),
        MobileReportKit::metric(QStringLiteral("Paid"), MobileReportKit::moneyText(p.purchases.paid)),
        MobileReportKit::metric(QStringLiteral("Due"), MobileReportKit::moneyText(p.due())),
        MobileReportKit::metric(QStringLiteral("Invoice Count"), QString::number(p.purchases.count)),
        MobileReportKit::metric(QStringLiteral("Return Count"), QString::number(p.returnCount)),
    };
    return {{QStringLiteral("metrics"), metrics}};
}

// Gets the statement as finished rows and divides them into two tables, one for each side of the
// sheet.
QVariantMap MobileBridge::reportBalanceSheet(const QString& asOfText)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Called before the sheet is read, so that whatever it sets up in the database is there when
    // the statements run.
    LoanService::ensureSchema();
    dm.recalculateChangedItemWeightedAverageCosts();
    // Every statement of the sheet, the ledger accounts and their postings included, is
    // confined to the branch view. The sheet stands on the period's last day.
    const BalanceSheetReads::Figures figures =
        BalanceSheetReads::read(dm.database(), BalanceSheetReads::branchViewScope(), asOfText);
    // Amounts are already text in these rows, so the loop below works on strings and does no sums.
    const QList<QStringList> rows = BalanceSheetReads::statementRows(figures, reportSheetAmount);

    // The statement's rows in two sections, split at the heading of the second side.
    QList<QVariantList> assets;
    QList<QVariantList> liabilities;
    // Stays false until the heading of the second side is met and is never set back, so the order
    // of the rows decides which table each one joins.
    bool secondSide = false;
    for (const QStringList& r : rows) {
        // A heading is a row with this exact text and no amount. The text has to match what
        // statementRows() writes; if it differed, the liabilities would stay in the first table.
        // With ASSETS, Cash 500, LIABILITIES & EQUITY, Loan 200, Cash goes to the first table,
        // Loan to the second, and neither heading is kept.
        if (r.value(1).isEmpty() && r.value(0) == QLatin1String("LIABILITIES & EQUITY")) {
            secondSide = true;
            continue;
        }
        // Dropped because the section's title already says it. Other rows without an amount, such
        // as subheadings, are kept.
        if (!secondSide && r.value(1).isEmpty() && r.value(0) == QLatin1String("ASSETS"))
            continue;
        (secondSide ? liabilities : assets).append({r.value(0), r.value(1)});
    }
    const QStringList headers = {QStringLiteral("Account"), QStringLiteral("Amount (Tk)")};
    // The date shown is the one the read reports back in its figures, not the text that was asked
    // for.
    return {{QStringLiteral("sections"),
             QVariantList{reportSection(QStringLiteral("ASSETS"), headers, assets),
                          reportSection(QStringLiteral("LIABILITIES & EQUITY"), headers, liabilities)}},
            {QStringLiteral("asOfDate"), figures.asOf},
            {QStringLiteral("todayOnly"), figures.todayOnly}};
}
