// The money reports of reportData: profit and loss, expenses by category, what came in
// and went out, and the cash in hand day by day. Each figure is one aggregate over the
// period's rows on the branch's date index; a key that meets a failed statement still
// returns its record, with the reason left as the last error.

#include "companion/mobilebridge.h"

#include "companion/mobilequery.h"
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

QString moneyReportText(double v)
{
    const QString sign = DatabaseManager::instance().currencySymbol();
    const QString number = QLocale(QLocale::English).toString(std::abs(v) < 0.005 ? 0.0 : v, 'f', 2);
    return sign.isEmpty() ? number : sign + QLatin1Char(' ') + number;
}

QVariantMap moneyReportMetric(const QString& label, const QString& value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// The rows of a statement confined to the branch view; empty, with the reason in *error,
// when it is refused or fails (an earlier reason is kept only when this one succeeds).
QList<QVariantList> moneyReportRows(const QString& statement, const QVariantList& binds, QString* error)
{
    QString sql = statement;
    QVariantList scoped = binds;
    if (!MobileQuery::mobileBranchScope(&sql, &scoped, error))
        return {};
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!ReportReads::run(q, sql, scoped)) {
        *error = q.lastError().text();
        return {};
    }
    QList<QVariantList> rows;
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

double moneyReportScalar(const QString& statement, const QVariantList& binds, QString* error)
{
    const QList<QVariantList> rows = moneyReportRows(statement, binds, error);
    return rows.isEmpty() || rows.first().isEmpty() ? 0.0 : rows.first().first().toDouble();
}

QVariantMap moneyReportTable(const QList<QVariantList>& rows, const QStringList& headers)
{
    QVariantList records;
    records.reserve(rows.size());
    for (const QVariantList& cells : rows) {
        QVariantMap record;
        for (int i = 0; i < cells.size(); ++i)
            record.insert(QStringLiteral("cell_%1").arg(i), cells.at(i));
        record.insert(QStringLiteral("_columnCount"), qint64(cells.size()));
        records.append(record);
    }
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
         moneyReportRows(QStringLiteral("SELECT lower(COALESCE(e.category,'')),TOTAL(e.amount) FROM expenses e "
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
        moneyReportMetric(QStringLiteral("Sales"), moneyReportText(sales)),
        moneyReportMetric(QStringLiteral("Repair Revenue"), moneyReportText(repair)),
        moneyReportMetric(QStringLiteral("Other Income"), moneyReportText(otherIncome)),
        moneyReportMetric(QStringLiteral("Total Revenue"), moneyReportText(revenue)),
        moneyReportMetric(QStringLiteral("Sales COGS"), moneyReportText(cogs)),
        moneyReportMetric(QStringLiteral("Repair Parts Cost"), moneyReportText(0)),
        moneyReportMetric(QStringLiteral("Repair Direct Labor/Cost"), moneyReportText(0)),
        moneyReportMetric(QStringLiteral("Other Direct Cost"), moneyReportText(0)),
        moneyReportMetric(QStringLiteral("Total Direct Cost"), moneyReportText(cogs)),
        moneyReportMetric(QStringLiteral("Gross Profit"), moneyReportText(gross)),
        moneyReportMetric(QStringLiteral("Gross Margin %"), percent(gross)),
        moneyReportMetric(QStringLiteral("Rent"), moneyReportText(buckets[0])),
        moneyReportMetric(QStringLiteral("Salary"), moneyReportText(buckets[1])),
        moneyReportMetric(QStringLiteral("Electricity"), moneyReportText(buckets[2])),
        moneyReportMetric(QStringLiteral("Internet"), moneyReportText(buckets[3])),
        moneyReportMetric(QStringLiteral("Transport"), moneyReportText(buckets[4])),
        moneyReportMetric(QStringLiteral("Marketing"), moneyReportText(buckets[5])),
        moneyReportMetric(QStringLiteral("Office / Other"), moneyReportText(buckets[6])),
        moneyReportMetric(QStringLiteral("Total Operating Expense"), moneyReportText(expenses)),
        moneyReportMetric(QStringLiteral("Net Profit"), moneyReportText(net)),
        moneyReportMetric(QStringLiteral("Net Profit Margin %"), percent(net)),
    };
    return {{QStringLiteral("metrics"), metrics}};
}

QVariantMap MobileBridge::reportExpenseSummary(const QString& fromText, const QString& toText)
{
    QString error;
    QList<QVariantList> rows = moneyReportRows(
        QStringLiteral("SELECT COALESCE(e.category,'Other'),TOTAL(e.amount) FROM expenses e "
                       "WHERE e.expense_date >= ? AND e.expense_date < ? GROUP BY e.category ORDER BY TOTAL(e.amount) DESC"),
        ReportReads::period(fromText, toText), &error);
    for (QVariantList& r : rows)
        r[1] = moneyReportText(r.value(1).toDouble());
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
        moneyReportMetric(QStringLiteral("Sales Collection"), moneyReportText(salesIn)),
        moneyReportMetric(QStringLiteral("Repair Collection"), moneyReportText(repairIn)),
        moneyReportMetric(QStringLiteral("Customer Payment"), moneyReportText(0)),
        moneyReportMetric(QStringLiteral("Other Income"), moneyReportText(0)),
        moneyReportMetric(QStringLiteral("Supplier Payment"), moneyReportText(supplierOut)),
        moneyReportMetric(QStringLiteral("Expense Payment"), moneyReportText(expenseOut)),
        moneyReportMetric(QStringLiteral("Other Payment"), moneyReportText(0)),
        moneyReportMetric(QStringLiteral("Net Cash Flow"), moneyReportText(salesIn + repairIn - supplierOut - expenseOut)),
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
         moneyReportRows(QStringLiteral("SELECT substr(s.sale_date,1,10),"
                                        "TOTAL(CASE WHEN lower(s.payment_method)='cash' "
                                        "THEN s.paid - COALESCE(s.due_discount,0) ELSE 0 END) "
                                        "FROM sales s WHERE s.sale_date >= ? AND s.sale_date < ? "
                                        "GROUP BY substr(s.sale_date,1,10)"),
                         period, &error))
        days[r.value(0).toString()].first += r.value(1).toDouble();
    for (const QVariantList& r :
         moneyReportRows(QStringLiteral("SELECT substr(e.expense_date,1,10),"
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
        rows.append({it.key(), moneyReportText(opening), moneyReportText(it.value().first),
                     moneyReportText(it.value().second), moneyReportText(running)});
    }
    return moneyReportTable(rows, {QStringLiteral("Date"), QStringLiteral("Opening Cash"), QStringLiteral("Cash In"),
                                   QStringLiteral("Cash Out"), QStringLiteral("Closing Cash")});
}
