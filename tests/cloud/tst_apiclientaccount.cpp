// Account, sign-in, business, owner-credential, username and device endpoints against the
// stand-in, which enforces what the real server does (tokens, membership, owner-only
// credentials, case-insensitive usernames, password checks).

#include "apiclienttestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <memory>

using namespace ApiTest;

class TestApiClientAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registerLoginAndSession();
    void registerRefusals_data();
    void registerRefusals();
    void loginTrimsIdentityNotPassword();
    void loginRefusedOrIncomplete();
    void googleSignIn();
    void currentSessionChecks();
    void verifyPassword();
    void logoutAlwaysSignsOutLocally();
    void createBusiness();
    void ownerCredentials();
    void ownerCredentialsPutFallsBackToPost_data();
    void ownerCredentialsPutFallsBackToPost();
    void ownerCredentialsEcho_data();
    void ownerCredentialsEcho();
    void usernameAvailability();
    void registerDevice();
    void registeredDevicesGetDistinctCodes();
    void accountSurvivesRestart();

private:
    // Raises the counter with each call, so the same tag gives a new address: "reg" may give reg-1
    // and then reg-2. Afterwards m_counter still holds the number used, and tests build matching
    // usernames from it.
    QString email(const QString& tag) { return QStringLiteral("%1-%2@example.com").arg(tag).arg(++m_counter); }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    // Not reset by init(), because the server keeps earlier accounts and would refuse a repeated
    // address.
    int m_counter = 0;
};

void TestApiClientAccount::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestApiClientAccount::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // A fault that a failed test did not use up would otherwise answer the first request of the
    // next one.
    m_standin.clearFaults();
    m_standin.clearJournal();
    // Needed for every test, since some leave the singleton pointing at a closed port or at a
    // server of their own.
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    // Request bodies are compared with this value, and the test of device codes leaves another one
    // set.
    ApiClient::instance().setDeviceUuid(QStringLiteral("dev_test"));
}

void TestApiClientAccount::cleanup()
{
    m_env.reset();
}

void TestApiClientAccount::registerLoginAndSession()
{
    ApiClient& api = ApiClient::instance();
    const QString mail = email(QStringLiteral("reg"));
    const QVariantMap settings{{QStringLiteral("currency"), QStringLiteral("BDT")},
                               {QStringLiteral("business_mode"), QStringLiteral("Pharmacy")}};
    QVERIFY2(api.registerAccount(QStringLiteral("Rafiq"), mail, QStringLiteral("password1"),
                                 QStringLiteral("Rafiq Pharmacy"), settings),
             qPrintable(api.lastError()));
    QVERIFY(api.isLoggedIn());
    QCOMPARE(api.user().value(QStringLiteral("email")).toString(), mail);
    QCOMPARE(api.businesses().size(), 1);
    const QVariantMap business = api.businesses().at(0).toMap();
    QCOMPARE(business.value(QStringLiteral("name")).toString(), QStringLiteral("Rafiq Pharmacy"));
    QCOMPARE(business.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));

    const QJsonObject body = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches a key that should not be sent.
    QCOMPARE(QStringList(body.keys()),
             (QStringList{"business_name", "device_uuid", "email", "name", "password", "settings"}));
    QCOMPARE(body[QStringLiteral("device_uuid")].toString(), QStringLiteral("dev_test"));
    QCOMPARE(body[QStringLiteral("settings")].toObject().toVariantMap(), settings);

    // Without settings the key is left out.
    QVERIFY(api.registerAccount(QStringLiteral("B"), email(QStringLiteral("reg")), QStringLiteral("password1"),
                                QStringLiteral("B Shop"), {}));
    // An empty map must not travel as an empty object.
    QVERIFY(!lastRequest(m_standin)[QStringLiteral("json")].toObject().contains(QStringLiteral("settings")));

    // A new sign-in with the first account replaces the session.
    const QString secondToken = api.token();
    QVERIFY(api.login(mail, QStringLiteral("password1")));
    // The second account was signed in, so a token that stayed the same would mean its session was
    // kept.
    QVERIFY(api.token() != secondToken);
    QCOMPARE(api.user().value(QStringLiteral("email")).toString(), mail);
    // Asks the server who the new token belongs to; the business read below then belongs to the
    // first account again.
    QVERIFY(api.currentSession());
    QCOMPARE(api.businesses().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Rafiq Pharmacy"));
}

