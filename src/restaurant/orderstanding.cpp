/*
 * Works out what a restaurant order comes to once goods of its sale have come back, both for one
 * order row and inside SQL. orderWithReturns reads a row and adds the returned and refunded sums,
 * which orderStanding then turns into total, paid, due, change and label. returnedColumnsSql gives
 * a statement the same two figures under the same names, so its rows can go to orderStanding as
 * well. dishLinesFromSql does the matching work line by line for dish reports.
 */
#include "restaurant/orderstanding.h"

#include "data/databasemanager.h"
#include "data/sales/salereturnedsums.h"
#include "restaurant/restaurantservice.h"

#include <algorithm>

namespace Restaurant {

namespace {

// Half of 0.01: a sum left over from double arithmetic, such as 0.0000001 due, counts as nothing,
// while a true 0.01 still counts.
constexpr double kStandingTolerance = 0.005;

} // namespace

OrderStanding orderStanding(const QVariantMap& order)
{
    OrderStanding s;
    s.ordered = order.value(QStringLiteral("grand_total")).toDouble();
    s.total = s.ordered;
    s.completed = order.value(QStringLiteral("status")).toString() == QLatin1String("Completed");
    // An open order owes its whole bill: paid and change stay 0 and the label stays empty,
    // whatever paid_amount the row holds.
    if (!s.completed) {
        s.due = s.total;
        return s;
    }
    // A return of the order's sale took its part off the bill and its refund off what was
    // paid: the order stands as its sale does.
    s.returned = std::max(0.0, order.value(QStringLiteral("returned_amount")).toDouble());
    // Billed 100, returned 30, paid 100 and refunded 30 gives total 70, paid 70, due 0 and the
    // label PAID.
    s.total = std::max(0.0, s.ordered - s.returned);
    s.paid = std::max(0.0, order.value(QStringLiteral("paid_amount")).toDouble()
                               - order.value(QStringLiteral("refunded_amount")).toDouble());
    s.due = std::max(0.0, s.total - s.paid);
    // What was handed back over the bill is no change once part of the bill came back.
    s.change = s.returned > kStandingTolerance ? 0.0 : std::max(0.0, s.paid - s.total);
    // RETURNED has to be tested first: a bill that came back whole has total 0 and so due 0, which
    // the next test would call PAID.
    if (s.returned > kStandingTolerance && s.total < kStandingTolerance)
        s.label = QStringLiteral("RETURNED");
    else if (s.due < kStandingTolerance)
        s.label = QStringLiteral("PAID");
    else if (s.paid < kStandingTolerance)
        s.label = QStringLiteral("DUE");
    else
        s.label = QStringLiteral("PARTIAL");
    return s;
}

QVariantMap orderWithReturns(int orderId)
{
    QVariantMap o = RestaurantService::instance().orderById(orderId);
    if (o.isEmpty())
        return o;
    // Only a completed order that made a sale can have returns, so without a sale id no sums are
    // looked up.
    const QString saleId = o.value(QStringLiteral("sale_id")).toString();
    SaleReturnedSums::Sums sums;
    if (!saleId.isEmpty())
        sums = SaleReturnedSums::of(DatabaseManager::instance().database(), saleId,
                                    o.value(QStringLiteral("branch_id")).toInt());
    o.insert(QStringLiteral("returned_amount"), sums.total);
    o.insert(QStringLiteral("refunded_amount"), sums.paid);
    return o;
}

QString returnedColumnsSql(const QString& alias)
{
    // The sale is matched together with its branch, as orderWithReturns does.
    const QString sale = alias + QStringLiteral(".sale_id");
    const QString branch = alias + QStringLiteral(".branch_id");
    return SaleReturnedSums::sql(SaleReturnedSums::Part::Total, sale, branch) + QStringLiteral(" AS returned_amount, ")
        + SaleReturnedSums::sql(SaleReturnedSums::Part::Paid, sale, branch) + QStringLiteral(" AS refunded_amount");
}

QString dishLinesFromSql(const QString& group, const QString& joins, const QString& where)
{
    // Sums one column of the returned lines for this order's sale, branch and dish. TOTAL gives
    // 0.0 rather than NULL when nothing came back.
    const QString back = QStringLiteral("(SELECT TOTAL(%1) FROM sale_returns r JOIN sale_return_items ri "
                                        "ON ri.return_invoice=r.return_invoice WHERE r.sale_invoice=o.sale_id "
                                        "AND r.branch_id=o.branch_id AND ri.item_id=oi.item_id)");
    // A returned line keeps its goods' value apart from the VAT it carried. One written
    // before it did (no VAT kept on it) is read as it was then: the VAT of the plates it took
    // back inside its value.
    const QString line = QStringLiteral("(SELECT %1 AS grp, oi.order_id AS order_id, oi.item_id AS item_id, "
                                        "COALESCE(oi.qty,0) AS qty, COALESCE(oi.vat,0) AS vat, "
                                        "COALESCE(oi.line_total,0)-COALESCE(oi.vat,0) AS sold, "
                                        "COALESCE(oi.cost_snapshot,0) AS cost, %2 AS back_qty, %3 AS back_amount, "
                                        "%4 AS back_untaxed_qty "
                                        "FROM rst_order_items oi JOIN rst_orders o ON o.id=oi.order_id%5 "
                                        "WHERE (%6) AND COALESCE(oi.kitchen_status,'')<>'Cancelled')")
                             .arg(group, back.arg(QStringLiteral("ri.qty")), back.arg(QStringLiteral("ri.return_amount")),
                                  back.arg(QStringLiteral("CASE WHEN ri.tax_amount IS NULL THEN ri.qty ELSE 0 END")),
                                  joins, where);
    // live counts the dish over the whole order, not only over the lines that `where` kept, so a
    // filter does not push the share of a hidden line onto the others. It stays 0 when nothing
    // came back, which switches the deductions below off.
    const QString shared = QStringLiteral("(SELECT l.*, CASE WHEN l.back_qty>0 THEN (SELECT TOTAL(x.qty) FROM "
                                          "rst_order_items x WHERE x.order_id=l.order_id AND x.item_id=l.item_id "
                                          "AND COALESCE(x.kitchen_status,'')<>'Cancelled') ELSE 0 END AS live FROM %1 l)")
                               .arg(line);
    // With lines of 2 and 3 and one plate returned, live is 5 and the lines lose 0.4 and 0.6. A
    // line of 2 sold at 200 plus 20 VAT, with one plate returned at 110 and no VAT kept, loses 110
    // - 20*1/2 = 100.
    return QStringLiteral(" FROM (SELECT s.grp AS grp, s.qty - s.off_qty AS qty, "
                          "s.sold - (s.off_amount - CASE WHEN s.qty>0 THEN s.vat*s.off_untaxed_qty/s.qty ELSE 0 END) "
                          "AS sold, s.cost AS cost FROM (SELECT d.*, CASE WHEN d.live>0 THEN MIN(d.qty, "
                          "d.back_qty*d.qty/d.live) ELSE 0 END AS off_qty, CASE WHEN d.live>0 THEN MIN(d.qty, "
                          "d.back_untaxed_qty*d.qty/d.live) ELSE 0 END AS off_untaxed_qty, CASE WHEN d.live>0 THEN "
                          "d.back_amount*d.qty/d.live ELSE 0 END AS off_amount FROM %1 d) s) k")
        .arg(shared);
}

} // namespace Restaurant
