#include "restaurant/restaurantrecords.h"

#include "data/databasemanager.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace Restaurant::Records {

using ServiceDetail::refuse;

namespace {

bool queueRecordOf(const QString& type, const QVariantMap& payload, QString* err)
{
    const QString uuid = payload.value(QStringLiteral("uuid")).toString();
    if (payload.isEmpty() || uuid.isEmpty())
        return refuse(err, QStringLiteral("The restaurant record could not be read for sync."));
    DatabaseManager::instance().queueLocalSyncRecord(type, uuid, QStringLiteral("upsert"), payload, QString());
    return true;
}

} // namespace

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
