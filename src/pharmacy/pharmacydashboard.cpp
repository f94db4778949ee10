/*
 * Computes the medicine dashboard's card figures and, on request, two short mover lists, from the
 * sales, purchase, stock and return tables. pharmacyDashboard settles the dates first, then builds
 * shared SQL pieces for sold lines and held stock that several cards reuse, so changing one piece
 * changes each card built on it. The card statements go through dashboardFigures, which turns a
 * failed read into zeros, so a 0 on a card may also mean an error in the log. Sales, purchases,
 * profit and returns follow the requested period; stock and dues show the present state, with
 * expiry judged against today.
 */
#include "pharmacy/pharmacydashboard.h"

#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacysoldvalue.h"
#include "data/purchases/purchasefigures.h"
#include "data/reports/medicinestocklosses.h"
#include "data/stock/sellablestock.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace Pharmacy {

namespace {

// In this format text order is date order, which the SQL comparisons rely on.
const QString kDashboardDay = QStringLiteral("yyyy-MM-dd");

// Runs one statement of figures; a failure is logged and reads as 0 for each, and touches
// no other card.
QList<double> dashboardFigures(QSqlDatabase db, const char* what, const QString& sql, int figures,
                               const QVariantList& binds = {})
{
    QList<double> out(figures, 0.0);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "Pharmacy dashboard could not read" << what << ":" << q.lastError().text();
        return out;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "Pharmacy dashboard could not read" << what << ":" << q.lastError().text();
        return out;
    }
    for (int i = 0; i < figures; ++i)
        out[i] = q.value(i).toDouble();
    return out;
}

double dashboardFigure(QSqlDatabase db, const char* what, const QString& sql, const QVariantList& binds = {})
{
    return dashboardFigures(db, what, sql, 1, binds).value(0);
}

} // namespace

QMap<QString, double> Dashboard::byKey() const
{
    QMap<QString, double> out;
    for (const DashboardCard& c : cards)
        out.insert(c.key, c.value);
    return out;
}