void TestApiClientAccount::registerRefusals_data()
{
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("businessName");
    QTest::addColumn<QString>("expectedError");

    // The seeded address is in lower case, so this row shows that the server compares addresses
    // without regard to case.
    QTest::newRow("e-mail taken, other case") << "TAKEN@example.com" << "password1" << "Shop"
                                              << "The email has already been taken.";
    // Seven characters, one below the limit.
    QTest::newRow("short password") << "short@example.com" << "seven77" << "Shop"
                                    << "The password must be at least 8 characters.";
    // Two blanks count as no name at all.
    QTest::newRow("no business name") << "nobiz@example.com" << "password1" << "  "
                                      << "The business name is required.";
    QTest::newRow("not an e-mail") << "no-at-sign" << "password1" << "Shop" << "A valid email address is required.";
}

void TestApiClientAccount::registerRefusals()
{
    QFETCH(QString, mail);
    QFETCH(QString, password);
    QFETCH(QString, businessName);
    QFETCH(QString, expectedError);

    ApiClient& api = ApiClient::instance();
    // The function runs once per data row, but the address can be registered only once; a second
    // attempt would itself be refused as taken. A failed attempt leaves the flag false, so the
    // next row tries again.
    static bool seeded = false;
    if (!seeded) {
        seeded = api.registerAccount(QStringLiteral("T"), QStringLiteral("taken@example.com"),
                                     QStringLiteral("password1"), QStringLiteral("T"), {});
        QVERIFY(seeded);
    }
    // Seeding signs the client in. Without this the last check would find that session and not the
    // effect of the refusal.
    api.setToken(QString());
    QVERIFY(!api.registerAccount(QStringLiteral("X"), mail, password, businessName, {}));
    QCOMPARE(api.lastHttpStatus(), 422);
    QCOMPARE(api.lastError(), expectedError);
    QVERIFY(!api.isLoggedIn());
}

void TestApiClientAccount::loginTrimsIdentityNotPassword()
{
    ApiClient& api = ApiClient::instance();
    const QString mail = email(QStringLiteral("trim"));
    // The password has a blank at each end and one inside, so that any trimming changes it.
    QVERIFY(api.registerAccount(QStringLiteral("T"), mail, QStringLiteral(" pass word "), QStringLiteral("S"), {}));
    api.setToken(QString());

    // The identity is given blanks, a tab and upper case. The client removes the outer white space
    // and the server ignores the case.
    QVERIFY2(api.login(QStringLiteral("  ") + mail.toUpper() + QStringLiteral("\t"), QStringLiteral(" pass word ")),
             qPrintable(api.lastError()));
    const QJsonObject body = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    // Trimmed, but still in upper case: the client does not fold the letters itself. The same text
    // goes out under both identity and email.
    QCOMPARE(body[QStringLiteral("identity")].toString(), mail.toUpper());
    QCOMPARE(body[QStringLiteral("email")].toString(), mail.toUpper());
    QCOMPARE(body[QStringLiteral("password")].toString(), QStringLiteral(" pass word "));
    QCOMPARE(body[QStringLiteral("device_uuid")].toString(), QStringLiteral("dev_test"));

    // The trimmed password is another password.
    QVERIFY(!api.login(mail, QStringLiteral("pass word")));
    QCOMPARE(api.lastHttpStatus(), 401);
}

