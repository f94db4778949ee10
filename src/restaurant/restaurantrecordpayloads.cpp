/*
 * Builds the maps that describe a floor, a table or an order to other devices. Each starts from
 * one row read by local id, then swaps what only this database understands for shared identities.
 * An empty map means there is nothing to send, and callers rely on that, so nothing may be added
 * to a map before it has been checked.
 */
#include "restaurant/restaurantrecords.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

// The records as other devices receive them: plain reads, so the sync engine can build
// them too when it sends the whole module again.

namespace Restaurant::Records {

namespace {

// The column names and aliases of the SELECT become the keys of the record, so renaming an alias
// changes what other devices receive. Only the first row is read, and `sql` must hold exactly one
// placeholder.
QVariantMap recordRow(const QSqlDatabase& db, const QString& sql, const QVariant& key)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

// Takes the row's branch out of the record: a branch of its own stays `branch_id` (the
// outbox then checks it), a row of every branch says so.
void placeBranch(QVariantMap& row)
{
    // Taken out first so that a 0 never travels as a branch: 3 stays `branch_id` 3, while 0 or
    // NULL leaves only `all_branches` 1.
    const int branch = row.take(QStringLiteral("branch_id")).toInt();
    if (branch > 0)
        row.insert(QStringLiteral("branch_id"), branch);
    else
        row.insert(QStringLiteral("all_branches"), 1);
}

} // namespace

QVariantMap floorPayload(const QSqlDatabase& db, int floorId)
{
    QVariantMap row = recordRow(db, QStringLiteral("SELECT uuid, name, sort_order, active, branch_id, updated_at "
                                                   "FROM rst_floors WHERE id=?"),
                                floorId);
    // Without this check a missing floor would come back holding `all_branches`, and no longer
    // look empty.
    if (!row.isEmpty())
        placeBranch(row);
    return row;
}

QVariantMap tablePayload(const QSqlDatabase& db, int tableId)
{
    // The left join keeps a table whose floor is missing; its `floor_uuid` is then NULL.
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
    // Every column is taken, so one added to the orders later travels without a change here.
    QVariantMap order = recordRow(db, QStringLiteral("SELECT * FROM rst_orders WHERE id=?"), orderId);
    if (order.isEmpty())
        return order;
    order.remove(QStringLiteral("id"));
    // Subqueries rather than joins: an order without a table or waiter still gives its row, with
    // NULL in that place.
    const QVariantMap refs = recordRow(
        db,
        QStringLiteral("SELECT (SELECT uuid FROM rst_tables WHERE id=o.table_id) AS table_uuid, "
                       "(SELECT employee_id FROM hr_employees WHERE id=o.waiter_id) AS waiter_employee_id "
                       "FROM rst_orders o WHERE o.id=?"),
        orderId);
    order.insert(refs);
    QVariantList items;
    QSqlQuery q(db);
    // A line whose item is no longer in the catalogue is kept, with a NULL `item_sku`.
    q.prepare(QStringLiteral("SELECT oi.*, i.sku AS item_sku FROM rst_order_items oi LEFT JOIN items i "
                             "ON i.id=oi.item_id WHERE oi.order_id=? ORDER BY oi.id"));
    q.addBindValue(orderId);
    if (q.exec()) {
        while (q.next()) {
            QVariantMap line;
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                line.insert(rec.fieldName(i), q.value(i));
            line.remove(QStringLiteral("id"));
            line.remove(QStringLiteral("order_id"));
            items.append(line);
        }
    }
    // Set even when there are no lines, so the key is present in every order record.
    order.insert(QStringLiteral("items"), items);
    return order;
}

} // namespace Restaurant::Records
