#include "data/reports/periodlistsums.h"

#include "data/reports/periodlistsums_parts.h"

#include "data/dashboard/daysums.h"
#include "data/reports/keptsumsql.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <cmath>

// The check of the kept sums against the documents and the day sums.
namespace PeriodListSums {

using namespace Parts;

namespace Parts {

namespace {

// The kept month `month` (its days `bounds`) adds up, branch by branch, to what the kept
// day sums of the sales give for those days: the customers' count, totals, paid and due
// discounts to the millionth, the items' cost of goods within a millionth a line (a line
// that kept no cost is priced once on its quantity here, once a line there). It reads about
// thirty day rows and the month's kept rows, whatever the number of the month's sales.
bool monthAgreesWithDays(const QSqlDatabase& db, const QString& month, const QVariantList& bounds, bool* ok)
{
    const QString days = QStringLiteral(
        "SELECT branch_id, SUM(doc_count), SUM(total_micro), SUM(paid_micro), SUM(due_discount_micro), "
        "SUM(cogs_micro) FROM sale_day_sums WHERE day >= ? AND day < ? AND length(day) = 10 AND date(day) IS day "
        "GROUP BY branch_id HAVING SUM(doc_count) <> 0 ORDER BY 1");
    const QString customers = QStringLiteral(
        "SELECT branch_id, SUM(row_count), SUM(total_micro), SUM(paid_micro), SUM(due_discount_micro) "
        "FROM customer_period_sums WHERE period = ? GROUP BY branch_id HAVING SUM(row_count) <> 0 ORDER BY 1");
    const QString items = QStringLiteral(
        "SELECT branch_id, SUM(cost_micro) + TOTAL(CASE WHEN uncosted_micro <> 0 THEN uncosted_micro * "
        "COALESCE((SELECT i.purchase_price FROM items i WHERE i.id = item_id),0) ELSE 0 END), SUM(row_count), "
        "SUM(sale_micro) FROM item_period_sums WHERE period = ? GROUP BY branch_id HAVING SUM(row_count) <> 0 "
        "ORDER BY 1");
    const Rows dayRows = readRows(db, days, bounds, ok);
    Rows dayCustomers;
    QHash<QString, double> dayCost;
    for (const QStringList& r : dayRows) {
        dayCustomers << r.mid(0, 5);
        dayCost.insert(r.value(0), r.value(5).toDouble());
    }
    if (readRows(db, customers, {month}, ok) != dayCustomers || !*ok)
        return false;
    QHash<QString, std::pair<double, double>> keptCost;
    Rows itemTotals;
    for (const QStringList& r : readRows(db, items, {month}, ok)) {
        keptCost.insert(r.value(0), {r.value(1).toDouble(), r.value(2).toDouble()});
        itemTotals << QStringList{r.value(0), r.value(2), r.value(3)};
    }
    if (!*ok)
        return false;
    // The name sums the top items rank by add up to the item rows, branch by branch.
    const QString nameTotals = QStringLiteral(
        "SELECT branch_id, SUM(row_count), SUM(sale_micro) FROM item_name_period_sums WHERE period = ? "
        "GROUP BY branch_id HAVING SUM(row_count) <> 0 ORDER BY 1");
    if (readRows(db, nameTotals, {month}, ok) != itemTotals || !*ok)
        return false;
    QStringList branches = dayCost.keys() + keptCost.keys();
    for (const QString& b : std::as_const(branches)) {
        const auto kept = keptCost.value(b);
        if (std::abs(kept.first - dayCost.value(b)) > std::abs(kept.second) + 1)
            return false;
    }
    return true;
}

} // namespace

// The month ("yyyy-MM") of a sale picked at random; empty when there is none or its date
// is not of a real month.
QString randomMonth(const QSqlDatabase& db, bool* ok)
{
    const Rows rows = readRows(db,
                               QStringLiteral("SELECT substr(sale_date,1,7) FROM sales WHERE rowid >= "
                                              "(SELECT ABS(RANDOM()) % (MAX(rowid) + 1) FROM sales) "
                                              "ORDER BY rowid LIMIT 1"),
                               {}, ok);
    const QString month = rows.isEmpty() ? QString() : rows.first().value(0);
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd")).isValid() ? month : QString();
}

QVariantList monthBounds(const QString& month)
{
    const QDate first = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    return {first.toString(Qt::ISODate), first.addMonths(1).toString(Qt::ISODate)};
}

// The kept month `month` against its documents, row by row: whether they agree; `ok` false
// when either could not be read.
bool documentsAgree(const QSqlDatabase& db, const QString& month, bool* ok)
{
    const QVariantList bounds = monthBounds(month);
    const QString where = QStringLiteral("s.sale_date >= ? AND s.sale_date < ? AND ") + wellFormed(QStringLiteral("s"));
    const QString period = QStringLiteral("'%1'").arg(month);
    const QString items = grouped(itemRowsSql(where, 1, period, QString()), kItemKeyCount, kItemFigureCount)
        + QStringLiteral(" HAVING SUM(%1) <> 0 ORDER BY %2").arg(itemFigure("row_count"), keyOrder(kItemKeyCount));
    const QString keptItems = QStringLiteral("SELECT %1, %2 FROM item_period_sums WHERE period = ? AND row_count <> 0 "
                                             "ORDER BY %3")
                                  .arg(names(kItemKeys).join(QStringLiteral(", ")),
                                       names(kItemFigures).join(QStringLiteral(", ")), keyOrder(kItemKeyCount));
    const QString customers = grouped(customerRowsSql(where, 1, period, QString()), 4, 5)
        + QStringLiteral(" HAVING SUM(c4) <> 0 ORDER BY 1, 2, 3, 4");
    const QString keptCustomers =
        QStringLiteral("SELECT %1, %2 FROM customer_period_sums WHERE period = ? AND row_count <> 0 "
                       "ORDER BY 1, 2, 3, 4")
            .arg(names(kCustomerKeys).join(QStringLiteral(", ")), names(kCustomerFigures).join(QStringLiteral(", ")));
    // The name sums row by row against the item rows they add up.
    const QString namesOfItems = QStringLiteral(
        "SELECT branch_id, name_null, name, SUM(row_count), SUM(sale_micro) FROM item_period_sums WHERE period = ? "
        "GROUP BY 1, 2, 3 HAVING SUM(row_count) <> 0 OR SUM(sale_micro) <> 0 ORDER BY 1, 2, 3");
    const QString keptNames = QStringLiteral(
        "SELECT branch_id, name_null, name, row_count, sale_micro FROM item_name_period_sums WHERE period = ? "
        "AND (row_count <> 0 OR sale_micro <> 0) ORDER BY 1, 2, 3");
    return readRows(db, items, bounds + bounds, ok) == readRows(db, keptItems, {month}, ok)
        && readRows(db, customers, bounds, ok) == readRows(db, keptCustomers, {month}, ok)
        && readRows(db, namesOfItems, {month}, ok) == readRows(db, keptNames, {month}, ok);
}

// The kept month of a sale picked at random is what its documents add up to: a file opened
// now and then has had its months looked at over time. Where the day sums of the sales are
// kept, the month is held against them (a background run holds it against its documents
// after the window shows); else against the month's documents here.
bool sumsAgree(const QSqlDatabase& db)
{
    bool ok = true;
    const QString month = randomMonth(db, &ok);
    if (!ok)
        return false;
    if (month.isEmpty())
        return true;
    const bool agree = DocumentDaySums::kept(db, QStringLiteral("sales"))
        ? monthAgreesWithDays(db, month, monthBounds(month), &ok)
        : documentsAgree(db, month, &ok);
    return agree && ok;
}

} // namespace Parts

int checkMonthAgainstDocuments(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN")))
        return -1;
    bool ok = true;
    const QString month = randomMonth(db, &ok);
    const bool agree = month.isEmpty() || documentsAgree(db, month, &ok);
    q.exec(QStringLiteral("COMMIT"));
    if (!ok)
        return -1;
    if (agree)
        return 1;
    qInfo().noquote() << QStringLiteral("Period list sums: the kept month %1 differs from its documents").arg(month);
    return 0;
}

bool sound(const QSqlDatabase& db)
{
    bool readOk = true;
    return tablesPresent(db) && inPlace(db, &readOk) && readOk && !fillPending(db) && sumsAgree(db);
}

} // namespace PeriodListSums
