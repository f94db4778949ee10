#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class QSqlDatabase;

// A customer, a supplier, a product, a job sheet or a repair device made here under a code
// another record holds on the server (the code given again after an older copy of the file
// was restored, or taken first by another device): the server refuses it as "taken" and
// keeps its own. This device then gives its record the next code of the same series (above
// the largest the server holds), with everything here that names it, sends it again under
// that code, writes the server's record in the code's place as a pulled one, and lists the
// meeting on every device with both records; either choice closes it, both records standing.
namespace CodeMeetings {

bool isCodedType(const QString& recordType);

// The fields a pushed record with a code adds after its payload: the mark of a record made
// here (`,"creates":"..."`), nothing for any other.
QByteArray pushFields(QSqlDatabase db, const QString& recordType, const QString& recordId, const QString& operation);

// A conflict the server answered for a pushed record with a code; false when it could not be
// taken (the caller then parks the row as before).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);

} // namespace CodeMeetings
