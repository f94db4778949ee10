#pragma once

// Restaurant orders changed on two devices apart: a copy of an order is stored merged with
// the copy the server holds, by the rule every device keeps (core/restaurantordercopy.h): its
// lines merged by their ids, its figures those of its lines, a paid order standing over a
// cancel made apart. That cancel is noted as a refusal of the device that cancelled
// ("paid_cancelled"), whose entry is then taken as any meeting's (standinconflicts.h), so
// every device lists it once. The lines of an order merged into another go to that order's
// copy; while it is not here they wait in the copy of the order merged away.

#include <QString>

namespace Standin {

class Server;
class Store;

namespace OrderMeetings {

bool isOrderType(const QString& recordType);

// The index the lines waiting for an order are found by.
bool prepare(Server& server, QString* error);

// A write of the order `id` by `device` (signed in as `userId`), as it would be stored
// (`json`, compact): replaced by the copy to store. `changed` says the stored copy is not
// what the device sent (it reads it back). Records this write changes besides (the order its
// lines went to, an order merged away whose waiting lines it took) are written at versions
// after `version`, which moves on. False on a failure of the store.
bool weighWrite(Store& store, qint64 businessId, const QString& device, qint64 userId, const QString& id,
                QString* json, bool* changed, qint64* version, const QString& stamp);

} // namespace OrderMeetings
} // namespace Standin
