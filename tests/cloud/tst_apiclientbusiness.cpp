// Members, branches, branch users, SMS and pharmacy replication and catalogue against the
// stand-in.

#include "apiclienttestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <memory>

using namespace ApiTest;

class TestApiClientBusiness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void memberNormalisation();
    void memberListKeyOrder();
    void createMemberChecks();
    void createMemberAgainstServer();
    void updateMemberPathSegment_data();
    void updateMemberPathSegment();
    void refusedIdsSendNothing_data();
    void refusedIdsSendNothing();
    void branchesAndBranchUsers();
    void invalidBranchesResponse();
    void smsStatusAndSettings();
    void smsSend();
    void smsSendAnswers_data();
    void smsSendAnswers();
    void pharmacyReplication();
    void pharmacyHold();
    void pharmacyCatalogue();

private:
    Owner freshOwner();

    // Started once and shared by all tests here, so accounts and businesses made by one test still
    // exist in the next.
    CloudStandin m_standin{cloudStandinProgram()};
    // Rebuilt in init and released in cleanup, so it spans exactly one test or data row.
    std::unique_ptr<TestEnvironment> m_env;
    int m_counter = 0;
};

void TestApiClientBusiness::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

// Qt Test calls this before each test function and again before each data row. ApiClient is a
// singleton and the hold check is static, so whatever an earlier test set would otherwise carry
// over.
void TestApiClientBusiness::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // A fault that a failed test queued but never used up would otherwise answer the first request
    // of the next test.
    m_standin.clearFaults();
    m_standin.clearJournal();
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    // The device id is part of SMS and pharmacy requests, and pharmacyReplication changes it
    // midway. Tests that compare it rely on this starting value.
    ApiClient::instance().setDeviceUuid(QStringLiteral("dev_main"));
    ApiClient::setReplicationHoldCheck({});
}

// Qt Test runs this even when a check has failed and left the test function early, so the hold set
// by pharmacyHold is lifted in that case too.
void TestApiClientBusiness::cleanup()
{
    ApiClient::setReplicationHoldCheck({});
    m_env.reset();
}

// Registers an owner under a new address (biz1, then biz2 and so on) and then empties the journal,
// so the registration requests do not count in later journal checks. The counter is raised first,
// which lets callers reuse m_counter after the call to build further names that belong to this
// owner.
Owner TestApiClientBusiness::freshOwner()
{
    const Owner owner = registerOwner(QStringLiteral("biz%1@example.com").arg(++m_counter));
    m_standin.clearJournal();
    return owner;
}

// Serves one list in which members use different field names for the same thing, and checks that
// listMembers maps them all to uid, name, role_id and status.
void TestApiClientBusiness::memberNormalisation()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    // The entries differ in where the id, name and role are found. The plain string and the empty
    // object are there to be dropped.
    const QJsonArray served{
        QJsonObject{{QStringLiteral("id"), 17}, {QStringLiteral("role"), QStringLiteral("  Cashier ")},
                    {QStringLiteral("full_name"), QStringLiteral("Full Name")}},
        QJsonObject{{QStringLiteral("email"), QStringLiteral("e@x.com")}, {QStringLiteral("role_id"), QStringLiteral("ADMIN")},
                    {QStringLiteral("username"), QStringLiteral("user1")}, {QStringLiteral("status"), QStringLiteral("inactive")}},
        QStringLiteral("not an object"),
        QJsonObject{{QStringLiteral("uid"), QStringLiteral("u-9")}, {QStringLiteral("name"), QStringLiteral("Kept")},
                    {QStringLiteral("role_name"), QStringLiteral("Manager")}, {QStringLiteral("extra"), 5}},
        QJsonObject{{QStringLiteral("employee_id"), QStringLiteral("emp-3")}, {QStringLiteral("display_name"), QStringLiteral("Disp")},
                    {QStringLiteral("roleId"), QStringLiteral("Tech")}},
        QJsonObject{},
    };
    // "members" is present but empty, while "employees" holds the data. The client must go on to
    // the next key rather than stop at the empty array.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("members"), QJsonArray{}},
                                                 {QStringLiteral("employees"), served}}));
    // The list starts with a stale entry, so the size check also proves that old content is
    // replaced and not appended to.
    QList<QVariantMap> members{{{QStringLiteral("stale"), 1}}};
    QVERIFY(api.listMembers(owner.businessId, &members));
    // Six entries were served. The string and the object without any fields are left out, which
    // leaves four in their served order.
    QCOMPARE(members.size(), 4);

    // The numeric id 17 must come out as the text "17", since uid is handled as a string.
    QCOMPARE(members.at(0).value(QStringLiteral("uid")), QVariant(QStringLiteral("17")));
    // "  Cashier " is trimmed and lowercased. Roles are compared in this form whichever field they
    // came from.
    QCOMPARE(members.at(0).value(QStringLiteral("role_id")).toString(), QStringLiteral("cashier"));
    QCOMPARE(members.at(0).value(QStringLiteral("name")).toString(), QStringLiteral("Full Name"));
    // This entry has no status, and a missing status reads as active. The next entry shows that a
    // status which was sent is kept.
    QCOMPARE(members.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("active"));

    // With no id field at all, the e-mail address becomes the uid.
    QCOMPARE(members.at(1).value(QStringLiteral("uid")).toString(), QStringLiteral("e@x.com"));
    QCOMPARE(members.at(1).value(QStringLiteral("role_id")).toString(), QStringLiteral("admin"));
    QCOMPARE(members.at(1).value(QStringLiteral("name")).toString(), QStringLiteral("user1"));
    QCOMPARE(members.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("inactive"));

    QCOMPARE(members.at(2).value(QStringLiteral("uid")).toString(), QStringLiteral("u-9"));
    QCOMPARE(members.at(2).value(QStringLiteral("name")).toString(), QStringLiteral("Kept"));
    QCOMPARE(members.at(2).value(QStringLiteral("role_id")).toString(), QStringLiteral("manager"));
    // Fields the client does not know are passed through unchanged.
    QCOMPARE(members.at(2).value(QStringLiteral("extra")).toInt(), 5);

    QCOMPARE(members.at(3).value(QStringLiteral("uid")).toString(), QStringLiteral("emp-3"));
    QCOMPARE(members.at(3).value(QStringLiteral("name")).toString(), QStringLiteral("Disp"));
    QCOMPARE(members.at(3).value(QStringLiteral("role_id")).toString(), QStringLiteral("tech"));
}