// today sets the expiry limits and the mover window, while from and to set the period of the
// sales, purchase, profit and return cards. An invalid today falls back to the current date, and
// an invalid from or to falls back to that day.
Dashboard pharmacyDashboard(QSqlDatabase db, const QDate& today, const QDate& from, const QDate& to, MoverLists lists,
                            const ReportBranches& branches)
{
    const QDate day = today.isValid() ? today : QDate::currentDate();
    QDate start = from.isValid() ? from : day;
    QDate end = to.isValid() ? to : day;
    if (start > end)
        std::swap(start, end);
    // The leading AND means the text must follow a WHERE condition, and the alias must be the
    // table in that query whose branch counts.
    const auto scope = [&branches](const char* alias) {
        return QStringLiteral(" AND ") + branchScope(QLatin1String(alias), branches);
    };
    // Periods and expiry windows compare the stored text with day bounds, so the date and
    // expiry indexes answer them.
    const QVariantList period{start.toString(kDashboardDay), end.addDays(1).toString(kDashboardDay)};
    const QString dayText = day.toString(kDashboardDay);
    const QString warnTo = day.addDays(loadConfig(db).expiryWarningDays).toString(kDashboardDay);

    // The upper bound is the day after the period's end and is exclusive, so for 1 to 31 March the
    // bounds are 2025-03-01 and 2025-04-01, and a sale stamped 2025-03-31 18:40 still counts.
    const QString saleLines = QStringLiteral("FROM sales sl JOIN sale_line_batches l ON l.sale_id=sl.sale_id "
                                             "WHERE sl.sale_date >= ? AND sl.sale_date < ?")
        + scope("sl");
    // What the units sold brought in, the sale's discounts shared out as the medicine reports
    // and the business summary count them (the returns stand on their own card).
    const QString sold = soldValueTerm();
    // Takes the full l.qty, returned units included, whereas the profit below works on kept units:
    // of 10 sold with 3 returned at a cost of 4 each, it takes off 28 and not 40.
    const double sales = dashboardFigure(db, "batch sales",
                                         QStringLiteral("SELECT COALESCE(SUM(%1),0) ").arg(soldValueTerm(QStringLiteral("l.qty")))
                                             + saleLines,
                                         period);
    // Only lines that went into a batch count, so other goods on the same purchase stay out of the
    // sum.
    const double purchases = dashboardFigure(db, "batch purchases",
                                             QStringLiteral("SELECT COALESCE(SUM(pl.line_total),0) FROM purchases p "
                                                            "JOIN purchase_lines pl ON pl.purchase_id=p.purchase_id "
                                                            "WHERE pl.batch_id>0 AND p.purchase_date >= ? "
                                                            "AND p.purchase_date < ?")
                                                 + scope("p"),
                                             period);
    // What the kept units brought in less what they cost as the books count it: their batch
    // lines' cost and what the units sold beyond a batch cost beyond that.
    const double profit = dashboardFigure(db, "batch margin",
                                          QStringLiteral("SELECT COALESCE(SUM(%1-(l.qty-l.returned_qty)"
                                                         "*l.unit_cost),0) ")
                                                  .arg(sold)
                                              + saleLines,
                                          period)
        - dashboardFigure(db, "sold beyond a batch",
                          QStringLiteral("SELECT TOTAL(x.v) FROM (%1) x")
                              .arg(MedicineStockLosses::soldBeyondByItemSql(scope("mbm"))),
                          period);

    // Stock held now: the rows that still hold good stock, through their partial index.
    const QString held = QStringLiteral("FROM batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "
                                        "WHERE s.qty_good > 0")
        + scope("s");
    // The LEFT JOIN keeps batches with no price row for the stock's branch; an inner join would
    // drop them from the value and leave them out of the unvalued count.
    const QString heldPriced = QStringLiteral("FROM batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "
                                              "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id "
                                              "AND bp.branch_id=s.branch_id WHERE s.qty_good > 0")
        + scope("s");
    const QString valuation = branchValuation(QStringLiteral("purchase_price"));
    // Sellable stock only (good units of batches not expired); the expired stock has its
    // own cards.
    const QString sellable = SellableStock::qty(day);
    const double stockQty = dashboardFigure(db, "medicine stock",
                                            QStringLiteral("SELECT COALESCE(SUM(%1),0) ").arg(sellable) + held);
    // Each unit as the balance sheet values it (SellableStock::heldUnitValue): a batch without
    // a valuation of its branch at the product's price there, and counted by the next card
    // as wanting one. All in one pass.
    const QList<double> valued = dashboardFigures(
        db, "medicine stock value",
        QStringLiteral("SELECT COALESCE(SUM(v.qty_good*v.value),0), COUNT(DISTINCT CASE WHEN v.price IS NULL "
                       "THEN v.batch END), COALESCE(SUM(v.qty_expired*v.value),0) FROM (SELECT %2 AS qty_good, "
                       "%3 AS qty_expired, b.id AS batch, %1 AS price, %4 AS value ")
                .arg(valuation, sellable, SellableStock::expiredQty(day), SellableStock::heldUnitValue())
            + heldPriced + QStringLiteral(") v"),
        3);
    const double stockValue = valued.value(0);
    // DISTINCT counts a batch lying in two warehouses once. Expired batches with good units are
    // counted as well, as the rows are not filtered by expiry.
    const double unvalued = valued.value(1);
    const double expiredValue = valued.value(2);
    // The LEFT JOIN with COALESCE makes a medicine without stock count as 0, so it is low as soon
    // as it has a minimum. Reaching the minimum is enough: with min_stock 20, a medicine holding
    // 20 counts and one holding 21 does not. A minimum of 0 switches the check off.
    const double lowStock = dashboardFigure(
        db, "low stock medicines",
        QStringLiteral("SELECT COUNT(*) FROM items i JOIN medicine_details md ON md.item_id=i.id LEFT JOIN "
                       "(SELECT b.item_id AS item_id, SUM(%1) AS q FROM batch_warehouse_stock s "
                       "JOIN medicine_batches b ON b.id=s.batch_id WHERE s.qty_good > 0")
                .arg(SellableStock::heldQty())
            + scope("s")
            + QStringLiteral(" GROUP BY b.item_id) g ON g.item_id=i.id WHERE i.is_active=1 AND i.min_stock > 0 "
                             "AND COALESCE(g.q,0) <= i.min_stock"));
    // Both ends are included. With today 2025-03-10 and 30 warning days the window runs to
    // 2025-04-09, and a batch expiring today is near expiry, not expired.
    const double nearExpiry = dashboardFigure(db, "near expiry batches",
                                              QStringLiteral("SELECT COUNT(DISTINCT b.id) ") + held
                                                  + QStringLiteral(" AND b.expiry_date BETWEEN ? AND ?"),
                                              {dayText, warnTo});
    // Quarantined and damaged units keep a batch on this card, so one with 0 good and 4 damaged
    // units counts here though it adds nothing to the expired value, which reads only rows with
    // good stock.
    const double expired = dashboardFigure(db, "expired batches",
                                           QStringLiteral("SELECT COUNT(DISTINCT b.id) FROM medicine_batches b "
                                                          "JOIN batch_warehouse_stock s ON s.batch_id=b.id "
                                                          "WHERE b.expiry_date < ? "
                                                          "AND s.qty_good+s.qty_quarantine+s.qty_damaged > 0")
                                               + scope("s"),
                                           {dayText});
    // The 0.009 limit drops rounding remains, such as 100 less 99.995 paid. EXISTS instead of a
    // join keeps a purchase with three batch lines from counting three times; its whole due
    // counts, even when some lines have no batch.
    const double supplierDue = dashboardFigure(
        db, "batch purchase dues",
        // Each purchase's due after what was sent back, as its row reads it.
        QStringLiteral("SELECT COALESCE(SUM(MAX(0, %1)),0) FROM purchases p "
                       "WHERE p.total-p.paid-COALESCE(p.due_discount,0) > 0.009")
                .arg(PurchaseFigures::openTerm(QStringLiteral("p")))
            + scope("p")
            + QStringLiteral(" AND EXISTS(SELECT 1 FROM purchase_lines pl WHERE pl.purchase_id=p.purchase_id "
                             "AND pl.batch_id>0)"));
    // date() cuts the time off before comparing, and created_at stands in when a return has no
    // return_date. EXISTS keeps a returned line single even if the item was sold from several
    // batches.
    const double returns = dashboardFigure(db, "batch sale returns",
                                           // A medicine's line of a sale sold from batches, whichever device
                                           // took it back (one that pulled the return names no batch on it).
                                           QStringLiteral("SELECT COALESCE(SUM(ri.return_amount),0) FROM sale_returns r "
                                                          "JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                                                          "WHERE (ri.batch_id>0 OR EXISTS (SELECT 1 FROM sale_line_batches l "
                                                          "WHERE l.sale_id=r.sale_invoice AND l.item_id=ri.item_id)) "
                                                          "AND date(COALESCE(r.return_date,"
                                                          "r.created_at)) >= ? AND date(COALESCE(r.return_date,"
                                                          "r.created_at)) < ?")
                                               + scope("r"),
                                           period);

    Dashboard d;
    // The today_ keys hold the figures of the requested period, which need not be today. The last
    // field is true on money cards and false on quantities and counts.
    d.cards = {
        {QStringLiteral("today_sales"), QStringLiteral("Medicine Sales"), sales, ReportId::MedicineSales, true},
        {QStringLiteral("today_purchase"), QStringLiteral("Medicine Purchase"), purchases, ReportId::MedicinePurchase,
         true},
        {QStringLiteral("today_profit"), QStringLiteral("Medicine Profit"), profit, ReportId::MedicineProfit, true},
        {QStringLiteral("stock_qty"), QStringLiteral("Total Medicine Stock"), stockQty, ReportId::MedicineStock, false},
        {QStringLiteral("stock_value"), QStringLiteral("Total Stock Value"), stockValue, ReportId::StockValuation, true},
        {QStringLiteral("unvalued_batches"), QStringLiteral("Batches Requiring Branch Valuation"), unvalued,
         ReportId::StockValuation, false},
        {QStringLiteral("low_stock"), QStringLiteral("Low Stock Medicines"), lowStock, ReportId::Reorder, false},
        {QStringLiteral("near_expiry"), QStringLiteral("Near Expiry Medicines"), nearExpiry, ReportId::NearExpiry,
         false},
        {QStringLiteral("expired"), QStringLiteral("Expired Medicines"), expired, ReportId::ExpiredMedicine, false},
        {QStringLiteral("expired_value"), QStringLiteral("Expired Stock Value"), expiredValue, ReportId::ExpiredMedicine,
         true},
        {QStringLiteral("supplier_due"), QStringLiteral("Pending Supplier Due"), supplierDue,
         ReportId::SupplierPurchase, true},
        {QStringLiteral("today_return"), QStringLiteral("Sale Return"), returns, ReportId::SalesReturn, true},
    };

    // The lists run two more reports, so a caller that needs only the cards can leave them out.
    if (lists == MoverLists::Include) {
        ReportFilter movers;
        // The window is the 30 dates ending on today, whatever from and to ask: for 2025-03-30 it
        // starts on 2025-03-01.
        movers.from = day.addDays(-29);
        movers.to = day;
        movers.pageSize = 5;
        movers.topN = 5;
        movers.branches = branches;
        d.fastMoving = runReport(db, ReportId::FastMoving, movers, day).rows;
        d.slowMoving = runReport(db, ReportId::SlowMoving, movers, day).rows;
    }
    return d;
}

} // namespace Pharmacy
