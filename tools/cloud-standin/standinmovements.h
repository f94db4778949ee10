#pragma once

// What the server checks of a stock movement beyond who sends it: the record travels under
// its own id (its payload names no other), the serial units it names are at most its
// quantity and each a unit's number, and a movement of a document the server holds lies in
// that document's branch; a member's takes out no unit the server knows in another branch.
// Whose work a movement of a document is, is weighed with the document's other work
// (standindocumentwork.h). A movement that breaks it is refused on its own, with the reason:
// no device of this program writes one.

#include <QHash>
#include <QJsonObject>
#include <QString>

#include "core/recordrights.h"

namespace Standin {

class Store;

namespace Movements {

bool isMovementType(const QString& recordType);

// The branches (uuids, lower-case) the documents of a pushed page name, by record type and
// id: a movement goes out before its document, in the same page.
using PageBranches = QHash<QString, QString>;
QString pageKey(const QString& recordType, const QString& recordId);
// Notes the branch a record of the page names, when it is a document a movement may name.
void notePageRecord(PageBranches* page, const QString& recordType, const QString& recordId, const QJsonObject& payload);

struct Refusal
{
    int status = 0; // 0: taken
    QString needs;
    QString message;
};

// The index that finds a document's movements by their note; made with the server's tables.
bool prepare(Store& store, QString* error);
// Whether the server holds a live movement under `note` (a sale's number, "Sale Return
// <return> / <sale>"): a document whose stock no movement carries moved none, and meets no
// other document over its goods.
bool carriesGoods(Store& store, qint64 businessId, const QString& note);

// Where the pushed page leaves each serial unit its movements named ("<product>\n<unit>"):
// in stock in a branch (lower-case uuid), or taken out (no branch).
using PageUnits = QHash<QString, QString>;

// The refusal of a pushed movement (`write` as the rights checked it), or none. `member`:
// the sender is not the owner or an admin. A member's movement taking
// out a unit the server knows in stock in another branch is refused. `units` follows the
// page's movements as they are weighed.
Refusal weigh(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, bool member,
              const PageBranches& page, PageUnits* units);

// A movement was stored: where the units it names are now, when it is new to the server
// (`wasHeld`: the server held it live before); a deleted movement places none.
bool noteStored(Store& store, qint64 businessId, const QString& recordId, const QJsonObject& payload, bool deleted,
                bool wasHeld);

} // namespace Movements
} // namespace Standin
