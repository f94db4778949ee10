// hasPermission and canManageBranch across role, branch mode, selection and branch access,
// and the smaller rules around them.

#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "rolestestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Checks who may do what by putting RoleManager and BranchContext, both shared singletons, into a
// known state and reading the answers back. Most of it is one table: matrix_data() crosses the
// roles with branch mode, selected branch and an extra branch_users row and works out the expected
// answers from kRoles, then matrix() builds each state and compares. The other tests take single
// rules, such as exact keys or a change of user. Branches are added before a role is made current,
// since role ids and bindings carry branch ids known only at run time.
const QString kUser = QStringLiteral("u-1");
const QString kPermissionBusiness = QStringLiteral("B1");

enum class Role { Owner, Admin, BranchAdminOfMain, CashierOfMain, UnboundCashier, CapitalOwner };
enum class Selection { Main, Other, All };

// Facts about a role written down by hand, not asked from RoleManager, so that the expected
// answers do not come from the code under test.
struct RoleCase
{
    Role role;
    const char* name;
    bool adminLike;
    bool boundToMain;
    bool mayManageUsers; // what the role's map says about "users.manage"
};

// The last two roles are neither admin-like nor bound, so with several branches the table expects
// nothing for them, although "Owner" may manage users while there is one branch.
const RoleCase kRoles[] = {
    {Role::Owner, "owner", true, false, true},
    {Role::Admin, "admin", true, false, true},
    {Role::BranchAdminOfMain, "br_<main>_branch_admin", false, true, true},
    {Role::CashierOfMain, "br_<main>_cashier", false, true, false},
    {Role::UnboundCashier, "cashier (no branch)", false, false, false},
    {Role::CapitalOwner, "Owner (capital O)", false, false, true},
};

} // namespace

