#pragma once

#include <QString>

// Brings the business API's branches into the local database: the branch list is merged
// into `branches`, the signed-in user's own `branch_users` rows follow the server (so a
// user taken off a branch loses it here too), and the branch context is reloaded only
// when one of them really changed, so an unchanged pull leaves the selection, All
// Branches mode included, as it was.
//
// The branch manager runs it after each change it made on the server. The sync engine's
// pull is meant to run it too (after sign-in, before the branch context's first reload,
// and before every pull of records); that pull does not exist yet, so nothing else calls it.
namespace BranchPull {

struct Result
{
    bool ok = false;                 // the server's branch list was read and merged
    bool branchesChanged = false;    // a `branches` row was inserted, updated or re-keyed
    bool assignmentsChanged = false; // one of the user's own `branch_users` rows changed
    bool contextReloaded = false;
    QString error;                   // why ok is false
};

Result pull();

// The signed-in business as a positive number; 0 when there is none.
qint64 businessNumber();

} // namespace BranchPull
