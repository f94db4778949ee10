// Listing and editing roles and employees against the cloud stand-in (document store and its
// account service): the roles a branch offers, creating and changing employees, saving and
// deleting roles, and the refusals that keep anybody from handing out more than they hold,
// on this side and on the server's.

#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "cloud/apiclienttestutil.h"
#include "cloud/firebaseclient.h"
#include "rolestestutil.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using RolesTest::scalar;

namespace {

// The client setup, the account service setup, the document lookups and the fault path in the
// tests all use this one id. If they differed, a lookup would search another project than the one
// the client writes to.
const QString kProject = QStringLiteral("demo-orvane");
const QString kRolesBusiness = QStringLiteral("biz-roles");
// init() writes this uid as owner_uid of the business document and also takes its token for that
// write, so a session under it is the owner's on both sides.
const QString kOwner = QStringLiteral("owner-1");
const QString kCashier = QStringLiteral("cashier-1");

using FirestoreTest::idToken;

// The map is taken by value, so the caller's copy stays as it was; a key already present with
// false becomes true. managerWithoutFullRightsIsHeldToOwnRights() relies on this: it adds
// business.settings to cashierRights twice and still needs the plain set afterwards.
QVariantMap withKeys(QVariantMap map, const QStringList& keys)
{
    for (const QString& key : keys)
        map.insert(key, true);
    return map;
}

} // namespace

class TestRoleEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void cleanupTestCase() { m_standin.stop(); }
    void init();
    void cleanup();

    void singleBranchListsAssignableRolesAndDefinitions();
    void branchListingScopesRoles();
    void createEmployeeWritesAccountDocumentsAndMembership();
    // Qt Test pairs this with createEmployeeRefusals() by the _data suffix; renaming one without
    // the other would leave the test without its rows.
    void createEmployeeRefusals_data();
    void createEmployeeRefusals();
    void saveAndDeleteRoleWithOneBranch();
    void saveAndDeleteRoleWithSeveralBranches();
    void branchManagerGrantsOnlyWhatTheyHold();
    void deleteRefusedWhenEmployeesCannotBeListed();
    void managerWithoutFullRightsIsHeldToOwnRights();
    void businessApiMembers();
    void employeeListingAndOwnerPick();
    void businessApiBranchAssignment();

private:
    // An empty secondBranch gives the one-branch setup, in which roles have plain ids such as
    // cashier. A name gives the setup with several branches, where ids look like br_1_cashier.
    void signInAs(const QString& uid, const QString& roleId, const QString& secondBranch = QString());
    QString putEmployee(const QString& uid, const QString& roleId, int branchId = 0);
    QJsonObject storedFields(const QString& path);
    // QVERIFY returns from the function it stands in, so a failure here or in signInAs() marks the
    // test as failed but does not stop the calling test from running on.
    void useToken(const QString& uid) { QVERIFY(FirebaseClient::instance().setAuthToken(idToken(uid))); }

    CloudStandin m_standin{cloudStandinProgram()};
    // Held by pointer so that it can be built in init() and torn down in cleanup() for each test,
    // while m_standin lives as long as the test object.
    std::unique_ptr<TestEnvironment> m_env;
    // first is the main branch, second the one named by secondBranch. Only signInAs() sets the
    // pair, so a test that does its own setup must not read it: it would see the ids of an earlier
    // test.
    QPair<int, int> m_branches;
};

// Runs before each test and before each row of a data-driven one. The client has to be configured
// and given the business id and the owner's token before the last step, because the business
// document is written through that same client.
void TestRoleEditing::init()
{
    m_env = std::make_unique<TestEnvironment>();
    useFirestoreStandin(m_standin);
    m_standin.command(QStringLiteral("firebaseauth.clear"));
    m_standin.command(QStringLiteral("firebaseauth.project"), {{QStringLiteral("project"), kProject}});
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
    FirebaseClient& fc = FirebaseClient::instance();
    fc.configure(kProject, QStringLiteral("test-key"));
    fc.setBusinessId(kRolesBusiness);
    useToken(kOwner);
    QVERIFY2(fc.writeRootDocument(QStringLiteral("businesses"), kRolesBusiness,
                                  {{QStringLiteral("id"), kRolesBusiness}, {QStringLiteral("owner_uid"), kOwner}}),
             qPrintable(fc.lastError()));
}

// Environment variables belong to the whole process and would outlast the test. Qt Test calls this
// after a failed test as well, so the next one does not inherit them; removing a variable that was
// never set does no harm.
void TestRoleEditing::cleanup()
{
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
    m_env.reset();
}

// A document-store session of uid in the test business with the given role, on the main
// branch (and one more branch when secondBranch names it).
void TestRoleEditing::signInAs(const QString& uid, const QString& roleId, const QString& secondBranch)
{
    // The e-mail is derived from the uid in the same way as in putEmployee(), so the session and a
    // stored employee record with the same uid agree.
    RolesTest::signIn(uid, kRolesBusiness, QStringLiteral("firebase"), false,
                      {{QStringLiteral("email"), uid + QStringLiteral("@example.com")}});
    // The local database has to be open before the branches can be added to it.
    QVERIFY(BranchFixture::openDatabase());
    m_branches = RolesTest::addBranches(kRolesBusiness, secondBranch);
    QVERIFY(m_branches.first > 0);
    RoleManager& rm = RoleManager::instance();
    // The condition covers both tests of the "or": an owner, or anybody in the one-branch setup,
    // gets 0 and is tied to no branch. Any other role in the setup with several branches is tied
    // to the main branch.
    rm.setCurrentEmployee(uid, roleId, secondBranch.isEmpty() || roleId == QLatin1String("owner") ? 0 : m_branches.first);
    QVERIFY(BranchContext::instance().setCurrentBranch(m_branches.first));
    // This needs the branch chosen just above. With all branches selected the list is empty, as
    // the end of branchListingScopesRoles() shows, and the check would fail.
    QVERIFY(rm.roles(false).size() > 0); // also takes the session's business
    // Replaces the owner's token from init(), so that requests made from here on carry the
    // identity of uid. For a uid other than the owner's, anything that needs the owner's token has
    // to be written before signInAs().
    useToken(uid);
}

