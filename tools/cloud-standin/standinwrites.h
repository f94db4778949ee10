#pragma once

// What the server checks of a member's write beyond her rights and branches: what the record
// is. It names this business; it travels under its own id (its payload names no other
// record's); a settlement of a due stays the settlement of the document it was written for;
// a posting that names a document by its number is that document's kind of money, in its
// branch, into an account of that branch; an expiry exchange's own expense is what the goods
// that exchange handed out cost. A write that breaks it is refused on its own, with
// the reason: no device of this program writes one. The owner's and an admin's writes are
// not weighed here.

#include <QHash>
#include <QJsonObject>
#include <QString>

#include "core/recordrights.h"

namespace Standin {

class Store;

namespace Writes {

// The documents a pushed page writes, by their number: their record type and branch (a
// posting goes out before its document, in the same page).
struct PageDocument
{
    QString type;
    QString branch; // lower-case uuid
    double cost = 0.0; // an expiry exchange's: what the fresh goods its lines hand out cost
};
using PageDocuments = QHash<QString, PageDocument>;
void notePageRecord(PageDocuments* page, const QString& recordType, const QString& recordId, const QJsonObject& payload);

// The reason a member's write from `device` is refused, or an empty one. `expensesWork`: she
// holds the expenses' own right for the write (an exchange's expense is then hers to set).
QString refusal(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, const PageDocuments& page,
                const QString& device, bool expensesWork = false);

// The copy a member's allowed write of a record is stored as (`kept`, what her rights keep of
// it): a return the server holds keeps the lines it took back when it was made, whatever a
// later copy says they were worth; a product keeps every size it holds that the copy lacks.
QJsonObject keptCopy(const RecordRights::RecordWrite& write, QJsonObject kept);

} // namespace Writes
} // namespace Standin
