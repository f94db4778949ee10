// The common runner of the companion's table reports: the key's family names the
// statement, this file reads it through the branch view, runs the key's own steps and
// shapes the rows. Read only.

#include "companion/mobilebridge.h"

#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"

#include <QDate>

#include <cmath>

namespace MobileTableReport {

bool isTableKey(const QString& key)
{
    return salesTableKeys().contains(key) || stockTableKeys().contains(key);
}

bool hasExpectedColumns(const Rows& rows, int expected, const QString& reportName, QString* error)
{
    // One row that is too short or too long fails the whole report; a report without rows passes.
    for (const QVariantList& row : rows) {
        if (row.size() != expected) {
            *error = QStringLiteral("%1 returned an incomplete row; refresh the report and try again.").arg(reportName);
            return false;
        }
    }
    return true;
}

void formatMoneyRows(Rows& rows, const QList<int>& columns)
{
    // Numbers are replaced by text in place, so later arithmetic needs a copy taken beforehand.
    // Column numbers outside a row are skipped.
    for (QVariantList& row : rows)
        for (int c : columns)
            if (c >= 0 && c < row.size())
                row[c] = MobileReportKit::moneyText(row.at(c).toDouble());
}

QString marginText(double profit, double sales)
{
    // Profit 25 on sales of 200 gives 12.5%. Zero or negative sales give 0.0%, which also avoids
    // dividing by zero.
    const double margin = sales > 0 ? profit / sales * 100.0 : 0.0;
    // Margins that would round to zero are set to zero first, so -0.04 shows as 0.0% without a
    // minus sign.
    return QString::number(std::abs(margin) < 0.05 ? 0.0 : margin, 'f', 1) + QLatin1Char('%');
}

QVariantList flatRows(const Rows& rows)
{
    QVariantList records;
    records.reserve(rows.size());
    for (const QVariantList& r : rows)
        records.append(MobileReportKit::rowRecord(r));
    return records;
}

QVariantMap resultWithRows(const Rows& rows)
{
    return {{QStringLiteral("rows"), flatRows(rows)}, {QStringLiteral("count"), qint64(rows.size())}};
}

} // namespace MobileTableReport

QVariantMap MobileBridge::reportTable(const QString& key, const QString& fromText, const QString& toText)
{
    using namespace MobileTableReport;
    Period period;
    period.from = fromText;
    period.to = toText;
    // Going through QDate carries the step over month and year ends. Text that is not an ISO date
    // leaves dayAfter empty.
    period.dayAfter = QDate::fromString(toText, Qt::ISODate).addDays(1).toString(Qt::ISODate);
    Table table;
    if (!salesTable(key, period, &table) && !stockTable(key, period, &table)) {
        setError(QStringLiteral("Unknown report."));
        return {};
    }
    QString error;
    std::optional<Rows> kept = table.keptRows ? table.keptRows() : std::nullopt;
    // Kept rows win over the query; without them the table itself says whether its statement runs
    // through the branch view.
    Rows rows = kept                     ? std::move(*kept)
        : table.scopeToBranchView        ? MobileReportKit::scopedRows(table.sql, table.binds, &error)
                                         : MobileReportKit::unscopedRows(table.sql, table.binds, &error);
    // Failure is judged by the error text, not by missing rows, so an empty report is a valid
    // result.
    if (!error.isEmpty()) {
        setError(error);
        return {};
    }
    if (table.beforeMoney && !table.beforeMoney(rows, &error)) {
        setError(error);
        return {};
    }
    // Keeps the rows as they were before money became text, so afterMoney can still calculate with
    // numbers. The copy is made only when that step exists.
    const Rows read = table.afterMoney ? rows : Rows();
    if (table.formatMoney)
        formatMoneyRows(rows, table.moneyColumns);
    if (table.afterMoney && !table.afterMoney(rows, read, &error)) {
        setError(error);
        return {};
    }
    return resultWithRows(rows);
}
