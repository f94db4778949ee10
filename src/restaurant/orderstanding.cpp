#include "restaurant/orderstanding.h"

#include "data/databasemanager.h"
#include "data/sales/salereturnedsums.h"
#include "restaurant/restaurantservice.h"

#include <algorithm>

namespace Restaurant {

namespace {

constexpr double kStandingTolerance = 0.005;

} // namespace

OrderStanding orderStanding(const QVariantMap& order)
{
    OrderStanding s;
    s.ordered = order.value(QStringLiteral("grand_total")).toDouble();
    s.total = s.ordered;
    s.completed = order.value(QStringLiteral("status")).toString() == QLatin1String("Completed");
    if (!s.completed) {
        s.due = s.total;
        return s;
    }
    // A return of the order's sale took its part off the bill and its refund off what was
    // paid: the order stands as its sale does.
    s.returned = std::max(0.0, order.value(QStringLiteral("returned_amount")).toDouble());
    s.total = std::max(0.0, s.ordered - s.returned);
    s.paid = std::max(0.0, order.value(QStringLiteral("paid_amount")).toDouble()
                               - order.value(QStringLiteral("refunded_amount")).toDouble());
    s.due = std::max(0.0, s.total - s.paid);
    // What was handed back over the bill is no change once part of the bill came back.
    s.change = s.returned > kStandingTolerance ? 0.0 : std::max(0.0, s.paid - s.total);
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
    const QString sale = alias + QStringLiteral(".sale_id");
    const QString branch = alias + QStringLiteral(".branch_id");
    return SaleReturnedSums::sql(SaleReturnedSums::Part::Total, sale, branch) + QStringLiteral(" AS returned_amount, ")
        + SaleReturnedSums::sql(SaleReturnedSums::Part::Paid, sale, branch) + QStringLiteral(" AS refunded_amount");
}

} // namespace Restaurant
