// The companion's table reports of sales, repair jobs and purchases, and the profit
// analysis: each key names its statement, binds and money columns for the common runner
// (mobilebridge_tablereports.cpp).
//
// Every period test compares the stored date text with the period's first day and the day
// after its last (`col >= ? AND col < ?`): dates are stored as ISO text, with or without a
// time, so the text compare keeps both ends of the period and the branch's date index
// narrows the read to it. Reads of document lines take the period's documents first (their
// range on the date index, CROSS JOIN so the planner keeps that order) and then their lines.

#include "data/reports/businesssummaryreads.h"
#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasefigures.h"
#include "data/reports/partysummarysql.h"
#include "data/reports/periodlistsums.h"
#include "data/stock/stocksql.h"
#include "data/settings/quantitytext.h"
#include "query/mobilequery.h"

namespace MobileTableReport {

namespace {

QVariantList salesTablePeriod(const Period& period)
{
    return {period.from, period.dayAfter};
}

// A return's day is its return date, else the day it was written. The period's returns are
// found first, in two ranges of the branch's return-date index (the dated ones, and those
// without a date), then read by their row id; a single OR over both, or a branch term on the
// outer read, would read the branch's whole history.
QString salesTableReturnIds(const QString& table)
{
    return QStringLiteral("(SELECT x.id AS id FROM %1 x WHERE x.return_date >= ? AND x.return_date < ? "
                          "UNION ALL SELECT y.id FROM %1 y WHERE y.return_date IS NULL "
                          "AND y.created_at >= ? AND y.created_at < ?) k")
        .arg(table);
}

QVariantList salesTableReturnBinds(const Period& period)
{
    return {period.from, period.dayAfter, period.from, period.dayAfter};
}

// The sale or purchase return rows, one per returned item: a return without item rows shows
// once, with its total. A returned sale line is worth its goods with the VAT they carried.
QString salesTableReturnsSql(const QString& returns, const QString& items, const QString& invoice,
                             const QString& party, bool withTax)
{
    return QStringLiteral("SELECT date(COALESCE(r.return_date,r.created_at)), r.return_invoice, r.%3, "
                          "COALESCE(r.%4,''), COALESCE(ri.item_name,''), COALESCE(ri.qty,0), "
                          "COALESCE(ri.return_amount%6,r.total_amount), COALESCE(r.refund_amount,0), "
                          "COALESCE(r.reason,'') "
                          "FROM %5 CROSS JOIN %1 r ON r.id=k.id "
                          "LEFT JOIN %2 ri ON ri.return_invoice=r.return_invoice "
                          "ORDER BY r.return_date DESC, r.id DESC")
        .arg(returns, items, invoice, party, salesTableReturnIds(returns),
             withTax ? QStringLiteral("+COALESCE(ri.tax_amount,0)") : QString());
}

// The cost of the goods a sale line gave away, its bonus quantity included.
const QString kSalesTableLineCost =
    QStringLiteral("(sl.qty+COALESCE(sl.bonus_qty,0))*COALESCE(sl.unit_cost,i.purchase_price,0)");

const QString kSalesTableJobCustomer = QStringLiteral("COALESCE(c.name,j.customer_id)");
const QString kSalesTableJobCustomerJoin = QStringLiteral(" LEFT JOIN customers c ON c.customer_id=j.customer_id");

QString salesReportSql()
{
    // The line sum is read only for a sale that stored no figure, through the sale's own
    // lines; a sale's total is the one the reports read (MobileReportSql::saleTotal). A
    // return writes its invoice's total down: what the returns took off follows the status,
    // and the tax the sale charged (what its returns took back of it included) comes last,
    // so that subtotal − discount + tax − returned is the total.
    const QString lineSum =
        QStringLiteral("(SELECT SUM(%1) FROM sale_lines sl WHERE sl.sale_id=s.sale_id)").arg(MobileReportSql::saleLineTotal());
    return QStringLiteral(
               "SELECT x.day, x.sale_id, x.customer, x.subtotal, x.discount, x.total, x.paid, MAX(0, x.open), x.method, "
               "CASE WHEN x.open <= 0.009 THEN 'Paid' WHEN x.paid > 0.009 THEN 'Partial' ELSE 'Due' END, x.returned, "
               "x.tax "
               "FROM (SELECT s.id AS id, s.sale_date AS sale_date, date(s.sale_date) AS day, s.sale_id AS sale_id, "
               "CASE WHEN s.customer_name IS NULL OR s.customer_name='' THEN '(Walk-in)' ELSE s.customer_name END AS customer, "
               "COALESCE(NULLIF(s.subtotal,0),COALESCE(%1,0)+COALESCE(s.discount,0)) AS subtotal, "
               "COALESCE(s.discount,0) AS discount, %2 AS total, "
               "COALESCE(s.paid,0) AS paid, (%2)-COALESCE(s.paid,0)-COALESCE(s.due_discount,0) AS open, "
               "COALESCE(s.payment_method,'Cash') AS method, "
               "(SELECT TOTAL(r.sale_total_lowered) FROM sale_returns r INDEXED BY idx_sr_sale WHERE r.sale_invoice=s.sale_id "
               "AND r.branch_id=s.branch_id) AS returned, "
               "COALESCE(s.tax,0) + (SELECT TOTAL(r.sale_tax_lowered) FROM sale_returns r INDEXED BY idx_sr_sale "
               "WHERE r.sale_invoice=s.sale_id AND r.branch_id=s.branch_id) AS tax "
               "FROM sales s WHERE s.sale_date >= ? AND s.sale_date < ?) x "
               "ORDER BY x.sale_date DESC, x.id DESC")
        .arg(lineSum, MobileReportSql::saleTotal());
}

// The branch view's condition on the sales "s", as the runner confines a statement; nullopt
// when the view may not be read (the statement's read then says why).
std::optional<QString> branchViewSaleFilter()
{
    QString probe = QStringLiteral("SELECT 1 FROM sales s WHERE 1");
    QVariantList binds;
    QString error;
    if (!MobileQuery::mobileBranchScope(&probe, &binds, &error))
        return std::nullopt;
    const BranchContext& branches = BranchContext::instance();
    if (branches.isSingleBranchMode())
        return QString();
    if (branches.isAllBranches())
        return QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches)");
    return QStringLiteral(" AND s.branch_id = %1").arg(branches.branchId());
}

QString itemWiseSaleSql()
{
    return BusinessSummaryReads::itemWiseSaleSql(QString(), MobileReportSql::saleLineTotal());
}

QString customerWiseSalesSql()
{
    return BusinessSummaryReads::customerWiseSalesSql(QString(), MobileReportSql::saleTotal());
}

QString jobsheetReportSql()
{
    return QStringLiteral("SELECT j.job_id, date(j.job_date), %1, COALESCE(j.product_name,d.model,d.brand,''), "
                          "COALESCE(j.sale_serial,d.serial_number,d.imei,''), "
                          "COALESCE(NULLIF(j.technician_name,''),t.name,j.technician_id,''), COALESCE(j.problem,''), "
                          "COALESCE(j.status,'Received'), COALESCE(j.estimated_cost,0), COALESCE(j.estimated_cost,0), "
                          "COALESCE(j.paid_amount,0), COALESCE(j.estimated_cost,0)-COALESCE(j.paid_amount,0), "
                          "COALESCE(j.delivery_date,'') "
                          "FROM jobsheets j%2 LEFT JOIN devices d ON d.device_id=j.device_id "
                          "LEFT JOIN technicians t ON t.employee_id=j.technician_id "
                          "WHERE j.job_date >= ? AND j.job_date < ? ORDER BY j.job_date DESC, j.id DESC")
        .arg(kSalesTableJobCustomer, kSalesTableJobCustomerJoin);
}

QString repairIncomeSql()
{
    return QStringLiteral("SELECT j.job_id, %1, date(j.job_date), COALESCE(j.estimated_cost,0), 0, 0, 0, 0, "
                          "COALESCE(j.estimated_cost,0), COALESCE(j.paid_amount,0), "
                          "COALESCE(j.estimated_cost,0)-COALESCE(j.paid_amount,0) "
                          "FROM jobsheets j%2 "
                          "WHERE j.job_date >= ? AND j.job_date < ? AND COALESCE(j.status,'')<>'Cancelled' "
                          "ORDER BY j.job_date DESC, j.id DESC")
        .arg(kSalesTableJobCustomer, kSalesTableJobCustomerJoin);
}

// The parts given out of stock in the period, in the branch view. The statement names its
// own branch clause: the scoping would also confine the purchase and sale of a movement's
// note, where the point is to compare their branch with the movement's.
void repairPartsTable(const Period& period, Table* table)
{
    const BranchContext& ctx = BranchContext::instance();
    // Each part on the day it counts at (a sale entered after its date on that date).
    const QString at = StockSql::movementTimeSql(QStringLiteral("sm"));
    table->sql = QStringLiteral("SELECT date(%1), '', '', i.name, i.sku, ABS(sm.qty), sm.unit_cost, "
                                "ABS(sm.qty)*sm.unit_cost, sm.note "
                                "FROM stock_movements sm JOIN items i ON i.id=sm.item_id "
                                "WHERE sm.movement IN ('OUT','REPAIR') AND ")
                     .arg(at)
                 + StockSql::movementPeriodSql(QStringLiteral("sm"))
                 + ctx.branchFilterSql(QStringLiteral("sm.branch_id"))
                 + QStringLiteral(
                     "AND (COALESCE(sm.warehouse_id,0)=0 OR EXISTS(SELECT 1 FROM warehouses w "
                     "WHERE w.id=sm.warehouse_id AND w.branch_id=sm.branch_id)) "
                     "AND (NOT EXISTS(SELECT 1 FROM purchases p WHERE p.purchase_id=sm.note) "
                     "OR EXISTS(SELECT 1 FROM purchases p WHERE p.purchase_id=sm.note AND p.branch_id=sm.branch_id)) "
                     "AND (NOT EXISTS(SELECT 1 FROM sales s WHERE s.sale_id=sm.note) "
                     "OR EXISTS(SELECT 1 FROM sales s WHERE s.sale_id=sm.note AND s.branch_id=sm.branch_id)) "
                     "ORDER BY %1 DESC")
                     .arg(at);
    table->binds = salesTablePeriod(period) + salesTablePeriod(period) + ctx.branchFilterBindValues();
    table->moneyColumns = {6, 7};
    table->scopeToBranchView = false;
}

QString technicianPerfSql()
{
    return QStringLiteral(
        "SELECT COALESCE(NULLIF(j.technician_name,''),t.name,j.technician_id,'Unassigned') AS technician, COUNT(*), "
        "SUM(CASE WHEN j.status IN ('Delivered','Completed','Ready') THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN j.status IN ('Received','Inspection','In Repair','Waiting for Parts','Waiting for Approval') "
        "THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN j.status='Delivered' THEN 1 ELSE 0 END), SUM(CASE WHEN j.status='Cancelled' THEN 1 ELSE 0 END), "
        "0, SUM(COALESCE(j.estimated_cost,0)), SUM(COALESCE(j.estimated_cost,0)), SUM(COALESCE(j.estimated_cost,0)) "
        "FROM jobsheets j LEFT JOIN technicians t ON t.employee_id=j.technician_id "
        "WHERE j.job_date >= ? AND j.job_date < ? GROUP BY technician ORDER BY COUNT(*) DESC, technician");
}

QString repairDueSql()
{
    // Rounded to the cent: 100.01 less 100 is a little more than 0.01 in floating point.
    return QStringLiteral("SELECT j.job_id, date(j.job_date), %1, COALESCE(j.product_name,''), "
                          "COALESCE(j.estimated_cost,0), COALESCE(j.paid_amount,0), "
                          "COALESCE(j.estimated_cost,0)-COALESCE(j.paid_amount,0), "
                          "CAST(julianday('now','localtime')-julianday(j.job_date) AS INT), COALESCE(j.status,'') "
                          "FROM jobsheets j%2 "
                          "WHERE j.job_date >= ? AND j.job_date < ? "
                          "AND ROUND(COALESCE(j.estimated_cost,0)-COALESCE(j.paid_amount,0),2) > 0.01 "
                          "ORDER BY COALESCE(j.estimated_cost,0)-COALESCE(j.paid_amount,0) DESC, j.id DESC")
        .arg(kSalesTableJobCustomer, kSalesTableJobCustomerJoin);
}

QString repairProfitSql()
{
    return QStringLiteral("SELECT j.job_id, %1, COALESCE(j.estimated_cost,0), 0, 0, 0, 0, COALESCE(j.estimated_cost,0), 100 "
                          "FROM jobsheets j%2 "
                          "WHERE j.job_date >= ? AND j.job_date < ? AND COALESCE(j.status,'')<>'Cancelled' "
                          "ORDER BY j.job_date DESC, j.id DESC")
        .arg(kSalesTableJobCustomer, kSalesTableJobCustomerJoin);
}

QString purchaseReportSql()
{
    // The due takes off what was sent back, as every other reader of a purchase's due does.
    return QStringLiteral("SELECT x.day, x.purchase_id, x.supplier, x.subtotal, x.discount, x.total, x.paid, "
                          "MAX(0, x.total-x.paid-x.dd-x.ret), x.method, "
                          "CASE WHEN x.total-x.paid-x.dd-x.ret<=0.009 THEN 'Paid' WHEN x.paid>0.009 THEN 'Partial' "
                          "ELSE 'Due' END "
                          "FROM (SELECT p.id AS id, p.purchase_date AS purchase_date, date(p.purchase_date) AS day, "
                          "p.purchase_id AS purchase_id, COALESCE(p.supplier_name,'') AS supplier, "
                          "p.subtotal AS subtotal, p.discount AS discount, %1 AS total, COALESCE(p.paid,0) AS paid, "
                          "COALESCE(p.due_discount,0) AS dd, %2 AS ret, COALESCE(p.payment_method,'Cash') AS method "
                          "FROM purchases p WHERE p.purchase_date >= ? AND p.purchase_date < ?) x "
                          "ORDER BY x.purchase_date DESC, x.id DESC")
        .arg(MobileReportSql::purchaseTotal(), PurchaseFigures::returnedTerm(QStringLiteral("p")));
}

QString itemWisePurchaseSql()
{
    const QString amount = QStringLiteral(
        "CASE WHEN COALESCE(pl.line_total,0)<>0 THEN pl.line_total ELSE COALESCE(pl.qty,0)*COALESCE(pl.unit_cost,0) END");
    return QStringLiteral("SELECT pl.item_name, COALESCE(pl.sku,''), '', '', SUM(pl.qty), SUM(COALESCE(pl.bonus_qty,0)), "
                          "SUM(%1), 0, SUM(%1), CASE WHEN SUM(pl.qty)>0 THEN SUM(%1)/SUM(pl.qty) ELSE 0 END "
                          "FROM purchases p CROSS JOIN purchase_lines pl ON pl.purchase_id=p.purchase_id "
                          "WHERE p.purchase_date >= ? AND p.purchase_date < ? "
                          "GROUP BY pl.item_name, pl.sku ORDER BY SUM(%1) DESC")
        .arg(amount);
}

// As the desktop's report reads it: the period's returns to each supplier in the branch are
// taken off its purchases and off what is still owed on them. The runner confines both reads
// to the branch view.
QString supplierWisePurchaseSql()
{
    return PartySummarySql::supplierWisePurchase(QString(), QString(), MobileReportSql::purchaseTotal());
}

QString profitAnalysisSql()
{
    // Each item as sold less what its returns took back and brought back into stock, by the
    // sale's date as the sales figures count them, at what it cost as the books count it
    // (a medicine's units sold beyond a batch: soldBeyondLinesSql, whose sales the runner
    // confines to the branch view as it does the others).
    return QStringLiteral("SELECT name, TOTAL(qty), TOTAL(sale), TOTAL(cost), TOTAL(sale)-TOTAL(cost) AS profit FROM ("
                          "SELECT sl.item_name AS name, sl.qty AS qty, %1 AS sale, %2 AS cost "
                          "FROM sales s CROSS JOIN sale_lines sl ON sl.sale_id=s.sale_id "
                          "LEFT JOIN items i ON i.id=sl.item_id "
                          "WHERE s.sale_date >= ? AND s.sale_date < ? "
                          "UNION ALL SELECT ri.item_name, -ri.qty, -%3, -ri.qty*COALESCE(ri.unit_cost,0) "
                          "FROM sales s CROSS JOIN sale_returns r INDEXED BY idx_sr_sale "
                          "ON r.sale_invoice=s.sale_id AND r.branch_id=s.branch_id "
                          "CROSS JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                          "WHERE s.sale_date >= ? AND s.sale_date < ? "
                          "UNION ALL SELECT b.name, 0, 0, b.v FROM (%4) b) "
                          "GROUP BY name ORDER BY profit DESC LIMIT 50")
        .arg(BusinessSummaryReads::paidLineSql(QStringLiteral("s"), MobileReportSql::saleLineTotal()), kSalesTableLineCost,
             BusinessSummaryReads::returnedPaidSql(QStringLiteral("s"), QStringLiteral("ri")),
             BusinessSummaryReads::soldBeyondLinesSql(QString()));
}

// The money cells first..last as money text, and the margin of the row's profit on its
// sales (read before they become text) appended.
void salesTableMoneyAndMargin(QVariantList& row, int first, int last, int salesCell, int profitCell)
{
    const double sales = row.at(salesCell).toDouble();
    const double profit = row.at(profitCell).toDouble();
    for (int c = first; c <= last; ++c)
        row[c] = MobileReportKit::moneyText(row.at(c).toDouble());
    row.append(marginText(profit, sales));
}

// Quantities as the shop reads them (three decimals in a grocery), money, the margin.
bool itemWiseSaleStep(Rows& rows, QString* error)
{
    if (!hasExpectedColumns(rows, 11, QStringLiteral("Item-wise sale report"), error))
        return false;
    for (QVariantList& row : rows) {
        row[4] = QuantityText::qtyFixed(row.at(4).toDouble(), 0);
        row[5] = QuantityText::qtyFixed(row.at(5).toDouble(), 0);
        salesTableMoneyAndMargin(row, 6, 10, 8, 10);
    }
    return true;
}

bool profitAnalysisStep(Rows& rows, QString* error)
{
    if (!hasExpectedColumns(rows, 5, QStringLiteral("Profit analysis"), error))
        return false;
    for (QVariantList& row : rows) {
        row[1] = QString::number(row.at(1).toDouble(), 'f', 0);
        salesTableMoneyAndMargin(row, 2, 4, 2, 4);
    }
    return true;
}

bool repairProfitStep(Rows& rows, const Rows& read, QString* error)
{
    Q_UNUSED(read);
    if (!hasExpectedColumns(rows, 9, QStringLiteral("Repair profit report"), error))
        return false;
    for (QVariantList& row : rows)
        row[8] = QStringLiteral("100%");
    return true;
}

QList<int> salesTableColumns(int first, int last)
{
    QList<int> columns;
    for (int c = first; c <= last; ++c)
        columns.append(c);
    return columns;
}

} // namespace

