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
    // A row adds up: Subtotal - Discount + Tax - Returned is the Total (a return writes its
    // invoice down, its share of the tax with it), and the Due is what is still owed after
    // the due discounts. The tax shown is what the sale charged.
    const QString open = QStringLiteral("(COALESCE(sales.total,0)-COALESCE(sales.paid,0)-COALESCE(sales.due_discount,0))");
    s.cells = {QStringLiteral("date(sales.sale_date)"),
               QStringLiteral("sales.sale_id"),
               QStringLiteral("COALESCE(sales.customer_name,'(Walk-in)')"),
               QStringLiteral("sales.subtotal"),
               QStringLiteral("sales.discount"),
               QStringLiteral("(COALESCE(sales.tax,0) + (SELECT TOTAL(r.sale_tax_lowered) FROM sale_returns r "
                              "WHERE r.sale_invoice = sales.sale_id AND r.branch_id = sales.branch_id))"),
               QStringLiteral("(SELECT TOTAL(r.sale_total_lowered) FROM sale_returns r WHERE r.sale_invoice = sales.sale_id "
                              "AND r.branch_id = sales.branch_id)"),
               QStringLiteral("sales.total"),
               QStringLiteral("sales.paid"),
               QStringLiteral("MAX(0, %1)").arg(open),
               QStringLiteral("COALESCE(sales.payment_method,'Cash')"),
               QStringLiteral("CASE WHEN %1 <= 0.009 THEN 'Paid' WHEN sales.paid > 0.009 THEN 'Partial' ELSE 'Due' END")
                   .arg(open)};
    s.summed = {3, 4, 5, 6, 7, 8, 9};
    s.fromWhere = QStringLiteral("FROM sales WHERE sales.sale_date >= ? AND sales.sale_date < ?")
        + dm.branchFilterSql(QStringLiteral("sales"));
    s.orderBy = QStringLiteral("ORDER BY sales.sale_date DESC, sales.id DESC");
    s.binds = {dateFromStr(), ReportReads::dayAfter(dateToStr())};
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    setPagedReport(key, s, {t, t, t, m, m, m, m, m, m, m, t, t});
    return true;
}
