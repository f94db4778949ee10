#pragma once

// The companion facade's tests: a ready database with three branches of their own (1 is
// the main branch, 2 and 3 ordinary ones) and the owner signed in online, sales spread
// over the branches.

#include "branch/branchfixture.h"
#include "data/branches/branchcontext.h"
#include "support/fixturebasics.h"

namespace CompanionFixture {

using BranchFixture::addBranch;
using BranchFixture::signIn;
using FixtureBasics::count;
using FixtureBasics::db;
using FixtureBasics::dm;
using FixtureBasics::exec;
using FixtureBasics::scalar;

inline const QString kCompanionBusiness = QStringLiteral("B1");

// Three branches and the owner in branch 3; false when the set-up failed.
inline bool openThreeBranches()
{
    if (!BranchFixture::openDatabase())
        return false;
    if (addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true) != 1
        || addBranch(QStringLiteral("North"), QStringLiteral("NOR")) != 2
        || addBranch(QStringLiteral("South"), QStringLiteral("SOU")) != 3)
        return false;
    signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
    BranchContext::instance().refreshBranches();
    return BranchContext::instance().setCurrentBranch(3);
}

// One sale of `total` in the branch.
inline bool addSale(const QString& saleId, int branchId, double total, double paid = 0)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, total, paid) VALUES (?,?,?,?)"),
                {saleId, branchId, total, paid});
}

} // namespace CompanionFixture
