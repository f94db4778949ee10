#include "restaurant/restaurantservice.h"

#include "data/databasemanager.h"
#include "restaurant/orderstanding.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlQuery>

// The read side of the order book. The running orders are a handful among every order ever
// taken and are read through the partial index that holds them alone; "today" is a range of
// the creation-time index. Neither grows with the orders of earlier days.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

QString orderScope(const QString& alias)
{
    return DatabaseManager::instance().branchFilterSql(alias);
}

QVariantMap firstRow(QSqlQuery& q)
{
    return q.exec() && q.next() ? rowMap(q) : QVariantMap();
}

QList<QVariantMap> allRows(QSqlQuery& q)
{
    QList<QVariantMap> out;
    if (!q.exec())
        return out;
    while (q.next())
        out.append(rowMap(q));
    return out;
}

} // namespace

QVariantMap RestaurantService::orderRow(int orderId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT * FROM rst_orders WHERE id=?"));
    q.addBindValue(orderId);
    return firstRow(q);
}

QVariantMap RestaurantService::orderById(int orderId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT o.* FROM rst_orders o WHERE o.id=?") + orderScope(QStringLiteral("o")));
    q.addBindValue(orderId);
    return firstRow(q);
}

QVariantMap RestaurantService::orderByNo(const QString& orderNo) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT o.* FROM rst_orders o WHERE o.order_no=?") + orderScope(QStringLiteral("o")));
    q.addBindValue(orderNo);
    return firstRow(q);
}

QList<QVariantMap> RestaurantService::orderItems(int orderId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT oi.* FROM rst_order_items oi JOIN rst_orders o ON o.id=oi.order_id "
                             "WHERE oi.order_id=?")
              + orderScope(QStringLiteral("o")) + QStringLiteral(" ORDER BY oi.id"));
    q.addBindValue(orderId);
    return allRows(q);
}

QHash<int, int> RestaurantService::orderLineCounts(const QList<int>& orderIds) const
{
    QHash<int, int> out;
    if (orderIds.isEmpty())
        return out;
    // The ids travel as one JSON array, so any number of orders is one statement with one
    // bound value.
    QStringList ids;
    ids.reserve(orderIds.size());
    for (int id : orderIds)
        ids << QString::number(id);
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT oi.order_id, COUNT(*) FROM rst_orders o JOIN rst_order_items oi ON oi.order_id=o.id "
                             "WHERE o.id IN (SELECT value FROM json_each(?))")
              + orderScope(QStringLiteral("o")) + QStringLiteral(" GROUP BY oi.order_id"));
    q.addBindValue(QStringLiteral("[%1]").arg(ids.join(QLatin1Char(','))));
    if (!q.exec())
        return out;
    while (q.next())
        out.insert(q.value(0).toInt(), q.value(1).toInt());
    return out;
}

QList<QVariantMap> RestaurantService::ongoingOrders(int tableId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT o.* FROM rst_orders o INDEXED BY idx_rst_orders_running "
                             "WHERE o.status NOT IN ('Completed','Cancelled') AND (?<1 OR o.table_id=?)")
              + orderScope(QStringLiteral("o")) + QStringLiteral(" ORDER BY o.created_at DESC, o.id DESC"));
    q.addBindValue(tableId);
    q.addBindValue(tableId);
    return allRows(q);
}

QList<QVariantMap> RestaurantService::todayOrders() const
{
    QSqlQuery q(db());
    // Named, since the branch's own index otherwise looks as good to the planner and reads
    // every order the branch ever took.
    // With what returns of the order's sale took off its total and its paid amount since.
    q.prepare(QStringLiteral("SELECT o.*, ") + returnedColumnsSql(QStringLiteral("o"))
              + QStringLiteral(" FROM rst_orders o INDEXED BY idx_rst_orders_date "
                               "WHERE o.created_at>=date('now','localtime') "
                               "AND o.created_at<date('now','localtime','+1 day')")
              + orderScope(QStringLiteral("o")) + QStringLiteral(" ORDER BY o.id DESC"));
    return allRows(q);
}

QList<QVariantMap> RestaurantService::kitchenQueue(const QString& station) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT oi.*, o.order_no, o.token_no, o.table_name, o.waiter_name, "
                             "o.created_at AS order_time FROM rst_orders o INDEXED BY idx_rst_orders_running "
                             "JOIN rst_order_items oi ON oi.order_id=o.id "
                             "WHERE o.status NOT IN ('Completed','Cancelled') "
                             "AND oi.kitchen_status NOT IN ('Served','Cancelled') AND (?='' OR oi.kitchen_station=?)")
              + orderScope(QStringLiteral("o")) + QStringLiteral(" ORDER BY oi.id"));
    const QString s = station.isNull() ? QStringLiteral("") : station;
    q.addBindValue(s);
    q.addBindValue(s);
    return allRows(q);
}

int RestaurantService::countBySource(const QString& source) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM rst_orders o INDEXED BY idx_rst_orders_running "
                             "WHERE o.status NOT IN ('Completed','Cancelled') AND o.status IN ('Pending','New') "
                             "AND o.source=? AND EXISTS (SELECT 1 FROM rst_order_items oi WHERE oi.order_id=o.id "
                             "AND COALESCE(oi.kot_no,'')='')")
              + orderScope(QStringLiteral("o")));
    q.addBindValue(source);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

} // namespace Restaurant
