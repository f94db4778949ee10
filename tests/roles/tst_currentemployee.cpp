// Loading the current employee against the cloud stand-in: business API members with branch
// binding, the offline restart from the cache, refused members; document-store employees,
// the owner test and failed reads; the business defaults.

#include "cloud/apiclienttestutil.h"
#include "cloud/firebaseclient.h"
#include "core/testhooks.h"
#include "rolestestutil.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using RolesTest::scalar;

namespace {

const QString kProject = QStringLiteral("demo-orvane");
const QString kStoreBusiness = QStringLiteral("biz-1");
const QString kPassword = QStringLiteral("password1");

using FirestoreTest::idToken;

QString storePath(const QString& collection, const QString& id)
{
    return QStringLiteral("/v1/projects/%1/databases/(default)/documents/businesses/%2/%3/%4")
        .arg(kProject, kStoreBusiness, collection, id);
}

struct Member
{
    QString uid;
    QString email;
    QString username;
    QString token;
};

} // namespace

class TestCurrentEmployee : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void cleanupTestCase() { m_standin.stop(); }
    void init();
    void cleanup();

    void cashierWithoutBranchRowIsBoundToMain();
    void rightsFollowTheBranchesThePullBrings();
    void disabledMemberIsRefused();
    void userMissingFromMembersKeepsBusinessRole();

    void profileClaimingOwnerGetsNoOwnerRights();
    void businessOwnerWithoutEmployeeDocument();
    void failedEmployeeReadKeepsCachedAccess();
    void disabledEmployeeDocument();
    void branchRoleDocumentOfAnotherBranchIsIgnored();
    void businessDefaultsInTheDocumentStore();
    void businessDefaultsStopAtTheFirstFailedWrite();

private:
    void configureApi();
    Member addMember(qint64 businessId, const QString& name, const QString& role);
    bool signInMember(const Member& member, qint64 businessId, bool offline = false);
    void openDatabaseFor(const QString& uid, const QString& businessId, const QString& provider, bool offline,
                         const QVariantMap& profile = {});
    void restart(const QString& uid, const QString& businessId, bool offline, const QVariantMap& profile);
    void useDocumentStoreAs(const QString& uid, const QVariantMap& profile = {});
    bool writeAsOwner(const QString& collection, const QString& id, const QVariantMap& data);
    int journalCount(const QString& method, const QString& path);

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    int m_counter = 0;
    ApiTest::Owner m_owner;
    QString m_storeUser; // who the document-store tests are signed in as
};

void TestCurrentEmployee::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_standin.clearFaults();
    m_standin.clearJournal();
    m_standin.command(QStringLiteral("firestore.clear"));
    configureApi();
}

void TestCurrentEmployee::cleanup()
{
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    m_env.reset();
}

void TestCurrentEmployee::configureApi()
{
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    ApiClient::instance().setDeviceUuid(QStringLiteral("dev_till"));
}

// Created by the owner, whose session the client holds while it does so.
Member TestCurrentEmployee::addMember(qint64 businessId, const QString& name, const QString& role)
{
    ApiClient& api = ApiClient::instance();
    api.setToken(m_owner.token);
    const int n = ++m_counter;
    Member m;
    m.email = QStringLiteral("staff%1@example.com").arg(n);
    m.username = QStringLiteral("staff%1").arg(n);
    QVariantMap created;
    if (!api.createMember(businessId, name, m.email, m.username, kPassword, role, &created)) {
        qWarning().noquote() << "createMember failed:" << api.lastError();
        return {};
    }
    m.uid = created.value(QStringLiteral("uid")).toString();
    return m;
}

bool TestCurrentEmployee::signInMember(const Member& member, qint64 businessId, bool offline)
{
    ApiClient& api = ApiClient::instance();
    if (!api.login(member.username, kPassword)) {
        qWarning().noquote() << "login failed:" << api.lastError();
        return false;
    }
    RolesTest::signIn(member.uid, QString::number(businessId), QStringLiteral("php_api"), offline,
                      {{QStringLiteral("email"), member.email},
                       {QStringLiteral("username"), member.username},
                       {QStringLiteral("role"), QStringLiteral("owner")}}); // a claim nobody reads here
    return true;
}