void TestApiClientAccount::loginRefusedOrIncomplete()
{
    ApiClient& api = ApiClient::instance();
    const QString mail = email(QStringLiteral("incomplete"));
    QVERIFY(api.registerAccount(QStringLiteral("I"), mail, QStringLiteral("password1"), QStringLiteral("S"), {}));
    // Taken before the faults, to show that a rejected answer changes neither of them.
    const QString token = api.token();
    const QVariantMap user = api.user();

    // A token-less answer keeps the session as it was.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 99}}}}));
    // The status is 200 and the password is right, but without a token the answer is no sign-in.
    // The user with id 99 in it must not be taken over. The fault names no path or method, so it
    // catches this request.
    QVERIFY(!api.login(mail, QStringLiteral("password1")));
    QCOMPARE(api.lastError(), QStringLiteral("Invalid server response"));
    QCOMPARE(api.token(), token);
    QCOMPARE(api.user(), user);

    // A token alone is a session with no user and no businesses.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("token"), QStringLiteral("t-1")}}));
    // Each fault serves one request, so this login gets the second answer and the one further down
    // reaches the real check.
    QVERIFY(api.login(mail, QStringLiteral("password1")));
    QCOMPARE(api.token(), QStringLiteral("t-1"));
    // The previous user and businesses must go; kept, they would appear under a token they do not
    // belong to.
    QVERIFY(api.user().isEmpty());
    QVERIFY(api.businesses().isEmpty());

    QVERIFY(!api.login(mail, QStringLiteral("wrong-password")));
    QCOMPARE(api.lastHttpStatus(), 401);
    QCOMPARE(api.lastError(), QStringLiteral("These credentials do not match our records."));
}

void TestApiClientAccount::googleSignIn()
{
    ApiClient& api = ApiClient::instance();
    m_standin.clearJournal();
    // A token of blanks is refused in the client, as the empty journal shows.
    QVERIFY(!api.loginWithGoogleIdToken(QStringLiteral("   ")));
    QCOMPARE(api.lastError(), QStringLiteral("Google ID token is empty"));
    QVERIFY(m_standin.journal().isEmpty());

    QVERIFY(!api.loginWithGoogleIdToken(QStringLiteral("unknown-token")));
    QCOMPARE(api.lastHttpStatus(), 401);

    const QString mail = email(QStringLiteral("google"));
    // Tells the server which account the token stands for. It must come before the sign-in, since
    // an unregistered token gets 401 as above.
    m_standin.command(QStringLiteral("google.token"), {{QStringLiteral("id_token"), QStringLiteral("g-token-1")},
                                                       {QStringLiteral("email"), mail},
                                                       {QStringLiteral("name"), QStringLiteral("Gina")}});
    QVERIFY2(api.loginWithGoogleIdToken(QStringLiteral("g-token-1")), qPrintable(api.lastError()));
    QCOMPARE(api.user().value(QStringLiteral("email")).toString(), mail);
    QVERIFY(api.businesses().isEmpty()); // a new account, ready for business setup
    const QJsonObject body = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    QCOMPARE(body[QStringLiteral("id_token")].toString(), QStringLiteral("g-token-1"));
    QCOMPARE(body[QStringLiteral("device_uuid")].toString(), QStringLiteral("dev_test"));
}

void TestApiClientAccount::currentSessionChecks()
{
    ApiClient& api = ApiClient::instance();
    // Relies on init() leaving the client without a token; with one, a request would go out and
    // the journal check would fail.
    QVERIFY(!api.currentSession());
    QCOMPARE(api.lastError(), QStringLiteral("No API session token is available"));
    QVERIFY(m_standin.journal().isEmpty());

    QVERIFY(api.registerAccount(QStringLiteral("C"), email(QStringLiteral("me")), QStringLiteral("password1"),
                                QStringLiteral("S"), {}));
    const QVariantMap user = api.user();
    // A 200 answer with a business list but no user. It has to be rejected as a whole.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("businesses"), QJsonArray{}}}));
    QVERIFY(!api.currentSession());
    QCOMPARE(api.lastError(), QStringLiteral("Invalid current-session response"));
    QCOMPARE(api.user(), user);
    // The empty list in the rejected answer has not replaced the one business known before.
    QCOMPARE(api.businesses().size(), 1);
}