// Covers which key of the answer is taken as the member list, and what the output list holds after
// an empty answer and after a failure.
void TestApiClientBusiness::memberListKeyOrder()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    QList<QVariantMap> members;
    // The stand-in's own list: the owner, under "members".
    QVERIFY(api.listMembers(owner.businessId, &members));
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.at(0).value(QStringLiteral("role_id")).toString(), QStringLiteral("owner"));
    QCOMPARE(members.at(0).value(QStringLiteral("uid")).toString(), QString::number(owner.userId));

    // Both keys hold a usable list, so the uid tells which one won: "1" means "users" is preferred
    // to "data".
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("users"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}},
                                                {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("id"), 2}}}}}));
    QVERIFY(api.listMembers(owner.businessId, &members));
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.at(0).value(QStringLiteral("uid")).toString(), QStringLiteral("1"));

    // An answer with none of the list keys is a success with no members, not an error. The list
    // still held one member from the previous call, so it must have been emptied.
    m_standin.addFault(respond(200, QJsonObject{}));
    QVERIFY(api.listMembers(owner.businessId, &members));
    QVERIFY(members.isEmpty());

    // A failed request must empty the list as well, so a caller that ignores the return value does
    // not show old members.
    m_standin.addFault(respond(500));
    members = {{{QStringLiteral("stale"), 1}}};
    QVERIFY(!api.listMembers(owner.businessId, &members));
    QVERIFY(members.isEmpty());
}

// Follows createMember through its refusals in order: user name length, connection, availability
// on the server. The last part covers a success whose answer is incomplete.
void TestApiClientBusiness::createMemberChecks()
{
    ApiClient& api = ApiClient::instance();
    // This marker must survive every refusal below, which shows that the output map is written on
    // success only.
    QVariantMap created{{QStringLiteral("untouched"), true}};
    // "  ab  " has six characters but only two once trimmed, so it falls short of the minimum of
    // three.
    QVERIFY(!api.createMember(1, QStringLiteral("N"), QStringLiteral("n@x.com"), QStringLiteral("  ab  "),
                              QStringLiteral("secret1"), QStringLiteral("cashier"), &created));
    QCOMPARE(api.lastError(), QStringLiteral("Username is required (min 3 characters) for employees and branch admins."));
    // " abc " has exactly three characters after trimming and passes the length check, so the
    // refusal now comes from the connection check that follows it.
    QVERIFY(!api.createMember(1, QStringLiteral("N"), QStringLiteral("n@x.com"), QStringLiteral(" abc "),
                              QStringLiteral("secret1"), QStringLiteral("cashier"), &created));
    QCOMPARE(api.lastError(),
             QStringLiteral("Internet connection is required to create users. Username must be verified on the server."));
    // Both refusals were decided in the client, before any request went out.
    QVERIFY(m_standin.journal().isEmpty());

    const Owner owner = freshOwner();
    // The fault answers the first request createMember makes, the availability check. A 200 status
    // is not enough here; the "available" flag decides.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("available"), false}}));
    QVERIFY(!api.createMember(owner.businessId, QStringLiteral("N"), QStringLiteral("n@x.com"), QStringLiteral("abc"),
                              QStringLiteral("secret1"), QStringLiteral("cashier"), &created));
    QCOMPARE(api.lastError(), QStringLiteral("This username is already taken on the server."));
    // When the server gives a reason, it replaces the client's own text about a taken name.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("available"), false},
                                                {QStringLiteral("reason"), QStringLiteral("Reserved name")}}));
    QVERIFY(!api.createMember(owner.businessId, QStringLiteral("N"), QStringLiteral("n@x.com"), QStringLiteral("abc"),
                              QStringLiteral("secret1"), QStringLiteral("cashier"), &created));
    QCOMPARE(api.lastError(), QStringLiteral("Reserved name"));
    // A check that fails is not read as "available". The error of the check itself is reported and
    // the creation stops.
    m_standin.addFault(respond(502));
    QVERIFY(!api.createMember(owner.businessId, QStringLiteral("N"), QStringLiteral("n@x.com"), QStringLiteral("abc"),
                              QStringLiteral("secret1"), QStringLiteral("cashier"), &created));
    QCOMPARE(api.lastError(), QStringLiteral("Server error (HTTP 502, empty response)"));
    // None of these reached the member list.
    QCOMPARE(requests(m_standin, QStringLiteral("POST"),
                      QStringLiteral("/v1/businesses/%1/members").arg(owner.businessId)).size(), 0);
    QCOMPARE(created, (QVariantMap{{QStringLiteral("untouched"), true}}));

    // A created member whose answer lacks the flag reads false.
    m_standin.addFault(respond(201, QJsonObject{{QStringLiteral("member"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("9")}}}},
                               QStringLiteral("/v1/businesses/%1/members").arg(owner.businessId)));
    QVERIFY(api.createMember(owner.businessId, QStringLiteral("N"), QStringLiteral("n@x.com"), QStringLiteral("flagless"),
                             QStringLiteral("secret1"), QStringLiteral("cashier"), &created));
    // The map is replaced as a whole, so the marker is gone, and user_created is added as false so
    // that callers find the key present.
    QCOMPARE(created, (QVariantMap{{QStringLiteral("uid"), QStringLiteral("9")}, {QStringLiteral("user_created"), false}}));
}