void TestCurrentEmployee::openDatabaseFor(const QString& uid, const QString& businessId, const QString& provider,
                                          bool offline, const QVariantMap& profile)
{
    // Signed in first, so that the database open makes the main branch of this business.
    RolesTest::signIn(uid, businessId, provider, offline, profile);
    QVERIFY(BranchFixture::openDatabase());
}

// Everything in memory goes; the database file and the stand-in stay.
void TestCurrentEmployee::restart(const QString& uid, const QString& businessId, bool offline,
                                  const QVariantMap& profile)
{
    TestHooks::resetAll();
    configureApi();
    RolesTest::signIn(uid, businessId, QStringLiteral("php_api"), offline, profile);
    // The branch fixture's open starts from no branches; a restart keeps what the file holds.
    QVERIFY(TestEnvironment::openDatabase());
    BranchContext::instance().refreshBranches();
}

void TestCurrentEmployee::useDocumentStoreAs(const QString& uid, const QVariantMap& profile)
{
    qputenv("FIRESTORE_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
    FirestoreTest::signTokensWith(m_standin);
    FirebaseClient& fc = FirebaseClient::instance();
    fc.configure(kProject, QStringLiteral("test-key"));
    fc.setBusinessId(kStoreBusiness);
    // The business record names its owner.
    QVERIFY(fc.setAuthToken(idToken(QStringLiteral("owner-1"))));
    QVERIFY2(fc.writeRootDocument(QStringLiteral("businesses"), kStoreBusiness,
                                  {{QStringLiteral("id"), kStoreBusiness}, {QStringLiteral("owner_uid"), QStringLiteral("owner-1")}}),
             qPrintable(fc.lastError()));
    m_storeUser = uid;
    QVERIFY(fc.setAuthToken(idToken(uid)));
    QVariantMap user = profile;
    user.insert(QStringLiteral("email"), uid + QStringLiteral("@example.com"));
    openDatabaseFor(uid, kStoreBusiness, QStringLiteral("firebase"), false, user);
    m_standin.clearJournal();
}

// Employee and role documents are the owner's to write; the signed-in user's token is put
// back afterwards.
bool TestCurrentEmployee::writeAsOwner(const QString& collection, const QString& id, const QVariantMap& data)
{
    FirebaseClient& fc = FirebaseClient::instance();
    fc.setAuthToken(idToken(QStringLiteral("owner-1")));
    const bool written = fc.createOrUpdateDocument(collection, id, data);
    if (!written)
        qWarning().noquote() << "owner write failed:" << fc.lastError();
    fc.setAuthToken(idToken(m_storeUser));
    return written;
}

int TestCurrentEmployee::journalCount(const QString& method, const QString& path)
{
    return int(ApiTest::requests(m_standin, method, path).size());
}

// ---- Business API ------------------------------------------------------------------------

void TestCurrentEmployee::cashierWithoutBranchRowIsBoundToMain()
{
    m_owner = ApiTest::registerOwner(QStringLiteral("shop%1@example.com").arg(++m_counter));
    QVERIFY(m_owner.businessId > 0);
    const QString business = QString::number(m_owner.businessId);
    const Member cashier = addMember(m_owner.businessId, QStringLiteral("Cashier One"), QStringLiteral("cashier"));
    const Member waiter = addMember(m_owner.businessId, QStringLiteral("Waiter One"), QStringLiteral("waiter"));
    QVERIFY(!cashier.uid.isEmpty() && !waiter.uid.isEmpty());
    QVERIFY(ApiClient::instance().createBranch(m_owner.businessId, {{QStringLiteral("name"), QStringLiteral("Dhaka")},
                                                                    {QStringLiteral("code"), QStringLiteral("DHK")}}));

    QVERIFY(signInMember(cashier, m_owner.businessId));
    QVERIFY(BranchFixture::openDatabase());
    const auto [mainId, dhaka] = RolesTest::addBranches(business, QStringLiteral("Dhaka"));
    QVERIFY(mainId > 0 && dhaka > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_users")).toInt(), 0);

    RoleManager& rm = RoleManager::instance();
    BranchContext& ctx = BranchContext::instance();
    QSignalSpy changed(&rm, &RoleManager::accessChanged);
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(changed.count(), 1);
    const QString cashierRole = QStringLiteral("br_%1_cashier").arg(mainId);
    QCOMPARE(rm.roleId(), cashierRole);
    QCOMPARE(rm.roleBranchId(), mainId);
    QCOMPARE(rm.employeeUid(), cashier.uid);
    QCOMPARE(ctx.branchId(), mainId);
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
    QVERIFY(!rm.hasPermission(QStringLiteral("inventory.view")));
    QVERIFY(!ctx.setCurrentBranch(dhaka)); // the role keeps the cashier in the main branch
    // Members are read for every user now, not only for an owner or admin.
    QCOMPARE(journalCount(QStringLiteral("GET"), QStringLiteral("/v1/businesses/%1/members").arg(business)), 1);

    // With Dhaka current the same employee may do nothing; back in the main branch, again.
    rm.setCurrentEmployee(cashier.uid, QStringLiteral("owner"), 0);
    QVERIFY(ctx.setCurrentBranch(dhaka));
    {
        QSignalBlocker quiet(&rm); // the branch context hears nothing of the reload
        QVERIFY(rm.loadCurrentEmployee(true));
    }
    QCOMPARE(rm.roleId(), cashierRole);
    QCOMPARE(ctx.branchId(), dhaka);
    QVERIFY(!rm.hasPermission(QStringLiteral("sales.create")));
    ctx.recheckAccess();
    QCOMPARE(ctx.branchId(), mainId);
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));

    // A second employee works on the same device.
    QVERIFY(signInMember(waiter, m_owner.businessId));
    QVERIFY(rm.roleId().isEmpty()); // nothing of the cashier carries over
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("br_%1_waiter").arg(mainId));
    QCOMPARE(RolesTest::rowCount(QStringLiteral("local_employee_access_users")), 2);

    // Restart without a connection, as the cashier: the cache brings the same state back,
    // from the cashier's own row, and nothing is asked of the server.
    restart(cashier.uid, business, true, {{QStringLiteral("email"), cashier.email}});
    m_standin.clearJournal();
    QSignalSpy changedAfterRestart(&RoleManager::instance(), &RoleManager::accessChanged);
    QVERIFY(RoleManager::instance().loadCurrentEmployee(false));
    QCOMPARE(changedAfterRestart.count(), 1);
    QCOMPARE(RoleManager::instance().roleId(), cashierRole);
    QCOMPARE(RoleManager::instance().roleBranchId(), mainId);
    QCOMPARE(BranchContext::instance().branchId(), mainId);
    QVERIFY(RoleManager::instance().hasPermission(QStringLiteral("sales.create")));
    QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("restaurant.order.delete")));
    QCOMPARE(m_standin.journal().size(), 0);

    // The waiter, after the same kind of restart, gets the waiter's row.
    restart(waiter.uid, business, true, {{QStringLiteral("email"), waiter.email}});
    QVERIFY(RoleManager::instance().loadCurrentEmployee(false));
    QCOMPARE(RoleManager::instance().roleId(), QStringLiteral("br_%1_waiter").arg(mainId));
}