QString TestRoleEditing::putEmployee(const QString& uid, const QString& roleId, int branchId)
{
    QJsonObject fields{{QStringLiteral("uid"), FirestoreTest::text(uid)},
                       {QStringLiteral("name"), FirestoreTest::text(uid.toUpper())},
                       {QStringLiteral("email"), FirestoreTest::text(uid + QStringLiteral("@example.com"))},
                       {QStringLiteral("role_id"), FirestoreTest::text(roleId)},
                       {QStringLiteral("status"), FirestoreTest::text(QStringLiteral("active"))}};
    // Without a branch the field is left out rather than stored as 0. Firestore's REST format
    // carries integers as strings, hence the conversion of the number.
    if (branchId > 0)
        fields.insert(QStringLiteral("branch_id"), QJsonObject{{QStringLiteral("integerValue"), QString::number(branchId)}});
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/%2").arg(kRolesBusiness, uid), fields);
    return uid;
}

// The fields come back in Firestore's typed form, such as an object with a stringValue, so callers
// unwrap one more level. A document that does not exist yields an empty object, and a comparison
// then fails on an empty string instead of crashing.
QJsonObject TestRoleEditing::storedFields(const QString& path)
{
    return m_standin.command(QStringLiteral("firestore.get"), {{QStringLiteral("project"), kProject},
                                                              {QStringLiteral("path"), path}})
        .value(QStringLiteral("document"))
        .toObject()
        .value(QStringLiteral("fields"))
        .toObject();
}

void TestRoleEditing::singleBranchListsAssignableRolesAndDefinitions()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManager& rm = RoleManager::instance();
    QStringList ids;
    for (const QVariantMap& role : rm.roles(false))
        ids << role.value(QStringLiteral("id")).toString();
    // The comparison below is of whole lists, so it also fixes the order, which is alphabetical by
    // id. Neither owner nor admin is among them: these are the roles that can be handed out.
    const QStringList builtIns{QStringLiteral("accountant"), QStringLiteral("cashier"),    QStringLiteral("employee"),
                               QStringLiteral("hr_manager"), QStringLiteral("kitchen"),    QStringLiteral("manager"),
                               QStringLiteral("purchase_manager"), QStringLiteral("sales_manager"),
                               QStringLiteral("technician"), QStringLiteral("viewer"),     QStringLiteral("waiter")};
    QCOMPARE(ids, builtIns);

    // Only keys that really begin with the prefix are definitions: its underscores are not
    // wildcards. A cashier definition replaces the built-in record as a whole.
    QVERIFY(RolesTest::exec(QStringLiteral("INSERT INTO settings(key,value) VALUES "
                                           "('roleXdefYz','{\"name\":\"Sneaky\"}'),"
                                           "('role_def_store_keeper','{\"name\":\"Store Keeper\"}'),"
                                           "('role_def_cashier','{\"name\":\"Till\",\"permissions\":{}}'),"
                                           "('role_def_broken','[1,2]')")));
    // Keyed by id so that single roles can be looked up. A lookup of an id that is not there gives
    // an empty map, which is why the checks on a role's content also compare its name.
    QMap<QString, QVariantMap> byId;
    for (const QVariantMap& role : rm.roles(false))
        byId.insert(role.value(QStringLiteral("id")).toString(), role);
    // Eleven built-ins plus store_keeper. The cashier definition takes the place of the built-in
    // and adds nothing to the count, and the other two rows are left out.
    QCOMPARE(byId.size(), 12);
    // With underscores read as wildcards, the nine characters of role_def_ would match roleXdefY
    // and leave z as a role id.
    QVERIFY(!byId.contains(QStringLiteral("z")));
    // The value of this row is valid JSON but an array, not an object, so it defines no role.
    QVERIFY(!byId.contains(QStringLiteral("broken")));
    QCOMPARE(byId.value(QStringLiteral("store_keeper")).value(QStringLiteral("name")).toString(), QStringLiteral("Store Keeper"));
    // A definition that names no permissions falls back to the defaults for its id. The cashier
    // below is the other case: its permissions are present but empty, and they stay empty.
    QCOMPARE(byId.value(QStringLiteral("store_keeper")).value(QStringLiteral("permissions")).toMap(),
             RoleManager::defaultPermissionsForRole(QStringLiteral("store_keeper")));
    QCOMPARE(byId.value(QStringLiteral("cashier")).value(QStringLiteral("name")).toString(), QStringLiteral("Till"));
    QVERIFY(byId.value(QStringLiteral("cashier")).value(QStringLiteral("permissions")).toMap().isEmpty());

    // The document store's copies replace local ones when online; its owner and admin never show.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/roles/admin").arg(kRolesBusiness),
                               {{QStringLiteral("id"), FirestoreTest::text(QStringLiteral("admin"))}});
    // The stored document has the same id as a built-in but another name, so the name in the
    // result tells which of the two was used.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/roles/viewer").arg(kRolesBusiness),
                               {{QStringLiteral("id"), FirestoreTest::text(QStringLiteral("viewer"))},
                                {QStringLiteral("name"), FirestoreTest::text(QStringLiteral("Looker"))}});
    // Inserting only replaces entries with the same id. Without clearing, roles from the earlier
    // listing would remain and blur what the new one returned.
    byId.clear();
    for (const QVariantMap& role : rm.roles(true))
        byId.insert(role.value(QStringLiteral("id")).toString(), role);
    QVERIFY(!byId.contains(QStringLiteral("admin")));
    QCOMPARE(byId.value(QStringLiteral("viewer")).value(QStringLiteral("name")).toString(), QStringLiteral("Looker"));
}

