#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// A stored stock movement as the record it travels as: the same payload a push sends of it
// (its product and size by their SKUs, its branch and bin by their codes), so that the pull
// can apply it again as it came.
namespace MovementRecords {

// The record of the movement with local id `movementId`; false when there is none. A movement
// without a sync id gets one.
bool read(const QSqlDatabase& db, int movementId, QString* syncId, int* itemId, QVariantMap* payload);

} // namespace MovementRecords
