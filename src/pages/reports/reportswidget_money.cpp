// The money table reports: the period's expenses, the most profitable items and the sales
// receipts by payment method. Each reads the whole period on the reports job's thread, in a
// range on the stored date text that the branch's date index serves. An expense number is
// an id and a margin an average: neither adds up in the totals row.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"


bool ReportsWidget::runMoneyBlock(const QString& key)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantList period{dateFromStr(), ReportReads::dayAfter(dateToStr())};
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();

    if (key == QLatin1String("expense_report")) {
        const QString sql = QStringLiteral("SELECT substr(expense_date,1,10), id, COALESCE(category,'Other'), "
                                           "COALESCE(title,''), amount, COALESCE(payment_method,'Cash') FROM expenses "
                                           "WHERE expense_date >= ? AND expense_date < ?")
            + dm.branchFilterSql(QStringLiteral("expenses")) + QStringLiteral(" ORDER BY expense_date DESC, id DESC");
        startGroupedReport(key, [sql, period, fmt](const QSqlDatabase& db) {
            QList<QStringList> rows;
            for (const QVariantList& v : ReportReads::allRows(db, sql, period, 6))
                rows.append({v.at(0).toString(), v.at(1).toString(), v.at(2).toString(), v.at(3).toString(),
                             fmt.money(v.at(4).toDouble()), v.at(5).toString(), QString(), QString()});
            return rows;
        }, {t, ReportCells::count(false), t, t, m, t, t, t});
        return true;
    }
    if (key == QLatin1String("profit_analysis")) {
        // Each item as sold less what its returns took back and brought back into stock.
        const QString sql = BusinessSummaryReads::itemSalesSql(dm.branchFilterSql(QStringLiteral("s")))
            + QStringLiteral(" ORDER BY TOTAL(sale) - TOTAL(cost) DESC LIMIT 50");
        const QVariantList itemPeriod = period + period;
        startGroupedReport(key, [sql, itemPeriod, fmt](const QSqlDatabase& db) {
            QList<QStringList> rows;
            for (const QVariantList& v : ReportReads::allRows(db, sql, itemPeriod, 5)) {
                const double sale = v.at(2).toDouble();
                const double profit = sale - v.at(3).toDouble();
                const double margin = sale > 0 ? profit / sale * 100.0 : 0.0;
                rows.append({v.at(0).toString(), UiStyle::qtyFixed(v.at(4).toDouble(), 0), fmt.money(sale),
                             fmt.money(v.at(3).toDouble()), fmt.money(profit),
                             QString::number(margin, 'f', 1) + QLatin1Char('%')});
            }
            return rows;
        }, {t, ReportCells::quantity(0), m, m, m, ReportCells::percent()});
        return true;
    }
    if (key == QLatin1String("payment_method")) {
        // Money taken on the period's sales: `paid` holds money only (a due discount is kept
        // apart), and an advance used on a sale was taken before.
        const QString sql = QStringLiteral("SELECT COALESCE(payment_method,'Cash'), "
                                           "TOTAL(COALESCE(paid,0) - COALESCE(advance_applied,0)) FROM sales "
                                           "WHERE sale_date >= ? AND sale_date < ?")
            + dm.branchFilterSql(QStringLiteral("sales")) + QStringLiteral(" GROUP BY payment_method");
        startGroupedReport(key, [sql, period, fmt](const QSqlDatabase& db) {
            QList<QStringList> rows;
            for (const QVariantList& v : ReportReads::allRows(db, sql, period, 2))
                rows.append({v.at(0).toString(), fmt.money(v.at(1).toDouble()), fmt.money(0),
                             fmt.money(v.at(1).toDouble())});
            return rows;
        }, {t, m, m, m});
        return true;
    }
    return false;
}