void TestRoleEditing::branchListingScopesRoles()
{
    signInAs(kOwner, QStringLiteral("owner"), QStringLiteral("Dhaka"));
    RoleManager& rm = RoleManager::instance();
    const int dhaka = m_branches.second;
    QVERIFY(RolesTest::exec(QStringLiteral("INSERT INTO settings(key,value) VALUES "
                                           "('role_def_store_keeper','{\"name\":\"Store Keeper\"}')")));
    // A cloud copy of another branch's role is ignored; one with blanks around its id is taken.
    const auto putBranchRole = [this](const QString& docId, const QString& id, int branch) {
        // The name is built from the document id, so the name found in the listing shows which
        // document a role came from.
        FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/branch_roles/%2").arg(kRolesBusiness, docId),
                                   {{QStringLiteral("id"), FirestoreTest::text(id)},
                                    {QStringLiteral("name"), FirestoreTest::text(QStringLiteral("Cloud ") + docId)},
                                    {QStringLiteral("branch_id"),
                                     QJsonObject{{QStringLiteral("integerValue"), QString::number(branch)}}}});
    };
    // The branch_id field says this branch, but the number inside the role id says another. If the
    // branch were 2, the id would be br_3_cashier, and it is the id that decides.
    putBranchRole(QStringLiteral("x1"), QStringLiteral("br_%1_cashier").arg(dhaka + 1), dhaka);
    // The id has a blank on either side and still counts as this branch's cashier once trimmed.
    // Its name, Cloud x2, then replaces that of the built-in.
    putBranchRole(QStringLiteral("x2"), QStringLiteral(" br_%1_cashier ").arg(dhaka), dhaka);

    QMap<QString, QVariantMap> byId;
    for (const QVariantMap& role : rm.roles(true, dhaka))
        byId.insert(role.value(QStringLiteral("id")).toString(), role);
    QCOMPARE(byId.size(), 12); // eleven built-ins and the branch admin; no definitions off the main branch
    QVERIFY(byId.value(QStringLiteral("br_%1_branch_admin").arg(dhaka)).value(QStringLiteral("is_system")).toBool());
    QCOMPARE(byId.value(QStringLiteral("br_%1_cashier").arg(dhaka)).value(QStringLiteral("name")).toString(),
             QStringLiteral("Cloud x2"));
    // Of the twelve roles listed, only the one taken from the cloud is kept as a row. The
    // built-ins and the branch admin are offered without being stored, and the ignored document
    // has left nothing behind.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE branch_id=?"), {dhaka}).toInt(), 1);

    byId.clear();
    for (const QVariantMap& role : rm.roles(false, m_branches.first))
        byId.insert(role.value(QStringLiteral("id")).toString(), role);
    // The main branch does offer the local definition, with its own prefix put before the id:
    // store_keeper becomes br_1_store_keeper if the main branch is 1.
    QVERIFY(byId.contains(QStringLiteral("br_%1_store_keeper").arg(m_branches.first)));

    // Roles belong to one branch in this setup, so with all branches selected there is no branch
    // to list them for and the result is empty.
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    QVERIFY(rm.roles(false).isEmpty());
}

