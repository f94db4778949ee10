#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// The restaurant records other devices receive, as their writers hand them to the outbox
// inside their own transaction: "rst_floors", "rst_tables" and "rst_orders", each keyed by
// the row's uuid. Local ids do not travel as references: a table names its floor by the
// floor's uuid, an order its table by the table's uuid and its waiter by the employee's
// number, a line its item by the item's SKU. Floors and tables set up for every branch
// carry `all_branches` 1 (the outbox stamps the writer's branch on every record).
namespace Restaurant::Records {

inline const QString kFloorType = QStringLiteral("rst_floors");
inline const QString kTableType = QStringLiteral("rst_tables");
inline const QString kOrderType = QStringLiteral("rst_orders");

// The record of the row; empty when no such row.
QVariantMap floorPayload(const QSqlDatabase& db, int floorId);
QVariantMap tablePayload(const QSqlDatabase& db, int tableId);
// The order row (without its local id) and its lines under "items" in line order.
QVariantMap orderPayload(const QSqlDatabase& db, int orderId);

// Hands one record to the outbox; false (with the reason) when the outbox did not take it,
// so the writer fails whole instead of committing a change the other devices never hear
// of. While pulled records are applied nothing is queued, and that is no failure.
bool queueRecord(const QString& type, const QString& key, const QString& operation, const QVariantMap& payload,
                 QString* err);

// Queues the row's record as an "upsert". False (with the reason) when the row is missing
// or the outbox refused it.
bool queueFloor(const QSqlDatabase& db, int floorId, QString* err);
bool queueTable(const QSqlDatabase& db, int tableId, QString* err);
bool queueOrder(const QSqlDatabase& db, int orderId, QString* err);

} // namespace Restaurant::Records
