// The local access cache: its tables, whose row a load may use, how the permissions of a
// cached employee are resolved, and the recomputation after a role definition changed.

#include "auth/rolemanager_records.h"
#include "data/databasemanager.h"
#include "rolestestutil.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using RolesTest::exec;
using RolesTest::scalar;

namespace {

// Checks RoleManager's access cache by driving its private steps through RoleManagerTestAccess and
// then reading the SQLite tables directly. Access is held in two places: local_employee_access, a
// single row with id 1 for the employee cached last, and local_employee_access_users, one row per
// employee uid. The usual path is to sign in, set the business id, cache an employee with a role,
// and then look at the rows or load them back into the RoleManager singleton. As caching also
// fills the singleton, tests about loading clear it or change the user first. The business id has
// to be set again after a sign-in, before the cache is used.
const QString kCacheBusiness = QStringLiteral("B1");

QVariantMap employee(const QString& uid, const QString& status = QStringLiteral("active"), int branch = 0)
{
    QVariantMap e{{QStringLiteral("uid"), uid},
                  {QStringLiteral("name"), QStringLiteral("Name of ") + uid},
                  {QStringLiteral("email"), uid + QStringLiteral("@example.com")},
                  {QStringLiteral("username"), uid},
                  {QStringLiteral("branch_id"), branch}};
    // A null status leaves the key out of the record, while an empty but non-null one is still
    // inserted, so the two reach the role manager as different input.
    if (!status.isNull())
        e.insert(QStringLiteral("status"), status);
    return e;
}

// The name is the id in capitals, "sales_manager" becoming "SALES_MANAGER", so a test can tell the
// record's name from one taken out of a role definition. With the default empty map, any
// permission seen later must come from the resolution and not from this record.
QVariantMap role(const QString& id, const QVariantMap& permissions = {})
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), id.toUpper()}, {QStringLiteral("permissions"), permissions}};
}

// Asks SQLite's own catalogue, because a query on the table itself would fail when it is missing
// and could not tell absence from another error.
bool tableExists(const QString& table)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"), {table}).toInt() > 0;
}

} // namespace