void TestApiClientBusiness::createMemberAgainstServer()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    const QString username = QStringLiteral("Cashier_%1").arg(m_counter);
    QVariantMap created;
    // The leading blanks must be gone from the user name that is sent and returned, while its
    // letter case is kept.
    QVERIFY2(api.createMember(owner.businessId, QStringLiteral("Nila"), QStringLiteral("nila%1@x.com").arg(m_counter),
                              QStringLiteral("  ") + username, QStringLiteral("secret1"), QStringLiteral("cashier"), &created),
             qPrintable(api.lastError()));
    QCOMPARE(created.value(QStringLiteral("user_created")).toBool(), true);
    QCOMPARE(created.value(QStringLiteral("username")).toString(), username);
    QCOMPARE(created.value(QStringLiteral("role_id")).toString(), QStringLiteral("cashier"));
    // createMember sends the availability check first, so the last request in the journal is the
    // creation itself.
    const QJsonObject body = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    QCOMPARE(body[QStringLiteral("username")].toString(), username);
    // QJsonObject returns its keys sorted, so this compares the exact set of fields and fails if
    // one is added or lost.
    QCOMPARE(QStringList(body.keys()), (QStringList{"email", "name", "password", "role", "username"}));

    // The same name in other letter case is taken.
    QVERIFY(!api.createMember(owner.businessId, QStringLiteral("X"), QStringLiteral("x%1@x.com").arg(m_counter),
                              username.toUpper(), QStringLiteral("secret1"), QStringLiteral("cashier"), nullptr));
    QCOMPARE(api.lastError(), QStringLiteral("This username is already taken."));

    // The new member signs in and may read, but not change, the members.
    const qint64 memberId = created.value(QStringLiteral("user_id")).toLongLong();
    // Signing in replaces the owner's session, so the calls from here on are made as the cashier.
    // The lowercased name shows that sign-in ignores letter case too.
    QVERIFY(api.login(username.toLower(), QStringLiteral("secret1")));
    QList<QVariantMap> members;
    QVERIFY(api.listMembers(owner.businessId, &members));
    // The owner and the cashier just created.
    QCOMPARE(members.size(), 2);
    // The user name is new and valid, so the 403 can only come from the cashier's lack of rights,
    // not from a name clash.
    QVERIFY(!api.createMember(owner.businessId, QStringLiteral("Y"), QStringLiteral("y@x.com"),
                              QStringLiteral("yyy_%1").arg(m_counter), QStringLiteral("secret1"),
                              QStringLiteral("cashier"), nullptr));
    QCOMPARE(api.lastHttpStatus(), 403);
    QVERIFY(!api.updateMember(owner.businessId, QString::number(memberId), QString(), QString(),
                              QStringLiteral("admin"), QString(), nullptr));
    QCOMPARE(api.lastHttpStatus(), 403);
}

// Each row pairs a uid with the single path segment it must become. The characters used would
// change the meaning of the URL if they were sent as they are.
void TestApiClientBusiness::updateMemberPathSegment_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("expectedSegment");

    QTest::newRow("number") << "42" << "42";
    QTest::newRow("e-mail") << "ann+1@x.com" << "ann%2B1%40x.com";
    // The dots may stay, but the slashes must become %2F. Otherwise "../a/b" would turn into
    // several segments and address another path.
    QTest::newRow("slash and dots") << "../a/b" << "..%2Fa%2Fb";
    // A raw "?" would start the query and a raw "#" the fragment, cutting the uid down to "a".
    QTest::newRow("query and blank") << "a?b=1 c#d" << "a%3Fb%3D1%20c%23d";
}

