// The money reports of reportData: profit and loss, expenses by category, what came in
// and went out, and the cash in hand day by day. Each figure is one aggregate over the
// period's rows on the branch's date index; a key that meets a failed statement still
// returns its record, with the reason left as the last error.

#include "companion/mobilebridge.h"

#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/reportreads.h"

#include <QLocale>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace {

double moneyReportScalar(const QString& statement, const QVariantList& binds, QString* error)
{
    const QList<QVariantList> rows = MobileReportKit::scopedRows(statement, binds, error);
    return rows.isEmpty() || rows.first().isEmpty() ? 0.0 : rows.first().first().toDouble();
}

QVariantMap moneyReportTable(const QList<QVariantList>& rows, const QStringList& headers)
{
    QVariantList records;
    records.reserve(rows.size());
    for (const QVariantList& cells : rows)
        records.append(MobileReportKit::rowRecord(cells));
    return {{QStringLiteral("rows"), records},
            {QStringLiteral("count"), qint64(records.size())},
            {QStringLiteral("headers"), headers}};
}

// The bucket of an expense category, lower case: the first test that matches wins.
int expenseBucketOf(const QString& category)
{
    const auto has = [&category](const char* word) { return category.contains(QLatin1String(word)); };
    if (has("rent"))
        return 0;
    if (has("salary") || has("wage"))
        return 1;
    if (has("electric"))
        return 2;
    if (has("internet") || has("net"))
        return 3;
    if (has("transport") || has("fuel"))
        return 4;
    if (has("market") || has("ads"))
        return 5;
    return 6;
}

} // namespace

QVariantMap MobileBridge::reportProfitLoss(const QString& fromText, const QString& toText)
{
    QString error;
    const QVariantList period = ReportReads::period(fromText, toText);
    const QVariantList jobPeriod = period + QVariantList{QStringLiteral("Cancelled")};
    const double sales = moneyReportScalar(
        QStringLiteral("SELECT COALESCE(SUM(%1),0) - COALESCE(SUM(COALESCE(s.due_discount,0)),0) FROM sales s "
                       "WHERE s.sale_date >= ? AND s.sale_date < ?")
            .arg(MobileReportSql::saleTotal()),
        period, &error);
    const double repair = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(COALESCE(j.estimated_cost,0) - COALESCE(j.due_discount,0)) FROM jobsheets j "
                       "WHERE j.job_date >= ? AND j.job_date < ? AND COALESCE(j.status,'')<>?"),
        jobPeriod, &error);
    const double otherIncome = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(COALESCE(p.due_discount,0)) FROM purchases p "
                       "WHERE p.purchase_date >= ? AND p.purchase_date < ?"),
        period, &error);
    const double cogs = moneyReportScalar(BusinessSummaryReads::periodCostSql(QString()), period, &error);
    const double expenses = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(e.amount) FROM expenses e WHERE e.expense_date >= ? AND e.expense_date < ?"), period,
        &error);
    double buckets[7] = {0, 0, 0, 0, 0, 0, 0};
    for (const QVariantList& r :
         MobileReportKit::scopedRows(QStringLiteral("SELECT lower(COALESCE(e.category,'')),TOTAL(e.amount) FROM expenses e "
                                        "WHERE e.expense_date >= ? AND e.expense_date < ? "
                                        "GROUP BY lower(COALESCE(e.category,''))"),
                         period, &error))
        buckets[expenseBucketOf(r.value(0).toString())] += r.value(1).toDouble();
    if (!error.isEmpty())
        setError(error);

    const double revenue = sales + repair + otherIncome;
    const double gross = revenue - cogs;
    const double net = gross - expenses;
    const auto percent = [revenue](double v) {
        return QStringLiteral("%1 %").arg(QString::number(revenue > 0 ? v / revenue * 100.0 : 0.0, 'f', 1));
    };
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Sales"), MobileReportKit::moneyText(sales)),
        MobileReportKit::metric(QStringLiteral("Repair Revenue"), MobileReportKit::moneyText(repair)),
        MobileReportKit::metric(QStringLiteral("Other Income"), MobileReportKit::moneyText(otherIncome)),
        MobileReportKit::metric(QStringLiteral("Total Revenue"), MobileReportKit::moneyText(revenue)),
        MobileReportKit::metric(QStringLiteral("Sales COGS"), MobileReportKit::moneyText(cogs)),
        MobileReportKit::metric(QStringLiteral("Repair Parts Cost"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Repair Direct Labor/Cost"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Other Direct Cost"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Total Direct Cost"), MobileReportKit::moneyText(cogs)),
        MobileReportKit::metric(QStringLiteral("Gross Profit"), MobileReportKit::moneyText(gross)),
        MobileReportKit::metric(QStringLiteral("Gross Margin %"), percent(gross)),
        MobileReportKit::metric(QStringLiteral("Rent"), MobileReportKit::moneyText(buckets[0])),
        MobileReportKit::metric(QStringLiteral("Salary"), MobileReportKit::moneyText(buckets[1])),
        MobileReportKit::metric(QStringLiteral("Electricity"), MobileReportKit::moneyText(buckets[2])),
        MobileReportKit::metric(QStringLiteral("Internet"), MobileReportKit::moneyText(buckets[3])),
        MobileReportKit::metric(QStringLiteral("Transport"), MobileReportKit::moneyText(buckets[4])),
        MobileReportKit::metric(QStringLiteral("Marketing"), MobileReportKit::moneyText(buckets[5])),
        MobileReportKit::metric(QStringLiteral("Office / Other"), MobileReportKit::moneyText(buckets[6])),
        MobileReportKit::metric(QStringLiteral("Total Operating Expense"), MobileReportKit::moneyText(expenses)),
        MobileReportKit::metric(QStringLiteral("Net Profit"), MobileReportKit::moneyText(net)),
        MobileReportKit::metric(QStringLiteral("Net Profit Margin %"), percent(net)),
    };
    return {{QStringLiteral("metrics"), metrics}};
}

