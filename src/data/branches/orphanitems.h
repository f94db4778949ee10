#pragma once

#include <QSqlDatabase>

#include <optional>

// The products of a one-branch shop that have no branch row, given to that branch with
// their own prices. A pass looks only at the products that can have lost or never had an
// assignment since the last pass: those added since (their ids only grow) and those whose
// assignment was removed (a trigger notes them). The first pass on a file looks at every
// product. A pass can run whole (at an open) or a range of ids at a time, each in a
// transaction of the caller's (the first upload, which lets the window run between them).
namespace OrphanItems {

struct Pass
{
    int branchId = 0;
    bool tracked = false; // the losses and the mark are kept on this file
    qint64 at = -1;       // the products up to this id are looked at
    qint64 top = -1;      // the highest product id when the pass began
    bool lossesDone = false;
};

// A pass over the shop's products; nullopt when the shop has not exactly one live branch.
std::optional<Pass> begin(QSqlDatabase& db);

// Gives the next products of the pass, `ids` ids at most (0: all that are left): 1 when
// more are left, 0 when the pass is done, -1 when a write failed (logged).
int step(QSqlDatabase& db, Pass& pass, qint64 ids);

} // namespace OrphanItems