// Only the request matters here, so the result of updateMember is not checked. The uids belong to
// no member of the new business, hence the expected "Member not found." at the end.
void TestApiClientBusiness::updateMemberPathSegment()
{
    QFETCH(QString, uid);
    QFETCH(QString, expectedSegment);

    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    api.updateMember(owner.businessId, uid, QStringLiteral("N"), QString(), QStringLiteral("cashier"),
                     QStringLiteral("active"), nullptr);
    const QJsonObject sent = lastRequest(m_standin);
    QCOMPARE(sent[QStringLiteral("method")].toString(), QStringLiteral("PUT"));
    QCOMPARE(sent[QStringLiteral("path")].toString(),
             QStringLiteral("/v1/businesses/%1/members/").arg(owner.businessId) + expectedSegment);
    // An empty query proves that the "?" in the uid stayed inside the path.
    QCOMPARE(sent[QStringLiteral("query")].toString(), QString());
    QCOMPARE(api.lastError(), QStringLiteral("Member not found."));
}

// The number in each row selects a case in refusedIdsSendNothing, so the rows and that switch must
// be changed together.
void TestApiClientBusiness::refusedIdsSendNothing_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("listBranches 0") << 0 << "Invalid business ID";
    QTest::newRow("createBranch -1") << 1 << "Invalid business ID";
    QTest::newRow("updateBranch branch -1") << 2 << "Invalid business or branch ID";
    QTest::newRow("deactivateBranch branch 0") << 3 << "Invalid business or branch ID";
    QTest::newRow("listBranchUsers business 0") << 4 << "Invalid business or branch ID";
    QTest::newRow("addBranchUser user 0") << 5 << "Invalid business, branch or user ID";
    QTest::newRow("removeBranchUser user 0") << 6 << "Invalid business, branch or user ID";
    QTest::newRow("updateMember empty uid") << 7 << "Invalid member ID";
    QTest::newRow("updateMember dot") << 8 << "Invalid member ID";
    QTest::newRow("updateMember dot dot") << 9 << "Invalid member ID";
    QTest::newRow("updateMember blanks") << 10 << "Invalid member ID";
    QTest::newRow("getSmsStatus 0") << 11 << "Invalid business ID";
    QTest::newRow("setSmsSettings -5") << 12 << "Invalid business ID";
    QTest::newRow("sendSms 0") << 13 << "Invalid business ID";
    QTest::newRow("sendSms blank number") << 14 << "number and message required";
    QTest::newRow("sendSms blank message") << 15 << "number and message required";
}

// Checks that bad ids and blank SMS fields are refused in the client with a specific message. No
// owner is registered, so the journal is empty from init onwards.
void TestApiClientBusiness::refusedIdsSendNothing()
{
    QFETCH(int, operation);
    QFETCH(QString, expectedError);

    ApiClient& api = ApiClient::instance();
    // With a token set, the refusals cannot be put down to a missing sign-in.
    api.setToken(QStringLiteral("some-token"));
    QList<QVariantMap> list{{{QStringLiteral("stale"), 1}}};
    const QString none;
    // Starts as true so that a row whose number has no case fails the check after the switch
    // instead of passing unnoticed.
    bool ok = true;
    switch (operation) {
    // The list calls empty their output even when they refuse the id, so the stale entry must be
    // gone.
    case 0: ok = api.listBranches(0, &list); QVERIFY(list.isEmpty()); break;
    case 1: ok = api.createBranch(-1, {}); break;
    case 2: ok = api.updateBranch(1, -1, {}); break;
    case 3: ok = api.deactivateBranch(1, 0); break;
    case 4: ok = api.listBranchUsers(0, 1, &list); QVERIFY(list.isEmpty()); break;
    case 5: ok = api.addBranchUser(1, 1, 0, QStringLiteral("cashier"), false); break;
    case 6: ok = api.removeBranchUser(1, 1, 0); break;
    case 7: ok = api.updateMember(1, QString(), none, none, none, none, nullptr); break;
    case 8: ok = api.updateMember(1, QStringLiteral("."), none, none, none, none, nullptr); break;
    case 9: ok = api.updateMember(1, QStringLiteral(".."), none, none, none, none, nullptr); break;
    case 10: ok = api.updateMember(1, QStringLiteral("   "), none, none, none, none, nullptr); break;
    case 11: ok = api.getSmsStatus(0, nullptr); break;
    case 12: ok = api.setSmsSettings(-5, true, QString()); break;
    case 13: ok = api.sendSms(0, QStringLiteral("0170"), QStringLiteral("m"), none, none, nullptr); break;
    case 14: ok = api.sendSms(1, QStringLiteral("   "), QStringLiteral("m"), none, none, nullptr); break;
    // The number is valid, so the whitespace-only message is the sole reason for the refusal.
    case 15: ok = api.sendSms(1, QStringLiteral("01700000000"), QStringLiteral(" \n "), none, none, nullptr); break;
    }
    QVERIFY(!ok);
    QCOMPARE(api.lastError(), expectedError);
    QVERIFY(m_standin.journal().isEmpty());
}