void TestApiClientAccount::verifyPassword()
{
    ApiClient& api = ApiClient::instance();
    QVERIFY(!api.verifyPassword(QStringLiteral("x")));
    // The client sets 401 itself here; no request was made, as the journal shows.
    QCOMPARE(api.lastHttpStatus(), 401);
    QCOMPARE(api.lastError(), QStringLiteral("No API session token is available"));
    QVERIFY(m_standin.journal().isEmpty());

    QVERIFY(api.registerAccount(QStringLiteral("V"), email(QStringLiteral("verify")), QStringLiteral("password1"),
                                QStringLiteral("S"), {}));
    QVERIFY(api.verifyPassword(QStringLiteral("password1")));
    QVERIFY(!api.verifyPassword(QStringLiteral("password2")));
    // A wrong password gets 422 and not 401, which sets it apart from a missing session. The user
    // stays signed in and can try again.
    QCOMPARE(api.lastHttpStatus(), 422);
    QCOMPARE(api.lastError(), QStringLiteral("The password is incorrect."));
    QVERIFY(api.isLoggedIn());
}

void TestApiClientAccount::logoutAlwaysSignsOutLocally()
{
    ApiClient& api = ApiClient::instance();
    QVERIFY(api.registerAccount(QStringLiteral("L"), email(QStringLiteral("logout")), QStringLiteral("password1"),
                                QStringLiteral("S"), {}));
    // Kept to try it once more after the sign-out.
    const QString token = api.token();
    QVERIFY(api.logout());
    QVERIFY(!api.isLoggedIn());
    QVERIFY(api.user().isEmpty());
    QVERIFY(api.businesses().isEmpty());
    // The server forgot the token too.
    api.setToken(token);
    // With the old token set again locally, only the server can refuse it, and it does.
    QVERIFY(!api.currentSession());
    QCOMPARE(api.lastHttpStatus(), 401);

    // Connecting to this port is refused, so the sign-out cannot reach a server.
    api.configure(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), 2000, QString());
    // Any text will do as a token; it only gives the client a session to drop.
    api.setToken(QStringLiteral("t"));
    // The result reports that the server was not told, but the local session ends all the same.
    // Callers must not take false to mean "still signed in".
    QVERIFY(!api.logout());
    QVERIFY(!api.isLoggedIn());
}

void TestApiClientAccount::createBusiness()
{
    ApiClient& api = ApiClient::instance();
    QVERIFY(api.registerAccount(QStringLiteral("O"), email(QStringLiteral("biz")), QStringLiteral("password1"),
                                QStringLiteral("First"), {}));
    qint64 id = 0;
    QVERIFY2(api.createBusiness(QStringLiteral("Second"), QStringLiteral("Owner Name"), QString(), QString(),
                                {{QStringLiteral("currency"), QStringLiteral("BDT")}}, &id),
             qPrintable(api.lastError()));
    QVERIFY(id > 0);
    const QJsonObject body = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    // The two empty arguments are left out of the body and not sent as empty strings.
    QCOMPARE(QStringList(body.keys()), (QStringList{"name", "owner_name", "settings"}));
    // The new business joins the client's list straight from the answer, with no currentSession()
    // call in between.
    QCOMPARE(api.businesses().size(), 2);
    const QVariantMap added = api.businesses().last().toMap();
    QCOMPARE(added.value(QStringLiteral("id")).toLongLong(), id);
    QCOMPARE(added.value(QStringLiteral("name")).toString(), QStringLiteral("Second"));
    QCOMPARE(added.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));

    // The server refuses an empty name; an answer without a usable id changes nothing.
    QVERIFY(!api.createBusiness(QString(), QString(), QString(), QString(), {}, &id));
    QCOMPARE(api.lastHttpStatus(), 422);
    // The name is sent even when empty, so that the server can refuse it, while the other empty
    // values and the settings are left out. The raw text is compared to show exactly that.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("body")].toString(), QStringLiteral("{\"name\":\"\"}"));
    // A value the call would not produce, so that any write to it shows.
    qint64 untouched = -7;
    // The status says created, but an id of 0 cannot be used, so the client treats the answer as
    // invalid.
    m_standin.addFault(respond(201, QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("name"), QStringLiteral("X")}}));
    QVERIFY(!api.createBusiness(QStringLiteral("X"), QString(), QString(), QString(), {}, &untouched));
    QCOMPARE(api.lastError(), QStringLiteral("Invalid business-create response"));
    QCOMPARE(untouched, qint64(-7));
    // Still the two from before: neither the refused nor the invalid attempt added an entry.
    QCOMPARE(api.businesses().size(), 2);
}