// A fresh till: the cashier's role is loaded while the device knows only its own main
// branch; then pulls bring the business's second branch, her branch rows, and a branch role
// with no map. At every step she keeps her rights, at once, not after the next reload.
void TestCurrentEmployee::rightsFollowTheBranchesThePullBrings()
{
    m_owner = ApiTest::registerOwner(QStringLiteral("shop%1@example.com").arg(++m_counter));
    const QString business = QString::number(m_owner.businessId);
    const Member cashier = addMember(m_owner.businessId, QStringLiteral("Cashier Four"), QStringLiteral("cashier"));
    QVERIFY(signInMember(cashier, m_owner.businessId));
    QVERIFY(BranchFixture::openDatabase());
    const int mainId = RolesTest::addBranches(business).first;
    RoleManager& rm = RoleManager::instance();
    BranchContext& ctx = BranchContext::instance();
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("cashier"));
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));

    // The branch list arrives: no branch rows of hers yet, so the role goes where a load
    // would put it, the main branch.
    QSignalSpy changed(&rm, &RoleManager::accessChanged);
    const int station = RolesTest::addBranches(business, QStringLiteral("Station")).second;
    QVERIFY(!ctx.isSingleBranchMode());
    QCOMPARE(rm.roleBranchId(), mainId);
    QCOMPARE(rm.roleId(), QStringLiteral("br_%1_cashier").arg(mainId));
    QCOMPARE(ctx.branchId(), mainId);
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
    QVERIFY(changed.count() > 0);

    // Her branch rows arrive (the branch pull reloads the list when they change).
    QVERIFY(BranchFixture::exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id, role, "
                                               "is_default, status) VALUES (?,?,?,'Branch Employee',1,'Active')"),
                                {business, station, cashier.uid}));
    changed.clear();
    ctx.refreshBranches();
    QCOMPARE(rm.roleBranchId(), station);
    QCOMPARE(rm.roleId(), QStringLiteral("br_%1_cashier").arg(station));
    QCOMPARE(ctx.branchId(), station);
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
    QVERIFY(!rm.hasPermission(QStringLiteral("inventory.view")));
    QVERIFY(changed.count() > 0);
    // A reload of an unchanged list changes nothing and says nothing.
    changed.clear();
    ctx.refreshBranches();
    QCOMPARE(changed.count(), 0);

    // A pulled branch role row that carries no map takes nothing away, neither when it is
    // stored nor at the next reload of the employee.
    QVERIFY(BranchFixture::exec(QStringLiteral("INSERT INTO branch_roles (role_id, branch_id, name, permissions_json, "
                                               "updated_at) VALUES (?,?,'Cashier','{}','2026-01-01T00:00:00Z')"),
                                {rm.roleId(), station}));
    rm.refreshPermissionsFromLocal();
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleBranchId(), station);
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
}