// Takes one branch through its life: create, rename, assign a user, remove the user, deactivate.
// The steps build on each other, as later checks read what earlier calls stored.
void TestApiClientBusiness::branchesAndBranchUsers()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    QVariantMap member;
    QVERIFY(api.createMember(owner.businessId, QStringLiteral("Tech"), QStringLiteral("tech%1@x.com").arg(m_counter),
                             QStringLiteral("tech_%1").arg(m_counter), QStringLiteral("secret1"),
                             QStringLiteral("technician"), &member));
    const qint64 memberId = member.value(QStringLiteral("user_id")).toLongLong();

    QList<QVariantMap> branches;
    QVERIFY(api.listBranches(owner.businessId, &branches));
    // A new business already has one branch, the main one. Its id is kept for the refused
    // deactivation near the end.
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches.at(0).value(QStringLiteral("is_main")).toBool(), true);
    const qint64 mainId = branches.at(0).value(QStringLiteral("id")).toLongLong();

    QVERIFY2(api.createBranch(owner.businessId, {{QStringLiteral("name"), QStringLiteral("Uttara")},
                                                 {QStringLiteral("code"), QStringLiteral("UTR")},
                                                 {QStringLiteral("address"), QStringLiteral("Sector 7")},
                                                 {QStringLiteral("phone"), QStringLiteral("0170")},
                                                 {QStringLiteral("branch_type"), QStringLiteral("Regular")}}),
             qPrintable(api.lastError()));
    // "utr" clashes with the stored "UTR", so branch codes are compared without regard to letter
    // case.
    QVERIFY(!api.createBranch(owner.businessId, {{QStringLiteral("name"), QStringLiteral("Again")},
                                                 {QStringLiteral("code"), QStringLiteral("utr")}}));
    QCOMPARE(api.lastError(), QStringLiteral("Another branch already uses this code."));
    QVERIFY(api.listBranches(owner.businessId, &branches));
    QCOMPARE(branches.size(), 2);
    // The list keeps the main branch first, so the new one is at index 1 here and in the later
    // checks.
    const qint64 branchId = branches.at(1).value(QStringLiteral("id")).toLongLong();
    QVERIFY(!branches.at(1).value(QStringLiteral("branch_uuid")).toString().isEmpty());

    // The code is left out on purpose. The last check of this test shows that it is still "UTR",
    // so fields not sent keep their value.
    QVERIFY(api.updateBranch(owner.businessId, branchId, {{QStringLiteral("name"), QStringLiteral("Uttara 7")},
                                                          {QStringLiteral("manager_name"), QStringLiteral("Rumi")},
                                                          {QStringLiteral("invoice_prefix"), QStringLiteral("U7")}}));
    QVERIFY(api.addBranchUser(owner.businessId, branchId, memberId, QStringLiteral("technician"), true));
    const QJsonObject addBody = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    // Ids must travel as JSON numbers and flags as JSON booleans, not as text.
    QVERIFY(addBody[QStringLiteral("user_id")].isDouble());
    QVERIFY(addBody[QStringLiteral("is_default")].isBool());

    QList<QVariantMap> users;
    QVERIFY(api.listBranchUsers(owner.businessId, branchId, &users));
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.at(0).value(QStringLiteral("user_id")).toLongLong(), memberId);
    QCOMPARE(users.at(0).value(QStringLiteral("is_default")).toBool(), true);

    QVERIFY(api.removeBranchUser(owner.businessId, branchId, memberId));
    // Removal is a request to a path ending in "/delete", and it carries an empty JSON object
    // rather than no body.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("path")].toString(),
             QStringLiteral("/v1/businesses/%1/branches/%2/users/%3/delete").arg(owner.businessId).arg(branchId).arg(memberId));
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("body")].toString(), QStringLiteral("{}"));
    QVERIFY(api.listBranchUsers(owner.businessId, branchId, &users));
    QVERIFY(users.isEmpty());

    QVERIFY(api.deactivateBranch(owner.businessId, branchId));
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("body")].toString(), QStringLiteral("{}"));
    QVERIFY(!api.deactivateBranch(owner.businessId, mainId));
    QCOMPARE(api.lastError(), QStringLiteral("The main branch cannot be deactivated."));
    QVERIFY(api.listBranches(owner.businessId, &branches));
    // A deactivated branch stays in the list with status "Inactive"; it is not removed.
    QCOMPARE(branches.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("Inactive"));
    QCOMPARE(branches.at(1).value(QStringLiteral("name")).toString(), QStringLiteral("Uttara 7"));
    QCOMPARE(branches.at(1).value(QStringLiteral("code")).toString(), QStringLiteral("UTR"));
}

// Unlike listMembers, listBranches accepts no substitute key: a list under "data" is an error, and
// the output is emptied.
void TestApiClientBusiness::invalidBranchesResponse()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    QList<QVariantMap> branches{{{QStringLiteral("stale"), 1}}};
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("data"), QJsonArray{}}}));
    QVERIFY(!api.listBranches(owner.businessId, &branches));
    QCOMPARE(api.lastError(), QStringLiteral("Invalid branches response"));
    QVERIFY(branches.isEmpty());
    // The "branches" key is present, so the call succeeds, but the empty object and the number 3
    // are both dropped from the result.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("branches"), QJsonArray{QJsonObject{}, 3}}}));
    QVERIFY(api.listBranches(owner.businessId, &branches));
    QVERIFY(branches.isEmpty());
}

