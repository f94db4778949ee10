#pragma once

#include <QSqlDatabase>
#include <QString>

// What the server leaves out of the user's pulls from the business API: every record type
// and part of the books the role may not read (core/recordrights.h), and the branches not
// given to the user. Its feed moves on over what it leaves out, so a device whose user comes
// to read more (a kitchen user made a manager, a cashier given another branch) reads the feed
// again from its start once.
//
// Records the device already holds of what the user may no longer read (a cashier's copy of
// the purchases pulled while she was a manager) are kept: nothing is deleted, since her own
// documents may name them (a sale's account, its customer's payments), the pages she may no
// longer open do not show them, and the server no longer sends their changes. They are not
// sent back either: a pulled copy is never queued, and she may not change them.
namespace PullReadScope {

// True when the signed-in user reads more of `business` than at the last call ("more":
// a type or part no longer left out, a branch given since). What the user reads now is
// kept for the next call in any case.
bool widened(QSqlDatabase db, const QString& business);

} // namespace PullReadScope
