#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace Standin {

class Rights;
class Store;

// What the sync pull must know of each stored record to serve it only to members who may read
// it: the part of the books it belongs to (a sale's posting, a purchase's settlement, a
// payment account; core/recordrights.h) and the branches it names. Each record is read for
// that once, after it was written (by the next pull of its business), and the answer is kept
// beside it, so a pull filters by kept columns and never reads the payloads of records it
// does not serve.
namespace ReadMarks {

// Marks the business's records written since its last marking. False with the store's error.
bool catchUp(Store& store, qint64 businessId);

// What a pull of `businessId` by `userId` leaves out, as SQL over the record (alias `r`) and
// its marks (alias `m`), with the values it binds appended to `binds`: the parts of the books
// the member may not read, and the records of branches the member was not given. Empty when
// the member is served everything.
QString readFilter(Store& store, qint64 businessId, qint64 userId, const Rights& rights, QVariantList* binds);

// The join of the marks for that filter.
QString joinSql();

// The branches a member reads, and so writes in: every branch in a business of one branch,
// else those the owner gave the member. A record naming no branch is the whole business's.
struct GivenBranches
{
    bool every = true;
    QSet<QString> given;  // lower-case branch uuids
    QString mainBranch;   // where a record that names its branch by number alone belongs

    // Whether a record naming `branches` (lower case, as RecordRights::recordBranches gives
    // them) is one of the member's: it names none, or one given.
    bool holds(const QStringList& branches) const;
};
GivenBranches givenBranches(Store& store, qint64 businessId, qint64 userId);

} // namespace ReadMarks
} // namespace Standin
