// The money reports of reportData: profit and loss, expenses by category, what came in
// and went out, and the cash in hand day by day. The statements are the desktop's reads
// (StatementReads), so both screens show the same figures; a key that meets a failed
// statement still returns its record, with the reason left as the last error.

#include "companion/mobilebridge.h"

#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "data/databasemanager.h"
#include "data/reports/reportreads.h"
#include "data/reports/statementreach.h"
#include "data/reports/statementreads.h"

#include <QLocale>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace {

// Wraps rows of cells in the shape the report screen reads: the records, their count and the
// column headings. Cells carry no names of their own here, so each row must list them in the order
// of the headings. No rows still gives a full table, with count 0 and its headings.
QVariantMap moneyReportTable(const QList<QVariantList>& rows, const QStringList& headers)
{
    QVariantList records;
    records.reserve(rows.size());
    for (const QVariantList& cells : rows)
        records.append(MobileReportKit::rowRecord(cells));
    // The size is cast to qint64 so that the map holds the same number type whatever the width of
    // the platform's size type.
    return {{QStringLiteral("rows"), records},
            {QStringLiteral("count"), qint64(records.size())},
            {QStringLiteral("headers"), headers}};
}

} // namespace

// Reads the statement once, then turns it into labelled metrics in the order the screen shows
// them. Two questions are settled apart: the figures come from StatementReads, and whether the
// user may see each one comes from StatementReach. A new row needs both, with the reach that fits
// what its figure is made of.
QVariantMap MobileBridge::reportProfitLoss(const QString& fromText, const QString& toText)
{
    // The desktop's statement, figure for figure.
    const StatementReads::ProfitLoss pl = StatementReads::profitLoss(DatabaseManager::instance().database(), fromText,
                                                                     toText, StatementReads::branchViewScope());
    // A reference into pl, not a copy, so pl must stay alive as long as f is used.
    const StatementReads::Figures& f = pl.f;
    // Taken once, so the Total Revenue row and both margins rest on the same number.
    const double revenue = pl.totalRevenue();
    // A figure made of records this device is not sent is a dash, as on the desktop.
    const StatementReach::Reach reach = StatementReach::ofUser();
    // The lambdas below hold this text by reference. That works because they are used within this
    // function and nowhere after it returns.
    const QString notShown = QStringLiteral("\u2014");
    // Gives a share of total revenue with one decimal: a gross profit of 250 on a revenue of 1000
    // reads "25.0 %". A revenue of zero or below gives "0.0 %" and no division, and a figure that
    // is not held gives the dash before any of that counts.
    const auto percent = [revenue, &notShown](bool held, double v) {
        return held ? QStringLiteral("%1 %").arg(QString::number(revenue > 0 ? v / revenue * 100.0 : 0.0, 'f', 1))
                    : notShown;
    };
    // A dash and a zero mean different things: the dash says the figure is not shown to this user,
    // a zero amount says it was read as nothing.
    const auto money = [&notShown](bool held, double v) { return held ? MobileReportKit::moneyText(v) : notShown; };
    // Each figure is paired with its own reach, so one report can mix amounts and dashes. The
    // margins follow the reach of their profit rows and vanish together with them. Salary has a
    // reach of its own, while the other expense buckets share expenseHeads. Labour put into goods
    // is shown with its sign turned, 120 as -120; subtracting from 0.0 keeps nothing at plain
    // zero, where a unary minus would make a negative zero.
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Sales"), money(reach.salesRevenue(), pl.salesRevenue())),
        MobileReportKit::metric(QStringLiteral("Repair Revenue"), money(reach.repairRevenue(), pl.repairRevenue())),
        MobileReportKit::metric(QStringLiteral("Other Income"), money(reach.otherIncome(), pl.otherIncome())),
        MobileReportKit::metric(QStringLiteral("Total Revenue"), money(reach.totalRevenue(), revenue)),
        MobileReportKit::metric(QStringLiteral("Sales COGS"), money(reach.cogs(), pl.cogs())),
        MobileReportKit::metric(QStringLiteral("Repair Parts Cost"), money(true, 0)),
        MobileReportKit::metric(QStringLiteral("Repair Direct Labor/Cost"), money(true, 0)),
        MobileReportKit::metric(QStringLiteral("Other Direct Cost"),
                                money(reach.foodWaste(), pl.foodWaste())),
        MobileReportKit::metric(QStringLiteral("Stock Written Off (damaged)"), money(reach.writtenOff(), pl.writtenOff())),
        MobileReportKit::metric(QStringLiteral("Total Direct Cost"), money(reach.directCost(), pl.totalDirectCost())),
        MobileReportKit::metric(QStringLiteral("Gross Profit"), money(reach.grossProfit(), pl.grossProfit())),
        MobileReportKit::metric(QStringLiteral("Gross Margin %"), percent(reach.grossProfit(), pl.grossProfit())),
        MobileReportKit::metric(QStringLiteral("Rent"), money(reach.expenseHeads(), f.buckets[StatementReads::Rent])),
        MobileReportKit::metric(QStringLiteral("Salary"), money(reach.salary(), f.buckets[StatementReads::Salary])),
        MobileReportKit::metric(QStringLiteral("Electricity"),
                                money(reach.expenseHeads(), f.buckets[StatementReads::Electricity])),
        MobileReportKit::metric(QStringLiteral("Internet"), money(reach.expenseHeads(), f.buckets[StatementReads::Internet])),
        MobileReportKit::metric(QStringLiteral("Transport"),
                                money(reach.expenseHeads(), f.buckets[StatementReads::Transport])),
        MobileReportKit::metric(QStringLiteral("Marketing"),
                                money(reach.expenseHeads(), f.buckets[StatementReads::Marketing])),
        MobileReportKit::metric(QStringLiteral("Office / Other"),
                                money(reach.expenseHeads(), f.buckets[StatementReads::OfficeOther])),
        MobileReportKit::metric(QStringLiteral("Asset Maintenance"), money(reach.assetMaintenance(), pl.assetMaintenance())),
        MobileReportKit::metric(QStringLiteral("Labour Put Into Finished Goods"),
                                money(reach.productionLabour(), 0.0 - pl.productionLabour())),
        MobileReportKit::metric(QStringLiteral("Total Operating Expense"), money(reach.operatingExpense(), pl.expenses())),
        MobileReportKit::metric(QStringLiteral("Net Profit"), money(reach.netProfit(), pl.netProfit())),
        MobileReportKit::metric(QStringLiteral("Net Profit Margin %"), percent(reach.netProfit(), pl.netProfit())),
    };
    // The metrics are returned even then, so the screen can show what was read beside the message.
    // When the figures are complete, the last error is left as it was.
    if (!f.complete)
        setError(QStringLiteral("Some figures of the period could not be read; refresh the report and try again."));
    return {{QStringLiteral("metrics"), metrics}};
}