void TestRoleEditing::createEmployeeWritesAccountDocumentsAndMembership()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManager& rm = RoleManager::instance();
    QString error;
    // The blanks and capitals are there on purpose. The stored values checked below show that the
    // name is trimmed, and that e-mail and username are trimmed and put in lower case.
    QVERIFY2(rm.createEmployee(QStringLiteral("  Nadia Rahman "), QStringLiteral(" Nadia@Example.com "),
                               QStringLiteral(" Nadia "), QStringLiteral("secret12"), QStringLiteral("cashier"), &error),
             qPrintable(error));
    const QJsonArray accounts =
        m_standin.command(QStringLiteral("firebaseauth.accounts")).value(QStringLiteral("accounts")).toArray();
    // The account list was emptied in init(), so the single entry must be the new employee's. Its
    // id is what ties the employee document, the user document, the username record and the local
    // membership together.
    QCOMPARE(accounts.size(), 1);
    const QString uid = accounts.at(0).toObject().value(QStringLiteral("local_id")).toString();

    const QJsonObject employee = storedFields(QStringLiteral("businesses/%1/employees/%2").arg(kRolesBusiness, uid));
    QCOMPARE(employee.value(QStringLiteral("name")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("Nadia Rahman"));
    QCOMPARE(employee.value(QStringLiteral("email")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("nadia@example.com"));
    QCOMPARE(employee.value(QStringLiteral("role_id")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("cashier"));
    const QJsonObject user = storedFields(QStringLiteral("users/") + uid);
    QCOMPARE(user.value(QStringLiteral("business_id")).toObject().value(QStringLiteral("stringValue")).toString(), kRolesBusiness);
    QCOMPARE(user.value(QStringLiteral("auth_provider")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("password"));
    // The document id is the username itself, trimmed and in lower case, and the record leads back
    // to the account's uid.
    const QJsonObject login = storedFields(QStringLiteral("usernames/nadia"));
    QCOMPARE(login.value(QStringLiteral("uid")).toObject().value(QStringLiteral("stringValue")).toString(), uid);
    QCOMPARE(scalar(QStringLiteral("SELECT role FROM branch_users WHERE user_id=? AND branch_id=?"),
                    {uid, m_branches.first})
                 .toString(),
             QStringLiteral("Branch Employee"));
    // The password went to the account service only.
    for (const QJsonValue& entry : m_standin.journal()) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        // Requests to the account service have to contain the password, so they are passed over;
        // the body of every other journalled request is searched for it.
        if (!path.contains(QLatin1String("identitytoolkit")))
            QVERIFY(!entry.toObject().value(QStringLiteral("body")).toString().contains(QLatin1String("secret12")));
    }
    // The session is still the owner's.
    QCOMPARE(FirebaseClient::instance().localId(), QString());

    // The same e-mail again with its password reuses the account; with another password it is refused.
    QVERIFY2(rm.createEmployee(QStringLiteral("Nadia"), QStringLiteral("nadia@example.com"), QString(),
                               QStringLiteral("secret12"), QStringLiteral("viewer"), &error),
             qPrintable(error));
    // Still one account: the second call found the existing one. The employee document under the
    // same uid now has the newly chosen role.
    QCOMPARE(m_standin.command(QStringLiteral("firebaseauth.accounts")).value(QStringLiteral("accounts")).toArray().size(), 1);
    QCOMPARE(storedFields(QStringLiteral("businesses/%1/employees/%2").arg(kRolesBusiness, uid))
                 .value(QStringLiteral("role_id")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("viewer"));
    QVERIFY(!rm.createEmployee(QStringLiteral("Nadia"), QStringLiteral("nadia@example.com"), QString(),
                               QStringLiteral("wrong-pass"), QStringLiteral("viewer"), &error));
    // The account service's own error code is handed to the caller unchanged.
    QCOMPARE(error, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));

    // Update: name, username, role and status change; the e-mail stays.
    QVERIFY2(rm.updateEmployee(uid, QStringLiteral(" Nadia R. "), QStringLiteral("NADIA.R"), QStringLiteral("accountant"),
                               QStringLiteral("disabled"), &error),
             qPrintable(error));
    const QJsonObject updated = storedFields(QStringLiteral("businesses/%1/employees/%2").arg(kRolesBusiness, uid));
    QCOMPARE(updated.value(QStringLiteral("username")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("nadia.r"));
    QCOMPARE(updated.value(QStringLiteral("status")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("disabled"));
    QCOMPARE(updated.value(QStringLiteral("email")).toObject().value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("nadia@example.com"));
    // An update never creates a record: an unknown uid is refused with a message of its own.
    QVERIFY(!rm.updateEmployee(QStringLiteral("nobody"), QStringLiteral("X"), QString(), QStringLiteral("viewer"),
                               QStringLiteral("active"), &error));
    QCOMPARE(error, QStringLiteral("Employee not found."));
}

void TestRoleEditing::createEmployeeRefusals_data()
{
    // The column names and types have to match the QFETCH lines in createEmployeeRefusals(); a
    // mismatch is found only when the test runs.
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("message");
    // The length sign-in asks of a password.
    const QString invalid = QStringLiteral("Valid email and password (minimum 8 characters) are required.");
    // One character short of the minimum. The other rows use eight characters, so their passwords
    // pass and the refusal must come from the e-mail or the role.
    QTest::newRow("seven-character password") << "a@b.co" << "1234567" << "cashier" << invalid;
    QTest::newRow("blank e-mail") << "   " << "12345678" << "cashier" << invalid;
    // Unlike e-mail and username, the role id is compared exactly as given: neither capitals nor
    // surrounding blanks are evened out here.
    QTest::newRow("role in other letters")
        << "a@b.co" << "12345678" << "Cashier" << "The selected role does not belong to this branch.";
    QTest::newRow("role with blanks")
        << "a@b.co" << "12345678" << " cashier" << "The selected role does not belong to this branch.";
}

void TestRoleEditing::createEmployeeRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, role);
    QFETCH(QString, message);
    signInAs(kOwner, QStringLiteral("owner"));
    QString error;
    QVERIFY(!RoleManager::instance().createEmployee(QStringLiteral("A"), email, QString(), password, role, &error));
    QCOMPARE(error, message);
    // The refusal has to come before the account service is asked. Otherwise an account would
    // remain that belongs to no employee.
    QVERIFY(m_standin.command(QStringLiteral("firebaseauth.accounts")).value(QStringLiteral("accounts")).toArray().isEmpty());
}

void TestRoleEditing::saveAndDeleteRoleWithOneBranch()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManager& rm = RoleManager::instance();
    QString error;
    const QVariantMap permissions{{QStringLiteral("sales.view"), true}, {QStringLiteral("sales.create"), true}};
    // The id is refused although it is written with a capital: admin is reserved in any such
    // spelling, whatever the role is called.
    QVERIFY(!rm.saveRole(QStringLiteral("Admin"), QStringLiteral("Boss"), permissions, &error));
    QCOMPARE(error, QStringLiteral("Role name or identity is invalid."));
    // Other than in createEmployee(), the id is evened out here. It is trimmed and put in lower
    // case, so the row below is stored under role_def_store_keeper.
    QVERIFY2(rm.saveRole(QStringLiteral(" Store_Keeper "), QStringLiteral(" Store Keeper "), permissions, &error),
             qPrintable(error));
    // An exact text comparison works because QJsonObject keeps its keys sorted: sales.create comes
    // before sales.view although it was given second.
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='role_def_store_keeper'")).toString(),
             QStringLiteral("{\"name\":\"Store Keeper\",\"permissions\":{\"sales.create\":true,\"sales.view\":true}}"));
    // With one branch, saving a role queues nothing to be sent. The test with several branches
    // expects a queued row at the same point.
    QCOMPARE(RolesTest::rowCount(QStringLiteral("sync_outbox")), 0);

    // In use by an employee: refused; once nobody uses it: gone, and a second delete finds nothing.
    putEmployee(QStringLiteral("emp-1"), QStringLiteral("store_keeper"));
    QVERIFY(!rm.deleteRole(QStringLiteral("store_keeper"), &error));
    QCOMPARE(error, QStringLiteral("Employees still use this role."));
    // Overwrites the same employee record, so the role has no holder left and the delete can go
    // through.
    putEmployee(QStringLiteral("emp-1"), QStringLiteral("viewer"));
    QVERIFY2(rm.deleteRole(QStringLiteral("store_keeper"), &error), qPrintable(error));
    QVERIFY(!rm.deleteRole(QStringLiteral("store_keeper"), &error));
    QCOMPARE(error, QStringLiteral("Role definition was not found."));
}

