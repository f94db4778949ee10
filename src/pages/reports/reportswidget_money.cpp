// The money table reports: the period's expenses, the most profitable items and the sales
// receipts by payment method. Each reads the whole period on the reports job's thread, in a
// range on the stored date text that the branch's date index serves. An expense number is
// an id and a margin an average: neither adds up in the totals row.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"

#include <cmath>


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
        // Each item as sold less what its returns took back and brought back into stock, the
        // fifty most profitable by name and the rest as one row; then what the invoices
        // themselves added or took off (their discounts, service charges and the like, the
        // tax collected being owed, never income) and the discounts allowed when dues were
        // collected. The rows add up to the sales summary's net sales, and to its cost of
        // goods and gross profit but for what a medicine's units sold beyond a batch cost
        // beyond their lines, which the books take among the stock written off and each
        // item's cost here counts, as every reader of an item's profit does.
        const QString saleFilter = dm.branchFilterSql(QStringLiteral("s"));
        const QString items = BusinessSummaryReads::itemSalesSql(saleFilter)
            + QStringLiteral(" ORDER BY TOTAL(sale) - TOTAL(cost) DESC");
        const QString invoices = QStringLiteral("SELECT TOTAL(COALESCE(s.total,0) - COALESCE(s.tax,0)), "
                                                "TOTAL(COALESCE(s.due_discount,0)) FROM sales s "
                                                "WHERE s.sale_date >= ? AND s.sale_date < ?")
            + saleFilter;
        const QVariantList itemPeriod = period + period + period;
        startGroupedReport(key, [items, invoices, period, itemPeriod, fmt](const QSqlDatabase& db) {
            QList<QStringList> rows;
            const auto add = [&](const QString& name, const QString& qty, double sale, double cost) {
                const double profit = sale - cost;
                const double margin = sale > 0 ? profit / sale * 100.0 : 0.0;
                rows.append({name, qty, fmt.money(sale), fmt.money(cost), fmt.money(profit),
                             QString::number(margin, 'f', 1) + QLatin1Char('%')});
            };
            constexpr int kListed = 50;
            double itemSales = 0, restQty = 0, restSale = 0, restCost = 0;
            int rest = 0;
            for (const QVariantList& v : ReportReads::allRows(db, items, itemPeriod, 5)) {
                const double sale = v.at(2).toDouble();
                const double cost = v.at(3).toDouble();
                itemSales += sale;
                if (rows.size() < kListed) {
                    add(v.at(0).toString(), UiStyle::qtyFixed(v.at(4).toDouble(), 0), sale, cost);
                } else {
                    ++rest;
                    restQty += v.at(4).toDouble();
                    restSale += sale;
                    restCost += cost;
                }
            }
            if (rest > 0)
                add(QStringLiteral("Other items"), UiStyle::qtyFixed(restQty, 0), restSale, restCost);
            double invoiced = 0, dueDiscounts = 0;
            if (ReportReads::firstRow(db, invoices, period, {&invoiced, &dueDiscounts})) {
                const double charges = invoiced - itemSales;
                if (std::abs(charges) >= 0.005)
                    add(QStringLiteral("Invoice discounts and charges"), QString(), charges, 0);
                if (std::abs(dueDiscounts) >= 0.005)
                    add(QStringLiteral("Discounts allowed on dues"), QString(), -dueDiscounts, 0);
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
