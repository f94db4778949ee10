/*
 * Checks who may use a branch, and what BranchContext reports and stores while the current branch
 * changes. A test seeds branch and grant rows, signs a user in and calls refreshBranches, which
 * settles the current branch from those rows and the role; the checks come after that.
 * BranchContext, DatabaseManager, RoleManager and AuthManager are shared singletons, so a role or
 * branch set through one shows up in the answers of another. Results are read back from return
 * values, from the settings table and from a signal spy.
 */
#include "branchfixture.h"
#include "support/testmain.h"

#include <QSignalSpy>

using namespace BranchFixture;

namespace {

enum class Role { Owner, Admin, BoundToMain, ListedUser, NoRole };
enum class Target { Active, Inactive, Missing };

const char* roleName(Role r)
{
    switch (r) {
    case Role::Owner: return "owner";
    case Role::Admin: return "admin";
    case Role::BoundToMain: return "cashier bound to main";
    case Role::ListedUser: return "branch_users member";
    case Role::NoRole: return "no role";
    }
    return "";
}

} // namespace

class TstBranchContext : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before each data row as well as before each plain test, so the 60 rows of
    // canAccessBranch all start from a new environment and do not build on branches inserted by
    // the row before.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
    }
    void cleanup() { m_env.reset(); }

    // Who may use which branch, across role, branch mode, All Branches mode and the
    // state of the branch asked about.
    void canAccessBranch_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("multiBranch");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<int>("target");
        // The answer wanted from setAllBranchesMode(true). It is separate from expected, which is
        // the answer for the target branch: an admin in a single-branch business gets false here
        // and true there.
        QTest::addColumn<bool>("allBranchesAccepted");
        QTest::addColumn<bool>("expected");

        // 5 roles, 2 branch modes, 2 view modes and 3 targets give 60 rows. expected is worked out
        // from role, target and multi; all does not enter into it, so switching the view must not
        // change who has access.
        for (Role role : {Role::Owner, Role::Admin, Role::BoundToMain, Role::ListedUser, Role::NoRole}) {
            const bool adminLike = role == Role::Owner || role == Role::Admin;
            for (bool multi : {false, true}) {
                for (bool all : {false, true}) {
                    for (Target target : {Target::Active, Target::Inactive, Target::Missing}) {
                        bool expected = false;
                        if (adminLike) {
                            expected = true; // any id above 0, even one with no row
                        } else if (role == Role::BoundToMain) {
                            expected = target == Target::Active;
                        } else if (role == Role::ListedUser) {
                            // A branch_users row is enough even for an inactive branch. The status
                            // of the branch does not matter here, only whether the user has a row
                            // for it, and id 99 has none.
                            expected = target != Target::Missing; // rows for main and the inactive branch
                        } else {
                            // With no binding and no rows, a user gets in only while main is the
                            // one active branch. As soon as Dhaka is active too, the same user is
                            // refused for all three targets.
                            expected = target == Target::Active && !multi; // the sole main branch
                        }
                        const char* targetName = target == Target::Active ? "active"
                            : target == Target::Inactive                  ? "inactive"
                                                                          : "missing";
                        QTest::addRow("%s/%s/%s/%s", roleName(role), multi ? "multi" : "single",
                                      all ? "all-branches" : "one-branch", targetName)
                            << int(role) << multi << all << int(target) << (all && adminLike && multi) << expected;
                    }
                }
            }
        }
    }

    void canAccessBranch()
    {
        QFETCH(int, role);
        QFETCH(bool, multiBranch);
        QFETCH(bool, allBranches);
        QFETCH(int, target);
        QFETCH(bool, allBranchesAccepted);
        QFETCH(bool, expected);

        const int mainId = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        // Dhaka is inserted in both modes and only its status differs. Single-branch mode
        // therefore depends on the number of active branches, not on the number of rows: with
        // multiBranch false there are three rows, one of them active.
        addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"),
                  multiBranch ? QStringLiteral("Active") : QStringLiteral("Inactive"));
        const int inactiveId = addBranch(QStringLiteral("Old Town"), QStringLiteral("OLD"), QStringLiteral("Inactive"));
        const int targetId = target == int(Target::Active) ? mainId : target == int(Target::Inactive) ? inactiveId : 99;

        const QString user = QStringLiteral("u-1");
        switch (Role(role)) {
        case Role::Owner: signIn(user, QStringLiteral("owner")); break;
        case Role::Admin: signIn(user, QStringLiteral("Admin")); break;
        case Role::BoundToMain: signIn(user, QStringLiteral("cashier"), mainId); break;
        case Role::ListedUser:
            signIn(user, QStringLiteral("cashier"));
            for (int branch : {mainId, inactiveId})
                QVERIFY(exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id) VALUES ('B1',?,?)"),
                             {branch, user}));
            break;
        case Role::NoRole: signIn(user, QString()); break;
        }

        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        QCOMPARE(ctx.isSingleBranchMode(), !multiBranch);
        // Switching the mode off reports success for each role, also when the mode was not on.
        // Only switching it on can be refused.
        QCOMPARE(ctx.setAllBranchesMode(allBranches), allBranches ? allBranchesAccepted : true);
        // The target is stored as the current branch without going through setCurrentBranch. Being
        // current must not count as permission: for the bound cashier and id 99 the check below
        // still expects false.
        DatabaseManager::instance().setCurrentBranchId(targetId);

        QCOMPARE(ctx.canAccessBranch(targetId), expected);
        QVERIFY(!ctx.canAccessBranch(0));
        QVERIFY(!ctx.canAccessBranch(-1));
    }

    void branchUsersStatusDecides_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Active") << QStringLiteral("Active") << true;
        QTest::newRow("upper case") << QStringLiteral("ACTIVE") << true;
        QTest::newRow("Inactive") << QStringLiteral("Inactive") << false;
    }

    void branchUsersStatusDecides()
    {
        QFETCH(QString, status);
        QFETCH(bool, expected);
        addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        const int dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        // The identity may come from the profile map rather than the cloud user id.
        AuthManager::instance().setSession({{QStringLiteral("user_id"), QStringLiteral(" 42 ")}}, QStringLiteral("cloud-9"),
                                           QStringLiteral("B1"), QStringLiteral("php_api"), false);
        RoleManager::instance().setCurrentEmployee(QString(), QStringLiteral("cashier"), 0);
        // The row holds 42 while the profile map holds it with blanks on both sides, and cloud-9
        // has no row. The match works only if the id is taken from the map and trimmed.
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id, status) VALUES ('B1',?,'42',?)"),
                     {dhaka, status}));
        BranchContext::instance().refreshBranches();
        QCOMPARE(BranchContext::instance().canAccessBranch(dhaka), expected);

        // Rows of another business never count.
        QVERIFY(exec(QStringLiteral("UPDATE branch_users SET business_id='B2'")));
        // No reload comes between the update and this check. For the two data rows that were
        // granted access, the answer has to turn from true to false through the table alone.
        QVERIFY(!BranchContext::instance().canAccessBranch(dhaka));
    }

    // The manager is bound to b3 and also has a row for b2. The binding wins outright: the row
    // neither adds b2 to the accessible list nor makes it current.
    void roleBoundToBranchIgnoresBranchUsers()
    {
        addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        const int b2 = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        const int b3 = addBranch(QStringLiteral("Chittagong"), QStringLiteral("CTG"));
        signIn(QStringLiteral("u-3"), QStringLiteral("manager"), b3);
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id) VALUES ('B1',?,'u-3')"), {b2}));
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        QVERIFY(ctx.canAccessBranch(b3));
        QVERIFY(!ctx.canAccessBranch(b2));
        QCOMPARE(ctx.branchId(), b3);
        const QList<QVariantMap> accessible = ctx.accessibleBranches();
        QCOMPARE(accessible.size(), 1);
        QCOMPARE(accessible.first().value(QStringLiteral("id")).toInt(), b3);
    }

    void switchingBranches()
    {
        const int mainId = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        const int dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        const int closed = addBranch(QStringLiteral("Closed"), QStringLiteral("CLS"), QStringLiteral("Inactive"));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        QCOMPARE(ctx.branchId(), mainId);

        QSignalSpy changed(&ctx, &BranchContext::branchChanged);
        QVERIFY(ctx.setCurrentBranch(mainId)); // already current: nothing happens
        QCOMPARE(changed.count(), 0);

        QVERIFY(ctx.setCurrentBranch(dhaka));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ctx.branchCode(), QStringLiteral("DHK"));
        QCOMPARE(setting(QStringLiteral("current_branch_id")), QString::number(dhaka));

        // canAccessBranch accepts an owner for inactive and unknown ids, so setCurrentBranch has
        // to apply a stricter rule of its own. A refusal leaves the current branch and the signal
        // count as they were.
        QVERIFY(!ctx.setCurrentBranch(closed));
        QVERIFY(!ctx.setCurrentBranch(999));
        QCOMPARE(ctx.branchId(), dhaka);
        QCOMPARE(changed.count(), 1);

        // The fragment starts with AND, so the query needs a condition before it, and its one
        // placeholder takes the one value of branchFilterBindValues. The two must be used as a
        // pair.
        QCOMPARE(ctx.branchFilterSql(QStringLiteral("j.branch_id")), QStringLiteral(" AND j.branch_id = ? "));
        QCOMPARE(ctx.branchFilterBindValues(), QVariantList{dhaka});
        const QVariantMap map = ctx.currentBranchMap();
        QCOMPARE(map.value(QStringLiteral("id")).toInt(), dhaka);
        QCOMPARE(map.value(QStringLiteral("name")).toString(), QStringLiteral("Dhaka"));
        QCOMPARE(map.value(QStringLiteral("all")).toBool(), false);
    }

    void allBranchesMode()
    {
        addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        const int dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        BranchContext& ctx = BranchContext::instance();

        signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), dhaka);
        ctx.refreshBranches();
        QVERIFY(!ctx.setAllBranchesMode(true));
        QVERIFY(!ctx.isAllBranches());

        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        ctx.refreshBranches();
        // Moving off main first gives the later checks their force: a reload or mode change that
        // fell back to main would show up as the wrong id.
        QVERIFY(ctx.setCurrentBranch(dhaka));
        QSignalSpy changed(&ctx, &BranchContext::branchChanged);
        QVERIFY(ctx.setAllBranchesMode(true));
        QCOMPARE(changed.count(), 1);
        QVERIFY(ctx.setAllBranchesMode(true)); // same mode: no write, no signal
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ctx.branchName(), QStringLiteral("All Branches"));
        QCOMPARE(ctx.branchCode(), QStringLiteral("ALL"));
        // The id keeps the last single branch while name and code describe the mode. Code must ask
        // isAllBranches to detect the mode, because the id alone looks like an ordinary selection.
        QCOMPARE(ctx.branchId(), dhaka);
        QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("1"));
        QCOMPARE(ctx.branchFilterSql(QStringLiteral("s.branch_id")),
                 QStringLiteral(" AND s.branch_id IN (SELECT id FROM branches) "));
        QVERIFY(ctx.branchFilterBindValues().isEmpty());

        // Choosing the current branch again leaves the read-only view.
        QVERIFY(ctx.setCurrentBranch(dhaka));
        QVERIFY(!ctx.isAllBranches());
        QCOMPARE(ctx.branchName(), QStringLiteral("Dhaka"));
        QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("0"));
        QCOMPARE(setting(QStringLiteral("current_branch_id")), QString::number(dhaka));
        // One signal for entering the mode and one for leaving it, though the branch id was Dhaka
        // throughout.
        QCOMPARE(changed.count(), 2);

        // A reload always leaves it too.
        QVERIFY(ctx.setAllBranchesMode(true));
        ctx.refreshBranches();
        QVERIFY(!ctx.isAllBranches());
        QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("0"));
        QCOMPARE(ctx.branchId(), dhaka);

        // Turning it off restores the saved branch.
        QVERIFY(ctx.setAllBranchesMode(true));
        QVERIFY(ctx.setAllBranchesMode(false));
        QCOMPARE(ctx.branchId(), dhaka);
        QCOMPARE(ctx.branchName(), QStringLiteral("Dhaka"));
    }

    void singleBranchRefusesAllBranchesMode()
    {
        addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        QVERIFY(!BranchContext::instance().setAllBranchesMode(true));
    }

    void losingAdminRightsLeavesAllBranches()
    {
        addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        const int dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        BranchContext& ctx = BranchContext::instance();
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        ctx.refreshBranches();
        QVERIFY(ctx.setCurrentBranch(dhaka));
        QVERIFY(ctx.setAllBranchesMode(true));

        // Only the role changes; refreshBranches is not called. The mode has to end without it,
        // with the saved flag back at 0 and Dhaka kept as the current branch.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), dhaka);
        QVERIFY(!ctx.isAllBranches());
        QCOMPARE(ctx.branchId(), dhaka);
        QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("0"));
    }

    void reloadReplacesUnusableSavedBranch()
    {
        const int mainId = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        const int closed = addBranch(QStringLiteral("Closed"), QStringLiteral("CLS"), QStringLiteral("Inactive"));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        DatabaseManager::instance().setCurrentBranchId(closed);

        BranchContext& ctx = BranchContext::instance();
        QSignalSpy list(&ctx, &BranchContext::branchesListChanged);
        ctx.refreshBranches();
        QCOMPARE(ctx.branchId(), mainId);
        QCOMPARE(setting(QStringLiteral("current_branch_id")), QString::number(mainId));
        QCOMPARE(list.count(), 1);
        QCOMPARE(ctx.availableBranches().size(), 2);
        QCOMPARE(ctx.availableBranches().first().value(QStringLiteral("id")).toInt(), mainId);
    }

    void noAccessibleBranch()
    {
        addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"));
        signIn(QStringLiteral("u-9"), QStringLiteral("cashier"));
        BranchContext& ctx = BranchContext::instance();
        ctx.refreshBranches();
        // Two branches are active and the cashier has neither a binding nor rows, so the exception
        // for a sole main branch does not apply. Id 0 stands for no branch, and it is saved as
        // well.
        QCOMPARE(ctx.branchId(), 0);
        QCOMPARE(setting(QStringLiteral("current_branch_id")), QStringLiteral("0"));
        // The condition is never true, so a query built with it returns no rows. An empty fragment
        // would do the opposite and show the rows of both branches.
        QCOMPARE(ctx.branchFilterSql(QStringLiteral("branch_id")), QStringLiteral(" AND 0=1 "));
        QVERIFY(ctx.branchFilterBindValues().isEmpty());
        const QVariantMap map = ctx.currentBranchMap();
        QCOMPARE(map.value(QStringLiteral("id")).toInt(), 0);
        QVERIFY(map.value(QStringLiteral("name")).toString().isEmpty());
        QVERIFY(map.value(QStringLiteral("code")).toString().isEmpty());
        QVERIFY(ctx.accessibleBranches().isEmpty());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstBranchContext)
#include "tst_branchcontext.moc"
