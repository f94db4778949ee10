#pragma once

// Two devices that, while apart, each wrote a record over the same goods: both took back the
// last unit of a sale, or both sold one serial unit; or over the same money: both linked the
// part of a sale (a purchase) paid into no account. The record the server took first stands;
// the other is refused as a conflict of the sale it concerns ("returned", "serial"), answered
// with the record it met, and listed through the conflict entries (standinconflicts.h) where
// the device refused finds the two differ. Only
// a record the server does not hold yet is weighed so: a re-send of one it holds is taken as
// before.

#include <QJsonObject>
#include <QString>

namespace Standin {

class Server;
class Store;

namespace Meetings {

// The record as the server now holds it (payload, deleted, version, device_uuid,
// content_version), or an empty object when it has none; read through one kept statement.
QJsonObject heldRecord(Store& store, qint64 businessId, const QString& type, const QString& id);

// The server's table of serial units on sales, filled from what it holds the first time.
bool prepare(Server& server, QString* error);

// What a new record met: the reason it is refused ("returned" or "serial", empty when it is
// taken), the record it met (as the server holds it: payload, deleted, version, device_uuid)
// and the sale whose entry lists the meeting.
struct Met
{
    QString reason;
    QJsonObject held;
    QString sale;                              // the document, a purchase too
    QString documentType = QStringLiteral("sales");
};

// A return of a sale that takes back more of a product (or a serial) than the sale sold,
// with what the returns the server holds took back already.
Met weighReturn(Store& store, qint64 businessId, const QString& returnId, const QJsonObject& written);
// A sale of a serial unit that another sale the server holds sold, and no return of it took back.
Met weighSale(Store& store, qint64 businessId, const QString& saleId, const QJsonObject& written);

bool isPostingType(const QString& recordType);

// A sale was written (or deleted), as compact JSON: its serial units, as the server now
// holds them.
bool noteSaleWritten(Store& store, qint64 businessId, const QString& saleId, const QString& payload, bool deleted,
                     const QJsonObject& before);

// Whether a record written as compact JSON may name a serial unit at all: most sales name
// none, and are not read again for it.
bool mayNameSerials(const QString& json);

bool isSaleReturnType(const QString& recordType);

} // namespace Meetings
} // namespace Standin