void TestCurrentEmployee::disabledMemberIsRefused()
{
    m_owner = ApiTest::registerOwner(QStringLiteral("shop%1@example.com").arg(++m_counter));
    const qint64 businessId = m_owner.businessId;
    const Member cashier = addMember(businessId, QStringLiteral("Cashier Two"), QStringLiteral("cashier"));
    QVERIFY(signInMember(cashier, businessId));
    const QString cashierToken = ApiClient::instance().token();
    QVERIFY(BranchFixture::openDatabase());
    RoleManager& rm = RoleManager::instance();
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("cashier")); // one branch: no binding
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));

    // A members read the server could not answer keeps the access last known.
    const QString membersPath = QStringLiteral("/v1/businesses/%1/members").arg(businessId);
    m_standin.addFault(ApiTest::respond(500, QJsonValue(), membersPath));
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("cashier"));
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));

    // A list that shows the member suspended refuses, as the server's own refusal does below.
    m_standin.addFault(ApiTest::respond(
        200,
        QJsonObject{{QStringLiteral("members"),
                     QJsonArray{QJsonObject{{QStringLiteral("uid"), cashier.uid},
                                            {QStringLiteral("email"), cashier.email},
                                            {QStringLiteral("role"), QStringLiteral("cashier")},
                                            {QStringLiteral("status"), QStringLiteral("suspended")}}}}},
        membersPath));
    QVERIFY(!rm.loadCurrentEmployee(true));
    QVERIFY(!rm.hasPermission(QStringLiteral("sales.create")));
    QVERIFY(rm.loadCurrentEmployee(true)); // the real list has the member active again
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));

    ApiClient& api = ApiClient::instance();
    api.setToken(m_owner.token);
    QVERIFY(api.updateMember(businessId, cashier.uid, QString(), QString(), QString(), QStringLiteral("inactive"), nullptr));
    api.setToken(cashierToken);

    QSignalSpy changed(&rm, &RoleManager::accessChanged);
    QVERIFY(!rm.loadCurrentEmployee(true));
    QCOMPARE(api.lastHttpStatus(), 403);
    QCOMPARE(changed.count(), 1);
    QVERIFY(rm.roleId().isEmpty());
    QVERIFY(!rm.hasPermission(QStringLiteral("sales.create")));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM local_employee_access_users WHERE employee_uid=?"), {cashier.uid})
                 .toString(),
             QStringLiteral("inactive"));

    // Offline after a restart the device still knows.
    restart(cashier.uid, QString::number(businessId), true, {{QStringLiteral("email"), cashier.email}});
    QVERIFY(!RoleManager::instance().loadCurrentEmployee(false));
    QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("dashboard.view")));
}