QVariantMap MobileBridge::reportExpenseSummary(const QString& fromText, const QString& toText)
{
    QString error;
    QList<QVariantList> rows = MobileReportKit::scopedRows(
        QStringLiteral("SELECT COALESCE(e.category,'Other'),TOTAL(e.amount) FROM expenses e "
                       "WHERE e.expense_date >= ? AND e.expense_date < ? GROUP BY e.category ORDER BY TOTAL(e.amount) DESC"),
        ReportReads::period(fromText, toText), &error);
    for (QVariantList& r : rows)
        r[1] = MobileReportKit::moneyText(r.value(1).toDouble());
    if (!error.isEmpty())
        setError(error);
    return moneyReportTable(rows, {QStringLiteral("Category"), QStringLiteral("Amount")});
}

QVariantMap MobileBridge::reportPaymentSummary(const QString& fromText, const QString& toText)
{
    QString error;
    const QVariantList period = ReportReads::period(fromText, toText);
    const double salesIn = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(COALESCE(s.paid,0) - COALESCE(s.due_discount,0)) FROM sales s "
                       "WHERE s.sale_date >= ? AND s.sale_date < ?"),
        period, &error);
    const double repairIn = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(COALESCE(j.paid_amount,0) - COALESCE(j.due_discount,0)) FROM jobsheets j "
                       "WHERE j.job_date >= ? AND j.job_date < ?"),
        period, &error);
    const double supplierOut = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(COALESCE(p.paid,0) - COALESCE(p.due_discount,0)) FROM purchases p "
                       "WHERE p.purchase_date >= ? AND p.purchase_date < ?"),
        period, &error);
    const double expenseOut = moneyReportScalar(
        QStringLiteral("SELECT TOTAL(e.amount) FROM expenses e WHERE e.expense_date >= ? AND e.expense_date < ?"), period,
        &error);
    if (!error.isEmpty())
        setError(error);
    const QVariantList metrics = {
        MobileReportKit::metric(QStringLiteral("Sales Collection"), MobileReportKit::moneyText(salesIn)),
        MobileReportKit::metric(QStringLiteral("Repair Collection"), MobileReportKit::moneyText(repairIn)),
        MobileReportKit::metric(QStringLiteral("Customer Payment"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Other Income"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Supplier Payment"), MobileReportKit::moneyText(supplierOut)),
        MobileReportKit::metric(QStringLiteral("Expense Payment"), MobileReportKit::moneyText(expenseOut)),
        MobileReportKit::metric(QStringLiteral("Other Payment"), MobileReportKit::moneyText(0)),
        MobileReportKit::metric(QStringLiteral("Net Cash Flow"), MobileReportKit::moneyText(salesIn + repairIn - supplierOut - expenseOut)),
    };
    return {{QStringLiteral("metrics"), metrics}};
}

QVariantMap MobileBridge::reportCashReport(const QString& fromText, const QString& toText)
{
    // One grouped pass per table over the period, merged by day: a day's figures never
    // cost a pass over the branch's history.
    QString error;
    const QVariantList period = ReportReads::period(fromText, toText);
    QMap<QString, QPair<double, double>> days;
    for (const QVariantList& r :
         MobileReportKit::scopedRows(QStringLiteral("SELECT substr(s.sale_date,1,10),"
                                        "TOTAL(CASE WHEN lower(s.payment_method)='cash' "
                                        "THEN s.paid - COALESCE(s.due_discount,0) ELSE 0 END) "
                                        "FROM sales s WHERE s.sale_date >= ? AND s.sale_date < ? "
                                        "GROUP BY substr(s.sale_date,1,10)"),
                         period, &error))
        days[r.value(0).toString()].first += r.value(1).toDouble();
    for (const QVariantList& r :
         MobileReportKit::scopedRows(QStringLiteral("SELECT substr(e.expense_date,1,10),"
                                        "TOTAL(CASE WHEN lower(COALESCE(e.payment_method,''))='cash' "
                                        "THEN e.amount ELSE 0 END) "
                                        "FROM expenses e WHERE e.expense_date >= ? AND e.expense_date < ? "
                                        "GROUP BY substr(e.expense_date,1,10)"),
                         period, &error))
        days[r.value(0).toString()].second += r.value(1).toDouble();
    if (!error.isEmpty())
        setError(error);
    QList<QVariantList> rows;
    double running = 0;
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        const double opening = running;
        running += it.value().first - it.value().second;
        rows.append({it.key(), MobileReportKit::moneyText(opening), MobileReportKit::moneyText(it.value().first),
                     MobileReportKit::moneyText(it.value().second), MobileReportKit::moneyText(running)});
    }
    return moneyReportTable(rows, {QStringLiteral("Date"), QStringLiteral("Opening Cash"), QStringLiteral("Cash In"),
                                   QStringLiteral("Cash Out"), QStringLiteral("Closing Cash")});
}
