/*
 * Reads a restaurant row back as a record and hands it to the sync outbox. The three row-based
 * calls build the payload on the writer's connection, and all of them end in queueRecord, which
 * goes through the shared DatabaseManager. They belong after the writer's last change, since the
 * payload is a snapshot of the row at that moment.
 */
#include "restaurant/restaurantrecords.h"

#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace Restaurant::Records {

using ServiceDetail::refuse;

namespace {

bool queueRecordOf(const QString& type, const QVariantMap& payload, QString* err)
{
    // The uuid is the record's key. This check comes before the one for a running sync, so a
    // missing row is refused even then.
    const QString uuid = payload.value(QStringLiteral("uuid")).toString();
    if (payload.isEmpty() || uuid.isEmpty())
        return refuse(err, QStringLiteral("The restaurant record could not be read for sync."));
    return queueRecord(type, uuid, QStringLiteral("upsert"), payload, err);
}

} // namespace

bool queueRecord(const QString& type, const QString& key, const QString& operation, const QVariantMap& payload,
                 QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Tested before the key, so applying pulled records succeeds here whatever the arguments;
    // queueing them would send them out again.
    if (dm.isRemoteSyncInProgress())
        return true;
    if (key.isEmpty())
        return refuse(err, QStringLiteral("The restaurant record has no key to sync it by."));
    // A non-empty result counts as accepted.
    if (!dm.queueLocalSyncRecord(type, key, operation, payload, QString()).isEmpty())
        return true;
    // The outbox leaves its reason on the writer's transaction when one is open.
    const QString why = TransactionGuard::failure(dm.database());
    return refuse(err, why.isEmpty() ? QStringLiteral("The change could not be queued for sync; nothing was saved.")
                                     : why);
}

bool queueFloor(const QSqlDatabase& db, int floorId, QString* err)
{
    return queueRecordOf(kFloorType, floorPayload(db, floorId), err);
}

bool queueTable(const QSqlDatabase& db, int tableId, QString* err)
{
    return queueRecordOf(kTableType, tablePayload(db, tableId), err);
}

// Carries the lines along with the order, so a change to a single line also queues the whole
// order.
bool queueOrder(const QSqlDatabase& db, int orderId, QString* err)
{
    return queueRecordOf(kOrderType, orderPayload(db, orderId), err);
}

} // namespace Restaurant::Records
