#include "restaurant/restaurantrecords.h"

#include "data/databasemanager.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace Restaurant::Records {

using ServiceDetail::rowMap;
using ServiceDetail::refuse;

namespace {

QVariantMap recordRow(const QSqlDatabase& db, const QString& sql, const QVariant& key)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    return rowMap(q);
}

// Takes the row's branch out of the record: a branch of its own stays `branch_id` (the
// outbox then checks it), a row of every branch says so.
void placeBranch(QVariantMap& row)
{
    const int branch = row.take(QStringLiteral("branch_id")).toInt();
    if (branch > 0)
        row.insert(QStringLiteral("branch_id"), branch);
    else
        row.insert(QStringLiteral("all_branches"), 1);
}

bool queueRecordOf(const QString& type, const QVariantMap& payload, QString* err)
{
    const QString uuid = payload.value(QStringLiteral("uuid")).toString();
    if (payload.isEmpty() || uuid.isEmpty())
        return refuse(err, QStringLiteral("The restaurant record could not be read for sync."));
    DatabaseManager::instance().queueLocalSyncRecord(type, uuid, QStringLiteral("upsert"), payload, QString());
    return true;
}

} // namespace

QVariantMap floorPayload(const QSqlDatabase& db, int floorId)
{
    QVariantMap row = recordRow(db, QStringLiteral("SELECT uuid, name, sort_order, active, branch_id, updated_at "
                                                   "FROM rst_floors WHERE id=?"),
                                floorId);
    if (!row.isEmpty())
        placeBranch(row);
    return row;
}

QVariantMap tablePayload(const QSqlDatabase& db, int tableId)
{
    QVariantMap row = recordRow(db, QStringLiteral("SELECT t.uuid, f.uuid AS floor_uuid, t.name, t.seats, t.active, "
                                                   "t.status, t.sort_order, t.branch_id, t.updated_at FROM rst_tables t "
                                                   "LEFT JOIN rst_floors f ON f.id=t.floor_id WHERE t.id=?"),
                                tableId);
    if (!row.isEmpty())
        placeBranch(row);
    return row;
}

QVariantMap orderPayload(const QSqlDatabase& db, int orderId)
{
    QVariantMap order = recordRow(db, QStringLiteral("SELECT * FROM rst_orders WHERE id=?"), orderId);
    if (order.isEmpty())
        return order;
    order.remove(QStringLiteral("id"));
    const QVariantMap refs = recordRow(
        db,
        QStringLiteral("SELECT (SELECT uuid FROM rst_tables WHERE id=o.table_id) AS table_uuid, "
                       "(SELECT employee_id FROM hr_employees WHERE id=o.waiter_id) AS waiter_employee_id "
                       "FROM rst_orders o WHERE o.id=?"),
        orderId);
    order.insert(refs);
    QVariantList items;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT oi.*, i.sku AS item_sku FROM rst_order_items oi LEFT JOIN items i "
                             "ON i.id=oi.item_id WHERE oi.order_id=? ORDER BY oi.id"));
    q.addBindValue(orderId);
    if (q.exec()) {
        while (q.next()) {
            QVariantMap line = rowMap(q);
            line.remove(QStringLiteral("id"));
            line.remove(QStringLiteral("order_id"));
            items.append(line);
        }
    }
    order.insert(QStringLiteral("items"), items);
    return order;
}

bool queueFloor(const QSqlDatabase& db, int floorId, QString* err)
{
    return queueRecordOf(kFloorType, floorPayload(db, floorId), err);
}

bool queueTable(const QSqlDatabase& db, int tableId, QString* err)
{
    return queueRecordOf(kTableType, tablePayload(db, tableId), err);
}

bool queueOrder(const QSqlDatabase& db, int orderId, QString* err)
{
    return queueRecordOf(kOrderType, orderPayload(db, orderId), err);
}

} // namespace Restaurant::Records