// A member list without the user leaves the role of the business map (here the sign-in
// answer's business list), not a refusal.
void TestCurrentEmployee::userMissingFromMembersKeepsBusinessRole()
{
    m_owner = ApiTest::registerOwner(QStringLiteral("shop%1@example.com").arg(++m_counter));
    const QString business = QString::number(m_owner.businessId);
    RolesTest::signIn(QString::number(m_owner.userId), business, QStringLiteral("php_api"), false,
                      {{QStringLiteral("email"), QStringLiteral("shop%1@example.com").arg(m_counter)}});
    QVERIFY(BranchFixture::openDatabase());
    m_standin.addFault(ApiTest::respond(200, QJsonObject{{QStringLiteral("members"), QJsonArray{}}},
                                        QStringLiteral("/v1/businesses/%1/members").arg(business)));
    RoleManager& rm = RoleManager::instance();
    QVERIFY(rm.loadCurrentEmployee(true));
    QVERIFY(rm.isOwner());
    QCOMPARE(rm.status(), QStringLiteral("active"));
}

// ---- Document store ------------------------------------------------------------------------

// Somebody whose own profile says "Owner" but whom the business does not list: the store
// keeps the business closed to them, so they get nothing and write nothing into it.
void TestCurrentEmployee::profileClaimingOwnerGetsNoOwnerRights()
{
    useDocumentStoreAs(QStringLiteral("mallory"), {{QStringLiteral("role"), QStringLiteral("Owner")}});
    RoleManager& rm = RoleManager::instance();
    QVERIFY(!rm.loadCurrentEmployee(true));
    QVERIFY(!rm.isOwner());
    QVERIFY(!rm.isAdminLike());
    QVERIFY(!rm.hasPermission(QStringLiteral("settings.view")));
    QVERIFY(!rm.hasPermission(QStringLiteral("users.manage")));
    QVERIFY(FirebaseClient::instance().lastError().contains(QStringLiteral("PERMISSION_DENIED")));
    const QJsonObject stored = m_standin.command(QStringLiteral("firestore.get"),
                                                 {{QStringLiteral("project"), kProject},
                                                  {QStringLiteral("path"), QStringLiteral("businesses/%1/employees/mallory")
                                                                               .arg(kStoreBusiness)}});
    QVERIFY(stored.value(QStringLiteral("document")).toObject().isEmpty());
}

void TestCurrentEmployee::businessOwnerWithoutEmployeeDocument()
{
    useDocumentStoreAs(QStringLiteral("owner-1"));
    RoleManager& rm = RoleManager::instance();
    QVERIFY(rm.loadCurrentEmployee(true));
    QVERIFY(rm.isOwner());
    QCOMPARE(FirebaseClient::instance()
                 .fetchDocument(QStringLiteral("employees"), QStringLiteral("owner-1"))
                 .value(QStringLiteral("role_id"))
                 .toString(),
             QStringLiteral("owner"));
}