class TestPermissionTests : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this for each data row too, so every row gets a new environment. The database
    // must be open before a test adds its branches.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        RolesTest::signIn(kUser, kPermissionBusiness);
        QVERIFY(BranchFixture::openDatabase());
    }
    void cleanup() { m_env.reset(); }

    // QtTest calls this once, ahead of init(), so it must not use the database or a loaded role.
    // It makes 48 rows: each of the 6 roles gets 2 with one branch (with and without the extra
    // row) and 6 with several (3 selections times 2).
    void matrix_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<int>("selection");
        QTest::addColumn<bool>("otherBranchRow");
        QTest::addColumn<bool>("salesCreate");
        QTest::addColumn<bool>("manageCurrent");

        for (const RoleCase& rc : kRoles) {
            for (bool multi : {false, true}) {
                for (Selection sel : {Selection::Main, Selection::Other, Selection::All}) {
                    if (!multi && sel != Selection::Main)
                        continue; // one branch: there is nothing else to select
                    // Neither expected answer reads this flag: a branch_users row for the other
                    // branch must not widen what a role may do.
                    for (bool row : {false, true}) {
                        // The branch rules only bite with several branches: then a map
                        // counts only in the branch its role is bound to.
                        const bool inRoleBranch = rc.boundToMain && sel == Selection::Main;
                        // Every role here is expected to have sales.create in its map, so RoleCase
                        // has no field for it. Example: the cashier of main passes with one
                        // branch, passes with several while main is selected, and fails on other
                        // or all.
                        const bool sales = rc.adminLike || !multi || inRoleBranch;
                        // Stays false under All Branches even for the owner: there is no single
                        // current branch to manage.
                        bool manage = false;
                        if (sel != Selection::All) {
                            if (rc.adminLike)
                                manage = true;
                            else if (!multi)
                                manage = rc.mayManageUsers;
                            else
                                manage = inRoleBranch && rc.mayManageUsers;
                        }
                        const char* selName = sel == Selection::Main ? "main" : sel == Selection::Other ? "other" : "all";
                        // Values are matched to columns by position, so they must follow the
                        // addColumn() order, and the enums need the int cast to fit the declared
                        // type.
                        QTest::addRow("%s/%s/%s/%s", rc.name, multi ? "multi" : "single", selName,
                                      row ? "row-for-other" : "no-row")
                            << int(rc.role) << multi << int(sel) << row << sales << manage;
                    }
                }
            }
        }
    }

    void matrix()
    {
        QFETCH(int, role);
        QFETCH(bool, multi);
        QFETCH(int, selection);
        QFETCH(bool, otherBranchRow);
        QFETCH(bool, salesCreate);
        QFETCH(bool, manageCurrent);

        const auto [mainId, otherId] = RolesTest::addBranches(kPermissionBusiness, multi ? QStringLiteral("Dhaka") : QString());
        if (otherBranchRow && otherId > 0)
            QVERIFY(RolesTest::exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id) VALUES (?,?,?)"),
                                    {kPermissionBusiness, otherId, kUser}));

        // The owner picks the selection; the role under test then takes over through the
        // cache step, which tells nobody, so that the selection stays what the row says.
        RoleManager& rm = RoleManager::instance();
        BranchContext& ctx = BranchContext::instance();
        // Has to come before the selection, because setAllBranchesMode() refuses a role that is
        // not admin-like.
        rm.setCurrentEmployee(kUser, QStringLiteral("owner"), 0);
        if (selection == int(Selection::Other))
            QVERIFY(ctx.setCurrentBranch(otherId));
        if (selection == int(Selection::All))
            QVERIFY(ctx.setAllBranchesMode(true));
        become(Role(role), mainId);
        // Confirms the prepared state before the rules are tried; had the role swap moved the
        // selection, the answers below would belong to another row.
        QCOMPARE(ctx.isSingleBranchMode(), !multi);
        QCOMPARE(ctx.isAllBranches(), selection == int(Selection::All));

        QCOMPARE(rm.hasPermission(QStringLiteral("sales.create")), salesCreate);
        QCOMPARE(PermissionCheck::has(QStringLiteral("sales.create")), salesCreate);
        QCOMPARE(rm.canManageBranch(ctx.branchId()), manageCurrent);
        // Never a branch other than the current one, never branch 0.
        const int notCurrent = ctx.branchId() == mainId ? otherId : mainId;
        // With the other branch selected the one tried is main, so even the branch admin of main
        // is refused there until main is current.
        QVERIFY(!rm.canManageBranch(notCurrent));
        QVERIFY(!rm.canManageBranch(0));
    }

    // With a single branch no branch rule can cause these refusals, so they show that a signed-in
    // user without a loaded employee holds nothing.
    void nobodyLoaded()
    {
        RolesTest::addBranches(kPermissionBusiness);
        RoleManager& rm = RoleManager::instance();
        for (const QString& key : RoleManager::permissionCatalog())
            QVERIFY2(!rm.hasPermission(key), qPrintable(key));
        QVERIFY(!rm.canManageBranch(BranchContext::instance().branchId()));
        QVERIFY(!canDo(QStringLiteral("dashboard"), QStringLiteral("view")));
    }

    // The owner skips catalogue, map and branch rules alike: the unknown "spaceship.launch" and
    // the capitalised "Sales" both pass, though mapKeysAreExact() shows them refused to an
    // ordinary role.
    void ownerPassesEveryKey()
    {
        RolesTest::addBranches(kPermissionBusiness, QStringLiteral("Dhaka"));
        RoleManager& rm = RoleManager::instance();
        rm.setCurrentEmployee(kUser, QStringLiteral("owner"), 0);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(rm.hasPermission(QStringLiteral("spaceship.launch")));
        QVERIFY(canDo(QStringLiteral("Sales"), QStringLiteral("create")));
    }

    // A stored false and a missing key both deny; a key outside the catalogue never
    // grants, whatever the map says; key and case are taken exactly.
    void mapKeysAreExact()
    {
        RolesTest::addBranches(kPermissionBusiness);
        const QVariantMap role{{QStringLiteral("id"), QStringLiteral("till")},
                               {QStringLiteral("name"), QStringLiteral("Till")},
                               {QStringLiteral("permissions"),
                                QVariantMap{{QStringLiteral("sales.view"), true},
                                            {QStringLiteral("sales.delete"), false},
                                            {QStringLiteral("spaceship.launch"), true},
                                            {QStringLiteral("Sales.create"), true}}}};
        RoleManagerTestAccess::setBusinessId(kPermissionBusiness);
        RoleManagerTestAccess::cacheCurrentEmployee({{QStringLiteral("uid"), kUser}}, role);
        RoleManager& rm = RoleManager::instance();
        QVERIFY(rm.hasPermission(QStringLiteral("sales.view")));
        QVERIFY(rm.canViewModule(QStringLiteral("sales")));
        QVERIFY(!rm.hasPermission(QStringLiteral("sales.delete")));
        QVERIFY(!rm.hasPermission(QStringLiteral("sales.print")));
        QVERIFY(!rm.hasPermission(QStringLiteral("spaceship.launch")));
        QVERIFY(!rm.hasPermission(QStringLiteral("Sales.create")));
        // canDo() does not lower the module name: this is refused although "sales.view" is
        // granted.
        QVERIFY(!canDo(QStringLiteral("Sales"), QStringLiteral("view")));
        QVERIFY(!rm.permissions().contains(QStringLiteral("spaceship.launch")));
    }

    // "Owner" is a role id like any other: its map decides, and it never becomes
    // admin-like (no All Branches view, no pass for unknown keys).
    void capitalOwnerIsNotOwner()
    {
        RolesTest::addBranches(kPermissionBusiness, QStringLiteral("Dhaka"));
        RoleManager& rm = RoleManager::instance();
        become(Role::CapitalOwner, 0);
        QCOMPARE(rm.roleId(), QStringLiteral("Owner"));
        QVERIFY(!rm.isOwner());
        QVERIFY(!rm.isAdminLike());
        QVERIFY(!BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!rm.hasPermission(QStringLiteral("settings.view"))); // bound to no branch
        QVERIFY(!rm.hasPermission(QStringLiteral("spaceship.launch")));
    }

    // Whoever holds the access decides the session's role fact and the branch selection.
    void accessChangeReachesBranchContextAndSession()
    {
        const auto [mainId, otherId] = RolesTest::addBranches(kPermissionBusiness, QStringLiteral("Dhaka"));
        RoleManager& rm = RoleManager::instance();
        BranchContext& ctx = BranchContext::instance();
        rm.setCurrentEmployee(kUser, QStringLiteral("admin"), 0);
        QCOMPARE(SessionInfo::current().role, QStringLiteral("admin"));
        QVERIFY(ctx.setAllBranchesMode(true));

        // Attached after the admin is loaded, so it counts only the switch to the cashier: one
        // signal, though both the role and the selected branch change.
        QSignalSpy changed(&rm, &RoleManager::accessChanged);
        rm.setCurrentEmployee(kUser, QStringLiteral("br_") + QString::number(otherId) + QStringLiteral("_cashier"),
                              otherId);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!ctx.isAllBranches());
        QCOMPARE(ctx.branchId(), otherId);
        QCOMPARE(SessionInfo::current().role, QStringLiteral("br_%1_cashier").arg(otherId));
        QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
        QVERIFY(!ctx.canAccessBranch(mainId));
    }

    // Another user signing in on this device does not inherit the previous employee's
    // rights while their own are being loaded.
    void anotherSessionDropsAccess()
    {
        RolesTest::addBranches(kPermissionBusiness);
        RoleManager& rm = RoleManager::instance();
        rm.setCurrentEmployee(kUser, QStringLiteral("owner"), 0);
        QSignalSpy changed(&rm, &RoleManager::accessChanged);

        RolesTest::signIn(kUser, kPermissionBusiness); // the same user again: nothing changes
        QVERIFY(rm.isOwner());
        QCOMPARE(changed.count(), 0);

        // The sign-in data names the role "owner", but that alone grants nothing: with no employee
        // loaded for u-2 the role stays empty, in the session too.
        RolesTest::signIn(QStringLiteral("u-2"), kPermissionBusiness, QStringLiteral("php_api"), false,
                          {{QStringLiteral("role"), QStringLiteral("owner")}});
        QVERIFY(!rm.isOwner());
        QVERIFY(rm.roleId().isEmpty());
        QVERIFY(!rm.hasPermission(QStringLiteral("dashboard.view")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(SessionInfo::current().role, QString());
    }

private:
    // Turns a table role into the employee and role records that RoleManager caches. For mainId 7,
    // CashierOfMain gives the role id "br_7_cashier" and branch 7. Only the two OfMain roles use
    // mainId; the others keep branch 0, bound to none, so their callers may pass 0.
    void become(Role role, int mainId)
    {
        QString roleId;
        int branch = 0;
        switch (role) {
        case Role::Owner: roleId = QStringLiteral("owner"); break;
        case Role::Admin: roleId = QStringLiteral("admin"); break;
        case Role::BranchAdminOfMain:
            roleId = QStringLiteral("br_%1_branch_admin").arg(mainId);
            branch = mainId;
            break;
        case Role::CashierOfMain:
            roleId = QStringLiteral("br_%1_cashier").arg(mainId);
            branch = mainId;
            break;
        case Role::UnboundCashier: roleId = QStringLiteral("cashier"); break;
        case Role::CapitalOwner: roleId = QStringLiteral("Owner"); break;
        }
        RoleManagerTestAccess::setBusinessId(kPermissionBusiness);
        // The map comes from RoleManager's own defaults for the id, so a change to those defaults
        // can call for a change in kRoles.
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(
            {{QStringLiteral("uid"), kUser}, {QStringLiteral("branch_id"), branch}},
            {{QStringLiteral("id"), roleId},
             {QStringLiteral("name"), roleId},
             {QStringLiteral("permissions"), RoleManager::defaultPermissionsForRole(roleId)}}));
    }

    std::unique_ptr<TestEnvironment> m_env;
};

// No widgets are made here, so the main without a GUI is enough.
ORVANE_TEST_GUILESS_MAIN(TestPermissionTests)
#include "tst_permissiontests.moc"
