#pragma once

// Whose numbers a document carries. Every device of a business numbers its documents under
// a code of its own ("STN-D2-INV-00004": the branch's prefix, the device's code, the series):
// the code the server gave it at registration, or one a person set on it by hand, which
// the first device to number under it keeps (never one the server gives). A member's write that creates a document is
// taken only under the pushing device's own code, so no member takes the numbers another
// device gives next. A device is the pushing member's when she registered it; a device that
// registered with a key of its own is registered from itself only (a device of an earlier
// release sends no key, and is taken at its word until it does).

#include "core/recordrights.h"

#include <QJsonObject>
#include <QString>

namespace Standin {

class Store;

namespace DeviceCodes {

bool prepare(Store& store, QString* error);

// The user registers the device with the business: refused (the reason returned) when the
// device registered with a key this one does not match; else the user is noted among the
// device's users, and the key kept when it is the device's first.
QString weighRegistration(Store& store, qint64 businessId, qint64 userId, const QString& device, const QString& key);

// The device code a number of a document of that type carries; empty for any other type,
// and for a number of an older form that carries none ("INV-00012").
QString codeOf(const QString& recordType, const QString& number);

// A member's write from `device`: the reason it is refused when it creates a document under
// a number that is not that device's own, or names a number other than its record's;
// empty when it may be taken. `heldBefore`: the write is a change of a copy the server gave
// (it names the version it was made from), also of one deleted since.
QString createRefusal(Store& store, qint64 businessId, qint64 userId, const QString& device,
                      const RecordRights::RecordWrite& write, bool heldBefore);

// Whether `device` (of `userId`) numbered the document: its number carries that device's own
// code (one the server gave it, or one it claimed); a number of an older form, which carries
// none, by the device that wrote the copy the server holds (`heldDevice`).
bool numberedBy(Store& store, qint64 businessId, qint64 userId, const QString& device, const QString& recordType,
                const QString& number, const QString& heldDevice);

// The number of the series `number` belongs to (its head: all but its trailing digits) with
// the largest counter the server holds for records of the type; empty when it holds none.
QString largestHeld(Store& store, qint64 businessId, const QString& recordType, const QString& number);

// The mark the device that made a record with a code (a customer, a product, a job sheet)
// gave it as it made it: what tells it from another record sent under the same code.
QString storedMark(Store& store, qint64 businessId, const QString& recordType, const QString& recordId);
bool keepMark(Store& store, qint64 businessId, const QString& recordType, const QString& recordId, const QString& mark,
              bool replace);
// Whether a record made on a device (its mark `creates`, its payload `written`) is another
// record than the one the server holds under its code: another mark, or, for a record the
// server holds without one (sent by an earlier release), other content.
bool anotherRecord(const QString& kind, const QString& heldMark, const QString& creates, const QJsonObject& held,
                   const QJsonObject& written);

// Whether the device is of this release: a device of the last release registers with no key
// of its own. A deletion met by a change made apart is put back by one device: the one whose
// change stands where both are of this release; else the deleting device, as the last release
// puts back (that one puts back by itself; one of this release does when its entry says the
// other will not). True when the changing device puts back.
bool ofThisRelease(Store& store, const QString& device);
bool putsBack(Store& store, const QString& changingDevice, const QString& deletingDevice);

} // namespace DeviceCodes
} // namespace Standin