void TestRoleEditing::saveAndDeleteRoleWithSeveralBranches()
{
    signInAs(kOwner, QStringLiteral("owner"), QStringLiteral("Dhaka"));
    RoleManager& rm = RoleManager::instance();
    const int mainId = m_branches.first;
    const QString id = QStringLiteral("br_%1_store_keeper").arg(mainId);
    QString error;
    const QVariantMap permissions{{QStringLiteral("sales.view"), true}, {QStringLiteral("business.settings"), true}};
    // The id carries the other branch's number while the main branch is current. A role can only
    // be saved for the branch one is working in.
    QVERIFY(!rm.saveRole(QStringLiteral("br_%1_x").arg(m_branches.second), QStringLiteral("X"), permissions, &error));
    QCOMPARE(error, QStringLiteral("Role ID, role name and branch ownership are required."));

    QVERIFY2(rm.saveRole(QStringLiteral(" BR_%1_Store_Keeper ").arg(mainId), QStringLiteral("Store Keeper"), permissions,
                         &error),
             qPrintable(error));
    const QVariantMap stored =
        QJsonDocument::fromJson(
            scalar(QStringLiteral("SELECT permissions_json FROM branch_roles WHERE role_id=?"), {id}).toString().toUtf8())
            .object()
            .toVariantMap();
    // The right was asked for with true and is stored as false: a branch role cannot hold a
    // business-wide setting. The save still succeeds, so only the stored value shows it.
    QCOMPARE(stored.value(QStringLiteral("business.settings")), QVariant(false));
    QVERIFY(!stored.contains(QStringLiteral("__customized")));
    // Exactly one upsert is waiting in the outbox for this role, filed under the evened-out id and
    // not under the one passed in.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='branch_roles' AND record_id=? "
                                   "AND operation='upsert'"),
                    {id})
                 .toInt(),
             1);
    // The id is new, so only the name can clash. Names are compared without regard to letter case,
    // so STORE keeper counts as Store Keeper.
    QVERIFY(!rm.saveRole(QStringLiteral("br_%1_other").arg(mainId), QStringLiteral("STORE keeper"), permissions, &error));
    QCOMPARE(error, QStringLiteral("A role with this name already exists in this branch."));

    // An employee of the branch blocks the delete; the branch admin role never goes.
    putEmployee(QStringLiteral("emp-2"), id, mainId);
    QVERIFY(!rm.deleteRole(id, &error));
    QCOMPARE(error, QStringLiteral("Employees still use this role."));
    QVERIFY(!rm.deleteRole(QStringLiteral("br_%1_branch_admin").arg(mainId), &error));
    QCOMPARE(error, QStringLiteral("The default Branch Admin role cannot be deleted."));
    // The record still names the role but now belongs to the other branch. Only employees of the
    // role's own branch count as using it.
    putEmployee(QStringLiteral("emp-2"), id, m_branches.second); // moved to the other branch
    QVERIFY2(rm.deleteRole(id, &error), qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE role_id=?"), {id}).toInt(), 0);
    // The role's row is already gone from the local table, so the outbox entry is what still
    // records the deletion.
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='branch_roles' AND record_id=?"),
                    {id})
                 .toString(),
             QStringLiteral("delete"));
}