const QStringList& salesTableKeys()
{
    static const QStringList keys = {
        QStringLiteral("sales_report"),     QStringLiteral("item_wise_sale"),     QStringLiteral("customer_wise_sales"),
        QStringLiteral("sales_return"),     QStringLiteral("jobsheet_report"),    QStringLiteral("repair_income"),
        QStringLiteral("repair_parts"),     QStringLiteral("technician_perf"),    QStringLiteral("repair_due"),
        QStringLiteral("repair_profit"),    QStringLiteral("purchase_report"),    QStringLiteral("item_wise_purchase"),
        QStringLiteral("supplier_wise_purchase"), QStringLiteral("purchase_return"), QStringLiteral("profit_analysis")};
    return keys;
}

bool salesTable(const QString& key, const Period& period, Table* table)
{
    if (!salesTableKeys().contains(key))
        return false;
    *table = Table();
    table->binds = salesTablePeriod(period);
    if (key == QLatin1String("sales_report")) {
        table->sql = salesReportSql();
        table->moneyColumns = salesTableColumns(3, 7) + QList<int>{10, 11};
    } else if (key == QLatin1String("item_wise_sale")) {
        table->sql = itemWiseSaleSql();
        table->binds = salesTablePeriod(period) + salesTablePeriod(period) + salesTablePeriod(period);
        const Period p = period;
        table->keptRows = [p]() -> std::optional<Rows> {
            const std::optional<QString> filter = branchViewSaleFilter();
            if (!filter)
                return std::nullopt;
            return PeriodListSums::itemWiseSale(DatabaseManager::instance().database(), p.from, p.to, *filter,
                                                PeriodListSums::LineSale::Priced);
        };
        table->beforeMoney = itemWiseSaleStep;
        table->formatMoney = false;
    } else if (key == QLatin1String("customer_wise_sales")) {
        table->sql = customerWiseSalesSql();
        table->binds = salesTablePeriod(period) + salesTablePeriod(period);
        table->moneyColumns = salesTableColumns(2, 8);
    } else if (key == QLatin1String("sales_return")) {
        table->sql = salesTableReturnsSql(QStringLiteral("sale_returns"), QStringLiteral("sale_return_items"),
                                          QStringLiteral("sale_invoice"), QStringLiteral("customer_name"), true);
        table->binds = salesTableReturnBinds(period);
        table->moneyColumns = {6, 7};
    } else if (key == QLatin1String("jobsheet_report")) {
        table->sql = jobsheetReportSql();
        table->moneyColumns = salesTableColumns(8, 11);
    } else if (key == QLatin1String("repair_income")) {
        table->sql = repairIncomeSql();
        table->moneyColumns = salesTableColumns(3, 10);
    } else if (key == QLatin1String("repair_parts")) {
        repairPartsTable(period, table);
    } else if (key == QLatin1String("technician_perf")) {
        table->sql = technicianPerfSql();
        table->moneyColumns = salesTableColumns(7, 9);
    } else if (key == QLatin1String("repair_due")) {
        table->sql = repairDueSql();
        table->moneyColumns = salesTableColumns(4, 6);
    } else if (key == QLatin1String("repair_profit")) {
        table->sql = repairProfitSql();
        table->moneyColumns = salesTableColumns(2, 7);
        table->afterMoney = repairProfitStep;
    } else if (key == QLatin1String("purchase_report")) {
        table->sql = purchaseReportSql();
        table->moneyColumns = salesTableColumns(3, 7);
    } else if (key == QLatin1String("item_wise_purchase")) {
        table->sql = itemWisePurchaseSql();
        table->moneyColumns = salesTableColumns(6, 9);
    } else if (key == QLatin1String("supplier_wise_purchase")) {
        table->sql = supplierWisePurchaseSql();
        // The returns by their day and by the day recorded when they have none, then the purchases.
        table->binds = salesTableReturnBinds(period) + salesTablePeriod(period);
        table->moneyColumns = salesTableColumns(2, 6);
    } else if (key == QLatin1String("purchase_return")) {
        table->sql = salesTableReturnsSql(QStringLiteral("purchase_returns"), QStringLiteral("purchase_return_items"),
                                          QStringLiteral("purchase_invoice"), QStringLiteral("supplier_name"), false);
        table->binds = salesTableReturnBinds(period);
        table->moneyColumns = {6, 7};
    } else {
        table->sql = profitAnalysisSql();
        table->binds = table->binds + table->binds + table->binds; // the lines, the returns, the units sold beyond
        table->beforeMoney = profitAnalysisStep;
        table->formatMoney = false;
    }
    return true;
}

} // namespace MobileTableReport