void TestCurrentEmployee::failedEmployeeReadKeepsCachedAccess()
{
    useDocumentStoreAs(QStringLiteral("emp-9"));
    FirebaseClient& fc = FirebaseClient::instance();
    QVERIFY(writeAsOwner(QStringLiteral("employees"), QStringLiteral("emp-9"),
                         {{QStringLiteral("uid"), QStringLiteral("emp-9")},
                          {QStringLiteral("role_id"), QStringLiteral("cashier")},
                          {QStringLiteral("status"), QStringLiteral("active")}}));
    RoleManager& rm = RoleManager::instance();
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("cashier"));
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));

    m_standin.clearJournal();
    m_standin.addFault(ApiTest::respond(503, QJsonObject{{QStringLiteral("error"),
                                                          QJsonObject{{QStringLiteral("code"), 503},
                                                                      {QStringLiteral("status"), QStringLiteral("UNAVAILABLE")}}}},
                                        storePath(QStringLiteral("employees"), QStringLiteral("emp-9")),
                                        QStringLiteral("GET")));
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("cashier"));
    QVERIFY(rm.hasPermission(QStringLiteral("sales.create")));
    QCOMPARE(journalCount(QStringLiteral("PATCH"), storePath(QStringLiteral("employees"), QStringLiteral("emp-9"))), 0);
    QCOMPARE(fc.fetchDocument(QStringLiteral("employees"), QStringLiteral("emp-9")).value(QStringLiteral("role_id")).toString(),
             QStringLiteral("cashier"));

    // A reply that is not a document, right after an unrelated read of a missing one, is
    // a failed read too: the earlier "not found" must not make the employee missing.
    QVERIFY(fc.fetchDocument(QStringLiteral("employees"), QStringLiteral("nobody")).isEmpty());
    QVERIFY(fc.lastError().contains(QStringLiteral("NOT_FOUND")));
    QJsonObject portalPage = ApiTest::respond(200, QJsonValue(), storePath(QStringLiteral("employees"), QStringLiteral("emp-9")),
                                              QStringLiteral("GET"));
    portalPage.insert(QStringLiteral("raw"), QStringLiteral("<html>Sign in to the Wi-Fi</html>"));
    portalPage.insert(QStringLiteral("content_type"), QStringLiteral("text/html"));
    m_standin.addFault(portalPage);
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleId(), QStringLiteral("cashier"));
    QCOMPARE(journalCount(QStringLiteral("PATCH"), storePath(QStringLiteral("employees"), QStringLiteral("emp-9"))), 0);

    // Somebody with no cached access gets nothing from a failed read, and nothing is written.
    QVERIFY(fc.setAuthToken(idToken(QStringLiteral("emp-10"))));
    RolesTest::signIn(QStringLiteral("emp-10"), kStoreBusiness, QStringLiteral("firebase"));
    m_standin.addFault(ApiTest::respond(500, QJsonValue(), storePath(QStringLiteral("employees"), QStringLiteral("emp-10")),
                                        QStringLiteral("GET")));
    QVERIFY(!rm.loadCurrentEmployee(true));
    QVERIFY(rm.roleId().isEmpty());
    QCOMPARE(journalCount(QStringLiteral("PATCH"), storePath(QStringLiteral("employees"), QStringLiteral("emp-10"))), 0);
}

void TestCurrentEmployee::disabledEmployeeDocument()
{
    useDocumentStoreAs(QStringLiteral("emp-7"));
    QVERIFY(writeAsOwner(QStringLiteral("employees"), QStringLiteral("emp-7"),
                         {{QStringLiteral("uid"), QStringLiteral("emp-7")}, {QStringLiteral("role_id"), QStringLiteral("admin")},
                          {QStringLiteral("status"), QStringLiteral("disabled")}}));
    RoleManager& rm = RoleManager::instance();
    QVERIFY(!rm.loadCurrentEmployee(true));
    QVERIFY(!rm.isAdminLike());
}