void TestApiClientAccount::ownerCredentials()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = registerOwner(email(QStringLiteral("creds")));
    m_standin.clearJournal();

    // Without its blanks the name has two characters, which is too short. Trimming therefore comes
    // before the length check.
    QVERIFY(!api.setOwnerCredentials(owner.businessId, QStringLiteral(" ab "), QStringLiteral("password1")));
    QCOMPARE(api.lastError(), QStringLiteral("A valid business and username are required."));
    // The name is long enough here, so it is the business id of 0 that is refused.
    QVERIFY(!api.setOwnerCredentials(0, QStringLiteral("abc"), QString()));
    QCOMPARE(api.lastError(), QStringLiteral("A valid business and username are required."));
    // A blank name counts as none, and with no password either there is nothing to change. That
    // case has its own message.
    QVERIFY(!api.setOwnerCredentials(owner.businessId, QStringLiteral("  "), QString()));
    QCOMPARE(api.lastError(), QStringLiteral("Enter a username or a new password."));
    // The three refusals above were decided in the client.
    QVERIFY(m_standin.journal().isEmpty());

    // registerOwner() got its address from email(), so m_counter is the number of this owner and
    // the name is new to the server.
    const QString name = QStringLiteral("Owner.%1").arg(m_counter);
    QVERIFY2(api.setOwnerCredentials(owner.businessId, QStringLiteral(" ") + name + QStringLiteral(" "),
                                     QStringLiteral("newpass1")),
             qPrintable(api.lastError()));
    QJsonObject sent = lastRequest(m_standin);
    QCOMPARE(sent[QStringLiteral("method")].toString(), QStringLiteral("PUT"));
    // The name arrives without its outer blanks and in the letter case it was typed in.
    QCOMPARE(sent[QStringLiteral("json")][QStringLiteral("username")].toString(), name);
    // The owner now signs in by username, in any letter case, with the new password.
    QVERIFY(api.login(name.toLower(), QStringLiteral("newpass1")));

    // Password only.
    QVERIFY(api.setOwnerCredentials(owner.businessId, QString(), QStringLiteral("newpass2")));
    // An empty name means "leave it as it is", so the key must be absent and not sent as an empty
    // string.
    QVERIFY(!lastRequest(m_standin)[QStringLiteral("json")].toObject().contains(QStringLiteral("username")));

    // Another account may not take the name in other letter case, nor act on this business.
    const Owner other = registerOwner(email(QStringLiteral("creds")));
    // registerOwner() has switched the client to the other account, which acts on its own business
    // here. The refusal is therefore about the name alone.
    QVERIFY(!api.setOwnerCredentials(other.businessId, name.toUpper(), QString()));
    QCOMPARE(api.lastHttpStatus(), 422);
    QCOMPARE(api.lastError(), QStringLiteral("This username is already taken."));
    // The name is free this time, but the business belongs to the first owner, so the server
    // answers 403.
    QVERIFY(!api.setOwnerCredentials(owner.businessId, QStringLiteral("someone"), QString()));
    QCOMPARE(api.lastHttpStatus(), 403);
}

// The rows separate a PUT that was not accepted as a method from a request that was refused. The
// first kind is sent again as POST; the second is a final answer.
void TestApiClientAccount::ownerCredentialsPutFallsBackToPost_data()
{
    QTest::addColumn<QJsonObject>("putAnswer");
    QTest::addColumn<bool>("retried");

    QTest::newRow("405 JSON") << respond(405, QJsonObject{{QStringLiteral("message"), QStringLiteral("No")}}) << true;
    // The same status as the JSON row further down, but with an HTML body. The body decides here:
    // a page is not an answer of the API, so POST is worth a try.
    QJsonObject html403 = respond(403);
    html403.insert(QStringLiteral("raw"), QStringLiteral("<html>Forbidden</html>"));
    html403.insert(QStringLiteral("content_type"), QStringLiteral("text/html"));
    QTest::newRow("403 HTML") << html403 << true;
    QJsonObject empty501 = respond(501);
    QTest::newRow("501 empty") << empty501 << true;
    // A 403 in JSON is the API's own refusal. Sending it again as POST would only repeat the
    // question.
    QTest::newRow("403 JSON") << respond(403, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not yours")}})
                              << false;
    QTest::newRow("500 JSON") << respond(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("Oops")}})
                              << false;
}

