#pragma once

#include <QJsonObject>
#include <QString>

// Records that travel under a code a device draws (customers, suppliers, products and
// medicines, job sheets, repair devices): the code names the record on the server and on every
// device, so a code is given once, and a record made on a device under a code another
// record holds on the server meets it there as a conflict ("taken"), never written over it.
// The server and every device name these records alike by this table.
namespace RecordCodes {

// "customer", "supplier", "item", "job" or "device" for any name such a record
// travels by; empty for any other type (documents are numbered by documentcontent.h).
QString kind(const QString& recordType);
// The type such a record is sent as ("customers", "items", ...).
QString wireType(const QString& kind);
// The field of its payload that holds its code.
QString codeField(const QString& kind);
// What a person calls such a record: its name, where it has one.
QString nameOf(const QString& kind, const QJsonObject& copy);
// What tells one such record from another made under the same code: its code and what a
// person wrote of it (a customer's name and phone, a job's customer, date, problem and advance).
QString identity(const QString& kind, const QJsonObject& copy);

// What the server answers for a record it holds back because it names a code refused as
// taken in the same push: the device sends it again under the code its own record is given.
inline constexpr char kHeldBack[] = "It names a code another record holds; it goes again under the code its own "
                                    "record is given.";

} // namespace RecordCodes