// With several branches, a branch manager who may manage people and roles still grants no
// right they do not hold themselves.
void TestRoleEditing::branchManagerGrantsOnlyWhatTheyHold()
{
    signInAs(kOwner, QStringLiteral("owner"), QStringLiteral("Dhaka"));
    RoleManager& rm = RoleManager::instance();
    const int mainId = m_branches.first;
    const QString keeper = QStringLiteral("br_%1_keeper").arg(mainId);
    // The manager holds roles.manage, so the refusal below cannot be for lack of access to role
    // editing. It must come from the check of each granted right.
    const QVariantMap keeperRights{{QStringLiteral("users.manage"), true},
                                   {QStringLiteral("roles.manage"), true},
                                   {QStringLiteral("sales.view"), true}};
    QString error;
    // Saved while the session is still the owner's, who may grant these rights. The switch to the
    // manager follows only after that.
    QVERIFY2(rm.saveRole(keeper, QStringLiteral("Keeper"), keeperRights, &error), qPrintable(error));

    // Only RoleManager's employee changes here; the client keeps the owner's token. The refusal
    // below is therefore this side's own decision.
    rm.setCurrentEmployee(kCashier, keeper, mainId);
    QVERIFY(!rm.isAdminLike());
    QVERIFY(rm.hasPermission(QStringLiteral("roles.manage")));
    QVERIFY(!rm.hasPermission(QStringLiteral("expenses.delete")));
    const QString till = QStringLiteral("br_%1_till").arg(mainId);
    // One of the two rights is held, the other is not. The whole save is refused instead of being
    // cut down to the permitted part, and no row is written.
    QVERIFY(!rm.saveRole(till, QStringLiteral("Till"),
                         {{QStringLiteral("sales.view"), true}, {QStringLiteral("expenses.delete"), true}}, &error));
    QCOMPARE(error, QStringLiteral("You can only grant permissions that you hold yourself."));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE role_id=?"), {till}).toInt(), 0);
    // The same id and name with only the held right go through, so it was the extra right that
    // caused the refusal.
    QVERIFY2(rm.saveRole(till, QStringLiteral("Till"), {{QStringLiteral("sales.view"), true}}, &error), qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE role_id=?"), {till}).toInt(), 1);
}

void TestRoleEditing::deleteRefusedWhenEmployeesCannotBeListed()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManager& rm = RoleManager::instance();
    QString error;
    QVERIFY(rm.saveRole(QStringLiteral("store_keeper"), QStringLiteral("Store Keeper"), {}, &error));
    // Added after the role has been saved, and only for paths under this business's employees. The
    // role itself can still be read, but nobody can tell who uses it.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("times"), -1},
                        {QStringLiteral("path"), QStringLiteral("/v1/projects/%1/databases/(default)/documents/businesses/%2/employees*")
                                                     .arg(kProject, kRolesBusiness)}});
    QVERIFY(!rm.deleteRole(QStringLiteral("store_keeper"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot verify role assignments: Firestore fetch failed")), qPrintable(error));
    // Not knowing counts as being in use: the definition stays, because deleting it could leave
    // employees with a role that no longer exists.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='role_def_store_keeper'")).toInt(), 1);
}

// A cashier whose role lets them manage people and roles, but nothing business-wide.
void TestRoleEditing::managerWithoutFullRightsIsHeldToOwnRights()
{
    const QVariantMap cashierRights = withKeys(RoleManager::defaultPermissionsForRole(QStringLiteral("cashier")),
                                               {QStringLiteral("users.manage"), QStringLiteral("roles.manage")});
    // The two records and the cloud role are prepared under the owner's token from init(). After
    // signInAs() below, the client would act as the cashier.
    putEmployee(kOwner, QStringLiteral("owner"));
    putEmployee(kCashier, QStringLiteral("cashier"));
    FirebaseClient& fc = FirebaseClient::instance();
    const QVariantMap cashierRole{{QStringLiteral("id"), QStringLiteral("cashier")},
                                  {QStringLiteral("name"), QStringLiteral("Cashier")},
                                  {QStringLiteral("permissions"), cashierRights}};
    QVERIFY2(fc.createOrUpdateDocument(QStringLiteral("roles"), QStringLiteral("cashier"), cashierRole),
             qPrintable(fc.lastError()));

    signInAs(kCashier, QStringLiteral("cashier"));
    // The same rights as in the cloud role, now as a local definition, so that both sides judge
    // the cashier alike. It has to wait for signInAs(), which opens the database.
    QVERIFY(RolesTest::exec(QStringLiteral("INSERT INTO settings(key,value) VALUES('role_def_cashier',?)"),
                            {QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(
                                                                  {{QStringLiteral("name"), QStringLiteral("Cashier")},
                                                                   {QStringLiteral("permissions"), cashierRights}}))
                                                                  .toJson(QJsonDocument::Compact))}));
    RoleManager& rm = RoleManager::instance();
    // signInAs() set this employee before the definition above existed. Setting it again lets the
    // added rights count, as the next line checks.
    rm.setCurrentEmployee(kCashier, QStringLiteral("cashier"), 0);
    QVERIFY(rm.hasPermission(QStringLiteral("users.manage")));
    QVERIFY(!rm.hasPermission(QStringLiteral("business.settings")));

    // On this side.
    QString error;
    // Even the cashier's own role cannot be widened. With roles.manage alone, a user could
    // otherwise give themselves any right by editing it.
    QVERIFY(!rm.saveRole(QStringLiteral("cashier"), QStringLiteral("Cashier"),
                         withKeys(cashierRights, {QStringLiteral("business.settings")}), &error));
    QCOMPARE(error, QStringLiteral("You can only grant permissions that you hold yourself."));
    // A role within the cashier's own rights is saved here and, by the same cashier, in the cloud.
    const QVariantMap till{{QStringLiteral("sales.view"), true}};
    QVERIFY2(rm.saveRole(QStringLiteral("till"), QStringLiteral("Till"), till, &error), qPrintable(error));
    // Saving a role in the one-branch setup queues nothing for the cloud, so the cloud copy is
    // written separately. The cashier's token is in use, so this also shows that the server
    // accepts a role within their rights.
    QVERIFY2(fc.createOrUpdateDocument(QStringLiteral("roles"), QStringLiteral("till"),
                                       {{QStringLiteral("id"), QStringLiteral("till")},
                                        {QStringLiteral("name"), QStringLiteral("Till")},
                                        {QStringLiteral("permissions"), till}}),
             qPrintable(fc.lastError()));
    // The new role is within the cashier's rights, so it is the person and not the role that is
    // refused. The same message covers the cashier's own record in the next call.
    QVERIFY(!rm.updateEmployee(kOwner, QStringLiteral("Taken Over"), QString(), QStringLiteral("till"),
                               QStringLiteral("active"), &error));
    QCOMPARE(error, QStringLiteral("You cannot change the owner, an administrator or your own account."));
    QVERIFY(!rm.updateEmployee(kCashier, QStringLiteral("Me"), QString(), QStringLiteral("till"),
                               QStringLiteral("active"), &error));
    QCOMPARE(error, QStringLiteral("You cannot change the owner, an administrator or your own account."));
    // Here the person is new and the role is the obstacle: manager includes rights that the
    // cashier does not hold.
    QVERIFY(!rm.createEmployee(QStringLiteral("New"), QStringLiteral("new@example.com"), QString(),
                               QStringLiteral("secret12"), QStringLiteral("manager"), &error));
    QCOMPARE(error, QStringLiteral("You cannot assign a role with more rights than your own."));
    // Within the cashier's own rights the employee is added, sign-in records included.
    QVERIFY2(rm.createEmployee(QStringLiteral("Looker"), QStringLiteral("look@example.com"), QStringLiteral("looker"),
                               QStringLiteral("secret12"), QStringLiteral("till"), &error),
             qPrintable(error));
    QCOMPARE(storedFields(QStringLiteral("usernames/looker")).value(QStringLiteral("email")).toObject()
                 .value(QStringLiteral("stringValue")).toString(),
             QStringLiteral("look@example.com"));

    // And on the server's, for a client that skipped the checks above.
    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("employees"), kOwner,
                                       {{QStringLiteral("uid"), kOwner}, {QStringLiteral("role_id"), QStringLiteral("viewer")}}));
    QVERIFY(fc.lastError().contains(QLatin1String("PERMISSION_DENIED")));
    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("employees"), kCashier,
                                       {{QStringLiteral("uid"), kCashier}, {QStringLiteral("role_id"), QStringLiteral("admin")}}));
    // Differs from the role already stored by a single added right, so a refusal can only be about
    // that right.
    QVariantMap granted = cashierRole;
    granted.insert(QStringLiteral("permissions"), withKeys(cashierRights, {QStringLiteral("business.settings")}));
    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("roles"), QStringLiteral("cashier"), granted));
    QVERIFY(fc.lastError().contains(QLatin1String("PERMISSION_DENIED")));
    // The counterpart to the refusal above: writing the same role with its present rights is
    // allowed, so the cashier is not simply barred from the document.
    QVERIFY2(fc.createOrUpdateDocument(QStringLiteral("roles"), QStringLiteral("cashier"), cashierRole),
             qPrintable(fc.lastError()));
    // Neither the owner's user record nor a login name pointing to the owner's uid can be written
    // by the cashier.
    QVERIFY(!fc.writeRootDocument(QStringLiteral("users"), kOwner,
                                  {{QStringLiteral("uid"), kOwner}, {QStringLiteral("business_id"), kRolesBusiness},
                                   {QStringLiteral("role"), QStringLiteral("owner")}}));
    QVERIFY(!fc.writeRootDocument(QStringLiteral("usernames"), QStringLiteral("boss"),
                                  {{QStringLiteral("uid"), kOwner}, {QStringLiteral("business_id"), kRolesBusiness}}));
}