void TestApiClientAccount::ownerCredentialsPutFallsBackToPost()
{
    QFETCH(QJsonObject, putAnswer);
    QFETCH(bool, retried);

    ApiClient& api = ApiClient::instance();
    const Owner owner = registerOwner(email(QStringLiteral("put")));
    m_standin.clearJournal();
    // Limits the fault to PUT, so that a retry by POST reaches the server's real handler and can
    // succeed.
    putAnswer.insert(QStringLiteral("method"), QStringLiteral("PUT"));
    m_standin.addFault(putAnswer);

    const QString name = QStringLiteral("put_user_%1").arg(m_counter);
    const bool ok = api.setOwnerCredentials(owner.businessId, name, QString());
    // The call succeeds exactly when it fell back, since none of the PUT answers is a success.
    QCOMPARE(ok, retried);
    const QString path = QStringLiteral("/v1/businesses/%1/owner-credentials").arg(owner.businessId);
    QCOMPARE(requests(m_standin, QStringLiteral("PUT"), path).size(), 1);
    // Counted on the owner-credentials path only, so other requests do not matter. Together with
    // the single PUT this excludes a second retry.
    QCOMPARE(requests(m_standin, QStringLiteral("POST"), path).size(), retried ? 1 : 0);
    if (!retried)
        QCOMPARE(api.lastError(), putAnswer.value(QStringLiteral("json"))[QStringLiteral("message")].toString());
}

// Each answer arrives with status 200 and must still be rejected. The client accepts the update
// only when ok is true and the username comes back exactly as sent.
void TestApiClientAccount::ownerCredentialsEcho_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("expectedError");

    // The name matches, but without ok the answer confirms nothing.
    QTest::newRow("not confirmed") << QJsonObject{{QStringLiteral("username"), QStringLiteral("echo_user")}}
                                   << "Server did not confirm the update (unexpected response)";
    // A difference in letter case alone is told apart from another name and has its own message.
    QTest::newRow("other letter case") << QJsonObject{{QStringLiteral("ok"), true},
                                                      {QStringLiteral("username"), QStringLiteral("ECHO_USER")}}
        << "The server saved the username in a different letter case. Please upload the updated vEdizu API files "
           "(Auth.php, auth.php, members.php).";
    // A missing name is treated like a different one, not like an accepted update.
    QTest::newRow("no username") << QJsonObject{{QStringLiteral("ok"), true}}
                                 << "Server confirmed a different username than requested";
    QTest::newRow("another username") << QJsonObject{{QStringLiteral("ok"), true},
                                                     {QStringLiteral("username"), QStringLiteral("echo_other")}}
                                      << "Server confirmed a different username than requested";
}

void TestApiClientAccount::ownerCredentialsEcho()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QString, expectedError);

    ApiClient& api = ApiClient::instance();
    const Owner owner = registerOwner(email(QStringLiteral("echo")));
    // The fault names no method or path, so it answers the PUT itself. Being a 200, it leads to no
    // retry.
    m_standin.addFault(respond(200, answer));
    QVERIFY(!api.setOwnerCredentials(owner.businessId, QStringLiteral("echo_user"), QString()));
    QCOMPARE(api.lastError(), expectedError);
}