// Qt Test runs init() and cleanup() around each test, and once per data row for the tests that
// have a _data slot, so no test sees rows cached by another.
class TestAccessCache : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the sign-in comes before the database is opened because the open makes
    // the main branch for the signed-in business. A failed open ends init() at the QVERIFY and Qt
    // Test then skips the test body.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        RolesTest::signIn(QStringLiteral("emp-a"), kCacheBusiness);
        QVERIFY(BranchFixture::openDatabase());
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
    }
    // Qt Test calls this after a failed test as well, so the environment does not outlive the test
    // that used it.
    void cleanup() { m_env.reset(); }

    // Uses the cache before and after initialize(). A load on a database without the cache tables
    // has to fail quietly: no role, no signal and no table made as a side effect. Only
    // initialize() creates them.
    void freshDatabase()
    {
        RoleManager& rm = RoleManager::instance();
        QSignalSpy changed(&rm, &RoleManager::accessChanged);
        QVERIFY(!RoleManagerTestAccess::loadFromLocalCache());
        QVERIFY(RoleManagerTestAccess::cachedEmployee().isEmpty());
        QVERIFY(!tableExists(QStringLiteral("local_employee_access"))); // reads create nothing
        QVERIFY(rm.roleId().isEmpty());
        QCOMPARE(changed.count(), 0);

        QVERIFY(rm.initialize());
        for (const char* table : {"local_employee_access", "local_employee_access_users", "branch_roles"})
            QVERIFY(tableExists(QLatin1String(table)));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_branch_roles_branch'")).toInt(), 1);
        // A branch role name is unique within its branch, whatever the letter case.
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_roles VALUES ('br_1_till',1,'Till','{}','t')")));
        // "TILL" clashes with "Till" in branch 1 although the role id is new, so the name alone
        // causes the refusal. The next insert uses the same name in branch 2 and is accepted.
        QVERIFY(!exec(QStringLiteral("INSERT INTO branch_roles VALUES ('br_1_till2',1,'TILL','{}','t')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_roles VALUES ('br_2_till',2,'Till','{}','t')")));
    }

    // Starts from both cache tables without a branch_id column and with one stored row.
    // initialize() has to add the column and keep the row, which then reads as branch 0.
    void olderTablesGetBranchColumn()
    {
        QVERIFY(exec(QStringLiteral("CREATE TABLE local_employee_access (id INTEGER PRIMARY KEY CHECK(id=1), business_id TEXT, "
                                    "employee_uid TEXT, employee_name TEXT, employee_email TEXT, username TEXT, role_id TEXT, "
                                    "role_name TEXT, status TEXT, permissions_json TEXT, updated_at TEXT)")));
        QVERIFY(exec(QStringLiteral("CREATE TABLE local_employee_access_users (employee_uid TEXT PRIMARY KEY, business_id TEXT, "
                                    "employee_name TEXT, employee_email TEXT, username TEXT, role_id TEXT, role_name TEXT, "
                                    "status TEXT, permissions_json TEXT, updated_at TEXT)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO local_employee_access (id, business_id, employee_uid, role_id, status) "
                                    "VALUES (1, 'B1', 'emp-a', 'viewer', 'active')")));
        QVERIFY(RoleManager::instance().initialize());
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM local_employee_access WHERE id=1")), QVariant(0));
        // A second run must find the column already there. SQLite refuses to add a column twice,
        // so the upgrade has to look before it alters; the count of 1 below confirms the result.
        QVERIFY(RoleManager::instance().initialize());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('local_employee_access_users') "
                                       "WHERE name='branch_id'")).toInt(), 1);
        // Only the single row was filled by hand, without a role name or a permission map, and
        // that is enough for the load to bring the role back.
        QVERIFY(RoleManagerTestAccess::loadFromLocalCache());
        QCOMPARE(RoleManager::instance().roleId(), QStringLiteral("viewer"));
    }

    // Several employees on one device each find their own copy, and nobody else's.
    void employeesShareADevice()
    {
        RoleManager& rm = RoleManager::instance();
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("viewer"))));
        RolesTest::signIn(QStringLiteral("emp-b"), kCacheBusiness);
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-b")), role(QStringLiteral("technician"))));
        QCOMPARE(RolesTest::rowCount(QStringLiteral("local_employee_access_users")), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT employee_uid FROM local_employee_access WHERE id=1")).toString(),
                 QStringLiteral("emp-b"));

        // The single row now belongs to emp-b, so emp-a's load can succeed only through the row
        // kept under emp-a's own uid.
        RolesTest::signIn(QStringLiteral("emp-a"), kCacheBusiness, QStringLiteral("php_api"), true);
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        QSignalSpy changed(&rm, &RoleManager::accessChanged);
        QVERIFY(RoleManagerTestAccess::loadFromLocalCache());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rm.employeeUid(), QStringLiteral("emp-a"));
        QCOMPARE(rm.roleId(), QStringLiteral("viewer"));
        // role() stored an empty map for the viewer, so this right shows that the permissions were
        // resolved from the role id.
        QVERIFY(rm.hasPermission(QStringLiteral("sales.view")));

        // Somebody who never signed in here finds nothing, not the last employee's row.
        RolesTest::signIn(QStringLiteral("emp-c"), kCacheBusiness, QStringLiteral("php_api"), true);
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        QVERIFY(RoleManagerTestAccess::cachedEmployee().isEmpty());
        QVERIFY(!RoleManagerTestAccess::loadFromLocalCache());
        // emp-a's viewer role was in memory a moment ago. The empty id shows that it does not stay
        // behind for the next user when that user's load fails.
        QVERIFY(rm.roleId().isEmpty());

        // Without a signed-in user there is nobody whose row it could be.
        RolesTest::signIn(QString(), kCacheBusiness, QStringLiteral("php_api"), true);
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        QVERIFY(RoleManagerTestAccess::cachedEmployee().isEmpty());
        QVERIFY(!RoleManagerTestAccess::loadFromLocalCache());
    }

    // The minute's check finds the same access mostly: then nothing is written. A change, or
    // another employee's row left in the single row, is written as before.
    void unchangedAccessIsNotWrittenAgain()
    {
        const QSqlDatabase db = DatabaseManager::instance().database();
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("viewer"))));
        {
            // The counter lives only in this block, so the statements of the later, real changes
            // are not counted. The isAttached() check is needed because a counter that hears
            // nothing would also report 0.
            StatementCounter counter(db);
            QVERIFY(counter.isAttached());
            QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("viewer"))));
            QCOMPARE(counter.count(QStringLiteral("INSERT INTO local_employee_access")), 0);
        }
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")),
                                                            role(QStringLiteral("technician"))));
        QCOMPARE(scalar(QStringLiteral("SELECT role_id FROM local_employee_access_users WHERE employee_uid='emp-a'")).toString(),
                 QStringLiteral("technician"));
        QCOMPARE(scalar(QStringLiteral("SELECT role_id FROM local_employee_access WHERE id=1")).toString(),
                 QStringLiteral("technician"));

        RolesTest::signIn(QStringLiteral("emp-b"), kCacheBusiness);
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        // This takes over the single row but leaves emp-a's own row as it was. When emp-a is
        // cached again with the same role, comparing the per-user row alone would find no
        // difference and leave emp-b in the single row, so both rows have to be compared.
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-b")), role(QStringLiteral("viewer"))));
        RolesTest::signIn(QStringLiteral("emp-a"), kCacheBusiness);
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")),
                                                            role(QStringLiteral("technician"))));
        QCOMPARE(scalar(QStringLiteral("SELECT employee_uid FROM local_employee_access WHERE id=1")).toString(),
                 QStringLiteral("emp-a"));
    }

    // The same access cached again (the minute's check) changes no row, so the pages that
    // read nothing while the file is unchanged still read nothing; a changed role is written.
    void theSameAccessAgainWritesNothing()
    {
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("viewer"))));
        // total_changes() counts the rows inserted, updated or deleted on this connection since it
        // was opened. It therefore also catches a rewrite with identical values, which comparing
        // the contents would miss.
        const auto changes = [] { return scalar(QStringLiteral("SELECT total_changes()")).toLongLong(); };
        const qint64 before = changes();
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("viewer"))));
        QCOMPARE(changes(), before);
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")),
                                                            role(QStringLiteral("technician"))));
        // One row in each of the two tables: the single row and emp-a's own. An additional write
        // anywhere on this connection would make the difference larger than 2.
        QCOMPARE(changes(), before + 2);
        QCOMPARE(scalar(QStringLiteral("SELECT role_id FROM local_employee_access WHERE id=1")).toString(),
                 QStringLiteral("technician"));
        QCOMPARE(scalar(QStringLiteral("SELECT role_id FROM local_employee_access_users WHERE employee_uid='emp-a'"))
                     .toString(),
                 QStringLiteral("technician"));
    }

    // The per-user table is keyed by uid, so a record without one has no place there. Caching
    // still succeeds and fills the single row, even though emp-a is signed in.
    void employeeWithoutUidWritesOnlyTheSingleRow()
    {
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QString()), role(QStringLiteral("viewer"))));
        QCOMPARE(RolesTest::rowCount(QStringLiteral("local_employee_access")), 1);
        QCOMPARE(RolesTest::rowCount(QStringLiteral("local_employee_access_users")), 0);
    }

    // The "used" column serves for two checks: whether the load succeeds and whether admin rights
    // are present afterwards.
    void rowOfAnotherOrNoBusinessIsRefused_data()
    {
        QTest::addColumn<QString>("storedBusiness");
        QTest::addColumn<bool>("used");
        QTest::newRow("same business") << kCacheBusiness << true;
        QTest::newRow("another business") << "B2" << false;
        QTest::newRow("no business") << "" << false;
    }

    // The row is written while the stored business is current and read back under B1. With "B2"
    // the uid matches but the business does not, so the load returns false. The admin role is used
    // because rights leaking from a refused row would show at once in isAdminLike().
    void rowOfAnotherOrNoBusinessIsRefused()
    {
        QFETCH(QString, storedBusiness);
        QFETCH(bool, used);
        RoleManagerTestAccess::setBusinessId(storedBusiness);
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("admin"))));
        // Caching has already made the employee an admin in memory. Without this clear, the
        // isAdminLike() check could pass on that state and say nothing about the load.
        RoleManager::instance().clearCurrentEmployee();
        RoleManagerTestAccess::setBusinessId(kCacheBusiness);
        QCOMPARE(RoleManagerTestAccess::loadFromLocalCache(), used);
        QCOMPARE(RoleManager::instance().isAdminLike(), used);
    }

    // "ACTIVE" is admitted like "active", so the comparison has to ignore letter case.
    void statusAdmits_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("active") << "active" << true;
        QTest::newRow("ACTIVE") << "ACTIVE" << true;
        QTest::newRow("disabled") << "disabled" << false;
        QTest::newRow("empty") << "" << false;
    }

    void statusAdmits()
    {
        QFETCH(QString, status);
        QFETCH(bool, admitted);
        // Caching succeeds for a disabled employee too. The status is stored as given and is
        // judged when the row is loaded, which lets the device remember a refusal.
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a"), status), role(QStringLiteral("viewer"))));
        RoleManager::instance().clearCurrentEmployee();
        QCOMPARE(RoleManagerTestAccess::loadFromLocalCache(), admitted);
        QCOMPARE(RoleManager::instance().roleId(), admitted ? QStringLiteral("viewer") : QString());
    }

    // With one branch: a local role definition with a map wins; without one the built-in
    // defaults apply, but only to the nine original built-in ids.
    void resolutionWithOneBranch()
    {
        RoleManager& rm = RoleManager::instance();
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("sales_manager"))));
        // The record carried an empty map, so all 32 entries are the built-in defaults of
        // sales_manager. The name still comes from the record, as there is no definition yet.
        QCOMPARE(rm.permissions().size(), 32);
        QCOMPARE(rm.roleName(), QStringLiteral("SALES_MANAGER"));

        QVERIFY(RoleRecords::writeRoleDef(QStringLiteral("sales_manager"),
                                          QStringLiteral(R"({"name":"Floor lead","permissions":{"sales.view":true,"hr.view":true}})")));
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("sales_manager"))));
        // The definition replaces the defaults and is not merged with them: 32 entries become the
        // 2 it lists.
        QCOMPARE(rm.permissions().size(), 2);
        QVERIFY(rm.hasPermission(QStringLiteral("hr.view")));
        QCOMPARE(rm.roleName(), QStringLiteral("Floor lead"));
        // The cache keeps the name of the record it was given; the next load resolves again.
        QCOMPARE(RoleManagerTestAccess::cachedRole().value(QStringLiteral("name")).toString(), QStringLiteral("SALES_MANAGER"));
        // The cached map is the resolved one with 2 entries, unlike the name, which is kept as
        // given.
        QCOMPARE(RoleManagerTestAccess::cachedRole().value(QStringLiteral("permissions")).toMap().size(), 2);

        // The cashier has no local definition and is not among the nine ids with defaults here, so
        // the empty map of the record stays empty and nothing is granted.
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("cashier"))));
        QVERIFY(rm.permissions().isEmpty());
        QVERIFY(!rm.hasPermission(QStringLiteral("sales.view")));

        // The owner's and the admin's maps are never replaced by a definition.
        QVERIFY(RoleRecords::writeRoleDef(QStringLiteral("admin"), QStringLiteral(R"({"name":"x","permissions":{"sales.view":false}})")));
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("admin"))));
        // Had the definition been applied, the map would hold the single entry "sales.view". The
        // full 111 entries show that it was passed over.
        QCOMPARE(rm.permissions().size(), 111);
    }

    // Covers a business with two branches, where the role id names its branch: for branch 2 it is
    // "br_2_cashier". The matching branch_roles row then decides both the permissions and the
    // name.
    void branchRoleReplacesTheMap()
    {
        const auto [mainId, dhaka] = RolesTest::addBranches(kCacheBusiness, QStringLiteral("Dhaka"));
        Q_UNUSED(mainId);
        // Creates branch_roles, which the insert below needs. That insert names no columns, so it
        // relies on the order role id, branch id, name, permissions, update time.
        QVERIFY(RoleManager::instance().initialize());
        const QString roleId = QStringLiteral("br_%1_cashier").arg(dhaka);
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_roles VALUES (?,?,'Dhaka till','{\"inventory.view\":true}','t')"),
                     {roleId, dhaka}));
        RoleManager& rm = RoleManager::instance();
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a"), QStringLiteral("active"), dhaka),
                                                            role(roleId, RoleManager::defaultPermissionsForRole(roleId))));
        // The record came with the cashier's default map, yet only the one entry of the branch row
        // is left, so the row replaces that map completely.
        QCOMPARE(rm.permissions(), (QVariantMap{{QStringLiteral("inventory.view"), true}}));
        QCOMPARE(rm.roleName(), QStringLiteral("Dhaka till"));
        QCOMPARE(rm.roleBranchId(), dhaka);

        // A row whose map cannot be read gives only its name.
        QVERIFY(exec(QStringLiteral("UPDATE branch_roles SET permissions_json='[' , name='Renamed'")));
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a"), QStringLiteral("active"), dhaka),
                                                            role(roleId, RoleManager::defaultPermissionsForRole(roleId))));
        // '[' is not complete JSON, so the 37 default entries handed in with the record stay in
        // force, while the new name is still taken from the row.
        QCOMPARE(rm.permissions().size(), 37);
        QCOMPARE(rm.roleName(), QStringLiteral("Renamed"));
    }

    // Follows refreshPermissionsFromLocal() through three cases: a definition equal to what is
    // loaded, a changed one, and one for a role that definitions must not touch.
    void refreshAfterDefinitionChange()
    {
        RoleManager& rm = RoleManager::instance();
        QVERIFY(RoleRecords::writeRoleDef(QStringLiteral("till"), QStringLiteral(R"({"name":"Till","permissions":{"sales.view":true}})")));
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("till"))));
        // A fixed word in place of the time makes any rewrite visible. Two real timestamps could
        // be equal when the writes come close together.
        QVERIFY(exec(QStringLiteral("UPDATE local_employee_access SET updated_at='before'")));
        QSignalSpy changed(&rm, &RoleManager::accessChanged);

        rm.refreshPermissionsFromLocal(); // the definition matches what is loaded
        QCOMPARE(changed.count(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT updated_at FROM local_employee_access")).toString(), QStringLiteral("before"));

        QVERIFY(RoleRecords::writeRoleDef(QStringLiteral("till"),
                                          QStringLiteral(R"({"name":"Till","permissions":{"sales.view":true,"sales.create":true}})")));
        rm.refreshPermissionsFromLocal();
        QCOMPARE(changed.count(), 1);
        QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
        // The refresh has to reach the stored map as well as memory, or a restart would bring the
        // old rights back. The text match expects compact JSON, with no space after the colon.
        QVERIFY(scalar(QStringLiteral("SELECT permissions_json FROM local_employee_access")).toString().contains(
            QStringLiteral("\"sales.create\":true")));

        // Never for the owner or the admin.
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee(QStringLiteral("emp-a")), role(QStringLiteral("owner"))));
        QVERIFY(RoleRecords::writeRoleDef(QStringLiteral("owner"), QStringLiteral(R"({"name":"O","permissions":{"sales.view":true}})")));
        rm.refreshPermissionsFromLocal();
        // The spy was also listening while the owner was cached, so a count still at 1 shows that
        // neither the caching nor the refresh sent a signal.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rm.permissions().size(), 111);
    }

    // init() signs in with the php_api provider, and on that path ensureBusinessDefaults() also
    // makes the owner the current employee and caches the access.
    void ownerOfABusinessApiBusiness()
    {
        RoleManager& rm = RoleManager::instance();
        QVERIFY(rm.ensureBusinessDefaults(kCacheBusiness, QStringLiteral("emp-a"), QStringLiteral("o@example.com"),
                                          QStringLiteral("Owner Name"), QStringLiteral("owner1")));
        QVERIFY(rm.isOwner());
        QCOMPARE(rm.roleBranchId(), 0);
        // The permission name is made up, so the owner's right cannot depend on an entry in the
        // map.
        QVERIFY(rm.hasPermission(QStringLiteral("anything.at_all")));
        // In SQLite, joining with || gives NULL as soon as one part is NULL, so this one
        // comparison also proves that all three columns were filled.
        QCOMPARE(scalar(QStringLiteral("SELECT role_id || '|' || business_id || '|' || employee_email FROM local_employee_access")).toString(),
                 QStringLiteral("owner|B1|o@example.com"));
    }

private:
    // Owned here from init() to cleanup(); the database used by a test belongs to this
    // environment.
    std::unique_ptr<TestEnvironment> m_env;
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it; without that the meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestAccessCache)
#include "tst_accesscache.moc"