// Covers reading the SMS state, and the difference between leaving the sender id out and sending
// it empty.
void TestApiClientBusiness::smsStatusAndSettings()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    QVariantMap sms{{QStringLiteral("untouched"), true}};
    // "enabled" at the top level of the answer is not the form the client expects, so a 200 status
    // still ends in an error and the output map stays as it was.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("enabled"), true}}));
    QVERIFY(!api.getSmsStatus(owner.businessId, &sms));
    QCOMPARE(api.lastError(), QStringLiteral("Invalid SMS response"));
    QCOMPARE(sms, (QVariantMap{{QStringLiteral("untouched"), true}}));

    QVERIFY(api.getSmsStatus(owner.businessId, &sms));
    QCOMPARE(sms.value(QStringLiteral("enabled")).toBool(), false);
    QCOMPARE(sms.value(QStringLiteral("balance")).toInt(), 100);

    QVERIFY(api.setSmsSettings(owner.businessId, true, QStringLiteral("CORNER")));
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("body")].toString(),
             QStringLiteral("{\"enabled\":true,\"sender_id\":\"CORNER\"}"));
    // A null QString means "leave the sender id alone": the field is missing from the body, and
    // the status read next still shows "CORNER".
    QVERIFY(api.setSmsSettings(owner.businessId, true, QString()));
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("body")].toString(), QStringLiteral("{\"enabled\":true}"));
    QVERIFY(api.getSmsStatus(owner.businessId, &sms));
    QCOMPARE(sms.value(QStringLiteral("sender_id")).toString(), QStringLiteral("CORNER"));
    // QStringLiteral("") is empty but not null, so the field is sent with an empty value. Testing
    // the argument with isEmpty instead of isNull would lose this difference.
    QVERIFY(api.setSmsSettings(owner.businessId, false, QStringLiteral("")));
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("body")].toString(),
             QStringLiteral("{\"enabled\":false,\"sender_id\":\"\"}"));
    // The length is judged by the server, as the 422 status shows; the client sends the value as
    // given.
    QVERIFY(!api.setSmsSettings(owner.businessId, true, QStringLiteral("WAY TOO LONG ID")));
    QCOMPARE(api.lastHttpStatus(), 422);
}

void TestApiClientBusiness::smsSend()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    int balance = -1;
    QVERIFY(!api.sendSms(owner.businessId, QStringLiteral("01711111111"), QStringLiteral("Hi"), QString(), QString(), &balance));
    QCOMPARE(api.lastError(), QStringLiteral("SMS is not enabled for this business."));
    QVERIFY(api.setSmsSettings(owner.businessId, true, QString()));

    // The number is trimmed but the message is sent with its blanks, as the body compared below
    // shows.
    QVERIFY2(api.sendSms(owner.businessId, QStringLiteral("  01711111111 "), QStringLiteral("  Due: 500 Tk  "),
                         QString(), QString(), &balance),
             qPrintable(api.lastError()));
    // A new business starts with 100, as smsStatusAndSettings checks. The attempt refused above
    // cost nothing, so one message leaves 99.
    QCOMPARE(balance, 99);
    const QJsonObject body = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    // Comparing the whole object also shows what is absent: a null reference type becomes
    // "manual", and a null reference id adds no field.
    QCOMPARE(body, (QJsonObject{{QStringLiteral("number"), QStringLiteral("01711111111")},
                                {QStringLiteral("message"), QStringLiteral("  Due: 500 Tk  ")},
                                {QStringLiteral("ref_type"), QStringLiteral("manual")},
                                {QStringLiteral("device_uuid"), QStringLiteral("dev_main")}}));

    QVERIFY(api.sendSms(owner.businessId, QStringLiteral("01711111111"), QStringLiteral("Invoice INV-7"),
                        QStringLiteral("sale"), QStringLiteral("INV-7"), &balance));
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("json")][QStringLiteral("ref_id")].toString(), QStringLiteral("INV-7"));
    const QJsonArray sent = m_standin.command(QStringLiteral("sms.messages"),
                                              {{QStringLiteral("business_id"), owner.businessId}})
                                .value(QStringLiteral("messages")).toArray();
    // Two messages were accepted. The first attempt, made while SMS was off, was not recorded.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(1)[QStringLiteral("ref_type")].toString(), QStringLiteral("sale"));

    m_standin.command(QStringLiteral("sms.set"), {{QStringLiteral("business_id"), owner.businessId},
                                                  {QStringLiteral("balance"), 0}});
    // Reset so that the 0 checked below must come from the refused answer: the balance is reported
    // on this failure too.
    balance = -1;
    QVERIFY(!api.sendSms(owner.businessId, QStringLiteral("01711111111"), QStringLiteral("x"), QString(), QString(), &balance));
    QCOMPARE(balance, 0);
    QCOMPARE(api.lastError(), QStringLiteral("The SMS balance is too low."));
}