void TestApiClientAccount::usernameAvailability()
{
    ApiClient& api = ApiClient::instance();
    // Both outputs start with wrong values, which shows that even a refusal inside the client
    // overwrites them.
    bool available = true;
    QString reason = QStringLiteral("stale");
    // Measured without the blanks this is two characters, one below the minimum.
    QVERIFY(!api.checkUsernameAvailable(QStringLiteral(" ab "), &available, &reason));
    QCOMPARE(api.lastError(), QStringLiteral("Username must be at least 3 characters."));
    QCOMPARE(reason, api.lastError());
    QVERIFY(!available);
    // Long enough, but the client has no token yet, so the question cannot be put to the server.
    QVERIFY(!api.checkUsernameAvailable(QStringLiteral("abc"), &available, &reason));
    QCOMPARE(reason, QStringLiteral("Internet connection and server login are required to verify username."));
    QVERIFY(m_standin.journal().isEmpty());

    const Owner owner = registerOwner(email(QStringLiteral("avail")));
    const QString name = QStringLiteral("Taken_%1").arg(m_counter);
    // The name has a capital letter, so that the lower-case check further down is a match in
    // another letter case.
    QVERIFY(api.setOwnerCredentials(owner.businessId, name, QString()));

    QVERIFY(api.checkUsernameAvailable(QStringLiteral("free_name_%1").arg(m_counter), &available, &reason));
    QVERIFY(available);
    // A free name clears the reason left by the refusals above.
    QVERIFY(reason.isEmpty());

    // Taken in another letter case: answered, not available, with the server's reason.
    QVERIFY(api.checkUsernameAvailable(name.toLower(), &available, &reason));
    // The return value says only that the server answered; whether the name is free is in the
    // output. Callers have to look at both.
    QVERIFY(!available);
    QCOMPARE(reason, QStringLiteral("This username is already taken."));
    QCOMPARE(api.lastError(), reason);

    // Blanks and plus signs travel percent-encoded.
    api.checkUsernameAvailable(QStringLiteral(" a b+c "), &available, &reason);
    // The outer blanks are trimmed and the inner one becomes %20. The plus must become %2B,
    // because servers commonly read a bare plus in a query as a blank.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(), QStringLiteral("username=a%20b%2Bc"));

    // A bare "not available" gets a reason of the client's own.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("available"), false}}));
    QVERIFY(api.checkUsernameAvailable(QStringLiteral("whoever"), &available, &reason));
    QCOMPARE(reason, QStringLiteral("Username is already in use"));
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("available"), false}}));
    // Both outputs may be null. The reason is then available only as lastError(), in a slightly
    // longer wording than above.
    QVERIFY(api.checkUsernameAvailable(QStringLiteral("whoever"), nullptr, nullptr));
    QCOMPARE(api.lastError(), QStringLiteral("Username is already in use on the server."));

    // No answer: false, with the transport's text as the reason.
    m_standin.addFault(respond(500));
    // The fault has neither a body nor a message, so the client builds the text from the status.
    QVERIFY(!api.checkUsernameAvailable(QStringLiteral("whoever"), &available, &reason));
    QCOMPARE(reason, QStringLiteral("Server error (HTTP 500, empty response)"));
}

void TestApiClientAccount::registerDevice()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = registerOwner(email(QStringLiteral("device")));
    QVERIFY2(api.registerDevice(owner.businessId, QStringLiteral("ORVANE Desktop"), QStringLiteral("desktop")),
             qPrintable(api.lastError()));
    QJsonObject sent = lastRequest(m_standin)[QStringLiteral("json")].toObject();
    // With the machine's registration key, made once and sent again, never its stored form.
    const QString key = sent.take(QStringLiteral("device_key")).toString();
    // The prefix marks the form in which the key is stored. Sent like that, it would not be the
    // key itself.
    QVERIFY2(key.size() >= 40 && !key.startsWith(QLatin1String("dpapi:")), qPrintable(key));
    QCOMPARE(sent, (QJsonObject{{QStringLiteral("device_uuid"), QStringLiteral("dev_test")},
                                {QStringLiteral("name"), QStringLiteral("ORVANE Desktop")},
                                {QStringLiteral("platform"), QStringLiteral("desktop")}}));
    QVERIFY2(api.registerDevice(owner.businessId, QStringLiteral("ORVANE Desktop"), QStringLiteral("desktop")),
             qPrintable(api.lastError()));
    // The second registration must send the same key, not a newly made one.
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("json")][QStringLiteral("device_key")].toString(), key);
    // Only members register devices with a business.
    QString code = QStringLiteral("left over");
    // An id well away from the owner's own, so that the owner is not a member of it.
    QVERIFY(!api.registerDevice(owner.businessId + 1000, QStringLiteral("ORVANE Desktop"), QStringLiteral("desktop"),
                                &code));
    QCOMPARE(api.lastHttpStatus(), 403);
    // The output is emptied on refusal, so a caller cannot take an old code for the new device's.
    QVERIFY(code.isEmpty());
}

