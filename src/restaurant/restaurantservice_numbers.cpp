#include "restaurant/restaurantservice.h"

#include "core/restaurantordercopy.h"
#include "data/databasemanager.h"
#include "restaurant/restaurantservice_p.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

// Order and ticket numbers carry this device's code, so two devices of one shop never draw
// the same number, and count on from the highest number in use (not from how many rows
// there are), so a removed order never makes a later number collide. The day's highest is
// read from the day's own range of the number's index, kept between draws by the data
// layer's numbering; the cost does not grow with the orders of earlier days.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

// Letters, digits and dashes of the prefix setting: anything else would turn the number
// into a pattern when it is looked up.
QString cleanOrderPrefix(const QString& raw)
{
    QString cleaned;
    for (const QChar c : raw.trimmed().toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('-'))
            cleaned.append(c);
    }
    return cleaned;
}

QString dayTag()
{
    return QDate::currentDate().toString(QStringLiteral("yyMMdd"));
}

// "<prefix>-<device>-<yyMMdd>-": the head every number of this device and day shares.
QString orderNumberHead(const QString& prefix)
{
    return QStringLiteral("%1-%2-%3-").arg(cleanOrderPrefix(prefix), DatabaseManager::numberingDeviceTag(), dayTag());
}

} // namespace

QString RestaurantService::nextOrderNo() const
{
    const QString head = orderNumberHead(setting(QStringLiteral("order_prefix"), QStringLiteral("RST")));
    return DatabaseManager::nextUniqueSeqId(db(), QStringLiteral("rst_orders"), QStringLiteral("order_no"), head, 3);
}

int RestaurantService::nextTokenNo() const
{
    // The day's orders of this device are one range of the order number's unique index.
    const QString head = orderNumberHead(setting(QStringLiteral("order_prefix"), QStringLiteral("RST")));
    QString past = head;
    past.back() = QChar(past.back().unicode() + 1);
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COALESCE(MAX(token_no),0) FROM rst_orders WHERE order_no>=? AND order_no<?"));
    q.addBindValue(head);
    q.addBindValue(past);
    return q.exec() && q.next() ? q.value(0).toInt() + 1 : 1;
}

QString RestaurantService::nextKotNo() const
{
    const QString head = QStringLiteral("KOT-%1-%2-").arg(DatabaseManager::numberingDeviceTag(), dayTag());
    return DatabaseManager::nextUniqueSeqId(db(), QStringLiteral("rst_kots"), QStringLiteral("kot_no"), head, 3);
}

bool RestaurantService::recalcOrderTotals(int orderId, QString* err)
{
    const QSqlDatabase connection = db();
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(line_total),0), COALESCE(SUM(vat),0) FROM rst_order_items "
                             "WHERE order_id=? AND COALESCE(kitchen_status,'')<>'Cancelled'"));
    q.addBindValue(orderId);
    if (!q.exec() || !q.next())
        return refuse(err, q.lastError().text());
    const double lines = q.value(0).toDouble();
    const double vat = q.value(1).toDouble();
    q.prepare(QStringLiteral("SELECT COALESCE(discount,0), COALESCE(service_charge_pct,0) FROM rst_orders WHERE id=?"));
    q.addBindValue(orderId);
    if (!q.exec() || !q.next())
        return refuse(err, q.lastError().text().isEmpty() ? QStringLiteral("Order not found.") : q.lastError().text());
    // The figures every device and the server give an order's lines (restaurantordercopy.h).
    const RestaurantOrderCopy::Figures f =
        RestaurantOrderCopy::figures(lines, vat, q.value(0).toDouble(), q.value(1).toDouble());
    q.prepare(QStringLiteral("UPDATE rst_orders SET subtotal=?, discount=?, vat=?, service_charge=?, grand_total=?, "
                             "updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(f.subtotal);
    q.addBindValue(f.discount);
    q.addBindValue(f.vat);
    q.addBindValue(f.serviceCharge);
    q.addBindValue(f.grandTotal);
    q.addBindValue(orderId);
    return q.exec() || refuse(err, q.lastError().text());
}

} // namespace Restaurant
