#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

class DatabaseManager;

// A warehouse (bin) travels to every device of its branch as a record of its own, under an
// identity kept on the row (`warehouses.sync_id`). A bin made by hand is named by its branch
// and its code, so the same code made in one branch on two devices apart is one record; a
// branch's Main Store, which every device makes for itself, by its branch alone. The movements
// into a bin name it by its code.
//
// Pulled movements that name a bin this device does not hold yet are kept in the bin's branch
// Main Store and noted in `pulled_movement_bins`; when the bin arrives they are placed in it.
namespace WarehouseRecords {

inline constexpr char kRecordType[] = "warehouses";

// The identity column, its index and the table of pulled movements waiting for their bin;
// at open.
bool prepare(const QSqlDatabase& db, QString* error);

// The identity a warehouse of `branchId` made now takes: its branch and code, or for the
// Main Store its branch; a random one when another warehouse here already holds it (a bin
// renamed away from the code).
QString newIdentity(const QSqlDatabase& db, int branchId, const QString& code, bool main);

// The record of the warehouse as it travels: its identity (given now when it has none),
// code, name, address, phone, notes, whether it is its branch's Main Store and active, its
// branch and the branch's code. Empty when there is no such warehouse.
QVariantMap payloadOf(const QSqlDatabase& db, int warehouseId, QString* error = nullptr);

// Queues the warehouse on the main connection, inside the caller's transaction (so the
// outbox row commits with the change): an upsert of `payload`, or its deletion. The empty
// text when nothing was queued (pulled records being applied) or on failure, with why.
bool queue(DatabaseManager& dm, const QVariantMap& payload, bool deleting, QString* error);

// The bins of the branch in use that were made by hand before bins travelled and were never
// sent, given their identity and queued, while the signed-in user may make bins; with
// `everything` also every bin of the branch that was (a cloud repair). The number queued.
int queueUnsent(DatabaseManager& dm, bool everything = false);

} // namespace WarehouseRecords