// Canned answers with status 200, where the "ok" flag decides the result rather than the HTTP
// status.
void TestApiClientBusiness::smsSendAnswers_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<int>("expectedBalance");
    QTest::addColumn<QString>("expectedError");

    // A missing "ok" counts as accepted and a missing balance reads as 0, so the -1 set beforehand
    // is overwritten.
    QTest::newRow("neither ok nor balance") << QJsonObject{} << true << 0 << "";
    // The refusal carries no message of its own, so the client supplies one. The balance of 12 is
    // still handed to the caller.
    QTest::newRow("ok false with balance") << QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("balance"), 12}}
                                           << false << 12 << "The server did not accept the SMS.";
    QTest::newRow("ok true") << QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("balance"), 3}} << true << 3 << "";
}

void TestApiClientBusiness::smsSendAnswers()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, expectedResult);
    QFETCH(int, expectedBalance);
    QFETCH(QString, expectedError);

    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    // Queued after freshOwner, because the requests that register the owner could otherwise use up
    // the answer.
    m_standin.addFault(respond(200, answer));
    int balance = -1;
    QCOMPARE(api.sendSms(owner.businessId, QStringLiteral("01711111111"), QStringLiteral("x"), QString(), QString(), &balance),
             expectedResult);
    QCOMPARE(balance, expectedBalance);
    QCOMPARE(api.lastError(), expectedError);
}

// Pushes two records as one device and pulls them as another, then checks conflicts, paging, and
// an answer without any fields.
void TestApiClientBusiness::pharmacyReplication()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    const QList<QVariantMap> records{
        {{QStringLiteral("record_type"), QStringLiteral("batch")}, {QStringLiteral("record_key"), QStringLiteral("b-1")},
         {QStringLiteral("payload"), QVariantMap{{QStringLiteral("qty"), 10}}}},
        {{QStringLiteral("record_type"), QStringLiteral("movement")}, {QStringLiteral("record_key"), QStringLiteral("m-1")},
         {QStringLiteral("payload"), QVariantMap{{QStringLiteral("qty"), -2}}}},
    };
    QList<QVariantMap> conflicts{{{QStringLiteral("stale"), 1}}};
    QVERIFY2(api.pharmacyPush(owner.businessId, records, &conflicts), qPrintable(api.lastError()));
    // A push without conflicts empties the list, so an entry left by an earlier call is not
    // mistaken for a new conflict.
    QVERIFY(conflicts.isEmpty());
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("json")][QStringLiteral("device_uuid")].toString(),
             QStringLiteral("dev_main"));

    const QJsonObject stock{{QStringLiteral("batch_uuid"), QStringLiteral("b-1")}, {QStringLiteral("bucket"), QStringLiteral("main")},
                            {QStringLiteral("shortfall_qty"), 3}, {QStringLiteral("movement_uuid"), QStringLiteral("m-2")}};
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("stock_conflict")}, {QStringLiteral("conflict"), stock}});
    // A stock conflict does not make the push fail. The call returns true, and the caller has to
    // look at the list to learn of it.
    QVERIFY(api.pharmacyPush(owner.businessId, {records.at(1)}, &conflicts));
    QCOMPARE(conflicts.size(), 1);
    QCOMPARE(conflicts.at(0), stock.toVariantMap());

    // Another device of the business pulls them page by page; this device gets none back.
    api.setDeviceUuid(QStringLiteral("dev_other"));
    QList<QVariantMap> page;
    qint64 next = 0;
    bool more = false;
    // One record per page while two are waiting, so more must be true and next must point past the
    // first record.
    QVERIFY(api.pharmacyPull(owner.businessId, 0, 1, &page, &next, &more));
    QCOMPARE(page.size(), 1);
    QVERIFY(more);
    // The exact text is compared, so the order of the parameters matters as well as their values.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(),
             QStringLiteral("cursor=0&limit=1&device_uuid=dev_other"));
    // Going on from the returned cursor gives the remaining record only. "m-1" was pushed twice
    // above but is delivered once.
    QVERIFY(api.pharmacyPull(owner.businessId, next, 200, &page, &next, &more));
    QCOMPARE(page.size(), 1);
    QVERIFY(!more);
    QCOMPARE(page.at(0).value(QStringLiteral("record_key")).toString(), QStringLiteral("m-1"));
    // Back as the device that pushed the records: from cursor 0 it gets an empty page, since its
    // own records are left out.
    api.setDeviceUuid(QStringLiteral("dev_main"));
    QVERIFY(api.pharmacyPull(owner.businessId, 0, 200, &page, &next, &more));
    QVERIFY(page.isEmpty());

    m_standin.addFault(respond(200, QJsonObject{}));
    // Both outputs start with values that must change, which shows that an answer without a cursor
    // or a more flag gives 0 and false.
    next = 5;
    more = true;
    QVERIFY(api.pharmacyPull(owner.businessId, 5, 200, &page, &next, &more));
    QCOMPARE(next, qint64(0));
    QVERIFY(!more);
}