// With several branches an employee of one branch reads "branch_roles"; a document that
// belongs to another branch is ignored and the built-in defaults apply.
void TestCurrentEmployee::branchRoleDocumentOfAnotherBranchIsIgnored()
{
    useDocumentStoreAs(QStringLiteral("emp-3"));
    const auto [mainId, dhaka] = RolesTest::addBranches(kStoreBusiness, QStringLiteral("Dhaka"));
    Q_UNUSED(mainId);
    FirebaseClient& fc = FirebaseClient::instance();
    const QString roleId = QStringLiteral("br_%1_cashier").arg(dhaka);
    QVERIFY(writeAsOwner(QStringLiteral("employees"), QStringLiteral("emp-3"),
                         {{QStringLiteral("uid"), QStringLiteral("emp-3")}, {QStringLiteral("role_id"), roleId},
                          {QStringLiteral("branch_id"), dhaka}}));
    QVERIFY(writeAsOwner(QStringLiteral("branch_roles"), roleId,
                         {{QStringLiteral("id"), roleId}, {QStringLiteral("branch_id"), dhaka + 5},
                          {QStringLiteral("permissions"), QVariantMap{{QStringLiteral("users.manage"), true}}}}));
    RoleManager& rm = RoleManager::instance();
    QVERIFY(rm.loadCurrentEmployee(true));
    QCOMPARE(rm.roleBranchId(), dhaka);
    QCOMPARE(rm.permissions().size(), 37);
    QVERIFY(!rm.permissions().contains(QStringLiteral("users.manage")));
    QCOMPARE(journalCount(QStringLiteral("GET"), storePath(QStringLiteral("roles"), roleId)), 0);
}

void TestCurrentEmployee::businessDefaultsInTheDocumentStore()
{
    useDocumentStoreAs(QStringLiteral("owner-1"));
    RoleManager& rm = RoleManager::instance();
    QVERIFY(rm.ensureBusinessDefaults(kStoreBusiness, QStringLiteral("owner-1"), QStringLiteral("o@example.com"),
                                      QStringLiteral("Owner"), QStringLiteral("owner1")));
    QVERIFY(rm.roleId().isEmpty()); // the current employee is not set on this path
    FirebaseClient& fc = FirebaseClient::instance();
    const QList<QVariantMap> roles = fc.fetchCollection(QStringLiteral("roles"));
    QCOMPARE(roles.size(), 13);
    const QVariantMap kitchen = fc.fetchDocument(QStringLiteral("roles"), QStringLiteral("kitchen"));
    QCOMPARE(kitchen.value(QStringLiteral("name")).toString(), QStringLiteral("Kitchen"));
    QCOMPARE(kitchen.value(QStringLiteral("permissions")).toMap().size(), 19);
    QVERIFY(kitchen.value(QStringLiteral("created_at")).toString().endsWith(QLatin1Char('Z')));
    QCOMPARE(fc.fetchDocument(QStringLiteral("employees"), QStringLiteral("owner-1")).value(QStringLiteral("role_id")).toString(),
             QStringLiteral("owner"));

    // The owner's next load reads those documents.
    QVERIFY(rm.loadCurrentEmployee(true));
    QVERIFY(rm.isOwner());
    QCOMPARE(rm.roleName(), QStringLiteral("Owner"));
}

void TestCurrentEmployee::businessDefaultsStopAtTheFirstFailedWrite()
{
    useDocumentStoreAs(QStringLiteral("owner-1"));
    m_standin.addFault(ApiTest::respond(500, QJsonValue(), storePath(QStringLiteral("roles"), QStringLiteral("sales_manager")),
                                        QStringLiteral("PATCH")));
    QVERIFY(!RoleManager::instance().ensureBusinessDefaults(kStoreBusiness, QStringLiteral("owner-1"), QString(), QString(),
                                                            QString()));
    FirebaseClient& fc = FirebaseClient::instance();
    QVERIFY(fc.lastError().startsWith(QStringLiteral("Firestore write failed")));
    QStringList written;
    for (const QVariantMap& doc : fc.fetchCollection(QStringLiteral("roles")))
        written << doc.value(QStringLiteral("firestore_id")).toString();
    written.sort();
    QCOMPARE(written, (QStringList{QStringLiteral("admin"), QStringLiteral("owner")}));
    QVERIFY(fc.fetchDocument(QStringLiteral("employees"), QStringLiteral("owner-1")).isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestCurrentEmployee)
#include "tst_currentemployee.moc"
