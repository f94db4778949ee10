// The sales reports. A report that lists documents of a period is paged in the database:
// its period is compared with the stored date text (from the first day up to the day after
// the last), so the branch's date index serves it, and only the page on show is read.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"

bool ReportsWidget::runSalesBlock(const QString& key)
{
    if (key != QLatin1String("sales_report"))
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    ReportReads::PagedStatement s;
    s.cells = {QStringLiteral("date(sales.sale_date)"),
               QStringLiteral("sales.sale_id"),
               QStringLiteral("COALESCE(sales.customer_name,'(Walk-in)')"),
               QStringLiteral("sales.subtotal"),
               QStringLiteral("sales.discount"),
               QStringLiteral("sales.total"),
               QStringLiteral("sales.paid"),
               QStringLiteral("(sales.total-sales.paid)"),
               QStringLiteral("COALESCE(sales.payment_method,'Cash')"),
               QStringLiteral("CASE WHEN sales.paid >= sales.total THEN 'Paid' WHEN sales.paid > 0 THEN 'Partial' "
                              "ELSE 'Due' END")};
    s.summed = {3, 4, 5, 6, 7};
    s.fromWhere = QStringLiteral("FROM sales WHERE sales.sale_date >= ? AND sales.sale_date < ?")
        + dm.branchFilterSql(QStringLiteral("sales"));
    s.orderBy = QStringLiteral("ORDER BY sales.sale_date DESC, sales.id DESC");
    s.binds = {dateFromStr(), ReportReads::dayAfter(dateToStr())};
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    setPagedReport(key, s, {t, t, t, m, m, m, m, m, t, t});
    return true;
}