// While the hold check returns a text, push and pull are refused with that text as the error and
// nothing is sent.
void TestApiClientBusiness::pharmacyHold()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    const QString holdMessage = QStringLiteral(
        "Cloud sync is paused because a backup was restored. Resume it from Backup & Restore > Restore Backup.");
    ApiClient::setReplicationHoldCheck([holdMessage] { return holdMessage; });

    // Here the list must keep its entry. A held call leaves its outputs alone, unlike a failed
    // listMembers or listBranches, which empty theirs.
    QList<QVariantMap> list{{{QStringLiteral("kept"), 1}}};
    qint64 next = 4;
    QVERIFY(!api.pharmacyPush(owner.businessId, {}, &list));
    QCOMPARE(api.lastError(), holdMessage);
    QVERIFY(!api.pharmacyPull(owner.businessId, 0, 200, &list, &next, nullptr));
    QCOMPARE(api.lastError(), holdMessage);
    QCOMPARE(list, (QList<QVariantMap>{{{QStringLiteral("kept"), 1}}}));
    QCOMPARE(next, qint64(4));
    QVERIFY(m_standin.journal().isEmpty());

    // The catalogue is not held back.
    QVariantMap meta;
    QVERIFY(api.pharmacyCatalogMeta(owner.businessId, &meta));

    // A check that reports no hold lets replication through.
    ApiClient::setReplicationHoldCheck([] { return QString(); });
    QVERIFY(api.pharmacyPush(owner.businessId, {}, &list));
}

// Covers search, lookup by id and the category data, mostly by comparing the exact query text that
// was sent.
void TestApiClientBusiness::pharmacyCatalogue()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = freshOwner();
    m_standin.command(QStringLiteral("pharmacy.catalog.add"),
                      {{QStringLiteral("items"), QJsonArray{QJsonObject{
                            {QStringLiteral("cid"), QStringLiteral("BN-1")}, {QStringLiteral("brand_name"), QStringLiteral("নাপা, extra")},
                            {QStringLiteral("generic_name"), QStringLiteral("Paracetamol")}, {QStringLiteral("category"), QStringLiteral("Analgesic")},
                            {QStringLiteral("use_for"), QStringLiteral("Fever")}, {QStringLiteral("ref_price"), 1.5}}}}});

    QList<QVariantMap> items;
    int total = -1;
    QVERIFY(api.pharmacyCatalogSearch(owner.businessId, QStringLiteral("নাপা, extra"), QString(), QString(), 0, 20, &items, &total));
    QCOMPARE(total, 1);
    QCOMPARE(items.at(0).value(QStringLiteral("cid")).toString(), QStringLiteral("BN-1"));
    // The text is sent as percent-encoded UTF-8, with the comma as %2C and the blank as %20.
    // Filters that are not set are still sent, with empty values.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(),
             QStringLiteral("q=%E0%A6%A8%E0%A6%BE%E0%A6%AA%E0%A6%BE%2C%20extra&category=&use_for=&offset=0&limit=20"));

    QVERIFY(api.pharmacyCatalogSearch(owner.businessId, QStringLiteral("para"), QStringLiteral("Analgesic"),
                                      QString(), 1, 2, &items, &total));
    QCOMPARE(total, 3); // the two sample entries and the one added above
    // Offset 1 with limit 2 gives the second and third of the three matches, while total still
    // counts all three.
    QCOMPARE(items.size(), 2);
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(),
             QStringLiteral("q=para&category=Analgesic&use_for=&offset=1&limit=2"));

    QVERIFY(api.pharmacyCatalogGet(owner.businessId, {QStringLiteral("SC-0001"), QStringLiteral("BN-1")}, &items));
    QCOMPARE(items.size(), 2);
    // The ids travel in one parameter, joined by a comma that is itself encoded.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(), QStringLiteral("ids=SC-0001%2CBN-1"));
    // An empty id list is not answered locally: the request still goes out with "ids=" and the
    // earlier results are cleared.
    QVERIFY(api.pharmacyCatalogGet(owner.businessId, {}, &items));
    QVERIFY(items.isEmpty());
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(), QStringLiteral("ids="));

    QVariantMap meta;
    QVERIFY(api.pharmacyCatalogMeta(owner.businessId, &meta));
    QVERIFY(meta.value(QStringLiteral("categories")).toStringList().contains(QStringLiteral("Analgesic")));
    // A 200 answer without a body counts as success and leaves the map empty rather than holding
    // the categories read before.
    m_standin.addFault(respond(200));
    QVERIFY(api.pharmacyCatalogMeta(owner.businessId, &meta));
    QVERIFY(meta.isEmpty());
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("items"), QJsonArray{}}}));
    // Set to 9 so that the 0 below proves a missing total is written as 0 and not left as it was.
    total = 9;
    QVERIFY(api.pharmacyCatalogSearch(owner.businessId, QStringLiteral("x"), QString(), QString(), 0, 5, &items, &total));
    QCOMPARE(total, 0);
}

ORVANE_TEST_GUILESS_MAIN(TestApiClientBusiness)
#include "tst_apiclientbusiness.moc"