// Gives one row per category, the amount already formatted as text, so the screen does no money
// formatting or adding up of its own.
QVariantMap MobileBridge::reportExpenseSummary(const QString& fromText, const QString& toText)
{
    // The desktop's list, from the expenses' kept days where the file keeps them; a branch
    // view the companion refuses reads nothing.
    QString error;
    QList<QVariantList> rows;
    // The check comes before the read: when it fails the rows stay empty, and the screen still
    // gets a table with both headings and a count of 0.
    if (MobileReportKit::branchViewReadable(&error)) {
        for (const StatementReads::ExpenseCategory& c : StatementReads::expenseCategories(
                 DatabaseManager::instance().database(), fromText, toText, StatementReads::branchViewScope()))
            rows.append({c.category, MobileReportKit::moneyText(c.amount)});
    }
    // Set only when the check gave a reason, so a good read does not wipe an earlier message.
    if (!error.isEmpty())
        setError(error);
    return moneyReportTable(rows, {QStringLiteral("Category"), QStringLiteral("Amount")});
}

// Builds the metrics as reportProfitLoss does, a dash standing for what the user's reach does not
// cover.
QVariantMap MobileBridge::reportPaymentSummary(const QString& fromText, const QString& toText)
{
    const StatementReads::PaymentSummary p = StatementReads::paymentSummary(
        DatabaseManager::instance().database(), fromText, toText, StatementReads::branchViewScope());
    const StatementReach::Reach reach = StatementReach::ofUser();
    const auto money = [](bool held, double v) { return held ? MobileReportKit::moneyText(v) : QStringLiteral("\u2014"); };
    // Money In, Money Out and Net Cash Flow hang on one reach, moneyMoved, so they show amounts or
    // dashes together. The four rows above them are decided one by one: a user may see Sales
    // Collection and still get a dash for Supplier Payment.
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Sales Collection"), money(reach.sales, p.sales)),
        MobileReportKit::metric(QStringLiteral("Repair Collection"), money(reach.repairs, p.repair)),
        MobileReportKit::metric(QStringLiteral("Supplier Payment"), money(reach.purchases, p.supplier)),
        MobileReportKit::metric(QStringLiteral("Expense Payment"), money(reach.operatingExpense(), p.expense)),
        MobileReportKit::metric(QStringLiteral("Money In"), money(reach.moneyMoved(), p.moneyIn)),
        MobileReportKit::metric(QStringLiteral("Money Out"), money(reach.moneyMoved(), p.moneyOut)),
        MobileReportKit::metric(QStringLiteral("Net Cash Flow"), money(reach.moneyMoved(), p.net())),
    };
    return {{QStringLiteral("metrics"), metrics}};
}

// Makes one row for each day that cashDays returns, in the order it returns them.
QVariantMap MobileBridge::reportCashReport(const QString& fromText, const QString& toText)
{
    // The tills day by day from what stood in them before the first day, as the desktop shows them.
    QList<QVariantList> rows;
    // The five cells stand in the order of the five headings below. A column added or moved must
    // change in both places, or amounts would appear under the wrong heading.
    for (const StatementReads::CashDay& d : StatementReads::cashDays(DatabaseManager::instance().database(), fromText,
                                                                     toText, StatementReads::branchViewScope()))
        rows.append({d.day, MobileReportKit::moneyText(d.opening), MobileReportKit::moneyText(d.in),
                     MobileReportKit::moneyText(d.out), MobileReportKit::moneyText(d.closing())});
    return moneyReportTable(rows, {QStringLiteral("Date"), QStringLiteral("Opening Cash"), QStringLiteral("Cash In"),
                                   QStringLiteral("Cash Out"), QStringLiteral("Closing Cash")});
}