// Each device of a business numbers its documents with its own code: the first keeps "D",
// the next ones get the next free code, and a device that registers again keeps its own.
void TestApiClientAccount::registeredDevicesGetDistinctCodes()
{
    ApiClient& api = ApiClient::instance();
    const Owner owner = registerOwner(email(QStringLiteral("codes")));
    // Registers under the given device id and returns the code. A failure comes back as text, so
    // the comparison below prints the reason.
    const auto registerAs = [&api, &owner](const QString& uuid) {
        api.setDeviceUuid(uuid);
        QString code;
        if (!api.registerDevice(owner.businessId, QStringLiteral("ORVANE Desktop"), QStringLiteral("desktop"), &code))
            return QStringLiteral("failed: ") + api.lastError();
        return code;
    };
    // The order matters: the counter gets D, the office D2, and the counter then gets D again
    // without using up a number. The store is therefore D3 and not D4, and the office still has
    // D2.
    QCOMPARE(registerAs(QStringLiteral("dev_counter")), QStringLiteral("D"));
    QCOMPARE(registerAs(QStringLiteral("dev_office")), QStringLiteral("D2"));
    QCOMPARE(registerAs(QStringLiteral("dev_counter")), QStringLiteral("D"));
    QCOMPARE(registerAs(QStringLiteral("dev_store")), QStringLiteral("D3"));
    QCOMPARE(registerAs(QStringLiteral("dev_office")), QStringLiteral("D2"));
    // Another business counts its own devices.
    const Owner other = registerOwner(email(QStringLiteral("codes-other")));
    api.setDeviceUuid(QStringLiteral("dev_office"));
    QString code;
    QVERIFY2(api.registerDevice(other.businessId, QStringLiteral("ORVANE Desktop"), QStringLiteral("desktop"), &code),
             qPrintable(api.lastError()));
    // The same device has D2 in the first business and D here, so a code has a meaning only
    // together with its business.
    QCOMPARE(code, QStringLiteral("D"));
}

void TestApiClientAccount::accountSurvivesRestart()
{
    // With a data file the server keeps its accounts, businesses and usernames across runs.
    const QString file = m_env->path(QStringLiteral("standin.db"));
    // A server of its own, because this test has to stop it and start it with a data file. The
    // shared one goes on running for the other tests.
    CloudStandin server(cloudStandinProgram());
    QVERIFY2(server.start({QStringLiteral("--data"), file}), qPrintable(server.errorString()));
    ApiClient& api = ApiClient::instance();
    api.configure(server.baseUrl(), 10000, QString());
    const Owner owner = registerOwner(QStringLiteral("kept@example.com"));
    // Gives the account a username, so that the sign-in after the restart covers that as well as
    // the account and its business.
    QVERIFY(api.setOwnerCredentials(owner.businessId, QStringLiteral("kept_owner"), QString()));
    server.stop();

    // The same file as before; it is the only link between the two runs.
    QVERIFY2(server.start({QStringLiteral("--data"), file}), qPrintable(server.errorString()));
    // The address is read again, because the restarted server may listen on another port.
    api.configure(server.baseUrl(), 10000, QString());
    // Signs in by the username in upper case, so its case-insensitive match must also survive the
    // restart.
    QVERIFY2(api.login(QStringLiteral("KEPT_OWNER"), QStringLiteral("password1")), qPrintable(api.lastError()));
    QCOMPARE(api.businesses().at(0).toMap().value(QStringLiteral("id")).toLongLong(), owner.businessId);
    // Shows that the session given out by the restarted server is a working one.
    QVERIFY2(api.currentSession(), qPrintable(api.lastError()));
}

ORVANE_TEST_GUILESS_MAIN(TestApiClientAccount)
#include "tst_apiclientaccount.moc"