// The same operations on the business API: members instead of documents.
void TestRoleEditing::businessApiMembers()
{
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    api.setDeviceUuid(QStringLiteral("dev_till"));
    // The time in milliseconds keeps the address from matching one registered by an earlier run;
    // the members' addresses are built from it and differ as well.
    const QString mail = QStringLiteral("roles-owner%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
    const ApiTest::Owner owner = ApiTest::registerOwner(mail);
    QVERIFY(owner.businessId > 0);
    const QString business = QString::number(owner.businessId);
    // The business API counts users and businesses in numbers, while RoleManager works with text,
    // so both ids are converted once here.
    const QString ownerUid = QString::number(owner.userId);
    RolesTest::signIn(ownerUid, business, QStringLiteral("php_api"), false, {{QStringLiteral("email"), mail}});
    QVERIFY(BranchFixture::openDatabase());
    RolesTest::addBranches(business);
    RoleManager& rm = RoleManager::instance();
    rm.setCurrentEmployee(ownerUid, QStringLiteral("owner"), 0);
    QVERIFY(BranchContext::instance().setCurrentBranch(DatabaseManager::instance().mainBranchId()));

    // createEmployee() reports only success or failure, so the new uid has to be looked up by
    // username in a freshly loaded list. An empty string means that no such member was found.
    const auto memberUid = [&](const QString& username) {
        for (const QVariantMap& member : rm.employees(true))
            if (member.value(QStringLiteral("username")).toString() == username)
                return member.value(QStringLiteral("uid")).toString();
        return QString();
    };
    QString error;
    // Adding the business id to the username keeps it apart from the same name in another test's
    // business.
    QVERIFY2(rm.createEmployee(QStringLiteral("Rafi"), QStringLiteral("rafi-%1").arg(mail), QStringLiteral("rafi") + business,
                               QStringLiteral("secret12"), QStringLiteral("cashier"), &error),
             qPrintable(error));
    const QString rafi = memberUid(QStringLiteral("rafi") + business);
    QVERIFY(!rafi.isEmpty());
    QVERIFY(rm.lastEmployeesError().isEmpty());
    QVERIFY2(rm.updateEmployee(rafi, QStringLiteral("Rafi H"), QStringLiteral("rafi") + business,
                               QStringLiteral("accountant"), QStringLiteral("active"), &error),
             qPrintable(error));
    for (const QVariantMap& member : rm.employees(true)) {
        if (member.value(QStringLiteral("uid")).toString() == rafi)
            QCOMPARE(member.value(QStringLiteral("role_id")).toString(), QStringLiteral("accountant"));
    }
    QVERIFY(!rm.updateEmployee(ownerUid, QStringLiteral("Me"), QString(), QStringLiteral("cashier"),
                               QStringLiteral("active"), &error));
    QCOMPARE(error, QStringLiteral("You cannot change the owner, an administrator or your own account."));

    // An admin changes neither another admin nor the owner, here or on the server.
    QVariantMap created;
    // Each round overwrites created, so after the loop it describes adm2. The uid of adm1 has to
    // be fetched through memberUid(), and that while the owner is still signed in.
    for (const QString& name : {QStringLiteral("adm1"), QStringLiteral("adm2")})
        QVERIFY2(api.createMember(owner.businessId, name, name + QStringLiteral("-") + mail, name + business,
                                  QStringLiteral("secret1"), QStringLiteral("admin"), &created),
                 qPrintable(api.lastError()));
    const QString second = created.value(QStringLiteral("uid")).toString();
    const QString first = memberUid(QStringLiteral("adm1") + business);
    // Three things have to change together: the API's login, the local session and RoleManager's
    // employee. If one still belonged to the owner, the refusals below would not be tested as an
    // admin's.
    QVERIFY(api.login(QStringLiteral("adm1") + business, QStringLiteral("secret1")));
    RolesTest::signIn(first, business, QStringLiteral("php_api"), false);
    rm.setCurrentEmployee(first, QStringLiteral("admin"), 0);
    QVERIFY(BranchContext::instance().setCurrentBranch(DatabaseManager::instance().mainBranchId()));
    QVERIFY(!rm.updateEmployee(second, QStringLiteral("X"), QStringLiteral("adm2") + business, QStringLiteral("cashier"),
                               QStringLiteral("active"), &error));
    QCOMPARE(error, QStringLiteral("You cannot change the owner, an administrator or your own account."));
    // The same change sent directly, without RoleManager's check. Only the role is given, and
    // status 403 shows that the server refused it for lack of rights and not because of bad input.
    QVERIFY(!api.updateMember(owner.businessId, second, QString(), QString(), QStringLiteral("cashier"), QString(), nullptr));
    QCOMPARE(api.lastHttpStatus(), 403);
    // An admin still looks after everybody else.
    QVERIFY2(rm.updateEmployee(rafi, QStringLiteral("Rafi"), QString(), QStringLiteral("cashier"), QStringLiteral("active"),
                               &error),
             qPrintable(error));
}

void TestRoleEditing::employeeListingAndOwnerPick()
{
    signInAs(QStringLiteral("tech-1"), QStringLiteral("technician"));
    RoleManager& rm = RoleManager::instance();
    // Not online and no forced refresh: nothing is read.
    m_standin.clearJournal();
    QVERIFY(rm.employees(false).isEmpty());
    QCOMPARE(rm.lastEmployeesError(), QStringLiteral("You are offline. Press Refresh to retry loading employees."));
    QCOMPARE(m_standin.journal().size(), 0);

    // An owner record without name or e-mail is passed over; "Owner" / "ACTIVE" in any case counts.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/a-nameless").arg(kRolesBusiness),
                               {{QStringLiteral("uid"), FirestoreTest::text(QStringLiteral("a-nameless"))},
                                {QStringLiteral("role_id"), FirestoreTest::text(QStringLiteral("owner"))}});
    // Its id sorts after a-nameless, so a search that stopped at the first owner record would find
    // the unusable one. The blanks and capitals in its fields must neither hide it nor reach the
    // result.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/b-owner").arg(kRolesBusiness),
                               {{QStringLiteral("uid"), FirestoreTest::text(QStringLiteral(" b-owner "))},
                                {QStringLiteral("name"), FirestoreTest::text(QStringLiteral("  Mina "))},
                                {QStringLiteral("role_id"), FirestoreTest::text(QStringLiteral(" Owner"))},
                                {QStringLiteral("status"), FirestoreTest::text(QStringLiteral("ACTIVE"))}});
    putEmployee(QStringLiteral("tech-1"), QStringLiteral("technician"));
    // From here on the listing is read with the owner's token instead of the technician's.
    useToken(kOwner);
    // The whole map is compared, so it holds nothing but uid and name, both trimmed.
    QCOMPARE(rm.ownerAsTechnician(),
             (QVariantMap{{QStringLiteral("uid"), QStringLiteral("b-owner")}, {QStringLiteral("name"), QStringLiteral("Mina")}}));
    // The two owner records and the technician. The nameless one is passed over only when picking
    // an owner; the listing still contains it.
    QCOMPARE(rm.employees(true).size(), 3);
    QVERIFY(rm.lastEmployeesError().isEmpty());
}

// With several branches a new member is also assigned to the branch on the server, found
// through the local branch's UUID.
void TestRoleEditing::businessApiBranchAssignment()
{
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    api.setDeviceUuid(QStringLiteral("dev_till"));
    const QString mail = QStringLiteral("branch-owner%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
    const ApiTest::Owner owner = ApiTest::registerOwner(mail);
    const QString business = QString::number(owner.businessId);
    const QString ownerUid = QString::number(owner.userId);
    QVERIFY(api.createBranch(owner.businessId, {{QStringLiteral("name"), QStringLiteral("Dhaka")}}));
    QList<QVariantMap> serverBranches;
    QVERIFY(api.listBranches(owner.businessId, &serverBranches));
    // The branch created just above is taken from the end of the list; its id and UUID are needed
    // further down.
    const QVariantMap dhakaOnServer = serverBranches.last();

    RolesTest::signIn(ownerUid, business, QStringLiteral("php_api"), false, {{QStringLiteral("email"), mail}});
    QVERIFY(BranchFixture::openDatabase());
    // The local branch has the same name as the one on the server. The refusal below shows that
    // the name does not link the two; only the UUID does.
    const int dhaka = RolesTest::addBranches(business, QStringLiteral("Dhaka")).second;
    RoleManager& rm = RoleManager::instance();
    rm.setCurrentEmployee(ownerUid, QStringLiteral("owner"), 0);
    QVERIFY(BranchContext::instance().setCurrentBranch(dhaka));
    const QString cashierRole = QStringLiteral("br_%1_cashier").arg(dhaka);

    // The local branch is not on the server yet: the member is made, the assignment is not.
    QString error;
    // The call reports failure although the member now exists on the server. The message says so,
    // and a caller must not take the result to mean that nothing happened.
    QVERIFY(!rm.createEmployee(QStringLiteral("Early"), QStringLiteral("early-") + mail, QStringLiteral("early") + business,
                               QStringLiteral("secret12"), cashierRole, &error));
    QVERIFY2(error.startsWith(QStringLiteral("The employee was created, but could not be assigned to the branch on the "
                                             "server: This branch does not exist on the server yet.")),
             qPrintable(error));

    // Once the branch carries the server's UUID (in another letter case) the assignment follows.
    QVERIFY(RolesTest::exec(QStringLiteral("UPDATE branches SET branch_uuid=? WHERE id=?"),
                            {dhakaOnServer.value(QStringLiteral("branch_uuid")).toString().toUpper(), dhaka}));
    QVERIFY2(rm.createEmployee(QStringLiteral("Late"), QStringLiteral("late-") + mail, QStringLiteral("late") + business,
                               QStringLiteral("secret12"), cashierRole, &error),
             qPrintable(error));
    QList<QVariantMap> assigned;
    QVERIFY(api.listBranchUsers(owner.businessId, dhakaOnServer.value(QStringLiteral("id")).toLongLong(), &assigned));
    // Only the second member is there. The first was made before the UUID was known and is not
    // assigned afterwards.
    QCOMPARE(assigned.size(), 1);
    QCOMPARE(assigned.first().value(QStringLiteral("user_email")).toString(), QStringLiteral("late-") + mail);

    // Role assignments cannot be checked over this connection, so branch roles are not deleted.
    QVERIFY(!rm.deleteRole(cashierRole, &error));
    QCOMPARE(error, QStringLiteral("Cannot verify role assignments with the current connection."));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included below, after the class.
ORVANE_TEST_GUILESS_MAIN(TestRoleEditing)
#include "tst_roleediting.moc"
